/*
 * Checks the conversion between juce::ValueTree and nested dynamic objects in both directions, and
 * then as a round trip. Object results are read back through var lookups and a helper that lists
 * property names in order, while tree results are compared with a hand-built tree through
 * treesEquivalent. An object holds one value per name, so siblings of the same type collapse into
 * one, which is why the round trip uses a tree without such siblings.
 */
#include "support/XmlFixtures.h"
#include "tools/ValueTreeConverter.h"
#include "tools/VariantBuffer.h"

#include <gtest/gtest.h>

using tovel::ValueTreeConverter;

namespace
{
// Keeps the order of the property set, so a comparison covers the order as well as the names. obj
// has to hold a DynamicObject, because the pointer is dereferenced directly.
juce::StringArray propertyNames (const juce::var& obj)
{
    juce::StringArray names;

    for (const auto& p : obj.getDynamicObject()->getProperties())
        names.add (p.name.toString());

    return names;
}
} // namespace

TEST (ValueTreeConverter, TreeBecomesNestedObjectsWithPropertiesFirstAndLastChildOfATypeWinning)
{
    juce::ValueTree tree ("Root");
    tree.setProperty ("a", 1, nullptr);

    juce::ValueTree first ("Item"), second ("Item"), other ("Other");
    first.setProperty ("n", 1, nullptr);
    second.setProperty ("n", 2, nullptr);
    tree.appendChild (first, nullptr);
    tree.appendChild (other, nullptr);
    tree.appendChild (second, nullptr);
    // Set after the children were appended, so finding "b" ahead of "Item" shows that properties
    // come first whatever the order of the calls.
    tree.setProperty ("b", "text", nullptr);

    const auto obj = ValueTreeConverter::toDynamicObject (tree);

    EXPECT_EQ (propertyNames (obj), juce::StringArray ({ "a", "b", "Item", "Other" })) << "the last 'Item' takes the first one's place";
    EXPECT_EQ (obj["a"], juce::var (1));
    EXPECT_EQ (obj["b"], juce::var ("text"));
    EXPECT_EQ (obj["Item"]["n"], juce::var (2));
    EXPECT_NE (obj["Other"].getDynamicObject(), nullptr);

    juce::var notAnObject (5);
    // A target that holds no object is left as it was; the 5 is not replaced by a new object.
    ValueTreeConverter::copyTreeToObject (notAnObject, tree);
    EXPECT_EQ (notAnObject, juce::var (5));
}

TEST (ValueTreeConverter, ObjectBecomesATreeWithObjectValuesAsChildren)
{
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("depth", 2);

    auto* outer = new juce::DynamicObject();
    outer->setProperty ("name", "outer");
    outer->setProperty ("Inner", juce::var (inner));
    // Neither array elements nor samples are carried over: both values end up as children with a
    // type name and nothing inside.
    outer->setProperty ("List", juce::Array<juce::var> { 1, 2 });
    outer->setProperty ("Samples", juce::var (new juce::VariantBuffer (8)));
    outer->setProperty ("gain", 0.5);

    juce::ValueTree expected ("Root");
    expected.setProperty ("name", "outer", nullptr);
    expected.setProperty ("gain", 0.5, nullptr);
    juce::ValueTree innerTree ("Inner");
    innerTree.setProperty ("depth", 2, nullptr);
    expected.appendChild (innerTree, nullptr);
    expected.appendChild (juce::ValueTree ("List"), nullptr);
    expected.appendChild (juce::ValueTree ("Samples"), nullptr);

    EXPECT_TRUE (velmora::test::treesEquivalent (expected, ValueTreeConverter::fromDynamicObject (juce::var (outer), "Root")));

    // A value that is no object gives an empty tree of the requested type, not an invalid one.
    for (const auto& notAnObject : { juce::var(), juce::var (3), juce::var (juce::Array<juce::var> { 1 }) })
    {
        const auto tree = ValueTreeConverter::fromDynamicObject (notAnObject, "Root");
        EXPECT_TRUE (velmora::test::treesEquivalent (juce::ValueTree ("Root"), tree));
    }
}

TEST (ValueTreeConverter, ObjectThatContainsItselfGivesAFiniteTree)
{
    // a refers to b, and b refers back to a and to itself, so the conversion meets a cycle over
    // two objects as well as a direct one.
    juce::var a (new juce::DynamicObject()), b (new juce::DynamicObject());
    a.getDynamicObject()->setProperty ("B", b);
    a.getDynamicObject()->setProperty ("x", 1);
    b.getDynamicObject()->setProperty ("A", a);
    b.getDynamicObject()->setProperty ("Self", b);

    const auto tree = ValueTreeConverter::fromDynamicObject (a, "Root");

    // The back references become empty children instead of recursing forever.
    const auto bTree = tree.getChildWithName ("B");
    ASSERT_TRUE (bTree.isValid());
    EXPECT_EQ (bTree.getNumChildren(), 2);
    EXPECT_EQ (bTree.getChildWithName ("A").getNumChildren(), 0);
    EXPECT_EQ (bTree.getChildWithName ("Self").getNumChildren(), 0);
    EXPECT_EQ (tree["x"], juce::var (1));

    // Break the cycle so the objects can go.
    b.getDynamicObject()->clear();
}

TEST (ValueTreeConverter, RoundTripOfATreeWithDistinctChildTypes)
{
    juce::ValueTree tree ("Root");
    tree.setProperty ("volume", -6.0, nullptr);
    juce::ValueTree env ("Envelope");
    env.setProperty ("attack", 10, nullptr);
    env.appendChild (juce::ValueTree ("Curve"), nullptr);
    tree.appendChild (env, nullptr);

    EXPECT_TRUE (velmora::test::treesEquivalent (tree, ValueTreeConverter::fromDynamicObject (ValueTreeConverter::toDynamicObject (tree), "Root")));
}
