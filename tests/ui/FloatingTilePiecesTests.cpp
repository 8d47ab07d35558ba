// Small answers of the tile framework: popup titles, the expansion popups' close from a loader
// thread, the ids and defaults of objects with default properties, menu icons and factory ids.

#include "resources/ExpansionHandler.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "ui/tiles/ExpansionEditBar.h"
#include "ui/tiles/ExternalFileTableBase.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTilePopup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tovel;
using namespace velmora::test;

TEST (TilePopupTitle, OnlyANameWithAVisibleCharacterIsATitle)
{
    const std::pair<const char*, bool> cases[] = { { "Named", true }, { " x ", true }, { "", false }, { "   ", false }, { " \t\n", false } };

    for (const auto& [name, titled] : cases)
    {
        SCOPED_TRACE ("\"" + juce::String (name) + "\"");
        FloatingTile root (nullptr, nullptr);
        root.setSize (800, 600);
        auto* content = new juce::Component (name);
        content->setSize (200, 100);
        auto* popup = root.showComponentAsRootPopup (content, &root, { 400, 50 });
        ASSERT_NE (popup, nullptr);

        EXPECT_EQ (popup->hasTitle(), titled);
        EXPECT_EQ (content->getY(), titled ? 38 : 18);
        EXPECT_EQ (popup->getHeight(), titled ? 156 : 136);

        // A content that grows keeps the band of its title, or none.
        content->setSize (200, 150);
        EXPECT_EQ (popup->getHeight(), titled ? 206 : 186);
    }
}

namespace
{
struct ExpansionPopupClose : public ::testing::Test
{
    ExpansionPopupClose() { root.setSize (800, 600); }
    ~ExpansionPopupClose() override { pumpFor (10); }

    // The handler tells its listeners on the thread that loaded the expansion.
    static void loadOnAnotherThread (ExpansionPopupBase& popup)
    {
        std::thread loader ([&popup] { popup.onExpansionLoaded (nullptr); });
        loader.join();
    }

    ScopedTemporaryHome home;
    TestMainController mc;
    FloatingTile root { &mc, nullptr };
};
} // namespace

TEST_F (ExpansionPopupClose, ALoadClosesThePopupThatShowsItOnTheMessageThread)
{
    auto* content = new ExpansionHandlerPopup (&mc);
    content->setSize (300, 100);
    auto* popup = root.showComponentAsRootPopup (content, &root, { 400, 50 });
    ASSERT_NE (popup, nullptr);

    loadOnAnotherThread (*content);
    EXPECT_EQ (root.getCurrentPopup(), popup) << "the close waits for the message thread";
    EXPECT_TRUE (pumpUntil ([&] { return root.getCurrentPopup() == nullptr; }));
}

TEST_F (ExpansionPopupClose, APopupOutsideAPopupOrGoneFirstClosesNothing)
{
    auto* other = new juce::Component ("Other");
    other->setSize (100, 100);
    auto* shown = root.showComponentAsRootPopup (other, &root, { 400, 50 });

    // Inside the tile but in no popup: the root's popup is someone else's.
    ExpansionHandlerPopup inTile (&mc);
    root.addChildComponent (inTile);
    loadOnAnotherThread (inTile);

    // Deleted before the close runs.
    auto gone = std::make_unique<ExpansionHandlerPopup> (&mc);
    loadOnAnotherThread (*gone);
    gone.reset();

    dispatchPendingMessages(); // every close posted so far has run
    EXPECT_EQ (root.getCurrentPopup(), shown);
    root.removeChildComponent (&inTile);
}

TEST_F (ExpansionPopupClose, PopupsMadeShownAndDeletedWhileALoaderThreadKeepsLoadingEachCloseOnce)
{
    auto& handler = mc.getExpansionHandler();
    handler.setExpansionType ("FilesOnly");

    for (auto name : { "A", "B" })
    {
        const auto folder = handler.getExpansionFolder().getChildFile (name);
        folder.createDirectory();
        Expansion::getExpansionInfoFile (folder, 0).replaceWithText ("<ExpansionInfo Name=\"" + juce::String (name) + "\"/>");
    }

    handler.scanForNewExpansions();
    ASSERT_EQ (handler.getNumExpansions(), 2);

    // The handler tells its listeners synchronously on the loading thread, which may be at any
    // point of a popup's construction or destruction on the message thread.
    std::atomic<bool> stop { false };
    std::thread loader ([&] {
        for (int i = 0; ! stop; ++i)
        {
            handler.setCurrentExpansion (handler.getExpansion (i & 1), juce::sendNotificationSync);
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<ExpansionPopupBase> content;

        if (i % 2 == 0)
            content = std::make_unique<ExpansionHandlerPopup> (&mc);
        else
            content = std::make_unique<ExpansionEditPopup> (&mc);

        content->setSize (300, 100);

        if (i % 3 == 0)
            continue; // deleted right away, never shown

        auto* popup = root.showComponentAsRootPopup (content.release(), &root, { 400, 50 });
        ASSERT_TRUE (pumpUntil ([&] { return root.getCurrentPopup() != popup; }, 5000)) << i;
    }

    stop = true;
    loader.join();
}

TEST (DefaultProperties, IdsOutsideTheListAreEmptyAndColourDefaultsAreHexText)
{
    FloatingTileContent::ColourHolder colours;
    FloatingTile tile (nullptr, nullptr, juce::JSON::parse (R"({"Type": "Spacer"})"));
    const ObjectWithDefaultProperties* objects[] = { &colours, tile.getCurrentFloatingPanel(), &tile.getLayoutData() };

    for (auto* o : objects)
    {
        const int count = o->getNumDefaultableProperties();
        ASSERT_GT (count, 0);
        EXPECT_TRUE (o->getDefaultablePropertyId (count - 1).isValid());
        EXPECT_TRUE (o->getDefaultablePropertyId (-1).isNull());
        EXPECT_TRUE (o->getDefaultablePropertyId (count).isNull());
    }

    colours.setDefaultPanelColour (FloatingTileContent::ColourHolder::bgColour, juce::Colour (0xff000000));
    colours.setDefaultPanelColour (FloatingTileContent::ColourHolder::itemColour3, juce::Colour (0x00000000));
    EXPECT_EQ (colours.getDefaultProperty (0), juce::var ("ff000000"));
    EXPECT_EQ (colours.getDefaultProperty (4), juce::var ("0"));

    // Only the five slots have defaults: other indexes read nothing beyond them.
    for (const int index : { -1, 5, 6, 1000 })
        EXPECT_TRUE (colours.getDefaultProperty (index).isVoid()) << index;
}

TEST (TileMenuIcons, AnEntryWithAnOutlineGetsADrawableOfItOthersNone)
{
    for (const int index : { 5, 6, 7 })
    {
        auto icon = FloatingTileContent::Factory::getIcon (index);
        ASSERT_NE (icon, nullptr) << index;
        EXPECT_EQ (icon->getPath().getBounds(), FloatingTileContent::Factory::getIconPath (index).getBounds()) << index;
    }

    for (const int index : { 0, 21, -1, 1000 })
        EXPECT_EQ (FloatingTileContent::Factory::getIcon (index), nullptr) << index;

    EXPECT_EQ (PoolTableHelpers::Factory().getId(), "Pool Table Icons");
}
