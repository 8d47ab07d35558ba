#pragma once

#include "core/processors/Processor.h"
#include "tools/AnalyserRingBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The drawing of an analyser ring as two oscilloscope lanes (left above right). The node
    graph's analyser nodes reuse it. [message thread] */
class OscilloscopeBase
{
public:
    explicit OscilloscopeBase (AnalyserRingBuffer* ring) : ringBuffer (ring) {}
    virtual ~OscilloscopeBase() = default;

    /** Types 12 background, 13 signal, 14 grid. */
    virtual juce::Colour getColourForAnalyserBase (int colourType) = 0;

    /** Nothing while the ring is busy; only the background while it is empty. */
    void drawOscilloscope (juce::Graphics& g, juce::Rectangle<int> area);

    /** The envelope of n samples as the oscilloscope draws it, before scaling: maxima along the
        top, minima back along the bottom, always spanning at least -1..1. Non-finite extremes
        count as silence. */
    static void buildEnvelopePath (juce::Path& p, const float* samples, int numSamples, int width);

    /** The lane paths of the last draw, in component coordinates. */
    const juce::Path& getChannelPath (int channel) const noexcept { return channel == 0 ? leftPath : rightPath; }

protected:
    AnalyserRingBuffer* ringBuffer;

private:
    juce::Path leftPath, rightPath;
    juce::AudioSampleBuffer copy;
};

/** A spectrum display over an analyser ring. This build has no FFT back end, so it says so. */
class FFTDisplayBase
{
public:
    explicit FFTDisplayBase (AnalyserRingBuffer* ring) : ringBuffer (ring) {}
    virtual ~FFTDisplayBase() = default;

    /** Types 12 background, 13 signal, 14 grid. */
    virtual juce::Colour getColourForAnalyserBase (int colourType) = 0;
    virtual double getSamplerate() const = 0;

    /** Fills with colour 12 and shows that the FFT back end is missing. */
    void drawSpectrum (juce::Graphics& g, juce::Rectangle<int> area);

protected:
    AnalyserRingBuffer* ringBuffer;
};

/** The base of the analyser displays: repaints every 30 ms and takes its colours from the
    surrounding panel. [message thread] */
class AudioAnalyserComponent : public juce::Component,
                               public juce::Timer
{
public:
    enum ColourIds
    {
        bgColour = 12,
        fillColour,
        lineColour
    };

    /** "AudioAnalyser": one display of an analyser module in a floating tile. */
    class Panel;

    /** A parent that hands out the tile's background and item colours (the analyser panel). */
    struct PanelColours
    {
        virtual ~PanelColours() = default;
        virtual juce::Colour getAnalyserPanelColour (int colourType) = 0;
    };

    /** The module whose ring is shown (null: an empty ring). */
    explicit AudioAnalyserComponent (Processor* analyser);
    ~AudioAnalyserComponent() override;

    void timerCallback() override { repaint(); }

    /** 12 background, 13 signal, 14 grid: from the first panel up the parent chain; without one,
        12 is this component's colour 12 and 13 and 14 are 0xff555555. */
    juce::Colour getAnalyserColour (int colourType);

    /** The analyser module's ring, null when the module is gone or is no analyser. */
    AnalyserRingBuffer* getRingBuffer() const;

protected:
    juce::WeakReference<Processor> analyser;
};

/** The stereo image of the ring: 128 points a frame, with five fading frames behind. */
class Goniometer : public AudioAnalyserComponent
{
public:
    explicit Goniometer (Processor* analyser) : AudioAnalyserComponent (analyser) {}

    /** Draws the ring given (the module's by default). */
    void paintRing (juce::Graphics& g, AnalyserRingBuffer* ring);
    void paint (juce::Graphics& g) override { paintRing (g, getRingBuffer()); }

    /** The point set offset sets after the newest (0 the newest, 1 the oldest, 5 the previous
        frame) and the alpha it is drawn with. */
    const juce::RectangleList<float>& getPointSet (int offset) const noexcept { return pointSets[(newest + offset) % 6]; }
    static float getPointSetAlpha (int offset) noexcept;

private:
    juce::RectangleList<float> pointSets[6];
    int newest = 0;
    juce::AudioSampleBuffer copy;
};

/** Two lanes of the ring's envelope over time. */
class Oscilloscope : public AudioAnalyserComponent,
                     public OscilloscopeBase
{
public:
    /** Shows the given ring (the module's when null). */
    explicit Oscilloscope (Processor* analyser, AnalyserRingBuffer* ring = nullptr);

    juce::Colour getColourForAnalyserBase (int colourType) override { return getAnalyserColour (colourType); }
    void paint (juce::Graphics& g) override;

private:
    // The module's ring is looked up on every draw: the module may be deleted while this shows.
    const bool followsModule;
};

/** The spectrum display of the analyser panel. */
class FFTDisplay : public AudioAnalyserComponent,
                   public FFTDisplayBase
{
public:
    explicit FFTDisplay (Processor* analyser, AnalyserRingBuffer* ring = nullptr);

    juce::Colour getColourForAnalyserBase (int colourType) override { return getAnalyserColour (colourType); }
    double getSamplerate() const override;
    void paint (juce::Graphics& g) override;

private:
    const bool followsModule;
};

} // namespace tovel
