/*
 * Draws stereo audio from a ring buffer that the audio thread fills, as a two-channel waveform or
 * a goniometer with a fading trail; the spectrum view shows a fixed notice instead. A paint first
 * copies the ring under a short lock and then works on that copy alone. The shared component base
 * finds the module's ring and resolves the colours, and a view built without its own ring asks for
 * the module's again before it paints.
 */
#include "ui/widgets/AudioAnalyserComponent.h"

#include "tools/FloatSanitizers.h"
#include "tv_modules/effects/AnalyserEffect.h"
#include "ui/widgets/SharedFontSet.h"

#include <cmath>

namespace tovel
{

namespace
{
/** Copies the ring in time order (oldest first) into copy. The copy holds the lock's exclusive
    role, so the audio thread's write skips its block instead of changing samples being read.
    False when the ring is busy; true with an empty copy when the ring is empty. */
bool copyRing (AnalyserRingBuffer& ring, juce::AudioSampleBuffer& copy, bool& isEmpty)
{
    // This only tries the lock, so painting does not wait for the audio thread. It is released on
    // return, before any drawing starts.
    TryOnlyReadWriteLock::ScopedTryWriteLock sl (ring.getLock());

    if (! sl.ownsLock())
        return false;

    const auto& source = ring.getReadBuffer();
    const int n = source.getNumSamples();
    isEmpty = source.getNumChannels() < 2 || n <= 0;

    // Here copy is left as it was, so callers must test isEmpty before they read it.
    if (isEmpty)
        return true;

    // The last argument keeps the allocated memory when it is large enough, so repeated paints at
    // one ring size do not allocate.
    copy.setSize (2, n, false, false, true);
    // The write position is where the oldest sample sits. With n = 8 and start = 3, samples 3 to 7
    // go to 0 to 4, and samples 0 to 2 go to 5 to 7.
    const int start = juce::jlimit (0, n - 1, ring.getWritePosition());

    for (int ch = 0; ch < 2; ++ch)
    {
        copy.copyFrom (ch, 0, source, ch, start, n - start);

        if (start > 0)
            copy.copyFrom (ch, n - start, source, ch, 0, start);
    }

    return true;
}
} // namespace

//==============================================================================
void OscilloscopeBase::buildEnvelopePath (juce::Path& p, const float* samples, int n, int width)
{
    p.clear();

    if (n <= 0 || samples == nullptr)
        return;

    // These points hold the vertical bounds to at least -1 to 1, so that scaleToFit() later maps
    // full scale to the area. Without them a quiet signal would be stretched to fill it.
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 1.0f);
    p.lineTo (0.0f, -1.0f);

    // n = 32768 at width 512 gives 2 x 64 = 128 samples per point, one point every two pixels. Few
    // samples in a wide view round to 0, and without the fallback to 1 the loops would never
    // advance.
    int stride = 2 * juce::roundToInt ((double) n / (double) juce::jmax (1, width));

    if (stride <= 0)
        stride = 1;

    // Upper outline, left to right: the block maxima, negated because y grows downwards.
    for (int i = stride; i < n; i += stride)
    {
        const int count = juce::jmin (stride, n - i);
        const float m = FloatSanitizers::sanitizeFloatNumber (juce::FloatVectorOperations::findMaximum (samples + i, count));
        p.lineTo ((float) i, m > 0.0f ? -m : 0.0f);
    }

    // Lower outline, right to left, so that the path closes into one filled shape. The first
    // window holds just the last sample and the next ones a full stride: n = 1000 with stride 128
    // reads 999, then 871 to 998.
    int windowLength = 1;

    for (int i = n - 1; i > 0; i -= stride)
    {
        const int count = juce::jmin (windowLength, n - i);
        const float m = FloatSanitizers::sanitizeFloatNumber (juce::FloatVectorOperations::findMinimum (samples + i, count));
        p.lineTo ((float) i, m < 0.0f ? -m : 0.0f);
        windowLength = juce::jmin (windowLength + stride, stride);
    }

    p.closeSubPath();
}

void OscilloscopeBase::drawOscilloscope (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (ringBuffer == nullptr)
    {
        leftPath.clear();
        rightPath.clear();
        g.fillAll (getColourForAnalyserBase (12));
        return;
    }

    bool isEmpty = true;

    if (! copyRing (*ringBuffer, copy, isEmpty))
        return;

    g.fillAll (getColourForAnalyserBase (12));
    g.setColour (getColourForAnalyserBase (13));

    leftPath.clear();
    rightPath.clear();

    if (isEmpty)
        return;

    const int n = copy.getNumSamples();
    const auto bounds = area.toFloat();
    buildEnvelopePath (leftPath, copy.getReadPointer (0), n, area.getWidth());
    buildEnvelopePath (rightPath, copy.getReadPointer (1), n, area.getWidth());

    // Left takes the upper half and right the lower. Proportions are not kept, because x counts
    // samples while y is an amplitude.
    leftPath.scaleToFit (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight() / 2.0f, false);
    rightPath.scaleToFit (bounds.getX(), bounds.getY() + bounds.getHeight() / 2.0f, bounds.getWidth(), bounds.getHeight() / 2.0f, false);

    g.fillPath (leftPath);
    g.fillPath (rightPath);
}

//==============================================================================
void FFTDisplayBase::drawSpectrum (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (getColourForAnalyserBase (12));
    g.fillRect (area);
    g.setColour (juce::Colour (0xff808080));
    g.setFont (SharedFontSet::copyBoldFont());
    g.drawText ("You need IPP for the FFT Analyser", area, juce::Justification::centred);
}

//==============================================================================
AudioAnalyserComponent::AudioAnalyserComponent (Processor* a) : analyser (a)
{
    setColour (bgColour, juce::Colour (0x00000000));
    startTimer (30);
}

AudioAnalyserComponent::~AudioAnalyserComponent()
{
    stopTimer();
}

juce::Colour AudioAnalyserComponent::getAnalyserColour (int colourType)
{
    // The nearest PanelColours ancestor decides alone; a background colour set on this component
    // counts only when there is none.
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (auto* panel = dynamic_cast<PanelColours*> (p))
            return (colourType >= 12 && colourType <= 14) ? panel->getAnalyserPanelColour (colourType) : juce::Colour (0x00000000);

    if (colourType == bgColour)
        return findColour (bgColour);

    if (colourType == fillColour || colourType == lineColour)
        return juce::Colour (0xff555555);

    return juce::Colour (0x00000000);
}

// The buffer belongs to the effect, so the pointer is valid only while the module lives and must
// not be kept across paints without fetching it again.
AnalyserRingBuffer* AudioAnalyserComponent::getRingBuffer() const
{
    if (auto* fx = dynamic_cast<AnalyserEffect*> (analyser.get()))
        return &fx->getAnalyserBuffer();

    return nullptr;
}

//==============================================================================
float Goniometer::getPointSetAlpha (int offset) noexcept
{
    static constexpr float alphas[6] = { 1.0f, 0.5f, 0.3f, 0.2f, 0.1f, 0.05f };
    return alphas[juce::jlimit (0, 5, offset)];
}

void Goniometer::paintRing (juce::Graphics& g, AnalyserRingBuffer* ring)
{
    const int size = juce::jmin (getWidth(), getHeight());
    const float x0 = (float) (getWidth() - size) / 2.0f;
    const float y0 = (float) (getHeight() - size) / 2.0f;
    const juce::Rectangle<float> square (x0, y0, (float) size, (float) size);

    bool isEmpty = true;

    // A null ring leaves isEmpty true, so the square is still filled below. A busy ring ends the
    // paint before anything is drawn.
    if (ring != nullptr && ! copyRing (*ring, copy, isEmpty))
        return;

    g.setColour (getAnalyserColour (bgColour));
    g.fillRect (square);

    // Before its first resize the ring has no channels to read points from.
    if (ring == nullptr || isEmpty)
        return;

    g.setColour (getAnalyserColour (lineColour));
    g.drawLine ({ square.getTopLeft(), square.getBottomRight() }, 1.0f);
    g.drawLine ({ square.getBottomLeft(), square.getTopRight() }, 1.0f);

    const int n = copy.getNumSamples();
    const int stride = n / 128;
    // Steps to the oldest of the six sets, which is overwritten below. A paint that returned
    // earlier does not age the trail.
    newest = (newest + 1) % 6;

    juce::RectangleList<float> points;
    const float* left = copy.getReadPointer (0);
    const float* right = copy.getReadPointer (1);

    for (int k = 0; k < 128; ++k)
    {
        const int index = juce::jmin (n - 1, k * stride);
        // Non-finite audio (an unstable filter upstream) draws as silence: the rasteriser
        // crashes on infinite coordinates.
        const float ls = FloatSanitizers::sanitizeFloatNumber (left[index]);
        const float rs = FloatSanitizers::sanitizeFloatNumber (right[index]);
        // The signed square root spreads out quiet samples: 0.25 becomes 0.5 and -0.01 becomes
        // -0.1.
        const float l = std::copysign (std::sqrt (std::abs (ls)), ls);
        const float r = std::copysign (std::sqrt (std::abs (rs)), rs);
        // A point off the component is invisible anyway; pinned just outside, a very loud
        // sample cannot hand the rasteriser a rectangle list of absurd extent.
        const float x = juce::jlimit (-2.0f, (float) getWidth(), x0 + (0.5f + (r - l) / 4.0f) * (float) size);
        // Equal channels form a vertical line: l = r = 1 lands at x 0.5, y 0 of the square.
        // Opposite channels form a horizontal one: l = 1, r = -1 lands at x 0, y 0.5.
        const float y = juce::jlimit (-2.0f, (float) getHeight(), y0 + (0.5f - (l + r) / 4.0f) * (float) size);
        points.addWithoutMerging ({ x, y, 2.0f, 2.0f });
    }

    pointSets[newest] = std::move (points);

    const auto signal = getAnalyserColour (fillColour);

    for (int offset = 0; offset < 6; ++offset)
    {
        g.setColour (signal.withMultipliedAlpha (getPointSetAlpha (offset)));
        g.fillRectList (getPointSet (offset));
    }
}

//==============================================================================
Oscilloscope::Oscilloscope (Processor* a, AnalyserRingBuffer* ring) : AudioAnalyserComponent (a), OscilloscopeBase (ring), followsModule (ring == nullptr)
{
    // A ring passed in by the caller stays in use; the module's own buffer is then not looked up,
    // here or in paint().
    if (followsModule)
        ringBuffer = getRingBuffer();
}

void Oscilloscope::paint (juce::Graphics& g)
{
    if (followsModule)
        ringBuffer = getRingBuffer();

    drawOscilloscope (g, getLocalBounds());
}

FFTDisplay::FFTDisplay (Processor* a, AnalyserRingBuffer* ring) : AudioAnalyserComponent (a), FFTDisplayBase (ring), followsModule (ring == nullptr)
{
    if (followsModule)
        ringBuffer = getRingBuffer();
}

void FFTDisplay::paint (juce::Graphics& g)
{
    if (followsModule)
        ringBuffer = getRingBuffer();

    drawSpectrum (g, getLocalBounds());
}

double FFTDisplay::getSamplerate() const
{
    if (auto* p = analyser.get())
        return p->getSampleRate();

    // Fallback rate for a display that has no module.
    return 44100.0;
}

} // namespace tovel
