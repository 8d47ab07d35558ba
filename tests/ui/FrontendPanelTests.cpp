// The status panels, the MIDI lists' layout and the about page inside floating tiles.

#include "resources/FrontendHandler.h"
#include "support/MessageThread.h"
#include "support/TestMainController.h"
#include "ui/tiles/AboutPagePanel.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/MidiPanels.h"
#include "ui/tiles/StatusPanels.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Holds one tile at a time on a controller without a module chain; each test asks show() for the
// panel type it needs.
struct PanelFixture : public ::testing::Test
{
    // Pumps pending messages while the tile and the controller still exist, since the members are
    // destroyed only after this body.
    ~PanelFixture() override { pumpFor (10); }

    template <class PanelType>
    PanelType* show (const juce::String& json, int w, int h)
    {
        // The panel belongs to the tile, and a second call replaces the tile, so pointers from an
        // earlier call are dead afterwards. A panel of another type gives a null result besides
        // the reported failure, which is why callers assert on it before use.
        auto data = juce::JSON::parse (json);
        EXPECT_TRUE (data.isObject()) << json;
        tile = std::make_unique<FloatingTile> (&mc, nullptr, data);
        tile->setSize (w, h);
        auto* panel = dynamic_cast<PanelType*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr) << json;
        return panel;
    }

    // At a scale of 1.0 one image pixel is one component pixel, so tests can use component
    // coordinates directly. Only the component itself is drawn, without the tile behind it.
    static juce::Image render (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    // Declared before the tile, which holds its address, and therefore destroyed after it.
    TestMainController mc;
    std::unique_ptr<FloatingTile> tile;
};

/** The lines of an attributed text, split at its "\r\n" breaks. */
juce::StringArray linesOf (const juce::AttributedString& text)
{
    juce::StringArray lines;
    // Each break is first reduced to one character, because splitting at both "\r" and "\n" would
    // add an empty line per break. Empty lines are kept, and a break at the end gives a last empty
    // entry.
    lines.addTokens (text.getText().replace ("\r\n", "\n"), "\n", "");
    return lines;
}
} // namespace

TEST (PerformanceLabelPanel, TheTextTruncatesTheCpuAndGivesMegabytesWithOneDecimal)
{
    // The load is truncated, 12.7 to 12, while memory is rounded: 345678912 / 1048576 is about
    // 329.67 and shows as 329.7.
    EXPECT_EQ (PerformanceLabelPanel::createText (12.7f, 345678912, 3), "CPU: 12%, RAM: 329.7MB , Voices: 3");
    EXPECT_EQ (PerformanceLabelPanel::createText (0.0f, 0, 0), "CPU: 0%, RAM: 0.0MB , Voices: 0");
    EXPECT_EQ (PerformanceLabelPanel::createText (99.99f, 1024 * 1024, 256), "CPU: 99%, RAM: 1.0MB , Voices: 256");

    // A load measured over an empty block can be NaN or infinite; the largest pool still reads.
    EXPECT_EQ (PerformanceLabelPanel::createText (std::numeric_limits<float>::quiet_NaN(), 0, 0), "CPU: 0%, RAM: 0.0MB , Voices: 0");
    // Infinity is limited to the largest int, and NaN above becomes 0. The largest 64-bit size
    // divided by 2^20 is 2^43, the figure in the next line.
    EXPECT_EQ (PerformanceLabelPanel::createText (std::numeric_limits<float>::infinity(), 0, 0), "CPU: 2147483647%, RAM: 0.0MB , Voices: 0");
    EXPECT_EQ (PerformanceLabelPanel::createText (1.0f, std::numeric_limits<juce::int64>::max(), 0), "CPU: 1%, RAM: 8796093022208.0MB , Voices: 0");
}

TEST_F (PanelFixture, ThePerformanceLabelTicksIntoItsLabelInThePanelColours)
{
    auto* panel = show<PerformanceLabelPanel> (R"({"Type": "PerformanceLabel", "ColourData": {"textColour": "ff102030"}})", 300, 20);
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (tile->showTitle());
    EXPECT_TRUE (panel->isTimerRunning());
    EXPECT_EQ (panel->getTimerInterval(), 200);
    // Called directly, so the test does not have to wait for the 200 ms timer.
    panel->timerCallback();
    EXPECT_EQ (panel->getLabel().getText(), "CPU: 0%, RAM: 0.0MB , Voices: 0");
    EXPECT_EQ (panel->getLabel().findColour (juce::Label::textColourId), juce::Colour (0xff102030));
    EXPECT_EQ (panel->getLabel().getBounds(), panel->getLocalBounds());
    // The far right corner lies away from the text, so it shows the background alone.
    EXPECT_EQ (render (*panel).getPixelAt (299, 0).getAlpha(), 0) << "transparent background by default";
}

TEST_F (PanelFixture, TheTooltipPanelIsThirtyPixelsHighAndGivesItsColoursToTheBar)
{
    {
        auto* panel = show<TooltipPanel> (R"({"Type": "TooltipPanel"})", 300, 30);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getPanelFixedHeight(), 30);
        EXPECT_FALSE (tile->showTitle());
        EXPECT_TRUE (panel->getBar().isTimerRunning());
        EXPECT_EQ (panel->getBar().findColour (TooltipBar::backgroundColour), juce::Colour (0xff383838));
        EXPECT_EQ (panel->getBar().findColour (TooltipBar::textColour), juce::Colours::white.withAlpha (0.8f));
        EXPECT_EQ (panel->getBar().findColour (TooltipBar::iconColour), juce::Colours::white.withAlpha (0.2f));
    }

    // Replaces the tile of the block above, whose panel pointer has gone out of scope. Only two
    // colours are given: bgColour reaches the background and itemColour1 the icon, while the text
    // keeps its default.
    auto* panel = show<TooltipPanel> (R"({"Type": "TooltipPanel", "ColourData": {"bgColour": "ff224466", "itemColour1": "ff00ff00"}})", 300, 30);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBar().getBounds(), panel->getLocalBounds());
    EXPECT_EQ (panel->getBar().findColour (TooltipBar::iconColour), juce::Colour (0xff00ff00));
    EXPECT_EQ (panel->getBar().findColour (TooltipBar::backgroundColour), juce::Colour (0xff224466));
    EXPECT_EQ (panel->getBar().findColour (TooltipBar::textColour), juce::Colours::white.withAlpha (0.8f));
}

TEST_F (PanelFixture, AnActivityLightWithUnknownImageNamesDrawsOnlyItsLabel)
{
    // Neither name leads to an image. The panel has to draw without them and still write both
    // names back unchanged, so that a layout does not lose them.
    auto* panel = show<ActivityLedPanel> (R"({"Type": "ActivityLed", "OnImage": "{PROJECT_FOLDER}nothing.png", "OffImage": "no such image"})", 100, 44);
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->wantsTitleBar());
    EXPECT_TRUE (panel->isTimerRunning());
    EXPECT_EQ (panel->getTimerInterval(), 100);
    panel->timerCallback();
    EXPECT_FALSE (panel->isOn());

    const auto image = render (*panel);

    // Whatever the panel draws has to stay in the left 36 columns; from there to the right edge
    // only the opaque black background may appear.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 36; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::black) << x << ", " << y;

    const auto written = panel->toDynamicObject();
    EXPECT_EQ (written["OnImage"].toString(), "{PROJECT_FOLDER}nothing.png");
    EXPECT_EQ (written["OffImage"].toString(), "no such image");
    EXPECT_FALSE (written.hasProperty ("ShowMidiLabel"));
}

TEST_F (PanelFixture, TheChannelListIs476PixelsHighAndNarrowsByTheScrollBarInASmallTile)
{
    auto* panel = show<MidiChannelPanel> (R"({"Type": "MidiChannelList", "ColourData": {"textColour": "ff00ff00"}})", 300, 600);
    ASSERT_NE (panel, nullptr);
    auto& list = panel->getList();
    EXPECT_EQ (list.getButtonLookAndFeel().textColour, juce::Colour (0xff00ff00)) << "the list draws in the panel's text colour";
    // Seventeen rows of 28 pixels make 476, and the second row accordingly starts at 28.
    EXPECT_EQ (list.getHeight(), 17 * 28);
    const int wideWidth = list.getWidth();
    EXPECT_EQ (panel->getViewport().getBounds(), tile->getContentBounds().reduced (5));
    EXPECT_EQ (wideWidth, 300 - 5);
    EXPECT_EQ (list.getButton (1)->getY(), 28);

    // With 200 pixels the tile is lower than the list, so the scroll bar appears. It takes its
    // thickness from the width of the list and leaves the height alone. Pending messages are
    // dispatched before the new layout is read.
    tile->setSize (300, 200);
    dispatchPendingMessages();
    EXPECT_TRUE (panel->getViewport().isVerticalScrollBarShown());
    EXPECT_EQ (list.getWidth(), wideWidth - panel->getViewport().getScrollBarThickness());
    EXPECT_EQ (list.getHeight(), 476);
}

TEST_F (PanelFixture, TheMidiSourceListStaysEmpty)
{
    auto* panel = show<MidiSourcePanel> (R"({"Type": "MidiSources"})", 300, 200);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getList().getNumButtons(), 0);
    EXPECT_EQ (panel->getList().getTimerInterval(), MidiSourcePanel::checkIntervalMs);
    // A tick by hand shows that the periodic check adds no rows either, and without rows the list
    // has no height.
    panel->getList().timerCallback();
    EXPECT_EQ (panel->getList().getNumButtons(), 0);
    EXPECT_EQ (panel->getList().getHeight(), 0);
}

TEST_F (PanelFixture, TheAboutPageListsItsLinesFromTheSwitches)
{
    const juce::StringArray months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

    auto* panel = show<AboutPagePanel> (R"({"Type": "AboutPagePanel"})", 300, 300);
    ASSERT_NE (panel, nullptr);
    auto lines = linesOf (panel->getAboutText());
    // The size is asserted first because the checks below index into the list. By default the
    // lines are the product name, a blank, the version, two blanks, the two build lines, a blank
    // and the empty entry after the last break.
    ASSERT_EQ (lines.size(), 9) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[0], FrontendHandler::getProductName());
    EXPECT_EQ (lines[1], "");
    EXPECT_EQ (lines[2], "Version: 1.5.0");
    EXPECT_EQ (lines[3], "");
    EXPECT_EQ (lines[4], "");
    EXPECT_EQ (lines[5], "Built with TOVEL Version 2.0.0");
    EXPECT_EQ (lines[7], "");
    EXPECT_EQ (lines[8], "") << "the text ends with a line break";

    // The date changes with each build, so only its form is checked: a day from 1 to 31, a short
    // English month name and a year of four digits.
    const auto date = juce::StringArray::fromTokens (lines[6].fromFirstOccurrenceOf ("Build Time: ", false, false), " ", "");
    EXPECT_TRUE (lines[6].startsWith ("Build Time: ")) << lines[6];
    ASSERT_EQ (date.size(), 3) << lines[6];
    EXPECT_TRUE (date[0].containsOnly ("0123456789") && date[0].getIntValue() >= 1 && date[0].getIntValue() <= 31) << lines[6];
    EXPECT_TRUE (months.contains (date[1])) << lines[6];
    EXPECT_TRUE (date[2].length() == 4 && date[2].containsOnly ("0123456789")) << lines[6];
    // The compiler's date pads a one-digit day with a space. The second space must not survive, or
    // splitting the date at spaces would give four parts instead of three.
    EXPECT_EQ (AboutPagePanel::formatBuildDate ("Dec  8 2026"), "8 Dec 2026");

    EXPECT_EQ (panel->getTextArea(), panel->getLocalBounds().toFloat());
    EXPECT_EQ (panel->getAboutText().getAttribute (0).font.getHeight(), 18.0f);

    panel = show<AboutPagePanel> (R"({"Type": "AboutPagePanel", "ShowVersion": false, "ShowProductName": false, "BuildDate": false,
        "CopyrightNotice": "(c) Someone", "WebsiteURL": "example.org"})",
                                  300, 300);
    // Read again from the new panel. With the three switches off, their lines vanish but the line
    // naming the framework stays, and the notice and the address follow it with a blank line in
    // between.
    lines = linesOf (panel->getAboutText());
    EXPECT_EQ (lines, juce::StringArray ({ "", "Built with TOVEL Version 2.0.0", "(c) Someone", "", "example.org", "" })) << lines.joinIntoString ("|");
    EXPECT_EQ (panel->toDynamicObject()["CopyrightNotice"].toString(), "(c) Someone");
}

TEST_F (PanelFixture, AnAboutPageWithoutItsPictureKeepsTheTextInTheBottomArea)
{
    auto* panel = show<AboutPagePanel> (R"({"Type": "AboutPagePanel", "UseCustomImage": true, "ColourData": {"bgColour": "ff203040"}})", 300, 400);
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->hasImage());
    auto& c = *static_cast<juce::Component*> (panel);
    // In a 300 by 400 panel the bottom 150 pixels start at y = 250; reduced by 10 on each side,
    // the text area is 280 by 130 at (10, 260). It is the same area as if the picture were there.
    EXPECT_EQ (panel->getTextArea(), c.getLocalBounds().toFloat().removeFromBottom (150.0f).reduced (10.0f));

    const auto image = render (c);

    // Looks at every second pixel in both directions, which is enough to find stray text or a
    // placeholder above y = 250 at a quarter of the cost.
    for (int y = 0; y < c.getHeight() - 150; y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colour (0xff203040)) << "nothing above the text area: " << x << ", " << y;
}
