// The wavetable synthesiser and the audio loop player with 64 voices playing, each beside a plain
// loop that does the same reading (two-table interpolated lookup; interpolated stereo read) for
// 64 voices into stereo in the same run. 512-sample blocks at 48 kHz; figure: time per
// voice-sample (one voice, one stereo frame).

#include "support/TestMainController.h"
#include "support/TestModulators.h"
#include "support/TestSynths.h"
#include "tv_modules/synths/AudioLooper.h"
#include "tv_modules/synths/WavetableSynth.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Times a synth holding 64 voices against a hand-written loop doing a comparable read, once for
// wavetables and once for a looped stereo file. The synth benchmarks build a sound source, let
// startVoices sound the notes and render past their starts, then hand the resulting voice count to
// renderHeld, which times the blocks and checks that the count held. The plain loops keep only a
// read position per voice and do everything inline. All four end in reportVoiceSamples, so their
// figures compare directly.
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int benchVoices = 64;
constexpr int benchTables = 64;
constexpr int benchTableSize = 2048;

// The inverted rate is elapsed time divided by voice-samples. For example, 1000 iterations of 512
// samples and 64 voices are 32,768,000 voice-samples; if they take one second, the counter shows
// about 30.5 ns.
void reportVoiceSamples (benchmark::State& state, int numVoices)
{
    // The cast comes first so that the whole product is computed in double and cannot overflow an
    // int.
    const double voiceSamples = (double) state.iterations() * benchBlock * numVoices;
    state.counters["per_voice_sample"] = benchmark::Counter (voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = numVoices;
}

/** A held note per voice (all on the sound's note), rendered past the starts. */
template <typename Synth>
int startVoices (Synth& synth, velmora::test::TestMainController& mc, int note)
{
    synth.getGainChain()->getHandler()->add (new velmora::test::LinearTestEnvelope (&mc, "env", benchVoices, 0, 0), nullptr);
    synth.setAttribute (tovel::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    synth.setAttribute (tovel::ModulatorSynth::VoiceLimit, (float) benchVoices, juce::dontSendNotification);
    // Every note-on carries the same note number, so killing retriggered notes is turned off to
    // let them all sound together.
    synth.setShouldKillRetriggeredNote (false);
    synth.prepareToPlay (benchRate, benchBlock);

    tovel::TovelEventBuffer events;

    for (int v = 0; v < benchVoices; ++v)
        events.insertSorted (velmora::test::makeEvent (tovel::TovelEvent::Type::NoteOn, note, 100, (uint16_t) (v + 1), 0));

    juce::AudioSampleBuffer out (2, benchBlock);

    // 20 blocks of 512 samples are 10,240 samples, about 213 ms at 48 kHz. The events are cleared
    // after each pass, so the note-ons go in with the first block only.
    for (int block = 0; block < 20; ++block)
    {
        out.clear();
        synth.renderNextBlock (out, events);
        events.clear();
    }

    // Only the last block's left channel is examined. Silence there returns 0 even if voices count
    // as active, and renderHeld then reports an error.
    return out.getMagnitude (0, 0, benchBlock) > 0.0f ? synth.getNumActiveVoices() : 0;
}

// Expects a synth already warmed up by startVoices, with numPlaying as its result. No events are
// sent here, so the held notes have to last through every timed block.
template <typename Synth>
void renderHeld (benchmark::State& state, Synth& synth, int numPlaying)
{
    juce::AudioSampleBuffer out (2, benchBlock);
    tovel::TovelEventBuffer none;

    for (auto _ : state)
    {
        // Clearing is inside the timed region here and in the plain loops, so both sides of each
        // comparison carry its cost.
        out.clear();
        synth.renderNextBlock (out, none);
        benchmark::DoNotOptimize (out.getWritePointer (0));
    }

    // A start count of 63 or 64 is accepted, but it must be unchanged after the last block. A
    // voice that ended midway would make the time per voice look too low.
    if (numPlaying < benchVoices - 1 || synth.getNumActiveVoices() != numPlaying)
        state.SkipWithError ("voices stopped or stayed silent");

    reportVoiceSamples (state, numPlaying);
}

// Amplitude and phase both change with the table number, so neighbouring tables differ and mixing
// them gives a result neither holds alone. Table 0 peaks at 1; table 3 at j = 512 gives 4 *
// sin(pi/2 + 0.3), about 3.82.
float tableSample (int table, int j)
{
    return (float) (table + 1) * (float) std::sin (juce::MathConstants<double>::twoPi * j / benchTableSize + 0.1 * table);
}

/** 64 tables of 2,048 samples for note 60, the table index halfway (two tables mixed). */
void WavetableSynth64Voices (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    // Declared before the synth, which is given its address, so that it is destroyed after it.
    velmora::test::TestMainController mc;
    tovel::WavetableSynth synth (&mc, "wavetable", benchVoices);

    // 64 tables of 2048 floats take 524,288 bytes, laid end to end: table k starts at float k *
    // 2048.
    juce::MemoryBlock data ((size_t) benchTables * benchTableSize * sizeof (float));
    auto* samples = static_cast<float*> (data.getData());

    for (int k = 0; k < benchTables; ++k)
        for (int j = 0; j < benchTableSize; ++j)
            samples[(size_t) (k * benchTableSize + j)] = tableSample (k, j);

    juce::ValueTree sound ("wavetable");
    sound.setProperty ("data", data, nullptr);
    // This count has to change together with the size of the data block above.
    sound.setProperty ("amount", benchTables, nullptr);
    sound.setProperty ("noteNumber", 60, nullptr);

    tovel::WavetableSound::Ptr s;

    if (tovel::WavetableSound::create (sound, s).failed())
    {
        state.SkipWithError ("the bank was refused");
        return;
    }

    synth.replaceSounds ({ s });
    // Added before startVoices sends the note-ons, so the modulator is in place when the voices
    // start.
    synth.getTableIndexChain()->getHandler()->add (new velmora::test::TestVoiceStartModulator (&mc, "index", benchVoices, tovel::Modulation::GainMode, 0.5f), nullptr);
    // startVoices runs as an argument, so the note starts and warm-up are finished before
    // renderHeld enters its timed loop.
    renderHeld (state, synth, startVoices (synth, mc, 60));
}

/** The reference: each voice reads two neighbouring tables with linear interpolation, mixes them
    by a gain into its own buffer, then into the stereo output. */
void PlainTwoTableVoiceLoop (benchmark::State& state)
{
    std::vector<float> tables ((size_t) benchTables * benchTableSize);

    for (int k = 0; k < benchTables; ++k)
        for (int j = 0; j < benchTableSize; ++j)
            tables[(size_t) (k * benchTableSize + j)] = tableSample (k, j);

    std::vector<double> positions ((size_t) benchVoices, 0.0);
    // Table samples advanced per output sample for middle C: 2048 * 261.63 / 48000 is about
    // 11.163.
    const double delta = benchTableSize * 261.63 / benchRate;
    juce::AudioSampleBuffer voiceBuffer (1, benchBlock), out (2, benchBlock);
    // An index of 0.5 over tables 0 to 63 falls at 31.5, hence tables 31 and 32 with equal weights
    // in the mix below.
    const float* lower = tables.data() + 31 * benchTableSize;
    const float* upper = tables.data() + 32 * benchTableSize;

    for (auto _ : state)
    {
        out.clear();

        for (auto& position : positions)
        {
            auto* v = voiceBuffer.getWritePointer (0);

            for (int i = 0; i < benchBlock; ++i)
            {
                // The position runs past the table end within a block, so the fraction is taken
                // from the unwrapped index and only the lookup wraps. Position 2050.5 gives e =
                // 2050, frac = 0.5 and j = 2.
                const auto e = (int) position;
                const float frac = (float) (position - e);
                const int j = e % benchTableSize;
                // The last sample interpolates towards the first: j = 2047 gives j1 = 0, which
                // keeps the read inside the table.
                const int j1 = j + 1 == benchTableSize ? 0 : j + 1;
                const float a = lower[j] + frac * (lower[j1] - lower[j]);
                const float b = upper[j] + frac * (upper[j1] - upper[j]);
                v[i] = (0.5f * a + 0.5f * b) * 0.5f;
                position += delta;
            }

            // Wrapping once per block keeps the fraction and stops the position growing over a
            // long run, where the int cast would overflow. From 0, one block reaches about 5715.4,
            // which becomes 1619.4.
            position = std::fmod (position, (double) benchTableSize);
            out.addFrom (0, 0, voiceBuffer, 0, 0, benchBlock);
            out.addFrom (1, 0, voiceBuffer, 0, 0, benchBlock);
        }

        benchmark::DoNotOptimize (out.getWritePointer (0));
    }

    reportVoiceSamples (state, benchVoices);
}

/** A 4-second stereo file at 44.1 kHz looped, tempo-synced to a bar, pitch-tracked. */
void AudioLooper64Voices (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    velmora::test::TestMainController mc;
    const auto file = juce::File::createTempFile (".wav");
    const int length = 176400;

    {
        // This buffer, the stream and the writer live in their own scope, so the writer is
        // destroyed, and the WAV file finished and closed, before the looper loads it.
        juce::AudioSampleBuffer b (2, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, 0.5f * (float) std::sin (0.01 * i * (ch + 1)));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (file));
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));

        // A writer that was created owns the stream, so the unique_ptr must let go of it or it
        // would be deleted twice. If creation failed, the short circuit skips the release and the
        // unique_ptr still frees the stream.
        if (writer == nullptr || ! (stream.release(), writer->writeFromAudioSampleBuffer (b, 0, length)))
        {
            state.SkipWithError ("cannot write the file");
            return;
        }
    }

    tovel::AudioLooper synth (&mc, "looper", benchVoices);
    synth.setLoadedFile (file.getFullPathName());
    synth.setAttribute (tovel::AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
    synth.setAttribute (tovel::AudioLooper::SyncMode, 4.0f, juce::dontSendNotification);
    synth.setAttribute (tovel::AudioLooper::PitchTracking, 1.0f, juce::dontSendNotification);
    synth.setAttribute (tovel::AudioLooper::RootNote, 60.0f, juce::dontSendNotification);
    // Note 62 is two semitones above the root note, so with pitch tracking the loop is not read at
    // its original pitch.
    renderHeld (state, synth, startVoices (synth, mc, 62));

    synth.setLoadedFile ({});
    file.deleteFile();
}

/** The reference: each voice reads both channels of a looped stereo buffer with linear
    interpolation into its own buffer, then into the stereo output. */
void PlainLoopedStereoReadLoop (benchmark::State& state)
{
    const int length = 176400;
    juce::AudioSampleBuffer file (2, length);

    // Same formula as the looper's file, with the right channel at twice the left one's frequency,
    // so the two channels really differ.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            file.setSample (ch, i, 0.5f * (float) std::sin (0.01 * i * (ch + 1)));

    std::vector<double> positions ((size_t) benchVoices, 0.0);
    // File samples per output sample: 44100 / 48000 for the rate change times 2^(2/12) for the two
    // semitones, about 1.0313.
    const double delta = 44100.0 / benchRate * std::pow (2.0, 2.0 / 12.0);
    juce::AudioSampleBuffer voiceBuffer (2, benchBlock), out (2, benchBlock);
    const float* inL = file.getReadPointer (0);
    const float* inR = file.getReadPointer (1);

    for (auto _ : state)
    {
        out.clear();

        for (auto& position : positions)
        {
            auto* l = voiceBuffer.getWritePointer (0);
            auto* r = voiceBuffer.getWritePointer (1);

            for (int i = 0; i < benchBlock; ++i)
            {
                const auto k = (int64_t) position;
                // Both indices wrap separately, so the loop seam is interpolated too: position
                // 176399.5 mixes half of the last sample with half of the first.
                const auto i0 = k % length, i1 = (k + 1) % length;
                const float f = (float) (position - (double) k);
                l[i] = (1.0f - f) * inL[i0] + f * inL[i1];
                r[i] = (1.0f - f) * inR[i0] + f * inR[i1];
                position += delta;
            }

            // Applied after the block because the inner loop already wraps its indices. One block
            // advances about 528 samples, and the fraction carries over to the next.
            position = std::fmod (position, (double) length);
            out.addFrom (0, 0, voiceBuffer, 0, 0, benchBlock);
            out.addFrom (1, 0, voiceBuffer, 1, 0, benchBlock);
        }

        benchmark::DoNotOptimize (out.getWritePointer (0));
    }

    reportVoiceSamples (state, benchVoices);
}
} // namespace

// The unit affects the printed times only; per_voice_sample remains a value in seconds.
BENCHMARK (WavetableSynth64Voices)->Unit (benchmark::kMicrosecond);
BENCHMARK (PlainTwoTableVoiceLoop)->Unit (benchmark::kMicrosecond);
BENCHMARK (AudioLooper64Voices)->Unit (benchmark::kMicrosecond);
BENCHMARK (PlainLoopedStereoReadLoop)->Unit (benchmark::kMicrosecond);
