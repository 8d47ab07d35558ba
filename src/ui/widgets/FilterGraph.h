#pragma once

#include "tools/SafeChangeBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <complex>

namespace tovel
{

/** The magnitude (or phase) response of a chain of IIR filters on a logarithmic axis from 20 Hz
    to 20 kHz, over a dB grid of 7 lines spanning -18..18 dB; the mouse shows the frequency and
    level under it as the tooltip. Listening to a CurveEq keeps one filter per band.
    [message thread] */
class FilterGraph : public juce::Component,
                    public juce::SettableTooltipClient,
                    public SafeChangeListener
{
public:
    enum ColourIds
    {
        bgColour = 1024,
        lineColour,
        fillColour,
        gridColour,
        textColour
    };

    /** "FilterDisplay": the response of a filter effect or an equaliser in a floating tile. */
    class Panel;

    enum TraceType
    {
        Magnitude = 0,
        Phase
    };

    /** One filter: its coefficients as polynomials in z^-1 and a gain factor. */
    struct FilterInfo
    {
        double sampleRate = 44100.0;
        juce::Array<double> numerator { 1.0 }, denominator { 1.0 };
        int numNumeratorCoefficients = 1, numDenominatorCoefficients = 1;
        double gainFactor = 1.0;
        bool enabled = true;

        /** |H| x gain and arg(H) at the frequency. */
        double getMagnitude (double frequency) const;
        double getPhase (double frequency) const;

    private:
        std::complex<double> getResponse (double frequency) const;
    };

    /** A gridded 500 x 300 graph with the given number of default filters; draw type 1 is an
        open line, 2 a flat filled area, others a closed area. */
    explicit FilterGraph (int numFilters = 0, int drawType = 1);
    ~FilterGraph() override;

    /** Appends a default filter (a flat response until coefficients arrive). May allocate. */
    void addFilter();
    void clearFilters();
    int getNumFilters() const noexcept { return filters.size(); }
    const FilterInfo* getFilter (int index) const noexcept { return filters[index]; }

    /** Stores b0, b1, b2 and 1, a1, a2 with gain 1 and takes the filter's rate as the graph's.
        An index out of range or a rate that is not positive changes nothing. */
    void setCoefficients (int index, double sampleRate, juce::IIRCoefficients coefficients);

    /** Ignored for an index out of range. */
    void setFilterEnabled (int index, bool shouldBeEnabled);

    void setDrawType (int newDrawType);
    void setTraceType (TraceType newTraceType);
    void setShowGrid (bool shouldShowGrid);
    void setUseColourIds (bool shouldUseColourIds);

    /** Shows the flat line or box instead of the response (a bypassed filter). */
    void setDrawFlat (bool shouldDrawFlat);
    bool isDrawingFlat() const noexcept { return drawFlat; }

    double getSampleRate() const noexcept { return sampleRate; }

    /** The axis: x = (width - 5) ln(f / 20) / ln(1000) + 2.5, and its inverse. */
    float freqToX (double frequency) const;
    double xToFreq (float x) const;

    /** 20 log10 of the product of every filter's magnitude at the frequency (with enabledOnly,
        only the enabled ones count), and the sum of their phases. */
    double getLevel (double frequency, bool enabledOnly) const;
    double getPhaseSum (double frequency) const;

    /** The text the tooltip shows for the x position. */
    juce::String getTooltipText (float x) const;

    /** Follows a CurveEq: one filter per band, each with the band's coefficients and enabled
        flag. Other broadcasters are ignored. */
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;

    /** The response path of the last paint, and the grid with its two dB labels. */
    const juce::Path& getResponsePath() const noexcept { return responsePath; }
    const juce::Path& getGridPath() const noexcept { return gridPath; }

    struct GridLabel
    {
        juce::String text;
        juce::Rectangle<float> area;
    };

    const juce::Array<GridLabel>& getGridLabels() const noexcept { return gridLabels; }

    static constexpr int numHorizontalLines = 7;
    static constexpr float maxDb = 18.0f;
    static constexpr double lowFrequency = 20.0, highFrequency = 20000.0;

    /** Rebuilds the response path for the current size and filters; paint does it first. */
    void createPath();

private:
    void createFlatPath();
    void createGrid();
    bool hasEnabledFilter() const;

    juce::OwnedArray<FilterInfo> filters;
    int drawType = 1;
    TraceType traceType = Magnitude;
    double sampleRate = 44100.0;
    bool drawFlat = false, showGrid = true, useColourIds = false;

    juce::Path responsePath, gridPath;
    juce::Array<GridLabel> gridLabels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};

} // namespace tovel
