#pragma once

#include "ui/tiles/FloatingTileContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

class FloatingTileContainer;
class FloatingTilePopup;
class MainController;

/** One cell of the editor's layout tree: owns exactly one panel, created by type id from a JSON
    object through its own panel factory, together with its layout data, a 16 px title bar and
    the fold and close buttons. A tile without a parent container is a root tile.

    The layout object is shared with the JSON it was read from: layout changes show there.
    [message thread]
*/
class FloatingTile : public juce::Component,
                     private juce::Button::Listener
{
public:
    /** The tile's six layout properties, kept in a layout object the getters read on every call
        (a missing object or key gives the default). */
    class LayoutData : public ObjectWithDefaultProperties
    {
    public:
        enum LayoutDataIds
        {
            ID = 0,
            Size,
            Folded,
            Visible,
            ForceFoldButton,
            MinSize,
            numProperties
        };

        /** The layout object itself, not a copy. */
        juce::var toDynamicObject() const override { return layoutObject; }

        /** Makes the given object the layout object (no copy). */
        void fromDynamicObject (const juce::var& object) override { layoutObject = object; }

        juce::var getDefaultProperty (int index) const override;
        int getNumDefaultableProperties() const override { return numProperties; }
        juce::Identifier getDefaultablePropertyId (int index) const override;

        /** A fresh layout object holding all six keys with their defaults. */
        void reset();

        double getCurrentSize() const { return (double) readPropertyOrDefault (layoutObject, Size); }
        void setCurrentSize (double newSize) { store (Size, newSize); }
        bool isFolded() const { return readIntPropertyOrDefault (layoutObject, Folded) > 0; }
        bool canBeFolded() const { return readIntPropertyOrDefault (layoutObject, Folded) >= 0; }
        void setFolded (int foldState) { store (Folded, foldState); }
        bool isVisible() const { return (bool) readPropertyOrDefault (layoutObject, Visible); }
        void setVisible (bool shouldBeVisible) { store (Visible, shouldBeVisible); }
        bool isAbsolute() const { return getCurrentSize() > 0.0; }
        int getMinSize() const { return readIntPropertyOrDefault (layoutObject, MinSize); }
        bool mustShowFoldButton() const { return readIntPropertyOrDefault (layoutObject, ForceFoldButton) != 0; }

        /** The "ID" as an identifier; an empty one gives "anonymous". */
        juce::Identifier getID() const;

    private:
        // A setter without an object to write into gets a fresh one first.
        void store (int index, const juce::var& value);

        juce::var layoutObject;
    };

    class CloseButton;
    class FoldButton;

    /** Resets the layout, registers every panel type, creates the buttons and then the panel
        from data. */
    FloatingTile (MainController* mc, FloatingTileContainer* parent, const juce::var& data = {});
    ~FloatingTile() override;

    /** Builds the panel from JSON: void data gives an empty tile, an object the panel of its
        "Type" (empty: "Empty", unregistered: the spacer), anything else an empty tile. */
    void setContent (const juce::var& data);

    /** Replaces the panel by a new one of the type with default properties. */
    void setContentById (const juce::Identifier& type);

    FloatingTileContent* getCurrentFloatingPanel() const noexcept { return content.get(); }

    /** 0 root, 1 inside a side-by-side container, 2 inside a stack, 3 inside tabs, 4 other. */
    int getParentContainerType() const;

    FloatingTileContainer* getParentContainer() const noexcept { return parentContainer; }

    /** Layouts nest at most this many tiles deep: deeper tiles stay empty (each level costs
        stack while the layout is built and written). */
    static constexpr int maxNestingDepth = 32;

    /** One build (the outermost setContent and all it builds below) makes at most this many
        tiles: a description that lists one object at several places grows exponentially with
        its depth. The tiles beyond it are not built, and the console says so. */
    static constexpr int maxTilesPerBuild = 10000;

    /** [message thread] False once the build now running made its budget of tiles: a container
        stops adding tiles then. The first refusal of a build writes to mc's console. */
    static bool mayBuildAnotherTile (MainController* mc);

    /** [message thread] Spans one build on this thread: the outermost one starts a fresh budget.
        A panel that builds tiles outside a tile's setContent (its properties applied directly)
        holds one. */
    struct ScopedBuild
    {
        ScopedBuild();
        ~ScopedBuild();
        ScopedBuild (const ScopedBuild&) = delete;
        ScopedBuild& operator= (const ScopedBuild&) = delete;
    };

    /** The number of containers above the tile (0 for a root tile). */
    int getNestingDepth() const;

    /** The outermost tile (this one for a root tile). */
    FloatingTile* getRootFloatingTile();

    /** Empty when folded, below the title bar when it shows, else the whole tile. */
    juce::Rectangle<int> getContentBounds() const;

    bool showTitle() const;
    bool showFoldButton() const;
    bool canBeClosed() const;

    /** Shows content (owned from then on) in the root tile's one popup, pointing at position in
        attachedTo's coordinates; null content closes the popup. The popup shown, or null. */
    FloatingTilePopup* showComponentAsRootPopup (juce::Component* content, juce::Component* attachedTo, juce::Point<int> position);

    /** The root tile's popup, or null. */
    FloatingTilePopup* getCurrentPopup();

    /** Asks the root tile's panel, when it is a container, to lay itself out again. */
    void refreshRootLayout();

    void refreshFoldButton();
    void refreshButtonTooltips();
    void refreshMouseClickTarget();
    void applyFixedPanelSize();

    LayoutData& getLayoutData() noexcept { return layoutData; }
    const LayoutData& getLayoutData() const noexcept { return layoutData; }

    MainController* getMainController() const noexcept { return mainController; }

    const FloatingTileContent::Factory& getPanelFactory() const noexcept { return panelFactory; }

    /** For registering a further panel type on this tile (before setContentById). */
    FloatingTileContent::Factory& getPanelFactory() noexcept { return panelFactory; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* b) override;
    void setCloseButtonHovered (bool isHovered);
    juce::Component* getContentComponent() const;
    void replaceContent (FloatingTileContent* newContent);
    bool panelIsContainer() const;
    juce::Path getPanelIcon() const;

    MainController* mainController;
    bool closeButtonHovered = false;
    int leftTitleInset = 0;
    int rightTitleLimit = 0;
    LayoutData layoutData;
    std::unique_ptr<CloseButton> closeButton;
    std::unique_ptr<FoldButton> foldButton;
    std::unique_ptr<FloatingTileContent> content;
    std::unique_ptr<FloatingTilePopup> currentPopup;
    // A closed popup lives until the message loop comes back: it may be closing from its own
    // button's click.
    std::unique_ptr<FloatingTilePopup> closingPopup;
    FloatingTileContainer* parentContainer;
    FloatingTileContent::Factory panelFactory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingTile)
};

} // namespace tovel
