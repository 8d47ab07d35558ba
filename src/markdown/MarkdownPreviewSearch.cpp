/*
 * Connects the search field in the browser's top bar with a popup that lists matching
 * documentation pages and steps through the matches on the current page. Opening the field's
 * editor creates the popup; typing stores the text and restarts a short timer, whose callback
 * searches the page, rebuilds the rows and resizes the popup. Keys arrive at the top bar, which
 * forwards them to the popup's selection, rows or buttons. The browser holds the popup in
 * currentSearchResults, at most one at a time, and the rows live no longer than it does.
 */
#include "markdown/MarkdownPreview.h"

#include "markdown/MarkdownElements.h"

#include <algorithm>

namespace tovel
{

using MdpSearchResults = MarkdownPreview::Topbar::SearchResults;

//==============================================================================
// The search field's callbacks.

void MarkdownPreview::Topbar::labelTextChanged (juce::Label* label)
{
    const auto text = label->getText();

    // A text starting with "/" is a path from the documentation root and is opened directly. Other
    // text has done its work through the popup by then.
    if (text.startsWith ("/"))
        parent.getRenderer().gotoLink (MarkdownLink (parent.getHolder().getDatabaseRootDirectory(), text));
}

// The label's editor exists only while the text is being edited, so the listeners are attached
// here each time and detached in editorHidden.
void MarkdownPreview::Topbar::editorShown (juce::Label*, juce::TextEditor& editor)
{
    editor.addListener (this);
    editor.addKeyListener (this);
    editor.addMouseListener (this, true);
    listenedEditor = &editor;
    // The label already has its current editor at this point, which showPopup reads for the
    // initial search text.
    showPopup();
}

void MarkdownPreview::Topbar::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    editor.removeListener (this);
    editor.removeKeyListener (this);
    editor.removeMouseListener (this);
    listenedEditor = nullptr;
}

void MarkdownPreview::Topbar::textEditorTextChanged (juce::TextEditor& editor)
{
    if (auto* popup = getSearchResults())
    {
        popup->searchString = editor.getText();
        popup->selectedIndex = 0;
        // Restarting resets the countdown, so a run of quick keystrokes causes one search, 200 ms
        // after the last of them.
        popup->startTimer (200);
    }
}

void MarkdownPreview::Topbar::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    parent.closeSearchResults();
}

// As a key listener this runs before the editor handles the key: true keeps the key from the
// editor, false lets it through as normal typing.
bool MarkdownPreview::Topbar::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();

    // Combinations such as shift with an arrow key stay with the editor for selecting text.
    if (mods.isShiftDown() || mods.isCommandDown() || mods.isAltDown())
        return false;

    auto* popup = getSearchResults();

    if (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey)
    {
        if (popup != nullptr)
            popup->selectNext (key == juce::KeyPress::downKey);

        // Consumed even without a popup, so the caret does not jump when the arrows are meant for
        // the list.
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        auto* editor = searchBar.getCurrentTextEditor();
        // During an edit the label still holds the old text, so the editor's text comes first.
        const auto text = editor != nullptr ? editor->getText() : searchBar.getText();

        if (text.startsWith ("/"))
        {
            parent.getRenderer().gotoLink (MarkdownLink (parent.rootDirectory, text));
            // True discards the edit. Committing it would call labelTextChanged, which would open
            // the same link a second time.
            searchBar.hideEditor (true);
            searchBar.setText ({}, juce::dontSendNotification);
            parent.closeSearchResults();
            return true;
        }

        if (popup != nullptr)
            if (auto* row = popup->getSelectedItem())
                row->gotoLink();

        // Consumed even when no row is selected, so the editor stays open for further typing.
        return true;
    }

    if (key == juce::KeyPress::tabKey)
    {
        // Same path as a mouse click on the button, except that triggerClick delivers it through
        // the message queue, after this method has returned.
        if (popup != nullptr)
            popup->nextButton.triggerClick();

        return true;
    }

    return false;
}

MarkdownPreview::Topbar::SearchResults* MarkdownPreview::Topbar::getSearchResults() const
{
    // Null when nothing is open, and also when the open component is of another type; callers have
    // to check.
    return dynamic_cast<SearchResults*> (parent.currentSearchResults.get());
}

void MarkdownPreview::Topbar::showPopup()
{
    if (parent.currentSearchResults != nullptr)
        return;

    auto* popup = new SearchResults (*this);
    parent.currentSearchResults.reset (popup);
    parent.addAndMakeVisible (popup);

    // The search field's bounds are relative to the top bar while the popup is a child of the
    // browser, so the corner is converted first.
    const auto topLeft = parent.getLocalPoint (this, searchBar.getBounds().getBottomLeft());
    popup->setBounds (topLeft.x, topLeft.y, searchBar.getWidth(), 24);

    auto* editor = searchBar.getCurrentTextEditor();
    popup->searchString = editor != nullptr ? editor->getText() : juce::String();
    popup->startTimer (200);
    popup->selectedIndex = 0;
    // Called directly so the first results appear at once. The callback ends by stopping the timer
    // started above, so no second search follows. It reads searchString and the popup's width,
    // which must therefore be set before.
    popup->timerCallback();
    popup->grabKeyboardFocus();
}

//==============================================================================
MdpSearchResults::SearchResults (Topbar& p)
    : shadower (juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 10, {})),
      nextButton ("Forward", this, factory, "Forward"),
      prevButton ("Back", this, factory, "Back"),
      topbar (p)
{
    nextButton.setClickingTogglesState (false);
    prevButton.setClickingTogglesState (false);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (pageLabel);
    pageLabel.setEditable (false);
    pageLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xffff0000).withSaturation (0.3f));
    pageLabel.setFont (topbar.parent.getInternalComponent().styleData.getFont());

    addAndMakeVisible (viewport);
    // False: the content is a member of the popup, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    shadower.setOwner (this);
}

MdpSearchResults::~SearchResults()
{
    stopTimer();
    // This list merely points at rows that matchList owns, so it is emptied before they are
    // deleted.
    itemComponents.clear();
    matchList.clear();
}

// Does one complete search and then stops its own timer, so it runs once per pause in typing. The
// matches and the rows must be ready before the size is set, since both the height and resized()
// depend on them.
void MdpSearchResults::timerCallback()
{
    auto& browser = topbar.parent;
    juce::RectangleList<float> found;
    float y = 0.0f;

    for (auto* e : browser.getRenderer().getElements())
    {
        // Results are relative to their element, so the running y turns them into page positions.
        // With two elements of top margin 10, the first 100 high, a match at y 5 in the second
        // lands at 110 + 10 + 5 = 125.
        e->searchInContent (searchString);
        const float m = (float) e->getTopMargin();

        for (const auto& r : e->searchResults)
            found.addWithoutMerging (r.translated (0.0f, y + m));

        y += m + e->lastHeight;
    }

    matches = found;
    updatePageLabel();
    browser.repaint();
    rebuildItems();

    const int h = content.getHeight();
    // The button row takes 32 pixels if the page has matches, the list at most 350. A list of 500
    // gives 382 with matches, a list of 100 without matches gives 100.
    setSize (getWidth(), (matches.isEmpty() ? 0 : 32) + juce::jmin (h, 350));
    stopTimer();
}

void MdpSearchResults::updatePageLabel()
{
    // The index counts from zero, the label from one: index 2 of 7 matches reads 3/7.
    if (! matches.isEmpty())
        pageLabel.setText ("Search in current page:" + juce::String (currentIndex + 1) + "/" + juce::String (matches.getNumRectangles()), juce::dontSendNotification);
    else
        pageLabel.setText ("No matches", juce::dontSendNotification);
}

// Replaces the rows according to the search text: none for an empty text, at most one for a path,
// otherwise the best-weighted matches up to maximumRows. Then it lays them out and sets the
// content height that timerCallback reads.
void MdpSearchResults::rebuildItems()
{
    if (topbar.database == nullptr)
        return;

    auto clearRows = [this] {
        // The references to the rows go first, the owning list last, so nothing is left pointing
        // at a deleted row.
        selectedItem = nullptr;
        itemComponents.clear();
        matchList.clear();
    };

    if (searchString.isEmpty())
    {
        clearRows();
        content.setSize (viewport.getMaximumVisibleWidth(), 20);
        return;
    }

    // A local copy, so the sorting below leaves the database's own order alone.
    auto flat = topbar.database->getFlatList();
    auto& browser = topbar.parent;

    if (searchString.startsWith ("/"))
    {
        clearRows();
        const MarkdownLink link (browser.rootDirectory, searchString);

        for (const auto& item : flat)
        {
            // A path has to equal the item's link as a whole; a partial path finds nothing.
            if (item.url == link)
            {
                content.addAndMakeVisible (matchList.add (new ItemComponent (item)));
                break;
            }
        }
    }
    else
    {
        // Sorted before the limit is applied, so the rows that are cut off are those with the
        // lowest weight. The order among equal weights is not defined.
        std::sort (flat.begin(), flat.end(), [] (const auto& a, const auto& b) { return a.getWeight() > b.getWeight(); });
        clearRows();

        for (const auto& item : flat)
        {
            if (matchList.size() >= maximumRows)
                break;

            // A fresh copy for each item keeps searchString as typed, whatever matchesSearch does
            // with its argument.
            auto s = searchString;

            if (item.matchesSearch (s))
                content.addAndMakeVisible (matchList.add (new ItemComponent (item)));
        }
    }

    for (auto* row : matchList)
        itemComponents.addIfNotAlreadyThere (row);

    const int w = viewport.getMaximumVisibleWidth();
    content.setSize (w, 20);
    int rowY = 0;
    const auto titleFont = SharedFontSet::copyBoldFont();

    for (auto* row : itemComponents)
    {
        const int titleWidth = titleFont.getStringWidth (row->item.keywords[0]) + 20;
        row->titleArea = { 0, 0, titleWidth, 0 };

        // Zero means not measured yet. The 10 matches the 5 pixel border that paint() takes off on
        // each side: in a 400 wide row with a title area of 100, the text is measured and drawn at
        // 290.
        if (row->cachedHeight == 0)
            row->cachedHeight = (int) row->renderer.getHeightForWidth ((float) (w - 10 - titleWidth));

        row->titleArea.setHeight (row->cachedHeight);
        row->setBounds (0, rowY, w, row->cachedHeight);
        // Rows are 2 pixels apart, and a row without height takes no gap either. Heights 40 and 30
        // put the second row at 42 and make the content 74 high.
        rowY += row->cachedHeight > 0 ? row->cachedHeight + 2 : 0;
    }

    content.setSize (w, rowY);
}

// Steps through the matches on the current page, wrapping at both ends: with 3 matches, forward
// from index 2 goes to 0 and back from 0 goes to 2.
void MdpSearchResults::buttonClicked (juce::Button* b)
{
    const int n = matches.getNumRectangles();

    if (b == &nextButton)
    {
        ++currentIndex;

        if (currentIndex >= n)
            currentIndex = 0;
    }
    else if (b == &prevButton)
    {
        // From the first (or before any step) to the last.
        currentIndex = currentIndex <= 0 ? n - 1 : currentIndex - 1;
    }

    // Shrinks the popup to its button row so it no longer covers the page; the next search
    // restores the list.
    setSize (getWidth(), 32);

    // With no matches the index is out of range and an empty rectangle is used, which clears the
    // highlight.
    const auto r = juce::isPositiveAndBelow (currentIndex, n) ? matches.getRectangle (currentIndex) : juce::Rectangle<float>();
    auto& page = topbar.parent.getInternalComponent();
    page.highlightArea = r;
    // Leaves 32 pixels above the match: one at y 500 scrolls to 468, one at y 20 stops at 0.
    page.scrollToAnchor (juce::jmax (r.getY() - 32.0f, 0.0f));
    page.repaint();
    updatePageLabel();
}

void MdpSearchResults::selectNext (bool forward)
{
    const int n = itemComponents.size();

    if (selectedItem != nullptr)
    {
        if (forward)
            selectedIndex = selectedIndex + 1 >= n ? 0 : selectedIndex + 1;
        else
            selectedIndex = selectedIndex - 1 < 0 ? n : selectedIndex - 1;
    }
    else
        selectedIndex = 0;

    selectedItem = itemComponents[selectedIndex];
    auto* row = selectedItem.get();

    if (row == nullptr)
        return;

    for (auto* r : itemComponents)
    {
        // The mouse hover flag doubles as the keyboard highlight, so the other rows have to be
        // cleared to keep a single one lit.
        r->hover = r == row;
        r->repaint();
    }

    const auto v = viewport.getViewArea();

    // Tests the row's top left corner: a row that starts inside the view causes no scrolling.
    if (v.contains (row->getPosition()))
        return;

    int y = row->getY();

    // A row below the view is aligned with the lower edge, one above with the upper edge. For a
    // view from 0 to 350 and a 50 high row at 400, the new position is 450 - 350 = 100.
    if (row->getY() > v.getBottom())
        y = row->getBottom() - v.getHeight();

    viewport.setViewPosition (0, y);
}

void MdpSearchResults::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
    g.fillAll (juce::Colours::black.withAlpha (0.1f));
}

void MdpSearchResults::resized()
{
    auto b = getLocalBounds();
    const bool shown = ! matches.isEmpty();
    nextButton.setVisible (shown);
    prevButton.setVisible (shown);
    pageLabel.setVisible (shown);

    if (shown)
    {
        // The 32 pixels must agree with the heights set in timerCallback and buttonClicked.
        // Cutting from the right puts the forward button outermost, with the label in what
        // remains.
        auto row = b.removeFromTop (32);
        nextButton.setBounds (row.removeFromRight (32).reduced (6));
        prevButton.setBounds (row.removeFromRight (32).reduced (6));
        pageLabel.setBounds (row);
    }

    viewport.setBounds (b);
}

//==============================================================================
MdpSearchResults::ItemComponent::ItemComponent (const MarkdownDataBase::Item& i)
    : renderer (i.description), item (i)
{
    // Parsed up front because rebuildItems asks the renderer for its height before the row is
    // first painted.
    renderer.parse();
}

void MdpSearchResults::ItemComponent::paint (juce::Graphics& g)
{
    // A pressed row takes precedence over a hovered one.
    g.fillAll (juce::Colour (0xff808080).withAlpha (down ? 0.6f : (hover ? 0.3f : 0.1f)));
    g.setColour (item.colour);
    g.fillRect (0, 0, 3, getHeight());

    g.setColour (juce::Colours::black.withAlpha (0.1f));
    g.fillRect (titleArea);
    g.setColour (juce::Colours::white);
    g.setFont (SharedFontSet::copyBoldFont());
    g.drawText (item.keywords[0], titleArea, juce::Justification::centred, true);

    // The shift up by 5 cancels the border at the top, so the text starts level with the row's
    // upper edge while the side borders remain.
    auto rest = getLocalBounds().withTrimmedLeft (titleArea.getRight()).reduced (5).translated (0, -5);
    renderer.draw (g, rest.toFloat());
}

void MdpSearchResults::ItemComponent::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void MdpSearchResults::ItemComponent::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void MdpSearchResults::ItemComponent::mouseDown (const juce::MouseEvent& e)
{
    down = true;
    repaint();

    if (e.mods.isPopupMenu())
        if (auto* browser = findParentComponentOfClass<MarkdownPreview>())
            browser->showContextMenu (item.url);
}

void MdpSearchResults::ItemComponent::mouseUp (const juce::MouseEvent& e)
{
    down = false;
    repaint();

    // The list can be scrolled by dragging, so a release after a drag must not open the page.
    if (! e.mouseWasDraggedSinceMouseDown())
        gotoLink();
}

// Reached from a click and from the return key. The row finds its browser through its parents, so
// it has to be inside one to have an effect.
void MdpSearchResults::ItemComponent::gotoLink()
{
    auto* browser = findParentComponentOfClass<MarkdownPreview>();

    if (browser == nullptr)
        return;

    browser->getRenderer().gotoLink (item.url.withRoot (browser->rootDirectory, true));

    // Posted: this row is deleted with the popup, and may be inside its own mouse handler.
    juce::Component::SafePointer<MarkdownPreview> safe (browser);

    // The browser itself may be deleted before the message is handled; the safe pointer is then
    // null and nothing happens.
    juce::MessageManager::callAsync ([safe] {
        if (auto* b = safe.getComponent())
        {
            b->closeSearchResults();
            b->getTopbar().searchBar.setText ({}, juce::dontSendNotification);
        }
    });
}

} // namespace tovel
