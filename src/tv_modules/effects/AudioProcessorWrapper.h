#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "tools/SpinReadWriteLock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tovel
{

/** "Plugin Wrapper": a master effect meant to host a juce::AudioProcessor, blending its output
    with the input through the "Wet Amount" chain. Nothing in the engine creates a processor from
    the stored id, so in practice it keeps and saves that id, passes audio unchanged and reports
    0 for every attribute; old presets that use it load and sound as before.

    Every access to the hosted processor takes the wrapper lock: attributes, saving and
    processing its read role (the toolkit's parameters take values from any thread), preparation,
    restoring and replacing the processor its write role. The audio thread only tries: a block
    that meets a writer passes the audio dry.
*/
class AudioProcessorWrapper : public MasterEffectProcessor
{
public:
    /** [message or loading thread] may allocate. */
    AudioProcessorWrapper (MainController* mc, const juce::String& id);
    ~AudioProcessorWrapper() override;

    const juce::Identifier getTypeId() const override { return "AudioProcessorWrapper"; }
    juce::String getName() const override { return "Plugin Wrapper"; }
    juce::String getDescription() const override { return "deprecated"; }

    /** The hosted processor's parameter value, 0 without one. [any thread] takes the lock. */
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    /** True while a hosted processor reports a tail. [any thread] takes the lock. */
    bool hasTail() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The id of the processor this wrapper stands for ("unused" until a preset names one). */
    juce::String getProcessorId() const { return processorId; }

    /** Hosts a processor (prepared at once when a sample rate is known); none removes it. The
        old one is deleted outside the lock. [message thread] takes the lock, may allocate. */
    void setHostedProcessor (std::unique_ptr<juce::AudioProcessor> newProcessor);

private:
    juce::AudioProcessorParameter* getHostedParameter (int index) const;

    mutable SpinReadWriteLock wrapperLock;
    std::unique_ptr<juce::AudioProcessor> hostedProcessor;
    juce::String processorId = "unused";
    juce::AudioSampleBuffer wetValues { 1, 0 };
    juce::AudioSampleBuffer processingBuffer;
    juce::MidiBuffer emptyMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorWrapper)
};

} // namespace tovel
