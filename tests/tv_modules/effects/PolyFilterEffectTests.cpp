/*
 * Drives the polyphonic filter effect through its two paths, filtering each voice or filtering the
 * sum once, and checks which path runs, with which settings and on which block grid. A test sets
 * attributes, prepares the effect, starts a voice and renders blocks in the order a sound
 * generator uses. A per-voice modulator moves the work from the summed bank to the voice bank, so
 * several checks compare a buffer with its input to see whether a path touched it. The rest cover
 * limits, saved state, value texts, allocations and mode changes during rendering on a second
 * thread.
 */
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TestMainController.h"
#include "support/TestModulators.h"
#include "tv_modules/effects/PolyFilterEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// With a tolerance of 0 only equal samples match, so a path that left the buffer alone can be told
// from one that filtered it even slightly.
bool identical (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    return buffersNear (a, b, 0.0f);
}

const TovelEvent filterNoteOn (TovelEvent::Type::NoteOn, 1, 60, 100);

// The controller is declared before the effect that gets its address, so it is built first and
// destroyed last.
struct PolyFilterTest : public ::testing::Test
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals; // as every engine block runs
    // Held by pointer so that a test can destroy the effect early or put a fresh one in its place.
    // The helpers below act on whichever effect is held when they are called.
    std::unique_ptr<PolyFilterEffect> fx = std::make_unique<PolyFilterEffect> (&mc, "filter", 8);

    void set (int index, float value) { fx->setAttribute (index, value, juce::dontSendNotification); }

    /** One block as the sound generator renders it: the voices' own buffers, then the sum. */
    void renderBlock (juce::AudioSampleBuffer* voice, juce::AudioSampleBuffer& sum)
    {
        const int n = sum.getNumSamples();
        fx->preVoiceRendering (0, n);

        // A null voice stands for a block in which no voice sounds, which is how the tests reach
        // the tail of the summed path. Both buffers are processed in place.
        if (voice != nullptr)
            fx->renderVoice (0, *voice, 0, n);

        fx->renderNextBlock (sum, 0, n);
    }

    // Puts a per-voice modulator into one chain of the current effect and returns it, so that the
    // caller can bypass or remove it later. A replaced effect starts without modulators and needs
    // a new call.
    TestEnvelope* addEnvelope (int chainIndex)
    {
        auto* env = new TestEnvelope (&mc, "env", 8, Modulation::GainMode, 1.0f);
        fx->getModulationChains().getChain (chainIndex)->getHandler()->add (env, nullptr);
        return env;
    }
};
} // namespace

//==============================================================================
TEST (PolyFilterEffectGrid, SummedPathChunksContinueAcrossBlocks)
{
    struct Case
    {
        int blockLength;
        std::vector<int> chunks;
    };

    // nextMonophonicChunk() advances this offset, which outlives the single block, so the cases
    // depend on their order. The first block of 100 ends 36 samples into a cell of 64; the second
    // therefore starts with the missing 28, takes 64 and leaves 8. The next 56 fill that cell, the
    // block of 8 opens a new one, and the last block begins with 56 again.
    int offset = 0;

    for (const auto& c : { Case { 100, { 64, 36 } }, Case { 100, { 28, 64, 8 } }, Case { 56, { 56 } }, Case { 8, { 8 } }, Case { 200, { 56, 64, 64, 16 } } })
    {
        std::vector<int> chunks;

        for (int remaining = c.blockLength; remaining > 0;)
        {
            chunks.push_back (PolyFilterEffect::nextMonophonicChunk (offset, remaining));
            remaining -= chunks.back();
        }

        EXPECT_EQ (chunks, c.chunks) << c.blockLength;
    }
}

TEST_F (PolyFilterTest, SummedPathFiltersOnTheRunningGrid)
{
    fx->prepareToPlay (44100.0, 512);
    fx->startVoice (0, filterNoteOn);
    // Set after prepareToPlay(), so the frequency travels down from its default of 20000 Hz.
    // Without that ramp the coefficients would stay constant and the chunk borders would leave no
    // trace in the output.
    set (PolyFilterEffect::Frequency, 500.0f); // ramps: each chunk takes one step

    const auto input = makeWhiteNoise (2, 200);
    auto output = input;

    for (const int start : { 0, 100 })
    {
        // A view on 100 samples of output: the filter writes straight into it, and the second pass
        // continues where the first stopped.
        juce::AudioSampleBuffer block (output.getArrayOfWritePointers(), 2, start, 100);
        renderBlock (nullptr, block);
    }

    // The same filter, rendered by hand in the chunks of the grid, and in chunks that restart it.
    auto renderByHand = [&input] (std::initializer_list<int> chunks) {
        MultiChannelFilter<StateVariableFilterSubType> f;
        f.setType (0);
        // Repeats the history of the effect: 20000 Hz is in place before the sample rate arrives,
        // and 500 Hz follows as a change that ramps.
        f.setFrequency (20000.0);
        f.setSampleRate (44100.0);
        f.setFrequency (500.0);

        auto b = input;
        int start = 0;

        for (const int n : chunks)
        {
            FilterRenderData d (b);
            d.startSample = start;
            d.numSamples = n;
            f.render (d);
            start += n;
        }

        return b;
    };

    // The running grid puts borders at samples 64, 100, 128 and 192. A grid that restarted with
    // the second block would have them at 64, 100 and 164, so the ramp would step elsewhere and
    // the samples must differ.
    EXPECT_TRUE (identical (renderByHand ({ 64, 36, 28, 64, 8 }), output));
    EXPECT_FALSE (identical (renderByHand ({ 64, 36, 64, 36 }), output));
}

TEST_F (PolyFilterTest, VoiceModulatorsSwitchToPerVoiceFilteringAndResendTheSettings)
{
    set (PolyFilterEffect::Mode, (float) FilterBank::LowPass);
    set (PolyFilterEffect::Frequency, 200.0f);
    fx->prepareToPlay (44100.0, 256);
    fx->startVoice (0, filterNoteOn);

    const auto input = makeWhiteNoise (2, 256);
    auto voice = input, sum = input;
    // Without a per-voice modulator renderVoice() must leave its buffer untouched, and
    // renderNextBlock() does the filtering. The level check works because a 200 Hz low-pass takes
    // most of the energy out of white noise.
    renderBlock (&voice, sum);
    EXPECT_FALSE (fx->isPolyphonic());
    EXPECT_TRUE (identical (input, voice)) << "no modulators: the voices pass";
    EXPECT_LT (sum.getRMSLevel (0, 0, 256), 0.5f * input.getRMSLevel (0, 0, 256)) << "the sum is filtered once";

    // Set while the summed path is active: only its bank hears these.
    set (PolyFilterEffect::Q, 2.0f);
    set (PolyFilterEffect::Gain, 6.0f);
    set (PolyFilterEffect::Frequency, 300.0f);
    // The voice bank still holds 20000 Hz although 200 and then 300 were set. A switch that did
    // not resend the settings would filter the voices with these stale values.
    EXPECT_EQ (fx->getPolyBank().getFrequency(), 20000.0);

    auto* env = addEnvelope (PolyFilterEffect::FrequencyChain);
    fx->prepareToPlay (44100.0, 256);
    ASSERT_TRUE (fx->isPolyphonic());

    auto& poly = fx->getPolyBank();
    EXPECT_EQ (poly.getFrequency(), 300.0);
    EXPECT_EQ (poly.getQ(), 2.0);
    // The bank keeps the gain as a linear factor: 6 dB is 10^(6/20) = 10^0.3, about 1.995.
    EXPECT_FLOAT_EQ (poly.getGain(), std::pow (10.0f, 0.3f));
    EXPECT_EQ (poly.getMode(), (int) FilterBank::LowPass);

    fx->startVoice (0, filterNoteOn);
    // The sum was filtered in place above, so both buffers get the raw input back before the roles
    // of the two paths are compared again.
    voice = input;
    sum = input;
    renderBlock (&voice, sum);
    EXPECT_LT (voice.getRMSLevel (0, 0, 256), 0.5f * input.getRMSLevel (0, 0, 256)) << "each voice is filtered";
    EXPECT_TRUE (identical (input, sum)) << "the summed path rests";

    // Inside a container the summed path runs as well.
    fx->setMonophonicRendering (true);
    // No voice is rendered here, so a change in the sum can only come from the summed path, which
    // now runs although the effect is still polyphonic.
    sum = input;
    renderBlock (nullptr, sum);
    EXPECT_FALSE (identical (input, sum));
    fx->setMonophonicRendering (false);

    // A bypassed envelope counts as none.
    env->setBypassed (true, juce::sendNotification);
    EXPECT_FALSE (fx->isPolyphonic());
    env->setBypassed (false, juce::sendNotification);
    EXPECT_TRUE (fx->isPolyphonic());

    fx->getModulationChains().getChain (PolyFilterEffect::FrequencyChain)->getHandler()->remove (env);
    // With the envelope gone the summed bank does the work again and must hold the 300 Hz set
    // earlier.
    EXPECT_FALSE (fx->isPolyphonic());
    EXPECT_EQ (fx->getMonoBank().getFrequency(), 300.0);
}

TEST_F (PolyFilterTest, SummedPathRunsThirtyTwoBlocksAfterTheLastVoiceAndTheNextNoteClearsIt)
{
    set (PolyFilterEffect::Mode, (float) FilterBank::LowPass);
    // A 20 Hz low-pass changes the noise clearly and lets its state fade slowly. The first half of
    // the test needs the former to count filtered blocks, the second half the latter to detect
    // leftover state.
    set (PolyFilterEffect::Frequency, 20.0f);
    fx->prepareToPlay (44100.0, 64);
    fx->startVoice (0, filterNoteOn);

    auto voice = makeWhiteNoise (2, 64);
    const auto input = makeWhiteNoise (2, 64, 9);
    int filteredBlocks = 0;

    // Block 0 renders the voice and counts as well. Blocks 0 to 31 must differ from their input,
    // and block 32 ends the loop. The limit of 40 leaves room to notice a tail that is too long.
    for (int block = 0; block < 40; ++block)
    {
        auto sum = input;
        renderBlock (block == 0 ? &voice : nullptr, sum);

        if (! identical (input, sum))
            ++filteredBlocks;
        else
            break;
    }

    EXPECT_EQ (filteredBlocks, PolyFilterEffect::monophonicTailBlocks) << "the block with the last voice and 31 after it";
    EXPECT_FALSE (fx->isMonophonicPathActive());

    // The low-pass still holds its state; a new note starts it clean.
    fx->startVoice (1, filterNoteOn);
    // Silence going in must come out as exact silence. State left over from the noise would ring
    // into this block, so a magnitude of 0 shows that the new note cleared it.
    juce::AudioSampleBuffer silence (2, 64);
    silence.clear();
    renderBlock (nullptr, silence);
    EXPECT_EQ (silence.getMagnitude (0, 64), 0.0f);
}

TEST_F (PolyFilterTest, AttributesAreLimitedOrIgnored)
{
    struct Case
    {
        int index;
        float value, readBack;
    };

    // The cases share one effect and run in order. 300, 0 and -64 are not powers of two, so
    // Quality keeps the 512 of the first row. The intensity is clamped to -1..1, and 8.7 is cut to
    // mode 8 instead of being rounded. Writing 5 to index 6 leaves its reading at 1.
    const Case cases[] = {
        { PolyFilterEffect::Quality, 512.0f, 512.0f },
        { PolyFilterEffect::Quality, 300.0f, 512.0f },
        { PolyFilterEffect::Quality, 0.0f, 512.0f },
        { PolyFilterEffect::Quality, -64.0f, 512.0f },
        { PolyFilterEffect::BipolarIntensity, 2.0f, 1.0f },
        { PolyFilterEffect::BipolarIntensity, -3.0f, -1.0f },
        { PolyFilterEffect::Mode, 8.7f, 8.0f },
        { PolyFilterEffect::Gain, -120.0f, -120.0f },
        { 6, 5.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        set (c.index, c.value);
        EXPECT_EQ (fx->getAttribute (c.index), c.readBack) << c.index << " " << c.value;
    }

    // Depends on the -120 dB the table wrote last to Gain: the attribute reads back as given,
    // while the filter gets a factor of 0.
    EXPECT_EQ (fx->getMonoBank().getGain(), 0.0f) << "-100 dB and below silence";
    set (PolyFilterEffect::Gain, 6.0f);
    EXPECT_FLOAT_EQ (fx->getMonoBank().getGain(), std::pow (10.0f, 0.3f));

    const float defaults[] = { 0.0f, 20000.0f, 1.0f, 6.0f, 256.0f, 0.0f, 1.0f };

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (fx->getDefaultValue (i), defaults[i]) << i;
}

TEST_F (PolyFilterTest, StateRoundTripsAndMissingPropertiesReadZero)
{
    // The values differ from the defaults, so an attribute that the tree failed to carry would
    // show up in the copy.
    set (PolyFilterEffect::Gain, -3.0f);
    set (PolyFilterEffect::Frequency, 1234.0f);
    set (PolyFilterEffect::Q, 4.0f);
    set (PolyFilterEffect::Mode, 13.0f);
    set (PolyFilterEffect::Quality, 1024.0f);
    set (PolyFilterEffect::BipolarIntensity, -0.5f);

    const auto tree = fx->exportAsValueTree();
    PolyFilterEffect copy (&mc, "copy", 8);
    copy.restoreFromValueTree (tree);

    for (int i = 0; i < PolyFilterEffect::numAttributes; ++i)
        EXPECT_EQ (copy.getAttribute (i), fx->getAttribute (i)) << copy.getParameterId (i).toString();

    // Without "Frequency" (and the rest): 0, which the filter takes as 20 Hz in low-pass mode 0.
    auto bare = tree.createCopy();

    for (const auto* id : { "Gain", "Frequency", "Q", "Mode", "Quality", "BipolarIntensity" })
        bare.removeProperty (id, nullptr);

    // The copy still holds the values of the first restore, so a frequency of 0 shows that a
    // missing property is applied as 0 and not skipped. Quality refuses that 0 and stays at 1024.
    copy.restoreFromValueTree (bare);
    EXPECT_EQ (copy.getAttribute (PolyFilterEffect::Frequency), 0.0f);
    EXPECT_EQ (copy.getAttribute (PolyFilterEffect::Quality), 1024.0f) << "0 is not a power of two";

    // The cast succeeds only if mode 0 selected the static biquad bank. The attribute above reads
    // back the raw 0, but the filter has raised its target to 20 Hz.
    auto* lowPass = dynamic_cast<const FilterBank::InternalMonoBank<StaticBiquadSubType>*> (copy.getMonoBank().getBank());
    ASSERT_NE (lowPass, nullptr);
    EXPECT_EQ (lowPass->filter.getTargetFrequency(), 20.0);
}

TEST_F (PolyFilterTest, ChainsAndValueTexts)
{
    ASSERT_EQ (fx->getNumChildProcessors(), 4);
    const char* names[] = { "Frequency Modulation", "Gain Modulation", "Bipolar Freq Modulation", "Q Modulation" };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (fx->getChildProcessor (i)->getId(), names[i]);

    EXPECT_EQ (fx->getChildProcessor (4), nullptr);

    set (PolyFilterEffect::Frequency, 10020.0f);
    set (PolyFilterEffect::Gain, 12.0f);

    auto text = [this] (int chain, float v) { return PolyFilterEffect::createValueText (fx.get(), chain) (v); };
    // The frequency texts run from 20 Hz up to the setting, a span of 10000 here: 0.5 gives 20 +
    // 5000 = 5020 Hz, shown as 5.0 kHz, 0.05 gives 520 Hz and 0.0005 gives 25 Hz. The gain text
    // runs from -12 dB at 0 to 12 dB at 1.
    EXPECT_EQ (text (PolyFilterEffect::FrequencyChain, 0.5f), "5.0 kHz");
    EXPECT_EQ (text (PolyFilterEffect::BipolarFrequencyChain, 0.05f), "520 Hz");
    EXPECT_EQ (text (PolyFilterEffect::FrequencyChain, 0.0005f), "25.0 Hz");
    EXPECT_EQ (text (PolyFilterEffect::GainChain, 1.0f), "12.0 dB");
    EXPECT_EQ (text (PolyFilterEffect::GainChain, 0.0f), "-12.0 dB");

    // The text function can outlive the effect it was made for. It must notice that the effect has
    // gone and fall back to a plain percentage.
    auto orphan = PolyFilterEffect::createValueText (fx.get(), PolyFilterEffect::FrequencyChain);
    fx.reset();
    EXPECT_EQ (orphan (0.25f), "25%");
}

//==============================================================================
TEST_F (PolyFilterTest, HostileAttributeValuesNeverReachTheAudio)
{
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e-40f, 1.0e9f, -1.0e9f };

    for (const bool perVoice : { false, true })
    {
        for (const float value : hostile)
        {
            for (int mode = 0; mode < FilterBank::numFilterModes; ++mode)
            {
                // Each pass starts with a new effect, so a bad value from the pass before can't
                // hide or cause a failure. The envelope has to be added after this line, because
                // it belongs to the effect held at that moment.
                fx = std::make_unique<PolyFilterEffect> (&mc, "filter", 8);

                if (perVoice)
                    addEnvelope (PolyFilterEffect::QChain);

                set (PolyFilterEffect::Mode, (float) mode);
                fx->prepareToPlay (44100.0, 256);

                // Runs one index past the last attribute, which has to be survived as well. Mode
                // is left out, since a bad value could replace the mode this pass is testing.
                for (int index = 0; index <= PolyFilterEffect::numAttributes; ++index)
                    if (index != PolyFilterEffect::Mode)
                        set (index, value);

                fx->startVoice (0, filterNoteOn);

                for (int block = 0; block < 4; ++block)
                {
                    auto voice = makeWhiteNoise (2, 256, block);
                    auto sum = makeWhiteNoise (2, 256, block + 10);
                    renderBlock (&voice, sum);
                    ASSERT_TRUE (allSamplesFiniteAndNormal (voice)) << value << " mode " << mode;
                    ASSERT_TRUE (allSamplesFiniteAndNormal (sum)) << value << " mode " << mode;
                }

                // Mode gets the bad value only after the blocks are checked. The call itself must
                // cope with it; the next pass builds a new effect.
                set (PolyFilterEffect::Mode, value);
            }
        }
    }

    // A tree from an old or broken preset: nothing but the type and id.
    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "PolyphonicFilter", nullptr);
    bare.setProperty ("ID", "bare", nullptr);
    fx = std::make_unique<PolyFilterEffect> (&mc, "filter", 8);
    fx->restoreFromValueTree (bare);
    fx->prepareToPlay (48000.0, 256);
    fx->startVoice (0, filterNoteOn);

    auto voice = makeWhiteNoise (2, 256);
    auto sum = makeWhiteNoise (2, 256, 3);
    renderBlock (&voice, sum);
    EXPECT_TRUE (allSamplesFiniteAndNormal (sum));
}

class PolyFilterRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (PolyFilterRender, RenderingAllocatesNothingOnEitherPath)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    const auto setup = GetParam();

    for (const bool perVoice : { false, true })
    {
        PolyFilterEffect fx (&mc, "filter", 4);

        if (perVoice)
            fx.getModulationChains().getChain (PolyFilterEffect::GainChain)->getHandler()->add (new TestEnvelope (&mc, "env", 4, Modulation::GainMode, 0.5f), nullptr);

        fx.setAttribute (PolyFilterEffect::Frequency, 800.0f, juce::dontSendNotification);
        fx.setAttribute (PolyFilterEffect::BipolarIntensity, 0.5f, juce::dontSendNotification);
        fx.prepareToPlay (setup.sampleRate, setup.blockSize);

        for (int mode = 0; mode < FilterBank::numFilterModes; ++mode)
        {
            fx.setAttribute (PolyFilterEffect::Mode, (float) mode, juce::dontSendNotification);
            // Four channels hold two stereo voices: voice 0 uses channels 0 and 1, voice 1 uses 2
            // and 3. The buffers are made before the guard, so their memory is not counted.
            auto voices = makeWhiteNoise (4, setup.blockSize, mode);
            auto sum = makeWhiteNoise (2, setup.blockSize, mode + 100);

            AllocationGuard guard;

            for (int v = 0; v < 2; ++v)
                fx.startVoice (v, filterNoteOn);

            fx.preVoiceRendering (0, setup.blockSize);

            for (int v = 0; v < 2; ++v)
            {
                // Refers to a pair of channels in place without copying samples, so the results
                // land in voices, where they are checked after the loop.
                juce::AudioSampleBuffer voice (voices.getArrayOfWritePointers() + 2 * v, 2, setup.blockSize);
                fx.renderVoice (v, voice, 0, setup.blockSize);
            }

            fx.renderNextBlock (sum, 0, setup.blockSize);

            // The counters are read before the pending messages run and the samples are checked,
            // so that work outside the render calls does not count.
            ASSERT_EQ (guard.getNumAllocations(), 0) << "mode " << mode;
            ASSERT_EQ (guard.getNumLockWaits(), 0) << "mode " << mode;
            dispatchPendingMessages();
            ASSERT_TRUE (allSamplesFiniteAndNormal (voices)) << "mode " << mode;
            ASSERT_TRUE (allSamplesFiniteAndNormal (sum)) << "mode " << mode;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Setups, PolyFilterRender, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());

//==============================================================================
TEST (PolyFilterEffectThreads, ModeChangesWhileRenderingOnAnotherThread)
{
    TestMainController mc;
    PolyFilterEffect fx (&mc, "filter", 8);
    fx.getModulationChains().getChain (PolyFilterEffect::FrequencyChain)->getHandler()->add (new TestEnvelope (&mc, "env", 8, Modulation::GainMode, 0.7f), nullptr);
    fx.setMonophonicRendering (true); // both paths run
    fx.prepareToPlay (44100.0, 128);

    std::atomic<bool> done { false };

    // Plays the audio thread while the main thread changes the mode. The stop flag is atomic
    // because both threads use it. A failed ASSERT leaves only this function, so the main loop
    // still finishes and joins.
    std::thread audio ([&] {
        juce::ScopedNoDenormals noDenormals;
        auto voice = makeWhiteNoise (2, 128);
        auto sum = makeWhiteNoise (2, 128, 2);
        int v = 0;

        while (! done.load())
        {
            // Starts another voice for each block, 1 to 7 and then 0, so that voice starts overlap
            // with mode changes too.
            v = (v + 1) % 8;
            fx.startVoice (v, filterNoteOn);
            fx.preVoiceRendering (0, 128);
            fx.renderVoice (v, voice, 0, 128);
            fx.renderNextBlock (sum, 0, 128);
            ASSERT_TRUE (allSamplesFiniteAndNormal (voice));
            ASSERT_TRUE (allSamplesFiniteAndNormal (sum));

            // Keep the level up without feeding a filter's own output back for ever.
            voice = makeWhiteNoise (2, 128, v);
            sum = makeWhiteNoise (2, 128, v + 8);
        }
    });

    for (int i = 0; i < 10000; ++i)
        fx.setAttribute (PolyFilterEffect::Mode, (float) (i % FilterBank::numFilterModes), juce::dontSendNotification);

    done = true;
    audio.join();
    EXPECT_EQ (fx.getAttribute (PolyFilterEffect::Mode), (float) (9999 % FilterBank::numFilterModes));
}

TEST_F (PolyFilterTest, BipolarModulationMovesTheFrequencyByTheCubedIntensity)
{
    fx->getModulationChains().getChain (PolyFilterEffect::BipolarFrequencyChain)->getHandler()->add (new TestTimeVariantModulator (&mc, "lfo", Modulation::PanMode, 0.6f), nullptr);
    ASSERT_FALSE (fx->isPolyphonic()) << "a time-variant modulator is the same for every voice";

    struct Case
    {
        float intensity;
        double cube;
    };

    // The cube keeps the sign and makes small intensities finer. An intensity of 2 is first
    // limited to 1, so it gives 1 and not 8. With a chain value of 0.1 the intensities 1, -1 and
    // 0.5 would move 5000 Hz to 7000, 3000 and 5250 Hz.
    for (const auto& c : { Case { 1.0f, 1.0 }, Case { -1.0f, -1.0 }, Case { 0.5f, 0.125 }, Case { 2.0f, 1.0 } })
    {
        set (PolyFilterEffect::Mode, (float) FilterBank::StateVariableLP);
        set (PolyFilterEffect::Frequency, 5000.0f);
        set (PolyFilterEffect::BipolarIntensity, c.intensity);
        fx->prepareToPlay (44100.0, 64); // the intensity ramp starts at its target
        fx->startVoice (0, filterNoteOn);

        // 64 samples are one whole cell of the grid, so the filter takes a single frequency, which
        // can be compared with the first value of the chain.
        auto sum = makeWhiteNoise (2, 64);
        renderBlock (nullptr, sum);

        // The summed path reads the chain's monophonic values.
        const double b = fx->getModulationChains()[PolyFilterEffect::BipolarFrequencyChain].getMonophonicValueBuffer()[0];
        // A chain value of 0 would make each case expect 5000 Hz and prove nothing.
        ASSERT_NE (b, 0.0);

        auto* svf = dynamic_cast<const FilterBank::InternalMonoBank<StateVariableFilterSubType>*> (fx->getMonoBank().getBank());
        ASSERT_NE (svf, nullptr);
        EXPECT_NEAR (svf->filter.getFrequency(), juce::jlimit (20.0, 20000.0, 5000.0 + 20000.0 * c.cube * b), 1.0e-3) << c.intensity;
    }
}
