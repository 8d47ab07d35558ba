// N streaming voices (32, 64, 128, 256) playing a 16-bit stereo monolith at random ratios from
// 0.5 to 2.0 (whole semitones), rendered in 512-sample blocks paced against the clock, so the
// loading thread only has the time a host would give it. Each figure: real-time factor (render
// time / audio time), p99 block time, render time per voice and block, late fills (refused
// requests: the voice ended; must be 0 at the design voice count) and blocks that waited for a
// pending fill, with the page cache warm and cold (posix_fadvise DONTNEED before the run; the
// preloads stay resident, as after an instrument load). Beside it, in the same run, the same notes
// through juce::SamplerVoice from memory: the per-voice floor of plain in-memory playback.
//
// VELMORA_BENCH_SECONDS sets the audio length of a run (default 60). VELMORA_BENCH_SPEED paces
// the blocks that many times faster than real time (default 2): the loading thread then has half
// the time a host gives it, so no late fill here leaves a margin of two, and the eight streaming
// runs take four minutes rather than eight.

#include "SamplerBenchSupport.h"
#include "codec/MulcCodec.h"
#include "sampler/StreamingSamplerVoice.h"
#include "support/sampler/MonolithWriter.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int numSamples = 16;
constexpr int sampleLengthSeconds = 8;
constexpr int preloadSize = 8192;
constexpr int designVoiceCount = 128;

double getBenchSeconds()
{
    const auto s = juce::SystemStats::getEnvironmentVariable ("VELMORA_BENCH_SECONDS", "60").getDoubleValue();
    return s > 0.0 ? s : 60.0;
}

/** The toolkit's synthesiser, for its voice start (which hands the sound to the voice). */
struct ReferenceSynthesiser : public juce::Synthesiser
{
    using juce::Synthesiser::startVoice;
};

/** The monolith on disk and the same samples in memory for the toolkit's voice. */
struct Fixture
{
    Fixture()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-streaming-bench", "");
        folder.createDirectory();
        file = folder.getChildFile ("bench.ch1");

        velmora::test::MonolithWriter writer (file, 2, sampleRate);
        juce::Random random (3);

        for (int s = 0; s < numSamples; ++s)
        {
            juce::AudioBuffer<float> audio (2, sampleLengthSeconds * (int) sampleRate);

            // Decaying partials plus noise: material the codec cannot squeeze to nothing.
            for (int c = 0; c < 2; ++c)
            {
                auto* d = audio.getWritePointer (c);
                const double f = 110.0 * (1 + s % 7);

                for (int i = 0; i < audio.getNumSamples(); ++i)
                {
                    const double t = i / sampleRate;
                    d[i] = (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * f * t + c) * std::exp (-t * 0.3) + 0.1 * (random.nextDouble() * 2.0 - 1.0));
                }
            }

            offsets.push_back (writer.add (audio));
            lengths.push_back (audio.getNumSamples());

            // The toolkit's sound reads its data from a reader: give it the 16-bit values.
            juce::AudioBuffer<float> quantised (audio);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < quantised.getNumSamples(); ++i)
                    quantised.setSample (c, i, (float) mulc::convertFloatToInt16 (audio.getSample (c, i)) / 32767.0f);

            memorySamples.push_back (std::move (quantised));
        }

        writer.finish();

        // The reference for the fills: the same 16-bit data in a WAV file, read by the toolkit.
        {
            wavFile = folder.getChildFile ("bench.wav");
            juce::WavAudioFormat wavFormat;
            std::unique_ptr<juce::AudioFormatWriter> w (wavFormat.createWriterFor (wavFile.createOutputStream().release(), sampleRate, 2, 16, {}, 0));

            for (auto& audio : memorySamples)
                w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        juce::BigInteger allNotes;
        allNotes.setRange (0, 128, true);

        for (auto& audio : memorySamples)
        {
            juce::MemoryBlock wav;

            {
                juce::WavAudioFormat wavFormat;
                std::unique_ptr<juce::AudioFormatWriter> w (wavFormat.createWriterFor (new juce::MemoryOutputStream (wav, false), sampleRate, 2, 32, {}, 0));
                w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            }

            juce::WavAudioFormat wavFormat;
            std::unique_ptr<juce::AudioFormatReader> reader (wavFormat.createReaderFor (new juce::MemoryInputStream (wav, false), true));
            juce::SynthesiserSound::Ptr sound (new juce::SamplerSound ("s", *reader, allNotes, 60, 0.0, 0.0, sampleLengthSeconds + 1.0));
            juceSounds.add (sound);
        }
    }

    ~Fixture() { folder.deleteRecursively(); }

    /** Fresh monolith readers and preloaded sounds (a cold run must not find mapped pages). */
    juce::ReferenceCountedArray<tovel::StreamingSamplerSound> makeSounds() const
    {
        tovel::MulcMonolithInfo::Ptr info (new tovel::MulcMonolithInfo (juce::Array<juce::File> { file }));

        for (int s = 0; s < numSamples; ++s)
            info->addSampleInfo (0, { sampleRate, lengths[(size_t) s], offsets[(size_t) s], "s" + juce::String (s) });

        juce::ReferenceCountedArray<tovel::StreamingSamplerSound> sounds;

        for (int s = 0; s < numSamples; ++s)
        {
            sounds.add (new tovel::StreamingSamplerSound (info, 0, s));
            sounds.getLast()->setPreloadSize (preloadSize, true);
        }

        return sounds;
    }

    void dropPageCache() const
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

        if (fd >= 0)
        {
            ::fdatasync (fd);
            ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close (fd);
        }
    }

    juce::File folder, file, wavFile;
    std::vector<juce::int64> offsets;
    std::vector<juce::int64> lengths;
    std::vector<juce::AudioBuffer<float>> memorySamples;
    juce::ReferenceCountedArray<juce::SynthesiserSound> juceSounds;
};

Fixture& getFixture()
{
    static Fixture fixture;
    return fixture;
}

/** The same sequence of notes for both engines: sample index and semitone offset. */
struct NoteChooser
{
    explicit NoteChooser (int seed) : random (seed) {}

    std::pair<int, int> next()
    {
        const int sample = random.nextInt (numSamples);
        const int semitones = random.nextInt (25) - 12;
        return { sample, semitones };
    }

    juce::Random random;
};

double ratioFor (int semitones) { return std::pow (2.0, semitones / 12.0); }

struct RunFigures
{
    double renderSeconds = 0.0;
    double p99Ms = 0.0;
};

RunFigures summarise (std::vector<double>& blockTimes)
{
    RunFigures f;

    for (auto t : blockTimes)
        f.renderSeconds += t;

    std::sort (blockTimes.begin(), blockTimes.end());
    f.p99Ms = blockTimes.empty() ? 0.0 : blockTimes[(size_t) ((double) (blockTimes.size() - 1) * 0.99)] * 1000.0;
    return f;
}

void streamingVoices (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    const bool cold = state.range (1) != 0;
    auto& fixture = getFixture();
    const int numBlocks = (int) (getBenchSeconds() * sampleRate) / blockSize;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto sounds = fixture.makeSounds();

        if (cold)
            fixture.dropPageCache();

        tovel::SampleThreadPool pool;
        pool.startThread (juce::Thread::Priority::high);
        tovel::HybridSampleBuffer temp;
        tovel::StreamingSamplerVoice::prepareTemporaryVoiceBuffer (temp, false, blockSize);
        std::vector<std::unique_ptr<tovel::StreamingSamplerVoice>> voices;

        for (int v = 0; v < numVoices; ++v)
        {
            voices.push_back (std::make_unique<tovel::StreamingSamplerVoice> (&pool));
            voices.back()->setTemporaryVoiceBuffer (&temp);
            voices.back()->getLoader().setStreamingBufferDataType (false);
            voices.back()->prepareToPlay (sampleRate, blockSize);
        }

        NoteChooser notes (7);
        juce::AudioBuffer<float> out (2, blockSize), mix (2, blockSize);
        std::vector<double> blockTimes;
        blockTimes.reserve ((size_t) numBlocks);
        const double blockSeconds = blockSize / sampleRate;
        const velmora::bench::BlockPacer pacer (sampleRate, blockSize, velmora::bench::pacingSpeed());
        state.ResumeTiming();

        for (int b = 0; b < numBlocks; ++b)
        {
            const double t0 = juce::Time::getMillisecondCounterHiRes() * 0.001;
            mix.clear();

            for (auto& v : voices)
            {
                if (! v->isPlaying())
                {
                    const auto [sample, semitones] = notes.next();
                    v->setUptimeDelta (ratioFor (semitones));
                    v->setSampleStartOffset (0);
                    v->startNote (60 + semitones, 1.0f, sounds[sample].get(), 8192);
                }

                v->setBlockAdvance (v->getUptimeDelta() * blockSize);
                out.clear();
                v->renderNextBlock (out, 0, blockSize);
                mix.addFrom (0, 0, out, 0, 0, blockSize);
                mix.addFrom (1, 0, out, 1, 0, blockSize);
            }

            const double t1 = juce::Time::getMillisecondCounterHiRes() * 0.001;
            blockTimes.push_back (t1 - t0);
            benchmark::DoNotOptimize (mix.getReadPointer (0));

            pacer.waitAfterBlock (b);
        }

        state.PauseTiming();
        int lateFills = 0, silentCrossings = 0, fills = 0;

        for (auto& v : voices)
        {
            lateFills += v->getLoader().getNumLateFills();
            silentCrossings += v->getNumSilentCrossings();
            fills += v->getLoader().getNumFills();
        }

        const auto figures = summarise (blockTimes);
        state.counters["RTF"] = figures.renderSeconds / (numBlocks * blockSeconds);
        state.counters["p99_ms"] = figures.p99Ms;
        state.counters["us_per_voice_block"] = figures.renderSeconds * 1.0e6 / ((double) numBlocks * numVoices);
        state.counters["fills"] = fills;
        state.counters["late_fills"] = lateFills;
        state.counters["refused_posts"] = pool.getNumRefusedPosts();
        state.counters["waited_blocks"] = silentCrossings;

        if (numVoices == designVoiceCount && lateFills > 0)
            state.SetLabel ("LATE FILLS AT THE DESIGN VOICE COUNT");
        voices.clear();
        state.ResumeTiming();
    }
}

void juceSamplerVoices (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    auto& fixture = getFixture();
    const int numBlocks = (int) (getBenchSeconds() * sampleRate) / blockSize;

    for (auto _ : state)
    {
        // The synthesiser owns the voices and starts them; rendering goes to each voice directly,
        // as for the streaming voices.
        ReferenceSynthesiser synth;
        std::vector<juce::SamplerVoice*> voices;

        for (int v = 0; v < numVoices; ++v)
            voices.push_back (static_cast<juce::SamplerVoice*> (synth.addVoice (new juce::SamplerVoice())));

        synth.setCurrentPlaybackSampleRate (sampleRate);

        NoteChooser notes (7);
        juce::AudioBuffer<float> mix (2, blockSize);
        std::vector<double> blockTimes;
        blockTimes.reserve ((size_t) numBlocks);

        for (int b = 0; b < numBlocks; ++b)
        {
            const double t0 = juce::Time::getMillisecondCounterHiRes() * 0.001;
            mix.clear();

            for (auto* v : voices)
            {
                if (! v->isVoiceActive())
                {
                    const auto [sample, semitones] = notes.next();
                    synth.startVoice (v, fixture.juceSounds[sample].get(), 1, 60 + semitones, 1.0f);
                }

                // The toolkit's voice adds into the buffer itself.
                v->renderNextBlock (mix, 0, blockSize);
            }

            blockTimes.push_back (juce::Time::getMillisecondCounterHiRes() * 0.001 - t0);
            benchmark::DoNotOptimize (mix.getReadPointer (0));
        }

        const auto figures = summarise (blockTimes);
        state.counters["RTF"] = figures.renderSeconds / (numBlocks * blockSize / sampleRate);
        state.counters["p99_ms"] = figures.p99Ms;
        state.counters["us_per_voice_block"] = figures.renderSeconds * 1.0e6 / ((double) numBlocks * numVoices);
        benchmark::DoNotOptimize (mix.getMagnitude (0, blockSize));
    }
}
constexpr int fillSize = 8192;

/** Fills per second of one loading thread, as voices at ratio 1 it keeps streaming. */
void setFillCounters (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * fillSize);
    state.counters["fills_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["voices_at_ratio_1"] = benchmark::Counter ((double) state.iterations() * fillSize / sampleRate, benchmark::Counter::kIsRate);
}

/** One streaming fill (8192 stereo samples from the 16-bit monolith, page cache warm) as the
    loading thread runs it, at the positions a loader reads from. */
void loaderFillFromMonolith (benchmark::State& state)
{
    auto& fixture = getFixture();
    auto sounds = fixture.makeSounds();

    for (auto* s : sounds)
        ++s->getFileAccess().usageCount; // a fill reads only for a counted voice

    tovel::HybridSampleBuffer buffer (false, 2, fillSize);
    buffer.allocateNormalisationTables (0);
    juce::Random random (5);

    for (auto _ : state)
    {
        auto* s = sounds.getUnchecked (random.nextInt (numSamples)).get();
        const int position = preloadSize + fillSize * random.nextInt ((s->getSampleLength() - preloadSize) / fillSize - 1);
        s->fillSampleBuffer (buffer, fillSize, position);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setFillCounters (state);

    for (auto* s : sounds)
        s->getFileAccess().decreaseUsageCount();
}

/** Reference: the same samples read from a 16-bit WAV file by the toolkit's reader into floats. */
void juceWavReaderFill (benchmark::State& state)
{
    auto& fixture = getFixture();
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatReader> reader (wavFormat.createReaderFor (fixture.wavFile.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer (2, fillSize);
    juce::Random random (5);
    const int numFills = (int) (reader->lengthInSamples / fillSize) - 1;

    for (auto _ : state)
    {
        reader->read (&buffer, 0, fillSize, (juce::int64) fillSize * random.nextInt (numFills), true, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setFillCounters (state);
}
} // namespace

BENCHMARK (loaderFillFromMonolith)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceWavReaderFill)->Unit (benchmark::kMicrosecond);
BENCHMARK (streamingVoices)->ArgsProduct ({ { 32, 64, 128, 256 }, { 0, 1 } })->ArgNames ({ "voices", "cold" })->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (juceSamplerVoices)->ArgsProduct ({ { 32, 64, 128, 256 } })->ArgNames ({ "voices" })->Iterations (1)->Unit (benchmark::kSecond);
