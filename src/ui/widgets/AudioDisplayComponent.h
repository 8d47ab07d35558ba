#pragma once

#include "TovelAudioThumbnail.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** A waveform (a TovelAudioThumbnail) with selectable sample areas laid over it. Each area is a
    translucent rectangle whose left and right edges the user drags to change a sample range; the
    display converts between pixels and sample indices and tells its listeners which area
    changed. Subclasses say where the ranges come from (syncRangesFromModel) and at which rate
    the material is shown.

    Invariants: area 0 is the main area; its range sets the thumbnail's dimmed strips. With a
    total length of 0 the areas never move and no grid or cursor is drawn.

    Threads: [message thread] everything.
*/
class AudioDisplayComponent : public juce::Component
{
public:
    class SampleArea;

    /** Told when the user changed an area's range. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void areaRangeChanged (AudioDisplayComponent* display, int areaIndex) = 0;
    };

    AudioDisplayComponent();
    ~AudioDisplayComponent() override;

    /** Reads the ranges from the model and lays the areas out, leaving areaToSkip where it is. */
    virtual void syncRangesFromModel (SampleArea* areaToSkip) = 0;

    /** The rate at which the thumbnail's length in seconds becomes samples. */
    virtual double getDisplaySampleRate() const = 0;

    /** (int) (display sample rate x the thumbnail's length in seconds). */
    int getTotalLength() const;

    /** Places every area but areaToSkip at its range; nothing while the total length is 0. */
    void layoutSampleAreas (SampleArea* areaToSkip);

    void addAreaListener (Listener* l) { listeners.add (l); }
    void removeAreaListener (Listener* l) { listeners.remove (l); }

    SampleArea* getSampleArea (int index) const noexcept { return areas[index]; }
    int getNumSampleAreas() const noexcept { return areas.size(); }

    TovelAudioThumbnail& getThumbnail() const noexcept { return *thumbnail; }

    /** A value above 0 draws the playback cursor at that fraction of area 0. */
    void setPlaybackPosition (double p) noexcept { playbackPosition = p; }
    double getPlaybackPosition() const noexcept { return playbackPosition; }

    float getHoverSample() const noexcept { return hoverSample; }

    void mouseMove (const juce::MouseEvent& e) override;
    void resized() override;

    /** The grid (at least ten pixels per sample) and the playback cursor. */
    void paintGridAndCursor (juce::Graphics& g);

protected:
    friend class SampleArea;

    juce::OwnedArray<SampleArea> areas;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<TovelAudioThumbnail> thumbnail;
    float hoverSample = 0.0f;
    double playbackPosition = 0.0;
    SampleArea* currentClickArea = nullptr;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (AudioDisplayComponent)
};

/** One selectable range of a display, with a resizing handle on each border. Dragging an edge
    reaches the area's mouse callbacks, which keep it at least 10 pixels wide, inside the display
    and (with use constrainer) inside its pixel limits, and report the new range when released. */
class AudioDisplayComponent::SampleArea : public juce::Component
{
public:
    /** 0 sample range, 1 start modulation, 2 loop range, 3 loop crossfade. */
    SampleArea (int areaType, AudioDisplayComponent* parentDisplay);
    ~SampleArea() override;

    /** The x of the sample in the parent's coordinates; a buffer of one sample (or none) maps
        every sample to 0. */
    int sampleToX (int sample) const;

    /** The sample of an x in the parent's coordinates (0 while the display has no width). */
    int xToSample (int x) const;

    void setSampleRange (juce::Range<int> r) noexcept { sampleRange = r; }
    juce::Range<int> getSampleRange() const noexcept { return sampleRange; }

    /** false: both edges ignore the mouse and the area draws fainter. */
    void setActive (bool shouldBeActive);
    bool isAreaEnabled() const noexcept { return areaEnabled; }

    /** The pixel limits of the two edges, from sample ranges; both empty: no limits. */
    void setEdgeLimits (juce::Range<int> startRange, juce::Range<int> endRange);

    int getAreaType() const noexcept { return areaType; }
    juce::Colour getAreaColour() const;

    juce::Component& getLeftEdge() const noexcept;
    juce::Component& getRightEdge() const noexcept;
    bool isLeftEdgeClicked() const noexcept { return leftEdgeClicked; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    friend class AudioDisplayComponent;
    class AreaEdge;
    class EdgeLookAndFeel;

    void applyBoundsRules();

    const int areaType;
    AudioDisplayComponent* const parentDisplay;
    std::unique_ptr<EdgeLookAndFeel> edgeLookAndFeel;
    std::unique_ptr<AreaEdge> leftEdge, rightEdge;
    juce::Range<int> sampleRange;
    bool areaEnabled = false;
    bool useConstrainer = false;
    int minLeft = 0, maxLeft = 0, minRight = 0, maxRight = 0;
    bool leftEdgeClicked = false;
    int widthAtMouseDown = 0;
    juce::Rectangle<int> boundsAtMouseDown;

    JUCE_DECLARE_NON_COPYABLE (SampleArea)
};

} // namespace tovel
