// One sound generator rendering 512-sample blocks with 1, 16, 64 and 256 held voices, beside
// juce::Synthesiser running the same voice (a phase-accumulator sine with a linear envelope) in
// the same run. The engine computes its envelope in the gain modulation chain at the control
// rate; the toolkit voice ramps its envelope per sample.

#include "core/modulation/EnvelopeModulator.h"
#include "core/synths/ModulatorSynth.h"
#include "support/TestMainController.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <memory>

namespace
{
constexpr double benchSampleRate = 48000.0;
constexpr int benchBlockSize = 512;
// 480 samples are 10 ms at 48 kHz, and the 4800 of the release are 100 ms.
constexpr int attackSamples = 480;
constexpr int releaseSamples = 4800;
constexpr int warmUpBlocks = 4; // past the attack: every voice holds its sustain

/** The oscillator both voices share. */
struct SineOscillator
{
    void start (int noteNumber) noexcept
    {
        phase = 0.0f;
        // The phase step in radians per sample at rate 1: 440 Hz gives about 0.0576.
        increment = (float) (juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz (noteNumber) / benchSampleRate);
    }

    // Returns the current sample and then advances, so a note begins at sin(0) = 0. One
    // subtraction is enough to wrap as long as a step stays below a full turn; the highest note
    // used here, 87, steps by about 0.163.
    float next (float rate) noexcept
    {
        const float v = std::sin (phase);
        phase += increment * rate;

        if (phase >= juce::MathConstants<float>::twoPi)
            phase -= juce::MathConstants<float>::twoPi;

        return v;
    }

    float phase = 0.0f, increment = 0.0f;
};

//==============================================================================
// The engine side

struct BenchSound : public tovel::ModulatorSynthSound
{
    // Nothing is filtered out by note, channel or velocity, so the sound matches whatever the
    // benchmark plays.
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

struct SineVoice : public tovel::ModulatorSynthVoice
{
    explicit SineVoice (tovel::ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    void startNote (int note, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override
    {
        ModulatorSynthVoice::startNote (note, velocity, sound, pitchWheel);
        oscillator.start (note);
    }

    // Renders the sine into the left channel, applies the gain there, and only then copies it to
    // the right, so the oscillator and gain work is done once per voice. The effects come last
    // because they need both channels filled.
    void calculateBlock (int startSample, int numSamples) override
    {
        auto* owner = getOwnerSynth();
        const float* gainValues = owner->getVoiceGainValues();
        const float* pitchValues = owner->getVoicePitchValues();
        const float constantGain = owner->getConstantGainModValue();
        const float rate = (float) uptimeDelta;

        auto* left = voiceBuffer.getWritePointer (0);

        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            // Pitch and gain each arrive either as one value per sample or as a null pointer.
            // Without pitch values the voice's own rate is used alone; without gain values the
            // constant gain stands in for the array.
            const float r = pitchValues != nullptr ? rate * pitchValues[i] : rate;
            // The 0.1 is the same level the toolkit voice uses, so both sides do the same
            // multiplication.
            left[i] = 0.1f * oscillator.next (r);
        }

        if (gainValues != nullptr)
            juce::FloatVectorOperations::multiply (left + startSample, gainValues + startSample, numSamples);
        else
            juce::FloatVectorOperations::multiply (left + startSample, constantGain, numSamples);

        voiceBuffer.copyFrom (1, startSample, voiceBuffer, 0, startSample, numSamples);

        owner->getEffectChain()->renderVoiceEffects (getVoiceIndex(), voiceBuffer, startSample, numSamples);
    }

    SineOscillator oscillator;
};

/** A polyphonic gain envelope: linear attack, sustain at 1, linear release (in samples). */
struct LinearEnvelope : public tovel::EnvelopeModulator
{
    LinearEnvelope (tovel::MainController* mc, int numVoices)
        : Modulation (GainMode), EnvelopeModulator (mc, "env", numVoices, GainMode)
    {
        // One state per voice, plus one with index -1 for the monophonic case.
        for (int i = 0; i < numVoices; ++i)
            states.add (createModulatorState (i));

        monophonicState.reset (createModulatorState (-1));
    }

    // The range check guards the fixed 256-entry arrays, which also set the largest voice count
    // this envelope can serve.
    bool isPlaying (int voice) const override { return juce::isPositiveAndBelow (voice, 256) && stages[(size_t) voice] != 0; }

    // Restarts the attack from zero, even when the voice was still releasing.
    float startVoice (int voice) override
    {
        stages[(size_t) voice] = 1;
        values[(size_t) voice] = 0.0f;
        return 0.0f;
    }

    // An idle voice stays idle instead of entering the release stage.
    void stopVoice (int voice) override
    {
        if (stages[(size_t) voice] != 0)
            stages[(size_t) voice] = 3;
    }

    void resetVoice (int voice) override
    {
        if (juce::isPositiveAndBelow (voice, 256))
            stages[(size_t) voice] = 0;
    }

    ModulatorState* createModulatorState (int voice) override { return new ModulatorState (voice); }

    // Runs at the control rate: each value stands for controlRateDivider samples, so the envelope
    // moves by that many samples' worth per step. With a divider of 8, the 480-sample attack would
    // take about 60 values.
    void calculateBlock (int startIndex, int numValues) override
    {
        auto* data = getCalculatedValues();
        const auto voice = (size_t) getCurrentVoice();
        // These are references, so the stage and value reached at the end of a block are where the
        // voice's next block picks up.
        auto& stage = stages[voice];
        auto& value = values[voice];
        constexpr float step = (float) tovel::TimeModulation::controlRateDivider;

        for (int i = startIndex; i < startIndex + numValues; ++i)
        {
            // The value changes inside the condition, and only when the stage test before it
            // succeeds. In sustain and when idle neither branch touches it, so it is simply
            // repeated. The release falls from the current value, so a note let go at 0.5 fades
            // out in half the time.
            if (stage == 1 && (value += step / (float) attackSamples) >= 1.0f)
            {
                value = 1.0f;
                stage = 2;
            }
            else if (stage == 3 && (value -= step / (float) releaseSamples) <= 0.0f)
            {
                value = 0.0f;
                stage = 0;
            }

            data[i] = value;
        }
    }

    const juce::Identifier getTypeId() const override { return "LinearEnvelope"; }
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    juce::String getDescription() const override { return "linear envelope"; }

    // 0 is idle, 1 attack, 2 sustain and 3 release, indexed by voice.
    std::array<int, 256> stages {};
    std::array<float, 256> values {};
};

// A complete engine synth set up in its constructor: voices and sound first, then the gain
// envelope, and prepareToPlay() last, once everything it has to prepare is in place.
struct BenchSynth : public tovel::ModulatorSynth
{
    BenchSynth (tovel::MainController* mc, int numVoices) : ModulatorSynth (mc, "bench", numVoices)
    {
        for (int i = 0; i < numVoices; ++i)
            addVoice (new SineVoice (this));

        addSound (new BenchSound());
        finaliseModulationChains();
        // The envelope goes into the gain chain, so the voice has no envelope code of its own and
        // sees only the resulting gain values.
        getGainChain()->getHandler()->add (new LinearEnvelope (mc, numVoices), nullptr);

        // A limit above the voice count, so the held notes never steal from each other. At 256
        // voices the last start still fades the oldest voice (one slot stays spare); a kill fade
        // of 1000 s keeps that voice sounding for the whole run, so all 256 are rendered.
        setVoiceLimit (256);
        setAttribute (KillFadeTime, 1.0e6f, juce::dontSendNotification);
        setAttribute (Gain, 1.0f, juce::dontSendNotification);
        prepareToPlay (benchSampleRate, benchBlockSize);
    }

    const juce::Identifier getTypeId() const override { return "BenchSynth"; }
    juce::String getDescription() const override { return "bench synth"; }
};

//==============================================================================
// The toolkit side: the same oscillator, with the envelope ramped per sample.

struct JuceSound : public juce::SynthesiserSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// Does within one voice what the engine splits between voice and envelope, using the same stage
// numbers.
struct JuceSineVoice : public juce::SynthesiserVoice
{
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }

    // Velocity is ignored, so the level depends on the envelope alone.
    void startNote (int note, float, juce::SynthesiserSound*, int) override
    {
        oscillator.start (note);
        stage = 1;
        level = 0.0f;
    }

    // With a tail the voice keeps its note and renderNextBlock() frees it once the release reaches
    // zero. Without one it has to clear the note here, or the synthesiser would go on treating the
    // voice as busy.
    void stopNote (float, bool allowTailOff) override
    {
        if (allowTailOff)
        {
            stage = 3;
            return;
        }

        stage = 0;
        clearCurrentNote();
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override
    {
        if (stage == 0)
            return;

        auto* left = output.getWritePointer (0);
        auto* right = output.getWritePointer (1);

        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            // The same envelope as LinearEnvelope, but moved by one sample's worth at a time, so
            // the attack takes about 480 steps.
            if (stage == 1 && (level += 1.0f / (float) attackSamples) >= 1.0f)
            {
                level = 1.0f;
                stage = 2;
            }
            else if (stage == 3 && (level -= 1.0f / (float) releaseSamples) <= 0.0f)
            {
                stage = 0;
                // Hands the voice back to the synthesiser. Leaving in the middle of the block is
                // fine because the voice only adds to the output and has nothing more to add.
                clearCurrentNote();
                return;
            }

            const float v = 0.1f * oscillator.next (1.0f) * level;
            // Voices are mixed by adding, so the caller must clear the buffer before each block.
            left[i] += v;
            right[i] += v;
        }
    }

    SineOscillator oscillator;
    int stage = 0;
    float level = 0.0f;
};

struct JuceBenchSynth
{
    explicit JuceBenchSynth (int numVoices)
    {
        for (int i = 0; i < numVoices; ++i)
            synth.addVoice (new JuceSineVoice());

        synth.addSound (new JuceSound());
        // JUCE needs the rate set before any notes are played or rendered.
        synth.setCurrentPlaybackSampleRate (benchSampleRate);
    }

    juce::Synthesiser synth;
};

/** Distinct note and channel pairs, so neither side treats a note as retriggered. */
int noteFor (int i) { return 24 + i % 64; }
// Each channel carries 64 notes: index 100 is note 60 on channel 2, and index 255 is note 87 on
// channel 4.
int channelFor (int i) { return 1 + i / 64; }

//==============================================================================
void ModulatorSynthRender (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);

    velmora::test::TestMainController mc;
    // Declared after the controller it points to, so it is destroyed first.
    BenchSynth synth (&mc, numVoices);

    tovel::TovelEventBuffer noteOns, none;

    for (int i = 0; i < numVoices; ++i)
    {
        tovel::TovelEvent e (tovel::TovelEvent::Type::NoteOn, channelFor (i), noteFor (i), 100);
        // Event ids start at 1 and differ for every note.
        e.setEventId ((uint16_t) (i + 1));
        noteOns.insertSorted (e);
    }

    juce::AudioSampleBuffer out (2, benchBlockSize);
    out.clear();
    // All notes start in this block. Later blocks get the empty event list, so no note-off arrives
    // and the voices stay held.
    synth.renderNextBlock (out, noteOns);

    for (int i = 0; i < warmUpBlocks; ++i)
        synth.renderNextBlock (out, none);

    // Guards against timing fewer voices than the label claims. Reporting an error before the loop
    // makes the loop run no iterations.
    if (synth.getNumActiveVoices() != numVoices)
        state.SkipWithError ("not every voice is sounding");

    for (auto _ : state)
    {
        out.clear();
        synth.renderNextBlock (out, none);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        // Together with the line above, this stops the compiler from dropping the rendering as
        // unused work.
        benchmark::ClobberMemory();
    }

    state.counters["voices"] = numVoices;
    // Items are sample frames, not frames times voices, so the rate falls as voices are added.
    state.SetItemsProcessed (state.iterations() * benchBlockSize);
}

void JuceSynthesiserRender (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);

    JuceBenchSynth bench (numVoices);
    auto& synth = bench.synth;

    for (int i = 0; i < numVoices; ++i)
        synth.noteOn (channelFor (i), noteFor (i), 0.8f);

    juce::AudioSampleBuffer out (2, benchBlockSize);
    juce::MidiBuffer none;

    // The extra block matches the one in which the engine side starts its notes, so both have
    // rendered 5 x 512 = 2560 samples before timing, well past the 480-sample attack.
    for (int i = 0; i < warmUpBlocks + 1; ++i)
    {
        out.clear();
        synth.renderNextBlock (out, none, 0, benchBlockSize);
    }

    int sounding = 0;

    // A voice counts as active while it holds a note, so the total drops if a note was refused or
    // a voice was taken for another note.
    for (int i = 0; i < synth.getNumVoices(); ++i)
        sounding += synth.getVoice (i)->isVoiceActive() ? 1 : 0;

    if (sounding != numVoices)
        state.SkipWithError ("not every voice is sounding");

    for (auto _ : state)
    {
        out.clear();
        synth.renderNextBlock (out, none, 0, benchBlockSize);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["voices"] = numVoices;
    state.SetItemsProcessed (state.iterations() * benchBlockSize);
}
} // namespace

// The argument is the voice count. Both benchmarks use the same list so that their results pair
// up, and 256 is the most the envelope's arrays and the voice limit allow.
BENCHMARK (ModulatorSynthRender)->Arg (1)->Arg (16)->Arg (64)->Arg (256);
BENCHMARK (JuceSynthesiserRender)->Arg (1)->Arg (16)->Arg (64)->Arg (256);
