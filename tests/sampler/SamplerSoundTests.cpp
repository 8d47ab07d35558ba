/*
 * Loads sample maps into a sampler, takes the sounds it builds and checks their properties, gains,
 * audio data, selection and note queries. Edits go through the value tree that getData returns.
 * Key, volume, pan and pitch edits show at once, while sample start and sample state show only
 * after applyHeavyweightEdits has let the map's collector run.
 */
#include "SamplerTestHelpers.h"
#include "StreamingTestHelpers.h"

#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "tools/IdentifierTables.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::sampler;

namespace ids = tovel::SamplePropertyIds;

namespace
{
// A single-file map: one "sample" per entry, each naming a float WAV of the folder.
juce::ValueTree makeFileMap (const std::vector<juce::ValueTree>& samples, int rrGroups = 1)
{
    auto map = makeSampleMap ("Files", SampleMapSaveMode::undefined, samples);
    // A sound clamps its group to this amount when it is built, so the amount has to be on the map
    // before load.
    map.setProperty ("RRGroupAmount", rrGroups, nullptr);
    return map;
}

juce::AudioBuffer<float> constantBuffer (int numSamples, float value)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, numSamples);

    return b;
}

// Streaming-property edits wait for the sample map's collector; its pass runs at once while the
// engine does not run.
void applyHeavyweightEdits (ModulatorSampler& sampler)
{
    auto& notifier = sampler.getSampleMap()->getNotifier();
    // A check made before the pending changes are gone would still see the old streaming values.
    EXPECT_TRUE (pumpUntil ([&] { return ! notifier.hasPendingHeavyweightChanges(); }));
}
} // namespace

TEST (SamplerSound, PropertiesApplyAsTheTableSays)
{
    SamplerContext ctx;
    const auto wav = ctx.samples.getChildFile ("tone.wav");
    streaming::writeFloatWav (wav, streaming::makeExactMaterial (2, 10000));

    ctx.sampler->getSampleMap()->load (makeFileMap ({ makeFileSample (wav, { { "Root", 60 }, { "LoKey", 64 }, { "HiKey", 72 }, { "RRGroup", 5 } }) }, 4));
    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 1u);
    auto sound = sounds[0];
    // A ValueTree is a handle to shared data, so setting a property on this copy reaches the
    // sound. The edits add up through the test: later texts and ranges depend on values set
    // earlier.
    auto tree = sound->getData();

    // Gives the lowest and highest key of the bit set. An empty set would give -1 for both, and a
    // gap between the two would not show.
    auto keys = [&] { return std::make_pair (sound->getKeyRange().findNextSetBit (0), sound->getKeyRange().getHighestBit()); };
    EXPECT_EQ (keys(), std::make_pair (64, 72));
    EXPECT_EQ (sound->getRRGroup(), 4); // clamped to the group amount at construction

    // An upper key below the lower one, 60 against 64, pulls the lower end down with it, which
    // leaves one playable key and not an empty range.
    tree.setProperty (ids::HiKey, 60, nullptr);
    EXPECT_EQ (keys(), std::make_pair (60, 60));
    tree.setProperty (ids::HiKey, 72, nullptr);
    tree.setProperty (ids::LoKey, 70, nullptr);
    EXPECT_EQ (keys(), std::make_pair (70, 72));
    EXPECT_TRUE (sound->appliesToNote (71));
    EXPECT_FALSE (sound->appliesToNote (69));

    struct GainCase
    {
        double volume;
        float gain;
    };

    // The expected gain is 10^(dB / 20), so -6 gives 0.50119. From -100 downwards the result has
    // to be silence within the tolerance.
    for (const auto& c : { GainCase { -100.0, 0.0f }, GainCase { -120.0, 0.0f }, GainCase { -6.0, 0.50119f }, GainCase { 0.0, 1.0f } })
    {
        tree.setProperty (ids::Volume, c.volume, nullptr);
        EXPECT_NEAR (sound->getGain(), c.gain, 1.0e-5f) << c.volume;
    }

    struct PanCase
    {
        int pan;
        float left, right;
    };

    // The squares of both gains add up to 2 at each of these positions: hard left gives 2 + 0, the
    // centre 1 + 1. The centre therefore leaves the level unchanged, and a hard pan raises its
    // side by the square root of 2.
    for (const auto& c : { PanCase { -100, std::sqrt (2.0f), 0.0f }, PanCase { 100, 0.0f, std::sqrt (2.0f) }, PanCase { 0, 1.0f, 1.0f } })
    {
        tree.setProperty (ids::Pan, c.pan, nullptr);
        EXPECT_NEAR (sound->getBalanceGain (true), c.left, 1.0e-6f) << c.pan;
        EXPECT_NEAR (sound->getBalanceGain (false), c.right, 1.0e-6f) << c.pan;
    }

    // Pitch is in cents, so 1200 is one octave: 2^(1200 / 1200) = 2.
    tree.setProperty (ids::Pitch, 1200, nullptr);
    EXPECT_DOUBLE_EQ (sound->getPitchFactor(), 2.0);

    // Texts.
    tree.setProperty (ids::Volume, -6.5, nullptr);
    tree.setProperty (ids::Pan, -30, nullptr);
    EXPECT_EQ (sound->getPropertyAsString (ids::Root), "C3");
    EXPECT_EQ (sound->getPropertyAsString (ids::Volume), "-6.5 dB");
    EXPECT_EQ (sound->getPropertyAsString (ids::Pan), "30 L");
    EXPECT_EQ (sound->getPropertyAsString (ids::Pitch), "1200 ct");
    EXPECT_EQ (sound->getPropertyAsString (ids::FileName), wav.getFullPathName());
    EXPECT_EQ (sound->getPropertyAsString (ids::SampleState), "Normal");
    EXPECT_EQ (ModulatorSamplerSound::getNoteName (61), "C#3");
    // Note numbers end at 127, and a number past that yields an empty text.
    EXPECT_EQ (ModulatorSamplerSound::getNoteName (128), "");

    // Defaults and ranges.
    EXPECT_EQ ((int) sound->getSampleProperty (ids::HiVel), 127);
    EXPECT_EQ ((int) sound->getSampleProperty (ids::ID), 0);
    // The map names no sample end, so the value falls back to the length of the file written
    // above.
    EXPECT_EQ ((int) sound->getSampleProperty (ids::SampleEnd), 10000);
    // The upper limit follows the map's group amount, which is 4 here.
    EXPECT_EQ (sound->getPropertyRange (ids::RRGroup), juce::Range<int> (1, 4));
    // The lower limit is the current low key, set to 70 above, so the range moves with the other
    // end.
    EXPECT_EQ (sound->getPropertyRange (ids::HiKey), juce::Range<int> (70, 127));
    EXPECT_EQ (sound->getPropertyRange (ids::Volume), juce::Range<int> (-100, 18));

    // Purge: the sound answers no note (a streaming property: applied by the map's next pass).
    tree.setProperty (ids::SampleState, 1, nullptr);
    applyHeavyweightEdits (*ctx.sampler);
    EXPECT_TRUE (sound->isPurged());
    // Key 71 lies within 70 to 72 and was answered before, so only the purge can turn it down.
    EXPECT_FALSE (sound->appliesToNote (71));
    EXPECT_EQ (sound->getPropertyAsString (ids::SampleState), "Purged");
}

TEST (SamplerSound, SampleStartPastTheLoopStartIsIgnored)
{
    SamplerContext ctx;
    const auto wav = ctx.samples.getChildFile ("loop.wav");
    streaming::writeFloatWav (wav, streaming::makeExactMaterial (2, 10000));

    ctx.sampler->getSampleMap()->load (
        makeFileMap ({ makeFileSample (wav, { { "LoopEnabled", 1 }, { "LoopStart", 1000 }, { "LoopEnd", 3000 } }) }));
    auto sound = ctx.getSounds().at (0);
    auto first = sound->getFirstStreamingSound();
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (first->isLoopEnabled());
    ASSERT_EQ (first->getLoopStart(), 1000);

    // The engine does not run, so the map's pass runs at once when its collector fires.
    auto tree = sound->getData();
    tree.setProperty (ids::SampleStart, 2000, nullptr);
    // Without this pass the next check would hold for the wrong reason, because the edit would not
    // have been tried yet.
    applyHeavyweightEdits (*ctx.sampler);
    // The start stays at 0 and is not clamped to the loop start of 1000: an edit out of range is
    // dropped as a whole.
    EXPECT_EQ (first->getSampleStart(), 0);

    // A start before the loop start is still accepted after the dropped edit.
    tree.setProperty (ids::SampleStart, 500, nullptr);
    applyHeavyweightEdits (*ctx.sampler);
    EXPECT_EQ (first->getSampleStart(), 500);
}

TEST (SamplerSound, MissingFileShowsPurgedAndMissing)
{
    SamplerContext ctx;
    ctx.sampler->getSampleMap()->load (makeFileMap ({ makeFileSample (ctx.samples.getChildFile ("gone.wav"), { { "SampleState", 1 } }) }));
    auto sound = ctx.getSounds().at (0);

    EXPECT_FALSE (sound->hasAllFilesExisting());
    EXPECT_FALSE (sound->appliesToNote (60));
    // Both conditions show in one text: the purge comes from SampleState 1, the other part from
    // the file that was not written.
    EXPECT_EQ (sound->getPropertyAsString (ids::SampleState), "Purged+Missing");
}

TEST (SamplerSound, NormalisationMeasuresThePeak)
{
    struct Case
    {
        const char* name;
        float level;
        float gain;
    };

    // The gain is 1 / peak, so 0.5 gives 2. A peak of 0.0005 would give 2000 but is capped at
    // 1024, and silence gives 0 where the division would have no finite result.
    for (const auto& c : { Case { "silent", 0.0f, 0.0f }, Case { "tiny peak", 0.0005f, 1024.0f }, Case { "half", 0.5f, 2.0f } })
    {
        SCOPED_TRACE (c.name);
        SamplerContext ctx;
        const auto wav = ctx.samples.getChildFile ("level.wav");
        auto audio = constantBuffer (4000, 0.0f);
        // The peak is a single negative sample in the second channel, so it is found only by
        // scanning both channels and comparing magnitudes.
        audio.setSample (1, 1234, -c.level);
        streaming::writeFloatWav (wav, audio);

        ctx.sampler->getSampleMap()->load (makeFileMap ({ makeFileSample (wav, { { "Normalized", 1 } }) }));
        auto sound = ctx.getSounds().at (0);

        // Despite its name, the property stores the gain and not the measured level.
        EXPECT_NEAR ((double) sound->getData().getProperty (ids::NormalizedPeak), (double) c.gain, 1.0e-3);
        EXPECT_NEAR (sound->getNormalizedGain(), c.gain, 1.0e-3f);
        EXPECT_EQ (sound->getPropertyAsString (ids::Normalized), "Enabled");
    }
}

TEST (SamplerSound, ReversingFadesTheLastSamplesOut)
{
    constexpr int length = 10000;
    constexpr int fade = ModulatorSamplerSound::reverseFadeLength;

    // Float data (a WAV file): reversed, then the toolkit's ramp from 1 towards 0.
    {
        SamplerContext ctx;
        const auto wav = ctx.samples.getChildFile ("rev.wav");
        const auto material = streaming::makeExactMaterial (2, length);
        streaming::writeFloatWav (wav, material);
        // Set before load, so the sound is already reversed when its data is first read.
        ctx.sampler->setAttribute (ModulatorSampler::Reversed, 1.0f, juce::dontSendNotification);
        ctx.sampler->getSampleMap()->load (makeFileMap ({ makeFileSample (wav) }));

        auto sound = ctx.getSounds().at (0);
        auto first = sound->getFirstStreamingSound();
        ASSERT_TRUE (first->isReversed());
        const auto preload = preloadAsFloat (*first);
        // The loops below index up to the last sample, so the preload has to hold the whole file.
        ASSERT_GE (preload.getNumSamples(), length);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < length - fade; i += 97)
                ASSERT_EQ (preload.getSample (c, i), material.getSample (c, length - 1 - i)) << i;

            for (int k = 0; k < fade; ++k)
            {
                // Output sample length - fade + k comes from source sample fade - 1 - k. The gain
                // starts at 1 and ends at 1 / fade, just above 0.
                const float g = 1.0f - (float) k / (float) fade;
                ASSERT_NEAR (preload.getSample (c, length - fade + k), material.getSample (c, fade - 1 - k) * g, 1.0e-5f) << k;
            }
        }

        // Switching back restores the recorded order.
        sound->setReversed (false);
        EXPECT_FALSE (first->isReversed());
        EXPECT_EQ (preloadAsFloat (*first).getSample (0, 10), material.getSample (0, 10));
    }

    // 16-bit data (a monolith): the fade reaches exactly 0 on the last sample.
    {
        SamplerContext ctx;
        // With a constant level the reversal itself is invisible, and any difference between
        // samples comes from the fade.
        const auto material = constantBuffer (length, 0.5f);
        const auto map = writeMonolithMap (ctx.samples.getFolder(), "Rev", { { material } }, { "rev" });

        ctx.sampler->setAttribute (ModulatorSampler::Reversed, 1.0f, juce::dontSendNotification);
        ctx.sampler->getSampleMap()->load (map);
        auto first = ctx.getSounds().at (0)->getFirstStreamingSound();
        ASSERT_NE (first, nullptr);
        auto& preload = first->getPreloadBuffer();
        ASSERT_FALSE (preload.isFloatingPoint());
        const int n = preload.getNumSamples();
        // Capped at n - 1 so that n - c - 1, the sample just before the fade, stays a valid index.
        const int c = juce::jmin (n - 1, fade);
        const auto* data = preload.getChannelBuffer (0).getReadPointer();
        // The reference is read from the data, so the checks do not depend on how 0.5 is scaled to
        // 16 bits.
        const int16_t full = data[0];

        EXPECT_NE (full, 0);
        EXPECT_EQ (data[n - c - 1], full);
        EXPECT_EQ (data[n - c], full); // the first faded sample keeps gain 1
        EXPECT_EQ (data[n - 1], 0);
        // Step k has gain 1 - k / (c - 1), so the last step, k = c - 1, reaches 0, unlike the
        // float ramp, which divides by the full length. For an even c, index n - c / 2 is step c /
        // 2. The cast drops the fraction.
        EXPECT_EQ (data[n - c / 2], (int16_t) ((float) full * (1.0f - (float) (c / 2) / (float) (c - 1))));
    }
}

TEST (SamplerSound, SelectionByExpression)
{
    SamplerContext ctx;
    std::vector<juce::ValueTree> samples;

    for (const auto* name : { "violin_a.wav", "violin_b.wav", "cello_a.wav" })
    {
        const auto f = ctx.samples.getChildFile (name);
        streaming::writeFloatWav (f, streaming::makeExactMaterial (2, 100));
        samples.push_back (makeFileSample (f));
    }

    ctx.sampler->getSampleMap()->load (makeFileMap (samples));
    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 3u);

    // One set is carried through all the calls, so their order matters: it holds sounds 0 and 1,
    // then 0, then 0 and 2, and stays so through both invalid expressions.
    ModulatorSamplerSound::SelectedItemSet selection;
    // The index follows the order of the names above, which relies on getSounds keeping the order
    // of the map.
    auto selected = [&] (int i) { return selection.isSelected (sounds[(size_t) i].get()); };

    ModulatorSamplerSound::selectSoundsBasedOnRegex ("violin", ctx.sampler.get(), selection);
    EXPECT_TRUE (selected (0) && selected (1) && ! selected (2));

    ModulatorSamplerSound::selectSoundsBasedOnRegex ("sub:_b", ctx.sampler.get(), selection);
    EXPECT_TRUE (selected (0) && ! selected (1) && ! selected (2));

    ModulatorSamplerSound::selectSoundsBasedOnRegex ("add:cello", ctx.sampler.get(), selection);
    EXPECT_TRUE (selected (0) && ! selected (1) && selected (2));

    // An invalid expression changes nothing beyond the prefix's own step.
    ModulatorSamplerSound::selectSoundsBasedOnRegex ("add:([", ctx.sampler.get(), selection);
    EXPECT_TRUE (selected (0) && ! selected (1) && selected (2));
    ModulatorSamplerSound::selectSoundsBasedOnRegex ("sub:[", ctx.sampler.get(), selection);
    EXPECT_EQ (selection.getNumSelected(), 2);
    EXPECT_EQ (ctx.getSounds().size(), 3u);
}

TEST (SamplerSound, NoteAndVelocityQueriesAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    SamplerContext ctx;
    const auto wav = ctx.samples.getChildFile ("query.wav");
    streaming::writeFloatWav (wav, streaming::makeExactMaterial (2, 100));
    ctx.sampler->getSampleMap()->load (makeFileMap ({ makeFileSample (wav, { { "LoKey", 40 }, { "HiKey", 50 }, { "LoVel", 10 }, { "HiVel", 20 } }) }));
    auto sound = ctx.getSounds().at (0);
    int matches = 0;

    {
        // Loading and file writing stay outside this scope, so only the queries are counted.
        AllocationGuard guard;

        for (int i = 0; i < 128; ++i)
            matches += (sound->appliesToNote (i) ? 1 : 0) + (sound->appliesToVelocity (i) ? 1 : 0) + (sound->appliesToChannel (1) ? 0 : 1);

        // Wrong answers are added to the same sum: a silent gain would add 1000, and each refusal
        // of channel 1 adds 1.
        matches += sound->getGain() > 0.0f ? 0 : 1000;
        EXPECT_EQ (guard.getNumAllocations(), 0);
    }

    // Both limits are inclusive: keys 40 to 50 and velocities 10 to 20 match 11 times each.
    EXPECT_EQ (matches, 11 + 11);
}
