/*
 * Declares the panel around the preset browser, with the options kept beside the browser so they
 * outlive its absence. The property ids continue the base's numbering, and their order is also the
 * order of the name table in the source file.
 */
#pragma once

#include "ui/frontend/PresetBrowser.h"
#include "ui/tiles/FloatingTileContent.h"

namespace tovel
{

/** "PresetBrowser": the preset browser in an interface layout, set up from the panel's
    properties and colours. [message thread] */
class PresetBrowserPanel : public FloatingTileContent,
                           public juce::Component
{
public:
    enum SpecialPanelIds
    {
        ShowFolderButton = FloatingTileContent::numPropertyIds,
        ShowSaveButton,
        ShowNotes,
        ShowEditButtons,
        ShowFavoriteIcon,
        ShowExpansionsAsColumn,
        NumColumns,
        ColumnWidthRatio,
        // One past the last own id; as a count it includes the base's properties.
        numSpecialPanelIds
    };

    static const juce::Identifier& getPanelId();

    explicit PresetBrowserPanel (FloatingTile* parent);
    ~PresetBrowserPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void resized() override;

    const PresetBrowser::Options& getOptions() const noexcept { return options; }
    /** Null without a main controller. */
    PresetBrowser* getBrowser() noexcept { return browser.get(); }

private:
    PresetBrowser::Options options;
    std::unique_ptr<PresetBrowser> browser;
    // Null unless a script look and feel existed at construction. The browser refers to it, so the
    // destructor clears the browser first.
    std::unique_ptr<juce::LookAndFeel> scriptedLookAndFeel;
};

} // namespace tovel
