#pragma once

#include "tv_modules/midi/MidiPlayerBaseType.h"
#include "ui/tiles/PanelWithProcessorConnection.h"
#include "ui/widgets/BlackTextButtonLookAndFeel.h"

#include <functional>
#include <memory>

namespace tovel
{

/** The hand-over of files to the system's drag-and-drop (the toolkit's static call), behind a
    seam so that a test can see what would be dragged without an X drag. [message thread] */
struct ExternalFileDragDrop
{
    using Performer = std::function<bool (const juce::StringArray& files, bool canMoveFiles, std::function<void()> whenDone)>;

    /** Starts the drag; it runs on after the call, and whenDone comes on the message thread when
        it has ended (not when the drag could not start: false then). */
    static bool perform (const juce::StringArray& files, bool canMoveFiles, std::function<void()> whenDone);

    /** Replaces the toolkit's call (null restores it). */
    static void setPerformer (Performer newPerformer);
};

/** The overlay colours under the engine's shared ids. */
enum MidiOverlayColourIds
{
    midiOverlayBgColour = 0xff123532,
    midiOverlayNoteColour = 0xff123533,
    midiOverlayHighlightColour = 0xff123534,
    midiOverlayOutlineColour = 0xff123535,
    midiOverlayTextColour = 0xff123536
};

/** The overlay types, in menu order, with their create functions. */
class MidiOverlayFactory : public juce::DeletedAtShutdown
{
public:
    using CreateFunction = std::function<juce::Component*(MidiPlayer*)>;

    MidiOverlayFactory();
    ~MidiOverlayFactory() override;

    juce::StringArray getIdList() const;

    /** A new overlay for the player; null for an unknown id or no player. */
    juce::Component* create (const juce::Identifier& id, MidiPlayer* player) const;

    JUCE_DECLARE_SINGLETON (MidiOverlayFactory, false)

private:
    struct Item
    {
        juce::Identifier id;
        CreateFunction f;
    };

    std::vector<Item> items;
};

/** Loads a dropped or chosen MIDI file into the player and drags the current sequence out as
    a MIDI file. */
class MidiFileDragAndDropper : public juce::Component,
                               public MidiPlayerBaseType,
                               public juce::FileDragAndDropTarget,
                               public juce::DragAndDropContainer,
                               public juce::DragAndDropTarget
{
public:
    explicit MidiFileDragAndDropper (MidiPlayer* player);
    ~MidiFileDragAndDropper() override;

    int getPreferredHeight() const override { return 40; }
    void sequenceLoaded (TovelMidiSequence::Ptr newSequence) override;
    void sequencesCleared() override;

    void paint (juce::Graphics& g) override;

    /** The text the overlay shows. */
    juce::String getMessage() const;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;

    void mouseDown (const juce::MouseEvent& e) override;

    /** Writes the current sequence to the temporary file the drag hands out. */
    bool shouldDropFilesWhenDraggedExternally (const SourceDetails&, juce::StringArray& files, bool& canMoveFiles) override;

    /** Hands the temporary file to the system, which deletes it once its drag has ended. */
    void dragOperationEnded (const SourceDetails&) override;

    bool isHovered() const noexcept { return hover; }
    const juce::File& getTemporaryFile() const noexcept { return tempFile; }

    /** The description a drag of the current sequence carries. */
    juce::var createDragDescription() const;

    /** The file in the folder for a sequence name: a legal name ("temp" when none is left), a
        number in brackets when it is taken; nothing when it would lie outside the folder. */
    static juce::File getTemporaryFileFor (const juce::String& sequenceName, const juce::File& folder);

    /** Every track of the sequence as a standard MIDI file at 960 ticks a quarter; false, and
        no file, when it could not be written whole. */
    static bool writeSequence (const TovelMidiSequence& sequence, const juce::File& target);

private:
    void loadReference (const juce::String& referenceText);

    bool hover = false;
    juce::File tempFile;
    TovelMidiSequence::Ptr currentSequence;
    juce::String currentSequenceName;
    std::unique_ptr<juce::FileChooser> chooser;
};

/** The notes of the current sequence with the playback position; a click or drag seeks. */
class SimpleMidiViewer : public juce::Component,
                         public MidiPlayerBaseType,
                         public juce::Timer
{
public:
    explicit SimpleMidiViewer (MidiPlayer* player);
    ~SimpleMidiViewer() override;

    int getPreferredHeight() const override { return 80; }
    void sequenceLoaded (TovelMidiSequence::Ptr) override { rebuildRectangles(); }
    void sequencesCleared() override { rebuildRectangles(); }
    void sequenceIndexChanged() override { rebuildRectangles(); }
    void trackIndexChanged() override { rebuildRectangles(); }

    void timerCallback() override { repaint(); }
    void resized() override { rebuildRectangles(); }
    void paint (juce::Graphics& g) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The x of the position line: the drag position while dragging, else the player's. */
    float getPositionLineX() const;
    double getDragPosition() const noexcept { return dragPosition; }
    const juce::RectangleList<float>& getNoteRectangles() const noexcept { return rectangles; }

private:
    void rebuildRectangles();

    juce::RectangleList<float> rectangles;
    double dragPosition = -1.0;
    bool wasPlaying = false;
};

/** Loop lengths, new empty loops, clearing and undo over a note display that marks the recorded
    notes lying inside the sequence's. */
class MidiLooper : public juce::Component,
                   public MidiPlayerBaseType,
                   public juce::Timer,
                   public juce::ComboBox::Listener,
                   public juce::Button::Listener
{
public:
    explicit MidiLooper (MidiPlayer* player);
    ~MidiLooper() override;

    int getPreferredHeight() const override { return 92; }
    void sequenceLoaded (TovelMidiSequence::Ptr) override { repaint(); }
    void sequencesCleared() override { repaint(); }
    void sequenceIndexChanged() override { repaint(); }
    void trackIndexChanged() override { repaint(); }

    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* b) override;

    juce::ComboBox& getLengthSelector() noexcept { return lengthSelector; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getUndoButton() noexcept { return undoButton; }

    /** The note area below the top strip. */
    juce::Rectangle<float> getNoteArea() const;

    /** A recorded note is marked when it lies entirely inside the sequence's notes. */
    static bool isMarked (const juce::RectangleList<float>& sequenceNotes, juce::Rectangle<float> recordedNote);

    /** The marked rectangles of the player's recorded events in the note area. */
    juce::RectangleList<float> getMarkedRecordedNotes() const;

    /** 4 x the selected id quarter notes, and the bars that makes in the meter. */
    static void applyLoopLength (TovelMidiSequence& sequence, int numQuarters);

private:
    BlackTextButtonLookAndFeel buttonLookAndFeel;
    int loopCounter = 1;
    juce::ComboBox lengthSelector { "Loop Length" };
    juce::TextButton clearButton { "Clear" }, addButton { "Add" }, undoButton { "Undo" };
};

/** "MidiOverlayPanel": one of the overlays for a MIDI player of the instrument. */
class MidiOverlayPanel : public PanelWithProcessorConnection
{
public:
    static const juce::Identifier& getPanelId();

    explicit MidiOverlayPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::Identifier getConnectableTypeId() const override { return "MidiPlayer"; }
    juce::Component* createPanelComponent (int index) override;
    void listConnectableModules (juce::StringArray& moduleIds) override;
    void listIndexNames (juce::StringArray& names) override;
    bool usesIndex() const override { return true; }

    /** The overlay's preferred height, 0 without one. */
    int getPanelFixedHeight() const override;
};

} // namespace tovel
