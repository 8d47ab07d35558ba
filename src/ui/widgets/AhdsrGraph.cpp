/*
 * Turns the seven parameters of an envelope module into five paths and draws them with a moving
 * marker. A timer tick copies parameters and display state out of the module, rebuilds the paths
 * if a parameter differs, and repaints in any case because the marker moves with time. Painting
 * picks the highlighted segment by the copied state and places the marker by the controller's
 * uptime.
 */
#include "ui/widgets/AhdsrGraph.h"

#include "core/controller/MainController.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "ui/widgets/TovelTableLookAndFeel.h"

#include <cmath>

namespace tovel
{

namespace
{
/** An infinite time (the module keeps one from a stored state) draws as 0 ms: infinite
    coordinates must not reach the rasteriser. */
float timeFactor (float ms)
{
    // 625 ms is 1/32 of 20000 ms and its fifth root is 0.5, so it already takes half the width.
    return std::isfinite (ms) && ms > 0.0f ? std::pow (ms / 20000.0f, 0.2f) : 0.0f;
}

/** 0 at 0 dB, 1 at -100 dB. A level above 0 dB (the module accepts one) draws as 0 dB instead of
    taking a negative number to a fractional power. */
float levelFactor (float db)
{
    return std::pow (juce::jlimit (0.0f, 1.0f, 1.0f - (db + 100.0f) / 100.0f), 0.4f);
}
} // namespace

// The timer is not started here, so the graph follows the module only once startTimer() has been
// called.
AhdsrGraph::AhdsrGraph (Processor* e) : envelope (e)
{
    setColour (lineColour, juce::Colour (0xffd3d3d3).withAlpha (0.3f));
    // The painted image is cached from here on, so a change shows up only after repaint().
    setBufferedToImage (true);
}

AhdsrGraph::~AhdsrGraph()
{
    stopTimer();
}

void AhdsrGraph::setUseFlatDesign (bool shouldUseFlatDesign)
{
    flatDesign = shouldUseFlatDesign;
    repaint();
}

void AhdsrGraph::setDisplayState (int newState, double newStateTime) noexcept
{
    state = newState;
    stateTime = newStateTime;
}

void AhdsrGraph::timerCallback()
{
    auto* e = dynamic_cast<AhdsrEnvelope*> (envelope.get());

    // Null when the module has been deleted or is of another type; the paths then keep their last
    // shape.
    if (e == nullptr)
    {
        repaint();
        return;
    }

    const float values[] = { e->getAttribute (AhdsrEnvelope::Attack), e->getAttribute (AhdsrEnvelope::AttackLevel),
                             e->getAttribute (AhdsrEnvelope::Hold), e->getAttribute (AhdsrEnvelope::Decay),
                             e->getAttribute (AhdsrEnvelope::Sustain), e->getAttribute (AhdsrEnvelope::Release),
                             e->getAttribute (AhdsrEnvelope::AttackCurve) };

    setDisplayState (e->getDisplayState(), e->getDisplayStateTime());

    // The order must match values above, since the loop pairs the two arrays by index.
    float* stored[] = { &attack, &attackLevel, &hold, &decay, &sustain, &release, &attackCurve };
    bool changed = false;

    for (int i = 0; i < 7; ++i)
    {
        if (*stored[i] != values[i])
        {
            *stored[i] = values[i];
            changed = true;
        }
    }

    if (changed)
        rebuildPaths();

    repaint();
}

// For a 206 x 106 component s is 40 and the usable height 100. With attack and decay at 625 ms and
// no hold, the attack ends at 3 + 0.5 x 40 = 23, the decay at 23 + 160 x 0.5 = 103, and the
// release starts at 160.
void AhdsrGraph::rebuildPaths()
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float bottom = h - 3.0f;
    const float usableHeight = h - 6.0f;
    const float s = (w - 6.0f) * 0.2f;

    const float a = levelFactor (attackLevel);
    const float d = levelFactor (sustain);
    // A smaller factor is a higher level, so the peak is never drawn below the sustain line, even
    // if attackLevel is lower than sustain.
    const float top = juce::jmin (a, d);

    peakY = 3.0f + top * usableHeight;
    attackEndX = 3.0f + timeFactor (attack) * s;
    holdEndX = attackEndX + timeFactor (hold) * s;

    const float sustainY = 3.0f + d * usableHeight;
    const float releaseStartX = (w - 6.0f) * 0.8f;
    // Without the limit a long decay would end to the right of the release start and the sustain
    // line would run backwards.
    decayEndX = juce::jmin (releaseStartX, holdEndX + 4.0f * s * timeFactor (decay));
    const float releaseEndX = releaseStartX + timeFactor (release) * s;

    const float curve = std::isfinite (attackCurve) ? attackCurve : 0.0f;
    // Curve 0 puts the control point at peak height (fast rise), 0.5 on the straight line, and 1
    // at the bottom (slow start), because peakY + (1 - top) x usableHeight equals bottom.
    const juce::Point<float> attackControl ((3.0f + attackEndX) / 2.0f, curve * (usableHeight - top * usableHeight) + peakY);

    envelopePath.clear();
    envelopePath.startNewSubPath (3.0f, bottom);
    envelopePath.quadraticTo (attackControl, { attackEndX, peakY });
    envelopePath.lineTo (holdEndX, peakY);
    envelopePath.quadraticTo ({ holdEndX, sustainY }, { decayEndX, sustainY });
    envelopePath.lineTo (releaseStartX, sustainY);
    envelopePath.quadraticTo ({ releaseStartX, bottom }, { releaseEndX, bottom });
    envelopePath.closeSubPath();

    attackPath.clear();
    attackPath.startNewSubPath (3.0f, bottom);
    attackPath.quadraticTo (attackControl, { attackEndX, peakY });
    attackPath.lineTo (attackEndX, bottom);
    attackPath.closeSubPath();

    holdPath.clear();
    holdPath.startNewSubPath (attackEndX, bottom);
    holdPath.lineTo (attackEndX, peakY);
    holdPath.lineTo (holdEndX, peakY);
    holdPath.lineTo (holdEndX, bottom);
    holdPath.closeSubPath();

    decayPath.clear();
    decayPath.startNewSubPath (holdEndX, bottom);
    decayPath.lineTo (holdEndX, peakY);
    decayPath.quadraticTo ({ holdEndX, sustainY }, { decayEndX, sustainY });
    decayPath.lineTo (releaseStartX, sustainY);
    decayPath.lineTo (releaseStartX, bottom);
    decayPath.closeSubPath();

    releasePath.clear();
    releasePath.startNewSubPath (releaseStartX, bottom);
    releasePath.lineTo (releaseStartX, sustainY);
    releasePath.quadraticTo ({ releaseStartX, bottom }, { releaseEndX, bottom });
    releasePath.closeSubPath();
}

const juce::Path* AhdsrGraph::getActiveSegment (float& duration) const noexcept
{
    switch (state)
    {
        case AhdsrEnvelope::attackState:
            duration = attack;
            return &attackPath;
        case AhdsrEnvelope::holdState:
            duration = hold;
            return &holdPath;
        case AhdsrEnvelope::decayState:
            // The marker crosses the decay path in half the decay time: 400 ms gives 200 ms.
            duration = decay * 0.5f;
            return &decayPath;
        case AhdsrEnvelope::sustainState:
            // A tiny but non-zero duration drives the progress to 1 almost at once, so the marker
            // rests at the right end of decayPath, which includes the sustain plateau.
            duration = 0.001f;
            return &decayPath;
        case AhdsrEnvelope::releaseState:
            duration = release * 0.8f;
            return &releasePath;
        default:
            duration = 0.0f;
            return nullptr;
    }
}

bool AhdsrGraph::getMarkerPosition (juce::Point<float>& position) const
{
    float duration = 0.0f;
    const auto* segment = getActiveSegment (duration);

    if (segment == nullptr)
        return false;

    double now = 0.0;

    if (auto* p = envelope.get())
        now = p->getMainController()->getUptime();

    // The time difference is in seconds, duration in ms: 0.05 s into a 200 ms hold gives 50 / 200
    // = 0.25. The test for 0 avoids a division by zero.
    const float progress = duration == 0.0f ? 0.0f : juce::jlimit (0.01f, 1.0f, (float) ((now - stateTime) * 1000.0 / (double) duration));
    const auto bounds = segment->getBounds();
    const float x = bounds.getX() + progress * bounds.getWidth();

    // The line stops one pixel above the base line that closes the path, so its inside part runs
    // from the curve down to that end.
    const auto clipped = envelopePath.getClippedLine ({ x, 0.0f, x, (float) getHeight() - 4.0f }, false);

    if (clipped.getLength() <= 0.0f)
        return false;

    position = clipped.getStart().y < clipped.getEnd().y ? clipped.getStart() : clipped.getEnd();
    return true;
}

void AhdsrGraph::paint (juce::Graphics& g)
{
    juce::Colour outline;

    if (flatDesign)
    {
        g.fillAll (findColour (bgColour));
        g.setColour (findColour (fillColour));
        g.fillPath (envelopePath);
        g.setColour (findColour (lineColour));
        g.strokePath (envelopePath, juce::PathStrokeType (1.0f));
        outline = findColour (outlineColour);
    }
    else
    {
        TovelTableLookAndFeel::drawStandardPath (g, envelopePath, getLocalBounds().toFloat());
        g.setColour (findColour (lineColour));
        g.strokePath (envelopePath, juce::PathStrokeType (1.0f));
        outline = juce::Colour (0xffd3d3d3).withAlpha (0.1f);
    }

    g.setColour (outline);
    g.drawRect (getLocalBounds(), 1);

    float duration = 0.0f;

    if (const auto* segment = getActiveSegment (duration))
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillPath (*segment);

        juce::Point<float> marker;

        if (getMarkerPosition (marker))
        {
            g.setColour (findColour (lineColour).withAlpha (1.0f));
            g.fillRoundedRectangle (juce::Rectangle<float> (6.0f, 6.0f).withCentre (marker), 2.0f);
        }
    }
}

} // namespace tovel
