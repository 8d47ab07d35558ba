// The convolution effect: one wet level in fades and out of them, sample-aligned, the fade
// lengths and what a fade out clears, recalculation on a high cut change and its restart, the
// resampled impulse length, the tail threads, destruction while the impulse is being computed,
// bad files, the predelay limit, allocation-free rendering and the state tree.

#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/LogCapture.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "tv_modules/effects/ConvolutionEffect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
using Clock = std::chrono::steady_clock;

/** A mono impulse of n samples: 1 at the start, silence after it. */
juce::AudioSampleBuffer makeUnitImpulse (int n)
{
    // The buffer's constructor leaves its samples uninitialised, so the clear is needed before the
    // single 1 is written.
    juce::AudioSampleBuffer b (1, n);
    b.clear();
    b.setSample (0, 0, 1.0f);
    return b;
}

/** Stereo noise decaying by 60 dB over its length, at a level that keeps the output near unity. */
juce::AudioSampleBuffer makeDecayingNoise (int n, int seed)
{
    auto b = makeNoise (2, n, seed);

    // The factor is 10 to the power of -3 i / n: 1 at the start, about 0.032 halfway and close to
    // 0.001, or -60 dB, at the end. The 0.05 scales the whole response down.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, b.getSample (ch, i) * 0.05f * std::pow (10.0f, -3.0f * (float) i / (float) n));

    return b;
}

juce::AudioSampleBuffer makeConstant (int numSamples, float value)
{
    juce::AudioSampleBuffer b (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);

    return b;
}

/** The share of an impulse response's energy in its first difference: higher is brighter. */
double brightness (const juce::AudioSampleBuffer& b, int start, int length)
{
    // Sums the squared steps between neighbouring samples and divides by the summed squares. A
    // constant signal gives 0 and one alternating between 1 and -1 gives 4, so the result is not
    // limited to 1. Overall level cancels out, silence returns 0, and only the first channel is
    // read. The caller must keep start + length within the buffer.
    double total = 0.0, diff = 0.0;

    for (int i = start + 1; i < start + length; ++i)
    {
        const double x = b.getSample (0, i), previous = b.getSample (0, i - 1);
        total += x * x;
        diff += (x - previous) * (x - previous);
    }

    return total > 0.0 ? diff / total : 0.0;
}

struct ConvolutionFixture : public ::testing::Test
{
    static constexpr double rate = 44100.0;
    static constexpr int blockSize = 512;

    // Members are destroyed in reverse order, so the effect goes before the folder with its files
    // and before the controller it was given a pointer to.
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-convolution" };
    std::unique_ptr<ConvolutionEffect> fx = std::make_unique<ConvolutionEffect> (&mc, "conv");
    juce::ScopedNoDenormals noDenormals;
    // Numbers the files so that each load in a test gets a new path and never overwrites the
    // impulse loaded before it.
    int numFiles = 0;

    void SetUp() override { fx->prepareToPlay (rate, blockSize); }

    void set (int index, float value) { fx->setAttribute (index, value, juce::dontSendNotification); }

    // Writes the impulse to a new file and loads it. The length checked is the file's own, in
    // samples at the file's rate, and not the resampled one. It is known before anything is
    // rendered, even for files whose impulse is refused later. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    void load (const juce::AudioSampleBuffer& ir, double fileRate = rate)
    {
        const auto file = folder.getChildFile ("ir" + juce::String (numFiles++) + ".wav");
        ASSERT_TRUE (writeWav (file, ir, fileRate, 32));
        fx->setLoadedFile (file.getFullPathName());
        ASSERT_EQ (fx->getTotalLength(), ir.getNumSamples());
    }

    /** Renders blocks of silence (so fades can run) until the condition holds; false after 10 s. */
    bool renderUntil (const std::function<bool()>& condition)
    {
        // The deadline keeps a condition that never comes true from hanging the test. The
        // condition is read before each block, so nothing is rendered if it already holds.
        const auto end = Clock::now() + std::chrono::seconds (10);
        juce::AudioSampleBuffer b (2, blockSize);

        while (Clock::now() < end)
        {
            if (condition())
                return true;

            b.clear();
            renderBlock (*fx, b);
            // The pause leaves processor time for the impulse calculation; rendering without it
            // would pass far more silence through the effect than needed.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return condition();
    }

    /** Every reload done and its fades over, then two seconds of silence so the wet ramp and any
        tail settle. */
    void settle()
    {
        // All three states are asked for, since a change passes through a fade out, a calculation
        // and a fade in, and a single flag could be clear between two of these steps. Rendering
        // has to go on meanwhile, because fades advance only with rendered blocks.
        ASSERT_TRUE (renderUntil ([this] { return ! fx->isReloadPending() && ! fx->isRecalculating() && ! fx->isFading(); }));

        auto silence = makeConstant ((int) rate * 2, 0.0f);
        renderInBlocks (*fx, silence, blockSize);
    }

    // Takes the buffer by value, so the caller's input stays intact for comparison with the
    // returned output.
    juce::AudioSampleBuffer render (juce::AudioSampleBuffer b, int block = blockSize)
    {
        renderInBlocks (*fx, b, block);
        return b;
    }
};
} // namespace

//==============================================================================
TEST_F (ConvolutionFixture, UnitImpulseGivesTheInputSampleAlignedAtOneWetLevelInAndOutOfFades)
{
    load (makeUnitImpulse (4410));
    settle();
    ASSERT_TRUE (fx->isProcessingEnabled());

    // Rendered in blocks of 256 although the effect was prepared for 512, so smaller blocks must
    // not shift or break up the signal. The dry gain is at its default of -100 dB, which leaves
    // the wet signal alone in the output.
    const auto input = makeNoise (2, 8192, 3);
    const auto out = render (input, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), ConvolutionEffect::wetLevel * input.getSample (ch, i), 1.0e-5f) << ch << " " << i;

    // With a constant input the output is the wet gain itself: a fade out starts at that level
    // and falls linearly; the fade in ends at it, with no jump where the fade ends.
    const int f = fx->getFadeLength();
    set (ConvolutionEffect::ProcessInput, 0.0f);
    // Twice the fade length shows both the ramp and the silence after it. With f = 1323, sample
    // 661 has the gain 1 - 661 / 1323, about 0.5004, and sample 1323 is the first that must be
    // exactly zero.
    const auto fadeOut = render (makeConstant (2 * f, 1.0f));

    EXPECT_NEAR (fadeOut.getSample (0, 0), ConvolutionEffect::wetLevel, 1.0e-5f);
    EXPECT_NEAR (fadeOut.getSample (0, f / 2), ConvolutionEffect::wetLevel * (1.0f - (float) (f / 2) / (float) f), 1.0e-4f);
    EXPECT_EQ (fadeOut.getSample (0, f), 0.0f);

    set (ConvolutionEffect::ProcessInput, 1.0f);
    const auto fadeIn = render (makeConstant (4 * f, 1.0f));
    const float expectedMid = ConvolutionEffect::wetLevel * (float) (f / 2) / (float) f;

    EXPECT_NEAR (fadeIn.getSample (1, f / 2), expectedMid, 1.0e-4f);

    // Starts at the last sample of the ramp, which may still be one step of 1 / f short of the
    // end. The tolerance is therefore wider here than for the final sample below.
    for (int i = f - 1; i < 4 * f; ++i)
        ASSERT_NEAR (fadeIn.getSample (1, i), ConvolutionEffect::wetLevel, 1.0e-3f) << "the fade in ends at the wet level, sample " << i;

    EXPECT_NEAR (fadeIn.getSample (1, 4 * f - 1), ConvolutionEffect::wetLevel, 1.0e-5f);
}

TEST_F (ConvolutionFixture, OnlyTheRangeOfTheFileIsTheImpulseEvenWhereItPassesTheEnd)
{
    // A click at sample 300 of the file: the echo of an input click comes that far after its
    // range's start. An empty range is the whole file; an end past the file stops at its end.
    juce::AudioSampleBuffer ir (1, 4410);
    ir.clear();
    ir.setSample (0, 300, 1.0f);
    load (ir);

    struct Case
    {
        juce::Range<int> range;
        int echo;
    };

    // The echo is 300 minus the range's start: 300 - 100 = 200 and 300 - 250 = 50. The range from
    // 300 to 301 keeps the click alone, so it comes back with no delay. The last case returns to
    // the full file after that one-sample impulse.
    for (const auto& c : { Case { { 0, 0 }, 300 }, Case { { 100, 4410 }, 200 }, Case { { 250, 9000 }, 50 }, Case { { 300, 301 }, 0 }, Case { { 0, 4410 }, 300 } })
    {
        fx->setRange (c.range);
        settle();

        auto click = makeConstant (2048, 0.0f);
        click.setSample (0, 0, 1.0f);
        click.setSample (1, 0, 1.0f);
        const auto out = render (click, 256);

        // Only a strictly louder sample moves the index, so the first of equal peaks wins. Silent
        // output would also leave 0, which is why the level is checked besides the position.
        int loudest = 0;

        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, loudest)))
                loudest = i;

        const auto what = juce::String (c.range.getStart()) + " .. " + juce::String (c.range.getEnd());
        EXPECT_EQ (loudest, c.echo) << what;
        EXPECT_NEAR (out.getSample (0, loudest), ConvolutionEffect::wetLevel, 1.0e-3f) << what;
    }
}

TEST_F (ConvolutionFixture, AFadeOutLastsItsLengthThenClearsTheRingingTail)
{
    // 1323 samples are 30 ms at 44.1 kHz. The sample numbers further down rest on this value.
    EXPECT_EQ (fx->getFadeLength(), 1323);

    load (makeDecayingNoise (22050, 4));
    settle();

    render (makeNoise (2, 22050, 5));
    // The fade has to be reported at once, before a block has been rendered.
    set (ConvolutionEffect::ProcessInput, 0.0f);
    EXPECT_TRUE (fx->isFading());

    // The input is silent, so whatever is heard is the old tail under the fade's gain. In the
    // fade's last sample, 1322, that gain is about 1 / 1323: small, but not zero.
    const auto tail = render (makeConstant (4096, 0.0f));

    EXPECT_NE (tail.getSample (0, 1322), 0.0f) << "the tail still rings in the fade's last sample";

    for (int i = 1323; i < 4096; ++i)
        ASSERT_EQ (tail.getSample (0, i), 0.0f) << "dry only after the fade, sample " << i;

    // Switched on again, nothing of the old tail comes back.
    set (ConvolutionEffect::ProcessInput, 1.0f);
    // As long as the impulse itself, so any part of the old tail left in the convolvers would have
    // time to come out.
    const auto after = render (makeConstant (22050, 0.0f));
    EXPECT_EQ (after.getMagnitude (0, 22050), 0.0f);
}

TEST_F (ConvolutionFixture, HighCutChangeFadesOutRecalculatesAndFadesBackInDarker)
{
    load (makeDecayingNoise (13230, 6));
    settle();

    // Renders a click for as many samples as the impulse has, which captures the whole response.
    // The click is in the first channel, the one brightness reads.
    auto impulseResponse = [this] {
        auto b = makeConstant (13230, 0.0f);
        b.setSample (0, 0, 1.0f);
        return render (b);
    };

    // Skips the first 2000 samples and ends at 13000, inside the 13230 rendered, so the early part
    // does not weigh in the comparison.
    const double before = brightness (impulseResponse(), 2000, 11000);
    const int calculations = fx->getNumImpulseCalculations();

    // The three checks around this change depend on order: fading and switched off straight after
    // the call, and one more calculation with the wet signal back only after settle has rendered
    // blocks.
    set (ConvolutionEffect::HiCut, 1000.0f);
    EXPECT_TRUE (fx->isFading());
    EXPECT_FALSE (fx->isProcessingEnabled()) << "the wet signal fades out before the impulse changes";

    settle();
    EXPECT_EQ (fx->getNumImpulseCalculations(), calculations + 1);
    EXPECT_TRUE (fx->isProcessingEnabled());

    const double after = brightness (impulseResponse(), 2000, 11000);
    EXPECT_LT (after, 0.5 * before) << "the late reflections lose their highs";

    // Back at 20 kHz the filter is skipped: the response is the file's again.
    set (ConvolutionEffect::HiCut, 20000.0f);
    settle();
    EXPECT_NEAR (brightness (impulseResponse(), 2000, 11000), before, 1.0e-6 * before);
}

TEST_F (ConvolutionFixture, AReloadDuringARecalculationRestartsIt)
{
    // Long enough for the calculation (resampling both channels, two filter passes) to be caught
    // running.
    set (ConvolutionEffect::HiCut, 5000.0f);
    load (makeNoise (2, 48000 * 30, 7), 48000.0);
    settle();

    // Taken after the first load has settled, so that load's calculation is already part of the
    // count.
    const int calculations = fx->getNumImpulseCalculations();
    set (ConvolutionEffect::Damping, -3.0f);

    // Blocks must be rendered first, as the calculation waits for the fade out. If the second
    // change came before the calculation had started, the two would simply merge and no restart
    // would be tested.
    ASSERT_TRUE (renderUntil ([this] { return fx->isRecalculating(); }));
    set (ConvolutionEffect::Damping, -6.0f);

    settle();
    // Two changes add one to the count, so a run that is cut short is not counted, only the one
    // that finishes.
    EXPECT_EQ (fx->getNumImpulseCalculations(), calculations + 1) << "the first run was cut short";
    EXPECT_FALSE (fx->isReloadPending());
    EXPECT_TRUE (fx->isProcessingEnabled());
}

TEST_F (ConvolutionFixture, ImpulsesAreResampledToTheEngineRate)
{
    struct Case
    {
        double fileRate;
        int length, expected;
    };

    // The expected length is length * 44100 / fileRate without its fraction: 4800 gives 4410,
    // 10001 gives 9188.42 and so 9188, and 1000 samples at half the rate become 2000. At the
    // engine's own rate the length stays as it is.
    for (const auto& c : { Case { 48000.0, 4800, 4410 }, Case { 48000.0, 10001, 9188 }, Case { 22050.0, 1000, 2000 }, Case { 44100.0, 777, 777 } })
    {
        load (makeDecayingNoise (c.length, 2), c.fileRate);
        settle();
        EXPECT_EQ (fx->getImpulseLength(), c.expected) << c.fileRate << " " << c.length;
    }
}

TEST_F (ConvolutionFixture, TailsRunOnTheBackgroundThreadOrInlineWhenOffline)
{
    load (makeDecayingNoise (44100, 8));
    set (ConvolutionEffect::UseBackgroundThread, 1.0f);
    EXPECT_EQ (fx->getAttribute (ConvolutionEffect::UseBackgroundThread), 1.0f);
    settle();

    // A shorter impulse might not need the last tail stage, and the thread checks below would then
    // say nothing about it.
    ASSERT_GE (fx->getImpulseLength(), 3 * ConvolutionEffect::maxTailBlockSize) << "the impulse reaches the last stage";

    const auto background = render (makeNoise (2, 44100, 9));
    // An ASSERT, because the next line uses the pointer. Null stands for tails run by the
    // rendering thread.
    ASSERT_NE (fx->getLastTailThread (0), nullptr);
    EXPECT_EQ (fx->getLastTailThread (0)->getThreadName(), "Convolution Background Thread");
    EXPECT_EQ (fx->getLastTailThread (1)->getThreadName(), "Convolution Background Thread");

    fx->nonRealtimeStateChanged (true);
    // The reset drops what still rings from the render before, so the offline pass starts from
    // silence as the first one did after settle. Without it the sample by sample comparison would
    // include an old tail.
    fx->resetEffect();
    const auto offline = render (makeNoise (2, 44100, 9));
    EXPECT_EQ (fx->getLastTailThread (0), nullptr) << "offline the rendering thread runs the tails";

    // Both ways give the same convolution.
    fx->nonRealtimeStateChanged (false);
    fx->resetEffect();
    const auto again = render (makeNoise (2, 44100, 9));

    // A step of 7 keeps the number of checks down and shares no factor with the block size of 512,
    // so over the whole buffer every position within a block is still visited.
    for (int i = 0; i < 44100; i += 7)
    {
        ASSERT_NEAR (offline.getSample (0, i), background.getSample (0, i), 1.0e-5f) << i;
        ASSERT_NEAR (again.getSample (1, i), background.getSample (1, i), 1.0e-5f) << i;
    }
}

TEST_F (ConvolutionFixture, AnFftTypeChangeRebuildsTheConvolversWithTheirThreadAndReloads)
{
    load (makeDecayingNoise (44100, 8));
    set (ConvolutionEffect::UseBackgroundThread, 1.0f);
    settle();

    const auto before = render (makeNoise (2, 22050, 9));
    const int calculations = fx->getNumImpulseCalculations();

    // The new type needs new convolvers, which start empty: the impulse has to be calculated for
    // them again, and the background setting has to be carried over.
    set (ConvolutionEffect::FFTType, 1.0f);
    EXPECT_EQ (fx->getAttribute (ConvolutionEffect::FFTType), 1.0f);
    settle();
    EXPECT_EQ (fx->getNumImpulseCalculations(), calculations + 1);

    // Clears the convolvers so that both renders of the same noise begin from the same state.
    fx->resetEffect();
    const auto after = render (makeNoise (2, 22050, 9));
    ASSERT_NE (fx->getLastTailThread (0), nullptr) << "the new convolvers kept the background setting";

    // Every type sounds the same.
    for (int i = 0; i < 22050; i += 7)
        ASSERT_NEAR (after.getSample (0, i), before.getSample (0, i), 1.0e-5f) << i;
}

TEST_F (ConvolutionFixture, DestroyingWhileTheImpulseIsComputedStopsBothThreadsQuickly)
{
    set (ConvolutionEffect::UseBackgroundThread, 1.0f);
    set (ConvolutionEffect::HiCut, 3000.0f);
    load (makeNoise (2, 48000 * 30, 12), 48000.0);
    // Makes sure the destructor meets a running calculation and not one that is still waiting for
    // its fade out.
    ASSERT_TRUE (renderUntil ([this] { return fx->isRecalculating(); }));

    const auto start = Clock::now();
    // Destroys the effect and leaves fx null, so no fixture helper that uses it may be called
    // after this line.
    fx.reset();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);

    // A destructor that let the calculation over 30 seconds of stereo audio run to its end could
    // exceed this limit; it has to interrupt the work.
    EXPECT_LT (elapsed.count(), 1000);
}

TEST_F (ConvolutionFixture, MissingOrEmptyFilesKeepTheEffectDry)
{
    // At 0 dB the dry signal passes at unity gain, so the output can be compared directly with the
    // input.
    set (ConvolutionEffect::DryGain, 0.0f);

    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (writeWav (empty, juce::AudioSampleBuffer (2, 0), rate, 32));

    for (const auto& path : { folder.getChildFile ("missing.wav").getFullPathName(), empty.getFullPathName(), juce::String() })
    {
        // The path is set directly, as load would write a valid file first. The effect is then
        // prepared again, which must not switch the wet signal on with no impulse there.
        fx->setLoadedFile (path);
        fx->prepareToPlay (rate, blockSize);
        settle();

        EXPECT_FALSE (fx->isProcessingEnabled()) << path;
        EXPECT_EQ (fx->getImpulseLength(), 0) << path;

        const auto input = makeNoise (2, 4096, 13);
        const auto out = render (input);

        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (out.getSample (0, i), input.getSample (0, i), 1.0e-5f) << path << " " << i;
    }
}

TEST_F (ConvolutionFixture, ARateTooFarFromTheEnginesIsRefusedAndThePreviousImpulseStays)
{
    load (makeUnitImpulse (4410));
    settle();
    ASSERT_EQ (fx->getImpulseLength(), 4410);

    struct Case
    {
        const char* name;
        double fileRate;
        int length;
    };

    // Headers that lie about the rate: 1 Hz (the 40 kB file would make 882 million samples),
    // 100 Hz (a ratio of 441), and an honest rate whose resampled length is beyond the limit.
    const Case cases[] = {
        { "1 Hz", 1.0, 20000 },
        { "100 Hz", 100.0, 2000 },
        { "too long once resampled", 22050.0, ConvolutionEffect::maxImpulseLength / 2 + 1000 },
    };

    // In the last case the file itself is within the limit: half the maximum plus 1000 samples
    // doubles to about 2000 above it. The check has to look at the length after resampling.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Opened before the load and kept past settle, so the message is caught whether it comes
        // from the load or from the later calculation. A new capture for each file keeps an
        // earlier message from satisfying the check.
        ScopedLogCapture log;
        load (makeDecayingNoise (c.length, 3), c.fileRate);
        settle();

        EXPECT_EQ (fx->getImpulseLength(), 4410) << "the previous impulse stays";
        EXPECT_TRUE (fx->isProcessingEnabled()) << "and plays again";
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("is not loaded")) << log.lines.joinIntoString ("\n");

        // Still the unit impulse: the wet signal is the input at the wet level.
        const auto input = makeNoise (2, 2048, 5);
        const auto out = render (input);

        for (int i = 0; i < 2048; i += 11)
            ASSERT_NEAR (out.getSample (0, i), input.getSample (0, i) * ConvolutionEffect::wetLevel, 1.0e-3f) << i;
    }

    // The result is the reason for a refusal, and an empty string means the size is accepted. From
    // 8 to 192 kHz the ratio is 24, so 1000 samples become 24000. NaN needs its own case because
    // comparisons with it are false, and a plain test for "too large" would let it through.
    EXPECT_TRUE (ConvolutionEffect::checkImpulseSize (44100, 48000.0, 44100.0).isEmpty());
    EXPECT_TRUE (ConvolutionEffect::checkImpulseSize (1000, 8000.0, 192000.0).isEmpty()) << "8 kHz into 192 kHz is fine";
    EXPECT_FALSE (ConvolutionEffect::checkImpulseSize (1000, std::numeric_limits<double>::quiet_NaN(), 44100.0).isEmpty());
}

TEST_F (ConvolutionFixture, AnImpulseHoldingSamplesThatAreNotNumbersIsRefusedAndThePreviousImpulseStays)
{
    load (makeUnitImpulse (4410));
    settle();
    ASSERT_EQ (fx->getImpulseLength(), 4410);

    // One bad sample of a float file would turn every output sample after it into NaN for good,
    // and the host's mix with it.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        ScopedLogCapture log;
        auto ir = makeDecayingNoise (3000, 7);
        // A single sample in the second channel is bad, so a check of the first channel or of the
        // opening samples would miss it.
        ir.setSample (1, 1234, bad);
        load (ir);
        settle();

        EXPECT_EQ (fx->getImpulseLength(), 4410) << "the previous impulse stays";
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("is not loaded")) << log.lines.joinIntoString ("\n");

        const auto input = makeNoise (2, 8192, 5);
        // Much longer than the refused impulse of 3000 samples, so the bad value at 1234 would
        // have reached the output if it had been used.
        const auto out = render (input);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 8192; ++i)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << ch << " " << i;
                ASSERT_NEAR (out.getSample (ch, i), input.getSample (ch, i) * ConvolutionEffect::wetLevel, 1.0e-3f) << ch << " " << i;
            }
    }
}

TEST_F (ConvolutionFixture, AResetAndAnOfflineSwitchThatFindTheLockTakenHappenInTheNextBlock)
{
    load (makeDecayingNoise (44100, 8));
    set (ConvolutionEffect::UseBackgroundThread, 1.0f);
    settle();

    render (makeNoise (2, 22050, 9)); // the tail rings now
    // Shows that the background thread is in use before the switch; otherwise the null thread at
    // the end would prove nothing.
    ASSERT_NE (fx->getLastTailThread (0), nullptr);

    std::atomic<bool> held { false }, release { false };
    // Takes the effect's lock and keeps it until released, playing the part of another thread that
    // is busy with the effect.
    std::thread holder ([&] {
        const juce::ScopedLock sl (fx->getEffectLock());
        held = true;

        while (! release.load())
            std::this_thread::yield();
    });

    // Waits until the lock is really taken. Without this the two calls below could run first and
    // find it free.
    while (! held.load())
        std::this_thread::yield();

    // The audio thread asks while the lock is taken (as during an impulse swap).
    fx->nonRealtimeStateChanged (true);
    // Both calls must return without the lock and leave their work for later. If either one waited
    // for it, release would never be set and the test would hang.
    fx->resetEffect();
    release = true;
    holder.join();

    // The first block that gets the lock forgets the tail and runs tails inline from then on.
    const auto silence = render (makeConstant (4096, 0.0f));
    EXPECT_LT (silence.getMagnitude (0, 0, 4096), 1.0e-6f) << "the ringing tail was forgotten";

    // Sound has to pass through again, for long enough to start new tail jobs, before the last
    // tail thread can tell where they ran.
    render (makeNoise (2, 22050, 9));
    EXPECT_EQ (fx->getLastTailThread (0), nullptr) << "offline tails run on the rendering thread";
    fx->nonRealtimeStateChanged (false);
}

TEST_F (ConvolutionFixture, PredelayDelaysTheWetSignalUpTo4095Samples)
{
    load (makeUnitImpulse (64));

    struct Case
    {
        float ms;
        int samples;
    };

    // 10 ms at 44.1 kHz is 441 samples; a second would be 44,100 and stops at the line's end.
    for (const auto& c : { Case { 10.0f, 441 }, Case { 1000.0f, 4095 }, Case { -5.0f, 0 } })
    {
        set (ConvolutionEffect::Predelay, c.ms);
        EXPECT_EQ (fx->getAttribute (ConvolutionEffect::Predelay), c.ms);
        settle();
        // Empties the delay line and the convolvers, so the click below is the only sound in them.
        fx->resetEffect();

        auto b = makeConstant (8192, 0.0f);
        b.setSample (0, 100, 1.0f);
        const auto out = render (b);

        // The click enters at sample 100, so the longest delay puts it at 4195, well inside the
        // 8192 rendered. The magnitude check then shows that no louder copy appears elsewhere in
        // the channel.
        EXPECT_NEAR (out.getSample (0, 100 + c.samples), ConvolutionEffect::wetLevel, 1.0e-5f) << c.ms;
        EXPECT_NEAR (out.getMagnitude (0, 0, 8192), ConvolutionEffect::wetLevel, 1.0e-5f) << c.ms;
    }
}

TEST_F (ConvolutionFixture, AttributesAndStateTree)
{
    struct Case
    {
        int index;
        float defaultValue;
    };

    for (const auto& c : { Case { ConvolutionEffect::DryGain, -100.0f }, Case { ConvolutionEffect::WetGain, 0.0f }, Case { ConvolutionEffect::Latency, 0.0f },
                           Case { ConvolutionEffect::ImpulseLength, 1.0f }, Case { ConvolutionEffect::ProcessInput, 1.0f },
                           Case { ConvolutionEffect::UseBackgroundThread, 0.0f }, Case { ConvolutionEffect::Predelay, 0.0f },
                           Case { ConvolutionEffect::HiCut, 20000.0f }, Case { ConvolutionEffect::Damping, 0.0f }, Case { ConvolutionEffect::FFTType, 0.0f },
                           Case { 10, 1.0f } })
    {
        EXPECT_EQ (fx->getDefaultValue (c.index), c.defaultValue) << c.index;
        EXPECT_EQ (fx->getAttribute (c.index), c.defaultValue) << "a new effect reads its defaults, " << c.index;
    }

    const auto irFile = folder.getChildFile ("state.wav");
    ASSERT_TRUE (writeWav (irFile, makeDecayingNoise (2000, 1), rate, 32));
    fx->setLoadedFile (irFile.getFullPathName());
    fx->setRange ({ 100, 1500 });

    set (ConvolutionEffect::DryGain, -6.0f);
    set (ConvolutionEffect::WetGain, -12.0f);
    set (ConvolutionEffect::Predelay, 20.0f);
    set (ConvolutionEffect::HiCut, 8000.0f);
    set (ConvolutionEffect::Damping, -10.0f);
    set (ConvolutionEffect::ProcessInput, 0.0f);
    // NaN must leave the -6 set above in place, which is what the exported tree is checked for.
    set (ConvolutionEffect::DryGain, std::numeric_limits<float>::quiet_NaN());

    const auto tree = fx->exportAsValueTree();
    EXPECT_NEAR ((double) tree.getProperty ("DryGain"), -6.0, 1.0e-4);

    ConvolutionEffect restored (&mc, "restored");
    restored.restoreFromValueTree (tree);

    for (int i = 0; i < ConvolutionEffect::numParameters; ++i)
        EXPECT_NEAR (restored.getAttribute (i), fx->getAttribute (i), 1.0e-4f) << restored.getParameterId (i).toString();

    EXPECT_EQ (restored.getFileReferenceString(), fx->getFileReferenceString());
    EXPECT_EQ (restored.getRange(), juce::Range<int> (100, 1500));

    // A bare tree: "Predelay", "HiCut" and "FFTType" take their defaults, the rest 0.
    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "Convolution", nullptr);
    bare.setProperty ("ID", "bare", nullptr);
    // Restored into an effect that already holds other values, so absent properties must overwrite
    // them: the high cut goes from 8000 back to 20000 and the wet gain from -12 to 0. ProcessInput
    // ends at 0 here although a new effect starts with 1.
    restored.restoreFromValueTree (bare);

    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::HiCut), 20000.0f);
    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::WetGain), 0.0f);
    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::ProcessInput), 0.0f);
    EXPECT_EQ (restored.getFileReferenceString(), juce::String());
}

//==============================================================================
class ConvolutionRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (ConvolutionRender, RenderingAllocatesNothingAndStaysFinite)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-convolution-render" };
    juce::ScopedNoDenormals noDenormals;
    const auto setup = GetParam();

    const auto file = folder.getChildFile ("ir.wav");
    ASSERT_TRUE (writeWav (file, makeDecayingNoise (30000, 3), 44100.0, 32));

    ConvolutionEffect fx (&mc, "conv");
    fx.setAttribute (ConvolutionEffect::DryGain, -6.0f, juce::dontSendNotification);
    fx.setAttribute (ConvolutionEffect::Predelay, 5.0f, juce::dontSendNotification);
    fx.prepareToPlay (setup.sampleRate, setup.blockSize);
    fx.setLoadedFile (file.getFullPathName());

    auto b = makeNoise (2, setup.blockSize);
    const auto end = Clock::now() + std::chrono::seconds (10);

    // Renders until the impulse is in place, so that loading and its allocations are over before
    // anything is counted. Running into the deadline is caught by the ASSERT after the loop.
    while ((fx.isReloadPending() || fx.isFading()) && Clock::now() < end)
    {
        renderBlock (fx, b);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ASSERT_TRUE (fx.isProcessingEnabled());

    // Long enough for tail jobs of the last stage; a fade out (with its clearing) and a fade in
    // happen on the way.
    const int numBlocks = (int) (setup.sampleRate * 0.5) / setup.blockSize + 1;
    int64_t allocations = 0, lockWaits = 0;
    bool finite = true;

    for (int block = 0; block < 3 * numBlocks; ++block)
    {
        if (block == numBlocks)
            fx.setAttribute (ConvolutionEffect::ProcessInput, 0.0f, juce::dontSendNotification);

        if (block == 2 * numBlocks)
            fx.setAttribute (ConvolutionEffect::ProcessInput, 1.0f, juce::dontSendNotification);

        b = makeNoise (2, setup.blockSize, block);

        {
            // Covers the render call alone. Changing the attribute, making the noise and
            // dispatching messages stay outside, since what they allocate is not the effect's
            // rendering.
            AllocationGuard guard;
            renderBlock (fx, b);
            allocations += guard.getNumAllocations();
            lockWaits += guard.getNumLockWaits();
        }

        dispatchPendingMessages();
        // Collected over all blocks and checked once at the end, so one bad block is enough to
        // fail the test.
        finite = finite && allSamplesFiniteAndNormal (b);
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (lockWaits, 0);
    EXPECT_TRUE (finite);
}

INSTANTIATE_TEST_SUITE_P (Setups, ConvolutionRender, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());
