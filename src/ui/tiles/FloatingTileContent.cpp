#include "ui/tiles/FloatingTileContent.h"

#include "core/controller/MainController.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
const juce::Identifier& panelPropertyId (int index)
{
    static const juce::Identifier ids[] = { "Type", "Title", "StyleData", "ColourData", "LayoutData", "Font", "FontSize" };
    return ids[index];
}

const juce::Identifier& colourPropertyId (int index)
{
    static const juce::Identifier ids[] = { "bgColour", "textColour", "itemColour1", "itemColour2", "itemColour3" };
    return ids[index];
}

const juce::String defaultFontName ("Oxygen Bold");
constexpr double defaultFontSize = 14.0;
} // namespace

FloatingTileContent::FloatingTileContent (FloatingTile* parent)
    : colourHolder (std::make_unique<ColourHolder>()),
      styleData (new juce::DynamicObject()),
      parentTile (parent)
{
}

FloatingTileContent::~FloatingTileContent() = default;

int FloatingTileContent::getNumDefaultableProperties() const
{
    return numPropertyIds;
}

juce::Identifier FloatingTileContent::getDefaultablePropertyId (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numPropertyIds) ? panelPropertyId (index) : juce::Identifier();
}

juce::var FloatingTileContent::getDefaultProperty (int index) const
{
    switch (index)
    {
        case Title: return juce::String();
        case StyleData: return juce::var (new juce::DynamicObject());
        case ColourData: return colourHolder->toDynamicObject();
        case Font: return defaultFontName;
        case FontSize: return defaultFontSize;
        case Type:
        case LayoutData:
        default: return {};
    }
}

juce::var FloatingTileContent::toDynamicObject() const
{
    juce::var object (new juce::DynamicObject());

    storePropertyIfChanged (object, Type, getPanelTypeId().toString(), {});
    storePropertyIfChanged (object, Title, title, juce::String());
    storePropertyIfChanged (object, StyleData, styleData, {});
    storePropertyIfChanged (object, Font, fontName, {});
    storePropertyIfChanged (object, FontSize, fontSize, {});

    if (auto* tile = getParentShell())
        storePropertyIfChanged (object, LayoutData, tile->getLayoutData().toDynamicObject(), {});

    storePropertyIfChanged (object, ColourData, colourHolder->toDynamicObject(), {});
    return object;
}

void FloatingTileContent::fromDynamicObject (const juce::var& data)
{
    title = readPropertyOrDefault (data, Title).toString();

    // Panels write their settings into this object, so a value that is no object would leave
    // them nothing to write into: it reads as an empty one.
    styleData = readPropertyOrDefault (data, StyleData);

    if (! styleData.isObject())
        styleData = juce::var (new juce::DynamicObject());

    fontName = readPropertyOrDefault (data, Font).toString();
    fontSize = (double) readPropertyOrDefault (data, FontSize);
    colourHolder->fromDynamicObject (readPropertyOrDefault (data, ColourData));

    if (auto* tile = getParentShell())
    {
        const auto layout = readPropertyOrDefault (data, LayoutData);

        // Without an object of its own the tile gets a fresh one, so fold and size changes have
        // somewhere to go and are written out.
        if (layout.getDynamicObject() != nullptr)
            tile->getLayoutData().fromDynamicObject (layout);
        else
            tile->getLayoutData().reset();
    }
}

juce::String FloatingTileContent::getTitleToShow() const
{
    if (runtimeTitle.isNotEmpty())
        return runtimeTitle;

    if (title.isNotEmpty())
        return title;

    return getDefaultTitle();
}

int FloatingTileContent::getFixedSizeForOrientation() const
{
    if (auto* tile = getParentShell())
    {
        switch (tile->getParentContainerType())
        {
            case 1: return getPanelFixedWidth();
            case 2: return getPanelFixedHeight();
            default: break;
        }
    }

    return 0;
}

MainController* FloatingTileContent::getMainController() const
{
    auto* tile = getParentShell();
    return tile != nullptr ? tile->getMainController() : nullptr;
}

FloatingTile* FloatingTileContent::getParentShell() const
{
    return static_cast<FloatingTile*> (parentTile.getComponent());
}

juce::Font FloatingTileContent::getFont() const
{
    if (fontName.isEmpty())
        return SharedFontSet::copyBoldFont();

    if (auto* mc = getMainController())
        return mc->getFontFromString (fontName, (float) fontSize);

    return juce::Font (fontName, (float) fontSize, juce::Font::plain);
}

juce::Colour FloatingTileContent::getStyleColour (int colourId) const
{
    return colourHolder->getColour (colourId);
}

//==============================================================================
FloatingTileContent::ColourHolder::ColourHolder()
{
    for (int i = 0; i < numColourIds; ++i)
        colours[i] = defaultColours[i] = 0xffffc0cb;

    colours[itemColour3] = defaultColours[itemColour3] = 0x99ffffff;
}

juce::Identifier FloatingTileContent::ColourHolder::getDefaultablePropertyId (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numColourIds) ? colourPropertyId (index) : juce::Identifier();
}

juce::var FloatingTileContent::ColourHolder::getDefaultProperty (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numColourIds) ? juce::var (toText (juce::Colour (defaultColours[index]))) : juce::var();
}

juce::var FloatingTileContent::ColourHolder::toDynamicObject() const
{
    juce::var object (new juce::DynamicObject());

    for (int i = 0; i < numColourIds; ++i)
        if (colours[i] != defaultColours[i])
            object.getDynamicObject()->setProperty (colourPropertyId (i), toText (juce::Colour (colours[i])));

    return object;
}

void FloatingTileContent::ColourHolder::fromDynamicObject (const juce::var& object)
{
    for (int i = 0; i < numColourIds; ++i)
        if (auto c = fromVar (readPropertyOrDefault (object, i)))
            colours[i] = c->getARGB();
}

juce::Colour FloatingTileContent::ColourHolder::getColour (int id) const
{
    return juce::isPositiveAndBelow (id, (int) numColourIds) ? juce::Colour (colours[id]) : juce::Colour();
}

void FloatingTileContent::ColourHolder::setColour (int id, juce::Colour c)
{
    if (juce::isPositiveAndBelow (id, (int) numColourIds))
        colours[id] = c.getARGB();
}

void FloatingTileContent::ColourHolder::setDefaultPanelColour (int id, juce::Colour c)
{
    if (juce::isPositiveAndBelow (id, (int) numColourIds))
        colours[id] = defaultColours[id] = c.getARGB();
}

juce::String FloatingTileContent::ColourHolder::toText (juce::Colour c)
{
    const auto hex = juce::String::toHexString ((juce::int64) c.getARGB());

    // The reader takes a text without any letter for decimal, so such a form of ten or more
    // gets the prefix it reads as hexadecimal.
    if (c.getARGB() >= 10 && ! hex.containsAnyOf ("abcdef"))
        return "0x" + hex;

    return hex;
}

std::optional<juce::Colour> FloatingTileContent::ColourHolder::fromVar (const juce::var& v)
{
    if (v.isString())
    {
        const auto text = v.toString();

        if (text.containsAnyOf ("ABCDEFabcdefx"))
            return juce::Colour ((juce::uint32) text.getHexValue64());

        return juce::Colour ((juce::uint32) text.getLargeIntValue());
    }

    if (v.isInt() || v.isInt64())
        return juce::Colour ((juce::uint32) (juce::int64) v);

    return std::nullopt;
}

//==============================================================================
const juce::Identifier& EmptyComponent::getPanelId()
{
    static const juce::Identifier id ("Empty");
    return id;
}

EmptyComponent::EmptyComponent (FloatingTile* parent)
    : FloatingTileContent (parent),
      colour ((juce::uint32) juce::Random().nextInt())
{
    setTooltip ("Right click to create a Panel");
    setInterceptsMouseClicks (false, false);
}

void EmptyComponent::paint (juce::Graphics& g)
{
    g.fillAll (colour.withAlpha (0.1f));
}

} // namespace tovel
