// A sound generator with 256 voices whose gain chain holds a velocity modulator and an LFO
// (monophonic, block rate, itself modulated by a velocity modulator in its depth chain):
// rendering chords, releases and all-notes-off allocates nothing on the audio thread and every
// sample stays finite, at every rate and block size.

#include "support/GuardedRender.h"
#include "support/TestSynths.h"
#include "tv_modules/modulators/LfoModulator.h"
#include "tv_modules/modulators/VelocityModulator.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
constexpr int allocationVoices = 256;

struct ModulatorAllocation : public ::testing::TestWithParam<RenderSetup>
{
};
} // namespace

TEST_P (ModulatorAllocation, VoiceStartAndLfoRenderWithoutAllocating)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto setup = GetParam();
    TestMainController mc;
    TestSynth synth (&mc, allocationVoices);
    synth.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

    auto* velocity = new VelocityModulator (&mc, "velocity", allocationVoices, Modulation::GainMode);
    velocity->setAttribute (VelocityModulator::DecibelMode, 1.0f, juce::dontSendNotification);

    auto* lfo = new LfoModulator (&mc, "lfo", Modulation::GainMode);
    lfo->setAttribute (LfoModulator::Frequency, 7.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::FadeIn, 50.0f, juce::dontSendNotification);

    auto* depth = new VelocityModulator (&mc, "depth", 1, Modulation::GainMode);
    static_cast<ModulatorChain*> (lfo->getChildProcessor (LfoModulator::IntensityChain))->getHandler()->add (depth, nullptr);

    synth.addEnvelope (64);
    synth.getGainChain()->getHandler()->add (velocity, nullptr);
    synth.getGainChain()->getHandler()->add (lfo, nullptr);
    synth.prepareToPlay (setup.sampleRate, setup.blockSize);

    const int numBlocks = (int) (0.4 * setup.sampleRate / setup.blockSize) + 1;
    const int lastStamp = juce::jmax (0, setup.blockSize - 8);

    const auto result = renderGuarded (mc, synth, setup, numBlocks, [&] (int block, TovelEventBuffer& events) {
        // Every waveform gets its turn while the notes play.
        lfo->setAttribute (LfoModulator::WaveFormType, (float) (block % 8), juce::dontSendNotification);

        if (block == 0 || block == numBlocks / 3)
            for (int i = 0; i < 128; ++i)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, i, 1 + i % 127, (uint16_t) (block * 128 + i + 1), juce::jmin (lastStamp, (i % 8) * 8)));

        if (block == numBlocks / 4)
            for (int i = 0; i < 64; ++i)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, i, 0, (uint16_t) (i + 1), juce::jmin (lastStamp, 40)));

        if (block == numBlocks / 2)
            events.insertSorted (makeEvent (TovelEvent::Type::AllNotesOff, 0, 0, 0, juce::jmin (lastStamp, 40)));
    });

    EXPECT_EQ (result.numAllocations, 0);
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.peak, 0.0f) << "the notes sounded";
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, ModulatorAllocation, ::testing::ValuesIn (renderSetups()), RenderSetupName());
