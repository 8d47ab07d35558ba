#pragma once

#include "core/processors/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The shape of an AHDSR envelope module from its seven shape parameters, with a marker that
    travels along the segment the envelope is in. Times are drawn on a fifth-root scale so that
    milliseconds and seconds both stay readable. [message thread] */
class AhdsrGraph : public juce::Component,
                   public juce::Timer
{
public:
    enum ColourIds
    {
        bgColour = 0,
        fillColour,
        lineColour,
        outlineColour
    };

    /** "AHDSRGraph": the graph of one envelope module in a floating tile. */
    class Panel;

    /** The envelope is read only; any other module draws an empty graph. */
    explicit AhdsrGraph (Processor* envelope);
    ~AhdsrGraph() override;

    void setUseFlatDesign (bool shouldUseFlatDesign);

    /** Reads the parameters and the state; rebuilds the paths when a parameter changed; repaints.
        The 50 ms timer's tick. */
    void timerCallback() override;

    /** The state and its change time as the tick copies them from the module. */
    void setDisplayState (int newState, double newStateTime) noexcept;

    /** Rebuilds the five paths from the stored parameters (w, h the component size). */
    void rebuildPaths();

    void paint (juce::Graphics& g) override;
    void resized() override { rebuildPaths(); }

    const juce::Path& getEnvelopePath() const noexcept { return envelopePath; }
    const juce::Path& getAttackPath() const noexcept { return attackPath; }
    const juce::Path& getHoldPath() const noexcept { return holdPath; }
    const juce::Path& getDecayPath() const noexcept { return decayPath; }
    const juce::Path& getReleasePath() const noexcept { return releasePath; }

    /** The highlighted segment's path and its duration in ms for the current state; null for a
        state that plays no segment. */
    const juce::Path* getActiveSegment (float& duration) const noexcept;

    /** The upper end of the marker line; false when none is drawn. */
    bool getMarkerPosition (juce::Point<float>& position) const;

    /** The y of the peak and the x where the decay ends, as the last rebuild drew them. */
    float getPeakY() const noexcept { return peakY; }
    float getDecayEndX() const noexcept { return decayEndX; }
    float getAttackEndX() const noexcept { return attackEndX; }
    float getHoldEndX() const noexcept { return holdEndX; }

private:
    juce::WeakReference<Processor> envelope;
    bool flatDesign = false;
    int state = 6;
    double stateTime = 0.0;
    float attack = 0.0f, attackLevel = 0.0f, hold = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f, attackCurve = 0.0f;
    juce::Path envelopePath, attackPath, holdPath, decayPath, releasePath;
    float peakY = 0.0f, decayEndX = 0.0f, attackEndX = 0.0f, holdEndX = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (AhdsrGraph)
};

} // namespace tovel
