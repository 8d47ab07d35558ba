/*
 * Exercises the handles through which a script reaches the modules of a synth: finding, reading,
 * setting, adding, removing, saving and restoring them. The fixture places a script and a few
 * modules in a root synth, and the tests work either through compiled script code or by calling
 * the same API objects directly after switching the synth object into its onInit state. A handle
 * stays usable when its module is missing or removed, and then answers with neutral values.
 * Changes to the module tree are refused in audio callbacks and deferred while an engine runs, so
 * several tests pump the message thread until the change has arrived. The final tests cover
 * invalid numbers, modules that are not removable, insertions in quick succession and nested
 * restores.
 */
#include "ScriptInRootFixture.h"

#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/ScriptedUserInteraction.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"

#include "core/controller/MacroManager.h"
#include "core/effects/EffectProcessorChain.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/modulation/Modulation.h"
#include "core/modulation/ModulatorChain.h"
#include "core/threading/KillStateHandler.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "scripting/api/ScriptingModuleHandles.h"
#include "tools/RealtimeContext.h"
#include "tools/ValueTreeBase64.h"
#include "tv_modules/modulators/GlobalModulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

using namespace velmora::test;
using namespace tovel;
using namespace tovel::ScriptingObjects;

namespace
{
// Gives a null pointer for a value that holds no object or one of another class. It takes no
// reference, so the result is valid only as long as something else holds the object. For a
// temporary var that is the end of the statement, which is why handles needed for longer are
// stored in a ReferenceCountedObjectPtr.
template <class T>
T* as (const juce::var& v)
{
    return dynamic_cast<T*> (v.getObject());
}

juce::StringArray constantNames (const ApiClass& c)
{
    juce::Array<juce::Identifier> ids;
    c.listConstantNames (ids);
    juce::StringArray names;

    for (const auto& id : ids)
        names.add (id.toString());

    return names;
}

/** The script in the root's MIDI chain; the root's gain chain holds the LFO "LFO1", its pitch
    chain the LFO "Pitch1", its effect chain the gain effect "Gain1". */
struct ModuleHandles : public ScriptInRootFixture
{
    ModuleHandles()
    {
        // The two chains used here have the numbers 1 (gain) and 2 (pitch) in the calls that take
        // a chain index.
        lfo = make (root.getGainChain(), "LFO", "LFO1");
        pitchLfo = make (root.getPitchChain(), "LFO", "Pitch1");
        gain = make (root.getEffectChain(), "SimpleGain", "Gain1");
    }

    ScriptingApi::Synth& synth() { return *script->getSynthObject(); }

    /** The modules of the root's gain chain, read under the iterator lock the insertion takes. */
    int numInGainChain()
    {
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::IteratorLock);
        return root.getGainChain()->getHandler()->getNumProcessors();
    }

    // Plain pointers to modules that the chains hold. They must not be used after a test has
    // removed the module.
    Processor *lfo = nullptr, *pitchLfo = nullptr, *gain = nullptr;
};
} // namespace

//==============================================================================
TEST_F (ModuleHandles, HandlesOnNothingAreNeutralAndHandlesOnModulesCarryTheirConstants)
{
    // compile returns the error text, so an empty string means success.
    ASSERT_EQ (compile ({}), "");
    // The switch to the onInit state is needed because outside it the getters return handles on
    // nothing, even for names that exist.
    auto& s = synthInOnInit (true);

    const std::pair<juce::var, const char*> invalid[] = {
        { s.getModulator ("nope"), "Invalid Modulator" },
        { s.getEffect ("nope"), "Invalid Effect" },
        { s.getMidiProcessor ("nope"), "Invalid MidiProcessor" },
    };

    for (const auto& [v, name] : invalid)
    {
        auto* h = as<ModuleHandleBase> (v);
        // A failed lookup still yields a handle object, so scripts can call its methods without
        // testing for null.
        ASSERT_NE (h, nullptr) << name;
        EXPECT_EQ (h->getInstanceName().toString(), name);
        EXPECT_EQ (h->getDisplayName(), "Invalid") << name;
        EXPECT_TRUE (constantNames (*h).isEmpty()) << name;
        EXPECT_EQ (h->getId(), "") << name;
        EXPECT_EQ ((double) h->getAttribute (0), 0.0) << name;
        EXPECT_EQ (h->getAttributeId (0), "") << name;
        EXPECT_EQ (h->getNumAttributes(), 0) << name;
        EXPECT_FALSE (h->isBypassed()) << name;
        EXPECT_EQ (h->exportState(), "") << name;
        // These three calls have no module to act on and must simply return. The restore gets a
        // valid LFO state, so it is not stopped by an unreadable text.
        h->setAttribute (0, 1.0f);
        h->setBypassed (true);
        h->restoreState (ValueTreeBase64::encode (lfo->exportAsValueTree(), true));
    }

    // With a module: "ScriptParameters", then one constant per attribute, valued with its index.
    juce::ReferenceCountedObjectPtr<ScriptingModulator> m = as<ScriptingModulator> (s.getModulator ("LFO1"));
    auto names = constantNames (*m);
    // The extra entry is "ScriptParameters" at position 0, which shifts the attributes by one:
    // Frequency has the value 0 but is found at position 1. The constant's value, not its
    // position, is what attribute calls need.
    ASSERT_EQ (names.size(), lfo->getNumAttributes() + 1);
    EXPECT_EQ (names[0], "ScriptParameters");
    EXPECT_EQ (names[1], "Frequency");
    EXPECT_EQ ((int) m->getConstantValue (m->getConstantIndex ("FadeIn")), 1);
    EXPECT_EQ (m->getInstanceName().toString(), "LFO1");
    EXPECT_EQ (m->getDisplayName(), "LFO1");
    EXPECT_EQ (m->getDataTypeText(), "Modulator");
    EXPECT_EQ (m->getValueText(), "0.00");

    // A script module's components by name.
    auto* other = new KnobScriptProcessor (&mc, "Other");
    other->setOwnerSynth (&root);
    root.getMidiProcessorChain()->getHandler()->add (other, nullptr);
    other->setCode (onInit, "addKnob(\"A\"); addKnob(\"B\");");
    ASSERT_TRUE (compileAndWait (*other).r.wasOk());

    // The handle is requested after the other script has been compiled, so that its two knobs
    // exist when the constants are made.
    juce::ReferenceCountedObjectPtr<ScriptingMidiProcessor> p = as<ScriptingMidiProcessor> (synthInOnInit (true).getMidiProcessor ("Other"));
    // For a script module this constant is an object that maps component names to attribute
    // indices in the order of creation, A to 0 and B to 1.
    auto params = p->getConstantValue (p->getConstantIndex ("ScriptParameters"));
    EXPECT_EQ ((int) params["A"], 0);
    EXPECT_EQ ((int) params["B"], 1);
    EXPECT_EQ (p->getNumAttributes(), 2);

    // Removed from the tree: the handle turns neutral.
    m->setBypassed (true);
    EXPECT_TRUE (m->isBypassed());
    EXPECT_TRUE (s.removeModulator (juce::var (m.get())));
    // The removal is carried out later, so the handle is polled until it has lost its module.
    // isBypassed then gives false, although it was set to true just before.
    ASSERT_TRUE (pumpUntil ([&] { return m->getModule() == nullptr; }));
    EXPECT_EQ (m->getId(), "");
    EXPECT_FALSE (m->isBypassed());
    EXPECT_EQ (root.getGainChain()->getHandler()->getNumProcessors(), 0);
}

TEST_F (ModuleHandles, IntensityFollowsTheModulationModeAndTheIndexOperatorNamesAttributes)
{
    ASSERT_EQ (compile ({ { onInit, "const var g = Synth.getModulator(\"LFO1\");\n"
                                    "const var p = Synth.getModulator(\"Pitch1\");\n"
                                    "p.setIntensity(24);\n"
                                    "g.setIntensity(-0.5);\n"
                                    "g[\"Frequency\"] = 7.0;" } }),
               "");

    // The pitch intensity is given in semitones, limited to 12 and stored as a fraction of an
    // octave: 24 becomes 12, and 12 / 12 is 1.0. Reading it from the script gives semitones again.
    // The gain intensity cannot be negative, so -0.5 is raised to 0.
    EXPECT_FLOAT_EQ (dynamic_cast<Modulation*> (pitchLfo)->getIntensity(), 1.0f);
    EXPECT_EQ (eval ("p.getIntensity()").getDoubleValue(), 12.0);
    EXPECT_FLOAT_EQ (dynamic_cast<Modulation*> (lfo)->getIntensity(), 0.0f);
    EXPECT_FLOAT_EQ (lfo->getAttribute (0), 7.0f);
    EXPECT_EQ (eval ("g[\"Frequency\"]").getDoubleValue(), 1.0);

    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingModulator> g = as<ScriptingModulator> (s.getModulator ("LFO1"));
    // Resolves a name to an attribute index, here 1 for FadeIn. An unknown name on an existing
    // module gives -1 and no exception.
    EXPECT_EQ (g->getCachedIndex ("FadeIn"), 1);
    EXPECT_EQ (g->getCachedIndex ("NoSuchAttribute"), -1);

    juce::ReferenceCountedObjectPtr<ScriptingModulator> none = as<ScriptingModulator> (s.getModulator ("nope"));
    // EXPECT_THROW checks only the type of the exception, so the inner block compares the text and
    // then throws it again for the outer check.
    EXPECT_THROW (
        {
            try
            {
                none->getCachedIndex ("Frequency");
            }
            catch (const juce::String& e)
            {
                EXPECT_EQ (e, "Modulator does not exist");
                throw;
            }
        },
        juce::String);

    juce::ReferenceCountedObjectPtr<ScriptingMidiProcessor> noProcessor = as<ScriptingMidiProcessor> (s.getMidiProcessor ("nope"));
    // Unlike the modulator handle, this class reports a missing module with -1 and does not throw.
    EXPECT_EQ (noProcessor->getCachedIndex ("Frequency"), -1);
}

TEST_F (ModuleHandles, StateTextsCopyTheSettingsKeepTheIdAndGoToTheClipboardForThreeClasses)
{
    ScriptedUserInteraction ui;
    // Redirects the clipboard for the rest of the test, so the texts can be counted and the real
    // clipboard is left alone.
    UserInteraction::ScopedOverride useUi (ui);
    auto* second = make (root.getGainChain(), "LFO", "LFO2");
    // The two LFOs start with different frequencies, so a restore that did nothing could not pass.
    lfo->setAttribute (0, 5.5f, juce::dontSendNotification);
    second->setAttribute (0, 1.0f, juce::dontSendNotification);

    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingModulator> a = as<ScriptingModulator> (s.getModulator ("LFO1"));
    juce::ReferenceCountedObjectPtr<ScriptingModulator> b = as<ScriptingModulator> (s.getModulator ("LFO2"));

    const auto text = a->exportState();
    ASSERT_TRUE (text.isNotEmpty());
    // The text contains the id of LFO1 as well, but the target has to stay LFO2; otherwise two
    // modules would share one id.
    b->restoreState (text);
    EXPECT_FLOAT_EQ (second->getAttribute (0), 5.5f);
    EXPECT_EQ (second->getId(), "LFO2");

    // An outside tool reads the text as a value tree stream of a "Processor".
    ScopedTemporaryFolder folder;
    auto textFile = folder.getChildFile ("state.txt");
    auto binFile = folder.getChildFile ("state.bin");
    textFile.replaceWithText (text);
    const auto tool = getTestDataDirectory().getSiblingFile ("tools").getChildFile ("value_tree_base64_interop.py");
    juce::ChildProcess python;

    if (python.start (juce::StringArray { juce::String ("python3"), tool.getFullPathName(), juce::String ("decode"), textFile.getFullPathName(), juce::String ("1"), binFile.getFullPathName() }))
    {
        python.waitForProcessToFinish (30000);
        juce::MemoryBlock bytes;
        // The tool's output file is the evidence that decoding worked; the exit code is not looked
        // at.
        ASSERT_TRUE (binFile.loadFileAsData (bytes));
        ASSERT_GT (bytes.getSize(), 10u);
        // The stream form starts with the tree's type as a null-terminated text.
        EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), 9), "Processor");
    }
    else
    {
        ADD_FAILURE() << "python3 could not be started";
    }

    // Modulator, Effect and ChildSynth handles put the quoted text on the clipboard.
    ui.clipboardTexts.clear();
    // The list was cleared first because the export at the start of the test had already put a
    // text on it.
    a->exportState();
    as<ScriptingEffect> (s.getEffect ("Gain1"))->exportState();
    as<ScriptingSynth> (s.getChildSynth ("Master Chain"))->exportState();
    // This name belongs to no module here, so the call yields an empty state. Together with the
    // Transposer below it shows that MIDI processor handles leave the clipboard alone, with or
    // without a state.
    as<ScriptingMidiProcessor> (s.getMidiProcessor ("Other"))->exportState();
    make (root.getMidiProcessorChain(), "Transposer", "T1");
    const auto midiText = as<ScriptingMidiProcessor> (s.getMidiProcessor ("T1"))->exportState();
    EXPECT_TRUE (midiText.isNotEmpty());
    // Five exports were made and three texts arrived, from the modulator, the effect and the
    // synth, in the order of the calls.
    ASSERT_EQ (ui.clipboardTexts.size(), 3);
    EXPECT_EQ (ui.clipboardTexts[0], text.quoted());

    // From onInit on the scripting thread the text reaches the clipboard on the message thread.
    ui.clipboardTexts.clear();
    ASSERT_EQ (compile ({ { onInit, "Synth.getModulator(\"LFO1\").exportState();" } }), "");
    // compile can return before the message thread has handled the copy, so the arrival is
    // awaited.
    ASSERT_TRUE (pumpUntil ([&] { return ui.clipboardTexts.size() == 1; }));
    EXPECT_EQ (ui.clipboardTexts[0], text.quoted());

    // Script controls of a module without them: empty, and restoring changes nothing.
    EXPECT_EQ (a->exportScriptControls(), "");
    a->restoreScriptControls (text);
    EXPECT_FLOAT_EQ (lfo->getAttribute (0), 5.5f);
}

TEST_F (ModuleHandles, RestoringATextThatDoesNotFitChangesNothing)
{
    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingModulator> a = as<ScriptingModulator> (s.getModulator ("LFO1"));
    lfo->setAttribute (0, 3.0f, juce::dontSendNotification);
    // A full snapshot of the settings, so that the comparison below also notices a change in
    // something the test does not name.
    const auto before = lfo->exportAsValueTree();

    // The texts fail at different stages: two cannot be decoded, two decode to a tree that is
    // wrong for an LFO, and the last one is empty.
    const juce::String texts[] = {
        "not a state",
        "12.garbage",
        ValueTreeBase64::encode (gain->exportAsValueTree(), true),     // another module type
        ValueTreeBase64::encode (juce::ValueTree ("Processor"), true), // no type at all
        "",
    };

    for (const auto& t : texts)
    {
        a->restoreState (t);
        // Compares the contents of the trees, not their identity. The check is made after each
        // text, so a failure points at the one responsible.
        EXPECT_TRUE (lfo->exportAsValueTree().isEquivalentTo (before)) << t;
        EXPECT_EQ (lfo->getId(), "LFO1") << t;
    }
}

TEST_F (ModuleHandles, AddingModulatorsFindsCreatesOrRefuses)
{
    ASSERT_EQ (compile ({}), "");
    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingEffect> fx = as<ScriptingEffect> (s.getEffect ("Gain1"));
    auto* fxModule = dynamic_cast<Processor*> (gain);
    const int gainChainIndex = 0; // the gain effect's first internal chain

    // Makes sure that the index really leads to a modulator chain before the test relies on it.
    ASSERT_NE (dynamic_cast<ModulatorChain*> (fxModule->getChildProcessor (gainChainIndex)), nullptr);
    auto* chain = dynamic_cast<Chain*> (fxModule->getChildProcessor (gainChainIndex));

    // The second call finds the id "Mod" in the chain and creates nothing. The calls return two
    // different handle objects that share one module, so handles are compared through getModule().
    auto first = fx->addModulator (gainChainIndex, "LFO", "Mod");
    auto second = fx->addModulator (gainChainIndex, "LFO", "Mod");
    EXPECT_EQ (chain->getHandler()->getNumProcessors(), 1);
    ASSERT_NE (as<ScriptingModulator> (first), nullptr);
    EXPECT_NE (first.getObject(), second.getObject());
    EXPECT_EQ (as<ScriptingModulator> (first)->getModule(), as<ScriptingModulator> (second)->getModule());

    // Bad chain indexes create nothing.
    for (int index : { -1, 99, fxModule->getNumChildProcessors() })
    {
        EXPECT_TRUE (fx->addModulator (index, "LFO", "X").isUndefined()) << index;
        EXPECT_TRUE (fx->getModulatorChain (index).isUndefined()) << index;
    }

    EXPECT_EQ (chain->getHandler()->getNumProcessors(), 1);

    // On a chain that is no modulator chain: undefined (a synth's MIDI chain at index 0).
    juce::ReferenceCountedObjectPtr<ScriptingSynth> self = as<ScriptingSynth> (s.getChildSynth ("Master Chain"));
    EXPECT_TRUE (self->addModulator (0, "LFO", "X").isUndefined());

    // Script errors end the callback.
    EXPECT_TRUE (compile ({ { onInit, "Synth.getEffect(\"Gain1\").addModulator(0, \"NoSuchType\", \"Y\");" } }).contains (": Module with type NoSuchType could not be generated."));
    // The script compiles without complaint, since the removal stands in the note callback and is
    // refused only when the note is played.
    EXPECT_EQ (compile ({ { onInit, "const var fx = Synth.getEffect(\"Gain1\");" }, { onNoteOn, "Synth.removeEffect(fx);" } }), "");
    EXPECT_TRUE (noteOn().contains (": Effects can't be removed from the audio thread!"));
}

TEST_F (ModuleHandles, StructuralChangesAndRestoresEndAnAudioThreadCallback)
{
    // A real state of the same module, so the two restores can be refused only because of the
    // thread and not because of the text.
    const auto state = ValueTreeBase64::encode (lfo->exportAsValueTree(), true);
    const juce::String calls[] = {
        "Synth.addModulator(1, \"LFO\", \"New\");",
        "Synth.addEffect(\"SimpleGain\", \"NewFx\", -1);",
        "fx.addModulator(0, \"LFO\", \"New\");",
        "mod.restoreState(\"" + state + "\");",
        "mod.restoreScriptControls(\"" + state + "\");",
    };

    for (const auto& call : calls)
    {
        // Compiled again for each call, so onInit fetches fresh handles and an error from the
        // previous round cannot be mistaken for this one.
        ASSERT_EQ (compile ({ { onInit, "const var fx = Synth.getEffect(\"Gain1\"); const var mod = Synth.getModulator(\"LFO1\");" }, { onNoteOn, call.toRawUTF8() } }), "");
        const auto error = noteOn();
        EXPECT_TRUE (error.contains (": Modules can't be changed from the audio thread!")) << error;
    }

    // Only LFO1 and Gain1 are left in their chains: the errors came before anything was inserted.
    EXPECT_EQ (root.getGainChain()->getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (root.getEffectChain()->getHandler()->getNumProcessors(), 1);
}

TEST_F (ModuleHandles, AnInsertionFromTheMessageThreadRunsOnTheLoadingThreadAfterTheCallReturned)
{
    struct AddedThread : public Chain::Handler::Listener
    {
        explicit AddedThread (MainController& c) : mc (c) {}
        void processorChanged (Chain::Handler::EventType type, Processor*) override
        {
            // Records the thread that carries out the insertion, as opposed to the one that asked
            // for it. The member is atomic because the test reads it from the message thread.
            if (type == Chain::Handler::EventType::ProcessorAdded)
                thread = mc.getKillStateHandler().identifyCallingThread();
        }

        MainController& mc;
        // The initial value is no real thread, so the final check also fails if the event never
        // came.
        std::atomic<MainController::KillStateHandler::TargetThread> thread { MainController::KillStateHandler::TargetThread::numTargetThreads };
    } listener (mc);

    root.getGainChain()->getHandler()->addListener (&listener);
    // With a live root and a running engine the insertion is handed to the loading thread instead
    // of being made within the call.
    root.setLive (true);
    juce::var handle;

    {
        SimulatedEngineLoop engine (mc);
        {
            // The insertion waits for this hold of the lock it takes: however fast the loading
            // thread is, the module cannot be in before the checks.
            LockHelpers::ScopedEngineLock hold (&mc, LockHelpers::Type::IteratorLock);
            handle = synth().addModulator (1, "LFO", "Deferred");
            // numInGainChain takes the lock that this scope already holds, which works only
            // because the same thread may take it again.
            EXPECT_EQ (numInGainChain(), 1) << "not in yet when the call returns";
            ASSERT_NE (as<ScriptingModulator> (handle)->getModule(), nullptr) << "the handle has the module at once";
        }

        // The hold has ended with its scope, so the loading thread can finish the insertion now,
        // and the count goes from 1 to 2.
        ASSERT_TRUE (pumpUntil ([&] { return numInGainChain() == 2; }, 5000));
    }

    EXPECT_EQ (listener.thread.load(), MainController::KillStateHandler::TargetThread::SampleLoadingThread);
    EXPECT_EQ (root.getGainChain()->getHandler()->getProcessor (1), as<ScriptingModulator> (handle)->getModule());
    // The listener is a local object, so it has to be taken off the handler before the function
    // ends.
    root.getGainChain()->getHandler()->removeListener (&listener);
    root.setLive (false);
}

TEST_F (ModuleHandles, GlobalModulatorsConnectOnlyToTimeVariantOrVoiceStartSourcesOfAContainer)
{
    // One container with two kinds of source: the LFO can be shared by all voices, while the
    // envelope belongs to the kind that is refused.
    auto* container = dynamic_cast<ModulatorSynth*> (make (&root, "GlobalModulatorContainer", "Globals"));
    ASSERT_NE (container, nullptr);
    make (container->getGainChain(), "LFO", "GlobalLFO");
    make (container->getGainChain(), "SimpleEnvelope", "GlobalEnv");

    ASSERT_EQ (compile ({}), "");
    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingEffect> fx = as<ScriptingEffect> (s.getEffect ("Gain1"));

    const std::pair<const char*, const char*> refused[] = {
        { "GlobalEnv", "Not a global modulator" },
        { "LFO1", "The modulator you passed in is not a global modulator. You must specify a modulator in a Global Modulator Container" },
    };

    // Both refusals come as a thrown string. If nothing was thrown the text stays empty and the
    // comparison fails. LFO1 is of a suitable type but does not sit in a container, which has a
    // message of its own.
    for (const auto& [source, text] : refused)
    {
        auto sourceHandle = s.getModulator (source);
        juce::String thrown;

        try
        {
            fx->addGlobalModulator (0, sourceHandle, "G");
        }
        catch (const juce::String& e)
        {
            thrown = e;
        }

        EXPECT_EQ (thrown, text) << source;
    }

    auto made = fx->addGlobalModulator (0, s.getModulator ("GlobalLFO"), "G");
    auto* global = dynamic_cast<GlobalModulator*> (as<ScriptingModulator> (made)->getModule());
    ASSERT_NE (global, nullptr);
    // The connection is stored as the container's id and the source's id with a colon between
    // them.
    EXPECT_EQ (global->getConnection(), "Globals:GlobalLFO");
    EXPECT_EQ (as<ScriptingModulator> (made)->getModule()->getTypeId().toString(), "GlobalTimeVariantModulator");

    // The static variant accepts the same source and differs in the type of module that it
    // creates.
    auto fixed = fx->addStaticGlobalModulator (0, s.getModulator ("GlobalLFO"), "S");
    EXPECT_EQ (as<ScriptingModulator> (fixed)->getModule()->getTypeId().toString(), "GlobalStaticTimeVariantModulator");

    // Anything but a modulator handle, or a bad chain: undefined.
    EXPECT_TRUE (fx->addGlobalModulator (0, 5, "x").isUndefined());
    EXPECT_TRUE (fx->addGlobalModulator (99, s.getModulator ("GlobalLFO"), "x").isUndefined());
}

TEST_F (ModuleHandles, SynthGettersAndSetters)
{
    ASSERT_EQ (compile ({}), "");

    // Outside onInit a getter gives a handle on nothing, even for an existing id.
    EXPECT_EQ (as<ScriptingModulator> (synthInOnInit (false).getModulator ("LFO1"))->getModule(), nullptr);
    // synth() leaves the state alone, so this call still runs with onInit switched off by the line
    // above.
    EXPECT_EQ (as<ScriptingSynth> (synth().getChildSynthByIndex (0))->getModule(), nullptr);

    auto& s = synthInOnInit (true);
    EXPECT_EQ (as<ScriptingSynth> (s.getChildSynth ("Master Chain"))->getModule(), &root);
    // A script asking for its own id gets an empty handle and a recorded refusal, not an
    // exception.
    EXPECT_EQ (as<ScriptingMidiProcessor> (s.getMidiProcessor ("Script"))->getModule(), nullptr);
    EXPECT_EQ (s.getLastRefusal(), "You can't get a reference to yourself!");

    // The pitch chain's intensity in semitones: at most an octave.
    for (float semitones : { 12.0f, 24.0f })
    {
        // In this call -12 addresses the intensity instead of an attribute. An octave is stored as
        // 2.0 on this path, where the handle's setIntensity stores 1.0; 24 semitones are limited
        // to the same value as 12.
        s.setModulatorAttribute (2, 0, -12, semitones);
        EXPECT_FLOAT_EQ (dynamic_cast<Modulation*> (pitchLfo)->getIntensity(), 2.0f) << semitones;
    }

    // The number -13 addresses the bypass state in the same way, and an index from 0 upwards is a
    // normal attribute.
    s.setModulatorAttribute (1, 0, -13, 1.0f);
    EXPECT_TRUE (lfo->isBypassed());
    s.setModulatorAttribute (1, 0, 0, 4.0f);
    EXPECT_FLOAT_EQ (lfo->getAttribute (0), 4.0f);

    // Macros 1 to 8.
    s.setMacroControl (8, 0.5f);
    // Scripts count macros from 1 while the synth counts from 0, so macro 8 is entry 7.
    EXPECT_FLOAT_EQ (root.getMacroControlData (7)->getCurrentValue(), 0.5f);

    // The values directly outside the range on both sides. The loop after this one confirms that
    // neither changed a neighbouring macro.
    for (int refused : { 0, 9 })
    {
        s.setMacroControl (refused, 0.25f);
        EXPECT_EQ (s.getLastRefusal(), "macroIndex must be between 1 and 8!") << refused;
    }

    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (root.getMacroControlData (i)->getCurrentValue(), i == 7 ? 0.5f : 0.0f) << i;

    // A sampler has no child synths.
    ModulatorSampler sampler (&mc, "Sampler", 4);
    // Built by hand with the sampler as its owner, since the fixture's script belongs to the root.
    // It gives -1 for "cannot have any", whereas the root gives 0 for "has none".
    ScriptingApi::Synth inSampler (nullptr, nullptr, &sampler);
    EXPECT_EQ (inSampler.getNumChildSynths(), -1);
    EXPECT_EQ (s.getNumChildSynths(), 0);

    // An existing id gives the existing effect whatever the type.
    auto existing = s.addEffect ("SineSynth", "Gain1", -1);
    // "SineSynth" names a sound generator, yet the existing effect is returned: the id is looked
    // up before the type matters.
    EXPECT_EQ (as<ScriptingEffect> (existing)->getModule(), gain);
    EXPECT_EQ (root.getEffectChain()->getHandler()->getNumProcessors(), 1);

    // Every modulator of the tree whose id matches, in tree order.
    make (root.getGainChain(), "SimpleEnvelope", "EnvB");
    make (root.getPitchChain(), "SimpleEnvelope", "EnvA");
    auto list = s.getAllModulators ("Env.*");
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (as<ScriptingModulator> (list[0])->getId(), "EnvB");
    EXPECT_EQ (as<ScriptingModulator> (list[1])->getId(), "EnvA");
    // A pattern that is no valid regular expression matches nothing and raises no error.
    EXPECT_EQ (s.getAllModulators ("[").size(), 0);

    // EnvB follows LFO1 in the gain chain, so its index is 1. A chain number without such a
    // modulator gives -1.
    EXPECT_EQ (s.getModulatorIndex (1, "EnvB"), 1);
    EXPECT_EQ (s.getModulatorIndex (3, "EnvB"), -1);
    EXPECT_EQ (s.getIdList (lfo->getName()).size(), 2); // LFO1 and Pitch1
    // A refused chain gives a void value here, while addModulator on a handle gives undefined; the
    // two are different to a caller that tests for them.
    EXPECT_TRUE (s.addModulator (5, "LFO", "x").isVoid());

    s.setAttribute (0, 0.25f);
    EXPECT_FLOAT_EQ ((float) s.getAttribute (0), 0.25f);
}

TEST_F (ModuleHandles, FilterModesAreNamedNumbers)
{
    auto modes = ScriptingApi::Engine (script).getFilterModeList();
    auto* o = as<ApiClass> (modes);
    ASSERT_NE (o, nullptr);
    EXPECT_EQ (o->getObjectName().toString(), "FilterModes");
    const auto names = constantNames (*o);
    ASSERT_EQ (names.size(), 18);
    EXPECT_EQ (names[0], "LowPass");
    // Values are looked up by name, so a script can pass the name's number without knowing its
    // position in the list.
    EXPECT_EQ ((int) o->getConstantValue (o->getConstantIndex ("RingMod")), 17);
    EXPECT_EQ ((int) o->getConstantValue (o->getConstantIndex ("OnePoleLowPass")), 9);
}

TEST_F (ModuleHandles, SettersOnTheAudioThreadAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    ASSERT_EQ (compile ({ { onInit, "const var mod = Synth.getModulator(\"LFO1\"); const var fx = Synth.getEffect(\"Gain1\");" },
                          { onNoteOn, "mod.setAttribute(0, 2.0); mod.setBypassed(false); mod.setIntensity(0.5); fx.setAttribute(0, -3.0); fx.setBypassed(false);" } }),
               "");
    // One note is played before measuring, so that one-time allocations of a first run do not
    // count.
    ASSERT_EQ (noteOn(), "") << "warms up";

    int64_t allocations = -1;
    // Created outside the measured section and cleared for each round, so its construction is not
    // part of the count.
    TovelEventBuffer b;

    audio.run ([&] {
        RealtimeContext::Scope rt;
        AllocationGuard guard;

        for (int i = 0; i < 100; ++i)
        {
            b.clear();
            b.insertSorted (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100));
            root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
        }

        // Read while the guard still exists, and checked after the worker has finished.
        allocations = guard.getNumAllocations();
    });

    // Without this check a callback that stopped at its first line would pass as free of
    // allocations. The attribute and intensity below confirm that the setters took effect.
    EXPECT_TRUE (script->getLastResult().wasOk()) << script->getLastResult().getErrorMessage();
    EXPECT_EQ (allocations, 0);
    EXPECT_FLOAT_EQ (lfo->getAttribute (0), 2.0f);
    EXPECT_FLOAT_EQ (dynamic_cast<Modulation*> (lfo)->getIntensity(), 0.5f);
}

TEST_F (ModuleHandles, AModuleRemovedWhileACallbackUsesItsHandleGoesOnlyBetweenCallbacks)
{
    // 200 rounds of reading and writing keep the callback inside the handle for a while, which
    // makes it likely that the removal falls into a running callback.
    ASSERT_EQ (compile ({ { onInit, "const var mod = Synth.getModulator(\"LFO1\");" },
                          { onNoteOn, "for (i = 0; i < 200; i++) { mod.setAttribute(0, mod.getAttribute(0) + 1.0); mod.setBypassed(mod.isBypassed()); }" } }),
               "");

    juce::ReferenceCountedObjectPtr<ScriptingModulator> handle = as<ScriptingModulator> (synthInOnInit (true).getModulator ("LFO1"));
    root.setLive (true);
    // Counts callbacks that were really let through, since blocks are held back while the audio is
    // suspended.
    std::atomic<int> callbacks { 0 };

    {
        // A host's engine: the script's onNoteOn runs in every block the kill state lets through.
        SimulatedAudioThread engine (
            mc, [&] {
                if (noteOnBlockIfLetThrough())
                    ++callbacks;
            },
            SimulatedAudioThread::everyMillisecond());

        // The removal must meet an engine that is already playing, so a few callbacks are awaited
        // first.
        ASSERT_TRUE (pumpUntil ([&] { return callbacks.load() > 5; }, 5000));
        // The return value says that the removal was accepted; the module itself goes later.
        EXPECT_TRUE (synth().removeModulator (juce::var (handle.get())));
        ASSERT_TRUE (pumpUntil ([&] { return handle->getModule() == nullptr; }, 5000));

        // The callbacks after this point use a handle without a module. They have to keep running,
        // and the check after the scope shows that they caused no script error.
        const int seen = callbacks.load();
        EXPECT_TRUE (pumpUntil ([&] { return callbacks.load() > seen + 5; }, 5000)) << "the engine plays on";
    }

    EXPECT_TRUE (script->getLastResult().wasOk()) << script->getLastResult().getErrorMessage();
    EXPECT_EQ (root.getGainChain()->getHandler()->getNumProcessors(), 0);
    root.setLive (false);
}

TEST_F (ModuleHandles, NumbersThatAreNoNumbersChangeNothing)
{
    ASSERT_EQ (compile ({}), "");
    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingModulator> g = as<ScriptingModulator> (s.getModulator ("LFO1"));
    juce::ReferenceCountedObjectPtr<ScriptingModulator> p = as<ScriptingModulator> (s.getModulator ("Pitch1"));
    juce::ReferenceCountedObjectPtr<ScriptingSynth> self = as<ScriptingSynth> (s.getChildSynth ("Master Chain"));
    auto* gainMod = dynamic_cast<Modulation*> (lfo);
    auto* pitchMod = dynamic_cast<Modulation*> (pitchLfo);
    // The starting values lie inside the ranges and are not zero, so both a reset to 0 and a jump
    // to a limit would be noticed.
    gainMod->setIntensity (0.5f);
    pitchMod->setIntensity (0.25f);
    root.setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    s.setMacroControl (1, 0.5f);

    // NaN needs its own test because comparisons with it are false, so it can pass through a plain
    // range check.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<std::function<void()>, const char*> calls[] = {
        { [&] { g->setIntensity (nan); }, "gain intensity" },
        { [&] { p->setIntensity (nan); }, "pitch intensity" },
        { [&] { s.setModulatorAttribute (1, 0, -12, nan); }, "gain chain intensity" },
        { [&] { s.setModulatorAttribute (2, 0, -12, nan); }, "pitch chain intensity" },
        { [&] { self->setAttribute (ModulatorSynth::Gain, nan); }, "synth handle gain" },
        { [&] { self->setAttribute (ModulatorSynth::Gain, inf); }, "synth handle gain inf" },
        { [&] { s.setAttribute (ModulatorSynth::Gain, nan); }, "Synth gain" },
        { [&] { s.setAttribute (ModulatorSynth::Gain, -inf); }, "Synth gain -inf" },
        { [&] { s.setModulatorAttribute (1, 0, 0, nan); }, "modulator attribute" },
        { [&] { s.setMacroControl (1, nan); }, "macro" },
    };

    // All four values are checked after each call, not just the one addressed, so a value that
    // ended up in the wrong place is found as well.
    for (const auto& [call, name] : calls)
    {
        call();
        EXPECT_FLOAT_EQ (gainMod->getIntensity(), 0.5f) << name;
        EXPECT_FLOAT_EQ (pitchMod->getIntensity(), 0.25f) << name;
        EXPECT_FLOAT_EQ (root.getAttribute (ModulatorSynth::Gain), 0.5f) << name;
        EXPECT_FLOAT_EQ (root.getMacroControlData (0)->getCurrentValue(), 0.5f) << name;
    }

    // Infinite intensities are limited like any other too large.
    p->setIntensity (-inf);
    // Minus infinity is limited to -12 semitones, which is stored as -1.0. The treatment differs
    // from NaN, which has no nearest limit.
    EXPECT_FLOAT_EQ (pitchMod->getIntensity(), -1.0f);
}

TEST_F (ModuleHandles, AModuleNoChainHoldsIsNotRemoved)
{
    ASSERT_EQ (compile ({}), "");
    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingEffect> fx = as<ScriptingEffect> (s.getEffect ("Gain1"));
    juce::ReferenceCountedObjectPtr<ScriptingSynth> self = as<ScriptingSynth> (s.getChildSynth ("Master Chain"));

    // The internal modulation chains of an effect and of a sound generator: their owner frees them.
    const juce::var internalChains[] = { fx->getModulatorChain (0), self->getModulatorChain (ModulatorSynth::GainModulation) };

    for (const auto& chain : internalChains)
    {
        auto* h = as<ScriptingModulator> (chain);
        ASSERT_NE (h, nullptr);
        // Confirms that the handle does have a module, so the refusal that follows is not due to
        // an empty handle.
        ASSERT_NE (h->getModule(), nullptr);
        EXPECT_FALSE (s.removeModulator (chain));
    }

    // An accepted removal would be carried out later, so the message thread gets time for it
    // before the chains are checked again.
    pumpFor (200);

    for (const auto& chain : internalChains)
        EXPECT_NE (as<ScriptingModulator> (chain)->getModule(), nullptr);
}

TEST_F (ModuleHandles, AdditionsInARowFromTheMessageThreadLookAtTheChainBesideTheInsertions)
{
    ASSERT_EQ (compile ({}), "");
    root.setLive (true);

    {
        // Each call looks for the id in the chain while the loading thread may be inserting the
        // one before (a race ThreadSanitizer sees); so do the Synth's lookups by index and id.
        SimulatedEngineLoop engine (mc);
        auto& s = synthInOnInit (true);

        for (int i = 0; i < 40; ++i)
        {
            // The returned handle has its module at once, even if the insertion into the chain is
            // still to come.
            ASSERT_NE (as<ScriptingModulator> (s.addModulator (1, "LFO", "Row" + juce::String (i)))->getModule(), nullptr);
            // New modules are added at the end, so LFO1 keeps index 0 however many insertions have
            // been made by now.
            EXPECT_EQ (s.getModulatorIndex (1, "LFO1"), 0);
            s.setModulatorAttribute (1, 0, 0, (float) i);
        }

        // 40 new modules and LFO1 make 41. The count is read under the lock because insertions may
        // still be going on.
        ASSERT_TRUE (pumpUntil ([&] { return numInGainChain() == 41; }, 10000));
    }

    // With LFO1 at 0, Row0 is at 1 and Row39 at 40, so the insertions have kept the order of the
    // calls. The frequency holds the last value of the loop, 39.
    EXPECT_EQ (root.getGainChain()->getHandler()->getProcessor (40)->getId(), "Row39");
    EXPECT_FLOAT_EQ (lfo->getAttribute (0), 39.0f);
    root.setLive (false);
}

TEST_F (ModuleHandles, AScriptRestoredFromInsideItsOwnOnInitIsRefused)
{
    auto* other = new KnobScriptProcessor (&mc, "Other");
    other->setOwnerSynth (&root);
    root.getMidiProcessorChain()->getHandler()->add (other, nullptr);

    // This script's onInit restores the other one, whose onInit (run at once by the restore)
    // restores this one: its engine would be rebuilt under the onInit that still runs.
    other->setCode (onInit, "const var a = Synth.getMidiProcessor(\"Script\");\na.restoreState(a.exportState());");
    // The state is taken while the other script contains the restoring code. Its code is then
    // emptied and compiled, so the chain of restores starts only when this script loads that
    // state.
    const auto stateOfOther = ValueTreeBase64::encode (other->exportAsValueTree(), true);
    other->setCode (onInit, "");
    ASSERT_TRUE (compileAndWait (*other).r.wasOk());

    const auto code = "Content.addKnob(\"K\", 0, 0);\nconst var b = Synth.getMidiProcessor(\"Other\");\nb.restoreState(\"" + stateOfOther + "\");\nvar after = 1;";
    // The outer onInit has to end normally. The refusal stops the inner restore, and the variable
    // set after the call shows that the rest of the outer code was executed by an engine that was
    // still intact.
    EXPECT_EQ (compile ({ { onInit, code.toRawUTF8() } }), "");
    EXPECT_EQ (eval ("after"), "1");
    // The error belongs to the script that asked for the forbidden restore, so it is found in the
    // other processor's result and not in this one's.
    EXPECT_TRUE (other->getLastResult().getErrorMessage().contains ("A script module can't be restored while its own callback runs")) << other->getLastResult().getErrorMessage();
}
