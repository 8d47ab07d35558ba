#pragma once

#include "PluginParameterAudioProcessor.h"
#include "core/EngineCapacities.h"
#include "core/controller/AudioProcessorDriver.h"
#include "core/controller/MainController.h"

namespace tovel
{

class ModulatorSynthChain;

/** The plug-in processor: at once the host-facing audio processor, the settings owner and the
    engine's main controller. It owns the module tree's root ("Master Chain").

    Threads: constructed and destroyed on the host's message thread; processBlock on the host's
    audio thread; state save and restore on the host's thread of choice.
*/
/** Holds the toolkit's message-manager lock while a processor is built and while it is torn down.
    A plug-in format may create or delete the processor on a host thread while the toolkit's own
    message thread runs the engine's timers; as the first base it is locked before anything else
    exists and released after everything else is gone. */
class MessageThreadExclusion
{
protected:
    MessageThreadExclusion() { acquire(); }
    ~MessageThreadExclusion() { release(); }

    /** [any thread] Waits for the message thread unless called on it (or already held). */
    void acquire()
    {
        if (lock == nullptr && ! juce::MessageManager::existsAndIsCurrentThread())
            lock = std::make_unique<juce::MessageManagerLock>();
    }

    void release() { lock.reset(); }

private:
    std::unique_ptr<juce::MessageManagerLock> lock;
};

class FrontendProcessor : private MessageThreadExclusion,
                          public PluginParameterAudioProcessor,
                          public AudioProcessorDriver,
                          public MainController
{
public:
    static constexpr int maxHostBlockSize = EngineCapacities::maxEngineBlockSize;
    static constexpr int masterChainVoices = EngineCapacities::maxVoices;

    /** Pool types, in the order the embedded data holds them. */
    enum class PoolType
    {
        AudioFiles = 0,
        Images,
        SampleMaps,
        MidiFiles
    };

    /** Builds the whole instrument from its embedded data (a null stream makes the pool be looked
        up on disk). The processor takes ownership of the streams. [message thread, under the
        message-manager lock] */
    FrontendProcessor (const juce::ValueTree& presetTree,
                       juce::InputStream* imageData,
                       juce::InputStream* audioData,
                       juce::InputStream* sampleMapData,
                       juce::InputStream* midiData,
                       const juce::ValueTree& externalFiles);

    ~FrontendProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void memoryWarningReceived() override {}
    void processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void setNonRealtime (bool isNonRealtime) noexcept override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    /** The "ControlData" tree in the toolkit's binary value-tree format. A chunk that is empty,
        larger than EngineCapacities::maxStateChunkBytes, unreadable, of another tree type or
        carrying more controls or modules than a state may is refused: the reason goes to the
        input report (and the overlay), and the current state is kept. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The "ControlData" tree itself (what getStateInformation writes); waits for a user preset
        load that is running on the loading thread. [any thread but the loading thread] */
    juce::ValueTree createControlData();

    /** Restores from a "ControlData" tree (what setStateInformation reads). Waits for a user
        preset load that is running on the loading thread and drops one still queued: the later
        of the two stays. [any thread but the loading thread] */
    void restoreControlData (const juce::ValueTree& v);

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    //==============================================================================
    ModulatorSynthChain* getMainSynthChain() override { return synthChain.get(); }
    const ModulatorSynthChain* getMainSynthChain() const override { return synthChain.get(); }

    /** [message thread] Editors call these when they open and close: UI timers run while one is
        open and stop 500 ms after the last closes. */
    void incActiveEditors() override;
    void decActiveEditors() override;
    int getNumActiveEditors() const noexcept { return numActiveEditors; }

    /** Tells suspendable modules and the pooled updater the wanted suspended state. */
    void propagateSuspendState();

    /** The pool streams' handling: restore the pool of the type from the stream (taking
        ownership), or from the named file of the pool's folder when the stream is null; a missing
        file posts overlay message 8 and leaves the pool empty. */
    void loadEmbeddedPool (juce::InputStream* stream, PoolType type, const juce::String& fileName);

    /** The stored program number (only remembered and saved). */
    int getStoredProgram() const noexcept { return currentProgram; }

    /** One host parameter per interface-script control marked as plug-in parameter (sliders,
        buttons, combo boxes, panels), interface processors in tree order, controls in content
        order. Part of construction; public for the tests that build content first. */
    void createHostParameters();

private:
    /** The one-shot timer that propagates the suspended state 500 ms after the last editor
        closed (and at start-up unless an editor opens). */
    struct SuspendUpdater : public juce::Timer
    {
        explicit SuspendUpdater (FrontendProcessor& p) : processor (p) {}

        void timerCallback() override
        {
            stopTimer();
            processor.propagateSuspendState();
        }

        bool shouldBeSuspended = false;
        FrontendProcessor& processor;
    };

    std::unique_ptr<ModulatorSynthChain> synthChain;
    SuspendUpdater suspendUpdater { *this };
    int numActiveEditors = 0;
    int currentProgram = 0;

    JUCE_DECLARE_NON_COPYABLE (FrontendProcessor)
};

} // namespace tovel
