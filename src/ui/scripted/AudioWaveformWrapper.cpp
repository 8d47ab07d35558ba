/*
 * Picks a display widget once, in the constructor, from what the script waveform is connected to,
 * then feeds it properties, sounds and playback positions. With a sampler, SamplerListener hears
 * both the sampler and its sample map, and setShownIndex() decides which of the two may change the
 * shown sound. With an audio-sample module, selections travel back to the module through
 * areaRangeChanged() while the timer keeps the playback position in step. The property and timer
 * code looks its widget up by cast at each call, so a setting meant for another kind of display
 * has no effect.
 */
#include "ui/scripted/AudioWaveformWrapper.h"

#include "resources/AudioSampleProcessor.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/ModulatorSamplerVoice.h"
#include "scripting/api/ScriptingComplexData.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/widgets/AudioSampleBufferComponent.h"
#include "ui/widgets/SamplerSoundWaveform.h"
#include "ui/widgets/ScriptAudioFileBufferComponent.h"

namespace tovel
{

using AudioWaveformWrapper = ScriptCreatedComponentWrappers::AudioWaveformWrapper;
using ScriptAudioWaveform = ScriptingApi::Content::ScriptAudioWaveform;

namespace
{
/** The sound of the voice the sampler started last (null when that voice plays nothing). */
ModulatorSamplerSound* waveformLastStartedSound (ModulatorSampler& sampler)
{
    // A sampler that has started no voice yet ends as null here too, because dynamic_cast passes
    // null through.
    auto* voice = dynamic_cast<ModulatorSamplerVoice*> (sampler.getLastStartedVoice());
    return voice != nullptr ? voice->getCurrentlyPlayingSamplerSound() : nullptr;
}

// With 4 sounds, indices 0 to 3 are looked up, while -1 and 4 give null. Callers hand that null on
// to the display as it is.
ModulatorSamplerSound* waveformSoundAt (ModulatorSampler& sampler, int index)
{
    return juce::isPositiveAndBelow (index, sampler.getNumSounds()) ? dynamic_cast<ModulatorSamplerSound*> (sampler.getSound (index).get()) : nullptr;
}
} // namespace

//==============================================================================
AudioWaveformWrapper::SamplerListener::SamplerListener (ModulatorSampler* s, SamplerSoundWaveform* d) : sampler (s), display (d)
{
    if (s == nullptr)
        return;

    if (auto* map = s->getSampleMap())
    {
        sampleMap = map;
        map->addListener (this);
    }

    s->addChangeListener (this);

    // Taken, not shown yet: the display shows it at the sampler's next change.
    if (sampler.get() != nullptr && s->getLastStartedVoice() != nullptr)
        currentSound = waveformLastStartedSound (*s);
}

AudioWaveformWrapper::SamplerListener::~SamplerListener()
{
    // Sampler and map are held weakly because either may be deleted before this listener. A dead
    // reference reads as null and needs no deregistration.
    if (auto* map = sampleMap.get())
        map->removeListener (this);

    if (auto* s = sampler.get())
        s->removeChangeListener (this);

    currentSound = nullptr;
}

ModulatorSamplerSound* AudioWaveformWrapper::SamplerListener::getCurrentSound() const noexcept
{
    return dynamic_cast<ModulatorSamplerSound*> (currentSound.get());
}

// -1 hands the display to the voice started last. Any other index pins it, and
// changeListenerCallback() then ignores the sampler's messages.
void AudioWaveformWrapper::SamplerListener::setShownIndex (int index) noexcept
{
    shownIndex = index;
    followPlaying = index == -1;
}

void AudioWaveformWrapper::SamplerListener::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr || ! followPlaying || s->getLastStartedVoice() == nullptr)
        return;

    auto* sound = waveformLastStartedSound (*s);

    // Messages that find the same sound are dropped. A last voice that plays nothing gives null,
    // which differs from a held sound and so reaches the display as well.
    if (sound != currentSound.get())
    {
        currentSound = sound;

        if (auto* d = display.getComponent())
            d->setSoundToDisplay (sound);
    }
}

void AudioWaveformWrapper::SamplerListener::refreshShownSound()
{
    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr || shownIndex == -1)
        return;

    // Looked up again although the index is the same, because a replaced map can hold another
    // sound there. If the map shrinks from 10 sounds to 4, a pinned index 6 now yields null.
    auto* sound = waveformSoundAt (*s, shownIndex);
    currentSound = sound;

    if (auto* d = display.getComponent())
        d->setSoundToDisplay (sound);
}

//==============================================================================
AudioWaveformWrapper::AudioWaveformWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto* wf = getWaveform();

    if (wf == nullptr)
        return;

    const auto name = wf->getName().toString();
    auto* connected = wf->getConnectedProcessor();

    // The sampler test comes first, so a connected sampler wins over a script audio file. The last
    // branch also takes a waveform without any connection, where connected is null.
    if (auto* sampler = dynamic_cast<ModulatorSampler*> (connected))
    {
        auto display = std::make_unique<SamplerSoundWaveform>();
        display->setName (name);
        display->setIsOnInterface (true);
        // The listener needs the raw pointer before setWidget() takes the ownership. It keeps it
        // as a SafePointer, so a deleted display reads as null.
        samplerListener = std::make_unique<SamplerListener> (sampler, display.get());
        setWidget (std::move (display));
    }
    else if (auto* file = wf->getScriptAudioFile())
    {
        audioFile = file;
        auto display = std::make_unique<ScriptAudioFileBufferComponent> (file);
        display->setName (name);
        setWidget (std::move (display));
    }
    else
    {
        auto display = std::make_unique<AudioSampleProcessorBufferComponent> (connected);
        display->setName (name);
        display->addAreaListener (this);
        display->reloadFromModule();
        setWidget (std::move (display));
    }

    // Has to follow setWidget(): applyProperty() finds its display through getComponent() and
    // returns early without one.
    applyStoredProperties();
}

AudioWaveformWrapper::~AudioWaveformWrapper()
{
    // Deregisters from the sampler and its map first, so no sound change arrives while the rest is
    // taken down.
    samplerListener.reset();
    audioFile = nullptr;
    stopTimer();

    if (auto* display = dynamic_cast<AudioDisplayComponent*> (getComponent()))
        display->removeAreaListener (this);
}

ScriptAudioWaveform* AudioWaveformWrapper::getWaveform() const noexcept
{
    return dynamic_cast<ScriptAudioWaveform*> (getScriptComponent());
}

void AudioWaveformWrapper::applyProperty (int index, const juce::var& value)
{
    applyCommonProperty (index);

    auto* display = dynamic_cast<AudioDisplayComponent*> (getComponent());
    auto* wf = getWaveform();

    if (display == nullptr || wf == nullptr)
        return;

    using SC = ScriptingApi::Content::ScriptComponent;

    switch (index)
    {
        // Visibility and itemColour3 both switch the position timer, and the one applied last
        // wins: visible = true starts it, a later itemColour3 of 0 stops it again.
        case SC::visible:
        case ScriptAudioWaveform::itemColour3:
        {
            // A colour counts as on unless it is 0.
            const bool on = value.isString() ? colourFromVar (value) != 0 : (bool) value;

            if (on)
                startTimer (positionTimerInterval);
            else
                stopTimer();

            break;
        }
        case SC::enabled:
            // A display may have no areas yet, and then there is no area 0 to switch.
            if (display->getNumSampleAreas() > 0)
                display->getSampleArea (0)->setActive ((bool) value);

            break;
        case SC::bgColour:
        case SC::itemColour:
        case SC::itemColour2:
        case SC::textColour:
        {
            // The four colours are read again from the stored properties, not from value, so a
            // change to one sends the whole set. The background goes to the display itself, the
            // other three to its thumbnail under the ids 1 to 3.
            auto& thumbnail = display->getThumbnail();
            display->setColour (0, juce::Colour (colourFromVar (wf->getScriptObjectPropertyAt (SC::bgColour))));
            thumbnail.setColour (1, juce::Colour (colourFromVar (wf->getScriptObjectPropertyAt (SC::itemColour))));
            thumbnail.setColour (2, juce::Colour (colourFromVar (wf->getScriptObjectPropertyAt (SC::itemColour2))));
            thumbnail.setColour (3, juce::Colour (colourFromVar (wf->getScriptObjectPropertyAt (SC::textColour))));
            display->repaint();
            thumbnail.repaint();
            break;
        }
        case ScriptAudioWaveform::opaque: display->setOpaque ((bool) value); break;
        case ScriptAudioWaveform::showLines:
            display->getThumbnail().setDrawHorizontalLines ((bool) value);
            display->getThumbnail().repaint();
            break;
        case ScriptAudioWaveform::sampleIndex: applySampleIndex ((int) value); break;
        // Only an audio-sample display is reconnected here. The kind of widget stays the one
        // chosen in the constructor, whatever the new processor is.
        case SC::processorId:
            if (auto* asp = dynamic_cast<AudioSampleProcessorBufferComponent*> (display))
                asp->connectToModule (wf->getConnectedProcessor());

            break;
        case ScriptAudioWaveform::showFileName:
            if (auto* asp = dynamic_cast<AudioSampleProcessorBufferComponent*> (display))
            {
                asp->setShowFileName ((bool) value);
                asp->repaint();
            }

            break;
        default: break;
    }
}

void AudioWaveformWrapper::applySampleIndex (int index)
{
    auto* display = dynamic_cast<SamplerSoundWaveform*> (getComponent());
    auto* wf = getWaveform();
    auto* sampler = wf != nullptr ? dynamic_cast<ModulatorSampler*> (wf->getConnectedProcessor()) : nullptr;

    if (display == nullptr || sampler == nullptr || samplerListener == nullptr)
        return;

    // The listener learns the index even when the display needs no new sound, so that a later map
    // change refreshes the right one.
    samplerListener->setShownIndex (index);

    if (index != -1 && index != lastSampleIndex)
    {
        display->setSoundToDisplay (waveformSoundAt (*sampler, index));
        lastSampleIndex = index;
    }
}

// Only the audio-sample display registers this object as its area listener. With a single area,
// index 0 is the only one that passes the check.
void AudioWaveformWrapper::areaRangeChanged (AudioDisplayComponent* display, int areaIndex)
{
    auto* wf = getWaveform();
    auto* asp = wf != nullptr ? dynamic_cast<AudioSampleProcessor*> (wf->getConnectedProcessor()) : nullptr;

    if (asp == nullptr || display == nullptr || ! juce::isPositiveAndBelow (areaIndex, display->getNumSampleAreas()))
        return;

    asp->setRange (display->getSampleArea (areaIndex)->getSampleRange());
}

void AudioWaveformWrapper::timerCallback()
{
    // For the sampler and script file displays the cast gives null, so a running timer does
    // nothing there.
    if (auto* display = dynamic_cast<AudioSampleProcessorBufferComponent*> (getComponent()))
        display->syncPlaybackPosition();
}

} // namespace tovel
