// What the AHDSR, simple and table envelopes share: the registry builds them, voice indices
// beyond the state list are ignored, all-notes-off resets every voice, and their state trees
// round-trip with the properties in order.

#include "EnvelopeTestHelpers.h"
#include "core/factories/ModulatorChainFactoryType.h"
#include "support/XmlFixtures.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/modulators/SimpleEnvelope.h"
#include "tv_modules/modulators/TableEnvelope.h"

#include <cmath>

using namespace tovel;
using namespace velmora::test;

namespace
{
// A type that is neither "AHDSR" nor "SimpleEnvelope" falls through to the TableEnvelope, so a
// misspelt name gives a table envelope and no error. A new envelope type needs its own branch
// here.
std::unique_ptr<EnvelopeModulator> makeEnvelope (MainController* mc, const juce::Identifier& type, int numVoices, const juce::String& id = "env")
{
    if (type == juce::Identifier ("AHDSR"))
        return std::make_unique<AhdsrEnvelope> (mc, id, numVoices, Modulation::GainMode);

    if (type == juce::Identifier ("SimpleEnvelope"))
        return std::make_unique<SimpleEnvelope> (mc, id, numVoices, Modulation::GainMode);

    return std::make_unique<TableEnvelope> (mc, id, numVoices, Modulation::GainMode, 20.0f, 20.0f);
}

struct EnvelopeFamily : public ::testing::TestWithParam<const char*>
{
    TestMainController mc;
    // Must stay below mc: members are initialised in declaration order and this one takes mc's
    // address. Destruction runs in reverse, so the envelope goes before its controller.
    std::unique_ptr<EnvelopeModulator> env = makeEnvelope (&mc, GetParam(), 4);
    // Upper limit for numValues in calculate(). The tests ask for 64 at most, which is one
    // 512-sample block at 8 samples per control value.
    std::array<float, 256> scratch {};

    // Only the fixture's own envelope is prepared. The ones the tests build through the registry
    // or for a restore are not, and no blocks are calculated on them.
    void SetUp() override { env->prepareToPlay (48000.0, 512); }

    // The returned pointer is the shared scratch buffer, so the next call overwrites the values:
    // read them before calculating again. The current voice goes back to -1 after the block.
    // Unlike the voice renderer, this never resets a voice that has ended.
    const float* calculate (int voice, int numValues)
    {
        env->setCurrentVoice (voice);
        env->setScratchBuffer (scratch.data(), numValues);
        env->calculateBlock (0, numValues);
        env->setCurrentVoice (-1);
        return scratch.data();
    }

    void event (TovelEvent::Type type, int note = 60)
    {
        env->handleEvent (TovelEvent (type, 1, note, type == TovelEvent::Type::NoteOn ? 100 : 0));
    }

    // Keeps the tree's own order, so comparing the result with a list checks the order as well as
    // the names.
    std::vector<juce::String> propertyNames (const juce::ValueTree& v) const
    {
        std::vector<juce::String> names;

        for (int i = 0; i < v.getNumProperties(); ++i)
            names.push_back (v.getPropertyName (i).toString());

        return names;
    }
};
} // namespace

TEST_P (EnvelopeFamily, TheRegistryBuildsItWithTheChainsVoiceCountAndMode)
{
    TestProcessor owner (&mc, "owner");
    // 16 voices and PitchMode differ from the fixture's 4 and GainMode, so the checks below can't
    // pass on the values used elsewhere in this file.
    ModulatorChainFactoryType registry (16, Modulation::PitchMode, &owner);

    std::unique_ptr<Processor> p (registry.createProcessorByType (GetParam(), "made"));
    auto* made = dynamic_cast<EnvelopeModulator*> (p.get());
    // Covers two failures at once: the cast gives null both when the registry made nothing and
    // when it made something that is no envelope.
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getTypeId(), juce::Identifier (GetParam()));
    EXPECT_EQ (made->getNumVoices(), 16);
    EXPECT_EQ (made->getMode(), Modulation::PitchMode);

    // The base parameters come first.
    EXPECT_EQ (made->getParameterId (0).toString(), "Monophonic");
    EXPECT_EQ (made->getParameterId (1).toString(), "Retrigger");
    EXPECT_EQ (made->getParameterId (2).toString(), "Attack");
    EXPECT_EQ (made->getAttribute (EnvelopeModulator::Retrigger), 1.0f);
    EXPECT_EQ (made->getDefaultValue (EnvelopeModulator::Retrigger), 1.0f);

    // Every internal chain is a voice-start chain below the envelope.
    ASSERT_EQ (made->getNumInternalChains(), made->getNumChildProcessors());

    for (int i = 0; i < made->getNumChildProcessors(); ++i)
    {
        auto* chain = dynamic_cast<ModulatorChain*> (made->getChildProcessor (i));
        ASSERT_NE (chain, nullptr);
        EXPECT_TRUE (chain->isVoiceStartOnly());
        EXPECT_EQ (chain->getParentProcessor(), made);
        EXPECT_EQ (chain->getNumVoices(), 16);
    }
}

TEST_P (EnvelopeFamily, VoiceIndicesBeyondTheStateListAreIgnored)
{
    // With 4 voices the valid indices are 0 to 3, so these are one below the range, the first
    // above it and one far beyond.
    for (int voice : { -1, 4, 999 })
    {
        SCOPED_TRACE (voice);
        EXPECT_EQ (env->startVoice (voice), 0.0f);
        env->stopVoice (voice);
        env->resetVoice (voice);
        EXPECT_FALSE (env->isPlaying (voice));

        // Filled with a non-zero value first, so that the zeros below prove the block was written
        // and are not left over.
        scratch.fill (0.5f);
        const float* values = calculate (voice, 8);
        EXPECT_EQ (values[0], 0.0f);
        EXPECT_EQ (values[7], 0.0f);
    }

    // The valid voices were not touched.
    for (int v = 0; v < 4; ++v)
        EXPECT_FALSE (env->isPlaying (v));
}

TEST_P (EnvelopeFamily, AllNotesOffResetsEveryVoiceAndEmptiesTheHeldNotes)
{
    for (int v = 0; v < 4; ++v)
    {
        event (TovelEvent::Type::NoteOn, 60 + v);
        env->startVoice (v);
        calculate (v, 16);
        // Without this precondition the check after all-notes-off would also pass for a voice that
        // never played.
        ASSERT_TRUE (env->isPlaying (v)) << v;
    }

    event (TovelEvent::Type::AllNotesOff);

    for (int v = 0; v < 4; ++v)
    {
        EXPECT_FALSE (env->isPlaying (v)) << v;
        EXPECT_EQ (calculate (v, 8)[7], 0.0f) << v;
    }

    // Monophonic: the held notes are kept and all-notes-off forgets them.
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    event (TovelEvent::Type::NoteOn, 60);
    event (TovelEvent::Type::NoteOn, 64);
    event (TovelEvent::Type::NoteOn, 64);
    // Three note-ons but two notes: the repeated 64 counts once.
    EXPECT_EQ (env->getNumHeldNotes(), 2);
    event (TovelEvent::Type::NoteOff, 67);
    EXPECT_EQ (env->getNumHeldNotes(), 2) << "a note that is not held changes nothing";

    event (TovelEvent::Type::AllNotesOff);
    EXPECT_EQ (env->getNumHeldNotes(), 0);
    EXPECT_FALSE (env->isNoteHeld (60));

    event (TovelEvent::Type::NoteOff, 60);
    EXPECT_EQ (env->getNumHeldNotes(), 0) << "never below 0";
}

TEST_P (EnvelopeFamily, StateTreeRoundTripsWithThePropertiesInOrder)
{
    const juce::String type (GetParam());

    std::vector<juce::String> expected { "Type", "ID", "Bypassed", "Monophonic", "Retrigger", "Intensity" };

    if (type == "AHDSR")
        expected.insert (expected.end(), { "AttackCurve", "DecayCurve", "Attack", "AttackLevel", "Hold", "Decay", "Sustain", "Release", "EcoMode" });
    else if (type == "SimpleEnvelope")
        expected.insert (expected.end(), { "Attack", "Release", "LinearMode" });
    else
        expected.insert (expected.end(), { "Attack", "Release", "AttackTableData", "ReleaseTableData" });

    // Every attribute away from its initial value.
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    env->setAttribute (EnvelopeModulator::Retrigger, 0.0f, juce::dontSendNotification);
    env->setIntensity (0.7f);

    // Starts at 2 because Monophonic and Retrigger are set above. Halving moves a value away from
    // its start, 20 to 10 for example, but would leave 0 at 0, so a 0 becomes 0.25 instead.
    for (int i = 2; i < env->getNumAttributes(); ++i)
        env->setAttribute (i, env->getAttribute (i) == 0.0f ? 0.25f : env->getAttribute (i) * 0.5f, juce::dontSendNotification);

    // Null for an envelope without lookup tables, which then skips this. The custom curve makes
    // the round trip cover table data that no attribute reaches.
    if (auto* tables = dynamic_cast<LookupTableProcessor*> (env.get()))
    {
        juce::Array<Table::GraphPoint> graph;
        graph.add ({ 0.0f, 0.2f, 0.5f });
        graph.add ({ 0.4f, 0.9f, 0.3f });
        graph.add ({ 1.0f, 1.0f, 0.5f });
        tables->getTable (0)->setGraphPoints (graph, graph.size());
        tables->getTable (0)->fillLookUpTable();
    }

    const auto tree = env->exportAsValueTree();
    EXPECT_EQ (propertyNames (tree), expected);

    // isDouble() is false for a bool or int var, so the switches must be stored as doubles too.
    for (int i = 0; i < env->getNumAttributes(); ++i)
        EXPECT_TRUE (tree.getProperty (env->getParameterId (i)).isDouble()) << env->getParameterId (i).toString();

    // A fresh envelope still has its initial values, so a match with the changed ones can only
    // come from the tree.
    auto restored = makeEnvelope (&mc, type, 4);
    restored->restoreFromValueTree (tree);

    for (int i = 0; i < env->getNumAttributes(); ++i)
        EXPECT_EQ (restored->getAttribute (i), env->getAttribute (i)) << env->getParameterId (i).toString();

    EXPECT_FLOAT_EQ (restored->getIntensity(), 0.7f);
    // Exporting again also compares what the attribute loop can't see, such as the table data.
    EXPECT_TRUE (treesEquivalent (tree, restored->exportAsValueTree()));
}

TEST_P (EnvelopeFamily, RestoreReadsMissingPropertiesWithTheirDefaults)
{
    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", GetParam(), nullptr);
    bare.setProperty ("ID", "env", nullptr);

    // A missing property does not keep the current value: Retrigger is 1 on a new envelope and
    // reads 0 after this.
    env->restoreFromValueTree (bare);

    const juce::String type (GetParam());
    EXPECT_EQ (env->getAttribute (EnvelopeModulator::Retrigger), 0.0f) << "a missing Retrigger reads false";
    EXPECT_EQ (env->getAttribute (2), 0.0f) << "a missing Attack reads 0";

    if (type == "AHDSR")
    {
        EXPECT_EQ (env->getAttribute (AhdsrEnvelope::AttackCurve), 1.0f);
        EXPECT_EQ (env->getAttribute (AhdsrEnvelope::DecayCurve), 1.0f);
        EXPECT_FLOAT_EQ (static_cast<AhdsrEnvelope&> (*env).getAttackCurveBase(), 100.0f);
        EXPECT_FLOAT_EQ (static_cast<AhdsrEnvelope&> (*env).getTargetRatio(), 1e-4f);
        EXPECT_EQ (env->getAttribute (AhdsrEnvelope::Release), 1.0f) << "0 is stored as 1";
        EXPECT_EQ (env->getAttribute (AhdsrEnvelope::Sustain), 0.0f);
    }
    else if (type == "SimpleEnvelope")
    {
        // Not everything missing falls back to 0: LinearMode, like the two AHDSR curves, reads 1.
        EXPECT_EQ (env->getAttribute (SimpleEnvelope::LinearMode), 1.0f);
    }

    // A hostile tree: texts and objects where numbers belong, a garbled table text.
    juce::ValueTree hostile ("Processor");
    hostile.setProperty ("Attack", "fast", nullptr);
    // The var holds the object by reference count and frees it, so nothing needs deleting here.
    hostile.setProperty ("Release", juce::var (new juce::DynamicObject()), nullptr);
    hostile.setProperty ("Intensity", "loud", nullptr);
    hostile.setProperty ("AttackTableData", "!!not a table", nullptr);
    // Comparisons with NaN are false, so a clamp built from them can let it through. The finite
    // check below would show it if it reached the output.
    hostile.setProperty ("AttackCurve", std::nan (""), nullptr);
    env->restoreFromValueTree (hostile);

    env->startVoice (0);

    // 8 blocks of 64 values are 512 control values, about 85 ms at 6000 values per second, so the
    // check reaches past the first few steps.
    for (int i = 0; i < 8; ++i)
    {
        const float* values = calculate (0, 64);

        for (int k = 0; k < 64; ++k)
            ASSERT_TRUE (std::isfinite (values[k])) << i << " " << k;
    }
}

// These strings select the branch in makeEnvelope and also serve as registry type ids and as the
// "Type" property, so they must match the envelopes' ids exactly.
INSTANTIATE_TEST_SUITE_P (Envelopes, EnvelopeFamily, ::testing::Values ("AHDSR", "SimpleEnvelope", "TableEnvelope"));
