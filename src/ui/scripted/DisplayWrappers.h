#pragma once

#include "ui/scripted/ScriptCreatedComponentWrappers.h"
#include "ui/widgets/ImageComponentWithMouseCallback.h"

namespace tovel
{

/** A script image as an image component: the component's pooled image with alpha, offset and
    scale, its mouse callback level and popup menu; a mouse event becomes the component's value.
    [message thread] */
class ScriptCreatedComponentWrappers::ImageWrapper : public ScriptCreatedComponentWrapper,
                                                     public MouseCallbackComponent::Listener
{
public:
    /** Drawing scales below this are raised to it. */
    static constexpr double minimumScale = 0.1;

    /** The transparent image shown without a file is the widget's size up to this many pixels
        a side: it draws nothing, and a script's huge size must not take gigabytes. */
    static constexpr int maximumEmptyImageSize = 2048;

    ImageWrapper (ScriptContentComponent& content, int index);
    ~ImageWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;

    void mouseCallback (const juce::var& eventObject) override;

    ImageComponentWithMouseCallback* getImageComponent() const noexcept;

private:
    ScriptingApi::Content::ScriptImage* getScriptImage() const noexcept;
    void applyCallbackProperties();
    void applyImageProperties();
};

/** A script viewport: a scrolling viewport for other components (a gradient placeholder while
    it holds none), or in list mode a list box of the "items" rows. [message thread] */
class ScriptCreatedComponentWrappers::ViewportWrapper : public ScriptCreatedComponentWrapper
{
public:
    /** The rows of the list mode: colours, font and justification of the viewport. */
    class ColumnListBoxModel : public juce::ListBoxModel
    {
    public:
        explicit ColumnListBoxModel (ViewportWrapper& owner);

        int getNumRows() override { return rows.size(); }
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

        int justification = 33;
        juce::uint32 bgColour = 0, itemColour = 0, itemColour2 = 0, textColour = 0;
        juce::Font font;
        ViewportWrapper& parent;
        juce::StringArray rows;
    };

    /** What an empty viewport scrolls: a gradient with an outline. */
    class DummyComponent : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };

    ViewportWrapper (ScriptContentComponent& content, int index);
    ~ViewportWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;

    /** List mode: the row at the value is selected (and scrolled to). */
    void applyValue (const juce::var& newValue) override;

    bool isListMode() const noexcept { return useList; }
    ColumnListBoxModel* getModel() const noexcept { return model.get(); }

private:
    ScriptingApi::Content::ScriptedViewport* getScriptViewport() const noexcept;
    void applyListColours();
    void applyItems();
    void applyListFont();

    const bool useList;
    std::unique_ptr<ColumnListBoxModel> model;
    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
};

/** A script floating tile: a floating tile whose content comes from the component's panel
    description. [message thread] */
class ScriptCreatedComponentWrappers::FloatingTileWrapper : public ScriptCreatedComponentWrapper
{
public:
    FloatingTileWrapper (ScriptContentComponent& content, int index);

    void applyProperty (int propertyIndex, const juce::var& newValue) override;

    /** With "updateAfterInit" the content is built again from the description. */
    void applyValue (const juce::var& newValue) override;

private:
    void rebuildContent();
};

} // namespace tovel
