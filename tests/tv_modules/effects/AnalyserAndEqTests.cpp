/*
 * Tests the analyser and the curve EQ for exact output, state restoring and use from several
 * threads at once. Both effects write audio into a ring buffer that a display reads under a
 * try-lock; a resize that cannot get the lock is retried on the message loop, so such tests pump
 * messages before they check the size. The EQ's attributes form one flat list of five per band,
 * and the same numbering names the Band properties of its value tree. Filter curves are measured
 * by rendering an impulse and transforming it at single frequencies. The threaded tests record
 * what they see in flags and counters and assert once the other thread has stopped.
 */
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestMainController.h"
#include "tv_modules/effects/AnalyserEffect.h"
#include "tv_modules/effects/CurveEq.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <limits>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** The magnitude in dB at f of an impulse response (a direct DFT, exact for a decayed response). */
double magnitudeDbAt (const float* h, int n, double f, double sampleRate)
{
    // Evaluates the transform at any frequency, not just at bin centres. The response must have
    // died away within n samples, since whatever comes later is missing from the sum.
    std::complex<double> sum;

    for (int i = 0; i < n; ++i)
        sum += (double) h[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f * (double) i / sampleRate);

    return 20.0 * std::log10 (std::abs (sum));
}

/** The magnitude in dB at f of a biquad's coefficients (b0 b1 b2 a1 a2, a0 = 1). */
double responseDbAt (const juce::IIRCoefficients& c, double f, double sampleRate)
{
    // z1 stands for a delay of one sample at this frequency and z2 for two. The response is then
    // the numerator polynomial divided by the denominator, both evaluated at these values.
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / sampleRate);
    const auto z2 = z1 * z1;
    const auto* k = c.coefficients;
    return 20.0 * std::log10 (std::abs ((double) k[0] + (double) k[1] * z1 + (double) k[2] * z2) / std::abs (1.0 + (double) k[3] * z1 + (double) k[4] * z2));
}

struct CurveEqTest : public ::testing::Test
{
    // The order matters: eq receives the controller's address, so mc has to be constructed before
    // it and destroyed after it.
    TestMainController mc;
    CurveEq eq { &mc, "eq" };
    // Flushes denormals on the test's own thread for as long as the fixture lives; other threads
    // need their own setting.
    juce::ScopedNoDenormals noDenormals;

    /** A tree with n bands whose band properties are given as (index, value) pairs. */
    static juce::ValueTree makeTree (int numFilters, std::initializer_list<std::pair<int, double>> bandValues)
    {
        juce::ValueTree v ("Processor");
        v.setProperty ("Type", "CurveEq", nullptr);
        v.setProperty ("ID", "eq", nullptr);
        v.setProperty ("NumFilters", numFilters, nullptr);

        // The index counts through the bands, five properties each, so Band6 is band 1's
        // frequency. Indices that are not listed stay absent from the tree, which the restore
        // tests rely on.
        for (const auto& [index, value] : bandValues)
            v.setProperty ("Band" + juce::String (index), value, nullptr);

        return v;
    }

    // Sets an attribute by its flat index, band * 5 + parameter.
    void set (int index, float value) { eq.setAttribute (index, value, juce::dontSendNotification); }
};
} // namespace

//==============================================================================
TEST (AnalyserEffect, HoldsTwoChannelsOf8192AndPassesTheAudioUnchanged)
{
    TestMainController mc;
    AnalyserEffect fx (&mc, "analyser");

    EXPECT_EQ (fx.getAttribute (AnalyserEffect::BufferSize), 8192.0f);
    EXPECT_EQ (fx.getAttribute (AnalyserEffect::PreviewType), 1.0f);
    EXPECT_EQ (fx.getAttribute (7), -1.0f);
    EXPECT_EQ (fx.getDefaultValue (AnalyserEffect::BufferSize), 1.0f);
    EXPECT_EQ (fx.getAnalyserBuffer().getReadBuffer().getNumChannels(), 2);
    EXPECT_EQ (fx.getAnalyserBuffer().getReadBuffer().getNumSamples(), 8192);

    fx.prepareToPlay (44100.0, 512);

    // The values include one far outside any preview type; whatever is set, the audio path must
    // not change.
    for (const float previewType : { 0.0f, 2.0f, 1.0e9f })
    {
        fx.setAttribute (AnalyserEffect::PreviewType, previewType, juce::dontSendNotification);
        const auto input = makeNoise (2, 512 * 4, (int) previewType);
        // Rendering works in place, so the input is kept apart for the comparison.
        auto output = input;
        renderInBlocks (fx, output, 512);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (0, std::memcmp (input.getReadPointer (ch), output.getReadPointer (ch), sizeof (float) * 2048)) << "bit-identical, " << previewType;
    }

    // A block longer than the ring keeps its first ring-size samples.
    fx.setAttribute (AnalyserEffect::BufferSize, 1024.0f, juce::dontSendNotification);
    // 1500 samples meet a ring of 1024. Finding sample 1023 at index 1023 shows that writing began
    // at 0 after the resize and stopped when the ring was full, which brings the position back to
    // 0.
    auto block = makeNoise (2, 1500, 7);
    fx.applyEffect (block, 0, 1500);
    EXPECT_EQ (fx.getAnalyserBuffer().getReadBuffer().getSample (1, 1023), block.getSample (1, 1023));
    EXPECT_EQ (fx.getAnalyserBuffer().getWritePosition(), 0);
}

TEST (AnalyserEffect, ResizeWhileADisplayReadsCompletesLaterOnTheMessageLoop)
{
    ASSERT_TRUE (isMessageThread());

    TestMainController mc;
    AnalyserEffect fx (&mc, "analyser");

    {
        // Plays the part of a display that is drawing. The inner scope matters: the lock has to be
        // released at its end, or the retried resize below could never succeed.
        TryOnlyReadWriteLock::ScopedTryReadLock display (fx.getAnalyserBuffer().getLock());
        fx.setAttribute (AnalyserEffect::BufferSize, 4096.0f, juce::dontSendNotification);
        EXPECT_EQ (fx.getAttribute (AnalyserEffect::BufferSize), 8192.0f) << "not while the display holds the ring";
    }

    // The size changes only when the message loop runs the retry, so the test pumps it and does
    // not read the attribute straight away.
    EXPECT_TRUE (pumpUntil ([&] { return fx.getAttribute (AnalyserEffect::BufferSize) == 4096.0f; }));
    EXPECT_EQ (fx.getAnalyserBuffer().getReadBuffer().getNumSamples(), 4096);
}

TEST (AnalyserEffect, StateRoundTripAndMissingProperties)
{
    TestMainController mc;
    AnalyserEffect fx (&mc, "analyser");
    fx.setAttribute (AnalyserEffect::BufferSize, 2048.0f, juce::dontSendNotification);
    fx.setAttribute (AnalyserEffect::PreviewType, 2.7f, juce::dontSendNotification);

    const auto tree = fx.exportAsValueTree();
    EXPECT_EQ ((double) tree["BufferSize"], 2048.0);
    // The preview type is cut to a whole number, so 2.7 is saved as 2.
    EXPECT_EQ ((double) tree["PreviewType"], 2.0);

    AnalyserEffect restored (&mc, "analyser2");
    restored.restoreFromValueTree (tree);
    EXPECT_EQ (restored.getAttribute (AnalyserEffect::BufferSize), 2048.0f);
    EXPECT_EQ (restored.getAttribute (AnalyserEffect::PreviewType), 2.0f);

    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "Analyser", nullptr);
    // A tree without the two properties does not keep the earlier values: the ring goes from 2048
    // samples to 0.
    restored.restoreFromValueTree (bare);
    EXPECT_EQ (restored.getAttribute (AnalyserEffect::BufferSize), 0.0f);

    auto b = makeNoise (2, 512);
    restored.applyEffect (b, 0, 512); // an empty ring takes nothing and never crashes
}

TEST (AnalyserEffect, DisplaysAndResizesWhileTheAudioThreadWrites)
{
    // The audio thread writes while the message thread draws and resizes.
    TestMainController mc;
    AnalyserEffect fx (&mc, "analyser");
    fx.prepareToPlay (44100.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // No assertion may leave the test between here and the join, because destroying a running
    // std::thread ends the process.
    std::thread audio ([&] {
        auto b = makeNoise (2, 256);

        while (running.load())
        {
            fx.applyEffect (b, 0, 256);
            ++blocks;
        }
    });

    // Collected in flags and checked after the join. They belong to this thread alone and need no
    // atomics.
    bool sameShape = true, positionInside = true;
    int i = 0;
    // The deadline only limits the wait for a slow writer; the 200 resizes are made in any case.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    // Until both sides have had many turns (the writer may start late).
    for (; i < 200 || (blocks.load() < 200 && juce::Time::getMillisecondCounter() < deadline); ++i)
    {
        // Cycles through 512, 1024, 2048, 4096 and 8192. The writer may hold the ring at that
        // moment, in which case the change has to wait.
        fx.setAttribute (AnalyserEffect::BufferSize, (float) (512 << (i % 5)), juce::dontSendNotification);

        // Lives until the end of the loop body, so the next resize starts without this reader's
        // lock.
        TryOnlyReadWriteLock::ScopedTryReadLock display (fx.getAnalyserBuffer().getLock());

        // A display may draw samples while a block is written (a torn frame, by design); what
        // the lock guards is the ring's shape, which must never change under a reader.
        if (display.ownsLock())
        {
            const auto& ring = fx.getAnalyserBuffer().getReadBuffer();
            const int size = ring.getNumSamples();
            // Gives the audio thread a chance to run between the two size readings while the lock
            // is held.
            std::this_thread::yield();
            sameShape = sameShape && ring.getNumSamples() == size && ring.getNumChannels() == 2;
            // The position must lie inside the ring; jmax allows position 0 for an empty one.
            positionInside = positionInside && fx.getAnalyserBuffer().getWritePosition() < juce::jmax (1, size);
        }
    }

    running = false;
    audio.join();

    // The last request wins, once the message loop has run any retried resize.
    EXPECT_TRUE (pumpUntil ([&] { return fx.getAttribute (AnalyserEffect::BufferSize) == (float) (512 << ((i - 1) % 5)); }));
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (sameShape);
    EXPECT_TRUE (positionInside);
}

//==============================================================================
TEST_F (CurveEqTest, AttributesAreAddressedByBand)
{
    eq.restoreFromValueTree (makeTree (3, {}));
    ASSERT_EQ (eq.getNumFilterBands(), 3);
    EXPECT_EQ (eq.getNumAttributes(), 15);

    // Index 7 is 1 * 5 + 2, the third parameter of the second band.
    set (7, 2.5f);
    EXPECT_EQ (eq.getAttribute (7), 2.5f) << "band 1's Q";
    EXPECT_EQ (eq.getAttribute (2), 0.3f) << "band 0 keeps its Q (0 in the tree, limited to 0.3)";
    EXPECT_EQ (eq.getParameterId (7).toString(), "Q");

    // 15 is one past the last of the 15 attributes and -1 is below the first. Writes to them are
    // ignored and reads give 0.
    set (15, 5.0f);
    set (-1, 5.0f);
    EXPECT_EQ (eq.getAttribute (15), 0.0f);
    EXPECT_EQ (eq.getAttribute (-1), 0.0f);

    struct Case
    {
        int parameter;
        float value, readBack;
    };

    // Gain stops at -100 dB at the bottom; at the top a linear factor of 18 is 20 * log10 (18) =
    // 25.105 dB. Frequency stays within 20 to 20000 Hz, the enable switch flips at 0.5, and a
    // fractional type is cut, so 4.7 selects 4.
    const Case cases[] = {
        { CurveEq::Gain, 6.0f, 6.0f },
        { CurveEq::Gain, -100.0f, -100.0f },
        { CurveEq::Gain, -140.0f, -100.0f },
        { CurveEq::Gain, 1.0e9f, 25.105f }, // the filter's factor limit of 18
        { CurveEq::Freq, 0.0f, 20.0f },
        { CurveEq::Freq, 1.0e9f, 20000.0f },
        { CurveEq::Enabled, 0.49f, 0.0f },
        { CurveEq::Enabled, 0.5f, 1.0f },
        { CurveEq::Type, 4.7f, 4.0f },
    };

    for (const auto& c : cases)
    {
        // Adding 5 addresses band 1, so a mix-up between band and parameter would be noticed.
        set (5 + c.parameter, c.value);
        EXPECT_NEAR (eq.getAttribute (5 + c.parameter), c.readBack, 1.0e-3f) << c.parameter << " " << c.value;
    }
}

TEST_F (CurveEqTest, AttributesReadAndWrittenWhileARestoreReplacesTheBandsAreSafe)
{
    eq.restoreFromValueTree (makeTree (4, {}));
    std::atomic<bool> restoring { true };

    // A preset restore on another thread replaces the band list again and again while the host
    // reads and writes band attributes here.
    std::thread restorer ([&] {
        // The band count runs through 1 to 8 again and again. The last pass has i = 199, and 1 +
        // 199 % 8 = 8 is the count expected at the end.
        for (int i = 0; i < 200; ++i)
            eq.restoreFromValueTree (makeTree (1 + i % 8, { { 1, 1000.0 + i } }));

        restoring = false;
    });

    bool finite = true;

    while (restoring.load())
    {
        // Covers eight bands although fewer may exist at the moment, so reads and writes past the
        // current list are part of the test.
        for (int index = 0; index < 8 * CurveEq::numBandParameters; ++index)
        {
            set (index, index % CurveEq::numBandParameters == CurveEq::Freq ? 2000.0f : 0.5f);
            finite = finite && std::isfinite (eq.getAttribute (index));
        }

        // Band 3 is missing whenever the list holds fewer than four bands, so the editor's query
        // has to cope with that as well.
        eq.getCoefficients (3);
    }

    restorer.join();
    EXPECT_TRUE (finite);
    EXPECT_EQ (eq.getNumFilterBands(), 8);
    // Lets the message loop handle whatever is still queued while the effect exists.
    pumpFor (10);
}

TEST_F (CurveEqTest, EditsRestoresAndRateChangesDuringPlaybackNeverReachTheAudioTorn)
{
    // The audio thread renders blocks of 1 to 256 under the engine's audio lock and moves a
    // band as host automation would, while the message thread moves every band, adds and removes
    // bands, restores presets and changes the rate: every sample stays finite and bounded, and
    // the blocks allocate nothing.
    eq.prepareToPlay (44100.0, 256);
    eq.restoreFromValueTree (makeTree (4, { { 0, 6.0 }, { 1, 500.0 }, { 2, 2.0 }, { 3, 1.0 }, { 4, 4.0 } }));

    const auto noise = makeNoise (2, 256, 9);
    // Allocated once out here; the callback only wraps its channel pointers in a view of the
    // current length, so the blocks need no memory of their own.
    juce::AudioSampleBuffer b (2, 256);
    std::atomic<bool> bounded { true };
    std::atomic<int64_t> allocations { 0 };
    int block = 0;

    SimulatedAudioThread audio (
        mc,
        [&] {
            // 37 and 256 share no factor, so 256 successive blocks visit every length from 1 to
            // 256 once.
            const int n = 1 + (block * 37) % 256;
            float* channels[2] = { b.getWritePointer (0), b.getWritePointer (1) };
            juce::AudioSampleBuffer view (channels, 2, n);
            view.copyFrom (0, 0, noise, 0, 0, n);
            view.copyFrom (1, 0, noise, 1, 0, n);

            {
                // Limited to the attribute change and the rendering, so the copying before and the
                // checks after do not count.
                AllocationGuard guard;
                eq.setAttribute (CurveEq::Freq, 100.0f + (float) (block % 50) * 300.0f, juce::dontSendNotification);
                renderBlock (eq, view);
                allocations += guard.getNumAllocations();
            }

            // The condition is written as "not below the bound" because a NaN fails every
            // comparison and would pass a plain "above the bound" check.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    if (! (std::abs (view.getSample (ch, i)) < 1.0e12f))
                        bounded = false;

            ++block;
        },
        SimulatedAudioThread::locked());

    const double rates[] = { 8000.0, 44100.0, 96000.0, 192000.0 };
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    // At least 400 rounds of edits, and more until the audio thread has rendered 400 blocks or ten
    // seconds are over.
    for (int i = 0; i < 400 || (audio.getNumBlocks() < 400 && juce::Time::getMillisecondCounter() < deadline); ++i)
    {
        for (int index = 0; index < 8 * CurveEq::numBandParameters; ++index)
        {
            const int parameter = index % CurveEq::numBandParameters;
            // Ordered like the band parameters: gain from -20 to 19 dB, frequency from 20 to 20019
            // Hz (slightly above the limit), Q from 0.3 to 9.3, enabled, and then each filter type
            // in turn.
            const float values[] = { (float) ((i * 7 + index) % 40) - 20.0f, 20.0f + (float) ((i * 997 + index * 131) % 20000), 0.3f + (float) ((i + index) % 10),
                                     1.0f, (float) ((i + index) % CurveEq::numFilterTypes) };
            set (index, values[parameter]);
        }

        // Bands are added more often than removed. The restores on every 29th round set the list
        // back to between 1 and 6 bands and so keep it from growing without end.
        if (i % 7 == 0)
            eq.addBand (200.0 + 50.0 * (i % 100), (double) (i % 24) - 12.0);

        if (i % 11 == 0 && eq.getNumFilterBands() > 6)
            eq.removeBand (i % eq.getNumFilterBands());

        if (i % 29 == 0)
            eq.restoreFromValueTree (makeTree (1 + i % 6, { { 0, 12.0 }, { 1, 19000.0 }, { 2, 9.0 }, { 3, 1.0 }, { 4, (double) (i % 6) } }));

        // The rates include 8000 Hz, where many of the band frequencies lie above half the sample
        // rate and the filter design still has to give bounded output.
        if (i % 43 == 0)
            eq.prepareToPlay (rates[(i / 43) % 4], 256);

        // Asks for bands 0 to 7 whether or not they exist at that moment.
        eq.getCoefficients (i % 8);
        dispatchPendingMessages();
    }

    // The audio callback uses local variables by reference, so it has to stop before they are read
    // here or go out of scope.
    audio.stop();
    EXPECT_GT (audio.getNumBlocks(), 0);
    EXPECT_TRUE (bounded.load());
    EXPECT_EQ (allocations.load(), 0);
}

TEST_F (CurveEqTest, RestoresBandsAndTheAnalyserFromTheTree)
{
    // Ten values make two complete bands: indices 0 to 4 belong to the first and 5 to 9 to the
    // second, which is disabled.
    auto tree = makeTree (2, { { 0, 3.0 }, { 1, 500.0 }, { 2, 2.0 }, { 3, 1.0 }, { 4, 4.0 }, { 5, -6.0 }, { 6, 8000.0 }, { 7, 0.7 }, { 8, 0.0 }, { 9, 3.0 } });
    tree.setProperty ("FFTEnabled", true, nullptr);
    eq.restoreFromValueTree (tree);

    ASSERT_EQ (eq.getNumFilterBands(), 2);
    const float expected[] = { 3.0f, 500.0f, 2.0f, 1.0f, 4.0f, -6.0f, 8000.0f, 0.7f, 0.0f, 3.0f };

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (eq.getAttribute (i), expected[i], 1.0e-4f) << "Band" << i;

    // The spectrum analyser's ring has its full size only while the analyser is on; after the
    // second restore below it holds 0 samples.
    EXPECT_EQ (eq.getFFTBuffer().getCurrentSize(), 16384);

    const auto saved = eq.exportAsValueTree();
    EXPECT_EQ ((int) saved["NumFilters"], 2);
    EXPECT_TRUE ((bool) saved["FFTEnabled"]);
    EXPECT_NEAR ((double) saved["Band6"], 8000.0, 1.0e-3);
    // Two bands write Band0 to Band9, so no property from a larger list may appear.
    EXPECT_FALSE (saved.hasProperty ("Band10"));

    // Missing band properties set 0: a frequency of 0 becomes 20 Hz; no analyser.
    eq.restoreFromValueTree (makeTree (1, {}));
    EXPECT_EQ (eq.getNumFilterBands(), 1);
    EXPECT_EQ (eq.getAttribute (CurveEq::Freq), 20.0f);
    EXPECT_EQ (eq.getFFTBuffer().getCurrentSize(), 0);
    EXPECT_FALSE ((bool) eq.exportAsValueTree()["FFTEnabled"]);
}

TEST_F (CurveEqTest, PeakBandMatchesTheToolkitsPeakFilter)
{
    constexpr double sampleRate = 44100.0;
    eq.prepareToPlay (sampleRate, 512);
    eq.addBand (1000.0, 6.0);
    set (CurveEq::Q, 1.0f);
    // addBand was given only a frequency and a gain, so the type is the EQ's own choice; the
    // reference below is valid for a peak only.
    ASSERT_EQ (eq.getAttribute (CurveEq::Type), (float) CurveEq::Peak);

    // Settle the 15 ms glide, then measure the impulse response.
    juce::AudioSampleBuffer silence (2, 512);
    silence.clear();

    // Eight blocks are 4096 samples, about 93 ms, which is more than six glide times. An impulse
    // sent earlier would meet changing coefficients and have no single response.
    for (int i = 0; i < 8; ++i)
        renderBlock (eq, silence);

    constexpr int n = 8192;
    juce::AudioSampleBuffer impulse (2, n);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    renderInBlocks (eq, impulse, 512);

    // JUCE expects the peak's gain as a linear factor, so 6 dB is passed as roughly 2.
    auto reference = juce::dsp::IIR::Coefficients<double>::makePeakFilter (sampleRate, 1000.0, 1.0, juce::Decibels::decibelsToGain (6.0));

    // Takes in the centre, both slopes and the far ends, so an error in width shows as well as one
    // in gain.
    for (const double f : { 100.0, 500.0, 1000.0, 2000.0, 8000.0 })
    {
        const double expected = juce::Decibels::gainToDecibels (reference->getMagnitudeForFrequency (f, sampleRate));

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (magnitudeDbAt (impulse.getReadPointer (ch), n, f, sampleRate), expected, 0.05) << f << " Hz, channel " << ch;
    }

    // A band from a preset sounds as stored from its first block, without gliding in.
    CurveEq restored (&mc, "restored");
    restored.prepareToPlay (sampleRate, 512);
    // Restored after prepareToPlay and measured at once, with no settling blocks. A gain that
    // still glided up from 0 would read less than 6 dB here.
    restored.restoreFromValueTree (makeTree (1, { { 0, 6.0 }, { 1, 1000.0 }, { 2, 1.0 }, { 3, 1.0 }, { 4, 4.0 } }));
    juce::AudioSampleBuffer first (2, n);
    first.clear();
    first.setSample (0, 0, 1.0f);
    renderInBlocks (restored, first, 512);
    EXPECT_NEAR (magnitudeDbAt (first.getReadPointer (0), n, 1000.0, sampleRate), 6.0, 0.05);

    // The editor's curve is the same filter.
    EXPECT_NEAR (responseDbAt (eq.getCoefficients (0), 1000.0, sampleRate), 6.0, 0.01);

    // A disabled band costs nothing and changes nothing.
    set (CurveEq::Enabled, 0.0f);
    const auto input = makeNoise (2, 1024);
    auto output = input;
    renderInBlocks (eq, output, 512);
    // Identical bytes right after the switch mean that the disabled band is bypassed from the next
    // block on, without a fade.
    EXPECT_EQ (0, std::memcmp (input.getReadPointer (0), output.getReadPointer (0), sizeof (float) * 1024));
}

TEST_F (CurveEqTest, AnalysisReceivesTheFilteredOutput)
{
    eq.prepareToPlay (44100.0, 256);
    eq.enableSpectrumAnalyser (true);
    ASSERT_TRUE (eq.isSpectrumAnalyserEnabled());

    auto b = makeNoise (2, 256);
    renderBlock (eq, b);
    // The block went in from position 0, so index 10 of the ring can be compared directly with
    // sample 10 of the rendered block.
    EXPECT_EQ (eq.getFFTBuffer().getWritePosition(), 256);
    EXPECT_EQ (eq.getFFTBuffer().getReadBuffer().getSample (1, 10), b.getSample (1, 10));
}

//==============================================================================
namespace
{
// Pairs a name with a factory for the shared effect checks, so that each run can build its own
// instance. The EQ gets two bands and its analyser switched on, so rendering passes through the
// filters and the ring buffer.
const std::vector<EffectKind> analysisEffectKinds = {
    { "Analyser", [] (MainController* mc) { return std::make_unique<AnalyserEffect> (mc, "analyser"); } },
    { "CurveEq",
      [] (MainController* mc) {
          auto eq = std::make_unique<CurveEq> (mc, "eq");
          eq->addBand (1000.0, 6.0);
          eq->addBand (5000.0, -12.0);
          eq->enableSpectrumAnalyser (true);
          return eq;
      } },
};
} // namespace

TEST (AnalysisEffects, HostileAttributeValuesNeverReachTheAudio)
{
    // The controller must outlive the effects that the factories build with it.
    TestMainController mc;
    expectHostileAttributesNeverReachTheAudio (analysisEffectKinds, mc);
}

class AnalysisEffectRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (AnalysisEffectRender, RenderingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    // The callback runs per block and changes one attribute, so the rendering is checked while a
    // value is moving and not only at rest.
    expectRenderingAllocatesNothing (analysisEffectKinds, mc, GetParam(), [] (EffectProcessor& fx, int block) {
        // One the message thread moves between blocks: the analyser's preview type (a resize
        // allocates) and the EQ's frequency.
        const int moving = dynamic_cast<AnalyserEffect*> (&fx) != nullptr ? (int) AnalyserEffect::PreviewType : (int) CurveEq::Freq;
        // The value climbs by 100 per block: 500, 600, 700 and so on, which keeps the EQ's first
        // band gliding.
        fx.setAttribute (moving, 500.0f + 100.0f * (float) block, juce::dontSendNotification);
    });
}

// Repeats the allocation check for each sample rate and block size that renderSetups returns.
INSTANTIATE_TEST_SUITE_P (Setups, AnalysisEffectRender, ::testing::ValuesIn (renderSetups()), RenderSetupName());
