// The script component base: its property table and record, its value records, and the control
// callbacks a script asks for.

#include "ScriptContentFixture.h"
#include "core/midi/MidiProcessorChain.h"
#include "scripting/engine/FunctionNodes.h"
#include "support/SimulatedAudioThread.h"

#include <limits>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using ComponentBase = ScriptContentFixture;
using Component = ScriptingApi::Content::ScriptComponent;

// Gives a value as JSON on a single line. Two juce::var holding different objects compare unequal
// even when their contents match, so the round trip below is checked on this text.
juce::String valueText (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

/** A type with nothing but the base properties. */
struct BaseOnlyComponent : public Component
{
    // The parameters x and y hide the enumerators of the same name, which is why the property
    // indices are written as Component::x and Component::y. The position is stored as the default
    // of these two properties, so a component created at 3, 4 reports 3 and 4 without anything
    // having been set.
    BaseOnlyComponent (ProcessorWithScriptingContent* p, const juce::Identifier& name, int x, int y) : Component (p, name)
    {
        storeDefaultValue (Component::x, x);
        storeDefaultValue (Component::y, y);
    }

    juce::Identifier getObjectName() const override { return "BaseOnly"; }
};
} // namespace

// Pins the index, name and default of the base properties on a type that adds none of its own. The
// indices count as an interface: derived types put their own properties behind them, as the
// slider's "mode" at 25 shows in the next test.
TEST_F (ComponentBase, TheBasePropertiesHaveTheirIndicesAndDefaults)
{
    // Created at 3, 4.
    BaseOnlyComponent::Ptr c (new BaseOnlyComponent (&script, "Img", 3, 4));

    struct Case
    {
        int index;
        const char* id;
        juce::var expected;
    };

    // Indices 5 and 6 are left out because only the names of width and height are checked, further
    // down. The colours are cast to int64 so that values such as 0xffffffff stay positive instead
    // of turning into -1. The default of processorId is one blank, not an empty string.
    const Case cases[] = {
        { 0, "text", "Img" },
        { 1, "visible", true },
        { 2, "enabled", true },
        { 3, "x", 3 },
        { 4, "y", 4 },
        { 7, "min", 0.0 },
        { 8, "max", 1.0 },
        { 9, "defaultValue", 0 },
        { 10, "tooltip", "" },
        { 11, "bgColour", (juce::int64) 0x55ffffff },
        { 12, "itemColour", (juce::int64) 0x66333333 },
        { 13, "itemColour2", (juce::int64) 0xfb111111 },
        { 14, "textColour", (juce::int64) 0xffffffff },
        { 15, "macroControl", -1 },
        { 16, "saveInPreset", true },
        { 17, "isPluginParameter", false },
        { 18, "pluginParameterName", "" },
        { 19, "isMetaParameter", false },
        { 20, "linkedTo", "" },
        { 21, "useUndoManager", false },
        { 22, "parentComponent", "" },
        { 23, "processorId", " " },
        { 24, "parameterId", "" },
    };

    // An assertion rather than an expectation, since the loop below indexes into the list. 25
    // entries means the last valid index is 24, so index 25 is the first one past the end.
    ASSERT_EQ (c->getPropertyIdList().size(), 25);
    EXPECT_EQ (c->getPropertyIdList()[5], juce::Identifier ("width"));
    EXPECT_EQ (c->getPropertyIdList()[6], juce::Identifier ("height"));

    for (const auto& k : cases)
    {
        EXPECT_EQ (c->getPropertyIdList()[k.index], juce::Identifier (k.id)) << k.index;
        const auto actual = c->getScriptObjectPropertyAt (k.index);
        // juce::var compares loosely: the text "3" equals the number 3. Comparing isString() as
        // well catches a default that has the right content but was stored as text instead of a
        // number, or the other way round.
        EXPECT_TRUE (actual == k.expected && actual.isString() == k.expected.isString()) << k.id << ": " << actual.toString();
    }

    EXPECT_TRUE (c->getScriptObjectPropertyAt (25).isVoid()) << "beyond the table";
    EXPECT_TRUE (c->getPropertyValue ("noSuchProperty").isVoid());
}

// A property set back to its default leaves the record, and reading it then falls back to the
// default. Width and height are the exception checked here: writing them keeps them in the record
// even when the value is the default.
TEST_F (ComponentBase, TheRecordKeepsPositionAndSizeButDropsOtherDefaults)
{
    auto* c = content().addComponent<ScriptingApi::Content::ScriptSlider> ("K", 0, 0);
    // Has to be a reference. JUCE registers listeners with the particular ValueTree object, not
    // with the data that its copies share, so the listener added below must sit on the component's
    // own tree.
    auto& record = c->getPropertyTree();

    // Writes the width's current default back to it, so the value does not change and any entry in
    // the record comes from the write itself.
    c->setScriptObjectProperty (Component::width, c->getScriptObjectPropertyAt (Component::width), juce::sendNotification);
    EXPECT_TRUE (record.hasProperty ("width")) << "position and size stay even at their defaults";

    c->changeProperty ("tooltip", "hint");
    EXPECT_EQ (record.getProperty ("tooltip").toString(), "hint");
    c->changeProperty ("tooltip", "");
    EXPECT_FALSE (record.hasProperty ("tooltip")) << "an empty tooltip is the default";
    EXPECT_EQ (c->getPropertyValue ("tooltip").toString(), "");

    // A default written without notification is not heard by the record's listeners.
    struct Counter : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        int changes = 0;
    };

    // Moves the tooltip off its default before the listener is attached. Writing the empty default
    // is then a real change, and the count still starts at 0.
    c->changeProperty ("tooltip", "hint");
    Counter counter;
    record.addListener (&counter);
    c->setScriptObjectProperty (Component::tooltip, "", juce::dontSendNotification);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (c->getPropertyValue ("tooltip").toString(), "");
    // The tooltip already reads as empty here, yet the same write with notification has to reach
    // the listener exactly once and leave no entry behind.
    c->setScriptObjectProperty (Component::tooltip, "", juce::sendNotification);
    EXPECT_EQ (counter.changes, 1) << "with notification it is heard";
    EXPECT_FALSE (record.hasProperty ("tooltip"));
    // The counter lives on this function's stack while the component stays alive with the
    // fixture's content, so it must be unregistered before the function returns.
    record.removeListener (&counter);

    // Hidden properties have no index; a button offers "isPluginParameter", a fresh slider not.
    auto* b = content().addComponent<ScriptingApi::Content::ScriptButton> ("B", 0, 0);
    // The same property can have an index on one type and -1 on another: "min" is 7 for the slider
    // and -1 for the button. "mode" gets 25, the first index after the base properties 0 to 24. An
    // unknown name gives -1 just like a hidden one.
    const std::tuple<Component*, const char*, int> indices[] = {
        { c, "isPluginParameter", -1 },
        { b, "isPluginParameter", 17 },
        { b, "min", -1 },
        { c, "min", 7 },
        { c, "mode", 25 },
        { c, "nothing", -1 },
    };

    for (const auto& [component, id, expected] : indices)
        EXPECT_EQ (component->getCachedIndex (id), expected) << component->getName().toString() << " " << id;
}

// set() behaves differently in two phases: until finishInitialisation() it changes the record
// without telling listeners, afterwards the same call notifies them. An unknown name is ignored
// when written and gives void when read.
TEST_F (ComponentBase, SetAndGetIgnoreUnknownNamesAndOnlyNotifyAfterOnInit)
{
    struct Counter : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        int changes = 0;
    };

    auto* c = content().addComponent<ScriptingApi::Content::ScriptSlider> ("K", 0, 0);
    // Stores a first suffix before the listener is attached, so that the set() calls below replace
    // an existing value and the count begins at 0.
    c->changeProperty ("suffix", " Hz", juce::dontSendNotification);
    Counter counter;
    c->getPropertyTree().addListener (&counter);
    // The whole record is compared as XML, so an unknown name that slipped in as an extra property
    // would show up, not just a change to a known one.
    const auto before = c->getPropertyTree().toXmlString();

    c->set ("noSuchProperty", 1);
    EXPECT_EQ (c->getPropertyTree().toXmlString(), before);
    EXPECT_TRUE (c->get ("noSuchProperty").isVoid());

    c->set ("suffix", " dB"); // during onInit: overwritten silently
    EXPECT_EQ (c->get ("suffix").toString(), " dB");
    EXPECT_EQ (counter.changes, 0);

    // Ends the onInit phase. The count of 1 after the next set() therefore belongs to " ms" alone,
    // as " dB" was written silently before.
    content().finishInitialisation();
    c->set ("suffix", " ms");
    EXPECT_EQ (counter.changes, 1);

    c->getPropertyTree().removeListener (&counter);
}

// Covers both directions of the saved state: exporting writes an object as text with a "JSON"
// prefix, and restoring turns that text back into an object and rounds numbers to float.
// Components with saveInPreset off are skipped both ways.
TEST_F (ComponentBase, ValueRecordsKeepObjectsAsJsonAndNumbersAtSinglePrecision)
{
    auto* knob = content().addComponent<ScriptingApi::Content::ScriptSlider> ("K", 0, 0);
    auto* label = content().addComponent<ScriptingApi::Content::ScriptLabel> ("L", 0, 0);
    auto* unsaved = content().addComponent<ScriptingApi::Content::ScriptButton> ("U", 0, 0);
    unsaved->changeProperty ("saveInPreset", false);
    // A value other than the 0 offered in the restore loop below, so a wrongly restored button
    // would be noticed.
    unsaved->setValue (1);

    // A plain new without an owner: JUCE objects are reference counted, and the juce::var passed
    // to setValue() takes the first reference. The nested array mixes an integer and a fraction to
    // show that both survive the round trip.
    auto* object = new juce::DynamicObject();
    object->setProperty ("a", juce::Array<juce::var> { 1, 2.5 });
    knob->setValue (juce::var (object));

    const auto exported = content().exportAsValueTree();
    // Must hold before getChild (0) is read. Three components exist, and just the knob's record is
    // expected.
    ASSERT_EQ (exported.getNumChildren(), 1) << "neither the label (not saved by default) nor U";
    const auto text = exported.getChild (0).getProperty ("value").toString();
    EXPECT_TRUE (text.startsWith ("JSON")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << text;
    // Parsing creates a new object, so the restored value and the knob's own value are compared by
    // their JSON text and not by identity.
    EXPECT_EQ (valueText (Component::valueFromStoredVar (text, false)), valueText (knob->getValue()));

    struct Case
    {
        juce::var stored;
        const char* expected; // JSON of the restored value
    };

    // Broken JSON after the prefix restores as null, while plain text without the prefix is read
    // as a number and gives 0.0 for "word". The double 0.1 comes back as the nearest float, which
    // is slightly larger.
    const Case cases[] = {
        { "JSON[1,2]", "[1, 2]" },
        { "JSON{", "null" },
        { "JSON" + juce::String::repeatedString ("[", 100000), "null" }, // a hostile preset: refused, not a stack overflow
        { 0.1, "0.1000000014901161" },
        { "word", "0.0" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree v ("Content");
        juce::ValueTree control ("Control");
        control.setProperty ("type", "ScriptSlider", nullptr);
        control.setProperty ("id", "K", nullptr);
        control.setProperty ("value", c.stored, nullptr);
        v.appendChild (control, nullptr);

        // Offers 0 for a button that holds 1 and has saveInPreset off. The check at the end of the
        // loop expects the 1 to survive each restore.
        juce::ValueTree unsavedControl ("Control");
        unsavedControl.setProperty ("type", "ScriptButton", nullptr);
        unsavedControl.setProperty ("id", "U", nullptr);
        unsavedControl.setProperty ("value", 0, nullptr);
        v.appendChild (unsavedControl, nullptr);

        content().restoreFromValueTree (v);
        // A precision of 15 keeps enough digits to tell the float nearest to 0.1 from the double
        // 0.1.
        EXPECT_EQ (juce::JSON::toString (knob->getValue(), true, 15), c.expected) << c.stored.toString();
        EXPECT_EQ ((int) unsaved->getValue(), 1) << "a control not saved in presets is not restored";
    }

    // The second argument decides what happens to plain text: with false it is turned into a
    // number, with true it is kept, as the label case below shows.
    EXPECT_DOUBLE_EQ ((double) Component::valueFromStoredVar (0.1, false), (double) (float) 0.1);

    // Beyond a float's range the largest float stands in (the conversion itself is undefined).
    EXPECT_EQ ((double) Component::valueFromStoredVar (1e300, false), (double) std::numeric_limits<float>::max());
    // Text takes the same route as a number: "-1e300" is parsed first and then limited to the
    // negative end of the float range.
    EXPECT_EQ ((double) Component::valueFromStoredVar ("-1e300", false), -(double) std::numeric_limits<float>::max());
    EXPECT_EQ (Component::valueFromStoredVar ("word", true).toString(), "word") << "a label keeps text";

    // The number is ignored and the label still holds "L", the name it was created with.
    label->setValue (3);
    EXPECT_EQ (label->getValue().toString(), "L") << "a label takes only text";
}

TEST_F (ComponentBase, SetControlCallbackTakesOnlyTwoParameterInlineFunctions)
{
    using InlineFunction = TovelJavascriptEngine::RootObject::InlineFunction::Object;

    // Both calls run in the same onInit. The refused one-parameter function does not fail the
    // compilation, so wasOk() holds and the effect is visible only in which callback is stored
    // afterwards.
    ASSERT_TRUE (compileInit ("const k = Content.addKnob(\"K\");\n"
                              "inline function two(c, v) { probe(\"two \" + v); }\n"
                              "inline function one(c) { probe(\"one\"); }\n"
                              "k.setControlCallback(two);\n"
                              "k.setControlCallback(one);\n")
                     .wasOk());

    auto* k = component ("K");
    ASSERT_NE (k, nullptr);

    // Reads the name of the stored callback. If the value holds no object, or an object of another
    // type, the cast gives null and the result is "none".
    const auto callbackName = [k] {
        auto* f = dynamic_cast<InlineFunction*> (k->getCustomControlCallback().getObject());
        return f != nullptr ? f->name.toString() : juce::String ("none");
    };

    EXPECT_EQ (callbackName(), "two") << "one parameter: the previous callback stays";

    k->setControlCallback (5);
    EXPECT_EQ (callbackName(), "two") << "a number other than 0 changes nothing";

    // The value arrives from a second thread, as a host may send it, and 0 addresses the script's
    // one knob. join() comes before the probes are read, so there is no race, and no message loop
    // is pumped in between: the callback must have run by the time the thread ends. 0.5 is exact
    // as a float, so its text is "0.5".
    std::thread host ([this] { script.applyControlValue (0, 0.5f); });
    host.join();
    EXPECT_TRUE (script.getProbes().contains ("two 0.5"));

    // 0 removes the callback where 5 above was ignored. Passing undefined leaves none as well.
    k->setControlCallback (0);
    EXPECT_EQ (callbackName(), "none");
    k->setControlCallback (juce::var::undefined());
    EXPECT_EQ (callbackName(), "none");
}

// Calls to changed() are merged: those made before the callback is delivered give one callback,
// and a call made after delivery gives another. A call during onInit gives none.
TEST_F (ComponentBase, ChangedGivesOneControlCallbackPerDeliveryAndNoneDuringOnInit)
{
    // Must come before compileInit(), which sets the onInit code and then compiles, so that the
    // handler is part of that compilation.
    script.setCode (onControl, "function onControl(number, value)\n{\n  probe(\"control \" + value);\n}\n");
    ASSERT_TRUE (compileInit ("const k = Content.addKnob(\"K\");\n"
                              "k.setValue(0.25);\n"
                              "k.changed();\n")
                     .wasOk());

    SimulatedEngineLoop engine (mc);
    // Gives a callback left over from onInit the time to arrive. Without the wait the empty list
    // would prove nothing.
    pumpFor (200);
    EXPECT_TRUE (script.getProbes().isEmpty()) << "changed() during onInit";

    auto* k = component ("K");
    ASSERT_NE (k, nullptr);
    k->changed();
    k->changed();

    // First waits for the callback itself, then pumps on, so that a second one caused by the
    // second changed() would still be counted.
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("control 0.25"); }));
    pumpFor (200);
    EXPECT_EQ (script.getProbes().size(), 1) << script.getProbes().joinIntoString (", ");

    // Delivered: the next changed() is a new callback.
    k->changed();
    EXPECT_TRUE (pumpUntil ([this] { return script.getProbes().size() == 2; }));
}

// Nesting a component moves its record under the parent's record, and its position becomes
// relative to the parent.
TEST_F (ComponentBase, ParentComponentsNestRecordsAndAddUpPositions)
{
    auto* outer = content().addComponent<ScriptingApi::Content::ScriptPanel> ("Outer", 5, 0);
    auto* inner = content().addComponent<ScriptingApi::Content::ScriptPanel> ("Inner", 100, 0);
    auto* knob = content().addComponent<ScriptingApi::Content::ScriptSlider> ("Knob", 10, 0);
    outer->changeProperty ("x", 5);
    inner->changeProperty ("x", 100);

    inner->changeProperty ("parentComponent", "Outer");
    knob->changeProperty ("parentComponent", "Inner");

    // The positions add up along the chain: 5 for Outer, 100 for Inner and 10 for the knob itself
    // give 115.
    EXPECT_EQ (knob->getGlobalPositionX(), 115);
    EXPECT_EQ (knob->getParentScriptComponent(), inner);
    EXPECT_EQ (content().getValueTreeForComponent ("Knob").getParent(), inner->getPropertyTree());

    // A missing parent or one's own descendant leaves the record where it is.
    for (const char* refused : { "Nobody", "Knob" })
    {
        // Inner sits in Outer and holds Knob. Accepting "Knob" as its parent would close a circle,
        // so both names leave Outer as the parent.
        inner->changeProperty ("parentComponent", refused);
        EXPECT_EQ (inner->getParentScriptComponent(), outer) << refused;
    }

    // An empty name brings the record back to the top level. The knob's own x was not changed by
    // the nesting, so its global position falls from 115 to 10.
    knob->changeProperty ("parentComponent", "");
    EXPECT_EQ (knob->getPropertyTree().getParent(), content().getContentProperties());
    EXPECT_EQ (knob->getGlobalPositionX(), 10);
}

TEST_F (ComponentBase, SetColourWritesTheFourColourIdsSignExtendedAndIgnoresOthers)
{
    auto* c = content().addComponent<ScriptingApi::Content::ScriptButton> ("B", 0, 0);
    const char* ids[] = { "bgColour", "itemColour", "itemColour2", "textColour" };

    for (int i = 0; i < 4; ++i)
    {
        // The expected value goes through int before it is widened, so the sign bit is extended:
        // 0xff102030 is stored as -15720400, not as a positive number like the default colours.
        // Adding i gives each of the four ids a different colour, which would reveal a mixed-up
        // order.
        c->setColour (i, 0xff102030 + i);
        EXPECT_EQ ((juce::int64) c->getPropertyTree().getProperty (ids[i]), (juce::int64) (int) (0xff102030u + (unsigned) i)) << ids[i];
    }

    const auto before = c->getPropertyTree().toXmlString();
    // 4 and -1 are the nearest indices on either side of the valid 0 to 3. The XML comparison
    // shows that neither touches any property.
    c->setColour (4, 0xff000000);
    c->setColour (-1, 0xff000000);
    EXPECT_EQ (c->getPropertyTree().toXmlString(), before);
}

// setValue() puts 0.25 in place directly, while setValueWithUndo() records its change with the
// control undo manager, so one undo() leads from 0.75 back to 0.25.
TEST_F (ComponentBase, SetValueWithUndoGoesThroughTheProcessorAndCanBeUndone)
{
    auto* knob = addClosed<ScriptingApi::Content::ScriptSlider> ("K");
    knob->setValue (0.25);

    // Starts a transaction of its own for the change below, so undo() reverts that change and
    // nothing recorded earlier.
    mc.getControlUndoManager()->beginNewTransaction();
    knob->setValueWithUndo (0.75);
    EXPECT_FLOAT_EQ ((float) knob->getValue(), 0.75f);

    ASSERT_TRUE (mc.getControlUndoManager()->undo());
    EXPECT_FLOAT_EQ ((float) knob->getValue(), 0.25f);
}

// Linking makes the follower read what it does not override from the target and hides those
// properties. Clearing the link stops the flow but keeps the last value.
TEST_F (ComponentBase, ALinkedComponentTakesItsTargetsValuesAndHidesWhatItTakesOver)
{
    auto* target = content().addComponent<ScriptingApi::Content::ScriptSlider> ("Target", 0, 0);
    auto* follower = content().addComponent<ScriptingApi::Content::ScriptSlider> ("Follower", 0, 0);
    target->changeProperty ("max", 10.0);
    target->setValue (4.0);

    // The link takes effect at once: the target's 4.0 was set earlier and is copied without
    // another setValue().
    follower->changeProperty ("linkedTo", "Target");
    EXPECT_EQ ((double) follower->getValue(), 4.0);
    EXPECT_EQ ((double) follower->getPropertyValue ("max"), 10.0) << "an undefined override comes from the target";
    EXPECT_FALSE ((bool) follower->getPropertyValue ("saveInPreset"));
    EXPECT_EQ (follower->getCachedIndex ("max"), -1);

    target->setValue (7.0);
    EXPECT_EQ ((double) follower->getValue(), 7.0) << "followers take every value";

    // After this the target's 1.0 no longer arrives and the follower stays at 7.0. "max" gets back
    // its normal index 8 after the -1 it had while linked.
    follower->changeProperty ("linkedTo", "");
    target->setValue (1.0);
    EXPECT_EQ ((double) follower->getValue(), 7.0);
    EXPECT_EQ (follower->getCachedIndex ("max"), 8);
    EXPECT_EQ (follower->getCachedIndex ("isPluginParameter"), 17) << "the slider offers it once the link is cleared";
}

TEST_F (ComponentBase, ProcessorAndParameterIdsConnectToAModuleOfTheTree)
{
    auto* module = new ProbedScriptProcessor (&mc, "Target");
    // The module has to be in the chain before the knob is asked for choices, since "Target" is
    // expected among the processors found there.
    root.getMidiProcessorChain()->getHandler()->add (module, nullptr);
    auto* knob = content().addComponent<ScriptingApi::Content::ScriptSlider> ("K", 0, 0);

    EXPECT_TRUE (knob->getPropertyChoices ("processorId").contains ("Target"));

    // These names map to fixed negative indices, not to positions in a parameter list. -1 is the
    // answer for a name that the module does not know, so it must not be mistaken for one of the
    // special ones.
    const std::pair<const char*, int> parameters[] = { { "Bypass", -3 }, { "Enabled", -4 }, { "Intensity", -2 }, { "NoSuchParameter", -1 } };

    knob->changeProperty ("processorId", "Target");
    EXPECT_EQ (knob->getConnectedProcessor(), module);

    for (const auto& [id, index] : parameters)
    {
        knob->changeProperty ("parameterId", id);
        EXPECT_EQ (knob->getConnectedParameterIndex(), index) << id;
    }

    // The loop ended on an unknown name, so a real parameter is put back for the disconnect below
    // to clear.
    knob->changeProperty ("parameterId", "Bypass");

    for (const char* none : { " ", "" })
    {
        // Connects again in each round, so both the blank and the empty string have a live
        // connection to remove. Disconnecting also empties parameterId, which would otherwise
        // refer to a parameter without a processor.
        knob->changeProperty ("processorId", "Target");
        knob->changeProperty ("processorId", none);
        EXPECT_EQ (knob->getConnectedProcessor(), nullptr) << "'" << none << "'";
        EXPECT_EQ (knob->getPropertyValue ("parameterId").toString(), "");
    }
}

// The conversion works on the tree in place and goes down into nested components. knob and inner
// share their data with the tree under root, so the results can be read through them.
TEST (ContentProperties, NumericPropertiesBecomeSanitisedSinglePrecisionNumbers)
{
    juce::ValueTree root ("ContentProperties");
    juce::ValueTree knob ("Component");
    knob.setProperty ("x", "12.7", nullptr);
    knob.setProperty ("fontSize", std::numeric_limits<double>::quiet_NaN(), nullptr);
    knob.setProperty ("text", "12.7", nullptr);
    // Nested one level below the knob to show that children of components are converted too.
    // 1.0e-40 lies below the smallest normal float, about 1.18e-38, and becomes 0.
    juce::ValueTree inner ("Component");
    inner.setProperty ("min", 1.0e-40, nullptr);
    inner.setProperty ("max", 0.1, nullptr);
    knob.appendChild (inner, nullptr);
    root.appendChild (knob, nullptr);

    ScriptingApi::Content::convertNumericProperties (root);

    EXPECT_TRUE (knob.getProperty ("x").isDouble());
    // The text "12.7" becomes a double holding the float nearest to 12.7, so the comparison is
    // with 12.7f and not with the double 12.7.
    EXPECT_EQ ((double) knob.getProperty ("x"), (double) 12.7f);
    EXPECT_EQ ((double) knob.getProperty ("fontSize"), 0.0);
    EXPECT_TRUE (knob.getProperty ("text").isString()) << "not a numeric property";
    EXPECT_EQ ((double) inner.getProperty ("min"), 0.0) << "denormal";
    EXPECT_EQ ((double) inner.getProperty ("max"), (double) 0.1f);
}
