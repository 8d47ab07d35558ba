#pragma once

#include "core/EngineCapacities.h"
#include "core/controller/CompilableScript.h"
#include "core/effects/MasterEffectProcessor.h"
#include "core/effects/MonophonicEffectProcessor.h"
#include "core/effects/VoiceEffectProcessor.h"
#include "core/midi/MidiProcessor.h"
#include "core/modulation/EnvelopeModulator.h"
#include "core/modulation/TimeVariantModulator.h"
#include "core/modulation/VoiceStartModulator.h"
#include "core/synths/ModulatorSynth.h"

#include <bitset>
#include <type_traits>
#include <utility>

namespace tovel
{

namespace placeholder
{
/** What a module reports about itself: the type id that presets and scripts name, its display
    name and its description. */
struct Identity
{
    const char* typeId;
    const char* name;
    const char* description;
};

/** The kinds of module a placeholder can stand in for; each has its own neutral behaviour. */
enum class Kind
{
    SignalEffect,
    VoiceEffect,
    TimeVariant,
    VoiceStart,
    Envelope,
    Midi,
    Synth,
    Unknown
};

/** The kind of module the base class makes (voice effects first: they are effect processors too). */
template <class Base>
constexpr Kind kindOf() noexcept
{
    using std::is_base_of_v;

    return is_base_of_v<VoiceEffectProcessor, Base>   ? Kind::VoiceEffect
           : is_base_of_v<EffectProcessor, Base>      ? Kind::SignalEffect
           : is_base_of_v<TimeVariantModulator, Base> ? Kind::TimeVariant
           : is_base_of_v<VoiceStartModulator, Base>  ? Kind::VoiceStart
           : is_base_of_v<EnvelopeModulator, Base>    ? Kind::Envelope
           : is_base_of_v<MidiProcessor, Base>        ? Kind::Midi
           : is_base_of_v<ModulatorSynth, Base>       ? Kind::Synth
                                                      : Kind::Unknown;
}

/** The raw modulation value that changes nothing in the modulation's mode. */
inline float neutralValue (const Modulation& m) noexcept
{
    return m.getMode() == Modulation::GainMode ? 1.0f : (m.isBipolar() ? 0.5f : 0.0f);
}

/** Every placeholder reports the identity it is made with. */
template <class Base>
class Identified : public Base
{
public:
    /** [message or loading thread] The arguments after the identity go to the base. May
        allocate. */
    template <class... BaseArgs>
    explicit Identified (const Identity& identity, BaseArgs&&... baseArgs)
        : Base (std::forward<BaseArgs> (baseArgs)...),
          typeId (identity.typeId),
          name (identity.name),
          description (identity.description)
    {
    }

    const juce::Identifier getTypeId() const override { return typeId; }
    juce::String getName() const override { return name; }
    juce::String getDescription() const override { return description; }

private:
    const juce::Identifier typeId;
    const juce::String name, description;
};

/** A placeholder without attributes or children (all but the envelopes, which keep the base
    parameters, and the sound generators, which keep their chains and attributes). */
template <class Base>
class Inert : public Identified<Base>
{
public:
    using Identified<Base>::Identified;

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};
} // namespace placeholder

/** The base of a module type that is not built yet: it reports its type id, name and
    description, so presets and scripts that name it load, and otherwise does what changes
    nothing for its kind of module (Base is the module's base class):

    - effects leave the signal (or each voice) as it is and have no tail;
    - time-variant and voice-start modulators and envelopes give the raw value that changes
      nothing in their mode (1 in gain mode; 0.5 when bipolar, else 0, in the others); an
      envelope holds each voice from its start to its note-off;
    - MIDI processors leave every event as it is;
    - sound generators set up their chains and render silence.

    Effects, modulators other than envelopes and MIDI processors have no attributes and no
    children. A placeholder with more structure (chains of its own, attributes) adds it and
    overrides what it needs.

    A placeholder passes its identity and then the base's constructor arguments; modulators
    also initialise the virtual Modulation base with their mode, as every modulator does. A
    script processor that stands in derives from CompilableScript as well (included here), so
    the chains start its compilation.
*/
template <class Base, placeholder::Kind = placeholder::kindOf<Base>()>
class ModulePlaceholder;

template <class Base>
class ModulePlaceholder<Base, placeholder::Kind::SignalEffect> : public placeholder::Inert<Base>
{
public:
    using placeholder::Inert<Base>::Inert;

    bool hasTail() const override { return false; }

    /** [audio thread] Leaves the signal as it is. */
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}
};

template <class Base>
class ModulePlaceholder<Base, placeholder::Kind::VoiceEffect> : public placeholder::Inert<Base>
{
public:
    using placeholder::Inert<Base>::Inert;

    bool hasTail() const override { return false; }

    /** [audio thread] Leaves the voice as it is. */
    void applyEffect (int, juce::AudioSampleBuffer&, int, int) override {}

    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}
};

template <class Base>
class ModulePlaceholder<Base, placeholder::Kind::TimeVariant> : public placeholder::Inert<Base>
{
public:
    ModulePlaceholder (const placeholder::Identity& identity, MainController* mc, const juce::String& id, Modulation::Mode m)
        : Modulation (m),
          placeholder::Inert<Base> (identity, mc, id, m)
    {
    }

    /** [audio thread] Raw values that leave the signal unchanged in this mode. */
    void calculateBlock (int startIndex, int numValues) override
    {
        if (auto* values = this->getCalculatedValues())
            juce::FloatVectorOperations::fill (values + startIndex, placeholder::neutralValue (*this), numValues);
    }

    void handleEvent (const TovelEvent&) override {}
};

template <class Base>
class ModulePlaceholder<Base, placeholder::Kind::VoiceStart> : public placeholder::Inert<Base>
{
public:
    ModulePlaceholder (const placeholder::Identity& identity, MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
        : Modulation (m),
          placeholder::Inert<Base> (identity, mc, id, numVoices, m)
    {
    }

    /** [audio thread] The raw value that leaves the voice unchanged in this mode. */
    float calculateVoiceStartValue (const TovelEvent&) override { return placeholder::neutralValue (*this); }
};

template <class Base>
class ModulePlaceholder<Base, placeholder::Kind::Envelope> : public placeholder::Identified<Base>
{
public:
    using ModulatorState = typename Base::ModulatorState;

    ModulePlaceholder (const placeholder::Identity& identity, MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
        : Modulation (m),
          placeholder::Identified<Base> (identity, mc, id, numVoices, m)
    {
    }

    /** [audio thread] A voice plays from its start to its note-off. */
    bool isPlaying (int voiceIndex) const override { return juce::isPositiveAndBelow (voiceIndex, EngineCapacities::maxVoices) && playing[(size_t) voiceIndex]; }

    float startVoice (int voiceIndex) override
    {
        if (juce::isPositiveAndBelow (voiceIndex, EngineCapacities::maxVoices))
            playing[(size_t) voiceIndex] = true;

        return 1.0f;
    }

    void stopVoice (int voiceIndex) override
    {
        if (juce::isPositiveAndBelow (voiceIndex, EngineCapacities::maxVoices))
            playing[(size_t) voiceIndex] = false;
    }

    void resetVoice (int voiceIndex) override { stopVoice (voiceIndex); }

    ModulatorState* createModulatorState (int voiceIndex) override { return new ModulatorState (voiceIndex); }

    /** [audio thread] Raw values that leave the voice unchanged in this mode. */
    void calculateBlock (int startIndex, int numValues) override
    {
        if (auto* values = this->getCalculatedValues())
            juce::FloatVectorOperations::fill (values + startIndex, placeholder::neutralValue (*this), numValues);
    }

private:
    std::bitset<EngineCapacities::maxVoices> playing;
};

template <class Base>
class ModulePlaceholder<Base, placeholder::Kind::Midi> : public placeholder::Inert<Base>
{
public:
    using placeholder::Inert<Base>::Inert;

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}
};

template <class Base>
class ModulePlaceholder<Base, placeholder::Kind::Synth> : public placeholder::Identified<Base>
{
public:
    /** [message or loading thread] Sets up the base's chains after it. May allocate. */
    template <class... BaseArgs>
    explicit ModulePlaceholder (const placeholder::Identity& identity, BaseArgs&&... baseArgs)
        : placeholder::Identified<Base> (identity, std::forward<BaseArgs> (baseArgs)...)
    {
        this->finaliseModulationChains();
    }
};

} // namespace tovel
