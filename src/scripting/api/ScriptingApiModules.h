#pragma once

#include "scripting/api/ApiClass.h"
#include "scripting/api/ScriptingApiContent.h"

namespace tovel
{

class Modulation;

/** The script object "Modulator" of a script modulator: changes its owner's intensity and bypass
    state. The owner makes it and keeps it for its life, so the plain pointers stay valid.
    [thread of the script callback, the audio thread too] Both setters only store. */
class ScriptingApi::ModulatorApi : public ApiClass
{
public:
    /** The owner must be a Modulation as well; one that is not makes setIntensity do nothing. */
    explicit ModulatorApi (Processor* owner);

    juce::Identifier getObjectName() const override { return "Modulator"; }

    void setIntensity (float newIntensity) noexcept;

    /** Without a change message. */
    void setBypassed (bool shouldBeBypassed);

private:
    Processor* owner;
    Modulation* modulation;
};

/** The script object "ModuleIds": one constant per module type that the chains of a sound
    generator can create (each type once, sorted by text), valued with its own name.
    [scripting thread] Built with the interpreter; constant afterwards. */
class ScriptingApi::ModuleIds : public ApiClass
{
public:
    /** The synth may be null: then there are no constants. */
    explicit ModuleIds (Processor* ownerSynth);

    juce::Identifier getObjectName() const override { return "ModuleIds"; }

    /** The type ids of every chain among the synth's children, each once, sorted. Allocates. */
    static juce::StringArray getTypeIds (Processor* synth);

    Processor* getSynth() const noexcept { return synth; }

private:
    ModuleIds (Processor* ownerSynth, const juce::StringArray& ids);

    Processor* synth;
};

} // namespace tovel
