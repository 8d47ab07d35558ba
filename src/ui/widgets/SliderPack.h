#pragma once

#include "core/tables/SliderPackData.h"
#include "tools/SafeChangeBroadcaster.h"
#include "ui/widgets/BiPolarSliderLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

/** The slider-pack editor: one vertical bar per value of a SliderPackData, edited by clicking,
    dragging across the bars or drawing a line (ctrl or right button), with a flash on the bar
    touched last and a value read-out while dragging.

    The bars are toolkit sliders the editor sets itself (they take no clicks); a change of a bar
    writes the data (undoably when the data has an undo manager) and tells the listeners. A drag
    is one undo step; a drawn line makes one step per bar it sets. The data tells the editor of
    changes from elsewhere through its change messages.

    Threads: message thread only. The data may be read on the audio thread meanwhile.
*/
class SliderPack : public juce::Component,
                   public juce::Slider::Listener,
                   public SafeChangeListener,
                   public juce::Timer
{
public:
    /** Told of every value the editor writes. [message thread] */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sliderPackChanged (SliderPack* pack, int index) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** The bars' look: the bipolar bar sliders. */
    class SliderLookAndFeel : public BiPolarSliderLookAndFeel
    {
    };

    /** Edits the data, or, for null, data of its own with 128 sliders. May allocate. */
    explicit SliderPack (SliderPackData* data = nullptr);
    ~SliderPack() override;

    /** Resizes the data and rebuilds the bars. May allocate. */
    void setNumSliders (int numSliders);
    int getNumSliders() const noexcept { return sliders.size(); }

    /** Rebuilds the bars to the data's size; the data is not written (another thread may be
        resizing it). May allocate. */
    void followDataSize();

    /** Flashes the bar at the index (alpha 0.4, falling 0.05 every 30 ms); an index outside the
        bars flashes nothing. */
    void setDisplayedIndex (int index);

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Appended to the read-out. */
    void setSuffix (const juce::String& newSuffix) { suffix = newSuffix; }

    /** The value double-clicks reset to (0 until set). */
    void setDefaultValue (double newDefault) noexcept { defaultValue = newDefault; }

    /** numSliders + 1 normalised x positions of the bars' edges; anything else (the default,
        an empty var) gives equal widths. */
    void setSliderWidths (const juce::var& widths);

    /** Every bar takes the data's range and step, the pack's colours and the data's value (NaN,
        infinite and denormal values show as 0), without notification; then the bars are laid
        out again. */
    void updateSliders();

    SliderPackData* getData() const noexcept { return data.get(); }

    /** Edits other data from now on (null changes nothing) and rebuilds the bars. May allocate. */
    void setData (SliderPackData* newData);
    juce::Slider* getSlider (int index) const noexcept { return sliders[index]; }

    /** The flash strength of a bar (0 when there is none). */
    float getFlashAlpha (int index) const noexcept { return displayAlphas[index]; }

    /** The read-out while a bar is dragged (" #index: value suffix "), else empty. */
    juce::String getValueOverlayText() const;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    void sliderValueChanged (juce::Slider* s) override;
    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void timerCallback() override;

private:
    void rebuildSliders (int numSliders);
    bool hasCustomWidths() const;

    /** Custom edge i, limited to 0..1 (0 for an entry that is not a number). */
    double getCustomEdge (int index) const;
    int getSliderIndexForMouse (float x) const;
    double getValueForHeight (float y) const;
    juce::UndoManager* getUndoManager() const;

    SliderLookAndFeel sliderLookAndFeel;
    std::unique_ptr<SliderPackData> ownedData;
    juce::WeakReference<SliderPackData> data;

    juce::OwnedArray<juce::Slider> sliders;
    juce::Array<float> displayAlphas;
    juce::var sliderWidths;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    juce::String suffix;
    double defaultValue = 0.0;

    bool currentlyDragged = false;
    int currentlyDraggedSlider = -1;
    double currentlyDraggedSliderValue = 0.0;
    int currentlyDisplayedIndex = -1;

    // A flag of its own rather than a line starting at the origin: a press in the top left
    // corner starts a line too.
    bool drawingLine = false;
    juce::Line<float> rightClickLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderPack)
};

} // namespace tovel
