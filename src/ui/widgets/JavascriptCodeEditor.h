#pragma once

#include "tools/ApiProviderBase.h"
#include "tools/SafeChangeBroadcaster.h"
#include "ui/widgets/ComponentWithDocumentation.h"
#include "ui/widgets/CopyPasteTarget.h"
#include "ui/widgets/PopupLookAndFeel.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace tovel
{

/** The editor for script code: the toolkit's code editor with paired brackets, block-aware
    indentation, comment toggling, code bookmarks, editing every occurrence of a word at once, a
    hover help box and JSON block drops. Everything the owner of the code offers is reached
    through its ApiProviderBase::Holder; without one the editor edits on its own.
    [message thread] */
class JavascriptCodeEditor : public juce::CodeEditorComponent,
                             public juce::SettableTooltipClient,
                             public juce::Timer,
                             public juce::DragAndDropTarget,
                             public CopyPasteTarget,
                             public SafeChangeListener,
                             public ApiProviderBase::ApiComponentBase,
                             public ComponentWithDocumentation
{
public:
    /** A line that starts with "//!", listed in the context menu. */
    struct Bookmark
    {
        juce::String name;
        int line = -1;
    };

    // Least form until the autocomplete popup is built: it finds no rows.
    /** The list of names the script can reach at the caret, opened with Escape. */
    class AutoCompletePopup : public juce::Component,
                              public ApiProviderBase::ApiComponentBase,
                              public ComponentWithDocumentation
    {
    public:
        AutoCompletePopup (int fontHeight, JavascriptCodeEditor& editor, ApiProviderBase::Holder* holder, const juce::String& text);

        int getNumRows() const noexcept { return 0; }
        int getSelectedIndex() const noexcept { return selectedIndex; }
        void selectIndex (int index) { selectedIndex = juce::jlimit (-1, getNumRows() - 1, index); }

        /** The code the row inserts; empty for an index that names no row. */
        juce::String getInsertText (int index) const;

        /** Narrows the present rows to a longer or shorter token. */
        void filter (const juce::String& text) { currentText = text; }

        /** Collects the rows anew for a token of another scope. */
        void rebuild (const juce::String& text) { currentText = text; }

        const juce::String& getCurrentText() const noexcept { return currentText; }
        void clickHelpButton() {}

    private:
        juce::String currentText;
        int selectedIndex = -1;
        int fontHeight;
        juce::Component::SafePointer<JavascriptCodeEditor> editor;
    };

    /** Asks the provider for the hovered token's text, first after a pause and then repeatedly,
        so the text follows changing values. */
    class HoverManager : public juce::Timer
    {
    public:
        explicit HoverManager (JavascriptCodeEditor& e) : editor (e) {}
        void timerCallback() override;

        JavascriptCodeEditor& editor;
        juce::Point<int> position;
        juce::String token;
    };

    static constexpr int bookmarkMenuOffset = 0xffff;
    static constexpr int gutterWidth = 35;

    enum MenuIds
    {
        jumpToDefinitionId = 101,
        searchReplaceId = 102,
        addBookmarkId = 103,
        findAllOccurrencesId = 104
    };

    enum DragMode
    {
        noDrag = 0,
        replaceJsonBlock = 1,
        insertAtMouse = 2
    };

    JavascriptCodeEditor (juce::CodeDocument& document, juce::CodeTokeniser* tokeniser, ApiProviderBase::Holder* holder, const juce::Identifier& snippetId);
    ~JavascriptCodeEditor() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void handleReturnKey() override;
    void handleEscapeKey() override;
    void insertTextAtCaret (const juce::String& text) override;
    void addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e) override;
    void performPopupMenuAction (int menuId) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

    /** The typing timer: runs for a while after each key. */
    void timerCallback() override { stopTimer(); }

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    juce::String getObjectTypeName() override { return "Script Editor"; }
    void copyAction() override;
    void pasteAction() override;

    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    juce::String getDocumentationLink() const override;

    /** Inserts a chosen completion in place of the token at the caret, dropping the namespace
        the caret is in, and selects the arguments of an inserted call. */
    void closeAutoCompleteAndInsert (juce::String text);

    /** The token around a document position; a token character is a letter, a digit or one of
        . _ [ ] " */
    juce::Range<int> getTokenRange (int position) const;
    juce::Range<int> getCurrentTokenRange() const;
    juce::String getTokenAt (int position) const;
    juce::String getCurrentToken() const;

    /** The namespace whose block holds the position, or empty. */
    juce::String findNamespaceAt (int position) const;

    /** The indentation of the block that holds the position and of the last non-empty line
        above it; false when no open block is found. */
    bool getIndentForCurrentBlock (juce::CodeDocument::Position position, const juce::String& tab, juce::String& blockIndent, juce::String& lastLineIndent) const;

    /** Rebuilds the bookmarks from the document's "//!" lines. */
    void rebuildBookmarks();
    int getNumBookmarks() const noexcept { return bookmarks.size(); }
    Bookmark getBookmark (int index) const;

    const juce::Array<juce::Range<int>>& getOccurrenceRanges() const noexcept { return occurrences; }
    AutoCompletePopup* getAutoCompletePopup() const noexcept { return popup.get(); }

    const juce::String& getHoverText() const noexcept { return hoverText; }
    const HoverManager& getHoverManager() const noexcept { return hoverManager; }

    /** Where the hover box is drawn; empty without hover text. */
    juce::Rectangle<int> getHoverBoxBounds() const;

    int getDragMode() const noexcept { return dragMode; }
    const juce::Identifier& getSnippetId() const noexcept { return snippetId; }

private:
    void handleBracketPair (const juce::KeyPress& key, juce::juce_wchar open, juce::juce_wchar close);
    bool handlePopupKey (const juce::KeyPress& key, bool& consumed);
    void toggleLineComments();
    void selectNextOccurrence();
    void toggleCommentAtCaretLine();
    bool canEditOccurrences();
    bool deleteBackwardsInOccurrences();
    void copyOrCutCaretLine (bool cut);
    void showAutoCompletePopup();
    void insertAt (int position, const juce::String& text, bool caretStays);
    juce::String getTabString() const;
    juce::String getLineText (int line) const;

    HoverManager hoverManager { *this };
    juce::String hoverText;
    juce::Point<int> hoverPosition;
    juce::Array<juce::Range<int>> occurrences;
    std::unique_ptr<AutoCompletePopup> popup;
    juce::Identifier snippetId;
    PopupLookAndFeel plaf;
    juce::Array<Bookmark> bookmarks;
    int dragMode = noDrag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptCodeEditor)
};

} // namespace tovel
