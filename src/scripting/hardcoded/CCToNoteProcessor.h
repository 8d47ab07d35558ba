#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

#include <atomic>

namespace tovel
{

class ModulatorSampler;

/** Plays the held key once for each value of one controller and drives the sampler's
    round-robin groups in pairs (1/2, 3/4, ...): alternating inside a pair on every trigger and
    moving to another pair every second trigger. The controls reach the audio thread
    atomically. */
class CCToNoteProcessor : public HardcodedScriptProcessor
{
public:
    CCToNoteProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    const juce::Identifier getTypeId() const override { return "CC2Note"; }
    juce::String getName() const override { return "MIDI CC to Note Generator"; }
    juce::String getDescription() const override { return "deprecated"; }

    /** Test hook: the pair draws start from this seed. */
    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value) override;

private:
    ModulatorSampler* getSampler() const noexcept;

    ScriptingApi::Content::ScriptButton* bypassButton = nullptr;
    ScriptingApi::Content::ScriptComboBox* ccSelector = nullptr;

    std::atomic<int> ccNumber { 0 }, numGroups { 1 };
    std::atomic<bool> bypassed { false };
    int lastNote = -1, lastPair = 0, pair = 0;
    bool toggle = false;
    juce::Random random;
};

} // namespace tovel
