#pragma once

#include "core/processors/PathFactory.h"
#include "ui/widgets/AudioAnalyserComponent.h"
#include "ui/widgets/FilterGraph.h"

namespace tovel
{

class CurveEq;

/** The equaliser's response and spectrum under one draggable handle per band: a click adds a
    peak band, dragging a handle sets its band's frequency and gain, Ctrl + wheel its Q, and the
    context menus delete, enable and retype bands or switch the spectrum analyser.
    [message thread] */
class FilterDragOverlay : public juce::Component,
                          public juce::SettableTooltipClient,
                          public SafeChangeListener,
                          public juce::Timer
{
public:
    enum ColourIds
    {
        bgColour = 0x1e8e8,
        handleColour = 0x1e8e9
    };

    /** "DraggableFilterPanel": an equaliser's editable overlay in a floating tile. */
    class Panel;

    /** Background menu results; band menu results are deleteBand, enableBand and
        selectTypeOffset + type, with cancel in both. */
    enum MenuItems
    {
        deleteAllBands = 1,
        toggleSpectrumAnalyser = 2,
        cancel = 3,
        selectTypeOffset = 8000,
        deleteBand = 9000,
        enableBand = 10000
    };

    /** Told about the bands the user selects and deletes. */
    struct Listener
    {
        virtual ~Listener() = default;

        /** A handle was pressed (never -1). */
        virtual void bandSelected (int bandIndex) = 0;

        /** The band was removed through its menu. */
        virtual void bandRemoved (int bandIndex) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** The band type icons "low-pass", "high-pass", "low-shelf", "high-shelf" and "peak", in
        the order of the band types. */
    class Factory : public PathFactory
    {
    public:
        /** "FilterIcons". */
        juce::String getId() const override { return "FilterIcons"; }

        /** The request is normalised (sanitizeMarkdownLinkPath); an unknown id gives an empty path. */
        juce::Path createPath (const juce::String& id) const override;

        /** The id of a band type, empty for one out of range. */
        static juce::String getIdForType (int type);
    };

    /** The spectrum of the equaliser's analyser ring, shown while analysis is on and the
        equaliser is not bypassed. */
    class FFTDisplay : public juce::Component,
                       public FFTDisplayBase
    {
    public:
        explicit FFTDisplay (FilterDragOverlay& parent);

        juce::Colour getColourForAnalyserBase (int colourType) override;
        double getSamplerate() const override;
        void paint (juce::Graphics& g) override;

    private:
        FilterDragOverlay& overlay;
    };

    /** The handle of one band. */
    class FilterDragComponent : public juce::Component
    {
    public:
        FilterDragComponent (FilterDragOverlay& parent, int bandIndex);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

        void setSelected (bool shouldBeSelected);
        bool isSelected() const noexcept { return selected; }
        bool isDragged() const noexcept { return dragging; }
        int getBandIndex() const noexcept { return index; }

    private:
        FilterDragOverlay& overlay;
        const int index;
        juce::ComponentDragger dragger;
        bool selected = false, dragging = false;
    };

    /** Follows the equaliser (null: an empty overlay that does nothing). */
    explicit FilterDragOverlay (CurveEq* eq);
    ~FilterDragOverlay() override;

    CurveEq* getEqualiser() const;
    FilterGraph& getFilterGraph() noexcept { return filterGraph; }
    FFTDisplay& getFFTDisplay() noexcept { return fftDisplay; }

    int getNumDragComponents() const noexcept { return dragComponents.size(); }
    FilterDragComponent* getDragComponent (int index) const noexcept { return dragComponents[index]; }
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** Pixels between the overlay's edge and the graph (12 by default). */
    void setInset (int newInset);
    int getInset() const noexcept { return inset; }

    /** The background in colour bgColour instead of the widget gradient. */
    void setUsePlainBackground (bool shouldUsePlainBackground);

    /** The wheel changes Q without Ctrl held. */
    void setAllowWheelWithoutModifier (bool shouldAllow) noexcept { wheelWithoutModifier = shouldAllow; }
    bool isWheelAllowedWithoutModifier() const noexcept { return wheelWithoutModifier; }

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** The gain (+24 at the graph's top to -24 dB at its bottom) and frequency at a position of
        the overlay. */
    double getGainForY (float y) const;
    double getFrequencyForX (float x) const;

    /** The centre of a band's handle. */
    juce::Point<int> getHandlePosition (int bandIndex) const;

    /** Background menu for -1, else the band's. May allocate. */
    void fillPopupMenu (juce::PopupMenu& menu, int bandIndex);

    /** Carries out a menu result; deleting a band waits for the message loop, so the menu is
        gone before the band list changes. */
    void popupMenuAction (int result, int bandIndex);

    /** Marks handle n as selected (-1: none) and, for a handle, tells the listeners. */
    void selectDragger (int n);

    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;

    const juce::Font& getHandleFont() const noexcept { return font; }
    void setHandleFont (const juce::Font& newFont);
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }

private:
    void rebuildDragComponents();
    void updatePositions();
    void showMenu (int bandIndex, juce::Component* target);
    bool hasFrequencyAxis() const;
    void callListeners (const std::function<void (Listener&)>& call);

    juce::WeakReference<Processor> eq;
    FilterGraph filterGraph;
    FFTDisplay fftDisplay;
    int inset = 12;
    juce::OwnedArray<FilterDragComponent> dragComponents;
    int selectedIndex = -1;
    juce::ComponentBoundsConstrainer constrainer;
    juce::Font font;
    bool plainBackground = false, wheelWithoutModifier = false, spectrumShown = false;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FilterDragOverlay)
    JUCE_DECLARE_NON_COPYABLE (FilterDragOverlay)
};

} // namespace tovel
