/*
 * Builds one large instrument and lets three threads work on it at once: an audio thread that
 * renders random MIDI, a host thread that automates parameters, and an interface thread that posts
 * edits, restores and preset loads to the message thread. The constructor builds everything in a
 * single message-thread call, before any of the three starts. run() starts them, stops the host
 * and interface threads first, releases all notes while audio still renders, and only then stops
 * the audio thread and counts the voices left. Each thread draws from its own random sequence and
 * fills its own report, which run() merges after the joins.
 */
#include "StressRig.h"

#include "core/controller/GlobalAsyncModuleHandler.h"
#include "core/controller/MacroManager.h"
#include "core/controller/UserPresetHandler.h"
#include "core/controller/UserPresetHelpers.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/modulation/ModulatorChain.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "plugin/FrontendProcessor.h"
#include "resources/FrontendHandler.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/SampleMap.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/AllocationGuard.h"
#include "support/sampler/MonolithWriter.h"
#include "tv_modules/effects/CurveEq.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/modulators/CCEnvelope.h"
#include "tv_modules/modulators/ControlModulator.h"
#include "tv_modules/modulators/GlobalTimeVariantModulator.h"
#include "tv_modules/modulators/LfoModulator.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "tv_modules/modulators/MacroModulator.h"
#include "tv_modules/modulators/PitchwheelModulator.h"
#include "tv_modules/synths/GlobalModulatorContainer.h"
#include "tv_modules/synths/MacroModulationSource.h"
#include "tv_modules/synths/ModulatorSynthGroup.h"
#include "tv_modules/synths/SineSynth.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

using namespace tovel;

namespace velmora::test
{

namespace
{
using Clock = std::chrono::steady_clock;
using Content = ScriptingApi::Content;

// The controllers the instrument binds, and what they drive.
enum LearnedController
{
    // The values run on from here without a gap, 20 to 29, because the audio thread picks a
    // controller at random between the first and the last.
    gestureCC = 20,      // the MPE modulator's gesture (its voice list is reset)
    monophonicCC,        // the MPE modulator's "Monophonic" (the same)
    enableFmCC,          // the synth group's FM check
    carrierCC,           // the same
    modulatorCC,         // the same
    macroIndexCC,        // a macro modulator's "MacroIndex" (a reconnection)
    macroDrivingIndexCC, // macro 1, which drives another macro modulator's "MacroIndex"
    eqGainCC,            // an EQ band's gain
    samplerGainCC,       // the sampler's gain (a plain attribute, with notification)
    macroValueCC         // macro 0, which drives a macro modulator's value
};

// These bounds are inclusive. A controller added outside them, or after the last one without
// moving the bound, would be bound but never sent by the audio thread.
constexpr int firstLearnedController = gestureCC;
constexpr int lastLearnedController = macroValueCC;

// A stereo sine at 0.3 of full scale, computed for 44100 samples per second. The second channel
// runs one radian ahead, so the two channels differ.
juce::AudioBuffer<float> makeTake (int numSamples, float frequency)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.3f * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) i / 44100.0f + (float) c));

    return b;
}

// Adds a gain envelope with short attack and release, so voices end soon after their note-off and
// the final voice count can reach zero. The synth's chain takes the new envelope; nothing in this
// file deletes it.
AhdsrEnvelope* addShortEnvelope (MainController* mc, ModulatorSynth& synth, const juce::String& id)
{
    auto* env = new AhdsrEnvelope (mc, id, synth.getVoiceAmount(), Modulation::GainMode);
    env->setAttribute (AhdsrEnvelope::Attack, 1.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Release, 20.0f, juce::dontSendNotification);
    dynamic_cast<ModulatorChain*> (synth.getChildProcessor (ModulatorSynth::GainModulation))->getHandler()->add (env, nullptr);
    return env;
}

// Gives null when the child at this index is not a modulator chain. The callers use the result at
// once, so the index has to name a modulation chain of that processor.
ModulatorChain* chainOf (Processor& p, int index)
{
    return dynamic_cast<ModulatorChain*> (p.getChildProcessor (index));
}

/** A short message built from raw bytes, as a host hands them in (malformed ones included). */
void addRawEvent (juce::MidiBuffer& midi, std::initializer_list<int> bytes, int position)
{
    // Room for three bytes, the longest message built here; a longer list would write past the
    // end.
    juce::uint8 data[3] {};
    int n = 0;

    for (int b : bytes)
        data[n++] = (juce::uint8) b;

    midi.addEvent (data, n, position);
}
} // namespace

//==============================================================================
bool StressRigReport::clean() const
{
    // Only the error counters and the failure texts decide. The numbers of blocks, host changes
    // and interface actions are there for describe() and do not affect the verdict.
    return allocations == 0 && deallocations == 0 && lockWaits == 0 && nonFiniteBlocks == 0 && activeVoicesAfterAllNotesOff == 0 && failures.isEmpty();
}

juce::String StressRigReport::describe() const
{
    juce::String s;
    s << blocks << " blocks, " << hostChanges << " host changes, " << interfaceActions << " interface actions; on the audio thread "
      << allocations << " allocations, " << deallocations << " frees, " << lockWaits << " lock waits; " << nonFiniteBlocks
      << " blocks with samples that are not finite; " << activeVoicesAfterAllNotesOff << " voices after all notes off";

    for (const auto& f : failures)
        s << "\n  " << f;

    return s;
}

//==============================================================================
/** The modules the actors reach, found once after the instrument is built. */
struct StressRig::Instrument
{
    // Plain pointers into the processor's module tree, which owns the modules. They are set on the
    // message thread before the three threads start and not changed afterwards, so those threads
    // can read them without a lock.
    JavascriptMidiProcessor* script = nullptr;
    ModulatorSampler* sampler = nullptr;
    ModulatorSynthGroup* group = nullptr;
    MPEModulator* mpe = nullptr;
    MacroModulator* macroModulator = nullptr;
    MacroModulator* indexedModulator = nullptr;
    GlobalTimeVariantModulator* globalModulator = nullptr;
    CurveEq* eq = nullptr;
    ControlModulator* controller = nullptr;
    CCEnvelope* ccEnvelope = nullptr;

    // Built once at the end of the setup and loaded again and again by interface action 1, so each
    // load brings back the starting values.
    juce::ValueTree userPreset;
    juce::Array<Processor*> automated; // modules the host thread reads and writes

    // The modules that actions 2 and 3 add and remove in turn. A weak reference turns null when
    // its module is deleted, so the next action adds a new one instead of touching a dead one.
    // They are used only on the message thread.
    juce::WeakReference<Processor> extraLfo, extraChild;
};

// Posts f to the message thread and waits for it. Calling this on the message thread would wait
// for a message that cannot be delivered. False means the time ran out, not that f was cancelled:
// it may still run later.
bool StressRig::callOnMessageThread (std::function<void()> f, int timeoutMs)
{
    // Shared between the caller and the posted message, so that a late signal still finds the
    // event after the caller has given up and returned.
    auto done = std::make_shared<juce::WaitableEvent>();
    juce::MessageManager::callAsync ([f = std::move (f), done] {
        f();
        done->signal();
    });

    return done->wait (timeoutMs);
}

StressRig::StressRig (StressRigOptions o) : options (o)
{
    jassert (! juce::MessageManager::getInstance()->isThisTheMessageThread());

    // The whole instrument is built in one message, so no other message sees a half-built one. The
    // order inside counts: modules are added before anything refers to them by pointer or by name.
    const bool built = callOnMessageThread ([this] {
        // Makes a new empty stream on each call, because the processor is handed four separate raw
        // pointers.
        auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
        processor = std::make_unique<FrontendProcessor> (juce::ValueTree ("Processor"), empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));
        instrument = std::make_unique<Instrument>();

        auto* mc = processor.get();
        auto* master = processor->getMainSynthChain();
        auto& in = *instrument;
        master->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);

        // The interface script: three controls the host automates, and an onControl callback.
        in.script = new JavascriptMidiProcessor (mc, "Interface");
        // The callback text goes in before the module is added, since adding starts the
        // compilation. The front flag is set after it, because that compilation clears the flag.
        in.script->getSnippet (5)->replaceAllContent ("function onControl(number, value)\n{\n  var x = value * 2;\n}\n");
        master->getMidiProcessorChain()->getHandler()->add (in.script, nullptr);
        in.script->setFront (true);

        auto* content = in.script->getScriptingContent();
        content->setAllowGuiCreation (true);

        for (const char* name : { "Cutoff", "Drive", "Mix" })
            content->addComponent<Content::ScriptSlider> (name, 0, 0)->setScriptObjectProperty ("isPluginParameter", true);

        content->addComponent<Content::ScriptButton> ("Switch", 0, 0)->setScriptObjectProperty ("isPluginParameter", true);
        content->finishInitialisation();
        // Comes after the four controls are marked as plug-in parameters; the host thread later
        // automates whatever getParameters() returns.
        processor->createHostParameters();

        // A global modulator container whose LFO a global modulator follows.
        auto* globals = new GlobalModulatorContainer (mc, "Globals", 4);
        master->getHandler()->add (globals, nullptr);
        // The container and this LFO must exist under these IDs before the follower connects
        // further down: "Globals:GlobalLfo" names the container first, then the modulator in it.
        auto* globalLfo = new LfoModulator (mc, "GlobalLfo", Modulation::GainMode);
        chainOf (*globals, ModulatorSynth::GainModulation)->getHandler()->add (globalLfo, nullptr);

        // The streaming sampler: long takes, so voices stream from the monolith.
        samples.getFolder().createDirectory();
        // Set before the sampler loads its map, because the monolith the map refers to is written
        // into this folder.
        FrontendHandler::setSampleFolder (samples.getFolder());
        in.sampler = new ModulatorSampler (mc, "Sampler", 8);
        master->getHandler()->add (in.sampler, nullptr);
        addShortEnvelope (mc, *in.sampler, "SamplerEnvelope");

        // Two stereo takes of three seconds each, 132300 samples per channel, at 220 and 330 Hz.
        auto map = writeMonolithMap (samples.getFolder(), "Stress", { { makeTake (44100 * 3, 220.0f), makeTake (44100 * 3, 330.0f) } });

        for (int i = 0; i < map.getNumChildren(); ++i)
        {
            // A ValueTree is a handle to shared data, so setting properties on this copy changes
            // the child inside the map. The two takes split the keyboard at 64, and the audio
            // thread plays notes 36 to 95, so both are used.
            auto s = map.getChild (i);
            s.setProperty ("Root", 60, nullptr);
            s.setProperty ("LoKey", i == 0 ? 0 : 64, nullptr);
            s.setProperty ("HiKey", i == 0 ? 63 : 127, nullptr);
            s.setProperty ("LoVel", 0, nullptr);
            s.setProperty ("HiVel", 127, nullptr);
        }

        // Loaded only now that the key and velocity ranges are in the tree.
        in.sampler->getSampleMap()->loadEmbeddedValueTree (map);

        auto* gain = chainOf (*in.sampler, ModulatorSynth::GainModulation);
        auto* pitch = chainOf (*in.sampler, ModulatorSynth::PitchModulation);

        in.controller = new ControlModulator (mc, "ModWheel", Modulation::GainMode);
        in.controller->setAttribute (ControlModulator::DefaultValue, 127.0f, juce::dontSendNotification);
        gain->getHandler()->add (in.controller, nullptr);

        in.ccEnvelope = new CCEnvelope (mc, "CCEnvelope", in.sampler->getVoiceAmount(), Modulation::GainMode);
        // The audio thread sends controller 11 in about one block of eight, so this envelope keeps
        // moving until action 10 makes it learn another controller.
        in.ccEnvelope->setAttribute (CCEnvelope::ControllerNumber, 11.0f, juce::dontSendNotification);
        gain->getHandler()->add (in.ccEnvelope, nullptr);

        in.mpe = new MPEModulator (mc, "MPESlide", in.sampler->getVoiceAmount(), Modulation::GainMode);
        gain->getHandler()->add (in.mpe, nullptr);

        pitch->getHandler()->add (new PitchwheelModulator (mc, "Wheel", Modulation::PitchMode), nullptr);
        in.globalModulator = new GlobalTimeVariantModulator (mc, "GlobalFollower", Modulation::PitchMode);
        pitch->getHandler()->add (in.globalModulator, nullptr);
        // Connected once the follower sits in its chain and the global LFO exists. Action 9 makes
        // the same connection again while the engine plays.
        in.globalModulator->connectToGlobalModulator ("Globals:GlobalLfo");

        // The synth group: two sine children, FM between them.
        in.group = new ModulatorSynthGroup (mc, "Group", 8);
        master->getHandler()->add (in.group, nullptr);
        addShortEnvelope (mc, *in.group, "GroupEnvelope");
        in.group->getHandler()->add (new SineSynth (mc, "Carrier", 8), nullptr);
        in.group->getHandler()->add (new SineSynth (mc, "FmSource", 8), nullptr);
        // FM is set up after both children are in the group. The learned controllers later move
        // both indices over 0..3, wider than the values 1 and 2 set here, and action 3 adds and
        // removes a further child meanwhile.
        in.group->setAttribute (ModulatorSynthGroup::EnableFM, 1.0f, juce::dontSendNotification);
        in.group->setAttribute (ModulatorSynthGroup::CarrierIndex, 1.0f, juce::dontSendNotification);
        in.group->setAttribute (ModulatorSynthGroup::ModulatorIndex, 2.0f, juce::dontSendNotification);

        in.macroModulator = new MacroModulator (mc, "MacroValue", Modulation::GainMode);
        chainOf (*in.group, ModulatorSynth::GainModulation)->getHandler()->add (in.macroModulator, nullptr);
        // Starts on macro 0, the one that macroValueCC and the last interface action move;
        // macroIndexCC and action 5 then switch it to others.
        in.macroModulator->setAttribute (MacroModulator::MacroIndex, 0.0f, juce::dontSendNotification);

        in.indexedModulator = new MacroModulator (mc, "MacroIndexed", Modulation::GainMode);
        chainOf (*in.group, ModulatorSynth::GainModulation)->getHandler()->add (in.indexedModulator, nullptr);

        // A macro that drives the second macro modulator's choice of macro.
        master->addControlledParameter (1, "MacroIndexed", MacroModulator::MacroIndex, "MacroIndex", { 0.0, 7.0 });

        // The macro modulation source: an LFO moves macro 3 every block, which moves the group's
        // balance (a read-only connection: set with notification).
        auto* macroSource = new MacroModulationSource (mc, "MacroSource", 4);
        master->getHandler()->add (macroSource, nullptr);
        auto* macroLfo = new LfoModulator (mc, "MacroLfo", Modulation::GainMode);
        macroLfo->setAttribute (LfoModulator::Frequency, 5.0f, juce::dontSendNotification);
        macroSource->getMacroChain (3)->getHandler()->add (macroLfo, nullptr);
        master->addControlledParameter (3, "Group", ModulatorSynth::Balance, "Balance", { -1.0, 1.0 });

        // The EQ with its analyser on the master chain.
        in.eq = new CurveEq (mc, "EQ");
        master->getEffectChain()->getHandler()->add (in.eq, nullptr);

        // Four bands at 200, 400, 600 and 800. Action 7 later restores the EQ with one to eight
        // bands, so the count here is only the starting point.
        for (int band = 0; band < 4; ++band)
            in.eq->addBand (200.0 * (band + 1), -3.0);

        in.eq->enableSpectrumAnalyser (true);

        // MIDI learn: each controller binds one attribute or a macro.
        auto& learn = processor->getMidiControlAutomationHandler();
        // Arming names the target and the range, and binding then ties the armed target to the
        // controller, so the two calls belong together and in this order. For a macro the
        // processor is the master chain, the attribute is -1 and the last argument is the macro's
        // number.
        auto bind = [&learn] (int cc, Processor* p, int attribute, juce::NormalisableRange<double> range, int macro = -1) {
            learn.armLearning (p, attribute, range, macro);
            learn.bindLearnedController (cc);
        };

        // A third number in a range is its step: indices and switches move in whole numbers, while
        // the gains and macros below have no step and move freely.
        bind (gestureCC, in.mpe, MPEModulator::GestureCC, { 1.0, 5.0, 1.0 });
        bind (monophonicCC, in.mpe, EnvelopeModulator::Monophonic, { 0.0, 1.0, 1.0 });
        bind (enableFmCC, in.group, ModulatorSynthGroup::EnableFM, { 0.0, 1.0, 1.0 });
        bind (carrierCC, in.group, ModulatorSynthGroup::CarrierIndex, { 0.0, 3.0, 1.0 });
        bind (modulatorCC, in.group, ModulatorSynthGroup::ModulatorIndex, { 0.0, 3.0, 1.0 });
        bind (macroIndexCC, in.macroModulator, MacroModulator::MacroIndex, { -1.0, 7.0, 1.0 });
        bind (macroDrivingIndexCC, master, -1, { 0.0, 1.0 }, 1);
        bind (eqGainCC, in.eq, CurveEq::Gain, { -12.0, 12.0 });
        bind (samplerGainCC, in.sampler, ModulatorSynth::Gain, { 0.0, 1.0 });
        bind (macroValueCC, master, -1, { 0.0, 1.0 }, 0);

        // MPE on, with the slide modulator connected.
        auto& mpeData = processor->getMidiControlAutomationHandler().getMPEData();
        mpeData.setEnabled (true);
        // The modulator has to be in its chain already; this only tells the MPE data to drive it.
        mpeData.connectModulator (in.mpe);

        // What user presets and the host state carry besides the interface.
        auto& presets = processor->getUserPresetHandler();

        // Registered before the preset is built below, or the preset would hold no state for these
        // modules and loading it would leave them alone.
        for (const char* id : { "EQ", "MPESlide", "MacroValue", "MacroIndexed", "GlobalFollower", "ModWheel" })
            presets.addModuleStateToUserPreset (id);

        processor->getMacroManager().setEnableMacroOnFrontend (true);
        // Taken last, when the controls, the registered modules and the front-end macros are all
        // set up, so the preset carries each of them.
        in.userPreset = UserPresetHelpers::buildPresetTree (mc);
        // The host thread picks from these at random. The list is filled before that thread starts
        // and stays fixed.
        for (Processor* p : std::initializer_list<Processor*> { in.eq, in.sampler, in.mpe, in.group, in.macroModulator, in.controller, in.ccEnvelope })
            in.automated.add (p);

        // Prepared once the module tree is complete, so every module built above gets the sample
        // rate and block size.
        processor->prepareToPlay (options.sampleRate, options.blockSize);
    });

    if (! built)
    {
        // Going on is impossible: the posted message may still be writing to this object, and the
        // tests would run on a half-built instrument. The failure is recorded first so the log
        // names the cause.
        ADD_FAILURE() << "the instrument was not built in time";
        std::abort();
    }
}

StressRig::~StressRig()
{
    // A host deletes the plug-in on the message thread.
    callOnMessageThread ([this] {
        // The instrument goes first because its pointers and weak references lead into the
        // processor's modules.
        instrument.reset();
        processor.reset();
    });
}

//==============================================================================
StressRigReport StressRig::run()
{
    StressRigReport report;
    // Separate reports keep the threads from sharing counters. The audio thread writes straight
    // into the main one, but never to its failures, the one field that releaseAllNotes may add to
    // while audio is still running.
    StressRigReport hostReport, interfaceReport;

    std::thread audio ([this, &report] { audioLoop (report); });
    std::thread host ([this, &hostReport] { hostLoop (hostReport); });
    std::thread ui ([this, &interfaceReport] { interfaceLoop (interfaceReport); });

    std::this_thread::sleep_for (std::chrono::milliseconds ((int) (options.seconds * 1000.0)));

    // Ends the host and interface loops and makes the audio thread stop sending new notes, though
    // it goes on rendering. Both are joined before the release, so no new action starts during it.
    stopActors = true;
    host.join();
    ui.join();

    // Everything off, then the audio thread plays until the voices ended.
    releaseAllNotes (report);
    // Set only after the release time has passed. Stopping audio earlier would freeze the voices
    // in the middle of their release, and they would be counted as hanging.
    stopAudio = true;
    audio.join();

    report.hostChanges = hostReport.hostChanges;
    report.interfaceActions = interfaceReport.interfaceActions;
    report.failures.addArray (interfaceReport.failures);

    // Counted after the audio thread has been joined, so no voice starts or ends during the walk.
    // The master chain itself is left out of the sum.
    int voices = 0;
    ProcessorIterator<ModulatorSynth> iter (processor->getMainSynthChain());

    while (auto* s = iter.getNext())
        if (s != processor->getMainSynthChain())
            voices += s->getNumActiveVoices();

    report.activeVoicesAfterAllNotesOff = voices;
    return report;
}

void StressRig::releaseAllNotes (StressRigReport& report)
{
    // The host's all-notes-off (a controller 123 on every channel) and the engine's own, both
    // while the audio thread runs; two seconds at most for the releases.
    if (! callOnMessageThread ([this] { processor->allNotesOff(); }))
        report.failures.add ("all notes off did not finish in time");

    // Only a request: the audio thread takes it at its next block and sends the controllers
    // itself, so the MIDI buffer keeps a single writer.
    pendingAllNotesOffController = true;
    std::this_thread::sleep_for (std::chrono::milliseconds (2000));
}

//==============================================================================
void StressRig::audioLoop (StressRigReport& report)
{
    // The host thread uses the seed plus one and the interface thread plus two. The same seed
    // repeats each thread's random numbers, but not how the threads interleave.
    juce::Random random (options.seed);
    juce::AudioSampleBuffer buffer (2, options.blockSize);
    juce::MidiBuffer midi;
    // Clearing a JUCE MIDI buffer keeps its storage, so this one reservation serves every block.
    midi.ensureSize (4096);

    // The notes held now: channel and note, so note-offs match their note-ons.
    std::array<std::pair<int, int>, 24> held {};
    int numHeld = 0;
    bool sustain = false;

    // The time one block stands for: 256 samples at 48000, for example, last about 5.3 ms.
    const double blockSeconds = options.blockSize / options.sampleRate;
    auto next = Clock::now();

    while (! stopAudio.load())
    {
        midi.clear();
        // A position anywhere in the block. The buffer sorts its events by position, so their
        // order in the block need not be the order of the calls below.
        const auto position = [&] { return random.nextInt (options.blockSize); };
        // Read once per block, so a stop request that arrives in the middle takes effect as a
        // whole in the next block.
        const bool releasing = stopActors.load();

        // The exchange clears the request as it reads it, so the sixteen messages go out once. The
        // block carries nothing else, and the list of held notes is emptied because all of them
        // are now off.
        if (pendingAllNotesOffController.exchange (false))
        {
            for (int channel = 1; channel <= 16; ++channel)
                midi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);

            numHeld = 0;
        }
        else if (! releasing)
        {
            // Notes on channel 1 and on the MPE channels, with their expression.
            if (numHeld < (int) held.size() && random.nextInt (6) == 0)
            {
                // One note in four goes to channel 1, the others to channels 2 to 16.
                const int channel = random.nextInt (4) == 0 ? 1 : 2 + random.nextInt (15);
                const int note = 36 + random.nextInt (60);
                // The velocity starts at 1, because a note-on with velocity 0 counts as a note-off
                // in MIDI.
                midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127))), position());
                held[(size_t) numHeld++] = { channel, note };
            }

            if (numHeld > 0 && random.nextInt (7) == 0)
            {
                const int i = random.nextInt (numHeld);
                midi.addEvent (juce::MidiMessage::noteOff (held[(size_t) i].first, held[(size_t) i].second), position());
                // The last entry fills the gap, which keeps the list dense without moving the
                // rest. With three notes held and i = 0, entry 2 moves to 0 and two remain.
                held[(size_t) i] = held[(size_t) --numHeld];
            }

            if (random.nextInt (3) == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, firstLearnedController + random.nextInt (lastLearnedController - firstLearnedController + 1), random.nextInt (128)), position());

            if (random.nextInt (4) == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, random.nextBool() ? 1 : 11, random.nextInt (128)), position());

            if (random.nextInt (4) == 0)
                midi.addEvent (juce::MidiMessage::pitchWheel (1 + random.nextInt (16), random.nextInt (16384)), position());

            // Controller 74 is the slide of an MPE note. It goes to channels 2 to 16 and so
            // reaches the connected modulator.
            if (random.nextInt (5) == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (2 + random.nextInt (15), 74, random.nextInt (128)), position());

            if (random.nextInt (5) == 0)
                midi.addEvent (juce::MidiMessage::channelPressureChange (1 + random.nextInt (16), random.nextInt (128)), position());

            if (random.nextInt (40) == 0)
            {
                // The pedal's state is remembered so that it can be lifted once the actors have
                // stopped.
                sustain = ! sustain;
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, sustain ? 127 : 0), position());
            }

            // Bytes a host should never send: data bytes above 127, on learned controllers too.
            if (random.nextInt (50) == 0)
            {
                // Masked to seven bits, 0x80 becomes controller 0, 0xc8 becomes 72 and 0xbc
                // becomes note 60. The note of the last case is not entered in the held list, so
                // the final all-notes-off has to end it if no chance note-off does.
                switch (random.nextInt (5))
                {
                    case 0: addRawEvent (midi, { 0xb0, 0x80, 0x40 }, position()); break;
                    case 1: addRawEvent (midi, { 0xb0, 0xc8, 0x40 }, position()); break;
                    case 2: addRawEvent (midi, { 0xe0, 0xff, 0xff }, position()); break;
                    case 3: addRawEvent (midi, { 0xb0, gestureCC, 0xff }, position()); break;
                    default: addRawEvent (midi, { 0x90, 0xbc, 0xff }, position()); break;
                }
            }
        }
        else if (sustain)
        {
            // Runs at most once, after the actors have stopped: a pedal still down would hold
            // voices past their note-off and spoil the final count.
            sustain = false;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
        }

        buffer.clear();

        {
            // The guard lives only in this block, around processBlock, so building the MIDI before
            // it and checking the samples after it are not counted. The counters are read while
            // the guard still exists.
            AllocationGuard guard;
            processor->processBlock (buffer, midi);
            report.allocations += guard.getNumAllocations();
            report.deallocations += guard.getNumDeallocations();
            report.lockWaits += guard.getNumLockWaits();
        }

        ++report.blocks;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* d = buffer.getReadPointer (c);
            bool finite = true;

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                finite = finite && std::isfinite (d[i]);

            if (! finite)
            {
                ++report.nonFiniteBlocks;
                // One bad channel is enough; leaving here counts the block once and not once per
                // channel.
                break;
            }
        }

        // A host's callback comes once per buffer; a slow block is not made up for.
        next += std::chrono::microseconds ((int64_t) (blockSeconds * 1.0e6));
        const auto now = Clock::now();

        // On time, the thread sleeps until the planned moment, so small delays do not add up. When
        // late, the plan restarts from now: with 5 ms blocks and one that took 8 ms, the next is
        // due 5 ms after the late one ended.
        if (next > now)
            std::this_thread::sleep_until (next);
        else
            next = now;
    }
}

//==============================================================================
void StressRig::hostLoop (StressRigReport& report)
{
    juce::Random random (options.seed + 1);
    auto& parameters = processor->getParameters();
    auto& in = *instrument;

    while (! stopActors.load())
    {
        // Host automation of every parameter, one after another, and a generic editor reading
        // and writing module attributes.
        for (auto* p : parameters)
        {
            p->setValue (random.nextFloat());
            ++report.hostChanges;
        }

        auto* module = in.automated[random.nextInt (in.automated.size())];

        // A module without attributes is passed over, since a random index needs at least one to
        // choose from.
        if (const int n = module->getNumAttributes(); n > 0)
        {
            const int index = random.nextInt (n);
            const float value = module->getAttribute (index);

            // Only the EQ is written, and with the value just read, so the write meets the
            // interface thread's restores without steering the sound. A value that is not finite
            // goes back as 0.
            if (module == in.eq)
                module->setAttribute (index, std::isfinite (value) ? value : 0.0f, juce::dontSendNotification);
        }

        // The index runs from 0 to 7 whatever the EQ holds at the moment, so some reads ask for a
        // band that is not there. The result is dropped: the read during a restore is what is
        // being tried.
        in.eq->getCoefficients (random.nextInt (8));
        // Between 0.5 and 2 ms, so parameter changes come several times per audio block at usual
        // block sizes.
        std::this_thread::sleep_for (std::chrono::microseconds (500 + random.nextInt (1500)));
    }
}

//==============================================================================
void StressRig::interfaceLoop (StressRigReport& report)
{
    juce::Random random (options.seed + 2);
    auto& in = *instrument;

    while (! stopActors.load())
    {
        // Twelve actions, 0 to 11; the default branch takes 11.
        const int action = random.nextInt (12);
        const auto what = juce::String ("interface action ") + juce::String (action);

        // A restore of module states on the message thread waits for the loading thread's: the
        // engine does not keep a host's state restore (or the editor's) apart from a preset load
        // that is still running, and both would restore the same modules at once.
        if (action == 0 || action == 7)
        {
            auto& ksh = processor->getKillStateHandler();

            // Waits here and not in the posted message, so the message thread stays free for
            // whatever the running load needs from it. The wait ends after 2000 turns of at least
            // 1 ms even if the engine has not settled, and the action then goes ahead.
            for (int i = 0; i < 2000 && (ksh.getNumTickets() > 0 || ksh.getCurrentState() != MainController::KillStateHandler::State::Running); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        // The random generator is used inside the message while this thread waits for it, so it
        // has one user at a time.
        const bool done = callOnMessageThread ([&] {
            auto* mc = processor.get();
            auto* master = processor->getMainSynthChain();

            switch (action)
            {
                case 0:
                {
                    // The host saves and restores its state while playing.
                    juce::MemoryBlock state;
                    processor->getStateInformation (state);
                    processor->setStateInformation (state.getData(), (int) state.getSize());
                    break;
                }
                case 1:
                    // Only starts the load, which can outlast this action. That is why actions 0
                    // and 7 wait for the engine to settle first.
                    processor->getUserPresetHandler().loadUserPreset (in.userPreset);
                    break;
                case 2:
                case 3:
                {
                    // A module added to and removed from a playing chain, as the interface does
                    // it: the change on the loading thread while the engine is quiet, the
                    // deletion back on this thread. The group's child makes the FM check run.
                    auto* handler = action == 2 ? chainOf (*in.sampler, ModulatorSynth::PitchModulation)->getHandler() : in.group->getHandler();
                    // A reference to the slot itself, so the assignments below are remembered for
                    // the next time this action is drawn.
                    auto& extra = action == 2 ? in.extraLfo : in.extraChild;
                    auto& modules = processor->getGlobalAsyncModuleHandler();

                    if (auto* existing = extra.get())
                    {
                        modules.removeAsync (existing, [handler] (Processor* p) {
                            // False takes the module out of the chain without deleting it here,
                            // which leaves the deletion to the message thread.
                            handler->remove (p, false);
                            return SafeFunctionCall::OK;
                        });

                        // Cleared at once, without waiting for the removal, so the next action of
                        // this kind adds a new module.
                        extra = nullptr;
                    }
                    else
                    {
                        // The cast gives both branches one type; two unrelated pointer types would
                        // not compile in a conditional expression.
                        Processor* added = action == 2 ? (Processor*) new LfoModulator (mc, "ExtraLfo", Modulation::PitchMode) : new SineSynth (mc, "ExtraChild", 8);
                        extra = added;
                        modules.addAsync (added, [handler] (Processor* p) {
                            handler->add (p, nullptr);
                            return SafeFunctionCall::OK;
                        });
                    }

                    break;
                }
                case 4:
                    // The same two attributes that gestureCC and monophonicCC change from the
                    // audio thread, so the voice list is reset from both sides.
                    in.mpe->setAttribute (MPEModulator::GestureCC, (float) (1 + random.nextInt (5)), juce::sendNotification);
                    in.mpe->setAttribute (EnvelopeModulator::Monophonic, (float) random.nextInt (2), juce::sendNotification);
                    break;
                case 5:
                    // Gives -1 to 7, the same range that macroIndexCC covers.
                    in.macroModulator->setAttribute (MacroModulator::MacroIndex, (float) (random.nextInt (9) - 1), juce::sendNotification);
                    break;
                case 6:
                    // The macro that drives a "MacroIndex", connected again and moved.
                    master->addControlledParameter (1, "MacroIndexed", MacroModulator::MacroIndex, "MacroIndex", { 0.0, 7.0 });
                    master->setMacroControl (1, (float) random.nextInt (128), juce::sendNotification);
                    break;
                case 7:
                {
                    // The EQ restored with another number of bands while the host reads them.
                    auto tree = in.eq->exportAsValueTree();
                    // One to eight bands, changed in the exported tree before it goes back in.
                    tree.setProperty ("NumFilters", 1 + random.nextInt (8), nullptr);
                    in.eq->restoreFromValueTree (tree);
                    break;
                }
                case 8:
                    in.eq->enableSpectrumAnalyser (random.nextBool());
                    break;
                case 9:
                    in.globalModulator->connectToGlobalModulator ("Globals:GlobalLfo");
                    break;
                // Arms the sampler's balance half of the time and each of the two modulators a
                // quarter of the time. The audio thread sends controllers steadily, so an armed
                // target binds within a few blocks, and the bindings drift away from the setup
                // during a run.
                case 10:
                    // Learning on the audio thread: the next controller binds.
                    if (random.nextBool())
                        processor->getMidiControlAutomationHandler().armLearning (in.sampler, ModulatorSynth::Balance, { -1.0, 1.0 });
                    else if (random.nextBool())
                        in.controller->enableLearnMode();
                    else
                        in.ccEnvelope->enableLearnMode();

                    break;
                default:
                    master->setMacroControl (0, (float) random.nextInt (128), juce::sendNotification);
                    break;
            }
        });

        if (! done)
        {
            // A dead-locked message thread: nothing later can be trusted.
            report.failures.add (what + " did not finish in time");
            // Printed straight to stderr because the abort below ends the process before run()
            // could return the report with its failure text.
            std::fprintf (stderr, "stress rig: %s did not finish in time: the message thread is blocked\n", what.toRawUTF8());
            std::fflush (stderr);
            std::abort();
        }

        ++report.interfaceActions;
        // Pauses 5 to 29 ms, which leaves the message thread time for the asynchronous work that
        // earlier actions have queued.
        std::this_thread::sleep_for (std::chrono::milliseconds (5 + random.nextInt (25)));
    }
}

} // namespace velmora::test
