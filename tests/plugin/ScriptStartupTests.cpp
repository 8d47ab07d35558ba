/*
 * Starts a FrontendProcessor from a preset tree that holds one script processor and checks how the
 * script compiles, reports errors, restores its control and plays notes. The tree comes from a
 * separate plug-in instance that is filled and exported first, so the processor under test sees
 * the script only as stored data. No test pumps messages, so whatever is expected has to happen on
 * the calling thread.
 */
#include "PluginTestHelpers.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/processors/ProcessorIterator.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

using namespace velmora::test;
using namespace tovel;

namespace
{
/** The preset tree of an instrument whose master chain holds one script processor with the
    given onInit and onNoteOn (made by a plug-in and exported, as the exporter does). */
juce::ValueTree presetWithScript (const juce::String& onInit, const juce::String& onNoteOn = {})
{
    auto maker = PluginFixture::makeProcessor();
    auto* script = new JavascriptMidiProcessor (maker.get(), "Interface");
    script->getSnippet (0)->replaceAllContent (onInit);

    // Snippet 0 takes its text as given, while the note code is only a function body and is
    // wrapped here. Without note code the snippet keeps its default content.
    if (onNoteOn.isNotEmpty())
        script->getSnippet (1)->replaceAllContent ("function onNoteOn()\n{\n" + onNoteOn + "\n}\n");
    maker->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (script, nullptr);
    // The tree is reference-counted, so it stays valid after the maker is destroyed on return.
    return maker->getMainSynthChain()->exportAsValueTree();
}

std::unique_ptr<FrontendProcessor> startWith (const juce::ValueTree& preset)
{
    // Every call makes a new empty stream, so the four arguments do not share one object.
    auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
    return std::make_unique<FrontendProcessor> (preset, empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));
}

JavascriptMidiProcessor* findScript (FrontendProcessor& fp)
{
    // Returns the first script found, which is enough because the presets here hold one. The
    // pointer belongs to the processor and must not outlive it.
    ProcessorIterator<JavascriptMidiProcessor> iter (fp.getMainSynthChain());
    return iter.getNext();
}
} // namespace

TEST (ScriptStartup, TheEmbeddedPresetsScriptsCompileOnceDuringStartUp)
{
    ScopedTemporaryHome home;
    // The script counts its own runs: the first finds the value undefined and stores 1, a second
    // would store 2. A script that did not run leaves the property unset, which reads as 0, so
    // comparing with 1 rules out both.
    const auto preset = presetWithScript ("Globals.runs = (Globals.runs == undefined) ? 1 : Globals.runs + 1;\n");

    auto fp = startWith (preset);
    auto* script = findScript (*fp);

    ASSERT_NE (script, nullptr);
    EXPECT_TRUE (script->wasLastCompileOK()) << script->getLastErrorMessage().getErrorMessage();
    EXPECT_EQ ((int) fp->getGlobalVariableObject()->getProperty ("runs"), 1) << "compiled on the calling thread before the constructor returned, once";
}

TEST (ScriptStartup, AScriptErrorIsKeptAsTheLastResultAndThePlugInStillStarts)
{
    ScopedTemporaryHome home;
    auto fp = startWith (presetWithScript ("var x = ;\n"));
    auto* script = findScript (*fp);

    ASSERT_NE (script, nullptr);
    EXPECT_FALSE (script->wasLastCompileOK());
    // Only the line and the form of the message are fixed; the column is left open.
    EXPECT_TRUE (script->getLastErrorMessage().getErrorMessage().startsWith ("Line 1, column ")) << script->getLastErrorMessage().getErrorMessage();

    fp->prepareToPlay (44100.0, 512);
    juce::AudioSampleBuffer out (2, 512);
    juce::MidiBuffer midi;
    // There is no expectation on the audio: the block only has to render with a script that failed
    // to compile.
    fp->processBlock (out, midi);
}

TEST (ScriptStartup, AHostChunkWithAScriptModuleRestoresItsControlValuesInAFreshInstance)
{
    ScopedTemporaryHome home;

    // The embedded preset describes the interface; its script builds nothing itself here.
    auto maker = PluginFixture::makeProcessor();
    auto* made = new JavascriptMidiProcessor (maker.get(), "Interface");
    made->getSnippet (0)->replaceAllContent ("var ready = true;\n");
    juce::ValueTree knob ("Component");
    knob.setProperty ("type", "ScriptSlider", nullptr);
    knob.setProperty ("id", "Knob1", nullptr);
    knob.setProperty ("x", 10, nullptr);
    // The knob is added to the stored interface data before the export, so it becomes part of the
    // preset that both instances start from.
    made->getUIData().getChild (0).appendChild (knob, nullptr);
    maker->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (made, nullptr);
    const auto preset = maker->getMainSynthChain()->exportAsValueTree();

    auto first = startWith (preset);
    auto* script = findScript (*first);
    ASSERT_NE (script, nullptr);
    ASSERT_EQ (script->getScriptingContent()->getNumComponents(), 1) << "the interface is built from the stored component tree at start-up";
    ASSERT_TRUE (script->wasLastCompileOK()) << script->getLastErrorMessage().getErrorMessage();

    // The module is registered by its id in both instances, before the state is saved in one and
    // before it is loaded in the other.
    first->getUserPresetHandler().addModuleStateToUserPreset ("Interface");
    script->setAttribute (0, 0.7f, juce::sendNotificationSync);

    juce::MemoryBlock chunk;
    first->getStateInformation (chunk);

    auto second = startWith (preset);
    second->getUserPresetHandler().addModuleStateToUserPreset ("Interface");
    auto* restored = findScript (*second);
    ASSERT_NE (restored, nullptr);
    // The new instance starts at 0, which shows that the 0.7 found later came from the chunk and
    // not from the shared preset.
    EXPECT_FLOAT_EQ (restored->getAttribute (0), 0.0f);

    second->setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_FLOAT_EQ (restored->getAttribute (0), 0.7f);
    EXPECT_TRUE (restored->wasLastCompileOK()) << restored->getLastErrorMessage().getErrorMessage();
    // Restoring must not build the interface a second time on top of the first, which would give 2
    // components.
    EXPECT_EQ (restored->getScriptingContent()->getNumComponents(), 1);
}

TEST (ScriptStartup, AScriptsNotesSoundInTheBlockOfTheirNoteWhenTheHostRendersOnTheThreadThatBuiltThePlugIn)
{
    // This thread built the plug-in and is taken for the message thread: the notes a script
    // plays there must still come in the block of the note that made them, or a render would
    // depend on when the real message thread first shows itself.
    ScopedTemporaryHome home;
    // The script answers each note with one seven semitones higher, so 60 also yields 67.
    auto fp = startWith (presetWithScript ("", "Synth.playNote(Message.getNoteNumber() + 7, 100);"));
    ASSERT_TRUE (findScript (*fp)->wasLastCompileOK()) << findScript (*fp)->getLastErrorMessage().getErrorMessage();

    auto* synth = new BlockRecordingSynth (fp.get(), 16, "testSynth");
    synth->addEnvelope (64);
    // The recording synth joins after start-up but before prepareToPlay, so it is prepared with
    // the rest of the chain.
    fp->getMainSynthChain()->getHandler()->add (synth, nullptr);
    fp->prepareToPlay (44100.0, 512);

    juce::AudioSampleBuffer out (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    fp->processBlock (out, midi);

    juce::StringArray notes;

    // The smaller of the count and the storage size limits the loop, so it cannot read past the
    // stored events.
    for (int i = 0; i < juce::jmin (synth->numHandled, (int) synth->handled.size()); ++i)
        if (synth->handled[(size_t) i].isNoteOn())
            notes.add (juce::String (synth->handled[(size_t) i].getNoteNumber()));

    // Only one block was rendered, so a script note put off until later would leave just "60". The
    // order also shows that the played note comes before the one made from it.
    EXPECT_EQ (notes.joinIntoString (","), "60,67");
}
