/*
 * Runs the script editor's popup menu actions from start to finish: a test puts text and a
 * selection into the onInit document, calls performPopupMenuAction with a menu id, then looks at
 * the document and at the files in the scripts folder. Questions to the user are answered by a
 * scripted object, so the answers have to be queued before the action runs and in the order in
 * which it asks. That object also records the requests, which is how error messages are checked,
 * and allAnswersUsed shows that no expected question was left out.
 */
#include "ProbedScriptProcessor.h"
#include "support/ExternalTools.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TestSynths.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** A script processor and a code editor on a document of its onInit snippet; the scripts folder
    is a fresh temporary one. */
struct ScriptEditorActions : public ::testing::Test
{
    // The folder name contains a new Uuid, so tests running side by side don't share files. The
    // editor works directly on the onInit document, so what an action changes through the editor
    // can be read from the snippet. It gets no tokeniser, as colouring plays no part here.
    ScriptEditorActions()
    {
        mc.root = &root;
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-editor-actions-" + juce::Uuid().toString());
        folder.createDirectory();
        script.setScriptsFolder (folder);
        editor = std::make_unique<juce::CodeEditorComponent> (*script.getSnippet (onInit), nullptr);
        editor->setSize (400, 300);
    }

    ~ScriptEditorActions() override
    {
        // The editor refers to a document that belongs to script, so it has to go while script
        // still exists.
        editor = nullptr;
        folder.deleteRecursively();
    }

    /** The document holds text; the selection is its first occurrence of selected. */
    void setText (const juce::String& text, const juce::String& selected)
    {
        // The text has to be replaced first, because the selection is given as character positions
        // in the new text.
        script.getSnippet (onInit)->replaceAllContent (text);
        // indexOf gives -1 when the selection is not part of the text. ASSERT_GE then leaves only
        // this method, and the calling test runs on with the failure recorded.
        const int start = text.indexOf (selected);
        ASSERT_GE (start, 0);
        // The end is exclusive. For "const var b = 2;" as the second line after "const var a = 1;"
        // the start is 17 and the length 16, which gives the range 17 to 33.
        editor->setHighlightedRegion ({ start, start + selected.length() });
    }

    juce::String text() const { return script.getSnippet (onInit)->getAllContent(); }

    // The order of the members counts: root and script take the address of mc, and useScripted
    // refers to user. Destruction runs backwards, so each goes before what it refers to.
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor script { &mc, "Script" };
    ScriptedUserInteraction user;
    UserInteraction::ScopedOverride useScripted { user };
    juce::File folder;
    std::unique_ptr<juce::CodeEditorComponent> editor;
};

/** The menu as "id text [off]" lines, "---" for separators and "# header" for headers. */
juce::StringArray describeMenu (const juce::PopupMenu& menu)
{
    juce::StringArray lines;

    // The iterator stays on the top level, so the items of a submenu would not be listed.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Separators and headers are handled first because they are no commands and have no id
        // worth showing. A disabled command reads like "9004 Clear all breakpoints [off]".
        if (item.isSeparator)
            lines.add ("---");
        else if (item.isSectionHeader)
            lines.add ("# " + item.text);
        else
            lines.add (juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " [off]"));
    }

    return lines;
}
} // namespace

TEST_F (ScriptEditorActions, TheMenuBlock)
{
    struct Case
    {
        const char* text;
        const char* selection;
        const char* expected;
    };

    // The first two cases differ in the factory item 9005: it is off for "K.x" and on for a
    // selection that starts a declaration, even with blanks before it. The third has an include
    // line, which adds item 9007 with the file's name at the top and enables 9010.
    const Case cases[] = {
        { "const var K = 1;\nK.x = 2;", "K.x", "9004 Clear all breakpoints [off]|---|9005 Create UI factory method from selection [off]|9006 Replace addComponent with Content.getComponent()|---|# Import / Export|9000 Save Script To File|9001 Load Script From File|---|9002 Save Script to Clipboard|9003 Load Script from Clipboard|---|9011 Export as compressed script|9012 Import compressed script|---|9009 Move selection to external file|9010 Replace include with file content [off]" },
        { "  const var K = 1;", "  const var K", "9004 Clear all breakpoints [off]|---|9005 Create UI factory method from selection|9006 Replace addComponent with Content.getComponent()|---|# Import / Export|9000 Save Script To File|9001 Load Script From File|---|9002 Save Script to Clipboard|9003 Load Script from Clipboard|---|9011 Export as compressed script|9012 Import compressed script|---|9009 Move selection to external file|9010 Replace include with file content [off]" },
        { "include(\"Lib.js\");", "include", "9007 Open Lib.js in editor popup|---|9004 Clear all breakpoints [off]|---|9005 Create UI factory method from selection [off]|9006 Replace addComponent with Content.getComponent()|---|# Import / Export|9000 Save Script To File|9001 Load Script From File|---|9002 Save Script to Clipboard|9003 Load Script from Clipboard|---|9011 Export as compressed script|9012 Import compressed script|---|9009 Move selection to external file|9010 Replace include with file content" },
    };

    for (const auto& c : cases)
    {
        setText (c.text, c.selection);
        juce::PopupMenu menu;
        script.addPopupMenuItems (menu, *editor, nullptr);
        EXPECT_EQ (describeMenu (menu).joinIntoString ("|"), c.expected) << c.text;
    }

    // These ids lie just below and just above those of the menu, 9000 to 9012. The result must be
    // false for them, as the action is not one of these.
    EXPECT_FALSE (script.performPopupMenuAction (8999, *editor));
    EXPECT_FALSE (script.performPopupMenuAction (9013, *editor));
}

TEST_F (ScriptEditorActions, FactoryMethodFromSelection)
{
    // The first line creates the component, the second works on it through the variable K. Both
    // the creation's arguments and the uses of K have to be rewritten.
    const juce::String selection = "const var K = Content.addKnob(\"K\", 10, 20);\nK.set(\"text\", \"T\");";
    setText (selection, selection);
    user.thenName ("makeKnob");

    EXPECT_TRUE (script.performPopupMenuAction (9005, *editor));
    // In the method the name and position become the parameters name, x and y, and K becomes
    // component. The original values "K", 10 and 20 move to the call that now creates K.
    EXPECT_EQ (text(), "inline function makeKnob(name, x, y)\n{\n\tlocal component = Content.addKnob(name, x, y);\n    component.set(\"text\", \"T\");\n    return component;\n};\n\nconst var K = makeKnob(\"K\", 10, 20);\n");

    // A first line that creates nothing: the trimmed selection, no question.
    setText ("  var x = 1;  ", "  var x = 1;  ");
    EXPECT_TRUE (script.performPopupMenuAction (9005, *editor));
    EXPECT_EQ (text(), "var x = 1;");
    // Only one name was queued, for the first action. Had the second one asked as well, there
    // would have been no answer left for it.
    EXPECT_TRUE (user.allAnswersUsed());
}

TEST_F (ScriptEditorActions, LookupInsteadOfCreation)
{
    // The whole text is selected, so the line that sets b.x is replaced along with the creation.
    // The lookup keeps the keyword local and the variable, and takes the component's name from the
    // first argument.
    setText ("local b = Content.addButton(\"B\", 0, 0);\nb.x = 1;", "local b = Content.addButton(\"B\", 0, 0);\nb.x = 1;");
    EXPECT_TRUE (script.performPopupMenuAction (9006, *editor));
    EXPECT_EQ (text(), "local b = Content.getComponent(\"B\");");

    setText (" nothing here ", " nothing here ");
    EXPECT_TRUE (script.performPopupMenuAction (9006, *editor));
    // The selection is replaced by its trimmed text even when no creation was found. The message
    // is what tells the user that it didn't work.
    EXPECT_EQ (text(), "nothing here");
    // back() on an empty list is undefined, so the test has to stop here if nothing was recorded.
    ASSERT_FALSE (user.requests.empty());
    EXPECT_EQ (user.requests.back().title, "Something went wrong...");
    EXPECT_EQ (user.requests.back().message, "The replacement didn't work");
}

TEST_F (ScriptEditorActions, MoveSelectionToExternalFile)
{
    setText ("const var a = 1;\nconst var b = 2;", "const var b = 2;");
    auto existing = folder.getChildFile ("Shared.js");
    existing.replaceWithText ("// another file's code");

    // A refused overwrite changes nothing: neither the file nor the selection.
    user.thenName ("Shared").thenCancel();
    // The result is true although the user cancelled: it says that the id was handled, not that
    // anything was changed.
    EXPECT_TRUE (script.performPopupMenuAction (9009, *editor));
    EXPECT_EQ (existing.loadFileAsString(), "// another file's code");
    EXPECT_EQ (text(), "const var a = 1;\nconst var b = 2;");

    // The first answer is the file name, to which the action adds ".js", and the second agrees to
    // overwrite the existing file.
    user.thenName ("Shared").thenOk();
    EXPECT_TRUE (script.performPopupMenuAction (9009, *editor));
    EXPECT_EQ (existing.loadFileAsString(), "const var b = 2;");
    EXPECT_EQ (text(), "const var a = 1;\ninclude(\"Shared.js\");");

    // A new file needs no question; an empty name does nothing.
    setText ("const var c = 3;", "const var c = 3;");
    user.thenName ("Fresh");
    EXPECT_TRUE (script.performPopupMenuAction (9009, *editor));
    EXPECT_EQ (folder.getChildFile ("Fresh.js").loadFileAsString(), "const var c = 3;");

    // The text is still the include line that the step before left behind. Seeing it unchanged
    // below covers both that step and the empty name.
    user.thenName ({});
    EXPECT_TRUE (script.performPopupMenuAction (9009, *editor));
    EXPECT_EQ (text(), "include(\"Fresh.js\");");
    EXPECT_TRUE (user.allAnswersUsed());
}

TEST_F (ScriptEditorActions, Uglify)
{
    // Blanks stay only where two words would otherwise run together, as in "const var s" and "x in
    // y". The comment goes, and the escaped line break inside the string literal stays as written.
    EXPECT_EQ (JavascriptProcessor::uglifyScript ("const var s = \"a\\nb\"; // comment\nfor (x in y) {}"), "const var s=\"a\\nb\";for(x in y){}");

    // 600 tokens: a line break after the 256th and the 512th.
    juce::String script600;

    // "x = 1;" has four tokens, so 150 repeats make 600.
    for (int i = 0; i < 150; ++i)
        script600 << "x = 1;";

    const auto ugly = JavascriptProcessor::uglifyScript (script600);
    // A line break is the two characters "\r\n", so two breaks account for a difference of 4. The
    // 88 tokens after the 512th don't fill another block and get none.
    EXPECT_EQ (ugly.length() - ugly.replace ("\r\n", "").length(), 4);
    EXPECT_EQ (ugly.replace ("\r\n", ""), script600.replace (" ", ""));

    // A text that does not tokenise stays as it is.
    EXPECT_EQ (JavascriptProcessor::uglifyScript ("x = 1 @ 2;"), juce::String ("x = 1 @ 2;"));
}

TEST_F (ScriptEditorActions, CompressedExportAndImport)
{
    script.getSnippet (onInit)->replaceAllContent ("const var k = 42; // the answer\n");
    script.getSnippet (onNoteOn)->replaceAllContent ("function onNoteOn()\n{\n\tprobe(\"on\");\n}\n");

    juce::String merged;
    // The expected text is merged before the export, with the same line separator that the
    // compressed format uses. It still contains the comment, so the comparison below also shows
    // that this export keeps it.
    script.mergeCallbacksToScript (merged, "\r\n");

    // The first answer belongs to a question that comes before the one for the name. Cancelling it
    // does not stop the export; the name is asked for all the same.
    user.thenCancel().thenName ("Packed");
    EXPECT_TRUE (script.performPopupMenuAction (9011, *editor));
    const auto file = folder.getChildFile ("Packed.cjs");
    ASSERT_TRUE (file.existsAsFile());

    // The shell's tools read it as base64 of gzip data.
    juce::String decoded;
    // The file is decoded with outside programs, so a mistake made alike in the export and the
    // import could not hide. The status is that of gunzip, the last command in the pipe.
    ASSERT_EQ (runProgram ({ "/bin/sh", "-c", "base64 -d '" + file.getFullPathName() + "' | gunzip" }, decoded), 0) << decoded;
    EXPECT_EQ (decoded, merged);

    // Back in: the snippets come from the file and compile.
    script.getSnippet (onInit)->replaceAllContent ("const var k = 1;");
    // Both snippets are changed first, so the contents found after the import can only come from
    // the file.
    script.getSnippet (onNoteOn)->replaceAllContent ({});
    user.thenChoose (file);
    EXPECT_TRUE (script.performPopupMenuAction (9012, *editor));
    // The compile may still be running when the action returns, so messages are pumped until it
    // reports success.
    EXPECT_TRUE (pumpUntil ([this] { return script.wasLastCompileOK(); }));
    EXPECT_TRUE (text().contains ("const var k = 42;"));
    EXPECT_TRUE (script.getSnippet (onNoteOn)->getAllContent().contains ("probe(\"on\")"));

    // Existing file, overwrite refused: unchanged.
    const auto before = file.loadFileAsString();
    // The three answers are for the question before the name, the name itself and the overwriting
    // of the existing file, which is refused.
    user.thenOk().thenName ("Packed").thenCancel();
    EXPECT_TRUE (script.performPopupMenuAction (9011, *editor));
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_TRUE (user.allAnswersUsed());
}

TEST_F (ScriptEditorActions, BadFilesChangeNothing)
{
    script.getSnippet (onInit)->replaceAllContent ("const var kept = 1;");
    // Starts from a script that compiles, so there is a good state for the refused files to leave
    // alone.
    ASSERT_TRUE (compileAndWait (script).r.wasOk());

    auto corrupt = folder.getChildFile ("Broken.cjs");
    corrupt.replaceWithText ("H4sIAAAAAAAA/this is not gzip");
    user.thenChoose (corrupt);
    EXPECT_TRUE (script.performPopupMenuAction (9012, *editor));
    EXPECT_EQ (text(), "const var kept = 1;");

    auto notAScript = folder.getChildFile ("Plain.js");
    // This file can be read without trouble but its text is no script, so it has to be refused for
    // its content.
    notAScript.replaceWithText ("just some words");
    user.thenChoose (notAScript);
    EXPECT_TRUE (script.performPopupMenuAction (9001, *editor));
    EXPECT_EQ (text(), "const var kept = 1;");

    bool invalid = false;

    // One request with this title is enough; requests before or after it may have other titles.
    for (const auto& r : user.requests)
        invalid = invalid || r.title == "Invalid script";

    EXPECT_TRUE (invalid);
    EXPECT_TRUE (user.allAnswersUsed());
}

TEST_F (ScriptEditorActions, AFullDiskKeepsTheOldFilesAndSaysSo)
{
    setText ("const var k = 42; // longer than the disk takes\n", "const var k = 42;");
    const auto saved = folder.getChildFile ("Saved.js"), packed = folder.getChildFile ("Packed.cjs"), shared = folder.getChildFile ("Shared.js");

    // All three files exist beforehand, so each action below has something to lose if it emptied
    // its target before the new content was written.
    for (const auto& f : { saved, packed, shared })
        ASSERT_TRUE (f.replaceWithText ("old"));

    {
        // The limit holds only inside this block. It leaves room for the old text "old" but not
        // for what any of the three actions writes, and it has to be gone before the last save.
        const ScopedFileSizeLimit limit (8);
        user.thenChoose (saved);
        EXPECT_TRUE (script.performPopupMenuAction (9000, *editor));
        user.thenCancel().thenName ("Packed").thenOk();
        EXPECT_TRUE (script.performPopupMenuAction (9011, *editor));
        user.thenName ("Shared").thenOk();
        EXPECT_TRUE (script.performPopupMenuAction (9009, *editor));
    }

    // The old content is still there in full, neither emptied nor cut off after the first few
    // bytes.
    for (const auto& f : { saved, packed, shared })
        EXPECT_EQ (f.loadFileAsString(), "old") << f.getFileName();

    EXPECT_EQ (text(), "const var k = 42; // longer than the disk takes\n") << "no include of a file that was not written";
    int failures = 0;

    // The two conditions are joined before the ?: applies, so a request adds 1 only if it is a
    // message and has this text. The expected 3 is one per action.
    for (const auto& r : user.requests)
        failures += r.kind == ScriptedUserInteraction::Kind::Message && r.message.contains ("Can't write") ? 1 : 0;

    EXPECT_EQ (failures, 3);
    EXPECT_TRUE (user.allAnswersUsed());

    // With room on the disk the same save writes the text as it stands.
    user.thenChoose (saved);
    EXPECT_TRUE (script.performPopupMenuAction (9000, *editor));
    juce::String merged;
    // The plain save joins the callbacks with an empty separator, unlike the compressed export,
    // which uses "\r\n".
    script.mergeCallbacksToScript (merged, {});
    EXPECT_EQ (saved.loadFileAsString(), merged);
}

TEST_F (ScriptEditorActions, ACompressedScriptThatExpandsPastTheLongestScriptFileIsRefused)
{
    // A whole script with 17 MB of comment packs into some 17 kB: a small file must not grow
    // without bound in memory.
    script.getSnippet (onInit)->replaceAllContent ("const var kept = 2;");
    juce::String merged;
    script.mergeCallbacksToScript (merged, "\r\n");
    // Opens a line comment that the bytes written below continue, so the unpacked text stays a
    // valid script and only its length can be the reason to refuse it. Its onInit says 2 while the
    // current one says 1, so an import would be noticed.
    merged << "\r\n//";

    script.getSnippet (onInit)->replaceAllContent ("const var kept = 1;");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());

    juce::MemoryOutputStream compressed;

    {
        // The block ends the stream's life before its result is used: the destructor writes the
        // remaining data and the end of the gzip format into compressed.
        juce::GZIPCompressorOutputStream gzip (compressed, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        gzip.write (merged.toRawUTF8(), (size_t) merged.getNumBytesAsUTF8());
        std::vector<char> comment ((size_t) 1 << 20, 'x');

        // 17 blocks of 1048576 bytes make 17825792 bytes, yet the repeated letter packs down to
        // very little.
        for (int i = 0; i < 17; ++i)
            gzip.write (comment.data(), comment.size());
    }

    auto bomb = folder.getChildFile ("Bomb.cjs");
    ASSERT_TRUE (bomb.replaceWithText (juce::Base64::toBase64 (compressed.getData(), compressed.getDataSize())));
    user.thenChoose (bomb);
    EXPECT_TRUE (script.performPopupMenuAction (9012, *editor));
    EXPECT_EQ (text(), "const var kept = 1;");
    EXPECT_TRUE (user.allAnswersUsed());
}

TEST_F (ScriptEditorActions, LongSelectionsAreNoComponentCreation)
{
    // The matching once recursed per character of a run and overflowed the stack.
    const auto longName = juce::String::repeatedString ("a", 300000);
    // The long run sits in a different place each time: the variable after const var, the
    // component's name in quotes, and the variable after local.
    const juce::String creations[] = {
        "const var " + longName + " = Content.addKnob(\"K\", 1, 2);",
        "const var K = Content.addKnob(\"" + longName + "\", 1, 2);",
        "local " + longName + " = Content.addButton(\"B\", 0, 0);",
    };

    for (const auto& c : creations)
    {
        setText (c, c);
        // No name was queued, so the action has to treat the selection as no creation and ask
        // nothing.
        EXPECT_TRUE (script.performPopupMenuAction (9005, *editor));
        EXPECT_EQ (text(), c) << "the trimmed selection, no question";

        // The action before replaced the selected text, so text and selection are set again for
        // the next one.
        setText (c, c);
        EXPECT_TRUE (script.performPopupMenuAction (9006, *editor));
        EXPECT_EQ (text(), c);
        ASSERT_FALSE (user.requests.empty());
        EXPECT_EQ (user.requests.back().message, "The replacement didn't work");
    }

    EXPECT_TRUE (user.allAnswersUsed());
}
