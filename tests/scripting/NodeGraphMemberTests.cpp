/*
 * Checks node graph classes through their public calls and the juce::ValueTree behind them:
 * parameter values, comment layout, move state, tree search, folder paths and function listing.
 * The node tests write properties straight into a node's tree and then read the result from the
 * object or from a recording listener. Each node gets a fresh tree from the shared builder, so
 * nodes share no state. The comment test also installs a static renderer factory, which it has to
 * clear again before it ends.
 */
#include "plexa/InlineFunctionList.h"
#include "plexa/NodeBase.h"
#include "plexa/VirtualFolder.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace
{
// Builds the smallest tree used here: one parameter with an ID but no stored value. A ValueTree is
// a handle to shared data, so returning it copies no content.
juce::ValueTree ngmNodeTree()
{
    juce::ValueTree node (GraphPropertyIds::Node);
    juce::ValueTree parameters (GraphPropertyIds::Parameters);
    parameters.appendChild (juce::ValueTree (GraphPropertyIds::Parameter).setProperty (GraphPropertyIds::ID, "Gain", nullptr), nullptr);
    node.appendChild (parameters, nullptr);
    return node;
}

// Keeps size and repaint callbacks apart, so that a test can tell a new measurement from a mere
// redraw.
struct NgmSizes : public plexa::NodeBase::HelpManager::Listener
{
    void commentSizeChanged (float w, float h) override { sizes.push_back ({ w, h }); }
    void commentNeedsRepaint() override { ++repaints; }

    std::vector<std::pair<float, float>> sizes;
    int repaints = 0;
};

/** Lays a comment out at one line of 20 pixels per 100 pixels of text. */
struct NgmRenderer : public plexa::NodeBase::HelpManager::CommentRenderer
{
    float layout (const juce::String& text, juce::Colour c, float width) override
    {
        // Static, so the test can read the last colour without casting the renderer. Both layout
        // and setTextColour write it, so a check passes whichever route delivers a new colour.
        colour = c;
        // Each character counts as 10 pixels and a started line counts in full: 50 characters at
        // width 250 make 500 / 250 = 2 lines, so 40 pixels.
        return 20.0f * std::ceil ((float) text.length() * 10.0f / width);
    }

    void setTextColour (const juce::String&, juce::Colour c) override { colour = c; }

    static inline juce::Colour colour;
};
} // namespace

TEST (NodeGraphMembers, ParameterFollowsItsStoredValue)
{
    plexa::NodeBase node (nullptr, ngmNodeTree());
    auto* gain = node.getParameter (0);
    ASSERT_NE (gain, nullptr);
    // Text and integers both have to come back as a double, since a stored property can hold
    // either type.
    gain->getTreeWithValue().setProperty (GraphPropertyIds::Value, "0.25", nullptr);
    EXPECT_DOUBLE_EQ (gain->getValue(), 0.25);
    gain->getTreeWithValue().setProperty (GraphPropertyIds::Value, 3, nullptr);
    EXPECT_DOUBLE_EQ (gain->getValue(), 3.0);
}

TEST (NodeGraphMembers, CommentFollowsTheNodeTree)
{
    plexa::NodeBase node (nullptr, ngmNodeTree());
    auto& help = node.getHelpManager();
    NgmSizes listener;
    help.addListener (&listener);
    auto tree = node.getValueTree();

    EXPECT_EQ (help.getNodeColour(), 0xff90ffb1u);
    EXPECT_EQ (help.getCommentWidth(), 300.0f);

    // Adding a property that was missing counts as a change even when its value is empty, so the
    // listener hears of it.
    tree.setProperty (GraphPropertyIds::Comment, "", nullptr);
    EXPECT_EQ (help.getCommentArea(), juce::Rectangle<float> (0.0f, 0.0f, 0.0f, 20.0f)) << "no comment takes no width";
    ASSERT_EQ (listener.sizes.size(), 1u);
    // The reported width is the default 300 plus 30, although the comment area itself has width 0.
    EXPECT_EQ (listener.sizes[0], std::make_pair (330.0f, 0.0f));

    tree.setProperty (GraphPropertyIds::CommentWidth, "250", nullptr);
    EXPECT_EQ (help.getCommentWidth(), 250.0f) << "a width given as text";

    // A colour with alpha 0 gives the comment its default colour.
    tree.setProperty (GraphPropertyIds::NodeColour, (juce::int64) 0x00ff0000, nullptr);
    EXPECT_EQ (help.getNodeColour(), 0xff90ffb1u);
    tree.setProperty (GraphPropertyIds::NodeColour, "0xff112233", nullptr);
    EXPECT_EQ (help.getNodeColour(), 0xff112233u);
    EXPECT_EQ (listener.repaints, 0) << "without a comment nothing is repainted";

    // The factory has to be in place before the text is set, because the check below expects a
    // renderer straight after that.
    plexa::NodeBase::HelpManager::setCreateRendererFunction ([] { return std::make_unique<NgmRenderer>(); });
    listener.sizes.clear();
    tree.setProperty (GraphPropertyIds::Comment, juce::String::repeatedString ("x", 50), nullptr);
    ASSERT_NE (help.getRenderer(), nullptr);
    EXPECT_EQ (NgmRenderer::colour, juce::Colour (0xff112233));
    // Width is 250 + 30 and height is the 40 pixels laid out plus 20. The listener gets the same
    // width but the height without those 20.
    EXPECT_EQ (help.getCommentArea(), juce::Rectangle<float> (0.0f, 0.0f, 280.0f, 60.0f));
    ASSERT_EQ (listener.sizes.size(), 1u);
    EXPECT_EQ (listener.sizes[0], std::make_pair (280.0f, 40.0f));

    tree.setProperty (GraphPropertyIds::NodeColour, "0xff445566", nullptr);
    EXPECT_EQ (NgmRenderer::colour, juce::Colour (0xff445566)) << "parsed again in the new colour";
    EXPECT_EQ (listener.repaints, 1);
    EXPECT_EQ (listener.sizes.size(), 1u) << "a colour is not measured again";

    tree.setProperty (GraphPropertyIds::Comment, "", nullptr);
    EXPECT_EQ (help.getRenderer(), nullptr) << "the renderer lives while there is a comment";
    // The factory is static and would otherwise outlive this test and hand its renderer to later
    // ones.
    plexa::NodeBase::HelpManager::setCreateRendererFunction (nullptr);
    help.removeListener (&listener);
}

TEST (NodeGraphMembers, AChildOfAMovedContainerIsBeingMoved)
{
    // Declared parent first, so that destruction runs from leaf to outer and no parent goes before
    // its child.
    plexa::NodeBase outer (nullptr, ngmNodeTree()), inner (nullptr, ngmNodeTree()), leaf (nullptr, ngmNodeTree());
    inner.setParentNode (&outer);
    leaf.setParentNode (&inner);
    EXPECT_FALSE (leaf.isBeingMoved());

    {
        plexa::NodeBase::ScopedMove move (outer);
        EXPECT_TRUE (leaf.isBeingMoved()) << "its own flag is off";
        EXPECT_TRUE (inner.isBeingMoved());
        {
            // Ending the inner scope must restore the earlier value, not simply clear the flag, as
            // the outer scope is still open.
            plexa::NodeBase::ScopedMove nested (outer);
        }
        EXPECT_TRUE (outer.isBeingMoved()) << "a nested move puts the raised flag back";
    }

    EXPECT_FALSE (leaf.isBeingMoved() || outer.isBeingMoved());
    plexa::NodeBase::ScopedMove own (leaf);
    EXPECT_TRUE (leaf.isBeingMoved());
    // The state passes from a container down to its children, never from a child up to its parent.
    EXPECT_FALSE (inner.isBeingMoved());
}

TEST (NodeGraphMembers, VisitTreeUntilStopsAtTheFirstMatch)
{
    juce::ValueTree root ("a");
    juce::ValueTree b ("b"), c ("c"), d ("d");
    b.appendChild (juce::ValueTree ("b1"), nullptr);
    root.appendChild (b, nullptr);
    root.appendChild (c, nullptr);
    c.appendChild (juce::ValueTree ("c1"), nullptr);
    root.appendChild (d, nullptr);

    struct Case
    {
        const char* target;
        bool found;
        const char* visited;
    };

    // The order is parent first, then children. A match at b1, one level down, must also end the
    // outer walk, so c and d stay unvisited; without a match all six nodes are seen.
    for (const auto& t : { Case { "a", true, "a" }, Case { "b1", true, "a b b1" }, Case { "c", true, "a b b1 c" }, Case { "none", false, "a b b1 c c1 d" } })
    {
        juce::StringArray visited;
        const bool found = plexa::visitTreeUntil (root, [&] (const juce::ValueTree& v) {
            visited.add (v.getType().toString());
            return v.getType().toString() == t.target;
        });
        EXPECT_EQ (found, t.found) << t.target;
        EXPECT_EQ (visited.joinIntoString (" "), t.visited) << t.target;
    }
}

TEST (NodeGraphMembers, VirtualFolderQueries)
{
    struct Case
    {
        const char* path;
        const char* parent;
    };

    // The parent is the path up to its last slash. "/a" keeps the slash, while "a" and "/" are
    // their own parents, so climbing until null would not end for them.
    for (const auto c : { Case { "/a/b", "/a" }, Case { "/a", "/" }, Case { "a", "a" }, Case { "a/b/c", "a/b" }, Case { "/", "/" } })
    {
        plexa::VirtualFolder folder (nullptr, FileHandlerBase::AudioFiles, c.path);
        EXPECT_EQ (folder.getName()->toString(), c.path);
        EXPECT_EQ (folder.getAbsolutePath()->toString(), c.path);
        auto parent = folder.getParent();
        ASSERT_NE (parent, nullptr);
        EXPECT_EQ (parent->getAbsolutePath()->toString(), c.parent) << c.path;
        // The cast to a reference throws if the parent is of another type, which fails the test.
        EXPECT_EQ (dynamic_cast<plexa::VirtualFolder&> (*parent).getFileType(), FileHandlerBase::AudioFiles);
    }

    // CharPointer_UTF8 states the encoding of the bytes. The escape \xa4 ends at "n" because that
    // is no hex digit; a letter from a to f there would be read as part of it.
    const juce::String text (juce::CharPointer_UTF8 ("/Kl\xc3\xa4nge"));
    plexa::VirtualFolder folder (nullptr, FileHandlerBase::AudioFiles, text);
    EXPECT_STREQ (folder.getName()->getCharPointer(), "/Kl\xc3\xa4nge") << "UTF-8";
}

TEST (NodeGraphMembers, InlineFunctionsWithTheParameterCount)
{
    using Namespace = TovelJavascriptEngine::RootObject::JavascriptNamespace;
    using Function = TovelJavascriptEngine::RootObject::InlineFunction::Object;

    const auto fill = [] (Namespace& ns) {
        ns.inlineFunctions.add (new Function ("one", { "a" }, {}));
        ns.inlineFunctions.add (new Function ("two", { "a", "b" }, {}));
        ns.inlineFunctions.add (new Function ("other", { "x" }, {}));
    };

    Namespace root ("root"), fx ("Fx");
    fill (root);
    fill (fx);

    juce::StringArray names;
    plexa::listInlineFunctions (1, root, names);
    // Names are appended, so the second call keeps those from root. Functions in Fx carry the
    // namespace as a prefix, those in root do not.
    plexa::listInlineFunctions (1, fx, names);
    EXPECT_EQ (names, juce::StringArray ({ "one", "other", "Fx.one", "Fx.other" }));

    names.clear();
    // A count of -1 matches any number of parameters, so "two" is listed as well.
    plexa::listInlineFunctions (-1, fx, names);
    EXPECT_EQ (names, juce::StringArray ({ "Fx.one", "Fx.two", "Fx.other" }));
}
