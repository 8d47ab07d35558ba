/*
 * Draws one cycle of a module's waveform table as a filled outline. The module is reached through
 * its Broadcaster interface, which supplies the table, the interpolation setting and a transform
 * for single values. New table values or a changed bypass state make rebuildPath compute the
 * outline anew, and paint just draws the stored path. The component registers with the module
 * twice, as change listener and as waveform display, and the destructor undoes both. The factory
 * at the top is separate and makes small icon shapes by name.
 */
#include "ui/widgets/WaveformComponent.h"

#include "tools/FloatSanitizers.h"
#include "ui/widgets/TovelTableLookAndFeel.h"

#include <cmath>

namespace tovel
{

juce::Path WaveformComponent::WaveformFactory::createPath (const juce::String& id) const
{
    // The name list is filled on the first call, so it is empty until a path has been requested.
    if (ids.isEmpty())
        ids.addArray ({ "sine", "triangle", "saw", "square", "noise" });

    juce::Path p;

    if (id == "sine")
    {
        // The shapes lie in a unit square with y growing downwards: at x = 0.25 the sine reaches y
        // = 0, its top.
        p.startNewSubPath (0.0f, 0.5f);

        for (int i = 1; i <= 32; ++i)
        {
            const float x = (float) i / 32.0f;
            p.lineTo (x, 0.5f - 0.5f * std::sin (x * juce::MathConstants<float>::twoPi));
        }
    }
    else if (id == "triangle")
    {
        p.startNewSubPath (0.0f, 0.5f);
        p.lineTo (0.25f, 0.0f);
        p.lineTo (0.75f, 1.0f);
        p.lineTo (1.0f, 0.5f);
    }
    else if (id == "saw")
    {
        p.startNewSubPath (0.0f, 1.0f);
        p.lineTo (1.0f, 0.0f);
        p.lineTo (1.0f, 1.0f);
    }
    else if (id == "square")
    {
        p.startNewSubPath (0.0f, 1.0f);
        p.lineTo (0.0f, 0.0f);
        p.lineTo (0.5f, 0.0f);
        p.lineTo (0.5f, 1.0f);
        p.lineTo (1.0f, 1.0f);
        p.lineTo (1.0f, 0.0f);
    }
    else if (id == "noise")
    {
        // A fixed jagged line: the icon must look the same on every draw.
        static constexpr float ys[] = { 0.5f, 0.1f, 0.8f, 0.3f, 0.95f, 0.2f, 0.6f, 0.0f, 0.7f, 0.4f, 0.9f, 0.15f, 0.55f, 0.85f, 0.25f, 0.5f };
        p.startNewSubPath (0.0f, ys[0]);

        for (int i = 1; i < 16; ++i)
            p.lineTo ((float) i / 15.0f, ys[i]);
    }

    // An unknown name gives an empty path.
    return p;
}

// An index of -1 means no particular one and is taken as the first.
WaveformComponent::WaveformComponent (Processor* m, int i) : module (m), index (i == -1 ? 0 : i)
{
    setColour (bgColour, juce::Colour (0x00000000));
    setColour (fillColour, juce::Colours::white.withAlpha (0.5f));
    setColour (lineColour, juce::Colour (0xffffffff));

    if (m != nullptr)
        m->addChangeListener (this);

    // The cast fails on a null module too, so inside this block m can be used without its own
    // test.
    if (auto* b = getBroadcaster())
    {
        b->addWaveformDisplay (this);
        b->getWaveformTableValues (index, &table, tableSize, normalizeValue);
        bypassed = m->isBypassed();
    }

    // The drawn image is cached, so a changed path shows up after a call to repaint and not
    // before.
    setBufferedToImage (true);
}

WaveformComponent::~WaveformComponent()
{
    if (auto* b = getBroadcaster())
        b->removeWaveformDisplay (this);

    if (auto* m = module.get())
        m->removeChangeListener (this);
}

WaveformComponent::Broadcaster* WaveformComponent::getBroadcaster() const
{
    return dynamic_cast<Broadcaster*> (module.get());
}

void WaveformComponent::setUseFlatDesign (bool shouldUseFlatDesign)
{
    useFlatDesign = shouldUseFlatDesign;
    repaint();
}

void WaveformComponent::setTableValues (const float* values, int numValues, float normalize)
{
    // Keeps the pointer and not a copy of the samples: the caller's numValues floats must stay
    // valid while this component can still rebuild its path.
    table = values;
    tableSize = numValues;
    normalizeValue = normalize;
    rebuildPath();
}

void WaveformComponent::changeListenerCallback (SafeChangeBroadcaster*)
{
    if (auto* m = module.get())
    {
        // Other change messages are ignored, which saves a rebuild when the bypass state is the
        // same.
        if (m->isBypassed() != bypassed)
        {
            bypassed = m->isBypassed();
            rebuildPath();
        }
    }
}

void WaveformComponent::rebuildPath()
{
    // Cleared before the early returns, so a bypassed module or a missing table leaves an empty
    // drawing and not the old wave.
    path.clear();

    if (bypassed)
    {
        ++numRepaintRequests;
        repaint();
        return;
    }

    auto* b = getBroadcaster();

    if (b == nullptr)
        return;

    if (tableSize <= 0 || table == nullptr)
    {
        ++numRepaintRequests;
        repaint();
        return;
    }

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const int numColumns = getWidth();
    const bool interpolate = b->getInterpolation() == 1;
    // Table samples per pixel column: 512 samples on a width of 256 give 2, so column 10 reads
    // sample 20. With no width the loop does not run and the step goes unused.
    const float step = (float) tableSize / w;

    path.startNewSubPath (0.0f, h * 0.5f);

    for (int i = 0; i < numColumns; ++i)
    {
        const float position = step * (float) i;
        const int k = juce::jlimit (0, tableSize - 1, (int) position);
        float v = table[k];

        if (interpolate)
        {
            const float fraction = position - (float) k;
            // The index wraps, as the table is one cycle: with 4 samples and position 3.5 the
            // result is half the last sample and half the first.
            v = v * (1.0f - fraction) + table[(k + 1) % tableSize] * fraction;
        }

        // A table or transform gone infinite must not reach the rasteriser (it crashes on
        // non-finite or huge coordinates): such a value draws as silence, overshoots at the edge.
        v = FloatSanitizers::sanitizeFloatNumber (b->getTransformedValue (v) * normalizeValue);
        // Leaves a pixel free above and below: at a height of 100 a value of 1 lands on y = 1 and
        // -1 on y = 99.
        path.lineTo ((float) i, juce::jlimit (0.0f, h, -(h - 2.0f) * v * 0.5f + h * 0.5f));
    }

    // Start and end both lie on the middle line, so closing the path makes a shape that fills
    // between the wave and that line.
    path.lineTo (w, h * 0.5f);
    path.closeSubPath();

    ++numRepaintRequests;
    repaint();
}

void WaveformComponent::paint (juce::Graphics& g)
{
    if (useFlatDesign)
    {
        g.fillAll (findColour (bgColour));
        g.setColour (findColour (fillColour));
        g.fillPath (path);
        g.setColour (findColour (lineColour));
        g.strokePath (path, juce::PathStrokeType (2.0f));
        return;
    }

    TovelTableLookAndFeel::drawStandardPath (g, path, getLocalBounds().toFloat());
}

} // namespace tovel
