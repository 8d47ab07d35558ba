/*
 * Offers and carries out the script block of the code editor's context menu. One method fills the
 * menu from the current selection, the other turns the chosen id into work on the whole script, on
 * the selected text or on files in the scripts folder. Whole-script actions merge the snippets on
 * the way out; on the way in they parse them and compile only if parsing succeeded. The selection
 * rewrites change editor text and leave compiling to the user. Questions go through
 * UserInteraction, where an empty file or name ends the action.
 */
#include "JavascriptProcessor.h"

#include "core/controller/MainController.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/UserInteraction.h"
#include "resources/FileHandlerBase.h"
#include "resources/FrontendHandler.h"
#include "scripting/engine/ScriptParser.h"
#include "scripting/engine/ScriptTokens.h"
#include "tools/Utf8Text.h"

#include <regex>

namespace tovel
{

namespace
{
// The ids run on from 9000, and performPopupMenuAction accepts the range between the first and
// last names, so a new id must go between those two.
enum EditorActionIds
{
    editorActionSaveToFile = 9000,
    editorActionLoadFromFile,
    editorActionSaveToClipboard,
    editorActionLoadFromClipboard,
    editorActionClearBreakpoints,
    editorActionFactoryMethod,
    editorActionReplaceAddComponent,
    editorActionOpenInclude,
    editorActionUnused,
    editorActionMoveToExternalFile,
    editorActionReplaceInclude,
    editorActionExportCompressed,
    editorActionImportCompressed
};

/** The text of the caret's line from its first double quote up to the next one (the file an
    include names); empty when the line has no quote. */
juce::String editorActionIncludeFileOnCaretLine (juce::CodeEditorComponent& editor)
{
    // The caret's line counts here, not the selection: include("a.js"); gives a.js. With a single
    // quote on the line, the rest of the line comes back.
    const auto line = editor.getDocument().getLine (editor.getCaretPos().getLineNumber());
    return line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
}

std::string editorActionStd (const juce::String& s) { return s.toStdString(); }

/** The longest text the two rewrites match: the toolkit's regular-expression search recurses
    once per character of a run and overflows the stack on a long one, while a component
    creation is one short statement. */
constexpr int editorActionMaxMatchedLength = 1024;

/** The factory-function rewrite of a selection, or the trimmed selection when its first line is
    not a component creation. askName gives the function name. */
juce::String editorActionFactoryText (const juce::String& selection, const std::function<juce::String()>& askName)
{
    const auto trimmed = selection.trim();
    auto lines = juce::StringArray::fromLines (trimmed);

    // Only this copy loses its line comments; a refused selection is returned from trimmed with
    // its comments intact.
    for (auto& l : lines)
        l = l.upToFirstOccurrenceOf ("//", false, false);

    // For const var Knob1 = Content.addKnob("Knob1", 10, 20) the groups are the keyword, Knob1,
    // Content.addKnob, "Knob1" with its quotes, 10 and 20. A negative position such as -5 does not
    // match.
    static const std::regex firstLine (R"re((const var )(\w+)\s*=\s*(Content.add\w+)\(\s*("\w+"),\s*(\d+),\s*(\d+))re");
    std::smatch m;
    const auto first = editorActionStd (lines.isEmpty() ? juce::String() : lines[0]);

    // The order matters: the length is tested before the search runs, which keeps a long line away
    // from the recursion. Six groups and the whole match make a size of 7.
    if (lines.isEmpty() || lines[0].length() > editorActionMaxMatchedLength || ! std::regex_search (first, m, firstLine) || m.size() < 7)
        return trimmed;

    const juce::String variable (m[2].str()), creation (m[3].str()), quotedId (m[4].str()), x (m[5].str()), y (m[6].str());
    // Asked only after the match, so a selection that can't be rewritten opens no dialog.
    const auto name = askName();

    juce::StringArray out;
    out.add ("inline function " + name + "(name, x, y)\n{");
    out.add ("\tlocal component = " + creation + "(name, x, y);");

    for (int i = 1; i < lines.size(); ++i)
        out.add ("    " + lines[i].replace (quotedId, "name").replace (variable + ".", "component."));

    out.add ("    return component;\n};\n");
    // The variable keeps its name, so code further down that uses it still works: const var Knob1
    // = makeKnob("Knob1", 10, 20); for the function name makeKnob.
    out.add ("const var " + variable + " = " + name + "(" + quotedId + ", " + x + ", " + y + ");\n");
    return out.joinIntoString ("\n");
}

/** The lookup that replaces a component creation, or nothing when the selection is none. */
bool editorActionLookupText (const juce::String& selection, juce::String& result)
{
    // Unlike the factory pattern this one also takes local variables. The two position numbers
    // must be there for a match but are not used afterwards.
    static const std::regex creation (R"re((\s*)(const\s+var |local )(\w+)\s*=\s*(Content.add\w+)\(\s*("\w+"),\s*(\d+),\s*(\d+))re");
    std::smatch m;
    const auto trimmed = selection.trim();

    if (trimmed.length() > editorActionMaxMatchedLength)
        return false;

    const auto text = editorActionStd (trimmed);

    if (! std::regex_search (text, m, creation) || m.size() < 8)
        return false;

    // const var Knob1 = Content.addKnob("Knob1", 10, 20); becomes const var Knob1 =
    // Content.getComponent("Knob1");. The result is built from the groups alone, and it stays
    // untouched whenever false is returned.
    result = juce::String (m[1].str()) + juce::String (m[2].str()) + juce::String (m[3].str()) + " = Content.getComponent(" + juce::String (m[5].str()) + ");";
    return true;
}

/** Writes the text (UTF-8, "\n" line ends) beside the file and moves it over it: a short write
    (a full disk) keeps the old file, and the user is told. */
bool editorActionWriteFile (const juce::File& f, const juce::String& text)
{
    // The string has to outlive the write, which gets a pointer into it and its size in bytes, not
    // characters.
    const auto utf8 = text.replace ("\r\n", "\n").toStdString();
    const auto r = PresetFileHelpers::writeDataReplacing (utf8.data(), utf8.size(), f);

    if (r.failed())
        UserInteraction::getCurrent().showMessageWindow ("Can't write the file", r.getErrorMessage(), UserInteraction::Warning);

    return r.wasOk();
}
} // namespace

juce::File JavascriptProcessor::getScriptsFolder() const
{
    // The handler's folder wins when it is set. The result can still be an empty File, so actions
    // that create files in it test for that first.
    if (auto* handler = mainController->getFrontendHandler())
        if (auto f = handler->getFolderOfType (FileHandlerBase::Scripts); f != juce::File())
            return f;

    return scriptsFolder;
}

juce::String JavascriptProcessor::uglifyScript (const juce::String& text)
{
    namespace T = TokenTypes;
    // Words that would run into the next one: without the space, var x would come out as varx.
    static const TokenType spaceAfter[] = { T::function, T::namespace_, T::const_, T::extern_, T::case_, T::local, T::var, T::in, T::inline_, T::return_, T::typeof_, T::reg, T::new_, T::else_, T::global };

    try
    {
        ScriptParser parser (text);
        juce::String out;
        int numTokens = 0;

        while (parser.getCurrentType() != T::eof)
        {
            const auto type = parser.getCurrentType();
            const auto& value = parser.getCurrentValue();

            // This word needs a space on both sides, as identifiers are written without one: i in
            // list would otherwise start as iin. The one after it comes from the table.
            if (type == T::in)
                out << ' ';

            // A real line break inside a string value goes out as a backslash and an n, which
            // keeps the literal on one line.
            if (type == T::identifier)
                out << value.toString();
            else if (type == T::literal && value.isString())
                out << '"' << value.toString().replace ("\n", "\\n") << '"';
            else if (type == T::literal)
                out << value.toString();
            else
                out << type;

            for (auto* k : spaceAfter)
                if (type == k)
                    out << ' ';

            // Counted per token, so the break falls between two tokens and can't split a literal.
            if (++numTokens % 256 == 0)
                out << "\r\n";

            parser.readNextToken();
        }

        return out;
    }
    catch (...)
    {
        // The partly filled output is dropped: the caller gets either the complete result or its
        // own text unchanged.
        return text;
    }
}

void JavascriptProcessor::addPopupMenuItems (juce::PopupMenu& menu, juce::CodeEditorComponent& editor, const juce::MouseEvent*)
{
    const auto selection = editor.getTextInRange (editor.getHighlightedRegion());

    // The selection decides whether the item appears, while the file name in its label is read
    // from the caret's line.
    if (selection.contains ("include"))
    {
        menu.addItem (editorActionOpenInclude, "Open " + editorActionIncludeFileOnCaretLine (editor) + " in editor popup");
        menu.addSeparator();
    }

    {
        // The hit flags are set on the thread of the stopped run, so reading them needs the lock.
        const juce::ScopedLock sl (breakpointLock);
        menu.addItem (editorActionClearBreakpoints, "Clear all breakpoints", ! hitBreakpoints.isEmpty());
    }

    menu.addSeparator();
    // A looser test than the rewrite's own pattern: other const var lines enable the item too, and
    // the rewrite then hands back the trimmed selection.
    menu.addItem (editorActionFactoryMethod, "Create UI factory method from selection", selection.trim().startsWith ("const var"));
    menu.addItem (editorActionReplaceAddComponent, "Replace addComponent with Content.getComponent()");
    menu.addSeparator();
    menu.addSectionHeader ("Import / Export");
    menu.addItem (editorActionSaveToFile, "Save Script To File");
    menu.addItem (editorActionLoadFromFile, "Load Script From File");
    menu.addSeparator();
    menu.addItem (editorActionSaveToClipboard, "Save Script to Clipboard");
    menu.addItem (editorActionLoadFromClipboard, "Load Script from Clipboard");
    menu.addSeparator();
    menu.addItem (editorActionExportCompressed, "Export as compressed script");
    menu.addItem (editorActionImportCompressed, "Import compressed script");
    menu.addSeparator();
    menu.addItem (editorActionMoveToExternalFile, "Move selection to external file");
    menu.addItem (editorActionReplaceInclude, "Replace include with file content", selection.contains ("include"));
}

bool JavascriptProcessor::performPopupMenuAction (int menuId, juce::CodeEditorComponent& editor)
{
    // False tells the caller that the id belongs to another block of the menu.
    if (menuId < editorActionSaveToFile || menuId > editorActionImportCompressed)
        return false;

    auto& ui = UserInteraction::getCurrent();
    const auto folder = getScriptsFolder();
    const auto selection = editor.getTextInRange (editor.getHighlightedRegion());

    auto merged = [this] (const juce::String& separator) {
        juce::String s;
        mergeCallbacksToScript (s, separator);
        return s;
    };

    // Compiles only when every marker was found. The false leaves the undo history uncleared.
    auto loadAndCompile = [this] (const juce::String& text) {
        if (parseSnippetsFromString (text.removeCharacters ("\r"), false))
            compileScript();
    };

    switch (menuId)
    {
        case editorActionSaveToFile:
        {
            const auto f = ui.chooseFile ("Save script as", folder, "*.js", true);

            if (f != juce::File())
                editorActionWriteFile (f, merged ({}));

            break;
        }
        case editorActionLoadFromFile:
        {
            const auto f = ui.chooseFile ("Please select the script you want to load", folder, "*.js", false);

            if (f != juce::File())
            {
                // An unreadable file is an empty text, which the parser refuses ("Invalid script").
                juce::String text;
                Utf8Text::loadFile (f, text);
                loadAndCompile (text);
            }

            break;
        }
        case editorActionSaveToClipboard: ui.copyTextToClipboard (merged ({})); break;
        case editorActionLoadFromClipboard:
        {
            const auto text = ui.getTextFromClipboard().removeCharacters ("\r");

            // A blank clipboard is refused before the question is asked.
            if (text.containsNonWhitespaceChars() && ui.showOkCancelWindow ("Replace Script?", "Do you want to replace the script?", UserInteraction::Question))
                loadAndCompile (text);

            break;
        }
        case editorActionClearBreakpoints:
        {
            {
                // Cleared before compiling, because the new run can hit breakpoints again and
                // clearing later would lose those hits. The lock is released first, as the
                // compilation may run at once on this thread.
                const juce::ScopedLock sl (breakpointLock);
                hitBreakpoints.clearQuick();
            }

            compileScript();
            editor.repaint();
            break;
        }
        case editorActionFactoryMethod:
            // The inserted text replaces the selection, so a refused rewrite puts the same code
            // back without its outer whitespace.
            editor.insertTextAtCaret (editorActionFactoryText (selection, [&ui] { return ui.askForName ("Factory Method", {}); }));
            break;
        case editorActionReplaceAddComponent:
        {
            juce::String replacement;

            if (! editorActionLookupText (selection, replacement))
            {
                ui.showMessageWindow ("Something went wrong...", "The replacement didn't work", UserInteraction::Info);
                replacement = selection.trim();
            }

            editor.insertTextAtCaret (replacement);
            break;
        }
        case editorActionMoveToExternalFile:
        {
            const auto name = ui.askForName ("Script File", "Enter the file name for the external script file (without .js)");

            if (name.isEmpty() || folder == juce::File())
                break;

            // The extension is added to whatever was typed: Knobs gives Knobs.js, and Knobs.js
            // would give Knobs.js.js.
            const auto f = folder.getChildFile (name + ".js");

            // A refused overwrite changes nothing: the include would name another file's code.
            if (f.existsAsFile() && ! ui.showOkCancelWindow ("Overwrite existing file", "Do you want to overwrite the file " + f.getFullPathName() + "?", UserInteraction::Question))
                break;

            // The file is written before the editor changes, so after a failed write the selected
            // code is still in the script.
            if (! editorActionWriteFile (f, selection))
                break;

            editor.insertTextAtCaret ("include(\"" + f.getFileName() + "\");");
            break;
        }
        case editorActionReplaceInclude:
        {
            const auto caret = editor.getCaretPos();
            const auto region = editor.getHighlightedRegion();
            const auto lineStart = caret.movedBy (-caret.getIndexInLine()).getPosition();
            // Widens the selection back to the start of the caret's line, but not on to its end.
            // With a line starting at 100, a selection from 108 to 116 and the caret at 116, the
            // range is 100 to 116.
            const juce::Range<int> extended (juce::jmin (lineStart, region.getStart()), juce::jmax (region.getEnd(), caret.getPosition()));
            const auto text = editor.getTextInRange (extended);
            const auto fileName = text.fromFirstOccurrenceOf ("\"", false, true).upToFirstOccurrenceOf ("\"", false, true);
            const auto f = folder.getChildFile (fileName);

            if (fileName.isNotEmpty() && f.existsAsFile())
            {
                juce::String content;
                Utf8Text::loadFile (f, content);
                // Highlighting the widened range makes the insertion replace the whole statement
                // instead of just the part the user had selected.
                editor.setHighlightedRegion (extended);
                editor.insertTextAtCaret (content);
            }

            break;
        }
        case editorActionExportCompressed:
        {
            juce::StringArray included;
            // Includes are inlined before the optional uglifying, so the included code is stripped
            // too and the export does not depend on those files.
            auto text = resolveIncludeStatements (merged ("\r\n"), included);

            // Cancel means keeping comments and whitespace; the export goes on either way.
            if (ui.showOkCancelWindow ("Uglify Script", "Do you want to strip comments & whitespace before compressing?", UserInteraction::Question))
                text = uglifyScript (text);

            juce::MemoryOutputStream compressed;

            {
                // The block ends the gzip stream before its output is read below, as the data is
                // complete only after the flush. The length passed on is the UTF-8 byte count.
                juce::GZIPCompressorOutputStream gzip (compressed, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
                const auto utf8 = text.toRawUTF8();
                gzip.write (utf8, strlen (utf8));
                gzip.flush();
            }

            const auto base64 = juce::Base64::toBase64 (compressed.getData(), compressed.getDataSize());
            const auto name = ui.askForName ("Compressed Script", {});

            if (name.isEmpty() || folder == juce::File())
                break;

            const auto f = folder.getChildFile (name + ".cjs");

            if (f.existsAsFile() && ! ui.showOkCancelWindow ("Overwrite", "The file " + name + ".cjs" + " already exists. Do you want to overwrite it?", UserInteraction::Question))
                break;

            // The result can be ignored here: the helper has already told the user about a
            // failure, and nothing in the editor depends on the file.
            editorActionWriteFile (f, base64);
            break;
        }
        case editorActionImportCompressed:
        {
            const auto f = ui.chooseFile ("Please select the compressed script you want to load", folder, "*.cjs", false);

            // Invalid data leaves the snippets as they were, so there is nothing to compile then.
            if (f != juce::File() && parseCompressedScript (f.loadFileAsString()))
                compileScript();

            break;
        }
        default: break;
    }

    // A cancelled or failed action counts as handled too, since its id belongs to this block.
    return true;
}

} // namespace tovel
