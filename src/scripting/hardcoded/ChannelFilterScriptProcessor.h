#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include <atomic>

namespace tovel
{

/** Lets only the events of one channel through, or in MPE mode those of the MPE channel range
    and the master channel 1. The channel, the range (one bit per channel) and the mode reach the
    audio thread atomically. */
class ChannelFilterScriptProcessor : public HardcodedScriptProcessor,
                                     public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    ChannelFilterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~ChannelFilterScriptProcessor() override;

    const juce::Identifier getTypeId() const override { return "ChannelFilter"; }
    juce::String getName() const override { return "MIDI Channel Filter"; }
    juce::String getDescription() const override { return "Filters messages that do not fit the given channel."; }

    void onModeChanged (bool isEnabled) override { mpeEnabled.store (isEnabled); }
    void onModulatorAssigned (MPEModulator*, bool) override {}
    void onDataReloaded() override {}

protected:
    void onInit() override;
    void onNoteOn() override { filter(); }
    void onNoteOff() override { filter(); }
    void onController() override { filter(); }
    void onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value) override;

private:
    void filter() noexcept;

    ScriptingApi::Content::ScriptSlider* channelNumber = nullptr;
    ScriptingApi::Content::ScriptSlider* mpeStart = nullptr;
    ScriptingApi::Content::ScriptSlider* mpeEnd = nullptr;
    std::atomic<bool> mpeEnabled { false };
    std::atomic<int> channel { 1 };
    std::atomic<uint32_t> mpeChannels { 0 };
};

} // namespace tovel
