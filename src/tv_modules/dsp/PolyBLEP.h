#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace mf
{

/** A band-limited oscillator for the classic synthesiser waveforms.

    Each waveform is its plain (naive) shape plus a correction at every jump (a band-limited step)
    and at every corner (a band-limited ramp), read from windowed-sinc tables and spread over
    kernelHalfLength samples on either side of the event. Because the correction reaches into
    samples before the event, the output runs kernelHalfLength samples behind the phase: getSample
    returns the sample that far back. At a quarter of the sample rate and above every waveform
    turns into a plain sine, which has nothing to alias.

    Phase and frequency are in cycles and cycles per sample. Waveform, pulse-width and phase
    changes are themselves band-limited steps, so they do not click.

    [audio thread] Every member after construction is wait-free and never allocates; the
    constructor builds the shared tables on first use (may allocate).
*/
class PolyBLEP
{
public:
    /** The waveform codes; WHITE_NOISE is a uniform random value in [-1, 1) per sample. */
    enum Waveform
    {
        SINE = 0,
        COSINE,
        TRIANGLE,
        SQUARE,
        RECTANGLE,
        SAWTOOTH,
        RAMP,
        MODIFIED_TRIANGLE,
        MODIFIED_SQUARE,
        HALF_WAVE_RECTIFIED_SINE,
        FULL_WAVE_RECTIFIED_SINE,
        TRIANGULAR_PULSE,
        TRAPEZOID_FIXED,
        TRAPEZOID_VARIABLE,
        WHITE_NOISE,
        numWaveforms
    };

    /** Samples on each side of an event that its correction reaches; also the output delay. */
    static constexpr int kernelHalfLength = 8;

    /** Frequencies from here on (cycles per sample) play a plain sine. */
    static constexpr double sineOnlyFrequency = 0.25;

    /** The highest frequency the oscillator takes (cycles per sample); higher settings clamp. */
    static constexpr double maxFrequency = 0.49;

    PolyBLEP (double sampleRate, Waveform waveform = SINE, double frequency = 440.0 / 44100.0);

    /** Stores the rate and rescales the frequency by old / new rate, so the pitch in hertz stays. */
    void setSampleRate (double newSampleRate) noexcept;

    /** Codes outside the table are ignored. */
    void setWaveform (int newWaveform) noexcept;

    /** Clamped to 0..1; not a number counts as 0.5. */
    void setPulseWidth (double newPulseWidth) noexcept;

    /** Cycles per sample, clamped to 0..maxFrequency; not a number counts as 0. */
    void setFrequency (double cyclesPerSample) noexcept;

    /** The current output sample (kernelHalfLength samples behind the phase). */
    float getSample() const noexcept { return ring[(size_t) ((head + ringSize - kernelHalfLength) & ringMask)]; }

    /** Moves the phase on by the frequency; true when it wrapped past 1. */
    bool advance() noexcept;

    /** Jumps to the phase (wrapped into 0..1); the jump is a band-limited step. */
    void setPhase (double newPhase) noexcept;

    /** Forgets everything queued and starts fresh at the phase (no step: the output starts from
        silence). */
    void reset (double newPhase) noexcept;

    double getPhase() const noexcept { return phase; }
    double getFrequency() const noexcept { return frequency; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getPulseWidth() const noexcept { return pulseWidth; }
    Waveform getWaveform() const noexcept { return waveform; }

private:
    static constexpr int ringSize = 4 * kernelHalfLength;
    static_assert ((ringSize & (ringSize - 1)) == 0, "the ring index wraps with a mask");
    static constexpr int ringMask = ringSize - 1;
    static constexpr int maxEdges = 4;

    /** A jump (step height) and a change of slope (per cycle) at one phase. */
    struct Edge
    {
        double phase = 0.0;
        float step = 0.0f;
        float slopeChange = 0.0f;
    };

    float naiveValue (double t) const noexcept;
    bool playsPlainSine() const noexcept { return waveform == SINE || waveform == WHITE_NOISE || frequency >= sineOnlyFrequency; }
    void refreshEdges() noexcept;

    /** Adds the corrections of an event fractionOfSample samples before the head sample. */
    void addCorrection (float step, float slopeChangePerSample, double fractionOfSample) noexcept;

    /** Runs the change, then turns the jump it made at the head sample into a band-limited step. */
    template <typename Change>
    void changeShape (Change&& change) noexcept
    {
        const float before = naiveValue (phase);
        change();
        refreshEdges();
        const float after = naiveValue (phase);

        if (after != before)
        {
            ring[(size_t) (head & ringMask)] += after - before;
            addCorrection (after - before, 0.0f, 0.0);
        }
    }

    double sampleRate = 44100.0;
    double frequency = 0.0;
    double phase = 0.0;
    double pulseWidth = 0.5;
    Waveform waveform = SINE;

    std::array<Edge, maxEdges> edges {};
    int numEdges = 0;
    bool plainSine = true;

    std::array<float, ringSize> ring {};
    int head = 0;

    juce::Random random;
    float noiseValue = 0.0f;

    const float* stepTable = nullptr;
    const float* rampTable = nullptr;
};

inline bool PolyBLEP::advance() noexcept
{
    ring[(size_t) ((head + ringSize - kernelHalfLength) & ringMask)] = 0.0f;
    head = (head + 1) & ringMask;

    const double start = phase;
    double next = start + frequency;
    const bool wrapped = next >= 1.0;

    if (wrapped)
        next -= 1.0;

    phase = next;

    if (waveform == WHITE_NOISE)
        noiseValue = (float) ((juce::uint32) random.nextInt() >> 8) * (1.0f / 8388608.0f) - 1.0f;

    for (int e = 0; e < numEdges; ++e)
    {
        const auto& edge = edges[(size_t) e];
        const double edgePhase = edge.phase <= start ? edge.phase + 1.0 : edge.phase;
        const double past = start + frequency - edgePhase;

        if (past >= 0.0)
            addCorrection (edge.step, edge.slopeChange * (float) frequency, past / frequency);
    }

    ring[(size_t) head] += naiveValue (phase);
    return wrapped;
}

} // namespace mf
