#pragma once

#include "markdown/MarkdownPreview.h"
#include "ui/tiles/FloatingTileContent.h"

namespace tovel
{

/** "MarkdownPanel": the documentation browser as a floating-tile panel, over the main
    controller's project documentation (created with the first panel when the controller has
    none). Its properties choose the browser's parts, the page fonts and colours, the first page
    and a documentation server that updates the cache when the panel is first shown. The parts are
    chosen once, when the first properties are read: later changes are only stored.
    [message thread] */
class MarkdownPreviewPanel : public juce::Component,
                             public FloatingTileContent
{
public:
    enum SpecialPanelIds
    {
        ShowToc = FloatingTileContent::numPropertyIds,
        ShowSearch,
        ShowBack,
        BoldFontName,
        FixTocWidth,
        StartURL,
        ServerUpdateURL,
        numSpecialPanelIds
    };

    static const juce::Identifier& getPanelId();

    /** Makes the tiles create this panel for "MarkdownPanel". */
    static void install();

    explicit MarkdownPreviewPanel (FloatingTile* parent);
    ~MarkdownPreviewPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    /** The browser; null until the properties were read. */
    MarkdownPreview* getPreview() const noexcept { return preview.get(); }

    /** The view options given to the browser (MarkdownPreview::ViewOptions bits). */
    int getOptions() const noexcept { return options; }

    /** The options for the three part switches: the edit buttons always, the top bar with the
        search field and with the back and forward buttons, the table of contents. */
    static int createViewOptions (bool showSearch, bool showBack, bool showToc);

    const MarkdownStyleData& getStyleData() const noexcept { return styleData; }

private:
    bool showSearch = true;
    bool showBack = true;
    bool showToc = true;
    int fixTocWidth = -1;
    juce::String boldFontName;
    MarkdownStyleData styleData;
    juce::String startURL;
    juce::String serverUpdateURL;
    int options = 0;
    std::unique_ptr<MarkdownPreview> preview;

    JUCE_DECLARE_NON_COPYABLE (MarkdownPreviewPanel)
};

} // namespace tovel
