#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include <array>
#include <atomic>

namespace tovel
{

/** Allows release trigger functionality with a time variant decrease of the velocity.

    The played key makes no sound; its release sends the key's note-on again, with a velocity
    that the table lowers over the time the key was held when "TimeAttenuate" is on. The
    controls reach the audio thread atomically; the table's values are read directly.
*/
class ReleaseTriggerScriptProcessor : public HardcodedScriptProcessor,
                                      public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    ReleaseTriggerScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~ReleaseTriggerScriptProcessor() override;

    const juce::Identifier getTypeId() const override { return "ReleaseTrigger"; }
    juce::String getName() const override { return "Release Trigger"; }
    juce::String getDescription() const override { return "Allows release trigger functionality with a time variant decrease of the velocity. "; }

    void onModeChanged (bool isEnabled) override { mpeEnabled.store (isEnabled); }
    void onModulatorAssigned (MPEModulator*, bool) override {}
    void onDataReloaded() override {}

    /** The table the attenuation reads. */
    ScriptingApi::Content::ScriptTable* getTimeTable() const noexcept { return timeTable; }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value) override;

private:
    static size_t noteSlot (int noteNumber) noexcept { return (size_t) juce::jlimit (0, 127, noteNumber); }

    ScriptingApi::Content::ScriptButton* timeAttenuate = nullptr;
    ScriptingApi::Content::ScriptSlider* time = nullptr;
    ScriptingApi::Content::ScriptTable* timeTable = nullptr;

    std::atomic<bool> mpeEnabled { false }, attenuate { false };
    std::atomic<double> timeSeconds { 0.0 };
    std::array<TovelEvent, 128> noteOns {};
    std::array<double, 128> noteOnTimes {};
};

} // namespace tovel
