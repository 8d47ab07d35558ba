/*
 * Puts a small question-mark button next to a component and shows a rendered help text in a
 * call-out when it is clicked. The text is parsed once on attaching, and each opening draws it
 * into a new image, so an open call-out depends on neither the button nor the renderer. The button
 * listens to its owner for position, visibility and deletion, and to itself for clicks. Call-outs
 * are closed by a posted command, never directly.
 */
#include "markdown/MarkdownHelpButton.h"

namespace tovel
{

namespace
{
juce::Path mhbQuestionMark()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
    juce::Path mark;
    mark.startNewSubPath (0.35f, 0.38f);
    mark.cubicTo (0.35f, 0.18f, 0.65f, 0.18f, 0.65f, 0.38f);
    mark.cubicTo (0.65f, 0.5f, 0.5f, 0.5f, 0.5f, 0.62f);
    juce::Path stroked;
    // The curve is an open line without area, so it is turned into an outline that can be filled.
    juce::PathStrokeType (0.1f).createStrokedPath (stroked, mark);
    stroked.addEllipse (0.45f, 0.72f, 0.1f, 0.1f);
    p.addPath (stroked);
    // With even-odd filling, the mark inside the disc becomes a hole through which the background
    // shows.
    p.setUsingNonZeroWinding (false);
    return p;
}

// Must be the id that CallOutBox itself handles as its dismiss command; with another value the
// posted messages would close nothing.
constexpr int mhbDismissCommand = 0x4f83a04b;
} // namespace

MarkdownHelpButton::MarkdownHelp::MarkdownHelp (const juce::Image& i) : image (i)
{
    setWantsKeyboardFocus (false);
    // Leaves a margin of 20 on each side, matching the offset in paint: an image 400 wide gives a
    // component 440 wide.
    setSize (image.getWidth() + 40, image.getHeight() + 40);
}

void MarkdownHelpButton::MarkdownHelp::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
    g.drawImageAt (image, 20, 20);
}

void MarkdownHelpButton::MarkdownHelp::mouseDown (const juce::MouseEvent&)
{
    // The search climbs all parents, so it also finds the box when a viewport lies between.
    // Posting lets this handler return before the box, which owns this component, is destroyed.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->postCommandMessage (mhbDismissCommand);
}

MarkdownHelpButton::MarkdownHelpButton()
    : juce::ShapeButton ("?", juce::Colours::white.withAlpha (0.7f), juce::Colours::white, juce::Colours::white)
{
    setShape (mhbQuestionMark(), false, true, true);
    setWantsKeyboardFocus (false);
    setSize (16, 16);
    // The button is its own listener; this is how its clicks reach buttonClicked.
    addListener (this);
}

MarkdownHelpButton* MarkdownHelpButton::attachToComponent (juce::Component* c, const juce::String& markdownText)
{
    auto* b = new MarkdownHelpButton();
    b->owner = c;
    b->attachmentType = TopRight;

    if (auto* parent = c->getParentComponent())
        parent->addAndMakeVisible (b);

    // addAndMakeVisible has just shown the button, so the owner's own state is applied after it; a
    // hidden owner gets a hidden button.
    b->setVisible (c->isVisible());
    c->addComponentListener (b);
    // Places the button at once, as the listener only hears of later moves.
    b->componentMovedOrResized (*c, true, true);

    // The default style (18, white), whatever fontSize says: the popup matches the dialogs.
    b->renderer = std::make_unique<MarkdownRenderer> (juce::String());
    b->renderer->getStyleDataForEdit().textColour = juce::Colours::white;
    b->renderer->getStyleDataForEdit().fontSize = b->fontSize;
    b->renderer->setStyleData (b->styleData);
    b->renderer->setTextAndParse (markdownText);
    b->renderer->setStyleData (b->styleData);
    b->renderer->parse();
    b->popupWidth = 400;
    return b;
}

MarkdownHelpButton::~MarkdownHelpButton()
{
    // The safe pointer is null once the owner is gone or componentBeingDeleted has cleared it, so
    // the listener is removed only from a living owner.
    if (auto* o = owner.getComponent())
        o->removeComponentListener (this);

    renderer.reset();
    currentPopup = nullptr;
}

std::unique_ptr<juce::Component> MarkdownHelpButton::createPopupContent()
{
    const auto h = renderer->getHeightForWidth ((float) popupWidth);
    // An empty text may have no height, and an image needs at least one row of pixels.
    juce::Image img (juce::Image::ARGB, popupWidth, juce::jmax (1, (int) h), true);
    {
        juce::Graphics g (img);
        renderer->draw (g, { 0.0f, 0.0f, (float) popupWidth, h });
    }

    auto help = std::make_unique<MarkdownHelp> (img);

    // The limit includes the margins: a text 650 high gives 690 and is returned as it is, one 700
    // high gives 740 and gets a viewport.
    if (help->getHeight() <= 700)
        return help;

    auto viewport = std::make_unique<juce::Viewport>();
    viewport->setScrollBarsShown (true, false, true, false);
    // The scroll bar's width is added so that it does not cover the picture.
    const int w = help->getWidth() + viewport->getScrollBarThickness();
    // The viewport takes over ownership, hence the release.
    viewport->setViewedComponent (help.release(), true);
    viewport->setSize (w, 700);
    return viewport;
}

void MarkdownHelpButton::buttonClicked (juce::Button*)
{
    if (renderer == nullptr)
        return;

    // A second click closes the open call-out. The safe pointer turns null when the box deletes
    // itself, so the next click opens a new one.
    if (auto* popup = currentPopup.getComponent())
    {
        popup->postCommandMessage (mhbDismissCommand);
        return;
    }

    auto* top = getTopLevelComponent();
    // The box becomes a child of the top-level component, so the area it points at must be in that
    // component's coordinates.
    const auto area = top->getLocalArea (this, getLocalBounds());
    auto& box = juce::CallOutBox::launchAsynchronously (createPopupContent(), area, top);
    currentPopup = &box;

    if (! ignoreKeyStrokes)
        box.setWantsKeyboardFocus (true);
}

void MarkdownHelpButton::componentMovedOrResized (juce::Component& c, bool, bool)
{
    // These bounds are relative to the owner's parent, which is also the button's parent. For
    // TopRight, an owner at (100, 50) sized 200 by 30 puts the button at (284, 34), just above the
    // right corner.
    const auto b = c.getBounds();

    switch (attachmentType)
    {
        case Overlay: setBounds (b.withSizeKeepingCentre (16, 16)); break;
        case OverlayLeft: setBounds (b.withWidth (20).withSizeKeepingCentre (16, 16)); break;
        case OverlayRight: setBounds (b.withTrimmedLeft (b.getWidth() - 20).withSizeKeepingCentre (16, 16)); break;
        case TopRight: setBounds (b.getRight() - 16, b.getY() - 16, 16, 16); break;
        case Left: setBounds (b.getX() - 20, b.getY() + 2, 16, 16); break;
        default: break;
    }
}

void MarkdownHelpButton::componentVisibilityChanged (juce::Component& c)
{
    setVisible (c.isVisible());
}

void MarkdownHelpButton::componentBeingDeleted (juce::Component& c)
{
    // The order matters: leave the owner's listener list while it still exists, clear the pointer
    // so the destructor does not do it again, then leave the parent. After the delete no member
    // may be touched.
    c.removeComponentListener (this);
    owner = nullptr;

    if (auto* p = getParentComponent())
        p->removeChildComponent (this);

    delete this;
}

} // namespace tovel
