/*
 * Puts one of three overlays for a MIDI player into a panel: a drag-and-drop field, a note viewer
 * or a looper. The panel casts its connected processor to MidiPlayer, has the factory build the
 * overlay at the chosen index, and then sets its font and colours. The overlays reach the player
 * through getPlayer(), which may return null, so they test it before use. Dragging a sequence out
 * takes two steps: a temporary file is written while the drag is running, and it is handed to the
 * system's drag when the internal one ends.
 */
#include "ui/tiles/MidiOverlayPanel.h"

#include "core/controller/MainController.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/diagnostics/InputReport.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/LockHelpers.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolHelpers.h"

namespace tovel
{

namespace
{
ExternalFileDragDrop::Performer& midiOverlayDragPerformer()
{
    // A local static is built on first use, so the performer can be set or read whatever order the
    // program's other statics are built in.
    static ExternalFileDragDrop::Performer performer;
    return performer;
}

const juce::Identifier midiOverlayDragId ("Drag 'n Drop");
const juce::Identifier midiOverlayViewerId ("Midi Viewer");
const juce::Identifier midiOverlayLooperId ("Looper");
} // namespace

//==============================================================================
bool ExternalFileDragDrop::perform (const juce::StringArray& files, bool canMoveFiles, std::function<void()> whenDone)
{
    // An empty function tests false, so JUCE's own file drag runs until a performer is set, and
    // again after an empty one is set.
    if (auto& p = midiOverlayDragPerformer())
        return p (files, canMoveFiles, std::move (whenDone));

    return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, canMoveFiles, nullptr, std::move (whenDone));
}

void ExternalFileDragDrop::setPerformer (Performer newPerformer)
{
    midiOverlayDragPerformer() = std::move (newPerformer);
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (MidiOverlayFactory)

MidiOverlayFactory::MidiOverlayFactory()
{
    // The position in this list is the panel's index: 0 is the drag field, 1 the viewer, 2 the
    // looper. Reordering the entries would make a stored index open another overlay.
    items.push_back ({ midiOverlayDragId, [] (MidiPlayer* p) -> juce::Component* { return new MidiFileDragAndDropper (p); } });
    items.push_back ({ midiOverlayViewerId, [] (MidiPlayer* p) -> juce::Component* { return new SimpleMidiViewer (p); } });
    items.push_back ({ midiOverlayLooperId, [] (MidiPlayer* p) -> juce::Component* { return new MidiLooper (p); } });
}

MidiOverlayFactory::~MidiOverlayFactory()
{
    // Required by JUCE's singleton macros: it clears the static pointer, which would otherwise
    // still point at the destroyed factory.
    clearSingletonInstance();
}

juce::StringArray MidiOverlayFactory::getIdList() const
{
    juce::StringArray ids;

    for (const auto& item : items)
        ids.add (item.id.toString());

    return ids;
}

juce::Component* MidiOverlayFactory::create (const juce::Identifier& id, MidiPlayer* player) const
{
    // A null player or an unknown id gives null. Otherwise the result is a plain new object that
    // the caller must own.
    if (player == nullptr)
        return nullptr;

    for (const auto& item : items)
        if (item.id == id)
            return item.f (player);

    return nullptr;
}

//==============================================================================
MidiFileDragAndDropper::MidiFileDragAndDropper (MidiPlayer* player) : MidiPlayerBaseType (player)
{
    setColour (midiOverlayBgColour, juce::Colour (0x11000000));
    setColour (midiOverlayTextColour, juce::Colours::white);
    setColour (midiOverlayOutlineColour, juce::Colours::white);

    // The player may already hold a sequence when the overlay opens; without this the field would
    // ask for a file although one is loaded.
    if (player != nullptr)
        if (auto seq = player->getCurrentSequence())
            sequenceLoaded (seq);
}

// Only a file still held in tempFile is deleted here. dragOperationEnded() empties that field on
// handing a file over, so a running system drag keeps its file when the overlay closes.
MidiFileDragAndDropper::~MidiFileDragAndDropper()
{
    // A drag that never ended leaves no file behind.
    if (tempFile.existsAsFile())
        tempFile.deleteFile();
}

void MidiFileDragAndDropper::sequenceLoaded (TovelMidiSequence::Ptr newSequence)
{
    currentSequence = newSequence;
    currentSequenceName = newSequence != nullptr ? newSequence->getId() : juce::String();

    // The player names no sequence it loads from a file: a loaded one still counts as known.
    if (newSequence != nullptr && currentSequenceName.isEmpty())
        currentSequenceName = " ";

    repaint();
}

void MidiFileDragAndDropper::sequencesCleared()
{
    currentSequence = nullptr;
    currentSequenceName = {};
    repaint();
}

juce::String MidiFileDragAndDropper::getMessage() const
{
    // The name decides, not the pointer, which is why sequenceLoaded() puts a single space in
    // place of an empty one.
    return currentSequenceName.isNotEmpty() ? "Drop new MIDI file or drag Content" : "Drop MIDI file here";
}

void MidiFileDragAndDropper::paint (juce::Graphics& g)
{
    g.fillAll (findColour (midiOverlayBgColour));

    if (hover)
    {
        g.setColour (findColour (midiOverlayOutlineColour));
        g.drawRect (getLocalBounds(), 3);
    }

    g.setColour (findColour (midiOverlayTextColour));
    g.setFont (getFont());
    g.drawText (getMessage(), getLocalBounds(), juce::Justification::centred, true);
}

bool MidiFileDragAndDropper::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Exactly one file is taken. The extension is searched for "mid", so both .mid and .midi
    // match.
    return files.size() == 1 && juce::File (files[0]).getFileExtension().contains ("mid");
}

void MidiFileDragAndDropper::fileDragEnter (const juce::StringArray&, int, int)
{
    hover = true;
    repaint();
}

void MidiFileDragAndDropper::fileDragExit (const juce::StringArray&)
{
    hover = false;
    repaint();
}

void MidiFileDragAndDropper::loadReference (const juce::String& referenceText)
{
    if (auto* player = getPlayer())
        player->loadSequenceFromPool (PoolHelpers::Reference (player->getMainController(), referenceText, FileHandlerBase::MidiFiles));
}

void MidiFileDragAndDropper::filesDropped (const juce::StringArray& files, int, int)
{
    // Tested again here, which also guarantees that files[0] exists.
    if (isInterestedInFileDrag (files))
        loadReference (files[0]);

    // JUCE may not call the exit callback after a drop, so the highlight has to be cleared here as
    // well.
    hover = false;
    repaint();
}

bool MidiFileDragAndDropper::isInterestedInDragSource (const SourceDetails& details)
{
    // The description of an internal drag is read back as a pool reference; drags that carry
    // something else, or a resource that is not MIDI, are turned down.
    PoolHelpers::Reference ref (details.description);
    return ref.isValid() && ref.getResourceType() == FileHandlerBase::MidiFiles;
}

void MidiFileDragAndDropper::itemDragEnter (const SourceDetails&)
{
    hover = true;
    repaint();
}

void MidiFileDragAndDropper::itemDragExit (const SourceDetails&)
{
    hover = false;
    repaint();
}

void MidiFileDragAndDropper::itemDropped (const SourceDetails& details)
{
    PoolHelpers::Reference ref (details.description);

    // The same test as in isInterestedInDragSource(), with the player added, because it may be
    // gone by the time of the drop.
    if (auto* player = getPlayer(); player != nullptr && ref.isValid() && ref.getResourceType() == FileHandlerBase::MidiFiles)
        player->loadSequenceFromPool (ref);

    hover = false;
    repaint();
}

juce::var MidiFileDragAndDropper::createDragDescription() const
{
    auto* player = getPlayer();

    if (player == nullptr)
        return PoolHelpers::Reference().toDragDescription();

    // The attribute counts from 1 and the pool index from 0: attribute 3 asks for reference 2.
    const int index = (int) player->getAttribute (MidiPlayer::CurrentSequence) - 1;
    return player->getPoolReference (index).toDragDescription();
}

void MidiFileDragAndDropper::mouseDown (const juce::MouseEvent& e)
{
    auto* player = getPlayer();

    if (player == nullptr)
        return;

    // The right button opens a file chooser and ends there; other presses go on to drag the
    // current sequence, if there is one.
    if (e.mods.isRightButtonDown())
    {
        juce::File folder;

        // Without a frontend handler the folder stays an empty File, and the chooser gets no
        // starting place from here.
        if (auto* fh = player->getMainController()->getFrontendHandler())
            folder = fh->getBaseFolder().getChildFile (FileHandlerBase::getFolderName (FileHandlerBase::MidiFiles));

        // The chooser is a member because launchAsync() returns at once and the object must
        // outlive the dialog.
        chooser = std::make_unique<juce::FileChooser> ("Open MIDI File", folder, "*.mid");
        juce::Component::SafePointer<MidiFileDragAndDropper> safeThis (this);

        // The overlay may be closed while the dialog is open, hence the safe pointer. A cancelled
        // dialog returns an empty File, which fails existsAsFile().
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, [safeThis] (const juce::FileChooser& fc) {
            if (safeThis != nullptr && fc.getResult().existsAsFile())
                safeThis->loadReference (fc.getResult().getFullPathName());
        });
        return;
    }

    if (currentSequence == nullptr)
        return;

    // An image needs at least one pixel each way, so a component without a size still yields a
    // valid one. The inner block ends the Graphics object before the image is passed on.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
    {
        juce::Graphics g (image);
        g.fillAll (findColour (midiOverlayBgColour));
        g.setColour (findColour (midiOverlayTextColour));
        g.setFont (getFont());
        g.drawText (currentSequence->getId(), image.getBounds(), juce::Justification::centred, true);
        g.setColour (findColour (midiOverlayOutlineColour));
        g.drawRect (image.getBounds(), 2);
    }

    startDragging (createDragDescription(), this, juce::ScaledImage (image), true);
}

juce::File MidiFileDragAndDropper::getTemporaryFileFor (const juce::String& sequenceName, const juce::File& folder)
{
    // The name comes from a MIDI file or a script: it must not climb out of the folder, and
    // every system the plug-in runs on must be able to create it.
    juce::String name;

    // createLegalFileName() drops path separators, and the loop then drops control characters.
    // "../Loop 1" becomes "..Loop 1" here and "Loop 1" once the leading dots are gone.
    for (auto c : juce::File::createLegalFileName (sequenceName))
        if (c >= 32 && c != 127)
            name += c;

    name = name.trim();

    // Trimming inside the loop catches dots that follow a space, as in ". .name".
    while (name.startsWithChar ('.'))
        name = name.substring (1).trim();

    // A file name holds 255 bytes; room is left for the number of a taken name and the type.
    while (name.getNumBytesAsUTF8() > 200)
        name = name.dropLastCharacters (1);

    // Shortening can leave a space at the end. It works by whole characters, so no UTF-8 sequence
    // is split: 100 characters of three bytes each are cut to 66, which is 198 bytes.
    name = name.trim();

    if (name.isEmpty())
        name = "temp";

    // Windows opens a device, not a file, for these names, whatever the type after them.
    static const juce::StringArray deviceNames { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };

    // Only the part before the first dot counts, in any case: "con.backup" becomes "_con.backup".
    if (deviceNames.contains (name.upToFirstOccurrenceOf (".", false, false).trim(), true))
        name = "_" + name;

    // A name already taken gets a number in brackets, so an existing file is not overwritten. If
    // the result still lies outside the folder, an empty File is returned, which the caller treats
    // as a failure.
    auto target = folder.getNonexistentChildFile (name, ".mid", true);
    return target.isAChildOf (folder) ? target : juce::File();
}

bool MidiFileDragAndDropper::writeSequence (const TovelMidiSequence& sequence, const juce::File& target)
{
    juce::MidiFile file;
    // The tracks' time stamps are in the sequence's ticks, so the file must state the same
    // resolution or its notes would play at the wrong speed.
    file.setTicksPerQuarterNote ((int) TovelMidiSequence::ticksPerQuarter);

    {
        // addTrack() copies each track, so the read lock is needed only for this loop and is
        // released before any file work begins.
        const SpinReadWriteLock::ScopedReadLock sl (sequence.getLock());

        for (int i = 0; i < sequence.getNumTracks(); ++i)
            if (auto* track = sequence.getTrack (i))
                file.addTrack (*track);
    }

    // The whole file first: a full disk takes only part of it, which the checked writer sees.
    juce::MemoryOutputStream data (16384);

    // If this fails, the target has not been touched yet.
    if (! file.writeTo (data))
        return false;

    return PresetFileHelpers::writeDataReplacing (data.getData(), data.getDataSize(), target).wasOk();
}

bool MidiFileDragAndDropper::shouldDropFilesWhenDraggedExternally (const SourceDetails&, juce::StringArray&, bool&)
{
    if (currentSequence == nullptr)
        return false;

    // The file already written for this drag is used again, so a repeated call neither exports
    // twice nor leaves a second file.
    if (tempFile.existsAsFile())
        return true;

    auto target = getTemporaryFileFor (currentSequence->getId(), juce::File::getSpecialLocation (juce::File::tempDirectory));

    // An empty File means no usable name was found. That and a failed write both end the export
    // with one report.
    if (target == juce::File() || ! writeSequence (*currentSequence, target))
    {
        if (auto* player = getPlayer())
            InputReport::report (player->getMainController(), "The MIDI file to drag could not be written to " + juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName(), false);

        return false;
    }

    // Set only after a successful write, so a failed export is never handed to the system. The
    // file list argument stays unfilled, as dragOperationEnded() starts the system's drag itself.
    tempFile = target;
    return true;
}

void MidiFileDragAndDropper::dragOperationEnded (const SourceDetails&)
{
    if (! tempFile.existsAsFile())
        return;

    // The system's drag goes on after the call (the drop target reads the file then): the file
    // goes when it has ended, even if this overlay has closed by then.
    const auto handedOver = tempFile;
    // Emptied before the drag starts, so the destructor cannot delete a file the drop target is
    // still reading, and the next drag writes its own.
    tempFile = juce::File();

    // The callback holds its own copy of the path and needs nothing from this object. If no drag
    // starts, the file is deleted at once.
    if (! ExternalFileDragDrop::perform ({ handedOver.getFullPathName() }, true, [handedOver] { handedOver.deleteFile(); }))
        handedOver.deleteFile();
}

//==============================================================================
SimpleMidiViewer::SimpleMidiViewer (MidiPlayer* player) : MidiPlayerBaseType (player)
{
    setColour (midiOverlayOutlineColour, juce::Colours::black.withAlpha (0.5f));
    setColour (midiOverlayNoteColour, juce::Colours::black.withAlpha (0.6f));
    setColour (midiOverlayHighlightColour, juce::Colours::white);
    setColour (midiOverlayBgColour, juce::Colours::black.withAlpha (0.1f));
    startTimer (50);
}

SimpleMidiViewer::~SimpleMidiViewer()
{
    stopTimer();
}

void SimpleMidiViewer::rebuildRectangles()
{
    // The rectangles are scaled to the present bounds and cached, and paint() draws only this
    // cache. It has to be rebuilt whenever the size or the sequence changes. Without a player or a
    // sequence it stays empty.
    rectangles.clear();

    if (auto* player = getPlayer())
        if (auto seq = player->getCurrentSequence())
            rectangles = seq->getNoteRectangles (getLocalBounds().toFloat());

    repaint();
}

float SimpleMidiViewer::getPositionLineX() const
{
    // A negative dragPosition means that no drag is going on and the line follows the player.
    // During a drag it wins: 0.25 in a width of 400 puts the line at x = 100.
    double fraction = dragPosition;

    if (fraction < 0.0)
    {
        auto* player = getPlayer();
        fraction = player != nullptr ? player->getPlaybackPositionFraction() : 0.0;
    }

    return (float) (fraction * getWidth());
}

void SimpleMidiViewer::paint (juce::Graphics& g)
{
    g.fillAll (findColour (midiOverlayBgColour));

    for (const auto& r : rectangles)
    {
        g.setColour (findColour (midiOverlayNoteColour));
        g.fillRect (r);
        g.setColour (findColour (midiOverlayOutlineColour));
        g.drawRect (r, 1.0f);
    }

    g.setColour (findColour (midiOverlayHighlightColour));
    g.drawVerticalLine ((int) getPositionLineX(), 0.0f, (float) getHeight());
}

void SimpleMidiViewer::mouseDown (const juce::MouseEvent& e)
{
    auto* player = getPlayer();

    if (player == nullptr || getWidth() <= 0)
        return;

    // Must be read before stop(), which would otherwise make every player look stopped in
    // mouseUp().
    wasPlaying = player->getPlayState() != MidiPlayer::Stop;
    player->stop (0);
    // The mouse can leave the component during a drag, so the fraction is limited: x = 500 in a
    // width of 400 gives 1.0. The width test above rules out a division by zero.
    dragPosition = juce::jlimit (0.0, 1.0, (double) e.position.x / getWidth());
    repaint();
}

void SimpleMidiViewer::mouseDrag (const juce::MouseEvent& e)
{
    // A negative position here means mouseDown() did not start a drag, for instance because there
    // was no player then.
    if (getPlayer() == nullptr || getWidth() <= 0 || dragPosition < 0.0)
        return;

    dragPosition = juce::jlimit (0.0, 1.0, (double) e.position.x / getWidth());
    repaint();
}

void SimpleMidiViewer::mouseUp (const juce::MouseEvent& e)
{
    auto* player = getPlayer();

    if (player == nullptr || getWidth() <= 0 || dragPosition < 0.0)
        return;

    dragPosition = juce::jlimit (0.0, 1.0, (double) e.position.x / getWidth());

    // Only a player that was running at mouseDown() is started again and moved to the new
    // position; a stopped one stays stopped and gets no position from the drag.
    if (wasPlaying)
    {
        player->play (0);
        player->setAttribute (MidiPlayer::CurrentPosition, (float) dragPosition, juce::sendNotification);
    }

    // Ends the drag state, which hands the line back to the player's own position.
    dragPosition = -1.0;
    repaint();
}

//==============================================================================
MidiLooper::MidiLooper (MidiPlayer* player) : MidiPlayerBaseType (player)
{
    setColour (midiOverlayBgColour, juce::Colours::black.withAlpha (0.3f));
    setColour (midiOverlayTextColour, juce::Colours::white);
    setColour (midiOverlayNoteColour, juce::Colours::white);
    setColour (midiOverlayHighlightColour, juce::Colour (0xffff0000));

    // The item ids double as the number of bars: the handlers multiply the selected id by 4 to get
    // quarters, so id 4 means 16 quarters. A new item must keep to this.
    lengthSelector.addItem ("1 Bar", 1);
    lengthSelector.addItem ("2 Bars", 2);
    lengthSelector.addItem ("4 Bars", 4);
    // Silent, because opening the looper must not change the length of the sequence already in the
    // player.
    lengthSelector.setSelectedId (1, juce::dontSendNotification);

    if (player != nullptr)
        lengthSelector.setLookAndFeel (player->getMainController()->getMainLookAndFeel());

    lengthSelector.addListener (this);
    addAndMakeVisible (lengthSelector);

    for (auto* b : { &addButton, &clearButton, &undoButton })
    {
        b->setLookAndFeel (&buttonLookAndFeel);
        b->addListener (this);
        addAndMakeVisible (b);
    }

    startTimer (30);
}

MidiLooper::~MidiLooper()
{
    stopTimer();
    // JUCE requires that no component still refers to a LookAndFeel when it is destroyed, so the
    // selector and the buttons let go of theirs before the members are torn down.
    lengthSelector.setLookAndFeel (nullptr);

    for (auto* b : { &addButton, &clearButton, &undoButton })
        b->setLookAndFeel (nullptr);
}

void MidiLooper::timerCallback()
{
    auto* player = getPlayer();

    // Nothing moves while the player is stopped or has no sequence, so the regular repaint is
    // saved then.
    if (player != nullptr && player->getPlayState() != MidiPlayer::Stop && player->getCurrentSequence() != nullptr)
        repaint();
}

void MidiLooper::resized()
{
    // The controls need 128 + 3 * 70 = 338 pixels. In a narrower overlay the last ones shrink: at
    // 300 the undo button keeps 32. The strip's height of 32 is repeated in getNoteArea() and
    // paint() and must be changed in all three.
    auto top = getLocalBounds().removeFromTop (32);
    lengthSelector.setBounds (top.removeFromLeft (128));
    addButton.setBounds (top.removeFromLeft (70));
    clearButton.setBounds (top.removeFromLeft (70));
    undoButton.setBounds (top.removeFromLeft (70));
}

juce::Rectangle<float> MidiLooper::getNoteArea() const
{
    return getLocalBounds().withTrimmedTop (32).toFloat();
}

void MidiLooper::applyLoopLength (TovelMidiSequence& sequence, int numQuarters)
{
    auto signature = sequence.getTimeSignature();
    // Turns quarters into bars of the sequence's own time signature. In 4/4, 16 quarters give 16 *
    // 4 / 16 = 4 bars; in 3/4, 4 quarters give 16 / 12, about 1.33 bars. The number of quarters is
    // what stays fixed.
    signature.numBars = numQuarters * signature.denominator / (4.0 * signature.nominator);
    sequence.setLengthFromTimeSignature (signature);
}

void MidiLooper::comboBoxChanged (juce::ComboBox*)
{
    if (auto* player = getPlayer())
        if (auto seq = player->getCurrentSequence())
            applyLoopLength (*seq, 4 * lengthSelector.getSelectedId());

    repaint();
}

void MidiLooper::buttonClicked (juce::Button* b)
{
    auto* player = getPlayer();

    if (player == nullptr)
        return;

    if (b == &addButton)
    {
        // The new loop gets its name, an empty track and its length before the player sees it, so
        // the player never holds a half-built sequence.
        TovelMidiSequence::Ptr seq = new TovelMidiSequence();
        seq->setId ("Loop " + juce::String (loopCounter++));
        seq->createEmptyTrack();
        applyLoopLength (*seq, 4 * lengthSelector.getSelectedId());
        player->addSequence (seq, true);
    }
    else if (b == &clearButton)
    {
        player->clearRecordedEvents();
        // The empty list goes in as an undoable edit, which gives the undo button something to
        // take back.
        player->applyEventListAsUndoableEdit ({});
    }
    else if (b == &undoButton)
    {
        // The player may have no undo manager; the button then does nothing but repaint.
        if (auto* um = player->getUndoManager())
            um->undo();
    }

    repaint();
}

bool MidiLooper::isMarked (const juce::RectangleList<float>& sequenceNotes, juce::Rectangle<float> recordedNote)
{
    if (sequenceNotes.isEmpty())
        return false;

    // With a single note, coverage is plain containment and no list has to be cut up.
    if (sequenceNotes.getNumRectangles() == 1)
        return sequenceNotes.getRectangle (0).contains (recordedNote);

    // Cuts every sequence note out of the recorded one; it is marked if nothing is left. A
    // recorded note from x = 10 to 30 is covered by notes at 10 to 20 and 20 to 30 on the same
    // row, but with 10 to 20 and 22 to 30 two pixels remain and it is not marked.
    juce::RectangleList<float> rest (recordedNote);

    for (const auto& r : sequenceNotes)
        rest.subtract (r);

    return rest.isEmpty();
}

juce::RectangleList<float> MidiLooper::getMarkedRecordedNotes() const
{
    juce::RectangleList<float> marked;
    auto* player = getPlayer();
    auto current = player != nullptr ? player->getCurrentSequence() : nullptr;

    if (current == nullptr)
        return marked;

    // Both sets of rectangles are computed for the same area; otherwise comparing them would mean
    // nothing.
    const auto area = getNoteArea();
    const auto sequenceNotes = current->getNoteRectangles (area);

    // The recording in a sequence of its own, as long as the current one, so both scale alike.
    TovelMidiSequence::Ptr recorded = new TovelMidiSequence();
    recorded->createEmptyTrack();
    recorded->setLengthFromTimeSignature (current->getTimeSignature());
    recorded->loadFromEventList (player->getListOfCurrentlyRecordedEvents(), player->getMainController()->getCurrentBpm(), player->getSampleRate());
    // Set again after loading, so that the scale matches the current sequence whatever length the
    // load left behind.
    recorded->setLengthFromTimeSignature (current->getTimeSignature());

    // Adding without merging keeps one rectangle for each marked note, even where they touch.
    for (const auto& r : recorded->getNoteRectangles (area))
        if (isMarked (sequenceNotes, r))
            marked.addWithoutMerging (r);

    return marked;
}

void MidiLooper::paint (juce::Graphics& g)
{
    g.fillAll (findColour (midiOverlayBgColour));

    auto* player = getPlayer();
    auto current = player != nullptr ? player->getCurrentSequence() : nullptr;

    // From here on the player is known to exist, since a sequence can only have come from it.
    if (current == nullptr)
        return;

    g.setColour (findColour (midiOverlayNoteColour));

    for (const auto& r : current->getNoteRectangles (getNoteArea()))
        g.fillRect (r);

    g.setColour (findColour (midiOverlayHighlightColour));

    // Drawn after the sequence's notes so the highlight lies on top of them. The recording is
    // converted anew on each repaint, which the 30 ms timer asks for during playback, so that work
    // should stay light.
    for (const auto& r : getMarkedRecordedNotes())
        g.fillRect (r);

    g.setColour (findColour (midiOverlayNoteColour));
    // The play position as a share of the full width: half way through, the line stands at x = 200
    // in a width of 400. It starts below the control strip.
    const auto x = (float) (getWidth() * player->getPlaybackPositionFraction());
    g.fillRect (juce::Rectangle<float> (x, 32.0f, 2.0f, (float) getHeight() - 32.0f));
}

//==============================================================================
const juce::Identifier& MidiOverlayPanel::getPanelId()
{
    static const juce::Identifier id ("MidiOverlayPanel");
    return id;
}

MidiOverlayPanel::MidiOverlayPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    auto& c = getColourHolder();
    // Only defaults. createPanelComponent() reads the colours back from the holder, so colours set
    // on the panel take their place.
    c.setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0x25000000));
    c.setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);
    c.setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff888888));
    c.setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xff444444));
    c.setDefaultPanelColour (ColourHolder::itemColour3, juce::Colours::white);
}

juce::Component* MidiOverlayPanel::createPanelComponent (int index)
{
    // Null both when nothing is connected and when the connected processor is not a MIDI player;
    // no overlay is made in either case.
    auto* player = dynamic_cast<MidiPlayer*> (getConnectedProcessor());

    if (player == nullptr)
        return nullptr;

    const auto ids = MidiOverlayFactory::getInstance()->getIdList();

    // Also turns down a negative index, which would otherwise reach into the list.
    if (! juce::isPositiveAndBelow (index, ids.size()))
        return nullptr;

    auto* overlay = MidiOverlayFactory::getInstance()->create (juce::Identifier (ids[index]), player);

    if (overlay == nullptr)
        return nullptr;

    // The factory returns a plain component, so the font can only be set through the shared base
    // type.
    if (auto* client = dynamic_cast<MidiPlayerBaseType*> (overlay))
        client->setFont (getFont());

    const auto& c = getColourHolder();
    // Replaces the colours each overlay chose in its constructor, so it must come after creation.
    // The looper's red highlight, for example, gives way to itemColour2.
    overlay->setColour (midiOverlayBgColour, c.getColour (ColourHolder::bgColour));
    overlay->setColour (midiOverlayNoteColour, c.getColour (ColourHolder::itemColour1));
    overlay->setColour (midiOverlayHighlightColour, c.getColour (ColourHolder::itemColour2));
    overlay->setColour (midiOverlayOutlineColour, c.getColour (ColourHolder::itemColour3));
    overlay->setColour (midiOverlayTextColour, c.getColour (ColourHolder::textColour));
    return overlay;
}

void MidiOverlayPanel::listConnectableModules (juce::StringArray& moduleIds)
{
    auto* chain = getMainSynthChain();

    if (chain == nullptr)
        return;

    // Held until the end of the method, so the chain is iterated under the engine's iterator lock
    // from the first module to the last.
    LockHelpers::ScopedEngineLock lock (getMainController(), LockHelpers::Type::IteratorLock);
    ProcessorIterator<MidiPlayer> iter (chain);

    while (auto* p = iter.getNext())
        moduleIds.add (p->getId());
}

void MidiOverlayPanel::listIndexNames (juce::StringArray& names)
{
    // The same list, in the same order, that createPanelComponent() indexes, so a name's position
    // is its index.
    names.addArray (MidiOverlayFactory::getInstance()->getIdList());
}

int MidiOverlayPanel::getPanelFixedHeight() const
{
    // Without an overlay the result is 0, the same value the keyboard panel uses when it has no
    // fixed height.
    auto* overlay = dynamic_cast<MidiPlayerBaseType*> (getContent());
    return overlay != nullptr ? overlay->getPreferredHeight() : 0;
}

} // namespace tovel
