#include "AudioWorker.h"
#include "ProbedScriptProcessor.h"
#include "core/factories/MidiProcessorFactoryType.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/hardcoded/Arpeggiator.h"
#include "scripting/hardcoded/CCSwapper.h"
#include "scripting/hardcoded/CCToNoteProcessor.h"
#include "scripting/hardcoded/ChannelFilterScriptProcessor.h"
#include "scripting/hardcoded/ChannelSetterScriptProcessor.h"
#include "scripting/hardcoded/LegatoProcessor.h"
#include "scripting/hardcoded/MuteAllScriptProcessor.h"
#include "scripting/hardcoded/ReleaseTriggerScriptProcessor.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "tv_modules/midi/Transposer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <map>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using Type = TovelEvent::Type;

TovelEvent hcEvent (Type type, int number, int value, int channel = 1, int timestamp = 0)
{
    TovelEvent e (type, channel, number, value);
    e.setTimeStamp (timestamp);
    return e;
}

/** The notes the voices would play: note-ons that are not ignored start one under their id,
    note-offs that are not ignored end the one of their id. */
struct HcVoices
{
    void apply (const TovelEventBuffer& b)
    {
        for (const auto& e : b)
        {
            if (e.isIgnored())
                continue;

            if (e.isNoteOn())
                sounding[e.getEventId()] = { e.getNoteNumber(), e.getVelocity() };
            else if (e.isNoteOff())
                sounding.erase (e.getEventId());
        }
    }

    juce::String text() const
    {
        juce::StringArray s;

        for (const auto& [id, note] : sounding)
            s.add (juce::String (note.first) + "/" + juce::String (note.second));

        return s.joinIntoString (" ");
    }

    std::map<int, std::pair<int, int>> sounding;
};

/** What passes on, as "type number value channel" (ignored events left out). */
juce::StringArray hcPassed (const TovelEventBuffer& b)
{
    juce::StringArray s;

    for (const auto& e : b)
        if (! e.isIgnored())
            s.add (e.getTypeAsText() + " " + juce::String (e.getNumber()) + " " + juce::String (e.getValue()) + " ch" + juce::String (e.getChannel()));

    return s;
}

/** Hard-coded processors in the root's MIDI chain; blocks of 512 samples at 44.1 kHz run the
    chain on an audio thread. */
struct Hardcoded : public ::testing::Test
{
    static constexpr int blockSize = 512;

    Hardcoded()
    {
        mc.root = &root;
        root.prepareToPlay (44100.0, blockSize);
    }

    template <class T>
    T* add (ModulatorSynth* owner = nullptr)
    {
        owner = owner != nullptr ? owner : &root;
        const auto id = "P" + juce::String (owner->getMidiProcessorChain()->getHandler()->getNumProcessors());
        T* p;

        if constexpr (std::is_base_of_v<HardcodedScriptProcessor, T>)
            p = new T (&mc, id, owner);
        else
            p = new T (&mc, id);

        p->setOwnerSynth (owner);
        owner->getMidiProcessorChain()->getHandler()->add (p, nullptr);
        p->prepareToPlay (44100.0, blockSize);
        return p;
    }

    TovelEventBuffer block (std::initializer_list<TovelEvent> events, ModulatorSynth* owner = nullptr)
    {
        owner = owner != nullptr ? owner : &root;
        TovelEventBuffer b;

        for (const auto& e : events)
            b.insertSorted (e);

        audio.run ([&] { owner->getMidiProcessorChain()->processEventBuffer (b, blockSize); });
        return b;
    }

    static void set (Processor& p, const char* control, float value)
    {
        auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (&p);
        p.setAttribute (withContent->getScriptingContent()->indexOfComponent (juce::Identifier (control)), value, juce::dontSendNotification);
    }

    static ScriptingApi::Content::ScriptComponent* component (Processor& p, const char* name)
    {
        return dynamic_cast<ProcessorWithScriptingContent&> (p).getScriptingContent()->getComponentWithName (name);
    }

    ControllerWithSettings mc;
    TestRootChain root { &mc };
    AudioWorker audio { mc };
};

/** Counts the callbacks a restore runs, in order. */
struct HcProbe : public HardcodedScriptProcessor
{
    HcProbe (MainController* mc, const juce::String& id, ModulatorSynth* owner) : HardcodedScriptProcessor (mc, id, owner) { runOnInit(); }

    const juce::Identifier getTypeId() const override { return "Probe"; }
    juce::String getDescription() const override { return {}; }

    void onInit() override
    {
        log.add ("init");
        content().setHeight (801);
        heightAfter801 = content().getContentHeight();
        content().setHeight (800);
        content().addComponent<ScriptingApi::Content::ScriptSlider> ("A", 0, 0);
        content().addComponent<ScriptingApi::Content::ScriptSlider> ("B", 0, 0);
    }

    void onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value) override
    {
        log.add (c->getName().toString() + "=" + value.toString());

        if (c->getName() == juce::Identifier ("B"))
            throw juce::String ("swallowed");
    }

    void onTimer (int offset) override { log.add ("timer " + juce::String (offset)); }

    int playOnAudioThread (int channel, int note, int velocity, int timestamp) { return addNoteOn (channel, note, velocity, timestamp); }

    juce::StringArray log;
    int heightAfter801 = 0;
};
} // namespace

//==============================================================================
TEST_F (Hardcoded, TheFactoryMakesTheEightTypesFromIndexThree)
{
    MidiProcessorFactoryType factory (&root);
    auto& hardcoded = factory.getHardcodedFactory();

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (hardcoded.createProcessor (i, "x"), nullptr) << i;

    const char* ids[] = { "LegatoWithRetrigger", "CCSwapper", "ReleaseTrigger", "CC2Note", "ChannelFilter", "ChannelSetter", "MidiMuter", "Arpeggiator" };
    const char* names[] = { "Legato with Retrigger", "CC Swapper", "Release Trigger", "MIDI CC to Note Generator", "MIDI Channel Filter", "MIDI Channel Setter", "MidiMuter", "Arpeggiator" };

    for (int i = 3; i <= 10; ++i)
    {
        std::unique_ptr<Processor> p (factory.createProcessor (i, "x" + juce::String (i)));
        ASSERT_NE (p, nullptr) << i;
        EXPECT_EQ (p->getTypeId().toString(), ids[i - 3]);
        EXPECT_EQ (p->getName(), names[i - 3]);
        EXPECT_EQ (p->getColour().getARGB(), 0xffc65638u);
        EXPECT_NE (dynamic_cast<HardcodedScriptProcessor*> (p.get()), nullptr);
        EXPECT_EQ (dynamic_cast<MidiProcessor*> (p.get())->getOwnerSynth(), &root);
    }

    EXPECT_EQ (hardcoded.createProcessor (11, "x"), nullptr);
}

TEST_F (Hardcoded, FrameHeightTimerAllNotesOffAndRestoreOrder)
{
    auto* p = add<HcProbe>();
    EXPECT_EQ (p->heightAfter801, 50) << "801 is over the limit";
    EXPECT_EQ (p->getScriptingContent()->getContentHeight(), 800);

    block ({ hcEvent (Type::NoteOn, 60, 100), hcEvent (Type::NoteOn, 62, 100) });
    EXPECT_EQ (p->getNumPressedKeys(), 2);
    block ({ hcEvent (Type::AllNotesOff, 0, 0) });
    EXPECT_EQ (p->getNumPressedKeys(), 0);

    p->setTimerSlot (1);
    auto own = hcEvent (Type::TimerEvent, 0, 0, 1, 16);
    auto other = hcEvent (Type::TimerEvent, 0, 0, 2, 24);
    p->log.clear();
    auto b = block ({ own, other });
    EXPECT_EQ (p->log.joinIntoString (","), "timer 16");
    ASSERT_EQ (b.getNumUsed(), 2);
    EXPECT_TRUE (b.getEvent (0).isIgnored()) << "its own timer event is consumed";
    EXPECT_FALSE (b.getEvent (1).isIgnored()) << "another processor's passes";

    set (*p, "A", 3.0f);
    set (*p, "B", 4.0f);
    const auto state = p->exportAsValueTree();
    set (*p, "A", 0.0f);
    p->log.clear();
    p->restoreFromValueTree (state);
    EXPECT_EQ (p->log.joinIntoString (","), "init,A=3.0,B=4.0") << "onInit, then every control in index order; a thrown text is swallowed";
    EXPECT_FLOAT_EQ (p->getAttribute (0), 3.0f);
}

TEST_F (Hardcoded, AddNoteOnRefusesWhatIsOutOfRange)
{
    auto* p = add<HcProbe>();
    auto& future = root.getMidiProcessorChain()->getFutureEventBuffer();

    struct Case
    {
        int channel, note, velocity, timestamp;
    };

    for (const auto& c : { Case { 0, 60, 100, 0 }, Case { 17, 60, 100, 0 }, Case { 1, -1, 100, 0 }, Case { 1, 128, 100, 0 }, Case { 1, 60, -1, 0 }, Case { 1, 60, 128, 0 }, Case { 1, 60, 100, -1 } })
    {
        int result = 0;
        audio.run ([&] { result = p->playOnAudioThread (c.channel, c.note, c.velocity, c.timestamp); });
        EXPECT_EQ (result, -1) << c.channel << " " << c.note << " " << c.velocity << " " << c.timestamp;
        EXPECT_TRUE (future.isEmpty());
    }

    int id = -1;
    audio.run ([&] { id = p->playOnAudioThread (1, 60, 100, 0); });
    EXPECT_GE (id, 0);
    EXPECT_EQ (future.getNumUsed(), 1);
    future.clear();
}

TEST_F (Hardcoded, ControlsOfTheTypes)
{
    struct Expected
    {
        const char* name;
        const char* type;
        int x, y;
        double min, max;
    };

    auto check = [] (Processor& p, std::initializer_list<Expected> expected) {
        for (const auto& e : expected)
        {
            auto* c = component (p, e.name);
            ASSERT_NE (c, nullptr) << e.name;
            EXPECT_EQ (c->getObjectName().toString(), e.type) << e.name;
            EXPECT_EQ ((int) c->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::x), e.x) << e.name;
            EXPECT_EQ ((int) c->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::y), e.y) << e.name;

            if (e.max > 0.0)
            {
                EXPECT_DOUBLE_EQ ((double) c->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::min), e.min) << e.name;
                EXPECT_DOUBLE_EQ ((double) c->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::max), e.max) << e.name;
            }
        }
    };

    auto* swapper = add<CCSwapper>();
    check (*swapper, { { "FirstCC", "ScriptSlider", 0, 0, 0, 127 }, { "SecondCC", "ScriptSlider", 140, 0, 0, 127 } });
    EXPECT_DOUBLE_EQ ((double) component (*swapper, "FirstCC")->getPropertyValue ("stepSize"), 1.0);
    EXPECT_EQ (swapper->getScriptingContent()->getContentHeight(), 50);
    EXPECT_EQ (swapper->getScriptingContent()->getContentName(), "CC Swapper");

    auto* ccToNote = add<CCToNoteProcessor>();
    check (*ccToNote, { { "Bypass", "ScriptButton", 0, 0, 0, 0 }, { "ccSelector", "ScriptComboBox", 309, 15, 0, 0 } });
    const auto items = dynamic_cast<ScriptingApi::Content::ScriptComboBox*> (component (*ccToNote, "ccSelector"))->getItemList();
    ASSERT_EQ (items.size(), 126);
    EXPECT_EQ (items[0], "CC 1");
    EXPECT_EQ (items[125], "CC 126");
    EXPECT_EQ (ccToNote->getScriptingContent()->getContentHeight(), 80);

    auto* setter = add<ChannelSetterScriptProcessor>();
    check (*setter, { { "channelNumber", "ScriptSlider", 0, 0, 1, 16 } });
    EXPECT_EQ (component (*setter, "channelNumber")->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::text).toString(), "MIDI Channel");

    auto* filter = add<ChannelFilterScriptProcessor>();
    check (*filter, { { "channelNumber", "ScriptSlider", 0, 0, 1, 16 }, { "mpeStart", "ScriptSlider", 150, 0, 2, 16 }, { "mpeEnd", "ScriptSlider", 340, 0, 2, 16 } });
    EXPECT_EQ ((int) component (*filter, "mpeEnd")->getValue(), 16);
    EXPECT_EQ ((int) component (*filter, "mpeStart")->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::width), 170);
    EXPECT_EQ (component (*filter, "mpeEnd")->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::text).toString(), "MPE End Channel");

    auto* muter = add<MuteAllScriptProcessor>();
    check (*muter, { { "ignoreButton", "ScriptButton", 10, 0, 0, 0 }, { "fixStuckNotes", "ScriptButton", 140, 0, 0, 0 } });
    EXPECT_EQ (component (*muter, "fixStuckNotes")->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::text).toString(), "Fix stuck notes");

    auto* release = add<ReleaseTriggerScriptProcessor>();
    check (*release, { { "TimeAttenuate", "ScriptButton", 0, 0, 0, 0 }, { "Time", "ScriptSlider", 0, 50, 0, 20 }, { "TimeTable", "ScriptTable", 140, 0, 0, 0 } });
    EXPECT_DOUBLE_EQ ((double) component (*release, "Time")->getPropertyValue ("stepSize"), 0.1);
    EXPECT_EQ (component (*release, "TimeTable")->getWidth(), 480);
    EXPECT_EQ (component (*release, "TimeTable")->getHeight(), 100);
    EXPECT_EQ (release->getScriptingContent()->getContentColour(), 0xFF8C78C8u);
    EXPECT_EQ (release->getScriptingContent()->getContentHeight(), 100);

    EXPECT_EQ (add<LegatoProcessor>()->getScriptingContent()->getNumComponents(), 0);
}

TEST_F (Hardcoded, LegatoRetriggersTheHeldKeyWithTheLastVelocity)
{
    add<LegatoProcessor>();
    HcVoices v;

    v.apply (block ({ hcEvent (Type::NoteOn, 60, 100) }));
    EXPECT_EQ (v.text(), "60/100");
    v.apply (block ({ hcEvent (Type::NoteOn, 64, 90) }));
    EXPECT_EQ (v.text(), "64/90");
    v.apply (block ({ hcEvent (Type::NoteOff, 64, 0) }));
    EXPECT_EQ (v.text(), "60/90") << "C again, with E's velocity";
    v.apply (block ({ hcEvent (Type::NoteOff, 60, 0) }));
    EXPECT_EQ (v.text(), "");

    v.apply (block ({ hcEvent (Type::NoteOn, 60, 100) }));
    v.apply (block ({ hcEvent (Type::NoteOn, 64, 90) }));
    v.apply (block ({ hcEvent (Type::NoteOff, 60, 0) }));
    EXPECT_EQ (v.text(), "64/90");
    v.apply (block ({ hcEvent (Type::NoteOff, 64, 0) }));
    EXPECT_EQ (v.text(), "");

    // The same key on two channels (a note-off keeps its note-on's id, as the engine gives it):
    // releasing the other channel's key leaves the sounding one to its own release.
    const auto withId = [] (TovelEvent e, int id) {
        e.setEventId ((uint16_t) id);
        return e;
    };

    v.apply (block ({ withId (hcEvent (Type::NoteOn, 60, 100, 2), 1001) }));
    v.apply (block ({ withId (hcEvent (Type::NoteOn, 60, 80, 1), 1002) }));
    EXPECT_EQ (v.text(), "60/80");
    v.apply (block ({ withId (hcEvent (Type::NoteOff, 60, 0, 2), 1001) }));
    EXPECT_EQ (v.text(), "60/80");
    v.apply (block ({ withId (hcEvent (Type::NoteOff, 60, 0, 1), 1002) }));
    EXPECT_EQ (v.text(), "") << "no note hangs";
}

TEST_F (Hardcoded, SwapperSetterAndMuter)
{
    auto* swapper = add<CCSwapper>();
    set (*swapper, "FirstCC", 1);
    set (*swapper, "SecondCC", 11);
    auto b = block ({ hcEvent (Type::Controller, 1, 10), hcEvent (Type::Controller, 11, 20, 1, 8), hcEvent (Type::Controller, 7, 30, 1, 16), hcEvent (Type::PitchBend, 1, 64, 1, 24) });
    EXPECT_EQ (hcPassed (b).joinIntoString (", "), "Controller 11 10 ch1, Controller 1 20 ch1, Controller 7 30 ch1, PitchBend 1 64 ch1");
    swapper->setBypassed (true);

    auto* setter = add<ChannelSetterScriptProcessor>();
    set (*setter, "channelNumber", 5);
    b = block ({ hcEvent (Type::NoteOn, 60, 100, 2), hcEvent (Type::Controller, 1, 10, 9, 8) });
    EXPECT_EQ (hcPassed (b).joinIntoString (", "), "NoteOn 60 100 ch5, Controller 1 10 ch5");
    setter->setBypassed (true);

    struct Case
    {
        bool fixStuckNotes;
        const char* releasedDuringMute; // the note-off of a key pressed before muting
        const char* pressedDuringMute;  // the note-on and note-off of a key pressed while muted
    };

    for (const auto& c : { Case { true, "NoteOff 60 0 ch1", "NoteOff 62 0 ch1" }, Case { false, "", "" } })
    {
        auto* muter = add<MuteAllScriptProcessor>();
        set (*muter, "fixStuckNotes", c.fixStuckNotes ? 1.0f : 0.0f);
        block ({ hcEvent (Type::NoteOn, 60, 100) });
        set (*muter, "ignoreButton", 1.0f);
        EXPECT_EQ (hcPassed (block ({ hcEvent (Type::NoteOff, 60, 0) })).joinIntoString (", "), c.releasedDuringMute) << c.fixStuckNotes;
        EXPECT_EQ (hcPassed (block ({ hcEvent (Type::NoteOn, 62, 100), hcEvent (Type::NoteOff, 62, 0, 1, 8), hcEvent (Type::Controller, 1, 5, 1, 16) })).joinIntoString (", "),
                   juce::String (c.pressedDuringMute) + (juce::String (c.pressedDuringMute).isEmpty() ? "" : ", ") + "Controller 1 5 ch1")
            << c.fixStuckNotes;
        muter->setBypassed (true);
    }
}

TEST_F (Hardcoded, ChannelFilterWithAndWithoutMpe)
{
    auto* filter = add<ChannelFilterScriptProcessor>();
    set (*filter, "channelNumber", 3);

    auto everyChannel = [this] {
        TovelEventBuffer b;
        juce::StringArray passed;

        for (int ch = 1; ch <= 16; ++ch)
            b.insertSorted (hcEvent (Type::Controller, 1, 1, ch, ch * 8));

        audio.run ([&] { root.getMidiProcessorChain()->processEventBuffer (b, blockSize); });

        for (const auto& e : b)
            if (! e.isIgnored())
                passed.add (juce::String (e.getChannel()));

        return passed.joinIntoString (",");
    };

    EXPECT_EQ (everyChannel(), "3");

    auto& mpe = mc.getMidiControlAutomationHandler().getMPEData();
    mpe.setEnabled (true);
    EXPECT_EQ (everyChannel(), "2,3,4,5,6,7,8,9,10,11,12,13,14,15,16") << "before a range control calls back";

    set (*filter, "mpeStart", 2);
    set (*filter, "mpeEnd", 5);
    EXPECT_EQ (everyChannel(), "1,2,3,4,5");

    mpe.setEnabled (false);
    EXPECT_EQ (everyChannel(), "3");
}

TEST_F (Hardcoded, ReleaseTriggerSendsTheNoteOnAtTheRelease)
{
    auto* release = add<ReleaseTriggerScriptProcessor>();

    auto play = [&] (double heldSeconds) {
        auto on = block ({ hcEvent (Type::NoteOn, 60, 100) });
        EXPECT_TRUE (hcPassed (on).isEmpty()) << "the key itself makes no sound";
        mc.addToUptime (heldSeconds);
        return hcPassed (block ({ hcEvent (Type::NoteOff, 60, 0, 1, 40) })).joinIntoString (", ");
    };

    EXPECT_EQ (play (3.0), "NoteOn 60 100 ch1") << "without attenuation";

    // A table falling from 1 to 0 over "Time".
    auto& table = release->getTimeTable()->getTable();
    juce::Array<Table::GraphPoint> falling;
    falling.add ({ 0.0f, 1.0f, 0.5f });
    falling.add ({ 1.0f, 0.0f, 0.5f });
    table.setGraphPoints (falling, 2);
    table.fillLookUpTable();
    set (*release, "TimeAttenuate", 1.0f);
    set (*release, "Time", 2.0f);

    EXPECT_EQ (play (3.0), "") << "held longer than Time";
    const auto halfWay = play (1.0);
    EXPECT_TRUE (halfWay.startsWith ("NoteOn 60 ")) << halfWay;
    EXPECT_NE (halfWay, "NoteOn 60 100 ch1");

    set (*release, "Time", 0.0f);
    EXPECT_EQ (play (5.0), "NoteOn 60 100 ch1") << "Time 0 reads the first table value";

    // A transposed event may carry a number above 127: it shares the last slot.
    auto high = hcEvent (Type::NoteOn, 200, 100);
    block ({ high });
    EXPECT_EQ (hcPassed (block ({ hcEvent (Type::NoteOff, 200, 0) })).joinIntoString (", "), "NoteOn 200 100 ch1");
}

TEST_F (Hardcoded, TransposerShiftsTheNoteOnAndKeepsItsAmountInTheField)
{
    auto* t = add<Transposer>();
    t->setAttribute (Transposer::TransposeAmount, 12.0f, juce::dontSendNotification);
    auto b = block ({ hcEvent (Type::NoteOn, 60, 100), hcEvent (Type::NoteOff, 60, 0, 1, 8) });
    ASSERT_EQ (b.getNumUsed(), 2);
    EXPECT_EQ (b.getEvent (0).getTransposeAmount(), 12);
    EXPECT_EQ (b.getEvent (1).getTransposeAmount(), 0) << "the note-off takes its note-on's through the ids";
    EXPECT_DOUBLE_EQ ((double) t->exportAsValueTree().getProperty ("TransposeAmount"), 12.0);

    struct Case
    {
        double restored;
        int expected;
    };

    for (const auto& c : { Case { std::numeric_limits<double>::quiet_NaN(), 0 }, Case { 1e9, 127 }, Case { 300, 127 }, Case { -300, -128 }, Case { -5.7, -5 } })
    {
        auto state = t->exportAsValueTree();
        state.setProperty ("TransposeAmount", c.restored, nullptr);
        t->restoreFromValueTree (state);
        EXPECT_EQ ((int) t->getAttribute (0), c.expected) << c.restored;
        b = block ({ hcEvent (Type::NoteOn, 60, 100) });
        EXPECT_EQ (b.getEvent (0).getTransposeAmount(), c.expected) << c.restored;
    }

    auto missing = t->exportAsValueTree();
    missing.removeProperty ("TransposeAmount", nullptr);
    t->restoreFromValueTree (missing);
    EXPECT_EQ (t->getAttribute (0), 0.0f);
}

TEST_F (Hardcoded, CCToNoteUsesTheGroupsInPairs)
{
    ModulatorSampler sampler (&mc, "Sampler", 8);
    sampler.prepareToPlay (44100.0, blockSize);
    sampler.setAttribute (ModulatorSampler::RRGroupAmount, 6.0f, juce::dontSendNotification);
    auto* p = add<CCToNoteProcessor> (&sampler);
    p->setRandomSeed (1234);
    set (*p, "ccSelector", 1);

    block ({ hcEvent (Type::NoteOn, 60, 100) }, &sampler);
    juce::Array<int> groups;
    int played = 0;

    for (int i = 0; i < 12; ++i)
    {
        auto b = block ({ hcEvent (Type::Controller, 1, 80) }, &sampler);
        groups.add (sampler.getCurrentRRGroup());

        for (const auto& e : b)
            played += (! e.isIgnored() && e.isNoteOn() && e.getNoteNumber() == 60 && e.getVelocity() == 80) ? 1 : 0;
    }

    EXPECT_EQ (played, 12);

    for (int i = 0; i < groups.size(); ++i)
    {
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (groups[i], 6) && groups[i] >= 1) << groups[i];

        if (i % 2 == 1)
        {
            const int pairStart = (groups[i] - 1) / 2 * 2 + 1;
            EXPECT_EQ (groups[i], pairStart) << "the first of its pair after a draw";
        }
        else if (i > 0)
        {
            EXPECT_EQ (groups[i], groups[i - 1] + 1) << "the second of the same pair";
        }

        if (i >= 3 && i % 2 == 1)
        {
            EXPECT_NE (groups[i], groups[i - 2]) << "a different pair every second trigger";
        }
    }

    auto zero = block ({ hcEvent (Type::Controller, 1, 0) }, &sampler);
    EXPECT_TRUE (hcPassed (zero).joinIntoString (",").indexOf ("NoteOn") < 0) << "value 0 plays nothing";
}

TEST_F (Hardcoded, CCToNoteWithTwoGroupsReturns)
{
    for (float groupAmount : { 1.0f, 2.0f })
    {
        ModulatorSampler sampler (&mc, "Sampler" + juce::String (groupAmount), 8);
        sampler.prepareToPlay (44100.0, blockSize);
        sampler.setAttribute (ModulatorSampler::RRGroupAmount, groupAmount, juce::dontSendNotification);
        auto* p = add<CCToNoteProcessor> (&sampler);
        set (*p, "ccSelector", 1);
        block ({ hcEvent (Type::NoteOn, 60, 100) }, &sampler);

        // Watchdog: four triggers draw twice; a redraw that cannot end hangs the audio thread,
        // which nothing can stop or join, so the run ends there with the failure.
        auto finished = std::make_shared<std::promise<void>>();
        auto done = finished->get_future();
        std::thread ([this, &sampler, finished] {
            for (int i = 0; i < 4; ++i)
                block ({ hcEvent (Type::Controller, 1, 80) }, &sampler);

            finished->set_value();
        }).detach();

        if (done.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the controller callback did not return with " << groupAmount << " groups";
            std::fflush (stdout);
            std::_Exit (1);
        }

        EXPECT_LE (sampler.getCurrentRRGroup(), 2);
    }
}

TEST_F (Hardcoded, AStateWithoutContentGivesTheDefaults)
{
    auto* filter = add<ChannelFilterScriptProcessor>();
    set (*filter, "channelNumber", 7);
    set (*filter, "mpeEnd", 9);
    auto state = filter->exportAsValueTree();
    state.removeChild (state.getChildWithName ("Content"), nullptr);
    filter->restoreFromValueTree (state);
    EXPECT_EQ ((int) component (*filter, "mpeEnd")->getValue(), 16);
    EXPECT_EQ ((int) component (*filter, "channelNumber")->getValue(), 0);
    EXPECT_EQ (hcPassed (block ({ hcEvent (Type::Controller, 1, 1, 1) })).size(), 1) << "channel 1 again";
}

TEST_F (Hardcoded, TenThousandEventsThroughEachProcessorAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    std::vector<Processor*> all = { add<LegatoProcessor>(), add<CCSwapper>(), add<ReleaseTriggerScriptProcessor>(), add<CCToNoteProcessor>(), add<ChannelFilterScriptProcessor>(), add<ChannelSetterScriptProcessor>(), add<MuteAllScriptProcessor>(), add<Transposer>() };

    for (auto* only : all)
    {
        for (auto* p : all)
            p->setBypassed (p != only);

        // Warm-up block: the chain's and the toolkit's per-thread state.
        block ({ hcEvent (Type::NoteOn, 60, 100) });

        int64_t allocations = 0;

        for (int i = 0; i < 10000 / 8; ++i)
        {
            TovelEventBuffer b;
            const int note = 40 + (i % 40);
            b.insertSorted (hcEvent (Type::NoteOn, note, 100, 1, 0));
            b.insertSorted (hcEvent (Type::Controller, 1, 64, 1, 8));
            b.insertSorted (hcEvent (Type::NoteOn, note + 4, 90, 2, 16));
            b.insertSorted (hcEvent (Type::PitchBend, 0, 64, 1, 24));
            b.insertSorted (hcEvent (Type::NoteOff, note + 4, 0, 2, 32));
            b.insertSorted (hcEvent (Type::Aftertouch, 60, 10, 1, 40));
            b.insertSorted (hcEvent (Type::NoteOff, note, 0, 1, 48));
            b.insertSorted (hcEvent (Type::Controller, 11, 1, 1, 56));

            audio.run ([&] {
                AllocationGuard guard;
                root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
                allocations += guard.getNumAllocations();
            });
        }

        EXPECT_EQ (allocations, 0) << only->getTypeId().toString();
    }
}

// Control changes from another thread while the audio thread runs the events: the values the
// callbacks read (channels, the MPE set, mute flags, controller numbers, the release time) are
// handed over atomically. Meant for the ThreadSanitizer build; elsewhere it checks the events
// keep to the values either thread could have set.
TEST_F (Hardcoded, ControlChangesOnAnotherThreadWhileEventsRun)
{
    auto* swapper = add<CCSwapper>();
    auto* filter = add<ChannelFilterScriptProcessor>();
    auto* setter = add<ChannelSetterScriptProcessor>();
    auto* muter = add<MuteAllScriptProcessor>();
    auto* release = add<ReleaseTriggerScriptProcessor>();
    auto* ccToNote = add<CCToNoteProcessor>();
    // Its bypass switches the sampler's own group cycling, which the sampler's events read.
    ModulatorSampler sampler (&mc, "Sampler", 8);
    sampler.prepareToPlay (44100.0, blockSize);
    sampler.setAttribute (ModulatorSampler::RRGroupAmount, 4.0f, juce::dontSendNotification);
    auto* groups = add<CCToNoteProcessor> (&sampler);
    set (*groups, "ccSelector", 1);
    std::atomic<bool> running { true };

    std::thread controls ([&] {
        for (int i = 0; running.load(); ++i)
        {
            set (*swapper, "FirstCC", (float) (i % 4));
            set (*filter, "channelNumber", (float) (1 + i % 2));
            set (*filter, "mpeEnd", (float) (2 + i % 3));
            set (*setter, "channelNumber", (float) (1 + i % 2));
            set (*muter, "ignoreButton", (float) (i % 2));
            set (*muter, "fixStuckNotes", (float) ((i / 2) % 2));
            set (*release, "Time", (float) (i % 3));
            set (*ccToNote, "ccSelector", (float) (1 + i % 3));
            set (*groups, "Bypass", (float) (i % 2));
            mc.getMidiControlAutomationHandler().getMPEData().setEnabled ((i / 3) % 2 == 1);
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        auto b = block ({ hcEvent (Type::NoteOn, 60, 100, 1, 0), hcEvent (Type::Controller, 1, 64, 2, 8), hcEvent (Type::NoteOff, 60, 0, 1, 16), hcEvent (Type::Controller, 2, 30, 1, 24) });

        for (const auto& e : b)
            EXPECT_TRUE (e.getChannel() == 1 || e.getChannel() == 2) << e.getChannel();

        block ({ hcEvent (Type::NoteOn, 60, 100, 1, 0), hcEvent (Type::Controller, 1, 64, 1, 8), hcEvent (Type::NoteOff, 60, 0, 1, 16) }, &sampler);
        sampler.getMidiProcessorChain()->getFutureEventBuffer().clear();
        EXPECT_TRUE (sampler.getCurrentRRGroup() >= 1 && sampler.getCurrentRRGroup() <= 4) << sampler.getCurrentRRGroup();
    }

    running.store (false);
    controls.join();
    mc.getMidiControlAutomationHandler().getMPEData().setEnabled (false);
}

// Whatever a host or a state hands over (numbers no control range holds, texts, arrays, no
// number at all) and whatever the MIDI input carries (channels 0 and 17, notes and velocities at
// their ends, transposed notes above 127, the last timestamp, an all-notes-off mid-note): the
// values stay finite, every note-on keeps a velocity of 1..127 and nothing is undefined (the
// sanitizer build checks the casts of the control values).
TEST_F (Hardcoded, HostileValuesAndExtremeEventsThroughEveryProcessor)
{
    ModulatorSampler sampler (&mc, "Sampler", 8);
    sampler.prepareToPlay (44100.0, blockSize);
    sampler.setAttribute (ModulatorSampler::RRGroupAmount, 3.0f, juce::dontSendNotification);

    std::vector<Processor*> all = { add<LegatoProcessor> (&sampler), add<CCSwapper> (&sampler), add<ReleaseTriggerScriptProcessor> (&sampler), add<CCToNoteProcessor> (&sampler), add<ChannelFilterScriptProcessor> (&sampler), add<ChannelSetterScriptProcessor> (&sampler), add<MuteAllScriptProcessor> (&sampler), add<Transposer> (&sampler) };
    const juce::var stored[] = { 1e9, -1e9, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), "text", juce::var (juce::Array<juce::var> { 1, 2 }), juce::var() };
    const float automated[] = { 1e9f, -1e9f, 3e38f, -3e38f, 0.5f, 127.0f };

    const auto run = [&] {
        auto transposed = hcEvent (Type::NoteOn, 120, 127, 1, 0);
        transposed.setTransposeAmount (100);
        auto last = hcEvent (Type::NoteOn, 127, 1, 16, TovelEvent::maxTimeStamp);

        for (auto& b : { block ({ hcEvent (Type::NoteOn, 0, 127, 0), hcEvent (Type::NoteOn, 127, 1, 17, 1), transposed, hcEvent (Type::Controller, 127, 127, 1, 2), hcEvent (Type::Controller, 0, 0, 0, 3), hcEvent (Type::PitchBend, 0, 0x3fff, 17, 4), hcEvent (Type::AllNotesOff, 0, 0, 1, 5), hcEvent (Type::NoteOff, 120, 0, 1, 6), hcEvent (Type::NoteOff, 0, 0, 0, 7) }, &sampler),
                         block ({ last, hcEvent (Type::Controller, 1, 127, 1, TovelEvent::maxTimeStamp) }, &sampler),
                         block ({ hcEvent (Type::NoteOff, 127, 127, 16, TovelEvent::maxTimeStamp) }, &sampler) })
        {
            for (const auto& e : b)
            {
                if (! e.isIgnored() && e.isNoteOn())
                {
                    EXPECT_TRUE (juce::isPositiveAndBelow (e.getVelocity(), 128) && e.getVelocity() > 0) << e.getVelocity();
                }
            }
        }

        sampler.getMidiProcessorChain()->getFutureEventBuffer().clear();
    };

    for (float value : automated)
    {
        for (auto* p : all)
            for (int i = 0; i < p->getNumAttributes(); ++i)
                p->setAttribute (i, value, juce::dontSendNotification);

        run();
    }

    for (const auto& value : stored)
    {
        for (auto* p : all)
        {
            auto state = p->exportAsValueTree();
            state.setProperty ("TransposeAmount", value, nullptr);

            for (auto child : state.getChildWithName ("Content"))
                child.setProperty ("value", value, nullptr);

            p->restoreFromValueTree (state);

            for (int i = 0; i < p->getNumAttributes(); ++i)
                EXPECT_TRUE (std::isfinite (p->getAttribute (i))) << p->getTypeId().toString() << " " << i << " " << value.toString();
        }

        run();
    }
}

// A host restores the state on its own thread while the audio thread is inside a block: the
// restore runs onInit again, which resets what the callbacks keep (held keys, the last note,
// the stored note-ons). The engine's blocks try the audio lock as the engine block does and
// stay silent while it is taken. Meant for the ThreadSanitizer build.
TEST_F (Hardcoded, RestoreWhileTheAudioThreadRunsBlocks)
{
    std::vector<Processor*> all = { add<LegatoProcessor>(), add<ReleaseTriggerScriptProcessor>(), add<CCToNoteProcessor>(), add<MuteAllScriptProcessor>() };
    std::vector<juce::ValueTree> states;

    for (auto* p : all)
    {
        p->setLive (true);
        states.push_back (p->exportAsValueTree());
    }

    const int refusedBefore = LockHelpers::getNumRefusedRequests();
    std::atomic<bool> running { true };

    std::thread host ([&] {
        for (int i = 0; running.load(); ++i)
        {
            all[(size_t) i % all.size()]->restoreFromValueTree (states[(size_t) i % all.size()]);
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        TovelEventBuffer b;
        b.insertSorted (hcEvent (Type::NoteOn, 60 + i % 3, 100, 1, 0));
        b.insertSorted (hcEvent (Type::NoteOn, 64, 90, 1, 8));
        b.insertSorted (hcEvent (Type::Controller, 0, 80, 1, 16));
        b.insertSorted (hcEvent (Type::NoteOff, 64, 0, 1, 24));
        b.insertSorted (hcEvent (Type::NoteOff, 60 + i % 3, 0, 1, 32));

        audio.run ([&] {
            const LockHelpers::EngineMutex::ScopedTryLockType sl (mc.getLock());

            if (sl.isLocked())
                root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
        });

        root.getMidiProcessorChain()->getFutureEventBuffer().clear();
    }

    running.store (false);
    host.join();
    EXPECT_EQ (LockHelpers::getNumRefusedRequests(), refusedBefore) << "the restore keeps to the lock order";

    for (auto* p : all)
        p->setLive (false);
}

// The paths the plain sweep above leaves out (the attenuation table, muting with stuck-note
// fixing, the sampler's groups, the MPE range, the legato retrigger), while the message thread
// runs its loop and changes controls between blocks: no allocation, no lock wait.
TEST_F (Hardcoded, EveryAudioPathAllocatesNothingWhileTheMessageLoopRuns)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    ModulatorSampler sampler (&mc, "Sampler", 8);
    sampler.prepareToPlay (44100.0, blockSize);
    sampler.setAttribute (ModulatorSampler::RRGroupAmount, 6.0f, juce::dontSendNotification);
    auto* legato = add<LegatoProcessor> (&sampler);
    auto* release = add<ReleaseTriggerScriptProcessor> (&sampler);
    auto* ccToNote = add<CCToNoteProcessor> (&sampler);
    auto* filter = add<ChannelFilterScriptProcessor> (&sampler);
    auto* muter = add<MuteAllScriptProcessor> (&sampler);
    set (*release, "TimeAttenuate", 1.0f);
    set (*release, "Time", 0.5f);
    set (*ccToNote, "ccSelector", 1);
    set (*muter, "fixStuckNotes", 1.0f);
    mc.getMidiControlAutomationHandler().getMPEData().setEnabled (true);

    const std::vector<Processor*> paths[] = { { legato }, { release }, { ccToNote }, { filter, muter } };
    std::atomic<int64_t> allocations { 0 }, lockWaits { 0 };

    for (const auto& on : paths)
    {
        for (auto* p : { (Processor*) legato, (Processor*) release, (Processor*) ccToNote, (Processor*) filter, (Processor*) muter })
            p->setBypassed (std::find (on.begin(), on.end(), p) == on.end());

        std::atomic<int> blocksDone { 0 };
        std::thread host ([&] {
            for (int i = 0; i < 200; ++i)
            {
                TovelEventBuffer b;
                const int note = 40 + (i % 40);
                b.insertSorted (hcEvent (Type::NoteOn, note, 100, 1 + i % 3, 0));
                b.insertSorted (hcEvent (Type::NoteOn, note + 4, 90, 1 + i % 3, 8));
                b.insertSorted (hcEvent (Type::Controller, 1, 64, 1, 16));
                b.insertSorted (hcEvent (Type::NoteOff, note + 4, 0, 1 + i % 3, 24));
                b.insertSorted (hcEvent (Type::Controller, 1, 30, 1, 32));
                b.insertSorted (hcEvent (Type::NoteOff, note, 0, 1 + i % 3, 40 + i));

                audio.run ([&] {
                    if (i == 0)
                    {
                        sampler.getMidiProcessorChain()->processEventBuffer (b, blockSize);
                        return;
                    }

                    AllocationGuard guard;
                    sampler.getMidiProcessorChain()->processEventBuffer (b, blockSize);
                    allocations += guard.getNumAllocations();
                    lockWaits += guard.getNumLockWaits();
                });

                sampler.getMidiProcessorChain()->getFutureEventBuffer().clear();
                blocksDone.store (i + 1);
            }
        });

        for (int i = 0; blocksDone.load() < 200; ++i)
        {
            set (*muter, "ignoreButton", (float) (i % 2));
            set (*filter, "mpeEnd", (float) (2 + i % 14));
            pumpFor (1);
        }

        host.join();
        EXPECT_EQ (allocations.load(), 0) << on.front()->getTypeId().toString();
        EXPECT_EQ (lockWaits.load(), 0) << on.front()->getTypeId().toString();
    }

    mc.getMidiControlAutomationHandler().getMPEData().setEnabled (false);
}
