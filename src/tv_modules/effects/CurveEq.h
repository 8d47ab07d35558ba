#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "tools/AnalyserRingBuffer.h"
#include "tools/SpinReadWriteLock.h"
#include "tv_modules/dsp/MultiChannelFilter.h"

#include <atomic>

namespace tovel
{

/** "Parametriq EQ": a variable list of biquad bands run in series over the routed pair, with an
    optional spectrum analyser ring fed from the output.

    Attributes are addressed by band: index = band x 5 + parameter ("Gain" in dB, "Freq", "Q",
    "Enabled", "Type"). They are relaxed atomics per band, written by the message or scripting
    thread and handed to the band's filter (which glides over 15 ms) by the audio thread. The band
    list changes only under the engine's audio lock, which the audio thread holds while it renders,
    and the band lock's write role, which keeps out the attribute readers and writers of other
    threads (they take its read role; the audio thread's never waits, as no list change can run
    during its block); removed bands are deleted after both are released.
*/
class CurveEq : public MasterEffectProcessor
{
public:
    enum BandParameter
    {
        Gain = 0,
        Freq,
        Q,
        Enabled,
        Type,
        numBandParameters
    };

    /** Band types of the biquads. */
    enum FilterType
    {
        LowPass = 0,
        HighPass,
        LowShelf,
        HighShelf,
        Peak,
        ResoLow,
        numFilterTypes
    };

    using BandFilter = MultiChannelFilter<StaticBiquadSubType>;

    /** The band's parameter glide, half the filter library's default. */
    static constexpr double bandSmoothingSeconds = 0.015;

    /** The ring size that means "spectrum analysis on". */
    static constexpr int fftBufferSize = 16384;

    /** [message or loading thread] No bands, analysis off. May allocate. */
    CurveEq (MainController* mc, const juce::String& id);
    ~CurveEq() override;

    const juce::Identifier getTypeId() const override { return "CurveEq"; }
    juce::String getName() const override { return "Parametriq EQ"; }
    juce::String getDescription() const override { return "A parametric EQ with a variable amount of filter bands."; }
    ProcessorDocumentation* createDocumentation() const override;

    /** The five ids repeat for every band: "Gain", "Freq", "Q", "Enabled", "Type". */
    juce::Identifier getParameterId (int index) const override;
    int getNumAttributes() const override { return numBandParameters * getNumFilterBands(); }

    /** The band's gain in dB (floor -100), frequency, Q, 1 or 0, type; 0 for a missing band. */
    float getAttribute (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** Negative indices, missing bands and values that are not numbers are ignored. "Gain" at
        -100 dB or below is silence; "Enabled" is on from 0.5. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    bool hasTail() const override { return false; }

    /** [non-audio thread] Under the audio lock: a new rate reaches every band. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] Every enabled band in list order, in steps of at most 64 samples so the
        glides move at their rate; then the range into the analyser ring when analysis is on. No
        allocation, no lock. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** The master effect tree, "NumFilters", "Band0".."Band<5n-1>" and "FFTEnabled". */
    juce::ValueTree exportAsValueTree() const override;

    /** Rebuilds the band list from "NumFilters" (limited to maxNumBands) and sets every "Band" +
        i (0 when missing), sizes the analyser ring, then sends a synchronous change message. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** [any thread] The number of bands. */
    int getNumFilterBands() const noexcept { return numBands.load(); }

    /** [message thread] Appends a peak band at the frequency with the gain in dB (the editor's
        click), under the audio lock, and sends a change message. May allocate. */
    void addBand (double frequency, double gainDecibels);

    /** [message thread] Removes the band under the audio lock and sends a change message. */
    void removeBand (int bandIndex);

    /** [message thread] Response coefficients of the band from its set frequency, Q, gain and
        type, for the editor's curve; a neutral filter for a missing band. */
    juce::IIRCoefficients getCoefficients (int bandIndex) const;

    /** [message or loading thread] Sizes the analyser ring to 16384 (on) or 0 (off). */
    void enableSpectrumAnalyser (bool shouldBeEnabled);
    bool isSpectrumAnalyserEnabled() const noexcept { return fftBuffer.getRequestedSize() == fftBufferSize; }

    AnalyserRingBuffer& getFFTBuffer() noexcept { return fftBuffer; }

private:
    /** One band: the filter the audio thread renders and the targets other threads write. */
    struct Band
    {
        Band();

        /** [audio thread] Hands changed targets to the filter. */
        void updateFilter() noexcept;

        /** [non-audio thread, band not yet or not now rendered] The targets without a glide. */
        void startAtTargets() noexcept;

        BandFilter filter;
        std::atomic<double> frequency, q, gain; // gain as a linear factor
        std::atomic<int> type;
        std::atomic<bool> enabled { true };
    };

    static constexpr int maxNumBands = 512;

    /** The band at the index or null; the caller holds the band lock or the audio lock. */
    Band* getBand (int bandIndex) const noexcept;
    std::unique_ptr<Band> createBand() const;

    mutable SpinReadWriteLock bandLock;
    juce::OwnedArray<Band> bands;
    std::atomic<int> numBands { 0 };
    double lastSampleRate = 0.0;
    AnalyserRingBuffer fftBuffer;

    JUCE_DECLARE_NON_COPYABLE (CurveEq)
};

} // namespace tovel
