/*
 * Marks each note or controller event as ignored or not by comparing its channel with the settings
 * held in atomics. The control callback turns the knobs into one channel number and one bit mask,
 * and filter() picks between them by the current MPE mode. That mode is read once at construction
 * and then follows the listener callback.
 */
#include "scripting/hardcoded/ChannelFilterScriptProcessor.h"

#include "core/controller/MainController.h"
#include "tools/SaturatingCasts.h"

namespace tovel
{

ChannelFilterScriptProcessor::ChannelFilterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    runOnInit();

    auto& mpe = mc->getMidiControlAutomationHandler().getMPEData();
    mpeEnabled.store (mpe.isMpeEnabled());
    mpe.addListener (this);
}

ChannelFilterScriptProcessor::~ChannelFilterScriptProcessor()
{
    // The MPE data holds a pointer to this listener, so it must be removed before the object goes
    // away.
    getMainController()->getMidiControlAutomationHandler().getMPEData().removeListener (this);
}

void ChannelFilterScriptProcessor::onInit()
{
    using C = ScriptingApi::Content::ScriptComponent;

    content().setHeight (50);

    channelNumber = content().addComponent<ScriptingApi::Content::ScriptSlider> ("channelNumber", 0, 0);
    channelNumber->setScriptObjectProperty (C::text, "MIDI Channel");
    channelNumber->setRange (1, 16, 1);

    mpeStart = content().addComponent<ScriptingApi::Content::ScriptSlider> ("mpeStart", 150, 0);
    mpeStart->setScriptObjectProperty (C::width, 170);
    mpeStart->setScriptObjectProperty (C::text, "MPE Start Channel");
    mpeStart->setRange (2, 16, 1);

    mpeEnd = content().addComponent<ScriptingApi::Content::ScriptSlider> ("mpeEnd", 340, 0);
    mpeEnd->setScriptObjectProperty (C::width, 170);
    mpeEnd->setScriptObjectProperty (C::text, "MPE End Channel");
    mpeEnd->setRange (2, 16, 1);
    // The end of the range is its default too, so a state without values opens the whole range.
    mpeEnd->setScriptObjectProperty (C::defaultValue, 16);
    mpeEnd->setValue (16);

    // Channels 2 to 16; the master channel joins once a range control calls back.
    mpeChannels.store (0xfffeu);
}

void ChannelFilterScriptProcessor::onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value)
{
    if (c == channelNumber)
    {
        // The single channel has no part in the mask, so the range is not rebuilt here.
        channel.store (juce::jlimit (1, 16, SaturatingCasts::toInt ((double) value)));
        return;
    }

    // Both ends are read again whichever knob moved, so the mask is built whole and stored in one
    // step.
    const int start = juce::jlimit (1, 16, SaturatingCasts::toInt (valueOf (mpeStart)));
    const int end = juce::jlimit (1, 16, SaturatingCasts::toInt (valueOf (mpeEnd)));
    // Bit 0 is channel 1 and is set in any case. Start 3 and end 5 add bits 2 to 4, giving 0x1d; a
    // start above the end leaves channel 1 alone.
    uint32_t bits = 1u;

    for (int ch = start; ch <= end; ++ch)
        bits |= 1u << (ch - 1);

    mpeChannels.store (bits);
}

void ChannelFilterScriptProcessor::filter() noexcept
{
    const int ch = getCurrentEvent()->getChannel();
    bool passes;

    // The validity check must come before the shift: channel 0 would shift by -1.
    if (mpeEnabled.load (std::memory_order_relaxed))
        passes = TovelEvent::isValidChannel (ch) && (mpeChannels.load (std::memory_order_relaxed) & (1u << (ch - 1))) != 0;
    else
        passes = ch == channel.load (std::memory_order_relaxed);

    ignoreEvent (! passes);
}

} // namespace tovel
