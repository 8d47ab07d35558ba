#pragma once

#include "core/processors/Processor.h"

namespace tovel
{

class Chain;
class Modulator;

namespace ApiHelpers
{
/** Adds modules to the chains of one module and removes modules, for the "Synth" object and the
    module handles. Structural changes never run on the audio thread: a module is made on the
    calling thread and inserted at once on the scripting thread, from any other thread on the
    sample-loading thread once the voices are killed.

    Errors a script must see are thrown as juce::String (they end the running callback).
    [non-audio thread] Every call but the refusals may allocate. */
class ModuleHandler
{
public:
    /** parent: the module whose chains it adds to; scriptProcessor: the calling script module.
        Both are held weakly and may be null. */
    ModuleHandler (Processor* parent, Processor* scriptProcessor);

    /** The module of the chain with that id when one exists (its type is not compared); else a
        new module of the type, inserted before the module at index (else at the end) and
        returned before a deferred insertion has run. Throws "Module with type " + type + " could
        not be generated." when the chain's factory cannot make it, and, on the audio thread,
        audioThreadRefusal (waiting for the voices there would stall and allocate). */
    Processor* addModule (Chain* chain, const juce::String& type, const juce::String& id, int index = -1);

    /** Takes the module out of its chain on a quiet engine and deletes it later on the message
        thread; true (also for null), false for a module no chain's list holds (an internal
        chain, which its module owns). Throws "Effects can't be removed from the audio thread!" on
        the audio thread. */
    bool removeModule (Processor* module);

    /** Adds a global modulator of the kind that fits the source (a voice-start or time-variant
        modulator inside a global modulator container) to the chain and connects it to the
        source. Throws the texts a script sees for a missing source, a source of the wrong kind
        or a failed creation or connection. */
    Modulator* addAndConnectToGlobalModulator (Chain* chain, Modulator* globalModulator, const juce::String& id, bool connectAsStatic);

    /** The text of the structural changes refused on the audio thread. */
    static constexpr const char* audioThreadRefusal = "Modules can't be changed from the audio thread!";

    /** [any thread, wait-free] True inside the engine block or on a registered audio thread. A
        call from inside the engine block is on the audio road whatever the thread is known as: a
        host that renders on the thread it built the plug-in on is taken for the message thread
        until the real one shows itself, and a script's notes would meanwhile go a block late. */
    static bool isOnAudioThread (MainController* mc) noexcept;

private:
    juce::WeakReference<Processor> parent, scriptProcessor;
};
} // namespace ApiHelpers

} // namespace tovel
