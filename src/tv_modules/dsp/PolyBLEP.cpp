/*
 * Generates the uncorrected waveform value at a phase, lists the phases where that waveform jumps
 * or bends, and adds table-driven residuals around those events. Setters that alter the shape go
 * through changeShape, which rebuilds the edge list and smooths the jump they cause. advance then
 * walks that list for each sample and calls addCorrection for the edges it passed. Ring slots
 * ahead of the head already hold parts of future samples, so writes there accumulate. naiveValue
 * and refreshEdges describe the same shapes twice and have to be changed together.
 */
#include "PolyBLEP.h"

#include <cmath>
#include <vector>

namespace mf
{

namespace
{
constexpr int tableOversampling = 64;
constexpr double kernelCutoff = 0.4; // of the sample rate: the kernel's pass band ends below Nyquist
constexpr double kaiserBeta = 6.0;
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

// Power series of the modified Bessel function I0: term k is ((x/2)^k / k!)^2, built from the term
// before. The largest argument used here is kaiserBeta, 6, for which 31 terms past the first are
// ample.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 32; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

/** The integral of a Kaiser-windowed sinc (a band-limited step rising from 0 to 1 around x = 0)
    and the integral of that (a band-limited ramp), sampled every 1/64 sample over the kernel. */
struct CorrectionTables
{
    static constexpr int halfLength = PolyBLEP::kernelHalfLength;
    // 16 samples times 64 steps make 1024 intervals, so 1025 points from x = -8 to x = 8, plus one
    // guard entry: 1026.
    static constexpr int numEntries = 2 * halfLength * tableOversampling + 2;

    CorrectionTables()
    {
        auto kernel = [] (double x) {
            const double arg = twoPi * kernelCutoff * x;
            // The limit at 0 is set by hand, as 0 / 0 would put a NaN into every later sum.
            const double sinc = x == 0.0 ? 1.0 : std::sin (arg) / arg;
            const double r = x / halfLength;
            // Outside the kernel the window is 0, which also keeps the square root's argument from
            // going negative.
            const double window = std::abs (r) >= 1.0 ? 0.0 : besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / besselI0 (kaiserBeta);
            return 2.0 * kernelCutoff * sinc * window;
        };

        constexpr int subSteps = 16;
        const double h = 1.0 / (tableOversampling * subSteps);
        std::vector<double> s ((size_t) numEntries, 0.0);

        for (int i = 1; i < numEntries; ++i)
        {
            const double x0 = -halfLength + (i - 1.0) / tableOversampling;
            double area = 0.0;

            // Midpoint rule: 16 slices of 1/1024 sample fill one table interval.
            for (int j = 0; j < subSteps; ++j)
                area += kernel (x0 + (j + 0.5) * h) * h;

            s[(size_t) i] = s[(size_t) (i - 1)] + area;
        }

        // Entry 1024 is the full area up to x = 8. Dividing by it makes the step end at exactly 1,
        // so the residual s - 1 fades out at the kernel's end instead of leaving an offset.
        const double total = s[(size_t) (numEntries - 2)];
        double ramp = 0.0;

        // The guard entry past the end repeats the last one, for the interpolation at the edge.
        s[(size_t) (numEntries - 1)] = total;

        for (int i = 0; i < numEntries; ++i)
        {
            const double value = s[(size_t) i] / total;

            // Trapezoid rule over the normalised step, so the ramp is in samples.
            if (i > 0)
                ramp += 0.5 * (value + s[(size_t) (i - 1)] / total) / tableOversampling;

            step[(size_t) i] = (float) value;
            rampIntegral[(size_t) i] = (float) ramp;
        }
    }

    std::array<float, numEntries> step {};
    std::array<float, numEntries> rampIntegral {};
};

const CorrectionTables& getTables()
{
    // Built once, on the first call, and constant afterwards; all oscillators share it and can
    // keep raw pointers into it.
    static const CorrectionTables tables;
    return tables;
}

double wrapPhase (double p) noexcept
{
    if (! std::isfinite (p))
        return 0.0;

    p -= std::floor (p);
    // A tiny negative phase such as -1e-20 becomes exactly 1.0 after the subtraction by rounding;
    // it has to count as 0 to keep the phase below 1.
    return p < 1.0 ? p : 0.0;
}
} // namespace

//==============================================================================
PolyBLEP::PolyBLEP (double newSampleRate, Waveform newWaveform, double newFrequency)
{
    const auto& tables = getTables();
    stepTable = tables.step.data();
    rampTable = tables.rampIntegral.data();

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    waveform = newWaveform;
    frequency = juce::jlimit (0.0, maxFrequency, std::isfinite (newFrequency) ? newFrequency : 0.0);
    // Has to come before reset, which evaluates the waveform and needs plainSine to match the
    // frequency.
    refreshEdges();
    reset (0.0);
}

void PolyBLEP::setSampleRate (double newSampleRate) noexcept
{
    if (! (newSampleRate > 0.0) || newSampleRate == sampleRate)
        return;

    // From 44100 to 88200 the ratio is 0.5, so 0.01 cycles per sample becomes 0.005. Going through
    // setFrequency applies the clamp and the switch to or from the plain sine.
    const double ratio = sampleRate / newSampleRate;
    sampleRate = newSampleRate;
    setFrequency (frequency * ratio);
}

void PolyBLEP::setWaveform (int newWaveform) noexcept
{
    if (! juce::isPositiveAndBelow (newWaveform, (int) numWaveforms) || newWaveform == (int) waveform)
        return;

    changeShape ([this, newWaveform] { waveform = (Waveform) newWaveform; });
}

void PolyBLEP::setPulseWidth (double newPulseWidth) noexcept
{
    const double pw = std::isnan (newPulseWidth) ? 0.5 : juce::jlimit (0.0, 1.0, newPulseWidth);

    if (pw != pulseWidth)
        changeShape ([this, pw] { pulseWidth = pw; });
}

void PolyBLEP::setFrequency (double cyclesPerSample) noexcept
{
    const double f = cyclesPerSample > 0.0 ? juce::jmin (cyclesPerSample, maxFrequency) : 0.0;
    const bool nowPlainSine = f >= sineOnlyFrequency && waveform != WHITE_NOISE;

    // Edge slopes are per cycle, so only the switch to and from the plain sine changes the shape.
    if (nowPlainSine != plainSine)
        changeShape ([this, f] { frequency = f; });
    else
        frequency = f;
}

void PolyBLEP::setPhase (double newPhase) noexcept
{
    const double p = wrapPhase (newPhase);
    // The phase is wrapped beforehand because naiveValue expects t in [0, 1).
    changeShape ([this, p] { phase = p; });
}

void PolyBLEP::reset (double newPhase) noexcept
{
    ring.fill (0.0f);
    head = 0;
    phase = wrapPhase (newPhase);
    // The first value sits at the head, so getSample returns zeros until eight advances have
    // passed.
    ring[0] = naiveValue (phase);
}

//==============================================================================
float PolyBLEP::naiveValue (double t) const noexcept
{
    if (plainSine)
        return (float) std::sin (twoPi * t);

    const double pw = pulseWidth;

    switch (waveform)
    {
        case SINE: return (float) std::sin (twoPi * t);
        case COSINE: return (float) std::cos (twoPi * t);
        case TRIANGLE: return (float) (t < 0.25 ? 4.0 * t : (t < 0.75 ? 2.0 - 4.0 * t : 4.0 * t - 4.0));
        case SQUARE: return t < 0.5 ? 1.0f : -1.0f;
        case RECTANGLE: return t < pw ? 1.0f : -1.0f;
        case SAWTOOTH: return (float) (2.0 * t - 1.0);
        case RAMP: return (float) (1.0 - 2.0 * t);
        case MODIFIED_TRIANGLE:
        {
            // The clamp keeps both slopes finite. refreshEdges uses the same limits; if they
            // differed, corrections would land off the real corners.
            const double w = juce::jlimit (0.01, 0.99, pw);
            return (float) (t < w ? -1.0 + 2.0 * t / w : 1.0 - 2.0 * (t - w) / (1.0 - w));
        }
        case MODIFIED_SQUARE: return t < 0.25 ? 1.0f : (t < 0.5 ? 0.0f : (t < 0.75 ? -1.0f : 0.0f));
        case HALF_WAVE_RECTIFIED_SINE: return (float) (2.0 * juce::jmax (0.0, std::sin (twoPi * t)) - 1.0);
        case FULL_WAVE_RECTIFIED_SINE: return (float) (2.0 * std::abs (std::sin (twoPi * t)) - 1.0);
        case TRIANGULAR_PULSE:
        {
            const double w = juce::jlimit (0.01, 1.0, pw);
            return (float) (t < 0.5 * w ? -1.0 + 4.0 * t / w : (t < w ? 3.0 - 4.0 * t / w : -1.0));
        }
        case TRAPEZOID_FIXED:
        case TRAPEZOID_VARIABLE:
        {
            const double q = waveform == TRAPEZOID_FIXED ? 0.25 : juce::jlimit (0.005, 0.5, 0.5 * pw);
            return (float) (t < q ? -1.0 + 2.0 * t / q : (t < 0.5 ? 1.0 : (t < 0.5 + q ? 1.0 - 2.0 * (t - 0.5) / q : -1.0)));
        }
        case WHITE_NOISE: return noiseValue;
        case numWaveforms: break;
    }

    return 0.0f;
}

void PolyBLEP::refreshEdges() noexcept
{
    plainSine = frequency >= sineOnlyFrequency && waveform != WHITE_NOISE;
    numEdges = 0;

    auto add = [this] (double p, double step, double slopeChange) {
        // A phase of 1 is stored as 0: a rectangle of width 1 gets +2 and -2 at phase 0, which
        // cancel, as its value never changes. Nothing checks the count here, so a waveform may add
        // at most maxEdges entries.
        edges[(size_t) numEdges++] = { p >= 1.0 ? p - 1.0 : p, (float) step, (float) slopeChange };
    };

    if (plainSine)
        return;

    const double pw = pulseWidth;
    constexpr double pi = juce::MathConstants<double>::pi;

    switch (waveform)
    {
        case TRIANGLE:
            add (0.25, 0.0, -8.0);
            add (0.75, 0.0, 8.0);
            break;
        case SQUARE:
            add (0.0, 2.0, 0.0);
            add (0.5, -2.0, 0.0);
            break;
        case RECTANGLE:
            add (0.0, 2.0, 0.0);
            add (pw, -2.0, 0.0);
            break;
        case SAWTOOTH: add (0.0, -2.0, 0.0); break;
        case RAMP: add (0.0, 2.0, 0.0); break;
        case MODIFIED_TRIANGLE:
        {
            const double w = juce::jlimit (0.01, 0.99, pw);
            // Slope after minus slope before: 2 / w - (-2 / (1 - w)). For w = 0.5 that is 8.
            add (0.0, 0.0, 2.0 / w + 2.0 / (1.0 - w));
            add (w, 0.0, -2.0 / w - 2.0 / (1.0 - w));
            break;
        }
        case MODIFIED_SQUARE:
            add (0.0, 1.0, 0.0);
            add (0.25, -1.0, 0.0);
            add (0.5, -1.0, 0.0);
            add (0.75, 1.0, 0.0);
            break;
        case HALF_WAVE_RECTIFIED_SINE:
            add (0.0, 0.0, 4.0 * pi);
            add (0.5, 0.0, 4.0 * pi);
            break;
        // The slope turns from -4 pi to 4 pi at both zeros of the sine.
        case FULL_WAVE_RECTIFIED_SINE:
            add (0.0, 0.0, 8.0 * pi);
            add (0.5, 0.0, 8.0 * pi);
            break;
        case TRIANGULAR_PULSE:
        {
            const double w = juce::jlimit (0.01, 1.0, pw);
            add (0.0, 0.0, 4.0 / w);
            add (0.5 * w, 0.0, -8.0 / w);
            add (w, 0.0, 4.0 / w);
            break;
        }
        case TRAPEZOID_FIXED:
        case TRAPEZOID_VARIABLE:
        {
            const double q = waveform == TRAPEZOID_FIXED ? 0.25 : juce::jlimit (0.005, 0.5, 0.5 * pw);
            add (0.0, 0.0, 2.0 / q);
            add (q, 0.0, -2.0 / q);
            add (0.5, 0.0, -2.0 / q);
            add (0.5 + q, 0.0, 2.0 / q);
            break;
        }
        case SINE:
        case COSINE:
        case WHITE_NOISE:
        case numWaveforms: break;
    }
}

// Slot head + k lies k + fractionOfSample after the event. With a fraction of 0.26 the position is
// 16.64, so offset is 16 and f is 0.64; for k = 0 the lookup starts at entry 512 + 16 = 528.
void PolyBLEP::addCorrection (float step, float slopeChangePerSample, double fractionOfSample) noexcept
{
    const double position = fractionOfSample * tableOversampling;
    // A fraction of 1 gives offset 63 with f = 1, so the highest entry read is 1024.
    const int offset = juce::jlimit (0, tableOversampling - 1, (int) position);
    const float f = (float) (position - offset);
    const float fraction = (float) fractionOfSample;

    for (int k = -kernelHalfLength; k < kernelHalfLength; ++k)
    {
        const int i = (k + kernelHalfLength) * tableOversampling + offset;
        const float s = stepTable[i] + f * (stepTable[i + 1] - stepTable[i]);
        const float a = rampTable[i] + f * (rampTable[i + 1] - rampTable[i]);

        // The ideal step and ramp start at the event (x = k + fraction = 0).
        const float stepResidual = k >= 0 ? s - 1.0f : s;
        // From the event on, the plain shape already contains the ideal ramp, so only the
        // difference is added.
        const float rampResidual = k >= 0 ? a - ((float) k + fraction) : a;

        // Sums, because the corrections of nearby events overlap. The earliest slot, head - 8, is
        // the one getSample returns next.
        ring[(size_t) ((head + k + ringSize) & ringMask)] += step * stepResidual + slopeChangePerSample * rampResidual;
    }
}

} // namespace mf
