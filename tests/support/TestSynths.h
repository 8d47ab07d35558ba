#pragma once

#include "core/controller/GlobalSettingManager.h"
#include "core/modulation/EnvelopeModulator.h"
#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthChain.h"
#include "support/TestProcessors.h"

#include <array>
#include <cmath>

namespace velmora::test
{

/** A sound that plays every note, channel and velocity (or a velocity range). */
struct TestSound : public tovel::ModulatorSynthSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int v) override { return v >= minVelocity && v <= maxVelocity; }

    int minVelocity = 0, maxVelocity = 127;
};

/** A voice that renders a constant (DC) level times the gain modulation, advancing its uptime by
    the uptime delta (times the pitch values when there are any). */
struct DcTestVoice : public tovel::ModulatorSynthVoice
{
    explicit DcTestVoice (tovel::ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    void startNote (int note, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override
    {
        ModulatorSynthVoice::startNote (note, velocity, sound, pitchWheel);
        uptimeDelta = startUptimeDelta;
        ++numStarts;
    }

    void calculateBlock (int startSample, int numSamples) override
    {
        if (numStretches < (int) stretches.size())
            stretches[(size_t) numStretches++] = { startSample, numSamples };

        auto* owner = getOwnerSynth();
        const float* gainValues = owner->getVoiceGainValues();
        const float* pitchValues = owner->getVoicePitchValues();
        const float constantGain = owner->getConstantGainModValue();

        auto* left = voiceBuffer.getWritePointer (0);
        auto* right = voiceBuffer.getWritePointer (1);

        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            const float g = gainValues != nullptr ? gainValues[i] : constantGain;
            left[i] = right[i] = level * g;
            uptime += pitchValues != nullptr ? uptimeDelta * (double) pitchValues[i] : uptimeDelta;
        }

        owner->getEffectChain()->renderVoiceEffects (getVoiceIndex(), voiceBuffer, startSample, numSamples);
    }

    float level = 1.0f;
    double startUptimeDelta = 1.0;
    int numStarts = 0;

    /** The (start, length) of every calculateBlock call, in fixed storage. */
    std::array<std::pair<int, int>, 64> stretches {};
    int numStretches = 0;
};

/** A polyphonic gain envelope in samples: a linear attack to 1, held while the note is down, a
    linear release to 0 after the note-off; the voice plays until the release ends. */
struct LinearTestEnvelope : public tovel::EnvelopeModulator
{
    static inline const juce::Identifier typeId { "LinearTestEnvelope" };

    LinearTestEnvelope (tovel::MainController* mc, const juce::String& id, int numVoices, int attack, int release)
        : Modulation (GainMode), EnvelopeModulator (mc, id, numVoices, GainMode), attackSamples (attack), releaseSamples (release)
    {
        for (int i = 0; i < numVoices; ++i)
            states.add (createModulatorState (i));

        monophonicState.reset (createModulatorState (-1));
    }

    enum Stage
    {
        Idle,
        Attack,
        Sustain,
        Release
    };

    bool isPlaying (int voice) const override { return juce::isPositiveAndBelow (voice, 256) && stages[(size_t) voice] != Idle; }

    float startVoice (int voice) override
    {
        if (juce::isPositiveAndBelow (voice, 256))
        {
            stages[(size_t) voice] = attackSamples > 0 ? Attack : Sustain;
            values[(size_t) voice] = attackSamples > 0 ? 0.0f : 1.0f;
            return values[(size_t) voice];
        }

        return 0.0f;
    }

    void stopVoice (int voice) override
    {
        if (! juce::isPositiveAndBelow (voice, 256) || stages[(size_t) voice] == Idle)
            return;

        stages[(size_t) voice] = releaseSamples > 0 ? Release : Idle;

        if (releaseSamples <= 0)
            values[(size_t) voice] = 0.0f;
    }

    void resetVoice (int voice) override
    {
        if (juce::isPositiveAndBelow (voice, 256))
        {
            stages[(size_t) voice] = Idle;
            values[(size_t) voice] = 0.0f;
        }
    }

    ModulatorState* createModulatorState (int voice) override { return new ModulatorState (voice); }

    void calculateBlock (int startIndex, int numValues) override
    {
        auto* data = getCalculatedValues();
        const int voice = getCurrentVoice();

        if (! juce::isPositiveAndBelow (voice, 256))
        {
            juce::FloatVectorOperations::fill (data + startIndex, 0.0f, numValues);
            return;
        }

        auto& stage = stages[(size_t) voice];
        auto& value = values[(size_t) voice];
        constexpr float samplesPerValue = (float) tovel::TimeModulation::controlRateDivider;

        for (int i = startIndex; i < startIndex + numValues; ++i)
        {
            if (stage == Attack)
            {
                value += samplesPerValue / (float) attackSamples;

                if (value >= 1.0f)
                {
                    value = 1.0f;
                    stage = Sustain;
                }
            }
            else if (stage == Release)
            {
                value -= samplesPerValue / (float) releaseSamples;

                if (value <= 0.0f)
                {
                    value = 0.0f;
                    stage = Idle;
                }
            }

            data[i] = value;
        }
    }

    const juce::Identifier getTypeId() const override { return typeId; }
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    juce::String getDescription() const override { return "linear test envelope"; }

    const int attackSamples, releaseSamples;
    std::array<Stage, 256> stages {};
    std::array<float, 256> values {};
};

/** A sound generator with DC voices and one sound that plays everything; it records the events
    it handles. */
struct TestSynth : public tovel::ModulatorSynth
{
    static inline const juce::Identifier typeId { "TestSynth" };

    TestSynth (tovel::MainController* mc, int numVoices = 8, const juce::String& id = "testSynth")
        : ModulatorSynth (mc, id, numVoices)
    {
        for (int i = 0; i < numVoices; ++i)
            addVoice (new DcTestVoice (this));

        addSound (new TestSound());
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override { return typeId; }
    juce::String getDescription() const override { return "test synth"; }

    void handleEvent (tovel::TovelEvent& e) override
    {
        if (numHandled < (int) handled.size())
            handled[(size_t) numHandled] = e;

        ++numHandled;
        ModulatorSynth::handleEvent (e);
    }

    DcTestVoice* voice (int index) const { return static_cast<DcTestVoice*> (getVoiceForIndex (index)); }

    /** A gain envelope (no attack, the given release in samples), so voices can start. */
    LinearTestEnvelope* addEnvelope (int releaseSamples = 0)
    {
        auto* env = new LinearTestEnvelope (getMainController(), "env", getVoiceAmount(), 0, releaseSamples);
        getGainChain()->getHandler()->add (env, nullptr);
        return env;
    }

    std::array<tovel::TovelEvent, 512> handled {};
    int numHandled = 0;
};

/** A root container ("Master Chain") for tests that need the root's own behaviour; it records
    the events its own chains handle (controllers and pitch bend). */
struct TestRootChain : public tovel::ModulatorSynthChain
{
    TestRootChain (tovel::MainController* mc) : ModulatorSynthChain (mc, "Master Chain", 8) {}

    void handleEvent (tovel::TovelEvent& e) override
    {
        if (numHandled < (int) handled.size())
            handled[(size_t) numHandled++] = e;

        ModulatorSynth::handleEvent (e);
    }

    std::array<tovel::TovelEvent, 64> handled {};
    int numHandled = 0;
};

/** A main controller that is also the settings manager, as the plug-in processor is. */
struct SettingsMainController : public TestMainController,
                                public tovel::GlobalSettingManager
{
};

/** An event of a type with channel 1, an id and a timestamp. */
inline tovel::TovelEvent makeEvent (tovel::TovelEvent::Type type, int number, int value, uint16_t eventId, int timeStamp)
{
    tovel::TovelEvent e (type, 1, number, value);
    e.setEventId (eventId);
    e.setTimeStamp (timeStamp);
    return e;
}

} // namespace velmora::test
