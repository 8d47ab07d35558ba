// What the six script module types write into their module state, byte for byte, and what
// reading it back gives.

#include "ProbedScriptProcessor.h"
#include "scripting/processors/JavascriptEnvelopeModulator.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "scripting/processors/JavascriptTimeVariantModulator.h"
#include "scripting/processors/JavascriptVoiceStartModulator.h"
#include "support/AudioFixtures.h"
#include "support/TestSynths.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** The state's XML text and its binary form: the binary one also keeps each value's type. */
struct SavedForm
{
    juce::String xml;
    juce::MemoryBlock binary;
};

SavedForm formOf (const juce::ValueTree& v)
{
    SavedForm f { v.toXmlString(), {} };
    juce::MemoryOutputStream out (f.binary, false);
    v.writeToStream (out);
    return f;
}

juce::File goldenFile (const juce::String& typeId, const char* extension)
{
    return getTestDataDirectory().getChildFile ("scripting/module-states").getChildFile (typeId + extension);
}

/** Compares with the golden files of the name (or writes them in update mode). */
void matchesGolden (const SavedForm& saved, const juce::String& name)
{
    const auto xmlFile = goldenFile (name, ".xml"), binaryFile = goldenFile (name, ".bin");

    if (shouldUpdateGoldens())
    {
        ASSERT_TRUE (xmlFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (xmlFile.replaceWithText (saved.xml, false, false, nullptr));
        ASSERT_TRUE (binaryFile.replaceWithData (saved.binary.getData(), saved.binary.getSize()));
    }

    juce::MemoryBlock golden;
    ASSERT_TRUE (binaryFile.loadFileAsData (golden)) << binaryFile.getFullPathName();
    EXPECT_EQ (saved.xml, xmlFile.loadFileAsString()) << name;
    EXPECT_TRUE (saved.binary == golden) << name << ": the binary state differs";
}

struct ScriptModuleState : public ::testing::Test
{
    ScriptModuleState() { mc.root = &root; }

    ControllerWithSettings mc;
    TestRootChain root { &mc };
};
} // namespace

TEST_F (ScriptModuleState, EveryTypeSavesItsGoldenStateAndRestoresIt)
{
    struct Row
    {
        std::function<Processor*()> make;
        int firstControlAttribute;
    };

    const Row rows[] = {
        { [&] { return new JavascriptVoiceStartModulator (&mc, "vs", 8, Modulation::GainMode); }, 0 },
        { [&] { return new JavascriptTimeVariantModulator (&mc, "tv", Modulation::PitchMode); }, 0 },
        { [&] { return new JavascriptEnvelopeModulator (&mc, "env", 8, Modulation::GainMode); }, 0 },
        { [&] { return new JavascriptSynthesiser (&mc, "synth", 8); }, ModulatorSynth::numModulatorSynthParameters },
        { [&] { return new JavascriptMasterEffect (&mc, "fx"); }, 0 },
        { [&] { return new JavascriptPolyphonicEffect (&mc, "poly", 8); }, 0 },
    };

    for (const auto& row : rows)
    {
        std::unique_ptr<Processor> p (row.make());
        auto& jp = dynamic_cast<JavascriptProcessor&> (*p);
        auto& content = dynamic_cast<ProcessorWithScriptingContent&> (*p);
        const auto typeId = p->getTypeId().toString();

        // A script with two controls and an onControl body, a network tree, data objects and the
        // envelope's own flag, all as a state to restore.
        const auto onControl = jp.getSnippet (content.getControlCallbackIndex());
        const auto controlArgs = onControl->getTemplateText().fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        juce::String script = "const var knob = Content.addKnob(\"Knob1\", 10, 20);\n"
                              "knob.set(\"max\", 4.0);\n"
                              "const var button = Content.addButton(\"Button1\", 150, 20);\n"
                              "var lastValue = 0;\n";

        for (int i = 1; i < jp.getNumSnippets(); ++i)
        {
            const auto* s = jp.getSnippet (i);
            script << (s == onControl ? "function onControl(" + controlArgs + ")\n{\n\tlastValue = value;\n}\n" : s->getTemplateText());
        }

        auto seed = p->exportAsValueTree();
        seed.setProperty ("Script", script, nullptr);
        seed.setProperty ("NumSliderPacks", 2, nullptr);
        seed.setProperty ("Monophonic", 1.0, nullptr);
        juce::ValueTree networks ("Networks"), network ("Network"), node ("Node");
        network.setProperty ("ID", "net", nullptr);
        node.setProperty ("ID", "root", nullptr);
        node.setProperty ("FactoryPath", "container.chain", nullptr);
        network.appendChild (node, nullptr);
        networks.appendChild (network, nullptr);
        seed.appendChild (networks, nullptr);

        p->restoreFromValueTree (seed);
        ASSERT_TRUE (compileAndWait (jp).r.wasOk()) << typeId;
        p->setAttribute (row.firstControlAttribute, 2.5f, juce::dontSendNotification);
        p->setAttribute (row.firstControlAttribute + 1, 1.0f, juce::dontSendNotification);
        ASSERT_FLOAT_EQ (p->getAttribute (row.firstControlAttribute), 2.5f) << typeId;

        const auto saved = formOf (p->exportAsValueTree());
        matchesGolden (saved, typeId);

        // A fresh module of the type reads it back; what it saves then (the interface tree as
        // the restore sanitised it) is kept as a golden too.
        std::unique_ptr<Processor> restored (row.make());
        restored->restoreFromValueTree (juce::ValueTree::readFromData (saved.binary.getData(), saved.binary.getSize()));
        ASSERT_TRUE (compileAndWait (dynamic_cast<JavascriptProcessor&> (*restored)).r.wasOk()) << typeId;
        EXPECT_FLOAT_EQ (restored->getAttribute (row.firstControlAttribute), 2.5f) << typeId;
        EXPECT_EQ (restored->getParameterId (row.firstControlAttribute).toString(), "Knob1") << typeId;
        matchesGolden (formOf (restored->exportAsValueTree()), typeId + "-restored");
    }
}
