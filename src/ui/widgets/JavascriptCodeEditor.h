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

    /** The list of names the script can reach at the caret, opened with Escape: the provider's
        debug objects, their methods and constants, and the API tree's methods, filtered by the
        token typed so far, under a help box. Neither it nor its children take keyboard focus. */
    class AutoCompletePopup : public juce::ListBoxModel,
                              public juce::Component,
                              public ApiProviderBase::ApiComponentBase,
                              public ComponentWithDocumentation
    {
    public:
        /** One row of the list. */
        struct RowInfo : public juce::ReferenceCountedObject
        {
            using Ptr = juce::ReferenceCountedObjectPtr<RowInfo>;

            juce::AttributedString description;
            juce::String codeToInsert, name, typeName, value, category, classId;
            int type = 0;

            JUCE_DECLARE_WEAK_REFERENCEABLE (RowInfo)
        };

        /** The help text above the list, for the selected row. */
        class InfoBox : public juce::Component
        {
        public:
            InfoBox();

            void setInfo (RowInfo* row);
            void paint (juce::Graphics& g) override;

            const juce::AttributedString& getInfoText() const noexcept { return infoText; }

        private:
            juce::AttributedString infoText;
            juce::WeakReference<RowInfo> currentInfo;
        };

        /** Sends every focus query to the editor, so focus never stays in the popup. */
        class AllToTheEditorTraverser : public juce::ComponentTraverser
        {
        public:
            explicit AllToTheEditorTraverser (JavascriptCodeEditor* e) : editor (e) {}

            juce::Component* getDefaultComponent (juce::Component*) override { return editor; }
            juce::Component* getNextComponent (juce::Component*) override { return editor; }
            juce::Component* getPreviousComponent (juce::Component*) override { return editor; }
            std::vector<juce::Component*> getAllComponents (juce::Component*) override
            {
                if (editor == nullptr)
                    return {};

                return { editor };
            }

        private:
            JavascriptCodeEditor* editor;
        };

        static constexpr int popupWidth = 456;

        AutoCompletePopup (int fontHeight, ApiProviderBase::Holder* holder, JavascriptCodeEditor& editor);
        ~AutoCompletePopup() override;

        void rebuildRows (const juce::String& token);
        void filterRows (const juce::String& token);
        void addRowsForObject (DebugableObjectBase* object, const juce::String& objectName, const juce::ValueTree& apiTree);

        /** Selects a visible row; an index that names none selects nothing. */
        void selectRow (int index);

        int getNumRows() override { return visibleInfo.size(); }
        int getNumVisibleRows() const noexcept { return visibleInfo.size(); }
        int getNumAllRows() const noexcept { return allInfo.size(); }
        int getSelectedIndex() const noexcept { return selectedIndex; }

        /** The visible row at the index, or null. */
        RowInfo* getVisibleRow (int index) const;

        /** The code the visible row inserts; empty for an index that names no row. */
        juce::String getInsertText (int index) const;

        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;

        std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::String getDocumentationLink() const override { return link; }

        const juce::String& getCurrentText() const noexcept { return currentText; }
        const InfoBox& getInfoBox() const noexcept { return info; }
        InfoBox& getInfoBox() noexcept { return info; }
        juce::ListBox& getListBox() noexcept { return list; }
        void clickHelpButton() { helpButton.triggerClick(); }

        static juce::String createCodeToInsert (const juce::ValueTree& method, const juce::String& objectName);
        static juce::AttributedString createMethodHelpText (const juce::ValueTree& method, juce::Colour colour);

    private:
        juce::ReferenceCountedArray<RowInfo> allInfo;
        juce::Array<juce::WeakReference<RowInfo>> visibleInfo;
        juce::String currentText;
        int fontHeight;
        int selectedIndex = -1;

        InfoBox info;
        juce::ListBox list;
        juce::TextButton helpButton { "?" };
        juce::Component::SafePointer<JavascriptCodeEditor> editor;
        juce::String link;

        JUCE_DECLARE_NON_COPYABLE (AutoCompletePopup)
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
