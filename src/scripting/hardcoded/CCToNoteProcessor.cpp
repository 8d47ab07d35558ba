/*
 * Remembers the last key pressed, keeps its note events from sounding, and turns matching
 * controller events into artificial notes on that key. Before such a note, a toggle and a randomly
 * drawn pair choose the sampler's active group, unless bypass leaves that to the sampler's own
 * cycling. onControl passes its settings on as atomics; the key, toggle and pair belong to onInit
 * and the event callbacks.
 */
#include "scripting/hardcoded/CCToNoteProcessor.h"

#include "sampler/ModulatorSampler.h"
#include "tools/SaturatingCasts.h"

#include <cmath>

namespace tovel
{

CCToNoteProcessor::CCToNoteProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    random.setSeedRandomly();
    runOnInit();
}

ModulatorSampler* CCToNoteProcessor::getSampler() const noexcept
{
    return dynamic_cast<ModulatorSampler*> (getOwnerSynth());
}

void CCToNoteProcessor::onInit()
{
    random.setSeedRandomly();
    lastNote = -1;
    lastPair = 0;
    pair = 0;
    toggle = false;

    content().setHeight (80);
    bypassButton = content().addComponent<ScriptingApi::Content::ScriptButton> ("Bypass", 0, 0);
    ccSelector = content().addComponent<ScriptingApi::Content::ScriptComboBox> ("ccSelector", 309, 15);

    // onInit runs again at each restore, so the items are added only while the list is empty.
    if (ccSelector->getItemList().isEmpty())
        for (int i = 1; i < 127; ++i)
            ccSelector->addItem ("CC " + juce::String (i));

    if (auto* s = getSampler())
        s->setRRGroupCycling (false);
}

void CCToNoteProcessor::onNoteOn()
{
    lastNote = getCurrentEvent()->getNoteNumber();
    ignoreEvent (true);
}

void CCToNoteProcessor::onNoteOff()
{
    ignoreEvent (true);

    // Only the latest key counts: after 60 then 64, releasing 60 changes nothing, while releasing
    // 64 stops the notes even if 60 is still down.
    if (getCurrentEvent()->getNoteNumber() == lastNote)
        lastNote = -1;
}

void CCToNoteProcessor::onController()
{
    if (lastNote == -1 || getControllerNumber() != ccNumber.load (std::memory_order_relaxed))
        return;

    if (! bypassed.load (std::memory_order_relaxed))
    {
        toggle = ! toggle;

        if (! toggle)
        {
            const int groups = numGroups.load (std::memory_order_relaxed);

            // With two groups or fewer there is no other pair: a redraw would never end.
            if (groups > 2)
            {
                // With 6 groups the draw gives pair 0, 1 or 2 and repeats until it differs from
                // the last pair.
                do
                    pair = (int) std::floor ((float) groups * random.nextFloat() * 0.5f);
                while (pair == lastPair);
            }
            else
            {
                pair = 0;
            }

            lastPair = pair;
        }

        // Groups count from 1: pair 2 gives group 5 with the toggle off and 6 with it on.
        if (auto* s = getSampler())
            s->setActiveGroup ((toggle ? 1 : 0) + pair * 2 + 1);
    }

    const int velocity = getCurrentEvent()->getControllerValue();

    // A value of 0 is no velocity: nothing is played.
    if (velocity != 0)
        addNoteOn (1, lastNote, velocity, 0);
}

void CCToNoteProcessor::onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value)
{
    auto* owner = getOwnerSynth();
    // Without an owner the count is -1, which keeps onController on pair 0.
    numGroups.store (owner != nullptr ? (int) owner->getAttribute (ModulatorSampler::RRGroupAmount) : -1);

    if (c == bypassButton)
    {
        const bool off = (double) value > 0.5;
        bypassed.store (off);

        if (auto* s = getSampler())
            s->setRRGroupCycling (off);
    }
    else if (c == ccSelector)
    {
        ccNumber.store (SaturatingCasts::toInt ((double) value));
    }
}

} // namespace tovel
