/*
 * Swallows both halves of a key press and plays a stored copy of the note-on at the release.
 * onNoteOn files the event and its time under the note number; onNoteOff looks both up, scales the
 * velocity and sends the copy. onControl and the MPE listener pass their settings to these
 * callbacks through atomics. The constructor runs onInit, which creates the controls and resets
 * the slots.
 */
#include "scripting/hardcoded/ReleaseTriggerScriptProcessor.h"

#include "core/controller/MainController.h"

#include <cmath>

namespace tovel
{

ReleaseTriggerScriptProcessor::ReleaseTriggerScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    runOnInit();

    auto& mpe = mc->getMidiControlAutomationHandler().getMPEData();
    // The flag starts from the present mode, so it holds even if no mode change is ever reported.
    mpeEnabled.store (mpe.isMpeEnabled());
    mpe.addListener (this);
}

ReleaseTriggerScriptProcessor::~ReleaseTriggerScriptProcessor()
{
    getMainController()->getMidiControlAutomationHandler().getMPEData().removeListener (this);
}

void ReleaseTriggerScriptProcessor::onInit()
{
    content().setContentColour (0xFF8C78C8);
    content().setContentName ("Release Trigger");
    content().setHeight (100);

    timeAttenuate = content().addComponent<ScriptingApi::Content::ScriptButton> ("TimeAttenuate", 0, 0);
    time = content().addComponent<ScriptingApi::Content::ScriptSlider> ("Time", 0, 50);
    time->setRange (0, 20, 0.1);
    timeTable = content().addComponent<ScriptingApi::Content::ScriptTable> ("TimeTable", 140, 0);
    timeTable->setPosition (140, 0, 480, 100);

    noteOns.fill (TovelEvent());
    noteOnTimes.fill (0.0);
}

void ReleaseTriggerScriptProcessor::onNoteOn()
{
    auto& e = *getCurrentEvent();
    ignoreEvent (true);

    const auto i = noteSlot (e.getNoteNumber());
    noteOns[i] = e;
    noteOnTimes[i] = getUptimeAtEvent();
}

void ReleaseTriggerScriptProcessor::onNoteOff()
{
    auto& off = *getCurrentEvent();
    ignoreEvent (true);

    // Transposed events may carry numbers above 127: they share the last slot.
    const auto i = noteSlot (off.getNoteNumber());
    double attenuation = 1.0;

    if (attenuate.load (std::memory_order_relaxed) && timeTable != nullptr)
    {
        const double held = getUptimeAtEvent() - noteOnTimes[i];
        // A key held for 2 s with a time of 4 s gives 63.5, so index 63; from 4 s on it stays at
        // 127. A time of 0 divides to infinity or NaN, which takes index 0 instead of an undefined
        // conversion to int.
        const double quotient = held / timeSeconds.load (std::memory_order_relaxed) * 127.0;
        const int index = std::isfinite (quotient) ? (int) juce::jlimit (0.0, 127.0, quotient) : 0;
        attenuation = timeTable->getTableValue (index);
    }

    auto noteOn = noteOns[i];

    if (! noteOn.isNoteOn())
        return;

    const int velocity = mpeEnabled.load (std::memory_order_relaxed) ? off.getVelocity() : noteOn.getVelocity();
    // The cast cuts off the fraction: 100 at 0.5 gives 50, while 1 at 0.9 gives 0 and the release
    // stays silent.
    const int v = (int) (velocity * attenuation);

    if (v < 1)
        return;

    noteOn.setVelocity (juce::jmin (127, v));
    // Without this the copy would carry the time stamp of the original press.
    noteOn.setTimeStamp (off.getTimeStamp());
    addNoteOnCopy (noteOn);
}

void ReleaseTriggerScriptProcessor::onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value)
{
    if (c == timeAttenuate)
    {
        const bool on = (double) value > 0.5;
        attenuate.store (on);
        time->showControl (on);
        timeTable->showControl (on);
    }
    else if (c == time)
    {
        timeSeconds.store (valueOf (time));
    }
}

} // namespace tovel
