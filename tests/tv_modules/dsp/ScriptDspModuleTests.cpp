/*
 * Runs the script DSP modules over small sample blocks and checks the output against closed-form
 * values, limits or an untouched copy. Modules come either by name from the registry that
 * getCoreDspModules returns or as ScriptingDsp objects built in place. A Block owns the samples: a
 * test fills it, process hands its channel pointers to the module, and the result replaces the
 * input in the same memory, so a test that still needs the input copies the Block first. Several
 * modules carry gains, phases or delay lines from one block to the next, which makes the number
 * and order of process calls part of what is asserted. An FFT refuses a block by throwing a
 * juce::String, so the sweeps over the registry go through processAllowingMismatch.
 */
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "tv_modules/dsp/CoreDspModules.h"
#include "tv_modules/dsp/ScriptDspGenerators.h"
#include "tv_modules/dsp/ScriptDspModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Searches the registry in order and takes ownership of a new instance of the first match. An
// unknown name gives an empty pointer, and the tests dereference the result unchecked, so they
// must pass a registered name.
std::unique_ptr<DspBaseObject> createCoreModule (const std::string& name)
{
    for (const auto& m : getCoreDspModules())
        if (name == m.name)
            return std::unique_ptr<DspBaseObject> (m.create());

    return {};
}

/** A stereo (or mono) block the modules process in place. */
struct Block
{
    // The JUCE buffer's constructor leaves its samples uninitialised, so every channel is filled
    // here; the default value makes a new Block silent.
    Block (int numChannels, int numSamples, float value = 0.0f) : buffer (numChannels, numSamples)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);
    }

    // One seeded generator runs through the channels in turn, so the same seed and shape reproduce
    // the same samples while the channels differ from each other. nextFloat lies in 0 to 1
    // (exclusive), which is mapped to -1 to 1.
    void fillNoise (int seed)
    {
        juce::Random r (seed);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);
    }

    void process (DspBaseObject& m) { m.processBlock (channels(), buffer.getNumChannels(), buffer.getNumSamples()); }

    // JUCE returns the pointer array as const, but processBlock takes a plain float**. The
    // pointers belong to the buffer, so they hold only as long as this Block lives.
    float** channels() { return const_cast<float**> (buffer.getArrayOfWritePointers()); }

    float get (int c, int i) const { return buffer.getSample (c, i); }

    // Stops at the first NaN or infinity in any channel. A Block with no samples counts as finite.
    bool allFinite() const
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;

        return true;
    }

    juce::AudioSampleBuffer buffer;
};

// Reads a constant's name through the module's C-style call and returns it as a string. The length
// comes from the reported size and not from a terminator, so a wrong size shows up as a wrong
// name.
std::string constantName (const DspBaseObject& m, int index, int& size)
{
    char name[DspBaseObject::maxNameLength] = {};
    // Stays at -1 if the module reports nothing; the jmax below then yields an empty string
    // instead of a huge length.
    size = -1;
    m.getIdForConstant (index, name, size);
    return std::string (name, (size_t) juce::jmax (0, size));
}
} // namespace

//==============================================================================
TEST (CoreDspModules, ListsTheFourteenNamesInOrderAndCreatesIndependentInstances)
{
    const char* expected[] = { "delay", "smoother", "fft", "smoothed_gainer", "stereo", "moog", "sine", "noise",
                               "allpass", "ms_encoder", "peak_meter", "additive_synth", "glitch_creator", "biquad" };

    const auto& modules = getCoreDspModules();
    // An assertion and not an expectation, because the loop below indexes expected by the
    // registry's size.
    ASSERT_EQ (modules.size(), std::size (expected));

    for (size_t i = 0; i < modules.size(); ++i)
        EXPECT_STREQ (modules[i].name, expected[i]);

    auto a = createCoreModule ("smoothed_gainer");
    auto b = createCoreModule ("smoothed_gainer");
    // Only a changes. If the two instances shared their state, b would read 0.25 as well instead
    // of the initial 1.
    a->setParameter (ScriptingDsp::SmoothedGainer::Gain, 0.25f);
    EXPECT_FLOAT_EQ (a->getParameter (0), 0.25f);
    EXPECT_FLOAT_EQ (b->getParameter (0), 1.0f);
}

TEST (CoreDspModules, ParameterNamesAreIntegerConstantsHoldingTheirIndex)
{
    ScriptingDsp::Biquad biquad;
    int value = -1, size = 0;

    EXPECT_TRUE (biquad.getConstant (2, value));
    EXPECT_EQ (value, 2);
    EXPECT_EQ (constantName (biquad, 2, size), "Gain");
    // The size is the length of "Gain" without a terminator.
    EXPECT_EQ (size, 4);
    // The four names use indices 0 to 3, so 4 is the first index that must be refused.
    EXPECT_FALSE (biquad.getConstant (4, value));

    struct Case
    {
        const char* module;
        int numConstants;
        int index;
        const char* name;
    };

    // Apart from the FFT's "Phase" row, each index is the last one of its module (numConstants -
    // 1), so a name added, dropped or moved shifts what is found there. The extra FFT row pins a
    // position in the middle of the list.
    const Case cases[] = { { "fft", 13, 8, "Phase" }, { "fft", 13, 12, "FlatTop" }, { "peak_meter", 9, 8, "RMSLevelRight" }, { "sine", 5, 4, "GlideTime" }, { "stereo", 2, 1, "PseudoStereoAmount" }, { "allpass", 3, 2, "SmoothingTime" }, { "ms_encoder", 1, 0, "Width" }, { "noise", 1, 0, "Gain" }, { "glitch_creator", 2, 1, "SlowParameter" }, { "smoothed_gainer", 4, 3, "TargetValue" } };

    for (const auto& c : cases)
    {
        auto m = createCoreModule (c.module);
        EXPECT_EQ (m->getNumConstants(), c.numConstants) << c.module;
        EXPECT_EQ (constantName (*m, c.index, size), c.name) << c.module;
        EXPECT_TRUE (m->getConstant (c.index, value)) << c.module;
        EXPECT_EQ (value, c.index) << c.module;
    }

    // Having no constants does not mean having no parameters: the delay, the filter and the
    // synthesiser are set by bare index in the tests further down.
    for (const char* unnamed : { "delay", "smoother", "moog", "additive_synth" })
    {
        auto m = createCoreModule (unnamed);
        EXPECT_EQ (m->getNumConstants(), 0) << unnamed;
        EXPECT_FALSE (m->getConstant (0, value)) << unnamed;
    }
}

//==============================================================================
TEST (ScriptBiquad, PassesAudioUntilTheFirstParameterAndKeepsTheLastFilterForUnknownModes)
{
    ScriptingDsp::Biquad biquad;
    biquad.prepareToPlay (44100.0, 256);

    Block input (2, 256);
    input.fillNoise (3);
    // The copy is processed and input stays as the reference. The comparison is exact, so even a
    // filter with neutral coefficients that rounds would fail.
    Block untouched = input;
    untouched.process (biquad);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (untouched.get (c, i), input.get (c, i));

    // A low-pass at 200 Hz, then an unknown mode: the same low-pass keeps filtering.
    auto render = [] (int mode) {
        // A new filter per call, so that no filter memory leaks from one render into the other.
        // Mode -1 means that the second mode change is left out, which gives the reference.
        ScriptingDsp::Biquad b;
        b.prepareToPlay (44100.0, 512);
        b.setParameter (ScriptingDsp::Biquad::Frequency, 200.0f);
        b.setParameter (ScriptingDsp::Biquad::Mode, 0.0f);

        if (mode >= 0)
            b.setParameter (ScriptingDsp::Biquad::Mode, (float) mode);

        Block block (1, 512);
        block.fillNoise (5);
        block.process (b);
        return block;
    };

    const auto lowPass = render (-1);
    const auto mode7 = render (7);

    // Both renders start from the same noise (seed 5), so if the unknown mode leaves the
    // coefficients alone, the results are equal bit for bit.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (mode7.get (0, i), lowPass.get (0, i));

    // Uniform noise between -1 and 1 has an RMS near 0.58. A level under 0.2 shows that the two
    // equal renders were filtered and not both passed through.
    EXPECT_LT (lowPass.buffer.getRMSLevel (0, 0, 512), 0.2f);
}

TEST (ScriptBiquad, PeakAtItsInitialGainOfZeroCutsInsteadOfBreaking)
{
    // A script that picks the peak and sets only its frequency leaves the gain at its initial 0:
    // the peak's design divided by it and all but a few samples came out as NaN.
    ScriptingDsp::Biquad biquad;
    biquad.prepareToPlay (44100.0, 512);
    biquad.setParameter (ScriptingDsp::Biquad::Mode, 4.0f);
    biquad.setParameter (ScriptingDsp::Biquad::Frequency, 1000.0f);
    // Confirms the precondition: the gain really is 0 when the block below is rendered.
    EXPECT_EQ (biquad.getParameter (ScriptingDsp::Biquad::Gain), 0.0f);

    Block block (2, 512);
    block.fillNoise (7);
    block.process (biquad);
    EXPECT_TRUE (block.allFinite());

    // Cut at the centre: a 1 kHz sine comes out 100 dB down once the filter has settled.
    ScriptingDsp::Biquad sinePeak;
    sinePeak.prepareToPlay (44100.0, 4096);
    sinePeak.setParameter (ScriptingDsp::Biquad::Mode, 4.0f);
    sinePeak.setParameter (ScriptingDsp::Biquad::Frequency, 1000.0f);

    // Twice the length that is measured: the first 4096 samples give the filter time to settle,
    // and the magnitude is taken from the rest.
    Block sine (1, 8192);

    for (int i = 0; i < 8192; ++i)
        sine.buffer.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 44100.0));

    sine.process (sinePeak);
    // 1.0e-3 is 60 dB below the sine's peak of 1, so the bound leaves 40 dB of room above the
    // expected depth.
    EXPECT_LT (sine.buffer.getMagnitude (0, 4096, 4096), 1.0e-3f);
}

//==============================================================================
TEST (ScriptFFT, MagnitudesFillTheLowerHalfAndMatchANaiveTransform)
{
    constexpr int n = 512;
    ScriptingDsp::FFT fft;
    fft.prepareToPlay (44100.0, n);
    // The sums below run over n samples, so a different transform size would make the comparison
    // meaningless.
    ASSERT_EQ (fft.getSize(), n);
    EXPECT_EQ (fft.getParameter (ScriptingDsp::FFT::Domain), 7.0f);

    // Bin 10 centred, plus a weaker off-centre partial, through the default rectangular window.
    Block block (1, n);

    for (int i = 0; i < n; ++i)
        block.buffer.setSample (0, i, (float) (std::sin (juce::MathConstants<double>::twoPi * 10 * i / n) + 0.3 * std::cos (juce::MathConstants<double>::twoPi * 37.5 * i / n)));

    // Copied before processing, because the magnitudes overwrite the signal.
    Block reference = block;
    block.process (fft);

    for (int k = 0; k < n / 2; ++k)
    {
        // A direct transform at bin k. A full-scale sine centred on a bin sums to a magnitude of n
        // / 2 = 256, so dividing by n / 2 makes it read 1; the module has to use the same scale.
        std::complex<double> sum;

        for (int i = 0; i < n; ++i)
            sum += (double) reference.get (0, i) * std::polar (1.0, -juce::MathConstants<double>::twoPi * k * i / n);

        ASSERT_NEAR (block.get (0, k), std::abs (sum) / (n / 2), 1.0e-3) << "bin " << k;
    }

    EXPECT_NEAR (block.get (0, 10), 1.0f, 1.0e-2f); // with the off-centre partial's leakage

    // Bins above the middle mirror the lower half for a real signal. They must be exactly 0, so
    // none of the input may remain there.
    for (int i = n / 2; i < n; ++i)
        ASSERT_EQ (block.get (0, i), 0.0f);
}

TEST (ScriptFFT, RawDomainInterleavesBinsAndWindowsShapeTheSignal)
{
    constexpr int n = 64;
    ScriptingDsp::FFT fft;
    fft.prepareToPlay (44100.0, n);
    fft.setParameter (ScriptingDsp::FFT::Domain, ScriptingDsp::FFT::Raw);

    Block dc (1, n, 1.0f);
    dc.process (fft);
    // In this domain nothing is normalised: 64 samples of 1 add up to 64. Real and imaginary parts
    // alternate, so index 1 is bin 0's imaginary part and index 2 is bin 1's real part.
    EXPECT_NEAR (dc.get (0, 0), (float) n, 1.0e-4f); // bin 0 real
    EXPECT_NEAR (dc.get (0, 1), 0.0f, 1.0e-4f);
    EXPECT_NEAR (dc.get (0, 2), 0.0f, 1.0e-4f);

    // The phase domain leaves the windowed signal: a Hann window is 0 at both ends, 1 mid-way.
    fft.setParameter (ScriptingDsp::FFT::Domain, ScriptingDsp::FFT::PhaseDomain);
    fft.setParameter (ScriptingDsp::FFT::Window, ScriptingDsp::FFT::Hann);
    // A signal of ones turns into the window itself, which is what the three checks read. The same
    // FFT object is used again, so the window must take effect without another prepareToPlay.
    Block ones (1, n, 1.0f);
    ones.process (fft);
    EXPECT_NEAR (ones.get (0, 0), 0.0f, 1.0e-6f);
    EXPECT_NEAR (ones.get (0, n - 1), 0.0f, 1.0e-6f);
    // With zeros at 0 and 63 the window's centre falls at 31.5, between two samples. Index 32
    // reads about 0.9994, which is why the tolerance is wider than at the ends.
    EXPECT_NEAR (ones.get (0, n / 2), 1.0f, 2.0e-3f);
}

TEST (ScriptFFT, RefusesBlocksThatDoNotFitItsConfiguration)
{
    ScriptingDsp::FFT fft;

    Block unprepared (1, 512);
    // Without prepareToPlay even a power-of-two block is refused.
    EXPECT_THROW (unprepared.process (fft), juce::String);

    fft.prepareToPlay (44100.0, 500);
    // The prepared size is rounded up to the next power of two, so 500 gives 512 and a block of
    // 500 no longer matches it.
    EXPECT_EQ (fft.getSize(), 512);

    Block block (1, 500, 0.5f);

    // Written as try and catch because the text matters as well as the type. FAIL leaves the test
    // if nothing is thrown, so the code after the catch runs only for a refused block.
    try
    {
        block.process (fft);
        FAIL() << "a 500-sample block was accepted";
    }
    catch (const juce::String& error)
    {
        EXPECT_EQ (error, "config mismatch for FFT");
    }

    // The refusal comes before any sample is written, so the block keeps its contents.
    EXPECT_EQ (block.get (0, 0), 0.5f);

    // The length fits now; what is refused is the second channel, and raising NumChannels below
    // makes the same block acceptable.
    Block stereo (2, 512);
    EXPECT_THROW (stereo.process (fft), juce::String);

    fft.setParameter (ScriptingDsp::FFT::NumChannels, 2.0f);
    EXPECT_NO_THROW (stereo.process (fft));

    fft.setParameter (ScriptingDsp::FFT::NumChannels, 100.0f);
    // A count above the limit is stored as the limit, so it reads back as 8 and not as the 100
    // that was set.
    EXPECT_EQ (fft.getParameter (ScriptingDsp::FFT::NumChannels), 8.0f);
}

//==============================================================================
TEST (ScriptSmoothing, GainerAndAdditiveToneRiseWithTheirOnePoleRates)
{
    // The gain climbs from 0 towards its initial target of 1 and closes 1 % of the gap per sample.
    // After 100 samples 0.99^100 = 0.366 of the gap is left, hence 0.634.
    ScriptingDsp::SmoothedGainer gainer;
    gainer.prepareToPlay (44100.0, 100);
    Block ones (1, 100, 1.0f);
    ones.process (gainer);
    // Checked against the formula first and then against the number, so the expected value does
    // not rest on one expression alone.
    EXPECT_NEAR (ones.get (0, 99), 1.0f - std::pow (0.99f, 100.0f), 1.0e-3f);
    EXPECT_NEAR (ones.get (0, 99), 0.634f, 1.0e-3f);

    ScriptingDsp::AdditiveSynthesiser synth;
    Block silent (2, 1000);
    // With the gains at 0 the output is silent, but these 1000 samples still advance the
    // oscillator's phase, which the calculation below depends on.
    silent.process (synth);
    EXPECT_EQ (silent.buffer.getMagnitude (0, 1000), 0.0f);

    synth.setParameter (0, 1.0f);
    silent.process (synth);
    // The first harmonic's gain after 1000 samples, read from the sine at its phase.
    const double phase = std::fmod (0.03 * 1999, juce::MathConstants<double>::twoPi);
    // The phase moves by 0.03 rad per sample, and sample 999 of the second block is number 1999
    // since the start: 59.97 rad, or 3.42 after wrapping. Its sine is about -0.28, far enough from
    // 0 to divide by. What remains is the gain, 1 - 0.999^1000 = 0.632.
    EXPECT_NEAR (silent.get (0, 999) / std::sin ((float) phase), 0.632f, 2.0e-3f);
    EXPECT_EQ (silent.get (1, 999), silent.get (0, 999));
}

TEST (ScriptPeakMeter, DecayPerSecondDoesNotDependOnTheBlockSize)
{
    // Charges the meter with one full-scale block, then feeds it silence and returns what is left
    // of the left peak.
    auto levelAfterOneSecond = [] (int blockSize) {
        ScriptingDsp::PeakMeter meter;
        meter.prepareToPlay (44100.0, blockSize);
        Block loud (2, blockSize, 1.0f);
        loud.process (meter);
        Block quiet (2, blockSize);

        // 44032 is 172 blocks of 256 or 86 blocks of 512, so both runs decay over exactly the same
        // number of samples, just short of a second.
        for (int i = 0; i < 44032 / blockSize; ++i)
            quiet.process (meter);

        return meter.getParameter (ScriptingDsp::PeakMeter::PeakLevelLeft);
    };

    const float at256 = levelAfterOneSecond (256);
    const float at512 = levelAfterOneSecond (512);
    // Rules out a meter that has dropped to 0, which would make the ratio below a division by
    // zero.
    EXPECT_GT (at512, 0.0f);
    // Compares a ratio, so the tolerance is relative and does not depend on how far the level has
    // fallen.
    EXPECT_NEAR (at256 / at512, 1.0f, 1.0e-3f);

    ScriptingDsp::PeakMeter meter;
    meter.prepareToPlay (44100.0, 256);
    Block loud (2, 256, 0.5f);
    loud.process (meter);
    EXPECT_EQ (meter.getParameter (ScriptingDsp::PeakMeter::PeakLevelRight), 0.5f);

    meter.setParameter (ScriptingDsp::PeakMeter::PeakLevelRight, 0.9f); // read only
    EXPECT_EQ (meter.getParameter (ScriptingDsp::PeakMeter::PeakLevelRight), 0.5f);

    // A decay factor above 1 holds the level instead of growing it block by block.
    meter.setParameter (ScriptingDsp::PeakMeter::PeakDecayFactor, 2.0f);
    Block quiet (2, 256);

    // A factor of 2 applied as it stands would keep raising the held 0.5 over these 1000 silent
    // blocks.
    for (int i = 0; i < 1000; ++i)
        quiet.process (meter);

    EXPECT_LE (meter.getParameter (ScriptingDsp::PeakMeter::PeakLevelLeft), 0.5f);

    // Switching the peak off and on again clears the held level, so no old reading survives.
    meter.setParameter (ScriptingDsp::PeakMeter::EnablePeak, 0.0f);
    meter.setParameter (ScriptingDsp::PeakMeter::EnablePeak, 1.0f);
    EXPECT_EQ (meter.getParameter (ScriptingDsp::PeakMeter::PeakLevelLeft), 0.0f);
}

//==============================================================================
TEST (ScriptGenerators, NoiseReplacesMonoAndAddsToStereoAndSineKeepsBothInputs)
{
    ScriptingDsp::NoiseGenerator noise;
    noise.prepareToPlay (44100.0, 512);
    Block warmUp (1, 512 * 20);
    warmUp.process (noise); // past the gain ramp

    // The input of 5 lies far above the noise, so a peak of at most 1 proves that the mono input
    // was replaced and not mixed in.
    Block mono (1, 256, 5.0f);
    mono.process (noise);
    EXPECT_LE (mono.buffer.getMagnitude (0, 256), 1.0f);

    // Left starts at 0 and right at 5. If the same noise is added to both, subtracting 5 on the
    // right must give the left channel; the tolerance covers the rounding of sums near 5.
    Block stereo (2, 256);
    stereo.buffer.clear();
    juce::FloatVectorOperations::fill (stereo.buffer.getWritePointer (1), 5.0f, 256);
    stereo.process (noise);

    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (stereo.get (1, i) - 5.0f, stereo.get (0, i), 1.0e-5f);

    // The loop above would also pass for a generator that adds nothing, so the noise must be
    // audible too.
    EXPECT_GT (stereo.buffer.getMagnitude (0, 256), 0.1f);

    ScriptingDsp::SineGenerator sine;
    sine.prepareToPlay (44100.0, 256);
    Block input (2, 256);
    input.fillNoise (9);
    // The difference between this copy and input isolates what the generator added.
    Block withSine = input;
    withSine.process (sine);

    for (int i = 0; i < 256; ++i)
    {
        const float s = withSine.get (0, i) - input.get (0, i);
        ASSERT_NEAR (withSine.get (1, i) - input.get (1, i), s, 1.0e-6f);
        // Nothing sets a frequency or phase here, so this pins the initial state: 220 Hz,
        // amplitude 1, starting at phase 0 in the first sample.
        ASSERT_NEAR (s, std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / 44100.0), 1.0e-4);
    }
}

TEST (ScriptGenerators, SineGlidesOverTheGlideTime)
{
    for (const float glide : { 0.0f, 0.1f })
    {
        ScriptingDsp::SineGenerator sine;
        sine.prepareToPlay (44100.0, 441);
        // Must be set before the frequency, so that the change to 4410 Hz is made with the glide
        // time under test.
        sine.setParameter (ScriptingDsp::SineGenerator::GlideTime, glide);
        sine.setParameter (ScriptingDsp::SineGenerator::Frequency, 4410.0f); // ten samples per period

        // Zero crossings rising per 441 samples: 44 at the new frequency, about 2 at 220 Hz.
        auto risingCrossings = [&sine] {
            Block block (1, 441);
            block.process (sine);
            int count = 0;

            // Starts at 1 because every sample is compared with the one before it. A crossing that
            // falls between two blocks is not counted, which the tolerance of 1 absorbs.
            for (int i = 1; i < 441; ++i)
                count += block.get (0, i - 1) < 0.0f && block.get (0, i) >= 0.0f;

            return count;
        };

        const int first = risingCrossings();

        if (glide == 0.0f)
        {
            EXPECT_NEAR (first, 44, 1);
        }
        else
        {
            // The first block covers a tenth of the 100 ms glide, so the pitch is still far below
            // its target.
            EXPECT_LT (first, 10);

            // Nine more blocks complete the ten that make up the glide time; the count that is
            // checked comes from the eleventh.
            for (int b = 1; b < 10; ++b)
                risingCrossings();

            EXPECT_NEAR (risingCrossings(), 44, 1);
        }
    }
}

//==============================================================================
TEST (ScriptProcessingModules, DelayAllpassAndWidthBehaveAsTheirMathsSay)
{
    ScriptingDsp::Delay delay;
    delay.prepareToPlay (44100.0, 64);
    delay.setParameter (0, 10.5f);
    // Delay times are whole samples and the fraction is dropped.
    EXPECT_EQ (delay.getParameter (0), 10.0f);

    Block ramp (2, 64);

    // Every sample carries its own position and the right channel its negative, so an output value
    // tells which input sample and channel it came from.
    for (int i = 0; i < 64; ++i)
        ramp.buffer.setSample (0, i, (float) (i + 1)), ramp.buffer.setSample (1, i, -(float) (i + 1));

    // Once the crossfade from the initial time has run, the delayed signal replaces the input.
    ScriptingDsp::Delay fresh;
    fresh.setParameter (0, 10.0f);
    // Plays out the crossfade with silence, which also leaves nothing but zeros in the delay line.
    Block silence (2, 2048);
    silence.process (fresh);
    ramp.process (fresh);
    // Index 9 still reads the silence, index 10 the ramp's first sample, and index 63 sample 53,
    // whose value is 54, negated on the right.
    EXPECT_EQ (ramp.get (0, 9), 0.0f);
    EXPECT_EQ (ramp.get (0, 10), 1.0f);
    EXPECT_EQ (ramp.get (1, 63), -54.0f);

    // Coefficient 0: each all-pass stage is a one-sample delay; 1.5 runs as 0.999 and stays finite.
    ScriptingDsp::Allpass allpass;
    allpass.prepareToPlay (44100.0, 64);
    Block impulse (1, 64);
    impulse.buffer.setSample (0, 0, 1.0f);
    impulse.process (allpass);
    EXPECT_EQ (impulse.get (0, 0), 0.0f);
    EXPECT_EQ (impulse.get (0, 1), 1.0f);

    ScriptingDsp::Allpass clamped;
    clamped.setParameter (ScriptingDsp::Allpass::DelayLeft, 1.5f);
    // The parameter reads back as it was set; the limit applies to the coefficient that is used
    // for processing.
    EXPECT_EQ (clamped.getParameter (0), 1.5f);
    Block second (1, 64);
    second.buffer.setSample (0, 0, 1.0f);
    second.process (clamped);
    // An all-pass answers the first sample of an impulse with minus its coefficient, so this value
    // shows the limited coefficient directly.
    EXPECT_FLOAT_EQ (second.get (0, 0), -0.999f);

    // Width 1 keeps a stereo signal, width 0 makes both channels the mid signal.
    for (const float width : { 1.0f, 0.0f })
    {
        ScriptingDsp::MidSideEncoder encoder;
        encoder.setParameter (0, width);
        Block block (2, 64);
        block.fillNoise (4);
        Block input = block;
        block.process (encoder);

        for (int i = 0; i < 64; ++i)
        {
            // The encoder splits the input into mid and side and scales the side by the width. At
            // 1 both inputs come back, at 0 the side vanishes and mid is left in both channels.
            // Separate copies keep the input for this comparison.
            const float mid = 0.5f * (input.get (0, i) + input.get (1, i));
            ASSERT_NEAR (block.get (0, i), width == 1.0f ? input.get (0, i) : mid, 1.0e-6f);
            ASSERT_NEAR (block.get (1, i), width == 1.0f ? input.get (1, i) : mid, 1.0e-6f);
        }
    }

    // The widener leaves mono alone and silences a channel that carries a NaN for that block.
    ScriptingDsp::StereoWidener widener;
    widener.prepareToPlay (44100.0, 64);
    widener.setParameter (ScriptingDsp::StereoWidener::PseudoStereoAmount, 0.5f);
    // Amount 0.5 is active here, so an unchanged sample shows that a single channel bypasses the
    // effect and not that the effect is idle.
    Block mono (1, 64, 0.25f);
    mono.process (widener);
    EXPECT_EQ (mono.get (0, 10), 0.25f);

    Block withNaN (2, 64, 0.25f);
    withNaN.buffer.setSample (1, 7, std::numeric_limits<float>::quiet_NaN());
    withNaN.process (widener);
    EXPECT_TRUE (withNaN.allFinite());
}

//==============================================================================
namespace
{
/** Every core module except the glitch creator, whose whole purpose is non-finite output. */
std::vector<std::string> wellBehavedModules()
{
    std::vector<std::string> names;

    for (const auto& m : getCoreDspModules())
        if (std::string (m.name) != "glitch_creator")
            names.push_back (m.name);

    return names;
}

/** Runs the module over a block, skipping the FFT's refusal of a block that does not fit. */
void processAllowingMismatch (DspBaseObject& m, Block& block)
{
    try
    {
        block.process (m);
    }
    catch (const juce::String& error)
    {
        EXPECT_EQ (error, "config mismatch for FFT");
    }
}
} // namespace

TEST (CoreDspModules, HostileParameterValuesNeverProduceNonFiniteSamples)
{
    // NaN fails every comparison and can slip through a limit written with them; 1.0e-40 is a
    // subnormal float; the last two are finite but huge.
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              1.0e-40f, 1.0e9f, -1.0e9f };

    for (const auto& name : wellBehavedModules())
    {
        for (const float value : hostile)
        {
            // A new module for each value, so that a failure can be traced to one value and no
            // state is left from the value before.
            auto m = createCoreModule (name);
            m->prepareToPlay (44100.0, 512);

            // Runs from one below the first index to one past the last, so the invalid neighbours
            // on both sides are written to as well.
            for (int index = -1; index <= m->getNumParameters(); ++index)
                m->setParameter (index, value);

            // Preparing again makes the module derive its rate-dependent state from the hostile
            // values, and not only from its initial ones.
            m->prepareToPlay (44100.0, 512);

            // Several blocks, so that bad values kept in filter or delay memories have a chance to
            // surface. Stereo and mono alternate on the same module, so a change of channel count
            // is covered too.
            for (int b = 0; b < 4; ++b)
            {
                Block block (2, 512);
                block.fillNoise (b);
                processAllowingMismatch (*m, block);
                ASSERT_TRUE (block.allFinite()) << name << " with " << value;

                Block mono (1, 512);
                mono.fillNoise (b);
                processAllowingMismatch (*m, mono);
                ASSERT_TRUE (mono.allFinite()) << name << " with " << value << " (mono)";
            }

            // The readback must be finite too, since scripts can fetch a parameter as well as set
            // it.
            for (int index = 0; index < m->getNumParameters(); ++index)
                EXPECT_TRUE (std::isfinite (m->getParameter (index))) << name << " parameter " << index << " with " << value;
        }
    }
}

TEST (CoreDspModules, ThreeChannelsLeaveTheDataUntouched)
{
    // Runs over the full registry, including the glitch creator: with three channels it must not
    // write either.
    for (const auto& m : getCoreDspModules())
    {
        std::unique_ptr<DspBaseObject> module (m.create());
        module->prepareToPlay (44100.0, 512);
        Block block (3, 512);
        block.fillNoise (2);
        const Block input = block;

        // The FFT may throw here while the others return without effect; both have to leave the
        // samples equal to the copy.
        processAllowingMismatch (*module, block);

        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.get (c, i), input.get (c, i)) << m.name;
    }
}

//==============================================================================
class ScriptDspRender : public ::testing::TestWithParam<RenderSetup>
{
};

// Goes through the registry once per render setup. Creation, preparation, parameters and the Block
// come first, so that the guard covers nothing but the processing.
TEST_P (ScriptDspRender, ProcessingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto setup = GetParam();

    for (const auto& entry : getCoreDspModules())
    {
        std::unique_ptr<DspBaseObject> m (entry.create());
        m->prepareToPlay (setup.sampleRate, setup.blockSize);

        const bool isFFT = std::string (entry.name) == "fft";

        // The FFT needs its second channel enabled or it would throw on the stereo block. The
        // other modules get a changed first parameter, so that smoothing or a crossfade can be
        // running while the guard counts.
        if (isFFT)
            m->setParameter (ScriptingDsp::FFT::NumChannels, 2.0f);
        else
            m->setParameter (0, 0.5f);

        // The FFT accepts only its own power-of-two size, so its block is rounded up, for instance
        // from 480 to 512; the others run at the setup's size.
        const int numSamples = isFFT ? juce::nextPowerOfTwo (setup.blockSize) : setup.blockSize;
        Block block (2, numSamples);
        block.fillNoise (1);

        // Must be created after the Block and the set-up above, whose allocations would otherwise
        // be counted.
        AllocationGuard guard;

        for (int b = 0; b < 3; ++b)
        {
            block.process (*m);
            // Pending messages are dispatched while the guard is alive, so allocations they make
            // here count as well.
            dispatchPendingMessages();
        }

        ASSERT_EQ (guard.getNumAllocations(), 0) << entry.name;
        ASSERT_EQ (guard.getNumLockWaits(), 0) << entry.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Setups, ScriptDspRender, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());

TEST (ScriptMoog, LowPassesAndKeepsTheNormalisedCutoffAcrossRates)
{
    // Returns the filter's gain at one frequency: the RMS of the second half of the output divided
    // by the RMS of the 0.5 sine that went in (0.5 / sqrt 2 = 0.354). The first 4096 samples are
    // left for settling.
    auto levelAt = [] (double frequency, double preparedRate) {
        ScriptingDsp::MoogFilter moog;
        moog.prepareToPlay (44100.0, 512);
        // Set while the rate is 44100 Hz, so 500 Hz is stored as 500 / 44100 of the rate. Prepared
        // again at 88200 Hz, the same fraction lies at 1000 Hz.
        moog.setParameter (0, 500.0f);
        moog.setParameter (1, 0.3f);
        moog.prepareToPlay (preparedRate, 512); // the cutoff stays the fraction it was

        Block block (1, 8192);

        for (int i = 0; i < 8192; ++i)
            block.buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / preparedRate));

        block.process (moog);
        return block.buffer.getRMSLevel (0, 4096, 4096) / (0.5f / std::sqrt (2.0f));
    };

    // Resonance costs a ladder some bass (1 / (1 + feedback) at DC), as on the analogue original.
    EXPECT_GT (levelAt (50.0, 44100.0), 0.4f);
    // 5000 Hz is ten times the cutoff; the bound asks for at least 40 dB of attenuation.
    EXPECT_LT (levelAt (5000.0, 44100.0), 0.01f);

    // At twice the rate the same normalised cutoff lies at twice the frequency.
    EXPECT_NEAR (levelAt (1000.0, 88200.0), levelAt (500.0, 44100.0), 0.05f);
    EXPECT_EQ (ScriptingDsp::MoogFilter().getParameter (2), 0.0f);
    EXPECT_EQ (ScriptingDsp::MoogFilter().getParameter (3), -1.0f);
}
