// The sampler's voices beside FluidSynth's, as someone choosing an engine would compare them:
// voices one core renders in real time, per source channel, at 44.1 kHz in 512-sample blocks.
//
// FluidSynth (libfluidsynth, linear interpolation, no reverb or chorus) plays N notes of the
// General MIDI piano from a sound font (VELMORA_SOUNDFONT, default Debian's FluidR3_GM.sf2). Our
// side plays the same notes from a monolith of the same piano: FluidSynth renders one held note
// every 4 semitones (the roots, as the demo piano's map has them), the monolith writer stores the
// takes, and a sampler with an AHDSR gain envelope streams them, each root serving the keys from 2
// below to 1 above it, so both engines resample at similar ratios.
//
// A FluidSynth voice plays one channel of a sound-font sample (the stereo piano starts two per
// note); a sampler voice plays both channels of a take. So the figures count voices per core per
// source channel: FluidSynth's active voices, twice the sampler's. Our render alone and with the
// loading thread's decode charged to the voices (the same run's mean cost of an 8192-frame fill
// from this monolith, times the frames a voice consumes per block) are each set over FluidSynth's
// ("vs_fluidsynth", "vs_fluidsynth_with_decode"). Each iteration renders FluidSynth and then ours,
// five times over, and every ratio is one of medians over the iterations. The sample loading
// thread's own CPU time over the same render, shared out over the same voice blocks, is charged
// the same way ("vs_fluidsynth_with_loading_thread"): it adds the queue's work and the real
// fills' cache misses, which the fill estimate leaves out.
//
// Times are the rendering thread's CPU time, so a fill that preempts a block on a shared core
// is not counted as render. The blocks of both engines are paced against the clock
// (VELMORA_BENCH_SPEED, default 2), as a host calls them: the loading thread gets the time a host
// would give it, and neither engine is measured with the caches a back-to-back render keeps
// warm. VELMORA_VOICE_BENCH_SECONDS sets the audio length of a run (default 4).

#include "../SamplerBenchSupport.h"
#include "sampler/StreamingSamplerSound.h"
#include "support/sampler/MonolithWriter.h"
#include "support/sampler/SampleMapBuilder.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int lowestRoot = 36, highestRoot = 96, rootStep = 4;
constexpr int keysBelowRoot = 2, keysAboveRoot = 1;
constexpr int numKeys = highestRoot + keysAboveRoot - (lowestRoot - keysBelowRoot) + 1;
constexpr int velocity = 100;
constexpr int fillSize = 8192;
constexpr int numTimedFills = 64;

double getEnvironmentSeconds (const char* name, double fallback)
{
    const auto s = juce::SystemStats::getEnvironmentVariable (name, {}).getDoubleValue();
    return s > 0.0 ? s : fallback;
}

double getBenchSeconds() { return getEnvironmentSeconds ("VELMORA_VOICE_BENCH_SECONDS", 4.0); }

int numBlocks() { return (int) (getBenchSeconds() * sampleRate) / blockSize; }

/** Key and MIDI channel (0-based, never the drum channel) of note i. */
std::pair<int, int> noteFor (int i)
{
    const int key = lowestRoot - keysBelowRoot + (i * 7) % numKeys;
    int channel = i / numKeys;
    return { key, channel >= 9 ? channel + 1 : channel };
}

int rootFor (int key) { return juce::jlimit (lowestRoot, highestRoot, lowestRoot + (key - lowestRoot + keysBelowRoot) / rootStep * rootStep); }

double ratioFor (int key) { return std::pow (2.0, (key - rootFor (key)) / 12.0); }

/** One FluidSynth with the sound font loaded, every channel on the piano, linear interpolation. */
struct Fluid
{
    explicit Fluid (const juce::File& soundFont)
    {
        settings = new_fluid_settings();
        fluid_settings_setnum (settings, "synth.sample-rate", sampleRate);
        fluid_settings_setint (settings, "synth.polyphony", 1024);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);
        synth = new_fluid_synth (settings);

        if (synth == nullptr || fluid_synth_sfload (synth, soundFont.getFullPathName().toRawUTF8(), 1) == FLUID_FAILED)
            return;

        fluid_synth_set_interp_method (synth, -1, FLUID_INTERP_LINEAR);

        for (int c = 0; c < 16; ++c)
            fluid_synth_program_change (synth, c, 0);

        ok = true;
    }

    ~Fluid()
    {
        if (synth != nullptr)
            delete_fluid_synth (synth);

        delete_fluid_settings (settings);
    }

    void silence()
    {
        fluid_synth_system_reset (synth);
        fluid_synth_set_interp_method (synth, -1, FLUID_INTERP_LINEAR);

        for (int c = 0; c < 16; ++c)
            fluid_synth_program_change (synth, c, 0);
    }

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool ok = false;
};

/** The sound font, FluidSynth, and the monolith of its piano notes with their sample map. */
struct Fixture
{
    Fixture()
    {
        const auto soundFont = juce::File (juce::SystemStats::getEnvironmentVariable ("VELMORA_SOUNDFONT", "/usr/share/sounds/sf2/FluidR3_GM.sf2"));

        if (! soundFont.existsAsFile())
        {
            error = "no sound font at " + soundFont.getFullPathName() + " (fluid-soundfont-gm, or VELMORA_SOUNDFONT)";
            return;
        }

        fluid = std::make_unique<Fluid> (soundFont);

        if (! fluid->ok)
        {
            error = "FluidSynth could not load " + soundFont.getFullPathName();
            return;
        }

        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-fluidsynth-bench", "");
        home = folder.getChildFile ("home");
        samples = folder.getChildFile ("samples");
        home.createDirectory();
        samples.createDirectory();
        monolith = velmora::test::getMonolithFile (samples, "Bench/Piano");

        // Every voice must sustain through the run at the highest ratio.
        length = (int) ((getBenchSeconds() * ratioFor (highestRoot + keysAboveRoot) + 1.0) * sampleRate);
        velmora::test::MonolithWriter writer (monolith, 2, sampleRate);
        map = velmora::test::makeSampleMap ("Bench/Piano", velmora::test::SampleMapSaveMode::monolith);

        for (int root = lowestRoot; root <= highestRoot; root += rootStep)
        {
            const auto take = renderNote (root);
            const auto offset = writer.add (take);
            auto s = velmora::test::makeMonolithSample ("{PROJECT_FOLDER}piano" + juce::String (root) + ".wav", offset, length);
            s.setProperty ("Root", root, nullptr);
            s.setProperty ("LoKey", root - keysBelowRoot, nullptr);
            s.setProperty ("HiKey", root + keysAboveRoot, nullptr);
            s.setProperty ("LoVel", 0, nullptr);
            s.setProperty ("HiVel", 127, nullptr);
            s.setProperty ("SampleRate", sampleRate, nullptr);
            map.appendChild (s, nullptr);
            offsets.push_back (offset);
        }

        writer.finish();
    }

    ~Fixture()
    {
        if (folder.exists())
            folder.deleteRecursively();
    }

    /** The held note as FluidSynth renders it, length samples. */
    juce::AudioBuffer<float> renderNote (int key)
    {
        fluid->silence();
        juce::AudioBuffer<float> take (2, length);
        fluid_synth_noteon (fluid->synth, 0, key, velocity);

        for (int i = 0; i < length; i += blockSize)
        {
            const int n = juce::jmin (blockSize, length - i);
            fluid_synth_write_float (fluid->synth, n, take.getWritePointer (0), i, 1, take.getWritePointer (1), i, 1);
        }

        fluid->silence();
        return take;
    }

    /** Mean time of an 8192-frame fill from the monolith, as the loading thread runs it. */
    double measureFillSeconds() const
    {
        tovel::MulcMonolithInfo::Ptr info (new tovel::MulcMonolithInfo (juce::Array<juce::File> { monolith }));

        for (size_t i = 0; i < offsets.size(); ++i)
            info->addSampleInfo (0, { sampleRate, length, offsets[i], "piano" + juce::String ((int) i) });

        juce::ReferenceCountedArray<tovel::StreamingSamplerSound> sounds;

        for (int i = 0; i < (int) offsets.size(); ++i)
        {
            auto* s = new tovel::StreamingSamplerSound (info, 0, i);
            sounds.add (s);
            s->setPreloadSize (fillSize, true);
            ++s->getFileAccess().usageCount; // a fill reads only for a counted voice
        }

        tovel::HybridSampleBuffer buffer (false, 2, fillSize);
        buffer.allocateNormalisationTables (0);
        juce::Random random (5);
        double seconds = 0.0;

        for (int i = 0; i < numTimedFills; ++i)
        {
            auto* s = sounds.getUnchecked (random.nextInt (sounds.size())).get();
            const int position = fillSize + fillSize * random.nextInt ((length - fillSize) / fillSize - 1);
            const double t0 = velmora::bench::threadSeconds();
            s->fillSampleBuffer (buffer, fillSize, position);
            seconds += velmora::bench::threadSeconds() - t0;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        for (auto* s : sounds)
            s->getFileAccess().decreaseUsageCount();

        return seconds / numTimedFills;
    }

    juce::String error;
    std::unique_ptr<Fluid> fluid;
    juce::File folder, home, samples, monolith;
    juce::ValueTree map;
    std::vector<juce::int64> offsets;
    int length = 0;
};

Fixture& getFixture()
{
    static Fixture fixture;
    return fixture;
}

struct VoiceCost
{
    double seconds = 0.0;
    double voiceBlocks = 0.0; // the voices active in each block, summed

    double perVoiceBlock() const { return voiceBlocks > 0.0 ? seconds / voiceBlocks : 0.0; }
};

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 == 1 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

double voicesPerCore (double costPerVoiceBlock) { return costPerVoiceBlock > 0.0 ? blockSize / sampleRate / costPerVoiceBlock : 0.0; }

VoiceCost renderFluidSynth (Fluid& fluid, int numNotes)
{
    fluid.silence();

    for (int i = 0; i < numNotes; ++i)
    {
        const auto [key, channel] = noteFor (i);
        fluid_synth_noteon (fluid.synth, channel, key, velocity);
    }

    VoiceCost cost;
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    const velmora::bench::BlockPacer pacer (sampleRate, blockSize, velmora::bench::pacingSpeed());

    for (int b = 0; b < numBlocks(); ++b)
    {
        const double t0 = velmora::bench::threadSeconds();
        fluid_synth_write_float (fluid.synth, blockSize, left.data(), 0, 1, right.data(), 0, 1);
        cost.seconds += velmora::bench::threadSeconds() - t0;
        cost.voiceBlocks += fluid_synth_get_active_voice_count (fluid.synth);
        benchmark::DoNotOptimize (left.data());
        pacer.waitAfterBlock (b);
    }

    fluid.silence();
    return cost;
}

void samplerVsFluidSynth (benchmark::State& state)
{
    auto& fixture = getFixture();

    if (fixture.error.isNotEmpty())
    {
        state.SkipWithError (fixture.error.toRawUTF8());
        return;
    }

    const int numNotes = (int) state.range (0);
    double meanRatio = 0.0;

    for (int i = 0; i < numNotes; ++i)
        meanRatio += ratioFor (noteFor (i).first) / numNotes;

    // Per iteration, each per voice block: FluidSynth's render, ours, our fill estimate and our
    // loading thread. The figures are ratios of the medians, so one run that the machine slowed
    // does not move them.
    std::vector<double> fluidCosts, ourCosts, decodeCosts, loadingCosts;
    double fluidVoiceBlocks = 0.0, fillSeconds = 0.0;
    int lateFills = 0, activeAtEnd = 0;

    for (auto _ : state)
    {
        const auto f = renderFluidSynth (*fixture.fluid, numNotes);
        fluidCosts.push_back (f.perVoiceBlock());
        fluidVoiceBlocks += f.voiceBlocks;

        const velmora::bench::ScopedHome home (fixture.home, fixture.samples);
        velmora::test::TestMainController mc;
        auto sampler = velmora::bench::makeBenchSampler (mc, fixture.map, numNotes, sampleRate, blockSize);
        const auto noteOns = velmora::bench::makeNoteOns (
            numNotes,
            [] (int i) {
                const auto [key, channel] = noteFor (i);
                return std::pair<int, int> { key, channel + 1 };
            },
            velocity);

        const auto run = velmora::bench::renderPaced (*sampler, mc, noteOns, numBlocks(), sampleRate, blockSize, velmora::bench::pacingSpeed());
        const double voiceBlocks = (double) run.numBlocks * numNotes;
        ourCosts.push_back (run.renderSeconds / voiceBlocks);
        loadingCosts.push_back (run.loadingSeconds / voiceBlocks);
        lateFills += run.lateFills;
        activeAtEnd = run.activeAtEnd;
        sampler = nullptr;

        const double fill = fixture.measureFillSeconds();
        fillSeconds += fill;
        decodeCosts.push_back (fill * meanRatio * blockSize / fillSize);
    }

    const double iterations = (double) juce::jmax ((int64_t) 1, (int64_t) state.iterations());
    const double fluidPerVoiceBlock = median (fluidCosts), ourPerVoiceBlock = median (ourCosts);
    const double decodePerVoiceBlock = median (decodeCosts), loadingPerVoiceBlock = median (loadingCosts);
    const double fluidPerChannel = voicesPerCore (fluidPerVoiceBlock);
    const double oursPerChannel = 2.0 * voicesPerCore (ourPerVoiceBlock);
    const double oursWithDecodePerChannel = 2.0 * voicesPerCore (ourPerVoiceBlock + decodePerVoiceBlock);
    auto overFluid = [&] (double perChannel) { return fluidPerChannel > 0.0 ? perChannel / fluidPerChannel : 0.0; };

    state.counters["fluidsynth_voices_per_core"] = fluidPerChannel;
    state.counters["fluidsynth_voices_per_note"] = fluidVoiceBlocks / (numBlocks() * iterations * numNotes);
    state.counters["ours_voices_per_core"] = oursPerChannel;
    state.counters["ours_with_decode_voices_per_core"] = oursWithDecodePerChannel;
    state.counters["loading_us_per_voice_block"] = loadingPerVoiceBlock * 1.0e6;
    state.counters["decode_us_per_voice_block"] = decodePerVoiceBlock * 1.0e6;
    state.counters["vs_fluidsynth_with_loading_thread"] = overFluid (2.0 * voicesPerCore (ourPerVoiceBlock + loadingPerVoiceBlock));
    state.counters["fill_us"] = fillSeconds / iterations * 1.0e6;
    state.counters["vs_fluidsynth"] = overFluid (oursPerChannel);
    state.counters["vs_fluidsynth_with_decode"] = overFluid (oursWithDecodePerChannel);
    state.counters["late_fills"] = lateFills;

    if (lateFills > 0 || activeAtEnd != numNotes)
        state.SetLabel ("VOICES ENDED EARLY");
}
} // namespace

BENCHMARK (samplerVsFluidSynth)->ArgName ("notes")->Arg (64)->Arg (128)->Iterations (5)->Unit (benchmark::kMillisecond);
