/*
 * Exercises small controls without a window: a shape button, a folder property, a toggle button
 * list and the preset browser's search bar. Painting is judged by drawing into an image in memory
 * and reading single pixels. Clicks go through triggerClick, which only posts a message, so a
 * short run of the dispatch loop has to follow before a result is read. The folder dialog is
 * answered by a scripted queue, filled before the button is clicked.
 */
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "ui/widgets/BlackTextButtonLookAndFeel.h"
#include "ui/widgets/FileNameValuePropertyComponent.h"
#include "ui/widgets/PresetBrowserLookAndFeelMethods.h"
#include "ui/widgets/ToggleButtonList.h"
#include "ui/widgets/TovelShapeButton.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** "full": a filled square. "ring": the same square with its middle cut out. */
struct SquareFactory : public PathFactory
{
    juce::String getId() const override { return "Squares"; }

    juce::Path createPath (const juce::String& id) const override
    {
        juce::Path p;

        // Both names share the outer square; an unknown id gives an empty path.
        if (id == "full" || id == "ring")
            p.addRectangle (0.0f, 0.0f, 100.0f, 100.0f);

        if (id == "ring")
        {
            // With the even-odd rule the inner square, 20 to 80 on both axes, becomes a hole.
            // Under the non-zero rule both squares wind the same way and the middle would be
            // filled.
            p.setUsingNonZeroWinding (false);
            p.addRectangle (20.0f, 20.0f, 60.0f, 60.0f);
        }

        return p;
    }
};

/** The colour painted at a point in a button state, without the drop shadow underneath. */
juce::Colour paintedColour (TovelShapeButton& b, juce::Button::ButtonState state, juce::Point<int> p)
{
    auto* shadow = b.getComponentEffect();
    // With the effect in place its shadow would be painted too and could colour the pixels in the
    // ring's hole.
    b.setComponentEffect (nullptr);
    b.setState (state);

    juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
    {
        // The block ends the Graphics object before the image is read.
        juce::Graphics g (image);
        b.paintEntireComponent (g, false);
    }

    // State and effect are put back, so calls can follow one another in any order and the button
    // keeps its effect for the rest of the test.
    b.setState (juce::Button::buttonNormal);
    b.setComponentEffect (shadow);
    return image.getPixelAt (p.x, p.y);
}

void expectColour (juce::Colour painted, juce::Colour expected, const char* what)
{
    // The tolerances absorb 8-bit rounding: an alpha of 0.5 would be 127.5 of 255, which no pixel
    // can hold exactly.
    EXPECT_NEAR (painted.getFloatAlpha(), expected.getFloatAlpha(), 0.01f) << what;
    EXPECT_NEAR (painted.getRed(), expected.getRed(), 2) << what;
    EXPECT_NEAR (painted.getGreen(), expected.getGreen(), 2) << what;
    EXPECT_NEAR (painted.getBlue(), expected.getBlue(), 2) << what;
}

const juce::Colour on { 0xff90ffb1 };
const juce::Colour white = juce::Colours::white;
} // namespace

TEST (TovelShapeButton, ColoursAndShapeFollowTheToggleState)
{
    SquareFactory factory;
    TovelShapeButton b ("power", nullptr, factory, "full", "ring");
    b.setSize (100, 100);
    // x 15 lies in the ring's 20 wide frame and x 50 in its hole, so the two points tell the ring
    // from the full square.
    const juce::Point<int> middle (50, 50), edge (15, 50);

    EXPECT_NE (b.getComponentEffect(), nullptr);
    EXPECT_FALSE (b.getToggleState());

    // Off: the ring in white at 0.5 / 0.8 / 1.
    expectColour (paintedColour (b, juce::Button::buttonNormal, edge), white.withAlpha (0.5f), "off normal");
    expectColour (paintedColour (b, juce::Button::buttonOver, edge), white.withAlpha (0.8f), "off over");
    expectColour (paintedColour (b, juce::Button::buttonDown, edge), white, "off down");
    EXPECT_EQ (paintedColour (b, juce::Button::buttonNormal, middle).getAlpha(), 0);

    b.triggerClick();
    // The toggle state changes only once the posted click is handled here.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (b.getToggleState());

    // On: the full square in the on colour at 0.8, full when over or down.
    expectColour (paintedColour (b, juce::Button::buttonNormal, middle), on.withAlpha (0.8f), "on normal");
    expectColour (paintedColour (b, juce::Button::buttonOver, middle), on, "on over");
    expectColour (paintedColour (b, juce::Button::buttonDown, middle), on, "on down");

    b.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_FALSE (b.getToggleState());
    // The empty middle shows that the second click brought back the ring and not just the off
    // colour.
    EXPECT_EQ (paintedColour (b, juce::Button::buttonNormal, middle).getAlpha(), 0);
}

TEST (TovelShapeButton, WithoutAnOffNameTheOnShapeShowsInBothStates)
{
    SquareFactory factory;
    juce::Button::Listener* none = nullptr;
    TovelShapeButton b ("solo", none, factory, "ring");
    b.setSize (100, 100);
    const juce::Point<int> middle (50, 50), edge (15, 50);

    const auto off = paintedColour (b, juce::Button::buttonNormal, edge);
    EXPECT_EQ (paintedColour (b, juce::Button::buttonNormal, middle).getAlpha(), 0);

    // The state is set directly instead of by a click, and shape and colours are refreshed by
    // explicit calls before painting.
    b.setToggleState (true, juce::sendNotificationSync);
    b.refreshShape();
    b.refreshButtonColours();

    const auto onColour = paintedColour (b, juce::Button::buttonNormal, edge);
    EXPECT_EQ (paintedColour (b, juce::Button::buttonNormal, middle).getAlpha(), 0);
    EXPECT_GT (off.getAlpha(), 0);
    EXPECT_GT (onColour.getAlpha(), 0);
    // The shape stays the ring, so the colour alone tells on from off.
    EXPECT_NE (off, onColour);
}

TEST (TovelShapeButton, TheGivenListenerHearsTheClick)
{
    struct Clicks : public juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++count; }
        int count = 0;
    } clicks;

    SquareFactory factory;
    TovelShapeButton b ("power", &clicks, factory, "full", "ring");
    b.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (clicks.count, 1);
}

//==============================================================================
TEST (FolderProperty, OnlyAnEmptyTextOrAnExistingAbsoluteFolderIsWritten)
{
    // This only picks an unused name; the folder exists after createDirectory.
    const auto folder = juce::File::createTempFile ("folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("a.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));

    juce::Value value ("/start");
    FileNameValuePropertyComponent property ("Folder", value);
    auto& editor = property.getFilenameComponent().getEditor();
    EXPECT_EQ (editor.getText(), "/start");

    // The rows share one value, so their order matters. The refused texts come first and leave
    // "/start"; then the folder is accepted, then the empty text. The last row, "x", is refused
    // and so expects the empty text left by the row before it.
    const struct
    {
        juce::String typed;
        juce::String expected;
    } cases[] = {
        { "relative/path", "/start" },
        { "../..", "/start" },
        // The home shorthand names a folder only once something expands it: not a full path.
        { "~", "/start" },
        { "~/", "/start" },
        { juce::String::repeatedString ("/a", 50000), "/start" },
        { file.getFullPathName(), "/start" },
        { folder.getChildFile ("missing").getFullPathName(), "/start" },
        { folder.getFullPathName(), folder.getFullPathName() },
        { "", "" },
        { "x", "" },
    };

    for (const auto& c : cases)
    {
        editor.setText (c.typed, true);
        // The editor reports its change through a posted message, which must be handled before the
        // value is compared.
        dispatchPendingMessages();
        EXPECT_EQ (value.toString(), c.expected) << c.typed;
    }

    folder.deleteRecursively();
}

TEST (FolderProperty, TheButtonAsksForAFolderAndShowsTheChoice)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    juce::Value value ("");
    FileNameValuePropertyComponent property ("Folder", value);
    auto& row = property.getFilenameComponent();

    row.setSize (300, 24);
    // Of 300 px the button takes the right 60, from x 240. A gap of 5 leaves 235 for the editor.
    EXPECT_EQ (row.getButton().getBounds(), juce::Rectangle<int> (240, 0, 60, 24));
    EXPECT_EQ (row.getEditor().getBounds(), juce::Rectangle<int> (0, 0, 235, 24));

    ScriptedUserInteraction user;
    // Answers are used in this order. The empty file stands for a cancelled dialog, which must
    // leave the value as it was; the second answer is an existing folder and is written.
    user.thenChoose (juce::File()).thenChoose (folder);

    row.getButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (value.toString(), "");

    row.getButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (value.toString(), folder.getFullPathName());
    EXPECT_EQ (row.getEditor().getText(), folder.getFullPathName());

    ASSERT_EQ (user.requests.size(), 2u);

    for (const auto& r : user.requests)
    {
        EXPECT_EQ (r.kind, ScriptedUserInteraction::Kind::Directory);
        EXPECT_EQ (r.title, "Select Folder");
    }

    EXPECT_TRUE (user.allAnswersUsed());
}

//==============================================================================
TEST (ToggleButtonList, MidiChannelsDrawnInTheBlackTextLookAndDeletedWithTheList)
{
    const auto names = getMidiChannelList();
    ASSERT_EQ (names.size(), 17);
    // Entry 0 stands for all channels, so the index of every other entry equals its channel
    // number.
    EXPECT_EQ (names[0], "All channels");
    EXPECT_EQ (names[1], "Channel 1");
    EXPECT_EQ (names[16], "Channel 16");

    struct Recorder : public ToggleButtonList::Listener
    {
        void onToggle (ToggleButtonList*, int index, bool value) override
        {
            lastIndex = index;
            lastValue = value;
        }
        void onPeriodicCheck (ToggleButtonList*) override { ++ticks; }
        // -2 is no button's index, so the 5 expected below can only come from the callback.
        int lastIndex = -2, ticks = 0;
        bool lastValue = false;
    } recorder;

    auto list = std::make_unique<ToggleButtonList> (names, &recorder);
    ASSERT_EQ (list->getNumButtons(), 17);
    // Each of the 17 rows is 28 px high, 476 in total, and button 1 starts at y 28.
    EXPECT_EQ (list->getHeight(), 17 * 28);
    EXPECT_EQ (list->getButton (3)->getButtonText(), "Channel 3");
    EXPECT_EQ (list->getButton (1)->getY(), 28);

    // A weak reference becomes null when its object is deleted, which lets the end of the test see
    // whether the look went with the list.
    juce::WeakReference<juce::LookAndFeel> laf (&list->getButton (0)->getLookAndFeel());
    EXPECT_NE (dynamic_cast<BlackTextButtonLookAndFeel*> (laf.get()), nullptr);
    EXPECT_EQ (&list->getButton (16)->getLookAndFeel(), laf.get());

    // Turned on here so that the click flips the button from off to on, and the listener gets
    // true.
    list->getButton (5)->setClickingTogglesState (true);
    list->getButton (5)->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (recorder.lastIndex, 5);
    EXPECT_TRUE (recorder.lastValue);

    // Called by hand. A count of exactly 1 also shows that no tick arrived during the 20 ms loop
    // above.
    list->timerCallback();
    EXPECT_EQ (recorder.ticks, 1);

    // Taken while the list is alive; it turns null once the button is deleted.
    juce::Component::SafePointer<juce::Component> button (list->getButton (0));
    list.reset();
    EXPECT_EQ (laf.get(), nullptr);
    EXPECT_EQ (button.getComponent(), nullptr);
}

//==============================================================================
TEST (PresetBrowserLook, MembersAndTheDefaultSearchBar)
{
    PresetBrowserLookAndFeelMethods look;
    EXPECT_EQ (look.backgroundColour, juce::Colour (0x00000000));
    EXPECT_EQ (look.highlightColour, juce::Colour (0xffffa8a8));
    EXPECT_EQ (look.textColour, juce::Colours::white.withAlpha (0.9f));
    EXPECT_EQ (look.modalBackgroundColour, juce::Colours::black.withAlpha (0.7f));

    juce::Image image (juce::Image::ARGB, 200, 28, true);
    {
        juce::Graphics g (image);
        look.drawPresetBrowserSearchBar (g, { 0, 0, 200, 28 });
    }

    // The highlight has red 255 and green and blue both 168, so red must exceed green while green
    // and blue lie within 4 of each other. White fails, as its red equals its green. Below alpha
    // 96 any painted pixel passes.
    const auto isHighlight = [] (juce::Colour c) {
        // Edge pixels keep too little of the colour to tell it.
        return c.getAlpha() > 0 && (c.getAlpha() < 96 || (c.getRed() > c.getGreen() && std::abs ((int) c.getGreen() - (int) c.getBlue()) <= 4));
    };

    // The outline runs along the area reduced by 1, in the highlight colour.
    for (auto p : { juce::Point<int> (100, 1), juce::Point<int> (100, 26), juce::Point<int> (1, 14), juce::Point<int> (198, 14) })
        EXPECT_TRUE (isHighlight (image.getPixelAt (p.x, p.y))) << p.toString();

    // The inner area leaves out 3 px on each side, and with them the outline: 200 - 6 = 194 and 28
    // - 6 = 22. The glass box covers x 6 to 23 and y 5 to 22.
    const juce::Rectangle<int> glassBox (6, 5, 18, 18), inner (3, 3, 194, 22);
    int glassPixels = 0, solidGlassPixels = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            if (! inner.contains (x, y))
                continue;

            if (glassBox.contains (x, y))
            {
                // Counts pixels with any coverage; the next line counts only those fully covered.
                glassPixels += c.getAlpha() > 0 ? 1 : 0;
                solidGlassPixels += c.getAlpha() == 255 ? 1 : 0;
                EXPECT_TRUE (c.getAlpha() == 0 || isHighlight (c)) << x << ", " << y;
            }
            else
            {
                // Between the outline and the glass nothing may be painted, neither a background
                // nor text.
                EXPECT_EQ (c.getAlpha(), 0) << x << ", " << y;
            }
        }

    // More than 20 solid pixels rule out an empty box; fewer than 324 covered ones rule out a box
    // filled completely.
    EXPECT_GT (solidGlassPixels, 20);
    EXPECT_LT (glassPixels, 18 * 18);

    // The glass is turned by half a turn: its handle reaches into the lower right corner of
    // the box, its lens leaves the upper left one nearly empty.
    const auto cornerCoverage = [&image] (int x0, int y0) {
        // Sums the alpha of a 3 x 3 block, from 0 when it is empty to 9 * 255 = 2295 when it is
        // solid.
        int sum = 0;

        for (int y = y0; y < y0 + 3; ++y)
            for (int x = x0; x < x0 + 3; ++x)
                sum += image.getPixelAt (x, y).getAlpha();

        return sum;
    };

    // The lower right block starts 3 px before the box ends: 6 + 18 - 3 = 21 and 5 + 18 - 3 = 20.
    const int lowerRight = cornerCoverage (21, 20), upperLeft = cornerCoverage (6, 5);
    EXPECT_GT (lowerRight, upperLeft);
}
