#pragma once

#include "ui/tiles/ObjectWithDefaultProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovel
{

class FloatingTile;
class MainController;

/** The base of every panel a floating tile can hold. Its seven properties ("Type", "Title",
    "StyleData", "ColourData", "LayoutData", "Font", "FontSize") are the first of every panel's
    JSON object; subclasses append theirs after index 6. The style data and the layout object are
    shared with the JSON they were read from, not copied.

    A panel is created by its tile's factory with the tile as parent and deleted by that tile.
    [message thread]
*/
class FloatingTileContent : public ObjectWithDefaultProperties
{
public:
    enum PanelPropertyId
    {
        Type = 0,
        Title,
        StyleData,
        ColourData,
        LayoutData,
        Font,
        FontSize,
        numPropertyIds
    };

    class ColourHolder;
    class Factory;

    explicit FloatingTileContent (FloatingTile* parent);
    ~FloatingTileContent() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override;
    juce::Identifier getDefaultablePropertyId (int index) const override;

    /** The panel type id as text, unless a panel names itself. */
    virtual juce::String getDefaultTitle() const { return getPanelTypeId().toString(); }

    /** The id the panel class is registered under. */
    virtual juce::Identifier getPanelTypeId() const = 0;

    virtual bool wantsTitleBar() const { return true; }

    /** Called on every panel of a container whenever the container's tiles change. */
    virtual void parentContainerChanged() {}

    /** 0: no fixed size. */
    virtual int getPanelFixedWidth() const { return 0; }
    virtual int getPanelFixedHeight() const { return 0; }

    /** The run-time title when set, else "Title" when set, else the default title. */
    juce::String getTitleToShow() const;

    /** The fixed width beside siblings, the fixed height in a stack, else 0. */
    int getFixedSizeForOrientation() const;

    /** The parent tile's main controller (null without one). */
    MainController* getMainController() const;

    /** The tile holding this panel (null once it is gone). */
    FloatingTile* getParentShell() const;

    /** The font named by "Font" at the height "FontSize" (the main controller's font lookup), or
        the shared bold font when "Font" is empty. */
    juce::Font getFont() const;

    juce::String getCustomTitle() const { return title; }
    void setCustomTitle (const juce::String& newTitle) { title = newTitle; }

    juce::var getStyleData() const { return styleData; }

    ColourHolder& getColourHolder() noexcept { return *colourHolder; }
    const ColourHolder& getColourHolder() const noexcept { return *colourHolder; }

    /** The current colour of one of the five colour ids (see ColourHolder). */
    juce::Colour getStyleColour (int colourId) const;

protected:
    /** Set by panels at run time; takes precedence over "Title" (a connected module's name). */
    juce::String runtimeTitle;

private:
    std::unique_ptr<ColourHolder> colourHolder;
    juce::String fontName;
    // Kept as read: a float would turn sizes beyond its range into infinities, which JSON writes
    // as null, and round others.
    double fontSize = 14.0;
    juce::var styleData;
    juce::Component::SafePointer<juce::Component> parentTile;
    juce::String title;
};

//==============================================================================
/** The five panel colours with their defaults, written as hexadecimal ARGB text and only when
    they differ from the default. */
class FloatingTileContent::ColourHolder : public ObjectWithDefaultProperties
{
public:
    enum ColourId
    {
        bgColour = 0,
        textColour,
        itemColour1,
        itemColour2,
        itemColour3,
        numColourIds
    };

    ColourHolder();

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numColourIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    juce::Colour getColour (int id) const;
    void setColour (int id, juce::Colour c);

    /** Sets the current colour and the default together (panels call it in their constructor). */
    void setDefaultPanelColour (int id, juce::Colour c);

    /** Lowercase hexadecimal ARGB without leading zeros (0 gives "0"), prefixed "0x" only when
        it has no letter and would otherwise read back as a different decimal number. */
    static juce::String toText (juce::Colour c);

    /** A colour from a text (hexadecimal when it holds any of "ABCDEFabcdefx", every hex digit
        counting; else decimal) or an integer (low 32 bits); anything else gives nothing. */
    static std::optional<juce::Colour> fromVar (const juce::var& v);

private:
    juce::uint32 colours[numColourIds];
    juce::uint32 defaultColours[numColourIds];
};

//==============================================================================
/** Maps panel type ids to create functions, with a menu index number per type that selects the
    type's icon. Every tile owns one, filled in its constructor. [message thread] */
class FloatingTileContent::Factory
{
public:
    using CreateFunction = std::function<FloatingTileContent*(FloatingTile*)>;

    /** Appends a type. */
    void registerType (const juce::Identifier& id, int menuIndex, CreateFunction f);

    template <class ContentType>
    void registerType (int menuIndex)
    {
        registerType (ContentType::getPanelId(), menuIndex, [] (FloatingTile* parent) -> FloatingTileContent* { return new ContentType (parent); });
    }

    /** Appends the front-end panel types ("Empty" to "MarkdownPanel"). */
    void registerFrontendPanelTypes();

    /** A new panel of the type, owned by the caller; an unregistered id gives the first
        registered type (the spacer). Never null. */
    FloatingTileContent* createFromId (const juce::Identifier& id, FloatingTile* parent) const;

    /** The menu index number of a type; 0 when it is not registered. */
    int getMenuIndex (const juce::Identifier& id) const;

    /** The registered type ids in registration order. */
    const juce::Array<juce::Identifier>& getIdList() const noexcept { return ids; }

    /** The vector icon of a menu index number; empty for numbers without one. */
    static juce::Path getIconPath (int menuIndex);

    /** The icon of a menu index number as a drawable for a popup menu entry; null for numbers
        without one (the entry shows no icon). */
    static std::unique_ptr<juce::DrawablePath> getIcon (int menuIndex);

    /** Appends a type whose panel is not built yet: a stand-in that keeps the JSON it read. */
    void registerStandIn (const juce::Identifier& id, int menuIndex);

    /** Sets the create function of the documentation panel ("MarkdownPanel"), which lives in a
        layer above the tiles; until one is set (null: none) the type is a stand-in. */
    static void setDocumentationPanelCreateFunction (CreateFunction f);

private:
    juce::Array<juce::Identifier> ids;
    juce::Array<int> menuIndexes;
    std::vector<CreateFunction> createFunctions;
};

//==============================================================================
/** The panel of an empty tile: a faint random colour and a hint; clicks reach the tile. */
class EmptyComponent : public juce::Component,
                       public FloatingTileContent,
                       public juce::SettableTooltipClient
{
public:
    static const juce::Identifier& getPanelId();

    explicit EmptyComponent (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    void paint (juce::Graphics& g) override;

private:
    juce::Colour colour;
};

} // namespace tovel
