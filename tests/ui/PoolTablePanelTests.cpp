// The pool table panels: header line, columns, previews, the row menu, binding and dragging.

#include "core/diagnostics/DebugLogger.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "ui/InterfaceSetup.h"
#include "ui/tiles/ExternalFileTableBase.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/JavascriptCodeEditor.h"
#include "ui/widgets/JavascriptTokeniser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using ImageTable = ExternalFileTableBase<juce::Image>;

struct PoolTableFixture : public ::testing::Test
{
    // The tile goes first, then messages it may have left behind are run while the main controller
    // still exists.
    ~PoolTableFixture() override
    {
        tile.reset();
        pumpFor (10);
    }

    // Builds a tile from JSON that names the panel type and returns its panel as a table of T. On
    // a wrong type it records a failure and returns null, so callers assert on the result. The
    // panel belongs to the tile: another show() or tile.reset() ends it.
    template <class T>
    ExternalFileTableBase<T>* show (const juce::String& type, int w = 400, int h = 300)
    {
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (R"({"Type": ")" + type + R"("})"));
        tile->setSize (w, h);
        auto* panel = dynamic_cast<ExternalFileTableBase<T>*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr) << type;

        // The panel gets the full size itself, so the tests on column widths don't depend on how
        // the tile lays out its content.
        if (panel != nullptr)
            panel->setSize (w, h);

        return panel;
    }

    // The main controller's own pool, which stays the same one when an expansion becomes current.
    SharedPoolBase<juce::Image>& imagePool() { return *mc.getFrontendHandler()->getPoolCollection()->getImagePool(); }

    /** A PNG of that size in the test folder, loaded and kept by the pool. */
    SharedPoolBase<juce::Image>::ManagedPtr addImage (const juce::String& name, int w, int h)
    {
        const auto file = folder.getChildFile (name);
        juce::Image img (juce::Image::ARGB, w, h, true);
        // A FileOutputStream appends to an existing file, so use a name only once in a test.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (img, out);
        // The stream is still open when the pool reads the file in the next statement, so the data
        // has to be on disk by then.
        out.flush();
        return imagePool().loadFromReference (PoolHelpers::Reference (&mc, file.getFullPathName(), FileHandlerBase::Images), LoadStrong);
    }

    SharedPoolBase<juce::AudioBuffer<float>>& audioPool() { return *mc.getFrontendHandler()->getPoolCollection()->getAudioSampleBufferPool(); }

    /** A short silent WAV file in the test folder and its reference. */
    PoolHelpers::Reference writeWave (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> buffer (2, 4096);
        buffer.clear();
        // The writer takes over the stream and finishes the file when it is destroyed at the end
        // of this function, so the file is complete before the caller loads the reference.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());

        return PoolHelpers::Reference (&mc, file.getFullPathName(), FileHandlerBase::AudioFiles);
    }

    // The order of these members matters: the temporary home exists before the main controller is
    // built and outlives it, and the tile, declared last, would be destroyed first.
    ScopedTemporaryHome home;
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-pool-table" };
    std::unique_ptr<FloatingTile> tile;
};

// Takes 64-bit values so that a case can store numbers far outside 0 to 127, and even outside the
// range of int.
juce::ValueTree sampleWith (juce::int64 loKey, juce::int64 hiKey, juce::int64 loVel, juce::int64 hiVel)
{
    juce::ValueTree s ("sample");
    s.setProperty ("LoKey", loKey, nullptr);
    s.setProperty ("HiKey", hiKey, nullptr);
    s.setProperty ("LoVel", loVel, nullptr);
    s.setProperty ("HiVel", hiVel, nullptr);
    return s;
}
} // namespace

TEST_F (PoolTableFixture, HeaderLineColumnsAndRowBackgrounds)
{
    auto* panel = show<juce::Image> ("ImagePool", 400, 300);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getPool(), &imagePool());
    EXPECT_EQ (panel->getHeaderText(), "Size: 0 (0.00 MB)");
    EXPECT_EQ (panel->getNumRows(), 0);

    // 512 x 256 twice and 256 x 256, four bytes a pixel: 1.25 MB.
    auto a = addImage ("a.png", 512, 256);
    // The handles are kept to the end of the test, as the reference of a is compared with the
    // first cell later.
    auto b = addImage ("b.png", 512, 256);
    auto c = addImage ("c.png", 256, 256);
    ASSERT_TRUE (a.isValid() && b.isValid() && c.isValid());
    // The pixels take (2 x 131072 + 65536) x 4 = 1310720 bytes, which is 1.25 x 1048576. No
    // messages are pumped first, so text and row count must be right straight after loading.
    EXPECT_EQ (panel->getHeaderText(), "Size: 3 (1.25 MB)");
    EXPECT_EQ (panel->getNumRows(), 3);

    auto& header = panel->getTable().getHeader();
    EXPECT_EQ (panel->getTable().getHeaderHeight(), 22);
    // Counts only visible columns. Their ids start at 1, and getCellText() takes the same ids.
    ASSERT_EQ (header.getNumColumns (true), 3);
    EXPECT_EQ (header.getColumnName (1), "File Name");
    EXPECT_EQ (header.getColumnName (2), "Size");
    EXPECT_EQ (header.getColumnName (3), "References");
    // Called directly to have the widths worked out: two columns of 50 are fixed and the file name
    // gets the rest, 300 of 400.
    panel->resized();
    EXPECT_EQ (header.getColumnWidth (1), panel->getWidth() - 100);
    EXPECT_EQ (header.getColumnWidth (2), 50);
    EXPECT_EQ (header.getColumnWidth (3), 50);

    // Row 0 is the image loaded first.
    EXPECT_EQ (panel->getCellText (0, 1), a.getReference().getReferenceText());
    EXPECT_TRUE (panel->getCellText (0, 2).endsWith (" kB"));

    struct Case
    {
        int row;
        bool selected;
        juce::Colour expected;
    };

    const juce::Colour transparent (0x00000000);
    // Odd rows get a faint white, alpha about 13, and selection lays black with alpha 68 over it.
    // Both together, in row 3, come to about 79. Only rows 0 to 2 have an entry, so the background
    // must depend on the row number alone.
    const Case cases[] = {
        { 0, false, transparent },
        { 1, false, transparent.overlaidWith (juce::Colours::white.withAlpha (0.05f)) },
        { 2, true, transparent.overlaidWith (juce::Colour (0x44000000)) },
        { 3, true, transparent.overlaidWith (juce::Colours::white.withAlpha (0.05f)).overlaidWith (juce::Colour (0x44000000)) },
    };

    for (const auto& cs : cases)
    {
        juce::Image img (juce::Image::ARGB, 10, 4, true);
        {
            // The Graphics object ends with this scope, so the drawing is finished before the
            // pixel is read.
            juce::Graphics g (img);
            panel->paintRowBackground (g, cs.row, 10, 4, cs.selected);
        }
        const auto px = img.getPixelAt (5, 2);
        // Compares alpha only, with a tolerance of 3 for rounding in the blending.
        EXPECT_NEAR (px.getAlpha(), cs.expected.getAlpha(), 3) << "row " << cs.row;
    }

    // A row beyond the pool gives empty cells.
    EXPECT_TRUE (panel->getCellText (7, 1).isEmpty());
    EXPECT_TRUE (panel->getCellText (-1, 3).isEmpty());
}

TEST (PoolTablePreviews, ImagesAreScaledTallOnesShowTheirTopAndMissingEntriesShowTheMissingPicture)
{
    struct Case
    {
        int w, h, expectedW, expectedH;
    };

    // The second image is limited by its width: 600 x 256 / 300 = 512. The third is limited to a
    // height of 500: 100 x 500 / 800 = 62.5, cut to 62. The first is 20 times as high as wide and
    // is cropped instead, since scaling would leave only a thin strip.
    const Case cases[] = {
        { 100, 2000, 100, 200 }, // the top 100 x 200, unscaled
        { 300, 600, 256, 512 },
        { 100, 800, 62, 500 },
    };

    for (const auto& c : cases)
    {
        juce::Image img (juce::Image::ARGB, c.w, c.h, true);
        img.setPixelAt (0, 0, juce::Colours::red);
        const auto preview = PoolTableHelpers::createPoolPreviewImage (&img, 256);
        EXPECT_EQ (preview.getWidth(), c.expectedW) << c.w << " x " << c.h;
        EXPECT_EQ (preview.getHeight(), c.expectedH) << c.w << " x " << c.h;
    }

    // The null pointer has a type so that it picks the overload for images; a bare nullptr would
    // not say which one is meant.
    const juce::Image* noImage = nullptr;
    const auto missing = PoolTableHelpers::createPoolPreviewImage (noImage, 256);
    EXPECT_EQ (missing.getWidth(), 256);
    EXPECT_EQ (missing.getHeight(), 150);
    // Grey inside and black at the edge is how the missing picture is recognised.
    EXPECT_EQ (missing.getPixelAt (5, 5), juce::Colour (0xff808080));
    EXPECT_EQ (missing.getPixelAt (0, 0), juce::Colour (0xff000000)) << "the border";

    // The same picture size is expected from the overload for sample maps.
    const juce::ValueTree* noMap = nullptr;
    EXPECT_EQ (PoolTableHelpers::createPoolPreviewImage (noMap, 256).getHeight(), 150);

    // A MIDI file: its notes as white bars in a width x 200 picture.
    SharedFileReference<juce::MidiFile> midi;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    // Links the note-on with its note-off; without the link the note would have no length to draw.
    track.updateMatchedPairs();
    // With 960 ticks to a quarter note, the one note lasts exactly a quarter.
    midi.getFile()->setTicksPerQuarterNote (960);
    midi.getFile()->addTrack (track);
    const auto notes = PoolTableHelpers::createPoolPreviewImage (&midi, 256);
    EXPECT_EQ (notes.getWidth(), 256);
    EXPECT_EQ (notes.getHeight(), 200);
    bool sawNote = false;

    // Searches the middle column from top to bottom, so the test doesn't fix the row in which note
    // 60 is drawn.
    for (int y = 0; y < 200 && ! sawNote; ++y)
        sawNote = notes.getPixelAt (128, y) == juce::Colours::white;

    EXPECT_TRUE (sawNote);

    // A silent buffer has nothing to show, so only the size of the picture is checked.
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    const auto wave = PoolTableHelpers::createPoolPreviewImage (&buffer, 256);
    EXPECT_EQ (wave.getWidth(), 256);
    EXPECT_EQ (wave.getHeight(), 150);
}

TEST (PoolTablePreviews, SampleZonesCoverTheirKeysAndVelocitiesAndOutOfRangeValuesAreClamped)
{
    struct Case
    {
        juce::int64 loKey, hiKey, loVel, hiVel;
        juce::Rectangle<int> expected;
    };

    // At a width of 256 each key is 2 pixels wide: key 64 starts at 128. The top edge is 128 minus
    // the high velocity, so 100 gives 28, and equal velocities give a height of 0. The last case
    // is clamped to key and velocity 127: x = 254, y = 1.
    const Case cases[] = {
        { 0, 127, 0, 127, { 0, 1, 256, 127 } }, // x 0..256, y 1..128
        { 64, 64, 100, 100, { 128, 28, 2, 0 } },
        // Values a stored map may hold: beyond 0..127 they would overflow the products.
        { -5, 4000000000000LL, -1, 99999999999LL, { 0, 1, 256, 127 } },
        { 200, 300, 200, 300, { 254, 1, 2, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PoolTableHelpers::getSampleZone (sampleWith (c.loKey, c.hiKey, c.loVel, c.hiVel), 256), c.expected) << c.loKey << " " << c.hiKey;

    // One sample over the full range fills the picture, so the pixel in the middle has to lie
    // inside its zone.
    juce::ValueTree map ("samplemap");
    map.appendChild (sampleWith (0, 127, 0, 127), nullptr);
    const auto preview = PoolTableHelpers::createPoolPreviewImage (&map, 256);
    EXPECT_EQ (preview.getWidth(), 256);
    // One pixel for each velocity value from 0 to 127.
    EXPECT_EQ (preview.getHeight(), 128);
    EXPECT_GT (preview.getPixelAt (128, 64).getAlpha(), 0) << "the zone is filled";
}

TEST_F (PoolTableFixture, TheRowMenuOffersItsFourItemsAndActsThroughTheUserInteraction)
{
    // Declared before the override, so it outlives the time in which the panel may call it.
    ScriptedUserInteraction user;
    UserInteraction::ScopedOverride useScripted (user);

    auto* panel = show<juce::Image> ("ImagePool");
    ASSERT_NE (panel, nullptr);
    auto image = addImage ("menu.png", 20, 10);
    ASSERT_TRUE (image.isValid());
    const auto file = folder.getChildFile ("menu.png");

    // Answer 0 picks no item. This first call only records the menu so that its entries can be
    // read.
    user.thenMenuItem (0);
    panel->showRowMenu (0);
    juce::StringArray texts;

    for (const auto& item : user.lastMenu)
        texts.add (item.text);

    EXPECT_EQ (texts.joinIntoString ("|"), "Properties|Show in Finder|Reload File|Load all ImagePool into pool");
    // Ids don't follow the order on screen: Reload File stands third but has id 4, and the last
    // item has id 3. Answers are given by id, not by position.
    EXPECT_EQ (user.lastMenu[2].id, 4);
    EXPECT_EQ (user.lastMenu[3].id, 3);

    // Id 2 is Show in Finder, which must reveal the file of the clicked row.
    user.thenMenuItem (2);
    panel->showRowMenu (0);
    ASSERT_EQ (user.revealedFiles.size(), 1);
    EXPECT_EQ (user.revealedFiles[0], file);

    // A row beyond the pool, or no pool: no menu, no action.
    const auto requestsBefore = user.requests.size();
    panel->showRowMenu (5);
    panel->showRowMenu (-1);
    panel->bindToPool (nullptr);
    panel->showRowMenu (0);
    // Binds the panel to the image pool again, which the reload below needs.
    panel->bindToCurrentPool();
    EXPECT_EQ (user.requests.size(), requestsBefore);
    EXPECT_EQ (user.revealedFiles.size(), 1);

    // Reloading a file that went logs it.
    auto& logger = mc.getDebugLogger();
    logger.startLogging();
    // The entry stays in the pool while its file is gone, so the reload finds nothing to read.
    ASSERT_TRUE (file.deleteFile());
    user.thenMenuItem (4);
    panel->showRowMenu (0);
    // Called by hand so that the waiting messages are written now and not at the next timer tick.
    logger.timerCallback();
    const auto log = logger.getLogFile().loadFileAsString();
    logger.stopLogging();
    EXPECT_TRUE (log.contains (image.getReference().getReferenceText() + " wasn't found.")) << log;
    EXPECT_EQ (panel->getNumRows(), 1) << "the entry stays";
    // The three answers 0, 2 and 4 must have been used up, one by each menu that opened.
    EXPECT_TRUE (user.allAnswersUsed());
}

TEST_F (PoolTableFixture, WhileTheRowMenuIsOpenTheClickedEntryMayLeaveAndThePanelMayClose)
{
    ScriptedUserInteraction user;
    UserInteraction::ScopedOverride useScripted (user);

    // The entry clicked leaves the list while the menu is open: the action is not done on
    // the entry that moved up into its row.
    auto* panel = show<juce::AudioBuffer<float>> ("AudioFilePool");
    ASSERT_NE (panel, nullptr);
    // Both files are loaded weakly, so dropping the handle is enough to take an entry out of the
    // list.
    auto first = audioPool().loadFromReference (writeWave ("first.wav"), LoadWeak); // listed while held
    auto second = audioPool().loadFromReference (writeWave ("second.wav"), LoadWeak);
    ASSERT_EQ (panel->getNumRows(), 2);
    // The test needs the first file in row 0, as that is the row it clicks.
    ASSERT_EQ (panel->getPool()->getReferenceAt (0).getReferenceText(), first.getReference().getReferenceText());

    // Runs while the first request is open and drops the only handle, which moves the second file
    // up to row 0.
    user.duringRequest (0, [&] { first = {}; });
    user.thenMenuItem (PoolTableHelpers::ShowInFinder);
    panel->showRowMenu (0);

    // Revealing nothing is accepted as well; only the second file must not turn up.
    for (const auto& f : user.revealedFiles)
        EXPECT_NE (f, second.getReference().getResolvedFile()) << "the menu acted on another entry";

    // The panel goes while its menu is open (the layout changed, the editor closed).
    ScriptedUserInteraction closing;
    UserInteraction::ScopedOverride useClosing (closing);
    // Destroys the panel in the middle of its own showRowMenu(), so that method must not touch its
    // members once the menu has returned.
    closing.duringRequest (0, [&] { tile.reset(); });
    closing.thenMenuItem (PoolTableHelpers::Properties);
    panel->showRowMenu (0);
    // The panel pointer is stale from here on, so only the tile and the scripted answers are
    // looked at.
    EXPECT_EQ (tile, nullptr);
    // Shows that the menu did open and that the Properties answer reached the closed panel's call.
    EXPECT_TRUE (closing.allAnswersUsed());
}

TEST (PoolTableProperties, TheTextNamesTheFileTheHashAndThePreview)
{
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-pool-props" };
    const auto file = folder.getChildFile ("pic.png");
    // The content is no real image. That is enough here, because the text is made from the
    // reference and not from decoded pixels.
    ASSERT_TRUE (file.replaceWithText ("x"));

    SharedPoolBase<juce::Image> pool (&mc, nullptr, FileHandlerBase::Images);
    // A reference made with a pool and a plain name counts as embedded, while one made with the
    // main controller and a full path names a file on disk. The two take different branches for
    // the File line.
    const PoolHelpers::Reference embedded (&pool, "pic.png", FileHandlerBase::Images);
    const PoolHelpers::Reference onDisk (&mc, file.getFullPathName(), FileHandlerBase::Images);

    // Without metadata the whole section is left out, not just left empty.
    const auto e = PoolTableHelpers::createPropertiesText (embedded, {});
    // The two spaces before the line feed are Markdown's forced line break, so they belong to the
    // expected text.
    EXPECT_TRUE (e.contains ("**File:** Embedded  \n")) << e;
    EXPECT_TRUE (e.contains ("**Hashcode:** " + juce::String (embedded.getHashCode()) + "  \n")) << e;
    EXPECT_TRUE (e.contains ("![preview](/images/preview)  \n")) << e;
    EXPECT_TRUE (e.startsWith ("### File  \n"));
    EXPECT_FALSE (e.contains ("### Metadata"));

    juce::DynamicObject::Ptr meta (new juce::DynamicObject());
    meta->setProperty ("SampleRate", 44100);
    const auto f = PoolTableHelpers::createPropertiesText (onDisk, juce::var (meta.get()));
    EXPECT_TRUE (f.contains ("**File:** " + file.getFullPathName() + "  \n")) << f;
    EXPECT_TRUE (f.contains ("### Metadata  \n**SampleRate**: 44100  \n")) << f;
    // Checks the order of the sections: metadata comes before the preview.
    EXPECT_LT (f.indexOf ("### Metadata"), f.indexOf ("### Preview"));
}

TEST_F (PoolTableFixture, ThePropertiesPreviewKeepsItsEntryAliveAndCounted)
{
    auto* panel = show<juce::Image> ("ImagePool");
    ASSERT_NE (panel, nullptr);
    auto image = addImage ("kept.png", 40, 20);
    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (panel->getPropertiesText (0).contains ("**File:** " + folder.getChildFile ("kept.png").getFullPathName()));
    EXPECT_TRUE (panel->getPropertiesText (3).isEmpty()) << "no entry, no text";
    // A row without an entry gives a null component, so callers have to check before showing it.
    EXPECT_EQ (panel->createPropertiesComponent (3), nullptr);

    // Column 3 holds the number of references and serves here to see who keeps the entry.
    const auto before = panel->getCellText (0, 3);
    auto content = panel->createPropertiesComponent (0);
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), 256);
    // The picture alone is 20 pixels high, so the component needs room beyond it.
    EXPECT_GT (content->getHeight(), 20);
    // The component holds a handle of its own, which raises the count by one as long as it lives.
    EXPECT_EQ (panel->getCellText (0, 3).getIntValue(), before.getIntValue() + 1);
    // Destroying the component has to give the handle back, or the count would stay raised.
    content.reset();
    EXPECT_EQ (panel->getCellText (0, 3), before);
}

TEST_F (PoolTableFixture, ANewCurrentExpansionRebindsTheTableAndTheOldPoolStopsNotifying)
{
    auto& expansions = mc.getExpansionHandler();
    // The folder and its info file must exist before the expansion type is set, after which the
    // handler is expected to list exactly one expansion.
    const auto root = expansions.getExpansionFolder().getChildFile ("Brass");
    ASSERT_TRUE (root.createDirectory());
    ASSERT_TRUE (Expansion::getExpansionInfoFile (root, 0).replaceWithText ("<ExpansionInfo Name=\"Brass\"/>"));
    expansions.setExpansionType ("FilesOnly");
    ASSERT_EQ (expansions.getNumExpansions(), 1);
    auto* brass = expansions.getExpansion (0);

    auto* panel = show<juce::Image> ("ImagePool");
    ASSERT_NE (panel, nullptr);
    auto& own = imagePool();
    // Taken after show(), so the panel is already among the listeners. The later checks compare
    // with this number, as others may listen too.
    const int ownListeners = own.getNumListeners();
    EXPECT_GE (ownListeners, 1);

    // Notified synchronously, so the table has changed pools by the time the call returns.
    expansions.setCurrentExpansion (brass, juce::sendNotificationSync);
    auto* expansionPool = brass->getPoolCollection()->getImagePool();
    EXPECT_EQ (panel->getPool(), expansionPool);
    // Exactly one listener fewer: the panel must leave the old pool, or it would go on hearing
    // changes from a pool it no longer shows.
    EXPECT_EQ (own.getNumListeners(), ownListeners - 1);
    EXPECT_EQ (expansionPool->getNumListeners(), 1);

    // Null means no expansion, which takes the table back to the main controller's pool.
    expansions.setCurrentExpansion (nullptr, juce::sendNotificationSync);
    EXPECT_EQ (panel->getPool(), &own);
    EXPECT_EQ (expansionPool->getNumListeners(), 0);
    EXPECT_EQ (own.getNumListeners(), ownListeners);
}

TEST_F (PoolTableFixture, DragsDescribeTheLowestSelectedRowAndDoubleClicksInsertAtTheLastFocusedEditor)
{
    auto* panel = show<juce::Image> ("ImagePool");
    ASSERT_NE (panel, nullptr);
    auto a = addImage ("a.png", 4, 4);
    auto b = addImage ("b.png", 4, 4);
    auto c = addImage ("c.png", 4, 4);

    juce::SparseSet<int> rows;
    // The end of a range is not included, so rows 1 and 2 are selected and the description must
    // name row 1.
    rows.addRange ({ 1, 3 });
    const auto d = panel->getDragSourceDescription (rows);
    ASSERT_TRUE (d.isObject());
    juce::StringArray keys;

    for (const auto& p : d.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    // Compares the order of the keys as well as their names.
    EXPECT_EQ (keys.joinIntoString (","), "HashCode,Mode,Reference,Type,File");
    EXPECT_EQ (d["Reference"].toString(), panel->getPool()->getReferenceAt (1).getReferenceText());
    // An empty selection gives a void value, so no drag has anything to describe.
    EXPECT_TRUE (panel->getDragSourceDescription ({}).isVoid());

    // The drag picture: the row's preview, or the 256 x 128 "Missing" one for no valid reference.
    juce::SparseSet<int> beyond;
    // Row 7 lies beyond the three entries, which stands for a selection without a valid reference.
    beyond.addRange ({ 7, 8 });
    const auto missing = panel->createDragImage (beyond);
    EXPECT_EQ (missing.getWidth(), 256);
    EXPECT_EQ (missing.getHeight(), 128);
    EXPECT_EQ (missing.getPixelAt (5, 5), juce::Colour (0xff808080));
    // The image in row 1 is 4 pixels wide, and a small picture is not enlarged.
    EXPECT_EQ (panel->createDragImage (rows).getWidth(), 4);

    // Without a focused editor nothing happens; with one the text lands at its caret.
    auto* services = InterfaceServices::findFor (&mc);
    ASSERT_NE (services, nullptr);
    services->setLastFocusedCodeEditor (nullptr);
    EXPECT_FALSE (panel->insertReferenceIntoEditor (0));

    juce::CodeDocument doc;
    doc.replaceAllContent ("ab");
    juce::CodeEditorComponent editor (doc, nullptr);
    editor.moveCaretTo ({ doc, 0, 1 }, false);
    services->setLastFocusedCodeEditor (&editor);
    EXPECT_TRUE (panel->insertReferenceIntoEditor (2));
    EXPECT_EQ (doc.getAllContent(), "a" + c.getReference().getReferenceText() + "b");
    EXPECT_FALSE (panel->insertReferenceIntoEditor (9)) << "a row beyond the pool";
    EXPECT_EQ (doc.getAllContent(), "a" + c.getReference().getReferenceText() + "b");
    // The editor is a local of this test, so the services have to let go of it before it is
    // destroyed.
    services->setLastFocusedCodeEditor (nullptr);
}

TEST_F (PoolTableFixture, PropertiesOpensACallOutThatHoldsTheEntryUntilItCloses)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    VELMORA_SKIP_UNDER_LEAK_CHECK();
    ScriptedUserInteraction user;
    UserInteraction::ScopedOverride useScripted (user);

    auto* panel = show<juce::Image> ("ImagePool");
    ASSERT_NE (panel, nullptr);
    // The tile becomes a real window, so the call-out has something on screen to point at.
    tile->addToDesktop (0);
    tile->setVisible (true);
    auto image = addImage ("shown.png", 30, 30);
    ASSERT_TRUE (image.isValid());
    const auto before = panel->getCellText (0, 3).getIntValue();

    // Looks through the desktop's top-level components, where the call-out box is found while it
    // is open. It gives null when there is none.
    auto findCallOut = []() -> juce::CallOutBox* {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                return box;

        return nullptr;
    };

    user.thenMenuItem (PoolTableHelpers::Properties);
    panel->showRowMenu (0);
    // The box may open after showRowMenu() has returned, so its arrival is polled.
    ASSERT_TRUE (pumpUntil ([&] { return findCallOut() != nullptr; }));
    EXPECT_EQ (panel->getCellText (0, 3).getIntValue(), before + 1) << "the call-out counts as a user";

    findCallOut()->dismiss();
    EXPECT_TRUE (pumpUntil ([&] { return findCallOut() == nullptr; }));
    // Polled separately, because the content with its handle may be released later than the box
    // leaves the desktop.
    EXPECT_TRUE (pumpUntil ([&] { return panel->getCellText (0, 3).getIntValue() == before; }));
    tile->removeFromDesktop();
}

namespace
{
// A script's code holder as the editors see it: it belongs to a main controller.
struct PoolTableCodeHolder : public ApiProviderBase::Holder,
                             public ControlledObject
{
    struct NoApi : public ApiProviderBase
    {
        // With a count of 0 there is no valid index, so the null returned below is never a
        // promised object.
        int getNumDebugObjects() const override { return 0; }
        DebugInformationBase::Ptr getDebugInformation (int) override { return nullptr; }
    };

    explicit PoolTableCodeHolder (MainController* mc) : ControlledObject (mc) {}
    // Points to a member, so the provider is valid only as long as the holder itself.
    ApiProviderBase* getProviderBase() override { return &api; }

    NoApi api;
};
} // namespace

TEST_F (PoolTableFixture, AScriptEditorThatGainsTheFocusIsWhereADoubleClickInserts)
{
    auto* panel = show<juce::Image> ("ImagePool");
    ASSERT_NE (panel, nullptr);
    auto image = addImage ("typed.png", 4, 4);
    ASSERT_TRUE (image.isValid());

    // The holder, document and tokeniser are declared before the editor that refers to them and so
    // outlive it.
    PoolTableCodeHolder holder (&mc);
    juce::CodeDocument doc;
    JavascriptTokeniser tokeniser;
    JavascriptCodeEditor editor (doc, &tokeniser, &holder, "onInit");
    // Called directly, which spares the test a window with real keyboard focus.
    editor.focusGained (juce::Component::focusChangedDirectly);
    EXPECT_EQ (InterfaceServices::findFor (&mc)->getLastFocusedCodeEditor(), &editor);

    // A double click on row 0, column 1. Only the row, the column and the click count of 2 are
    // meant to matter.
    panel->cellDoubleClicked (0, 1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, panel, panel, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false));
    // The document was empty, so it must hold the reference and nothing else.
    EXPECT_EQ (doc.getAllContent(), image.getReference().getReferenceText());
    InterfaceServices::findFor (&mc)->setLastFocusedCodeEditor (nullptr);
}

TEST_F (PoolTableFixture, EntriesReleasedOnALoadingThreadWhileThePanelReadsThemStayReadable)
{
    // A preset load releases the last handle of a file on its thread while the table paints.
    auto* panel = show<juce::AudioBuffer<float>> ("AudioFilePool");
    ASSERT_NE (panel, nullptr);
    auto& pool = audioPool();
    // The test rests on the loop's handle being the last one; a shared cache could keep the
    // samples alive after the release.
    ASSERT_FALSE (pool.usesSharedCache());

    const auto ref = writeWave ("loop.wav");
    std::atomic<bool> done { false };

    // Between here and join() no ASSERT may return from the test, as destroying a running
    // std::thread ends the program.
    std::thread loader ([&] {
        for (int i = 0; i < 400; ++i)
        {
            auto handle = pool.loadFromReference (ref, LoadWeak); // listed weakly: the release frees it
            // Gives the other thread a chance to read the entry while it is loaded.
            std::this_thread::yield();
        }

        done = true;
    });

    juce::SparseSet<int> first;
    first.addRange ({ 0, 1 });
    int reads = 0;

    // The results are thrown away: row 0 comes and goes, so an empty text or a null component is
    // as good as a filled one. What counts is that no call reads freed samples.
    while (! done.load())
    {
        panel->getHeaderText();
        panel->createDragImage (first);
        panel->getPropertiesText (0);
        // Builds the preview and destroys it at once, so this thread may also be the one that
        // gives up the last handle.
        panel->createPropertiesComponent (0).reset();
        ++reads;
    }

    loader.join();
    pumpFor (5);
    // Without a single read the two threads would not have met and the test would show nothing.
    EXPECT_GT (reads, 0);
}

TEST_F (PoolTableFixture, AFileReadAgainOnALoadingThreadWhileThePanelDrawsItStaysReadable)
{
    // The loading thread reads a listed file again, at another length each time, while the table
    // draws its preview and counts its size: the old samples are freed by that thread.
    auto* panel = show<juce::AudioBuffer<float>> ("AudioFilePool");
    ASSERT_NE (panel, nullptr);
    auto& pool = audioPool();
    const auto ref = writeWave ("again.wav");
    const auto file = ref.getResolvedFile();
    // Held for the whole test, so the entry stays in row 0 and only its content is exchanged.
    const auto kept = pool.loadFromReference (ref, LoadStrong);
    ASSERT_TRUE (kept.isValid());

    const auto shorter = folder.getChildFile ("short.wav");
    ASSERT_TRUE (file.copyFileTo (shorter));
    {
        juce::AudioBuffer<float> b (1, 100);
        b.clear();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (shorter), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    juce::MemoryBlock versions[2];
    ASSERT_TRUE (file.loadFileAsData (versions[0]));
    ASSERT_TRUE (shorter.loadFileAsData (versions[1]));
    std::atomic<bool> done { false };

    std::thread loader ([&] {
        // Starts at 1, so the first pass writes versions[1], since the pool already holds
        // versions[0].
        for (int i = 1; i <= 200; ++i)
            if (file.replaceWithData (versions[i % 2].getData(), versions[i % 2].getSize()))
                pool.loadFromReference (ref, ReloadWeak);

        done = true;
    });

    juce::SparseSet<int> first;
    first.addRange ({ 0, 1 });
    int reads = 0;

    // Both calls read the samples' data or size in row 0 while the other thread may be replacing
    // them.
    while (! done.load())
    {
        panel->getHeaderText();
        panel->createDragImage (first);
        ++reads;
    }

    // Join before the handle, the file data and the flag go out of scope, as the thread uses the
    // last two by reference.
    loader.join();
    pumpFor (5);
    EXPECT_GT (reads, 0);
}
