#pragma once

#include "AudioDisplayComponent.h"

#include "resources/AudioSampleProcessor.h"
#include "tools/SafeChangeBroadcaster.h"

namespace tovel
{

/** A display of one audio buffer with one area: file drag and drop (and audio-file pool drags),
    a right-click file browser, a file-name badge, loop markers and a drop hint while nothing is
    shown. Any buffer is shown as if sampled at 44.1 kHz.

    The buffer is owned elsewhere: setBuffer takes an optional counted reference to its owner,
    which every channel handed to the thumbnail keeps, so memory that the model lets go of stays
    valid for a loading pass that still reads it.

    Threads: [message thread] everything.
*/
class AudioSampleBufferComponentBase : public AudioDisplayComponent,
                                       public juce::FileDragAndDropTarget,
                                       public SafeChangeBroadcaster,
                                       public SafeChangeListener,
                                       public juce::DragAndDropTarget,
                                       public juce::Timer
{
public:
    static constexpr const char* dropHintText = "Drop audio file or Right click to open browser";
    static constexpr const char* filePatterns = "*.wav;*.aif;*.aiff;*.WAV;*.AIFF;*.mulc;*.flac;*.MULC;*.FLAC";

    /** connectedBroadcaster is the model (may be null). */
    explicit AudioSampleBufferComponentBase (SafeChangeBroadcaster* connectedBroadcaster);
    ~AudioSampleBufferComponentBase() override;

    /** Shows the buffer under the name (null: nothing). owner, when given, is kept alive for as
        long as the thumbnail may read the buffer's channels. */
    void setBuffer (const juce::AudioSampleBuffer* buffer, const juce::String& fileName, juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> owner = nullptr);

    /** Area 0 takes the range (shown only with a file name). */
    void setRange (juce::Range<int> newRange);

    void syncRangesFromModel (SampleArea* areaToSkip) override;
    double getDisplaySampleRate() const override { return 44100.0; }

    /** Where the file browser starts: the audio-files folder. */
    virtual juce::File getFileBrowserDirectory() const;

    /** Loads the file into the model. */
    virtual void loadFileFromPath (const juce::String& path) = 0;

    /** Unloads the model's file. */
    virtual void unloadFile() = 0;

    const juce::AudioSampleBuffer* getCurrentBuffer() const noexcept { return currentBuffer; }
    const juce::String& getFileName() const noexcept { return fileName; }

    void setShowFileName (bool shouldShow) noexcept { showFileName = shouldShow; }
    bool isDragHoverShown() const noexcept { return dragHover; }
    bool isLoopShown() const noexcept { return showLoop; }
    int getLoopStartX() const noexcept { return loopStartX; }
    int getLoopEndX() const noexcept { return loopEndX; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    void changeListenerCallback (SafeChangeBroadcaster*) override {}
    void timerCallback() override { repaint(); }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

protected:
    juce::WeakReference<SafeChangeBroadcaster> connectedBroadcaster;
    const juce::AudioSampleBuffer* currentBuffer = nullptr;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> bufferOwner;
    juce::String fileName;
    bool dragHover = false;
    bool showLoop = false;
    bool showFileName = true;
    int loopStartX = 0, loopEndX = 0;
    juce::Path loopIcon;

    JUCE_DECLARE_NON_COPYABLE (AudioSampleBufferComponentBase)
};

/** The plain buffer display that the bound displays derive from. */
class TovelAudioSampleBufferComponent : public AudioSampleBufferComponentBase
{
public:
    using AudioSampleBufferComponentBase::AudioSampleBufferComponentBase;
};

/** The display of an audio-file module (an AudioSampleProcessor): follows its change messages,
    loads, unloads and sets its range. It keeps a counted reference to the pooled buffer it
    shows, so an unload on the loading thread never frees memory that a pass reads. */
class AudioSampleProcessorBufferComponent : public TovelAudioSampleBufferComponent
{
public:
    /** module is the module's broadcaster (a Processor that is an AudioSampleProcessor). */
    explicit AudioSampleProcessorBufferComponent (SafeChangeBroadcaster* module);
    ~AudioSampleProcessorBufferComponent() override;

    /** Shows the module's buffer and range. */
    void reloadFromModule();

    /** Follows another module (or none) from now on and shows its buffer; without a module the
        display is empty. */
    void connectToModule (SafeChangeBroadcaster* module);

    /** The playback cursor follows the module's input value. */
    void syncPlaybackPosition();

    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    /** A file inside the audio-files folder is referenced as "{AUDIO_FILES}" + its relative
        path, any other by its full path. */
    void loadFileFromPath (const juce::String& path) override;
    void unloadFile() override;

private:
    AudioSampleProcessor* getProcessor() const;
    void showModuleBuffer();
};

} // namespace tovel
