/*
 * Follows modulation values through a slot list: descriptions are added, finalise() turns them
 * into entries, and an entry is prepared for a block size before it calculates. Monophonic values
 * come first, as the voice values are combined with them, and both can then be expanded from one
 * control value per eight samples to one value per sample. A result is either a buffer of current
 * values or, if that pointer is null, a single constant, so the tests check both. Control values
 * of a stretch that starts at sample n lie from index n / 8, expanded ones from n.
 */
#include "core/modulation/Plotter.h"
#include "support/AllocationGuard.h"
#include "support/RenderSetups.h"
#include "support/TestModulators.h"

#include <cmath>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
struct SlotListFixture : public ::testing::Test
{
    TestMainController mc;
    // Declared before slots, whose chains point to this owner, so it outlives them. It offers 256
    // voices, with indices 0 to 255.
    TestModulationOwner owner { &mc, 256 };
    ModChainSlotList slots;

    /** One normal entry of the given mode, finalised and prepared. */
    BufferedModulatorChain& makeEntry (Modulation::Mode mode, int blockSize = 512)
    {
        // There are no entries until finalise() has run, so slots[0] must not be touched earlier.
        // The reference returned below points into slots and is good only until slots is cleared.
        slots.addChain (&owner, "Modulation", BufferedModulatorChain::Normal, mode);
        slots.finalise();
        slots[0].prepareToPlay (44100.0, blockSize);
        return slots[0];
    }

    // Returns the concrete type, so that a test can go on steering a modulator after the chain has
    // received it. Many tests add to an entry that is already prepared.
    template <class T>
    T* add (BufferedModulatorChain& entry, T* m)
    {
        entry.getChain()->getHandler()->add (m, nullptr);
        return m;
    }

    static std::vector<float> read (const float* values, int start, int num)
    {
        // A copy, so later calculations in the same buffer do not change what was read.
        return std::vector<float> (values + start, values + start + num);
    }
};
} // namespace

TEST_F (SlotListFixture, FinaliseCreatesOneEntryPerDescriptionInOrder)
{
    slots.addChain (&owner, "GainModulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    slots.addChain (&owner, "PitchModulation", BufferedModulatorChain::Normal, Modulation::PitchMode);
    slots.addChain (&owner, "Velocity", BufferedModulatorChain::VoiceStartOnly, Modulation::PanMode);
    // addChain() only notes the description; the entry is created by finalise().
    EXPECT_EQ (slots.size(), 0);

    slots.finalise();
    ASSERT_EQ (slots.size(), 3);
    EXPECT_TRUE (slots.isFinalised());

    const char* ids[] = { "GainModulation", "PitchModulation", "Velocity" };
    const Modulation::Mode modes[] = { Modulation::GainMode, Modulation::PitchMode, Modulation::PanMode };
    int i = 0;

    for (auto& entry : slots)
    {
        auto* chain = entry.getChain();
        EXPECT_EQ (chain->getId(), ids[i]);
        EXPECT_EQ (chain->getMode(), modes[i]);
        EXPECT_EQ (chain->getParentProcessor(), &owner);
        EXPECT_EQ (chain->getVoiceAmount(), 256);
        // Before any calculation an entry reads as constant 1 in each mode, while the values kept
        // per voice start at the neutral value of the mode. Index 255 checks the last voice.
        EXPECT_EQ (entry.getCurrentValues(), nullptr);
        EXPECT_FLOAT_EQ (entry.getConstantValue(), 1.0f);
        EXPECT_FLOAT_EQ (entry.getLastValue (0), Modulation::getNeutralValue (modes[i]));
        EXPECT_FLOAT_EQ (entry.getVoiceStartValue (255), Modulation::getNeutralValue (modes[i]));
        ++i;
    }

    // The voice-start-only entry allocates nothing and ignores the block calculations.
    auto& velocity = slots[2];
    EXPECT_TRUE (velocity.getChain()->isVoiceStartOnly());
    velocity.prepareToPlay (44100.0, 512);
    EXPECT_EQ (velocity.getVoiceValueBuffer(), nullptr);
    EXPECT_EQ (velocity.getCapacity(), 0);
    // Must be harmless without buffers: the entry has capacity 0, so there is no place to write a
    // value.
    velocity.calculateMonophonicValues (0, 512);
    velocity.calculateVoiceValues (0, 0, 512);
    EXPECT_EQ (velocity.getCurrentValues(), nullptr);

    slots.clear();
    EXPECT_EQ (slots.size(), 0);
    EXPECT_FALSE (slots.isFinalised());
    // After clear() index 0 is out of range, and getChain() answers with null.
    EXPECT_EQ (slots.getChain (0), nullptr);
}

TEST_F (SlotListFixture, AChainWithoutModulatorsGivesTheConstantOne)
{
    for (auto mode : { Modulation::GainMode, Modulation::PitchMode })
    {
        SCOPED_TRACE (mode);
        ModChainSlotList list;
        list.addChain (&owner, "m", BufferedModulatorChain::Normal, mode);
        list.finalise();
        auto& entry = list[0];
        entry.prepareToPlay (44100.0, 256);

        // The usual order for a block: start the voice, then the monophonic values, then the voice
        // values. With no modulators none of them leaves a buffer behind.
        entry.startVoice (0);
        entry.calculateMonophonicValues (0, 256);
        entry.calculateVoiceValues (0, 0, 256);

        EXPECT_EQ (entry.getCurrentValues(), nullptr);
        EXPECT_FLOAT_EQ (entry.getConstantValue(), 1.0f);
        EXPECT_EQ (entry.getMonophonicValues (0), nullptr);
    }
}

TEST_F (SlotListFixture, TheNeutralShortcutSetsWhatTheCalculationWould)
{
    enum Setup
    {
        // The setups differ in what the chain contains and whether it counts. The bypassed and the
        // excluded one do hold a modulator, but it must have no effect on the voice.
        Empty,
        VoiceStart,
        BypassedVoiceStart,
        TimeVariant,
        TimeVariantExcluded,
        Envelope
    };

    // neutral is the expected answer of givesNeutralVoiceValues(). Where it is true, the shortcut
    // is also compared with the full calculation.
    struct Case
    {
        Setup setup;
        Modulation::Mode mode;
        int numSamples;
        bool neutral;
    };

    // The entries are prepared for 256 samples, so a request for 512 has to be turned down even
    // with an empty chain.
    const Case cases[] {
        { Empty, Modulation::GainMode, 64, true },
        { Empty, Modulation::PanMode, 64, true },
        { Empty, Modulation::GainMode, 512, false }, // larger than the layout
        { VoiceStart, Modulation::GainMode, 64, false },
        { BypassedVoiceStart, Modulation::GainMode, 64, true },
        { TimeVariant, Modulation::GainMode, 64, false },
        { TimeVariantExcluded, Modulation::GainMode, 64, true },
        { Envelope, Modulation::GainMode, 64, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.setup);
        ModChainSlotList list;
        list.addChain (&owner, "m", BufferedModulatorChain::Normal, c.mode);
        list.finalise();
        auto& entry = list[0];
        auto* chain = entry.getChain();

        if (c.setup == VoiceStart || c.setup == BypassedVoiceStart)
            chain->getHandler()->add (new TestVoiceStartModulator (&mc, "v", 256, c.mode), nullptr);
        else if (c.setup == TimeVariant || c.setup == TimeVariantExcluded)
            chain->getHandler()->add (new TestTimeVariantModulator (&mc, "t", c.mode, 0.5f), nullptr);
        else if (c.setup == Envelope)
            chain->getHandler()->add (new TestEnvelope (&mc, "e", 256, c.mode), nullptr);

        // Bypasses the whole chain, not the single modulator in it.
        chain->setBypassed (c.setup == BypassedVoiceStart);
        entry.setIncludeMonophonicValues (c.setup != TimeVariantExcluded);
        entry.prepareToPlay (44100.0, 256);
        entry.startVoice (3);
        chain->startVoice (3); // the display follows voice 3 also when no modulator starts it

        EXPECT_EQ (entry.givesNeutralVoiceValues (0, c.numSamples), c.neutral);

        if (! c.neutral)
            continue;

        // From a state no neutral block leaves, both must arrive at the same one.
        auto scramble = [&] {
            // Marks that no neutral result contains: a constant of 0.25, a pointer that is not
            // null and a display value of 0.25. Anything the code under test forgets to set stays
            // visible.
            entry.setConstantValue (0.25f);
            entry.setCurrentValues (entry.getScratchBuffer());
            chain->getDisplayValues().outL = 0.25f;
        };

        scramble();
        entry.calculateMonophonicValues (0, c.numSamples);
        entry.calculateVoiceValues (3, 0, c.numSamples);
        const float* calculatedValues = entry.getCurrentValues();
        // Copied before the next scramble(), which overwrites the same fields.
        const float calculated[] = { entry.getConstantValue(), entry.getVoiceStartValue (3), entry.getLastVoiceStartValue(), chain->getDisplayValues().outL };

        scramble();
        entry.setNeutralVoiceValues (3);
        const float shortcut[] = { entry.getConstantValue(), entry.getVoiceStartValue (3), entry.getLastVoiceStartValue(), chain->getDisplayValues().outL };

        EXPECT_EQ (calculatedValues, nullptr);
        EXPECT_EQ (entry.getCurrentValues(), nullptr);

        // Compared for exact equality, not within a tolerance, because a caller may take either
        // way and must not notice which.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (shortcut[i], calculated[i]) << "value " << i;

        // Set for all of a block's voices at once (the display voice among them), the same;
        // with an index out of range, nothing at all.
        scramble();
        // The display voice 3 comes second, so the display must be updated for any position in the
        // list and not just for the first.
        const int voices[] = { 5, 3 };
        EXPECT_TRUE (entry.setNeutralVoiceValues (voices, 2));
        const float forAll[] = { entry.getConstantValue(), entry.getVoiceStartValue (3), entry.getLastVoiceStartValue(), chain->getDisplayValues().outL };

        EXPECT_EQ (entry.getCurrentValues(), nullptr);
        EXPECT_EQ (entry.getVoiceStartValue (5), calculated[1]);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (forAll[i], calculated[i]) << "value " << i << " set for all voices";

        scramble();
        // The valid index 3 comes first, so writing before the whole list has been checked would
        // show in the constant or the display.
        const int outOfRange[] = { 3, ModulatorChain::maxVoices };
        EXPECT_FALSE (entry.setNeutralVoiceValues (outOfRange, 2));
        EXPECT_EQ (entry.getConstantValue(), 0.25f);
        EXPECT_EQ (chain->getDisplayValues().outL, 0.25f);
    }
}

TEST_F (SlotListFixture, SmallVoiceStartChangesApplyAtOnceLargerOnesRampButReportTheConstant)
{
    auto& entry = makeEntry (Modulation::GainMode);
    auto* velocity = add (entry, new TestVoiceStartModulator (&mc, "velocity", 256, Modulation::GainMode));

    // Two note-ons before the voice starts: the voice has to take the value of the later one, 0.5.
    velocity->handleEvent (noteOn());
    velocity->nextValue = 0.5f;
    velocity->handleEvent (noteOn());
    entry.startVoice (0);
    entry.calculateVoiceValues (0, 0, 64);
    EXPECT_EQ (entry.getCurrentValues(), nullptr);
    EXPECT_FLOAT_EQ (entry.getConstantValue(), 0.5f);

    // A step of 0.005 from 0.5 is small enough to apply without a ramp.
    velocity->giveVoice (0, 0.505f);
    entry.calculateVoiceValues (0, 64, 64);
    EXPECT_EQ (entry.getCurrentValues(), nullptr);
    EXPECT_FLOAT_EQ (entry.getConstantValue(), 0.505f);

    // The stretch starts at sample 64, so its 8 control values lie at 64 / 8 = 8 to 15. They are
    // filled even though the entry reports a constant.
    for (float v : read (entry.getVoiceValueBuffer(), 8, 8))
        EXPECT_FLOAT_EQ (v, 0.505f);

    // A step of 0.095 is large enough for a ramp. The entry still reports the new constant with a
    // null pointer, so a reader of the constant gets 0.6 at once.
    velocity->giveVoice (0, 0.6f);
    entry.calculateVoiceValues (0, 128, 64);
    EXPECT_EQ (entry.getCurrentValues(), nullptr);
    EXPECT_FLOAT_EQ (entry.getConstantValue(), 0.6f);
    EXPECT_FLOAT_EQ (entry.getVoiceStartValue (0), 0.6f);

    // The ramp from the previous value was written all the same.
    const auto ramp = read (entry.getVoiceValueBuffer(), 16, 8);

    // The ramp starts at the old value and stops one step short of the new one: steps of 0.095 / 8
    // = 0.011875 run from 0.505 to 0.588125.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (ramp[(size_t) i], 0.505f + (float) i * (0.6f - 0.505f) / 8.0f, 1.0e-6f);
}

TEST_F (SlotListFixture, PreparingKeepsTheLargerLayoutAndReallocatesForLargerBlocks)
{
    auto& entry = makeEntry (Modulation::GainMode, 512);
    auto* voiceValues = entry.getVoiceValueBuffer();

    EXPECT_EQ (entry.getLayoutBlockSize(), 512);
    // Room for three regions of one block each plus 48 floats: 1584 at 512 samples and 3120 at
    // 1024.
    EXPECT_EQ (entry.getCapacity(), 3 * 512 + 48);

    for (auto* region : { entry.getVoiceValueBuffer(), entry.getMonophonicValueBuffer(), entry.getScratchBuffer() })
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (region) % 16, 0u);

    // The regions must not overlap, as voice and monophonic values of the same block exist side by
    // side.
    EXPECT_GE (entry.getMonophonicValueBuffer() - entry.getVoiceValueBuffer(), 512);
    EXPECT_GE (entry.getScratchBuffer() - entry.getMonophonicValueBuffer(), 512);

    // A mark that shows whether the memory survives. A smaller block size must keep both the
    // address and the contents.
    entry.getVoiceValueBuffer()[3] = 42.0f;
    entry.prepareToPlay (44100.0, 256);
    EXPECT_EQ (entry.getLayoutBlockSize(), 512);
    EXPECT_EQ (entry.getVoiceValueBuffer(), voiceValues);
    EXPECT_FLOAT_EQ (entry.getVoiceValueBuffer()[3], 42.0f);

    // A larger block size replaces the memory, so pointers fetched earlier, such as voiceValues,
    // must not be used from here on.
    entry.prepareToPlay (44100.0, 1024);
    EXPECT_EQ (entry.getLayoutBlockSize(), 1024);
    EXPECT_EQ (entry.getCapacity(), 3 * 1024 + 48);

    // Runs from the voice region across the others, which lie behind it in the same allocation.
    // The mark of 42 has to be gone.
    for (int i = 0; i < 3 * 1024; ++i)
        ASSERT_EQ (entry.getVoiceValueBuffer()[i], 0.0f) << i;
}

TEST_F (SlotListFixture, ExpansionWritesRampsOrReportsConstants)
{
    // Values that all equal the last value: a constant, nothing written.
    std::vector<float> level (64, 0.0f);
    // 64 samples need 64 / 8 = 8 control values. The ninth float stays 0 and shows below whether
    // anything was written.
    std::fill (level.begin(), level.begin() + 8, 0.7f);
    float last = 0.7f;
    EXPECT_FALSE (BufferedModulatorChain::expandToAudioRate (level.data(), 0, 64, last));
    EXPECT_FLOAT_EQ (last, 0.7f);
    EXPECT_FLOAT_EQ (level[8], 0.0f);

    // Rising from 0 to 1: 8 samples per control value, each group ramping from the previous one.
    std::vector<float> rising (64, 0.0f);

    // Control values 1/8 to 1. Expansion works in place, so these 8 values lie inside the 64
    // floats that receive the result and must be read before they are overwritten.
    for (int i = 0; i < 8; ++i)
        rising[(size_t) i] = (float) (i + 1) / 8.0f;

    last = 0.0f;
    EXPECT_TRUE (BufferedModulatorChain::expandToAudioRate (rising.data(), 0, 64, last));
    // last is updated by the call and carries the end value over to the next stretch. Sample 63 is
    // only at 63/64; the value 1 itself would come first in the following one.
    EXPECT_FLOAT_EQ (last, 1.0f);

    // Group k ramps from k / 8 to (k + 1) / 8. Sample 12 is the fifth of group 1, so it is 0.125 +
    // 4 * 0.125 / 8 = 0.1875, which is 12 / 64.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (rising[(size_t) i], (float) i / 64.0f, 1.0e-6f) << i;

    // A stretch in the middle of the block reads its control values from start / 8.
    std::vector<float> stretch (128, -1.0f);

    for (int i = 0; i < 8; ++i)
        stretch[(size_t) (8 + i)] = 0.5f;

    last = 0.0f;
    EXPECT_TRUE (BufferedModulatorChain::expandToAudioRate (stretch.data(), 64, 64, last));
    // The first group ramps from last = 0 to 0.5, with 0.25 halfway at sample 68. From 72 on the
    // values are level at 0.5.
    EXPECT_NEAR (stretch[64], 0.0f, 1.0e-6f);
    EXPECT_NEAR (stretch[68], 0.25f, 1.0e-6f);
    EXPECT_NEAR (stretch[72], 0.5f, 1.0e-6f);
    EXPECT_NEAR (stretch[127], 0.5f, 1.0e-6f);
    // Everything before the stretch must stay as it was, since it may hold results for earlier
    // samples.
    EXPECT_FLOAT_EQ (stretch[0], -1.0f);
}

TEST_F (SlotListFixture, AfterStopVoiceTheExpansionRampsUpFromZero)
{
    auto& entry = makeEntry (Modulation::GainMode);
    entry.setExpandToAudioRate (true);
    auto* env = add (entry, new TestEnvelope (&mc, "env", 256, Modulation::GainMode, 1.0f));

    entry.startVoice (5);
    // Starting the voice sets its last value to the envelope's level, so a new voice does not fade
    // in from 0.
    EXPECT_FLOAT_EQ (entry.getLastValue (5), 1.0f);

    entry.calculateVoiceValues (5, 0, 64);
    // The calculation alone yields a buffer; it is the expansion that finds the values level and
    // turns them into a constant.
    ASSERT_NE (entry.getCurrentValues(), nullptr);
    entry.expandVoiceValuesToAudioRate (5, 0, 64);
    EXPECT_EQ (entry.getCurrentValues(), nullptr); // level at the last value: constant
    EXPECT_FLOAT_EQ (entry.getConstantValue(), 1.0f);

    // The stop reaches the envelope and sets the voice's last value to 0. The test envelope still
    // gives 1 afterwards, which is why the next expansion has something to ramp over.
    entry.stopVoice (5);
    EXPECT_EQ (env->numStops, 1);
    EXPECT_FLOAT_EQ (entry.getLastValue (5), 0.0f);

    entry.calculateVoiceValues (5, 64, 64);
    entry.expandVoiceValuesToAudioRate (5, 64, 64);
    ASSERT_NE (entry.getCurrentValues(), nullptr);
    EXPECT_FLOAT_EQ (entry.getConstantValue(), 1.0f);

    // Expanded values are indexed by their position in the block, so this stretch is read from 64,
    // not from 0.
    const auto expanded = read (entry.getCurrentValues(), 64, 16);

    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR (expanded[(size_t) j], (float) j / 8.0f, 1.0e-6f) << j;

    // Only the first group of 8 samples ramps. After it the last value is 1 and the rest is level.
    for (int j = 8; j < 16; ++j)
        EXPECT_FLOAT_EQ (expanded[(size_t) j], 1.0f) << j;
}

TEST_F (SlotListFixture, MonophonicValuesAreSharedOrCopied)
{
    auto& entry = makeEntry (Modulation::PitchMode);
    // Bipolar raw 1 at intensity 1: one octave up. Set before the chain prepares it, so no
    // intensity ramp follows.
    auto* tv = new TestTimeVariantModulator (&mc, "lfo", Modulation::PitchMode, 1.0f);
    tv->setIntensity (1.0f);
    add (entry, tv);

    entry.calculateMonophonicValues (0, 64);
    EXPECT_FLOAT_EQ (entry.getFirstMonophonicValue(), 2.0f);
    EXPECT_FLOAT_EQ (tv->getDisplayValue(), 2.0f);
    ASSERT_NE (entry.getMonophonicValues (8), nullptr);
    // The argument is a plain offset into the buffer and is not divided by eight.
    EXPECT_EQ (entry.getMonophonicValues (8), entry.getMonophonicValueBuffer() + 8);

    entry.calculateVoiceValues (0, 0, 64);
    // Shared: the voice gets a pointer to the monophonic buffer itself, so writing through it
    // would change the values for the other voices too.
    EXPECT_EQ (entry.getCurrentValues(), entry.getMonophonicValueBuffer());
    EXPECT_FLOAT_EQ (entry.getConstantValue(), 1.0f);

    // Now the values are copied to the voice region, where a voice can be changed without touching
    // the monophonic ones.
    entry.setUseMonophonicBuffer (false);
    entry.calculateVoiceValues (0, 0, 64);
    EXPECT_EQ (entry.getCurrentValues(), entry.getVoiceValueBuffer());

    for (float v : read (entry.getCurrentValues(), 0, 8))
        EXPECT_FLOAT_EQ (v, 2.0f);

    // Excluded monophonic values leave the voice with the constant.
    entry.setIncludeMonophonicValues (false);
    entry.calculateVoiceValues (0, 0, 64);
    EXPECT_EQ (entry.getCurrentValues(), nullptr);

    // Monophonic expansion: a level block becomes its value on every sample.
    entry.expandMonophonicValuesToAudioRate (0, 64);
    entry.calculateMonophonicValues (64, 64);
    entry.expandMonophonicValuesToAudioRate (64, 64);

    for (float v : read (entry.getMonophonicValueBuffer(), 64, 64))
        EXPECT_FLOAT_EQ (v, 2.0f);
}

TEST_F (SlotListFixture, VoiceValuesCombineEnvelopesWithTheMonophonicValues)
{
    for (auto mode : { Modulation::GainMode, Modulation::PanMode })
    {
        SCOPED_TRACE (mode);
        ModChainSlotList list;
        list.addChain (&owner, "m", BufferedModulatorChain::Normal, mode);
        list.finalise();
        auto& entry = list[0];
        entry.prepareToPlay (44100.0, 128);

        auto* chain = entry.getChain();
        auto* env = new TestEnvelope (&mc, "env", 256, mode, 0.75f);
        // Unipolar, so that the raw values 0.75 and 0.5 enter the sum below unchanged in pan mode.
        env->setIsBipolar (false);
        auto* tv = new TestTimeVariantModulator (&mc, "tv", mode, 0.5f);
        tv->setIsBipolar (false);
        chain->getHandler()->add (env, nullptr);
        chain->getHandler()->add (tv, nullptr);

        entry.startVoice (1);
        // Has to come before the voice values, which read the monophonic result.
        entry.calculateMonophonicValues (0, 128);
        entry.calculateVoiceValues (1, 0, 128);
        ASSERT_EQ (entry.getCurrentValues(), entry.getVoiceValueBuffer());

        // gain: 1 * 0.75 * 0.5; pan: 0 + 0.75 + 0.5
        const float expected = mode == Modulation::GainMode ? 0.375f : 1.25f;

        // 128 samples give 128 / 8 = 16 control values.
        for (float v : read (entry.getCurrentValues(), 0, 16))
            EXPECT_NEAR (v, expected, 1.0e-6f);

        // The last started voice shows the first value (pan mapped from -1..1 to 0..1).
        const float shown = mode == Modulation::PanMode ? expected * 0.5f + 0.5f : expected;
        EXPECT_NEAR (chain->getDisplayValues().outL, shown, 1.0e-6f);
    }
}

TEST_F (SlotListFixture, TheLastStartedVoiceFeedsTheChainsPlotter)
{
    auto& entry = makeEntry (Modulation::GainMode);
    add (entry, new TestEnvelope (&mc, "env", 256, Modulation::GainMode, 0.5f));

    Plotter plotter (64);
    entry.getChain()->setPlotter (&plotter);
    // Attaching the plotter also hands over the mode and a converter for the value axis, which
    // writes gain 0.5 as 50%.
    EXPECT_EQ (plotter.getMode(), Modulation::GainMode);
    ASSERT_TRUE (plotter.getYConverter() != nullptr);
    EXPECT_EQ (plotter.getYConverter() (0.5f), "50%");

    entry.startVoice (2);
    entry.startVoice (3);
    entry.calculateVoiceValues (2, 0, 256); // not the last started voice: nothing shown
    EXPECT_EQ (plotter.getNumReady(), 0);

    entry.calculateVoiceValues (3, 0, 256);
    // One point per control value: 256 / 8 = 32.
    EXPECT_EQ (plotter.getNumReady(), 32);

    // A full ring takes what fits and drops the rest.
    entry.calculateVoiceValues (3, 256, 256);
    // A ring of size 64 holds 63 values, so only 31 of the next 32 fit.
    EXPECT_EQ (plotter.getNumReady(), 63);

    std::vector<float> drawn (64, 0.0f);
    EXPECT_EQ (plotter.popValues (drawn.data(), 64), 63);
    EXPECT_FLOAT_EQ (drawn[0], 0.5f);

    // A plotter that closes is simply skipped.
    {
        Plotter shortLived;
        entry.getChain()->setPlotter (&shortLived);
    }

    entry.calculateVoiceValues (3, 0, 256);
    // The chain's pointer reads null once the plotter is gone, so the calculation above had
    // nothing to write to.
    EXPECT_EQ (entry.getChain()->getPlotter(), nullptr);
}

TEST_F (SlotListFixture, BlocksThatAreNotMultiplesOfEightKeepTheirTail)
{
    auto& entry = makeEntry (Modulation::GainMode, 100);
    entry.setExpandToAudioRate (true);
    add (entry, new TestEnvelope (&mc, "env", 256, Modulation::GainMode, 0.5f));

    auto* voice = entry.getVoiceValueBuffer();
    auto* mono = entry.getMonophonicValueBuffer();
    // Different marks in the two regions: 7 shows which voice samples were left alone, and -3
    // shows whether a write ran over into the monophonic region.
    std::fill (voice, voice + 100, 7.0f);
    std::fill (mono, mono + 100, -3.0f);

    entry.startVoice (0);
    // Stopping sets the last value to 0, so the expansion to 0.5 really writes a ramp. Without it
    // the level envelope would give a constant and the buffer would stay untouched.
    entry.stopVoice (0);
    entry.calculateVoiceValues (0, 0, 100);
    entry.expandVoiceValuesToAudioRate (0, 0, 100);

    ASSERT_NE (entry.getCurrentValues(), nullptr);

    // 12 control values expanded to 96 samples; the last 4 samples keep what was there.
    for (int i = 0; i < 96; ++i)
        EXPECT_TRUE (std::isfinite (voice[i]) && voice[i] >= 0.0f && voice[i] <= 0.5f) << i;

    for (int i = 96; i < 100; ++i)
        EXPECT_FLOAT_EQ (voice[i], 7.0f) << i;

    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ (mono[i], -3.0f) << i;

    // A stretch shorter than 8 samples has no control value: no ramp, nothing written.
    entry.calculateVoiceValues (0, 96, 4);
    entry.expandVoiceValuesToAudioRate (0, 96, 4);
    EXPECT_EQ (entry.getCurrentValues(), nullptr);
    EXPECT_FLOAT_EQ (voice[99], 7.0f);
}

TEST_F (SlotListFixture, VoiceIndicesRunToTwoHundredFiftyFive)
{
    auto& entry = makeEntry (Modulation::GainMode);
    auto* vs = add (entry, new TestVoiceStartModulator (&mc, "vs", 256, Modulation::GainMode));
    add (entry, new TestEnvelope (&mc, "env", 256, Modulation::GainMode, 0.5f));

    // Has to be set before the note-on, which fixes the value that startVoice() then gives to the
    // voice.
    vs->nextValue = 0.25f;
    entry.handleEvent (noteOn());
    entry.startVoice (255);
    entry.calculateVoiceValues (255, 0, 64);
    entry.expandVoiceValuesToAudioRate (255, 0, 64);
    EXPECT_FLOAT_EQ (entry.getVoiceStartValue (255), 0.25f);
    EXPECT_TRUE (entry.getChain()->isPlaying (255));

    // The highest index goes through the whole life of a voice, so a per-voice array that is one
    // entry short would be overrun here.
    entry.stopVoice (255);
    entry.resetVoice (255);
    EXPECT_FALSE (entry.getChain()->isPlaying (255));
    EXPECT_FLOAT_EQ (entry.getLastValue (255), 0.0f);
}

TEST_F (SlotListFixture, RenderingModulationAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    for (const double sampleRate : renderSampleRates)
    {
        for (const int blockSize : renderBlockSizes)
        {
            SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + juce::String (blockSize) + " samples");

            ModChainSlotList list;
            list.addChain (&owner, "GainModulation", BufferedModulatorChain::Normal, Modulation::GainMode);
            list.addChain (&owner, "PitchModulation", BufferedModulatorChain::Normal, Modulation::PitchMode);
            list.addChain (&owner, "PanModulation", BufferedModulatorChain::Normal, Modulation::PanMode);
            list.finalise();
            // The three entries cover different paths: the first expands without monophonic
            // values, the second expands with its own copy of them, and the third keeps the
            // defaults.
            list[0].setExpandToAudioRate (true);
            list[0].setIncludeMonophonicValues (false);
            list[1].setExpandToAudioRate (true);
            list[1].setUseMonophonicBuffer (false);

            Plotter plotter (128);

            for (auto& entry : list)
            {
                auto* chain = entry.getChain();
                const auto mode = chain->getMode();
                chain->getHandler()->add (new TestVoiceStartModulator (&mc, "vs", 256, mode, 0.5f), nullptr);
                auto* tv = new TestTimeVariantModulator (&mc, "tv", mode);
                // Moves between 0 and 1, so the values differ and the expansion has to write
                // ramps.
                tv->valueAt = [] (int i) { return 0.5f + 0.5f * std::sin ((float) i * 0.1f); };
                tv->setIntensity (0.7f);
                chain->getHandler()->add (tv, nullptr);
                chain->getHandler()->add (new TestEnvelope (&mc, "poly", 256, mode, 0.8f), nullptr);
                auto* mono = new TestEnvelope (&mc, "mono", 256, mode, 0.6f);
                mono->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
                chain->getHandler()->add (mono, nullptr);
                // The chains share one plotter and nobody empties it, so the case of a full ring
                // is measured as well.
                chain->setPlotter (&plotter);
                entry.prepareToPlay (sampleRate, blockSize);
            }

            // Starts after all setup, as adding modulators and preparing the buffers may allocate.
            AllocationGuard guard;
            bool allFinite = true;

            for (int block = 0; block < 8; ++block)
            {
                for (auto& entry : list)
                {
                    // Blocks 0, 3 and 6 start voices 0, 3 and 6. The voice loop below runs in
                    // steps of 3 up to the block number and so meets exactly the voices that have
                    // been started.
                    if (block % 3 == 0)
                    {
                        entry.handleEvent (noteOn (60 + block));
                        entry.startVoice (block);
                        // Differs from the starting intensity on the first call, so a change
                        // during rendering is measured too.
                        entry.getChain()->setIntensity (0.9f);
                    }

                    // Two stretches, as around an event in the middle of the block.
                    const int half = blockSize / 2;

                    for (int start : { 0, half })
                    {
                        entry.calculateMonophonicValues (start, half);
                        entry.expandMonophonicValuesToAudioRate (start, half);

                        for (int voice = 0; voice <= block; voice += 3)
                        {
                            entry.calculateVoiceValues (voice, start, half);

                            if (entry.shouldExpandToAudioRate())
                                entry.expandVoiceValuesToAudioRate (voice, start, half);

                            if (auto* values = entry.getCurrentValues())
                                for (int i = start; i < start + half; ++i)
                                    allFinite = allFinite && std::isfinite (values[i]);
                        }
                    }

                    // Happens after block 6 has been rendered. Block 7 then calculates voices 0
                    // and 3 once more, in their reset and stopped state.
                    if (block == 6)
                    {
                        entry.stopVoice (3);
                        entry.resetVoice (0);
                    }
                }
            }

            EXPECT_EQ (guard.getNumAllocations(), 0);
            // Collected in a flag instead of checked per sample, which keeps test assertions out
            // of the measured part.
            EXPECT_TRUE (allFinite);

            // Negative control: growing the buffers is where allocation happens, and is seen.
            AllocationGuard growing;
            list[0].prepareToPlay (sampleRate, blockSize * 4);
            EXPECT_GT (growing.getNumAllocations(), 0);

            // The plotter is declared after the list and is destroyed first, so the chains let go
            // of it here.
            for (auto& entry : list)
                entry.getChain()->setPlotter (nullptr);
        }
    }
}
