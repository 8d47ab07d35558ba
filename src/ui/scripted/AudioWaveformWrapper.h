#pragma once

#include "sampler/SampleMap.h"
#include "tools/SafeChangeBroadcaster.h"
#include "ui/scripted/ScriptCreatedComponentWrappers.h"
#include "ui/widgets/AudioDisplayComponent.h"

namespace tovel
{

class ModulatorSampler;
class ModulatorSamplerSound;
class SamplerSoundWaveform;

namespace ScriptingObjects
{
class ScriptAudioFile;
}

/** A script audio waveform, shown by what it is connected to: one sound of a sampler, a script
    audio file, or the file of an audio-sample module (whose range a selection sets at once and
    whose playback position a 50 ms timer follows). The kind is chosen once. [message thread] */
class ScriptCreatedComponentWrappers::AudioWaveformWrapper : public ScriptCreatedComponentWrapper,
                                                             public AudioDisplayComponent::Listener,
                                                             public juce::Timer
{
public:
    static constexpr int positionTimerInterval = 50;

    /** Follows the sampler and its map: the sound of the voice started last, or the sound at a
        pinned index. A sampler or map that is gone does nothing. */
    class SamplerListener : public SafeChangeListener,
                            public SampleMap::Listener
    {
    public:
        SamplerListener (ModulatorSampler* sampler, SamplerSoundWaveform* display);
        ~SamplerListener() override;

        void changeListenerCallback (SafeChangeBroadcaster* b) override;

        void onMapReplaced (PoolHelpers::Reference) override { refreshShownSound(); }
        void onSampleCountChanged() override { refreshShownSound(); }

        void setShownIndex (int index) noexcept;

        ModulatorSamplerSound* getCurrentSound() const noexcept;

    private:
        void refreshShownSound();

        int shownIndex = -1;
        bool followPlaying = true;
        juce::WeakReference<Processor> sampler;
        juce::WeakReference<SampleMap> sampleMap;
        juce::Component::SafePointer<SamplerSoundWaveform> display;
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> currentSound;
    };

    AudioWaveformWrapper (ScriptContentComponent& content, int index);
    ~AudioWaveformWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;

    /** A selection in an audio-sample module's display becomes the module's range. */
    void areaRangeChanged (AudioDisplayComponent* display, int areaIndex) override;

    void timerCallback() override;

    SamplerListener* getSamplerListener() const noexcept { return samplerListener.get(); }

private:
    ScriptingApi::Content::ScriptAudioWaveform* getWaveform() const noexcept;
    void applySampleIndex (int index);

    std::unique_ptr<SamplerListener> samplerListener;
    int lastSampleIndex = -1;
    juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptAudioFile> audioFile;
};

} // namespace tovel
