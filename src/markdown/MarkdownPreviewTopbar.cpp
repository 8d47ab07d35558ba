/*
 * Lays out the bar above the page, draws its icons and turns button clicks into actions on the
 * preview. The path factory makes icons in a unit square, which are scaled later, and resized()
 * hands out the space from left to right by the flags in viewOptions. buttonClicked() passes each
 * click on to the undo manager, the table of contents, the page style, the viewport or the
 * documentation updater. Switching the edit mode is the long way through: it may ask for a
 * repository folder, sets editingEnabled, launches the updater and then changes the surrounding
 * tile. Since its questions are modal, it checks after them that the bar still exists.
 */
#include "markdown/MarkdownPreview.h"

#include "core/controller/TovelSettingsData.h"
#include "markdown/DocUpdater.h"
#include "tools/MarkdownLinkPath.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTileContainer.h"
#include "ui/widgets/ModalBaseWindow.h"

namespace tovel
{

namespace
{
juce::Path mdtbArrow (bool pointsLeft)
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.5f);
    p.lineTo (0.5f, 0.0f);
    p.lineTo (0.5f, 0.3f);
    p.lineTo (1.0f, 0.3f);
    p.lineTo (1.0f, 0.7f);
    p.lineTo (0.5f, 0.7f);
    p.lineTo (0.5f, 1.0f);
    p.closeSubPath();

    // Mirrors x to 1 - x inside the unit square: the tip at 0 moves to 1 and the shaft's end at 1
    // moves to 0.
    if (! pointsLeft)
        p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (1.0f, 0.0f));

    return p;
}

// Names are matched exactly and in lower case. An unknown name gives an empty path, which callers
// can test for.
juce::Path mdtbIcon (const juce::String& name)
{
    juce::Path p;

    if (name == "back")
        return mdtbArrow (true);

    if (name == "forward")
        return mdtbArrow (false);

    if (name == "search")
    {
        p.addEllipse (0.0f, 0.0f, 0.65f, 0.65f);
        p.addEllipse (0.1f, 0.1f, 0.45f, 0.45f);
        // Even-odd filling makes the inner circle a hole, so the two ellipses become a ring for
        // the lens.
        p.setUsingNonZeroWinding (false);
        p.addLineSegment ({ 0.55f, 0.55f, 1.0f, 1.0f }, 0.15f);
        return p;
    }

    if (name == "home")
    {
        p.addTriangle (0.5f, 0.0f, 1.0f, 0.5f, 0.0f, 0.5f);
        p.addRectangle (0.15f, 0.5f, 0.7f, 0.5f);
        return p;
    }

    if (name == "drag")
    {
        // The four fingers start at x = 0.1, 0.3, 0.5 and 0.7 and end at y = 0.6. The palm begins
        // at y = 0.45, so they overlap and read as one hand.
        for (int i = 0; i < 4; ++i)
            p.addRoundedRectangle (0.1f + 0.2f * (float) i, 0.0f, 0.15f, 0.6f, 0.07f);
        p.addRoundedRectangle (0.1f, 0.45f, 0.75f, 0.55f, 0.15f);
        return p;
    }

    if (name == "select")
    {
        p.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 0.7f, 0.7f);
        return p;
    }

    if (name == "sun")
    {
        p.addEllipse (0.25f, 0.25f, 0.5f, 0.5f);
        for (int i = 0; i < 8; ++i)
        {
            // Eight rays, 45 degrees apart. For i = 0 the sine is 0 and the cosine 1, so the ray
            // runs from (0.5, 0.85) to (0.5, 1); for i = 2 it points to the right.
            const float a = juce::MathConstants<float>::twoPi * (float) i / 8.0f;
            p.addLineSegment ({ 0.5f + 0.35f * std::sin (a), 0.5f + 0.35f * std::cos (a), 0.5f + 0.5f * std::sin (a), 0.5f + 0.5f * std::cos (a) }, 0.06f);
        }
        return p;
    }

    if (name == "night")
    {
        p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
        p.addEllipse (0.3f, -0.1f, 0.8f, 0.8f);
        p.setUsingNonZeroWinding (false);
        return p;
    }

    if (name == "book")
    {
        p.addRectangle (0.0f, 0.1f, 0.45f, 0.9f);
        p.addRectangle (0.55f, 0.1f, 0.45f, 0.9f);
        return p;
    }

    if (name == "rebuild")
    {
        // Angles run clockwise from the top, so the arc leaves a gap there, from 0.3 radians
        // before the top to 0.5 after it, where the arrow head goes.
        p.addCentredArc (0.5f, 0.5f, 0.45f, 0.45f, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.3f, true);
        // The path gets filled, not stroked, so the open arc has to be turned into an outline.
        // This must come before the triangle is added, or that would be stroked too.
        juce::PathStrokeType (0.12f).createStrokedPath (p, p);
        p.addTriangle (0.35f, 0.0f, 0.65f, 0.05f, 0.45f, 0.3f);
        return p;
    }

    return p;
}

// createPath() checks this list before it asks mdtbIcon(), so a new icon needs its name here as
// well as its shape there.
constexpr const char* mdtbIconNames[] = { "back", "forward", "search", "home", "drag", "select", "sun", "night", "book", "rebuild" };
} // namespace

juce::Path MarkdownPreview::Topbar::TopbarPaths::createPath (const juce::String& name) const
{
    const auto url = sanitizeMarkdownLinkPath (name);

    for (auto* known : mdtbIconNames)
        if (url == known)
        {
            // ids gathers the names that were asked for and matched, each of them once.
            ids.addIfNotAlreadyThere (url);
            return mdtbIcon (url);
        }

    return {};
}

//==============================================================================
MarkdownPreview::Topbar::Topbar (MarkdownPreview& p)
    : parent (p),
      tocButton ("TOC", this, factory, "TOC"),
      homeButton ("Home", this, factory, "Home"),
      backButton ("Back", this, factory, "Back"),
      forwardButton ("Forward", this, factory, "Forward"),
      lightSchemeButton ("Night", this, factory, "Sun", "Night"),
      selectButton ("Select", this, factory, "Select", "Drag"),
      refreshButton ("Rebuild", this, factory, "Rebuild"),
      editButton ("Edit", this, factory, "Edit", "Lock")
{
    parent.getHolder().addDatabaseListener (this);

    // These buttons act once per click and hold no state. The scheme, select and edit buttons are
    // left out because buttonClicked() reads their toggle state.
    for (auto* b : { &tocButton, &homeButton, &backButton, &forwardButton, &refreshButton })
        b->setClickingTogglesState (false);

    for (auto* b : { &tocButton, &homeButton, &backButton, &forwardButton, &lightSchemeButton, &selectButton, &refreshButton, &editButton })
        addAndMakeVisible (b);

    addAndMakeVisible (searchBar);
    searchPath = factory.createPath ("Search");

    searchBar.setColour (juce::Label::backgroundColourId, juce::Colour (0x22000000));
    searchBar.setFont (parent.getInternalComponent().styleData.getFont());
    // A single click starts editing, and losing the focus keeps the typed text instead of
    // discarding it.
    searchBar.setEditable (true, false, false);
    searchBar.setColour (juce::Label::textColourId, juce::Colours::white);
    searchBar.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    searchBar.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    searchBar.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff90ffb1));
    searchBar.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xff000000));
    searchBar.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
    searchBar.addListener (this);
}

MarkdownPreview::Topbar::~Topbar()
{
    // The text editor may have been deleted before the bar, so it is reached through a pointer
    // that turns null with it.
    if (auto* e = listenedEditor.getComponent())
    {
        e->removeListener (this);
        e->removeKeyListener (this);
    }

    parent.getHolder().removeDatabaseListener (this);
}

void MarkdownPreview::Topbar::databaseWasRebuild()
{
    // Nothing to show here while the cache is missing: the page tells that itself.
}

// Changes only the colours named here; the rest of the style keeps its default values.
MarkdownStyleData MarkdownPreview::Topbar::createBrightStyle()
{
    MarkdownStyleData s;
    s.textColour = juce::Colour (0xff333333);
    s.codeColour = juce::Colour (0xff333333);
    s.linkColour = juce::Colour (0xff000044);
    s.headlineColour = juce::Colour (0xff444444);
    s.backgroundColour = juce::Colour (0xffeeeeee);
    return s;
}

void MarkdownPreview::Topbar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff444444));
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.fillPath (searchPath);
}

void MarkdownPreview::Topbar::resized()
{
    for (auto* b : { &tocButton, &lightSchemeButton, &selectButton })
        b->setColours (juce::Colours::white.withAlpha (0.8f), juce::Colours::white, juce::Colours::white);

    // Hidden whatever viewOptions says, and it takes no slot in the layout below.
    homeButton.setVisible (false);

    const int options = parent.viewOptions;
    auto b = getLocalBounds();
    const int h = b.getHeight();

    // Cuts a square slot off the left of what remains, so the order of the calls is the order on
    // screen. At a height of 50 each shown button gets a slot 50 wide and is 26 pixels a side; a
    // hidden one uses no space.
    auto place = [&] (juce::Component& c, bool shown) {
        c.setVisible (shown);

        if (shown)
            c.setBounds (b.removeFromLeft (h).reduced (12));
    };

    place (tocButton, (options & TableOfContents) != 0);
    place (refreshButton, (options & EditButtons) != 0);
    place (backButton, (options & BackForward) != 0);
    place (forwardButton, (options & BackForward) != 0);
    // Either of the two flags is enough to show this button.
    place (lightSchemeButton, (options & (ColourScheme | TopbarShown)) != 0);
    place (selectButton, true);

    editButton.setVisible ((options & EditButtons) != 0);

    // Taken from the right before the search bar gets the rest of the width.
    if (editButton.isVisible())
        editButton.setBounds (b.removeFromRight (h).reduced (12));

    if ((options & SearchBar) != 0)
    {
        searchBar.setVisible (true);
        // Made afresh because the path is emptied whenever the search bar is hidden.
        searchPath = factory.createPath ("Search");
        const auto slot = b.removeFromLeft (h).reduced (12).toFloat();
        searchPath.scaleToFit (slot.getX(), slot.getY(), slot.getWidth(), slot.getHeight(), true);
        searchBar.setBounds (b.reduced (5));
    }
    else
    {
        searchBar.setVisible (false);
        // paint() fills this path without looking at the flags, so it has to be empty to hide the
        // icon.
        searchPath.clear();
    }
}

void MarkdownPreview::Topbar::buttonClicked (juce::Button* b)
{
    auto& renderer = parent.getRenderer();
    auto& page = parent.getInternalComponent();

    if (b == &refreshButton)
    {
        launchUpdater (false, *this);
    }
    else if (b == &editButton)
    {
        // The click has already flipped the toggle, so its state is the mode the user wants.
        setEditMode (editButton.getToggleState());
    }
    else if (b == &forwardButton)
    {
        renderer.undoManager.redo();
    }
    else if (b == &backButton)
    {
        renderer.undoManager.undo();
    }
    else if (b == &tocButton)
    {
        // The preview shares its width with the table of contents, so it must be laid out again
        // after the change.
        parent.getToc().setVisible (! parent.getToc().isVisible());
        parent.resized();
    }
    else if (b == &lightSchemeButton)
    {
        // Replaces the whole style, and both choices start from the defaults: other changes made
        // to styleData don't outlast a switch.
        page.styleData = lightSchemeButton.getToggleState() ? createBrightStyle() : MarkdownStyleData();
        page.applyStyle();
        parent.repaint();
        lightSchemeButton.refreshShape();
    }
    else if (b == &selectButton)
    {
        const bool on = selectButton.getToggleState();
        // Dragging either scrolls the page or selects text, so both settings are changed together
        // from the one toggle.
        parent.getViewport().setScrollOnDragMode (on ? juce::Viewport::ScrollOnDragMode::never : juce::Viewport::ScrollOnDragMode::all);
        page.enableSelect = on;
    }
}

void MarkdownPreview::Topbar::launchUpdater (bool fast, juce::Component& over)
{
    // findParentComponentOfClass() starts at the parent, so the component itself has to be tested
    // first.
    auto* window = dynamic_cast<ModalBaseWindow*> (&over);

    if (window == nullptr)
        window = over.findParentComponentOfClass<ModalBaseWindow>();

    // A fast updater runs and deletes itself unseen; a dialog needs a window to be shown in,
    // and without one it would never be closed.
    if (! fast && window == nullptr)
        return;

    auto* updater = new DocUpdater (parent.getHolder(), fast, parent.editingEnabled);
    juce::Component::SafePointer<juce::Component> alive (updater);

    if (window != nullptr && alive != nullptr)
        updater->setModalBaseWindowComponent (&over);
}

// Asks what it needs to, then sets the flag, launches the updater and adapts the tile. A refused
// folder setup leaves the mode as it was and puts the button back.
void MarkdownPreview::Topbar::setEditMode (bool on)
{
    if (on == parent.editingEnabled)
        return;

    auto& ui = UserInteraction::getCurrent();
    auto& holder = parent.getHolder();

    // The questions are modal: their loop lets the host close the browser meanwhile. What the
    // user answered is still kept; the browser is only touched while it lives.
    juce::Component::SafePointer<Topbar> self (this);

    auto turnEditButtonOff = [self] {
        if (auto* bar = self.getComponent())
        {
            // No notification is sent, because that would come back through buttonClicked() into
            // this method.
            bar->editButton.setToggleState (false, juce::dontSendNotification);
            bar->editButton.refreshShape();
            bar->editButton.refreshButtonColours();
        }
    };

    if (on && ! holder.databaseDirectoryInitialised())
    {
        if (! ui.showOkCancelWindow ("Setup documentation repository for editing",
                                     "You haven't setup a folder for the tovel_documentation repository. Do you want to do this now?\n"
                                     "If you want to edit this documentation, you have to clone the tovel_documentation repository and select the folder here.",
                                     UserInteraction::Question))
        {
            turnEditButtonOff();
            return;
        }

        const auto folder = ui.chooseDirectory ("Select tovel_documentation repository folder", {}, {});

        if (folder != juce::File())
        {
            // The subfolder is what tells the repository's root from some other folder, such as
            // its parent.
            if (folder.isDirectory() && folder.getChildFile ("tovel-modules").isDirectory())
            {
                if (auto* settings = holder.getSettingsData())
                {
                    // The tree is shared: writing into it is what every reader of the setting sees.
                    auto group = settings->getRoot().getOrCreateChildWithName (TovelSettings::FileIds::DocSettings, nullptr);
                    // The null undo manager keeps this setting out of any undo history.
                    group.getOrCreateChildWithName (TovelSettings::KeyIds::DocRepository, nullptr).setProperty ("value", folder.getFullPathName(), nullptr);

                    // The group has no settings file of its own (Data::getFileForId): it lives
                    // in the tree the settings model keeps.
                }

                ui.showMessageWindow ("Success", "You've setup the documentation folder successfully. You can start editing the files and make pull requests to improve this documentation.", UserInteraction::Info);
            }
            else
            {
                ui.showMessageWindow ("Invalid folder", "The directory you specified isn't the repository root folder.\nPlease pull the latest state and select the root folder", UserInteraction::Error);
                turnEditButtonOff();
                return;
            }
        }

        if (self == nullptr)
            return;
    }

    // Must be set before launchUpdater(), which hands the flag to the updater.
    parent.editingEnabled = on;

    // Turning editing on takes the fast update. Turning it off asks first: OK makes fast false and
    // brings up the dialog, Cancel keeps it true.
    bool fast = true;

    if (! on)
    {
        fast = ! ui.showOkCancelWindow ("Update local cached documentation", "Do you want to update the local cached documentation from your edited files", UserInteraction::Question);

        // The flag has been changed by now, but with the bar gone there is nothing left to launch
        // from.
        if (self == nullptr)
            return;
    }

    launchUpdater (fast, parent);

    if (self == nullptr)
        return;

    if (auto* tile = parent.findParentComponentOfClass<FloatingTile>())
    {
        if (auto* panel = tile->getCurrentFloatingPanel())
            panel->setCustomTitle (parent.editingEnabled ? "Preview" : "TOVEL Documentation");

        tile->repaint();

        if (auto* container = tile->getParentContainer())
        {
            // Shows the container's first two tiles while editing and hides them otherwise; jmin
            // covers a container with fewer than two.
            for (int i = 0; i < juce::jmin (2, container->getNumComponents()); ++i)
                container->getComponent (i)->getLayoutData().setVisible (parent.editingEnabled);

            // The visibility flags only belong to the layout data, so the layout is refreshed once
            // after both are set.
            tile->refreshRootLayout();
        }
    }
}

} // namespace tovel
