/*
 * Drives a script code editor with key presses, mouse events and drops, and compares the text,
 * caret and selection that result. CodeEditorFixture holds the document, tokeniser and editor; its
 * set and get write the caret as '|' inside the text, so a case reads as one string before and one
 * after. Tests of hovering, menus, jumps and gutter clicks pass a RecordingCodeHolder, which logs
 * what the editor hands over and offers a HoverAnswerProvider. The other fixtures have no holder,
 * which the editor must cope with. Hover results depend on timers, so those tests pump the message
 * loop.
 */
#include "support/MessageThread.h"
#include "ui/widgets/JavascriptCodeEditor.h"
#include "ui/widgets/JavascriptTokeniser.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Offers no debug objects, only hover texts, which keeps completion lists out of the hover tests.
struct HoverAnswerProvider : public ApiProviderBase
{
    int getNumDebugObjects() const override { return 0; }
    DebugInformationBase::Ptr getDebugInformation (int) override { return nullptr; }
    void getColourAndLetterForType (int, juce::Colour& colour, char& letter) const override
    {
        colour = juce::Colours::white;
        letter = 'U';
    }

    // Knows the single token "x"; the empty string for any other token stands for "nothing to
    // show".
    juce::String getHoverString (const juce::String& token) override
    {
        ++numAsked;
        return token == "x" ? answer : juce::String();
    }

    // A test may change this while a box is open to see whether the box follows.
    juce::String answer = "int x: 3";
    int numAsked = 0;
};

// Plays the host of the editors and writes down each call as a string, so tests can compare whole
// lists.
struct RecordingCodeHolder : public ApiProviderBase::Holder
{
    ApiProviderBase* getProviderBase() override { return &provider; }
    // Stores the address without owning the editor and drops the position, which no test needs.
    void setActiveEditor (juce::CodeEditorComponent& e, juce::CodeDocument::Position) override { active = &e; }
    juce::CodeEditorComponent* getActiveEditor() override { return active; }

    void jumpToDefinition (const juce::String& token, const juce::String& namespaceId) override
    {
        // Token and namespace are joined into one string: "bar" inside Foo is logged as "bar|Foo".
        jumps.push_back (token + "|" + namespaceId);
    }

    void addPopupMenuItems (juce::PopupMenu& m, juce::CodeEditorComponent&, const juce::MouseEvent*) override
    {
        // An id apart from the editor's own lets the menu test find this item behind all the
        // others.
        m.addItem (500, "Holder item");
    }

    void handleBreakpointClick (const juce::Identifier& id, juce::CodeEditorComponent&, const juce::MouseEvent&) override
    {
        clickedSnippets.push_back (id.toString());
    }

    HoverAnswerProvider provider;
    juce::CodeEditorComponent* active = nullptr;
    std::vector<juce::String> jumps, clickedSnippets;
};

// Builds an event that begins and ends at one spot: position and mouse-down position are equal, as
// are both times, with one click and no drag. The point is relative to the component. The left
// button is set for moves as well.
juce::MouseEvent editorMouseAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false };
}

// Carries the character as key code and as text, because text is inserted by its character.
juce::KeyPress typedKey (juce::juce_wchar c)
{
    return juce::KeyPress ((int) c, juce::ModifierKeys(), c);
}

// The text character is 0, so a shortcut that nobody handles types nothing. The modifier is Ctrl,
// or Cmd on a Mac.
juce::KeyPress commandKey (int keyCode)
{
    return juce::KeyPress (keyCode, juce::ModifierKeys::commandModifier, 0);
}

// A sized editor over its own document; '|' in the texts marks the caret.
struct CodeEditorFixture
{
    // The last argument names the snippet; the gutter click test gets it back from the holder.
    explicit CodeEditorFixture (ApiProviderBase::Holder* holder = nullptr)
        : editor (document, &tokeniser, holder, "onInit")
    {
        // JUCE documents use "\r\n" by default; with "\n" the expected strings and the offsets
        // hold for text the editor inserts itself.
        document.setNewLineCharacters ("\n");
        // Line positions, hover boxes and snapshots need an editor that has a size.
        editor.setBounds (0, 0, 600, 400);
    }

    // The caret index is taken before the mark is removed, and stays valid because no mark comes
    // before the first: "f|\n" gives 1. Without a mark the index is -1 and becomes 0. Each '|' is
    // removed, so a text cannot use that character as an operator.
    void set (const juce::String& textWithCaret)
    {
        const int caret = textWithCaret.indexOfChar ('|');
        document.replaceAllContent (textWithCaret.removeCharacters ("|"));
        editor.moveCaretTo ({ document, juce::jmax (0, caret) }, false);
    }

    // The reverse of set: puts the mark back at the caret. It does not show a selection, so tests
    // that expect one compare content and selected instead.
    juce::String get() const
    {
        auto text = const_cast<juce::CodeDocument&> (document).getAllContent();
        const int caret = editor.getCaretPos().getPosition();
        return text.substring (0, caret) + "|" + text.substring (caret);
    }

    juce::String content() { return document.getAllContent(); }

    // Takes character offsets with the end left out: 4 to 7 in "one two three" selects "two".
    void select (int start, int end) { editor.selectRegion ({ document, start }, { document, end }); }

    juce::String selected() { return editor.getTextInRange (editor.getHighlightedRegion()); }

    // Members are built in this order. The editor refers to the document and the tokeniser, so it
    // has to come last, and it is then destroyed first.
    juce::CodeDocument document;
    JavascriptTokeniser tokeniser;
    JavascriptCodeEditor editor;
};
} // namespace

TEST (JavascriptCodeEditor, PairsBracketsAndQuotes)
{
    // At a line end the missing closers are filled in: '(' typed after "(" gives "((|))". With
    // text behind the caret, "a|b" still gets one closer, but "(a|b" already has an open bracket
    // and gets none. A closer typed in front of the same closer steps over it, and Backspace
    // inside an empty pair removes both halves.
    const struct
    {
        const char* before;
        juce::KeyPress key;
        const char* after;
    } cases[] = {
        { "f|\n", typedKey ('('), "f(|)\n" },
        { "(|\n", typedKey ('('), "((|))\n" },
        { "f(|)", typedKey (')'), "f()|" },
        { "f(|)", juce::KeyPress (juce::KeyPress::backspaceKey), "f|" },
        { "x = |;", typedKey ('"'), "x = \"|\";" },
        { "a[|\n", typedKey ('['), "a[[|]]\n" },
        { "a|b", typedKey ('('), "a(|)b" },
        { "(a|b", typedKey ('('), "(a(|b" },
    };

    for (const auto& c : cases)
    {
        // A new editor for each case, so no pairing state carries over from the one before.
        CodeEditorFixture f;
        f.set (c.before);
        f.editor.keyPressed (c.key);
        EXPECT_EQ (f.get(), c.after) << c.before;
    }
}

TEST (JavascriptCodeEditor, IndentsByBlock)
{
    // Return goes one tab deeper after an if without a brace. After '{' it opens a body line and
    // adds the closing brace, unless one is there already. After a plain statement it keeps the
    // depth, and in front of a '}' it adds no indent, which would push the brace out of line.
    const struct
    {
        const char* before;
        const char* after;
    } returns[] = {
        { "\tif (a > b)|", "\tif (a > b)\n\t\t|" },
        { "function f()\n{|", "function f()\n{\n\t|\n}" },
        { "function f()\n{|\n}", "function f()\n{\n\t|\n}" },
        { "\t{\n\t\tfoo;|", "\t{\n\t\tfoo;\n\t\t|" },
        { "{\n\tfoo;\n|}", "{\n\tfoo;\n\n|}" },
    };

    for (const auto& c : returns)
    {
        CodeEditorFixture f;
        f.set (c.before);
        f.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (f.get(), c.after) << c.before;
    }

    CodeEditorFixture f;
    f.set ("\t{\n\t\tfoo;\n\t\t|");
    // A '}' typed on a line that holds nothing but indentation first gives up one tab, here from
    // two to one, and so lines up with its opening brace.
    f.editor.keyPressed (typedKey ('}'));
    EXPECT_EQ (f.get(), "\t{\n\t\tfoo;\n\t}|");

    // Shift+Return ends the statement wherever the caret is on the line.
    f.set ("{\n\tfoo(|a)");
    // From the middle of "foo(a)" the semicolon goes to the end of the line, and the new line
    // keeps the one tab of indent.
    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (f.get(), "{\n\tfoo(a);\n\t|");
}

TEST (JavascriptCodeEditor, CommentToggleReplacesOnlyTheSelectedLines)
{
    // Mixes "\r\n" with "\n" and has a comment of its own, so a toggle that rewrote more than the
    // selected lines would show.
    const juce::String original = "var a;\r\n  // keep\nvar b;\nvar c;\n\tlast";

    // Shift+7 by key code, whatever character the layout gives it.
    for (auto character : { (juce::juce_wchar) '/', (juce::juce_wchar) '&' })
    {
        CodeEditorFixture f;
        f.document.replaceAllContent (original);
        // The selection ends two characters into "var c", yet that whole line has to be commented.
        f.select (original.indexOf ("var b"), original.indexOf ("var c") + 2);
        ASSERT_TRUE (f.editor.keyPressed (juce::KeyPress ('7', juce::ModifierKeys::shiftModifier, character)));

        EXPECT_EQ (f.content(), "var a;\r\n  // keep\n//var b;\n//var c;\n\tlast");
        // The selection grows to cover the full lines with their new slashes, so the next toggle
        // hits the same two lines.
        EXPECT_EQ (f.selected(), "//var b;\n//var c;");

        f.editor.keyPressed (juce::KeyPress ('7', juce::ModifierKeys::shiftModifier, character));
        EXPECT_EQ (f.content(), original);

        // One edit each: one undo per toggle.
        f.editor.keyPressed (juce::KeyPress ('7', juce::ModifierKeys::shiftModifier, character));
        f.editor.undo();
        EXPECT_EQ (f.content(), original);
    }

    // Without a selection it is a plain key.
    CodeEditorFixture f;
    f.set ("a|");
    // The result must be false: the key is then left to be treated as ordinary typing.
    EXPECT_FALSE (f.editor.keyPressed (juce::KeyPress ('7', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (f.content(), "a");
}

TEST (JavascriptCodeEditor, ContextMenuListsBookmarksAndItsActions)
{
    RecordingCodeHolder holder;
    CodeEditorFixture f (&holder);

    juce::String text = "namespace Foo\n{\n\tbar\n}\n";

    for (int i = 0; i < 60; ++i)
        text << "x" << i << ";\n";

    text << "//!==Init==\nlast;";
    f.document.replaceAllContent (text);

    juce::PopupMenu menu;
    // There is no mouse event here, as when a menu is opened from the keyboard.
    f.editor.addPopupMenuItems (menu, nullptr);

    std::vector<std::pair<juce::String, int>> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators get a visible name and section headers the id -1, so a plain comparison of
        // pairs also tells the kinds apart.
        items.emplace_back (item.isSeparator ? juce::String ("---") : item.text, item.isSectionHeader ? -1 : item.itemID);
    }

    // Bookmark items count up from 65535, so the first one has exactly that id; the fixed actions
    // use ids from 101.
    const std::vector<std::pair<juce::String, int>> head = { { "Code Bookmarks", -1 }, { "Init", 65535 }, { "---", 0 }, { "Add code bookmark", 103 }, { "---", 0 }, { "Jump to definition", 101 }, { "Find all occurrences", 104 }, { "Search & replace", 102 } };
    // Guards the iterator range and the index just past the head, both used below.
    ASSERT_GT (items.size(), head.size() + 1);
    const std::vector<std::pair<juce::String, int>> first (items.begin(), items.begin() + (long) head.size());
    EXPECT_EQ (first, head);
    EXPECT_EQ (items[head.size()].second, juce::StandardApplicationCommandIDs::cut);
    // The holder adds its items after those of the editor and the toolkit.
    EXPECT_EQ (items.back(), std::make_pair (juce::String ("Holder item"), 500));

    f.editor.performPopupMenuAction (65535);
    EXPECT_EQ (f.editor.getFirstLineOnScreen(), 64);

    // A menu id for a bookmark that is not there changes nothing.
    f.editor.performPopupMenuAction (65535 + 7);
    EXPECT_EQ (f.editor.getFirstLineOnScreen(), 64);

    f.editor.moveCaretTo ({ f.document, 2, 3 }, false);
    f.editor.performPopupMenuAction (101);
    ASSERT_EQ (holder.jumps.size(), 1u);
    EXPECT_EQ (holder.jumps[0], "bar|Foo");

    EXPECT_EQ (f.editor.getBookmark (0).name, "Init");
    EXPECT_EQ (f.editor.getBookmark (0).line, 64);

    // With one bookmark only index 0 is valid; any other gives an empty name and line -1, which
    // callers can test for.
    for (int index : { -1, 1, 1000 })
    {
        EXPECT_EQ (f.editor.getBookmark (index).name, "");
        EXPECT_EQ (f.editor.getBookmark (index).line, -1);
    }
}

TEST (JavascriptCodeEditor, InsertedCompletionDropsTheNamespaceAndSelectsArguments)
{
    // Inside Foo the prefix "Foo." is dropped, outside it stays. What was already typed is
    // replaced, so "Syn" does not become "SynSynth.stop()". Arguments end up selected, ready to be
    // typed over; without any, the caret goes behind the text or, for a function, into its empty
    // body.
    const struct
    {
        const char* before;
        const char* text;
        const char* after;
        const char* selection;
    } cases[] = {
        { "namespace Foo\n{\n\t|\n}", "Foo.bar(a, b)", "namespace Foo\n{\n\tbar(a, |b)\n}", "a, b" },
        { "namespace Foo\n{\n}\n|", "Foo.bar(a, b)", "namespace Foo\n{\n}\nFoo.bar(a, |b)", "a, b" },
        { "Syn|", "Synth.stop()", "Synth.stop()|", "" },
        { "namespace Foo\n{\n\tFoo.b|\n}", "Foo.bar", "namespace Foo\n{\n\tbar|\n}", "" },
        { "|", "function onNote()\n{\n\t\n}\n", "function onNote()\n{\n\t|\n}\n", "" },
    };

    for (const auto& c : cases)
    {
        CodeEditorFixture f;
        f.set (c.before);
        f.editor.closeAutoCompleteAndInsert (c.text);
        EXPECT_EQ (f.content(), juce::String (c.after).removeCharacters ("|")) << c.before;
        EXPECT_EQ (f.selected(), c.selection) << c.before;

        // Rows with a selection skip this, because get shows a caret and not a range; their '|' is
        // not compared.
        if (juce::String (c.selection).isEmpty())
        {
            EXPECT_EQ (f.get(), c.after) << c.before;
        }
    }
}

TEST (JavascriptCodeEditor, EditsEveryOccurrenceOfASelectedWord)
{
    CodeEditorFixture f;
    f.document.replaceAllContent ("foo = foo + bar;");
    f.select (0, 3);

    // Two presses are needed until both words "foo" are held as ranges.
    EXPECT_TRUE (f.editor.keyPressed (commandKey ('d')));
    EXPECT_TRUE (f.editor.keyPressed (commandKey ('d')));
    ASSERT_EQ (f.editor.getOccurrenceRanges().size(), 2);
    // No third occurrence: the ranges stay as they are.
    f.editor.keyPressed (commandKey ('d'));
    EXPECT_EQ (f.editor.getOccurrenceRanges().size(), 2);

    // Offset 3 is the end of the first range. Typing there still counts as inside it and is
    // repeated in the second.
    f.editor.moveCaretTo ({ f.document, 3 }, false);
    f.editor.keyPressed (typedKey ('x'));
    EXPECT_EQ (f.content(), "foox = foox + bar;");
    // The second word was at 6 to 9. The x typed into the first moves it by one, and its own x
    // makes it one longer: 7 to 11.
    EXPECT_EQ (f.editor.getOccurrenceRanges()[1], juce::Range<int> (7, 11));

    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (f.content(), "fo = fo + bar;");

    // After Escape the y lands at the caret alone, behind the first "fo", and the second word
    // stays.
    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (f.editor.getOccurrenceRanges().isEmpty());
    f.editor.keyPressed (typedKey ('y'));
    EXPECT_EQ (f.content(), "foy = fo + bar;");
}

TEST (JavascriptCodeEditor, OccurrenceModeEndsWhenTheTextChangesUnderIt)
{
    // Another editor of the document (or an undo) moves the text under the ranges, or a
    // selection inside the first range is typed over: no edit may land at the other ranges' old
    // offsets or differ between the occurrences.
    const struct
    {
        // Whether a character is deleted from the document before the key is pressed.
        bool textMoved;
        int selectionStart;
        bool backspace;
        const char* after;
    } cases[] = {
        { true, 3, false, "foox= foo;" },
        { true, 3, true, "fo= foo;" },
        { false, 1, false, "fx = foo;" },
        { false, 1, true, "f = foo;" },
    };

    for (const auto& c : cases)
    {
        CodeEditorFixture f;
        f.document.replaceAllContent ("foo = foo;");
        f.select (0, 3);
        f.editor.keyPressed (commandKey ('d'));
        f.editor.keyPressed (commandKey ('d'));
        ASSERT_EQ (f.editor.getOccurrenceRanges().size(), 2);

        // Deletes the space behind the first word in the document itself, not through the editor.
        // The second word moves from 6 to 5 while its range still says 6.
        if (c.textMoved)
            f.document.deleteSection (3, 4);

        // With a start of 3 the selection is empty, a bare caret at the end of the first word;
        // with 1 it covers "oo".
        f.select (c.selectionStart, 3);
        f.editor.keyPressed (c.backspace ? juce::KeyPress (juce::KeyPress::backspaceKey) : typedKey ('x'));

        // One place changes and the other word stays whole: typing x over "oo" gives "fx = foo;",
        // not "fx = fx;".
        EXPECT_EQ (f.content(), c.after) << c.after;
        EXPECT_TRUE (f.editor.getOccurrenceRanges().isEmpty()) << c.after;
    }
}

TEST (JavascriptCodeEditor, FindsTheTokenInALongLineWithoutStalling)
{
    // A generated table or a pasted blob in a script: the hovered token must be found in time
    // proportional to the line, not to its square.
    CodeEditorFixture f;
    const int length = 200000;
    // "x" and its line break take two characters, so the long token runs from 2 to 2 + length, and
    // the y follows after one space.
    f.document.replaceAllContent ("x\n" + juce::String::repeatedString ("ab", length / 2) + " y");
    // Halfway along the token, so the search has to cover a long way in both directions.
    f.editor.moveCaretTo ({ f.document, 2 + length / 2 }, false);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (f.editor.getCurrentTokenRange(), juce::Range<int> (2, 2 + length));
    EXPECT_EQ (f.editor.getTokenAt (2 + length + 1), "y");
    // A search that grows with the square of the line would need about 200000 * 200000 = 4e10
    // steps; one that grows with its length stays far below this limit.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}

TEST (JavascriptCodeEditor, WholeLineCutCopyAndCommentKeys)
{
    CodeEditorFixture f;
    f.set ("first\nsec|ond\nxy");

    // Headless, the clipboard may read back empty: the document is what counts here.
    EXPECT_TRUE (f.editor.keyPressed (commandKey ('c')));
    EXPECT_EQ (f.get(), "first\nsec|ond\nxy");

    // Without a selection the whole line goes, line break included. The caret was at column 3 and
    // ends at column 2, the end of the shorter "xy".
    EXPECT_TRUE (f.editor.keyPressed (commandKey ('x')));
    EXPECT_EQ (f.get(), "first\nxy|");

    // F4 toggles the comment on the caret's line, and the caret moves with its text: it stays
    // behind "xy" both times.
    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::F4Key));
    EXPECT_EQ (f.get(), "first\n//xy|");
    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::F4Key));
    EXPECT_EQ (f.get(), "first\nxy|");

    // With a selection Ctrl+X is the toolkit's cut.
    f.select (0, 3);
    f.editor.keyPressed (commandKey ('x'));
    EXPECT_EQ (f.content(), "st\nxy");
}

TEST (JavascriptCodeEditor, CopiesTheSelectionAndPastesOverIt)
{
    CodeEditorFixture f;
    EXPECT_EQ (f.editor.getObjectTypeName(), "Script Editor");

    f.document.replaceAllContent ("one two three");
    f.select (4, 7);
    f.editor.copyAction();

    // Headless, the system clipboard may read back empty; the paste uses whatever it holds. The
    // clipboard is the display's: another test process may take it at any moment.
    const auto clipboard = juce::SystemClipboard::getTextFromClipboard();

    // An empty clipboard is accepted and the test goes on; any other text than "two" cannot come
    // from the copy above.
    if (clipboard.isNotEmpty() && clipboard != "two")
        GTEST_SKIP() << "another process took the display's clipboard";

    f.select (0, 3);
    f.editor.pasteAction();
    const auto pasted = f.content();

    // Read a second time after the paste: if the text is still the same, it is taken to be what
    // the paste used.
    if (juce::SystemClipboard::getTextFromClipboard() != clipboard)
        GTEST_SKIP() << "another process took the display's clipboard";

    // "one" gives way to the clipboard text: "two two three", or " two three" if the clipboard
    // read back empty.
    EXPECT_EQ (pasted, clipboard + " two three");
}

TEST (JavascriptCodeEditor, EscapeWithoutRowsLeavesNoPopup)
{
    CodeEditorFixture f;
    // Without a holder there is nobody to offer completions for "Syn", so Escape has no rows to
    // show.
    f.set ("Syn|");
    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (f.editor.getAutoCompletePopup(), nullptr);
    EXPECT_EQ (f.get(), "Syn|");
    EXPECT_FALSE (f.editor.isTimerRunning());

    f.editor.keyPressed (typedKey ('t'));
    EXPECT_TRUE (f.editor.isTimerRunning());
    // Reads the interval and does not wait for it, so a slow machine cannot fail the test.
    EXPECT_EQ (f.editor.getTimerInterval(), 800);
}

TEST (JavascriptCodeEditor, HoverBoxAppearsAfterAPauseAndFollowsTheValue)
{
    RecordingCodeHolder holder;
    CodeEditorFixture f (&holder);
    f.document.replaceAllContent ("var x = 3;\nvar y;");

    // Column 4 of the first line is the x. The centre of its box hits that character whatever the
    // font's metrics are.
    const auto at = f.editor.getCharacterBounds ({ f.document, 0, 4 }).getCentre().toFloat();
    f.editor.mouseMove (editorMouseAt (f.editor, at));

    // The pause is the timer's interval; the toolkit's timers may fire early after a stall, so
    // the wall clock proves nothing here.
    EXPECT_TRUE (f.editor.getHoverText().isEmpty());
    EXPECT_EQ (f.editor.getHoverManager().getTimerInterval(), 700);
    ASSERT_TRUE (pumpUntil ([&] { return f.editor.getHoverText().isNotEmpty(); }));
    EXPECT_EQ (f.editor.getHoverText(), "int x: 3");
    // Once the box is shown the timer runs faster, 300 instead of 700 ms, and from then on asks
    // for the value again.
    EXPECT_EQ (f.editor.getHoverManager().getTimerInterval(), 300);

    const int lineHeight = f.editor.getLineHeight();
    const auto box = f.editor.getHoverBoxBounds();
    // The last term is the top of the text row under the mouse, and the box starts one line and 5
    // pixels below it. With 16 pixel lines and the mouse at y 8 that is 16 + 5 + (8 - 8) = 21.
    EXPECT_EQ (box.getY(), lineHeight + 5 + ((int) at.y - ((int) at.y % lineHeight)));
    EXPECT_EQ (box.getCentreX(), (int) at.x);

    // The mouse stays where it is, so the new value can reach the box only through the repeated
    // question.
    holder.provider.answer = "int x: 4";
    ASSERT_TRUE (pumpUntil ([&] { return f.editor.getHoverText() == "int x: 4"; }, 1000));

    // A token without an answer shows nothing and stops asking.
    const auto other = f.editor.getCharacterBounds ({ f.document, 1, 4 }).getCentre().toFloat();
    f.editor.mouseMove (editorMouseAt (f.editor, other));
    // The old text has to go at once with the move, before the new token is even asked for.
    EXPECT_TRUE (f.editor.getHoverText().isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return ! f.editor.getHoverManager().isTimerRunning(); }));
    EXPECT_TRUE (f.editor.getHoverText().isEmpty());
    EXPECT_TRUE (f.editor.getHoverBoxBounds().isEmpty());
}

TEST (JavascriptCodeEditor, MarksTheActiveEditorAndPassesGutterClicks)
{
    RecordingCodeHolder holder;
    CodeEditorFixture f (&holder);
    CodeEditorFixture other (&holder);
    f.document.replaceAllContent ("var x;");

    const auto marker = juce::Colour (0xff90ffb1);
    // Checks that the corner lacks the marker colour at first, or its presence later would prove
    // nothing.
    EXPECT_NE (f.editor.createComponentSnapshot ({ 0, 0, 8, 8 }).getPixelAt (1, 1), marker);

    holder.setActiveEditor (f.editor, f.editor.getCaretPos());
    auto snapshot = f.editor.createComponentSnapshot ({ 0, 0, 8, 8 });
    EXPECT_EQ (snapshot.getPixelAt (1, 1), marker);
    EXPECT_EQ (snapshot.getPixelAt (3, 3), marker);
    // The mark is small: pixel (3, 3) has its colour and (5, 5) no longer does.
    EXPECT_NE (snapshot.getPixelAt (5, 5), marker);
    // Both editors share the holder, so the mark must depend on which one is active.
    EXPECT_NE (other.editor.createComponentSnapshot ({ 0, 0, 8, 8 }).getPixelAt (1, 1), marker);

    // x = 20 lies in the gutter and x = 200 in the text; one entry in the log means that just the
    // first click was passed on.
    f.editor.mouseDown (editorMouseAt (f.editor, { 20.0f, 5.0f }));
    f.editor.mouseUp (editorMouseAt (f.editor, { 20.0f, 5.0f }));
    f.editor.mouseDown (editorMouseAt (f.editor, { 200.0f, 5.0f }));
    f.editor.mouseUp (editorMouseAt (f.editor, { 200.0f, 5.0f }));
    EXPECT_EQ (holder.clickedSnippets, std::vector<juce::String> { "onInit" });

    EXPECT_EQ (holder.getNumEditors(), 2);
    EXPECT_EQ (holder.getNumRegisteredComponents(), 2);
}

TEST (JavascriptCodeEditor, DropReplacesANamedJsonBlockOrInsertsAtTheMouse)
{
    CodeEditorFixture f;
    const juce::String before = "a;\n// [JSON Preset]\n{\"x\": 1}\n// [/JSON Preset]\nb;";
    f.document.replaceAllContent (before);

    juce::Label source;
    const auto drag = [&] (const juce::var& description, juce::Point<int> at) { return juce::DragAndDropTarget::SourceDetails (description, &source, at); };
    // A drag carries an array of exactly two strings: the text to insert and the name of the
    // block.
    const juce::var preset (juce::Array<juce::var> { "// [JSON Preset]\n{}\n// [/JSON Preset]", "Preset" });

    ASSERT_TRUE (f.editor.isInterestedInDragSource (drag (preset, {})));
    f.editor.itemDragEnter (drag (preset, {}));
    EXPECT_EQ (f.editor.getDragMode(), JavascriptCodeEditor::replaceJsonBlock);
    // Entering already selects the block from its opening to its closing marker, both included, so
    // the user sees what the drop will replace.
    EXPECT_EQ (f.selected(), before.fromFirstOccurrenceOf ("a;\n", false, false).upToLastOccurrenceOf ("]", true, false));
    f.editor.itemDropped (drag (preset, {}));
    EXPECT_EQ (f.content(), "a;\n// [JSON Preset]\n{}\n// [/JSON Preset]\nb;");

    // Without both markers the text goes where the mouse is.
    f.document.replaceAllContent ("abc\ndef");
    const auto mouse = f.editor.getCharacterBounds ({ f.document, 1, 1 }).getCentre();
    const juce::var snippet (juce::Array<juce::var> { "XY", "Preset" });
    f.editor.itemDragEnter (drag (snippet, mouse));
    EXPECT_EQ (f.editor.getDragMode(), JavascriptCodeEditor::insertAtMouse);
    f.editor.itemDragMove (drag (snippet, mouse));
    // The second line starts at offset 4 behind "abc" and its line break, so column 1 is offset 5
    // and the drop lands between d and e.
    EXPECT_EQ (f.editor.getCaretPos().getPosition(), 5);
    f.editor.itemDropped (drag (snippet, mouse));
    EXPECT_EQ (f.content(), "abc\ndXYef");

    // A bare text, arrays of one and three entries and an empty value: each is declined, and a
    // drop that comes all the same must leave the text alone.
    for (const auto& bad : { juce::var ("text"), juce::var (juce::Array<juce::var> { "a" }), juce::var (juce::Array<juce::var> { "a", "b", "c" }), juce::var() })
    {
        EXPECT_FALSE (f.editor.isInterestedInDragSource (drag (bad, mouse)));
        f.editor.itemDropped (drag (bad, mouse));
        EXPECT_EQ (f.content(), "abc\ndXYef");
    }
}

TEST (JavascriptCodeEditor, EditsWithoutAHolder)
{
    CodeEditorFixture f;
    f.set ("function f()\n{|");

    for (auto key : { juce::KeyPress (juce::KeyPress::returnKey), typedKey ('g'), juce::KeyPress (juce::KeyPress::F12Key), juce::KeyPress (juce::KeyPress::escapeKey) })
        f.editor.keyPressed (key);

    // Return opened the body and closed the block, g was typed into it, and F12 and Escape added
    // nothing.
    EXPECT_EQ (f.get(), "function f()\n{\n\tg|\n}");

    juce::PopupMenu menu;
    f.editor.addPopupMenuItems (menu, nullptr);
    // Both the jump and the search command must return quietly when there is no holder to pass
    // them to.
    f.editor.performPopupMenuAction (101);
    f.editor.performPopupMenuAction (102);
    f.editor.mouseDown (editorMouseAt (f.editor, { 10.0f, 5.0f }));
    f.editor.mouseMove (editorMouseAt (f.editor, { 100.0f, 5.0f }));
    // Longer than the 700 ms hover pause, so the wait for a hover text has run out with no
    // provider to ask.
    pumpFor (800);
    EXPECT_TRUE (f.editor.getHoverText().isEmpty());
    // Paints the whole editor once, as drawing too must do without a holder.
    f.editor.createComponentSnapshot (f.editor.getLocalBounds());
}

TEST (JavascriptCodeEditor, HolderForgetsViewsThatAreGone)
{
    // Held by pointer so that it can be destroyed before an editor that still refers to it, at the
    // end of this test.
    auto holder = std::make_unique<RecordingCodeHolder>();
    {
        CodeEditorFixture f (holder.get());
        // A bare view registers like an editor does, which makes two components.
        ApiProviderBase::ApiComponentBase view (holder.get());
        EXPECT_EQ (holder->getNumRegisteredComponents(), 2);
        EXPECT_EQ (view.getProviderBase(), &holder->provider);
        // Both views are destroyed right after this call; the dispatch below then runs whatever it
        // left in the queue.
        holder->triggerEditorRepaint();
    }

    EXPECT_EQ (holder->getNumRegisteredComponents(), 0);
    EXPECT_EQ (holder->getNumEditors(), 0);
    dispatchPendingMessages();

    // A change message takes the holder's code font size.
    struct LargeFontHolder : public RecordingCodeHolder
    {
        int getCodeFontSize() const override { return 21; }
    } large;

    CodeEditorFixture sized (&large);
    // The font keeps its initial height of 15 until a change message comes, although the holder
    // already says 21.
    EXPECT_FLOAT_EQ (sized.editor.getFont().getHeight(), 15.0f);
    // The sender is null, so the callback may not rely on it.
    sized.editor.changeListenerCallback (nullptr);
    EXPECT_FLOAT_EQ (sized.editor.getFont().getHeight(), 21.0f);

    // A view that outlives its holder reads no provider.
    CodeEditorFixture f (holder.get());
    // From here the editor has to notice by itself that its holder is gone: both getters give null
    // and typing still works.
    holder.reset();
    EXPECT_EQ (f.editor.getProviderBase(), nullptr);
    EXPECT_EQ (f.editor.getHolder(), nullptr);
    f.editor.keyPressed (typedKey ('a'));
    EXPECT_EQ (f.content(), "a");
}
