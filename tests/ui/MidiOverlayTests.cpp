// The MIDI player overlays in their panel: heights by index, the drop target's texts and the
// files it takes, the drag-out file (read back by Debian's python3-mido) with its name made
// safe, the viewer's click while stopped, and the looper's loops, lengths, clearing, undo and
// marked notes.

#include "core/midi/MidiProcessorChain.h"
#include "support/ExternalTools.h"
#include "support/FileSizeLimit.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "tv_modules/midi/MidiPlayer.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/MidiOverlayPanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A file with one track per entry, each note (number, on, off in ticks at 960 a quarter). */
juce::MidiFile overlayMidiFile (const std::vector<std::vector<std::array<int, 3>>>& tracks)
{
    // At 960 ticks a quarter, a note given as { 60, 0, 960 } is middle C held for exactly one
    // quarter from the start.
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);

    for (const auto& notes : tracks)
    {
        juce::MidiMessageSequence track;

        for (const auto& n : notes)
        {
            // The second argument of addEvent is added to the message's own time stamp, which is
            // zero here, so the events sit at the given ticks.
            track.addEvent (juce::MidiMessage::noteOn (1, n[0], (juce::uint8) 100), n[1]);
            track.addEvent (juce::MidiMessage::noteOff (1, n[0]), n[2]);
        }

        // Pairing links each note-on to its note-off. It has to come before addTrack, which stores
        // a copy of the sequence.
        track.updateMatchedPairs();
        file.addTrack (track);
    }

    return file;
}

// Wraps a file in a reference-counted sequence whose id is the given name. The drag-out builds its
// file name from that id, so tests pass path-like names here to see them made safe.
TovelMidiSequence::Ptr overlaySequence (const juce::String& name, const juce::MidiFile& file)
{
    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    seq->loadFrom (file);
    seq->setId (name);
    return seq;
}

// Builds a left-button event by hand, so the mouse handlers can be called directly without a
// window or a real pointer. The mouse-down position equals the current one and the dragged flag is
// false, so even an event passed to mouseDrag carries no movement of its own; the handlers have to
// go by its position.
juce::MouseEvent overlayMouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false };
}

// Gives each test one player inside a root chain and at most one floating tile, which owns the
// panel and the overlay in it. The overlays reach the player through the module id in the panel
// data, as set by show(), or are built directly on the player where a test needs two at once.
struct Overlays : public ::testing::Test
{
    Overlays()
    {
        // The controller has to know its root while modules are added and looked up. The
        // destructor clears the pointer again, because root is declared after mc and is therefore
        // destroyed first.
        mc.root = &root;
        player = new MidiPlayer (&mc, "Player");
        // The player is handed to the chain here and nothing in the fixture deletes it; the member
        // is a plain pointer for the tests to use.
        root.getMidiProcessorChain()->getHandler()->add (player, nullptr);
        player->prepareToPlay (48000.0, 512);
    }

    ~Overlays() override
    {
        // The tile goes first, while the player its overlay watches still exists. The performer is
        // then reset because a test may have installed a lambda that refers to its own local
        // variables, and the pumping lets queued messages run before the root is taken away.
        tile.reset();
        ExternalFileDragDrop::setPerformer (nullptr);
        pumpFor (20);
        mc.root = nullptr;
    }

    // Opens the panel for an overlay index from the same kind of property object that a stored
    // layout would give. Each call replaces the tile, so panel and overlay pointers from an
    // earlier call are dangling afterwards. The returned pointer belongs to the tile.
    MidiOverlayPanel* show (int index, const juce::String& moduleId = "Player")
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("Type", "MidiOverlayPanel");
        object->setProperty ("ProcessorId", moduleId);
        object->setProperty ("Index", index);
        object->setProperty ("FontSize", 17.0);
        // The var takes a reference to the object, which is what frees it later. The new tile is
        // complete before the assignment destroys the old one, so both exist for a moment.
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::var (object));
        auto* panel = dynamic_cast<MidiOverlayPanel*> (tile->getCurrentFloatingPanel());
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a pointer. The failure is recorded here, and callers still have to check for null.
        EXPECT_NE (panel, nullptr);

        if (panel != nullptr)
            panel->setSize (400, 100);

        return panel;
    }

    // Null means either that no panel was made or that its content is not of the requested type,
    // for instance when the index belongs to another overlay.
    template <class OverlayType>
    OverlayType* overlay (int index)
    {
        auto* panel = show (index);
        return panel != nullptr ? dynamic_cast<OverlayType*> (panel->getContent()) : nullptr;
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is in place
    // before the controller is made and outlives it, and the controller outlives the root chain
    // that points to it.
    ScopedTemporaryHome home;
    ScopedTemporaryFolder folder { "velmora-overlay" };
    TestMainController mc;
    TestRootChain root { &mc };
    MidiPlayer* player = nullptr;
    std::unique_ptr<FloatingTile> tile;
};
} // namespace

//==============================================================================
TEST_F (Overlays, ThePanelOffersThePlayersAndItsHeightFollowsTheOverlay)
{
    juce::StringArray ids, names;
    auto* panel = show (0);
    ASSERT_NE (panel, nullptr);
    panel->listConnectableModules (ids);
    panel->listIndexNames (names);
    EXPECT_EQ (ids, juce::StringArray ({ "Player" }));
    EXPECT_EQ (names, juce::StringArray ({ "Drag 'n Drop", "Midi Viewer", "Looper" }));
    EXPECT_EQ (panel->getConnectableTypeId().toString(), "MidiPlayer");
    EXPECT_TRUE (panel->usesIndex());

    struct Row
    {
        int index, height;
        bool dropper, viewer, looper;
    };

    // Indices 3 and -1 lie just past either end of the three names. They must leave the panel
    // without content and with height 0 instead of falling back to a neighbouring overlay.
    for (const auto& row : { Row { 0, 40, true, false, false }, Row { 1, 80, false, true, false }, Row { 2, 92, false, false, true }, Row { 3, 0, false, false, false }, Row { -1, 0, false, false, false } })
    {
        panel = show (row.index);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getPanelFixedHeight(), row.height) << row.index;
        EXPECT_EQ (dynamic_cast<MidiFileDragAndDropper*> (panel->getContent()) != nullptr, row.dropper) << row.index;
        EXPECT_EQ (dynamic_cast<SimpleMidiViewer*> (panel->getContent()) != nullptr, row.viewer) << row.index;
        EXPECT_EQ (dynamic_cast<MidiLooper*> (panel->getContent()) != nullptr, row.looper) << row.index;
    }

    // The panel colours reach the overlay under the shared ids.
    auto* viewer = overlay<SimpleMidiViewer> (1);
    ASSERT_NE (viewer, nullptr);
    EXPECT_EQ (viewer->findColour (midiOverlayBgColour), juce::Colour (0x25000000));
    EXPECT_EQ (viewer->findColour (midiOverlayNoteColour), juce::Colour (0xff888888));
    EXPECT_EQ (viewer->findColour (midiOverlayHighlightColour), juce::Colour (0xff444444));
    EXPECT_EQ (viewer->findColour (midiOverlayOutlineColour), juce::Colours::white);
    EXPECT_EQ (viewer->findColour (midiOverlayTextColour), juce::Colours::white);
    // 17 is the FontSize property that show() puts in the panel data.
    EXPECT_EQ (viewer->getFont().getHeight(), 17.0f) << "the panel font";
}

TEST_F (Overlays, AModuleOfAnotherClassOrAPlayerThatIsGoneGivesNoOverlayAndNoAction)
{
    auto* synth = new TestSynth (&mc);
    root.getHandler()->add (synth, nullptr);
    // The id is valid and the module is found, but it is not a MidiPlayer. The panel itself still
    // has to open, just without an overlay and without taking up any height.
    auto* panel = show (0, synth->getId());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getContent(), nullptr);
    EXPECT_EQ (panel->getPanelFixedHeight(), 0);

    // Overlays made for a player that then goes do nothing.
    auto* doomed = new MidiPlayer (&mc, "Doomed");
    auto looper = std::make_unique<MidiLooper> (doomed);
    auto viewer = std::make_unique<SimpleMidiViewer> (doomed);
    auto dropper = std::make_unique<MidiFileDragAndDropper> (doomed);
    looper->setSize (400, 92);
    viewer->setSize (400, 80);
    // This player was never added to a chain, so the test deletes it itself. The three overlays
    // stay alive, and from here on each call on them has to cope with a player that no longer
    // exists.
    delete doomed;

    // triggerClick only posts the click to the message queue, while the buttonClicked calls below
    // run the handler at once. Using just the first would prove little, as nothing here waits for
    // the queue.
    looper->getAddButton().triggerClick();
    looper->buttonClicked (&looper->getAddButton());
    looper->buttonClicked (&looper->getClearButton());
    looper->buttonClicked (&looper->getUndoButton());
    viewer->mouseDown (overlayMouseAt (*viewer, { 100.0f, 10.0f }));
    viewer->mouseUp (overlayMouseAt (*viewer, { 100.0f, 10.0f }));
    // A negative drag position stands for no drag in progress.
    EXPECT_LT (viewer->getDragPosition(), 0.0);
    dropper->filesDropped ({ folder.getChildFile ("x.mid").getFullPathName() }, 0, 0);
    EXPECT_TRUE (looper->getMarkedRecordedNotes().isEmpty());
    // The snapshot makes the looper paint itself, which covers drawing code that would otherwise
    // read from the deleted player.
    EXPECT_EQ (looper->createComponentSnapshot (looper->getLocalBounds()).getWidth(), 400);
    // The two calls separate the causes: a known name with no player, then a live player with an
    // unknown name. Both give null.
    EXPECT_EQ (MidiOverlayFactory::getInstance()->create ("Looper", nullptr), nullptr);
    EXPECT_EQ (MidiOverlayFactory::getInstance()->create ("Unknown", player), nullptr);
}

TEST_F (Overlays, TheDropTargetTakesOneMidiFileAndLoadsIt)
{
    auto* dropper = overlay<MidiFileDragAndDropper> (0);
    ASSERT_NE (dropper, nullptr);
    EXPECT_EQ (dropper->getMessage(), "Drop MIDI file here");

    const auto mid = folder.getChildFile ("Tune.mid");
    {
        // The stream is buffered and writes out the rest when it is destroyed, so the block has to
        // end before the file is copied or loaded.
        juce::FileOutputStream out (mid);
        ASSERT_TRUE (overlayMidiFile ({ { { 60, 0, 960 } } }).writeTo (out));
    }

    const auto other = folder.getChildFile ("Tune2.mid");
    ASSERT_TRUE (mid.copyFileTo (other));

    struct Row
    {
        juce::StringArray files;
        bool accepted;
    };

    // The .wav and .midi files are never created, so the answer depends on the names alone. The
    // extension is matched with its case, which is why Tune.MIDI is refused and tune.midi taken.
    // Two files are refused even though each would be taken alone, and so is an empty list.
    for (const auto& row : { Row { { mid.getFullPathName() }, true },
                             Row { { mid.getFullPathName(), other.getFullPathName() }, false },
                             Row { { folder.getChildFile ("Tune.wav").getFullPathName() }, false },
                             Row { { folder.getChildFile ("Tune.MIDI").getFullPathName() }, false },
                             Row { { folder.getChildFile ("tune.midi").getFullPathName() }, true },
                             Row { {}, false } })
        EXPECT_EQ (dropper->isInterestedInFileDrag (row.files), row.accepted) << row.files.joinIntoString (",");

    dropper->fileDragEnter ({ mid.getFullPathName() }, 0, 0);
    EXPECT_TRUE (dropper->isHovered());
    dropper->fileDragExit ({ mid.getFullPathName() });
    EXPECT_FALSE (dropper->isHovered());

    // Entering again sets the hover state, so that the drop below has something to clear; a drop
    // is not followed by an exit call.
    dropper->fileDragEnter ({ mid.getFullPathName() }, 0, 0);
    dropper->filesDropped ({ mid.getFullPathName() }, 0, 0);
    EXPECT_FALSE (dropper->isHovered());
    ASSERT_EQ (player->getNumSequences(), 1);
    // The sequence is in the player straight after the drop, but the overlay's text is checked
    // only once the message queue has run.
    pumpFor (20);
    EXPECT_EQ (dropper->getMessage(), "Drop new MIDI file or drag Content");

    // The drag carries the pool reference the sequence came from.
    PoolHelpers::Reference dragged (dropper->createDragDescription());
    EXPECT_EQ (dragged.getResolvedFile(), mid);
    EXPECT_EQ (dragged.getResourceType(), FileHandlerBase::MidiFiles);

    // Items dragged inside the plug-in: MIDI-file pool references only.
    const juce::DragAndDropTarget::SourceDetails midiItem (dragged.toDragDescription(), nullptr, {});
    // The audio item names the same path as the MIDI item, so only the resource type can tell them
    // apart. The text item ends in .mid but is no pool reference, so a check on the extension
    // alone would wrongly take it.
    const juce::DragAndDropTarget::SourceDetails audioItem (PoolHelpers::Reference (&mc, mid.getFullPathName(), FileHandlerBase::AudioFiles).toDragDescription(), nullptr, {});
    const juce::DragAndDropTarget::SourceDetails textItem ("Tune.mid", nullptr, {});
    EXPECT_TRUE (dropper->isInterestedInDragSource (midiItem));
    EXPECT_FALSE (dropper->isInterestedInDragSource (audioItem));
    EXPECT_FALSE (dropper->isInterestedInDragSource (textItem));
    dropper->itemDragEnter (midiItem);
    EXPECT_TRUE (dropper->isHovered());
    dropper->itemDropped (midiItem);
    EXPECT_FALSE (dropper->isHovered());
    // Dropping the same reference again adds a second sequence; files that are already loaded are
    // not merged.
    EXPECT_EQ (player->getNumSequences(), 2);

    // A file the pool cannot read loads nothing; the player's loader reports it.
    const auto broken = folder.getChildFile ("Broken.mid");
    ASSERT_TRUE (broken.replaceWithText ("not a MIDI file"));
    dropper->filesDropped ({ broken.getFullPathName() }, 0, 0);
    EXPECT_EQ (player->getNumSequences(), 2);

    player->clearSequences();
    // The update is sent synchronously, so the text can be checked on the next line without
    // pumping messages.
    player->sendSequenceUpdateMessage (juce::sendNotificationSync);
    EXPECT_EQ (dropper->getMessage(), "Drop MIDI file here");
}

TEST_F (Overlays, TheDragOutWritesEveryTrackToASafelyNamedTemporaryFileThatGoesAfterTheDrag)
{
    const auto tempFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The system's temporary folder is shared with other programs and other runs. A random part in
    // the name keeps leftovers there from turning the expected name into a numbered one.
    const auto unique = "velmora-drag-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());

    struct Row
    {
        juce::String name;
        juce::String expectedName;
    };

    // Slashes and leading dots are dropped, not followed, so the first name cannot climb out of
    // the folder and the last one becomes a single file name instead of a subfolder. Where nothing
    // usable remains, as with an empty name or two dots, the name falls back to one that begins
    // with temp.
    for (const auto& row : { Row { "../../" + unique, unique + ".mid" }, Row { "", "temp" }, Row { "..", "temp" }, Row { unique + "/x", unique + "x.mid" } })
    {
        const auto target = MidiFileDragAndDropper::getTemporaryFileFor (row.name, tempFolder);
        ASSERT_NE (target, juce::File()) << row.name;
        EXPECT_TRUE (target.isAChildOf (tempFolder)) << row.name;
        EXPECT_EQ (target.getParentDirectory(), tempFolder) << row.name;

        // The fallback name is the same for everyone who needs it and may already be taken in the
        // shared folder, so only its beginning is fixed.
        if (row.expectedName.endsWith (".mid"))
            EXPECT_EQ (target.getFileName(), row.expectedName);
        else
            EXPECT_TRUE (target.getFileName().startsWith (row.expectedName)) << target.getFileName();
    }

    // A taken name gets a number in brackets.
    const auto taken = tempFolder.getChildFile (unique + ".mid");
    ASSERT_TRUE (taken.replaceWithText ("taken"));
    EXPECT_EQ (MidiFileDragAndDropper::getTemporaryFileFor (unique, tempFolder).getFileName(), unique + "(2).mid");
    // Frees the plain name again, because the drag further down expects to get it without a
    // number.
    taken.deleteFile();

    auto* dropper = overlay<MidiFileDragAndDropper> (0);
    ASSERT_NE (dropper, nullptr);
    juce::StringArray files;
    bool canMove = false;
    // The details are empty on purpose: what gets dragged is the player's current sequence and not
    // anything described here.
    juce::DragAndDropTarget::SourceDetails details ({}, nullptr, {});
    EXPECT_FALSE (dropper->shouldDropFilesWhenDraggedExternally (details, files, canMove)) << "no sequence";

    // One note in the first track and two in the second, so the note counts read back below show
    // that both tracks were written and in which order.
    player->addSequence (overlaySequence ("../../" + unique, overlayMidiFile ({ { { 60, 0, 960 } }, { { 64, 480, 1920 }, { 67, 960, 2880 } } })), true);
    pumpFor (20);

    ASSERT_TRUE (dropper->shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_TRUE (files.isEmpty()) << "no file list is handed back here";
    const auto written = dropper->getTemporaryFile();
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (written, tempFolder.getChildFile (unique + ".mid"));
    // The question can be asked more than once during a drag. Writing again would find the name
    // taken and end up at a second file with (2) in its name.
    EXPECT_TRUE (dropper->shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_EQ (dropper->getTemporaryFile(), written) << "the file of the drag is written once";

    // Read back by an independent MIDI reader.
    const juce::File python ("/usr/bin/python3");

    if (python.existsAsFile())
    {
        juce::String output;
        // The script prints the file type, the ticks per quarter, the number of tracks and the
        // notes in each track. A note-on with velocity 0 counts as a note-off in MIDI and is
        // therefore skipped. Exit code 3 is kept for a missing mido, so that this is reported as a
        // skipped check and not as a failure.
        const auto code = runProgram ({ python.getFullPathName(), "-c",
                                        "import sys\n"
                                        "try:\n"
                                        "    import mido\n"
                                        "except ImportError:\n"
                                        "    print('no mido'); sys.exit(3)\n"
                                        "f = mido.MidiFile(sys.argv[1])\n"
                                        "print(f.type, f.ticks_per_beat, len(f.tracks), ','.join(str(sum(1 for m in t if m.type == 'note_on' and m.velocity > 0)) for t in f.tracks))\n",
                                        written.getFullPathName() },
                                      output);

        if (code == 3)
            std::cout << "python3-mido is missing: the drag-out file is not read back by it\n";
        else
            EXPECT_EQ (output.trim(), "1 960 2 1,2") << output;
    }
    else
    {
        std::cout << "/usr/bin/python3 is missing: the drag-out file is not read back by mido\n";
    }

    // The system's drag runs on after the call: the file stays until it says the drag is done.
    juce::StringArray handed;
    std::function<void()> whenDone;
    // Stands in for the system's drag. It returns true for a drag that has started and keeps the
    // completion callback instead of calling it, so the test decides when the drag ends.
    ExternalFileDragDrop::setPerformer ([&] (const juce::StringArray& f, bool canMoveFiles, std::function<void()> done) {
        EXPECT_TRUE (canMoveFiles);
        EXPECT_TRUE (juce::File (f[0]).existsAsFile()) << "the file exists while it is handed over";
        handed = f;
        whenDone = std::move (done);
        return true;
    });

    dropper->dragOperationEnded (details);
    EXPECT_EQ (handed, juce::StringArray ({ written.getFullPathName() }));
    EXPECT_TRUE (written.existsAsFile()) << "the drop target still reads it";
    // Once handed over, the file is no longer the overlay's. The overlay forgets it, and the
    // callback alone is left to delete it.
    EXPECT_EQ (dropper->getTemporaryFile(), juce::File());
    ASSERT_TRUE (whenDone != nullptr);
    // This destroys the dropper, so the callback must carry what it needs itself and must not
    // reach back into the overlay. The dropper pointer is not used again until it is fetched anew
    // below.
    tile.reset(); // the overlay may close before the drag ends
    EXPECT_TRUE (written.existsAsFile());
    whenDone();
    EXPECT_FALSE (written.existsAsFile());

    // A drag the system refuses leaves no file either.
    player->addSequence (overlaySequence ("Refused", overlayMidiFile ({ { { 60, 0, 960 } } })), true);
    dropper = overlay<MidiFileDragAndDropper> (0);
    ASSERT_NE (dropper, nullptr);
    ASSERT_TRUE (dropper->shouldDropFilesWhenDraggedExternally (details, files, canMove));
    const auto refused = dropper->getTemporaryFile();
    ASSERT_TRUE (refused.existsAsFile());
    // This performer refuses the drag and never calls the callback, so dragOperationEnded has to
    // delete the file itself before it returns.
    ExternalFileDragDrop::setPerformer ([] (const juce::StringArray&, bool, std::function<void()>) { return false; });
    dropper->dragOperationEnded (details);
    EXPECT_FALSE (refused.existsAsFile());
}

TEST_F (Overlays, AClickInTheStoppedViewerShowsTheLineThereAndSeeksNothing)
{
    player->addSequence (overlaySequence ("Song", overlayMidiFile ({ { { 60, 0, 960 }, { 62, 1920, 3840 } } })), true);
    auto* viewer = overlay<SimpleMidiViewer> (1);
    ASSERT_NE (viewer, nullptr);
    // A fixed width makes the mouse positions below comparable with the position line, which is
    // measured in pixels from the left edge.
    viewer->setSize (400, 80);
    pumpFor (20);
    EXPECT_EQ (viewer->getNoteRectangles().getNumRectangles(), 2);
    EXPECT_TRUE (viewer->isTimerRunning());

    const auto before = player->getPlaybackPosition();
    const float lineBefore = viewer->getPositionLineX();
    viewer->mouseDown (overlayMouseAt (*viewer, { 100.0f, 20.0f }));
    // While the button is held, the line follows the mouse instead of the player.
    EXPECT_FLOAT_EQ (viewer->getPositionLineX(), 100.0f);
    viewer->mouseDrag (overlayMouseAt (*viewer, { 300.0f, 20.0f }));
    EXPECT_FLOAT_EQ (viewer->getPositionLineX(), 300.0f);
    viewer->mouseUp (overlayMouseAt (*viewer, { 300.0f, 20.0f }));

    EXPECT_LT (viewer->getDragPosition(), 0.0);
    // On release the line goes back to where the player stands. The position and the play state
    // are compared as well, since a click in a stopped player must neither seek nor start it.
    EXPECT_FLOAT_EQ (viewer->getPositionLineX(), lineBefore);
    EXPECT_EQ (player->getPlaybackPosition(), before);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Stop);
}

TEST_F (Overlays, TheLooperAddsLoopsOfTheChosenLengthClearsAndUndoes)
{
    auto* looper = overlay<MidiLooper> (2);
    ASSERT_NE (looper, nullptr);
    looper->setSize (400, 92);
    EXPECT_EQ (looper->getLengthSelector().getSelectedId(), 1);
    EXPECT_EQ (looper->getLengthSelector().getBounds(), juce::Rectangle<int> (0, 0, 128, 32));
    // The parts sit side by side without gaps: the selector takes 128 pixels and each button 70,
    // which gives 128, 198 and 268 as the left edges of the buttons.
    EXPECT_EQ (looper->getAddButton().getBounds(), juce::Rectangle<int> (128, 0, 70, 32));
    EXPECT_EQ (looper->getClearButton().getBounds(), juce::Rectangle<int> (198, 0, 70, 32));
    EXPECT_EQ (looper->getUndoButton().getBounds(), juce::Rectangle<int> (268, 0, 70, 32));

    // The selection is only read when a loop is added, so no notification is needed. Id 2 stands
    // for eight quarters, which is two bars of 4/4.
    looper->getLengthSelector().setSelectedId (2, juce::dontSendNotification);
    looper->buttonClicked (&looper->getAddButton());
    // The second click shows that the number in the name counts up and that the newest loop
    // becomes the current one.
    looper->buttonClicked (&looper->getAddButton());
    ASSERT_EQ (player->getNumSequences(), 2);
    auto current = player->getCurrentSequence();
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current->getId(), "Loop 2");
    EXPECT_EQ (current->getNumTracks(), 1);
    EXPECT_DOUBLE_EQ (current->getLengthInQuarters(), 8.0);
    EXPECT_DOUBLE_EQ (current->getTimeSignature().numBars, 2.0);

    // In 3/4 the same eight quarters make 8 x 4 / 12 bars.
    struct Row
    {
        double nominator, denominator;
        int quarters;
        double bars;
    };

    // The bars are quarters x denominator / (4 x nominator). A 6/8 bar lasts three quarters, so
    // four quarters give 32 / 24, or one and a third bars; the count may be fractional and is not
    // rounded to whole bars.
    for (const auto& row : { Row { 4, 4, 8, 2.0 }, Row { 3, 4, 8, 8.0 * 4.0 / 12.0 }, Row { 4, 4, 16, 4.0 }, Row { 6, 8, 4, 4.0 * 8.0 / 24.0 } })
    {
        TovelMidiSequence seq;
        auto sig = seq.getTimeSignature();
        sig.nominator = row.nominator;
        sig.denominator = row.denominator;
        // One bar is a length that no row expects, so a call that changed nothing would fail in
        // each of them.
        sig.numBars = 1.0;
        seq.setLengthFromTimeSignature (sig);
        MidiLooper::applyLoopLength (seq, row.quarters);
        EXPECT_NEAR (seq.getTimeSignature().numBars, row.bars, 1e-9) << row.nominator << "/" << row.denominator;
        EXPECT_NEAR (seq.getLengthInQuarters(), (double) row.quarters, 1e-9) << row.nominator << "/" << row.denominator;
    }

    // "Clear" empties the current sequence through the undo manager; "Undo" brings it back.
    juce::UndoManager undo;
    player->setUndoManager (&undo);
    player->addSequence (overlaySequence ("Song", overlayMidiFile ({ { { 60, 0, 960 }, { 62, 960, 1920 } } })), true);
    // Two notes make four events, an on and an off for each. This copy is taken before clearing,
    // and the later lists use the same rate and tempo so that their time stamps can be compared.
    const auto events = player->getCurrentSequence()->getEventList (48000.0, 120.0);
    ASSERT_EQ (events.size(), 4);

    looper->buttonClicked (&looper->getClearButton());
    EXPECT_TRUE (player->getCurrentSequence()->getEventList (48000.0, 120.0).isEmpty());
    looper->buttonClicked (&looper->getUndoButton());
    const auto restored = player->getCurrentSequence()->getEventList (48000.0, 120.0);
    ASSERT_EQ (restored.size(), events.size());

    for (int i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (restored[i].getNoteNumber(), events[i].getNoteNumber());
        EXPECT_EQ (restored[i].getTimeStamp(), events[i].getTimeStamp());
    }

    // Without an undo manager "Undo" does nothing.
    player->setUndoManager (nullptr);
    // Clearing still works without an undo manager; it just cannot be taken back, so the list
    // stays empty after the undo click.
    looper->buttonClicked (&looper->getClearButton());
    looper->buttonClicked (&looper->getUndoButton());
    EXPECT_TRUE (player->getCurrentSequence()->getEventList (48000.0, 120.0).isEmpty());
}

TEST (MidiLooper, ARecordedNoteIsMarkedOnlyWhenItLiesInsideTheSequenceNotes)
{
    // The rectangles share one row and touch at x = 60: the first covers 10 to 60, the second 60
    // to 110.
    const juce::Rectangle<float> a (10.0f, 10.0f, 50.0f, 10.0f), b (60.0f, 10.0f, 50.0f, 10.0f);
    juce::RectangleList<float> one (a), two;
    // Added without merging, they stay two entries, so a recorded note across the seam counts as
    // inside only if the check looks at the list as a whole and not at one rectangle at a time.
    two.addWithoutMerging (a);
    two.addWithoutMerging (b);

    struct Row
    {
        const juce::RectangleList<float>* notes;
        juce::Rectangle<float> recorded;
        bool marked;
    };

    const juce::RectangleList<float> none;

    // The note from 40 to 80 sticks out of the first rectangle alone by 20 but is fully covered
    // once the second one follows. The one from 90 to 130 passes the end at 110, so it fails even
    // with both. Overlap is not enough; the whole note has to be covered.
    for (const auto& row : { Row { &one, { 20.0f, 10.0f, 20.0f, 10.0f }, true },
                             Row { &one, { 40.0f, 10.0f, 40.0f, 10.0f }, false }, // half outside
                             Row { &two, { 40.0f, 10.0f, 40.0f, 10.0f }, true },  // across both
                             Row { &two, { 90.0f, 10.0f, 40.0f, 10.0f }, false },
                             Row { &two, { 20.0f, 30.0f, 10.0f, 10.0f }, false }, // another note row
                             Row { &none, { 20.0f, 10.0f, 10.0f, 10.0f }, false } })
        EXPECT_EQ (MidiLooper::isMarked (*row.notes, row.recorded), row.marked) << row.recorded.toString();
}

TEST_F (Overlays, ClearingThePlayerEmptiesTheOverlays)
{
    // Exported before anything is added, so this state holds no sequences and restoring it later
    // has to remove the song.
    const auto emptyState = player->exportAsValueTree();
    player->addSequence (overlaySequence ("Song", overlayMidiFile ({ { { 60, 0, 960 }, { 62, 1920, 3840 } } })), true);
    auto* dropper = overlay<MidiFileDragAndDropper> (0);
    ASSERT_NE (dropper, nullptr);
    // Built directly on the player because the fixture holds only one tile at a time, and opening
    // the viewer through show() would destroy the dropper.
    SimpleMidiViewer viewer (player);
    viewer.setSize (400, 80);
    pumpFor (20);
    ASSERT_EQ (dropper->getMessage(), "Drop new MIDI file or drag Content");
    ASSERT_EQ (viewer.getNoteRectangles().getNumRectangles(), 2);

    // A state without MIDI files (a preset) clears the player: nothing is left to show or drag.
    player->restoreFromValueTree (emptyState);
    pumpFor (20);
    ASSERT_EQ (player->getNumSequences(), 0);
    EXPECT_EQ (dropper->getMessage(), "Drop MIDI file here");
    EXPECT_TRUE (viewer.getNoteRectangles().isEmpty());
    juce::StringArray files;
    bool canMove = false;
    EXPECT_FALSE (dropper->shouldDropFilesWhenDraggedExternally ({ {}, nullptr, {} }, files, canMove));
}

TEST_F (Overlays, AnyNameGivesAFileTheSystemCanWriteInTheTemporaryFolder)
{
    const auto seq = overlaySequence ("x", overlayMidiFile ({ { { 60, 0, 960 } } }));
    juce::String longName;

    // Each of these characters takes three bytes in UTF-8, so the name is 600 bytes long. A limit
    // that counted characters would let 200 of them through.
    for (int i = 0; i < 200; ++i)
        longName << juce::String::charToString ((juce::juce_wchar) 0x65e5);

    // Windows keeps these names for devices, in upper or lower case and with or without an
    // extension.
    const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL", "COM1", "COM9", "LPT1", "LPT9" };

    // The last letter of the control character name is a literal of its own, because a hex escape
    // would otherwise swallow the d as another digit.
    for (const auto& name : { juce::String ("con"), juce::String ("NUL.tar"), juce::String ("Com1"), juce::String ("lpt9"), juce::String ("aux "), longName, juce::String ("a\nb\tc\x01"
                                                                                                                                                                           "d"),
                              juce::String (" . . ") })
    {
        const auto target = MidiFileDragAndDropper::getTemporaryFileFor (name, folder.getFolder());
        ASSERT_EQ (target.getParentDirectory(), folder.getFolder()) << name;
        const auto fileName = target.getFileName();
        // The limit of 255 is counted in bytes, as common file systems do for a single name.
        EXPECT_LE (fileName.getNumBytesAsUTF8(), (size_t) 255) << name;
        EXPECT_EQ (fileName.retainCharacters ("\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"), juce::String()) << name;
        // Only the part before the first dot matters here, trimmed and compared without case:
        // NUL.tar is as reserved as NUL, and so is aux followed by a space.
        EXPECT_FALSE (reserved.contains (fileName.upToFirstOccurrenceOf (".", false, false).trim(), true)) << fileName;
        // Writing a real sequence under the name shows that the system takes it, beyond what the
        // checks on the text can tell.
        EXPECT_TRUE (MidiFileDragAndDropper::writeSequence (*seq, target)) << fileName;
        EXPECT_TRUE (target.existsAsFile()) << fileName;
        target.deleteFile();
    }
}

TEST_F (Overlays, AFullDiskHandsNoHalfFileToTheDrag)
{
    std::vector<std::array<int, 3>> many;

    // 400 events of several bytes each make the file larger than the highest limit below, so the
    // write has to fail in each round. The size check at the end of the test confirms this.
    for (int i = 0; i < 200; ++i)
        many.push_back ({ 40 + i % 40, i * 100, i * 100 + 90 });

    const auto seq = overlaySequence ("Full", overlayMidiFile ({ many }));
    const auto target = folder.getChildFile ("Full.mid");

    // The limits stop the write at different points: before the first byte, near the start, and
    // after most of a kilobyte has gone out. In each case the call must report the failure and
    // leave no partial file behind.
    for (const rlim_t limit : { (rlim_t) 0, (rlim_t) 64, (rlim_t) 1000 })
    {
        bool written = true;
        {
            // The inner block lifts the limit before the expectations run, so that only the write
            // itself is held back by it. The result starts out as true, so a false can only come
            // from the call.
            const ScopedFileSizeLimit full (limit);
            written = MidiFileDragAndDropper::writeSequence (*seq, target);
        }
        EXPECT_FALSE (written) << limit;
        EXPECT_FALSE (target.existsAsFile()) << limit;
    }

    // The same sequence and target work once the limit is gone, which ties the failures above to
    // the limit and not to the data.
    ASSERT_TRUE (MidiFileDragAndDropper::writeSequence (*seq, target)) << "without the limit";
    EXPECT_GT (target.getSize(), (juce::int64) 1000);
    target.deleteFile();

    // The drag itself then has no file to hand out.
    player->addSequence (seq, true);
    auto* dropper = overlay<MidiFileDragAndDropper> (0);
    ASSERT_NE (dropper, nullptr);
    pumpFor (20);
    juce::StringArray files;
    bool canMove = false, dropped = true;
    {
        const ScopedFileSizeLimit full (64);
        dropped = dropper->shouldDropFilesWhenDraggedExternally ({ {}, nullptr, {} }, files, canMove);
    }
    EXPECT_FALSE (dropped);
    // After a failed write the overlay must not remember a file, or the end of the drag would hand
    // over a path that does not exist.
    EXPECT_EQ (dropper->getTemporaryFile(), juce::File());
}

TEST_F (Overlays, ADraggedSequenceCarriesTheFileItCameFromAndALoopNone)
{
    auto* dropper = overlay<MidiFileDragAndDropper> (0);
    ASSERT_NE (dropper, nullptr);
    // A second overlay on the same player, built directly because the tile already holds the
    // dropper.
    MidiLooper looper (player);

    const auto a = folder.getChildFile ("A.mid"), b = folder.getChildFile ("B.mid");

    for (const auto& f : { a, b })
    {
        juce::FileOutputStream out (f);
        ASSERT_TRUE (overlayMidiFile ({ { { 60, 0, 960 } } }).writeTo (out));
    }

    // A file, a new loop between, another file.
    dropper->filesDropped ({ a.getFullPathName() }, 0, 0);
    looper.buttonClicked (&looper.getAddButton());
    dropper->filesDropped ({ b.getFullPathName() }, 0, 0);
    ASSERT_EQ (player->getNumSequences(), 3);

    struct Row
    {
        int sequence;
        juce::File file;
    };

    // CurrentSequence counts from 1, with the loop in the middle as number 2. A source file kept
    // per player instead of per sequence would give the loop the file dropped before it, and the
    // first sequence the file dropped last.
    for (const auto& row : { Row { 1, a }, Row { 2, {} }, Row { 3, b } })
    {
        player->setAttribute (MidiPlayer::CurrentSequence, (float) row.sequence, juce::sendNotification);
        PoolHelpers::Reference dragged (dropper->createDragDescription());
        EXPECT_EQ (dragged.isValid(), row.file != juce::File()) << row.sequence;

        if (row.file != juce::File())
        {
            EXPECT_EQ (dragged.getResolvedFile(), row.file) << row.sequence;
        }
    }

    // The state names each sequence's own file.
    const auto state = player->exportAsValueTree().getChildWithName ("MidiFiles");
    ASSERT_EQ (state.getNumChildren(), 3);
    // Children count from 0, so child 1 is the loop, sequence number 2 above. It is still listed,
    // with an empty file name, which keeps the order and number of the sequences.
    EXPECT_EQ (state.getChild (1).getProperty ("FileName").toString(), "");
    EXPECT_TRUE (state.getChild (2).getProperty ("FileName").toString().endsWith ("B.mid")) << state.getChild (2).getProperty ("FileName").toString();
}

TEST_F (Overlays, TheDropTargetDrawsItsThreePixelFrameOnlyWhileSomethingIsOverIt)
{
    auto* dropper = overlay<MidiFileDragAndDropper> (0);
    ASSERT_NE (dropper, nullptr);
    EXPECT_EQ (dropper->getPreferredHeight(), 40);
    dropper->setSize (200, 40);
    const juce::Colour background (0xff102030), frame (0xffff0000);
    dropper->setColour (midiOverlayBgColour, background);
    dropper->setColour (midiOverlayOutlineColour, frame);
    // The text gets the background colour, so the message cannot be seen and none of its pixels
    // can upset the comparisons below.
    dropper->setColour (midiOverlayTextColour, background);

    const auto painted = [&] {
        // Painting straight into an image needs no window and shows just what the overlay draws in
        // its current state.
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (image);
        dropper->paint (g);
        return image;
    };

    const auto mid = folder.getChildFile ("Over.mid").getFullPathName();
    dropper->fileDragEnter ({ mid }, 0, 0);
    const auto hovered = painted();
    dropper->fileDragExit ({ mid });
    const auto idle = painted();

    // Two opposite corners and two points on the inner edge of the frame. With a height of 40 the
    // bottom frame covers rows 37 to 39, and the left one columns 0 to 2.
    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (2, 20), juce::Point<int> (100, 37), juce::Point<int> (199, 39) })
    {
        EXPECT_EQ (hovered.getPixelAt (p.x, p.y), frame) << p.toString();
        EXPECT_EQ (idle.getPixelAt (p.x, p.y), background) << p.toString();
    }

    // Column 3 is the first one inside the frame, so a frame of four pixels would fail here and
    // one of two pixels at x = 2 above.
    EXPECT_EQ (hovered.getPixelAt (3, 20), background) << "three pixels wide";
}
