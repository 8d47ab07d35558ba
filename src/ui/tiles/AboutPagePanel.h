#pragma once

#include "ui/tiles/FloatingTileContent.h"

namespace tovel
{

/** "AboutPagePanel": product name, versions, build date, copyright and website as one block
    of text, optionally under the project's "about.png". [message thread] */
class AboutPagePanel : public FloatingTileContent,
                       public juce::Component
{
public:
    enum SpecialPanelIds
    {
        ShowProductName = FloatingTileContent::numPropertyIds,
        UseCustomImage,
        CopyrightNotice,
        ShowVersion,
        BuildDate,
        WebsiteURL,
        numSpecialPanelIds
    };

    static constexpr const char* instrumentVersion = "1.5.0";
    static constexpr const char* engineVersion = "2.0.0";

    static const juce::Identifier& getPanelId();

    explicit AboutPagePanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void paint (juce::Graphics& g) override;

    const juce::AttributedString& getAboutText() const noexcept { return aboutText; }
    bool hasImage() const noexcept { return aboutImage.isValid(); }

    /** Where the text goes: the whole panel, or the bottom 150 px (inset by 10) under a picture. */
    juce::Rectangle<float> getTextArea() const;

    /** "28 Dec 2026" from the compiler's date text ("Dec 28 2026"). */
    static juce::String formatBuildDate (const juce::String& compilerDate);

private:
    void rebuildText();

    juce::Image aboutImage;
    juce::AttributedString aboutText;
    juce::String copyrightText, websiteText;
    bool showProductName = true, useCustomImage = false, showVersion = true, showBuildDate = true;
};

} // namespace tovel
