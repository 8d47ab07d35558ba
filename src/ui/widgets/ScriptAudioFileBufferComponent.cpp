#include "ui/widgets/ScriptAudioFileBufferComponent.h"

namespace tovel
{

ScriptAudioFileBufferComponent::UpdateHandler::UpdateHandler (ScriptAudioFileBufferComponent& display, ScriptingObjects::ScriptAudioFile* file)
    : parent (display),
      audioFile (file)
{
    parent.addAreaListener (this);

    if (audioFile != nullptr)
        audioFile->addListener (this);
}

ScriptAudioFileBufferComponent::UpdateHandler::~UpdateHandler()
{
    parent.removeAreaListener (this);

    if (audioFile != nullptr)
        audioFile->removeListener (this);
}

void ScriptAudioFileBufferComponent::UpdateHandler::audioContentChanged()
{
    if (audioFile == nullptr)
        return;

    const auto buffer = audioFile->getBuffer();

    if (buffer == nullptr)
        return;

    if (buffer->isEmpty)
    {
        parent.setBuffer (nullptr, {});
        return;
    }

    // The display keeps the buffer object alive while its thumbnail reads the samples.
    parent.setBuffer (&buffer->all, buffer->currentFileReference.getReferenceText(), juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> (buffer.get()));
    parent.setRange ({ buffer->rangeStart, buffer->rangeEnd });
}

void ScriptAudioFileBufferComponent::UpdateHandler::playbackMoved (double position)
{
    if (position != parent.getPlaybackPosition())
    {
        parent.setPlaybackPosition (position);
        parent.repaint();
    }
}

void ScriptAudioFileBufferComponent::UpdateHandler::areaRangeChanged (AudioDisplayComponent* display, int areaIndex)
{
    juce::ignoreUnused (areaIndex);

    if (display == nullptr || display->getNumSampleAreas() == 0)
        return;

    lastRange = display->getSampleArea (0)->getSampleRange();

    if (audioFile != nullptr)
        audioFile->setRange (lastRange.getStart(), lastRange.getEnd());
}

//==============================================================================
ScriptAudioFileBufferComponent::ScriptAudioFileBufferComponent (ScriptingObjects::ScriptAudioFile* file)
    : TovelAudioSampleBufferComponent (nullptr),
      audioFile (file),
      handler (std::make_unique<UpdateHandler> (*this, file))
{
    handler->audioContentChanged();
}

ScriptAudioFileBufferComponent::~ScriptAudioFileBufferComponent()
{
    handler.reset();
}

void ScriptAudioFileBufferComponent::loadFileFromPath (const juce::String& path)
{
    if (audioFile != nullptr)
        audioFile->loadFile (path);
}

void ScriptAudioFileBufferComponent::unloadFile()
{
    if (audioFile != nullptr)
        audioFile->loadFile ({});
}

} // namespace tovel
