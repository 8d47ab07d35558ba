// The stability sweep: every module type that makes or changes audio (the effects and sound
// generators the registries list, the script DSP library's modules), at every host rate and block
// size, with its default settings and with each attribute at the bottom, the default and the top
// of its range (one at a time, the others left as a new module has them). White noise at 0 dBFS
// goes in (sound generators play chords instead), then silence. Every output sample stays finite
// and below +24 dBFS, and the silence after the sound holds no denormal. A new module joins by
// registration.

#include "core/factories/EffectProcessorChainFactoryType.h"
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/synths/ModulatorSynth.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/RenderSetups.h"
#include "support/TestMainController.h"
#include "support/TestProcessors.h"
#include "support/TestSynths.h"
#include "tv_modules/dsp/CoreDspModules.h"
#include "tv_modules/effects/CurveEq.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** +24 dBFS. */
constexpr float levelLimit = 15.848932f;

// The lengths of a run. The default settings play a minute at every rate (at 512 samples a block,
// the size most hosts use; shorter stretches at the other sizes), each point of the sweep a few
// seconds. The sanitizer builds look for memory and threading faults, not for slow divergence:
// they play a fraction.
#if defined(VELMORA_ASAN) || defined(VELMORA_TSAN)
constexpr double lengthScale = 1.0 / 40.0;
#else
constexpr double lengthScale = 1.0;
#endif

constexpr int longRunBlockSize = 512;
constexpr double longRunSeconds = 60.0 * lengthScale;
constexpr double shortRunSeconds = 0.5 * lengthScale;
constexpr double sweepSeconds = 0.5 * lengthScale;
constexpr double silenceSeconds = 0.25 * lengthScale;

/** Two settings resonate by design: the phaser's feedback tops out at 0.99 and the filter's
    state-variable low-pass at Q 9.999 damps by 0.01, so their peaks ring 40 dB above the rest and
    noise at 0 dBFS comes out at up to +26 dBFS. Finite and stable, but loud: they may reach
    +30 dBFS. */
float getLevelLimit (const juce::String& type, const juce::String& parameter, float value)
{
    const bool resonant = (type == "PhaseFX" && parameter == "Feedback" && value > 0.9f) || (type == "PolyphonicFilter" && parameter == "Q" && value > 9.0f);
    return resonant ? 31.622776f : levelLimit;
}

/** One point of a sweep: an attribute (-1 for none) at a value. */
struct Setting
{
    int parameter = -1;
    float value = 0.0f;
    juce::String describe;
};

//==============================================================================
/** A module of one of the three kinds, driven the way its owner drives it. */
class Subject
{
public:
    virtual ~Subject() = default;

    virtual int getNumParameters() const = 0;
    virtual juce::String getParameterName (int index) const = 0;
    virtual juce::Range<float> getRange (int index) const = 0;
    virtual float getDefault (int index) const = 0;
    virtual void set (int index, float value) = 0;

    virtual void prepare (double sampleRate, int blockSize) = 0;

    /** Processes one block in place: the input holds noise or silence. sounding is false from
        the first block of the silence on (sound generators release their notes then). */
    virtual void render (juce::AudioSampleBuffer& block, bool sounding) = 0;

    /** False for a module whose output is not audio (a spectrum): only its finiteness counts. */
    virtual bool outputIsAudio() const { return true; }

    /** The block length the module takes at a host block size (a transform takes whole sizes). */
    virtual int getBlockSizeFor (int hostBlockSize) const { return hostBlockSize; }
};

class EffectSubject : public Subject
{
public:
    EffectSubject (MainController& mc, const juce::Identifier& type) : fx (effectOfType (type, 16).create (&mc))
    {
        // A new EQ has no bands: one peak band, so that the band attributes are swept.
        if (auto* eq = dynamic_cast<CurveEq*> (fx.get()))
            eq->addBand (1000.0, 6.0);
    }

    bool isValid() const { return fx != nullptr; }

    int getNumParameters() const override { return fx->getNumAttributes(); }
    juce::String getParameterName (int index) const override { return fx->getParameterId (index).toString(); }
    juce::Range<float> getRange (int index) const override { return fx->getAttributeRange (index); }
    float getDefault (int index) const override { return fx->getDefaultValue (index); }
    void set (int index, float value) override { fx->setAttribute (index, value, juce::dontSendNotification); }

    void prepare (double sampleRate, int blockSize) override
    {
        noteLength = (int) (0.25 * sampleRate);
        fx->prepareToPlay (sampleRate, blockSize);
    }

    void render (juce::AudioSampleBuffer& block, bool sounding) override
    {
        // A voice effect works while its sound generator's voices sound: voice 0 starts a new note
        // (from the lowest to the highest) every quarter of a second while the noise plays.
        if (auto* voiceEffect = dynamic_cast<VoiceEffectProcessor*> (fx.get()))
        {
            if (sounding && samplesUntilNextNote <= 0)
            {
                static constexpr int notes[] = { 60, 127, 0, 96, 24 };
                voiceEffect->startVoice (0, makeEvent (TovelEvent::Type::NoteOn, notes[noteIndex++ % 5], 127, 1, 0));
                samplesUntilNextNote = noteLength;
                voiceSounding = true;
            }
            else if (! sounding && voiceSounding)
            {
                voiceEffect->stopVoice (0);
                voiceSounding = false;
            }

            samplesUntilNextNote -= block.getNumSamples();
        }

        renderBlock (*fx, block);
    }

private:
    std::unique_ptr<EffectProcessor> fx;
    int noteLength = 11025, samplesUntilNextNote = 0, noteIndex = 0;
    bool voiceSounding = false;
};

/** A sound generator with its default envelope, playing a chord from the lowest to the highest
    note that changes every quarter of a second while it sounds, and releasing it after. */
class GeneratorSubject : public Subject
{
public:
    GeneratorSubject (MainController& mc_, ModulatorSynthChainFactoryType& factory, const juce::Identifier& type)
        : mc (mc_), synth (dynamic_cast<ModulatorSynth*> (factory.createProcessorByType (type, "generator")))
    {
        if (synth != nullptr)
            synth->addDefaultEnvelope();
    }

    bool isValid() const { return synth != nullptr; }

    int getNumParameters() const override { return synth->getNumAttributes(); }
    juce::String getParameterName (int index) const override { return synth->getParameterId (index).toString(); }
    juce::Range<float> getRange (int index) const override { return synth->getAttributeRange (index); }
    float getDefault (int index) const override { return synth->getDefaultValue (index); }
    void set (int index, float value) override { synth->setAttribute (index, value, juce::dontSendNotification); }

    void prepare (double newSampleRate, int blockSize) override
    {
        sampleRate = newSampleRate;
        chordLength = (int) (0.25 * newSampleRate);
        synth->prepareToPlay (newSampleRate, blockSize);
    }

    void render (juce::AudioSampleBuffer& block, bool sounding) override
    {
        events.clear();
        const int n = block.getNumSamples();

        if (sounding && samplesUntilNextChord <= 0)
        {
            releaseChord();
            static constexpr int chords[][4] = { { 0, 36, 60, 67 }, { 48, 72, 96, 127 }, { 24, 55, 84, 108 } };

            for (const int note : chords[chordIndex++ % 3])
            {
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, note, 127, ++nextEventId, 0));
                held.push_back ({ note, nextEventId });
            }

            samplesUntilNextChord = chordLength;
        }
        else if (! sounding && ! held.empty())
        {
            releaseChord();
        }

        samplesUntilNextChord -= n;
        block.clear();
        synth->renderNextBlock (block, events);
        mc.addToUptime ((double) n / sampleRate);
    }

private:
    void releaseChord()
    {
        for (const auto& [note, id] : held)
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, note, 0, id, 0));

        held.clear();
    }

    MainController& mc;
    std::unique_ptr<ModulatorSynth> synth;
    TovelEventBuffer events;
    std::vector<std::pair<int, uint16_t>> held;
    double sampleRate = 44100.0;
    int chordLength = 11025, samplesUntilNextChord = 0, chordIndex = 0;
    uint16_t nextEventId = 0;
};

//==============================================================================
/** A parameter of a script DSP module: the module keeps no ranges (scripts set what they like),
    so the sweep's are written here. */
struct DspParameter
{
    float lowest, initial, highest;
};

struct DspModuleRow
{
    std::vector<DspParameter> parameters;
    std::function<void (DspBaseObject&)> setUp {};
    bool audio = true;
    bool wholeTransformBlocks = false;
};

const std::map<std::string, DspModuleRow>& getDspModuleRows()
{
    static const std::map<std::string, DspModuleRow> rows {
        { "delay", { { { 0.0f, 0.0f, 65535.0f } } } },
        { "smoother", { { { 0.0f, 0.0f, 2000.0f } } } },
        // Writes spectra of whole transform blocks, two channels set up here.
        { "fft",
          { { { 0.0f, 0.0f, 0.0f }, { 6.0f, 7.0f, 8.0f }, { 9.0f, 9.0f, 12.0f }, { 0.0f, 0.0f, 1.0f }, { 0.0f, 0.0f, 1.0f }, { 2.0f, 2.0f, 2.0f } },
            [] (DspBaseObject& m) { m.setParameter (5, 2.0f); },
            false,
            true } },
        { "smoothed_gainer", { { { 0.0f, 1.0f, 4.0f }, { 0.0f, 200.0f, 2000.0f }, { 0.0f, 1.0f, 1.0f }, { 0.0f, 1.0f, 4.0f } } } },
        { "stereo", { { { 0.0f, 0.5f, 2.0f }, { 0.0f, 0.0f, 1.0f } } } },
        { "moog", { { { 20.0f, 20000.0f, 20000.0f }, { 0.0f, 0.5f, 1.0f } } } },
        { "sine", { { { 0.0f, 0.0f, 1.0f }, { 20.0f, 220.0f, 20000.0f }, { 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 1000.0f } } } },
        { "noise", { { { 0.0f, 1.0f, 1.0f } } } },
        { "allpass", { { { -1.0f, 0.0f, 1.0f }, { -1.0f, 0.0f, 1.0f }, { 0.0f, 0.0f, 1000.0f } } } },
        { "ms_encoder", { { { 0.0f, 1.0f, 2.0f } } } },
        { "peak_meter",
          { { { 0.0f, 1.0f, 1.0f },
              { 0.0f, 0.0f, 1.0f },
              { 0.0f, 1.0f, 1.0f },
              { 0.0f, 0.3f, 1.0f },
              { 0.0f, 0.5f, 1.0f },
              { 0.0f, 0.0f, 1.0f },
              { 0.0f, 0.0f, 1.0f },
              { 0.0f, 0.0f, 1.0f },
              { 0.0f, 0.0f, 1.0f } } } },
        { "additive_synth", { std::vector<DspParameter> (6, { 0.0f, 0.0f, 1.0f }) } },
        // It writes NaN and infinities on purpose (to test what follows it): swept with them off.
        { "glitch_creator", { { { 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 1.0f } }, [] (DspBaseObject& m) { m.setParameter (0, 0.0f); } } },
        { "biquad", { { { 20.0f, 20000.0f, 20000.0f }, { 0.1f, 1.0f, 10.0f }, { 0.0f, 0.0f, 4.0f }, { 0.0f, 0.0f, 4.0f } } } },
    };

    return rows;
}

class DspSubject : public Subject
{
public:
    DspSubject (const CoreDspModule& m, const DspModuleRow& r) : module (m.create()), row (r)
    {
        if (row.setUp)
            row.setUp (*module);
    }

    int getNumParameters() const override { return module->getNumParameters(); }

    juce::String getParameterName (int index) const override
    {
        char name[DspBaseObject::maxNameLength] = {};
        int size = 0;
        module->getIdForConstant (index, name, size);
        return size > 0 ? juce::String (name, (size_t) size) : juce::String (index);
    }

    juce::Range<float> getRange (int index) const override
    {
        const auto& p = row.parameters.at ((size_t) index);
        return { p.lowest, p.highest };
    }

    float getDefault (int index) const override { return row.parameters.at ((size_t) index).initial; }
    void set (int index, float value) override { module->setParameter (index, value); }
    void prepare (double sampleRate, int blockSize) override { module->prepareToPlay (sampleRate, blockSize); }

    void render (juce::AudioSampleBuffer& block, bool) override
    {
        module->processBlock (const_cast<float**> (block.getArrayOfWritePointers()), block.getNumChannels(), block.getNumSamples());
    }

    bool outputIsAudio() const override { return row.audio; }
    int getBlockSizeFor (int hostBlockSize) const override { return row.wholeTransformBlocks ? juce::nextPowerOfTwo (hostBlockSize) : hostBlockSize; }

private:
    std::unique_ptr<DspBaseObject> module;
    const DspModuleRow& row;
};

//==============================================================================
/** A module type of one of the three kinds: "effect:Delay", "generator:SineSynth", "dsp:moog". */
struct ModuleType
{
    juce::String kind, type;
};

std::vector<ModuleType> getAudioModuleTypes()
{
    std::vector<ModuleType> types;

    const EffectProcessorChainFactoryType effects (16, nullptr);
    const ModulatorSynthChainFactoryType generators (16, nullptr);

    for (const auto& e : effects.getTypeList())
        types.push_back ({ "effect", e.type.toString() });

    for (const auto& e : generators.getTypeList())
        types.push_back ({ "generator", e.type.toString() });

    for (const auto& m : getCoreDspModules())
        types.push_back ({ "dsp", m.name });

    return types;
}

struct ModuleTypeName
{
    std::string operator() (const ::testing::TestParamInfo<ModuleType>& info) const
    {
        return (info.param.kind + "_" + info.param.type).toStdString();
    }
};

struct ModuleStability : public ::testing::TestWithParam<ModuleType>
{
    TestMainController mc;
    TestProcessor owner { &mc, "owner" };
    ModulatorSynthChainFactoryType generators { 16, &owner };
    int numFailures = 0;

    std::unique_ptr<Subject> makeSubject()
    {
        const auto& t = GetParam();

        if (t.kind == "effect")
        {
            auto s = std::make_unique<EffectSubject> (mc, juce::Identifier (t.type));
            return s->isValid() ? std::move (s) : nullptr;
        }

        if (t.kind == "generator")
        {
            auto s = std::make_unique<GeneratorSubject> (mc, generators, juce::Identifier (t.type));
            return s->isValid() ? std::move (s) : nullptr;
        }

        for (const auto& m : getCoreDspModules())
        {
            if (t.type == m.name)
            {
                const auto& rows = getDspModuleRows();
                const auto row = rows.find (m.name);
                return row != rows.end() ? std::make_unique<DspSubject> (m, row->second) : nullptr;
            }
        }

        return nullptr;
    }

    /** Plays noise (or chords) for soundingSeconds and then silence; fails for every non-finite,
        too loud or (in the silence) denormal sample. */
    void play (const Setting& setting, double sampleRate, int hostBlockSize, double soundingSeconds)
    {
        auto subject = makeSubject();
        ASSERT_NE (subject, nullptr);

        const int blockSize = subject->getBlockSizeFor (hostBlockSize);
        subject->prepare (sampleRate, blockSize);

        if (setting.parameter >= 0)
            subject->set (setting.parameter, setting.value);

        // As every engine block runs: the engine sets flush-to-zero around the whole tree, and
        // what still comes out denormal (copied in, not computed) is what the check looks for.
        juce::ScopedNoDenormals noDenormals;
        juce::AudioSampleBuffer block (2, blockSize);
        SampleScan sounding, quiet;
        uint32_t noiseState = 0x9e3779b9u;
        const auto soundingSamples = (int64_t) (soundingSeconds * sampleRate);
        const auto totalSamples = soundingSamples + (int64_t) (silenceSeconds * sampleRate);

        for (int64_t position = 0; position < totalSamples; position += blockSize)
        {
            const bool isSounding = position < soundingSamples;

            for (int ch = 0; ch < 2; ++ch)
            {
                if (isSounding)
                    fillWithNoise (block.getWritePointer (ch), blockSize, noiseState);
                else
                    block.clear (ch, 0, blockSize);
            }

            subject->render (block, isSounding);

            for (int ch = 0; ch < 2; ++ch)
                (isSounding ? sounding : quiet).scan (block.getReadPointer (ch), blockSize, isSounding ? position : position - soundingSamples);
        }

        const auto where = GetParam().type + " " + setting.describe + " at " + juce::String (sampleRate) + " Hz, blocks of " + juce::String (hostBlockSize);
        const bool audio = subject->outputIsAudio();
        const auto parameterName = setting.parameter >= 0 ? subject->getParameterName (setting.parameter) : juce::String();
        const float limit = getLevelLimit (GetParam().type, parameterName, setting.value);

        check (sounding.numNonFinite == 0, where + ": not finite from sample " + juce::String (sounding.firstNonFinite) + " on");
        check (quiet.numNonFinite == 0, where + ": not finite in the silence from sample " + juce::String (quiet.firstNonFinite) + " on");
        check (! audio || sounding.peak < limit, where + ": peak " + juce::String (sounding.peak));
        check (! audio || quiet.peak < limit, where + ": peak " + juce::String (quiet.peak) + " in the silence");
        check (quiet.numDenormals == 0, where + ": " + juce::String (quiet.numDenormals) + " denormals in the silence, the first at " + juce::String (quiet.firstDenormal));
    }

    void check (bool condition, const juce::String& message)
    {
        // A broken module fails everywhere: the first few say enough.
        if (! condition && ++numFailures <= 12)
            ADD_FAILURE() << message;
    }
};
} // namespace

TEST_P (ModuleStability, DefaultsAtEveryRateAndBlockSize)
{
    for (const double rate : hostSampleRates)
        for (const int block : hostBlockSizes)
            play ({ -1, 0.0f, "with its defaults" }, rate, block, block == longRunBlockSize ? longRunSeconds : shortRunSeconds);

    EXPECT_EQ (numFailures, 0);
}

TEST_P (ModuleStability, EveryAttributeAtBothEndsAndItsDefault)
{
    auto probe = makeSubject();
    ASSERT_NE (probe, nullptr);

    int point = 0;

    for (int p = 0; p < probe->getNumParameters(); ++p)
    {
        const auto range = probe->getRange (p);
        const float values[] = { range.getStart(), range.clipValue (probe->getDefault (p)), range.getEnd() };
        const char* names[] = { "lowest", "default", "highest" };

        for (int v = 0; v < 3; ++v)
        {
            const Setting setting { p, values[v], probe->getParameterName (p) + " " + names[v] + " (" + juce::String (values[v]) + ")" };

            // Every point at every rate; the block sizes take turns, so each point meets several.
            for (size_t r = 0; r < hostSampleRates.size(); ++r, ++point)
                play (setting, hostSampleRates[r], hostBlockSizes[(size_t) point % hostBlockSizes.size()], sweepSeconds);
        }
    }

    EXPECT_EQ (numFailures, 0);
}

INSTANTIATE_TEST_SUITE_P (AudioModules, ModuleStability, ::testing::ValuesIn (getAudioModuleTypes()), ModuleTypeName());
