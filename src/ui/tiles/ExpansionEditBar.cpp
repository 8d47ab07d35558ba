/*
 * Lets the user choose, create and inspect expansions from a narrow bar and two popups. The bar
 * fills its selector from the ExpansionHandler, sends a choice back by name and takes the
 * resulting text from onExpansionLoaded. Its Edit and Rebuild buttons make a popup, call
 * initialise() to fill and size it, and then hand it to the parent tile. Both popups draw one
 * markdown text below a strip of markdownOffset pixels that holds their controls. That offset has
 * to be set before setMarkdownText(), because the resize it causes lays out the strip from it.
 */
#include "ui/tiles/ExpansionEditBar.h"

#include "core/controller/MainController.h"
#include "core/controller/UserInteraction.h"
#include "resources/PoolCollection.h"
#include "resources/PoolDataProvider.h"
#include "tools/MarkdownLinkPath.h"
#include "ui/InterfaceSetup.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTilePopup.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
// Gives null for a null controller and also when the expansion service is not an ExpansionHandler,
// so callers test the result before use.
ExpansionHandler* expansionBarHandlerOf (MainController* mc)
{
    return mc != nullptr ? dynamic_cast<ExpansionHandler*> (mc->getExpansionService()) : nullptr;
}

// The shapes are drawn in a box of about 100 by 100 units and scaled by whoever paints them. An
// unknown id falls through every branch and returns an empty path.
juce::Path expansionBarIcon (const juce::String& id)
{
    juce::Path p;

    if (id == "new")
    {
        // A plus.
        p.addRectangle (40.0f, 0.0f, 20.0f, 100.0f);
        p.addRectangle (0.0f, 40.0f, 100.0f, 20.0f);
    }
    else if (id == "open" || id == "filebased")
    {
        // A folder.
        p.startNewSubPath (0.0f, 20.0f);
        p.lineTo (35.0f, 20.0f);
        p.lineTo (45.0f, 30.0f);
        p.lineTo (100.0f, 30.0f);
        p.lineTo (100.0f, 90.0f);
        p.lineTo (0.0f, 90.0f);
        p.closeSubPath();
    }
    else if (id == "rebuild")
    {
        juce::Path arc;
        // Angles run clockwise from the top in radians, so stopping 0.4 short on both sides leaves
        // a gap at twelve o'clock for the arrowhead.
        arc.addCentredArc (50.0f, 50.0f, 40.0f, 40.0f, 0.0f, 0.4f, juce::MathConstants<float>::twoPi - 0.4f, true);
        // createStrokedPath() replaces what p holds, so the arrowhead can only be added after it.
        juce::PathStrokeType (12.0f).createStrokedPath (p, arc);
        p.addTriangle (50.0f, -5.0f, 78.0f, 12.0f, 46.0f, 30.0f);
    }
    else if (id == "undo" || id == "redo")
    {
        p.addTriangle (0.0f, 50.0f, 40.0f, 15.0f, 40.0f, 85.0f);
        p.addRectangle (35.0f, 40.0f, 65.0f, 20.0f);

        // Both ids share the arrow that points left. For "redo" it is mirrored around x = 50,
        // which moves the tip from x = 0 to x = 100.
        if (id == "redo")
            p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, 50.0f, 50.0f));
    }

    return p;
}

// Files of a type below the expansion's folder and their total size in bytes.
std::pair<int, juce::int64> expansionBarFilesOfType (const Expansion& e, FileHandlerBase::FolderType type)
{
    juce::int64 bytes = 0;
    const auto files = e.getFilesOfType (type);

    for (const auto& f : files)
        bytes += f.getSize();

    return { files.size(), bytes };
}

// Entries of a pool (listed or stored, whichever are more) and the stored data's size.
std::pair<int, juce::int64> expansionBarPoolContent (PoolBase* pool)
{
    // A missing pool counts as empty, so its table row still appears, with zeros.
    if (pool == nullptr)
        return { 0, 0 };

    juce::int64 bytes = 0;
    int stored = 0;

    // Sizes come from opening a stream for each stored entry. An entry whose stream can't be
    // opened adds no bytes but is still counted.
    if (auto* provider = pool->getDataProvider())
    {
        const auto refs = provider->getListOfAllEntries();
        stored = refs.size();

        for (const auto& r : refs)
            if (auto s = provider->openItemStream (r))
                bytes += s->getTotalLength();
    }

    // The two counts are not added, since an entry can be both listed and stored: 3 listed and 5
    // stored entries give 5. The bytes cover the stored ones only.
    return { juce::jmax (pool->getNumEntries(), stored), bytes };
}
} // namespace

//==============================================================================
juce::Path ExpansionPathFactory::createPath (const juce::String& name) const
{
    // The id list is filled on the first call, whatever name is asked for; later calls find the
    // ids there and add no duplicates.
    for (auto id : { "filebased", "new", "open", "rebuild", "undo", "redo" })
        ids.addIfNotAlreadyThere (id);

    return expansionBarIcon (sanitizeMarkdownLinkPath (name));
}

//==============================================================================
ExpansionPopupBase::ExpansionPopupBase (MainController* mc) : ControlledObject (mc), renderer (MarkdownTextView::create())
{
    setName ("Edit expansion");
}

// Both popup classes have already unregistered in their own destructors when this runs, so for
// them it is a second call.
ExpansionPopupBase::~ExpansionPopupBase()
{
    stopListening();
}

void ExpansionPopupBase::startListening()
{
    if (auto* h = getHandler())
        h->addListener (this);
}

void ExpansionPopupBase::stopListening()
{
    if (auto* h = getHandler())
        h->removeListener (this);
}

ExpansionHandler* ExpansionPopupBase::getHandler() const
{
    return expansionBarHandlerOf (const_cast<MainController*> (getMainController()));
}

// The text height is measured at width - 20 because paint() insets the text by 10 pixels on each
// side. With width 500, offset 50 and a text 300 high, the popup becomes 500 by 370.
void ExpansionPopupBase::setMarkdownText (const juce::String& text, int width, int topOffset)
{
    markdownText = text;
    renderer->setMarkdownText (text, getMainController());
    // setSize() calls resized() at once when the size changes, so everything the layout reads must
    // be set by now.
    setSize (width, topOffset + (int) renderer->getHeightForWidth ((float) (width - 20)) + 20);
}

void ExpansionPopupBase::onExpansionLoaded (Expansion*)
{
    // Only the weak reference is captured, never the raw pointer: it reads as null if the popup is
    // deleted before the message is delivered.
    juce::MessageManager::callAsync ([self = selfReference] {
        if (self == nullptr)
            return;

        // Only the popup that shows this one: the root's popup may by now be another one.
        if (auto* popup = self->findParentComponentOfClass<FloatingTilePopup>())
            popup->detachAndClose();
    });
}

void ExpansionPopupBase::paint (juce::Graphics& g)
{
    renderer->drawText (g, getLocalBounds().withTrimmedTop (markdownOffset).reduced (10).toFloat());
}

void ExpansionPopupBase::resized()
{
    markdownArea = getLocalBounds().withTrimmedTop (markdownOffset).reduced (10);
}

//==============================================================================
ExpansionHandlerPopup::ExpansionHandlerPopup (MainController* mc) : ExpansionPopupBase (mc)
{
    refreshButton.setLookAndFeel (&blaf);
    addAndMakeVisible (refreshButton);
    // Registration comes last, when the button is fully set up, because a callback may arrive from
    // then on.
    startListening();
}

ExpansionHandlerPopup::~ExpansionHandlerPopup()
{
    stopListening();
    refreshButton.setLookAndFeel (nullptr);
}

// Builds the text from the handler's state alone, without a popup. A disabled handler is treated
// as having no expansions, but the current expansion and the failures are still reported.
juce::String ExpansionHandlerPopup::createText (const ExpansionHandler& handler)
{
    const bool enabled = handler.isEnabled();
    const int n = enabled ? handler.getNumExpansions() : 0;
    auto* current = handler.getCurrentExpansion();

    juce::String s;
    s << "### Global Expansion Properties\n";
    s << "There are " << juce::String (n) << " expansions that have been initialised successfully.  \n";

    if (current != nullptr)
        s << "The current expansion is: " << current->getProperty ("Name") << "\n";
    else
        s << "The current expansion has not been set\n";

    s << "#### Expansion list\n";
    s << "| Expansion | Type |\n";
    s << "| ==== | === |\n";

    for (int i = 0; i < n; ++i)
    {
        auto* e = handler.getExpansion (i);
        // The current expansion is found by comparing pointers, not names, and its name is set in
        // bold.
        const juce::String m = e == current ? "**" : "";
        s << "| " << m << e->getName() << m << " | "
          << "File-Based |\n";
    }

    s << "\n";

    // Failed expansions are not part of the list above; this section is left out when there are
    // none.
    const auto failed = handler.getFailedExpansionErrors();

    if (! failed.empty())
    {
        s << "##### Initialisation error details\n";
        s << "| Expansion | Error |\n";
        s << "| === | ======== |\n";

        for (const auto& f : failed)
            s << "| " << f.first << " | " << f.second << " |\n";
    }

    return s;
}

void ExpansionHandlerPopup::initialise()
{
    // The 50 pixels are the strip that resized() gives to the refresh button. Without a handler
    // the text and size stay unset.
    markdownOffset = 50;

    if (auto* h = getHandler())
        setMarkdownText (createText (*h), 500, 50);
}

void ExpansionHandlerPopup::resized()
{
    ExpansionPopupBase::resized();
    // The button takes the left 180 pixels of the strip; after the inset of 10 it is 160 by 30.
    refreshButton.setBounds (getLocalBounds().removeFromTop (50).removeFromLeft (180).reduced (10));
}

//==============================================================================
ExpansionEditPopup::ExpansionEditPopup (MainController* mc) : ExpansionPopupBase (mc)
{
    panel.setLookAndFeel (&plaf);
    panel.setMessageWhenEmpty ("(nothing selected)");
    startListening();
}

ExpansionEditPopup::~ExpansionEditPopup()
{
    stopListening();
    // clear() deletes the property components, which also use plaf, while that object still
    // exists.
    panel.clear();
    panel.setLookAndFeel (nullptr);
}

juce::String ExpansionEditPopup::createContentText (Expansion& e)
{
    juce::String s;
    s << "### Expansion Content\n";
    s << "| Type | Items | Size |\n";
    s << "| ===== | == | == |\n";

    auto* pools = e.getPoolCollection();

    const FileHandlerBase::FolderType types[] = { FileHandlerBase::AdditionalSourceCode, FileHandlerBase::AudioFiles, FileHandlerBase::SampleMaps,
                                                  FileHandlerBase::Images, FileHandlerBase::MidiFiles };

    for (auto type : types)
    {
        std::pair<int, juce::int64> content;

        // Sample maps and MIDI files are counted through their pools, which may hold them as
        // stored data rather than loose files. The other types are counted as files in the
        // expansion's folder.
        if (type == FileHandlerBase::SampleMaps)
            content = expansionBarPoolContent (pools != nullptr ? pools->getSampleMapPool() : nullptr);
        else if (type == FileHandlerBase::MidiFiles)
            content = expansionBarPoolContent (pools != nullptr ? pools->getMidiFilePool() : nullptr);
        else
            content = expansionBarFilesOfType (e, type);

        // A megabyte is 1024 * 1024 bytes here: 1572864 bytes are shown as "1.5 MB".
        const double megaBytes = (double) content.second / 1024.0 / 1024.0;
        s << "| **" << FileHandlerBase::getFolderName (type).removeCharacters ("/") << "** | " << juce::String (content.first) << " | "
          << "`" << juce::String (megaBytes, 1) << " MB` |\n";
    }

    return s;
}

// Makes one text row per property of the info tree and then adds the content table below them.
// With no current expansion it returns early, leaving the popup empty and without a size.
void ExpansionEditPopup::initialise()
{
    auto* h = getHandler();
    auto* e = h != nullptr ? h->getCurrentExpansion() : nullptr;

    if (e == nullptr)
        return;

    setName ("Edit " + e->getProperty ("Name"));

    auto info = e->getInfoTree();
    juce::Array<juce::PropertyComponent*> properties;
    int height = 0;

    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto id = info.getPropertyName (i);
        // The editor is bound to the tree's own property, so an edit changes the info tree
        // directly and goes through the control undo manager. Text is limited to 100 characters on
        // one line.
        auto* p = new juce::TextPropertyComponent (info.getPropertyAsValue (id, getMainController()->getControlUndoManager()), id.toString(), 100, false);
        p->setLookAndFeel (&plaf);
        height += p->getPreferredHeight();
        properties.add (p);
    }

    // The panel takes ownership of the raw pointers in the array and deletes them in clear() or
    // its destructor.
    panel.addSection ({}, properties, true);
    addAndMakeVisible (panel);
    // The strip is as tall as all rows together: four rows of 25 pixels would put the text at 100.
    // It must be known before setMarkdownText() triggers resized(), which gives the panel this
    // height.
    markdownOffset = height;

    setMarkdownText (createContentText (*e), 350, markdownOffset);
}

void ExpansionEditPopup::paint (juce::Graphics& g)
{
    ExpansionPopupBase::paint (g);

    const auto top = getLocalBounds().removeFromTop (markdownOffset);
    const juce::String typeName = "File based";

    auto icon = factory.createPath (typeName);

    if (! icon.isEmpty())
    {
        // Subtracting 15 from the centre places the 30 by 30 box in the middle of the strip; the
        // proportions of the icon are kept.
        icon.scaleToFit ((float) top.getCentreX() - 15.0f, (float) top.getCentreY() - 15.0f, 30.0f, 30.0f, true);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.fillPath (icon);
    }

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (SharedFontSet::copyBoldFont());
    g.drawText (typeName, top, juce::Justification::centredBottom, true);
}

void ExpansionEditPopup::resized()
{
    ExpansionPopupBase::resized();
    panel.setBounds (getLocalBounds().removeFromTop (markdownOffset));
}

//==============================================================================
const juce::Identifier& ExpansionEditBar::getPanelId()
{
    static const juce::Identifier id ("ExpansionEditBar");
    return id;
}

ExpansionEditBar::ExpansionEditBar (FloatingTile* parent) : FloatingTileContent (parent)
{
    // The order must match ButtonIndex, since clicks and layout find the buttons by that index.
    // The first string is also the name used to look up the icon.
    const std::pair<const char*, const char*> specs[] = { { "New", "Create a new expansion pack folder" },
                                                          { "Edit", "Edit the current expansion" },
                                                          { "Rebuild", "Refresh the expansion pack data" } };

    for (const auto& s : specs)
    {
        auto* b = buttons.add (new TovelShapeButton (s.first, this, pathFactory, s.first));
        b->setTooltip (s.second);
    }

    expansionSelector.addListener (this);
    expansionSelector.setTextWhenNothingSelected ("Select Expansion");
    expansionSelector.setTextWhenNoChoicesAvailable ("No Expansions available");

    if (auto* services = InterfaceServices::findFor (getMainController()))
        expansionSelector.setLookAndFeel (services->getMainLookAndFeel());

    expansionSelector.setColour (0xff123532, juce::Colours::transparentBlack);
    expansionSelector.setColour (0xff123533, juce::Colour (0x66333333));
    expansionSelector.setColour (0xff123534, juce::Colour (0xfb111111));
    expansionSelector.setColour (0xff123535, juce::Colours::white.withAlpha (0.3f));
    expansionSelector.setColour (0xff123536, juce::Colours::white);
    addAndMakeVisible (expansionSelector);

    refreshExpansionList();

    if (auto* h = getHandler())
        h->addListener (this);

    for (auto* b : buttons)
        addAndMakeVisible (b);
}

ExpansionEditBar::~ExpansionEditBar()
{
    if (auto* h = getHandler())
        h->removeListener (this);

    // The look and feel is not owned by the selector, so the pointer is dropped before the
    // selector goes.
    expansionSelector.removeListener (this);
    expansionSelector.setLookAndFeel (nullptr);
}

ExpansionHandler* ExpansionEditBar::getHandler() const
{
    return expansionBarHandlerOf (getMainController());
}

// Clears without notification, so that rebuilding the list doesn't reach comboBoxChanged() and
// switch the expansion.
void ExpansionEditBar::refreshExpansionList()
{
    expansionSelector.clear (juce::dontSendNotification);
    expansionSelector.addItem ("No expansion", noExpansionId);

    // Ids start at 1 because a ComboBox reserves 0 for "nothing selected".
    if (auto* h = getHandler())
        for (int i = 0; i < h->getNumExpansions(); ++i)
            expansionSelector.addItem (h->getExpansion (i)->getName(), i + 1);
}

// The shown text is the key, not the item id; "No expansion" is translated to an empty name.
void ExpansionEditBar::comboBoxChanged (juce::ComboBox*)
{
    auto* h = getHandler();

    if (h == nullptr)
        return;

    const auto text = expansionSelector.getText();
    h->setCurrentExpansionByName (text == "No expansion" ? juce::String() : text);
}

void ExpansionEditBar::onExpansionLoaded (Expansion* e)
{
    // Sent without notification: otherwise showing the loaded expansion would call
    // comboBoxChanged() and ask the handler to load it again.
    expansionSelector.setText (e != nullptr ? e->getProperty ("Name") : juce::String ("No expansion"), juce::dontSendNotification);
}

void ExpansionEditBar::buttonClicked (juce::Button* b)
{
    auto* h = getHandler();

    if (h == nullptr)
        return;

    if (b == buttons[NewButton])
    {
        juce::Component::SafePointer<juce::Component> self (this);
        // An empty File means the user cancelled. The list is refreshed in both cases, as long as
        // the bar still exists.
        const auto folder = UserInteraction::getCurrent().chooseDirectory ("Create new Expansion", h->getExpansionFolder(), {});

        // The chooser's loop runs meanwhile: the bar may have gone (the handler stays).
        if (folder != juce::File())
            h->createNewExpansion (folder);

        if (self != nullptr)
            refreshExpansionList();
    }
    else if (b == buttons[EditButton])
    {
        auto popup = std::make_unique<ExpansionEditPopup> (getMainController());
        popup->initialise();
        showPopup (std::move (popup), *b);
    }
    else if (b == buttons[RebuildButton])
    {
        auto popup = std::make_unique<ExpansionHandlerPopup> (getMainController());
        popup->initialise();
        showPopup (std::move (popup), *b);
    }
}

// Ownership passes to the tile through release(). If the bar has no parent tile, the popup is
// deleted on return. It is placed 20 pixels below the button's top edge, relative to the bar.
void ExpansionEditBar::showPopup (std::unique_ptr<ExpansionPopupBase> popup, juce::Button& b)
{
    if (auto* tile = getParentShell())
        tile->showComponentAsRootPopup (popup.release(), this, b.getPosition().translated (0, 20));
}

void ExpansionEditBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
}

// Slices are cut from the outside in, so the order of the calls decides the positions. At 400 by
// 28, "New" spans x 3 to 31, "Edit" 369 to 397, "Rebuild" 341 to 369, and the selector fills 47 to
// 325.
void ExpansionEditBar::resized()
{
    auto area = getLocalBounds().reduced (3);
    const int h = getHeight();

    buttons[NewButton]->setBounds (area.removeFromLeft (h));
    area.removeFromLeft (15);
    buttons[EditButton]->setBounds (area.removeFromRight (h));
    buttons[RebuildButton]->setBounds (area.removeFromRight (h));
    area.removeFromRight (15);
    expansionSelector.setBounds (area.reduced (1));
}

} // namespace tovel
