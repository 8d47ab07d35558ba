#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/processors/ScriptModule.h"
#include "tools/VariantBuffer.h"

#include <array>

namespace tovel
{

/** A scriptable audio effect: processBlock (channels) changes the connected channels in place,
    or the active network processes the buffer.

    [audio thread] The render calls only try the script lock: while the scripting thread has the
    engine the block passes unchanged. After processBlock threw, the audio passes unchanged until
    another callback succeeds or the script is recompiled.
*/
class JavascriptMasterEffect : public ScriptModule<MasterEffectProcessor>
{
public:
    enum Callback
    {
        onInit = 0,
        prepareToPlayCallback,
        processBlock,
        onControl,
        numCallbacks
    };

    static constexpr int maxChannels = 16;

    /** [message or loading thread] May allocate. */
    JavascriptMasterEffect (MainController* mc, const juce::String& id);
    ~JavascriptMasterEffect() override;

    const juce::Identifier getTypeId() const override { return "ScriptFX"; }
    juce::String getName() const override { return "Script FX"; }
    juce::String getDescription() const override { return "A scriptable audio effect."; }

    /** [scripting thread] Content, Engine, Console, Libraries, Buffer. */
    void registerApiClasses() override;
    int getControlCallbackIndex() const override { return onControl; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }
    bool hasTail() const override { return false; }

    /** [message thread] Rebuilds the channels array from the connected source channels. */
    void connectionChanged() override;
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) override;
    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** The processBlock argument: one buffer per connected channel, in channel order. */
    const juce::var& getChannelsValue() const noexcept { return channels; }
    int getNumConnectedChannels() const noexcept { return numChannelIndexes; }

private:
    /** [audio thread] processBlock on the channels value, when it may run. */
    void runProcessBlock (juce::AudioSampleBuffer& buffer, int numSamples);

    std::array<juce::VariantBuffer::Ptr, maxChannels> channelBuffers;
    std::array<int, maxChannels> channelIndexes {};
    int numChannelIndexes = 0;
    juce::var channels;
    juce::SpinLock channelsLock;
    TovelEventBuffer noEvents;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    juce::ReferenceCountedObjectPtr<juce::VariantBuffer::Factory> bufferFactory;
};

} // namespace tovel
