/*
 * Drives the six script-controlled module types (voice-start, time-variant and envelope
 * modulators, synthesiser, master effect, polyphonic effect) through their audio entry points and
 * checks what comes out. A test builds a module on the fixture's controller, usually prepares it,
 * compiles short scripts into its snippets, renders, and then reads samples, return values or
 * script variables back. Modulators that calculate blocks also get a scratch buffer first. For
 * modules driven by a network, a recording network is installed and its call log shows the order
 * and the voice index of what arrived. The threaded tests let two threads compete for the script
 * lock or the parent link lock, because audio callbacks must skip their work there rather than
 * wait.
 */
#include "ProbedScriptProcessor.h"
#include "core/effects/EffectProcessorChain.h"
#include "core/modulation/ModulatorChain.h"
#include "core/processors/ParentLinkLock.h"
#include "core/threading/LockHelpers.h"
#include "scripting/processors/JavascriptEnvelopeModulator.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "scripting/processors/JavascriptTimeVariantModulator.h"
#include "scripting/processors/JavascriptVoiceStartModulator.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "support/TimeBounds.h"
#include "tv_modules/synths/SineSynth.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** A network whose root node records what reaches it ("reset@voice", "event:type@voice",
    "process:channels@voice", "prepare:rate/block") and can ask for a voice reset or throw. */
struct RecordingNetwork : public plexa::DspNetwork
{
    // The tree is needed before the base class exists, which is why makeTree() is static.
    RecordingNetwork() : plexa::DspNetwork (makeTree()) {}

    // Builds the smallest tree the tests need: a network with one node that has a single
    // parameter, "Cutoff". The attribute test finds that name again as parameter 0 of the module.
    static juce::ValueTree makeTree()
    {
        juce::ValueTree network ("Network"), node (GraphPropertyIds::Node), parameters (GraphPropertyIds::Parameters), p (GraphPropertyIds::Parameter);
        p.setProperty (GraphPropertyIds::ID, "Cutoff", nullptr);
        parameters.appendChild (p, nullptr);
        node.appendChild (parameters, nullptr);
        network.appendChild (node, nullptr);
        return network;
    }

    // Numbers are written as text, so a test can compare a whole sequence of calls with one
    // string, such as "prepare:6000/32".
    void prepareToPlay (double sampleRate, int blockSize) override { calls.add ("prepare:" + juce::String (sampleRate) + "/" + juce::String (blockSize)); }
    void process (juce::AudioSampleBuffer& b, TovelEventBuffer&) override { calls.add ("network:" + juce::String (b.getNumChannels())); }
    // The voice index is read at the moment of the call, so the log shows for which voice the
    // module called, not which voice was started last.
    void resetRootNode() override { calls.add ("reset@" + juce::String (getVoiceIndex())); }
    void handleRootEvent (TovelEvent& e) override { calls.add ("event:" + e.getTypeAsText() + "@" + juce::String (getVoiceIndex())); }

    void processRootNode (float* const* channels, int numChannels, int numSamples) override
    {
        // Logged before anything can throw, so a failing call still leaves its entry.
        calls.add ("process:" + juce::String (numChannels) + "@" + juce::String (getVoiceIndex()));

        // The same 0.75 in every sample makes the network's output easy to tell from silence and
        // from the 0.5 the tests put in beforehand.
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (channels[c], 0.75f, numSamples);

        // The request is made from inside the process call, while the voice index is still set, so
        // the module can tell which voice is to end.
        if (finishVoice)
            requestVoiceReset();

        // The exception is a juce::String, the type the synthesiser test expects to see pass
        // through the voice.
        if (throwInProcess)
            throw juce::String ("node failure");
    }

    // Returns the log and empties it, so the next comparison covers just the calls made since this
    // one.
    juce::StringArray takeCalls()
    {
        auto c = calls;
        calls.clear();
        return c;
    }

    // Appended to without a lock. The tests that install this network render on the same thread
    // that reads the log.
    juce::StringArray calls;
    bool finishVoice = false, throwInProcess = false;
};

// Hands the network over to the processor and returns a reference to it. The reference is good for
// as long as the processor keeps this network, so it must not be used after the processor is gone.
RecordingNetwork& addRecordingNetwork (JavascriptProcessor& p)
{
    auto n = std::make_unique<RecordingNetwork>();
    auto& ref = *n;
    p.setActiveNetwork (std::move (n));
    return ref;
}

// Makes an event with value 100 on channel 1. The event id ties a note-off to its note-on: the
// tests give both the same id when they belong together and an unused one when the note-off should
// find no voice. The timestamp is the sample position within the block.
TovelEvent noteEvent (TovelEvent::Type type, int note, uint16_t id, int timestamp = 0)
{
    TovelEvent e (type, 1, note, 100);
    e.setEventId (id);
    e.setTimeStamp (timestamp);
    return e;
}

// Shared ground for the tests: one controller with a root chain, and helpers that write snippets,
// compile them and look into the script engine.
struct ScriptModules : public ::testing::Test
{
    static constexpr int blockSize = 512;

    // Both members exist by the time the body runs, so the controller can be given the root's
    // address here.
    ScriptModules() { mc.root = &root; }

    /** Sets the snippet bodies (index → whole text; onInit plain, the others as functions) and
        compiles. */
    static juce::Result compile (JavascriptProcessor& p, std::initializer_list<std::pair<int, juce::String>> snippets)
    {
        // Snippets that are not listed keep their text. A test can therefore compile again with
        // just snippet 0 to run onInit afresh and leave its processBlock in place.
        for (const auto& [index, text] : snippets)
            p.getSnippet (index)->replaceAllContent (text);

        return compileAndWait (p).r;
    }

    // Wraps a body in the function the snippet expects. Name and parameter list come from the
    // module itself: a template with "(a, b)" gives "function name(a, b)". The body can then use
    // the module's own parameter names, such as buffer, channels or value.
    static juce::String callback (JavascriptProcessor& p, int index, const juce::String& body)
    {
        auto name = p.getSnippet (index)->getCallbackName().toString();
        const auto args = p.getSnippet (index)->getTemplateText().fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        return "function " + name + "(" + args + ")\n{\n" + body + "\n}\n";
    }

    // Reads or runs an expression in the script's engine. It takes the script lock because the
    // interpreter must not be entered by two threads at once. An error in the expression comes out
    // as an exception, which one test relies on.
    juce::var evaluate (JavascriptProcessor& p, const char* expression)
    {
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        return p.getScriptEngine()->evaluate (expression);
    }

    // Declared before root, which takes its address while being built. Members are destroyed in
    // reverse order, so the controller also outlives the root.
    ControllerWithSettings mc;
    TestRootChain root { &mc };
};

/** A block the machine's load held past the audio thread's time-out stops its callback with
    "Execution timed-out": under load (and the thread sanitizer) a hammer meets that; any other
    error is a fault. */
bool okOrTimedOut (const juce::Result& r)
{
    // Compares a part of the message, so any text around it does not matter.
    return r.wasOk() || r.getErrorMessage().contains ("Execution timed-out");
}

// Collects the valid editor state names from the first index after the general processor states up
// to 63. Invalid indices are skipped rather than ending the search, so a gap in the numbering
// loses nothing.
juce::StringArray ownEditorStates (Processor& p)
{
    juce::StringArray ids;

    for (int i = Processor::numEditorStates; i < 64; ++i)
        if (auto id = p.getEditorStateForIndex (i); id.isValid())
            ids.add (id.toString());

    return ids;
}
} // namespace

//==============================================================================
TEST_F (ScriptModules, TypesTheirCallbacksAndEditorStates)
{
    struct Row
    {
        // A factory instead of a finished object, so a module is created inside its own pass of
        // the loop and destroyed before the next one is made.
        std::function<Processor*()> make;
        const char *typeId, *name, *description;
        // onControl is the last snippet in every row, so its index is one less than the count: 5
        // snippets give index 4, 7 give 6.
        int numSnippets, onControl;
        const char* lastStates;
        bool polyphonic;
    };

    const Row rows[] = {
        { [&] { return new JavascriptVoiceStartModulator (&mc, "vs", 8, Modulation::GainMode); }, "ScriptVoiceStartModulator", "Script Voice Start Modulator", "Creates a scriptable modulation value at the start of the voice.", 5, 4, "contentShown onInitOpen onVoiceStartOpen onVoiceStopOpen onControllerOpen onControlOpen externalPopupShown", false },
        { [&] { return new JavascriptTimeVariantModulator (&mc, "tv", Modulation::GainMode); }, "ScriptTimeVariantModulator", "Script Time Variant Modulator", "Creates a scriptable monophonic modulation signal.", 7, 6, "contentShown onInitOpen prepareToPlayOpen processBlockOpen onNoteOnOpen onNoteOffOpen onControllerOpen onControlOpen externalPopupShown", false },
        { [&] { return new JavascriptEnvelopeModulator (&mc, "env", 8, Modulation::GainMode); }, "ScriptEnvelopeModulator", "Script Envelope Modulator", "Creates a scriptable polyphonic modulation signal.", 2, 1, "contentShown onInitOpen onControlOpen externalPopupShown", true },
        { [&] { return new JavascriptSynthesiser (&mc, "synth", 8); }, "ScriptSynth", "Plexa Syntesiser", "A polyphonic scriptable synthesiser.", 2, 1, "contentShown onInitOpen onControlOpen", true },
        { [&] { return new JavascriptMasterEffect (&mc, "fx"); }, "ScriptFX", "Script FX", "A scriptable audio effect.", 4, 3, "contentShown onInitOpen prepareToPlayOpen processBlockOpen onControlOpen externalPopupShown", false },
        { [&] { return new JavascriptPolyphonicEffect (&mc, "poly", 8); }, "PolyScriptFX", "Polyphonic Script FX", "A polyphonic scriptable audio effect.", 2, 1, "contentShown onInitOpen onControlOpen externalPopupShown", true },
    };

    for (const auto& row : rows)
    {
        // The pointer owns the module under its Processor base, and the two casts below reach its
        // script interfaces. If either cast fails the test stops, since the checks after it use
        // both.
        std::unique_ptr<Processor> p (row.make());
        auto* jp = dynamic_cast<JavascriptProcessor*> (p.get());
        auto* content = dynamic_cast<ProcessorWithScriptingContent*> (p.get());
        ASSERT_TRUE (jp != nullptr && content != nullptr) << row.typeId;

        EXPECT_EQ (p->getTypeId().toString(), row.typeId);
        EXPECT_EQ (p->getName(), row.name);
        EXPECT_EQ (p->getDescription(), row.description);
        EXPECT_EQ (jp->getNumSnippets(), row.numSnippets) << row.typeId;
        // The index just past the last snippet gives null.
        EXPECT_EQ (jp->getSnippet (row.numSnippets), nullptr);
        EXPECT_EQ (content->getControlCallbackIndex(), row.onControl) << row.typeId;
        EXPECT_EQ (jp->getSnippet (row.onControl)->getCallbackName().toString(), "onControl");
        EXPECT_EQ (jp->isPolyphonic(), row.polyphonic) << row.typeId;

        // The type's own states end the list: after the module base's.
        const auto own = ownEditorStates (*p);
        const auto expected = juce::StringArray::fromTokens (row.lastStates, " ", "");
        // Must hold before the next line, which steps back from the end by the expected count and
        // would otherwise begin in front of the array.
        ASSERT_GE (own.size(), expected.size()) << row.typeId;
        // Compares the tail alone. With 12 states of its own and 7 expected, it would take the
        // entries from index 5 on.
        EXPECT_EQ (juce::StringArray (own.begin() + own.size() - expected.size(), expected.size()).joinIntoString (" "), expected.joinIntoString (" ")) << row.typeId;
    }
}

// The same attribute index can mean a script control or a network parameter, depending on whether
// a network is active.
TEST_F (ScriptModules, AttributesAreTheControlsOrTheNetworkParameters)
{
    JavascriptSynthesiser synth (&mc, "synth", 8);
    // onInit creates the knob and sets its value, so the attribute can be read as soon as the
    // compile is done.
    ASSERT_TRUE (compile (synth, { { 0, "const var k = Content.addKnob(\"K\", 0, 0);\nk.setValue(0.25);" } }).wasOk());

    EXPECT_FLOAT_EQ (synth.getAttribute (4), 0.25f) << "index 4 is control 0";
    EXPECT_EQ (synth.getParameterId (4).toString(), "K");
    // Indices below 4 stay with the synthesiser base class. The qualified call asks the base
    // directly for comparison.
    EXPECT_FLOAT_EQ (synth.getAttribute (ModulatorSynth::Gain), synth.ModulatorSynth::getAttribute (ModulatorSynth::Gain));

    JavascriptTimeVariantModulator tv (&mc, "tv", Modulation::GainMode);
    ASSERT_TRUE (compile (tv, { { 0, "const var k = Content.addKnob(\"K\", 0, 0);\nk.setValue(0.25);" } }).wasOk());
    EXPECT_FLOAT_EQ (tv.getAttribute (0), 0.25f);

    // From here on index 0 is answered by the network. The knob still holds 0.25, so reading 0.75
    // shows which of the two was asked.
    auto& network = addRecordingNetwork (tv);
    network.getRootNode()->getParameter (0)->setValue (0.75);
    EXPECT_FLOAT_EQ (tv.getAttribute (0), 0.75f) << "the network's parameter, not the control's";
    EXPECT_EQ (tv.getParameterId (0).toString(), "Cutoff");
}

// prepareToPlay is called just once, before there is a script. A compile has to repeat the call
// with the remembered rate and block size, or a freshly compiled script would start without them.
TEST_F (ScriptModules, ARecompileRerunsPrepareToPlayWithTheStoredSettings)
{
    JavascriptTimeVariantModulator tv (&mc, "tv", Modulation::GainMode);
    JavascriptMasterEffect fx (&mc, "fx");
    tv.prepareToPlay (48000.0, 256);
    fx.prepareToPlay (48000.0, 256);

    // The casts give the list one common pointer type, which a braced list in a loop needs.
    for (JavascriptProcessor* p : { (JavascriptProcessor*) &tv, (JavascriptProcessor*) &fx })
    {
        const auto args = p->getSnippet (1)->getTemplateText().fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        // Splits the template's two parameter names, so the script below uses whatever names the
        // module has chosen.
        const auto first = args.upToFirstOccurrenceOf (",", false, false).trim(), second = args.fromFirstOccurrenceOf (",", false, false).trim();
        ASSERT_TRUE (compile (*p, { { 0, "const var seen = [];" }, { 1, callback (*p, 1, "seen.push(" + first + "); seen.push(" + second + ");") } }).wasOk());
        // Two entries mean the callback ran exactly once, as each run pushes two.
        EXPECT_EQ (evaluate (*p, "seen.length"), juce::var (2));
        EXPECT_EQ ((double) evaluate (*p, "seen[0]"), 48000.0);
        EXPECT_EQ ((int) evaluate (*p, "seen[1]"), 256);
    }

    // The networks see the new settings too (the modulators at the control rate).
    JavascriptEnvelopeModulator env (&mc, "env", 8, Modulation::GainMode);
    JavascriptSynthesiser synth (&mc, "synth", 8);
    JavascriptVoiceStartModulator vs (&mc, "vs", 8, Modulation::GainMode);
    env.prepareToPlay (48000.0, 256);
    synth.prepareToPlay (48000.0, 256);
    vs.prepareToPlay (48000.0, 256);
    // The networks arrive after prepareToPlay, so the numbers they record can come only from what
    // the modules stored.
    auto& envNet = addRecordingNetwork (env);
    auto& synthNet = addRecordingNetwork (synth);
    auto& vsNet = addRecordingNetwork (vs);

    for (JavascriptProcessor* p : { (JavascriptProcessor*) &env, (JavascriptProcessor*) &synth, (JavascriptProcessor*) &vs })
        ASSERT_TRUE (compile (*p, { { 0, "const var x = 1;" } }).wasOk());

    // The envelope works at the control rate, an eighth of the audio rate: 48000 / 8 = 6000 and
    // 256 / 8 = 32. The synthesiser passes the full audio settings on.
    EXPECT_EQ (envNet.takeCalls().joinIntoString (" "), "prepare:6000/32");
    EXPECT_EQ (synthNet.takeCalls().joinIntoString (" "), "prepare:48000/256");
    EXPECT_TRUE (vsNet.takeCalls().isEmpty()) << "the voice-start modulator's hook does nothing";
}

//==============================================================================
TEST_F (ScriptModules, VoiceStartValues)
{
    JavascriptVoiceStartModulator vs (&mc, "vs", 8, Modulation::GainMode);
    vs.prepareToPlay (44100.0, blockSize);
    ASSERT_TRUE (compile (vs, { { 0, "const var x = 1;" } }).wasOk());

    // No onVoiceStart: every voice takes the last value.
    for (int v = 0; v < 4; ++v)
        EXPECT_FLOAT_EQ (vs.startVoice (v), 1.0f);

    // One callback body, the value the voice should get, and whether the module should report an
    // error.
    struct Case
    {
        const char* body;
        float expected;
        bool fails;
    };

    // The order of the rows matters. NaN and infinity become 0 without an error, while the last
    // row fails and never reaches its return, so it keeps the value from before. That is the 0
    // left by the infinity row, not 0.9.
    const Case cases[] = {
        { "return 0.5;", 0.5f, false },
        { "return Math.sqrt(-1);", 0.0f, false },
        { "return 1.0 / 0.0;", 0.0f, false },
        { "var tooFar = []; tooFar[1000000000] = 1; return 0.9;", 0.0f, true },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (compile (vs, { { 1, callback (vs, 1, c.body) } }).wasOk());
        EXPECT_FLOAT_EQ (vs.startVoice (2), c.expected) << c.body;
        // The value is returned and also stored for the voice, and both must agree.
        EXPECT_FLOAT_EQ (vs.getVoiceStartValue (2), c.expected) << c.body;
        EXPECT_EQ (vs.getLastErrorMessage().failed(), c.fails) << c.body;
    }

    // The value of a throwing callback is the previous one: here 0 from the compile run.
    ASSERT_TRUE (compile (vs, { { 1, callback (vs, 1, "return 0.5;") } }).wasOk());
    // Leaves 0.5 as the last value. The compile that follows does not clear it, so the failing
    // callback on voice 1 gives 0.5 again.
    vs.startVoice (0);
    ASSERT_TRUE (compile (vs, { { 1, callback (vs, 1, "var tooFar = []; tooFar[1000000000] = 1; return 0.9;") } }).wasOk());
    EXPECT_FLOAT_EQ (vs.startVoice (1), 0.5f);
    EXPECT_TRUE (vs.getLastErrorMessage().failed());
}

// The stop callback comes from the note-off event and not from a particular voice, so it runs once
// for each note-off and reports voice index 0.
TEST_F (ScriptModules, OnVoiceStopRunsOncePerNoteOffWithVoiceIndexZero)
{
    JavascriptVoiceStartModulator vs (&mc, "vs", 8, Modulation::GainMode);
    ASSERT_TRUE (compile (vs, { { 0, "const var seen = [];" }, { 2, callback (vs, 2, "seen.push(voiceIndex);") } }).wasOk());

    for (int note : { 60, 64, 67 })
    {
        vs.handleEvent (noteEvent (TovelEvent::Type::NoteOn, note, (uint16_t) note));
        // Starts voices 0, 4 and 7. If the callback were given the real voice numbers, their sum
        // below would be 11 instead of 0.
        vs.startVoice (note - 60);
        vs.handleEvent (noteEvent (TovelEvent::Type::NoteOff, note, (uint16_t) note));
    }

    EXPECT_EQ (evaluate (vs, "seen.length"), juce::var (3));
    EXPECT_EQ (evaluate (vs, "seen[0] + seen[1] + seen[2]"), juce::var (0));
}

// The script works directly on the modulator's values: what it does not write stays as it was, and
// after an error processBlock is left out until another callback succeeds.
TEST_F (ScriptModules, TimeVariantProcessBlockWritesInPlaceAndStopsAfterAThrow)
{
    JavascriptTimeVariantModulator tv (&mc, "tv", Modulation::GainMode);
    tv.prepareToPlay (44100.0, blockSize);
    // The test owns this memory, so it has to stay alive for as long as blocks are calculated.
    std::vector<float> tvScratch ((size_t) blockSize);
    tv.setScratchBuffer (tvScratch.data(), blockSize);
    // One value stands for 8 audio samples, so a block of 512 has 64 values.
    const int numValues = blockSize / TimeModulation::controlRateDivider;

    ASSERT_TRUE (compile (tv, { { 0, "const var lengths = [];" },
                                { 2, callback (tv, 2, "lengths.push(buffer.length);\nbuffer[0] = 0.9;\nif (buffer[1] > 0.5) var tooFar = []; tooFar[1000000000] = 1;") },
                                { 3, callback (tv, 3, "const var ok = 1;") } })
                     .wasOk());

    auto* values = tv.getCalculatedValues();
    ASSERT_NE (values, nullptr);
    // A known value everywhere, so that any clearing before the script runs would show up as 0.
    juce::FloatVectorOperations::fill (values, 0.25f, numValues);

    tv.calculateBlock (0, numValues);
    EXPECT_FLOAT_EQ (values[0], 0.9f);
    EXPECT_FLOAT_EQ (values[1], 0.25f) << "not cleared first";
    EXPECT_EQ (evaluate (tv, "lengths[0]"), juce::var (numValues));

    // It throws: from then on nothing is written.
    values[1] = 0.75f;
    tv.calculateBlock (0, numValues);
    EXPECT_TRUE (tv.getLastErrorMessage().failed());
    // The marks differ from the 0.9 the script writes. If processBlock ran again, the 0.1 would be
    // overwritten.
    values[0] = 0.1f;
    values[1] = 0.25f;
    tv.calculateBlock (0, numValues);
    EXPECT_FLOAT_EQ (values[0], 0.1f);

    // Another callback that succeeds lets it run again.
    tv.handleEvent (noteEvent (TovelEvent::Type::NoteOn, 60, 1));
    EXPECT_TRUE (tv.getLastErrorMessage().wasOk());
    tv.calculateBlock (0, numValues);
    EXPECT_FLOAT_EQ (values[0], 0.9f);

    // Values that are not finite leave 0.
    ASSERT_TRUE (compile (tv, { { 2, callback (tv, 2, "buffer[0] = Math.sqrt(-1);\nbuffer[1] = 1.0 / 0.0;\nbuffer[2] = -1.0 / 0.0;") } }).wasOk());
    tv.calculateBlock (0, numValues);
    EXPECT_EQ (values[0], 0.0f);
    EXPECT_EQ (values[1], 0.0f);
    EXPECT_EQ (values[2], 0.0f);
}

// An audio callback that finds the engine taken must return at once and leave its output alone.
// The second thread keeps the lock until all three modules have been called, so a call that waited
// for it would hang the test.
TEST_F (ScriptModules, WhileTheScriptingThreadHasTheEngineTheAudioCallbacksLeaveTheirOutput)
{
    JavascriptTimeVariantModulator tv (&mc, "tv", Modulation::GainMode);
    JavascriptVoiceStartModulator vs (&mc, "vs", 8, Modulation::GainMode);
    JavascriptMasterEffect fx (&mc, "fx");
    tv.prepareToPlay (44100.0, blockSize);
    std::vector<float> tvScratch ((size_t) blockSize);
    tv.setScratchBuffer (tvScratch.data(), blockSize);
    vs.prepareToPlay (44100.0, blockSize);
    fx.prepareToPlay (44100.0, blockSize);

    ASSERT_TRUE (compile (tv, { { 2, callback (tv, 2, "buffer[0] = 0.9;") } }).wasOk());
    // The register n counts the runs and the value follows it: 0.1 for the first run, 0.2 for the
    // second. This reveals later whether the blocked start ran the script after all.
    ASSERT_TRUE (compile (vs, { { 0, "reg n = 0;" }, { 1, callback (vs, 1, "n = n + 1;\nreturn n * 0.1;") } }).wasOk());
    ASSERT_TRUE (compile (fx, { { 2, callback (fx, 2, "channels[0][0] = 0.9;") } }).wasOk());
    EXPECT_FLOAT_EQ (vs.startVoice (0), 0.1f);

    // Another thread holds the script lock (as onControl on the scripting thread does).
    std::atomic<bool> held { false }, release { false };
    std::thread scripting ([&] {
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        held = true;

        while (! release)
            std::this_thread::yield();
    });

    // Without this wait the audio calls could come before the lock is taken, and the scripts would
    // simply run.
    while (! held)
        std::this_thread::yield();

    auto* values = tv.getCalculatedValues();
    values[0] = 0.1f;
    tv.calculateBlock (0, 8);
    EXPECT_FLOAT_EQ (values[0], 0.1f) << "the block keeps what it held";

    juce::AudioSampleBuffer b (2, blockSize);
    b.clear();
    fx.renderWholeBuffer (b);
    EXPECT_EQ (b.getSample (0, 0), 0.0f) << "the audio passes unchanged";

    EXPECT_FLOAT_EQ (vs.startVoice (1), 0.1f) << "the voice takes the last value";

    // The join makes sure the lock has been given up before the same calls are tried again.
    release = true;
    scripting.join();

    // 0.2 and not 0.3: the start of voice 1 did not run the script, so this is just the second
    // run.
    EXPECT_FLOAT_EQ (vs.startVoice (2), 0.2f);

    tv.calculateBlock (0, 8);
    EXPECT_FLOAT_EQ (values[0], 0.9f);
    fx.renderWholeBuffer (b);
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.9f);
}

TEST_F (ScriptModules, ControlCallbacksAndAudioCallbacksNeverRunTogether)
{
    // A hammer for the thread sanitizer: onControl runs on another thread under the script lock
    // while blocks run processBlock; the interpreter is never entered by both.
    JavascriptTimeVariantModulator tv (&mc, "tv", Modulation::GainMode);
    tv.prepareToPlay (44100.0, blockSize);
    std::vector<float> tvScratch ((size_t) blockSize);
    tv.setScratchBuffer (tvScratch.data(), blockSize);
    // onControl stores the knob's value in a register, and processBlock copies that register into
    // every value of the block.
    ASSERT_TRUE (compile (tv, { { 0, "reg level = 0.0;" }, { 2, callback (tv, 2, "for (i = 0; i < buffer.length; i++) buffer[i] = level;") }, { 6, callback (tv, 6, "level = value;") } }).wasOk());

    std::atomic<bool> stop { false };
    std::atomic<int> controlRuns { 0 };

    std::thread scripting ([&] {
        for (int i = 0; i < 2000 && ! stop; ++i)
        {
            // Taken and given up again in each pass, so the blocks get their chances in between.
            LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
            auto* e = tv.getScriptEngine();
            // Parameter 0 is the control, unused by this script, and parameter 1 is the value,
            // which alternates between 0 and 1.
            e->setCallbackParameter (JavascriptTimeVariantModulator::onControl, 0, 0);
            e->setCallbackParameter (JavascriptTimeVariantModulator::onControl, 1, (double) (i % 2));
            e->runCallback (JavascriptTimeVariantModulator::onControl, &tv.getLastResultForCallbacks());
            ++controlRuns;
        }
    });

    const int numValues = blockSize / TimeModulation::controlRateDivider;

    for (int i = 0; i < 2000; ++i)
    {
        tv.calculateBlock (0, numValues);
        const float v = tv.getCalculatedValues()[numValues - 1];
        // A block that finds the engine taken keeps its former values, so anything but 0 or 1
        // would mean a torn or mixed-up register.
        ASSERT_TRUE (v == 0.0f || v == 1.0f) << v;
    }

    stop = true;
    scripting.join();
    // Shows that the other thread got the lock at least once; otherwise nothing would have
    // competed.
    EXPECT_GT (controlRuns.load(), 0);
    EXPECT_TRUE (okOrTimedOut (tv.getLastErrorMessage())) << tv.getLastErrorMessage().getErrorMessage();
}

TEST_F (ScriptModules, OnControlReadsTheMessageAndKeysWhileTheAudioThreadHandlesEvents)
{
    // A hammer for the thread sanitizer: the audio thread hands every modulator its note events
    // while onControl on another thread reads the event and the pressed keys under the script
    // lock.
    JavascriptVoiceStartModulator vs (&mc, "vs", 8, Modulation::GainMode);
    JavascriptTimeVariantModulator tv (&mc, "tv", Modulation::GainMode);
    JavascriptEnvelopeModulator env (&mc, "env", 8, Modulation::GainMode);
    // Each module is paired with its own onControl index, since the indices differ: 4, 6 and 1.
    const std::pair<JavascriptProcessor*, int> modules[] = { { &vs, JavascriptVoiceStartModulator::onControl },
                                                             { &tv, JavascriptTimeVariantModulator::onControl },
                                                             { &env, JavascriptEnvelopeModulator::onControl } };
    // Reads both the current event and the key state, the data that handleEvent changes on the
    // other thread.
    const juce::String reader = "seen = Message.getNoteNumber() + Message.getVelocity() + Synth.getNumPressedKeys() + Synth.isKeyDown(60);";

    for (auto [p, index] : modules)
        ASSERT_TRUE (compile (*p, { { 0, "reg seen = 0;" }, { index, callback (*p, index, reader) } }).wasOk());

    auto handle = [&] (const TovelEvent& e) {
        vs.handleEvent (e);
        tv.handleEvent (e);
        env.handleEvent (e);
    };

    // Sent before the thread starts, so the first onControl already has a message to read.
    handle (noteEvent (TovelEvent::Type::NoteOn, 60, 1));
    std::atomic<bool> done { false };
    std::atomic<int> controlRuns { 0 };

    std::thread scripting ([&] {
        for (int i = 0; i < 300; ++i)
        {
            for (auto [p, index] : modules)
            {
                LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
                auto* e = p->getScriptEngine();
                e->setCallbackParameter (index, 0, 0);
                e->setCallbackParameter (index, 1, i);
                e->runCallback (index, &p->getLastResultForCallbacks());
            }

            // Counts passes over all three modules, so 300 here stands for 900 callbacks.
            ++controlRuns;
        }

        done = true;
    });

    // Goes on until the other thread is finished, so every one of its callbacks has events running
    // against it. The first event is the note-off for note 60 with id 1, matching the note-on
    // above. The notes then cycle through 60, 61 and 62, which keeps changing the key that the
    // script asks about.
    for (int i = 0; ! done.load(); ++i)
        handle (noteEvent (i % 2 == 0 ? TovelEvent::Type::NoteOff : TovelEvent::Type::NoteOn, 60 + i % 3, (uint16_t) (1 + i / 2)));

    scripting.join();
    EXPECT_EQ (controlRuns.load(), 300);

    for (auto [p, index] : modules)
        EXPECT_TRUE (p->getLastErrorMessage().wasOk()) << p->getLastErrorMessage().getErrorMessage();
}

TEST_F (ScriptModules, ACallbackThatNeverEndsStopsWithinTheAudioThreadsTimeOut)
{
    // Without its own time-out an audio callback inherits the compilation's (2 s at least) or
    // onControl's (3 s): a loop that never ends would hold every block, or every voice start.
    JavascriptMasterEffect fx (&mc, "fx");
    JavascriptVoiceStartModulator vs (&mc, "vs", 8, Modulation::GainMode);
    JavascriptTimeVariantModulator tv (&mc, "tv", Modulation::GainMode);
    fx.prepareToPlay (44100.0, blockSize);
    vs.prepareToPlay (44100.0, blockSize);
    tv.prepareToPlay (44100.0, blockSize);
    std::vector<float> tvScratch ((size_t) blockSize);
    tv.setScratchBuffer (tvScratch.data(), blockSize);

    ASSERT_TRUE (compile (fx, { { 2, callback (fx, 2, "while (true) {}") } }).wasOk());
    ASSERT_TRUE (compile (vs, { { 1, callback (vs, 1, "while (true) {}") } }).wasOk());
    // Both the block and the note callback get an endless loop, as they are entered by different
    // routes.
    ASSERT_TRUE (compile (tv, { { 2, callback (tv, 2, "while (true) {}") }, { 3, callback (tv, 3, "while (true) {}") } }).wasOk());

    // Measures real time with a clock that never runs backwards.
    auto seconds = [] (const std::function<void()>& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    juce::AudioSampleBuffer b (2, blockSize);
    b.clear();

    const std::pair<const char*, std::function<void()>> calls[] = {
        { "processBlock of the effect", [&] { fx.renderWholeBuffer (b); } },
        { "onVoiceStart", [&] { vs.startVoice (0); } },
        { "processBlock of the modulator", [&] { tv.calculateBlock (0, 8); } },
        { "onNoteOn", [&] { tv.handleEvent (noteEvent (TovelEvent::Type::NoteOn, 60, 1)); } },
    };

    // The limit lies below the 2 seconds a callback would get from the compile, so an inherited
    // time-out fails here.
    for (const auto& [name, call] : calls)
        EXPECT_LT (seconds (call), 1.5) << name;

    // The callbacks must have been stopped by the time-out. A script that returned early for some
    // other reason would also be quick, but would leave a different message or none.
    for (JavascriptProcessor* p : { (JavascriptProcessor*) &fx, (JavascriptProcessor*) &vs, (JavascriptProcessor*) &tv })
        EXPECT_TRUE (p->getLastErrorMessage().getErrorMessage().contains ("timed-out")) << p->getLastErrorMessage().getErrorMessage();
}

// Holds the parent link lock on this thread for as long as the audio thread needs to start a
// voice, which must still finish.
TEST_F (ScriptModules, AVoiceStartNeverWaitsWhileAnotherThreadReadsAParentLink)
{
    // The voice start climbs to its sound generator; the message thread's rebuilds and editors
    // read the same links under their short lock, and a reader the machine's load preempts there
    // must not hold the audio thread.
    JavascriptVoiceStartModulator vs (&mc, "vs", 8, Modulation::GainMode);
    vs.prepareToPlay (44100.0, blockSize);
    ASSERT_TRUE (compile (vs, { { 1, callback (vs, 1, "return 0.25;") } }).wasOk());

    juce::WaitableEvent started, done;
    // Plain variables are enough, because the audio thread writes them and this thread reads them
    // after the join.
    float value = 0.0f;
    bool rendered = false;
    // Declared outside the block, so it can be joined after the lock has been released.
    std::thread audio;

    {
        // Held until the closing brace, through both waits. If the voice start did wait for it,
        // the second wait would run out and report the failure, and the release would then let the
        // thread end instead of hanging the join.
        const juce::SpinLock::ScopedLockType readerOnTheMessageThread (getParentLinkLock());

        audio = std::thread ([&] {
            // As the engine block: the audio lock by a try-lock, held through the voice start.
            const LockHelpers::EngineMutex::ScopedTryLockType sl (*mc.getLockForType (LockHelpers::Type::AudioLock));
            // Signalled after the try-lock, so the time needed to start the thread is not charged
            // to the voice start.
            started.signal();

            if (sl.isLocked())
            {
                rendered = true;
                value = vs.startVoice (0);
            }

            done.signal();
        });

        ASSERT_TRUE (started.wait (30000.0 * timeBoundScale));
        EXPECT_TRUE (done.wait (5000.0 * timeBoundScale)) << "the voice start waits for the reader";
    }

    audio.join();
    // Without the audio lock the thread skips the voice start. This check tells that case apart
    // from a wrong value.
    EXPECT_TRUE (rendered);
    EXPECT_FLOAT_EQ (value, 0.25f);
}

TEST_F (ScriptModules, ABufferKeptPastItsCallbackReachesNoAudio)
{
    // onControl and timers run on another thread, after the block: a view the script kept must
    // not write into the host's buffer, which may be gone by then.
    JavascriptMasterEffect fx (&mc, "fx");
    JavascriptTimeVariantModulator tv (&mc, "tv", Modulation::GainMode);
    fx.prepareToPlay (44100.0, blockSize);
    tv.prepareToPlay (44100.0, blockSize);
    std::vector<float> tvScratch ((size_t) blockSize);
    tv.setScratchBuffer (tvScratch.data(), blockSize);

    // The register keeps the array of channel buffers after the callback has returned.
    ASSERT_TRUE (compile (fx, { { 0, "reg kept = 0;" }, { 2, callback (fx, 2, "kept = channels;") } }).wasOk());
    ASSERT_TRUE (compile (tv, { { 0, "reg kept = 0;" }, { 2, callback (tv, 2, "kept = buffer;") } }).wasOk());

    // The stereo path (through the soft-bypass view), then one routed channel (the whole buffer).
    juce::AudioSampleBuffer b (2, blockSize);
    b.clear();
    fx.renderWholeBuffer (b);
    // Both kept views have been cut to length 0 after the block, so there is no sample left for
    // them to reach.
    EXPECT_EQ (evaluate (fx, "kept[0].length + kept[1].length"), juce::var (0));

    // Removing the second connection leaves a single channel and sends the next block down the
    // other path.
    fx.getMatrix().removeConnection (1, 1);
    ASSERT_EQ (fx.getNumConnectedChannels(), 1);
    fx.renderWholeBuffer (b);
    EXPECT_EQ (evaluate (fx, "kept[0].length"), juce::var (0));

    tv.calculateBlock (0, 8);
    EXPECT_EQ (evaluate (tv, "kept.length"), juce::var (0));
}

TEST_F (ScriptModules, AViewOfABlockBufferKeptPastItsCallbackReachesNoAudio)
{
    // A view taken with Buffer.referTo, or a view of that view, points at the host's samples
    // too: after the block the host's buffer is gone, and a write from onControl lands in
    // freed memory.
    JavascriptMasterEffect fx (&mc, "fx");
    JavascriptTimeVariantModulator tv (&mc, "tv", Modulation::GainMode);
    fx.prepareToPlay (44100.0, blockSize);
    tv.prepareToPlay (44100.0, blockSize);
    std::vector<float> tvScratch ((size_t) blockSize);
    tv.setScratchBuffer (tvScratch.data(), blockSize);

    // Covers three cases: a is a view of a channel, b is a view of that view, and ownView looks at
    // a buffer the script created itself. The first two must be cut off after the block, the third
    // must not.
    ASSERT_TRUE (compile (fx, { { 0, "reg a = 0; reg b = 0; reg own = Buffer.create(4); reg ownView = 0;" },
                                { 2, callback (fx, 2, "a = Buffer.referTo(channels[0], 1); b = Buffer.referTo(a, 2); ownView = Buffer.referTo(own);") } })
                     .wasOk());
    ASSERT_TRUE (compile (tv, { { 0, "reg a = 0;" }, { 2, callback (tv, 2, "a = Buffer.referTo(buffer, 2, 4);") } }).wasOk());

    // Kept on the heap so it can be freed below, before the script touches its views again.
    auto host = std::make_unique<juce::AudioSampleBuffer> (2, blockSize);
    host->clear();
    fx.renderWholeBuffer (*host);
    tv.calculateBlock (0, 8);
    host.reset();

    EXPECT_EQ (evaluate (fx, "a.length + b.length"), juce::var (0));
    EXPECT_EQ (evaluate (tv, "a.length"), juce::var (0));

    // A view of the script's own buffer stays as it was.
    EXPECT_EQ (evaluate (fx, "ownView.length"), juce::var (4));
    // The write must raise an error, as a view of length 0 has no element 0.
    EXPECT_ANY_THROW (evaluate (fx, "a[0] = 1.0")) << "the write fails instead of landing";
}

TEST_F (ScriptModules, TheControlPathAndEveryAudioCallbackNeverRunTogether)
{
    // A hammer for the thread sanitizer: knob changes take the real control path (onControl under
    // the script lock, on another thread) while the effect's blocks, voice starts and note events
    // run. Each value the audio side reads is one onControl wrote whole.
    JavascriptMasterEffect fx (&mc, "fx");
    JavascriptVoiceStartModulator vs (&mc, "vs", 8, Modulation::GainMode);
    fx.prepareToPlay (44100.0, blockSize);
    vs.prepareToPlay (44100.0, blockSize);
    // The knob is there because the control path needs a component to report. The loop counters
    // are registers created in onInit, shared by both scripts' start code.
    const juce::String init = "const var k = Content.addKnob(\"K\", 0, 0);\nreg level = 0.0;\nreg i = 0;\nreg c = 0;";
    ASSERT_TRUE (compile (fx, { { 0, init }, { 2, callback (fx, 2, "for (c = 0; c < channels.length; c++) for (i = 0; i < channels[c].length; i++) channels[c][i] = level;") }, { 3, callback (fx, 3, "level = value;") } }).wasOk());
    ASSERT_TRUE (compile (vs, { { 0, init }, { 1, callback (vs, 1, "return level;") }, { 2, callback (vs, 2, "i = i + 1;") }, { 4, callback (vs, 4, "level = value;") } }).wasOk());

    std::atomic<bool> stop { false };
    std::atomic<int> controlRuns { 0 };

    std::thread scripting ([&] {
        for (int i = 0; i < 1000 && ! stop; ++i)
        {
            juce::Result r = juce::Result::ok();
            // Goes through the module's own control entry point instead of setting callback
            // parameters by hand, so the locking tested is the module's own.
            fx.runOnControlCallback (fx.getScriptingContent()->getComponentByIndex (0), (double) (i % 2), r);
            vs.runOnControlCallback (vs.getScriptingContent()->getComponentByIndex (0), (double) (i % 2), r);
            ++controlRuns;
        }
    });

    juce::AudioSampleBuffer b (2, blockSize);

    for (int i = 0; i < 1000; ++i)
    {
        b.clear();
        fx.renderWholeBuffer (b);
        // The script's loops write this sample last, so it holds the new level only when the whole
        // callback has run. If the block was skipped, it is the 0 from clear().
        const float sample = b.getSample (1, blockSize - 1);
        ASSERT_TRUE (sample == 0.0f || sample == 1.0f) << sample;

        // The index stays within the 8 voices the modulator was made for.
        const float value = vs.startVoice (i % 8);
        ASSERT_TRUE (value == 0.0f || value == 1.0f) << value;
        vs.handleEvent (noteEvent (TovelEvent::Type::NoteOff, 60, 1));
    }

    stop = true;
    scripting.join();
    EXPECT_GT (controlRuns.load(), 0);
    EXPECT_TRUE (okOrTimedOut (fx.getLastErrorMessage())) << fx.getLastErrorMessage().getErrorMessage();
    EXPECT_TRUE (okOrTimedOut (vs.getLastErrorMessage())) << vs.getLastErrorMessage().getErrorMessage();
}

//==============================================================================
TEST_F (ScriptModules, EnvelopeVoicesAndTheNetwork)
{
    // One voice more than the list has room for, to reach the overflow.
    JavascriptEnvelopeModulator env (&mc, "env", 256, Modulation::GainMode);
    env.prepareToPlay (44100.0, blockSize);
    std::vector<float> envScratch ((size_t) blockSize);
    env.setScratchBuffer (envScratch.data(), blockSize);

    // Without a network a started voice plays until it is reset; nothing is written.
    env.handleEvent (noteEvent (TovelEvent::Type::NoteOn, 60, 1));
    env.startVoice (0);
    EXPECT_TRUE (env.isPlaying (0));
    env.stopVoice (0);
    EXPECT_TRUE (env.isPlaying (0)) << "a note-off does not end it";
    env.resetVoice (0);
    EXPECT_FALSE (env.isPlaying (0));

    auto& network = addRecordingNetwork (env);

    for (int v = 0; v < 256; ++v)
    {
        // Voice v gets id 100 + v, so the ids run from 100 to 355 without repeating. The note
        // numbers do repeat after 127, which is why the checks below cannot go by note.
        env.handleEvent (noteEvent (TovelEvent::Type::NoteOn, v % 128, (uint16_t) (100 + v)));
        env.startVoice (v);
    }

    EXPECT_EQ (env.getNumListedVoices(), 255) << "the 256th voice is not listed";
    // The reset comes before the note-on. In the opposite order it would wipe out what the note-on
    // had just set up.
    EXPECT_EQ (network.calls[0], "reset@0");
    EXPECT_EQ (network.calls[1], "event:NoteOn@0");
    network.takeCalls();

    // Note 1 is playing, under ids 101 and 229, but the id decides and 9999 belongs to no voice.
    env.handleEvent (noteEvent (TovelEvent::Type::NoteOff, 1, 9999));
    EXPECT_TRUE (network.takeCalls().isEmpty()) << "an unknown id reaches nothing";

    // Id 103 is voice 3. Voice 131 plays the same note under id 231 and must not hear this
    // note-off.
    env.handleEvent (noteEvent (TovelEvent::Type::NoteOff, 3, 103));
    EXPECT_EQ (network.takeCalls().joinIntoString (" "), "event:NoteOff@3");

    // Id 355 is 100 + 255, the voice that found no room in the list, so nothing is told about its
    // end.
    env.handleEvent (noteEvent (TovelEvent::Type::NoteOff, 127, 355));
    EXPECT_TRUE (network.takeCalls().isEmpty()) << "the unlisted voice's note-off";

    // The network's reset request ends the voice being calculated.
    env.setCurrentVoice (5);
    env.calculateBlock (0, 8);
    EXPECT_TRUE (env.isPlaying (5));
    EXPECT_FLOAT_EQ (env.getCalculatedValues()[0], 0.75f);

    network.finishVoice = true;
    env.calculateBlock (0, 8);
    EXPECT_FALSE (env.isPlaying (5));
    // The finished voice leaves the list as well: 255 become 254.
    EXPECT_EQ (env.getNumListedVoices(), 254);
    EXPECT_EQ (network.getVoiceIndex(), -1) << "the voice index is put back";
}

//==============================================================================
TEST_F (ScriptModules, MasterEffectChannelsFollowTheRouting)
{
    JavascriptMasterEffect fx (&mc, "fx");
    fx.prepareToPlay (44100.0, blockSize);
    // Logs the number of channels, then the length of each, and writes 1, 2, 3 and so on into the
    // first samples. The output then shows which array entry led to which channel.
    ASSERT_TRUE (compile (fx, { { 0, "const var lengths = [];" }, { 2, callback (fx, 2, "lengths.push(channels.length);\nfor (k = 0; k < channels.length; k++) { lengths.push(channels[k].length); channels[k][0] = k + 1; }") } }).wasOk());

    // Default: a stereo pair on channels 0 and 1.
    juce::AudioSampleBuffer stereo (2, blockSize);
    stereo.clear();
    fx.renderWholeBuffer (stereo);
    EXPECT_EQ (evaluate (fx, "lengths[0]"), juce::var (2));
    EXPECT_EQ (stereo.getSample (0, 0), 1.0f);
    EXPECT_EQ (stereo.getSample (1, 0), 2.0f);

    // 0, 1, 4 and 5 of six channels: four buffers in that order over the whole block.
    auto& m = fx.getMatrix();
    // Widens the matrix first, so that channels 4 and 5 exist when they are connected. Connections
    // 0 and 1 stay from the default.
    m.setNumSourceChannels (6);
    m.setNumDestinationChannels (6);
    m.addConnection (4, 4);
    m.addConnection (5, 5);
    ASSERT_EQ (fx.getNumConnectedChannels(), 4);

    // Running onInit again empties the log. The processBlock snippet is not listed and keeps its
    // text.
    ASSERT_TRUE (compile (fx, { { 0, "const var lengths = [];" } }).wasOk());
    juce::AudioSampleBuffer six (6, blockSize);
    six.clear();
    fx.renderWholeBuffer (six);
    EXPECT_EQ (evaluate (fx, "lengths[0]"), juce::var (4));

    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ (evaluate (fx, ("lengths[" + juce::String (k * 1) + "]").toRawUTF8()), juce::var (blockSize));

    const float firstSamples[] = { six.getSample (0, 0), six.getSample (1, 0), six.getSample (2, 0), six.getSample (3, 0), six.getSample (4, 0), six.getSample (5, 0) };
    // Array entries 2 and 3 reach channels 4 and 5, so the marks 3 and 4 appear there, while the
    // unconnected channels 2 and 3 stay at 0.
    EXPECT_EQ (juce::String (firstSamples[0]) + " " + juce::String (firstSamples[1]) + " " + juce::String (firstSamples[2]) + " " + juce::String (firstSamples[3]) + " " + juce::String (firstSamples[4]) + " " + juce::String (firstSamples[5]), "1 2 0 0 3 4");

    // None connected: an empty array, and processBlock still runs.
    for (int c = 0; c < 6; ++c)
        m.removeConnection (c, c);

    ASSERT_TRUE (compile (fx, { { 0, "const var lengths = [];" } }).wasOk());
    fx.renderWholeBuffer (six);
    // One entry, and it is 0: the callback ran once and the loop over the channels had nothing to
    // do.
    EXPECT_EQ (evaluate (fx, "lengths.length"), juce::var (1));
    EXPECT_EQ (evaluate (fx, "lengths[0]"), juce::var (0));
}

TEST_F (ScriptModules, ThrowingOrUnfiniteEffectScriptsLeaveTheAudio)
{
    JavascriptMasterEffect fx (&mc, "fx");
    fx.prepareToPlay (44100.0, blockSize);
    ASSERT_TRUE (compile (fx, { { 2, callback (fx, 2, "var tooFar = []; tooFar[1000000000] = 1;") } }).wasOk());

    juce::AudioSampleBuffer b (2, blockSize);
    b.clear();
    // A mark in the audio that must come through when the script fails.
    b.setSample (0, 0, 0.5f);
    fx.renderWholeBuffer (b);
    EXPECT_TRUE (fx.getLastErrorMessage().failed());
    EXPECT_EQ (b.getSample (0, 0), 0.5f);

    ASSERT_TRUE (compile (fx, { { 2, callback (fx, 2, "channels[0][0] = Math.sqrt(-1); channels[1][3] = 1.0 / 0.0;") } }).wasOk());
    fx.renderWholeBuffer (b);
    // The 0.5 has become 0, so the write did take place and its NaN was replaced.
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_EQ (b.getSample (1, 3), 0.0f);
}

// Follows the effect's voices with and without a network, and two voices that share one event id.
TEST_F (ScriptModules, PolyphonicEffectVoicesAndTheNetwork)
{
    JavascriptPolyphonicEffect fx (&mc, "poly", 8);
    fx.prepareToPlay (44100.0, blockSize);

    juce::AudioSampleBuffer voice (2, 64);
    voice.clear();
    voice.setSample (0, 10, 0.5f);
    fx.startVoice (0, noteEvent (TovelEvent::Type::NoteOn, 60, 7));
    fx.renderVoice (0, voice, 0, 64);
    EXPECT_EQ (voice.getSample (0, 10), 0.5f) << "without a network the voice passes";
    // Voices are listed for the network's sake, so without one a started voice leaves no entry.
    EXPECT_EQ (fx.getNumListedVoices(), 0);

    auto& network = addRecordingNetwork (fx);
    // Both voices carry id 7, as when one note starts two of them.
    fx.startVoice (2, noteEvent (TovelEvent::Type::NoteOn, 60, 7));
    fx.startVoice (3, noteEvent (TovelEvent::Type::NoteOn, 60, 7));
    EXPECT_EQ (network.takeCalls().joinIntoString (" "), "reset@2 event:NoteOn@2 reset@3 event:NoteOn@3");

    auto off = noteEvent (TovelEvent::Type::NoteOff, 60, 7);
    fx.handleEvent (off);
    EXPECT_EQ (network.takeCalls().joinIntoString (" "), "event:NoteOff@2") << "once, for the first entry";

    // Renders samples 16 to 47 only. Sample 15 must keep its 0, and 16 is the first to hold the
    // network's 0.75.
    fx.renderVoice (3, voice, 16, 32);
    EXPECT_EQ (network.takeCalls().joinIntoString (" "), "process:2@3");
    EXPECT_EQ (voice.getSample (0, 15), 0.0f);
    EXPECT_EQ (voice.getSample (0, 16), 0.75f);
    EXPECT_EQ (network.getVoiceIndex(), -1);
}

//==============================================================================
TEST_F (ScriptModules, SynthesiserChainsVoicesAndTheNetwork)
{
    auto synthOwner = std::make_unique<JavascriptSynthesiser> (&mc, "synth", 8);
    auto* synth = synthOwner.get();
    synth->getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "env", 8, 0, 0), nullptr);
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    synth->prepareToPlay (44100.0, blockSize);

    // The four chains of the base synthesiser come first, and the two extra ones follow at 4 and
    // 5.
    ASSERT_EQ (synth->getNumChildProcessors(), 6);
    EXPECT_EQ (synth->getChildProcessor (4)->getId(), "Extra1");
    EXPECT_EQ (synth->getChildProcessor (5)->getId(), "Extra2");
    EXPECT_EQ (synth->getChildProcessor (6), nullptr);

    // Without a network: silent, but the voice is allocated.
    juce::AudioSampleBuffer out (2, blockSize);
    TovelEventBuffer events;
    events.insertSorted (noteEvent (TovelEvent::Type::NoteOn, 60, 1));
    out.clear();
    synth->renderNextBlock (out, events);
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (synth->getNumActiveVoices(), 1);

    // Added while the first voice is already playing, so that voice enters the next block without
    // a start of its own.
    auto& network = addRecordingNetwork (*synth);
    TovelEventBuffer more;
    // The note starts at sample 20 and the controller follows at 40, so two voices are active when
    // the controller arrives and both must receive it.
    more.insertSorted (noteEvent (TovelEvent::Type::NoteOn, 64, 2, 20));
    more.insertSorted ([] {
        TovelEvent cc (TovelEvent::Type::Controller, 1, 1, 64);
        cc.setTimeStamp (40);
        return cc;
    }());
    // No note was started with id 1234, so this note-off must not reach any voice.
    more.insertSorted (noteEvent (TovelEvent::Type::NoteOff, 99, 1234, 60));
    out.clear();
    synth->renderNextBlock (out, more);

    const auto calls = network.takeCalls();

    // The new voice's first block: its note-on, then the reset, for its own index.
    const int noteOn = calls.indexOf ("event:NoteOn@" + juce::String (synth->getVoice (1) != nullptr ? 1 : 0));
    ASSERT_GE (noteOn, 0) << calls.joinIntoString (" ");
    // Here the note-on comes first and the reset second, the reverse of the envelope and the
    // polyphonic effect. The part after "@" must be the same for both.
    EXPECT_EQ (calls[noteOn + 1], "reset@" + calls[noteOn].fromFirstOccurrenceOf ("@", false, false)) << calls.joinIntoString (" ");
    EXPECT_TRUE (calls.contains ("event:Controller@0") && calls.contains ("event:Controller@1")) << calls.joinIntoString (" ");
    int numControllers = 0, numNoteOffs = 0;

    for (const auto& c : calls)
    {
        numControllers += c.startsWith ("event:Controller") ? 1 : 0;
        numNoteOffs += c.startsWith ("event:NoteOff") ? 1 : 0;
    }

    EXPECT_EQ (numControllers, 2) << "once per active voice";
    EXPECT_EQ (numNoteOffs, 0) << "no voice carries that id";
    EXPECT_GT (out.getMagnitude (0, blockSize), 0.0f);

    // The start offset is at most the block size.
    synth->preStartVoice (2, noteEvent (TovelEvent::Type::NoteOn, 70, 3, 100000));
    EXPECT_EQ (synth->getVoiceStartOffset(), blockSize);

    // A root node that throws: the voice index comes back.
    network.throwInProcess = true;
    auto* voice = dynamic_cast<JavascriptSynthesiser::Voice*> (synth->getVoice (0));
    ASSERT_NE (voice, nullptr);
    // The exception is allowed through, but the voice index must be restored on the way out. If it
    // stayed at 0, later calls outside a voice would be taken for voice 0.
    EXPECT_THROW (voice->calculateBlock (0, 64), juce::String);
    EXPECT_EQ (network.getVoiceIndex(), -1);
}

//==============================================================================
TEST_F (ScriptModules, AGainScriptHalvesASineWithoutAllocating)
{
    JavascriptMasterEffect fx (&mc, "fx");
    fx.prepareToPlay (44100.0, blockSize);
    // The loop counters are registers made in onInit, so the block callback does not have to
    // create any variables.
    ASSERT_TRUE (compile (fx, { { 0, "const var gain = 0.5;\nreg i = 0;\nreg c = 0;" },
                                { 2, callback (fx, 2, "for (c = 0; c < channels.length; c++)\n    for (i = 0; i < channels[c].length; i++)\n        channels[c][i] = channels[c][i] * gain;") } })
                     .wasOk());

    juce::AudioSampleBuffer b (2, blockSize), reference (2, blockSize);

    for (int block = 0; block < 4; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                reference.setSample (c, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (block * blockSize + i) / 44100.0));

        b.makeCopyOf (reference);

        // The first block may still allocate while things are set up, so counting starts with the
        // second one.
        if (block == 0 || ! AllocationGuard::isSupported())
        {
            fx.renderWholeBuffer (b);
        }
        else
        {
            AllocationGuard guard;
            fx.renderWholeBuffer (b);
            EXPECT_EQ (guard.getNumAllocations(), 0) << "block " << block;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_FLOAT_EQ (b.getSample (c, i), 0.5f * reference.getSample (c, i));
    }

    EXPECT_TRUE (fx.getLastErrorMessage().wasOk()) << fx.getLastErrorMessage().getErrorMessage();
}

// The same gain script inside a real synthesiser: two equal sine generators play the same note,
// one of them with the effect in its chain.
TEST_F (ScriptModules, AGainScriptHalvesASineGeneratorsOutput)
{
    auto makeSine = [this] (const char* id) {
        auto s = std::make_unique<SineSynth> (&mc, id, 4);
        s->getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "env", 4, 0, 0), nullptr);
        s->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        return s;
    };

    auto plain = makeSine ("plain");
    auto halved = makeSine ("halved");
    auto* fx = new JavascriptMasterEffect (&mc, "gain");
    // Added before prepareToPlay, so the effect is prepared together with its synthesiser.
    halved->getEffectChain()->getHandler()->add (fx, nullptr);
    plain->prepareToPlay (44100.0, blockSize);
    halved->prepareToPlay (44100.0, blockSize);

    ASSERT_TRUE (compile (*fx, { { 0, "const var gain = 0.5;\nreg i = 0;\nreg c = 0;" },
                                 { 2, callback (*fx, 2, "for (c = 0; c < channels.length; c++)\n    for (i = 0; i < channels[c].length; i++)\n        channels[c][i] = channels[c][i] * gain;") } })
                     .wasOk());

    juce::AudioSampleBuffer a (2, blockSize), b (2, blockSize);

    for (int block = 0; block < 8; ++block)
    {
        // Each generator gets its own events, so rendering one cannot alter what the other
        // receives.
        TovelEventBuffer ea, eb;

        // A single note-on with no note-off: the note sounds through all eight blocks.
        if (block == 0)
        {
            ea.insertSorted (noteEvent (TovelEvent::Type::NoteOn, 69, 1));
            eb.insertSorted (noteEvent (TovelEvent::Type::NoteOn, 69, 1));
        }

        a.clear();
        b.clear();
        plain->renderNextBlock (a, ea);

        // After the first block nothing is allocated or waited for; between blocks the message
        // loop delivers what the block posted, as a running one would.
        if (block == 0 || ! AllocationGuard::isSupported())
        {
            halved->renderNextBlock (b, eb);
        }
        else
        {
            AllocationGuard guard;
            halved->renderNextBlock (b, eb);
            EXPECT_EQ (guard.getNumAllocations(), 0) << "block " << block;
            EXPECT_EQ (guard.getNumLockWaits(), 0) << "block " << block;
        }

        dispatchPendingMessages();

        // Two silent buffers would also pass the comparison below, so the plain signal has to be
        // heard first.
        ASSERT_GT (a.getMagnitude (0, 0, blockSize), 0.1f) << "the sine sounds";

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR (b.getSample (c, i), 0.5f * a.getSample (c, i), 1.0e-6f) << block << " " << c << " " << i;
    }
}
