/*
 * Drops note events by marking them ignored, according to two switches. Button values arrive in
 * onControl and are kept in two atomics, which the note callbacks read instead of the buttons
 * themselves. A bitset with one bit per note number is updated by both note callbacks and
 * consulted at the note-off. The constructor runs onInit, which creates the buttons that onControl
 * tells apart by pointer.
 */
#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

#include <atomic>
#include <bitset>

namespace tovel
{

/** Mutes the notes while "Ignore all events" is on; controllers and all else pass. With "Fix
    stuck notes" a key pressed before muting still gets its note-off. */
class MuteAllScriptProcessor : public HardcodedScriptProcessor
{
public:
    MuteAllScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
        runOnInit();
    }

    const juce::Identifier getTypeId() const override { return "MidiMuter"; }
    juce::String getName() const override { return "MidiMuter"; }
    juce::String getDescription() const override { return "Mutes the incoming note-on messages, but leaves everything else through."; }

protected:
    void onInit() override
    {
        ignore.store (false);
        fixStuckNotes.store (false);
        pressedNotes.reset();

        ignoreButton = content().addComponent<ScriptingApi::Content::ScriptButton> ("ignoreButton", 10, 0);
        ignoreButton->setScriptObjectProperty (ScriptingApi::Content::ScriptComponent::text, "Ignore all events");
        fixStuckNotesButton = content().addComponent<ScriptingApi::Content::ScriptButton> ("fixStuckNotes", 140, 0);
        fixStuckNotesButton->setScriptObjectProperty (ScriptingApi::Content::ScriptComponent::text, "Fix stuck notes");
    }

    void onNoteOn() override
    {
        if (ignore.load (std::memory_order_relaxed))
            ignoreEvent (true);

        pressedNotes.set (noteIndex());
    }

    void onNoteOff() override
    {
        const auto n = noteIndex();

        if (ignore.load (std::memory_order_relaxed) && ! (fixStuckNotes.load (std::memory_order_relaxed) && pressedNotes[n]))
            ignoreEvent (true);

        // The bit is cleared last because the test above still reads it; cleared earlier, it would
        // make the key look as if it had not been pressed.
        pressedNotes.reset (n);
    }

    void onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value) override
    {
        if (c == ignoreButton)
            ignore.store ((double) value > 0.5);
        else if (c == fixStuckNotesButton)
            fixStuckNotes.store ((double) value > 0.5);
    }

private:
    // Masking to the low seven bits keeps the index inside the 128 bits, which the unchecked
    // pressedNotes[n] relies on. Number 60 stays 60, and 130 becomes 2.
    size_t noteIndex() const noexcept { return (size_t) (getCurrentEvent()->getNoteNumber() & 0x7f); }

    ScriptingApi::Content::ScriptButton* ignoreButton = nullptr;
    ScriptingApi::Content::ScriptButton* fixStuckNotesButton = nullptr;
    std::atomic<bool> ignore { false }, fixStuckNotes { false };
    std::bitset<128> pressedNotes;
};

} // namespace tovel
