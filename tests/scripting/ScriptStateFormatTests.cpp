// What a script module writes into its module state and what reading it back does.

#include "ProbedScriptProcessor.h"
#include "support/XmlFixtures.h"
#include "tools/DeviceTypeInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** Types, children and properties alike, numbers compared as the 32-bit floats they are
    stored as. */
::testing::AssertionResult sameAtFloatPrecision (const juce::ValueTree& a, const juce::ValueTree& b)
{
    // Captures the trees of the current recursion level, so a failure deep in the tree prints only
    // the two subtrees that disagree.
    auto differ = [&] (const juce::String& what) {
        return ::testing::AssertionFailure() << what << "\nexpected:\n"
                                             << a.toXmlString() << "\nactual:\n"
                                             << b.toXmlString();
    };

    // Equal counts let the loops below walk only one side: if each property name of a also exists
    // in b and the counts match, b holds nothing extra. They also keep getChild (i) valid on both
    // sides.
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties() || a.getNumChildren() != b.getNumChildren())
        return differ ("shape differs at " + a.getType().toString());

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto id = a.getPropertyName (i);
        const auto& x = a.getProperty (id);
        const auto& y = b.getProperty (id);

        // A missing property reads as a void value whose text is empty, so without this check it
        // would pass as equal to an empty string.
        if (! b.hasProperty (id))
            return differ ("missing " + id.toString());

        // Both sides must hold a number for the float comparison. A number held as text on either
        // side is compared by its spelling, so the strings "10.0" and "10" differ, while the
        // doubles 10.0 and 10 do not.
        const bool numeric = (x.isDouble() || x.isInt() || x.isInt64()) && (y.isDouble() || y.isInt() || y.isInt64());

        if (numeric ? (float) x != (float) y : x.toString() != y.toString())
            return differ (id.toString() + ": " + x.toString() + " vs " + y.toString());
    }

    // Children are paired by position, so the same children in another order count as a
    // difference. The first failure is passed up unchanged through the recursion.
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (auto r = sameAtFloatPrecision (a.getChild (i), b.getChild (i)); ! r)
            return r;

    return ::testing::AssertionSuccess();
}

juce::ValueTree treeFromXml (const juce::String& xml)
{
    auto e = parseXmlOrFail (xml);
    // Text that does not parse gives an invalid tree instead of a null dereference, so the checks
    // of the calling test still run.
    return e != nullptr ? juce::ValueTree::fromXml (*e) : juce::ValueTree();
}

// The round trip compares this text character by character, so its tabs, empty bodies and trailing
// space matter. The external script test also searches it for Message.ignoreEvent and swaps that
// word to tell two scripts apart.
const juce::String scriptText = "Content.makeFrontInterface(600, 500);\n"
                                "function onNoteOn()\n{\n  Message.ignoreEvent(true);\n}\n"
                                "function onNoteOff()\n{\n\t\n}\n "
                                "function onController()\n{\n\t\n}\n "
                                "function onTimer()\n{\n\t\n}\n "
                                "function onControl(number, value)\n{\n\t\n}\n ";

/** A saved script module: a knob at 0.7 and a button at 1, their component trees, a network. */
juce::ValueTree savedState()
{
    // Each call parses a new tree, so a test may change its copy freely and call again for an
    // untouched reference. Knob1 comes before Button1 in both lists, which is why the tests read
    // the knob at index 0 and the button at index 1.
    auto v = treeFromXml ("<Processor Type=\"ScriptProcessor\" ID=\"Script\" Bypassed=\"0\">"
                          "  <EditorStates/><ChildProcessors/>"
                          "  <Content>"
                          "    <Control type=\"ScriptSlider\" id=\"Knob1\" value=\"0.7\"/>"
                          "    <Control type=\"ScriptButton\" id=\"Button1\" value=\"1.0\"/>"
                          "  </Content>"
                          "  <Networks><Network ID=\"net\"><Node ID=\"root\" FactoryPath=\"container.chain\"/></Network></Networks>"
                          "  <UIData>"
                          "    <ContentProperties DeviceType=\"Desktop\">"
                          "      <Component type=\"ScriptSlider\" id=\"Knob1\" x=\"10.0\" y=\"20.0\" width=\"128.0\" min=\"-12.0\" max=\"12.0\"/>"
                          "      <Component type=\"ScriptButton\" id=\"Button1\" x=\"150.0\" y=\"20.0\"/>"
                          "    </ContentProperties>"
                          "  </UIData>"
                          "</Processor>");
    // Set directly on the tree, so the line breaks and tabs of the script never pass through the
    // XML parser.
    v.setProperty ("Script", scriptText, nullptr);
    return v;
}

// Gives each test a controller and a module of its own, so no state carries over from one test to
// the next.
struct ScriptState : public ::testing::Test
{
    // Must stay declared before the module, which receives its address: members are built in this
    // order and destroyed in reverse, so the controller outlives the module.
    ControllerWithSettings mc;
    ProbedScriptProcessor script { &mc, "Script" };
};
} // namespace

TEST_F (ScriptState, ExportThenRestoreReproducesScriptValuesAndInterface)
{
    script.restoreFromValueTree (savedState());

    auto* content = script.getScriptingContent();
    // Stops the test here on a wrong count, because the control values below are read by index.
    ASSERT_EQ (content->getNumComponents(), 2) << "the interface is rebuilt from the stored component tree";
    EXPECT_FLOAT_EQ (script.getControlValue (0), 0.7f);
    EXPECT_FLOAT_EQ (script.getControlValue (1), 1.0f);

    const auto exported = script.exportAsValueTree();

    // The control trees' own layout belongs to the components; their values are checked above.
    for (const auto* child : { "Networks", "UIData" })
        EXPECT_TRUE (sameAtFloatPrecision (savedState().getChildWithName (child), exported.getChildWithName (child))) << child;

    EXPECT_EQ (exported.getProperty ("Script").toString(), scriptText);

    // Writing order: the module state, "Content", the networks, "UIData", then the script.
    juce::StringArray childOrder;

    for (const auto& c : exported)
        childOrder.add (c.getType().toString());

    // One comparison of the joined names catches a missing child, an extra child and a changed
    // order alike.
    EXPECT_EQ (childOrder.joinIntoString (" "), "EditorStates ChildProcessors Content Networks UIData");

    ProbedScriptProcessor other (&mc, "Script");
    other.restoreFromValueTree (exported);
    // Saving what was restored from a save must give the same tree again. This covers the whole
    // module, including the "Content" child that the loop above leaves out.
    EXPECT_TRUE (sameAtFloatPrecision (exported, other.exportAsValueTree()));
}

TEST_F (ScriptState, TheInterfaceTreeIsTheStoredTreeItself)
{
    script.restoreFromValueTree (savedState());

    // A ValueTree is a handle to shared data, so this local copy still refers to the node the
    // module holds and the edit below reaches it.
    auto properties = script.getScriptingContent()->getContentProperties();
    properties.getChild (0).setProperty ("x", 42.0, nullptr);

    // Follows UIData to its first device child and then to Knob1, whose x was stored as 10 before
    // the edit.
    const auto saved = script.exportAsValueTree().getChildWithName ("UIData").getChild (0).getChild (0);
    EXPECT_EQ ((double) saved.getProperty ("x"), 42.0) << "an edit of the interface is saved with the module";
}

TEST_F (ScriptState, AModuleThatWasNeverRestoredSavesTheInterfaceItsScriptBuilt)
{
    // Here the components come from running code, not from a stored tree, so the script has to be
    // compiled before there is an interface to save.
    script.setCode (onInit, "Content.addKnob(\"Knob1\", 10, 20);\nContent.addButton(\"Button1\", 150, 20);\n");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());
    ASSERT_EQ (script.getScriptingContent()->getNumComponents(), 2);

    const auto saved = script.exportAsValueTree();
    // If no child matches the device, this is an invalid tree with no children, and the count
    // check below fails and prints the whole state.
    const auto records = saved.getChildWithName ("UIData").getChildWithProperty ("DeviceType", "Desktop");
    ASSERT_EQ (records.getNumChildren(), 2) << saved.toXmlString();
    EXPECT_EQ (records.getChild (1).getProperty ("id").toString(), "Button1");

    ProbedScriptProcessor restored (&mc, "Script");
    restored.restoreFromValueTree (saved);
    // The second module never gets a compile call from this test; its parameters and components
    // follow from the restore alone.
    EXPECT_EQ (restored.getNumScriptParameters(), 2);
    EXPECT_EQ (restored.getScriptingContent()->getNumComponents(), 2);
}

TEST_F (ScriptState, DataObjectCountsAreWrittenOnlyAboveZero)
{
    auto v = savedState();
    v.setProperty ("NumTables", 2, nullptr);
    script.restoreFromValueTree (v);

    const auto exported = script.exportAsValueTree();
    EXPECT_EQ ((int) exported.getProperty ("NumTables"), 2);
    EXPECT_FALSE (exported.hasProperty ("NumSliderPacks"));
    EXPECT_FALSE (exported.hasProperty ("NumAudioFiles"));

    // A hostile count cannot make the module own millions of objects.
    v.setProperty ("NumAudioFiles", std::numeric_limits<int>::max(), nullptr);
    // The tree still carries NumTables = 2 from above and goes into the same module a second time.
    script.restoreFromValueTree (v);
    EXPECT_EQ (script.getNumDataObjects (ComplexDataHolder::DataType::AudioFile), ComplexDataHolder::maxObjectsPerType);
    // Restoring adds to the tables already there and does not replace them: 2 from the first
    // restore plus 2 from the second give 4.
    EXPECT_EQ (script.getNumDataObjects (ComplexDataHolder::DataType::Table), 4);
}

TEST_F (ScriptState, InterfaceDataIsChosenByDeviceAndLegacyDataIsUpgraded)
{
    struct Case
    {
        const char* what;
        const char* xml;
        const char* expectedId;
        // Counts the device children in the saved UIData. The second case expects 2 although only
        // the desktop one is shown, so data for other devices must survive a save.
        int expectedUIDataChildren;
    };

    const Case cases[] = {
        { "legacy ContentProperties becomes UIData for the desktop",
          "<P><ContentProperties><Component type=\"ScriptSlider\" id=\"Legacy\"/></ContentProperties></P>", "Legacy", 1 },
        { "the desktop child wins on a desktop",
          "<P><UIData><ContentProperties DeviceType=\"iPad\"><Component type=\"ScriptSlider\" id=\"Pad\"/></ContentProperties>"
          "<ContentProperties DeviceType=\"Desktop\"><Component type=\"ScriptSlider\" id=\"Desk\"/></ContentProperties></UIData></P>",
          "Desk", 2 },
        { "without a child for this device the first is taken",
          "<P><UIData><ContentProperties DeviceType=\"iPad\"><Component type=\"ScriptSlider\" id=\"Pad\"/></ContentProperties></UIData></P>", "Pad", 1 },
        { "UIData wins over a legacy child",
          "<P><ContentProperties><Component type=\"ScriptSlider\" id=\"Legacy\"/></ContentProperties>"
          "<UIData><ContentProperties DeviceType=\"Desktop\"><Component type=\"ScriptSlider\" id=\"New\"/></ContentProperties></UIData></P>",
          "New", 1 },
    };

    // The expected ids below hold only when the tests run as a desktop device.
    ASSERT_EQ (DeviceTypeInfo::getDeviceName(), "Desktop");

    for (const auto& c : cases)
    {
        // A new module for each case keeps the interface of the previous case from standing in for
        // one that failed to load.
        ProbedScriptProcessor p (&mc, "Script");
        // The root is called P here and Processor in the saved state; the restore works with
        // either name.
        p.restoreFromValueTree (treeFromXml (c.xml));

        ASSERT_EQ (p.getScriptingContent()->getNumComponents(), 1) << c.what;
        EXPECT_EQ (p.getScriptingContent()->getComponentByIndex (0)->getName().toString(), c.expectedId) << c.what;

        const auto uiData = p.exportAsValueTree().getChildWithName ("UIData");
        EXPECT_EQ (uiData.getNumChildren(), c.expectedUIDataChildren) << c.what;
        // The legacy child is gone from the save, both when it was upgraded and when UIData took
        // precedence over it.
        EXPECT_FALSE (p.exportAsValueTree().getChildWithName ("ContentProperties").isValid()) << c.what;
    }

    // A state without interface data leaves the interface as it was.
    script.restoreFromValueTree (savedState());
    script.restoreFromValueTree (treeFromXml ("<P/>"));
    EXPECT_EQ (script.getScriptingContent()->getNumComponents(), 2);
}

TEST_F (ScriptState, NumericInterfacePropertiesBecomeFiniteNumbers)
{
    // Attributes parsed from XML are text. Two of these are finite as doubles but not usable as
    // 32-bit floats: 1e39 is above the largest float, about 3.4e38, and 1e-40 is below the
    // smallest normal one, about 1.2e-38. Both are expected to become 0.
    auto v = treeFromXml ("<P><UIData><ContentProperties DeviceType=\"Desktop\">"
                          "<Component type=\"ScriptPanel\" id=\"Panel\" width=\"100\" height=\"nan\" borderSize=\"1e39\" text=\"100\">"
                          "<Component type=\"ScriptSlider\" id=\"Inner\" x=\"1e-40\" y=\"12.5\"/>"
                          "</Component></ContentProperties></UIData></P>");
    // Replaces the text from the XML with a real NaN double, so the height case covers a number
    // that is already numeric but not finite.
    v.getChild (0).getChild (0).getChild (0).setProperty ("height", std::numeric_limits<double>::quiet_NaN(), nullptr);

    script.restoreFromValueTree (v);

    const auto panel = script.getScriptingContent()->getContentProperties().getChild (0);
    // The slider is nested in the panel, so its values show that the conversion also reaches
    // components below the top level.
    const auto inner = panel.getChild (0);

    struct Case
    {
        juce::ValueTree node;
        const char* id;
        double expected;
    };

    for (const auto& c : { Case { panel, "width", 100.0 }, Case { panel, "height", 0.0 }, Case { panel, "borderSize", 0.0 }, Case { inner, "x", 0.0 },
                           Case { inner, "y", 12.5 } })
    {
        // The type is checked separately because the text "100" would also convert to 100.0 in the
        // next comparison.
        EXPECT_TRUE (c.node.getProperty (c.id).isDouble()) << c.id;
        EXPECT_EQ ((double) c.node.getProperty (c.id), c.expected) << c.id;
    }

    EXPECT_TRUE (panel.getProperty ("text").isString()) << "only the numeric property names are touched";
}

TEST_F (ScriptState, ExternalScriptsComeFromTheEmbeddedCollection)
{
    juce::ValueTree scripts ("ExternalScripts");
    juce::ValueTree entry ("Script");
    // The reference below names {DEVICE}main.js. With the device name Desktop in place of the
    // placeholder it becomes Desktopmain.js, the name it is looked up by.
    entry.setProperty ("FileName", "Desktopmain.js", nullptr);
    entry.setProperty ("Content", scriptText, nullptr);
    scripts.appendChild (entry, nullptr);
    // The collection has to be in place before the restore, which is when the reference is
    // resolved to code.
    mc.setExternalScriptData (scripts);

    auto v = treeFromXml ("<P/>");
    v.setProperty ("Script", "{EXTERNAL_SCRIPT}{DEVICE}main.js", nullptr);
    script.restoreFromValueTree (v);

    // The placeholder is kept unexpanded in the stored reference, so the saved state is not tied
    // to one device.
    EXPECT_EQ (script.getExternalScriptReference(), "{DEVICE}main.js");
    EXPECT_TRUE (script.getSnippet (onNoteOn)->getSnippetAsFunction().contains ("Message.ignoreEvent"));
    EXPECT_EQ (script.exportAsValueTree().getProperty ("Script").toString(), "{EXTERNAL_SCRIPT}{DEVICE}main.js") << "the reference is saved, not the code";

    // Inline code restored later replaces the reference, so the code is what gets saved.
    auto inlineState = treeFromXml ("<P/>");
    // The changed word shows that the saved code is this inline text and not the text of the
    // collection, which still says ignoreEvent.
    inlineState.setProperty ("Script", scriptText.replace ("ignoreEvent", "delayEvent"), nullptr);
    script.restoreFromValueTree (inlineState);
    EXPECT_EQ (script.getExternalScriptReference(), juce::String());
    EXPECT_TRUE (script.exportAsValueTree().getProperty ("Script").toString().contains ("delayEvent"));

    // A reference without a name changes nothing.
    ProbedScriptProcessor p (&mc, "Script");
    p.setCode (onInit, "var kept = 1;\n");
    v.setProperty ("Script", "{EXTERNAL_SCRIPT}", nullptr);
    p.restoreFromValueTree (v);
    EXPECT_EQ (p.getExternalScriptReference(), juce::String());
    EXPECT_EQ (p.getSnippet (onInit)->getSnippetAsFunction(), "var kept = 1;\n");
}

TEST_F (ScriptState, NetworksPassThroughAsTrees)
{
    auto v = savedState();
    // The child returned here shares its data with v, so appending to it changes v itself.
    v.getChildWithName ("Networks").appendChild (treeFromXml ("<Network ID=\"second\"/>"), nullptr);
    script.restoreFromValueTree (v);

    ASSERT_EQ (script.getNetworkTrees().size(), 2);
    EXPECT_EQ (script.getNetworkTrees().getLast().getProperty ("ID").toString(), "second");
    EXPECT_TRUE (treesEquivalent (v.getChildWithName ("Networks"), script.exportAsValueTree().getChildWithName ("Networks")));

    // The saved state is a copy: editing it afterwards does not reach the module.
    v.getChildWithName ("Networks").removeAllChildren (nullptr);
    EXPECT_EQ (script.getNetworkTrees().size(), 2);

    ProbedScriptProcessor empty (&mc, "Empty");
    EXPECT_FALSE (empty.exportAsValueTree().getChildWithName ("Networks").isValid()) << "no networks, no child";
}

TEST_F (ScriptState, HostileStatesRestoreWhatIsValidAndNeverCrash)
{
    struct Case
    {
        const char* what;
        // Receives a fresh saved state and spoils one aspect of it, leaving the rest valid.
        std::function<void (juce::ValueTree&)> mutate;
    };

    const Case cases[] = {
        { "counts of the wrong kind", [] (juce::ValueTree& v) {
             // Covers a negative count, text that is no number and a double far beyond the int
             // range.
             v.setProperty ("NumTables", -5, nullptr);
             v.setProperty ("NumSliderPacks", "abc", nullptr);
             v.setProperty ("NumAudioFiles", 1e300, nullptr);
         } },
        { "a number as the script", [] (juce::ValueTree& v) { v.setProperty ("Script", 42, nullptr); } },
        { "an empty UIData", [] (juce::ValueTree& v) { v.getChildWithName ("UIData").removeAllChildren (nullptr); } },
        { "UIData with a foreign child", [] (juce::ValueTree& v) {
             auto ui = v.getChildWithName ("UIData");
             ui.removeAllChildren (nullptr);
             ui.appendChild (juce::ValueTree ("Garbage").setProperty ("x", "1e400", nullptr), nullptr);
         } },
        { "components of unknown types and without ids", [] (juce::ValueTree& v) {
             auto props = v.getChildWithName ("UIData").getChild (0);
             props.appendChild (juce::ValueTree ("Component").setProperty ("type", "NoSuchThing", nullptr), nullptr);
             props.appendChild (juce::ValueTree ("Component").setProperty ("type", "ScriptSlider", nullptr), nullptr);
         } },
        { "control values of every kind", [] (juce::ValueTree& v) {
             auto content = v.getChildWithName ("Content");
             // The first control gets text for its value, the second has none, and the one added
             // below has neither type nor id.
             content.getChild (0).setProperty ("value", "text", nullptr);
             content.getChild (1).removeProperty ("value", nullptr);
             content.appendChild (juce::ValueTree ("Control"), nullptr);
         } },
    };

    for (const auto& c : cases)
    {
        auto v = savedState();
        c.mutate (v);

        ProbedScriptProcessor p (&mc, "Script");
        p.restoreFromValueTree (v);

        const auto exported = p.exportAsValueTree();
        // Holds also for the cases that emptied UIData or left only a foreign child in it: the
        // save still writes the child.
        EXPECT_TRUE (exported.getChildWithName ("UIData").isValid()) << c.what;

        // A count that was not written reads as the default 0, so the limit is checked for written
        // and omitted counts alike.
        for (const auto* id : { "NumTables", "NumSliderPacks", "NumAudioFiles" })
            EXPECT_LE ((int) exported.getProperty (id, 0), ComplexDataHolder::maxObjectsPerType) << c.what;
    }
}
