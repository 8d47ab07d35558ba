/*
 * Checks a script watch table against a small in-memory provider whose rows the tests edit
 * directly. A holder hands the provider to the table, and the table keeps its own lines, so an
 * edit or a new row shows up only after a timer tick, a holder notification or a rebuild. Timer
 * ticks are called by hand to avoid waiting, while search edits and rebuild requests from other
 * threads need the message loop pumped before their result can be read. Drawing is judged by
 * painting single cells into an image and reading its pixels.
 */
#include "support/MessageThread.h"
#include "ui/widgets/ScriptWatchTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velmora::test;
using namespace tovel;

namespace
{
// A row whose value the test changes and whose clicks it records.
struct SwtRow : public SettableDebugInfo
{
    SwtRow (const char* name, const char* value, int kind = 1)
    {
        nameText = name;
        valueText = value;
        dataTypeText = "double";
        rowKind = kind;
    }

    // Both callbacks keep the component they were handed rather than a flag, because the table
    // passes itself for a double click but its inner list for a right click.
    void doubleClickCallback (const juce::MouseEvent&, juce::Component* c) override { doubleClicked = c; }
    void rightClickCallback (const juce::MouseEvent&, juce::Component* c) override { rightClicked = c; }

    juce::Component* doubleClicked = nullptr;
    juce::Component* rightClicked = nullptr;
};

struct SwtProvider : public ApiProviderBase
{
    int getNumDebugObjects() const override { return rows.size(); }
    // An index past the end gives a null pointer from the JUCE array, which is what a table still
    // holding old lines gets after rows were removed.
    DebugInformationBase::Ptr getDebugInformation (int index) override { return rows[index]; }

    void getColourAndLetterForType (int, juce::Colour& colour, char& letter) const override
    {
        colour = juce::Colours::blue;
        letter = 'V';
    }

    // The array owns the row by reference count, so the returned pointer is good only while the
    // row stays in the array or another counted pointer holds it.
    SwtRow* add (const char* name, const char* value)
    {
        auto* r = new SwtRow (name, value);
        rows.add (r);
        return r;
    }

    juce::ReferenceCountedArray<SwtRow> rows;
};

struct SwtHolder : public ApiProviderBase::Holder
{
    // Clearing hasProvider makes a holder that is still attached to the table but has nothing to
    // give it.
    ApiProviderBase* getProviderBase() override { return hasProvider ? &provider : nullptr; }

    SwtProvider provider;
    bool hasProvider = true;
};

struct SwtFixture
{
    // The rows go in before setHolder, so the table's first build already has three lines. Two
    // names differ only in case, which the search test depends on.
    SwtFixture()
    {
        holder.provider.add ("Volume", "0.5");
        holder.provider.add ("volume", "1");
        holder.provider.add ("Pan", "0");
        table.setSize (420, 300);
        table.setHolder (&holder);
    }

    juce::StringArray displayedNames()
    {
        juce::StringArray names;

        for (int i = 0; i < table.getNumRows(); ++i)
            names.add (table.getDisplayedInfo (i).name);

        return names;
    }

    // The brightest pixel of a cell painted on black.
    juce::Colour brightestPixel (int row, int column)
    {
        // The image starts fully transparent. The graphics context lives in its own scope so that
        // it is finished before the pixels are read.
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            table.paintCell (g, row, column, 100, 20, false);
        }

        // Text edges are blended with the black background, so the brightest pixel comes closest
        // to the real text colour. A cell that draws nothing yields black.
        juce::Colour best = juce::Colours::black;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                    best = image.getPixelAt (x, y);

        return best;
    }

    // Declared before the table and so destroyed after it: the table never outlives the holder it
    // points to.
    SwtHolder holder;
    ScriptWatchTable table;
};

// The position is always (10, 10) and both components are the same one. Tests choose the target
// row by selecting it, not by where the click lands.
juce::MouseEvent swtMouse (juce::Component& c, juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p (10.0f, 10.0f);
    return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, clicks, false };
}
} // namespace

TEST (ScriptWatchTable, WithoutAHolderItIsEmptyAndIdle)
{
    ScriptWatchTable table;
    EXPECT_EQ (table.getName(), "Watch Script Variable");
    EXPECT_EQ (table.getNumRows(), 0);
    EXPECT_FALSE (table.isTimerRunning());

    SwtHolder holder;
    holder.provider.add ("x", "1");
    table.setHolder (&holder);
    EXPECT_EQ (table.getNumRows(), 1);
    EXPECT_TRUE (table.isTimerRunning());
    EXPECT_EQ (table.getTimerInterval(), 400);

    // Detaching has to undo everything attaching did: the lines, the timer and the registration
    // with the holder. The holder is declared after the table and dies first, so the table must
    // have let go by then.
    table.setHolder (nullptr);
    EXPECT_EQ (table.getName(), "Watch Script Variable");
    EXPECT_EQ (table.getNumRows(), 0);
    EXPECT_EQ (table.getNumLines(), 0);
    EXPECT_FALSE (table.isTimerRunning());
    EXPECT_EQ (holder.getNumRegisteredComponents(), 0);
}

TEST (ScriptWatchTable, HasItsColumns)
{
    ScriptWatchTable table;
    auto& header = table.getTable().getHeader();
    EXPECT_EQ (table.getTable().getHeaderHeight(), 22);
    ASSERT_EQ (header.getNumColumns (true), 4);

    const struct
    {
        int id;
        const char* title;
        int width;
    } cases[] = { { 1, "Type", 30 }, { 2, "Data Type", 100 }, { 3, "Name", 100 }, { 4, "Value", 180 } };

    for (const auto& c : cases)
    {
        // Ids count from 1 in display order, so the column with id 3 sits at index 2.
        EXPECT_EQ (header.getColumnIdOfIndex (c.id - 1, true), c.id);
        EXPECT_EQ (header.getColumnName (c.id), c.title);
        EXPECT_EQ (header.getColumnWidth (c.id), c.width) << c.title;
    }

    // The limits show when the columns stretch to a width.
    table.setSize (1000, 200);
    EXPECT_EQ (header.getColumnWidth (1), 30);
    EXPECT_EQ (header.getColumnWidth (2), 100);
    EXPECT_LE (header.getColumnWidth (3), 200);
    EXPECT_GE (header.getColumnWidth (4), 150);

    // The lower limits add up to 30 + 100 + 60 + 150 = 340, more than 250, so the columns must
    // keep their minimum widths instead of shrinking to fit.
    table.setSize (250, 200);
    EXPECT_GE (header.getColumnWidth (3), 60);
    EXPECT_GE (header.getColumnWidth (4), 150);
}

TEST (ScriptWatchTable, SearchMatchesNamesWithExactCase)
{
    SwtFixture f;
    EXPECT_EQ (f.displayedNames(), juce::StringArray ({ "Volume", "volume", "Pan" }));

    // The text editor tells its listeners asynchronously.
    f.table.getSearchBox().setText ("Vol", true);
    EXPECT_TRUE (pumpUntil ([&] { return f.table.getNumRows() == 1; }));
    EXPECT_EQ (f.displayedNames(), juce::StringArray ({ "Volume" }));

    f.table.getSearchBox().setText ("", true);
    EXPECT_TRUE (pumpUntil ([&] { return f.table.getNumRows() == 3; }));
}

TEST (ScriptWatchTable, ChangedValuesAreDrawnOrangeUntilTheyStay)
{
    SwtFixture f;
    const auto white = f.brightestPixel (0, ScriptWatchTable::valueColumn);
    EXPECT_GT (white.getGreen(), 0xe0);

    // The row changes behind the table's back. Only the tick compares it with the value shown
    // last, and that marks the line as changed.
    f.holder.provider.rows[0]->valueText = "0.75";
    f.table.timerCallback();
    EXPECT_TRUE (f.table.isRowChanged (0));
    EXPECT_FALSE (f.table.isRowChanged (1));
    EXPECT_EQ (f.table.getDisplayedInfo (0).value, "0.75");

    for (const int column : { ScriptWatchTable::dataTypeColumn, ScriptWatchTable::nameColumn, ScriptWatchTable::valueColumn })
    {
        const auto orange = f.brightestPixel (0, column);
        EXPECT_GT (orange.getRed(), 0xe0) << column;
        // Blending over black dims all channels alike, so the expected green is scaled by the red
        // found. With red at 240 it is 69 * 240 / 255 = 64, give or take 8.
        EXPECT_NEAR (orange.getGreen(), 0x45 * orange.getRed() / 0xff, 8) << column;
        EXPECT_LT (orange.getBlue(), 0x08) << column;
    }

    EXPECT_GT (f.brightestPixel (1, ScriptWatchTable::valueColumn).getGreen(), 0xe0) << "the unchanged row stays white";

    // The second tick finds the same value as the first, so the mark lasts for one interval unless
    // the value moves again.
    f.table.timerCallback();
    EXPECT_FALSE (f.table.isRowChanged (0));
    EXPECT_GT (f.brightestPixel (0, ScriptWatchTable::valueColumn).getGreen(), 0xe0);
}

TEST (ScriptWatchTable, HolderNotificationRebuilds)
{
    SwtFixture f;
    f.holder.provider.add ("Gain", "-6");
    EXPECT_EQ (f.table.getNumRows(), 3);

    f.holder.notifyComponents();
    EXPECT_EQ (f.displayedNames(), juce::StringArray ({ "Volume", "volume", "Pan", "Gain" }));
}

TEST (ScriptWatchTable, RebuildsFromManyThreadsRunOnTheMessageThread)
{
    struct RecordingTable : public ScriptWatchTable
    {
        // Counts calls on a wrong thread and then runs the real rebuild. The counter is atomic
        // because such calls could come from several threads at once.
        void rebuildLines() override
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++offThread;

            ScriptWatchTable::rebuildLines();
        }

        std::atomic<int> offThread { 0 };
    };

    SwtHolder holder;
    holder.provider.add ("x", "1");
    RecordingTable table;
    table.setHolder (&holder);
    // Taken after setHolder has built the lines, so the difference later comes from the threads'
    // requests alone.
    const int before = table.getNumRebuilds();

    std::vector<std::thread> threads;

    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&table] {
            for (int i = 0; i < 100; ++i)
                table.triggerRebuild();
        });

    for (auto& t : threads)
        t.join();

    EXPECT_TRUE (pumpUntil ([&] { return table.getNumRebuilds() > before; }));
    // Keeps pumping so that late rebuilds are counted too. The threads made 8 * 100 = 800
    // requests, and at most 8 rebuilds may follow, so pending requests have to be merged.
    pumpFor (100);
    EXPECT_LE (table.getNumRebuilds(), before + 8);
    EXPECT_EQ (table.offThread.load(), 0);
    EXPECT_EQ (table.getNumRows(), 1);
}

TEST (ScriptWatchTable, ClicksReachTheSelectedRow)
{
    SwtFixture f;
    f.table.getTable().selectRow (1);

    f.table.mouseDoubleClick (swtMouse (f.table, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
    EXPECT_EQ (f.holder.provider.rows[1]->doubleClicked, &f.table);
    EXPECT_EQ (f.holder.provider.rows[1]->rightClicked, nullptr);

    f.table.mouseDown (swtMouse (f.table, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1));
    EXPECT_EQ (f.holder.provider.rows[1]->rightClicked, nullptr) << "only the right button";

    f.table.mouseDown (swtMouse (f.table, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1));
    EXPECT_EQ (f.holder.provider.rows[1]->rightClicked, &f.table.getTable());
    EXPECT_EQ (f.holder.provider.rows[0]->doubleClicked, nullptr);
}

TEST (ScriptWatchTable, BadProvidersDrawAndCallNothing)
{
    {
        SwtFixture f;
        f.holder.hasProvider = false;
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        {
            juce::Graphics g (image);

            for (int column = 1; column <= 4; ++column)
                f.table.paintCell (g, 0, column, 100, 20, false);
        }

        // The image was created transparent, so even a plain background fill would show up here as
        // a non-zero pixel.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0u) << "no cell drawn without a provider";

        f.table.rebuildLines();
        EXPECT_EQ (f.table.getNumRows(), 3) << "nothing changes without a provider";
        f.table.timerCallback();
    }
    {
        SwtFixture f;
        // The extra reference keeps the row alive once the array drops it, so its click records
        // can still be read. Removing two rows from index 1 leaves "Volume" alone, while the table
        // still shows three lines.
        juce::ReferenceCountedObjectPtr<SwtRow> keep (f.holder.provider.rows[2]);
        auto* last = keep.get();
        f.holder.provider.rows.removeRange (1, 2);

        f.table.getTable().selectRow (2);
        EXPECT_EQ (f.table.getDebugInformationForRow (2), nullptr);
        f.table.mouseDoubleClick (swtMouse (f.table, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
        f.table.mouseDown (swtMouse (f.table, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1));
        EXPECT_EQ (last->doubleClicked, nullptr);
        EXPECT_EQ (last->rightClicked, nullptr);
        f.table.timerCallback();

        const auto missing = f.table.getWatchInfo (7);
        EXPECT_EQ (missing.type, 0);
        EXPECT_EQ (missing.dataType, "");
        EXPECT_EQ (missing.name, "");
        EXPECT_EQ (missing.value, "");

        f.table.rebuildLines();
        EXPECT_EQ (f.displayedNames(), juce::StringArray ({ "Volume" }));
        EXPECT_EQ (f.table.getDisplayedInfo (2).name, "");
    }
}
