/*
 * Tests the two-oscillator generator mostly by comparing renders with each other instead of with
 * stored audio. Each render comes from a newly built harness, so no phase or voice state passes
 * from one to the next, and two renders differ only by their settings or start offset. Comparisons
 * near a waveform jump leave out the samples that the band-limiting corrections touch. The
 * remaining checks read attributes, display tables and the saved state directly.
 */
#include "GeneratorHarness.h"
#include "support/AudioFixtures.h"
#include "tv_modules/synths/WaveSynth.h"

#include <map>

using namespace tovel;
using namespace velmora::test;

namespace
{
using WaveSettings = std::map<int, float>;

// The voice's output lags its oscillator phase by this many samples, so a wrap computed from the
// phase is heard this much later. It also sets the margins around the corrections.
constexpr int voiceLatency = mf::PolyBLEP::kernelHalfLength;

/** Note 69 for numSamples on a fresh generator with the settings applied first. */
juce::AudioSampleBuffer playWith (const WaveSettings& settings, int numSamples = 4096, int startOffset = 0, double rate = 44100.0)
{
    GeneratorHarness<WaveSynth> h (rate);

    // The map is sorted by index, so attributes are applied in ascending index order, whatever
    // order a test lists them in.
    for (const auto& [index, value] : settings)
        h.generator->setAttribute (index, value, juce::dontSendNotification);

    return h.play (69, numSamples, startOffset);
}
} // namespace

TEST (WaveSynth, DefaultsPlayTwoCentredSawsMixedHalfAndHalf)
{
    GeneratorHarness<WaveSynth> h;
    auto& synth = *h.generator;

    const std::pair<int, float> defaults[] = { { WaveSynth::WaveForm1, 3.0f }, { WaveSynth::WaveForm2, 3.0f }, { WaveSynth::Mix, 0.5f }, { WaveSynth::Pan1, 0.0f }, { WaveSynth::Pan2, 0.0f }, { WaveSynth::EnableSecondOscillator, 1.0f }, { WaveSynth::PulseWidth1, 0.5f }, { WaveSynth::HardSync, 0.0f } };

    for (const auto& [index, value] : defaults)
    {
        EXPECT_EQ (synth.getAttribute (index), value) << index;

        // HardSync reads back as 0 but reports -1 as its default value, so it is left out here and
        // checked after the loop.
        if (index != WaveSynth::HardSync)
        {
            EXPECT_EQ (synth.getDefaultValue (index), value) << index;
        }
    }

    EXPECT_EQ (synth.getDefaultValue (WaveSynth::HardSync), -1.0f);
    EXPECT_EQ (synth.getAttribute (17), -1.0f);
    EXPECT_EQ (synth.getNumInternalChains(), 6);
    EXPECT_EQ (synth.getChildProcessor (WaveSynth::MixModulation)->getId(), "Mix Modulation");
    EXPECT_EQ (synth.getChildProcessor (WaveSynth::Osc2PitchChain)->getId(), "Osc2 Pitch Modulation");
    EXPECT_EQ (synth.getChildProcessor (6), nullptr);

    // Two identical saws half and half are one saw: what the first oscillator plays alone.
    const auto both = h.play (69, 4096);
    const auto alone = playWith ({ { WaveSynth::EnableSecondOscillator, 0.0f } });

    EXPECT_GT (peakLevel (both, 0), 0.9f);
    EXPECT_LT (maxDifference (both, 0, alone, 0), 1.0e-5f);
    EXPECT_LT (maxDifference (both, 1, alone, 1), 1.0e-5f);
}

TEST (WaveSynth, MixPanAndSecondOscillatorSelectWhatSounds)
{
    // Oscillator 1 a saw, oscillator 2 a sine: each reference is one oscillator alone.
    const auto saw = playWith ({ { WaveSynth::EnableSecondOscillator, 0.0f } });
    const auto sine = playWith ({ { WaveSynth::EnableSecondOscillator, 0.0f }, { WaveSynth::WaveForm1, 1.0f } });
    // Panning keeps the summed power of both channels: centred it is 1 + 1 = 2, and hard to one
    // side it is sqrt2 squared + 0 = 2. A centred oscillator therefore plays at gain 1 on each
    // channel.
    const float sqrt2 = std::sqrt (2.0f);

    struct Case
    {
        const char* name;
        WaveSettings settings;
        const juce::AudioSampleBuffer& expected;
        float leftGain, rightGain;
    };

    const Case cases[] = {
        { "mix 0: oscillator 1 only", { { WaveSynth::WaveForm2, 1.0f }, { WaveSynth::Mix, 0.0f } }, saw, 1.0f, 1.0f },
        { "mix 1: oscillator 2 only", { { WaveSynth::WaveForm2, 1.0f }, { WaveSynth::Mix, 1.0f } }, sine, 1.0f, 1.0f },
        { "second off ignores mix and pan",
          { { WaveSynth::WaveForm2, 1.0f }, { WaveSynth::Mix, 1.0f }, { WaveSynth::Pan1, 100.0f }, { WaveSynth::EnableSecondOscillator, 0.0f } },
          saw,
          1.0f,
          1.0f },
        { "oscillator 1 panned hard left", { { WaveSynth::WaveForm2, 1.0f }, { WaveSynth::Mix, 0.0f }, { WaveSynth::Pan1, -100.0f } }, saw, sqrt2, 0.0f },
        { "oscillator 2 panned hard right", { { WaveSynth::WaveForm2, 1.0f }, { WaveSynth::Mix, 1.0f }, { WaveSynth::Pan2, 100.0f } }, sine, 0.0f, sqrt2 },
    };

    for (const auto& c : cases)
    {
        const auto out = playWith (c.settings);
        // Several cases share the same reference render, so the gains are applied to a copy.
        juce::AudioSampleBuffer expected (c.expected);
        expected.applyGain (0, 0, expected.getNumSamples(), c.leftGain);
        expected.applyGain (1, 0, expected.getNumSamples(), c.rightGain);

        EXPECT_LT (maxDifference (out, 0, expected, 0), 1.0e-5f) << c.name;
        EXPECT_LT (maxDifference (out, 1, expected, 1), 1.0e-5f) << c.name;
    }
}

TEST (WaveSynth, DetuneAndOctaveSetTheSamePitch)
{
    const auto octave = playWith ({ { WaveSynth::EnableSecondOscillator, 0.0f }, { WaveSynth::OctaveTranspose1, 1.0f } });
    const auto detune = playWith ({ { WaveSynth::EnableSecondOscillator, 0.0f }, { WaveSynth::Detune1, 1200.0f } });
    const auto plain = playWith ({ { WaveSynth::EnableSecondOscillator, 0.0f } });

    EXPECT_LT (maxDifference (octave, 0, detune, 0), 1.0e-4f);
    EXPECT_GT (maxDifference (octave, 0, plain, 0), 0.5f) << "the octave changed the sound";

    GeneratorHarness<WaveSynth> h;
    h.generator->setAttribute (WaveSynth::Detune1, 1200.0f, juce::dontSendNotification);
    h.generator->setAttribute (WaveSynth::OctaveTranspose2, -1.0f, juce::dontSendNotification);
    h.play (69, 64);
    auto* voice = static_cast<WaveSynthVoice*> (h.generator->getVoice (0));
    // The base frequency is in cycles per sample. 1200 cents up takes 440 Hz to 880, and one
    // octave down takes it to 220; each oscillator uses only its own transposition. The note must
    // be played first, as the value depends on it.
    EXPECT_NEAR (voice->getBaseFrequency (0), 880.0 / 44100.0, 1.0e-9);
    EXPECT_NEAR (voice->getBaseFrequency (1), 220.0 / 44100.0, 1.0e-9);
}

TEST (WaveSynth, HardSyncRestartsOscillatorTwoAtEveryWrapOfOscillatorOne)
{
    // Oscillator 2 alone on the output, a fifth above oscillator 1.
    const WaveSettings base { { WaveSynth::Mix, 1.0f }, { WaveSynth::Detune2, 700.0f } };
    auto synced = base;
    synced[WaveSynth::HardSync] = 1.0f;

    const auto free = playWith (base);
    const auto locked = playWith (synced);

    // Oscillator 1's wraps, from its phase as the voice runs it.
    const double f1 = 440.0 / 44100.0;
    std::vector<int> wraps;
    double phase = 0.0;

    for (int i = 1; i < 4000; ++i)
    {
        phase += f1;

        if (phase >= 1.0)
        {
            // Keeps the overshoot instead of setting the phase to 0. A period is about 100.23
            // samples, so the first wrap falls at i = 101; restarting from 0 would make each
            // period 101 samples and put the later wraps almost 30 samples late.
            phase -= 1.0;
            wraps.push_back (i + voiceLatency);
        }
    }

    ASSERT_GT (wraps.size(), 30u);

    // After every wrap oscillator 2 runs the same course: away from the corrections around
    // each restart, every period of oscillator 1 reads like the first one.
    auto periodsDiffer = [&] (const juce::AudioSampleBuffer& out) {
        float diff = 0.0f;

        // The first wrap is the reference and the last is skipped, so that a full period after
        // each compared wrap lies inside the 4096 samples. Wraps are 100 or 101 samples apart, so
        // k stops voiceLatency short of 100 to stay clear of the next restart's correction.
        for (size_t w = 1; w + 1 < wraps.size(); ++w)
            for (int k = 2 * voiceLatency; k < 100 - voiceLatency; ++k)
                diff = juce::jmax (diff, std::abs (out.getSample (1, wraps[w] + k) - out.getSample (1, wraps[0] + k)));

        return diff;
    };

    EXPECT_LT (periodsDiffer (locked), 1.0e-3f);
    // At 700 cents up, oscillator 2 runs about 1.498 periods for each one of oscillator 1.
    // Unsynced, it is therefore nearly half a period off from one wrap to the next.
    EXPECT_GT (periodsDiffer (free), 0.1f) << "without sync the periods differ";
}

TEST (WaveSynth, WaveFormOutsideTheTableKeepsThePreviousWaveform)
{
    const auto sine = playWith ({ { WaveSynth::EnableSecondOscillator, 0.0f }, { WaveSynth::WaveForm1, 1.0f } });

    for (const float invalid : { 0.0f, 10.0f, -3.0f })
    {
        GeneratorHarness<WaveSynth> h;
        auto& synth = *h.generator;
        synth.setAttribute (WaveSynth::EnableSecondOscillator, 0.0f, juce::dontSendNotification);
        synth.setAttribute (WaveSynth::WaveForm1, 1.0f, juce::dontSendNotification);
        synth.setAttribute (WaveSynth::WaveForm1, invalid, juce::dontSendNotification);

        // The attribute reports the rejected number even though the sine set before it keeps
        // sounding, so the stored value does not tell which waveform plays.
        EXPECT_EQ (synth.getAttribute (WaveSynth::WaveForm1), invalid);
        EXPECT_LT (maxDifference (h.play (69, 4096), 0, sine, 0), 1.0e-5f) << invalid;

        // Starts from a non-null pointer and a negative size, so the checks pass only if the call
        // overwrites both. The pointer is compared but never read through.
        const float* table = reinterpret_cast<const float*> (1);
        int size = -1;
        float norm = 0.0f;
        synth.getWaveformTableValues (0, &table, size, norm);
        EXPECT_EQ (table, nullptr) << "the display shows nothing for " << invalid;
        EXPECT_EQ (size, 0);

        // Oscillator 2 still has its valid default waveform, so its display table must be
        // unaffected by oscillator 1's value.
        synth.getWaveformTableValues (1, &table, size, norm);
        EXPECT_NE (table, nullptr);
        EXPECT_EQ (size, 512);
        EXPECT_EQ (norm, 1.0f);
    }
}

TEST (WaveSynth, StartOffsetStartsWhereTheOscillatorsWouldBe)
{
    // Sample-accurate skipping: a note started 100 samples in plays what a note from the start
    // plays 100 samples later (outside the start's first corrections).
    const auto fromStart = playWith ({}, 2048);
    const auto skipped = playWith ({}, 2048, 100);
    float diff = 0.0f;

    // Sample i of the skipped render matches sample i + 100 of the full one. Ending at 1800 keeps
    // i + 100 below the 2048 samples rendered.
    for (int i = 3 * voiceLatency; i < 1800; ++i)
        diff = juce::jmax (diff, std::abs (skipped.getSample (0, i) - fromStart.getSample (0, i + 100)));

    EXPECT_LT (diff, 1.0e-4f);
}

TEST (WaveSynth, AttributesClampAndTheStateRoundTrips)
{
    TestMainController mc;
    WaveSynth synth (&mc, "wave", 4);

    const std::pair<int, float> values[] = { { WaveSynth::OctaveTranspose1, 2.7f }, { WaveSynth::OctaveTranspose2, -1.0f }, { WaveSynth::Detune1, 12.5f }, { WaveSynth::Detune2, -30.0f }, { WaveSynth::WaveForm1, 4.0f }, { WaveSynth::WaveForm2, 9.0f }, { WaveSynth::Pan1, -40.0f }, { WaveSynth::Pan2, 25.0f }, { WaveSynth::Mix, 0.25f }, { WaveSynth::EnableSecondOscillator, 0.0f }, { WaveSynth::PulseWidth1, 1.5f }, { WaveSynth::PulseWidth2, 0.2f }, { WaveSynth::HardSync, 1.0f } };

    for (const auto& [index, value] : values)
        synth.setAttribute (index, value, juce::dontSendNotification);

    EXPECT_EQ (synth.getAttribute (WaveSynth::OctaveTranspose1), 2.0f) << "truncated";
    EXPECT_EQ (synth.getAttribute (WaveSynth::PulseWidth1), 1.0f) << "clamped";

    const auto tree = synth.exportAsValueTree();
    EXPECT_TRUE (tree.hasProperty ("HardSync"));

    WaveSynth restored (&mc, "wave2", 4);
    restored.restoreFromValueTree (tree);

    // Compares with what the first synth reports, not with the list above, because 2.7 and 1.5
    // were changed when they were set. The loop relies on the parameter indices being contiguous.
    for (int i = WaveSynth::OctaveTranspose1; i < WaveSynth::numWaveSynthParameters; ++i)
        EXPECT_EQ (restored.getAttribute (i), synth.getAttribute (i)) << i;

    // A ValueTree is a handle to shared data, so removing the property without createCopy would
    // change the exported tree too. The synth already holds a mix of 0.25 from the first restore;
    // reading 0 shows that a missing property overwrites the value and falls back to neither 0.25
    // nor the default 0.5.
    auto withoutMix = tree.createCopy();
    withoutMix.removeProperty ("Mix", nullptr);
    restored.restoreFromValueTree (withoutMix);
    EXPECT_EQ (restored.getAttribute (WaveSynth::Mix), 0.0f) << "a missing mix restores as 0: oscillator 1 only";
}
