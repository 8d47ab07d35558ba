/*
 * Checks how modulators turn raw values into changes on a gain, pitch or pan target, and how their
 * settings survive a round trip through a state tree. Block tests hand a modulator a scratch
 * buffer, let it calculate into that, then apply the result to a target buffer whose start value
 * is known. Voice tests follow the event order instead: a note-on computes a value, starting a
 * voice stores it, resetting clears it. The later tests cover envelopes, their held notes, and the
 * chains nested below them. The modulators share nothing but the fixture's main controller, which
 * GoogleTest builds anew for each test.
 */
#include "support/TestModulators.h"
#include "support/XmlFixtures.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
struct ModulationFixture : public ::testing::Test
{
    // Modulators take its address. They are locals of the test bodies, so they are destroyed
    // before the fixture and this member.
    TestMainController mc;

    /** Runs the modulator's block into destination (filled with start) and returns it. */
    static std::vector<float> apply (TimeModulation& m, int numValues, float start)
    {
        std::vector<float> scratch ((size_t) numValues, 0.0f), destination ((size_t) numValues, start);
        // The scratch buffer comes before the calculation, and the calculation before the apply
        // step, which combines its result with the start values. The scratch memory lives just for
        // this call, so a second block has to go through apply again.
        m.setScratchBuffer (scratch.data(), numValues);
        m.calculateBlock (0, numValues);
        m.applyTimeModulation (destination.data(), 0, numValues);
        return destination;
    }
};
} // namespace

TEST_F (ModulationFixture, DefaultsDependOnTheMode)
{
    struct Case
    {
        Modulation::Mode mode;
        float intensity;
        bool bipolar;
    };

    // A new pitch modulator starts at intensity 0 and so leaves the pitch alone until it is turned
    // up, while gain and pan start at full intensity. Gain is the one mode that starts unipolar.
    for (const auto& c : { Case { Modulation::GainMode, 1.0f, false }, Case { Modulation::PitchMode, 0.0f, true }, Case { Modulation::PanMode, 1.0f, true } })
    {
        SCOPED_TRACE (c.mode);

        TestVoiceStartModulator vs (&mc, "vs", 4, c.mode);
        TestTimeVariantModulator tv (&mc, "tv", c.mode);
        TestEnvelope env (&mc, "env", 4, c.mode);

        // The list type is spelled out because the three pointers have different types, from which
        // no common element type could be deduced.
        for (const Modulation* m : std::initializer_list<const Modulation*> { &vs, &tv, &env })
        {
            EXPECT_FLOAT_EQ (m->getIntensity(), c.intensity);
            EXPECT_EQ (m->isBipolar(), c.bipolar);
            EXPECT_EQ (m->getMode(), c.mode);
        }

        // No block has been calculated yet, so the display has to show the value that means no
        // modulation in this mode.
        EXPECT_FLOAT_EQ (tv.getDisplayValue(), Modulation::getNeutralValue (c.mode));
    }
}

TEST_F (ModulationFixture, AppliesContributionsByMode)
{
    struct Case
    {
        const char* name;
        Modulation::Mode mode;
        float raw, intensity;
        bool bipolar;
        float start, expected;
    };

    // With raw value v and intensity k, gain multiplies by 1 - k + k * v: at v 0.25 and k 1, 0.8
    // becomes 0.2. Pitch multiplies by 2 to the power of k * v, or of k * (2v - 1) when bipolar:
    // unipolar v 1 and k 2 give 4. Pan adds instead of multiplying: bipolar v 0.75 gives 0.5 on
    // top of 0.1.
    const Case cases[] = {
        { "gain at intensity 0 leaves the target", Modulation::GainMode, 0.25f, 0.0f, false, 0.8f, 0.8f },
        { "gain at intensity 1 multiplies by the raw value", Modulation::GainMode, 0.25f, 1.0f, false, 0.8f, 0.2f },
        { "gain at intensity 0.5", Modulation::GainMode, 0.0f, 0.5f, false, 1.0f, 0.5f },
        { "bipolar pitch raw 1 doubles the ratio", Modulation::PitchMode, 1.0f, 1.0f, true, 1.5f, 3.0f },
        { "bipolar pitch raw 0.5 keeps the ratio", Modulation::PitchMode, 0.5f, 1.0f, true, 1.5f, 1.5f },
        { "bipolar pitch raw 0 halves the ratio", Modulation::PitchMode, 0.0f, 1.0f, true, 1.0f, 0.5f },
        { "unipolar pitch raw 1 intensity 2 quadruples", Modulation::PitchMode, 1.0f, 2.0f, false, 1.0f, 4.0f },
        { "bipolar pan adds 2v - 1", Modulation::PanMode, 0.75f, 1.0f, true, 0.1f, 0.6f },
        { "unipolar pan adds v * k", Modulation::PanMode, 0.75f, 0.5f, false, 0.0f, 0.375f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The modulator is never prepared, so the intensity set below takes effect at once and all
        // 16 values can be compared with one number.
        TestTimeVariantModulator tv (&mc, "tv", c.mode, c.raw);
        tv.setIntensity (c.intensity);
        tv.setIsBipolar (c.bipolar);

        for (float v : apply (tv, 16, c.start))
            EXPECT_NEAR (v, c.expected, 1.0e-5f);
    }
}

TEST_F (ModulationFixture, PitchRatiosRampBothWaysAndAverageLevelBlocks)
{
    // A block whose ratio moves (up or down) is a straight line from the first ratio, one step
    // short of the last; one that barely moves is the mean of both ends.
    struct Case
    {
        const char* name;
        std::vector<float> octaves;
        bool ramps;
    };

    // The distance in octaves between ratio 1 and ratio 1.0002, small enough for the block to
    // count as level. Its expected value is the mean, 1.0001.
    const float tiny = std::log2 (1.0f + 0.0002f);

    // Just the two ends shape a ramp. "rising" goes from ratio 1 to 2 over four values, giving 1,
    // 1.25, 1.5, 1.75. "falling" goes from 2 to 0.5 over three, giving 2, 1.5, 1, although its
    // middle input alone would convert to 1.
    const Case cases[] = {
        { "rising", { 0.0f, 0.25f, 0.5f, 1.0f }, true },
        { "falling", { 1.0f, 0.0f, -1.0f }, true },
        { "falling steeply", { 3.0f, -3.0f }, true },
        { "falling glide", {}, true },
        { "level", { 0.5f, 0.5f, 0.5f }, false },
        { "rising a little", { 0.0f, tiny }, false },
        { "falling a little", { tiny, 0.0f }, false },
    };

    // Taken by copy, since the glide case is filled in here and the table is const.
    for (auto c : cases)
    {
        SCOPED_TRACE (c.name);

        // A downward glide of a third of an octave over one 64-sample block.
        if (c.octaves.empty())
            for (int i = 0; i < 64; ++i)
                c.octaves.push_back (-(float) i / 192.0f);

        // Read after the fill above, because the glide case starts out empty.
        const int n = (int) c.octaves.size();
        // The reference ends are computed in double, so that rounding on the test's side stays far
        // below the tolerance of 1.0e-6.
        const double first = std::exp2 ((double) c.octaves.front());
        const double last = std::exp2 ((double) c.octaves.back());

        // The conversion overwrites its input, so it works on a copy of the octaves.
        auto values = c.octaves;
        TimeModulation::convertToPitchRatios (values.data(), n);

        for (int i = 0; i < n; ++i)
        {
            const double expected = c.ramps ? first + i * (last - first) / n : (first + last) * 0.5;
            EXPECT_NEAR (values[(size_t) i], expected, 1.0e-6) << i;
        }

        // A moving block has no two equal neighbours: no stair steps.
        if (c.ramps)
        {
            // An exact comparison on purpose: a ramp that held a value over several samples could
            // stay close to the line and still be heard as steps.
            for (int i = 1; i < n; ++i)
                EXPECT_NE (values[(size_t) i], values[(size_t) i - 1]) << i;
        }
    }

    // With one value both ends coincide, so the result is the plain conversion of one octave to
    // ratio 2.
    float single = 1.0f;
    TimeModulation::convertToPitchRatios (&single, 1);
    EXPECT_FLOAT_EQ (single, 2.0f);

    // A count of zero must not even read the first element as an end point; the value stays as it
    // was.
    float untouched = 3.0f;
    TimeModulation::convertToPitchRatios (&untouched, 0);
    EXPECT_FLOAT_EQ (untouched, 3.0f);
}

TEST_F (ModulationFixture, TimeVariantIntensityRampsWhileEnvelopesJump)
{
    constexpr double sampleRate = 44100.0;
    // One control value covers eight samples, so 44100 Hz gives 5512.5 values per second. The 0.05
    // second ramp then takes 275.625 steps, cut down to 275.
    const int rampSteps = (int) std::floor (sampleRate / 8.0 * 0.05);

    TestTimeVariantModulator tv (&mc, "tv", Modulation::GainMode, 0.0f);
    // Has to come before the intensity change: without a known control rate the modulator jumps,
    // as the unprepared one at the end shows.
    tv.prepareToPlay (sampleRate, 512);
    EXPECT_DOUBLE_EQ (tv.getControlRate(), sampleRate / 8.0);
    EXPECT_TRUE (tv.isInitialised());

    tv.setIntensity (0.0f);
    // Ten values more than the ramp needs, to see that it stays at its target.
    auto ramp = apply (tv, rampSteps + 10, 1.0f);

    // Raw value 0: the factor is 1 - k, so it follows the intensity from 1 down to 0.
    EXPECT_GT (ramp.front(), 0.0f);
    // The first value already has one step behind it: 1/275 is about 0.0036, above 0 but below
    // 0.01.
    EXPECT_LT (ramp.front(), 0.01f);
    // Index 137 lies halfway through the 275 steps, so the factor should be near 0.5.
    EXPECT_GT (ramp[(size_t) rampSteps / 2], 0.4f);
    EXPECT_LT (ramp[(size_t) rampSteps / 2], 0.6f);
    EXPECT_NEAR (ramp[(size_t) rampSteps], 1.0f, 1.0e-5f);
    EXPECT_NEAR (ramp.back(), 1.0f, 1.0e-5f);

    // Prepared just like the modulator above, so the missing ramp comes from the envelope type and
    // not from a missing sample rate.
    TestEnvelope env (&mc, "env", 4, Modulation::GainMode, 0.0f);
    env.prepareToPlay (sampleRate, 512);
    env.setIntensity (0.0f);

    for (float v : apply (env, 16, 1.0f))
        EXPECT_FLOAT_EQ (v, 1.0f);

    // Before preparation there is no ramp either.
    TestTimeVariantModulator unprepared (&mc, "unprepared", Modulation::GainMode, 0.0f);
    EXPECT_FALSE (unprepared.isInitialised());
    // Raw value 0 gives the factor 1 - 0.5, and the very first value must have it.
    unprepared.setIntensity (0.5f);

    for (float v : apply (unprepared, 16, 1.0f))
        EXPECT_FLOAT_EQ (v, 0.5f);
}

TEST_F (ModulationFixture, VoiceStartValuesFollowTheVoiceCycle)
{
    // With 256 voices the highest valid index is 255, which the checks below use as the upper
    // edge.
    TestVoiceStartModulator vs (&mc, "vs", 256, Modulation::GainMode, 0.3f);

    // Only note-ons compute a value.
    vs.handleEvent (TovelEvent (TovelEvent::Type::Controller, 1, 1, 64));
    EXPECT_FLOAT_EQ (vs.getUnsavedValue(), 1.0f);

    vs.handleEvent (noteOn());
    EXPECT_FLOAT_EQ (vs.getUnsavedValue(), 0.3f);
    // The note-on leaves the computed value unsaved; no voice has it until startVoice is called.
    EXPECT_FLOAT_EQ (vs.getVoiceStartValue (255), 1.0f);

    // Starting a voice both returns the pending value and stores it for that voice, leaving the
    // others alone.
    EXPECT_FLOAT_EQ (vs.startVoice (255), 0.3f);
    EXPECT_FLOAT_EQ (vs.getVoiceStartValue (255), 0.3f);
    EXPECT_FLOAT_EQ (vs.getVoiceStartValue (0), 1.0f);

    vs.resetVoice (255);
    // -1 lies outside the gain range of 0 to 1, so a reset voice can be told from one that was
    // never started, which reads 1.
    EXPECT_FLOAT_EQ (vs.getVoiceStartValue (255), -1.0f);

    // Indices outside the voices change nothing.
    vs.resetVoice (256);
    vs.resetVoice (-1);
    // Reading past the last voice yields the neutral gain value instead of touching memory outside
    // the voices.
    EXPECT_FLOAT_EQ (vs.getVoiceStartValue (256), 1.0f);
}

TEST_F (ModulationFixture, TimeVariantModulatorsHaveOneVoice)
{
    TestTimeVariantModulator tv (&mc, "tv", Modulation::PitchMode);
    // Its constructor takes no voice count, unlike those of the voice start modulators and
    // envelopes.
    EXPECT_EQ (tv.getVoiceAmount(), 1);
}

TEST_F (ModulationFixture, IntensityAndPolarityRoundTripThroughTheStateTree)
{
    TestVoiceStartModulator pitch (&mc, "pitch", 4, Modulation::PitchMode);
    // Both settings differ from the pitch defaults of 0 and bipolar, so the restored modulator
    // can't match by accident.
    pitch.setIntensity (0.25f);
    pitch.setIsBipolar (false);

    auto tree = pitch.exportAsValueTree();
    EXPECT_FLOAT_EQ ((float) tree["Intensity"], 0.25f);
    EXPECT_FALSE ((bool) tree["Bipolar"]);

    TestVoiceStartModulator restored (&mc, "pitch", 4, Modulation::PitchMode);
    restored.restoreFromValueTree (tree);
    EXPECT_FLOAT_EQ (restored.getIntensity(), 0.25f);
    EXPECT_FALSE (restored.isBipolar());

    // Missing properties: intensity 1, bipolar.
    TestTimeVariantModulator tv (&mc, "tv", Modulation::PanMode);
    // Moved away from the expected results first, so that the restore has to write both settings
    // even though the tree holds neither.
    tv.setIsBipolar (false);
    tv.setIntensity (0.5f);
    juce::ValueTree bare ("Processor");
    tv.restoreFromValueTree (bare);
    EXPECT_FLOAT_EQ (tv.getIntensity(), 1.0f);
    EXPECT_TRUE (tv.isBipolar());

    // Gain modulators neither write nor read "Bipolar".
    TestVoiceStartModulator gain (&mc, "gain", 4, Modulation::GainMode);
    EXPECT_FALSE (gain.exportAsValueTree().hasProperty ("Bipolar"));
}

TEST_F (ModulationFixture, ARestoredIntensityIsFiniteAndWithinTheModesRange)
{
    // A damaged preset's "Intensity" (a number or the text an XML file holds) used to be stored
    // as it came: NaN or an infinity went straight into the modulation.
    struct Case
    {
        juce::var stored;
        float gainIntensity, pitchIntensity;
    };

    // Gain is limited to 0 to 1 and pitch to -1 to 1, so -0.25 becomes 0 for gain but stays for
    // pitch. NaN has no nearest limit and falls back to the initial intensity. 1.0e308 is finite
    // as a double but too large for a float, so it has to be limited before it is narrowed.
    const Case cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 1.0f, 0.0f }, // the mode's initial intensity
        { "nan", 1.0f, 0.0f },
        { std::numeric_limits<double>::infinity(), 1.0f, 1.0f },
        { "-inf", 0.0f, -1.0f },
        { 1.0e308, 1.0f, 1.0f },
        { "-1e308", 0.0f, -1.0f },
        { 0.5, 0.5f, 0.5f },
        { -0.25, 0.0f, -0.25f },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("Processor");
        tree.setProperty ("Intensity", c.stored, nullptr);

        TestVoiceStartModulator gain (&mc, "gain", 4, Modulation::GainMode);
        gain.restoreFromValueTree (tree);
        // NaN compares unequal to everything, so this exact check also fails if a NaN gets
        // through.
        EXPECT_EQ (gain.getIntensity(), c.gainIntensity) << c.stored.toString();

        TestTimeVariantModulator pitch (&mc, "pitch", Modulation::PitchMode);
        pitch.restoreFromValueTree (tree);
        EXPECT_EQ (pitch.getIntensity(), c.pitchIntensity) << c.stored.toString();

        TestEnvelope envelope (&mc, "envelope", 4, Modulation::GainMode);
        envelope.restoreFromValueTree (tree);
        EXPECT_EQ (envelope.getIntensity(), c.gainIntensity) << c.stored.toString();
    }
}

TEST_F (ModulationFixture, EnvelopeAttributesAndState)
{
    TestEnvelope env (&mc, "env", 4, Modulation::GainMode);

    EXPECT_EQ (env.getParameterId (0), juce::Identifier ("Monophonic"));
    EXPECT_EQ (env.getParameterId (1), juce::Identifier ("Retrigger"));
    EXPECT_FLOAT_EQ (env.getDefaultValue (0), 0.0f);
    EXPECT_FLOAT_EQ (env.getDefaultValue (1), 1.0f);
    // An index beyond the two flags has the default 0.
    EXPECT_FLOAT_EQ (env.getDefaultValue (2), 0.0f);
    EXPECT_FLOAT_EQ (env.getAttribute (1), 1.0f);

    // The test is strictly greater than 0.5.
    env.setAttribute (0, 0.5f, juce::dontSendNotification);
    EXPECT_FALSE (env.isMonophonic());
    env.setAttribute (0, 0.51f, juce::dontSendNotification);
    EXPECT_TRUE (env.isMonophonic());
    // The attribute is kept as a flag: 0.51 went in, a full 1 comes back.
    EXPECT_FLOAT_EQ (env.getAttribute (0), 1.0f);

    auto tree = env.exportAsValueTree();
    EXPECT_FLOAT_EQ ((float) tree["Monophonic"], 1.0f);
    EXPECT_FLOAT_EQ ((float) tree["Retrigger"], 1.0f);
    EXPECT_FALSE (tree.hasProperty ("Bipolar"));
    EXPECT_TRUE (tree.hasProperty ("Intensity"));

    // A tree without the two flags turns both off, although retrigger defaults to on.
    juce::ValueTree bare ("Processor");
    // Both flags are on at this point, so the restore has to change each of them.
    env.restoreFromValueTree (bare);
    EXPECT_FALSE (env.isMonophonic());
    EXPECT_FALSE (env.shouldRetrigger());
    EXPECT_FLOAT_EQ (env.getIntensity(), 1.0f);

    // The gain envelope above has no "Bipolar" property; in pan mode an envelope writes it and
    // falls back to bipolar when it is missing.
    TestEnvelope pan (&mc, "pan", 4, Modulation::PanMode);
    pan.setIsBipolar (false);
    EXPECT_FALSE ((bool) pan.exportAsValueTree()["Bipolar"]);
    pan.restoreFromValueTree (bare);
    EXPECT_TRUE (pan.isBipolar());
}

TEST_F (ModulationFixture, ChainsExportOnlyTheProcessorTreeAndIntensity)
{
    // Pan mode is the telling choice: a pan modulator would export "Bipolar", so its absence below
    // is down to the chain.
    ModulatorChain chain (&mc, "chain", 4, Modulation::PanMode, nullptr);
    auto tree = chain.exportAsValueTree();

    EXPECT_EQ (tree["Type"].toString(), "ModulatorChain");
    EXPECT_TRUE (tree.hasProperty ("Intensity"));

    for (auto* name : { "Monophonic", "Retrigger", "Bipolar" })
        EXPECT_FALSE (tree.hasProperty (name)) << name;
}

TEST_F (ModulationFixture, MonophonicEnvelopesKeepTheHeldNotes)
{
    TestEnvelope env (&mc, "env", 4, Modulation::GainMode);

    env.handleEvent (noteOn (60));
    EXPECT_EQ (env.getNumHeldNotes(), 0); // polyphonic envelopes keep no set

    // Notes are recorded from here on; the earlier note-on isn't added afterwards.
    env.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    env.handleEvent (noteOn (60));
    env.handleEvent (noteOn (60));
    env.handleEvent (noteOn (64));
    // The held notes form a set, so playing 60 twice counts once and leaves 60 and 64.
    EXPECT_EQ (env.getNumHeldNotes(), 2);
    EXPECT_TRUE (env.isNoteHeld (64));

    env.handleEvent (TovelEvent (TovelEvent::Type::NoteOff, 1, 60, 0));
    // The first note-off has already removed 60, despite its two note-ons. A further one finds
    // nothing and must not disturb 64.
    env.handleEvent (TovelEvent (TovelEvent::Type::NoteOff, 1, 60, 0));
    EXPECT_EQ (env.getNumHeldNotes(), 1);
    EXPECT_FALSE (env.isNoteHeld (60));

    // Counted as a difference, so resets from the steps before don't matter.
    const int resetsBefore = env.numResets;
    env.handleEvent (TovelEvent (TovelEvent::Type::AllNotesOff, 1, 0, 0));
    EXPECT_EQ (env.getNumHeldNotes(), 0);
    EXPECT_EQ (env.numResets - resetsBefore, 4); // every voice
}

TEST_F (ModulationFixture, EnvelopeVoiceStartChainsAreItsChildrenAndFollowIt)
{
    struct ChainedEnvelope : public EnvelopeModulator
    {
        // Modulation is a virtual base, so this most derived class has to initialise it itself;
        // the initialiser inside EnvelopeModulator is skipped. The order of the two added chains
        // sets their indices, 0 and 1.
        explicit ChainedEnvelope (MainController* mc) : Modulation (GainMode), EnvelopeModulator (mc, "env", 4, GainMode)
        {
            addVoiceStartChain ("first");
            addVoiceStartChain ("second");
        }

        bool isPlaying (int) const override { return false; }
        ModulatorState* createModulatorState (int voice) override { return new ModulatorState (voice); }
        void calculateBlock (int, int) override {}
        const juce::Identifier getTypeId() const override { return "ChainedEnvelope"; }
        juce::String getDescription() const override { return "chained envelope"; }

        using EnvelopeModulator::startVoiceOnChain;
    } env (&mc);

    // An assertion that ends the test, since the lines below depend on the second child being
    // there.
    ASSERT_EQ (env.getNumChildProcessors(), 2);
    EXPECT_EQ (env.getNumInternalChains(), 2);
    EXPECT_EQ (env.getChildProcessor (2), nullptr);

    auto* second = dynamic_cast<ModulatorChain*> (env.getChildProcessor (1));
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getId(), "second");
    EXPECT_TRUE (second->isVoiceStartOnly());
    EXPECT_EQ (second->getParentProcessor(), &env);

    // The chain must receive the sample rate through its parent; nothing prepares it directly.
    env.prepareToPlay (48000.0, 512);
    EXPECT_EQ (second->getSampleRate(), 48000.0);

    // The modulator takes its value from the note-on the envelope passes on.
    second->getHandler()->add (new TestVoiceStartModulator (&mc, "vs", 4, Modulation::GainMode, 0.25f), nullptr);
    // The note-on has to come before the voice start: it makes the modulator compute 0.25, which
    // starting voice 0 on chain 1 then returns.
    env.handleEvent (noteOn (60));
    EXPECT_FLOAT_EQ (env.startVoiceOnChain (1, 0), 0.25f);

    // Nothing to scale with: an empty chain, a voice beyond the chain's, a chain that is off.
    EXPECT_FLOAT_EQ (env.startVoiceOnChain (0, 0), 1.0f);
    // The envelope was built with 4 voices, so 3 is the last index.
    EXPECT_FLOAT_EQ (env.startVoiceOnChain (1, 4), 1.0f);
    second->setBypassed (true);
    // The same call returned 0.25 before the bypass, so the change to 1 comes from the bypass
    // alone.
    EXPECT_FLOAT_EQ (env.startVoiceOnChain (1, 0), 1.0f);
}

TEST_F (ModulationFixture, ColourDarkensDownTheTree)
{
    TestModulatorWithInternalChain m (&mc, "m", 4, Modulation::GainMode);
    const juce::Colour base (0xff4080c0);

    // Set on the parent alone; the internal chain has to get its colour from this call, one level
    // down and 0.8 times as bright.
    m.setColour (base);

    EXPECT_EQ (m.getColour(), base);
    const auto darker = base.withMultipliedBrightness (0.8f);
    EXPECT_EQ (m.internalChain.getColour(), darker);
    // The tolerance allows for 8-bit channels: the brightest one, 192, scaled by 0.8 is 153.6 and
    // has to become a whole number.
    EXPECT_NEAR (darker.getBrightness(), base.getBrightness() * 0.8f, 0.01f);
    EXPECT_EQ (darker.getAlpha(), base.getAlpha());
}
