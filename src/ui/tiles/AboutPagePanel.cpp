/*
 * Turns the panel's properties into one attributed string and an optional picture, and afterwards
 * only draws those two. The constructor and fromDynamicObject both go through rebuildText, which
 * reads the property members, the panel's font and its style colours; paint and getTextArea do no
 * building of their own. Font and colours are baked into the string, so a change to any of them
 * shows only after another rebuildText.
 */
#include "ui/tiles/AboutPagePanel.h"

#include "core/controller/MainController.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolHelpers.h"

namespace tovel
{

const juce::Identifier& AboutPagePanel::getPanelId()
{
    static const juce::Identifier id ("AboutPagePanel");
    return id;
}

AboutPagePanel::AboutPagePanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black);
    getColourHolder().setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour1, juce::Colours::white);
    // Reads the colours set above, so it has to come after them. With the member initialisers it
    // yields name, versions and build date, without a picture.
    rebuildText();
}

juce::Identifier AboutPagePanel::getDefaultablePropertyId (int index) const
{
    static const juce::Identifier ids[] = { "ShowProductName", "UseCustomImage", "CopyrightNotice", "ShowVersion", "BuildDate", "WebsiteURL" };

    if (index >= ShowProductName && index < numSpecialPanelIds)
        return ids[index - ShowProductName];

    return FloatingTileContent::getDefaultablePropertyId (index);
}

// The values have to agree with the member initialisers in the header: the constructor builds its
// first text from those, while toDynamicObject passes these on as the defaults to compare with.
juce::var AboutPagePanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ShowProductName:
        case ShowVersion:
        case BuildDate: return true;
        case UseCustomImage: return false;
        case CopyrightNotice:
        case WebsiteURL: return juce::String();
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var AboutPagePanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyIfChanged (object, ShowProductName, showProductName, getDefaultProperty (ShowProductName));
    storePropertyIfChanged (object, UseCustomImage, useCustomImage, getDefaultProperty (UseCustomImage));
    storePropertyIfChanged (object, CopyrightNotice, copyrightText, getDefaultProperty (CopyrightNotice));
    storePropertyIfChanged (object, ShowVersion, showVersion, getDefaultProperty (ShowVersion));
    storePropertyIfChanged (object, BuildDate, showBuildDate, getDefaultProperty (BuildDate));
    storePropertyIfChanged (object, WebsiteURL, websiteText, getDefaultProperty (WebsiteURL));
    return object;
}

void AboutPagePanel::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);

    showProductName = (bool) readPropertyOrDefault (data, ShowProductName);
    useCustomImage = (bool) readPropertyOrDefault (data, UseCustomImage);
    copyrightText = readPropertyOrDefault (data, CopyrightNotice).toString();
    showVersion = (bool) readPropertyOrDefault (data, ShowVersion);
    showBuildDate = (bool) readPropertyOrDefault (data, BuildDate);
    websiteText = readPropertyOrDefault (data, WebsiteURL).toString();

    // A repaint alone would draw the old string, because paint never looks at the property members
    // for the text.
    rebuildText();
    repaint();
}

juce::String AboutPagePanel::formatBuildDate (const juce::String& compilerDate)
{
    // The compiler writes "Mmm dd yyyy", the day padded with a blank.
    auto parts = juce::StringArray::fromTokens (compilerDate, " ", "");
    // A one-digit day leaves two blanks in a row and so an empty token: "Jan", "", "5", "yyyy".
    // Dropping it gives the three parts expected below and the result "5 Jan yyyy". Text of any
    // other shape is returned unchanged.
    parts.removeEmptyStrings();

    if (parts.size() != 3)
        return compilerDate;

    return juce::String (parts[1].getIntValue()) + " " + parts[0] + " " + parts[2];
}

void AboutPagePanel::rebuildText()
{
    static const juce::String lineBreak ("\r\n");

    // Both results are reset first: append adds to what is there, and a picture that is switched
    // off or fails to load must not leave the previous one on show.
    aboutText.clear();
    aboutImage = {};

    auto* mc = getMainController();

    // Without the resources' services there is no image pool.
    if (useCustomImage && mc != nullptr && mc->getFrontendHandler() != nullptr)
    {
        const PoolHelpers::Reference ref (mc, "{PROJECT_FOLDER}about.png", FileHandlerBase::Images);
        const auto pooled = mc->getExpansionHandler().loadImageReference (ref, LoadWeak);

        // Copying a juce::Image shares its pixels, so aboutImage holds on to them after pooled
        // goes out of scope. On null it stays invalid and paint skips it.
        if (auto* image = pooled.getData())
            aboutImage = *image;
    }

    const auto font = getFont();
    const auto textColour = getStyleColour (ColourHolder::textColour);

    if (showProductName)
        aboutText.append (FrontendHandler::getProductName() + lineBreak + lineBreak, font.withHeight (18.0f), getStyleColour (ColourHolder::itemColour1));

    if (showVersion)
        aboutText.append ("Version: " + juce::String (instrumentVersion) + lineBreak + lineBreak, font, textColour);

    aboutText.append (lineBreak + "Built with TOVEL Version " + juce::String (engineVersion) + lineBreak, font, textColour);

    // __DATE__ is the day this source file was compiled, which an incremental build can leave
    // older than the rest of the program.
    if (showBuildDate)
        aboutText.append ("Build Time: " + formatBuildDate (__DATE__) + lineBreak + lineBreak, font, textColour);

    if (copyrightText.isNotEmpty())
        aboutText.append (copyrightText + lineBreak + lineBreak, font, textColour);

    if (websiteText.isNotEmpty())
        aboutText.append (websiteText + lineBreak, font, textColour);
}

juce::Rectangle<float> AboutPagePanel::getTextArea() const
{
    // With a picture, a 400 by 300 panel gives the strip from y = 150 down, inset to x 10, y 160,
    // 380 by 130. A panel lower than 150 px gives up its whole height before the inset.
    auto area = getLocalBounds().toFloat();

    // The layout reserves the picture's place whether or not the picture loaded.
    if (useCustomImage)
        return area.removeFromBottom (150.0f).reduced (10.0f);

    return area;
}

void AboutPagePanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));

    // The picture is fitted to the whole panel with its proportions kept, not just to the space
    // above the text strip, so the text is drawn after it to stay on top.
    if (useCustomImage && aboutImage.isValid())
        g.drawImage (aboutImage, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);

    aboutText.draw (g, getTextArea());
}

} // namespace tovel
