/*
 * Rewrites the channel of the event being processed in place, so no event is added or dropped. The
 * knob's value goes through onControl into an atomic, which the three event callbacks read by way
 * of one shared helper.
 */
#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"
#include "tools/SaturatingCasts.h"

#include <atomic>

namespace tovel
{

/** Changes the MIDI channel of every note and controller event to the knob's channel. */
class ChannelSetterScriptProcessor : public HardcodedScriptProcessor
{
public:
    ChannelSetterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
        // Called here and not in the base constructor, where the virtual call would reach the
        // base's empty onInit.
        runOnInit();
    }

    const juce::Identifier getTypeId() const override { return "ChannelSetter"; }
    juce::String getName() const override { return "MIDI Channel Setter"; }
    juce::String getDescription() const override { return "Changes the MIDI channel of every incoming message."; }

protected:
    void onInit() override
    {
        content().setHeight (50);
        channelNumber = content().addComponent<ScriptingApi::Content::ScriptSlider> ("channelNumber", 0, 0);
        channelNumber->setScriptObjectProperty (ScriptingApi::Content::ScriptComponent::text, "MIDI Channel");
        channelNumber->setRange (1, 16, 1);
    }

    void onNoteOn() override { setChannel(); }
    void onNoteOff() override { setChannel(); }
    void onController() override { setChannel(); }

    void onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value) override
    {
        // Clamping keeps the stored channel valid whatever number arrives: 0 becomes 1 and 20
        // becomes 16.
        if (c == channelNumber)
            channel.store (juce::jlimit (1, 16, SaturatingCasts::toInt ((double) value)));
    }

private:
    // Needs a current event, so it may be called only from callbacks that processEvent runs.
    void setChannel() noexcept { getCurrentEvent()->setChannel (channel.load (std::memory_order_relaxed)); }

    ScriptingApi::Content::ScriptSlider* channelNumber = nullptr;
    std::atomic<int> channel { 1 };
};

} // namespace tovel
