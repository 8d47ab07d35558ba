// The Content object: adding, finding and sizing the components a script creates.

#include "ScriptContentFixture.h"

using namespace velmora::test;
using namespace tovel;

namespace
{
using ContentApi = ScriptContentFixture;

// A null reference is a var of object type whose pointer is null. It differs from the void var
// that getComponent gives for an unknown name, so isVoid() can't stand in for this check.
bool isNullReference (const juce::var& v)
{
    return v.isObject() && v.getObject() == nullptr;
}

// Keeps the order of the array, so callers can compare the joined names directly. A var that holds
// no array gives an empty list, as an empty array does.
juce::StringArray namesOf (const juce::var& components)
{
    juce::StringArray names;

    if (auto* a = components.getArray())
        for (const auto& c : *a)
            if (auto* component = dynamic_cast<ScriptingApi::Content::ScriptComponent*> (c.getObject()))
                names.add (component->getName().toString());

    return names;
}
} // namespace

TEST_F (ContentApi, DuringOnInitAnAddMovesAnExistingComponentAndRefusesAnotherType)
{
    // The first add gives no position and reads back 0,0. The second finds the slider by its name,
    // moves it to 10,20 and returns the same object. The button asks for a name already held by a
    // slider, so the script gets null.
    ASSERT_TRUE (compileInit ("const k = Content.addKnob(\"K\");\n"
                              "probe(\"at \" + k.get(\"x\") + \",\" + k.get(\"y\"));\n"
                              "const again = Content.addKnob(\"K\", 10, 20);\n"
                              "probe(k == again ? \"same\" : \"other\");\n"
                              "const b = Content.addButton(\"K\");\n"
                              "probe(b ? \"button\" : \"null\");\n"
                              "const tile = Content.addFloatingTile(\"Tile\");\n")
                     .wasOk());

    EXPECT_EQ (script.getProbes().joinIntoString (" "), "at 0,0 same null");
    // Four add calls leave two components: the repeated knob and the refused button add nothing.
    ASSERT_EQ (content().getNumComponents(), 2);

    auto* k = dynamic_cast<Content::ScriptSlider*> (component ("K"));
    ASSERT_NE (k, nullptr) << "the slider stays what it was";
    EXPECT_EQ ((int) k->getPropertyValue ("x"), 10);
    EXPECT_EQ ((int) k->getPropertyValue ("y"), 20);
    EXPECT_EQ (content().getContentProperties().getNumChildren(), 2) << "one record per component";

    auto* tile = component ("Tile");
    ASSERT_NE (tile, nullptr);
    // getObjectName() gives the type of the component, while "Tile" is the name it was added
    // under.
    EXPECT_EQ (tile->getObjectName(), juce::Identifier ("ScriptFloatingTile"));
    EXPECT_EQ ((int) tile->getPropertyValue ("x"), 0);
    EXPECT_EQ ((int) tile->getPropertyValue ("y"), 0);
}

TEST_F (ContentApi, EveryAddMethodCreatesItsTypeWhileOpenAndGivesANullReferenceAfterOnInit)
{
    const std::pair<const char*, const char*> methods[] = {
        { "addButton", "ScriptButton" },
        { "addKnob", "ScriptSlider" },
        { "addLabel", "ScriptLabel" },
        { "addComboBox", "ScriptComboBox" },
        { "addTable", "ScriptTable" },
        { "addImage", "ScriptImage" },
        { "addViewport", "ScriptedViewport" },
        { "addPanel", "ScriptPanel" },
        { "addAudioWaveform", "ScriptAudioWaveform" },
        { "addSliderPack", "ScriptSliderPack" },
        { "addFloatingTile", "ScriptFloatingTile" },
    };

    for (const auto& [method, type] : methods)
    {
        // The method's name is part of the id, so each call meets an unused name and really
        // creates something instead of finding an earlier component.
        const auto added = call (method, { juce::String ("Open") + method, 5, 6 });
        auto* c = dynamic_cast<Content::ScriptComponent*> (added.getObject());
        ASSERT_NE (c, nullptr) << method;
        EXPECT_EQ (c->getObjectName().toString(), type);
        EXPECT_EQ ((int) c->getPropertyValue ("x"), 5) << method;
        EXPECT_EQ ((int) c->getPropertyValue ("y"), 6) << method;
    }

    content().finishInitialisation();

    // These ids are new as well, so the null reference can come only from the closed state and not
    // from a clash with an existing type.
    for (const auto& [method, type] : methods)
        EXPECT_TRUE (isNullReference (call (method, { juce::String ("Closed") + method }))) << method;

    EXPECT_EQ (content().getNumComponents(), (int) std::size (methods));
}

TEST_F (ContentApi, SizesAreLimitedDuringOnInitAndFixedAfterwardsExceptForTheFrontInterface)
{
    // The rows run in order on one content object and build on each other: the width of 1280 set
    // by the first row is still expected in the height rows. The 50 is the height before any
    // setHeight call.
    struct Case
    {
        const char* method;
        int value;
        int expectedWidth, expectedHeight;
    };

    const Case open[] = {
        { "setWidth", 1280, 1280, 50 },
        { "setWidth", 1281, 1280, 50 },
        { "setHeight", 800, 1280, 800 },
        { "setHeight", 801, 1280, 800 },
    };

    for (const auto& c : open)
    {
        call (c.method, { c.value });
        EXPECT_EQ (content().getContentWidth(), c.expectedWidth) << c.method << " " << c.value;
        EXPECT_EQ (content().getContentHeight(), c.expectedHeight) << c.method << " " << c.value;
    }

    content().finishInitialisation();
    // Both sizes lie within the limits accepted above, so they are ignored only because onInit is
    // over.
    call ("setWidth", { 300 });
    call ("setHeight", { 200 });
    EXPECT_EQ (content().getContentWidth(), 1280);
    EXPECT_EQ (content().getContentHeight(), 800);

    // This call is exempt from both rules: it works after onInit, and 2000 exceeds the limits of
    // 1280 and 800.
    call ("makeFrontInterface", { 2000, 2000 });
    EXPECT_EQ (content().getContentWidth(), 2000);
    EXPECT_EQ (content().getContentHeight(), 2000);
    EXPECT_TRUE (script.isFront());
}

TEST_F (ContentApi, GetAllComponentsSearchesTheIdsWithARegularExpression)
{
    for (const char* name : { "Knob1", "MyKnob1", "Button1", "KnobA" })
        content().addComponent<Content::ScriptSlider> (name, 0, 0);

    // The pattern is searched for anywhere in the id, so "Knob[0-9]" also finds MyKnob1 until "^"
    // ties it to the start. KnobA has no digit and appears only for the empty pattern, which
    // matches everything. An incomplete expression such as "(" finds nothing.
    const std::pair<const char*, const char*> cases[] = {
        { "Knob[0-9]", "Knob1 MyKnob1" },
        { "^Knob[0-9]", "Knob1" },
        { "(", "" },
        { "", "Knob1 MyKnob1 Button1 KnobA" },
    };

    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ (namesOf (call ("getAllComponents", { pattern })).joinIntoString (" "), expected) << pattern;

    EXPECT_TRUE (call ("getAllComponents").isVoid()) << "exactly one argument";
}

TEST_F (ContentApi, GetComponentTakesExactlyOneNameAndFindsNothingQuietly)
{
    content().addComponent<Content::ScriptButton> ("B", 0, 0);

    // The object itself is compared, so a copy with the same name would not do.
    EXPECT_EQ (call ("getComponent", { "B" }).getObject(), component ("B"));
    EXPECT_TRUE (call ("getComponent", { "Missing" }).isVoid());
    EXPECT_TRUE (call ("getComponent").isVoid());
    // A surplus argument is refused even though the first one names an existing component.
    EXPECT_TRUE (call ("getComponent", { "B", "B" }).isVoid());
}

TEST_F (ContentApi, SetPropertiesFromJsonReachesEveryComponentOfThatNameAndIgnoresArrays)
{
    auto* knob = content().addComponent<Content::ScriptSlider> ("K", 0, 0);
    // The whole property tree is kept as text, so a change to any property would show, not just to
    // one picked in advance.
    const auto before = knob->getPropertyTree().toXmlString();

    call ("setPropertiesFromJSON", { "K", juce::var (juce::Array<juce::var> { 1, 2 }) });
    EXPECT_EQ (knob->getPropertyTree().toXmlString(), before) << "an array is no property object";

    // The var below takes a counted reference to the object and releases it, so nothing is deleted
    // by hand.
    auto* object = new juce::DynamicObject();
    object->setProperty ("x", 42);
    object->setProperty ("noSuchProperty", 1);
    call ("setPropertiesFromJSON", { "K", juce::var (object) });

    EXPECT_EQ ((int) knob->getPropertyValue ("x"), 42);
    // The unknown name arrives in the same object as "x". It is left out of the tree, while "x" is
    // still applied.
    EXPECT_FALSE (knob->getPropertyTree().hasProperty ("noSuchProperty"));
}

TEST_F (ContentApi, RebuildingRecreatesTheComponentsFromTheirRecordsAndKeepsTheirValues)
{
    auto* panel = content().addComponent<Content::ScriptPanel> ("Panel", 5, 0);
    // The counted pointer keeps the old knob alive through the rebuild. Its address therefore
    // can't be reused for the new one, and the later comparison of the two pointers means
    // something.
    Content::ScriptComponent::Ptr knob = content().addComponent<Content::ScriptSlider> ("Knob", 10, 0);
    knob->changeProperty ("parentComponent", "Panel");
    knob->changeProperty ("max", 4.0);
    knob->setValue (3.0);
    juce::ignoreUnused (panel);

    // A record of an unknown type makes nothing, and none of its children.
    juce::ValueTree unknown ("Component");
    unknown.setProperty ("type", "NoSuchType", nullptr);
    unknown.setProperty ("id", "Ghost", nullptr);
    juce::ValueTree child ("Component");
    // The child has a valid type, so it can be missing afterwards only because its parent could
    // not be made.
    child.setProperty ("type", "ScriptButton", nullptr);
    child.setProperty ("id", "GhostChild", nullptr);
    unknown.appendChild (child, nullptr);
    content().getContentProperties().appendChild (unknown, nullptr);

    content().rebuildComponentListFromValueTree();

    // Only the panel and the knob come back; Ghost and GhostChild are not counted.
    ASSERT_EQ (content().getNumComponents(), 2);
    auto* rebuilt = component ("Knob");
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_NE (rebuilt, knob);
    EXPECT_EQ ((double) rebuilt->getValue(), 3.0);
    EXPECT_EQ ((double) rebuilt->getPropertyValue ("max"), 4.0);
    // The panel's x of 5 plus the knob's own 10 makes 15. A knob that had lost its parent would
    // report 10.
    EXPECT_EQ (rebuilt->getGlobalPositionX(), 15) << "still inside the panel";
}
