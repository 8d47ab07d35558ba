/*
 * Builds and feeds the documentation browser of a floating tile. The constructor sets fallback
 * colours; the browser itself is made in fromDynamicObject, since its parts, fonts and first page
 * come from the properties read there. That step finds or installs the documentation holder on the
 * main controller, hands it to the browser and then opens the start page. Until it has run, layout
 * and visibility callbacks return early, so it calls both of them itself at its end.
 */
#include "markdown/MarkdownPreviewPanel.h"

#include "core/controller/MainController.h"
#include "markdown/ProjectDocDatabaseHolder.h"
#include "ui/tiles/FloatingTile.h"

namespace tovel
{

const juce::Identifier& MarkdownPreviewPanel::getPanelId()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid for callers that hold on to it.
    static const juce::Identifier id ("MarkdownPanel");
    return id;
}

void MarkdownPreviewPanel::install()
{
    FloatingTileContent::Factory::setDocumentationPanelCreateFunction ([] (FloatingTile* parent) -> FloatingTileContent* { return new MarkdownPreviewPanel (parent); });
}

MarkdownPreviewPanel::MarkdownPreviewPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    auto& colours = getColourHolder();
    // Fully transparent: with this default, the fill in paint() leaves whatever lies behind the
    // panel visible.
    colours.setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0x00000000));
    colours.setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xffffffff));
    colours.setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff90ffb1));
    colours.setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xff708090));
    colours.setDefaultPanelColour (ColourHolder::itemColour3, juce::Colour (0xff222222));
}

MarkdownPreviewPanel::~MarkdownPreviewPanel()
{
    // The browser is a child component of this panel, so it is deleted here while the panel is
    // still a complete component with its other members alive.
    preview.reset();
}

// Maps the panel's own indices to names by offset from ShowToc; lower indices belong to the base
// class. The array must keep the order of SpecialPanelIds: StartURL is ShowToc + 5 and so reads
// ids[5]. A new enum entry needs its name at the same place, or the lookup runs past the array.
juce::Identifier MarkdownPreviewPanel::getDefaultablePropertyId (int index) const
{
    static const juce::Identifier ids[] = { "ShowToc", "ShowSearch", "ShowBack", "BoldFontName", "FixTocWidth", "StartURL", "ServerUpdateURL" };

    if (index >= ShowToc && index < numSpecialPanelIds)
        return ids[index - ShowToc];

    return FloatingTileContent::getDefaultablePropertyId (index);
}

// These values are also what toDynamicObject passes along for comparison, so changing one here
// affects how panels are saved as well as how they start.
juce::var MarkdownPreviewPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ShowToc:
        case ShowSearch:
        case ShowBack: return true;
        case BoldFontName:
        case ServerUpdateURL: return juce::String();
        case FixTocWidth: return -1;
        case StartURL: return "/";
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var MarkdownPreviewPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyIfChanged (object, ShowBack, showBack, getDefaultProperty (ShowBack));
    storePropertyIfChanged (object, ShowSearch, showSearch, getDefaultProperty (ShowSearch));
    storePropertyIfChanged (object, ShowToc, showToc, getDefaultProperty (ShowToc));
    storePropertyIfChanged (object, BoldFontName, boldFontName, getDefaultProperty (BoldFontName));
    storePropertyIfChanged (object, FixTocWidth, fixTocWidth, getDefaultProperty (FixTocWidth));
    storePropertyIfChanged (object, StartURL, startURL, getDefaultProperty (StartURL));
    storePropertyIfChanged (object, ServerUpdateURL, serverUpdateURL, getDefaultProperty (ServerUpdateURL));
    return object;
}

// Works on its arguments alone, so it can be called without a panel. Search alone gives
// EditButtons, TopbarShown and SearchBar; the table of contents alone gives no top bar bit.
int MarkdownPreviewPanel::createViewOptions (bool withSearch, bool withBack, bool withToc)
{
    // The parts share the top-bar bit: they are combined bit by bit, so two of them never carry
    // into a bit no part names.
    int o = MarkdownPreview::EditButtons;

    if (withSearch)
        o |= MarkdownPreview::TopbarShown | MarkdownPreview::SearchBar;

    if (withBack)
        o |= MarkdownPreview::TopbarShown | MarkdownPreview::BackForward;

    if (withToc)
        o |= MarkdownPreview::TableOfContents;

    return o;
}

// May be called repeatedly. The first half refreshes the stored properties and the style on each
// call; the second half builds the browser and runs to its end once.
void MarkdownPreviewPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    serverUpdateURL = readPropertyOrDefault (object, ServerUpdateURL).toString();
    showSearch = (bool) readPropertyOrDefault (object, ShowSearch);
    showBack = (bool) readPropertyOrDefault (object, ShowBack);
    showToc = (bool) readPropertyOrDefault (object, ShowToc);
    startURL = readPropertyOrDefault (object, StartURL).toString();
    boldFontName = readPropertyOrDefault (object, BoldFontName).toString();

    styleData.f = getFont();
    // The size follows the height of the font just fetched, and the bold font below is created
    // with it, so this has to come first.
    styleData.fontSize = styleData.f.getHeight();

    if (boldFontName.isNotEmpty())
    {
        styleData.useSpecifiedBoldFont = true;

        // The controller resolves the name if there is one; otherwise the name is taken as a
        // typeface name by juce::Font.
        if (auto* mc = getMainController())
            styleData.boldFont = mc->getFontFromString (boldFontName, styleData.fontSize);
        else
            styleData.boldFont = juce::Font (boldFontName, styleData.fontSize, juce::Font::plain);
    }

    styleData.backgroundColour = getStyleColour (ColourHolder::bgColour);
    styleData.textColour = getStyleColour (ColourHolder::textColour);
    styleData.headlineColour = getStyleColour (ColourHolder::itemColour1);
    styleData.linkColour = getStyleColour (ColourHolder::itemColour2);

    fixTocWidth = readIntPropertyOrDefault (object, FixTocWidth);

    // With a browser in place, new values stay in the members and are not pushed into it. The
    // server URL is the exception in effect, as visibilityChanged reads it again at each showing.
    if (preview != nullptr)
        return;

    auto* mc = getMainController();

    // Without a controller there is no documentation to show. The preview stays null, so a later
    // call gets another chance to build it.
    if (mc == nullptr)
        return;

    // Null in two cases: no documentation service exists, or its holder is of another type. Both
    // lead to installing a new holder below.
    auto* holder = mc->getDocumentationService() != nullptr ? dynamic_cast<ProjectDocDatabaseHolder*> (&mc->getDocumentationService()->getDocumentationHolder()) : nullptr;

    if (holder == nullptr)
    {
        // Ownership moves to the controller with the unique_ptr; the panel keeps a plain pointer
        // for the rest of this call. Panels created later can find this holder through the
        // service.
        holder = &mc->installService (std::make_unique<ProjectDocDatabaseHolder> (mc));

        // Set before the database is built, so that the first build already runs with cached data
        // in force.
        if (! holder->getForceCachedDataUse())
            holder->setForceCachedDataUse (true);

        holder->rebuildDatabase();
    }

    preview = std::make_unique<MarkdownPreview> (*holder);
    addAndMakeVisible (*preview);

    // Kept in a member as well, so getOptions() reports what the browser was given.
    options = createViewOptions (showSearch, showBack, showToc);
    preview->viewOptions = options;

    auto& toc = preview->getToc();
    toc.fixWidth = fixTocWidth;
    toc.backgroundColour = getStyleColour (ColourHolder::itemColour3).getARGB();
    toc.getTree().setColour (juce::TreeView::backgroundColourId, getStyleColour (ColourHolder::itemColour3));

    auto& renderer = preview->getRenderer();
    renderer.setCreateFooter (holder->getDatabase().createFooter);
    renderer.setStyleData (styleData);
    // The page component has its own style data next to the renderer's, and the search popup takes
    // its label font from there, so both have to be set.
    preview->getInternalComponent().styleData = styleData;

    // Also reached when the holder existed before this panel. It runs with the browser already
    // constructed on the holder and before the link below is looked up.
    holder->rebuildDatabase();

    renderer.gotoLink (MarkdownLink (holder->getDatabaseRootDirectory(), startURL));

    // If the panel was shown or sized before the browser existed, those callbacks returned without
    // effect; these two calls make up for that.
    visibilityChanged();
    resized();
}

void MarkdownPreviewPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void MarkdownPreviewPanel::resized()
{
    if (preview == nullptr)
        return;

    auto area = getLocalBounds();

    // Inside a tile the browser gets the tile's content bounds; without one it fills the panel.
    if (auto* tile = getParentShell())
        area = tile->getContentBounds();

    preview->setBounds (area);
}

void MarkdownPreviewPanel::visibilityChanged()
{
    if (preview == nullptr || ! isVisible())
        return;

    // The toolkit's test takes a word of up to three letters without any dot ("5", "abc") for a
    // top-level domain, and a bare scheme for an address: an address also needs a host, one
    // with a dot unless a scheme is given.
    const auto host = juce::URL (serverUpdateURL).getDomain();
    // A scheme followed by a host without a dot, such as a local machine name, is accepted; "abc"
    // fails for lack of both. The empty default fails too, so no server is set unless one was
    // configured.
    const bool isAddress = juce::URL::isProbablyAWebsiteURL (serverUpdateURL) && host.isNotEmpty() && (serverUpdateURL.contains ("://") || host.containsChar ('.'));

    if (auto* holder = dynamic_cast<ProjectDocDatabaseHolder*> (&preview->getHolder()))
        if (isAddress)
            holder->setProjectURL (juce::URL (serverUpdateURL));
}

} // namespace tovel
