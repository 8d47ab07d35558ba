/*
 * Checks a small help button that sits at the upper right corner of another component and is
 * deleted with it. The tests attach the button to an owner, then move, hide and delete that owner
 * and look at what the button did. Popup content is built directly where only its size matters,
 * and through real clicks where a display and a running message loop are needed. Clicks and
 * closing popups take effect through messages, so those tests pump the loop until the state
 * changes instead of checking at once.
 */
#include "markdown/MarkdownHelpButton.h"
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
MarkdownHelpButton* findButton (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
        if (auto* b = dynamic_cast<MarkdownHelpButton*> (c))
            return b;
    return nullptr;
}
} // namespace

TEST (MarkdownHelpButton, FollowsItsOwnerAndDiesWithIt)
{
    juce::Component parent;
    parent.setSize (500, 400);
    auto owner = std::make_unique<juce::Component>();
    parent.addAndMakeVisible (*owner);
    owner->setBounds (100, 50, 200, 30);

    auto* button = MarkdownHelpButton::attachToComponent (owner.get(), "### Help\nSome text.");
    EXPECT_EQ (findButton (parent), button);
    // The bottom right corner of the 16 x 16 button touches the owner's top right corner. The
    // owner spans x 100 to 300 and starts at y 50, so the button lies at 300 - 16 = 284 and 50 -
    // 16 = 34.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (284, 34, 16, 16));
    EXPECT_FALSE (button->getWantsKeyboardFocus());

    owner->setTopLeftPosition (10, 200);
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (194, 184, 16, 16));

    owner->setVisible (false);
    EXPECT_FALSE (button->isVisible());
    owner->setVisible (true);
    EXPECT_TRUE (button->isVisible());

    // The raw button pointer dangles after this, so the check searches the parent's children and
    // does not touch it.
    owner.reset();
    EXPECT_EQ (findButton (parent), nullptr) << "removed from the parent and deleted";
}

TEST (MarkdownHelpButton, OwnerWithoutParentStillOwnsTheButton)
{
    // A SafePointer turns null when its component is deleted. With no parent to search, this is
    // how the test sees the button's end.
    juce::Component::SafePointer<juce::Component> button;
    {
        juce::Component owner;
        owner.setVisible (true);
        button = MarkdownHelpButton::attachToComponent (&owner, "Text");
        EXPECT_EQ (button->getParentComponent(), nullptr);
        owner.setVisible (false);
        EXPECT_FALSE (button->isVisible());
    }
    EXPECT_EQ (button, nullptr);
}

TEST (MarkdownHelpButton, PopupIsThePictureOrAScrollingViewport)
{
    juce::Component parent, owner;
    parent.addAndMakeVisible (owner);

    auto* shortHelp = MarkdownHelpButton::attachToComponent (&owner, "### Action\nThere are three actions available here.");
    auto content = shortHelp->createPopupContent();
    auto* help = dynamic_cast<MarkdownHelpButton::MarkdownHelp*> (content.get());
    ASSERT_NE (help, nullptr);
    // A picture below 660 plus the 40 of the check below stays under 700, the height the viewport
    // has for the long text.
    EXPECT_LT (help->image.getHeight(), 660);
    EXPECT_EQ (help->getWidth(), 440);
    EXPECT_EQ (help->getHeight(), help->image.getHeight() + 40);

    juce::String longText;
    for (int i = 0; i < 60; ++i)
        longText << "A paragraph of help, line " << i << ".\n\n";

    juce::Component owner2;
    parent.addAndMakeVisible (owner2);
    auto* longHelp = MarkdownHelpButton::attachToComponent (&owner2, longText);
    auto scrolling = longHelp->createPopupContent();
    auto* viewport = dynamic_cast<juce::Viewport*> (scrolling.get());
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getHeight(), 700);
    EXPECT_EQ (viewport->getWidth(), 440 + viewport->getScrollBarThickness());
    EXPECT_GT (viewport->getViewedComponent()->getHeight(), 700);
}

TEST (MarkdownHelpButton, SecondClickClosesThePopup)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    VELMORA_SKIP_UNDER_LEAK_CHECK();
    juce::Component window, owner;
    window.setSize (600, 400);
    window.addAndMakeVisible (owner);
    owner.setBounds (100, 100, 200, 30);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);

    auto* button = MarkdownHelpButton::attachToComponent (&owner, "### Help\nText.");
    // triggerClick only posts a message, so the popup cannot exist before the loop has run.
    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return button->getCurrentPopup() != nullptr; }));

    button->triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return button->getCurrentPopup() == nullptr; }));
    window.removeFromDesktop();
}

// The owner, then the window the popup sits in, go while the popup shows.
TEST (MarkdownHelpButton, OwnerAndWindowGoWhileThePopupShows)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    VELMORA_SKIP_UNDER_LEAK_CHECK();
    auto window = std::make_unique<juce::Component>();
    auto owner = std::make_unique<juce::Component>();
    window->setSize (600, 400);
    window->addAndMakeVisible (*owner);
    owner->setBounds (100, 100, 200, 30);
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window->setVisible (true);

    auto* button = MarkdownHelpButton::attachToComponent (owner.get(), "### Help\nText.");
    juce::Component::SafePointer<juce::Component> alive (button);
    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return button->getCurrentPopup() != nullptr; }));
    juce::Component::SafePointer<juce::Component> popup (button->getCurrentPopup());

    owner.reset();
    EXPECT_EQ (alive, nullptr) << "the button goes with its owner";
    pumpFor (200);

    window->removeFromDesktop();
    window.reset();
    pumpFor (300);

    // The popup may be gone by now, which the SafePointer shows. If it is still there, ending its
    // modal state starts its removal, and the deletion itself needs the loop to run on.
    if (auto* box = popup.getComponent())
        box->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([&] { return popup == nullptr; }, 3000)) << "the popup goes too";
}
