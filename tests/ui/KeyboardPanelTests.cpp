// The keyboard panel: its properties on the keyboard, the layout, the swap to the MPE keyboard
// while MPE mode is on, and the toggle mode.

#include "support/ComponentImages.h"
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "support/TestMainController.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/MidiKeyboardPanel.h"
#include "ui/widgets/CustomKeyboard.h"
#include "ui/widgets/MPEKeyboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <utility>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Keeps one engine and at most one tile alive per test. The tile is declared after the controller,
// because it is built on the controller and has to be destroyed first.
struct KeyboardPanelFixture : public ::testing::Test
{
    ~KeyboardPanelFixture() override
    {
        // The tile goes before MPE mode is switched off, so its panel is not there to react to the
        // change. The short pump delivers messages still queued while the controller exists.
        tile.reset();
        mpe().setEnabled (false);
        pumpFor (10);
    }

    // Builds a tile from the JSON and returns its panel, or null after a recorded failure. EXPECT
    // is used because ASSERT needs a void function, so callers assert the pointer themselves. A
    // second call replaces the tile, so panel pointers from an earlier call must not be used after
    // it.
    MidiKeyboardPanel* show (const juce::String& json, int w = 1000, int h = 200)
    {
        auto data = juce::JSON::parse (json);
        tile = std::make_unique<FloatingTile> (&mc, nullptr, data);
        tile->setSize (w, h);
        auto* panel = dynamic_cast<MidiKeyboardPanel*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr) << json;

        // Applies a waiting keyboard change at once, without running the message loop.
        if (panel != nullptr)
            panel->handlePendingUpdate();

        return panel;
    }

    MidiControllerAutomationHandler::MPEData& mpe() { return mc.getMidiControlAutomationHandler().getMPEData(); }

    TestMainController mc;
    std::unique_ptr<FloatingTile> tile;
};

// The click's position doubles as its mouse-down position, so the event reads as a single click
// without a drag.
juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, leftButton, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false };
}
} // namespace

TEST_F (KeyboardPanelFixture, ALayoutNamingOnlyTheTypeGivesTheDefaultKeyboardCentredAndWritesNoneOfItsKeys)
{
    auto* panel = show (R"({"Type": "Keyboard"})", 1000, 200);
    ASSERT_NE (panel, nullptr);
    auto* k = panel->getKeyboardBase();
    EXPECT_FALSE (k->isMpeStyle());
    EXPECT_EQ (k->getLowKey(), 9);
    EXPECT_EQ (k->getHighKey(), 127);
    EXPECT_EQ (k->getKeyWidthPixels(), 14.0f);
    EXPECT_EQ (k->getBlackKeyLengthRatio(), 0.7f);
    EXPECT_EQ (k->getChannel(), 1);
    EXPECT_FALSE (panel->wantsTitleBar());
    EXPECT_EQ (panel->getPanelFixedHeight(), 72);
    EXPECT_EQ (panel->getNumDefaultableProperties(), 21);

    // The default keyboard is 868 pixels wide and 72 high. In 1000 pixels it gets a margin of
    // (1000 - 868) / 2 = 66 on the left; in 500 it starts at 0 and is cut to the panel's width.
    panel->setSize (1000, 200);
    EXPECT_EQ (panel->getKeyboard()->getBounds(), juce::Rectangle<int> (66, 0, 868, 72));
    panel->setSize (500, 200);
    EXPECT_EQ (panel->getKeyboard()->getBounds(), juce::Rectangle<int> (0, 0, 500, 72));

    // Properties still at their default are left out of the written object, so each ID from
    // CustomGraphics up must be absent.
    const auto written = panel->toDynamicObject();
    for (int i = MidiKeyboardPanel::CustomGraphics; i < MidiKeyboardPanel::numSpecialPanelIds; ++i)
        EXPECT_FALSE (written.hasProperty (panel->getDefaultablePropertyId (i))) << panel->getDefaultablePropertyId (i).toString();

    EXPECT_EQ (panel->getDefaultablePropertyId (MidiKeyboardPanel::UseFlatStyle).toString(), "UseFlatStyle");
}

// The stored MPE end channel 3 lies below the start channel 5 and is raised to 5. The raised value
// is also the one written back.
TEST_F (KeyboardPanelFixture, PropertiesReachTheKeyboardAndComeBackAndTheMpeEndIsAtLeastTheStart)
{
    auto* panel = show (R"({"Type": "Keyboard", "KeyWidth": 20, "LowKey": 24, "HiKey": 96, "BlackKeyRatio": 0.5, "ToggleMode": true,
                            "MidiChannel": 3, "DisplayOctaveNumber": true, "DefaultAppearance": false, "MPEStartChannel": 5, "MPEEndChannel": 3})");
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getMpeStartChannel(), 5);
    EXPECT_EQ (panel->getMpeEndChannel(), 5);
    EXPECT_EQ (panel->getPanelFixedHeight(), 0);
    panel->setSize (1000, 200);
    EXPECT_EQ (panel->getKeyboard()->getBounds(), panel->getLocalBounds()) << "without the default appearance the keyboard fills the panel";

    const auto written = panel->toDynamicObject();
    EXPECT_EQ ((int) written["KeyWidth"], 20);
    EXPECT_EQ ((int) written["LowKey"], 24);
    EXPECT_EQ ((int) written["HiKey"], 96);
    EXPECT_EQ ((double) written["BlackKeyRatio"], 0.5);
    EXPECT_TRUE ((bool) written["ToggleMode"]);
    EXPECT_EQ ((int) written["MidiChannel"], 3);
    EXPECT_TRUE ((bool) written["DisplayOctaveNumber"]);
    EXPECT_FALSE ((bool) written["DefaultAppearance"]);
    EXPECT_EQ ((int) written["MPEStartChannel"], 5);
    EXPECT_EQ ((int) written["MPEEndChannel"], 5);
}

// The properties outlast the widget: the piano that returns after the MPE keyboard must show the
// key range, width and channel of the JSON. The widget is fetched again after each swap, because a
// pointer from before may refer to the replaced one.
TEST_F (KeyboardPanelFixture, WithMpeKeyboardOnTheMpeModeSwapsTheWidgetAndBackWithTheSameProperties)
{
    auto* panel = show (R"({"Type": "Keyboard", "MPEKeyboard": true, "LowKey": 24, "KeyWidth": 18, "MidiChannel": 4})");
    ASSERT_NE (panel, nullptr);
    panel->setSize (1000, 200);
    EXPECT_FALSE (panel->getKeyboardBase()->isMpeStyle());

    mpe().setEnabled (true);
    panel->handlePendingUpdate();
    ASSERT_TRUE (panel->getKeyboardBase()->isMpeStyle());
    EXPECT_NE (dynamic_cast<MPEKeyboard*> (panel->getKeyboard()), nullptr);
    EXPECT_EQ (panel->getKeyboard()->getBounds(), panel->getLocalBounds()) << "the MPE keyboard fills the panel";
    EXPECT_EQ (panel->getKeyboard()->getParentComponent(), panel);

    mpe().setEnabled (false);
    panel->handlePendingUpdate();
    auto* k = panel->getKeyboardBase();
    ASSERT_FALSE (k->isMpeStyle());
    EXPECT_EQ (k->getLowKey(), 24);
    EXPECT_EQ (k->getKeyWidthPixels(), 18.0f);
    EXPECT_EQ (k->getChannel(), 4);
    // Same area as with the default keys: key width 18 and low key 24 do not change the 868
    // pixels.
    EXPECT_EQ (panel->getKeyboard()->getBounds(), juce::Rectangle<int> (66, 0, 868, 72));
}

TEST_F (KeyboardPanelFixture, WithMpeKeyboardOffTheMpeModeSwapsNothing)
{
    auto* panel = show (R"({"Type": "Keyboard"})");
    ASSERT_NE (panel, nullptr);
    auto* before = panel->getKeyboard();

    mpe().setEnabled (true);
    // The condition also holds at once when the mode change queued no update, so what counts are
    // the two checks below.
    EXPECT_TRUE (pumpUntil ([&] { return ! panel->isUpdatePending(); }));
    EXPECT_EQ (panel->getKeyboard(), before);
    EXPECT_FALSE (panel->getKeyboardBase()->isMpeStyle());
}

TEST_F (KeyboardPanelFixture, AnMpeModeNoticeFromAnotherThreadSwapsOnTheMessageThread)
{
    auto* panel = show (R"({"Type": "Keyboard", "MPEKeyboard": true})");
    ASSERT_NE (panel, nullptr);
    // The notice is sent by hand from a second thread, which is joined before the check. The
    // message loop has not run by then, so a swap seen there would have happened on the wrong
    // thread. MPE mode itself stays off here; the panel follows the value in the notice.
    std::thread ([&] { panel->onModeChanged (true); }).join();
    EXPECT_FALSE (panel->getKeyboardBase()->isMpeStyle()) << "swapped off the message thread";
    EXPECT_TRUE (pumpUntil ([&] { return panel->getKeyboardBase()->isMpeStyle(); }));
}

TEST_F (KeyboardPanelFixture, InToggleModeASecondClickReleasesTheHeldNote)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    auto* panel = show (R"({"Type": "Keyboard", "ToggleMode": true, "MidiChannel": 2})");
    ASSERT_NE (panel, nullptr);
    tile->setVisible (true);
    tile->addToDesktop (0);
    auto* keyboard = dynamic_cast<CustomKeyboard*> (panel->getKeyboard());
    ASSERT_NE (keyboard, nullptr);

    const int note = 60;
    // The keyboard is 72 pixels high and its black keys reach down 0.7 of that, about 50. Cutting
    // off the top 60 leaves a strip that belongs to the white key alone.
    const auto p = keyboard->getRectangleForKey (note).withTrimmedTop (60.0f).getCentre();
    auto& state = mc.getKeyboardState();

    keyboard->mouseDown (clickAt (*keyboard, p));
    keyboard->mouseUp (clickAt (*keyboard, p));
    EXPECT_TRUE (state.isNoteOn (2, note)) << "the first click holds the note after the release";

    keyboard->mouseDown (clickAt (*keyboard, p));
    keyboard->mouseUp (clickAt (*keyboard, p));
    EXPECT_FALSE (state.isNoteOn (2, note)) << "the second click releases it";
}

// The low key is held to 0..100 and the high key to 10..128, each on its own, so 90 and 20 stay
// crossed in the getters. The range handed to the JUCE base class still has to lie in 0..127 and
// run forwards.
TEST_F (KeyboardPanelFixture, OutOfRangePropertiesEndInTheKeyboardsClamps)
{
    struct Case
    {
        const char* json;
        int low, high, channel;
        float keyWidth;
    };

    // The channel -300000000000 does not fit an int. Cut to its low 32 bits it would be 647710720
    // and end at 16, so the expected 1 shows that its sign counts.
    const Case cases[] = {
        { R"({"LowKey": -20, "HiKey": 300})", 0, 128, 1, 14.0f },
        { R"({"LowKey": 90, "HiKey": 20})", 90, 20, 1, 14.0f },
        { R"({"LowKey": 500, "HiKey": -4})", 100, 10, 1, 14.0f },
        { R"({"MidiChannel": 0})", 9, 127, 1, 14.0f },
        { R"({"MidiChannel": 17})", 9, 127, 16, 14.0f },
        { R"({"MidiChannel": -300000000000})", 9, 127, 1, 14.0f },
        { R"({"KeyWidth": 0})", 9, 127, 1, 1.0f },
        { R"({"KeyWidth": -12.5})", 9, 127, 1, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto data = juce::JSON::parse (c.json);
        data.getDynamicObject()->setProperty ("Type", "Keyboard");
        auto* panel = show (juce::JSON::toString (data));
        ASSERT_NE (panel, nullptr) << c.json;
        panel->setSize (1000, 200);
        auto* k = panel->getKeyboardBase();
        auto* piano = dynamic_cast<juce::MidiKeyboardComponent*> (panel->getKeyboard());
        ASSERT_NE (piano, nullptr);

        EXPECT_EQ (k->getLowKey(), c.low) << c.json;
        EXPECT_EQ (k->getHighKey(), c.high) << c.json;
        EXPECT_EQ (k->getChannel(), c.channel) << c.json;
        EXPECT_EQ (k->getKeyWidthPixels(), c.keyWidth) << c.json;
        EXPECT_GE (piano->getRangeStart(), 0) << c.json;
        EXPECT_LE (piano->getRangeEnd(), 127) << c.json;
        EXPECT_LE (piano->getRangeStart(), piano->getRangeEnd()) << c.json;
        EXPECT_FALSE (snapshotOf (*panel).isNull());
    }
}

TEST_F (KeyboardPanelFixture, TheLayoutWrittenWhileNoPianoShowsKeepsThePianosProperties)
{
    const char* json = R"({"Type": "Keyboard", "MPEKeyboard": true, "LowKey": 24, "HiKey": 100, "KeyWidth": 18, "BlackKeyRatio": 0.6, "MidiChannel": 4,
                           "ToggleMode": true, "UseFlatStyle": true})";
    const auto expectPiano = [] (const juce::var& written, const char* when) {
        EXPECT_EQ ((int) written["LowKey"], 24) << when;
        EXPECT_EQ ((int) written["HiKey"], 100) << when;
        EXPECT_EQ ((double) written["KeyWidth"], 18.0) << when;
        // The ratio may come back from a float, and 0.6 as a float is about 0.60000002, so it is
        // compared with a tolerance; 18 is exact.
        EXPECT_NEAR ((double) written["BlackKeyRatio"], 0.6, 1.0e-6) << when;
        EXPECT_EQ ((int) written["MidiChannel"], 4) << when;
        EXPECT_TRUE ((bool) written["ToggleMode"]) << when;
        EXPECT_TRUE ((bool) written["UseFlatStyle"]) << when;
    };

    // Switched on before the tile is built, so show() returns with the MPE keyboard in place and
    // the values have to come from the panel, not from a visible piano.
    mpe().setEnabled (true);
    auto* panel = show (json);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (panel->getKeyboardBase()->isMpeStyle());
    expectPiano (panel->toDynamicObject(), "while the MPE keyboard shows");

    // A tile of a layout being edited has no engine and no keyboard.
    FloatingTile detached (nullptr, nullptr, juce::JSON::parse (json));
    auto* bare = dynamic_cast<MidiKeyboardPanel*> (detached.getCurrentFloatingPanel());
    ASSERT_NE (bare, nullptr);
    expectPiano (bare->toDynamicObject(), "without an engine");
}

// The tile is built here without show(), because the value goes in as a number: JSON text has no
// NaN. NaN compares false with everything, so a clamp made of comparisons alone could let it
// through; it has to end at 0.
TEST_F (KeyboardPanelFixture, ABlackKeyRatioOutsideZeroToOneEndsInTheKeyboardsClamp)
{
    const std::pair<double, float> cases[] = { { 5.0, 1.0f }, { -1.0, 0.0f }, { std::nan (""), 0.0f }, { 0.25, 0.25f } };

    for (const auto& [stored, shown] : cases)
    {
        auto data = juce::JSON::parse (R"({"Type": "Keyboard"})");
        data.getDynamicObject()->setProperty ("BlackKeyRatio", stored);
        tile = std::make_unique<FloatingTile> (&mc, nullptr, data);
        auto* panel = dynamic_cast<MidiKeyboardPanel*> (tile->getCurrentFloatingPanel());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getKeyboardBase()->getBlackKeyLengthRatio(), shown) << stored;
    }
}
