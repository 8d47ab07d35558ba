#pragma once

#include "core/modulation/Modulation.h"

#include <juce_core/juce_core.h>

#include <type_traits>

namespace tovel
{

class MainController;
class ModulatorSynth;
class Processor;

/** How the module registries build their types. The registries (the FactoryType classes) and
    their type lists live in the core; the constructors of the types live in the layers above
    (modules, sampler, scripting), which register them here once per process: the plug-in layer
    calls each area's registerTypes at start-up, and a test calls its own area's. The core's own
    types (the container) are registered from the start.

    A registry row whose type nobody registered builds nothing, like an unknown type.

    Threads: registration [any thread] takes a lock; creation [message or loading thread]
    takes a read lock and allocates (never on the audio thread).
*/
class ModuleRegistry
{
public:
    /** The registries that build modules; a type id belongs to one family. */
    enum class Family
    {
        SoundGenerator = 0,
        Effect,
        MidiProcessor,
        HardcodedScript,
        VoiceStartModulator,
        TimeVariantModulator,
        Envelope,
        numFamilies
    };

    /** What a registry row knows when it builds a module. */
    struct Arguments
    {
        MainController* mc = nullptr;
        juce::String id;
        int numVoices = 1;
        Modulation::Mode mode = Modulation::GainMode;
        ModulatorSynth* ownerSynth = nullptr;
        // The module is restored from a state right after it is built (a preset, a host's
        // state): its constructor may leave to that restore the work the restore redoes.
        bool stateFollows = false;
    };

    using Creator = Processor* (*) (const Arguments&);

    /** Registers (or replaces) how a type of a family is built. */
    static void add (Family family, const juce::Identifier& type, Creator creator);

    /** A new module of a registered type; null for a type nobody registered. */
    static Processor* create (Family family, const juce::Identifier& type, const Arguments& args);

    static bool isRegistered (Family family, const juce::Identifier& type);

    //==============================================================================
    // Creators for the constructor shapes the families use. A class that is still abstract
    // builds nothing.

    /** T (mc, id): monophonic effects, MIDI processors. */
    template <class T>
    static Processor* plain (const Arguments& a)
    {
        return build<T> ([&] { return new T (a.mc, a.id); });
    }

    /** T (mc, id, voices): sound generators, polyphonic effects. */
    template <class T>
    static Processor* withVoices (const Arguments& a)
    {
        return build<T> ([&] { return new T (a.mc, a.id, a.numVoices); });
    }

    /** T (mc, id, mode): time-variant modulators. */
    template <class T>
    static Processor* withMode (const Arguments& a)
    {
        return build<T> ([&] { return new T (a.mc, a.id, a.mode); });
    }

    /** T (mc, id, voices, mode): voice-start modulators, envelopes. */
    template <class T>
    static Processor* withVoicesAndMode (const Arguments& a)
    {
        return build<T> ([&] { return new T (a.mc, a.id, a.numVoices, a.mode); });
    }

    /** T (mc, id, owner sound generator): hard-coded script processors. */
    template <class T>
    static Processor* withOwnerSynth (const Arguments& a)
    {
        return build<T> ([&] { return new T (a.mc, a.id, a.ownerSynth); });
    }

private:
    template <class T, class Construct>
    static Processor* build (Construct&& construct)
    {
        if constexpr (std::is_abstract_v<T>)
            return nullptr;
        else
            return construct();
    }
};

} // namespace tovel
