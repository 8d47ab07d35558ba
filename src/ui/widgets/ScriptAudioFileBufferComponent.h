#pragma once

#include "scripting/api/ScriptingComplexData.h"
#include "ui/widgets/AudioSampleBufferComponent.h"

namespace tovel
{

/** The display of a script's audio file: shows its buffer and selected range, follows its
    playback position, and sends a range the user selects back to the file. Loading and
    unloading go through the file. [message thread] */
class ScriptAudioFileBufferComponent : public TovelAudioSampleBufferComponent
{
public:
    /** Between the audio file and the display; leaves the file's listeners when it goes. */
    class UpdateHandler : public ScriptingObjects::ScriptAudioFile::Listener,
                          public AudioDisplayComponent::Listener
    {
    public:
        UpdateHandler (ScriptAudioFileBufferComponent& display, ScriptingObjects::ScriptAudioFile* file);
        ~UpdateHandler() override;

        /** The file's buffer and range (an empty file clears the display). */
        void audioContentChanged() override;

        /** The cursor moves; a repaint only when it moved. */
        void playbackMoved (double position) override;

        /** Area 0's range becomes the file's range. */
        void areaRangeChanged (AudioDisplayComponent* display, int areaIndex) override;

        juce::Range<int> getLastRange() const noexcept { return lastRange; }

    private:
        ScriptAudioFileBufferComponent& parent;
        ScriptingObjects::ScriptAudioFile::Ptr audioFile;
        juce::Range<int> lastRange;
    };

    explicit ScriptAudioFileBufferComponent (ScriptingObjects::ScriptAudioFile* file);
    ~ScriptAudioFileBufferComponent() override;

    void loadFileFromPath (const juce::String& path) override;
    void unloadFile() override;

    ScriptingObjects::ScriptAudioFile* getAudioFile() const noexcept { return audioFile.get(); }
    UpdateHandler& getUpdateHandler() noexcept { return *handler; }

private:
    ScriptingObjects::ScriptAudioFile::Ptr audioFile;
    std::unique_ptr<UpdateHandler> handler;
};

} // namespace tovel
