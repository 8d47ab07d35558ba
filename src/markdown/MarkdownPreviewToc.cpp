/*
 * Builds the table of contents beside the page from the database's item tree and keeps its
 * selection in step with the shown link. Rebuild notices are passed on to rebuild(), which
 * replaces the whole item tree and then applies a link that was waiting for it. Items create their
 * children when opened and drop them when closed, so a search sees open branches only; reveal()
 * therefore opens the way to a link before findItem() looks for it. Clicks and the return key lead
 * back to the renderer through gotoLink().
 */
#include "markdown/MarkdownPreview.h"

namespace tovel
{

using MdpTreeview = MarkdownPreview::MarkdownDatabaseTreeview;

MdpTreeview::MarkdownDatabaseTreeview (MarkdownPreview& p) : parent (p)
{
    addAndMakeVisible (tree);
    tree.setColour (juce::TreeView::backgroundColourId, juce::Colour (backgroundColour));
    tree.setColour (juce::TreeView::selectedItemBackgroundColourId, juce::Colour (0x00000000));
    tree.setColour (juce::TreeView::linesColourId, juce::Colour (0xffff0000));
    tree.setRootItemVisible (false);
    tree.getViewport()->setScrollBarsShown (true, false);

    parent.getHolder().addDatabaseListener (this);
    // The first build is posted like a later one, so it runs after this constructor has returned;
    // items call parent.getToc() when they are made.
    databaseWasRebuild();
}

MdpTreeview::~MarkdownDatabaseTreeview()
{
    parent.getHolder().removeDatabaseListener (this);
    // The tree view doesn't own its root, so it must let go of it before the items are deleted.
    tree.setRootItem (nullptr);
    rootItem.reset();
}

void MdpTreeview::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void MdpTreeview::resized()
{
    tree.setBounds (getLocalBounds());
}

void MdpTreeview::databaseWasRebuild()
{
    // The holder may tell from a rebuilding thread; the tree is only touched on the message thread.
    juce::Component::SafePointer<MarkdownDatabaseTreeview> safe (this);

    juce::MessageManager::callAsync ([safe] {
        if (auto* t = safe.getComponent())
            t->rebuild();
    });
}

void MdpTreeview::rebuild()
{
    // Detach first: the assignment below deletes the old items while the tree would still point at
    // them.
    tree.setRootItem (nullptr);
    rootItem = std::make_unique<Item> (parent.getHolder().getDatabase().rootItem, parent);
    tree.setRootItem (rootItem.get());
    resized();

    if (rootItem->getNumSubItems() == 1)
    {
        // setOpen() does nothing when the state stays the same, so closing first makes sure that
        // itemOpennessChanged() fills the item again.
        auto* only = rootItem->getSubItem (0);
        only->setOpen (false);
        only->setOpen (true);
    }

    // A copy is needed because setCurrentLink() clears pendingLink, and the anchor is still read
    // from the link afterwards.
    const auto link = pendingLink;

    if (link.getType() != MarkdownLink::Invalid && link.toString (MarkdownLink::UrlFull) != "/")
    {
        setCurrentLink (link);
        setCurrentAnchor (link.toString (MarkdownLink::AnchorWithoutHashtag));
        repaint();
    }
}

// Searches depth first and leaves only the path to the match open. With A holding B and C, and the
// link in C, B is opened, searched and closed again, while A and C's parents stay open.
bool MdpTreeview::reveal (Item& i, const MarkdownLink& link)
{
    if (i.item.url == link)
        return true;

    // The children exist only once this has run itemOpennessChanged().
    i.setOpen (true);
    bool found = false;

    for (int n = 0; n < i.getNumSubItems() && ! found; ++n)
        if (auto* sub = dynamic_cast<Item*> (i.getSubItem (n)))
            found = reveal (*sub, link);

    if (! found)
        i.setOpen (false);

    return found;
}

// Looks only at items that exist now, so a link inside a closed branch gives nullptr.
MdpTreeview::Item* MdpTreeview::findItem (const MarkdownLink& link) const
{
    std::function<Item*(Item&)> search = [&] (Item& i) -> Item* {
        if (i.item.url == link)
            return &i;

        for (int n = 0; n < i.getNumSubItems(); ++n)
            if (auto* sub = dynamic_cast<Item*> (i.getSubItem (n)))
                if (auto* found = search (*sub))
                    return found;

        return nullptr;
    };

    return rootItem != nullptr ? search (*rootItem) : nullptr;
}

void MdpTreeview::setCurrentLink (const MarkdownLink& link)
{
    if (link.getType() == MarkdownLink::Invalid)
        return;

    if (rootItem == nullptr)
    {
        // With no tree yet, the link is kept for rebuild() to apply.
        pendingLink = link;
        return;
    }

    bool revealed = false;

    // reveal() stands before the || so that it runs for each branch even after a match, which
    // closes the others.
    for (int n = 0; n < rootItem->getNumSubItems(); ++n)
        if (auto* sub = dynamic_cast<Item*> (rootItem->getSubItem (n)))
            revealed = reveal (*sub, link) || revealed;

    if (! revealed)
        return;

    if (auto* found = findItem (link))
    {
        found->setSelected (true, true);
        found->setOpen (true);
        tree.scrollToKeepItemVisible (found);
    }

    pendingLink = {};
}

void MdpTreeview::setCurrentAnchor (const juce::String& anchor)
{
    if (rootItem == nullptr)
        return;

    // The anchor is put on the renderer's last link, so that link must be up to date before this
    // is called.
    if (auto* found = findItem (parent.getRenderer().lastLink.withAnchor (anchor)))
    {
        found->setSelected (true, true);
        tree.scrollToKeepItemVisible (found);
    }
}

//==============================================================================
MdpTreeview::Item::Item (const MarkdownDataBase::Item& i, MarkdownPreview& p) : item (i), parent (p)
{
    registeredTree = &parent.getToc().getTree();
    registeredTree->addKeyListener (this);
}

MdpTreeview::Item::~Item()
{
    if (auto* t = registeredTree.getComponent())
        t->removeKeyListener (this);
}

int MdpTreeview::Item::getItemWidth() const
{
    const auto font = parent.getInternalComponent().styleData.getBoldFont().withHeight (16.0f);
    // Indent, text and 30 pixels of room, or the widest child if that is more: 20 + 100 + 30 gives
    // 150, but a child needing 180 makes it 180.
    int w = getItemPosition (false).getX() + font.getStringWidth (item.tocString) + 30;

    for (int n = 0; n < getNumSubItems(); ++n)
        w = juce::jmax (w, getSubItem (n)->getItemWidth());

    return w;
}

void MdpTreeview::Item::paintItem (juce::Graphics& g, int width, int height)
{
    auto area = juce::Rectangle<int> (0, 0, width, height).toFloat();

    if (isSelected())
    {
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.fillRoundedRectangle (area, 2.0f);
    }

    g.setColour (item.colour);
    g.fillRect (area.removeFromLeft (3.0f).expanded (0.0f, 1.0f));
    area.removeFromLeft (5.0f);

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (parent.getInternalComponent().styleData.getBoldFont().withHeight (16.0f));
    g.drawText (item.tocString, area, juce::Justification::centredLeft, true);
}

void MdpTreeview::Item::itemOpennessChanged (bool isNowOpen)
{
    // Returning before clearSubItems() keeps the children of an always open item.
    if (item.isAlwaysOpen && ! isNowOpen)
        return;

    // Children are made anew at each opening; without this they would be added twice.
    clearSubItems();

    if (! isNowOpen)
        return;

    const auto current = parent.getRenderer().lastLink;

    for (const auto& child : item.children)
    {
        if (child.tocString.isEmpty())
            continue;

        auto* sub = new Item (child, parent);
        addSubItem (sub);

        const int type = child.url.getType();
        // Opening a folder that holds the current page runs this method again for that child, so
        // the branch unfolds level by level down to the page.
        const bool folderOfPage = (type == MarkdownLink::Rootless || type == MarkdownLink::Folder) && current.isChildOf (child.url);

        if (child.isAlwaysOpen || folderOfPage)
            sub->setOpen (true);
    }
}

void MdpTreeview::Item::itemClicked (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        parent.showContextMenu (item.url);
        return;
    }

    setOpen (true);
    gotoLink();
}

bool MdpTreeview::Item::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Every item listens to the tree; only the selected one answers.
    if (key.getKeyCode() == juce::KeyPress::returnKey && isSelected())
    {
        gotoLink();
        return true;
    }

    return false;
}

void MdpTreeview::Item::gotoLink()
{
    parent.closeSearchResults();
    parent.getRenderer().gotoLink (item.url.withRoot (parent.rootDirectory, true));
}

} // namespace tovel
