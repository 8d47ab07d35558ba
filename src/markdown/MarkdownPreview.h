#pragma once

#include "core/controller/UserInteraction.h"
#include "core/processors/PathFactory.h"
#include "markdown/MarkdownDatabase.h"
#include "markdown/MarkdownRenderer.h"
#include "ui/widgets/TovelShapeButton.h"

#include <functional>
#include <memory>

namespace tovel
{

/** The documentation browser: a top bar with navigation, mode buttons and the search field, a
    table of contents on the left and the rendered page in a scrolling viewport. It reads the
    database its holder swaps in on the message thread, and is told of every rebuild.
    [message thread] */
class MarkdownPreview : public juce::Component,
                        public MarkdownContentProcessor
{
public:
    /** The bits of viewOptions; a bit no entry names has no effect. */
    enum ViewOptions
    {
        BackForward = 0x02,
        SearchBar = 0x04,
        EditButtons = 0x08,
        ColourScheme = 0x10,
        TableOfContents = 0x40,
        TopbarShown = 0x80
    };

    /** The context menu entries: "Copy link" always, the editing tools while editing. */
    enum ContextMenuIds
    {
        EditPage = 1000,
        CreateMarkdownLink = 1001,
        CopyLink = 1002,
        ShowFile = 1003,
        DebugCurrentContent = 1004
    };

    class InternalComponent;
    class CustomViewport;
    class MarkdownDatabaseTreeview;
    class Topbar;

    explicit MarkdownPreview (MarkdownDatabaseHolder& holder);
    ~MarkdownPreview() override;

    void databaseWasRebuild() override;
    void resolversUpdated() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** The entries of the browser's context menu (editing tools while editing). */
    void addContextMenuItems (juce::Array<UserInteraction::MenuItem>& items) const;

    /** Acts on a chosen context menu entry for the link; false for ids the menu does not own. */
    bool performContextMenuAction (int result, const MarkdownLink& link);

    /** Shows the context menu for the link through the user interaction and acts on the choice. */
    void showContextMenu (const MarkdownLink& link);

    /** Finds the page file of the link (asking to create it from the template when it is
        missing) or, with editCurrentText, takes the page shown. No markdown editor panel exists
        to take the page, so the action ends there; it answers the file found (empty with
        editCurrentText, when cancelled or when the file could not be had). */
    juce::File editCurrentPage (const MarkdownLink& link, bool editCurrentText);

    /** The page file fileName + ".md" in parentDirectory, created from the new-page template
        (dated today, by authorName) when it does not exist; an existing file is left as it is.
        Empty when the name is empty or names another folder, or the page could not be written
        whole. */
    juce::File createNewMarkdownFile (const juce::File& parentDirectory, const juce::String& fileName, const juce::String& description) const;

    /** Closes the search popup (nothing when none is open). */
    void closeSearchResults();

    MarkdownRenderer& getRenderer() noexcept { return *renderer; }
    InternalComponent& getInternalComponent() noexcept { return *internalComponent; }
    CustomViewport& getViewport() noexcept { return *viewport; }
    MarkdownDatabaseTreeview& getToc() noexcept { return *toc; }
    Topbar& getTopbar() noexcept { return *topbar; }

    juce::File rootDirectory;
    std::unique_ptr<juce::Component> currentSearchResults;
    int viewOptions = 255;
    bool editingEnabled = false;

    /** The author written into new pages. */
    juce::String authorName;

    /** The date written into new pages. */
    std::function<juce::Time()> currentTime = [] { return juce::Time::getCurrentTime(); };

private:
    std::unique_ptr<juce::LookAndFeel_V3> laf;
    std::unique_ptr<MarkdownRenderer::LayoutCache> layoutCache;
    std::unique_ptr<MarkdownRenderer> renderer;
    std::unique_ptr<MarkdownDatabaseTreeview> toc;
    std::unique_ptr<CustomViewport> viewport;
    std::unique_ptr<InternalComponent> internalComponent;
    std::unique_ptr<Topbar> topbar;

    JUCE_DECLARE_NON_COPYABLE (MarkdownPreview)
};

/** The page: draws the renderer's elements where the viewport shows them, selects or scrolls on
    drags, zooms with Ctrl and the wheel, follows links on clicks. */
class MarkdownPreview::InternalComponent : public juce::Component,
                                           public MarkdownRenderer::Listener,
                                           public juce::SettableTooltipClient
{
public:
    InternalComponent (MarkdownPreview& parent);
    ~InternalComponent() override;

    void markdownWasParsed (const juce::Result& r) override;
    void scrollToAnchor (float y) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Hands styleData to the renderer (which parses again). */
    void applyStyle();

    MarkdownPreview& parent;
    MarkdownRenderer* renderer;
    juce::String errorMessage;
    MarkdownStyleData styleData;
    juce::Rectangle<float> highlightArea;
    juce::Rectangle<float> selectionArea;
    bool enableSelect = true;

private:
    juce::Point<float> mouseDownPosition;
};

/** The page's viewport: tells the tree which section the view's top lies in. */
class MarkdownPreview::CustomViewport : public ViewportWithScrollCallback
{
public:
    explicit CustomViewport (MarkdownPreview& p) : parent (p) {}

    void visibleAreaChanged (const juce::Rectangle<int>& area) override;

    MarkdownPreview& parent;
};

/** The table of contents: the database as a lazily built tree that follows the page shown. */
class MarkdownPreview::MarkdownDatabaseTreeview : public juce::Component,
                                                  public MarkdownDatabaseHolder::DatabaseListener
{
public:
    class Item : public juce::TreeViewItem,
                 public juce::KeyListener
    {
    public:
        Item (const MarkdownDataBase::Item& item, MarkdownPreview& parent);
        ~Item() override;

        bool mightContainSubItems() override { return ! item.children.empty(); }
        juce::String getUniqueName() const override { return item.url.toString (MarkdownLink::UrlFull); }
        int getItemHeight() const override { return 26; }
        int getItemWidth() const override;
        void paintItem (juce::Graphics& g, int width, int height) override;
        void itemOpennessChanged (bool isNowOpen) override;
        void itemClicked (const juce::MouseEvent& e) override;
        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

        /** Closes the search popup and shows the item's page. */
        void gotoLink();

        MarkdownDataBase::Item item;
        MarkdownPreview& parent;

    private:
        juce::Component::SafePointer<juce::TreeView> registeredTree;
    };

    explicit MarkdownDatabaseTreeview (MarkdownPreview& parent);
    ~MarkdownDatabaseTreeview() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void databaseWasRebuild() override;

    /** Opens the tree down to the page and selects it; before the first rebuild it waits. */
    void setCurrentLink (const MarkdownLink& link);

    /** Selects the item of a section of the current page when its branch is open. */
    void setCurrentAnchor (const juce::String& anchor);

    /** The item whose url is the link, depth-first; null when none (closed branches have no
        sub-items to search). */
    Item* findItem (const MarkdownLink& link) const;

    Item* getRootItem() const noexcept { return rootItem.get(); }
    juce::TreeView& getTree() noexcept { return tree; }

    juce::uint32 backgroundColour = 0xff222222;
    int fixWidth = -1;
    MarkdownLink pendingLink;

private:
    void rebuild();
    bool reveal (Item& i, const MarkdownLink& link);

    juce::TreeView tree;
    std::unique_ptr<Item> rootItem;
    MarkdownPreview& parent;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownDatabaseTreeview)
};

/** The bar across the top: icon buttons and the search field. */
class MarkdownPreview::Topbar : public juce::Component,
                                public juce::Button::Listener,
                                public juce::Label::Listener,
                                public juce::TextEditor::Listener,
                                public MarkdownDatabaseHolder::DatabaseListener,
                                public juce::KeyListener
{
public:
    /** The bar's icons, by lower-cased name. */
    class TopbarPaths : public PathFactory
    {
    public:
        juce::String getId() const override { return "Markdown Preview"; }
        juce::Path createPath (const juce::String& name) const override;
    };

    class SearchResults;

    explicit Topbar (MarkdownPreview& parent);
    ~Topbar() override;

    void buttonClicked (juce::Button* b) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void databaseWasRebuild() override;

    void labelTextChanged (juce::Label* label) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    /** Opens the search popup under the field (nothing when one is open). */
    void showPopup();

    /** The popup the browser holds, or null. */
    SearchResults* getSearchResults() const;

    /** The default style with dark text on a light page. */
    static MarkdownStyleData createBrightStyle();

    MarkdownDataBase* database = nullptr;
    MarkdownPreview& parent;
    TopbarPaths factory;
    TovelShapeButton tocButton, homeButton, backButton, forwardButton, lightSchemeButton, selectButton, refreshButton, editButton;
    juce::Label searchBar;
    juce::Path searchPath;

private:
    void setEditMode (bool on);
    void launchUpdater (bool fast, juce::Component& over);

    juce::Component::SafePointer<juce::TextEditor> listenedEditor;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Topbar)
};

/** The popup under the search field: the in-page matches with their stepping buttons and the
    database's matching pages, heaviest first. */
class MarkdownPreview::Topbar::SearchResults : public juce::Component,
                                               public juce::Timer,
                                               public juce::Button::Listener
{
public:
    /** One matching page: its first keyword beside its rendered summary. */
    class ItemComponent : public juce::Component
    {
    public:
        explicit ItemComponent (const MarkdownDataBase::Item& item);

        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        /** Shows the page in the enclosing browser, then closes the popup (posted). */
        void gotoLink();

        bool hover = false;
        bool down = false;
        juce::Rectangle<int> titleArea;
        MarkdownRenderer renderer;
        int cachedHeight = 0;
        MarkdownDataBase::Item item;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ItemComponent)
    };

    /** The most rows a search lists. */
    static constexpr int maximumRows = 50;

    explicit SearchResults (Topbar& parent);
    ~SearchResults() override;

    void timerCallback() override;
    void buttonClicked (juce::Button* b) override;
    void selectNext (bool forward);
    void updatePageLabel();
    void rebuildItems();
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The row the arrow keys chose, while it lives. */
    ItemComponent* getSelectedItem() const { return selectedItem.get(); }

    juce::String searchString;
    juce::Array<ItemComponent*> itemComponents;
    juce::OwnedArray<ItemComponent> matchList;
    juce::Viewport viewport;
    juce::Component content;
    juce::DropShadower shadower;
    TopbarPaths factory;
    TovelShapeButton nextButton, prevButton;
    juce::Label pageLabel;
    int currentIndex = -1;
    int selectedIndex = 0;
    juce::WeakReference<ItemComponent> selectedItem;
    juce::RectangleList<float> matches;
    Topbar& topbar;
};

} // namespace tovel
