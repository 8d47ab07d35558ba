/*
 * Drives an effect slot through its public calls and checks which effect it hosts, what state that
 * effect carries and when a replaced one is deleted. The single-threaded cases cover loading by
 * type name, refusal, restoring from a ValueTree and rendering through the slot. The threaded
 * cases exchange the hosted effect while blocks render under the audio lock, or let two threads
 * load at the same moment. Two kinds of handle recur: a raw pointer tells whether the instance is
 * still the same one, and a WeakReference tells whether it is still alive.
 */
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestMainController.h"
#include "tv_modules/effects/ChorusEffect.h"
#include "tv_modules/effects/DelayEffect.h"
#include "tv_modules/effects/EmptyFX.h"
#include "tv_modules/effects/SlotFX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Members are destroyed in reverse order, so the slot goes before the controller whose address it
// was given. Keep mc first.
struct SlotFXTest : public ::testing::Test
{
    TestMainController mc;
    SlotFX slot { &mc, "S" };
    juce::ScopedNoDenormals noDenormals;

    // Asks the slot anew on each call. A pointer kept from an earlier call may dangle once another
    // type has been loaded.
    MasterEffectProcessor* hosted() const { return slot.getCurrentEffect(); }
};
} // namespace

TEST_F (SlotFXTest, StartsEmptyAndListsTheAllowedTypes)
{
    ASSERT_NE (hosted(), nullptr);
    EXPECT_TRUE (slot.isEmpty());
    EXPECT_EQ (hosted()->getTypeId().toString(), "EmptyFX");
    EXPECT_EQ (hosted()->getId(), "S_Empty");
    EXPECT_EQ (hosted()->getParentProcessor (false), &slot);
    EXPECT_EQ (slot.getNumChildProcessors(), 1);
    // The index is ignored: 1 and 5 lie beyond the single child counted above and still give the
    // hosted effect.
    for (int index : { 0, 1, 5 })
        EXPECT_EQ (slot.getChildProcessor (index), hosted()) << "child " << index << " is the hosted effect";

    EXPECT_EQ (slot.getAttribute (0), -1.0f);

    // StringArray compares element by element, so the order of the names is part of the
    // expectation, not just their presence.
    const juce::StringArray expected { "CurveEq", "SimpleReverb", "SimpleGain", "Convolution", "Delay", "Limiter", "Degrade", "Chorus", "PhaseFX", "GainCollector", "Saturator", "ScriptFX", "EmptyFX", "Dynamics", "Analyser", "ShapeFX", "MidiMetronome" };
    EXPECT_EQ (slot.getAllowedTypes(), expected);
}

TEST_F (SlotFXTest, LoadsRenamesAndKeepsTheSameType)
{
    ASSERT_TRUE (slot.loadEffect ("Delay"));
    auto* delay = hosted();
    EXPECT_EQ (delay->getTypeId().toString(), "Delay");
    EXPECT_EQ (delay->getId(), "S_Delay");
    EXPECT_FALSE (slot.isEmpty());

    // 0.8 differs from the default of 0.3 checked at the end, so an instance rebuilt by the second
    // load would give itself away.
    delay->setAttribute (DelayEffect::FeedbackLeft, 0.8f, juce::dontSendNotification);
    EXPECT_TRUE (slot.loadEffect ("Delay"));
    EXPECT_EQ (hosted(), delay) << "the same type keeps the instance";
    EXPECT_EQ (hosted()->getAttribute (DelayEffect::FeedbackLeft), 0.8f);

    // After a reset the same type is built anew, with its defaults.
    slot.resetToEmptyEffect();
    EXPECT_TRUE (slot.isEmpty());
    EXPECT_EQ (hosted()->getId(), "S_Empty");
    ASSERT_TRUE (slot.loadEffect ("Delay"));
    // The value proves the rebuild. Comparing pointers would not, because the allocator may hand
    // out the old address again.
    EXPECT_EQ (hosted()->getAttribute (DelayEffect::FeedbackLeft), 0.3f);
}

TEST_F (SlotFXTest, RefusedOrUnbuildableTypesKeepTheHostedEffect)
{
    ASSERT_TRUE (slot.loadEffect ("Chorus"));
    auto* chorus = hosted();
    // A marker value: after each refused load it shows that the state, and not only the instance,
    // was left alone.
    chorus->setAttribute (ChorusEffect::Rate, 0.9f, juce::dontSendNotification);

    // Refused by the slot, unknown, a different case, and allowed but not registered here.
    for (const char* type : { "StereoFX", "SlotFX", "PolyphonicFilter", "RouteFX", "Nonsense", "chorus", "", "ScriptFX" })
    {
        EXPECT_FALSE (slot.loadEffect (type)) << type;
        EXPECT_EQ (hosted(), chorus) << type;
        EXPECT_EQ (hosted()->getAttribute (ChorusEffect::Rate), 0.9f) << type;
        EXPECT_FALSE (slot.isEmpty()) << type;
    }

    // The same rule for a slot that has loaded nothing yet: a refusal leaves its empty effect in
    // place.
    SlotFX fresh (&mc, "F");
    EXPECT_FALSE (fresh.loadEffect ("StereoFX"));
    EXPECT_TRUE (fresh.isEmpty());
    EXPECT_EQ (fresh.getCurrentEffect()->getId(), "F_Empty");
}

TEST_F (SlotFXTest, RestoreSwapsOnlyForAnotherType)
{
    ASSERT_TRUE (slot.loadEffect ("Delay"));
    hosted()->setAttribute (DelayEffect::Mix, 0.9f, juce::dontSendNotification);
    const auto delayTree = slot.exportAsValueTree();
    // The hosted effect is the first child under "ChildProcessors", and its "Type" property is
    // what the last step below rewrites.
    ASSERT_EQ (delayTree.getChildWithName ("ChildProcessors").getChild (0).getProperty ("Type").toString(), "Delay");

    // Another type hosted: the restore swaps first, then restores the state.
    SlotFX other (&mc, "S");
    ASSERT_TRUE (other.loadEffect ("Chorus"));
    other.restoreFromValueTree (delayTree);
    // Fatal on a mismatch, because DelayEffect::Mix is only an index and would read some other
    // attribute of another effect type.
    ASSERT_EQ (other.getCurrentEffect()->getTypeId().toString(), "Delay");
    EXPECT_EQ (other.getCurrentEffect()->getAttribute (DelayEffect::Mix), 0.9f);

    // The same type: the instance stays and takes the stored state.
    auto* same = other.getCurrentEffect();
    // Moved away from the stored 0.9, so the restore has something to bring back.
    same->setAttribute (DelayEffect::Mix, 0.1f, juce::dontSendNotification);
    other.restoreFromValueTree (delayTree);
    EXPECT_EQ (other.getCurrentEffect(), same);
    EXPECT_EQ (same->getAttribute (DelayEffect::Mix), 0.9f);

    // A child of a type the slot refuses leaves it as it is.
    auto refused = delayTree.createCopy();
    // ValueTree handles share their data, hence the deep copy: delayTree keeps its own type. Only
    // the type name differs from the tree that was accepted before.
    refused.getChildWithName ("ChildProcessors").getChild (0).setProperty ("Type", "StereoFX", nullptr);
    other.restoreFromValueTree (refused);
    EXPECT_EQ (other.getCurrentEffect(), same);
}

TEST_F (SlotFXTest, RendersTheHostedEffectUnlessBypassed)
{
    // Prepared before the effect is loaded, so the slot has to pass sample rate and block size on
    // to an effect that arrives later. Otherwise its output could not match the reference.
    slot.prepareToPlay (44100.0, 256);
    ASSERT_TRUE (slot.loadEffect ("Chorus"));

    ChorusEffect reference (&mc, "reference");
    reference.prepareToPlay (44100.0, 256);

    const auto input = makeNoise (2, 256 * 4);
    auto viaSlot = input, direct = input;
    // Both choruses start fresh with default attributes and see the same four blocks, so their
    // internal state advances in step and the outputs can be compared exactly.
    renderInBlocks (slot, viaSlot, 256);
    renderInBlocks (reference, direct, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (viaSlot.getSample (ch, i), direct.getSample (ch, i)) << ch << " " << i;

    // A bypassed hosted effect is not rendered.
    hosted()->setBypassed (true);
    // The comparison below starts at sample 0, so the input must pass at once, with no fade out of
    // the effect.
    hosted()->setSoftBypass (true, false);
    auto bypassed = input;
    renderInBlocks (slot, bypassed, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (bypassed.getSample (ch, i), input.getSample (ch, i));
}

TEST_F (SlotFXTest, SwapsWhileTheAudioThreadRenders)
{
    slot.prepareToPlay (44100.0, 256);
    // Written on the audio thread and read on this one. It is declared before the audio object,
    // whose callback refers to it.
    std::atomic<bool> finite { true };

    // The audio thread renders under the audio lock, as the engine's block does.
    SimulatedAudioThread audio (
        mc, [&] {
            auto b = makeNoise (2, 256);
            renderBlock (slot, b);

            if (! allSamplesFiniteAndNormal (b))
                finite = false;
        },
        SimulatedAudioThread::locked());

    // A reset follows every hundredth load, and i = 100, 200, 300 and so on give i % 6 of 4, 2 or
    // 0. "EmptyFX" at index 5 is therefore not requested straight after a reset, and each load
    // really exchanges the effect.
    const char* types[] = { "Delay", "Chorus", "PhaseFX", "SimpleReverb", "SimpleGain", "EmptyFX" };
    std::vector<juce::WeakReference<Processor>> replaced;

    for (int i = 0; i < 1000; ++i)
    {
        // Taken before the load, since the hosted effect may be gone afterwards.
        replaced.emplace_back (hosted());
        ASSERT_TRUE (slot.loadEffect (types[i % 6]));

        if (i % 100 == 99)
            slot.resetToEmptyEffect();
    }

    // Two more blocks make sure that rendering also went on after the last exchange.
    audio.waitForBlocks (audio.getNumBlocks() + 2);
    audio.stop();

    EXPECT_TRUE (finite.load());
    EXPECT_GT (audio.getNumBlocks(), 2);

    // Swapped on the message thread, the replaced effects were deleted there, after the locks.
    for (auto& r : replaced)
        EXPECT_EQ (r.get(), nullptr);
}

TEST_F (SlotFXTest, TwoThreadsLoadingOneTypeExchangeOnce)
{
    const char* types[] = { "Delay", "Chorus", "SimpleGain" };
    std::vector<juce::WeakReference<Processor>> replaced;

    for (int round = 0; round < 60; ++round)
    {
        // Every round starts from the empty effect, so both threads find a type to replace. The
        // weak reference is taken after the reset and follows the effect that the load pushes out.
        const juce::String type = types[round % 3];
        slot.resetToEmptyEffect();
        replaced.emplace_back (hosted());

        std::atomic<int> ready { 0 };
        MasterEffectProcessor* seen[2] = { nullptr, nullptr };

        auto load = [&] (int which) {
            ++ready;

            // A small barrier: neither thread loads until both have counted themselves in, which
            // makes the two calls overlap as closely as possible.
            while (ready.load() < 2)
                std::this_thread::yield();

            // Both calls must report success, including the one that finds the type already
            // hosted.
            EXPECT_TRUE (slot.loadEffect (type));
            // Each thread writes its own element, and the main thread reads them only after both
            // joins, so no lock is needed.
            seen[which] = slot.getCurrentEffect();
        };

        std::thread first (load, 0), second (load, 1);
        first.join();
        second.join();

        // Whichever finished first, the other one kept its instance: one exchange.
        ASSERT_EQ (seen[0], seen[1]) << type << " round " << round;
        EXPECT_EQ (hosted(), seen[0]);
        EXPECT_EQ (hosted()->getTypeId().toString(), type);
    }

    // Replaced on other threads, the empty effects wait for the message thread to delete them.
    EXPECT_TRUE (pumpUntil ([&] { return std::all_of (replaced.begin(), replaced.end(), [] (const auto& r) { return r.get() == nullptr; }); }));
}

TEST_F (SlotFXTest, SwapExchangesTheHostedEffectsWhileTheAudioThreadRendersBoth)
{
    SlotFX other (&mc, "O");
    slot.prepareToPlay (44100.0, 256);
    other.prepareToPlay (44100.0, 256);
    ASSERT_TRUE (slot.loadEffect ("Delay"));
    ASSERT_TRUE (other.loadEffect ("Chorus"));

    auto* delay = slot.getCurrentEffect();
    auto* chorus = other.getCurrentEffect();
    juce::WeakReference<Processor> delayAlive (delay), chorusAlive (chorus);

    // Done before the audio thread starts, so only the self-swap itself is under test.
    SlotFX::swap (slot, slot);
    EXPECT_EQ (slot.getCurrentEffect(), delay) << "a slot swapped with itself stays";

    // The audio thread renders both slots under the audio lock and looks for an empty one.
    std::atomic<bool> metEmpty { false }, finite { true };
    SimulatedAudioThread audio (
        mc, [&] {
            // Both slots are visited under one hold of the audio lock. A swap that released the
            // lock halfway could be caught here with one slot empty.
            for (auto* s : { &slot, &other })
            {
                if (s->getCurrentEffect() == nullptr || s->isEmpty())
                    metEmpty = true;

                auto b = makeNoise (2, 256);
                renderBlock (*s, b);

                if (! allSamplesFiniteAndNormal (b))
                    finite = false;
            }
        },
        SimulatedAudioThread::locked());

    // The count must stay odd. After 500 swaps both effects would be home again, which looks the
    // same as a swap that does nothing.
    for (int i = 0; i < 501; ++i)
        SlotFX::swap (slot, other);

    audio.waitForBlocks (audio.getNumBlocks() + 2);
    audio.stop();

    EXPECT_FALSE (metEmpty.load());
    EXPECT_TRUE (finite.load());

    // An odd number of swaps: exchanged, with parents and types following the effects.
    EXPECT_EQ (slot.getCurrentEffect(), chorus);
    EXPECT_EQ (other.getCurrentEffect(), delay);
    EXPECT_EQ (chorus->getParentProcessor (false), &slot);
    EXPECT_EQ (delay->getParentProcessor (false), &other);
    // Loading a type already hosted keeps the instance. Had the slot still taken itself for a
    // "Delay", this call would have built a second chorus.
    EXPECT_TRUE (slot.loadEffect ("Chorus"));
    EXPECT_EQ (slot.getCurrentEffect(), chorus) << "the slot knows the type it hosts now";

    // Nothing was built or deleted by the swaps.
    pumpUntil ([] { return false; }, 50);
    // The predicate above never holds, so the loop was pumped until its time limit, giving any
    // deferred deletion the chance to run before these checks.
    EXPECT_NE (delayAlive.get(), nullptr);
    EXPECT_NE (chorusAlive.get(), nullptr);
}

TEST_F (SlotFXTest, SwapsWithTheMessageLoopRunningNeverShowTheAudioThreadAnEmptySlot)
{
    SlotFX other (&mc, "O");
    slot.prepareToPlay (44100.0, 256);
    other.prepareToPlay (44100.0, 256);
    ASSERT_TRUE (slot.loadEffect ("Delay"));
    ASSERT_TRUE (other.loadEffect ("Chorus"));
    auto* delay = slot.getCurrentEffect();
    juce::WeakReference<Processor> delayAlive (delay), chorusAlive (other.getCurrentEffect());
    // Clears what the set-up posted, so that the messages delivered in the loop below come from
    // the swaps.
    dispatchPendingMessages();

    std::atomic<bool> metEmpty { false };
    SimulatedAudioThread audio (
        mc, [&] {
            for (auto* s : { &slot, &other })
            {
                if (s->isEmpty())
                    metEmpty = true;

                auto b = makeNoise (2, 256);
                renderBlock (*s, b);
            }
        },
        SimulatedAudioThread::locked());

    // Every swap posts rebuild and change messages; the loop delivers them between swaps, so
    // their listeners run on the message thread while blocks render.
    const auto firstBlock = audio.getNumBlocks();
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    int swaps = 0;

    // Runs until 50 blocks have been rendered or five seconds have passed, but leaves only on an
    // even count. If the limit is met after swap 7, an eighth follows and both effects are home,
    // as the checks below expect.
    while ((audio.getNumBlocks() < firstBlock + 50 && juce::Time::getMillisecondCounter() < end) || swaps % 2 != 0)
    {
        SlotFX::swap (slot, other);
        ++swaps;
        dispatchPendingMessages();
    }

    audio.stop();
    EXPECT_FALSE (metEmpty.load());
    EXPECT_EQ (slot.getCurrentEffect(), delay) << swaps << " swaps";
    EXPECT_EQ (delay->getParentProcessor (false), &slot);
    EXPECT_NE (delayAlive.get(), nullptr);
    EXPECT_NE (chorusAlive.get(), nullptr);
}
