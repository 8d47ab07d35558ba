/*
 * Puts a FilterBank through mode changes, voice routing, display curves and rendering, and checks
 * its getters and the audio that comes out. A block is wrapped in FilterRenderData and sent down
 * the summed or the per-voice path; whether a filter kept its state is found by rendering silence
 * and looking for output. That probe advances the filter it looks at, so the order of impulse,
 * mode change or reset, and probe matters. The last two tests sweep the modes under an allocation
 * guard and switch modes while another thread renders.
 */
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/RenderSetups.h"
#include "tv_modules/dsp/FilterBank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** An impulse on both channels, then silence. */
juce::AudioSampleBuffer makeBankImpulse (int numSamples = 64)
{
    juce::AudioSampleBuffer b (2, numSamples);
    b.clear();
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    return b;
}

/** Renders one block of the buffer through the voice's filter (voice -1: the summed path). */
void renderBankBlock (FilterBank& bank, int voice, juce::AudioSampleBuffer& b)
{
    FilterRenderData d (b);
    // The index travels in the data as well as in the call, and stays -1 on the summed path.
    d.voiceIndex = voice;
    d.numSamples = b.getNumSamples();

    if (voice < 0)
        bank.renderMonophonic (d);
    else
        bank.renderVoice (voice, d);
}

/** Whether the voice's filter still rings: silence in, anything out. */
bool stillRings (FilterBank& bank, int voice)
{
    juce::AudioSampleBuffer silence (2, 64);
    silence.clear();
    renderBankBlock (bank, voice, silence);
    // A cleared filter turns silence into exact zeros, so no threshold is needed. The call moves
    // the filter on by 64 samples, so a second probe sees a later part of the tail.
    return silence.getMagnitude (0, 64) > 0.0f;
}

bool sameCoefficients (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b)
{
    for (int i = 0; i < 5; ++i)
        if (std::abs (a.coefficients[i] - b.coefficients[i]) > 1.0e-6f)
            return false;

    return true;
}
} // namespace

//==============================================================================
TEST (FilterBank, ModesSelectTheirSubTypeAndModesWithoutOneKeepTheBank)
{
    FilterBank bank (1);
    EXPECT_EQ (bank.getMode(), FilterBank::StateVariableLP);
    EXPECT_EQ (bank.getSubType(), std::make_pair ((int) FilterBank::StateVariableId, 0));

    struct Case
    {
        int mode, id, type;
    };

    // The order of the cases is part of the test. Modes 11 and 16 expect the pair (0, 0) that mode
    // 8 leaves behind, and -1 and 18 expect the (7, 0) of mode 17. getMode() still reports the
    // number that was asked for, even out of range.
    for (const auto& c : { Case { 0, 4, 0 }, Case { 5, 4, 5 }, Case { 7, 2, 1 }, Case { 8, 0, 0 }, Case { 11, 0, 0 }, Case { 16, 0, 0 }, Case { 9, 5, 0 }, Case { 10, 5, 1 },
                           Case { 12, 2, 3 }, Case { 13, 2, 2 }, Case { 14, 6, 0 }, Case { 15, 1, 0 }, Case { 17, 7, 0 }, Case { -1, 7, 0 }, Case { 18, 7, 0 } })
    {
        bank.setMode (c.mode);
        EXPECT_EQ (bank.getMode(), c.mode);
        EXPECT_EQ (bank.getSubType(), std::make_pair (c.id, c.type)) << "mode " << c.mode;
    }

    // After the Moog: modes 11 and 16 keep it running while the display draws their response.
    bank.setMode (FilterBank::MoogLP);
    auto impulse = makeBankImpulse();
    renderBankBlock (bank, -1, impulse);

    bank.setMode (FilterBank::StateVariablePeak);
    EXPECT_TRUE (stillRings (bank, -1)) << "the Moog's state is kept";
    EXPECT_EQ (bank.getSubType().first, (int) FilterBank::MoogId);
    // Nothing but the mode was set, so the expected curve also pins the defaults: 44100 Hz rate,
    // 20 kHz, Q 1 and gain 1.
    EXPECT_TRUE (sameCoefficients (bank.getApproximateCoefficients(), juce::IIRCoefficients::makePeakFilter (44100.0, 20000.0, 1.0, 1.0f)));

    bank.setMode (FilterBank::LadderFourPoleHP);
    EXPECT_EQ (bank.getSubType().first, (int) FilterBank::MoogId);
    // From the same untouched settings the high-pass is drawn with Q 2, where the peak had Q 1.
    EXPECT_TRUE (sameCoefficients (bank.getApproximateCoefficients(), juce::IIRCoefficients::makeHighPass (44100.0, 20000.0, 2.0)));
}

TEST (FilterBank, ATypeChangeBuildsAFreshBankTheSameModeKeepsIt)
{
    FilterBank bank (1);
    // At 200 Hz one period lasts about 220 samples, so the response to the impulse outlives its
    // 64-sample block and the next probe can hear it.
    bank.setFrequency (200.0);
    bank.setMode (FilterBank::LowPass);

    auto impulse = makeBankImpulse();
    renderBankBlock (bank, -1, impulse);
    bank.setMode (FilterBank::LowPass);
    EXPECT_TRUE (stillRings (bank, -1)) << "the same mode changes nothing";

    // Kept only to compare addresses; nothing is read through it after the mode change.
    const auto* before = bank.getBank();
    bank.setMode (FilterBank::HighPass);
    EXPECT_NE (bank.getBank(), before);
    EXPECT_FALSE (stillRings (bank, -1)) << "the new bank starts with cleared state";

    // The new bank is built at the rate set last, without a ramp from the old values.
    bank.setSampleRate (48000.0);
    bank.setMode (FilterBank::MoogLP);
    // The cast gives null if the bank holds another sub type, and the assertion then stops the
    // test before the pointer is used.
    auto* moog = dynamic_cast<const FilterBank::InternalMonoBank<MoogFilterSubType>*> (bank.getBank());
    ASSERT_NE (moog, nullptr);
    EXPECT_EQ (moog->filter.getSampleRate(), 48000.0);
    // The 200 Hz was set two type changes ago, so each new bank has to take it over from the one
    // before.
    EXPECT_EQ (moog->filter.getTargetFrequency(), 200.0);
    EXPECT_EQ (moog->filter.getSmoothingTime(), 0.03);
}

TEST (FilterBank, VoicesBeyondTheCountShareTheSpareFilter)
{
    FilterBank bank (300);
    bank.setFrequency (300.0);
    bank.setMode (FilterBank::LowPass);

    auto* poly = dynamic_cast<const FilterBank::InternalPolyBank<StaticBiquadSubType>*> (bank.getBank());
    ASSERT_NE (poly, nullptr);
    // The 300 voices asked for are held to 256, so 255 is the last index with a filter of its own.
    EXPECT_EQ (poly->numVoices, 256);

    // Voice 300 and voice 256 both reach the spare; voice 255 has its own filter.
    auto impulse = makeBankImpulse();
    renderBankBlock (bank, 300, impulse);
    EXPECT_GT (impulse.getMagnitude (0, 64), 0.0f) << "the spare filter is set up like the others";
    EXPECT_FALSE (stillRings (bank, 255));
    // The impulse went in as voice 300, yet it is heard at index 256: both indices lead to one
    // filter.
    EXPECT_TRUE (stillRings (bank, 256));

    bank.resetVoice (1000);
    EXPECT_FALSE (stillRings (bank, 300)) << "resetting any voice beyond the count clears the spare";

    // Voices are independent of each other.
    impulse = makeBankImpulse();
    renderBankBlock (bank, 3, impulse);
    EXPECT_FALSE (stillRings (bank, 4));
    EXPECT_TRUE (stillRings (bank, 3));
    bank.resetVoice (3);
    EXPECT_FALSE (stillRings (bank, 3));
}

TEST (FilterBank, DisplayLimitsFrequencyGainAndQ)
{
    FilterBank bank (1);
    bank.setFrequency (1000.0);
    bank.setQ (20.0);
    bank.setGain (100.0f);
    bank.setMode (FilterBank::LowShelf);

    using C = juce::IIRCoefficients;
    EXPECT_TRUE (sameCoefficients (bank.getApproximateCoefficients(), C::makeLowShelf (44100.0, 1000.0, 8.0, 32.0f))) << "gain to 32, Q to 8";

    // With modulation values of 0, frequency and gain fall to their lower limits, while the Q of
    // 20 stays held at 8.
    bank.displayFrequencyModValue = 0.0f;
    bank.displayGainModValue = 0.0f;
    EXPECT_TRUE (sameCoefficients (bank.getApproximateCoefficients(), C::makeLowShelf (44100.0, 20.0, 8.0, 0.01f))) << "20 Hz, gain 0.01";

    // The gain modulation is still 0 here, which a band-pass design has no use for.
    bank.displayFrequencyModValue = 100.0f;
    bank.setQ (0.0);
    bank.setMode (FilterBank::StateVariableBandPass);
    EXPECT_TRUE (sameCoefficients (bank.getApproximateCoefficients(), C::makeBandPass (44100.0, 22050.0, 0.3))) << "half the rate, Q 0.3";

    // A mode outside the list gives five zero coefficients, not the band-pass curve of the mode
    // before.
    bank.setMode (99);
    const auto none = bank.getApproximateCoefficients();

    for (const float c : none.coefficients)
        EXPECT_EQ (c, 0.0f);
}

//==============================================================================
class FilterBankRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (FilterBankRender, EveryModeRendersWithoutAllocatingAndStaysFinite)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto setup = GetParam();
    juce::ScopedNoDenormals noDenormals;
    FilterBank poly (8), mono (1);
    juce::Random r (7);
    juce::AudioSampleBuffer b (2, setup.blockSize);

    for (int mode = 0; mode < FilterBank::numFilterModes; ++mode)
    {
        for (auto* bank : { &poly, &mono })
        {
            // The mode comes first, so the setters after it act on the bank that was just built
            // for it.
            bank->setMode (mode);
            bank->setSampleRate (setup.sampleRate);
            bank->setFrequency (20000.0);
            bank->setQ (9.999);
            bank->setGain (18.0f);

            for (int block = 0; block < 8; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < setup.blockSize; ++i)
                        b.setSample (ch, i, r.nextFloat() * 2.0f - 1.0f);

                // Counting starts after the mode change and the noise fill, which leaves only
                // rendering and resetVoice() under the no-allocation rule.
                AllocationGuard guard;

                for (int start = 0; start < setup.blockSize; start += 64)
                {
                    FilterRenderData d (b);
                    d.startSample = start;
                    // Slices hold at most 64 samples and the last takes the rest: a block of 100
                    // is rendered as 64 and 36.
                    d.numSamples = juce::jmin (64, setup.blockSize - start);
                    d.frequencyModValue = 0.5;

                    if (bank == &mono)
                        bank->renderMonophonic (d);
                    else
                        bank->renderVoice (block, d);
                }

                // Clears the voice that the next block will use. After block 7 the index is 8, one
                // past the eight voices of the poly bank, so the path to the spare filter is
                // covered too.
                bank->resetVoice (block + 1);
                ASSERT_EQ (guard.getNumAllocations(), 0) << "mode " << mode;
                ASSERT_TRUE (allSamplesFiniteAndNormal (b)) << "mode " << mode;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Setups, FilterBankRender, ::testing::ValuesIn (renderSetups()), RenderSetupName());

//==============================================================================
TEST (FilterBank, ModeChangesWhileRenderingOnAnotherThread)
{
    FilterBank bank (16);
    bank.setSampleRate (44100.0);
    std::atomic<bool> done { false };

    std::thread audio ([&] {
        // The floating-point mode belongs to a thread, so the audio thread has to set its own.
        juce::ScopedNoDenormals noDenormals;
        juce::AudioSampleBuffer b (2, 64);
        juce::Random r (11);
        int voice = 0;

        while (! done.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    b.setSample (ch, i, r.nextFloat() * 2.0f - 1.0f);

            FilterRenderData d (b);
            d.numSamples = 64;
            // Runs through 0 to 19 with only 16 voices, so the spare filter is rendered and reset
            // during mode changes as well.
            voice = (voice + 1) % 20;
            bank.renderVoice (voice, d);
            bank.resetVoice (voice + 1);
            // A failed assertion returns from this lambda only: the audio thread ends, while the
            // loop below runs on and still joins it.
            ASSERT_TRUE (allSamplesFiniteAndNormal (b));
        }
    });

    // The effect's own test switches 10,000 times; here fewer keep the sanitizer run short.
    for (int i = 0; i < 2000; ++i)
    {
        bank.setMode (i % FilterBank::numFilterModes);

        if (i % 100 == 0)
            bank.setFrequency (100.0 + i);
    }

    // The flag has to be set before the join, or the audio loop would not end. The join has to
    // come before the locals go, as the thread uses the bank and the flag by reference.
    done = true;
    audio.join();
    EXPECT_EQ (bank.getMode(), 1999 % FilterBank::numFilterModes);
}
