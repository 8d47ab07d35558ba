// The sine, waveform and noise generators under hostile attribute values, bare restored trees and
// the allocation guard at every rate and block size.

#include "GeneratorHarness.h"
#include "support/GuardedRender.h"
#include "tv_modules/synths/NoiseSynth.h"
#include "tv_modules/synths/SineSynth.h"
#include "tv_modules/synths/WaveSynth.h"

#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Runs each generator in the table through renderGuarded and checks the result it returns: finite
// output in every test, and no allocation or lock wait in the parameterised one. A test builds a
// synth with makePlayable, prepares it at its own rate and block size, and hands renderGuarded a
// callback that fills the event buffer block by block through chordsAndReleases. The synth and its
// envelope share one voice count, and the synth keeps a pointer to its main controller, so each
// case declares the controller first and lets it outlive the synth.
constexpr int generatorVoices = 64;

// One row per generator. typeId labels failures and is also written as the "Type" of the bare
// tree, so it has to stay the processor's real type name.
struct GeneratorKind
{
    const char* typeId;
    std::function<std::unique_ptr<ModulatorSynth> (MainController*)> create;
};

const GeneratorKind generatorKinds[] = {
    { "SineSynth", [] (MainController* mc) { return std::make_unique<SineSynth> (mc, "sine", generatorVoices); } },
    { "WaveSynth", [] (MainController* mc) { return std::make_unique<WaveSynth> (mc, "wave", generatorVoices); } },
    { "Noise", [] (MainController* mc) { return std::make_unique<NoiseSynth> (mc, "noise", generatorVoices); } },
};

// Returns the synth unprepared: every caller still has to call prepareToPlay with its own setup
// before rendering.
std::unique_ptr<ModulatorSynth> makePlayable (const GeneratorKind& kind, MainController* mc)
{
    auto synth = kind.create (mc);
    synth->getGainChain()->getHandler()->add (new LinearTestEnvelope (mc, "env", generatorVoices, 0, 32), nullptr);
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    return synth;
}

/** A chord at the start, a second one a third in (with start offsets), releases half-way. */
void chordsAndReleases (int block, int numBlocks, int blockSize, TovelEventBuffer& events)
{
    // Keeps the stamps inside short blocks: with 16 samples the limit is 8 and the stamps 0, 8,
    // 16, 24 become 0, 8, 8, 8. Below 8 samples everything lands on 0.
    const int lastStamp = juce::jmax (0, blockSize - 8);

    // With 24 blocks the chords start in blocks 0 and 8 and the releases come in block 12.
    if (block == 0 || block == numBlocks / 3)
    {
        for (int i = 0; i < 16; ++i)
        {
            // Notes 24 to 114 in steps of 6. The block number goes into the id, so the chord of
            // block 0 gets ids 1 to 16 and that of block 8 gets 129 to 144.
            auto e = makeEvent (TovelEvent::Type::NoteOn, 24 + i * 6, 100, (uint16_t) (block * 16 + i + 1), juce::jmin (lastStamp, (i % 4) * 8));
            // Offsets run from 0 to 555, so some are longer than a 256-sample block.
            e.setStartOffset (i * 37);
            events.insertSorted (e);
        }
    }

    // These ids belong to the first chord. The second chord has the same note numbers but other
    // ids, and gets no note-off here.
    if (block == numBlocks / 2)
        for (int i = 0; i < 16; ++i)
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, 24 + i * 6, 0, (uint16_t) (i + 1), 0));
}

struct GeneratorRender : public ::testing::TestWithParam<RenderSetup>
{
};
} // namespace

// Each value gets a fresh controller and synth, so nothing stored for one value can hide or cause
// a failure with the next.
TEST (Generators, HostileAttributeValuesNeverReachTheAudio)
{
    juce::ScopedNoDenormals noDenormals;
    // 1.0e-40f lies below the smallest normal float, so it is a denormal; the last two are finite
    // but far out of range.
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e-40f, 1.0e9f, -1.0e9f };
    const RenderSetup setup { 44100.0, 256 };

    for (const auto& kind : generatorKinds)
    {
        for (const float value : hostile)
        {
            TestMainController mc;
            auto synth = makePlayable (kind, &mc);
            // Prepared first, so the values hit a synth that is ready to play. The bare tree below
            // takes the other order and restores before preparing.
            synth->prepareToPlay (setup.sampleRate, setup.blockSize);

            // Every own attribute (and one past them) at once, the base ones left playable.
            for (int index = ModulatorSynth::numModulatorSynthParameters; index < ModulatorSynth::numModulatorSynthParameters + 16; ++index)
                synth->setAttribute (index, value, juce::dontSendNotification);

            const auto result = renderGuarded (mc, *synth, setup, 24, [&] (int block, TovelEventBuffer& events) { chordsAndReleases (block, 24, setup.blockSize, events); });
            EXPECT_TRUE (result.finite) << kind.typeId << " " << value;

            // Only NaN is ruled out for the stored values; an infinite or huge value read back
            // would pass this check.
            for (int index = ModulatorSynth::numModulatorSynthParameters; index < ModulatorSynth::numModulatorSynthParameters + 16; ++index)
                EXPECT_FALSE (std::isnan (synth->getAttribute (index))) << kind.typeId << " attribute " << index << " stores " << value;
        }

        // A tree from an old or broken preset: nothing but the type and id.
        TestMainController mc;
        auto synth = makePlayable (kind, &mc);
        juce::ValueTree bare ("Processor");
        bare.setProperty ("Type", kind.typeId, nullptr);
        bare.setProperty ("ID", "bare", nullptr);
        synth->restoreFromValueTree (bare);
        // The bare tree carries no gain, so it is set again instead of relying on what the restore
        // leaves behind.
        synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        synth->prepareToPlay (48000.0, 128);

        const auto result = renderGuarded (mc, *synth, { 48000.0, 128 }, 24, [&] (int block, TovelEventBuffer& events) { chordsAndReleases (block, 24, 128, events); });
        EXPECT_TRUE (result.finite) << kind.typeId << " restored from a bare tree";
    }
}

TEST_P (GeneratorRender, ChordsRenderWithoutAllocating)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    juce::ScopedNoDenormals noDenormals;
    const auto setup = GetParam();
    // About 0.2 seconds of audio: 44100 Hz with 512 samples gives 17 + 3 = 20 blocks. The extra 3
    // keep both chords and the releases in the run even when one block lasts longer than that.
    const int numBlocks = (int) (0.2 * setup.sampleRate / setup.blockSize) + 3;

    for (const auto& kind : generatorKinds)
    {
        TestMainController mc;
        auto synth = makePlayable (kind, &mc);

        // The cast gives null for the other generators, which then play with their default
        // controls.
        if (auto* wave = dynamic_cast<WaveSynth*> (synth.get()))
        {
            wave->setAttribute (WaveSynth::HardSync, 1.0f, juce::dontSendNotification);
            wave->setAttribute (WaveSynth::Pan2, 40.0f, juce::dontSendNotification);
        }

        synth->prepareToPlay (setup.sampleRate, setup.blockSize);

        const auto result = renderGuarded (mc, *synth, setup, numBlocks, [&] (int block, TovelEventBuffer& events) {
            // Controls move while the notes play, as a host's automation does.
            if (auto* wave = dynamic_cast<WaveSynth*> (synth.get()))
            {
                // Steps through 1 to 9, one value per block, while the pulse width below goes from
                // 0.0 to 0.9.
                wave->setAttribute (WaveSynth::WaveForm1, (float) (1 + block % 9), juce::dontSendNotification);
                wave->setAttribute (WaveSynth::PulseWidth2, (float) (block % 10) / 10.0f, juce::dontSendNotification);
            }
            else if (auto* sine = dynamic_cast<SineSynth*> (synth.get()))
            {
                sine->setAttribute (SineSynth::SaturationAmount, (float) (block % 5) / 4.0f, juce::dontSendNotification);
            }

            chordsAndReleases (block, numBlocks, setup.blockSize, events);
        });

        EXPECT_EQ (result.numAllocations, 0) << kind.typeId;

        EXPECT_EQ (result.numLockWaits, 0) << kind.typeId;
        EXPECT_TRUE (result.finite) << kind.typeId;
        // Silence would pass all the checks above, so the peak proves that notes were really
        // rendered.
        EXPECT_GT (result.peak, 0.0f) << kind.typeId << " sounded";
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, GeneratorRender, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());

TEST (Generators, AttributesMovedWhileRenderingStayFinite)
{
    // The message thread moves every control of the sine and waveform generators while the
    // audio thread plays chords (run under ThreadSanitizer too).
    juce::ScopedNoDenormals noDenormals;

    for (const auto& kind : generatorKinds)
    {
        TestMainController mc;
        auto synth = makePlayable (kind, &mc);
        synth->prepareToPlay (44100.0, 256);
        // Atomic because the test thread writes it while the control thread reads it.
        std::atomic<bool> running { true };

        std::thread controls ([&] {
            for (int i = 0; running.load(); ++i)
            {
                // Values run from -0.5 to 2.5 in steps of 0.3. Adding the index gives neighbouring
                // controls different values in the same pass.
                for (int index = ModulatorSynth::numModulatorSynthParameters; index < ModulatorSynth::numModulatorSynthParameters + 13; ++index)
                    synth->setAttribute (index, (float) ((i + index) % 11) * 0.3f - 0.5f, juce::dontSendNotification);

                std::this_thread::yield();
            }
        });

        // The 40-block pattern repeats five times: chords at 0 and 13, releases at 20.
        const auto result = renderGuarded (mc, *synth, { 44100.0, 256 }, 200, [&] (int block, TovelEventBuffer& events) { chordsAndReleases (block % 40, 40, 256, events); });

        running = false;
        // The thread uses the synth by reference, so it has to end before the synth is destroyed;
        // destroying a joinable std::thread would also terminate the program.
        controls.join();
        EXPECT_TRUE (result.finite) << kind.typeId;
    }
}
