// The voice-start modulators: the value each computes at a note-on (velocity with its flags and
// decibel curve, the key table, the random draws, the array of note values, the constant), the
// chain's combination with the intensity, and their state trees.

#include "core/events/TovelEvent.h"
#include "core/modulation/ModulatorChain.h"
#include "support/SetAttribute.h"
#include "support/TestModulators.h"
#include "support/TestProcessors.h"
#include "tv_modules/modulators/ArrayModulator.h"
#include "tv_modules/modulators/ConstantModulator.h"
#include "tv_modules/modulators/KeyModulator.h"
#include "tv_modules/modulators/RandomModulator.h"
#include "tv_modules/modulators/VelocityModulator.h"

#include <cmath>
#include <limits>

using namespace tovel;
using namespace velmora::test;

namespace
{
// The chain test below starts voice 1, so this must stay at least 2.
constexpr int voiceStartVoices = 4;

/** The raw value the modulator gives a voice started by this note-on. */
float startValue (VoiceStartModulator& m, const TovelEvent& e)
{
    // startVoice takes no event, so the note has to reach the modulator through handleEvent first.
    // Swapping the two calls would return the value of an earlier note. Voice 0 is started every
    // time, so a test can call this in a loop without sending note-offs.
    m.handleEvent (e);
    return m.startVoice (0);
}

} // namespace

TEST (VoiceStartModulators, VelocityFollowsTheFlagsAndTheDecibelCurve)
{
    TestMainController mc;
    VelocityModulator m (&mc, "velocity", voiceStartVoices, Modulation::GainMode);

    struct Case
    {
        const char* name;
        float inverted, decibel;
        int velocity;
        float expected;
    };

    // The decibel curve maps velocity 0 to 127 onto -100 to 0 dB. Velocity 64 gives 50.39 - 100 =
    // -49.61 dB, which is a gain of about 0.0033.
    const float db64 = std::pow (10.0f, 0.05f * (100.0f * 64.0f / 127.0f - 100.0f));

    const Case cases[] = {
        { "velocity 0", 0.0f, 0.0f, 0, 0.0f },
        { "velocity 127", 0.0f, 0.0f, 127, 1.0f },
        { "velocity 64", 0.0f, 0.0f, 64, 64.0f / 127.0f },
        { "inverted 127", 1.0f, 0.0f, 127, 0.0f },
        { "inverted 0", 1.0f, 0.0f, 0, 1.0f },
        { "decibel 64", 0.0f, 1.0f, 64, db64 },
        { "decibel 127", 0.0f, 1.0f, 127, 1.0f },
        { "decibel 0 is silence", 0.0f, 1.0f, 0, 0.0f },
        { "inverted 0.99 stays off", 0.99f, 0.0f, 127, 1.0f },
        { "a velocity byte above 127 reads as 127", 0.0f, 0.0f, 200, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One modulator runs through all the cases, so both flags are written each time. A flag
        // left over from the case before would change the result.
        set (m, VelocityModulator::Inverted, c.inverted);
        set (m, VelocityModulator::DecibelMode, c.decibel);
        // The tolerance also separates silence from the bottom of the curve: -100 dB would be
        // 0.00001, ten times the allowed error, so the "decibel 0" case passes only if velocity 0
        // gives 0 rather than the curve's lowest gain.
        EXPECT_NEAR (startValue (m, noteOn (60, c.velocity)), c.expected, 1.0e-6f);
    }

    EXPECT_EQ (m.getAttribute (VelocityModulator::Inverted), 0.0f) << "only exactly 1.0 turns it on";

    // Bad attribute values never change a flag.
    set (m, VelocityModulator::DecibelMode, std::numeric_limits<float>::quiet_NaN());
    set (m, VelocityModulator::Inverted, std::numeric_limits<float>::infinity());
    // Both flags are off at this point because the last case wrote 0 to them, so reading 0 shows
    // that neither NaN nor infinity switches a flag on.
    EXPECT_EQ (m.getAttribute (VelocityModulator::DecibelMode), 0.0f);
    EXPECT_EQ (m.getAttribute (VelocityModulator::Inverted), 0.0f);
}

TEST (VoiceStartModulators, VelocityReadsItsTableOnlyWhileUsed)
{
    TestMainController mc;
    VelocityModulator m (&mc, "velocity", voiceStartVoices, Modulation::GainMode);

    // A table that falls from 1 to 0: velocity 127 reads its end.
    juce::Array<Table::GraphPoint> falling;
    falling.add ({ 0.0f, 1.0f, 0.5f });
    falling.add ({ 1.0f, 0.0f, 0.5f });
    m.getTable (0)->setGraphPoints (falling, 2);
    // Renders the graph points into the lookup array that getReadPointer exposes and that the
    // expectations below index by velocity.
    m.getTable (0)->fillLookUpTable();

    // The table is filled but not yet in use, so velocity 127 still gives 127 / 127 = 1 and not
    // the table's end value near 0.
    EXPECT_NEAR (startValue (m, noteOn (60, 127)), 1.0f, 1.0e-6f);

    set (m, VelocityModulator::UseTable, 1.0f);
    EXPECT_NEAR (startValue (m, noteOn (60, 127)), m.getTable (0)->getReadPointer()[127], 1.0e-6f);
    EXPECT_LT (startValue (m, noteOn (60, 127)), 0.01f);
    // The broadcaster reports the table's input position, 127 / 127 = 1, and not the output, which
    // is close to 0 here.
    EXPECT_NEAR (m.getTableChangeBroadcaster().getLastIndexValue(), 1.0f, 1.0e-6f) << "the ruler shows the velocity";

    // The table travels in the state only while it is used.
    auto withTable = m.exportAsValueTree();
    EXPECT_TRUE (withTable.hasProperty ("VelocityTableData"));

    VelocityModulator restored (&mc, "restored", voiceStartVoices, Modulation::GainMode);
    restored.restoreFromValueTree (withTable);
    EXPECT_EQ (restored.getAttribute (VelocityModulator::UseTable), 1.0f);
    // Both sides must be near 0. A restore that lost the table flag would give 1 for this
    // velocity.
    EXPECT_NEAR (startValue (restored, noteOn (60, 127)), startValue (m, noteOn (60, 127)), 1.0e-6f);

    set (m, VelocityModulator::UseTable, 0.0f);
    EXPECT_FALSE (m.exportAsValueTree().hasProperty ("VelocityTableData"));
}

TEST (VoiceStartModulators, KeyTableChangesOnlyItsKey)
{
    TestMainController mc;
    KeyModulator m (&mc, "key", voiceStartVoices, Modulation::GainMode);

    // A new key table holds 1 for each of the 128 keys, which is the baseline for the single edit
    // below.
    for (int note = 0; note < 128; ++note)
        ASSERT_EQ (startValue (m, noteOn (note)), 1.0f) << note;

    {
        auto* keys = m.getTable (KeyModulator::KeyTable);
        // The table is written under its lock, and the enclosing scope releases the lock again
        // before the note-ons that read the table.
        const juce::ScopedLock sl (keys->getLock());
        keys->getWritePointer()[60] = 0.5f;
    }

    for (int note = 0; note < 128; ++note)
        ASSERT_EQ (startValue (m, noteOn (note)), note == 60 ? 0.5f : 1.0f) << note;

    // Mode 0 shows the played key, negated at its note-off.
    m.handleEvent (noteOn (62));
    EXPECT_EQ (m.getInputValue(), 62.0f);
    m.handleEvent (TovelEvent (TovelEvent::Type::NoteOff, 1, 62, 0));
    EXPECT_EQ (m.getInputValue(), -62.0f);

    // The key table, the note table and the current mode's table.
    EXPECT_EQ (m.getTable (KeyModulator::CurrentTable), m.getTable (KeyModulator::KeyTable));
    // The mode decides which table CurrentTable stands for, so the same index returns a different
    // pointer after this line.
    set (m, KeyModulator::KeyMode, 1.0f);
    EXPECT_EQ (m.getTable (KeyModulator::CurrentTable), m.getTable (KeyModulator::NoteTable));
    EXPECT_EQ (startValue (m, noteOn (64)), m.getTable (KeyModulator::NoteTable)->getReadPointer()[64]);
    // The default line rises with the note number: 64 / 127 is about 0.504, inside the tolerance
    // around 0.5.
    EXPECT_NEAR (startValue (m, noteOn (64)), 0.5f, 0.01f) << "the note table's default line";
    EXPECT_EQ (m.getAttribute (KeyModulator::NumberMode), -1.0f);
    // The converter takes the normalised table position and not the note number, so key 60 is
    // passed as 60 / 127.
    EXPECT_EQ (m.getTable (KeyModulator::NoteTable)->xConverter (60.0f / 127.0f), "C3") << "middle C is in octave 3";

    // The mode is stored as "Mode"; both tables travel.
    auto state = m.exportAsValueTree();
    EXPECT_EQ ((double) state.getProperty ("Mode"), 1.0);
    EXPECT_TRUE (state.hasProperty ("MidiTableData"));
    EXPECT_TRUE (state.hasProperty ("KeyTableData"));

    KeyModulator restored (&mc, "restored", voiceStartVoices, Modulation::GainMode);
    // The stored mode is changed back to 0 so that the restored modulator reads the key table,
    // where the edit at key 60 shows. In mode 1 it would read the note table's line instead, about
    // 60 / 127 = 0.47, and the exact comparison with 0.5 would fail.
    state.setProperty ("Mode", 0.0, nullptr);
    restored.restoreFromValueTree (state);
    EXPECT_EQ (startValue (restored, noteOn (60)), 0.5f);
    EXPECT_EQ (startValue (restored, noteOn (61)), 1.0f);
}

TEST (VoiceStartModulators, RandomWithTheTableNeverReadsItsLastEntry)
{
    TestMainController mc;
    RandomModulator m (&mc, "random", voiceStartVoices, Modulation::GainMode);
    // A fixed seed makes the hit counts below the same on each run.
    m.setRandomSeed (1234);

    // Entry k holds k, so the value names the entry read.
    {
        auto* table = m.getTable (0);
        const juce::ScopedLock sl (table->getLock());

        for (int i = 0; i < 128; ++i)
            table->getWritePointer()[i] = (float) i;
    }

    set (m, RandomModulator::UseTable, 1.0f);

    std::array<int, 128> hits {};

    // With 100,000 draws spread evenly over 127 entries, each would be read about 787 times. A
    // count of 0 for the last entry is therefore a property of the index calculation and not
    // chance. The cast works as an index because the modulator returns the table entry unscaled,
    // even above 1.
    for (int i = 0; i < 100000; ++i)
        ++hits[(size_t) startValue (m, noteOn (60))];

    EXPECT_EQ (hits[127], 0);
    EXPECT_GT (hits[0], 0);
    EXPECT_GT (hits[126], 0);

    // The same seed gives the same draws.
    RandomModulator a (&mc, "a", voiceStartVoices, Modulation::GainMode), b (&mc, "b", voiceStartVoices, Modulation::GainMode);
    a.setRandomSeed (99);
    b.setRandomSeed (99);

    for (int i = 0; i < 16; ++i)
    {
        // The value is kept in a variable because each note-on draws again. Calling startValue on
        // one modulator more often than on the other would put their sequences out of step.
        const float v = startValue (a, noteOn (60));
        EXPECT_GE (v, 0.0f);
        EXPECT_LT (v, 1.0f);
        EXPECT_EQ (v, startValue (b, noteOn (60)));
    }

    EXPECT_EQ (m.getAttribute (1), -1.0f);
}

TEST (VoiceStartModulators, ArrayRestoredWithFewerValuesReadsZeroAbove)
{
    TestMainController mc;
    ArrayModulator m (&mc, "array", voiceStartVoices, Modulation::GainMode);

    for (int note = 0; note < 128; ++note)
        ASSERT_EQ (startValue (m, noteOn (note)), 1.0f) << note;

    EXPECT_EQ (m.getSliderPackData (0)->getNextIndexToDisplay(), 127) << "the played note is shown";

    // The attribute index is the note number, so attribute 10 is the value that key 10 reads.
    set (m, 10, 0.25f);
    EXPECT_EQ (m.getAttribute (10), 0.25f);
    EXPECT_EQ (startValue (m, noteOn (10)), 0.25f);

    // A stored pack of 64 values replaces all 128.
    SliderPackData short64;
    short64.setNumSliders (64);

    for (int i = 0; i < 64; ++i)
        short64.setValue (i, 0.5f, juce::dontSendNotification);

    auto state = m.exportAsValueTree();
    // Only the pack data is exchanged; the rest of the tree stays a genuine export, so the restore
    // runs its normal path.
    state.setProperty ("SliderPackData", short64.toBase64(), nullptr);

    ArrayModulator restored (&mc, "restored", voiceStartVoices, Modulation::GainMode);
    restored.restoreFromValueTree (state);

    // The number of attributes follows the size of the restored pack and does not stay at 128.
    EXPECT_EQ (restored.getNumAttributes(), 64);

    // Keys from 64 up must read 0, although a new modulator gives 1 for them: the restored pack
    // replaces the old values and leaves none behind.
    for (int note = 0; note < 128; ++note)
        ASSERT_EQ (startValue (restored, noteOn (note)), note < 64 ? 0.5f : 0.0f) << note;

    // A note number byte beyond the pack reads 0 rather than past it.
    EXPECT_EQ (startValue (restored, noteOn (200)), 0.0f);
}

TEST (VoiceStartModulators, ConstantScalesByOneMinusIntensityInAGainChain)
{
    TestMainController mc;

    struct Case
    {
        Modulation::Mode mode;
        float intensity, expected;
    };

    // Gain: 1 - k; pitch: the intensity in octaves as a ratio (one octave doubles).
    const Case cases[] = {
        { Modulation::GainMode, 0.25f, 0.75f },
        { Modulation::GainMode, 1.0f, 0.0f },
        { Modulation::PitchMode, 1.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        // The mode is fixed at construction, so each case builds its own chain and modulator.
        ModulatorChain chain (&mc, "chain", voiceStartVoices, c.mode, nullptr);
        auto* constant = new ConstantModulator (&mc, "constant", voiceStartVoices, c.mode);
        constant->setIntensity (c.intensity);

        // The expected ratio of 2 is for a unipolar intensity: one octave up is 2^1.
        if (c.mode != Modulation::GainMode)
            constant->setIsBipolar (false);

        // The test never deletes the modulator it created with new; from here on it belongs to the
        // chain.
        chain.getHandler()->add (constant, nullptr);

        chain.handleEvent (noteOn (60));
        // Starting voice 1 instead of voice 0 also checks that the chain keeps the start value
        // under the right voice index.
        chain.startVoice (1);
        EXPECT_NEAR (chain.getVoiceStartValue (1), c.expected, 1.0e-6f) << (int) c.mode << " " << c.intensity;
    }
}

TEST (VoiceStartModulators, StateWithoutIntensityRestoresFullIntensity)
{
    TestMainController mc;

    for (const char* type : { "Constant", "Velocity", "KeyNumber", "Random", "ArrayModulator" })
    {
        SCOPED_TRACE (type);
        std::unique_ptr<VoiceStartModulator> m;
        const juce::String t (type);

        if (t == "Constant")
            m = std::make_unique<ConstantModulator> (&mc, "m", voiceStartVoices, Modulation::GainMode);
        else if (t == "Velocity")
            m = std::make_unique<VelocityModulator> (&mc, "m", voiceStartVoices, Modulation::GainMode);
        else if (t == "KeyNumber")
            m = std::make_unique<KeyModulator> (&mc, "m", voiceStartVoices, Modulation::GainMode);
        else if (t == "Random")
            m = std::make_unique<RandomModulator> (&mc, "m", voiceStartVoices, Modulation::GainMode);
        else
            m = std::make_unique<ArrayModulator> (&mc, "m", voiceStartVoices, Modulation::GainMode);

        // The string that selects the class here must equal the type id the class reports about
        // itself.
        EXPECT_EQ (m->getTypeId().toString(), t);
        EXPECT_EQ (m->getDefaultValue (0), 1.0f);

        // The intensity is moved away from 1 first, and the state is restored into the same
        // object. If the restore merely skipped a missing property, 0.3 would remain and the last
        // check would fail.
        m->setIntensity (0.3f);
        auto state = m->exportAsValueTree();
        EXPECT_NEAR ((double) state.getProperty ("Intensity"), 0.3, 1.0e-6);

        state.removeProperty ("Intensity", nullptr);
        m->restoreFromValueTree (state);
        EXPECT_EQ (m->getIntensity(), 1.0f);
    }
}
