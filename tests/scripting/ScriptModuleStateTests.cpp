// What the six script module types write into their module state, byte for byte, and what
// reading it back gives.

#include "ProbedScriptProcessor.h"
#include "plexa/DspNetwork.h"
#include "scripting/processors/JavascriptEnvelopeModulator.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "scripting/processors/JavascriptTimeVariantModulator.h"
#include "scripting/processors/JavascriptVoiceStartModulator.h"
#include "support/AudioFixtures.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestSynths.h"
#include "support/TimeBounds.h"
#include "tools/IdentifierTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** The state's XML text and its binary form: the binary one also keeps each value's type. */
struct SavedForm
{
    // Text form, used for readable diffs in failures. An int 2 and a string "2" both appear as "2"
    // here, so a changed type shows up only in the binary form.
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
    // The name may carry a suffix on the type id, so one type can own several golden pairs, each
    // an .xml and a .bin file.
    const auto xmlFile = goldenFile (name, ".xml"), binaryFile = goldenFile (name, ".bin");

    if (shouldUpdateGoldens())
    {
        // A failing ASSERT returns from this helper only. The calling test carries on with its
        // next statement.
        ASSERT_TRUE (xmlFile.getParentDirectory().createDirectory());
        // The null line-ending argument leaves the text's own line breaks as they are, so the
        // later string comparison sees what was saved.
        ASSERT_TRUE (xmlFile.replaceWithText (saved.xml, false, false, nullptr));
        ASSERT_TRUE (binaryFile.replaceWithData (saved.binary.getData(), saved.binary.getSize()));
    }

    juce::MemoryBlock golden;
    // A missing golden makes loadFileAsData return false and stops here. In update mode the files
    // just written are read back, so the comparison then checks the write itself.
    ASSERT_TRUE (binaryFile.loadFileAsData (golden)) << binaryFile.getFullPathName();
    EXPECT_EQ (saved.xml, xmlFile.loadFileAsString()) << name;
    EXPECT_TRUE (saved.binary == golden) << name << ": the binary state differs";
}

/** A network whose root node has the parameters "Cutoff" and "Q". */
std::unique_ptr<plexa::DspNetwork> twoParameterNetwork()
{
    // Builds Network > Node > Parameters > two Parameter children, each carrying just an ID.
    // ValueTree objects are shared handles, so appending links the nodes rather than cloning them.
    juce::ValueTree network ("Network"), node (GraphPropertyIds::Node), parameters (GraphPropertyIds::Parameters);

    for (const char* id : { "Cutoff", "Q" })
    {
        juce::ValueTree p (GraphPropertyIds::Parameter);
        p.setProperty (GraphPropertyIds::ID, id, nullptr);
        parameters.appendChild (p, nullptr);
    }

    node.appendChild (parameters, nullptr);
    network.appendChild (node, nullptr);
    return std::make_unique<plexa::DspNetwork> (network);
}

/** A script effect whose onInit can call hold(): it says so and waits there until released, so a
    test can act while a compilation is half done. */
struct HeldMasterEffect : public JavascriptMasterEffect
{
    using JavascriptMasterEffect::JavascriptMasterEffect;

    // The base class registers its own API first, then hold() is added to the same engine, so
    // scripts here keep the normal API as well.
    void registerApiClasses() override
    {
        JavascriptMasterEffect::registerApiClasses();

        // Signals held first and only then waits, so a test woken by held knows the script has run
        // up to this call. The wait is bounded (10000 ms times the scale): if a test bails out
        // before signalling release, the script thread still moves on. The lambda captures this,
        // so it may run only while the effect exists.
        engine->registerNativeObject ("hold", juce::var (juce::var::NativeFunction ([this] (const juce::var::NativeFunctionArgs&) -> juce::var {
                                          held.signal();
                                          release.wait (juce::roundToInt (10000 * timeBoundScale));
                                          return {};
                                      })));
    }

    // Both events reset themselves after one successful wait, and a signal sent before the wait is
    // kept, so it does not matter which side arrives first.
    juce::WaitableEvent held, release;
};

struct ScriptModuleState : public ::testing::Test
{
    // The constructor body runs once both members exist, so the controller gets a pointer to a
    // fully built root chain.
    ScriptModuleState() { mc.root = &root; }

    ControllerWithSettings mc;
    // Must stay declared after mc: it takes mc's address when built, and reverse destruction order
    // removes it while mc still exists.
    TestRootChain root { &mc };
};
} // namespace

TEST_F (ScriptModuleState, EveryTypeSavesItsGoldenStateAndRestoresIt)
{
    struct Row
    {
        // Returns a raw pointer that the caller must own. It is called twice per row, for the
        // saved module and for the fresh one that reads the state back.
        std::function<Processor*()> make;
        // Attribute index of the first script control. It is 0 except for the synthesiser, whose
        // own parameters come first and push the controls behind them.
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
        // Takes the text between the first "(" and the next ")", so "function onControl(number,
        // value)" would give "number, value". The replacement callback then keeps the type's own
        // argument list. Its body reads "value", so the list must contain that name.
        const auto controlArgs = onControl->getTemplateText().fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        juce::String script = "const var knob = Content.addKnob(\"Knob1\", 10, 20);\n"
                              "knob.set(\"max\", 4.0);\n"
                              "const var button = Content.addButton(\"Button1\", 150, 20);\n"
                              "var lastValue = 0;\n";

        // Starts at 1 because the text built above takes the place of snippet 0, the init code.
        // The other callbacks are appended in index order, with their templates unchanged except
        // for onControl.
        for (int i = 1; i < jp.getNumSnippets(); ++i)
        {
            const auto* s = jp.getSnippet (i);
            script << (s == onControl ? "function onControl(" + controlArgs + ")\n{\n\tlastValue = value;\n}\n" : s->getTemplateText());
        }

        // Starting from the module's own export gives the seed the right type and structure. Only
        // the properties under test are then overwritten, and they are set for all six types,
        // whether or not a type has a use for them.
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

        // The controls are created by the script, so the order is restore, compile, then set
        // attributes. The knob's maximum of 4.0 leaves room for 2.5, and the next index is the
        // button.
        p->restoreFromValueTree (seed);
        ASSERT_TRUE (compileAndWait (jp).r.wasOk()) << typeId;
        p->setAttribute (row.firstControlAttribute, 2.5f, juce::dontSendNotification);
        p->setAttribute (row.firstControlAttribute + 1, 1.0f, juce::dontSendNotification);
        // An ASSERT rather than an EXPECT, so that in update mode a module that lost the value
        // never gets as far as writing a golden.
        ASSERT_FLOAT_EQ (p->getAttribute (row.firstControlAttribute), 2.5f) << typeId;

        const auto saved = formOf (p->exportAsValueTree());
        matchesGolden (saved, typeId);

        // A fresh module of the type reads it back; what it saves then (the interface tree as
        // the restore sanitised it) is kept as a golden too.
        std::unique_ptr<Processor> restored (row.make());
        // Reads from the bytes, not from the live tree, so the values pass through the binary
        // format and the fresh module shares no nodes with the first one.
        restored->restoreFromValueTree (juce::ValueTree::readFromData (saved.binary.getData(), saved.binary.getSize()));
        ASSERT_TRUE (compileAndWait (dynamic_cast<JavascriptProcessor&> (*restored)).r.wasOk()) << typeId;
        EXPECT_FLOAT_EQ (restored->getAttribute (row.firstControlAttribute), 2.5f) << typeId;
        EXPECT_EQ (restored->getParameterId (row.firstControlAttribute).toString(), "Knob1") << typeId;
        matchesGolden (formOf (restored->exportAsValueTree()), typeId + "-restored");
    }
}

TEST_F (ScriptModuleState, EveryTypeRoutesItsAttributeIndexesToTheGoldenTargets)
{
    // Each index read and written with the controls, then with a network active: the type's
    // base attributes, the controls or the network's parameters, and what lies outside them.
    const std::function<Processor*()> makers[] = {
        [&] { return new JavascriptVoiceStartModulator (&mc, "vs", 8, Modulation::GainMode); },
        [&] { return new JavascriptTimeVariantModulator (&mc, "tv", Modulation::PitchMode); },
        [&] { return new JavascriptEnvelopeModulator (&mc, "env", 8, Modulation::GainMode); },
        [&] { return new JavascriptSynthesiser (&mc, "synth", 8); },
        [&] { return new JavascriptMasterEffect (&mc, "fx"); },
        [&] { return new JavascriptPolyphonicEffect (&mc, "poly", 8); },
    };

    // Collects one text for all types and modes. The entries depend on order, because each write
    // stays in the module and can show up in later reads and in the saved state.
    juce::String log;

    for (const auto& make : makers)
    {
        std::unique_ptr<Processor> p (make());
        auto& jp = dynamic_cast<JavascriptProcessor&> (*p);
        const auto typeId = p->getTypeId().toString();
        jp.getSnippet (0)->replaceAllContent ("const var a = Content.addKnob(\"A\", 0, 0);\na.setValue(0.25);\n"
                                              "const var b = Content.addKnob(\"B\", 150, 0);\nb.setValue(0.5);\n");
        ASSERT_TRUE (compileAndWait (jp).r.wasOk()) << typeId;

        for (const char* mode : { "controls", "network" })
        {
            // Controls come first because the network, once set, stays active for the rest of this
            // module's life. Ownership of the network passes to the processor.
            if (juce::String (mode) == "network")
                jp.setActiveNetwork (twoParameterNetwork());

            // -1 and 99 probe both sides of the range. Where controls start at 0, indexes 0 and 1
            // are the two knobs or network parameters and 2 onwards lies past them.
            for (int index : { -1, 0, 1, 2, 3, 4, 5, 6, 99 })
            {
                // The value and id are logged before the write, and the value again after it, so
                // the golden also records whether a write to that index took effect.
                log << typeId << " " << mode << " " << index << ": " << p->getAttribute (index) << " \"" << p->getParameterId (index).toString() << "\"";
                p->setAttribute (index, 0.125f, juce::dontSendNotification);
                log << " -> " << p->getAttribute (index) << "\n";
            }

            // The single-line format keeps a whole state on one log line, which the line-by-line
            // comparison below relies on.
            log << typeId << " " << mode << " state: " << p->exportAsValueTree().toXmlString (juce::XmlElement::TextFormat().singleLine()) << "\n";
        }

        log << typeId << " editor states:";

        for (int i = 0; i < 64; ++i)
            if (auto id = p->getEditorStateForIndex (i); id.isValid())
                log << " " << i << "=" << id.toString();

        log << "\n";
    }

    const auto golden = getTestDataDirectory().getChildFile ("scripting/module-states/attributes.txt");

    if (shouldUpdateGoldens())
    {
        ASSERT_TRUE (golden.replaceWithText (log, false, false, "\n"));
    }

    // Splitting into lines accepts both kinds of line ending, so a golden checked out with CRLF
    // still matches. A missing file gives no lines and fails the size check.
    const auto expected = juce::StringArray::fromLines (golden.loadFileAsString());
    const auto actual = juce::StringArray::fromLines (log);
    ASSERT_EQ (actual.size(), expected.size());

    for (int i = 0; i < actual.size(); ++i)
        EXPECT_EQ (actual[i], expected[i]) << "line " << i + 1;
}

TEST_F (ScriptModuleState, SavesWhileTheScriptingThreadCompilesAndTheAudioRendersKeepTheControlValue)
{
    // A hammer for the thread sanitizer: the message thread saves the module again and again
    // while the scripting thread recompiles it and the audio thread renders it.
    JavascriptMasterEffect fx (&mc, "fx");
    fx.prepareToPlay (44100.0, 64);
    juce::AudioSampleBuffer block (2, 64);
    fx.getSnippet (0)->replaceAllContent ("const var a = Content.addKnob(\"A\", 0, 0);\n");
    ASSERT_TRUE (compileAndWait (fx).r.wasOk());
    fx.setAttribute (0, 0.5f, juce::dontSendNotification);

    // Incremented in the engine loop's callback and read by the test, hence atomic. The loop is
    // declared after fx, block and this counter, so it is destroyed first, while everything its
    // callback uses still exists.
    std::atomic<int> blocks { 0 };
    SimulatedEngineLoop engineLoop (mc, [&] (bool rendered) {
        if (rendered)
        {
            block.clear();
            fx.renderWholeBuffer (block);
            ++blocks;
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        // A new flag each round, shared with the callback: it outlives an early return from a
        // failed ASSERT, and a late callback cannot mark the next round as done.
        auto done = std::make_shared<std::atomic<bool>> (false);
        fx.compileScript ([done] (const JavascriptProcessor::SnippetResult&) { done->store (true); });

        // The condition itself does the saving, so each poll while the compilation runs exports
        // and checks the state once more. A missing knob would read as 0 and fail too.
        ASSERT_TRUE (pumpUntil ([&] {
            const auto knob = fx.exportAsValueTree().getChildWithName ("Content").getChildWithProperty ("id", "A");
            EXPECT_EQ ((double) knob.getProperty ("value"), 0.5) << "round " << round;
            return done->load();
        }));
    }

    // Without at least one rendered block the audio side would have taken no part, and the test
    // would prove nothing about it.
    EXPECT_TRUE (pumpUntil ([&] { return blocks.load() > 0; }));
    EXPECT_FLOAT_EQ (fx.getAttribute (0), 0.5f);
}

TEST_F (ScriptModuleState, ASaveDuringACompilationGivesTheStateItStartedFromWithoutWaitingForIt)
{
    // The compilation is held in the middle of onInit, once it has moved a control, added one and
    // changed a value: a host saving then gets the last whole state, at once.
    mc.set ("CompileTimeout", 600.0);
    HeldMasterEffect fx (&mc, "fx");
    fx.prepareToPlay (44100.0, 64);
    fx.getSnippet (0)->replaceAllContent ("const var a = Content.addKnob(\"A\", 0, 0);\n");
    ASSERT_TRUE (compileAndWait (fx).r.wasOk());
    fx.setAttribute (0, 0.5f, juce::dontSendNotification);

    fx.getSnippet (0)->replaceAllContent ("const var a = Content.addKnob(\"A\", 30, 40);\n"
                                          "a.setValue(0.9);\n"
                                          "const var b = Content.addKnob(\"B\", 0, 60);\n"
                                          "hold();\n");
    // Taken after the new text is set but before it is compiled, so the interface here is still
    // the single knob at 0, 0 with value 0.5.
    const auto before = fx.exportAsValueTree();

    SimulatedEngineLoop engineLoop (mc);
    auto done = std::make_shared<std::atomic<bool>> (false);
    fx.compileScript ([done] (const JavascriptProcessor::SnippetResult& r) {
        EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        done->store (true);
    });

    // From here until release is signalled, the compilation is parked inside hold(), with the knob
    // moved, B added and 0.9 set.
    ASSERT_TRUE (fx.held.wait (juce::roundToInt (10000 * timeBoundScale)));
    // Both exports must come before the release. A save that waited for the compilation would
    // stall until hold() gives up and would then contain knob B, which the comparisons below would
    // catch.
    const auto during = fx.exportAsValueTree();
    const auto contentForPresets = fx.exportContentForSave(); // the plug-in's state and user presets
    fx.release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return done->load(); }, juce::roundToInt (10000 * timeBoundScale)));

    for (const char* part : { "Content", "UIData" })
        EXPECT_TRUE (during.getChildWithName (part).isEquivalentTo (before.getChildWithName (part)))
            << part << " saved during the compilation:\n"
            << during.getChildWithName (part).toXmlString() << "before it:\n"
            << before.getChildWithName (part).toXmlString();

    EXPECT_TRUE (contentForPresets.isEquivalentTo (before.getChildWithName ("Content"))) << contentForPresets.toXmlString();

    // Once it is done, the save has the new interface with the value kept from before.
    const auto after = fx.exportAsValueTree().getChildWithName ("Content");
    // The script called setValue(0.9), yet 0.5 is expected: the value held before the
    // recompilation wins over the one set during init.
    EXPECT_EQ ((double) after.getChildWithProperty ("id", "A").getProperty ("value"), 0.5);
    // B exists only in the new script, so finding it shows that the save has moved on from the
    // earlier interface.
    EXPECT_TRUE (after.getChildWithProperty ("id", "B").isValid());
}
