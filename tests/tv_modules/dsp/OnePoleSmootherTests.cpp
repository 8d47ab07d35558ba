/*
 * Compares the smoother with the recursion y = x * (1 - a) + a * y, where a comes from the
 * smoothing time and the sample rate. Samples can go in one at a time, as a buffer smoothed in
 * place, or through a Run made for a stretch of samples, and the tests require all three to agree.
 * Time and rate may be set in either order, but smoothing needs both, and a time of 0 turns it
 * into the identity. Two tests change the settings on other threads while audio runs and rely on
 * outputs staying between the inputs. One short test covers the decibel conversion of VoiceMaths.
 */
#include "core/synths/VoiceMaths.h"
#include "support/AllocationGuard.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace tovel;

TEST (OnePoleSmoother, PassesThroughUntilATimeIsSet)
{
    OnePoleSmoother s;
    EXPECT_FALSE (s.isActive());
    // -1 stands for a rate that was never set.
    EXPECT_EQ (s.getSampleRate(), -1.0);
    EXPECT_EQ (s.smooth (0.7f), 0.7f);

    // A rate alone does not switch smoothing on; it takes a positive time, so the input still
    // comes back exactly.
    s.setSampleRate (44100.0);
    EXPECT_EQ (s.smooth (0.3f), 0.3f);
}

TEST (OnePoleSmoother, FollowsTheOnePoleRecursion)
{
    for (const double rate : { 22050.0, 44100.0, 96000.0 })
    {
        for (const float ms : { 1.0f, 20.0f, 250.0f })
        {
            OnePoleSmoother s;
            s.setSmoothingTime (ms); // before the rate: applied again when prepared
            s.setSampleRate (rate);
            ASSERT_TRUE (s.isActive());

            // The time acts as the period of a cutoff frequency: 20 ms is 50 Hz, which at 44.1 kHz
            // gives a of about 0.9929. 1 ms at 22.05 kHz gives about 0.752.
            const float a = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * (1000.0 / ms) / rate);
            float expected = 0.0f;

            for (int i = 0; i < 200; ++i)
            {
                expected = 1.0f * (1.0f - a) + a * expected;
                ASSERT_NEAR (s.smooth (1.0f), expected, 1.0e-6f) << rate << " " << ms << " " << i;
            }
        }
    }

    OnePoleSmoother off;
    off.setSampleRate (44100.0);
    off.setSmoothingTime (10.0f);
    off.smooth (1.0f);
    // The state is no longer 0 at this point. Switching off has to return the input itself,
    // without a blend from the old state.
    off.setSmoothingTime (0.0f);
    EXPECT_EQ (off.smooth (0.25f), 0.25f);
}

TEST (GainToDecibelsFloor100, FloorsAtMinus100)
{
    EXPECT_EQ (VoiceMaths::gainToDecibelsFloor100 (0.0f), -100.0f);
    EXPECT_EQ (VoiceMaths::gainToDecibelsFloor100 (-1.0f), -100.0f);
    // 1.0e-7 would be -140 dB and is raised to the floor. Zero and negative gains have no
    // logarithm and get the floor too.
    EXPECT_EQ (VoiceMaths::gainToDecibelsFloor100 (1.0e-7f), -100.0f);
    EXPECT_NEAR (VoiceMaths::gainToDecibelsFloor100 (0.5f), -6.0206f, 1.0e-4f);
    EXPECT_EQ (VoiceMaths::gainToDecibelsFloor100 (1.0f), 0.0f);
}

TEST (OnePoleSmoother, SmoothingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int blockSize : { 1, 64, 512 })
        {
            OnePoleSmoother s;
            s.setSampleRate (rate);
            // Allocated before the guard begins, so that the smoother's own calls are what it
            // counts.
            std::vector<float> block ((size_t) blockSize);
            float last = 0.0f;

            {
                velmora::test::AllocationGuard guard;

                // What the audio thread does with it: times set between blocks, sample by
                // sample and whole-block smoothing, a reset, and a time of 0 that switches it off.
                s.setSmoothingTime (50.0f);

                // The input alternates between -1 and 1, starting with -1, which is all a block of
                // one sample sees.
                for (int i = 0; i < blockSize; ++i)
                    last = s.smooth ((i & 1) != 0 ? 1.0f : -1.0f);

                for (int i = 0; i < blockSize; ++i)
                    block[(size_t) i] = (i & 1) != 0 ? 1.0f : -1.0f;

                s.smoothBuffer (block.data(), blockSize);
                s.setSmoothingTime (5.0f);
                s.resetToValue (0.5f);
                s.smoothBuffer (block.data(), blockSize);
                s.setSmoothingTime (0.0f);
                // With the time at 0 this pass changes nothing, so the checks after the guard see
                // the values the 5 ms pass left in the block.
                s.smoothBuffer (block.data(), blockSize);

                EXPECT_EQ (guard.getNumAllocations(), 0);
            }

            EXPECT_TRUE (std::isfinite (last));
            // The limit of 1.0e-30 lies well above the smallest normal float, about 1.2e-38, so a
            // value on its way to a denormal is caught early.
            EXPECT_FALSE (last != 0.0f && std::abs (last) < 1.0e-30f); // no denormal

            for (const float x : block)
                ASSERT_TRUE (std::isfinite (x) && (x == 0.0f || std::abs (x) >= 1.0e-30f)) << x;
        }
    }

    // The negative control: a smoother made on the heap inside the guard is seen.
    velmora::test::AllocationGuard guard;
    // Shows that the guard really counts; otherwise the zeros above would prove nothing.
    auto another = std::make_unique<OnePoleSmoother>();
    EXPECT_GT (guard.getNumAllocations(), 0);
}

TEST (OnePoleSmoother, ActiveWithoutARateOutputsZero)
{
    OnePoleSmoother s;
    s.setSmoothingTime (10.0f);
    // Being active means that a time is set, not that the smoother is ready. Until a rate arrives
    // the output is 0 whatever goes in, so a caller has to set the rate before it expects sound.
    ASSERT_TRUE (s.isActive());
    EXPECT_EQ (s.smooth (1.0f), 0.0f);
    EXPECT_EQ (s.smooth (-3.0f), 0.0f);
}

TEST (OnePoleSmoother, TenMillisecondsReachTheStepAfterOneTimeConstantInSamples)
{
    OnePoleSmoother s;
    s.setSampleRate (44100.0);
    s.setSmoothingTime (10.0f);

    float y = 0.0f;

    // After n samples of a constant 1 from state 0 the output is 1 - a^n. 441 samples are 10 ms,
    // so a^n is e^(-2 pi), about 0.0019, and y reaches about 0.998.
    for (int i = 0; i < 441; ++i)
        y = s.smooth (1.0f);

    EXPECT_NEAR (y, 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi), 2.0e-5);

    // The buffer form is the same recursion, continued from the same state.
    OnePoleSmoother single, block;

    for (auto* sm : { &single, &block })
    {
        sm->setSampleRate (48000.0);
        sm->setSmoothingTime (5.0f);
    }

    float data[64];

    for (int i = 0; i < 64; ++i)
        data[i] = i < 10 ? 0.0f : 1.0f;

    float expected[64];

    // Must run before smoothBuffer, which overwrites data with its output.
    for (int i = 0; i < 64; ++i)
        expected[i] = single.smooth (data[i]);

    block.smoothBuffer (data, 64);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (data[i], expected[i]) << i;
}

TEST (OnePoleSmoother, HostileValuesNeverLeaveTheSmootherNonFinite)
{
    OnePoleSmoother s;
    s.setSampleRate (44100.0);

    // One smoother goes through all the times, so its state carries over: a NaN let through while
    // it was off must not show up once a later time switches it on. 1.0e-40f is a denormal, yet
    // finite and positive, so it counts as a time.
    for (const float t : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f, 1.0e9f, 1.0e-40f })
    {
        s.setSmoothingTime (t);

        // A time that is not a finite positive number switches smoothing off (the identity).
        EXPECT_EQ (s.isActive(), std::isfinite (t) && t > 0.0f) << t;

        // The finite values come after the NaN and the infinity to show that the smoother recovers
        // from them.
        for (const float x : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e9f, 0.5f })
        {
            const float y = s.smooth (x);

            // While off, the smoother returns its input, NaN included, so finite output is asked
            // for only when it is active.
            if (s.isActive())
            {
                EXPECT_TRUE (std::isfinite (y)) << t << " " << x;
            }
        }
    }
}

TEST (OnePoleSmoother, ARunGivesTheValuesOfSmoothAndContinuesFromItsLastOutput)
{
    // 0 ms compares the two forms as pass-through, 5 ms as a real filter.
    for (const float ms : { 0.0f, 5.0f })
    {
        OnePoleSmoother single, run;

        for (auto* sm : { &single, &run })
        {
            sm->setSampleRate (6000.0);
            sm->setSmoothingTime (ms);
            sm->resetToValue (0.25f);
        }

        const float inputs[] = { 1.0f, std::numeric_limits<float>::quiet_NaN(), -2.0f, std::numeric_limits<float>::infinity(), 0.5f };

        {
            // The braces end the Run before the smoother is used directly again below.
            OnePoleSmoother::Run r (run);
            EXPECT_EQ (r.isActive(), ms > 0.0f);

            for (const float x : inputs)
            {
                const float expected = single.smooth (x);
                const float y = r.smooth (x);
                // A NaN is not equal to itself, so two NaN results need their own clause; they
                // occur at 0 ms, where the input passes through.
                ASSERT_TRUE (y == expected || (std::isnan (y) && std::isnan (expected))) << ms << " " << x;
            }
        }

        // Matches only if the Run handed its last output back to the smoother; a state still at
        // 0.25 would give another value at 5 ms.
        EXPECT_EQ (run.smooth (0.75f), single.smooth (0.75f)) << ms;
    }
}

TEST (OnePoleSmoother, SettingsChangedOnAnotherThreadNeverStallOrBreakTheSmoothing)
{
    OnePoleSmoother s;
    s.setSampleRate (48000.0);
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 0; i < 20000; ++i)
        {
            // The times step through 0, 3, 6 and so on up to 18 ms, so the writer keeps switching
            // smoothing off and on while the rate flips as well.
            s.setSmoothingTime ((float) (i % 7) * 3.0f);
            s.setSampleRate ((i & 1) != 0 ? 44100.0 : 48000.0);
        }

        done = true;
    });

    float y = 0.0f;

    while (! done)
    {
        // A new Run for each 64 samples lets changed settings reach the loop, while the state
        // continues from one Run to the next.
        OnePoleSmoother::Run r (s);

        // The input is 0 or 1. With a pole from 0 up to 1 each output is a weighted mean of input
        // and last output, so it cannot leave that range; a mismatched pair of coefficients could.
        for (int i = 0; i < 64; ++i)
            y = r.smooth ((i & 8) != 0 ? 1.0f : 0.0f);

        // Every published state is a whole one: pass-through or a stable pole, never a mix.
        ASSERT_TRUE (y >= 0.0f && y <= 1.0f) << y;
    }

    // The writer uses s and done by reference, so it has to end before they go out of scope.
    writer.join();
}

TEST (OnePoleSmoother, TwoWritersAndAPlayingAudioThreadSeeOnlyWholeSettings)
{
    // The message thread (the test's) changes the rate (8 to 192 kHz) while a script changes the time and the
    // audio thread smooths in blocks of 1, odd and huge sizes.
    OnePoleSmoother s;
    s.setSampleRate (44100.0);
    std::atomic<bool> stop { false }, scriptDone { false };
    std::atomic<int> blocks { 0 };
    // Sized for the largest block once, so that the audio loop reuses it.
    std::vector<float> scratch (8191);

    std::thread audio ([&] {
        const int sizes[] = { 1, 7, 8191 };
        float y = 0.0f;

        for (int b = 0; ! stop.load(); ++b)
        {
            // The size changes with a period of 3 and the method with a period of 2, so six passes
            // cover each size with both the Run and the buffer form.
            const int n = sizes[b % 3];

            if (b % 2 == 0)
            {
                OnePoleSmoother::Run r (s);

                for (int i = 0; i < n; ++i)
                    y = r.smooth ((i & 8) != 0 ? 1.0f : 0.0f);
            }
            else
            {
                for (int i = 0; i < n; ++i)
                    scratch[(size_t) i] = (i & 4) != 0 ? 1.0f : 0.0f;

                s.smoothBuffer (scratch.data(), n);
                y = scratch[(size_t) n - 1];
            }

            ASSERT_TRUE (y >= 0.0f && y <= 1.0f) << y;
            ++blocks;
        }
    });

    std::thread script ([&] {
        for (int i = 0; i < 20000; ++i)
            s.setSmoothingTime ((float) (i % 5) * 2.0f);

        // The last time is set before the flag is raised, so whoever sees scriptDone knows that 3
        // ms is final.
        s.setSmoothingTime (3.0f);
        scriptDone = true;
    });

    const double rates[] = { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0 };

    // Goes on until the script has finished and at least 2000 rates were set, so the two writers
    // overlap.
    for (int i = 0; ! scriptDone.load() || i < 2000; ++i)
        s.setSampleRate (rates[i % 5]);

    s.setSampleRate (8000.0);
    script.join();
    // Waits until the audio thread has smoothed some blocks; otherwise a slow start could end the
    // test before it played.
    while (blocks.load() < 10)
        std::this_thread::yield();

    stop = true;
    audio.join();

    // The last settings are the ones published: the step is that of 3 ms at 8 kHz.
    OnePoleSmoother reference;
    reference.setSampleRate (8000.0);
    reference.setSmoothingTime (3.0f);

    // Both start from 0, after the audio thread has been joined. The next step is then 1 - a
    // alone, about 0.23 for 3 ms at 8 kHz, and a lost last setting would give another number.
    for (auto* sm : { &s, &reference })
        sm->resetToValue (0.0f);

    EXPECT_EQ (s.smooth (1.0f), reference.smooth (1.0f));
}
