#pragma once

#include "tools/SafeChangeBroadcaster.h"
#include "tools/SpinReadWriteLock.h"
#include "tools/VariantBuffer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <vector>

namespace tovel
{

/** The values of a slider pack (a row of sliders, one per step or key), read by modules on the
    audio thread and edited by the slider-pack editor and scripts.

    Invariants: the values live in one array that writers replace or change under the write lock;
    readers (the audio thread among them) take the read lock, so they see either the old or the
    new array, never a half-written one. The range (minimum, maximum, step) is for the editors and
    script objects; values are stored as they are given, except that values that are not finite
    are stored as 0 (a damaged preset must not reach a module's output).

    Threads: getValue and setDisplayedIndex are for the audio thread (no allocation); resizing and
    restoring allocate and are for the message, loading or scripting thread. Change messages are
    asynchronous (the pooled road from the audio thread).
*/
class SliderPackData : public SafeChangeBroadcaster
{
public:
    /** The most sliders the data holds (more are cut off) and a restored text may hold, so a
        damaged count never sizes the array and every saved pack comes back. */
    static constexpr int maxNumSliders = 1 << 16;

    /** One undoable edit of a single slider; holds only a weak reference to the data. */
    class SliderPackAction : public juce::UndoableAction
    {
    public:
        SliderPackAction (SliderPackData* data, int index, float oldValue, float newValue, juce::NotificationType n);

        /** Sets the new value (without undo); false once the data is gone. */
        bool perform() override;

        /** Sets the old value (without undo); false once the data is gone. */
        bool undo() override;

    private:
        juce::WeakReference<SliderPackData> data;
        int index;
        float oldValue, newValue;
        juce::NotificationType notification;
    };

    /** [message thread] No sliders yet, default value 1.0, range 0..1 with step 0.01. With an
        updater the pooled road is ready at once; with an undo manager single edits can be
        undone. May allocate. */
    explicit SliderPackData (PooledUIUpdater* updater = nullptr, juce::UndoManager* undoManager = nullptr);
    ~SliderPackData() override;

    //==============================================================================
    /** [non-audio thread] Keeps the values below min (n, count), gives new sliders the default
        value, swaps the new array in under the write lock and sends an asynchronous change
        message. A negative count counts as 0, one above maxNumSliders as maxNumSliders; the
        same count changes nothing (and allocates nothing). May allocate. */
    void setNumSliders (int numSliders);

    /** [any thread] The number of sliders. Takes the read lock. */
    int getNumSliders() const;

    /** [any thread] Index outside the sliders: nothing. With useUndoManager and an undo manager
        the edit goes through a SliderPackAction (message thread; allocates). Otherwise the value
        is written under the write lock and, with sendNotification, a pooled change is posted
        (wait-free apart from the lock). */
    void setValue (int index, float value, juce::NotificationType n = juce::sendNotification, bool useUndoManager = false);

    /** [any thread, audio thread included] The value under the read lock; 0 for an index out of
        range. No allocation. */
    float getValue (int index) const noexcept;

    /** [non-audio thread] The values as 32-bit floats in the toolkit's memory-block Base64 text
        ("byte count" "." 6-bit groups). May allocate. */
    juce::String toBase64() const;

    /** [non-audio thread] One slider per decoded float (the count follows the text); an empty
        text, one that declares more than maxNumSliders floats, one cut short or carrying
        characters outside the alphabet, or one that does not decode to a whole float changes
        nothing. Sends no change message. May allocate. */
    void fromBase64 (const juce::String& text);

    /** [non-audio thread] Replaces every value at once (the count follows the array, up to
        maxNumSliders). May allocate. */
    void setFromFloatArray (const juce::Array<float>& newValues);

    //==============================================================================
    void setRange (double newMinimum, double newMaximum, double newStepSize) noexcept;
    double getMinimum() const noexcept { return minimum.load(); }
    double getMaximum() const noexcept { return maximum.load(); }
    double getStepSize() const noexcept { return stepSize.load(); }

    void setDefaultValue (double newDefault) noexcept { defaultValue = newDefault; }
    double getDefaultValue() const noexcept { return defaultValue; }

    void setFlashActive (bool shouldFlash) noexcept { flashActive = shouldFlash; }
    bool isFlashActive() const noexcept { return flashActive; }

    void setShowValueOverlay (bool shouldShow) noexcept { showValueOverlay = shouldShow; }
    bool isValueOverlayShown() const noexcept { return showValueOverlay; }

    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }

    //==============================================================================
    /** [message thread] Copies the current values into the one-channel display buffer the data
        owns (resizing it when the count changed) and returns it. May allocate. */
    juce::VariantBuffer::Ptr fillDataBuffer();

    //==============================================================================
    /** [audio thread, wait-free] Stores the index the editors should flash and posts a pooled
        change, unless the index is the one stored already (-1 at first). */
    void setDisplayedIndex (int index);

    /** The last index set by setDisplayedIndex; -1 before the first. */
    int getNextIndexToDisplay() const noexcept { return nextIndexToDisplay.load(); }

private:
    /** Swaps the array in under the write lock; the old one is freed after the lock. */
    void swapValues (std::vector<double>& newValues);

    mutable SpinReadWriteLock lock;
    std::vector<double> values;

    juce::UndoManager* undoManager = nullptr;
    juce::VariantBuffer::Ptr dataBuffer;

    // A script sets the range on its thread while the interface reads it to draw.
    std::atomic<double> minimum { 0.0 }, maximum { 1.0 }, stepSize { 0.01 };
    double defaultValue = 1.0;
    bool flashActive = true, showValueOverlay = true;

    std::atomic<int> nextIndexToDisplay { -1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPackData)
    JUCE_DECLARE_NON_COPYABLE (SliderPackData)
};

} // namespace tovel
