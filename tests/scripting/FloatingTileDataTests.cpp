// The floating-tile component's panel description: what each property writes into it, what
// setContentData replaces and whom it tells, and the data texts it refuses.

#include "ScriptContentFixture.h"

#include "tools/SafeJson.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
using FloatingTileData = ScriptContentFixture;
using C = ScriptingApi::Content;

// The second argument puts everything on one line, with the properties in the order they were
// added. The expected texts below depend on both.
juce::String json (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

// Counts the changes of one property of a component's property tree.
struct PropertyChangeCounter : public juce::ValueTree::Listener
{
    // A listener is tied to the ValueTree object it was added to, not to the data that copies
    // share. It is therefore added to the member, which lives as long as the counter, and not to
    // the parameter.
    PropertyChangeCounter (juce::ValueTree t, const juce::Identifier& p) : tree (t), property (p) { tree.addListener (this); }
    ~PropertyChangeCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& changed) override
    {
        if (changed == property)
            ++count;
    }

    juce::ValueTree tree;
    juce::Identifier property;
    int count = 0;
};
} // namespace

TEST_F (FloatingTileData, ColoursGoIntoColourDataAndFontsAndDataAreKeptTogether)
{
    auto* tile = addClosed<C::ScriptFloatingTile> ("F");

    // The colour is passed as 64 bits because 0xff00ff00 is 4278255360, more than a signed 32 bit
    // number holds. The property itemColour is stored under the key itemColour1.
    tile->changeProperty ("itemColour", (juce::int64) 0xff00ff00);
    EXPECT_EQ (json (tile->getContentData()), "{\"ColourData\": {\"itemColour1\": 4278255360}}") << "a colour alone makes the description";

    struct Case
    {
        const char* property;
        const char* key;
    };

    // Apart from itemColour, the colour properties keep their own names as keys.
    for (const auto& c : { Case { "bgColour", "bgColour" }, Case { "itemColour2", "itemColour2" }, Case { "textColour", "textColour" }, Case { "itemColour3", "itemColour3" } })
    {
        tile->changeProperty (c.property, (juce::int64) 0xff123456);
        EXPECT_EQ ((juce::int64) tile->getContentData()["ColourData"][c.key], (juce::int64) 0xff123456) << c.property;
    }

    EXPECT_FALSE (tile->getContentData()["ColourData"].hasProperty ("itemColour"));
    EXPECT_EQ ((juce::int64) tile->getContentData()["ColourData"]["itemColour1"], (juce::int64) 0xff00ff00);

    tile->changeProperty ("Font", "Oxygen");
    tile->changeProperty ("FontSize", 18.0);
    // The keys of this object go to the top level of the description, beside Font and ColourData.
    tile->changeProperty ("Data", "{\"ShowNotes\": false}");
    const auto d = tile->getContentData();
    EXPECT_EQ (d["Font"].toString(), "Oxygen");
    EXPECT_EQ ((double) d["FontSize"], 18.0);
    EXPECT_TRUE (d.hasProperty ("ShowNotes"));
    // The five are itemColour1, bgColour, itemColour2, textColour and itemColour3.
    EXPECT_EQ (d["ColourData"].getDynamicObject()->getProperties().size(), 5) << "a merge keeps the colours";
    EXPECT_EQ (tile->getPropertyValue ("Font").toString(), "Oxygen") << "the property is stored too";
}

TEST_F (FloatingTileData, DataThatIsNoObjectOrTooDeepOrTooLongChangesNothing)
{
    auto* tile = addClosed<C::ScriptFloatingTile> ("F");
    // Gives the description some content, so that a refused text that cleared it would be noticed.
    tile->changeProperty ("Data", "{\"Kept\": 1}");
    const auto before = json (tile->getContentData());

    juce::String deep;

    // Counting up to and including the limit opens one level more than is allowed. The second loop
    // closes as many, so the text is valid JSON and its depth is the only reason to refuse it.
    for (int i = 0; i <= SafeJson::maxNestingDepth; ++i)
        deep << "{\"a\": ";

    deep << "1";

    for (int i = 0; i <= SafeJson::maxNestingDepth; ++i)
        deep << "}";

    // A valid object of some megabytes.
    juce::String huge ("{\"Big\": \"");
    huge << juce::String::repeatedString ("x", 3 * 1024 * 1024) << "\"}";

    // The first three are valid JSON but no objects. The empty text must not clear the description
    // either.
    for (const auto& text : { juce::String ("[1, 2]"), juce::String ("5"), juce::String ("\"text\""), juce::String ("{ broken"), juce::String(), deep, huge })
    {
        tile->changeProperty ("Data", text);
        EXPECT_EQ (json (tile->getContentData()), before) << text.substring (0, 20);
    }
}

TEST_F (FloatingTileData, SetContentDataReplacesTheDescriptionAndAlwaysAnnouncesItsType)
{
    auto* tile = addClosed<C::ScriptFloatingTile> ("F");
    tile->changeProperty ("ContentType", "Keyboard");
    tile->changeProperty ("bgColour", (juce::int64) 0xff000000);

    // Attached after ContentType was first set, so that change is not counted.
    PropertyChangeCounter heard (tile->getPropertyTree(), "ContentType");
    // A ValueTree does not notify its listeners when a property is set to the value it already
    // has, so an unchanged type is heard only if the component sees to it.
    tile->setContentData (SafeJson::parse ("{\"Type\": \"Keyboard\", \"KeyWidth\": 20}"));

    EXPECT_EQ (json (tile->getContentData()), "{\"Type\": \"Keyboard\", \"KeyWidth\": 20}") << "the colours written before are gone";
    EXPECT_EQ (heard.count, 1) << "the unchanged type is still heard, once";
    EXPECT_EQ (tile->getPropertyValue ("ContentType").toString(), "Keyboard");

    tile->setContentData (SafeJson::parse ("{\"Type\": \"Spacer\"}"));
    EXPECT_EQ (tile->getPropertyValue ("ContentType").toString(), "Spacer");

    // A number is kept as it stands and touches no property.
    const auto propertiesBefore = tile->getPropertyTree().createCopy();
    tile->setContentData (5);
    EXPECT_EQ ((int) tile->getContentData(), 5);
    EXPECT_TRUE (tile->getPropertyTree().isEquivalentTo (propertiesBefore));

    // The next write starts a fresh description.
    tile->changeProperty ("FontSize", 12.0);
    // The 5 cannot hold properties, so it is dropped, and the new object has nothing but the font
    // size.
    EXPECT_EQ (json (tile->getContentData()), "{\"FontSize\": 12.0}");

    // Colour data that is no object gives way to one.
    tile->setContentData (SafeJson::parse ("{\"ColourData\": [1, 2]}"));
    // The array under ColourData is replaced as a whole, since it has no place for a named colour.
    tile->changeProperty ("textColour", 1);
    EXPECT_EQ (json (tile->getContentData()), "{\"ColourData\": {\"textColour\": 1}}");
}

TEST_F (FloatingTileData, AScriptSetsTheContentDataWithoutAnError)
{
    const auto r = compileInit ("const var t = Content.addFloatingTile(\"T\", 0, 0);\n"
                                "t.setContentData({\"Type\": \"Spacer\", \"ColourData\": {\"bgColour\": 0xff123456}});\n"
                                "t.setContentData(7);\n");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    auto* tile = dynamic_cast<C::ScriptFloatingTile*> (component ("T"));
    ASSERT_NE (tile, nullptr);
    // The number replaced the whole description, but ContentType keeps the type from the call
    // before, because a number changes no property.
    EXPECT_EQ ((int) tile->getContentData(), 7);
    EXPECT_EQ (tile->getPropertyValue ("ContentType").toString(), "Spacer");
}

TEST_F (FloatingTileData, AnObjectThatHoldsItselfIsWrittenIntoWithoutEndlessCopying)
{
    // A script object may hold itself; every property write copies the description, and a copy of
    // every level would never end.
    const auto r = compileInit ("const var t = Content.addFloatingTile(\"T\", 0, 0);\n"
                                "var o = {\"Type\": \"Spacer\", \"ColourData\": {}};\n"
                                "o.self = o;\n"
                                "o.ColourData.owner = o;\n"
                                "t.setContentData(o);\n"
                                "t.set(\"bgColour\", 0xff123456);\n"
                                "t.set(\"Data\", \"{\\\"Kept\\\": 1}\");\n"
                                "o.self = 0;\n"
                                "o.ColourData.owner = 0;\n");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    auto* tile = dynamic_cast<C::ScriptFloatingTile*> (component ("T"));
    ASSERT_NE (tile, nullptr);
    const auto d = tile->getContentData();
    // The type shows that the original content came through the copies, the other two keys that
    // both later writes arrived.
    EXPECT_EQ (d["Type"].toString(), "Spacer");
    EXPECT_EQ ((juce::int64) d["ColourData"]["bgColour"], (juce::int64) 0xff123456);
    EXPECT_EQ ((int) d["Kept"], 1);
}
