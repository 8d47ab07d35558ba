/*
 * Hosts a preset browser and translates layout properties into its options. The options member is
 * the panel's own store: reading a layout fills it, writing a layout reads it back, and the
 * browser receives it whole after a read and after a resize. Because of that store, a panel with
 * no main controller, and so no browser, still reads and writes its properties.
 */
#include "ui/tiles/PresetBrowserPanel.h"

#include "core/controller/MainController.h"
#include "ui/widgets/AlertWindowLookAndFeel.h"

namespace tovel
{

namespace
{
juce::Array<juce::var> defaultRatios()
{
    return { 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0 };
}
} // namespace

const juce::Identifier& PresetBrowserPanel::getPanelId()
{
    static const juce::Identifier id ("PresetBrowser");
    return id;
}

// The column count and ratios set here must stay equal to what getDefaultProperty returns. The
// default colours are registered before the early return, so a panel without a controller has them
// too.
PresetBrowserPanel::PresetBrowserPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    options.numColumns = 3;
    options.columnWidthRatios = defaultRatios();
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black.withAlpha (0.97f));
    getColourHolder().setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff90ffb1));

    auto* mc = getMainController();

    // The browser lists and loads through an engine: a layout read without one keeps only its
    // properties.
    if (mc == nullptr)
        return;

    browser = std::make_unique<PresetBrowser> (mc);
    addAndMakeVisible (*browser);

    // Checked once, at construction. Without a script look and feel the browser keeps the one it
    // inherits, and scriptedLookAndFeel stays null.
    if (mc->getCurrentScriptLookAndFeelObject() != nullptr)
    {
        scriptedLookAndFeel = createAlertLookAndFeel (mc);
        browser->setLookAndFeel (scriptedLookAndFeel.get());
    }
}

// The browser goes first because it uses the look and feel. Left to the members' reverse order of
// declaration, the look and feel would be deleted while the browser still pointed to it.
PresetBrowserPanel::~PresetBrowserPanel()
{
    browser = nullptr;
    scriptedLookAndFeel = nullptr;
}

juce::Identifier PresetBrowserPanel::getDefaultablePropertyId (int index) const
{
    // Must keep the order of SpecialPanelIds, since the lookup uses the distance from
    // ShowFolderButton: NumColumns lies 6 after it and picks ids[6], "NumColumns". A new property
    // needs its place in both.
    static const juce::Identifier ids[] = { "ShowFolderButton", "ShowSaveButton", "ShowNotes", "ShowEditButtons",
                                            "ShowFavoriteIcon", "ShowExpansionsAsColumn", "NumColumns", "ColumnWidthRatio" };

    if (index >= ShowFolderButton && index < numSpecialPanelIds)
        return ids[index - ShowFolderButton];

    return FloatingTileContent::getDefaultablePropertyId (index);
}

juce::var PresetBrowserPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ShowFolderButton:
        case ShowSaveButton:
        case ShowNotes:
        case ShowEditButtons:
        case ShowFavoriteIcon: return true;
        case ShowExpansionsAsColumn: return false;
        case NumColumns: return 3;
        case ColumnWidthRatio: return defaultRatios();
        default:
            // Base ids are answered by the base; numSpecialPanelIds and anything above it gives a
            // void value.
            if (index < FloatingTileContent::numPropertyIds)
                return FloatingTileContent::getDefaultProperty (index);

            return {};
    }
}

juce::var PresetBrowserPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyIfChanged (object, ShowSaveButton, options.showSaveButtons, {});
    storePropertyIfChanged (object, ShowExpansionsAsColumn, options.showExpansions, {});
    storePropertyIfChanged (object, ShowFolderButton, options.showFolderButton, {});
    storePropertyIfChanged (object, ShowNotes, options.showNotesLabel, {});
    storePropertyIfChanged (object, ShowEditButtons, options.showEditButtons, {});
    storePropertyIfChanged (object, ShowFavoriteIcon, options.showFavoriteIcons, {});
    storePropertyIfChanged (object, NumColumns, options.numColumns, {});
    storePropertyIfChanged (object, ColumnWidthRatio, options.columnWidthRatios, {});
    return object;
}

void PresetBrowserPanel::fromDynamicObject (const juce::var& data)
{
    // The base reads its part first, as the colours and the font below are then asked from it.
    FloatingTileContent::fromDynamicObject (data);

    options.showSaveButtons = (bool) readPropertyOrDefault (data, ShowSaveButton);
    options.showFolderButton = (bool) readPropertyOrDefault (data, ShowFolderButton);
    options.showNotesLabel = (bool) readPropertyOrDefault (data, ShowNotes);
    options.showEditButtons = (bool) readPropertyOrDefault (data, ShowEditButtons);
    options.showExpansions = (bool) readPropertyOrDefault (data, ShowExpansionsAsColumn);
    options.numColumns = readIntPropertyOrDefault (data, NumColumns);

    // Only an array replaces the ratios.
    const auto ratios = readPropertyOrDefault (data, ColumnWidthRatio);

    if (auto* a = ratios.getArray())
        options.columnWidthRatios = *a;

    options.showFavoriteIcons = (bool) readPropertyOrDefault (data, ShowFavoriteIcon);
    options.highlightColour = getStyleColour (ColourHolder::itemColour1);
    options.backgroundColour = getStyleColour (ColourHolder::bgColour);
    options.textColour = getStyleColour (ColourHolder::textColour);
    options.font = getFont();

    if (browser != nullptr)
        browser->setOptions (options);
}

void PresetBrowserPanel::resized()
{
    if (browser == nullptr)
        return;

    browser->setBounds (getLocalBounds());
    // The constructor passes no options to the browser, so a panel that is sized before it reads a
    // layout hands over its defaults here.
    browser->setOptions (options);
}

} // namespace tovel
