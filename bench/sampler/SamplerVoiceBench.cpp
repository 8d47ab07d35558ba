// The sampler's voices sustained at 48 kHz in 512-sample blocks: a sampler with an AHDSR gain
// envelope plays N notes (32, 64, 128) of a 16-bit monolith sample map (four stereo zones), its
// voices streaming from disk through the "Sample Loading Thread". Beside it, in the same run, the
// same notes through juce::Synthesiser with juce::SamplerVoice reading the same 16-bit data from
// memory (its sounds carry their own ADSR); the sampler's run renders the toolkit's right before
// it in each iteration, for the ratio. Each figure: render time per voice and block, the
// real-time factor, the voices one core renders in real time (block time / per-voice cost) and,
// on the sampler side, late fills (must be 0) and the per-voice cost over the toolkit's. Render
// times are the rendering thread's CPU time (a fill of the loading thread that preempts a block
// on a shared core is not the voices' render).
//
// Both engines' blocks are paced against the clock (VELMORA_BENCH_SPEED times real time, default
// 2), as a host calls them, so the loading thread has only the time a host would give it and
// neither side is measured with the caches of a back-to-back render. smallHostBlocks plays 64
// voices in 32- and 64-sample host blocks beside the same voices in 512-sample blocks (the cost
// per frame and its ratio), for both engines. VELMORA_VOICE_BENCH_SECONDS sets the audio length
// of a run (default 5). The process's HOME points at a temporary folder while the sampler is
// built: the sample folder link file goes there.

#include "SamplerBenchSupport.h"
#include "codec/MulcCodec.h"
#include "support/sampler/MonolithWriter.h"
#include "support/sampler/SampleMapBuilder.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numZones = 4;
constexpr int keysPerZone = 32;
constexpr int notesPerChannel = 20; // each voice gets its own note and channel: no retrigger
constexpr int lowestSemitone = -12; // notes from an octave below the zone root to 7 above
constexpr double highestRatio = 1.5;

double getBenchSeconds()
{
    const auto s = juce::SystemStats::getEnvironmentVariable ("VELMORA_VOICE_BENCH_SECONDS", "5").getDoubleValue();
    return s > 0.0 ? s : 5.0;
}

int zoneRoot (int zone) { return zone * keysPerZone + keysPerZone / 2; }

/** Note and MIDI channel of voice i: every zone in turn, then the next note, then the next channel. */
std::pair<int, int> noteFor (int i)
{
    const int zone = i % numZones;
    const int step = (i / numZones) % notesPerChannel;
    const int channel = 1 + i / (numZones * notesPerChannel);
    return { zoneRoot (zone) + lowestSemitone + step, channel };
}

/** The monolith in a temporary sample folder and the same 16-bit samples in memory. */
struct Fixture
{
    Fixture()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-voice-bench", "");
        home = folder.getChildFile ("home");
        samples = folder.getChildFile ("samples");
        home.createDirectory();
        samples.createDirectory();

        // Every voice must sustain through the run at the highest ratio.
        length = (int) ((getBenchSeconds() * highestRatio + 1.0) * hostRate);

        velmora::test::MonolithWriter writer (velmora::test::getMonolithFile (samples, "Bench/Voices"), 2, hostRate);
        juce::Random random (11);
        map = velmora::test::makeSampleMap ("Bench/Voices", velmora::test::SampleMapSaveMode::monolith);

        for (int z = 0; z < numZones; ++z)
        {
            juce::AudioBuffer<float> audio (2, length);

            // Decaying partials plus noise: material the codec cannot squeeze to nothing.
            for (int c = 0; c < 2; ++c)
            {
                auto* d = audio.getWritePointer (c);
                const double f = juce::MidiMessage::getMidiNoteInHertz (zoneRoot (z));

                for (int i = 0; i < length; ++i)
                {
                    const double t = i / hostRate;
                    const double v = 0.4 * std::sin (juce::MathConstants<double>::twoPi * f * t + c) * std::exp (-t * 0.2) + 0.05 * (random.nextDouble() * 2.0 - 1.0);
                    d[i] = (float) mulc::convertFloatToInt16 ((float) v) / 32767.0f;
                }
            }

            auto s = velmora::test::makeMonolithSample ("{PROJECT_FOLDER}zone" + juce::String (z) + ".wav", writer.add (audio), length);
            s.setProperty ("Root", zoneRoot (z), nullptr);
            s.setProperty ("LoKey", z * keysPerZone, nullptr);
            s.setProperty ("HiKey", z * keysPerZone + keysPerZone - 1, nullptr);
            s.setProperty ("LoVel", 0, nullptr);
            s.setProperty ("HiVel", 127, nullptr);
            s.setProperty ("SampleRate", hostRate, nullptr);
            map.appendChild (s, nullptr);

            memorySamples.push_back (std::move (audio));
        }
    }

    ~Fixture() { folder.deleteRecursively(); }

    juce::File folder, home, samples;
    juce::ValueTree map;
    int length = 0;
    std::vector<juce::AudioBuffer<float>> memorySamples;
};

Fixture& getFixture()
{
    static Fixture fixture;
    return fixture;
}

struct Figures
{
    double renderSeconds = 0.0;
    int numBlocks = 0;
};

void setCounters (benchmark::State& state, const Figures& f, int numVoices)
{
    const double blockSeconds = blockSize / hostRate;
    const double perVoiceBlock = f.renderSeconds / ((double) f.numBlocks * numVoices);
    state.counters["us_per_voice_block"] = perVoiceBlock * 1.0e6;
    state.counters["RTF"] = f.renderSeconds / (f.numBlocks * blockSeconds);
    state.counters["voices_per_core"] = blockSeconds / perVoiceBlock;
}

/** Renders the notes through the toolkit's voices from memory; returns the render time. */
Figures renderToolkit (int numVoices, int numBlocks, int block = blockSize)
{
    auto& fixture = getFixture();
    Figures figures;
    juce::Synthesiser synth;

    for (int v = 0; v < numVoices; ++v)
        synth.addVoice (new juce::SamplerVoice());

    for (int z = 0; z < numZones; ++z)
    {
        juce::MemoryBlock wav;

        {
            juce::WavAudioFormat wavFormat;
            std::unique_ptr<juce::AudioFormatWriter> w (wavFormat.createWriterFor (new juce::MemoryOutputStream (wav, false), hostRate, 2, 32, {}, 0));
            w->writeFromAudioSampleBuffer (fixture.memorySamples[(size_t) z], 0, fixture.length);
        }

        juce::WavAudioFormat wavFormat;
        std::unique_ptr<juce::AudioFormatReader> reader (wavFormat.createReaderFor (new juce::MemoryInputStream (wav, false), true));
        juce::BigInteger notes;
        notes.setRange (z * keysPerZone, keysPerZone, true);
        synth.addSound (new juce::SamplerSound ("zone", *reader, notes, zoneRoot (z), 0.005, 0.1, fixture.length / hostRate + 1.0));
    }

    synth.setCurrentPlaybackSampleRate (hostRate);
    juce::AudioBuffer<float> out (2, block);
    juce::MidiBuffer midi, none;

    for (int v = 0; v < numVoices; ++v)
    {
        const auto [note, channel] = noteFor (v);
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), 0);
    }

    const velmora::bench::BlockPacer pacer (hostRate, block, velmora::bench::pacingSpeed());

    for (int b = 0; b < numBlocks; ++b)
    {
        const double t0 = velmora::bench::threadSeconds();
        out.clear();
        synth.renderNextBlock (out, b == 0 ? midi : none, 0, block);
        figures.renderSeconds += velmora::bench::threadSeconds() - t0;
        ++figures.numBlocks;
        benchmark::DoNotOptimize (out.getReadPointer (0));
        pacer.waitAfterBlock (b);
    }

    return figures;
}

double costPerVoice (const Figures& f, int numVoices) { return f.renderSeconds / ((double) juce::jmax (1, f.numBlocks) * numVoices); }

void toolkitSamplerVoices (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    const int numBlocks = (int) (getBenchSeconds() * hostRate) / blockSize;
    Figures figures;

    for (auto _ : state)
    {
        const auto run = renderToolkit (numVoices, numBlocks);
        figures.renderSeconds += run.renderSeconds;
        figures.numBlocks += run.numBlocks;
    }

    setCounters (state, figures, numVoices);
}

void samplerVoices (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    auto& fixture = getFixture();
    const int numBlocks = (int) (getBenchSeconds() * hostRate) / blockSize;
    Figures figures, toolkit;
    int lateFills = 0, activeAtEnd = 0;

    for (auto _ : state)
    {
        state.PauseTiming();

        // The toolkit's voices on the same notes, right before: the ratio compares two runs made
        // under the same load of the machine.
        const auto reference = renderToolkit (numVoices, numBlocks);
        toolkit.renderSeconds += reference.renderSeconds;
        toolkit.numBlocks += reference.numBlocks;

        const velmora::bench::ScopedHome home (fixture.home, fixture.samples);
        velmora::test::TestMainController mc;
        auto sampler = velmora::bench::makeBenchSampler (mc, fixture.map, numVoices, hostRate, blockSize);
        const auto noteOns = velmora::bench::makeNoteOns (numVoices, noteFor, 100);

        state.ResumeTiming();
        const auto run = velmora::bench::renderPaced (*sampler, mc, noteOns, numBlocks, hostRate, blockSize, velmora::bench::pacingSpeed());
        state.PauseTiming();

        figures.renderSeconds += run.renderSeconds;
        figures.numBlocks += run.numBlocks;
        lateFills += run.lateFills;
        activeAtEnd = run.activeAtEnd;
        sampler = nullptr;
        state.ResumeTiming();
    }

    setCounters (state, figures, numVoices);
    state.counters["late_fills"] = lateFills;
    state.counters["active_at_end"] = activeAtEnd;

    state.counters["cost_vs_toolkit"] = costPerVoice (figures, numVoices) / costPerVoice (toolkit, numVoices);

    if (lateFills > 0 || activeAtEnd != numVoices)
        state.SetLabel ("VOICES ENDED EARLY");
}
/** 64 voices in host blocks of the given size beside the same voices in 512-sample blocks, in the
    same iteration, for the sampler and the toolkit: the cost per voice and frame, and its ratio
    to the cost at 512 (what a small block adds per frame: the per-block set-up). */
void smallHostBlocks (benchmark::State& state)
{
    constexpr int numVoices = 64;
    const int block = (int) state.range (0);
    const int frames = (int) (getBenchSeconds() * hostRate);
    auto& fixture = getFixture();
    double small = 0.0, large = 0.0, toolkitSmall = 0.0, toolkitLarge = 0.0;

    auto renderSampler = [&] (int b) {
        const velmora::bench::ScopedHome home (fixture.home, fixture.samples);
        velmora::test::TestMainController mc;
        auto sampler = velmora::bench::makeBenchSampler (mc, fixture.map, numVoices, hostRate, b);
        const auto noteOns = velmora::bench::makeNoteOns (numVoices, noteFor, 100);
        return velmora::bench::renderPaced (*sampler, mc, noteOns, frames / b, hostRate, b, velmora::bench::pacingSpeed()).renderSeconds;
    };

    for (auto _ : state)
    {
        large += renderSampler (blockSize);
        small += renderSampler (block);
        toolkitLarge += renderToolkit (numVoices, frames / blockSize).renderSeconds;
        toolkitSmall += renderToolkit (numVoices, frames / block, block).renderSeconds;
    }

    const double perFrame = 1.0e9 / ((double) state.iterations() * (frames / block) * block * numVoices);
    const double perFrameLarge = 1.0e9 / ((double) state.iterations() * (frames / blockSize) * blockSize * numVoices);
    state.counters["ns_per_voice_frame"] = small * perFrame;
    state.counters["cost_vs_512"] = (small * perFrame) / (large * perFrameLarge);
    state.counters["toolkit_ns_per_voice_frame"] = toolkitSmall * perFrame;
    state.counters["toolkit_cost_vs_512"] = (toolkitSmall * perFrame) / (toolkitLarge * perFrameLarge);
}
} // namespace

BENCHMARK (smallHostBlocks)->ArgName ("block")->Arg (32)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (toolkitSamplerVoices)->ArgName ("voices")->Arg (32)->Arg (64)->Arg (128)->Unit (benchmark::kMillisecond);
BENCHMARK (samplerVoices)->ArgName ("voices")->Arg (32)->Arg (64)->Arg (128)->Unit (benchmark::kMillisecond);
