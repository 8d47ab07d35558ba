/*
 * Plays an arpeggiator inside a synth's MIDI chain block by block and checks the notes, timer
 * intervals, control values and saved state that come out. Each test gets a fresh fixture, which
 * feeds events through the chain on an audio worker, files the generated notes with absolute
 * sample times, and leaves tempo and uptime in the test's hands. Controls set from the test thread
 * are handed over and take effect at a later event, so tests send a harmless event before they
 * look at the result. The last tests change controls from several threads during playback, or
 * count allocations and lock waits on the audio thread.
 */
#include "AudioWorker.h"
#include "ProbedScriptProcessor.h"
#include "scripting/hardcoded/Arpeggiator.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "tools/TempoSyncTable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <vector>

using namespace velmora::test;
using namespace tovel;

namespace
{
using ArpType = TovelEvent::Type;

/** The arpeggiator with a fixed clock, tempo and seed. */
struct ArpUnderTest : public Arpeggiator
{
    // The constant seed makes the random direction give the same sequence in each run, so a
    // failure there can be repeated.
    ArpUnderTest (MainController* mc, const juce::String& id, ModulatorSynth* owner) : Arpeggiator (mc, id, owner) { setRandomSeed (1234); }

    // Step lengths follow from this value alone, with no host involved: at 120 bpm a quarter is 60
    // / 120 = 0.5 s, or 22050 samples at 44.1 kHz.
    double getArpHostTempo() const override { return tempo; }
    // Stands still until a test writes it, so the time between two keys is whatever the test says,
    // however long the blocks really take.
    double getArpUptime() const override { return uptime; }

    using Arpeggiator::isChannelRejected;
    using Arpeggiator::isFollowingStepRest;

    const juce::Array<juce::Identifier>& parameterIds() const { return parameterNames; }

    double tempo = 120.0;
    double uptime = 10.0;
};

/** One played note: when it started and ended (absolute samples), its number, channel and id. */
struct ArpNote
{
    // off stays -1 until the note-off with the same event id has been collected, so a note's
    // length may only be computed after enough blocks have run.
    int64_t on = 0, off = -1;
    int note = 0, channel = 0, velocity = 0, id = 0;
};

/** An arpeggiator in the root's MIDI chain; every block is 512 samples at 44.1 kHz, and a step
    is a timer event at the start of a block. Notes are collected over the blocks' output. */
struct ArpFixture : public ::testing::Test
{
    static constexpr int blockSize = 512;

    // The root must be known to the controller before it is prepared, and the arpeggiator needs
    // its owner synth before it joins the chain. The fixture keeps only a raw pointer to the
    // arpeggiator and does not delete it.
    ArpFixture()
    {
        mc.root = &root;
        root.prepareToPlay (44100.0, blockSize);
        arp = new ArpUnderTest (&mc, "Arp", &root);
        arp->setOwnerSynth (&root);
        root.getMidiProcessorChain()->getHandler()->add (arp, nullptr);
        arp->prepareToPlay (44100.0, blockSize);
    }

    // The argument order differs from the event's constructor: number and value come first,
    // channel later with a default. For a timer event the channel argument carries the timer slot,
    // which is how step() addresses the arpeggiator's own timer.
    static TovelEvent ev (ArpType type, int number, int value, int channel = 1, int timestamp = 0)
    {
        TovelEvent e (type, channel, number, value);
        e.setTimeStamp (timestamp);
        return e;
    }

    /** Runs one block and files its output; returns what passed (not ignored). */
    std::vector<TovelEvent> run (std::initializer_list<TovelEvent> events)
    {
        TovelEventBuffer b;

        for (const auto& e : events)
            b.insertSorted (e);

        // The lambda captures the local buffer by reference and the next line reads it, so this
        // relies on the worker having finished the block when run() returns.
        audio.run ([&] { root.getMidiProcessorChain()->processEventBuffer (b, blockSize); });
        return collect (b);
    }

    // Files only artificial note-ons, so the keys a test plays do not show up in notes, though
    // they are in the returned list if they pass. A note-off is matched by event id and not by
    // note number, which keeps overlapping notes of the same pitch apart.
    std::vector<TovelEvent> collect (const TovelEventBuffer& b)
    {
        std::vector<TovelEvent> passed;

        for (const auto& e : b)
        {
            if (e.isIgnored())
                continue;

            passed.push_back (e);

            if (e.isNoteOn() && e.isArtificial())
            {
                // Stores the index the new note is about to get, before it is added. An index
                // survives a reallocation of the vector, but not an erase or clear, so tests that
                // shorten notes must clear open too.
                open[e.getEventId()] = (int) notes.size();
                notes.push_back ({ now + e.getTimeStamp(), -1, e.getNoteNumber(), e.getChannel(), e.getVelocity(), e.getEventId() });
            }
            else if (e.isNoteOff() && open.count (e.getEventId()) != 0)
            {
                notes[(size_t) open[e.getEventId()]].off = now + e.getTimeStamp();
                open.erase (e.getEventId());
            }
        }

        // Moves on only after the whole block is filed, because timestamps count from the block's
        // start: in the third block now is 1024, so a timestamp of 8 is filed as sample 1032.
        now += blockSize;
        return passed;
    }

    // Does the same as run() for events a test gathers in a loop, where an initializer list cannot
    // be used.
    std::vector<TovelEvent> runBuffer (const TovelEventBuffer& events)
    {
        std::vector<TovelEvent> all (events.begin(), events.end());
        TovelEventBuffer b;

        for (const auto& e : all)
            b.insertSorted (e);

        audio.run ([&] { root.getMidiProcessorChain()->processEventBuffer (b, blockSize); });
        return collect (b);
    }

    /** An event the arpeggiator sees and lets pass, so handed-over controls take effect. */
    void settle() { run ({ ev (ArpType::Controller, 1, 0) }); }

    /** A step: the arpeggiator's timer event. */
    void step() { run ({ ev (ArpType::TimerEvent, 0, 0, arp->getTimerSlot(), 0) }); }

    // Lets delayed note-offs arrive: 200 blocks are 102400 samples, about 2.3 s. Empty blocks make
    // no steps, since only the MIDI chain is processed here and a step needs a timer event put in
    // by the test.
    void flush (int blocks = 200)
    {
        for (int i = 0; i < blocks; ++i)
            run ({});
    }

    // Each key gets a block of its own, so the first key has started the sequence before the
    // second is seen.
    void press (std::initializer_list<int> keys, int channel = 1)
    {
        for (int k : keys)
            run ({ ev (ArpType::NoteOn, k, 100, channel) });
    }

    // The index passed on is the component's position in the interface, not its place in the list
    // of parameter names: "Hold" is component 20 but parameter name 15.
    void set (const char* control, double value) { arp->setAttribute (arp->getScriptingContent()->indexOfComponent (juce::Identifier (control)), (float) value, juce::dontSendNotification); }

    ScriptingApi::Content::ScriptComponent* comp (const char* name) const { return arp->getScriptingContent()->getComponentWithName (name); }

    juce::String playedNotes() const
    {
        juce::StringArray s;

        for (const auto& n : notes)
            s.add (juce::String (n.note));

        return s.joinIntoString (" ");
    }

    // Counts generated notes whose note-off has not been collected yet. After a test clears open,
    // notes started before that are no longer counted.
    int numSounding() const { return (int) open.size(); }

    // In seconds, as the synth's timer holds it. It shows the length planned for the next step,
    // even though the tests send the timer events themselves.
    double timerInterval() const { return root.getTimerInterval (arp->getTimerSlot()); }

    // Members are built in this order and destroyed in reverse, so the controller outlives the
    // synth and the worker that hold a reference to it.
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    AudioWorker audio { mc };
    ArpUnderTest* arp = nullptr;
    std::vector<ArpNote> notes;
    // Maps the event id of a sounding note to its index in notes.
    std::map<int, int> open;
    int64_t now = 0;
};
} // namespace

//==============================================================================
TEST_F (ArpFixture, InterfaceTableParameterNamesAndLabels)
{
    using C = ScriptingApi::Content::ScriptComponent;
    auto* content = arp->getScriptingContent();
    EXPECT_EQ (content->getContentHeight(), 550);
    EXPECT_EQ (content->getContentWidth(), 800);

    struct Row
    {
        const char* name;
        const char* type;
        int x, y, width; // width -1: the type's default
        double value;    // NaN: not checked
    };

    // NaN can mark "not checked" because no control here is expected to hold it, while 0 and -1
    // could be real values. It must be tested with isnan, as NaN compares unequal even to itself.
    const double any = std::numeric_limits<double>::quiet_NaN();
    // The order matters as much as the contents: row i is compared with component i, and those
    // indexes are what set() passes on as attribute numbers. Both -1 and -2 as width skip the
    // width check; the -2 rows are labels, whose width follows another component.
    const Row rows[] = {
        { "BypassButton", "ScriptButton", 0, 10, 74, any },
        { "ResetButton", "ScriptButton", 74, 10, 64, 0 },
        { "NumStepSlider", "ScriptSlider", 10, 110, -1, 4 },
        { "StepReset", "ScriptSlider", 10, 170, -1, any },
        { "StepSkipSlider", "ScriptSlider", 10, 230, -1, 1 },
        { "SortKeysButton", "ScriptButton", 10, 300, -1, any },
        { "SpeedKnob", "ScriptSlider", 10, 340, -1, 11 },
        { "SequenceComboBox", "ScriptComboBox", 10, 410, -1, 1 },
        { "OctaveRange", "ScriptSlider", 10, 445, -1, 0 },
        { "Shuffle", "ScriptSlider", 150, 445, -1, any },
        { "CurrentValue", "ScriptSlider", 160, 400, 512, 0 },
        { "EnableTie", "ScriptButton", 0, 70, 85, 1 },
        { "packBg", "ScriptPanel", 150, 5, 532, any },
        { "SemiToneSliderPack", "ScriptSliderPack", 160, 30, 512, any },
        { "VelocitySliderPack", "ScriptSliderPack", 160, 160, 512, any },
        { "LengthSliderPack", "ScriptSliderPack", 160, 290, 512, any },
        { "ChannelSelector", "ScriptComboBox", 300, 460, -1, 1 },
        { "OutputChannelSelector", "ScriptComboBox", 300, 515, -1, 1 },
        { "MPEStartChannel", "ScriptComboBox", 450, 460, -1, 2 },
        { "MPEEndChannel", "ScriptComboBox", 450, 515, -1, 16 },
        { "Hold", "ScriptButton", 85, 70, 60, any },
        { "NoteLabel", "ScriptLabel", 160, 10, 512, any },
        { "VeloLabel", "ScriptLabel", 160, 140, 512, any },
        { "LengthLabel", "ScriptLabel", 160, 270, 512, any },
        { "MIDILabel1", "ScriptLabel", 300, 440, -2, any },
        { "MIDILabel2", "ScriptLabel", 300, 495, -2, any },
        { "MIDILabel3", "ScriptLabel", 450, 440, -2, any },
        { "MIDILabel4", "ScriptLabel", 450, 495, -2, any },
    };

    // An assertion that ends the test, so that a wrong count does not lead to a long list of
    // shifted rows below.
    ASSERT_EQ (content->getNumComponents(), 28);

    for (int i = 0; i < 28; ++i)
    {
        const auto& r = rows[i];
        auto* c = content->getComponentByIndex (i);
        ASSERT_NE (c, nullptr) << i;
        EXPECT_EQ (c->getName().toString(), r.name) << i;
        EXPECT_EQ (c->getObjectName().toString(), r.type) << r.name;
        EXPECT_EQ ((int) c->getScriptObjectPropertyAt (C::x), r.x) << r.name;
        EXPECT_EQ ((int) c->getScriptObjectPropertyAt (C::y), r.y) << r.name;

        if (r.width >= 0)
        {
            EXPECT_EQ (c->getWidth(), r.width) << r.name;
        }

        if (! std::isnan (r.value))
        {
            EXPECT_EQ ((double) c->getValue(), r.value) << r.name;
        }
    }

    // Labels: as wide as their targets, 20 high, 20 above, with the caption properties.
    const std::pair<const char*, const char*> labels[] = { { "NoteLabel", "SemiToneSliderPack" }, { "MIDILabel1", "ChannelSelector" }, { "MIDILabel4", "MPEEndChannel" } };

    for (const auto& [label, target] : labels)
    {
        auto* l = comp (label);
        EXPECT_EQ (l->getWidth(), comp (target)->getWidth()) << label;
        EXPECT_EQ (l->getHeight(), 20) << label;
        EXPECT_EQ (l->getPropertyValue ("alignment").toString(), "left");
        EXPECT_EQ (l->getPropertyValue ("fontName").toString(), "Oxygen");
        EXPECT_EQ (l->getPropertyValue ("fontStyle").toString(), "Bold");
        EXPECT_FALSE ((bool) l->getScriptObjectPropertyAt (C::saveInPreset));
        EXPECT_FALSE ((bool) l->getPropertyValue ("editable"));
    }

    EXPECT_EQ (comp ("NoteLabel")->getValue().toString(), "Note Numbers");
    EXPECT_EQ (comp ("MIDILabel3")->getValue().toString(), "MPE Start Channel");

    // Properties of the table beyond position.
    EXPECT_TRUE ((bool) comp ("ResetButton")->getPropertyValue ("isMomentary"));
    EXPECT_EQ (comp ("ResetButton")->getScriptObjectPropertyAt (C::tooltip).toString(), "Stops the current sequence if pressed");
    EXPECT_EQ ((int) comp ("NumStepSlider")->getScriptObjectPropertyAt (C::min), 1);
    EXPECT_EQ ((int) comp ("NumStepSlider")->getScriptObjectPropertyAt (C::max), 128);
    EXPECT_EQ ((int) comp ("StepSkipSlider")->getScriptObjectPropertyAt (C::min), -12);
    EXPECT_EQ ((int) comp ("OctaveRange")->getScriptObjectPropertyAt (C::min), -2);
    EXPECT_EQ ((int) comp ("OctaveRange")->getScriptObjectPropertyAt (C::max), 4);
    EXPECT_EQ (comp ("SpeedKnob")->getPropertyValue ("mode").toString(), "TempoSync");
    EXPECT_EQ (comp ("CurrentValue")->getHeight(), 16);
    EXPECT_FALSE ((bool) comp ("CurrentValue")->getScriptObjectPropertyAt (C::enabled));
    EXPECT_EQ (comp ("packBg")->getHeight(), 422);
    EXPECT_EQ (dynamic_cast<ScriptingApi::Content::ScriptComboBox*> (comp ("SequenceComboBox"))->getItemList().joinIntoString (","), "Up,Down,Up-Down,Down-Up,Random,Chords");
    auto* input = dynamic_cast<ScriptingApi::Content::ScriptComboBox*> (comp ("ChannelSelector"));
    EXPECT_EQ (input->getItemList().size(), 17);
    EXPECT_EQ (input->getItemList()[0], "All Channels");
    // Combo box values count from 1, so the highest value equals the number of items: "All
    // Channels" is 1 and channel n is n + 1, up to 17 for channel 16.
    EXPECT_EQ ((int) input->getScriptObjectPropertyAt (C::max), 17);
    EXPECT_EQ (dynamic_cast<ScriptingApi::Content::ScriptComboBox*> (comp ("MPEEndChannel"))->getItemList().size(), 16);

    // The packs: data objects by index, sizes, values and ranges.
    EXPECT_EQ (arp->getSliderPackData (1)->getValue (3), 127.0f);
    EXPECT_EQ (arp->getSliderPackData (2)->getValue (0), 75.0f);
    EXPECT_EQ (arp->getSliderPackData (0)->getValue (0), 0.0f);
    // There are three packs, and an index past them is expected to give the first one instead of
    // null.
    EXPECT_EQ (arp->getSliderPackData (7), arp->getSliderPackData (0));
    EXPECT_EQ (arp->getSliderPackData (2)->getNumSliders(), 4);
    EXPECT_EQ (arp->getSliderPackData (0)->getMinimum(), -24.0);
    EXPECT_EQ (arp->getSliderPackData (1)->getDefaultValue(), 127.0);
    EXPECT_EQ ((int) comp ("LengthSliderPack")->getPropertyValue ("sliderAmount"), 4);

    // Only 16 of the 28 components have a name in this list; labels, packs and the background
    // panel are among those without one.
    const char* names[] = { "Bypass", "Reset", "NumSteps", "StepReset", "Stride", "SortKeys", "Tempo", "Direction", "OctaveRange", "Shuffle", "CurrentStep", "EnableTieNotes", "InputChannel", "OutputChannel", "MPEStartChannel", "Hold" };
    ASSERT_EQ (arp->parameterIds().size(), 16);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (arp->parameterIds()[i].toString(), names[i]);
}

// The step count is limited to 1..128 and must reach all three packs, their "sliderAmount"
// property and the maximum of the step display together. The channel range is checked through
// isChannelRejected, with MPE switched on first.
TEST_F (ArpFixture, StepCountAndMpeRangeControls)
{
    struct Case
    {
        double value;
        int sliders;
    };

    for (const auto& c : { Case { 0, 1 }, Case { 200, 128 }, Case { 7, 7 } })
    {
        set ("NumStepSlider", c.value);

        for (int p = 0; p < 3; ++p)
            EXPECT_EQ (arp->getSliderPackData (p)->getNumSliders(), c.sliders) << c.value;

        EXPECT_EQ ((int) comp ("SemiToneSliderPack")->getPropertyValue ("sliderAmount"), c.sliders);
        EXPECT_EQ ((int) comp ("CurrentValue")->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::max), c.sliders);
    }

    mc.getMidiControlAutomationHandler().getMPEData().setEnabled (true);
    // Here the value is the channel itself, with no offset as in the input selector: 4 and 6 let
    // channels 4 to 6 in, so 3 and 7 are turned away.
    set ("MPEStartChannel", 4);
    set ("MPEEndChannel", 6);
    EXPECT_TRUE (arp->isChannelRejected (3));
    EXPECT_FALSE (arp->isChannelRejected (1)) << "the master channel";
    EXPECT_FALSE (arp->isChannelRejected (5));
    EXPECT_TRUE (arp->isChannelRejected (7));
    set ("MPEEndChannel", 1);
    EXPECT_FALSE (arp->isChannelRejected (2)) << "\"Inactive\" gives 2..16";
    EXPECT_FALSE (arp->isChannelRejected (16));
    mc.getMidiControlAutomationHandler().getMPEData().setEnabled (false);
}

// The first note comes from the key press and the others from timer events. With "down" and keys
// 60, 62, 64 the first note is therefore 60, as no other key is held yet, and only then does 64 62
// 60 follow. Up-down does not repeat its end notes: 60 62 64 62 60.
TEST_F (ArpFixture, SequencesOfDirectionsAndOctaves)
{
    struct Case
    {
        const char* what;
        int direction, octave;
        std::vector<int> keys;
        int steps; // the first runs at the first key, with only that key held
        const char* expected;
    };

    const Case cases[] = {
        { "octave range -2", 1, -2, { 60, 64 }, 6, "60 64 48 52 36 40" },
        { "up-down, three keys", 3, 0, { 60, 62, 64 }, 7, "60 62 64 62 60 62 64" },
        { "up-down, one key", 3, 0, { 60 }, 4, "60 60 60 60" },
        { "down", 2, 0, { 60, 62, 64 }, 4, "60 64 62 60" },
    };

    for (const auto& c : cases)
    {
        // The reset only waits until settle() sends an event. The flush after it collects what is
        // left of the previous case, and notes and open are then emptied together so that no
        // stored index points at a removed note.
        set ("ResetButton", 1);
        set ("SequenceComboBox", c.direction);
        set ("OctaveRange", c.octave);
        settle();
        flush (100);
        notes.clear();
        open.clear();

        TovelEventBuffer b;

        // The loop index doubles as timestamp, so all keys arrive in one block, yet in the order
        // listed.
        for (size_t i = 0; i < c.keys.size(); ++i)
            b.insertSorted (ev (ArpType::NoteOn, c.keys[i], 100, 1, (int) i));

        runBuffer (b);
        run ({ ev (ArpType::NoteOn, c.keys[0], 100, 2, 0) }); // held already (on any channel): no key, no step

        // Starts at 1 because the first key press has already played one of the steps.
        for (int i = 1; i < c.steps; ++i)
            step();

        EXPECT_EQ (playedNotes(), c.expected) << c.what;
    }
}

TEST_F (ArpFixture, StepLengthShuffleRestsTiesAndNoteLengths)
{
    // The fastest division at 300 bpm is far below 40 ms.
    arp->tempo = 300.0;
    set ("SpeedKnob", 18);
    press ({ 60 });
    EXPECT_NEAR (timerInterval(), 0.04, 1e-6);
    set ("ResetButton", 1);
    settle();

    arp->tempo = 120.0;
    set ("SpeedKnob", TempoSyncTable::quarterIndex);
    // Full shuffle moves half a step from every second step to the one before it: 0.5 s becomes
    // 0.75 s and then 0.25 s. The pair still lasts 1 s, so the beat does not drift.
    set ("Shuffle", 1.0);
    press ({ 60 });
    EXPECT_NEAR (timerInterval(), 0.75, 1e-6) << "1.5 quarters at 120 bpm";
    step();
    EXPECT_NEAR (timerInterval(), 0.25, 1e-6);
    step();
    EXPECT_NEAR (timerInterval(), 0.75, 1e-6);
    set ("ResetButton", 1);
    set ("Shuffle", 0.0);
    settle();
    flush (100);
    notes.clear();
    open.clear();

    // Lengths 1, 100, 50, 0: the first step (one key held) is shorter than the minimum, the
    // second is tied to a sounding step, the fourth is a rest.
    auto* lengths = arp->getSliderPackData (2);
    lengths->setValue (0, 1.0f);
    lengths->setValue (1, 100.0f);
    lengths->setValue (2, 50.0f);
    lengths->setValue (3, 0.0f);
    run ({ ev (ArpType::NoteOn, 60, 100, 1, 0), ev (ArpType::NoteOn, 64, 100, 1, 1) });
    // These timer events are only one block (512 samples) apart. The expected lengths still hold
    // because a note's length comes from the planned step interval, not from the distance between
    // the events.
    step();
    step();
    step();
    flush (100);

    // The chain puts events on its 8-sample raster.
    const int quarter = 22050, raster = 8;
    ASSERT_EQ (notes.size(), 3u) << "the step of length 0 is silent: " << playedNotes();
    EXPECT_NEAR (notes[0].off - notes[0].on, 551, raster) << "never shorter than sample rate / 80";
    EXPECT_NEAR (notes[1].off - notes[1].on, quarter + 551, raster) << "a tie lengthens the note by sample rate / 80";
    EXPECT_NEAR (notes[2].off - notes[2].on, quarter / 2, raster);
    EXPECT_EQ (playedNotes(), "60 64 60");

    for (const auto& n : notes)
        EXPECT_GT (n.id, 0);
}

// Time is moved by hand. The second key comes 10 ms after the first and joins the chord at once;
// the third comes 50 ms after the first and 40 ms after the second, so it is too late by either
// measure and sounds with the next step.
TEST_F (ArpFixture, ChordsJoinWithinTwentyMilliseconds)
{
    set ("SequenceComboBox", 6);
    arp->uptime = 10.0;
    run ({ ev (ArpType::NoteOn, 60, 100) });
    arp->uptime = 10.01;
    run ({ ev (ArpType::NoteOn, 64, 100) });
    EXPECT_EQ (playedNotes(), "60 64") << "the second key joins at once";
    arp->uptime = 10.05;
    run ({ ev (ArpType::NoteOn, 67, 100) });
    EXPECT_EQ (playedNotes(), "60 64") << "a later key waits for the next step";
    step();
    EXPECT_EQ (playedNotes(), "60 64 60 64 67");
}

// With three keys there is always another one to choose, so two equal notes in a row count as a
// failure. The key on channel 2 has a number that is already held and must not make 64 a separate
// fourth key.
TEST_F (ArpFixture, RandomNeverRepeatsWithThreeKeysAndHeldNumbersAddNoKey)
{
    set ("SequenceComboBox", 5);
    run ({ ev (ArpType::NoteOn, 60, 100, 1, 0), ev (ArpType::NoteOn, 64, 100, 1, 1), ev (ArpType::NoteOn, 67, 100, 1, 2) });
    run ({ ev (ArpType::NoteOn, 64, 100, 2, 0) }); // the same number on another channel

    int repeats = 0;
    std::map<int, int> seen;

    for (int i = 0; i < 10000; ++i)
    {
        const auto before = notes.size();
        step();
        // Exactly one note per step also makes the comparison below meaningful, since the last two
        // entries are then two neighbouring steps.
        ASSERT_EQ (notes.size(), before + 1);

        if (before > 0 && notes[before].note == notes[before - 1].note)
            ++repeats;

        seen[notes.back().note]++;

        if (notes.size() > 64)
        {
            // Keeps the latest note so that the next step still has a predecessor to be compared
            // with. The indexes in open no longer fit after the erase, so they are dropped as
            // well.
            notes.erase (notes.begin(), notes.end() - 1);
            open.clear();
        }
    }

    EXPECT_EQ (repeats, 0);
    EXPECT_EQ (seen.size(), 3u) << "a held number adds no fourth key";
}

// Selector values are one above the channel, as item 1 stands for all channels or for using the
// input channel. The first half plays an accepted and a rejected key in one block: the accepted
// one is replaced by the arpeggiator's note, while the rejected one goes through with channel,
// number and velocity intact.
TEST_F (ArpFixture, InputAndOutputChannels)
{
    // Input channel 3, output "Use input channel".
    set ("ChannelSelector", 4);
    auto passed = run ({ ev (ArpType::NoteOn, 60, 100, 3, 0), ev (ArpType::NoteOn, 72, 90, 2, 4) });
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].channel, 3);
    EXPECT_EQ (notes[0].note, 60);

    int passedOriginals = 0;

    for (const auto& e : passed)
    {
        EXPECT_FALSE (e.isNoteOn() && ! e.isArtificial() && e.getChannel() == 3) << "consumed";

        if (e.isNoteOn() && ! e.isArtificial())
        {
            EXPECT_EQ (e.getChannel(), 2);
            EXPECT_EQ (e.getNoteNumber(), 72);
            EXPECT_EQ (e.getVelocity(), 90);
            ++passedOriginals;
        }
    }

    EXPECT_EQ (passedOriginals, 1) << "a rejected channel passes unchanged";
    // Two more steps show that the rejected 72 was not merely passed on but also kept out of the
    // key list; otherwise it would turn up here.
    step();
    step();
    EXPECT_EQ (playedNotes(), "60 60 60") << "channel 2's key stays out of the sequence";

    // All channels in, channel 5 out.
    set ("ResetButton", 1);
    settle();
    set ("ChannelSelector", 1);
    // 6 selects channel 5. In contrast to the first half, the generated note now leaves on another
    // channel than the key that was played, and the original note-on is expected to stay audible
    // beside it.
    set ("OutputChannelSelector", 6);
    notes.clear();
    open.clear();
    passed = run ({ ev (ArpType::NoteOn, 62, 100, 2, 0) });
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].channel, 5);
    EXPECT_TRUE (std::any_of (passed.begin(), passed.end(), [] (const TovelEvent& e) { return e.isNoteOn() && ! e.isArtificial() && e.getChannel() == 2; })) << "the played note passes";
}

TEST_F (ArpFixture, MpeNotesCarryTheirChannelsExpression)
{
    mc.getMidiControlAutomationHandler().getMPEData().setEnabled (true);
    // The expression follows the key by a few samples, so the first note starts without it. Only
    // the step in the next block can show that the values were remembered for channel 3 and sent
    // again with the new note.
    run ({ ev (ArpType::NoteOn, 60, 100, 3, 0), ev (ArpType::Controller, 74, 99, 3, 2), ev (ArpType::PitchBend, 5, 70, 3, 3), ev (ArpType::Aftertouch, 33, 0, 3, 4) });
    auto passed = run ({ ev (ArpType::TimerEvent, 0, 0, arp->getTimerSlot(), 40) });

    std::vector<TovelEvent> followers;

    // Leaves just the events the arpeggiator made to accompany its note. Their order is part of
    // the check: controller, pitch bend, aftertouch.
    for (const auto& e : passed)
        if (e.isArtificial() && ! e.isNoteOn() && ! e.isNoteOff())
            followers.push_back (e);

    ASSERT_EQ (followers.size(), 3u);

    for (const auto& e : followers)
    {
        EXPECT_EQ (e.getChannel(), 3);
        EXPECT_EQ (e.getTimeStamp(), 40) << "at the processed event's timestamp";
    }

    EXPECT_EQ (followers[0].getControllerNumber(), 74);
    EXPECT_EQ (followers[0].getControllerValue(), 99);
    EXPECT_TRUE (followers[1].isPitchWheel());
    // Pitch bend has 14 bits, with the low seven in the number and the high seven in the value: 70
    // * 128 + 5 = 8965.
    EXPECT_EQ (followers[1].getValue() * 128 + followers[1].getNumber(), 70 * 128 + 5);
    EXPECT_TRUE (followers[2].isAftertouch());
    EXPECT_EQ (followers[2].getNumber(), 33);
    EXPECT_EQ (notes.back().channel, 3) << "MPE plays on the note's own channel";
    mc.getMidiControlAutomationHandler().getMPEData().setEnabled (false);
}

// Three ways to stop a sequence must have the same outcome: the note-offs come out at once instead
// of at their planned time, the display returns to 0 and the timer slot is given up.
TEST_F (ArpFixture, ResetBypassAndTheLastReleaseEndEverySoundingNote)
{
    struct Case
    {
        const char* what;
        std::function<void (ArpFixture&)> end;
    };

    const Case cases[] = {
        { "reset", [] (ArpFixture& f) { f.set ("ResetButton", 1); f.settle(); } },
        { "bypass", [] (ArpFixture& f) { f.set ("BypassButton", 1); f.settle(); f.set ("BypassButton", 0); } },
        { "last key released", [] (ArpFixture& f) { f.run ({ ev (ArpType::NoteOff, 60, 0), ev (ArpType::NoteOff, 64, 0, 1, 1) }); } },
    };

    for (const auto& c : cases)
    {
        run ({ ev (ArpType::NoteOn, 60, 100, 1, 0), ev (ArpType::NoteOn, 64, 100, 1, 1) });
        step();
        ASSERT_GT (numSounding(), 0) << c.what;
        // The display counts from 1 while a sequence runs, which leaves 0 free to mean that
        // nothing plays.
        EXPECT_EQ ((int) comp ("CurrentValue")->getValue(), 2) << "the second step shows";
        c.end (*this);
        EXPECT_EQ (numSounding(), 0) << c.what;
        EXPECT_EQ ((int) comp ("CurrentValue")->getValue(), 0) << c.what;
        EXPECT_EQ (arp->getTimerSlot(), -1) << c.what << ": the timer stopped";
        flush (60);
        open.clear();
    }
}

// Reads at the edges: with four sliders, index 3 is the last and index 4 gives 0, as does a
// component that is no slider pack. An empty length pack makes the following step a rest, because
// a missing length reads as 0.
TEST_F (ArpFixture, AuxiliaryOperations)
{
    EXPECT_EQ (Arpeggiator::getSliderPackValue (comp ("VelocitySliderPack"), 3), 127.0f);
    EXPECT_EQ (Arpeggiator::getSliderPackValue (comp ("VelocitySliderPack"), 4), 0.0f) << "past the last slider";
    EXPECT_EQ (Arpeggiator::getSliderPackValue (comp ("Shuffle"), 0), 0.0f);

    arp->getSliderPackData (2)->setNumSliders (0);
    EXPECT_TRUE (arp->isFollowingStepRest()) << "no sliders: step 0, which holds nothing";
    arp->getSliderPackData (2)->setNumSliders (4);
    EXPECT_FALSE (arp->isFollowingStepRest());
}

TEST_F (ArpFixture, BadInput)
{
    // A division the tempo table does not know plays quarters; tempo 0 counts as 120.
    arp->tempo = 0.0;
    set ("SpeedKnob", 25);
    press ({ 60 });
    EXPECT_NEAR (timerInterval(), 0.5, 1e-6);
    set ("ResetButton", 1);
    settle();

    // A host tempo so small that a step would last for ever: the synth's timer would turn the
    // infinite (or astronomically long) interval into sample offsets it cannot hold.
    for (double tempo : { 1e-300, 1e-30, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e308 })
    {
        arp->tempo = tempo;
        press ({ 60 });
        EXPECT_TRUE (std::isfinite (timerInterval())) << tempo;
        EXPECT_LE (timerInterval(), 3600.0) << tempo;
        EXPECT_GE (timerInterval(), 0.04) << tempo;
        set ("ResetButton", 1);
        settle();
    }

    // A restored state with NaN and out-of-range values.
    auto state = arp->exportAsValueTree();
    auto contentTree = state.getChildWithName ("Content");

    // A ValueTree is a handle to shared data, so setting a property on the loop's copy changes the
    // state that is restored below.
    for (auto child : contentTree)
    {
        const auto id = child.getProperty ("id").toString();

        if (id == "OctaveRange")
            child.setProperty ("value", 99.0, nullptr);
        else if (id == "NumStepSlider")
            child.setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
        else if (id == "SequenceComboBox")
            child.setProperty ("value", -3.0, nullptr);
    }

    arp->restoreFromValueTree (state);
    // The restored values must obey the same limits as values set by hand: 99 becomes 4, the
    // highest octave range, and -3 becomes 1, the first combo box item. For NaN only a finite step
    // count of at least 1 is required.
    EXPECT_EQ ((double) comp ("OctaveRange")->getValue(), 4.0);
    EXPECT_TRUE (std::isfinite ((double) comp ("NumStepSlider")->getValue()));
    EXPECT_GE ((double) comp ("NumStepSlider")->getValue(), 1.0);
    EXPECT_EQ ((double) comp ("SequenceComboBox")->getValue(), 1.0);
    EXPECT_GE (arp->getSliderPackData (0)->getNumSliders(), 1);

    // The loop above left an extreme tempo behind and the division was unknown, so both are put
    // back before notes are played.
    arp->tempo = 120.0;
    set ("SpeedKnob", TempoSyncTable::quarterIndex);
    notes.clear();
    open.clear();
    press ({ 60 });
    step();
    // With one key and the direction Up, the second step is the same key an octave higher: 60 + 12
    // = 72.
    EXPECT_EQ (playedNotes(), "60 72") << "octave range held at 4";
}

// The steps a user edited come back with the state; a damaged pack text changes nothing it
// cannot hold.
TEST_F (ArpFixture, SliderPackValuesSurviveAStateRoundTrip)
{
    // Builds pack text from the raw bytes of the floats, which lets a test store values that a
    // pack would not accept through its own setter, such as NaN.
    auto floats = [] (std::vector<float> values) {
        juce::MemoryBlock block (values.data(), values.size() * sizeof (float));
        return block.toBase64Encoding();
    };

    // Starts from the arpeggiator's present state and replaces only one pack's text and the step
    // count. Everything else, such as the other packs, carries over from whatever was restored
    // before.
    auto stateWith = [&] (const char* packId, const juce::String& text, double numSteps) {
        auto state = arp->exportAsValueTree();

        for (auto child : state.getChildWithName ("Content"))
        {
            if (child.getProperty ("id").toString() == packId)
                child.setProperty ("data", text, nullptr);
            else if (child.getProperty ("id").toString() == "NumStepSlider")
                child.setProperty ("value", numSteps, nullptr);
        }

        return state;
    };

    // Six steps differ from the default of four, so restoring has to bring back the packs' size as
    // well as their values.
    set ("NumStepSlider", 6);

    for (int i = 0; i < 6; ++i)
    {
        arp->getSliderPackData (0)->setValue (i, (float) (i - 3), juce::dontSendNotification);
        arp->getSliderPackData (1)->setValue (i, (float) (100 + i), juce::dontSendNotification);
        arp->getSliderPackData (2)->setValue (i, (float) (10 * i), juce::dontSendNotification);
    }

    const auto saved = arp->exportAsValueTree();
    // Shrinking to four steps drops the last two sliders, and slider 0 of the velocity pack is
    // overwritten. The restore therefore has something to undo in both respects.
    set ("NumStepSlider", 4);
    arp->getSliderPackData (1)->setValue (0, 5.0f, juce::dontSendNotification);
    arp->restoreFromValueTree (saved);

    ASSERT_EQ (arp->getSliderPackData (1)->getNumSliders(), 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (arp->getSliderPackData (0)->getValue (i), (float) (i - 3)) << i;
        EXPECT_EQ (arp->getSliderPackData (1)->getValue (i), (float) (100 + i)) << i;
        EXPECT_EQ (arp->getSliderPackData (2)->getValue (i), (float) (10 * i)) << i;
    }

    // A session saved by an earlier version holds the packs' text as "value".
    auto earlier = saved.createCopy();

    for (auto child : earlier.getChildWithName ("Content"))
    {
        if (child.hasProperty ("data"))
        {
            child.setProperty ("value", child.getProperty ("data"), nullptr);
            child.removeProperty ("data", nullptr);
        }
    }

    // Spoils one slider first. Were the text under "value" not read, this slider would still hold
    // 5 instead of 102.
    arp->getSliderPackData (1)->setValue (2, 5.0f, juce::dontSendNotification);
    arp->restoreFromValueTree (earlier);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (arp->getSliderPackData (1)->getValue (i), (float) (100 + i)) << "earlier session, " << i;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    juce::MemoryBlock hugeBlock;
    // One slider more than the limit, zero-filled. If this text were taken, the pack would hold
    // zeros raised to its minimum, not the default of 127.
    hugeBlock.setSize ((size_t) (SliderPackData::maxNumSliders + 1) * sizeof (float), true);

    struct Case
    {
        const char* what;
        juce::String text;
        double numSteps;
        std::vector<float> expected; // the velocity pack afterwards
    };

    // Each list of expected values is as long as its step count, which is also how the pack's size
    // is checked. The cases run in this order on one arpeggiator: after the clamped values 1, 127,
    // 1, 64, an ignored text must give the defaults again, not those leftovers.
    const std::vector<Case> cases {
        { "shorter than the step count: the rest gets the default", floats ({ 90.0f, 91.0f }), 4, { 90.0f, 91.0f, 127.0f, 127.0f } },
        { "longer than the step count: cut to it", floats ({ 80.0f, 81.0f, 82.0f, 83.0f, 84.0f, 85.0f }), 3, { 80.0f, 81.0f, 82.0f } },
        { "NaN, huge and negative values clamped to the range", floats ({ nan, 1e30f, -5.0f, 64.0f }), 4, { 1.0f, 127.0f, 1.0f, 64.0f } },
        { "more sliders than a pack may hold: ignored", hugeBlock.toBase64Encoding(), 4, { 127.0f, 127.0f, 127.0f, 127.0f } },
        { "not Base64: ignored", "12.#%!", 4, { 127.0f, 127.0f, 127.0f, 127.0f } },
    };

    for (const auto& c : cases)
    {
        arp->restoreFromValueTree (stateWith ("VelocitySliderPack", c.text, c.numSteps));
        auto* velocities = arp->getSliderPackData (1);
        ASSERT_EQ (velocities->getNumSliders(), (int) c.expected.size()) << c.what;

        for (int i = 0; i < (int) c.expected.size(); ++i)
            EXPECT_EQ (velocities->getValue (i), c.expected[(size_t) i]) << c.what << ", slider " << i;
    }

    // Restored extremes in the semitone pack play nothing out of range, and nothing crashes.
    arp->restoreFromValueTree (stateWith ("SemiToneSliderPack", floats ({ 1e30f, -1e30f, nan, 0.0f }), 4));
    EXPECT_EQ (arp->getSliderPackData (0)->getValue (0), 24.0f);
    EXPECT_EQ (arp->getSliderPackData (0)->getValue (1), -24.0f);
    notes.clear();
    press ({ 60 });

    for (int i = 0; i < 3; ++i)
        step();

    // The key press is step 0 and silent, so the three timer steps give the three notes. Step 1
    // has its -1e30 limited to -24 and plays 60 - 24 = 36; the NaN of step 2 shifts by nothing,
    // and step 3 holds 0.
    EXPECT_EQ (playedNotes(), "36 60 60") << "step 0 rests (its restored length is 0)";
}

TEST_F (ArpFixture, TenThousandStepsWithEightKeysAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // Eight keys over five octaves give 40 different notes, the highest being 72 + 48 = 120, still
    // within the MIDI range. This makes the sequence long enough to use the key lists well beyond
    // a simple case.
    set ("OctaveRange", 4);
    set ("SequenceComboBox", 3);
    run ({ ev (ArpType::NoteOn, 60, 100, 1, 0), ev (ArpType::NoteOn, 62, 100, 1, 1), ev (ArpType::NoteOn, 64, 100, 1, 2), ev (ArpType::NoteOn, 65, 100, 1, 3), ev (ArpType::NoteOn, 67, 100, 1, 4), ev (ArpType::NoteOn, 69, 100, 1, 5), ev (ArpType::NoteOn, 71, 100, 1, 6), ev (ArpType::NoteOn, 72, 100, 1, 7) });
    step(); // warm-up

    int64_t allocations = 0;

    for (int i = 0; i < 10000; ++i)
    {
        // The buffer is filled before the guard exists and run() is not used, because collecting
        // notes grows vectors and a map. The guard lives inside the lambda, so it covers just the
        // processing on the audio thread.
        TovelEventBuffer b;
        b.insertSorted (ev (ArpType::TimerEvent, 0, 0, arp->getTimerSlot(), 0));

        audio.run ([&] {
            AllocationGuard guard;
            root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
            allocations += guard.getNumAllocations();
        });
    }

    EXPECT_EQ (allocations, 0);
}

// Controls that empty the key lists or stop the sequence change on another thread while the
// audio thread steps through them: they are handed over and applied between events. Meant for
// the ThreadSanitizer build; elsewhere it checks every note still ends.
TEST_F (ArpFixture, ListChangingControlsDuringPlayback)
{
    // Off the audio thread a reset only waits: the sequence stops at the audio thread's next event.
    press ({ 60, 64 });
    const int slot = arp->getTimerSlot();
    ASSERT_GE (slot, 0);
    // Uses a separate thread, joined at once, so the call has surely returned before the slot is
    // compared. The unchanged slot shows that the control was only noted down there.
    std::thread ([&] { set ("ResetButton", 1); }).join();
    EXPECT_EQ (arp->getTimerSlot(), slot) << "nothing changed on the control thread";
    settle();
    EXPECT_EQ (arp->getTimerSlot(), -1);
    EXPECT_EQ (numSounding(), 0);

    std::atomic<bool> running { true };

    std::thread controls ([&] {
        for (int i = 0; running.load(); ++i)
        {
            // The controls change with different periods, such as 2 rounds for reset, 4 for hold
            // and 10 for bypass, so that many combinations meet the playing notes.
            set ("ResetButton", (double) (i % 2));
            set ("Hold", (double) ((i / 2) % 2));
            set ("ChannelSelector", (double) (1 + i % 3));
            set ("OutputChannelSelector", (double) (1 + i % 2));
            set ("NumStepSlider", (double) (1 + i % 8));
            set ("SequenceComboBox", (double) (1 + i % 6));
            set ("BypassButton", (double) ((i / 5) % 2));
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 400; ++i)
    {
        // The note-off releases the key pressed two blocks earlier, on the same channel: (i + 3) %
        // 5 equals (i - 2) % 5. Key 70 is pressed in each round and not released at all, so only
        // the final reset can end its sequence.
        run ({ ev (ArpType::NoteOn, 60 + i % 5, 100, 1 + i % 2, 0), ev (ArpType::NoteOn, 70, 100, 1, 8), ev (ArpType::NoteOff, 60 + (i + 3) % 5, 0, 1 + i % 2, 16) });

        // Asked anew in each round, because a handed-over reset or bypass may have stopped the
        // timer, and -1 is no slot an event could be sent to.
        if (arp->getTimerSlot() >= 0)
            step();
    }

    running.store (false);
    // Once the other thread has ended, the values set below are the last ones and cannot be
    // overwritten.
    controls.join();
    set ("BypassButton", 0);
    set ("Hold", 0);
    set ("ResetButton", 1);
    flush (120);
    EXPECT_EQ (numSounding(), 0);
}

// As in a host: the message loop runs (async pack updates, the step display) and saves the state
// while a scripting thread and the message thread both change list-changing controls and the MPE
// mode during playback on the audio thread. Meant for the ThreadSanitizer build.
TEST_F (ArpFixture, ControlsFromMessageAndScriptingThreadsWithARunningMessageLoop)
{
    ASSERT_TRUE (isMessageThread());
    auto& mpe = mc.getMidiControlAutomationHandler().getMPEData();
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // While this thread plays, it alone touches notes, open and now through run() and step(). The
    // loop on the message thread must stay away from them until the join.
    std::thread player ([&] {
        for (int i = 0; i < 300; ++i)
        {
            // Includes input that does not pair up: a note-on with velocity 0, which MIDI treats
            // as a release, a note-off for a key pressed five blocks earlier but on another
            // channel, and one for key 90, which was not pressed.
            run ({ ev (ArpType::NoteOn, 60 + i % 7, 100, 1 + i % 3, 0), ev (ArpType::NoteOn, 60 + (i * 5) % 12, 0, 1, 4), ev (ArpType::NoteOff, 60 + (i + 2) % 7, 0, 1 + i % 3, 9), ev (ArpType::NoteOff, 90, 0, 2, 12) });

            if (arp->getTimerSlot() >= 0)
                step();

            ++blocks;
        }

        running.store (false);
    });

    std::thread scripting ([&] {
        for (int i = 0; running.load(); ++i)
        {
            set ("Hold", (double) ((i / 3) % 2));
            set ("ChannelSelector", (double) (1 + i % 4));
            set ("OutputChannelSelector", (double) (1 + i % 3));
            set ("SequenceComboBox", (double) (1 + i % 6));
            set ("NumStepSlider", (double) (1 + i % 16));
            set ("MPEStartChannel", (double) (1 + i % 4));
            std::this_thread::yield();
        }
    });

    for (int i = 0; running.load(); ++i)
    {
        set ("ResetButton", (double) (i % 2));
        set ("BypassButton", (double) ((i / 7) % 2));
        set ("NumStepSlider", (double) (1 + i % 9));
        set ("MPEEndChannel", (double) (1 + i % 16));

        // Switches the MPE mode only in every eleventh round, alternating between off and on (off
        // at 0, on at 11, off at 22), so each mode lasts for a while.
        if (i % 11 == 0)
            mpe.setEnabled ((i / 11) % 2 == 1);

        // Saving reads the controls and packs while the other threads are changing them, as a host
        // may do at any time during playback.
        const auto state = arp->exportAsValueTree();
        EXPECT_TRUE (state.getChildWithName ("Content").isValid());
        EXPECT_GE (arp->getDisplayedStep(), 0);
        pumpFor (1);
    }

    player.join();
    scripting.join();
    // Read after the join, this confirms that the player got through all its rounds and the loops
    // did not end early.
    EXPECT_EQ (blocks.load(), 300);

    mpe.setEnabled (false);
    set ("BypassButton", 0);
    set ("Hold", 0);
    set ("ResetButton", 1);
    flush (120);
    pumpFor (5);
    EXPECT_EQ (numSounding(), 0);
}

// The handed-over actions (reset, bypass, hold release, step count, direction, channels, MPE
// mode) run on the audio thread: applying them allocates nothing and waits for no lock, while
// the message loop runs.
TEST_F (ArpFixture, HandedOverActionsAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    auto& mpe = mc.getMidiControlAutomationHandler().getMPEData();
    set ("OctaveRange", 4);
    press ({ 60, 62, 64 });

    // Warm-up: the step display's first update request from the audio thread sets up that
    // thread's entry in the lock-free update queue once (a delivery in between makes the next
    // step request again).
    step();
    pumpFor (80);
    step();

    std::atomic<bool> running { true };
    // Atomic because the audio worker adds to them while other threads run; they are compared only
    // after the player has been joined.
    std::atomic<int64_t> allocations { 0 }, lockWaits { 0 };

    std::thread player ([&] {
        for (int i = 0; i < 2000; ++i)
        {
            TovelEventBuffer b;
            b.insertSorted (ev (ArpType::NoteOn, 60 + i % 9, 100, 1 + i % 2, 0));
            b.insertSorted (ev (ArpType::NoteOff, 60 + (i + 4) % 9, 0, 1 + i % 2, 7));

            // The timer event sits between the note-on at 0 and the note-off at 7, so a block can
            // hold a key press, a step and a release, and waiting control changes may be applied
            // around any of them.
            if (arp->getTimerSlot() >= 0)
                b.insertSorted (ev (ArpType::TimerEvent, 0, 0, arp->getTimerSlot(), 3));

            audio.run ([&] {
                AllocationGuard guard;
                root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
                allocations += guard.getNumAllocations();
                lockWaits += guard.getNumLockWaits();
            });
        }

        running.store (false);
    });

    // Runs on the message thread until the player is done. Pumping the loop in each round lets the
    // updates requested from the audio thread be delivered, so new requests keep being made while
    // the guard counts.
    for (int i = 0; running.load(); ++i)
    {
        set ("ResetButton", (double) (i % 2));
        set ("BypassButton", (double) ((i / 5) % 2));
        set ("Hold", (double) ((i / 3) % 2));
        set ("NumStepSlider", (double) (1 + i % 12));
        set ("SequenceComboBox", (double) (1 + i % 6));
        set ("ChannelSelector", (double) (1 + i % 3));
        set ("OutputChannelSelector", (double) (1 + i % 3));

        if (i % 13 == 0)
            mpe.setEnabled ((i / 13) % 2 == 1);

        pumpFor (1);
    }

    player.join();
    mpe.setEnabled (false);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (lockWaits.load(), 0);
}
