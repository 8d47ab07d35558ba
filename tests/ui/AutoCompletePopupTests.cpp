/*
 * Checks the completion popup of the JavaScript editor against a small made-up API. Rows come from
 * two sources behind one holder: a provider with debug objects, constants and variables, and an
 * API tree with methods; a flag switches either off. Some tests drive the editor with key presses
 * and compare the document's text, others call a popup directly with a token and inspect its rows.
 * A choice made with Return is inserted at once, but one made by double click is inserted later
 * from the message loop, so those tests pump before they read the document.
 */
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "tools/MarkdownLinkPath.h"
#include "ui/widgets/JavascriptCodeEditor.h"
#include "ui/widgets/JavascriptTokeniser.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Stands in for a scripting object. The object name is the one its methods are listed under in the
// API tree, while the instance name is what a script types. They differ for the panel:
// "ScriptPanel" and "Panel1". Constants are not a constructor argument and are filled in
// afterwards.
struct AcpObject : public DebugableObjectBase
{
    AcpObject (const char* objectName, const char* instanceName, juce::StringArray methods, bool internal = false)
        : objectId (objectName), instanceId (instanceName), methodNames (std::move (methods)), internal (internal)
    {
    }

    juce::Identifier getObjectName() const override { return objectId; }
    juce::Identifier getInstanceName() const override { return instanceId; }
    bool isInternalObject() const override { return internal; }
    juce::String getCategoryText() const override { return "API"; }

    void listMethodNames (juce::Array<juce::Identifier>& names) const override
    {
        for (const auto& m : methodNames)
            names.add (m);
    }

    void listConstantNames (juce::Array<juce::Identifier>& names) const override
    {
        for (const auto& c : constants)
            names.add (c);
    }

    // Constant 0 is the int 127, and its type text comes from that value. Any other index gives an
    // empty var, so constant 1 depends on its child row for what is shown.
    juce::var getConstantValue (int index) const override { return index == 0 ? juce::var (127) : juce::var(); }

    // The second constant describes itself with a row of its own.
    DebugInformationBase::Ptr getChildRow (int index) const override
    {
        if (index != 1)
            return nullptr;

        // The raw pointer becomes a reference-counted Ptr on return, which then owns the row. It
        // sets kindText but no dataTypeText, which is why the info box says "Type: Constant" for
        // it.
        auto* row = new SettableDebugInfo();
        row->nameText = "Synth.VOICES";
        row->insertText = "Synth.VOICES";
        row->kindText = "Constant";
        row->valueText = "64";
        return row;
    }

    juce::Identifier objectId, instanceId;
    juce::StringArray methodNames, constants;
    bool internal;
};

DebugInformationBase::Ptr acpVariable (const char* name, const char* value)
{
    auto* row = new SettableDebugInfo();
    row->nameText = name;
    row->insertText = name;
    row->valueText = value;
    row->dataTypeText = "int";
    return row;
}

// "Synth" (two constants), "Panel1" (a ScriptPanel), two variables and an internal object.
struct AcpProvider : public ApiProviderBase
{
    // The rows are made from the addresses of member objects, so a provider must stay where it was
    // built and not be copied.
    AcpProvider()
    {
        synth.constants = { "NOTE_MAX", "VOICES" };
        rows.add (new ObjectDebugInformation (&synth));
        rows.add (new ObjectDebugInformation (&panel));
        rows.add (acpVariable ("NoteCount", "3"));
        rows.add (acpVariable ("volume", "0.5"));
        rows.add (new ObjectDebugInformation (&hidden));
    }

    int getNumDebugObjects() const override { return rows.size(); }
    // An index outside the array gives a null pointer, as ReferenceCountedArray checks its bounds.
    DebugInformationBase::Ptr getDebugInformation (int index) override { return rows[index]; }

    AcpObject synth { "Synth", "Synth", { "addNoteOn", "noteOffByEventId" } };
    AcpObject panel { "ScriptPanel", "Panel1", { "setPaintRoutine", "setMouseCallback", "setLoadingCallback", "setTimerCallback", "repaint" } };
    // Has a method name in common with Synth, but is marked internal. Its absence from the results
    // is therefore due to the flag, not to a lack of anything to list.
    AcpObject hidden { "Hidden", "Hidden", { "addNoteOn" }, true };
    // Declared after the three objects, so this array is destroyed before the objects its rows
    // were made from.
    juce::ReferenceCountedArray<DebugInformationBase> rows;
};

// The typenumber property is left out altogether when negative, which lets the tests see which
// type a row gets without one. The description is built from the name: "repaint" gives "Does
// repaint".
juce::ValueTree acpMethod (const char* name, const char* arguments, int typeNumber = -1)
{
    juce::ValueTree m ("method");
    m.setProperty ("name", name, nullptr);
    m.setProperty ("arguments", arguments, nullptr);
    m.setProperty ("description", juce::String ("Does ") + name, nullptr);
    m.setProperty ("returnType", "int", nullptr);

    if (typeNumber >= 0)
        m.setProperty ("typenumber", typeNumber, nullptr);

    return m;
}

// Builds a new tree on each call. Child types are object names, so the panel's methods are under
// "ScriptPanel" and never under "Panel1". Synth has 2 methods and the panel 5, and these 7 are
// what remains when the provider is switched off.
juce::ValueTree acpApiTree()
{
    juce::ValueTree api ("Api"), synth ("Synth"), panel ("ScriptPanel"), hidden ("Hidden");
    synth.appendChild (acpMethod ("addNoteOn", "(int channel, int noteNumber)"), nullptr);
    synth.appendChild (acpMethod ("noteOffByEventId", "(int eventId)"), nullptr);
    panel.appendChild (acpMethod ("setPaintRoutine", "(var paintFunction)", 7), nullptr);
    panel.appendChild (acpMethod ("setMouseCallback", "(var mouseCallbackFunction)"), nullptr);
    panel.appendChild (acpMethod ("setLoadingCallback", "(var loadingCallback)"), nullptr);
    panel.appendChild (acpMethod ("setTimerCallback", "(var timerCallback)"), nullptr);
    panel.appendChild (acpMethod ("repaint", "()"), nullptr);
    api.appendChild (synth, nullptr);
    api.appendChild (panel, nullptr);
    return api;
}

// Both flags are read on every call, so a test can switch a source off after the popup was
// constructed, as long as it does so before rebuildRows(). A missing source appears as a null
// provider or an invalid tree.
struct AcpHolder : public ApiProviderBase::Holder
{
    ApiProviderBase* getProviderBase() override { return hasProvider ? &provider : nullptr; }
    juce::ValueTree getApiTree() override { return hasApiTree ? acpApiTree() : juce::ValueTree(); }

    AcpProvider provider;
    bool hasProvider = true, hasApiTree = true;
};

// The editor is declared last because it is constructed from the holder, the document and the
// tokeniser, and it has to be destroyed before them.
struct AcpEditorFixture
{
    AcpEditorFixture() : editor (document, &tokeniser, &holder, "onInit")
    {
        // A CodeDocument uses "\r\n" by default. The tests compare inserted templates exactly, and
        // those contain plain "\n".
        document.setNewLineCharacters ("\n");
        editor.setBounds (0, 0, 600, 400);
    }

    // The completion works on the token before the caret, so the caret goes to the end of the text
    // before Escape asks for the popup. If nothing matches, no popup is left open afterwards.
    void open (const juce::String& text)
    {
        document.replaceAllContent (text);
        editor.moveCaretTo ({ document, text.length() }, false);
        editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    }

    // Returns an empty array both for no popup and for a popup without rows, so tests that care
    // about the difference check the pointer as well.
    juce::StringArray visibleNames() const
    {
        juce::StringArray names;

        if (auto* p = editor.getAutoCompletePopup())
            for (int i = 0; i < p->getNumVisibleRows(); ++i)
                names.add (p->getVisibleRow (i)->name);

        return names;
    }

    AcpHolder holder;
    juce::CodeDocument document;
    JavascriptTokeniser tokeniser;
    JavascriptCodeEditor editor;
};

// Owns a popup of its own, separate from the one the editor opens and deletes, so rows can be
// rebuilt and selected without key presses. The popup is declared last since it uses the holder
// and the editor.
struct AcpPopupFixture
{
    AcpPopupFixture() : editor (document, &tokeniser, &holder, "onInit"), popup (15, &holder, editor) {}

    juce::StringArray visibleNames() const
    {
        juce::StringArray names;

        for (int i = 0; i < popup.getNumVisibleRows(); ++i)
            names.add (popup.getVisibleRow (i)->name);

        return names;
    }

    AcpHolder holder;
    juce::CodeDocument document;
    JavascriptTokeniser tokeniser;
    JavascriptCodeEditor editor;
    JavascriptCodeEditor::AutoCompletePopup popup;
};

// The character is passed as key code and as text: the text part is what makes the editor treat
// the key as typing.
juce::KeyPress acpTyped (juce::juce_wchar c)
{
    return juce::KeyPress ((int) c, juce::ModifierKeys(), c);
}
} // namespace

TEST (AutoCompletePopup, EscapeAfterAnObjectTokenListsItsMembersMatchingInAnyCase)
{
    AcpEditorFixture f;
    f.open ("Synth.no");

    ASSERT_NE (f.editor.getAutoCompletePopup(), nullptr);
    // "no" has to follow "Synth." directly, so addNoteOn is left out although it contains "No".
    // Comparing whole arrays also fixes the order of the rows.
    EXPECT_EQ (f.visibleNames(), juce::StringArray ({ "Synth.noteOffByEventId(int eventId)", "Synth.NOTE_MAX" }));

    auto* row = f.editor.getAutoCompletePopup()->getVisibleRow (0);
    EXPECT_EQ (row->type, 41) << "a method without typenumber";
    EXPECT_EQ (row->category, "API");
}

TEST (AutoCompletePopup, TheApiTreeMatchIsCaseSensitiveTheFilterIsNot)
{
    AcpPopupFixture f;
    f.popup.rebuildRows ("note");

    // "Synth.addNoteOn(...)" would pass the filter, but the API tree match left it out.
    EXPECT_EQ (f.visibleNames(), juce::StringArray ({ "NoteCount", "Synth.NOTE_MAX", "Synth.noteOffByEventId(int eventId)" }));

    // filterRows() only narrows the rows already collected. "Synth.addNoteOn" contains "NOTE" in
    // any case, but the rebuild with "note" never collected it, so it stays out.
    f.popup.filterRows ("NOTE");
    EXPECT_EQ (f.visibleNames(), juce::StringArray ({ "NoteCount", "Synth.NOTE_MAX", "Synth.noteOffByEventId(int eventId)" }));

    f.popup.rebuildRows ("");
    EXPECT_EQ (f.popup.getNumVisibleRows(), f.popup.getNumAllRows());
    // 4 provider rows (not the internal one), Synth's 2 constants and 2 methods, 5 panel methods.
    EXPECT_EQ (f.popup.getNumAllRows(), 13);
    EXPECT_FALSE (f.visibleNames().contains ("Hidden"));
    EXPECT_TRUE (f.visibleNames().contains ("Synth.addNoteOn(int channel, int noteNumber)"));
}

TEST (AutoCompletePopup, InfoBoxShowsTypeAndValueOfRowsWithoutHelp)
{
    AcpPopupFixture f;
    f.popup.rebuildRows ("Synth.");
    const auto names = f.visibleNames();

    const struct
    {
        const char* row;
        const char* info;
    } cases[] = {
        { "Synth.NOTE_MAX", "Type: int Value: 127" },
        { "Synth.VOICES", "Type: Constant Value: 64" },
        { "Synth.noteOffByEventId(int eventId)", "Does noteOffByEventId\nReturn Type: int" },
    };

    for (const auto& c : cases)
    {
        // The row is looked up by name, so this test doesn't depend on the sort order. Selecting
        // doesn't change the rows, and the list of names taken before the loop remains valid.
        const int index = names.indexOf (c.row);
        ASSERT_GE (index, 0) << c.row;
        f.popup.selectRow (index);
        EXPECT_EQ (f.popup.getSelectedIndex(), index);
        EXPECT_EQ (f.popup.getInfoBox().getInfoText().getText(), c.info) << c.row;
    }
}

TEST (AutoCompletePopup, CallbackSettersInsertAFunctionTemplate)
{
    const struct
    {
        const char* method;
        const char* arguments;
        const char* code;
    } cases[] = {
        { "setPaintRoutine", "(var f)", "Panel1.setPaintRoutine(function(g)\n{\n\t\n});\n" },
        { "setMouseCallback", "(var f)", "Panel1.setMouseCallback(function(event)\n{\n\t\n});\n" },
        { "setLoadingCallback", "(var f)", "Panel1.setLoadingCallback(function(isPreloading)\n{\n\t\n});\n" },
        { "setTimerCallback", "(var f)", "Panel1.setTimerCallback(function()\n{\n\t\n});\n" },
        { "repaint", "()", "Panel1.repaint()" },
        { "setValue", "(var newValue)", "Panel1.setValue(var newValue)" },
    };

    // The four setters are given the same neutral argument "(var f)", so the template and its
    // parameter must be chosen by the method's name. setValue also takes an argument but has no
    // template, and so its declared arguments are inserted as they are.
    for (const auto& c : cases)
        EXPECT_EQ (JavascriptCodeEditor::AutoCompletePopup::createCodeToInsert (acpMethod (c.method, c.arguments), "Panel1"), c.code) << c.method;

    AcpEditorFixture f;
    // The typed name is the instance "Panel1", while the method and its type 7 are stored in the
    // tree under "ScriptPanel". The provider's object connects the two.
    f.open ("Panel1.setP");
    ASSERT_EQ (f.visibleNames(), juce::StringArray ({ "Panel1.setPaintRoutine(function(g)\n{\n\t\n});\n" }));
    EXPECT_EQ (f.editor.getAutoCompletePopup()->getVisibleRow (0)->type, 7);

    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    EXPECT_EQ (f.editor.getAutoCompletePopup(), nullptr);
    EXPECT_EQ (f.document.getAllContent(), "Panel1.setPaintRoutine(function(g)\n{\n\t\n});\n");
    // The tab is at index 37, after the 34 characters of the first line, a newline, the brace and
    // another newline. The caret goes to 38, inside the empty function body, ready for typing.
    EXPECT_EQ (f.editor.getCaretPos().getPosition(), f.document.getAllContent().indexOfChar ('\t') + 1);
}

TEST (AutoCompletePopup, DoubleClickInsertsTheRowAfterTheClick)
{
    AcpEditorFixture f;
    f.open ("Synth.noteOff");
    auto* popup = f.editor.getAutoCompletePopup();
    ASSERT_NE (popup, nullptr);

    const auto now = juce::Time::getCurrentTime();
    // A hand-made event with a click count of 2 and the popup as its component, which is enough to
    // call the list's double-click callback without a real mouse.
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                              0.0f, 0.0f, 0.0f, 0.0f, popup, popup, now, {}, now, 2, false);
    popup->listBoxItemDoubleClicked (0, e);
    EXPECT_EQ (f.editor.getAutoCompletePopup(), popup) << "the popup outlives the click that chose the row";

    // The popup has to survive its own click callback, so the insert and the deletion happen on a
    // later turn of the message loop.
    EXPECT_TRUE (pumpUntil ([&] { return f.editor.getAutoCompletePopup() == nullptr; }));
    EXPECT_EQ (f.document.getAllContent(), "Synth.noteOffByEventId(int eventId)");
}

TEST (AutoCompletePopup, AChoiceMadeBeforeTheDeferredInsertInsertsOnce)
{
    // A busy message thread delivers a triple click, or a double click and a Return, before
    // the deferred insert runs.
    const struct
    {
        const char* what;
        bool thenReturn;
    } cases[] = { { "triple click", false }, { "double click then Return", true } };

    for (const auto& c : cases)
    {
        AcpEditorFixture f;
        f.open ("Synth.noteOff");
        auto* popup = f.editor.getAutoCompletePopup();
        ASSERT_NE (popup, nullptr);
        // Gives Return a selected row to insert in the second case.
        popup->selectRow (0);

        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                                  0.0f, 0.0f, 0.0f, 0.0f, popup, popup, now, {}, now, 2, false);
        popup->listBoxItemDoubleClicked (0, e);

        // Nothing is pumped between the two choices, so the first insert is still pending when the
        // second arrives. Return inserts directly and closes the popup, after which the pending
        // insert must find nothing left to do.
        if (c.thenReturn)
            f.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        else
            popup->listBoxItemDoubleClicked (0, e);

        // Waits a fixed time instead of stopping when the popup closes, so that a second insert
        // would have time to show up in the text.
        pumpFor (100);
        EXPECT_EQ (f.editor.getAutoCompletePopup(), nullptr) << c.what;
        EXPECT_EQ (f.document.getAllContent(), "Synth.noteOffByEventId(int eventId)") << c.what;
    }
}

TEST (AutoCompletePopup, SizeFollowsTheVisibleRows)
{
    AcpPopupFixture f;
    EXPECT_EQ (f.popup.getListBox().getRowHeight(), 19);

    // Each row takes 19 pixels, and 45 + 6 are added around the list: one row gives 70, four give
    // 127. Thirteen rows would need 298, so the expected 206 shows that the height is limited. The
    // width doesn't depend on the rows.
    const struct
    {
        const char* token;
        int rows;
        int height;
    } cases[] = {
        { "Synth.noteOff", 1, 19 + 45 + 6 },
        { "Synth.", 4, 4 * 19 + 45 + 6 },
        { "", 13, 206 },
    };

    for (const auto& c : cases)
    {
        f.popup.rebuildRows (c.token);
        EXPECT_EQ (f.popup.getNumVisibleRows(), c.rows) << c.token;
        EXPECT_EQ (f.popup.getWidth(), 456);
        EXPECT_EQ (f.popup.getHeight(), c.height) << c.token;
    }
}

TEST (AutoCompletePopup, KeysMoveTheSelectionAndClose)
{
    {
        AcpEditorFixture f;
        f.open ("Synth.");
        auto* popup = f.editor.getAutoCompletePopup();
        ASSERT_NE (popup, nullptr);
        const int last = popup->getNumVisibleRows() - 1;

        // Up in a freshly opened popup ends on row 0: it neither wraps round to the last row nor
        // leaves the list without a selection.
        f.editor.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        EXPECT_EQ (popup->getSelectedIndex(), 0);

        // Presses Down more often than there are rows, six times for four rows, to show that the
        // selection stops at the last one.
        for (int i = 0; i < last + 3; ++i)
            f.editor.keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        EXPECT_EQ (popup->getSelectedIndex(), last);
        // Copied before Return is pressed, because the popup is deleted by it.
        const auto expected = popup->getInsertText (last);

        f.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (f.editor.getAutoCompletePopup(), nullptr);
        EXPECT_EQ (f.document.getAllContent(), expected);
    }

    {
        // Typing narrows the rows below the selected one: Up still moves to a row.
        AcpEditorFixture f;
        f.open ("Synth.");
        auto* popup = f.editor.getAutoCompletePopup();
        ASSERT_NE (popup, nullptr);

        // Moves the selection to the last of the four rows, index 3, so that it lies beyond the
        // end once the list gets shorter.
        for (int i = 0; i < popup->getNumVisibleRows(); ++i)
            f.editor.keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        f.editor.keyPressed (acpTyped ('n'));
        ASSERT_EQ (f.editor.getAutoCompletePopup(), popup);
        ASSERT_GT (popup->getNumVisibleRows(), 0);
        ASSERT_LT (popup->getNumVisibleRows(), 4);

        // "Synth.n" leaves two rows, noteOffByEventId and NOTE_MAX, while the selection was at 3.
        // One step up would be 2, still outside, so it has to be limited to the last row, 1.
        f.editor.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        EXPECT_EQ (popup->getSelectedIndex(), popup->getNumVisibleRows() - 1);
        EXPECT_NE (popup->getListBox().getSelectedRow(), -1);
    }

    for (const auto key : { juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys(), ' '), juce::KeyPress (juce::KeyPress::tabKey), acpTyped ('('), acpTyped (';') })
    {
        AcpEditorFixture f;
        f.open ("Synth.no");
        ASSERT_NE (f.editor.getAutoCompletePopup(), nullptr);
        // Selects a row first, so each closing key has something it could wrongly insert. Space,
        // Tab, an opening bracket and a semicolon close the popup, and only Return accepts a row.
        f.editor.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        f.editor.keyPressed (key);

        EXPECT_EQ (f.editor.getAutoCompletePopup(), nullptr) << key.getTextDescription();
        EXPECT_FALSE (f.document.getAllContent().contains ("noteOffByEventId")) << key.getTextDescription();
    }
}

TEST (AutoCompletePopup, SelectRowSetsTheDocumentationLink)
{
    AcpPopupFixture f;
    f.popup.rebuildRows ("Synth.noteOff");
    f.popup.selectRow (0);

    EXPECT_EQ (f.popup.getDocumentationLink(),
               "scripting/scripting-api/" + sanitizeMarkdownLinkPath ("Synth") + "#" + sanitizeMarkdownLinkPath ("noteOffByEventId") + "/");
    // Repeats the expected link as plain text, which also fixes what the path helper does here:
    // "Synth" and "noteOffByEventId" come out in lower case.
    EXPECT_EQ (f.popup.getDocumentationLink(), "scripting/scripting-api/synth#noteoffbyeventid/");

    // The token leaves a single row, so -1, 1 and 50 are all out of range. Such a call is ignored:
    // popup and list keep row 0, and the insert text for the index is empty.
    for (const int outside : { -1, 1, 50 })
    {
        f.popup.selectRow (outside);
        EXPECT_EQ (f.popup.getSelectedIndex(), 0) << outside;
        EXPECT_EQ (f.popup.getListBox().getSelectedRow(), 0) << outside;
        EXPECT_EQ (f.popup.getInsertText (outside), juce::String()) << outside;
    }

    EXPECT_EQ (f.popup.getDocumentationLink(), "scripting/scripting-api/synth#noteoffbyeventid/");
}

TEST (AutoCompletePopup, MissingProviderOrApiTreeGivesFewerRows)
{
    {
        AcpPopupFixture f;
        f.holder.hasProvider = false;
        f.popup.rebuildRows ("");
        EXPECT_EQ (f.popup.getNumAllRows(), 7) << "only the API tree's methods";
        // With an object in the token, the tree alone gives no rows. The empty token above still
        // lists its 7 methods.
        f.popup.rebuildRows ("Synth.");
        EXPECT_EQ (f.popup.getNumAllRows(), 0);
    }
    {
        AcpPopupFixture f;
        f.holder.hasApiTree = false;
        // Synth's two constants are missing here, since without the API tree the empty token lists
        // just the provider's four visible rows. Naming the object in the token below brings the
        // constants back.
        f.popup.rebuildRows ("");
        EXPECT_EQ (f.visibleNames(), juce::StringArray ({ "Synth", "Panel1", "NoteCount", "volume" })) << "only the provider's rows";
        f.popup.rebuildRows ("Synth.");
        EXPECT_EQ (f.visibleNames(), juce::StringArray ({ "Synth.NOTE_MAX", "Synth.VOICES" })) << "constants need no API tree";
    }
    {
        AcpEditorFixture f;
        f.open ("Nothing.here");
        EXPECT_EQ (f.editor.getAutoCompletePopup(), nullptr) << "no rows: deleted before it shows";
    }
}

TEST (AutoCompletePopup, ProviderLooksObjectsUpByNameOnly)
{
    AcpProvider provider;

    // An object is found by its object name or its instance name, so "ScriptPanel" and "Panel1"
    // lead to the same one. The whole name must match in exact case, and internal objects are not
    // found.
    const struct
    {
        const char* name;
        const DebugableObjectBase* object;
    } cases[] = {
        { "Synth", &provider.synth },
        { "ScriptPanel", &provider.panel },
        { "Panel1", &provider.panel },
        { "Hidden", nullptr },
        { "", nullptr },
        { "synth", nullptr },
        { "Synth.no", nullptr },
    };

    for (const auto& c : cases)
        EXPECT_EQ (provider.getDebugObjectByName (c.name), c.object) << c.name;

    juce::Colour colour;
    // Starts as 0 so that the 'U' below must have been written by the call. AcpProvider doesn't
    // override this method, so the inherited default is what is tested.
    char letter = 0;
    provider.getColourAndLetterForType (3, colour, letter);
    EXPECT_EQ (colour, juce::Colours::white);
    EXPECT_EQ (letter, 'U');
}

TEST (AutoCompletePopup, KeyboardFocusStaysInTheEditor)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();

    AcpEditorFixture f;
    // Keyboard focus needs a real window, so the editor becomes one. Focus arrives asynchronously,
    // hence the wait before the popup is opened.
    f.editor.addToDesktop (0);
    f.editor.setVisible (true);
    f.editor.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return f.editor.hasKeyboardFocus (false); }));

    f.open ("Synth.");
    auto* popup = f.editor.getAutoCompletePopup();
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (popup->isShowing());

    // Whichever way focus is moved from the popup, the traverser names the editor as the only
    // target, so typing continues to reach the document.
    auto traverser = popup->createKeyboardFocusTraverser();
    EXPECT_EQ (traverser->getDefaultComponent (popup), &f.editor);
    EXPECT_EQ (traverser->getNextComponent (popup), &f.editor);
    EXPECT_EQ (traverser->getPreviousComponent (popup), &f.editor);
    EXPECT_EQ (traverser->getAllComponents (popup), std::vector<juce::Component*> ({ &f.editor }));

    for (auto* c : { (juce::Component*) popup, (juce::Component*) &popup->getListBox() })
    {
        c->grabKeyboardFocus();
        pumpFor (20);
        // Passing true includes child components, so this also fails if the list or one of its
        // rows took the focus.
        EXPECT_FALSE (popup->hasKeyboardFocus (true));

        // Other tests' windows on the shared display can take the window system's focus away
        // from this window; while it has it, the editor holds the keyboard.
        if (auto* peer = f.editor.getPeer(); peer != nullptr && peer->isFocused())
        {
            EXPECT_TRUE (f.editor.hasKeyboardFocus (false));
        }

        // An attempt to move the focus must not close the popup either; the loop and the row check
        // below go on using this pointer.
        ASSERT_EQ (f.editor.getAutoCompletePopup(), popup);
    }

    // Gives the list time to lay itself out, as the next step needs its first row component to
    // exist.
    pumpFor (50);
    // The list's own row component (there is no custom one).
    auto* rowComponent = popup->getListBox().getViewport()->getViewedComponent()->getChildComponent (0);
    ASSERT_NE (rowComponent, nullptr);
    rowComponent->grabKeyboardFocus();
    pumpFor (20);
    EXPECT_FALSE (popup->hasKeyboardFocus (true));

    if (auto* peer = f.editor.getPeer(); peer != nullptr && peer->isFocused())
    {
        EXPECT_TRUE (f.editor.hasKeyboardFocus (false));
    }

    ASSERT_EQ (f.editor.getAutoCompletePopup(), popup);

    f.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    f.editor.removeFromDesktop();
}

TEST (AutoCompletePopup, InfoBoxBadgeSitsAtTheMiddleLessTwelve)
{
    AcpPopupFixture f;
    f.popup.rebuildRows ("Synth.");
    const int index = f.visibleNames().indexOf ("Synth.NOTE_MAX");
    ASSERT_GE (index, 0);
    f.popup.selectRow (index);
    auto& box = f.popup.getInfoBox();

    // Painted 20 pixels down, so a badge above the box stays in the picture.
    const auto firstBadgeRow = [&box] (int height) {
        // The expected top edge is height / 2 - 12. A height of 50 gives 25 - 12 = 13, and 7 gives
        // 3 - 12 = -9, which is above the box.
        box.setSize (200, height);
        juce::Image image (juce::Image::ARGB, 200, 80, true);
        {
            // The Graphics object is confined to its own block, so drawing is finished before
            // pixels are read. Calling paint() directly also avoids clipping to the component's
            // bounds, which would hide a badge at -9.
            juce::Graphics g (image);
            g.setOrigin ({ 0, 20 });
            box.paint (g);
        }
        // Scans column 17 from the top for the first bright pixel and subtracts the 20-pixel
        // shift. A badge at -9 is found in image row 11.
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (17, y).getBrightness() > 0.5f)
                return y - 20;
        // Real results lie between -20 and 59, so this value can't be mistaken for a position and
        // a badge that wasn't drawn fails the check.
        return -1000;
    };

    EXPECT_EQ (firstBadgeRow (50), 13);
    EXPECT_EQ (firstBadgeRow (7), -9) << "whole pixels, integer division";
}
