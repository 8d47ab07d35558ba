#include "core/controller/AudioProcessorDriver.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace
{
/** A device that only names its output channels. */
struct ApdNamedOutputs : public juce::AudioIODevice
{
    // The other overrides return fixed or empty values because juce::AudioIODevice declares them
    // pure virtual; the pair labels are expected to follow from these names.
    explicit ApdNamedOutputs (juce::StringArray names) : AudioIODevice ("Named", "Test"), outputs (std::move (names)) {}

    juce::StringArray getOutputChannelNames() override { return outputs; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return false; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    juce::StringArray outputs;
};
} // namespace

TEST (AudioProcessorDriver, ChannelPairsSplitAfterTheCommonWords)
{
    struct Case
    {
        juce::StringArray names;
        juce::StringArray pairs;
    };

    // Names are trimmed and compared word by word, ignoring case, with the first name's spelling
    // kept. Comparing characters would shorten "In 11" and "In 12" to "In 11 + 2". Equal names
    // still keep their last word, so "A" twice gives "A + A", and an odd last channel stands
    // alone.
    const Case cases[] = {
        { { "Output 1", "Output 2" }, { "Output 1 + 2" } },
        { { "In 11", "In 12" }, { "In 11 + 12" } },
        { { "output 3", "OUTPUT 4" }, { "output 3 + 4" } },
        { { "Left", "Right" }, { "Left + Right" } },
        { { " Main L ", " Main R " }, { "Main L + R" } },
        { { "Out 1", "Out 2", "  Out 3  " }, { "Out 1 + 2", "Out 3" } },
        { { "A", "A" }, { "A + A" } },
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        ApdNamedOutputs device (c.names);
        EXPECT_EQ (AudioProcessorDriver::getChannelPairs (&device), c.pairs) << c.names.joinIntoString ("|");
    }

    // Without a device the list must be empty.
    EXPECT_TRUE (AudioProcessorDriver::getChannelPairs (nullptr).isEmpty());
}

TEST (AudioProcessorDriver, NoDeviceManagerNoMidiInputs)
{
    AudioProcessorDriver driver;
    // The driver has nowhere to read MIDI inputs from in this state, so the bit set must have no
    // bit set.
    ASSERT_EQ (driver.getDeviceManager(), nullptr);
    EXPECT_TRUE (driver.getMidiInputState().isZero());
}
