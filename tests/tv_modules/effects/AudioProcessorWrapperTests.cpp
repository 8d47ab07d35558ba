/*
 * Checks an AudioProcessorWrapper both empty and with a processor inside it. The empty wrapper
 * goes through export and restore of its value tree, attribute access, and rendering across
 * several setups, where audio must come out bit for bit. HalvingProcessor is then handed to a
 * prepared wrapper, and its prepare count, gain and restored string show which calls reached it.
 * The tests keep a raw pointer to that processor after giving up ownership, so it is valid only
 * while the wrapper holds the same object.
 */
#include "support/AllocationGuard.h"
#include "support/EffectRendering.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TestMainController.h"
#include "tv_modules/effects/AudioProcessorWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A hosted processor with one gain parameter and its gain as its state. */
struct HalvingProcessor : public juce::AudioProcessor
{
    // addParameter hands the parameter to the processor, which deletes it; gain is only a view of
    // it. The range is 0 to 1, so normalised and real values are equal and the tests can compare
    // either.
    HalvingProcessor() { addParameter (gain = new juce::AudioParameterFloat ("gain", "Gain", 0.0f, 1.0f, 0.5f)); }

    const juce::String getName() const override { return "halving"; }
    void prepareToPlay (double, int) override { ++numPrepares; }
    void releaseResources() override {}
    void processBlock (juce::AudioSampleBuffer& b, juce::MidiBuffer&) override { b.applyGain (gain->get()); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& m) override { m.append ("g", 1); }
    // The block carries a size and no terminating zero, so the length has to be passed on to the
    // string conversion.
    void setStateInformation (const void* data, int size) override { restored = juce::String::fromUTF8 ((const char*) data, size); }

    juce::AudioParameterFloat* gain;
    int numPrepares = 0;
    juce::String restored;
};
} // namespace

TEST (AudioProcessorWrapper, KeepsAnyProcessorIdAndWritesNoDataWithoutAHostedProcessor)
{
    TestMainController mc;

    // The ids cover plain text, text outside ASCII, an empty id and characters that XML would have
    // to escape. Each must come back unchanged although no processor answers to it.
    for (const juce::String id : { "unused", "Some Plugin \xe2\x9c\x93 v2", "", "<&\"'>" })
    {
        AudioProcessorWrapper source (&mc, "wrapper");
        auto tree = source.exportAsValueTree();
        EXPECT_EQ (tree.getProperty ("AudioProcessorId").toString(), "unused");
        tree.setProperty ("AudioProcessorId", id, nullptr);

        AudioProcessorWrapper restored (&mc, "wrapper");
        restored.restoreFromValueTree (tree);
        const auto again = restored.exportAsValueTree();
        EXPECT_EQ (again.getProperty ("AudioProcessorId").toString(), id);
        EXPECT_FALSE (again.hasProperty ("AudioProcessorData"));
    }

    AudioProcessorWrapper source (&mc, "wrapper");
    auto tree = source.exportAsValueTree();
    // A tree without the property is a different case from one holding an empty id: here the id
    // falls back to "unused", while the empty id above is kept.
    tree.removeProperty ("AudioProcessorId", nullptr);
    AudioProcessorWrapper restored (&mc, "wrapper");
    restored.restoreFromValueTree (tree);
    EXPECT_EQ (restored.getProcessorId(), "unused");
    EXPECT_EQ (restored.getChildProcessor (0)->getId(), "Wet Amount");
}

TEST (AudioProcessorWrapper, AttributesReadZeroWhateverIsSet)
{
    TestMainController mc;
    AudioProcessorWrapper fx (&mc, "wrapper");

    // The last value, 1.0e-40, is below the smallest normal float, so the list covers subnormal
    // input besides NaN, infinity and large numbers.
    for (const float value : { 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e9f, -1.0e9f, 1.0e-40f })
    {
        // With nothing hosted no index has a parameter behind it, so -1 and 100 must behave just
        // like 0 and 1.
        for (const int index : { -1, 0, 1, 100 })
        {
            fx.setAttribute (index, value, juce::dontSendNotification);
            EXPECT_EQ (fx.getAttribute (index), 0.0f);
            EXPECT_EQ (fx.getDefaultValue (index), 0.0f);
        }
    }
}

class AudioProcessorWrapperRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (AudioProcessorWrapperRender, PassesAudioUnchangedWithoutAllocating)
{
    const auto setup = GetParam();
    TestMainController mc;
    AudioProcessorWrapper fx (&mc, "wrapper");
    fx.prepareToPlay (setup.sampleRate, setup.blockSize);

    auto block = makeNoise (2, setup.blockSize, 3);
    const auto input = block;

    {
        // The noise and its copy are made before the guard starts, because their own allocations
        // would be counted.
        AllocationGuard guard;

        // The same buffer is rendered in place four times, so each pass takes the previous output
        // as input and a small gain error would build up.
        for (int i = 0; i < 4; ++i)
        {
            renderBlock (fx, block);
            dispatchPendingMessages();
        }

        if (AllocationGuard::isSupported())
        {
            EXPECT_EQ (guard.getNumAllocations(), 0);
            EXPECT_EQ (guard.getNumLockWaits(), 0);
        }
    }

    // Compared for exact equality: an empty wrapper may not even round a sample.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < setup.blockSize; ++i)
            ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));
}

INSTANTIATE_TEST_SUITE_P (Setups, AudioProcessorWrapperRender, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());

TEST (AudioProcessorWrapper, AHostedProcessorIsPreparedProcessesAndSavesItsState)
{
    TestMainController mc;
    AudioProcessorWrapper fx (&mc, "wrapper");
    fx.prepareToPlay (44100.0, 256);

    auto owned = std::make_unique<HalvingProcessor>();
    auto* hosted = owned.get();
    // The wrapper was prepared before it got the processor, so it has to prepare the newcomer
    // itself, and exactly once.
    fx.setHostedProcessor (std::move (owned));
    EXPECT_EQ (hosted->numPrepares, 1);

    EXPECT_FLOAT_EQ (fx.getAttribute (0), 0.5f);
    EXPECT_FLOAT_EQ (fx.getDefaultValue (0), 0.5f);
    fx.setAttribute (0, 0.25f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (hosted->gain->get(), 0.25f);
    fx.setAttribute (0, std::numeric_limits<float>::quiet_NaN(), juce::dontSendNotification);
    EXPECT_TRUE (std::isfinite (fx.getAttribute (0)));
    // The NaN check above only asks for a finite value, whatever it is. Setting 0.5 again gives
    // the render below a known gain.
    fx.setAttribute (0, 0.5f, juce::dontSendNotification);

    auto block = makeNoise (2, 256, 4);
    const auto input = block;
    renderBlock (fx, block);

    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ (block.getSample (1, i), 0.5f * input.getSample (1, i));

    const auto tree = fx.exportAsValueTree();
    ASSERT_TRUE (tree.hasProperty ("AudioProcessorData"));
    // The tree goes back into the same wrapper, and hosted is read afterwards, so the restore must
    // reach the existing processor and not replace it.
    fx.restoreFromValueTree (tree);
    EXPECT_EQ (hosted->restored, "g");
}
