/*
 * Builds the documentation browser around one renderer: it parses a page, tells the page component
 * through markdownWasParsed, and that component sizes itself, paints and follows links. A click
 * goes from the page to gotoLink on the renderer, the new page comes back through the same
 * listener call, and the table of contents is moved along with it. The renderer is shared by raw
 * pointer, so it is created before the page component and deleted after it. Context menus from the
 * page and from showContextMenu end in performContextMenuAction, which also leads to the code that
 * finds or creates page files on disk.
 */
#include "markdown/MarkdownPreview.h"

#include "markdown/MarkdownElements.h"
#include "tools/FileTools.h"

namespace tovel
{

// The renderer is made in the initialiser list because InternalComponent copies its raw pointer on
// construction. The layout cache comes before it, since the renderer receives a plain pointer to
// that as well.
MarkdownPreview::MarkdownPreview (MarkdownDatabaseHolder& h)
    : MarkdownContentProcessor (h),
      laf (std::make_unique<juce::LookAndFeel_V3>()),
      layoutCache (std::make_unique<MarkdownRenderer::LayoutCache>()),
      renderer (std::make_unique<MarkdownRenderer> ("", layoutCache.get()))
{
    // The tree has to exist before the viewport: CustomViewport::visibleAreaChanged uses both
    // parent.toc and parent.renderer without a null check.
    toc = std::make_unique<MarkdownDatabaseTreeview> (*this);
    viewport = std::make_unique<CustomViewport> (*this);
    internalComponent = std::make_unique<InternalComponent> (*this);
    topbar = std::make_unique<Topbar> (*this);
    topbar->databaseWasRebuild();

    rootDirectory = holder.getDatabaseRootDirectory();
    renderer->setDatabaseHolder (&holder);
    renderer->setCreateFooter (holder.getDatabase().createFooter);

    setLookAndFeel (laf.get());
    // The false leaves ownership with internalComponent; with true the viewport would delete the
    // page component a second time.
    viewport->setViewedComponent (internalComponent.get(), false);
    viewport->addScrollListener (renderer.get());
    addAndMakeVisible (*viewport);
    addAndMakeVisible (*toc);
    addAndMakeVisible (*topbar);
    setWantsKeyboardFocus (true);
    topbar->database = &holder.getDatabase();
    holder.addContentProcessor (this);

    renderer->setStyleData (internalComponent->styleData);
    renderer->addListener (internalComponent.get());
    renderer->setTextAndParse (" ");

    // The renderer owns and deletes what it is given, so it gets clones bound to itself and the
    // lists of this object stay intact. They are added after the first parse, hence the second
    // parse below.
    for (auto* r : linkResolvers)
        renderer->setLinkResolver (r->clone (renderer.get()));

    for (auto* p : imageProviders)
        renderer->setImageProvider (p->clone (renderer.get()));

    renderer->parse();

    if (internalComponent->getWidth() > 0)
        renderer->getHeightForWidth ((float) internalComponent->getWidth());

    // The page component has no width yet, so markdownWasParsed returned before it stored a
    // result. The outcome is copied over by hand here.
    const auto r = renderer->getLastResult();
    internalComponent->errorMessage = r.failed() ? r.getErrorMessage() : juce::String();
    internalComponent->scrollToAnchor (0.0f);
    internalComponent->repaint();
}

// Order matters. The search popup refers to the top bar and goes first. The page component's
// destructor calls the renderer, so the renderer outlives it, and the cache outlives the renderer.
// The viewport goes before the tree its scroll callback uses, and the look and feel is detached
// before it is deleted.
MarkdownPreview::~MarkdownPreview()
{
    viewport->removeScrollListener (renderer.get());
    closeSearchResults();
    renderer->removeListener (internalComponent.get());
    topbar.reset();
    internalComponent.reset();
    viewport.reset();
    toc.reset();
    renderer.reset();
    layoutCache.reset();
    setLookAndFeel (nullptr);
    laf.reset();
    holder.removeContentProcessor (this);
}

void MarkdownPreview::databaseWasRebuild()
{
    // The root is kept as a copy, and both clicked links and editCurrentPage resolve against it,
    // so it has to be fetched again after each rebuild.
    rootDirectory = holder.getDatabaseRootDirectory();
}

void MarkdownPreview::resolversUpdated()
{
    // The parser keeps one entry per id: the old ones go first, or the new ones would be
    // refused as duplicates.
    renderer->removeResolversAndProviders();

    for (auto* r : linkResolvers)
        renderer->setLinkResolver (r->clone (renderer.get()));

    for (auto* p : imageProviders)
        renderer->setImageProvider (p->clone (renderer.get()));
}

void MarkdownPreview::paint (juce::Graphics& g)
{
    g.fillAll (internalComponent->styleData.backgroundColour);
}

// Cuts the bounds in a fixed order: bar, tree, margins, and the rest for the viewport. With 1200 x
// 800, both parts shown and a tree 300 wide, 754 remains below the bar, 900 beside the tree, and
// the viewport becomes 852 x 722. The page is then capped at 800 wide, less if the scroll bar
// leaves less.
void MarkdownPreview::resized()
{
    auto b = getLocalBounds();

    topbar->setVisible ((viewOptions & TopbarShown) != 0);

    if (topbar->isVisible())
    {
        topbar->setBounds (b.removeFromTop (46));
        // setBounds calls resized only when the size changes; the explicit call lays the bar out
        // again even when it kept its size.
        topbar->resized();
    }

    if ((viewOptions & TableOfContents) != 0 && toc->isVisible())
    {
        int w = toc->fixWidth;

        // -1 is the automatic width; a width from tile data below it (down to the smallest int)
        // would overflow the layout's arithmetic.
        if (w < 0)
        {
            // 300 is the floor for the automatic width only: a root item 340 wide gives 340, one
            // 220 wide gives 300. A fixWidth of 250 is taken as it is.
            w = 300;

            if (auto* root = toc->getRootItem())
                w = juce::jmax (w, root->getItemWidth());
        }

        toc->setBounds (b.removeFromLeft (w));
    }

    renderer->updateCreatedComponents();

    b.removeFromLeft (32);
    b.removeFromTop (16);
    b.removeFromRight (16);
    b.removeFromBottom (16);
    viewport->setBounds (b);

    const auto h = (int) renderer->getHeightForWidth ((float) internalComponent->getWidth());
    internalComponent->setSize (juce::jmin (viewport->getWidth() - viewport->getScrollBarThickness(), 800), h);
}

void MarkdownPreview::mouseDown (const juce::MouseEvent& e)
{
    closeSearchResults();

    if (renderer->navigateWithMouseButtons (e))
        return;

    if (e.mods.isPopupMenu())
        showContextMenu (renderer->lastLink);
}

// Returns true for the copy and search shortcuts even when nothing is selected, so the key is not
// offered to other components. In that case the clipboard keeps its content. Selected blocks are
// copied in page order, each followed by a line break.
bool MarkdownPreview::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCommandDown())
        return false;

    if (key.getKeyCode() == 'C' || key.getKeyCode() == 'c')
    {
        juce::String text;

        for (auto* e : renderer->getElements())
            if (e->selected)
                text << e->getTextToCopy() << "\n";

        if (text.isNotEmpty())
            UserInteraction::getCurrent().copyTextToClipboard (text);

        return true;
    }

    if (key.getKeyCode() == 'F' || key.getKeyCode() == 'f')
    {
        topbar->searchBar.showEditor();
        return true;
    }

    return false;
}

void MarkdownPreview::addContextMenuItems (juce::Array<UserInteraction::MenuItem>& items) const
{
    items.add ({ CopyLink, "Copy link" });

    if (! editingEnabled)
        return;

    // The id 0 belongs to no action; performContextMenuAction answers false for it.
    items.add ({ 0, "Editing Tools" });
    items.add ({ EditPage, "Edit this page in new editor tab" });
    items.add ({ CreateMarkdownLink, "Create markdown formatted link" });
    items.add ({ ShowFile, "Show file" });
    items.add ({ DebugCurrentContent, "Debug current content" });
}

bool MarkdownPreview::performContextMenuAction (int result, const MarkdownLink& link)
{
    auto& ui = UserInteraction::getCurrent();

    // The ids handled here start at 1000, which leaves small numbers free for callers that add
    // entries of their own, such as Back and Forward in the page's menu. True means that the id
    // was recognised, not that a file was found or shown.
    switch (result)
    {
        case CopyLink: ui.copyTextToClipboard (link.toString (MarkdownLink::Everything)); return true;
        case EditPage: editCurrentPage (link, false); return true;
        case CreateMarkdownLink: ui.copyTextToClipboard (link.toString (MarkdownLink::FormattedLinkMarkdown)); return true;
        case ShowFile:
        {
            // A link can name a folder or a page. The folder is tried first, and the page's file
            // only when there is no such folder.
            const auto folder = link.toFile (MarkdownLink::Directory);

            if (folder.isDirectory())
                ui.revealFile (folder);
            else if (const auto page = link.getMarkdownFile ({}); page.existsAsFile())
                ui.revealFile (page);

            return true;
        }
        case DebugCurrentContent: editCurrentPage ({}, true); return true;
        default: return false;
    }
}

juce::File MarkdownPreview::editCurrentPage (const MarkdownLink& link, bool editCurrentText)
{
    if (editCurrentText)
        return {};

    auto f = link.getMarkdownFile (rootDirectory);

    if (! f.existsAsFile())
    {
        if (! showOkCancelWindow ("No file found", "Do you want to create the file " + f.getFullPathName(), UserInteraction::Question))
            return {};

        // Creation can fail and give an empty File. The second existsAsFile check catches that and
        // tells the user, where a cancelled question ends silently.
        f = createNewMarkdownFile (f.getParentDirectory(), f.getFileNameWithoutExtension(), "Please enter a brief description.");
    }

    if (! f.existsAsFile())
    {
        UserInteraction::getCurrent().showMessageWindow ("File not found", "The file for the URL " + link.toString (MarkdownLink::Everything) + " wasn't found.", UserInteraction::Info);
        return {};
    }

    // Least form until a markdown editor panel is built: the page is not handed on.
    return f;
}

juce::File MarkdownPreview::createNewMarkdownFile (const juce::File& parentDirectory, const juce::String& fileName, const juce::String& description) const
{
    auto title = fileName;

    // A readme is titled after its folder: for docs/scripting/readme the link is built from the
    // root docs and the path /scripting, and its pretty name becomes the title.
    if (fileName.toLowerCase() == "readme")
        title = MarkdownLink (parentDirectory.getParentDirectory(), "/" + parentDirectory.getFileName()).getPrettyName();

    // getChildFile also resolves separators and parent steps within the name. For "sub/page" the
    // parent of the result is sub and not parentDirectory, so the check below refuses it before
    // anything is created on disk.
    auto f = parentDirectory.getChildFile (fileName + ".md");

    // The name comes from a link: one that names another folder writes nothing.
    if (fileName.isEmpty() || f.getParentDirectory() != parentDirectory)
        return {};

    if (f.existsAsFile())
        return f;

    juce::String text;
    // The block between the two --- lines is the page's YAML header; MarkdownHeader::getSummary
    // looks up the summary key written here.
    text << "---\n"
         << "keywords: " << title << "\n"
         << "summary:  " << (description.isEmpty() ? juce::String ("[Enter summary]") : description) << "\n"
         << "author:   " << authorName << "\n"
         << "modified: " << currentTime().formatted ("%d.%m.%Y") << "\n"
         << "---\n"
         << "  \n"
         << "![warning](/images/icon_warning:64px)  \n"
         << "> Oops, this document has not been created yet. Luckily, you can help out. If you want to learn how to contribute to the documentation, please visit [this site](glossary/contributing#contributing) to learn more.  \n";

    // The folder has to exist first, because the temporary file is placed beside the target. A
    // folder that already exists counts as success.
    if (! parentDirectory.createDirectory().wasOk())
        return {};

    // Written beside the page and moved in only when every byte is on disk: a full disk cuts the
    // write short without an error, and a half page would be kept as an existing one.
    const juce::TemporaryFile temp (f, juce::TemporaryFile::useHiddenFile); // no page of its own if left behind
    // This is a pointer into the string's own storage, so text must stay alive and unchanged until
    // the write is done.
    const auto bytes = text.toUTF8();
    // sizeInBytes counts the terminating zero, which does not belong in the file: "abc" reports 4
    // and 3 are written.
    const auto numBytes = bytes.sizeInBytes() - 1;
    bool written = false;

    {
        // The inner scope closes the stream before the size is read and the file is moved; Windows
        // may refuse to replace or move a file that is still open. The status is read after flush,
        // since buffered bytes can fail as late as that.
        juce::FileOutputStream out (temp.getFile());

        if (out.openedOk())
        {
            written = out.write (bytes.getAddress(), numBytes);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    // On failure the TemporaryFile destructor removes the partial file, and a page already at the
    // target is not touched by the write itself.
    if (! written || temp.getFile().getSize() != (juce::int64) numBytes || ! replaceFileAtomically (temp.getFile(), f))
        return {};

    return f;
}

void MarkdownPreview::showContextMenu (const MarkdownLink& link)
{
    // A copy: the menu's loop may deliver a rebuild or a close that deletes the tree item or
    // the result row holding the link.
    const auto target = link;
    juce::Array<UserInteraction::MenuItem> items;
    addContextMenuItems (items);
    const int result = UserInteraction::getCurrent().showMenu (items, nullptr);
    performContextMenuAction (result, target);
}

void MarkdownPreview::closeSearchResults()
{
    currentSearchResults.reset();
}

//==============================================================================
MarkdownPreview::InternalComponent::InternalComponent (MarkdownPreview& p)
    : parent (p), renderer (p.renderer.get())
{
}

MarkdownPreview::InternalComponent::~InternalComponent()
{
    // markdownWasParsed registered this component as the renderer's target. The renderer lives
    // longer, so it must drop the pointer here.
    renderer->setTargetComponent (nullptr);
}

void MarkdownPreview::InternalComponent::applyStyle()
{
    // The renderer keeps its own copy of the style. An edit to styleData changes the background
    // painted here at once, but the text only after this call.
    renderer->setStyleData (styleData);
}

void MarkdownPreview::InternalComponent::markdownWasParsed (const juce::Result& r)
{
    parent.viewport->setVisible (! parent.holder.getDatabase().cachedDataMissing);

    // Without a width no height can be computed. This is the state during construction of the
    // browser.
    if (getWidth() == 0)
        return;

    if (r.failed())
        errorMessage = r.getErrorMessage();
    else
    {
        errorMessage = {};
        highlightArea = {};
        parent.toc->setCurrentLink (renderer->lastLink);
        // The height is taken for the current width, and the target is set before
        // updateCreatedComponents so that child components have a parent to go into. If the size
        // changes, setSize runs resized, which jumps to the link's anchor; only links without an
        // anchor go to the top below.
        const auto h = (int) renderer->getHeightForWidth ((float) getWidth());
        renderer->setTargetComponent (this);
        setSize (getWidth(), h);
        renderer->updateCreatedComponents();

        if (renderer->lastLink.toString (MarkdownLink::AnchorWithHashtag).isEmpty())
            scrollToAnchor (0.0f);
    }

    repaint();
}

void MarkdownPreview::InternalComponent::scrollToAnchor (float y)
{
    if (auto* vp = findParentComponentOfClass<juce::Viewport>())
        vp->setViewPosition (0, (int) y);
}

void MarkdownPreview::InternalComponent::paint (juce::Graphics& g)
{
    g.fillAll (styleData.backgroundColour);
    juce::Rectangle<int> visible;

    // Stays empty when the page is not inside a CustomViewport.
    if (auto* vp = findParentComponentOfClass<CustomViewport>())
        visible = vp->getLastVisibleArea();

    if (errorMessage.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.setFont (SharedFontSet::copyBoldFont());
        // Centred in the visible part, because the middle of a long page could lie far outside the
        // view. The return keeps the old page from being drawn under the message.
        g.drawText (errorMessage, visible.toFloat(), juce::Justification::centred, true);
        return;
    }

    const float w = (float) getWidth();
    renderer->draw (g, { 0.0f, 0.0f, w, renderer->getHeightForWidth (w) }, visible);

    if (! selectionArea.isEmpty())
    {
        g.setColour (styleData.headlineColour.withAlpha (0.2f));
        g.fillRect (selectionArea);
    }

    if (! highlightArea.isEmpty())
    {
        g.setColour (juce::Colour (0xffff0000));
        g.drawRoundedRectangle (highlightArea, 2.0f, 2.0f);
    }
}

void MarkdownPreview::InternalComponent::resized()
{
    // The jump comes last: a new width rewraps the text and moves the sections, so the heights
    // have to be current first.
    renderer->updateCreatedComponents();
    renderer->updateHeight();
    renderer->jumpToCurrentAnchor();
}

void MarkdownPreview::InternalComponent::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (enableSelect ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::DraggingHandCursor);
}

void MarkdownPreview::InternalComponent::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void MarkdownPreview::InternalComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto hit = renderer->getHyperLink (e, getLocalBounds().toFloat());

    // A link's own tooltip wins over its URL; off a link the text is cleared, or the last one
    // would linger.
    if (! hit.valid)
        setTooltip ({});
    else if (hit.tooltip.isNotEmpty())
        setTooltip (hit.tooltip);
    else
        setTooltip (hit.url.toString (MarkdownLink::UrlFull));

    setMouseCursor (hit.valid ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MarkdownPreview::InternalComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        // One step per event, however far the wheel moved, kept within 17 to 30: from 29.5 a step
        // up gives 30, and another changes nothing. Without the command key the event goes to the
        // base class, which passes it up to the viewport for scrolling.
        const float delta = wheel.deltaY > 0.0f ? 1.0f : -1.0f;
        styleData.fontSize = juce::jlimit (17.0f, 30.0f, styleData.fontSize + delta);
        applyStyle();
        return;
    }

    juce::Component::mouseWheelMove (e, wheel);
}

void MarkdownPreview::InternalComponent::mouseDown (const juce::MouseEvent& e)
{
    // The browser's own mouseDown does not run for clicks that land on the page, so the popup is
    // closed here too.
    parent.closeSearchResults();

    if (renderer->navigateWithMouseButtons (e))
        return;

    mouseDownPosition = e.position;

    if (enableSelect)
    {
        // A rectangle of no size counts as empty, so paint draws no selection until the mouse is
        // dragged. Passing an empty area to updateSelection drops the previous selection.
        selectionArea = { e.position.x, e.position.y, 0.0f, 0.0f };
        renderer->updateSelection ({});
        repaint();
    }

    if (e.mods.isPopupMenu())
    {
        // Taken before the menu opens, so the action applies to the page and section under the
        // click even if the page changes while the menu is up.
        const auto link = renderer->lastLink.withAnchor (renderer->getAnchorForY ((int) e.position.y));

        juce::Array<UserInteraction::MenuItem> items;
        items.add ({ 1, "Back", renderer->undoManager.canUndo() });
        items.add ({ 2, "Forward", renderer->undoManager.canRedo() });
        parent.addContextMenuItems (items);

        const int result = UserInteraction::getCurrent().showMenu (items, nullptr);

        if (result == 1)
        {
            renderer->undoManager.undo();
            repaint();
        }
        else if (result == 2)
        {
            renderer->undoManager.redo();
            repaint();
        }

        // Results 1 and 2 pass through here as well and match no case, so nothing more happens for
        // them.
        parent.performContextMenuAction (result, link);
    }
}

void MarkdownPreview::InternalComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! enableSelect)
        return;

    // The constructor sorts the two corners, so dragging up or left works: from (100, 200) to (40,
    // 150) gives x 40, y 150, width 60, height 50.
    selectionArea = juce::Rectangle<float> (mouseDownPosition, e.position);
    renderer->updateSelection (selectionArea);
    repaint();
}

void MarkdownPreview::InternalComponent::mouseUp (const juce::MouseEvent& e)
{
    // Only the drawn rectangle goes; the blocks stay marked as selected, which is what the copy
    // shortcut reads later.
    selectionArea = {};

    // The release event's modifiers name the button released.
    if (e.mods.isLeftButtonDown())
    {
        const auto hit = renderer->getHyperLink (e, getLocalBounds().toFloat());

        if (hit.valid && hit.url.getType() != MarkdownLink::Invalid)
            renderer->gotoLink (hit.url.withRoot (parent.rootDirectory, true));
    }

    repaint();
}

//==============================================================================
void MarkdownPreview::CustomViewport::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    // The top of the area is a position within the page, so the tree follows the section at the
    // upper edge of the view. The base class still needs the call, since the scroll listeners, the
    // renderer among them, are registered with it.
    parent.toc->setCurrentAnchor (parent.renderer->getAnchorForY (area.getY()));
    ViewportWithScrollCallback::visibleAreaChanged (area);
}

} // namespace tovel
