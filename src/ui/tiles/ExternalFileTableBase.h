#pragma once

#include "core/controller/UserInteraction.h"
#include "core/processors/PathFactory.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolBase.h"
#include "resources/PoolCollection.h"
#include "resources/SharedPoolBase.h"
#include "ui/InterfaceSetup.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/MarkdownTextView.h"
#include "ui/widgets/PopupLookAndFeel.h"
#include "ui/widgets/SharedFontSet.h"
#include "ui/widgets/TableHeaderLookAndFeel.h"
#include "ui/widgets/TovelShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace tovel
{

/** The type-independent pieces of the pool tables: the preview pictures, the texts and the icons. */
struct PoolTableHelpers
{
    /** The icons of the header buttons: "preview" and "reload" (names are normalised first). */
    class Factory : public PathFactory
    {
    public:
        juce::String getId() const override { return "Pool Table Icons"; }
        juce::Path createPath (const juce::String& name) const override;
    };

    /** A grey w x h picture with a black border and "Missing" in the middle. */
    static juce::Image createMissingPreviewImage (int width, int height);

    /** The entry's picture at a width (null data: the "Missing" picture, width x 150). Images are
        scaled (a tall one shows its top part), audio buffers give a width x 150 waveform, sample
        maps a width x 128 map of their key/velocity zones, MIDI files width x 200 note bars. */
    static juce::Image createPoolPreviewImage (const juce::Image* data, int width);
    static juce::Image createPoolPreviewImage (const juce::AudioBuffer<float>* data, int width);
    static juce::Image createPoolPreviewImage (const juce::ValueTree* data, int width);
    static juce::Image createPoolPreviewImage (const SharedFileReference<juce::MidiFile>* data, int width);

    /** The key/velocity rectangle of a sample (one child of a sample map) in a width x 128
        picture; each of its four values is clamped to 0..127 first. */
    static juce::Rectangle<int> getSampleZone (const juce::ValueTree& sample, int width);

    /** "Size: " + count + " (" + MB with two decimals + " MB)". */
    static juce::String getHeaderText (int numEntries, juce::int64 bytes);

    /** The markdown of the properties preview of an entry (every line ends in two blanks). */
    static juce::String createPropertiesText (const PoolHelpers::Reference& ref, const juce::var& additionalData);

    /** The row menu's items: 1 "Properties", 2 "Show in Finder", 4 "Reload File", 3 "Load all " +
        panel id + " into pool". */
    enum MenuResult
    {
        Properties = 1,
        ShowInFinder = 2,
        LoadAll = 3,
        ReloadFile = 4
    };

    static juce::Array<UserInteraction::MenuItem> createRowMenu (const juce::String& panelId);

    /** The content of the properties call-out: the markdown text, its picture from the image
        function; 256 wide and as high as the text + 20. */
    static std::unique_ptr<juce::Component> createPreviewComponent (const juce::String& markdown, MarkdownTextView::ImageFunction imageFunction,
                                                                    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> entryToKeep, MainController* mc);

    /** Paints odd rows white at 0.05, a selected row 0x44000000 on top. */
    static void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected);

    /** The cell text in white at 0.8, left and centred in (2, 0, width - 4, height). */
    static void paintCell (juce::Graphics& g, const juce::String& text, const juce::Font& f, int width, int height);
};

/** The panel id and pool of each pool table type. */
template <class DataType>
struct PoolTableType;

template <>
struct PoolTableType<juce::Image>
{
    static juce::Identifier getId() { return "ImagePool"; }
    static SharedPoolBase<juce::Image>* getPool (const PoolCollection& c) { return c.getImagePool(); }
};

template <>
struct PoolTableType<juce::AudioBuffer<float>>
{
    static juce::Identifier getId() { return "AudioFilePool"; }
    static SharedPoolBase<juce::AudioBuffer<float>>* getPool (const PoolCollection& c) { return c.getAudioSampleBufferPool(); }
};

template <>
struct PoolTableType<juce::ValueTree>
{
    static juce::Identifier getId() { return "SampleMapPool"; }
    static SharedPoolBase<juce::ValueTree>* getPool (const PoolCollection& c) { return c.getSampleMapPool(); }
};

template <>
struct PoolTableType<SharedFileReference<juce::MidiFile>>
{
    static juce::Identifier getId() { return "MidiFilePool"; }
    static SharedPoolBase<SharedFileReference<juce::MidiFile>>* getPool (const PoolCollection& c) { return c.getMidiFilePool(); }
};

/** The panel that lists the entries of one resource pool (images, audio files, sample maps or
    MIDI files): a header line with count and memory, the columns "File Name", "Size" and
    "References", a row menu, double-click to insert a reference into the last focused code
    editor, and rows dragged out as pool references. It shows the current expansion's pool, else
    the instrument's own, and binds again when an expansion is created or loaded. It keeps a weak
    reference to its pool, so a pool that goes first leaves an empty table rather than a
    dangling one, and reads entries through counted pointers, since their last handle may be
    released on another thread meanwhile.

    [message thread] Everything; pool events arrive there too.
*/
template <class DataType>
class ExternalFileTableBase : public juce::Component,
                              public FloatingTileContent,
                              public juce::TableListBoxModel,
                              public PoolBase::Listener,
                              public juce::DragAndDropContainer,
                              public juce::Button::Listener,
                              public ExpansionHandler::Listener
{
public:
    using PoolType = SharedPoolBase<DataType>;

    /** The table whose drag picture is the lowest selected row's preview. */
    class CustomSnapshotTableListBox : public juce::TableListBox
    {
    public:
        explicit CustomSnapshotTableListBox (ExternalFileTableBase& p) : juce::TableListBox ({}, nullptr), parent (p) {}

        juce::ScaledImage createSnapshotOfRows (const juce::SparseSet<int>& rows, int& x, int& y) override
        {
            x = 256;
            y = 128;
            return juce::ScaledImage (parent.createDragImage (rows));
        }

    private:
        ExternalFileTableBase& parent;
    };

    static const juce::Identifier& getPanelId()
    {
        static const juce::Identifier id (PoolTableType<DataType>::getId());
        return id;
    }

    explicit ExternalFileTableBase (FloatingTile* parent)
        : FloatingTileContent (parent),
          reloadButton ("Reload", this, factory, "Reload"),
          previewButton ("Preview", this, factory, "Preview")
    {
        addAndMakeVisible (previewButton);

        if (auto* expansions = getExpansionHandler())
            expansions->addListener (this);

        addAndMakeVisible (table);
        table.setModel (this);

        table.getHeader().setLookAndFeel (&headerLaf);
        table.setHeaderHeight (22);
        table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff808080));
        table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff3d3d3d));
        table.setOutlineThickness (0);
        table.getViewport()->setScrollBarsShown (true, false, true, false);

        table.getHeader().addColumn ("File Name", 1, 60, 30, -1);
        table.getHeader().addColumn ("Size", 2, 50, 30, -1);
        table.getHeader().addColumn ("References", 3, 50, 30, -1);

        bindToCurrentPool();
    }

    ~ExternalFileTableBase() override
    {
        if (auto* expansions = getExpansionHandler())
            expansions->removeListener (this);

        if (auto* p = pool.get())
            p->removeListener (this);

        table.getHeader().setLookAndFeel (nullptr);
        table.setModel (nullptr);
    }

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    /** Shows the current expansion's pool of the type, else the instrument's own (none without
        a file handler). */
    void bindToCurrentPool()
    {
        PoolCollection* collection = nullptr;

        if (auto* expansions = getExpansionHandler(); expansions != nullptr && expansions->getCurrentExpansion() != nullptr)
            collection = expansions->getCurrentExpansion()->getPoolCollection();
        else if (auto* mc = getMainController(); mc != nullptr && mc->getFrontendHandler() != nullptr)
            collection = mc->getFrontendHandler()->getPoolCollection();

        bindToPool (collection != nullptr ? PoolTableType<DataType>::getPool (*collection) : nullptr);
    }

    /** Shows that pool (null: none), listening to it instead of the one shown before. */
    void bindToPool (PoolType* newPool)
    {
        if (auto* p = pool.get())
            p->removeListener (this);

        pool = newPool;

        if (newPool != nullptr)
            newPool->addListener (this);

        table.updateContent();
        repaint();
    }

    PoolType* getPool() const { return dynamic_cast<PoolType*> (pool.get()); }

    //==============================================================================
    int getNumRows() override
    {
        auto* p = getPool();
        return p != nullptr ? p->getNumEntries() : 0;
    }

    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override
    {
        PoolTableHelpers::paintRowBackground (g, row, width, height, selected);
    }

    /** The row's text of that column; empty without a pool or outside it. */
    juce::String getCellText (int row, int columnId) const
    {
        auto* p = getPool();

        if (p == nullptr)
            return {};

        const auto texts = p->getTableTexts (row);
        return texts[columnId - 1];
    }

    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool) override
    {
        PoolTableHelpers::paintCell (g, getCellText (row, columnId), font, width, height);
    }

    void cellClicked (int row, int, const juce::MouseEvent& e) override
    {
        if (e.mods.isRightButtonDown())
            showRowMenu (row);
    }

    /** The row menu and its action (through UserInteraction); none without a pool or for a
        row outside it. */
    void showRowMenu (int row)
    {
        auto* p = getPool();

        if (p == nullptr || ! juce::isPositiveAndBelow (row, p->getNumEntries()))
            return;

        const auto ref = p->getReferenceAt (row);
        juce::Component::SafePointer<juce::Component> self (this);
        const int result = UserInteraction::getCurrent().showMenu (PoolTableHelpers::createRowMenu (getPanelId().toString()), &laf);

        // The menu's loop runs meanwhile: the panel or its pool may have gone, and the entry
        // clicked may have left the list or moved to another row.
        if (self == nullptr)
            return;

        p = getPool();

        if (p == nullptr)
            return;

        switch (result)
        {
            case PoolTableHelpers::Properties:
            {
                const int index = p->indexOf (ref);

                if (ref.isValid() && index >= 0)
                    showProperties (index);

                break;
            }
            case PoolTableHelpers::ShowInFinder:
            {
                if (ref.getMode() != PoolHelpers::Reference::None)
                    UserInteraction::getCurrent().revealFile (ref.getResolvedFile());

                break;
            }
            case PoolTableHelpers::LoadAll: p->loadAllFilesFromDirectory(); break;
            case PoolTableHelpers::ReloadFile:
            {
                if (ref.getMode() != PoolHelpers::Reference::None)
                    p->loadFromReference (ref, ReloadWeak); // load mode 2: a listed entry is read again

                break;
            }
            default: break;
        }
    }

    /** The markdown of the row's properties preview; empty when the row has no entry. */
    juce::String getPropertiesText (int row) const
    {
        auto* p = getPool();

        if (p == nullptr)
            return {};

        if (const auto counted = p->getCountedEntry (p->getReferenceAt (row)))
        {
            juce::String text;
            counted->getEntry().readData ([&] (const DataType&, const juce::var& a) { text = PoolTableHelpers::createPropertiesText (counted->getEntry().ref, a); });
            return text;
        }

        return {};
    }

    /** The call-out content of the row (null when the row has no entry). */
    std::unique_ptr<juce::Component> createPropertiesComponent (int row) const
    {
        auto* p = getPool();

        if (p == nullptr)
            return {};

        const auto counted = p->getCountedEntry (p->getReferenceAt (row));

        if (counted == nullptr)
            return {};

        auto imageFunction = [counted] (const juce::String&, float width) {
            juce::Image image;
            counted->getEntry().readData ([&] (const DataType& d, const juce::var&) { image = PoolTableHelpers::createPoolPreviewImage (&d, juce::roundToInt (width)); });
            return image;
        };

        // A reload on the loading thread swaps the entry's data: every read goes through readData.
        juce::String text;
        counted->getEntry().readData ([&] (const DataType&, const juce::var& a) { text = PoolTableHelpers::createPropertiesText (counted->getEntry().ref, a); });
        return PoolTableHelpers::createPreviewComponent (text, imageFunction, counted.get(),
                                                         getMainController());
    }

    void cellDoubleClicked (int row, int, const juce::MouseEvent&) override { insertReferenceIntoEditor (row); }

    /** Inserts the row's reference text at the caret of the last focused code editor; false
        (nothing done) without pool, editor or a valid reference. */
    bool insertReferenceIntoEditor (int row)
    {
        auto* p = getPool();
        auto* services = InterfaceServices::findFor (getMainController());

        if (p == nullptr || services == nullptr)
            return false;

        auto* editor = dynamic_cast<juce::CodeEditorComponent*> (services->getLastFocusedCodeEditor());

        if (editor == nullptr)
            return false;

        const auto ref = p->getReferenceAt (row);

        if (! ref.isValid())
            return false;

        editor->insertTextAtCaret (ref.getReferenceText());
        return true;
    }

    void selectedRowsChanged (int lastRowSelected) override { lastSelectedRow = lastRowSelected; }

    /** The row last selected (-1 before any). */
    int getSelectedRow() const noexcept { return lastSelectedRow; }

    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override
    {
        auto* p = getPool();

        if (p == nullptr || rows.isEmpty())
            return {};

        return p->getReferenceAt (rows[0]).toDragDescription();
    }

    /** The drag picture of the lowest of the rows. */
    juce::Image createDragImage (const juce::SparseSet<int>& rows) const
    {
        auto* p = getPool();
        const auto ref = p != nullptr && ! rows.isEmpty() ? p->getReferenceAt (rows[0]) : PoolHelpers::Reference();

        if (! ref.isValid())
            return PoolTableHelpers::createMissingPreviewImage (256, 128);

        const auto counted = p->getCountedEntry (ref);
        if (counted == nullptr)
            return PoolTableHelpers::createPoolPreviewImage (static_cast<const DataType*> (nullptr), 256);

        juce::Image image;
        counted->getEntry().readData ([&] (const DataType& d, const juce::var&) { image = PoolTableHelpers::createPoolPreviewImage (&d, 256); });
        return image;
    }

    //==============================================================================
    // An added, removed or changed entry reads the rows again; a reload changes no row.
    void poolEntryAdded() override { poolEntryRemoved(); }
    void poolEntryChanged (PoolHelpers::Reference) override { poolEntryRemoved(); }

    void poolEntryRemoved() override
    {
        table.updateContent();
        repaint();
    }

    void onExpansionLoaded (Expansion*) override { bindToCurrentPool(); }

    void buttonClicked (juce::Button*) override {}

    //==============================================================================
    /** The header line; empty without a pool. */
    juce::String getHeaderText() const
    {
        auto* p = getPool();

        if (p == nullptr)
            return {};

        juce::int64 bytes = 0;
        const int n = p->getNumEntries();

        for (int i = 0; i < n; ++i)
        {
            if (const auto counted = p->getCountedEntry (p->getReferenceAt (i)))
                counted->getEntry().readData ([&bytes] (const DataType& d, const juce::var&) { bytes += PoolHelpers::getDataSize (d); });
        }

        return PoolTableHelpers::getHeaderText (n, bytes);
    }

    void paint (juce::Graphics& g) override
    {
        const auto text = getHeaderText();

        if (text.isEmpty())
            return;

        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.setFont (SharedFontSet::copyBoldFont());
        g.drawText (text, getHeaderArea(), juce::Justification::centredLeft, true);
    }

    void resized() override
    {
        auto area = getContentArea();
        auto top = area.removeFromTop (32).reduced (4);

        previewButton.setBounds (top.removeFromRight (28));
        reloadButton.setBounds (top.removeFromRight (28));
        table.setBounds (area);

        auto& header = table.getHeader();
        header.setColumnWidth (1, getWidth() - 100);
        header.setColumnWidth (2, 50);
        header.setColumnWidth (3, 50);
    }

    CustomSnapshotTableListBox& getTable() noexcept { return table; }

private:
    ExpansionHandler* getExpansionHandler() const
    {
        auto* mc = getMainController();
        return mc != nullptr ? dynamic_cast<ExpansionHandler*> (mc->getExpansionService()) : nullptr;
    }

    juce::Rectangle<int> getContentArea() const
    {
        if (auto* tile = getParentShell())
            return tile->getContentBounds();

        return getLocalBounds();
    }

    juce::Rectangle<int> getHeaderArea() const { return getContentArea().removeFromTop (32).reduced (4); }

    void showProperties (int row)
    {
        auto content = createPropertiesComponent (row);

        if (content == nullptr)
            return;

        auto area = table.getCellPosition (1, row, true).withWidth (table.getWidth());
        juce::CallOutBox::launchAsynchronously (std::move (content), table.localAreaToGlobal (area), nullptr);
    }

    juce::WeakReference<PoolBase> pool;
    PopupLookAndFeel laf;
    CustomSnapshotTableListBox table { *this };
    PoolTableHelpers::Factory factory;
    TovelShapeButton reloadButton;
    TovelShapeButton previewButton;
    juce::Font font { SharedFontSet::copyRegularFont() };
    int lastSelectedRow = -1;
    TableHeaderLookAndFeel headerLaf;

    JUCE_DECLARE_NON_COPYABLE (ExternalFileTableBase)
};

} // namespace tovel
