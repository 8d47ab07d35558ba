/*
 * Changes effect and MIDI processor chains on the test thread while a simulated audio thread
 * renders through them. Each test adds processors in a loop, removes the surplus, and lets the
 * audio thread run ten more blocks before it ends. The final child count shows that no add or
 * remove was lost. The inner scope ends the audio thread before that count is read.
 */
#include "support/SimulatedAudioThread.h"
#include "support/TestEffects.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
// A small MIDI processor that touches the data it is given. It raises the transpose amount of each
// event by one and, as a preprocessor, adds a note to the buffer.
struct PassThroughMidiProcessor : public MidiProcessor
{
    PassThroughMidiProcessor (MainController* mc, const juce::String& id, bool preprocessor)
        : MidiProcessor (mc, id), preprocessor (preprocessor) {}

    const juce::Identifier getTypeId() const override { return "PassThrough"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    juce::String getDescription() const override { return "pass"; }
    bool isBufferPreprocessor() const override { return preprocessor; }
    void processEvent (TovelEvent& e) override { e.setTransposeAmount (e.getTransposeAmount() + 1); }

    void preprocessBuffer (TovelEventBuffer& b, int) override
    {
        TovelEvent e (TovelEvent::Type::NoteOn, 1, 60, 100);
        // Time stamp 9 lies before the test's own event at 20, so the insertion has to move an
        // existing event.
        e.setTimeStamp (9);
        b.insertSorted (e);
    }

    const bool preprocessor;
};
} // namespace

TEST (ChainConcurrencyTest, EffectsComeAndGoWhileTheAudioThreadRenders)
{
    TestMainController mc;
    TestSoundGenerator synth (&mc);
    auto& chain = *synth.effectChain;
    chain.prepareToPlay (48000.0, 256);
    chain.setLive (true);

    {
        // Declared before the audio thread object and so destroyed after it; the callback holds
        // references to both buffers.
        juce::AudioSampleBuffer output (2, 256), voice (2, 256);

        SimulatedAudioThread audio (
            mc, [&] {
                output.clear();

                for (auto* fx : chain.getVoiceEffects())
                    fx->renderVoice (0, voice, 0, 256);

                for (auto* fx : chain.getMonophonicEffects())
                    fx->renderNextBlock (output, 0, 256);

                chain.renderMasterEffects (output);
            },
            SimulatedAudioThread::locked());

        for (int i = 0; i < 60; ++i)
        {
            auto* master = new GainMasterEffect (&mc, "master" + juce::String (i));
            chain.getHandler()->add (master, nullptr);
            chain.getHandler()->add (new GainVoiceEffect (&mc, "voice" + juce::String (i)), nullptr);
            chain.getHandler()->add (new GainMonoEffect (&mc, "mono" + juce::String (i)), nullptr);

            // The new master effect is used only before the removals below, which might pick it.
            master->setBypassed (i % 2 == 0);
            chain.getHandler()->moveProcessor (master, -1);

            if (i % 4 == 3)
                chain.killMasterEffects();

            if (chain.getMasterEffects().size() > 2)
                chain.getHandler()->remove (chain.getMasterEffects().getFirst(), true);

            // Two rounds bring six children. From then on each round adds three and may drop one
            // master effect above, so at least eight remain and the loop always ends at six.
            while (chain.getNumChildProcessors() > 6)
                chain.getHandler()->remove (chain.getChildProcessor (0), true);
        }

        audio.waitForBlocks (10);
    }

    EXPECT_EQ (chain.getNumChildProcessors(), 6);
}

TEST (ChainConcurrencyTest, MidiProcessorsComeAndGoWhileTheAudioThreadRuns)
{
    TestMainController mc;
    TestSoundGenerator synth (&mc);
    auto& chain = *synth.midiChain;
    chain.prepareToPlay (48000.0, 256);
    chain.setLive (true);

    {
        TovelEventBuffer buffer;

        SimulatedAudioThread audio (
            mc, [&] {
                // Cleared each block, so notes inserted by preprocessors don't pile up.
                buffer.clear();
                TovelEvent e (TovelEvent::Type::NoteOn, 1, 64, 100);
                e.setTimeStamp (20);
                buffer.insertSorted (e);
                chain.processEventBuffer (buffer, 256);
            },
            SimulatedAudioThread::locked());

        for (int i = 0; i < 100; ++i)
        {
            auto* p = new PassThroughMidiProcessor (&mc, "p" + juce::String (i), i % 3 == 0);
            chain.getHandler()->add (p, nullptr);

            // At most five children exist here, so i % 4 is a valid index, and it moves the
            // removal through different positions of the chain.
            while (chain.getNumChildProcessors() > 4)
                chain.getHandler()->remove (chain.getChildProcessor (i % 4), true);
        }

        audio.waitForBlocks (10);
    }

    EXPECT_EQ (chain.getNumChildProcessors(), 4);
}
