/*
 * Shows an audio buffer as a waveform with a main range, loop markers and a file name, and accepts
 * files by menu, drop or drag. The base class draws whatever setBuffer hands it; the module
 * version fills it from an AudioSampleProcessor. Loading runs in a circle: a path becomes a
 * reference, the module is told to load it, and the module's change message brings the new buffer
 * back through changeListenerCallback. In that step setBuffer comes before setRange, because it
 * sets the length and file name that the range display depends on.
 */
#include "AudioSampleBufferComponent.h"

#include "SharedFontSet.h"
#include "core/controller/UserInteraction.h"
#include "core/processors/Processor.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolHelpers.h"
#include "tools/FileTools.h"

namespace tovel
{

namespace
{
/** One channel of a buffer owned elsewhere, keeping its owner alive for as long as any copy of
    the var lives: a loading pass that copied it may still read it after the display moved on. */
struct KeptChannel : public juce::VariantBuffer
{
    // With a null owner nothing here keeps the samples alive, so the caller of setBuffer has to.
    KeptChannel (float* data, int numSamples, juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> o) : juce::VariantBuffer (data, numSamples),
                                                                                                                 owner (std::move (o))
    {
    }

    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> owner;
};

/** A counted reference to a pooled buffer and the copy of its samples that the thumbnail reads:
    a file read again swaps new data into the entry and frees the old on the loading thread, so
    the display shows its own copy until the module's change message refreshes it. */
struct PooledBufferHolder : public juce::ReferenceCountedObject
{
    // The body reads the member, as h has been moved from by then. An empty handle leaves the copy
    // without samples.
    explicit PooledBufferHolder (PooledPointer<juce::AudioBuffer<float>> h) : handle (std::move (h))
    {
        if (auto* e = handle.get())
            e->readData ([this] (const juce::AudioBuffer<float>& data, const juce::var&) { shown.makeCopyOf (data); });
    }

    PooledPointer<juce::AudioBuffer<float>> handle;
    juce::AudioBuffer<float> shown;
};

juce::Path makeLoopIcon()
{
    // Two arrows chasing each other round a rounded loop.
    juce::Path p;
    p.addRoundedRectangle (2.0f, 2.0f, 16.0f, 8.0f, 4.0f);
    // Even-odd filling turns the inner rectangle into a hole: 12 by 4 cut out of 16 by 8 leaves a
    // band 2 units thick.
    p.setUsingNonZeroWinding (false);
    p.addRoundedRectangle (4.0f, 4.0f, 12.0f, 4.0f, 2.0f);
    p.addTriangle (8.0f, 0.0f, 12.0f, 3.0f, 8.0f, 6.0f);
    p.addTriangle (12.0f, 6.0f, 8.0f, 9.0f, 12.0f, 12.0f);
    return p;
}
} // namespace

//==============================================================================
AudioSampleBufferComponentBase::AudioSampleBufferComponentBase (SafeChangeBroadcaster* b) : connectedBroadcaster (b),
                                                                                            loopIcon (makeLoopIcon())
{
    setColour (0, juce::Colour (0xff555555));
    // Holds because paint fills the whole area with colour 0; that colour must therefore stay
    // without transparency.
    setOpaque (true);

    // The main area has to exist before setBuffer or setRange runs, as both use areas[0] without a
    // check.
    areas.add (new SampleArea (0, this));
    addAndMakeVisible (areas[0]);
    areas[0]->setActive (true);

    if (b != nullptr)
        b->addChangeListener (this);
}

AudioSampleBufferComponentBase::~AudioSampleBufferComponentBase()
{
    // The broadcaster may be gone before this component, in which case there is nothing to
    // unregister from.
    if (auto* b = connectedBroadcaster.get())
        b->removeChangeListener (this);

    // The thumbnail gives up its channels before the owner of their samples is released.
    thumbnail->clear();
    bufferOwner = nullptr;
    currentBuffer = nullptr;
}

void AudioSampleBufferComponentBase::setBuffer (const juce::AudioSampleBuffer* buffer, const juce::String& newFileName, juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> owner)
{
    if (buffer != nullptr)
    {
        fileName = newFileName;
        currentBuffer = buffer;
        bufferOwner = owner;

        const int n = buffer->getNumSamples();
        auto* data = const_cast<juce::AudioSampleBuffer*> (buffer);
        juce::var left, right;

        // Only the first two channels are shown. For a mono buffer the right var stays void, and
        // without channels both do.
        if (buffer->getNumChannels() > 0)
            left = new KeptChannel (data->getWritePointer (0), n, owner);

        if (buffer->getNumChannels() > 1)
            right = new KeptChannel (data->getWritePointer (1), n, owner);

        thumbnail->setReader (nullptr);

        auto* shown = juce::VariantBuffer::getBuffer (thumbnail->getLeftBuffer());
        const bool hadSamples = shown != nullptr && shown->size > 0;

        // Replacing nothing by an empty buffer skips the rebuild; replacing real samples by an
        // empty buffer must not, or the old waveform would stay.
        if (hadSamples || n > 0)
        {
            thumbnail->setBuffers (left, right);
            // The length is counted at 44100 samples a second, so 22050 samples give 0.5.
            // getTotalLength returns the true count only if getDisplaySampleRate gives the same
            // rate.
            thumbnail->setLengthInSeconds ((double) n / 44100.0);
            thumbnail->rebuildPaths (false);
        }
    }
    else
    {
        fileName = {};
        currentBuffer = nullptr;
        bufferOwner = nullptr;
        thumbnail->clear();

        // Nothing is shown any more: the areas must not select samples of a buffer that is gone.
        thumbnail->setLengthInSeconds (0.0);
    }

    // Must follow the new length, since laying out the areas converts samples to pixels with it.
    syncRangesFromModel (nullptr);
    currentClickArea = areas[0];
}

void AudioSampleBufferComponentBase::setRange (juce::Range<int> newRange)
{
    auto* mainArea = areas[0];
    // Done before the early return, because a file can come or go while the range stays equal. It
    // goes by the file name, which setBuffer has to set first.
    mainArea->setVisible (fileName.isNotEmpty());

    if (mainArea->getSampleRange() == newRange)
        return;

    mainArea->setSampleRange (newRange);
    mainArea->repaint();
    layoutSampleAreas (nullptr);
}

void AudioSampleBufferComponentBase::syncRangesFromModel (SampleArea* areaToSkip)
{
    const int n = currentBuffer != nullptr ? juce::jmax (0, currentBuffer->getNumSamples()) : 0;
    // The main area starts out covering the whole buffer, or nothing without one; a later setRange
    // narrows it.
    areas[0]->setSampleRange ({ 0, n });
    areas[0]->repaint();
    layoutSampleAreas (areaToSkip);
}

juce::File AudioSampleBufferComponentBase::getFileBrowserDirectory() const
{
    return FrontendHandler::getAudioFilesDirectory();
}

void AudioSampleBufferComponentBase::mouseDown (const juce::MouseEvent& e)
{
    if (! (e.mods.isPopupMenu() || e.mods.isCtrlDown()))
        return;

    const auto f = UserInteraction::getCurrent().chooseFile ("Load File", getFileBrowserDirectory(), filePatterns, false);

    // An empty File means the user chose nothing, and the present file stays.
    if (f != juce::File())
        loadFileFromPath (f.getFullPathName());
}

void AudioSampleBufferComponentBase::mouseDoubleClick (const juce::MouseEvent&)
{
    unloadFile();
}

bool AudioSampleBufferComponentBase::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.size() != 1)
        return false;

    const juce::File f (files[0]);
    // The extension must belong to a format registered in the display's constructor: one existing
    // .wav passes, a folder does not.
    return f.existsAsFile() && formatManager.findFormatForFileExtension (f.getFileExtension()) != nullptr;
}

void AudioSampleBufferComponentBase::filesDropped (const juce::StringArray& files, int, int)
{
    if (! files.isEmpty())
        loadFileFromPath (files[0]);
}

bool AudioSampleBufferComponentBase::isInterestedInDragSource (const SourceDetails& details)
{
    const PoolHelpers::Reference r (details.description);
    return r.getResourceType() == FileHandlerBase::AudioFiles && r.isValid();
}

void AudioSampleBufferComponentBase::itemDragEnter (const SourceDetails& details)
{
    dragHover = isInterestedInDragSource (details);
    repaint();
}

void AudioSampleBufferComponentBase::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void AudioSampleBufferComponentBase::itemDropped (const SourceDetails& details)
{
    // The drag is over: the highlight goes with it.
    dragHover = false;
    repaint();

    const PoolHelpers::Reference r (details.description);

    if (r.getResourceType() != FileHandlerBase::AudioFiles || ! r.isValid())
        return;

    // Loaded as a dropped file is: by its file where it has one, else by its reference.
    const auto f = r.getResolvedFile();
    loadFileFromPath (f != juce::File() ? f.getFullPathName() : r.getReferenceText());
}

void AudioSampleBufferComponentBase::paint (juce::Graphics& g)
{
    g.fillAll (findColour (0));

    if (dragHover)
    {
        g.setColour (juce::Colours::white.withAlpha (0.2f));
        g.drawRect (getLocalBounds(), 2);
    }
}

void AudioSampleBufferComponentBase::paintOverChildren (juce::Graphics& g)
{
    const auto font = SharedFontSet::copyBoldFont();
    g.setFont (font);

    static const juce::String hint (dropHintText);
    const int textWidth = font.getStringWidth (hint);

    // The hint needs 30 pixels more than its text: a 200 pixel text appears only above a width of
    // 230. The box itself takes 20 of them, 10 on each side.
    if (textWidth + 30 < getWidth() && (currentBuffer == nullptr || currentBuffer->getNumSamples() == 0))
    {
        const juce::Rectangle<int> r ((getWidth() - textWidth - 20) / 2, (getHeight() - 20) / 2, textWidth + 20, 20);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (r);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawRect (r, 1);
        g.drawText (hint, getLocalBounds(), juce::Justification::centred);
    }

    paintGridAndCursor (g);

    // The name may be a full path or a pool reference. JUCE's File expects absolute paths, so a
    // reference is shown as it is.
    const auto shownName = juce::File::isAbsolutePath (fileName) ? juce::File (fileName).getFileName() : fileName;

    if (showFileName && shownName.isNotEmpty())
    {
        const int nameWidth = font.getStringWidth (shownName);
        // Leaves 5 pixels at the right: in 300 pixels, an 80 pixel name gets a box from 195 to
        // 295.
        const juce::Rectangle<int> r (getWidth() - nameWidth - 25, 5, nameWidth + 20, 20);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (r);
        g.setColour (juce::Colours::white.withAlpha (0.2f));
        g.drawRect (r, 1);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawText (shownName, r, juce::Justification::centred);
    }

    if (showLoop)
    {
        const auto ls = (float) loopStartX, le = (float) loopEndX, h = (float) getHeight();
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawVerticalLine (loopStartX, 0.0f, h);
        g.drawVerticalLine (loopEndX, 0.0f, h);

        juce::Path markers;
        // The two flags point into the loop: one begins just right of the start line, the other
        // ends at the end line.
        markers.addTriangle (ls + 1.0f, 0.0f, ls + 11.0f, 0.0f, ls + 1.0f, 10.0f);
        markers.addTriangle (le, 0.0f, le - 10.0f, 0.0f, le, 10.0f);
        g.fillPath (markers);

        // A copy, because scaleToFit changes the path it is called on and the member has to keep
        // its original size for the next draw.
        auto icon = loopIcon;
        icon.scaleToFit (ls + 6.0f, 4.0f, 20.0f, 10.0f, true);
        g.fillPath (icon);
    }
}

//==============================================================================
AudioSampleProcessorBufferComponent::AudioSampleProcessorBufferComponent (SafeChangeBroadcaster* module) : TovelAudioSampleBufferComponent (module)
{
}

AudioSampleProcessorBufferComponent::~AudioSampleProcessorBufferComponent() = default;

AudioSampleProcessor* AudioSampleProcessorBufferComponent::getProcessor() const
{
    // Null when the module is gone and also when the broadcaster is of another type, so each
    // caller checks the result.
    return dynamic_cast<AudioSampleProcessor*> (connectedBroadcaster.get());
}

void AudioSampleProcessorBufferComponent::showModuleBuffer()
{
    auto* asp = getProcessor();

    if (asp == nullptr)
        return;

    // A counted reference of our own: the module may unload on the loading thread at any time.
    auto handle = asp->getLoadedFileHandle();
    // Read before the handle is moved into the holder below, which leaves nothing to ask here.
    const auto name = handle.getReference().getReferenceText();

    if (handle.getData() == nullptr)
    {
        setBuffer (nullptr, {});
        return;
    }

    // Each call makes a new holder instead of refilling the old one, whose samples a loading pass
    // may still be reading. Passing it as owner keeps the address of its member valid for as long
    // as currentBuffer points there.
    juce::ReferenceCountedObjectPtr<PooledBufferHolder> holder (new PooledBufferHolder (std::move (handle)));
    setBuffer (&holder->shown, name, holder.get());
}

void AudioSampleProcessorBufferComponent::reloadFromModule()
{
    auto* asp = getProcessor();

    if (asp == nullptr)
        return;

    // The order matters: setBuffer resets the ranges through syncRangesFromModel, so the module's
    // own range has to be applied afterwards.
    showModuleBuffer();
    setRange (asp->getRange());
}

void AudioSampleProcessorBufferComponent::connectToModule (SafeChangeBroadcaster* module)
{
    if (module != connectedBroadcaster.get())
    {
        // Unregisters while the pointer still refers to the old module; otherwise its messages
        // would keep arriving here.
        if (auto* b = connectedBroadcaster.get())
            b->removeChangeListener (this);

        connectedBroadcaster = module;

        if (module != nullptr)
            module->addChangeListener (this);
    }

    // Reached for an unchanged module too, so connecting again serves as a refresh. No module, or
    // one of another type, empties the display.
    if (getProcessor() == nullptr)
        setBuffer (nullptr, {});
    else
        reloadFromModule();
}

void AudioSampleProcessorBufferComponent::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* asp = getProcessor();

    if (asp == nullptr)
        return;

    showModuleBuffer();

    const auto range = asp->getRange();
    auto shown = range;

    // While looping, what lies behind the loop end is left out: range 0 to 1000 with a loop of 200
    // to 600 shows 0 to 600. The outer jmax keeps a loop ending before the range from giving a
    // negative length.
    if (asp->isLoopEnabled())
        shown.setEnd (juce::jmax (shown.getStart(), juce::jmin (shown.getEnd(), asp->getLoopRange().getEnd())));

    setRange (shown);

    // An empty loop range stands for the whole range.
    const auto loop = asp->getLoopRange().isEmpty() ? range : asp->getLoopRange();
    auto* mainArea = areas[0];
    // The markers are clipped to the module's range and converted only now, after showModuleBuffer
    // has set the length that sampleToX needs. The end marker never lies left of the start marker.
    loopStartX = mainArea->sampleToX (juce::jmax (range.getStart(), loop.getStart()));
    loopEndX = juce::jmax (loopStartX, mainArea->sampleToX (juce::jmin (loop.getEnd(), range.getEnd())));

    if (showLoop != asp->isLoopEnabled())
    {
        showLoop = asp->isLoopEnabled();
        repaint();
    }

    repaint();
}

void AudioSampleProcessorBufferComponent::syncPlaybackPosition()
{
    auto* p = dynamic_cast<Processor*> (connectedBroadcaster.get());

    if (p == nullptr)
        return;

    // The module's input value is taken as the fraction of area 0 at which paintGridAndCursor puts
    // the cursor.
    const double position = (double) p->getInputValue();

    // Repaints only on a change, so repeated calls with a resting position cost no redraw.
    if (position != playbackPosition)
    {
        playbackPosition = position;
        repaint();
    }
}

void AudioSampleProcessorBufferComponent::loadFileFromPath (const juce::String& path)
{
    auto* asp = getProcessor();

    if (asp == nullptr)
        return;

    const auto folder = FrontendHandler::getAudioFilesDirectory();
    const juce::File f (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    // A file inside the audio folder becomes relative to it, with forward slashes: drums\kick.wav
    // in that folder gives {AUDIO_FILES}drums/kick.wav. Files elsewhere and texts that are no
    // absolute path, such as a dropped reference, pass unchanged.
    const auto reference = f != juce::File() && isInsideFolder (f, folder) ? "{AUDIO_FILES}" + f.getRelativePathFrom (folder).replaceCharacter ('\\', '/') : path;

    // Forgets the buffer before the module replaces its file. Until showModuleBuffer supplies the
    // next one, drawing treats the display as empty.
    currentBuffer = nullptr;
    asp->setLoadedFile (reference);
}

void AudioSampleProcessorBufferComponent::unloadFile()
{
    auto* asp = getProcessor();

    if (asp == nullptr)
        return;

    // As in loadFileFromPath, the pointer is dropped before the module is told, and the waveform
    // itself is cleared when the change message arrives.
    currentBuffer = nullptr;
    asp->setLoadedFile ({});
}

} // namespace tovel
