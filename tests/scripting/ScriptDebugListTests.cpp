// The debug rows a compiled script offers inspection views, and the cyclic-reference check.

#include "ProbedScriptProcessor.h"
#include "scripting/engine/ScriptDebugInformation.h"
#include "scripting/engine/TovelSpecialData.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Each test gets its own controller and script processor. The order of the two members matters:
// script is built with the address of mc and, being declared after it, is destroyed first.
struct DebugList : public ::testing::Test
{
    ControllerWithSettings mc;
    ProbedScriptProcessor script { &mc, "Script" };

    // Puts the texts into the callback snippets, compiles, waits for the result and hands back the
    // processor's engine. A failed compile is reported with its error message but doesn't end the
    // test, since EXPECT_TRUE carries on. The engine still belongs to script.
    TovelJavascriptEngine& compiled (const juce::String& onInitCode, const juce::String& onNoteOnCode = {})
    {
        script.setCode (onInit, onInitCode);

        // Without a second text the onNoteOn snippet is left as it is, so a second call in one
        // test does not clear an earlier one.
        if (onNoteOnCode.isNotEmpty())
            script.setCode (onNoteOn, onNoteOnCode);

        const auto r = compileAndWait (script);
        EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        return *script.getScriptEngine();
    }

    /** "letter name" per row. */
    static juce::StringArray rowsOf (TovelJavascriptEngine& e)
    {
        juce::StringArray rows;

        for (int i = 0; i < e.getNumDebugObjects(); ++i)
        {
            auto row = e.getDebugInformation (i);
            juce::Colour c;
            // A row kind for which the engine sets no letter shows up as "?" in the compared text
            // instead of as an uninitialised character.
            char letter = '?';
            e.getColourAndLetterForType (row->getRowKind(), c, letter);
            rows.add (juce::String::charToString (letter) + " " + row->getNameText());
        }

        return rows;
    }
};
} // namespace

TEST_F (DebugList, RowsComeInTheirFixedOrder)
{
    auto& e = compiled ("const var C1 = 1;\n"
                        "reg R1 = 2;\n"
                        "Globals.g1 = 3;\n"
                        "var v1 = 4;\n"
                        "namespace N\n{\n  reg nr = 5;\n  inline function nf() { return 1; }\n  const var nc = 6;\n}\n"
                        "inline function rootFn() { return 2; }\n",
                        "function onNoteOn()\n{\n  var x = 1;\n}\n");

    const auto rows = rowsOf (e);

    // The manual objects close the list; Engine, Content and the other built-ins never show, the
    // native objects "Libraries" and "Buffer" are root properties like any other.
    const juce::StringArray expected { "C C1", "R R1", "G g1", "V Libraries", "V Buffer", "V err", "V probe", "V v1", "N N", "R N.nr",
                                       "I N.nf", "C N.nc", "I rootFn", "F onNoteOn", "V g", "C event" };

    // The API classes come between registers and globals: whatever the engine registers itself.
    juce::StringArray withoutApi;

    // The API rows are taken out before the comparison, so registering a further API class in the
    // engine doesn't break the expected list. Their position is checked separately below.
    for (const auto& r : rows)
        if (! r.startsWith ("A "))
            withoutApi.add (r);

    EXPECT_EQ (withoutApi.joinIntoString (" | "), expected.joinIntoString (" | "));

    // This is the index of the last API row, the one just before the first global. Rows 0 and 1
    // are C1 and R1, so with "G g1" at index 12 the loop checks rows 2 to 11. If "G g1" were
    // missing, indexOf would give -1 and the loop would not run, but the comparison above would
    // have failed already.
    const int firstApi = rows.indexOf ("G g1") - 1;

    for (int i = 2; i <= firstApi; ++i)
        EXPECT_TRUE (rows[i].startsWith ("A ")) << rows[i];

    // contains compares whole rows, so this rules out these names as plain variables only. An API
    // class row of the same name, with the letter A, would not fail here.
    for (const auto* hidden : { "Engine", "Content", "Math", "Globals", "include" })
        EXPECT_FALSE (rows.contains (juce::String ("V ") + hidden)) << hidden;

    // The search runs over the joined text, so the name is found under any letter.
    EXPECT_FALSE (rows.joinIntoString ("|").contains ("onNoteOff")) << "a callback the script does not define is not listed";
}

TEST_F (DebugList, RowsShowTypesValuesAndDanglingObjects)
{
    auto& e = compiled ("const var list = [1, 2];\nreg count = 3;\nvar text = \"abc\";\nvar number = 1.5;\nvar nothing;\n");

    // Looks a row up by its exact name and gives the first match, or null if there is none.
    // Callers that dereference the result directly rely on the name being listed.
    auto find = [&e] (const juce::String& name) -> DebugInformationBase::Ptr {
        for (int i = 0; i < e.getNumDebugObjects(); ++i)
            if (e.getDebugInformation (i)->getNameText() == name)
                return e.getDebugInformation (i);

        return nullptr;
    };

    struct Case
    {
        const char* name;
        const char* dataType;
    };

    // The number type follows the literal: 3 is an int and 1.5 a double. A variable declared
    // without a value is listed too, as "undefined".
    for (const auto& c : { Case { "list", "Array" }, Case { "count", "int" }, Case { "nothing", "undefined" }, Case { "text", "String" }, Case { "number", "double" } })
    {
        auto row = find (c.name);
        ASSERT_NE (row, nullptr) << c.name;
        EXPECT_EQ (row->getDataTypeText(), c.dataType) << c.name;
    }

    EXPECT_EQ (find ("text")->getValueText(), "abc");
    // An index past the last row gives null, so a view holding an outdated row count gets no row
    // instead of a crash.
    EXPECT_EQ (e.getDebugInformation (e.getNumDebugObjects() + 3), nullptr);

    // A row outlives what it shows without reading freed memory.
    auto row = find ("text");
    // The row was fetched before the property goes and its pointer keeps only the row alive. It
    // must notice by itself that the value has gone, as no recompile rebuilds the list here.
    e.getRootObject()->removeProperty ("text");
    EXPECT_EQ (row->getDataTypeText(), "dangling");
    EXPECT_EQ (row->getValueText(), juce::String());
}

TEST_F (DebugList, AValueThatHoldsItselfShowsWithoutEndlessRecursion)
{
    // The cycle runs through an array element in a and through an object property in o. The
    // variable fine is nested but has no cycle, so it must still be written out in full.
    auto& e = compiled ("var a = [];\na.push(a);\nvar o = {};\no.self = o;\nvar fine = [1, [2]];\n");

    // Blanks and line breaks are removed so that the layout of the value text doesn't matter: "[1,
    // [2]]" and a version spread over several lines both become "[1,[2]]". The text "no row" keeps
    // a missing row apart from an empty value.
    auto valueOf = [&e] (const juce::String& name) {
        for (int i = 0; i < e.getNumDebugObjects(); ++i)
            if (auto row = e.getDebugInformation (i); row->getNameText() == name)
                return row->getValueText().removeCharacters (" \r\n");

        return juce::String ("no row");
    };

    EXPECT_EQ (valueOf ("a"), "(referstoitselforneststoodeeply)");
    EXPECT_EQ (valueOf ("o"), "(referstoitselforneststoodeeply)");
    EXPECT_EQ (valueOf ("fine"), "[1,[2]]");

    // What contains itself outlives the engine unless the script lets go of it (the sanitizer
    // stage detects leaks).
    e.execute ("a.clear();\no.self = 0;", false);
}

TEST_F (DebugList, HoverTextsAndDebugObjectsComeFromEvaluatingTheSource)
{
    auto& e = compiled ("const var C1 = 1;\n");

    // The hover text is the source, a colon and the value. For "1" the value reads the same as the
    // source, so the result is empty, just as it is for a text that fails to parse.
    EXPECT_EQ (e.getHoverString ("C1 + 1"), "C1 + 1: 2");
    EXPECT_EQ (e.getHoverString ("1"), juce::String()) << "nothing to add";
    EXPECT_EQ (e.getHoverString ("C1 +"), juce::String()) << "does not evaluate";

    EXPECT_EQ (e.getDebugObject ({}), nullptr);
    // Checked with ASSERT because the next line dereferences the result.
    ASSERT_NE (e.getDebugObject ("[1, 2]"), nullptr);
    EXPECT_EQ (e.getDebugObject ("[1, 2]")->getObjectName().toString(), "Array");
    EXPECT_EQ (e.getDebugObject ("\"a\"")->getObjectName().toString(), "String");
    // A plain number evaluates but gives no debug object, unlike the array and the string above.
    EXPECT_EQ (e.getDebugObject ("1"), nullptr);
}

TEST_F (DebugList, TheCyclicCheckGivesThePathOfTheFirstCycle)
{
    // fine is declared first and nests an object in an array in an object, so the check has to get
    // through harmless nesting without reporting it before it reaches a.
    auto& e = compiled ("var fine = { x: [1, { y: 2 }] };\nvar a = {};\na.b = a;\n");

    juce::StringArray progress;
    TovelJavascriptEngine::CyclicReferenceCheckBase::ThreadData data;
    // The callback holds progress by reference, so the list has to outlive the check.
    data.showProgress = [&progress] (const juce::String& t) { progress.add (t); };
    e.checkCyclicReferences (data);

    EXPECT_TRUE (data.foundCycle());
    // The path names the place where the cycle closes: property b of a leads back to a. The
    // description adds the place where that same object was met before, rootNamespace.a.
    EXPECT_EQ (data.cyclePath, "rootNamespace.a.b");
    EXPECT_EQ (data.cyclicReference.getDescription(), "Reference: rootNamespace.a.b -> rootNamespace.a");
    EXPECT_FALSE (data.overflowHit);
    EXPECT_EQ (progress.joinIntoString (" | "), "Checking root namespace | Checking root variables");

    // Values count their references: a cycle the script made outlives the engine unless broken.
    e.execute ("a.b = 0;");
}

TEST_F (DebugList, TheCyclicCheckStopsPastTwoHundredLevelsAndWhenAsked)
{
    // The loop hangs 250 objects below deep, one inside the other through next, which is more than
    // the 200 levels the check follows. Nothing refers back up, so only overflowHit may be set and
    // no cycle reported.
    auto& e = compiled ("namespace N { const var unused = 0; }\n"
                        "var deep = {};\nvar cur = deep;\nfor (i = 0; i < 250; i++)\n{\n  cur.next = { leaf: [] };\n  cur = cur.next;\n}\n");

    TovelJavascriptEngine::CyclicReferenceCheckBase::ThreadData data;
    e.checkCyclicReferences (data);
    EXPECT_TRUE (data.overflowHit);
    EXPECT_FALSE (data.foundCycle());

    // A fresh ThreadData is needed because overflowHit is already true in the first one, which
    // would spoil the expectation below.
    TovelJavascriptEngine::CyclicReferenceCheckBase::ThreadData stopped;
    juce::StringArray progress;
    // The request to stop is there from the start. The same script overflowed a moment ago, so a
    // false overflowHit shows that the check ended before going down the chain. The first progress
    // text still arrives, and it names the script's namespace.
    stopped.shouldStop = [] { return true; };
    stopped.showProgress = [&progress] (const juce::String& t) { progress.add (t); };
    e.checkCyclicReferences (stopped);
    EXPECT_FALSE (stopped.overflowHit);
    EXPECT_EQ (progress[0], "Checking namespace N");
}

TEST_F (DebugList, ChoosingAComponentsRowSelectsOnlyItAndACompileClearsTheSelection)
{
    struct CountingListener : public ScriptComponentSelection::Listener
    {
        void scriptComponentSelectionChanged() override { ++changes; }
        int changes = 0;
    };

    auto& e = compiled ("const var K1 = Content.addKnob(\"K1\", 0, 0);\n"
                        "const var K2 = Content.addKnob(\"K2\", 0, 50);\n"
                        "const var K3 = Content.addKnob(\"K3\", 0, 100);\n"
                        "const var K4 = Content.addKnob(\"K4\", 0, 150);\n"
                        "var knobVariable = K4;\n"
                        "const var plain = 5;\n");

    auto find = [&e] (const juce::String& name) -> DebugInformationBase::Ptr {
        for (int i = 0; i < e.getNumDebugObjects(); ++i)
            if (e.getDebugInformation (i)->getNameText() == name)
                return e.getDebugInformation (i);

        return nullptr;
    };

    auto* content = script.getScriptingContent();
    auto& selection = mc.getScriptComponentSelection();
    CountingListener listener;
    // Registered before anything is selected, so the counts below include whatever the listener is
    // told from here on.
    selection.addSelectionListener (&listener);

    for (auto name : { "K2", "K3", "K4" })
        selection.addToSelection (content->getComponentWithName (name));

    ASSERT_EQ (selection.getNumSelected(), 3);

    // Rows of other values (a number, the API objects) leave the selection as it is.
    juce::ReferenceCountedArray<DebugInformationBase> otherRows;
    // ReferenceCountedArray accepts null, so a row that isn't found would sit at index 0. It is
    // checked there before the loop dereferences the rows.
    otherRows.add (find ("plain"));

    for (int i = 0; i < e.getNumDebugObjects(); ++i)
        if (e.getDebugInformation (i)->getRowKind() == (int) ScriptDebugKind::ApiClass)
            otherRows.add (e.getDebugInformation (i));

    // More than one entry means that at least one API class row was found besides "plain".
    ASSERT_GT (otherRows.size(), 1);
    ASSERT_NE (otherRows[0], nullptr);

    for (auto* row : otherRows)
    {
        row->selectComponentForEditing();
        EXPECT_EQ (selection.getNumSelected(), 3) << row->getNameText();
    }

    // Still zero although three components were added after the listener was registered: up to
    // here addToSelection has not called it. The count of 2 further down therefore belongs to the
    // two row selections alone.
    EXPECT_EQ (listener.changes, 0);

    // A constant's row and a variable's row both select their component alone, under the script.
    for (auto [rowName, componentName] : { std::pair { "K1", "K1" }, std::pair { "knobVariable", "K4" } })
    {
        // The row name and the component name may differ: knobVariable is a variable that holds
        // the component K4, and the selection has to follow the value and not the name.
        auto row = find (rowName);
        ASSERT_NE (row, nullptr) << rowName;
        row->selectComponentForEditing();

        EXPECT_EQ (selection.getNumSelected(), 1) << rowName;
        EXPECT_TRUE (selection.isSelected (content->getComponentWithName (componentName))) << rowName;
        EXPECT_EQ (selection.getCurrentProcessor(), &script) << rowName;
    }

    EXPECT_EQ (listener.changes, 2) << "told once per selection, on the message thread at once";

    // The recompiled interface made new components: nothing stays selected.
    compiled ("const var K1 = Content.addKnob(\"K1\", 0, 0);\n");
    // K4 was selected until the compile. Clearing it counts as one more change, which takes the
    // listener from 2 to 3.
    EXPECT_EQ (selection.getNumSelected(), 0);
    EXPECT_EQ (listener.changes, 3);

    // The selection belongs to mc, which outlives this local listener, so it must not keep the
    // pointer.
    selection.removeSelectionListener (&listener);
}
