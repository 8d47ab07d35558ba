#pragma once

#include "core/events/TovelEvent.h"
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/ScriptingApiContent.h"

#include <cstdint>

namespace tovel
{

class MainController;

/** The script object "Message": read and, where allowed, write access to the event an event
    callback handles, and the road that turns an event into an artificial one so the script can
    end or fade the notes it took over.

    Views: the script processor points the object at the current event before each event
    callback: writable on the audio thread (both views), read-only for a deferred callback and
    the script modulators (read view only); it clears them after the callback, so no view ever
    refers to an event that is gone. A call without the view it needs is refused ("Call of ...
    outside of ... callback") and touches nothing.

    [thread of the processor's event callbacks] No lock, no allocation beyond a refusal's text.
*/
class ScriptingApi::Message : public ConstScriptingObject
{
public:
    /** [scripting thread] May allocate. */
    explicit Message (Processor* p);

    juce::Identifier getObjectName() const override { return "Message"; }

    //==============================================================================
    /** Both views on the event (null clears them). [wait-free] */
    void setCurrentEvent (TovelEvent* e) noexcept
    {
        writeView = e;
        readView = e;
    }

    /** The read view on the event, no write view. [wait-free] */
    void setCurrentEvent (const TovelEvent* e) noexcept
    {
        writeView = nullptr;
        readView = e;
    }

    /** The text of the last refused call (kept for the script author's tools and the tests). */
    const juce::String& getLastRefusal() const noexcept { return lastRefusal; }

    //==============================================================================
    int getNoteNumber() const;
    int getVelocity() const;
    int getChannel() const;
    int getEventId() const;
    int getTimestamp() const;
    int getStartOffset() const;
    int getGain() const;
    int getTransposeAmount() const;
    int getCoarseDetune() const;
    int getFineDetune() const;
    juce::var getControllerNumber() const;
    juce::var getControllerValue() const;
    bool isProgramChange() const;
    int getProgramChangeNumber() const;
    bool isArtificial() const;

    void setNoteNumber (int n);
    void setVelocity (int v);
    void setControllerNumber (int n);
    void setControllerValue (int v);
    void setChannel (int c);
    void setGain (int decibels);
    void setTransposeAmount (int t);
    void setCoarseDetune (int semitones);
    void setFineDetune (int cents);
    void setStartOffset (int samples);
    void delayEvent (int samples);
    void ignoreEvent (bool shouldBeIgnored);
    void store (const juce::var& messageHolder) const;

    /** Makes the current event artificial; returns its event id (0 without a write view). */
    int makeArtificial();

private:
    /** The read view, or null after reporting the refusal. */
    const TovelEvent* read (const char* call) const;

    /** The write view, or null after reporting the refusal. */
    TovelEvent* write (const char* call, const char* context = "midi event");

    void refuse (const char* call, const char* context) const;

    TovelEvent* writeView = nullptr;
    const TovelEvent* readView = nullptr;
    uint16_t artificialNoteOnIds[128] = {};
    mutable juce::String lastRefusal;

    JUCE_DECLARE_NON_COPYABLE (Message)
};

} // namespace tovel
