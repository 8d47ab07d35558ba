#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

/** Enables monophonic mode and retriggers the pressed key if there was a key release.

    Only one key sounds at a time; releasing the sounding key while an earlier one is still held
    brings that key back with the last velocity. The state is the audio thread's alone.
*/
class LegatoProcessor : public HardcodedScriptProcessor
{
public:
    LegatoProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
        runOnInit();
    }

    const juce::Identifier getTypeId() const override { return "LegatoWithRetrigger"; }
    juce::String getName() const override { return "Legato with Retrigger"; }
    juce::String getDescription() const override { return "Enables monophonic mode and retriggers the pressed key if there was a key release. "; }

protected:
    void onInit() override
    {
        lastNote = -1;
        lastEventId = -1;
        lastChannel = 0;
        lastVelocity = 0;
        retriggerNote = -1;
        retriggerChannel = -1;
    }

    void onNoteOn() override
    {
        const int id = makeArtificial();
        const auto& e = *getCurrentEvent();

        if (lastNote != -1)
        {
            noteOffByEventId (lastEventId);
            retriggerNote = lastNote;
            retriggerChannel = lastChannel;
        }

        lastEventId = id;
        lastNote = e.getNoteNumber();
        lastVelocity = e.getVelocity();
        lastChannel = e.getChannel();
    }

    void onNoteOff() override
    {
        const int n = getCurrentEvent()->getNoteNumber();
        const int c = getCurrentEvent()->getChannel();

        if (n == lastNote && c == lastChannel)
        {
            ignoreEvent (true);
            noteOffByEventId (lastEventId);
        }

        if (n == retriggerNote && c == retriggerChannel)
        {
            retriggerNote = -1;
            retriggerChannel = -1;
        }

        // The sounding note's own release only: another channel's key of the same number would
        // let it go on with no note-off to end it.
        if (n == lastNote && c == lastChannel)
        {
            if (retriggerNote != -1)
            {
                lastEventId = addNoteOn (retriggerChannel, retriggerNote, lastVelocity, 0);
                lastNote = retriggerNote;
                lastChannel = retriggerChannel;
                retriggerNote = -1;
                retriggerChannel = -1;
            }
            else
            {
                lastNote = -1;
            }
        }
    }

private:
    int lastNote = -1, lastEventId = -1, lastChannel = 0, lastVelocity = 0;
    int retriggerNote = -1, retriggerChannel = -1;
};

} // namespace tovel
