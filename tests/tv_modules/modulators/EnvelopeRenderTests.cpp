// The envelopes inside a sound generator's gain chain: the rendered note follows the AHDSR's
// attack, hold, decay, sustain and release times within one control step, and rendering with
// all three envelopes allocates nothing and stays finite at several rates and block sizes.

#include "core/modulation/ModChainSlotList.h"
#include "core/synths/VoiceMaths.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/GuardedRender.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/SimulatedAudioThread.h"
#include "support/SoundGeneratorFixture.h"
#include "support/TestModulators.h"
#include "support/TestSynths.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/modulators/SimpleEnvelope.h"
#include "tv_modules/modulators/TableEnvelope.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
constexpr int samplesPerStep = TimeModulation::controlRateDivider;

/** Control steps for a distance of (start - end + r) to shrink below (threshold + r) with the
    envelope's coefficient for timeMs. */
double exponentialSteps (double controlRate, double timeMs, double r, double distance, double threshold)
{
    const double coef = std::exp (-std::log ((1.0 + r) / r) / (controlRate * 0.001 * timeMs));
    return std::log ((threshold + r) / (distance + r)) / std::log (coef);
}

/** The first control point (a sample index that is a multiple of 8, where the rendered gain is
    the control-rate value itself rather than a ramp between two) from which on the test holds. */
int firstControlPointWhere (const std::vector<float>& s, int from, const std::function<bool (float)>& test)
{
    for (size_t i = (size_t) (from + (samplesPerStep - from % samplesPerStep) % samplesPerStep); i < s.size(); i += samplesPerStep)
        if (test (s[i]))
            return (int) i;

    return -1;
}

struct EnvelopeRender : public SoundGeneratorFixture
{
};
} // namespace

TEST_F (EnvelopeRender, AhdsrShapesARenderedNoteWithinOneControlStep)
{
    const double rate = 48000.0, controlRate = rate / samplesPerStep;
    make (8, rate, 512, -1);

    auto* env = new AhdsrEnvelope (&mc, "ahdsr", 8, Modulation::GainMode);
    env->setAttribute (AhdsrEnvelope::AttackCurve, 0.5f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Attack, 10.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Hold, 5.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Decay, 50.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Sustain, -6.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Release, 20.0f, juce::dontSendNotification);
    synth->getGainChain()->getHandler()->add (env, nullptr);

    noteOn (60, 1, 0);
    auto samples = renderBlocks (19);
    const int noteOffAt = (int) samples.size() + 104;
    noteOff (60, 1, 104);
    const auto tail = renderBlocks (4);
    samples.insert (samples.end(), tail.begin(), tail.end());

    const float level = 1.0f, sustain = VoiceMaths::decibelsToGainFloor100 (-6.0f);
    const double r = 1e-7;

    // Stage ends from the note-on. The value a voice starts with is already the attack's first
    // step, so from the note-on the rendered stages run one control step ahead of their times.
    const int attackEnd = (int) (10.0 * rate / 1000.0);
    const int holdEnd = attackEnd + (int) (5.0 * rate / 1000.0);
    const int decayEnd = holdEnd + samplesPerStep * (int) std::ceil (exponentialSteps (controlRate, 50.0, r, level - sustain, 0.001));
    const int releaseEnd = noteOffAt + samplesPerStep * (int) std::ceil (exponentialSteps (controlRate, 20.0, r, sustain, 0.001));

    const int measuredAttackEnd = firstControlPointWhere (samples, 0, [&] (float v) { return v >= level - 1e-4f; }) + samplesPerStep;
    const int measuredHoldEnd = firstControlPointWhere (samples, measuredAttackEnd, [&] (float v) { return v < level - 1e-4f; }) + samplesPerStep;
    const int measuredDecayEnd = firstControlPointWhere (samples, measuredHoldEnd, [&] (float v) { return v - sustain < 0.001f; }) + samplesPerStep;

    // The chain starts the first group after a note-off from 0 (its ramp), so the release is
    // read from the next control point on.
    const int measuredReleaseEnd = firstControlPointWhere (samples, noteOffAt + samplesPerStep, [&] (float v) { return v <= 0.001f; });

    EXPECT_NEAR (measuredAttackEnd, attackEnd, samplesPerStep);
    EXPECT_NEAR (measuredHoldEnd, holdEnd, samplesPerStep);
    EXPECT_NEAR (measuredDecayEnd, decayEnd, samplesPerStep);
    EXPECT_NEAR (measuredReleaseEnd, releaseEnd, samplesPerStep);

    // Between the stage ends the curve is the model's, shifted by at most one control step.
    const double b = 1.2;
    auto attackModel = [&] (double t) { return level * (std::pow (b, juce::jlimit (0.0, 1.0, t / attackEnd)) - 1.0) / (b - 1.0); };
    const double decayCoef = std::exp (-std::log ((1.0 + r) / r) / (controlRate * 0.001 * 50.0));
    auto decayModel = [&] (double t) { return (level - sustain + r) * std::pow (decayCoef, juce::jmax (0.0, t - holdEnd) / samplesPerStep) - r + sustain; };

    for (int i = samplesPerStep; i < attackEnd - samplesPerStep; ++i)
    {
        ASSERT_GE (samples[(size_t) i], attackModel (i - samplesPerStep) - 1e-3) << i;
        ASSERT_LE (samples[(size_t) i], attackModel (i + samplesPerStep) + 1e-3) << i;
    }

    for (int i = holdEnd + samplesPerStep; i < decayEnd - samplesPerStep; ++i)
    {
        ASSERT_LE (samples[(size_t) i], decayModel (i - samplesPerStep) + 1e-3) << i;
        ASSERT_GE (samples[(size_t) i], decayModel (i + samplesPerStep) - 1e-3) << i;
    }

    EXPECT_FLOAT_EQ (samples[(size_t) noteOffAt - 1], sustain) << "sustained until the note-off";
    EXPECT_EQ (samples.back(), 0.0f);
    EXPECT_EQ (synth->getNumActiveVoices(), 0) << "the voice ended with its release";
}

TEST_F (EnvelopeRender, SustainedAhdsrsInSmallBlocksFollowIntensityRampsAndLevelChanges)
{
    // Two sustaining envelopes in 32-sample blocks: their blocks are one value each, and a change
    // of either the intensity (an envelope's applies at once) or the sustain level (which glides
    // over a block) must still reach the rendered gain as it does for a block of changing values.
    const double rate = 48000.0;
    make (8, rate, 32, -1);

    AhdsrEnvelope* envs[2] {};

    for (int i = 0; i < 2; ++i)
    {
        envs[i] = new AhdsrEnvelope (&mc, "ahdsr" + juce::String (i), 8, Modulation::GainMode);
        envs[i]->setAttribute (AhdsrEnvelope::Attack, 1.0f, juce::dontSendNotification);
        envs[i]->setAttribute (AhdsrEnvelope::Hold, 0.0f, juce::dontSendNotification);
        envs[i]->setAttribute (AhdsrEnvelope::Decay, 5.0f, juce::dontSendNotification);
        envs[i]->setAttribute (AhdsrEnvelope::Sustain, i == 0 ? -6.0f : -12.0f, juce::dontSendNotification);
        synth->getGainChain()->getHandler()->add (envs[i], nullptr);
    }

    envs[1]->setIntensity (0.5f);

    noteOn (60, 1, 0);
    renderBlocks (200, 32);

    const float s0 = VoiceMaths::decibelsToGainFloor100 (-6.0f), s1 = VoiceMaths::decibelsToGainFloor100 (-12.0f);
    const float before = s0 * (s1 * 0.5f + 0.5f);
    const auto steady = renderBlocks (4, 32);

    for (float v : steady)
        ASSERT_FLOAT_EQ (v, before);

    // The new intensity from the next control value on: one group ramps to it, then it holds.
    envs[1]->setIntensity (1.0f);
    const auto ramp = renderBlocks (4, 32);
    const float after = s0 * s1;

    EXPECT_FLOAT_EQ (ramp[0], before);
    EXPECT_LT (ramp[4], before);
    EXPECT_GT (ramp[4], after);

    for (size_t i = samplesPerStep; i < ramp.size(); ++i)
        ASSERT_FLOAT_EQ (ramp[i], after) << i;

    // A sustain change of 6 dB glides from the old level over the next block.
    envs[0]->setAttribute (AhdsrEnvelope::Sustain, 0.0f, juce::dontSendNotification);
    const auto glide = renderBlocks (2, 32);

    EXPECT_NEAR (glide[0], after, 1e-6f);
    EXPECT_GT (glide[16], after);
    EXPECT_LT (glide[16], s1);
    EXPECT_FLOAT_EQ (glide.back(), s1);
}

TEST (EnvelopeRenderSteady, ASustainedAhdsrRendersBitForBitWhatItsBlockOfValuesRenders)
{
    // A sustaining AHDSR's block is one value that the gain chain multiplies and expands without
    // a buffer; behind an envelope that always fills its block (a SimpleEnvelope, 1 in sustain),
    // the same AHDSR goes the way of a block of values. Both renders (two voices) must agree bit
    // for bit, whatever the level: the preset values are not clamped, so +800 dB is an infinite gain.
    struct Case
    {
        float sustainDb, intensity, secondSustainDb;
        double rate;
        int blockSize;
    };

    const Case cases[] = {
        { -6.0f, 1.0f, 1000.0f, 48000.0, 32 },
        { -6.0f, 0.5f, -12.0f, 8000.0, 17 },
        { 12.0f, 0.3f, 1000.0f, 192000.0, 33 },
        { 800.0f, 1.0f, 1000.0f, 48000.0, 32 },
        { 400.0f, 1.0f, 400.0f, 44100.0, 64 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> renders[2];

        for (int behindFilledBlock = 0; behindFilledBlock < 2; ++behindFilledBlock)
        {
            TestMainController mc;
            TestSynth synth (&mc, 4);
            synth.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
            auto* handler = synth.getGainChain()->getHandler();

            if (behindFilledBlock == 1)
            {
                auto* simple = new SimpleEnvelope (&mc, "simple", 4, Modulation::GainMode);
                simple->setAttribute (SimpleEnvelope::Attack, 0.0f, juce::dontSendNotification);
                handler->add (simple, nullptr);
            }

            for (float db : { c.sustainDb, c.secondSustainDb })
            {
                if (db > 900.0f)
                    continue; // no second envelope

                auto* env = new AhdsrEnvelope (&mc, "ahdsr" + juce::String (handler->getNumProcessors()), 4, Modulation::GainMode);
                env->setAttribute (AhdsrEnvelope::Attack, 1.0f, juce::dontSendNotification);
                env->setAttribute (AhdsrEnvelope::Hold, 0.0f, juce::dontSendNotification);
                env->setAttribute (AhdsrEnvelope::Decay, 5.0f, juce::dontSendNotification);
                env->setAttribute (AhdsrEnvelope::Sustain, db, juce::dontSendNotification);
                env->setIntensity (c.intensity);
                handler->add (env, nullptr);
            }

            synth.prepareToPlay (c.rate, c.blockSize);
            TovelEventBuffer events;
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));

            // A voice that is not the last started one shows nothing: its constant block is set
            // without the buffer at all.
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 67, 100, 2, 0));
            juce::AudioSampleBuffer out (2, c.blockSize);

            for (int b = 0; b < (int) (0.05 * c.rate) / c.blockSize; ++b)
            {
                out.clear();
                synth.renderNextBlock (out, events);
                events.clear();
                mc.addToUptime (c.blockSize / c.rate);
                renders[behindFilledBlock].insert (renders[behindFilledBlock].end(), out.getReadPointer (0), out.getReadPointer (0) + c.blockSize);
            }
        }

        ASSERT_EQ (renders[0].size(), renders[1].size());
        EXPECT_EQ (std::memcmp (renders[0].data(), renders[1].data(), renders[0].size() * sizeof (float)), 0)
            << c.sustainDb << " dB at intensity " << c.intensity << ", " << c.rate << " Hz in blocks of " << c.blockSize
            << ": the last sample is " << renders[0].back() << " against " << renders[1].back();
    }
}

namespace
{
struct EnvelopeAllocation : public ::testing::TestWithParam<RenderSetup>
{
};
} // namespace

TEST_P (EnvelopeAllocation, RenderingWithEveryEnvelopeAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto setup = GetParam();
    TestMainController mc;
    TestSynth synth (&mc, 64);
    synth.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

    auto* ahdsr = new AhdsrEnvelope (&mc, "ahdsr", 64, Modulation::GainMode);
    ahdsr->setAttribute (AhdsrEnvelope::Sustain, -6.0f, juce::dontSendNotification);
    ahdsr->setAttribute (AhdsrEnvelope::Decay, 30.0f, juce::dontSendNotification);

    auto* simple = new SimpleEnvelope (&mc, "simple", 64, Modulation::GainMode);
    simple->setAttribute (SimpleEnvelope::LinearMode, 0.0f, juce::dontSendNotification);

    auto* table = new TableEnvelope (&mc, "table", 64, Modulation::GainMode, 15.0f, 25.0f);
    auto* monophonic = new AhdsrEnvelope (&mc, "mono", 64, Modulation::GainMode);
    monophonic->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);

    for (auto* e : std::initializer_list<Processor*> { ahdsr, simple, table, monophonic })
        synth.getGainChain()->getHandler()->add (e, nullptr);

    synth.prepareToPlay (setup.sampleRate, setup.blockSize);

    const int numBlocks = (int) (0.4 * setup.sampleRate / setup.blockSize) + 1;
    const int stamp = juce::jmin (setup.blockSize - 8, 40);

    const auto result = renderGuarded (mc, synth, setup, numBlocks, [&] (int block, TovelEventBuffer& events) {
        if (block == 0)
            for (int i = 0; i < 48; ++i)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 40 + i, 100, (uint16_t) (i + 1), (i * 8) % (setup.blockSize - 8 + 8)));

        if (block == numBlocks / 4)
            for (int i = 0; i < 24; ++i)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, 40 + i, 0, (uint16_t) (i + 1), stamp));

        if (block == numBlocks / 2)
            events.insertSorted (makeEvent (TovelEvent::Type::AllNotesOff, 0, 0, 0, stamp));
    });

    EXPECT_EQ (result.numAllocations, 0);

    EXPECT_EQ (result.numLockWaits, 0);
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.peak, 0.0f) << "the notes sounded";
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, EnvelopeAllocation, ::testing::ValuesIn (renderSetups()), RenderSetupName());

namespace
{
/** A gain chain expanded to audio rate, as a synth's first entry, for the voice-block tests. */
struct GainChainRig
{
    explicit GainChainRig (int numVoices) : owner (&mc, numVoices)
    {
        slots.addChain (&owner, "GainModulation", BufferedModulatorChain::Normal, Modulation::GainMode);
        slots.finalise();
        entry().setExpandToAudioRate (true);
    }

    BufferedModulatorChain& entry() noexcept { return *slots.begin(); }

    TestMainController mc;
    TestModulationOwner owner;
    ModChainSlotList slots;
};

/** Calculates voice v's block and appends what a voice and the displays read of it: the values
    (or the constant), the voice's last value, the held flag and the chain's display value,
    which follows the last started voice only. */
void recordVoiceBlock (BufferedModulatorChain& entry, int v, int blockSize, std::vector<float>& r)
{
    entry.calculateVoiceValuesAtAudioRate (v, 0, blockSize);

    if (const float* values = entry.getCurrentValues())
        r.insert (r.end(), values, values + blockSize / samplesPerStep * samplesPerStep);
    else
        r.push_back (entry.getConstantValue());

    r.push_back (entry.getLastValue (v));
    r.push_back (entry.envelopesHeldSustain() ? 1.0f : 0.0f);
    r.push_back (entry.getChain()->getDisplayValues().outL);
}
} // namespace

TEST (EnvelopeVoiceBlock, VoicesCalculatedAsOneBlockGetWhatEachVoiceGetsAlone)
{
    // The voices of a block share what their gain chain finds once for it (flags, display voice,
    // each envelope's steady intensity). Voices in attack, sustain and release, the display
    // voice, intensity ramps and sustain glides between blocks must come out bit for bit as when
    // every voice is calculated on its own, also when the block is told its voices (then the
    // steady steps are taken for all of them at its start). Some blocks, among them those of
    // the intensity and sustain changes, are calculated voice by voice after a shared one:
    // nothing of the shared block may outlast it.
    struct Case
    {
        int numEnvelopes, blockSize;
        double rate;
    };

    const Case cases[] = { { 1, 32, 48000.0 }, { 2, 32, 44100.0 }, { 1, 17, 8000.0 }, { 1, 64, 96000.0 } };
    constexpr int numVoices = 6;

    for (const auto& c : cases)
    {
        std::vector<float> results[3];

        for (int asBlock = 0; asBlock < 3; ++asBlock)
        {
            GainChainRig rig (numVoices);
            auto& mc = rig.mc;
            auto& entry = rig.entry();
            AhdsrEnvelope* envs[2] {};

            for (int e = 0; e < c.numEnvelopes; ++e)
            {
                envs[e] = new AhdsrEnvelope (&mc, "ahdsr" + juce::String (e), numVoices, Modulation::GainMode);
                envs[e]->setAttribute (AhdsrEnvelope::Attack, 1.0f, juce::dontSendNotification);
                envs[e]->setAttribute (AhdsrEnvelope::Decay, 5.0f, juce::dontSendNotification);
                envs[e]->setAttribute (AhdsrEnvelope::Sustain, e == 0 ? -6.0f : -3.0f, juce::dontSendNotification);
                envs[e]->setAttribute (AhdsrEnvelope::Release, 20.0f, juce::dontSendNotification);
                entry.getChain()->getHandler()->add (envs[e], nullptr);
            }

            {
                const LockHelpers::ScopedEngineLock audioLock (&mc, LockHelpers::Type::AudioLock);
                entry.prepareToPlay (c.rate, c.blockSize);
            }

            const int numBlocks = (int) (0.12 * c.rate) / c.blockSize;

            for (int b = 0; b < numBlocks; ++b)
            {
                // Voices start one after another (the last started is the display voice), one
                // releases, and the intensity and sustain change while most voices sustain.
                if (b < numVoices)
                    entry.startVoice (b);

                if (b == numBlocks / 3)
                    envs[0]->setIntensity (0.4f);

                if (b == numBlocks / 2)
                    entry.stopVoice (2);

                if (b == 2 * numBlocks / 3)
                    envs[c.numEnvelopes - 1]->setAttribute (AhdsrEnvelope::Sustain, -1.0f, juce::dontSendNotification);

                const int numCalculated = juce::jmin (b + 1, numVoices);
                const bool alone = b % 7 == 3 || b == numBlocks / 3 || b == 2 * numBlocks / 3;
                const int voices[numVoices] = { 0, 1, 2, 3, 4, 5 };

                if (asBlock > 0 && ! alone)
                    entry.beginVoiceBlock (0, c.blockSize, asBlock == 2 ? voices : nullptr, asBlock == 2 ? numCalculated : 0);

                for (int v = 0; v < numCalculated; ++v)
                {
                    auto& r = results[asBlock];
                    recordVoiceBlock (entry, v, c.blockSize, r);

                    for (int e = 0; e < c.numEnvelopes; ++e)
                        r.push_back ((float) envs[e]->getDisplayState());
                }

                if (asBlock > 0 && ! alone)
                    entry.endVoiceBlock();
            }
        }

        for (int asBlock = 1; asBlock < 3; ++asBlock)
        {
            ASSERT_EQ (results[0].size(), results[(size_t) asBlock].size()) << c.numEnvelopes << " envelopes, blocks of " << c.blockSize;
            EXPECT_EQ (std::memcmp (results[0].data(), results[(size_t) asBlock].data(), results[0].size() * sizeof (float)), 0)
                << c.numEnvelopes << " envelopes, blocks of " << c.blockSize << " at " << c.rate << " Hz"
                << (asBlock == 2 ? ", the block told its voices" : "");
        }
    }
}

TEST (EnvelopeVoiceBlock, VoicesInAnyOrderWithRestartsAndEdgeSustainsGetWhatEachVoiceGetsAlone)
{
    // The synth calculates its voices in the order of its active list, not the order they
    // started; a held voice is restarted (stolen) and the display voice releases and starts
    // again; a voice-start modulator gives each voice its own start value. Sustain at silence,
    // unity, its top and a stored NaN; blocks too short for a control value and one long block;
    // a second envelope joins the chain between blocks while voices sustain, and leaves again.
    struct Case
    {
        float sustain;
        int blockSize;
        double rate;
        bool voiceStart;
        bool secondEnvelope = false;
    };

    const Case cases[] = { { -100.0f, 32, 48000.0, true }, { 0.0f, 32, 44100.0, true }, { 12.0f, 7, 8000.0, false }, { std::nanf (""), 32, 48000.0, true }, { -6.0f, 1, 48000.0, true }, { -6.0f, 4096, 192000.0, true }, { -6.0f, 32, 192000.0, false }, { -6.0f, 32, 48000.0, true, true }, { 0.0f, 17, 44100.0, false, true } };
    constexpr int numVoices = 7;

    for (const auto& c : cases)
    {
        std::vector<float> results[3];

        for (int asBlock = 0; asBlock < 3; ++asBlock)
        {
            GainChainRig rig (numVoices);
            auto& mc = rig.mc;
            auto& entry = rig.entry();

            auto* env = new AhdsrEnvelope (&mc, "ahdsr", numVoices, Modulation::GainMode);
            env->setAttribute (AhdsrEnvelope::Attack, 1.0f, juce::dontSendNotification);
            env->setAttribute (AhdsrEnvelope::Decay, 3.0f, juce::dontSendNotification);
            env->setAttribute (AhdsrEnvelope::Sustain, c.sustain, juce::dontSendNotification);
            env->setAttribute (AhdsrEnvelope::Release, 4.0f, juce::dontSendNotification);
            entry.getChain()->getHandler()->add (env, nullptr);

            TestVoiceStartModulator* velocity = nullptr;

            if (c.voiceStart)
            {
                velocity = new TestVoiceStartModulator (&mc, "velocity", numVoices, Modulation::GainMode, 1.0f);
                entry.getChain()->getHandler()->add (velocity, nullptr);
            }

            {
                const LockHelpers::ScopedEngineLock audioLock (&mc, LockHelpers::Type::AudioLock);
                entry.prepareToPlay (c.rate, c.blockSize);
            }

            const auto start = [&] (int v, float value) {
                if (velocity != nullptr)
                {
                    velocity->nextValue = value;
                    velocity->handleEvent (TovelEvent (TovelEvent::Type::NoteOn, 1, 60 + v, 100));
                }

                entry.startVoice (v);
            };

            const int blocksPerStep = juce::jmax (1, (int) (0.01 * c.rate) / c.blockSize);
            const int numBlocks = 16 * blocksPerStep;
            int numStarted = 0;
            AhdsrEnvelope* second = nullptr;

            for (int b = 0; b < numBlocks; ++b)
            {
                const int step = b / blocksPerStep;
                const bool firstOfStep = b % blocksPerStep == 0;

                if (firstOfStep && step < numVoices)
                    start (numStarted++, 0.3f + 0.1f * (float) step);

                if (firstOfStep && step == 9)
                    start (1, 0.95f); // a held voice is stolen: the display follows it now

                if (firstOfStep && step == 11)
                    entry.stopVoice (1); // the display voice releases

                if (firstOfStep && step == 13)
                    start (1, 0.5f); // and its index starts again

                if (firstOfStep && step == 8 && c.secondEnvelope)
                {
                    second = new AhdsrEnvelope (&mc, "second", numVoices, Modulation::GainMode);
                    second->setAttribute (AhdsrEnvelope::Sustain, -3.0f, juce::dontSendNotification);
                    entry.getChain()->getHandler()->add (second, nullptr);

                    const LockHelpers::ScopedEngineLock audioLock (&mc, LockHelpers::Type::AudioLock);
                    entry.prepareToPlay (c.rate, c.blockSize);
                }

                if (firstOfStep && step == 12 && c.secondEnvelope)
                    entry.getChain()->getHandler()->remove (std::exchange (second, nullptr));

                int order[numVoices] {};

                for (int i = 0; i < numStarted; ++i)
                    order[i] = (i + b) % numStarted;

                if (asBlock > 0)
                    entry.beginVoiceBlock (0, c.blockSize, asBlock == 2 ? order : nullptr, asBlock == 2 ? numStarted : 0);

                for (int i = 0; i < numStarted; ++i)
                {
                    const int v = order[i];
                    auto& r = results[asBlock];
                    recordVoiceBlock (entry, v, c.blockSize, r);
                    r.push_back ((float) env->getDisplayState());
                    r.push_back (second != nullptr ? (float) second->getDisplayState() : -1.0f);
                }

                if (asBlock > 0)
                    entry.endVoiceBlock();
            }
        }

        for (int asBlock = 1; asBlock < 3; ++asBlock)
        {
            const bool sameSize = results[0].size() == results[(size_t) asBlock].size();
            EXPECT_TRUE (sameSize && std::memcmp (results[0].data(), results[(size_t) asBlock].data(), results[0].size() * sizeof (float)) == 0)
                << "sustain " << c.sustain << ", blocks of " << c.blockSize << " at " << c.rate << " Hz" << (c.voiceStart ? ", voice-start values" : "")
                << (asBlock == 2 ? ", the block told its voices" : "");
        }
    }
}

TEST (EnvelopeVoiceBlock, VoicesStartedOrStoppedAfterTheirBlockBeganGetWhatEachVoiceGetsAlone)
{
    // A block told its voices takes their steady steps when it begins. A voice that releases, is
    // restarted (stolen) or reset before its own calculation has left its sustain: it must get
    // what its state now gives, as when no block was begun. Voices at indices in every word of
    // the block's voice bits; the envelope has fewer states than the chain has voices.
    constexpr int numVoices = 200;
    const int listed[] = { 3, 63, 64, 130, 199, 2 };
    constexpr int numListed = (int) std::size (listed);
    constexpr int blockSize = 32;

    for (int change = 0; change < 3; ++change)
    {
        std::vector<float> results[2];

        for (int asBlock = 0; asBlock < 2; ++asBlock)
        {
            GainChainRig rig (numVoices);
            auto& entry = rig.entry();
            auto* env = new AhdsrEnvelope (&rig.mc, "ahdsr", 150, Modulation::GainMode);
            env->setAttribute (AhdsrEnvelope::Attack, 1.0f, juce::dontSendNotification);
            env->setAttribute (AhdsrEnvelope::Decay, 2.0f, juce::dontSendNotification);
            env->setAttribute (AhdsrEnvelope::Sustain, -6.0f, juce::dontSendNotification);
            env->setAttribute (AhdsrEnvelope::Release, 20.0f, juce::dontSendNotification);
            entry.getChain()->getHandler()->add (env, nullptr);

            {
                const LockHelpers::ScopedEngineLock audioLock (&rig.mc, LockHelpers::Type::AudioLock);
                entry.prepareToPlay (48000.0, blockSize);
            }

            for (int v : listed)
                entry.startVoice (v);

            for (int b = 0; b < 60; ++b)
            {
                const bool last = b == 59;

                if (asBlock == 1 || ! last)
                    entry.beginVoiceBlock (0, blockSize, listed, numListed);

                if (last)
                {
                    for (int v : { 63, 130 })
                    {
                        if (change == 0)
                            entry.stopVoice (v);
                        else if (change == 1)
                            entry.startVoice (v);
                        else
                            entry.resetVoice (v);
                    }
                }

                for (int v : listed)
                {
                    entry.calculateVoiceValuesAtAudioRate (v, 0, blockSize);
                    auto& r = results[asBlock];

                    if (const float* values = entry.getCurrentValues())
                        r.insert (r.end(), values, values + blockSize);
                    else
                        r.push_back (entry.getConstantValue());

                    r.push_back (entry.getLastValue (v));
                    r.push_back (entry.envelopesHeldSustain() ? 1.0f : 0.0f);
                }

                if (asBlock == 1 || ! last)
                    entry.endVoiceBlock();
            }
        }

        const bool sameSize = results[0].size() == results[1].size();
        EXPECT_TRUE (sameSize && std::memcmp (results[0].data(), results[1].data(), results[0].size() * sizeof (float)) == 0)
            << (change == 0 ? "stopped" : change == 1 ? "restarted"
                                                      : "reset")
            << " after the block began";
    }
}

TEST (EnvelopeVoiceBlock, EnvelopeParametersChangeWhileHeldVoicesRender)
{
    // The voices of a block share the envelope's steady intensity and which voice the display
    // follows; the message thread changes the intensity, the stages, the sustain and the
    // monophonic switch and reads the envelope's display meanwhile, its loop running. Run under
    // ThreadSanitizer in CI: none of it may race, the audio thread neither allocates nor waits,
    // and the output stays finite.
    TestMainController mc;
    TestSynth synth (&mc, 24);
    auto* env = new AhdsrEnvelope (&mc, "ahdsr", 24, Modulation::GainMode);
    env->setAttribute (AhdsrEnvelope::Attack, 0.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Decay, 1.0f, juce::dontSendNotification);
    synth.getGainChain()->getHandler()->add (env, nullptr);
    synth.prepareToPlay (44100.0, 32);
    synth.setLive (true); // the monophonic switch refiles the envelope under the engine's locks

    juce::AudioSampleBuffer out (2, 32);
    TovelEventBuffer events;
    uint16_t id = 1;
    int block = 0;
    bool finite = true;
    int64_t numAllocations = 0;

    SimulatedAudioThread::Options options = SimulatedAudioThread::locked();
    options.maxBlocks = 3000;

    SimulatedAudioThread audio (
        mc, [&] {
            // Notes start and end at the block's first, second and last sample; most are held.
            events.clear();
            const int offsets[] = { 0, 1, 31 };
            const int offset = offsets[block % 3];

            if (block % 5 == 0)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 40 + (block / 5) % 40, 100, id++, offset));

            if (block % 35 == 34)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, 0, 0, (uint16_t) (id - 6), offset));

            out.clear();
            AllocationGuard guard;
            synth.renderNextBlock (out, events);
            numAllocations += guard.getNumAllocations() + guard.getNumLockWaits();
            finite = finite && static_cast<bool> (allSamplesFiniteAndNormal (out));
            ++block;
        },
        options);

    juce::Random random (11);
    int numChanges = 0;
    int seenStates = 0;

    while (! audio.isFinished())
    {
        env->setIntensity (random.nextFloat());
        env->setAttribute (AhdsrEnvelope::Sustain, -30.0f * random.nextFloat(), juce::dontSendNotification);
        env->setAttribute (AhdsrEnvelope::Release, 1.0f + 50.0f * random.nextFloat(), juce::dontSendNotification);

        if (numChanges % 10 == 9)
            env->setAttribute (EnvelopeModulator::Monophonic, random.nextBool() ? 1.0f : 0.0f, juce::dontSendNotification);

        seenStates |= 1 << juce::jlimit (0, 15, env->getDisplayState());
        dispatchPendingMessages();
        ++numChanges;
    }

    audio.stop();

    EXPECT_EQ (audio.getNumBlocks(), 3000);
    EXPECT_TRUE (finite);
    EXPECT_EQ (numAllocations, 0) << "allocations and lock waits on the audio thread";
    EXPECT_GT (numChanges, 0);
    EXPECT_NE (seenStates, 0);
}
