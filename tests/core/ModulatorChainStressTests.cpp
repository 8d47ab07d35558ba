#include "core/modulation/Plotter.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestModulators.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using namespace tovel;
using namespace velmora::test;

// Bypass and monophonic switches on one thread while another renders blocks under the audio
// lock, as the engine block does. Run under ThreadSanitizer in CI.
TEST (ModulatorChainStress, TogglingBypassWhileRenderingIsSafe)
{
    TestMainController mc;
    TestModulationOwner owner (&mc, 16);

    ModChainSlotList slots;
    slots.addChain (&owner, "GainModulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    slots.addChain (&owner, "PitchModulation", BufferedModulatorChain::Normal, Modulation::PitchMode);
    slots.finalise();

    constexpr int blockSize = 256;
    juce::Array<Modulator*> toggled;
    juce::Array<EnvelopeModulator*> switchable;

    for (auto& entry : slots)
    {
        auto* chain = entry.getChain();
        const auto mode = chain->getMode();
        entry.setExpandToAudioRate (true);
        chain->setLive (true);

        auto* vs = new TestVoiceStartModulator (&mc, "vs", 16, mode, 0.5f);
        auto* tv = new TestTimeVariantModulator (&mc, "tv", mode, 0.25f);
        auto* env = new TestEnvelope (&mc, "env", 16, mode, 0.75f);

        for (auto* m : std::initializer_list<Modulator*> { vs, tv, env })
        {
            chain->getHandler()->add (m, nullptr);
            toggled.add (m);
        }

        switchable.add (env);

        const LockHelpers::ScopedEngineLock audioLock (&mc, LockHelpers::Type::AudioLock);
        entry.prepareToPlay (44100.0, blockSize);
    }

    std::atomic<bool> allFinite { true };
    int voice = 0;

    SimulatedAudioThread renderer (
        mc, [&] {
            for (auto& entry : slots)
            {
                entry.handleEvent (noteOn());
                entry.startVoice (voice);
                entry.calculateMonophonicValues (0, blockSize);

                for (int v = 0; v < 16; ++v)
                {
                    entry.calculateVoiceValues (v, 0, blockSize);
                    entry.expandVoiceValuesToAudioRate (v, 0, blockSize);

                    if (auto* values = entry.getCurrentValues())
                        for (int i = 0; i < blockSize; ++i)
                            if (! std::isfinite (values[i]))
                                allFinite.store (false);
                }

                entry.stopVoice (voice);
                entry.getChain()->isPlaying (voice);
                entry.resetVoice (voice);
            }

            voice = (voice + 1) % 16;
        },
        SimulatedAudioThread::locked());

    std::thread toggler ([&] {
        for (int round = 0; round < 2000; ++round)
        {
            auto* m = toggled[round % toggled.size()];
            m->setBypassed (! m->isBypassed());

            if (round % 7 == 0)
            {
                auto* env = switchable[round % switchable.size()];
                env->setAttribute (EnvelopeModulator::Monophonic, env->isMonophonic() ? 0.0f : 1.0f, juce::dontSendNotification);
            }
        }
    });

    toggler.join();

    // Let the renderer run at least a few blocks after the last change.
    renderer.waitForBlocks (renderer.getNumBlocks() + 3);
    renderer.stop();

    EXPECT_TRUE (allFinite.load());

    // The active lists match the final bypass and monophonic states.
    for (auto& entry : slots)
    {
        auto* chain = entry.getChain();
        const auto* handler = chain->getHandler();
        EXPECT_EQ (chain->getNumChildProcessors(), 3);

        for (auto* m : chain->getAllModulators())
        {
            EXPECT_EQ (handler->getActiveAllList().contains (m), ! m->isBypassed()) << m->getId();

            if (auto* env = dynamic_cast<EnvelopeModulator*> (m))
            {
                EXPECT_EQ (handler->getActiveMonophonicEnvelopeList().contains (env), ! env->isBypassed() && env->isMonophonic());
                EXPECT_EQ (handler->getActiveEnvelopeList().contains (env), ! env->isBypassed() && ! env->isMonophonic());
            }
        }
    }
}

// A display opens and closes on the message thread while a chain renders and feeds it under the
// audio lock: closed displays, detached first or not, are skipped; an open one gets values.
TEST (ModulatorChainStress, PlottersClosingWhileTheChainRendersAreSkipped)
{
    TestMainController mc;
    TestModulationOwner owner (&mc, 4);

    ModChainSlotList slots;
    slots.addChain (&owner, "GainModulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    slots.finalise();

    constexpr int blockSize = 64;
    auto& entry = slots[0];
    auto* chain = entry.getChain();
    chain->getHandler()->add (new TestEnvelope (&mc, "env", 4, Modulation::GainMode, 0.5f), nullptr);

    {
        const LockHelpers::ScopedEngineLock audioLock (&mc, LockHelpers::Type::AudioLock);
        entry.prepareToPlay (44100.0, blockSize);
    }

    SimulatedAudioThread renderer (
        mc, [&] {
            entry.startVoice (1);
            entry.calculateVoiceValues (1, 0, blockSize);
        },
        SimulatedAudioThread::locked());

    for (int round = 0; round < 300; ++round)
    {
        auto plotter = std::make_unique<Plotter> (256);
        chain->setPlotter (plotter.get());
        renderer.waitForBlocks (renderer.getNumBlocks() + 1);

        // Closing as the modulation-panel does (detach, then delete) or as any component goes.
        if (round % 2 == 0)
            chain->setPlotter (nullptr);

        plotter.reset();
    }

    EXPECT_EQ (chain->getPlotter(), nullptr);

    Plotter open (256);
    chain->setPlotter (&open);
    const int seen = renderer.getNumBlocks();
    renderer.waitForBlocks (seen + 3);
    renderer.stop();
    EXPECT_GT (open.getNumReady(), 0);
}

// One display moves between two rendering chains and to a modulator that is then removed, as a
// panel switches the modulation it shows: only the last one holds it, the one removed first
// leaves no link behind, and the display keeps getting values where it ends up.
TEST (ModulatorChainStress, APlotterMovesBetweenModulationsAndOutlivesOne)
{
    TestMainController mc;
    TestModulationOwner owner (&mc, 4);

    ModChainSlotList slots;
    slots.addChain (&owner, "GainModulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    slots.addChain (&owner, "PitchModulation", BufferedModulatorChain::Normal, Modulation::PitchMode);
    slots.finalise();

    constexpr int blockSize = 64;

    for (auto& entry : slots)
    {
        entry.getChain()->setLive (true); // modulators come and go while it renders
        entry.getChain()->getHandler()->add (new TestEnvelope (&mc, "env", 4, entry.getChain()->getMode(), 0.5f), nullptr);
    }

    {
        const LockHelpers::ScopedEngineLock audioLock (&mc, LockHelpers::Type::AudioLock);

        for (auto& entry : slots)
            entry.prepareToPlay (44100.0, blockSize);
    }

    SimulatedAudioThread renderer (
        mc, [&] {
            for (auto& entry : slots)
            {
                entry.startVoice (1);
                entry.calculateVoiceValues (1, 0, blockSize);
            }
        },
        SimulatedAudioThread::locked());

    auto* a = slots[0].getChain();
    auto* b = slots[1].getChain();

    for (int round = 0; round < 100; ++round)
    {
        auto plotter = std::make_unique<Plotter> (256);
        a->setPlotter (plotter.get());
        renderer.waitForBlocks (renderer.getNumBlocks() + 1);

        b->setPlotter (plotter.get());
        ASSERT_EQ (a->getPlotter(), nullptr) << round;
        ASSERT_EQ (b->getPlotter(), plotter.get()) << round;
        renderer.waitForBlocks (renderer.getNumBlocks() + 1);

        // Shown for a modulator that goes before the display does.
        auto* removed = new TestEnvelope (&mc, "removed", 4, Modulation::GainMode, 0.5f);
        a->getHandler()->add (removed, nullptr);
        removed->setPlotter (plotter.get());
        ASSERT_EQ (b->getPlotter(), nullptr) << round;
        a->getHandler()->remove (removed, true);

        if (round % 2 == 0)
            plotter.reset();
        else
            b->setPlotter (plotter.get());

        renderer.waitForBlocks (renderer.getNumBlocks() + 1);
    }

    Plotter open (256);
    a->setPlotter (&open);
    b->setPlotter (&open);
    renderer.waitForBlocks (renderer.getNumBlocks() + 3);
    renderer.stop();
    EXPECT_EQ (a->getPlotter(), nullptr);
    EXPECT_GT (open.getNumReady(), 0);
}
