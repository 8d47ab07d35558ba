// The sound generator base: attributes and the balance law, construction of the internal chains,
// state export and restore, preparation and soft bypass.

#include "core/factories/NoGlobalEnvelopeConstrainer.h"
#include "core/synths/BalanceCalculator.h"
#include "core/threading/KillStateHandler.h"
#include "support/TestSynths.h"
#include "support/XmlFixtures.h"

#include <limits>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Drives a sound generator through its public calls and checks what can be read back afterwards. A
// test usually writes attributes, a colour or a tree, then reads getters, and where audio matters
// it prepares the synth before rendering or inspecting buffers. The fixture gives its tests a
// fresh controller and an eight-voice synth, so nothing set in one test reaches the next. Tests
// that depend on another voice count, on the settings or on a second instance build their own
// objects. Several expectations rest on start values that differ from the defaults, so the two
// must not be mixed up.
struct SoundGeneratorBase : public ::testing::Test
{
    TestMainController mc;
    // Declared after the controller because it is built with its address; members are destroyed in
    // reverse order, so the synth also goes first.
    TestSynth synth { &mc, 8 };
};
} // namespace

TEST (BalanceLaw, CentreIsExactlyUnityAndTheEdgesAreEqualPower)
{
    struct Case
    {
        float balance, left, right;
    };

    // Balance as the attribute stores it (-1..1); values beyond the range act like the edge.
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { -1.0f, 1.4142135f, 0.0f },
        { 1.0f, 0.0f, 1.4142135f },
        { 5.0f, 0.0f, 1.4142135f },
        { -7.0f, 1.4142135f, 0.0f },
        { 0.5f, 1.4142135f * std::cos (0.75f * 3.1415927f / 2.0f), 1.4142135f * std::sin (0.75f * 3.1415927f / 2.0f) },
    };

    TestMainController mc;
    TestSynth synth (&mc, 2);

    for (const auto& c : cases)
    {
        synth.setAttribute (ModulatorSynth::Balance, c.balance, juce::dontSendNotification);
        SCOPED_TRACE (c.balance);

        EXPECT_NEAR (synth.getLeftBalanceGain(), c.left, 1.0e-6f);
        EXPECT_NEAR (synth.getRightBalanceGain(), c.right, 1.0e-6f);
        // Clamping belongs to the gain calculation, not to the attribute: 5 reads back as 5
        // although it sounds like 1.
        EXPECT_EQ (synth.getAttribute (ModulatorSynth::Balance), c.balance); // stored as given
    }

    // Exactness where it matters: the centre is bit-exact, the hard left side is bit-exact.
    EXPECT_EQ (BalanceCalculator::getGainFactorForBalance (0.0f, true), 1.0f);
    EXPECT_EQ (BalanceCalculator::getGainFactorForBalance (0.0f, false), 1.0f);
    // The calculator works on -100..100, a hundred times the attribute's scale, so -100 here is
    // the hard left that -1 is above. The flag selects the left gain when true and the right gain
    // when false.
    EXPECT_EQ (BalanceCalculator::getGainFactorForBalance (-100.0f, true), 1.4142135f);
    EXPECT_EQ (BalanceCalculator::getGainFactorForBalance (-100.0f, false), 0.0f);
    EXPECT_EQ (BalanceCalculator::getGainFactorForBalance (500.0f, false), BalanceCalculator::getGainFactorForBalance (100.0f, false));
}

TEST_F (SoundGeneratorBase, AttributesStartValuesAndDefaults)
{
    EXPECT_EQ (synth.getNumAttributes(), 4);
    // Index and name are fixed together: callers address attributes by index, while the exported
    // tree uses these names as its property names.
    EXPECT_EQ (synth.getParameterId (0), juce::Identifier ("Gain"));
    EXPECT_EQ (synth.getParameterId (1), juce::Identifier ("Balance"));
    EXPECT_EQ (synth.getParameterId (2), juce::Identifier ("VoiceLimit"));
    EXPECT_EQ (synth.getParameterId (3), juce::Identifier ("KillFadeTime"));

    // A new sound generator plays at 0.25 while the attribute's default is 1.
    EXPECT_FLOAT_EQ (synth.getAttribute (ModulatorSynth::Gain), 0.25f);
    EXPECT_FLOAT_EQ (synth.getDefaultValue (ModulatorSynth::Gain), 1.0f);

    EXPECT_FLOAT_EQ (synth.getAttribute (ModulatorSynth::Balance), 0.0f);
    EXPECT_FLOAT_EQ (synth.getAttribute (ModulatorSynth::VoiceLimit), 8.0f); // the voice count
    EXPECT_FLOAT_EQ (synth.getAttribute (ModulatorSynth::KillFadeTime), 20.0f);

    EXPECT_FLOAT_EQ (synth.getDefaultValue (ModulatorSynth::Balance), 0.0f);
    // The default is a fixed 64 and does not follow this instance's eight voices, unlike the start
    // value above.
    EXPECT_FLOAT_EQ (synth.getDefaultValue (ModulatorSynth::VoiceLimit), 64.0f);
    EXPECT_FLOAT_EQ (synth.getDefaultValue (ModulatorSynth::KillFadeTime), 20.0f);

    // Unknown indexes: nothing stored, 0 read, 0 default.
    synth.setAttribute (17, 3.0f, juce::dontSendNotification);
    // The write to index 17 must not land in a real attribute, and reading the same index back
    // gives 0 instead of the 3 that was sent.
    EXPECT_FLOAT_EQ (synth.getAttribute (17), 0.0f);
    EXPECT_FLOAT_EQ (synth.getDefaultValue (-1), 0.0f);
}

TEST_F (SoundGeneratorBase, VoiceLimitIsTruncatedAndClampedTo2To256)
{
    // The fraction is cut first and the range applied after it: 3.9 becomes 3, where rounding
    // would give 4, and 1.7 becomes 1 and is then raised to 2.
    const std::pair<float, int> cases[] = { { 1.7f, 2 }, { 0.0f, 2 }, { -5.0f, 2 }, { 3.9f, 3 }, { 256.0f, 256 }, { 300.0f, 256 }, { 64.0f, 64 },
                                            // Beyond int from a hostile state: saturates instead of an undefined cast.
                                            { 1e30f, 256 },
                                            { -1e30f, 2 },
                                            { std::numeric_limits<float>::infinity(), 256 } };

    for (const auto& [value, expected] : cases)
    {
        synth.setAttribute (ModulatorSynth::VoiceLimit, value, juce::dontSendNotification);
        EXPECT_EQ (synth.getVoiceLimit(), expected) << value;
        // The attribute reads back the limited number, not the one written. This differs from the
        // balance, which keeps its raw value.
        EXPECT_FLOAT_EQ (synth.getAttribute (ModulatorSynth::VoiceLimit), (float) expected);
        EXPECT_EQ (synth.getEffectiveVoiceLimit(), expected) << "no settings manager: factor 1";
    }
}

TEST_F (SoundGeneratorBase, HostileKillFadeTimesKeepTheFadeDefined)
{
    // From a state chunk: the fade length in samples saturates instead of an undefined cast.
    synth.prepareToPlay (44100.0, 512);

    // The ordinary 35 comes last, so it also shows that a normal time is still accepted after the
    // extreme ones.
    for (const float value : { 1e30f, -1e30f, std::numeric_limits<float>::infinity(), 35.0f })
    {
        synth.setAttribute (ModulatorSynth::KillFadeTime, value, juce::dontSendNotification);
        // Only the derived length in samples is limited. The attribute keeps what it was given,
        // infinity included.
        EXPECT_EQ (synth.getAttribute (ModulatorSynth::KillFadeTime), value);
    }
}

TEST (SoundGeneratorVoiceLimit, VoiceAmountMultiplierScalesTheEffectiveLimit)
{
    struct Case
    {
        int limit, multiplier, effective;
    };

    // The effective limit is the limit divided by the multiplier in whole numbers, with a floor of
    // 2: 64 / 4 = 16, 5 / 2 = 2, and 3 / 8 = 0 is raised to 2. The multipliers 3 and 0 are not
    // accepted as divisors and act like 1, so 64 stays 64.
    const Case cases[] = {
        { 64, 2, 32 },
        { 3, 8, 2 },
        { 64, 3, 64 },
        { 64, 1, 64 },
        { 64, 4, 16 },
        { 64, 8, 8 },
        { 256, 2, 128 },
        { 5, 2, 2 },
        { 64, 0, 64 },
    };

    SettingsMainController mc;
    TestSynth synth (&mc, 4);

    // Checked before any attribute is written: the limit starts at the voice count, 4, and 4 / 2 =
    // 2.
    EXPECT_EQ (synth.getEffectiveVoiceLimit(), 2) << "4 voices at the default multiplier 2";

    for (const auto& c : cases)
    {
        // The multiplier goes in before the limit, so the result does not depend on an earlier
        // limit being worked out again when the multiplier changes.
        mc.setVoiceAmountMultiplier (c.multiplier);
        synth.setAttribute (ModulatorSynth::VoiceLimit, (float) c.limit, juce::dontSendNotification);
        // The stored limit stays free of the multiplier; only the effective one is scaled.
        EXPECT_EQ (synth.getVoiceLimit(), c.limit);
        EXPECT_EQ (synth.getEffectiveVoiceLimit(), c.effective) << c.limit << " x " << c.multiplier;
    }
}

TEST_F (SoundGeneratorBase, InternalChainsEditorStatesAndDocumentation)
{
    // An assertion, because the loop further down dereferences children 0 to 3.
    ASSERT_EQ (synth.getNumChildProcessors(), 4);
    EXPECT_EQ (synth.getNumInternalChains(), 4);

    // The child order is part of the contract: MIDI, gain, pitch, effects. Indexes on either side
    // of it give null.
    EXPECT_EQ (synth.getChildProcessor (0), synth.getMidiProcessorChain());
    EXPECT_EQ (synth.getChildProcessor (1), synth.getGainChain());
    EXPECT_EQ (synth.getChildProcessor (2), synth.getPitchChain());
    EXPECT_EQ (synth.getChildProcessor (3), synth.getEffectChain());
    EXPECT_EQ (synth.getChildProcessor (4), nullptr);
    EXPECT_EQ (synth.getChildProcessor (-1), nullptr);

    EXPECT_EQ (synth.getMidiProcessorChain()->getId(), "Midi Processor");
    EXPECT_EQ (synth.getGainChain()->getId(), "GainModulation");
    EXPECT_EQ (synth.getPitchChain()->getId(), "PitchModulation");
    EXPECT_EQ (synth.getEffectChain()->getId(), "FX");

    EXPECT_EQ (synth.getGainChain()->getMode(), Modulation::GainMode);
    EXPECT_EQ (synth.getPitchChain()->getMode(), Modulation::PitchMode);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (synth.getChildProcessor (i)->getParentProcessor (false), &synth) << i;

    EXPECT_FALSE (synth.getMidiProcessorChain()->getEditorState (Processor::Visible));
    EXPECT_FALSE (synth.getEffectChain()->getEditorState (Processor::Visible));

    EXPECT_EQ (synth.getEditorStateForIndex (ModulatorSynth::OverviewFolded), juce::Identifier ("OverviewFolded"));
    EXPECT_EQ (synth.getEditorStateForIndex (ModulatorSynth::EffectChainShown), juce::Identifier ("EffectChainShown"));

    auto& modChains = synth.getModulationChains();
    // Must hold before the two entries are indexed below.
    ASSERT_EQ (modChains.size(), 2);
    EXPECT_TRUE (modChains[0].shouldExpandToAudioRate());
    EXPECT_TRUE (modChains[1].shouldExpandToAudioRate());
    EXPECT_FALSE (modChains[0].shouldIncludeMonophonicValues());
    EXPECT_FALSE (modChains[1].shouldUseMonophonicBuffer());

    // The cast gives null for a constrainer of another type, so this checks its type and not
    // merely that one is set.
    EXPECT_NE (dynamic_cast<NoGlobalEnvelopeConstrainer*> (synth.getPitchChain()->getFactoryType()->getConstrainer()), nullptr);
    // A full pitch value of 1 reads as one octave, 12 semitones. A gain of 0.5 is 20 log10 (0.5),
    // about -6.02 dB, shown with one decimal.
    EXPECT_EQ (synth.getPitchChain()->getHandler()->getValueToTextConverter() (1.0f), "12.00 st");
    EXPECT_EQ (synth.getGainChain()->getHandler()->getValueToTextConverter() (0.5f), "-6.0 dB");

    EXPECT_EQ (synth.getColour(), juce::Colour (0xff414141));

    // The caller owns the returned object, hence the unique pointer.
    std::unique_ptr<ProcessorDocumentation> doc (synth.createDocumentation());
    ASSERT_NE (doc, nullptr);
    ASSERT_EQ (doc->attributes.size(), 4);
    ASSERT_EQ (doc->chains.size(), 4);
    EXPECT_EQ (doc->attributes[1].description, "The stereo balance of the synth. The range is `-100...100`");
    EXPECT_EQ (doc->chains[3].displayName, "FX");
    EXPECT_EQ (doc->chains[3].description, "the effect chain of this module");
}

TEST_F (SoundGeneratorBase, StateRoundTripsAttributesAndIconColour)
{
    // None of the four values is a start value of a new synth, so a restore that skipped an
    // attribute would show up in the copy.
    synth.setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    synth.setAttribute (ModulatorSynth::Balance, -0.25f, juce::dontSendNotification);
    synth.setAttribute (ModulatorSynth::VoiceLimit, 6.0f, juce::dontSendNotification);
    synth.setAttribute (ModulatorSynth::KillFadeTime, 35.0f, juce::dontSendNotification);

    // The colours cover zero, an ordinary opaque value, one with leading zeros (written as abcd)
    // and one with the top bit set, which does not fit a signed 32-bit integer.
    for (const juce::uint32 colour : { 0x00000000u, 0xff123456u, 0x0000abcdu, 0x80ffffffu })
    {
        synth.setIconColour (juce::Colour (colour));

        const auto tree = synth.exportAsValueTree();
        SCOPED_TRACE (juce::String::toHexString (colour).toStdString());

        EXPECT_EQ (tree["IconColour"].toString(), juce::String::toHexString (colour)) << "lower case, no leading zeros";
        // 0.5 has an exact binary form, so widening the float to double loses nothing and the
        // strict comparison holds.
        EXPECT_DOUBLE_EQ ((double) tree["Gain"], 0.5);
        EXPECT_DOUBLE_EQ ((double) tree["VoiceLimit"], 6.0);
        EXPECT_TRUE (tree.getChildWithName ("RoutingMatrix").isValid());

        TestMainController otherMc;
        TestSynth copy (&otherMc, 8, "testSynth");
        // The trip goes through XML text, where property values become strings, so the restore has
        // to convert them back to numbers itself.
        copy.restoreFromValueTree (juce::ValueTree::fromXml (tree.toXmlString()));

        EXPECT_EQ (copy.getIconColour().getARGB(), colour);
        EXPECT_FLOAT_EQ (copy.getAttribute (ModulatorSynth::Gain), 0.5f);
        EXPECT_FLOAT_EQ (copy.getAttribute (ModulatorSynth::Balance), -0.25f);
        EXPECT_EQ (copy.getVoiceLimit(), 6);
        EXPECT_FLOAT_EQ (copy.getAttribute (ModulatorSynth::KillFadeTime), 35.0f);
        // Exporting the copy again also covers whatever the tree holds beyond the attributes
        // checked above.
        EXPECT_TRUE (treesEquivalent (copy.exportAsValueTree(), tree));
    }

    EXPECT_EQ (juce::ValueTree ("x").hasProperty ("IconColour"), false);
    // A default colour is transparent black, so its text is a single 0, in line with the form
    // without leading zeros.
    EXPECT_EQ (juce::String::toHexString (juce::Colour().getARGB()), "0");
}

// An absent property reads as an empty value that converts to 0, and that 0 is written. The
// restore neither keeps the present value nor falls back to the attribute's default.
TEST_F (SoundGeneratorBase, MissingPropertiesRestoreAsZero)
{
    // Colour and gain start away from zero, so the zeros below must come from the restore.
    synth.setIconColour (juce::Colour (0xff00ff00));
    synth.setAttribute (ModulatorSynth::Gain, 0.7f, juce::dontSendNotification);

    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "TestSynth", nullptr);
    bare.setProperty ("ID", "testSynth", nullptr);
    synth.restoreFromValueTree (bare);

    EXPECT_EQ (synth.getIconColour().getARGB(), 0u) << "no IconColour: transparent black";
    EXPECT_FLOAT_EQ (synth.getAttribute (ModulatorSynth::Gain), 0.0f);
    // The 0 passes through the usual clamp of the voice limit, which raises it to 2.
    EXPECT_EQ (synth.getVoiceLimit(), 2) << "a missing limit gives the minimum";
    EXPECT_FLOAT_EQ (synth.getAttribute (ModulatorSynth::KillFadeTime), 0.0f);
}

TEST_F (SoundGeneratorBase, PrepareWithUnknownRateChangesNothing)
{
    // A rate of -1 stands for not known yet. The call must leave the synth as it was built: no
    // rate, no block size and empty buffers, in the voices and chains too.
    synth.prepareToPlay (-1.0, 512);

    EXPECT_EQ (synth.getSampleRate(), -1.0);
    EXPECT_EQ (synth.getLargestBlockSize(), -1);
    EXPECT_EQ (synth.getInternalBuffer().getNumSamples(), 0);
    EXPECT_EQ (synth.voice (0)->getVoiceBuffer().getNumSamples(), 0);
    EXPECT_EQ (synth.getEffectChain()->getSampleRate(), -1.0);

    synth.prepareToPlay (48000.0, 512);

    EXPECT_EQ (synth.getSampleRate(), 48000.0);
    EXPECT_EQ (synth.getLargestBlockSize(), 512);
    EXPECT_EQ (synth.getInternalBuffer().getNumSamples(), 512);
    EXPECT_EQ (synth.getInternalBuffer().getNumChannels(), 2);
    // Voice 7 is the last of the eight, so the preparation has to run through to the end of the
    // voice list.
    EXPECT_EQ (synth.voice (7)->getVoiceBuffer().getNumSamples(), 512);
    EXPECT_EQ (synth.voice (7)->getSampleRate(), 48000.0);
    EXPECT_EQ (synth.getGainChain()->getSampleRate(), 48000.0);
    EXPECT_EQ (synth.getEffectChain()->getLargestBlockSize(), 512);
    EXPECT_TRUE (synth.needsGainEnvelope());

    // A smaller block keeps the larger buffers; a second unknown rate still changes nothing.
    synth.prepareToPlay (44100.0, 256);
    synth.prepareToPlay (-1.0, 64);
    // 44100 and not 48000: the call with the smaller block did take over the new rate, and only
    // the buffer size stayed.
    EXPECT_EQ (synth.getSampleRate(), 44100.0);
    EXPECT_EQ (synth.getInternalBuffer().getNumSamples(), 512);
}

TEST_F (SoundGeneratorBase, SourceChannelsResizeTheInternalBuffer)
{
    synth.getMatrix().setNumSourceChannels (4);
    EXPECT_EQ (synth.getInternalBuffer().getNumChannels(), 2) << "not resized before it has samples";

    // Preparing picks up the channel count that was set on the matrix earlier.
    synth.prepareToPlay (44100.0, 128);
    EXPECT_EQ (synth.getInternalBuffer().getNumChannels(), 4);

    // Once the buffer has samples, a change in the matrix reaches it without another prepare, and
    // its length is kept.
    synth.getMatrix().setNumSourceChannels (6);
    EXPECT_EQ (synth.getInternalBuffer().getNumChannels(), 6);
    EXPECT_EQ (synth.getInternalBuffer().getNumSamples(), 128);
}

TEST_F (SoundGeneratorBase, BypassSoftBypassesAndSilencesActivity)
{
    synth.prepareToPlay (44100.0, 512);
    // This synth needs a gain envelope before it can start voices, so one is added before the note
    // is rendered.
    synth.addEnvelope();

    TovelEventBuffer events;
    events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));
    juce::AudioSampleBuffer out (2, 512);
    out.clear();
    synth.renderNextBlock (out, events);

    EXPECT_TRUE (synth.hasActiveVoices());

    // The engine does not run yet, so the hand-over to the loading thread runs at once.
    synth.setBypassed (true);
    EXPECT_TRUE (synth.isBypassed());
    EXPECT_TRUE (synth.isSoftBypassed());
    // The voice is not ended, only reported as inactive: after the bypass is lifted it counts as
    // active again without a new note.
    EXPECT_FALSE (synth.hasActiveVoices());

    synth.setBypassed (false);
    EXPECT_FALSE (synth.isSoftBypassed());
    EXPECT_TRUE (synth.hasActiveVoices());
}

TEST_F (SoundGeneratorBase, ModulatorCollectionsNeedNoEnvelope)
{
    struct Collector : public TestSynth
    {
        using TestSynth::TestSynth;
        // The type id is the only thing that differs from TestSynth, so the different envelope
        // rule below must depend on it.
        const juce::Identifier getTypeId() const override { return "GlobalModulatorContainer"; }
    };

    Collector collector (&mc, 4, "collector");
    collector.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (collector.needsGainEnvelope());

    // Asking for the default envelope is allowed but adds nothing to the gain chain of a
    // collection.
    collector.addDefaultEnvelope();
    EXPECT_EQ (collector.getGainChain()->getHandler()->getNumProcessors(), 0);

    synth.setGroup (&collector);
    // Prepared after joining the group. The same synth without a group reports that it does need
    // an envelope.
    synth.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (synth.needsGainEnvelope()) << "a grouped sound generator starts voices without an envelope";
}
