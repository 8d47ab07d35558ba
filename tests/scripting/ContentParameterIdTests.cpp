// A script processor names its parameters after its components, and before the script has run
// after its stored component tree.

#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/TestProcessors.h"

#include <memory>

using namespace velmora::test;
using namespace tovel;

TEST (ScriptParameterIds, ComponentsFirstThenTheStoredTreeThenNothing)
{
    TestMainController mc;
    auto script = std::make_unique<JavascriptMidiProcessor> (&mc, "Script");
    auto* content = script->getScriptingContent();

    // The knob's own record goes last, after the stored entries in front of it.
    content->addComponent<ScriptingApi::Content::ScriptSlider> ("Knob", 0, 0);
    int position = 0;

    for (const char* id : { "StoredKnob", "StoredButton", "StoredCombo" })
    {
        juce::ValueTree child ("Component");
        child.setProperty ("id", id, nullptr);
        content->getContentProperties().addChild (child, position++, nullptr);
    }

    content->getContentProperties().addChild (juce::ValueTree ("Component"), position, nullptr); // no "id"

    const std::pair<int, juce::Identifier> cases[] = {
        { 0, "Knob" },         // the component wins over the stored child
        { 1, "StoredButton" }, // beyond the components, inside the stored tree
        { 2, "StoredCombo" },
        { 3, {} },     // a stored child without an id
        { 4, "Knob" }, // the knob's record
        { 5, {} },     // beyond both
        { -1, {} },
    };

    for (const auto& [index, expected] : cases)
        EXPECT_EQ (script->getContentParameterIdentifier (index), expected) << index;
}

TEST (ScriptParameterIds, TheParameterHandlerCountsNestedEntriesAndRoutesValuesToTheControls)
{
    TestMainController mc;
    JavascriptMidiProcessor script (&mc, "Script");
    auto* content = script.getScriptingContent();
    auto& handler = script.getContentParameterHandler();

    EXPECT_EQ (handler.getNumParameters(), 0);

    juce::ValueTree panel ("Component");
    panel.setProperty ("id", "Panel", nullptr);
    juce::ValueTree inner ("Component");
    inner.setProperty ("id", "Inner", nullptr);
    panel.appendChild (inner, nullptr);
    content->getContentProperties().appendChild (panel, nullptr);
    content->addComponent<ScriptingApi::Content::ScriptSlider> ("Knob", 0, 0);

    EXPECT_EQ (handler.getNumParameters(), 3) << "the panel, its inner entry and the knob's record";
    EXPECT_EQ (handler.getParameterId (0), juce::Identifier ("Knob"));

    handler.setParameter (0, 0.75f);
    EXPECT_FLOAT_EQ (handler.getParameter (0), 0.75f);
    EXPECT_FLOAT_EQ (script.getAttribute (0), 0.75f);
    EXPECT_FLOAT_EQ (handler.getParameter (5), 1.0f) << "no such control";
}
