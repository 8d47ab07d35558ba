// The base of the module types not built yet: each kind reports the identity it is made with and
// does what changes nothing for it.

#include "core/factories/ModulePlaceholder.h"
#include "support/TestMainController.h"
#include "support/TestModulators.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// The three strings in braces come back through getTypeId, getName and getDescription in that
// order, and the first is also the exported Type.
struct StandInEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    explicit StandInEffect (MainController* mc) : ModulePlaceholder ({ "StandInFX", "Stand-in FX", "An effect not built yet. " }, mc, "fx") {}
};

struct StandInMidi : public ModulePlaceholder<MidiProcessor>
{
    explicit StandInMidi (MainController* mc) : ModulePlaceholder ({ "StandInMidi", "Stand-in MIDI", "deprecated" }, mc, "midi") {}
};

struct StandInTimeVariant : public ModulePlaceholder<TimeVariantModulator>
{
    // C++ lets a class initialise a base that isn't its direct one only when that base is virtual.
    // Modulation is therefore built here, by the most derived class, and an initialiser further
    // down would be ignored; leave it out and the mode would not reach the shared base.
    StandInTimeVariant (MainController* mc, Mode m) : Modulation (m), ModulePlaceholder ({ "StandInTV", "Stand-in TV", "" }, mc, "tv", m) {}
};

struct StandInVoiceStart : public ModulePlaceholder<VoiceStartModulator>
{
    StandInVoiceStart (MainController* mc, Mode m) : Modulation (m), ModulePlaceholder ({ "StandInVS", "Stand-in VS", "" }, mc, "vs", 4, m) {}
};

struct StandInEnvelope : public ModulePlaceholder<EnvelopeModulator>
{
    StandInEnvelope (MainController* mc, Mode m) : Modulation (m), ModulePlaceholder ({ "StandInEnv", "Stand-in Envelope", "" }, mc, "env", 4, m) {}
};

// Asks for numValues values from index 1 on and keeps one untouched slot at either end. For 8
// values the vector holds 10, indices 1 to 8 are written, and 0 and 9 should still read -1. The
// scratch buffer is set on each call, since the vector lives only as long as the caller keeps it.
std::vector<float> block (TimeModulation& m, int numValues)
{
    std::vector<float> values ((size_t) numValues + 2, -1.0f);
    m.setScratchBuffer (values.data(), numValues + 2);
    m.calculateBlock (1, numValues);
    return values;
}
} // namespace

TEST (ModulePlaceholders, ReportsItsIdentityAndLeavesSignalAndEventsAsTheyAre)
{
    TestMainController mc;
    StandInEffect fx (&mc);

    // Byte for byte, trailing blank included.
    EXPECT_EQ (fx.getTypeId().toString(), "StandInFX");
    EXPECT_EQ (fx.getName(), "Stand-in FX");
    EXPECT_EQ (fx.getDescription(), "An effect not built yet. ");
    EXPECT_EQ (fx.exportAsValueTree()["Type"].toString(), "StandInFX");

    // The write is accepted but not stored, so 0.7 reads back as 0.
    fx.setAttribute (0, 0.7f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (0), 0.0f);
    EXPECT_EQ (fx.getNumChildProcessors(), 0);
    EXPECT_EQ (fx.getChildProcessor (0), nullptr);
    EXPECT_FALSE (fx.hasTail());

    juce::AudioSampleBuffer buffer (2, 16);
    buffer.clear();
    // A single sample in the second channel makes both checks meaningful: it must keep its value,
    // and the magnitude over both channels shows that nothing louder was added elsewhere.
    buffer.setSample (1, 5, 0.25f);
    fx.applyEffect (buffer, 0, 16);
    EXPECT_EQ (buffer.getSample (1, 5), 0.25f);
    EXPECT_EQ (buffer.getMagnitude (0, 16), 0.25f);

    StandInMidi midi (&mc);
    auto e = noteOn (64, 90);
    midi.processEvent (e);
    EXPECT_EQ (e.getNoteNumber(), 64);
    EXPECT_EQ (e.getVelocity(), 90);
    EXPECT_FALSE (e.isIgnored());
}

TEST (ModulePlaceholders, ModulatorsGiveTheRawValueThatChangesNothingInTheirMode)
{
    struct Case
    {
        Modulation::Mode mode;
        bool bipolar;
        float expected;
    };

    // Gain is neutral at 1.0 in either polarity. For pitch and pan the neutral raw value depends
    // on polarity: 0.5, the middle of 0 to 1, when bipolar, and 0 when unipolar.
    const Case cases[] = {
        { Modulation::GainMode, false, 1.0f },
        { Modulation::GainMode, true, 1.0f },
        { Modulation::PitchMode, true, 0.5f },
        { Modulation::PitchMode, false, 0.0f },
        { Modulation::PanMode, true, 0.5f },
        { Modulation::PanMode, false, 0.0f },
    };

    TestMainController mc;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + (c.bipolar ? " bipolar" : " unipolar"));

        StandInTimeVariant tv (&mc, c.mode);
        StandInVoiceStart vs (&mc, c.mode);
        StandInEnvelope env (&mc, c.mode);

        for (Modulation* m : std::initializer_list<Modulation*> { &tv, &vs, &env })
            m->setIsBipolar (c.bipolar);

        tv.handleEvent (noteOn());
        const auto tvValues = block (tv, 8);
        EXPECT_EQ (tvValues[1], c.expected);
        EXPECT_EQ (tvValues[8], c.expected);
        EXPECT_EQ (tvValues[9], -1.0f) << "only the asked values";

        EXPECT_EQ (vs.calculateVoiceStartValue (noteOn()), c.expected);

        // The envelope works per voice, so the voice is chosen before the block is calculated.
        // Voice 0 was not started, and the neutral value is still expected.
        env.setCurrentVoice (0);
        EXPECT_EQ (block (env, 8)[4], c.expected);
    }
}

TEST (ModulePlaceholders, EnvelopeHoldsEachVoiceFromItsStartToItsNoteOffAndKeepsTheBaseParameters)
{
    TestMainController mc;
    StandInEnvelope env (&mc, Modulation::GainMode);

    EXPECT_EQ (env.startVoice (2), 1.0f);
    EXPECT_TRUE (env.isPlaying (2));
    EXPECT_FALSE (env.isPlaying (1));

    env.stopVoice (2);
    EXPECT_FALSE (env.isPlaying (2));

    // A reset ends the voice by itself, with no stopVoice before it.
    env.startVoice (3);
    env.resetVoice (3);
    EXPECT_FALSE (env.isPlaying (3));

    // Indices outside the voices are ignored.
    env.startVoice (256);
    EXPECT_FALSE (env.isPlaying (256));
    EXPECT_FALSE (env.isPlaying (-1));

    // Unlike the effect's attribute, this one is stored, because the envelope's own parameters
    // stay in use. Retrigger reads 1.0 without being set here.
    env.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    EXPECT_TRUE (env.isMonophonic());
    EXPECT_EQ (env.getAttribute (EnvelopeModulator::Retrigger), 1.0f);
    EXPECT_EQ (env.getNumChildProcessors(), 0);
}
