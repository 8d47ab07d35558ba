#pragma once

#include "core/modulation/Modulation.h"

namespace tovel
{

/** The block side of a modulation: raw values calculated at the control rate (one value per 8
    audio samples) and combined into a chain buffer by mode.

    A block of N samples starting at sample S is N / 8 values starting at value index S / 8.
    The modulation owns no audio memory: before each calculation the caller points the internal
    buffer at scratch memory.

    [audio thread] calculateBlock and applyTimeModulation allocate nothing and take no lock.
*/
class TimeModulation : public virtual Modulation
{
public:
    /** Audio samples per control-rate value. */
    static constexpr int controlRateDivider = 8;

    explicit TimeModulation (Mode m);
    ~TimeModulation() override;

    /** [audio thread] Writes numValues raw values (0..1) into the internal buffer from startIndex
        on. */
    virtual void calculateBlock (int startIndex, int numValues) = 0;

    /** [audio thread] The internal buffer's data. */
    virtual float* getCalculatedValues();

    /** [non-audio thread] control rate = sample rate / 8; sets the intensity smoother's ramp to
        0.05 seconds of control-rate values. The block size is not used. */
    virtual void prepareControlRate (double sampleRate, int blockSize);

    /** True once the owning processor was prepared (its sample rate is not -1). */
    virtual bool isInitialised();

    /** [audio thread, wait-free] Points the internal buffer at caller-owned scratch memory of at
        least start index + value count floats. */
    void setScratchBuffer (float* data, int numValues) noexcept;

    /** [audio thread] Combines the values calculated by the preceding calculateBlock (from
        startIndex, numValues of them) into destination from startIndex on: gain multiplies by
        own * k + 1 - k, pitch multiplies by the ratio 2^(b(own) * k), pan adds b(own) * k. */
    void applyTimeModulation (float* destination, int startIndex, int numValues) noexcept;

    /** [audio thread] In gain mode with an intensity that does not ramp, sets k to it and
        returns true (applyTimeModulation then multiplies by gainFactor (own, k)); else false.
        Takes a pending intensity as applyTimeModulation does. */
    bool getSteadyGainIntensity (float& k) noexcept;

    /** What a gain modulation multiplies by for a raw value at intensity k, with the roundings
        of applyTimeModulation. */
    static float gainFactor (float raw, float k) noexcept
    {
        const float scaled = raw * k;
        return scaled + (1.0f - k);
    }

    /** [any thread] Turns octave values into frequency ratios for a block: a straight line from
        the first ratio, one step short of the last, rising or falling; a block whose ratio moves
        by less than 0.0003 becomes the mean of the first and last ratio. */
    static void convertToPitchRatios (float* values, int numValues) noexcept;

    double getControlRate() const noexcept { return controlRate; }

    /** The first combined value of the chain buffer at the last block (for displays). */
    float getDisplayValue() const noexcept { return displayValue.load (std::memory_order_relaxed); }
    void setDisplayValue (float v) noexcept { displayValue.store (v, std::memory_order_relaxed); }

protected:
    /** Sets the smoother's ramp length (in seconds of control-rate values); 0 applies new
        intensities at once. */
    void setIntensityRampLength (double seconds) noexcept;

    juce::AudioBuffer<float> internalBuffer;
    double controlRate = 0.0;

private:
    std::atomic<float> displayValue { 1.0f };

    JUCE_DECLARE_NON_COPYABLE (TimeModulation)
};

} // namespace tovel
