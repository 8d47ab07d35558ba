// Script tables and slider packs on screen: the table editor's connection, colours and value
// popup (with a script's text), the slider pack's range, size, colours and edits.

#include "core/threading/LockHelpers.h"
#include "scripting/ProbedScriptProcessor.h"
#include "scripting/processors/ComplexDataHolder.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "ui/ShownScriptContent.h"
#include "ui/scripted/DataEditorWrappers.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/tiles/FloatingTile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using TableWrapper = ScriptCreatedComponentWrappers::TableWrapper;
using SliderPackWrapper = ScriptCreatedComponentWrappers::SliderPackWrapper;

// A test compiles a script, calls show, and then reaches each control from two sides by its script
// name: the script's own component through content(), and the on-screen wrapper through wrapper<>.
// A change made on the script's side is followed by deliver() before the wrapper is checked.
struct DataEditorWrappers : public ShownScriptContent
{
    /** The tables show plain numbers (a table's default texts are percentages). */
    void clearConverters (std::initializer_list<const char*> names)
    {
        // Each name must belong to a script table that already exists, because the result of the
        // cast is used without a null check.
        for (const auto* name : names)
        {
            auto& t = dynamic_cast<ScriptingApi::Content::ScriptTable*> (content().getComponentWithName (name))->getTable();
            // With both converters null, a point at 0.25 and 0.5 reads "0.25 | 0.50", the default
            // text the popup tests compare with.
            t.xConverter = nullptr;
            t.yConverter = nullptr;
        }
    }
};
} // namespace

// The script's colour properties do not map to the editor's ids in order: itemColour lands on
// 0x402 and itemColour2 on 0x401.
TEST_F (DataEditorWrappers, TableColoursFlatDesignAndRuler)
{
    // The colours differ just in their last digit, so two swapped properties would fail the test
    // instead of passing unnoticed.
    compile (R"(const var t = Content.addTable("T", 0, 0);
                t.set("bgColour", 0xff000001);
                t.set("itemColour", 0xff000002);
                t.set("itemColour2", 0xff000003);
                t.set("customColours", 1);
                t.setValue(64);)");
    show();

    auto* w = wrapper<TableWrapper> ("T");
    ASSERT_NE (w, nullptr);
    auto* editor = w->getEditor();
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->findColour (0x400).getARGB(), 0xff000001u);
    EXPECT_EQ (editor->findColour (0x402).getARGB(), 0xff000002u);
    EXPECT_EQ (editor->findColour (0x401).getARGB(), 0xff000003u);
    EXPECT_EQ (editor->getEditedTable(), &dynamic_cast<ScriptingApi::Content::ScriptTable*> (content().getComponentWithName ("T"))->getTable());
    // A control value is scaled by 127, so 64 puts the ruler at about 0.5039 and not in the
    // middle.
    EXPECT_NEAR (editor->getRulerPosition(), 64.0 / 127.0, 1e-6);
}

TEST_F (DataEditorWrappers, AScriptReadingTheOwnTableMovesTheEditorsRuler)
{
    compile ("const var t = Content.addTable(\"T\", 0, 0);\n");
    show();
    auto* editor = wrapper<TableWrapper> ("T")->getEditor();
    auto* table = dynamic_cast<ScriptingApi::Content::ScriptTable*> (content().getComponentWithName ("T"));
    ASSERT_TRUE (editor != nullptr && table != nullptr);
    // The ruler must start elsewhere, otherwise the wait below would succeed without any movement.
    ASSERT_NE (editor->getRulerPosition(), 0.5);

    // Reading index 64 puts the ruler at exactly 0.5, unlike a control value of 64, which gives
    // 64/127. The exact comparison works because 0.5 has an exact binary form.
    table->getTableValue (64);
    EXPECT_TRUE (pumpUntil ([editor] { return editor->getRulerPosition() == 0.5; })) << editor->getRulerPosition();
}

// Three tables run through the same drag: one without a popup function, one whose function returns
// a text, and one whose function fails before its return. The last must fall back to the same
// default text as the first.
TEST_F (DataEditorWrappers, TablePopupTextsFromTheEditorAndFromAScriptFunction)
{
    compile (R"(const var plain = Content.addTable("Plain", 0, 0);
                const var custom = Content.addTable("Custom", 0, 60);
                custom.setTablePopupFunction(function(x, y) { return "x=" + x + " y=" + y; });
                const var failing = Content.addTable("Failing", 0, 120);
                failing.setTablePopupFunction(function(x, y) { err("no text"); return "never"; });
                failing.setSnapValues(5);)");
    show();
    clearConverters ({ "Plain", "Custom", "Failing" });

    struct Case
    {
        const char* table;
        const char* dragText;
    };

    // The script joins the raw numbers, so y reads "0.5" for Custom, while the default text pads
    // to two decimals and reads "0.50".
    for (const auto& c : { Case { "Plain", "0.25 | 0.50" }, Case { "Custom", "x=0.25 y=0.5" }, Case { "Failing", "0.25 | 0.50" } })
    {
        auto* w = wrapper<TableWrapper> (c.table);
        ASSERT_NE (w, nullptr) << c.table;

        w->pointDragStarted ({ 40, 30 }, 0.25f, 0.5f);
        EXPECT_EQ (w->getPopupText(), c.dragText) << c.table;
        // The area's origin (100, 200) plus the point (40, 30) is (140, 230); lifting it by 20
        // pixels gives (140, 210).
        EXPECT_EQ (w->getPopupPosition ({ 100, 200, 50, 50 }), juce::Point<int> (140, 210)) << "20 pixels above the point";

        w->pointDragged ({ 50, 30 }, 1.0f, 0.0f);
        // A curve change during the drag replaces the point's text with a rounded percentage,
        // 0.257 becoming "26%". Custom gets the same text, so its popup function has no say in
        // curve texts.
        w->curveChanged ({ 10, 10 }, 0.257f);
        EXPECT_EQ (w->getPopupText(), "26%");
        EXPECT_EQ (w->getPopupPosition ({ 0, 0, 50, 50 }), juce::Point<int> (10, 10)) << "a curve's popup sits at the curve";
        w->pointDragEnded();
    }

    // Snap values that are no array leave the editor's list as it was; an array replaces it.
    auto* failing = wrapper<TableWrapper> ("Failing");
    // The script passed the number 5 to setSnapValues, which is no array, so the list is still
    // empty here.
    EXPECT_TRUE (failing->getEditor()->getSnapValues().isEmpty());
    auto* table = dynamic_cast<ScriptingApi::Content::ScriptTable*> (content().getComponentWithName ("Failing"));
    table->setSnapValues (juce::Array<juce::var> { 0.25, 0.5 });
    deliver();
    EXPECT_EQ (failing->getEditor()->getSnapValues(), juce::Array<float> ({ 0.25f, 0.5f }));
    // A string is refused as well, and the refusal must not clear the list: the two values from
    // the previous call stay.
    table->setSnapValues ("0.75");
    deliver();
    EXPECT_EQ (failing->getEditor()->getSnapValues(), juce::Array<float> ({ 0.25f, 0.5f }));

    // The editor's own drag tooltip asks the wrapper too.
    EXPECT_EQ (wrapper<TableWrapper> ("Custom")->getEditor()->pointTextConverter (0.5f, 1.0f), "x=0.5 y=1");
}

// The popup function runs on the thread that asks for the text, so an endless loop in it would
// freeze the interface unless the call is cut off. After the cut the default text is returned and
// the engine must still be usable.
TEST_F (DataEditorWrappers, APopupFunctionThatNeverReturnsIsStoppedAndTheScriptGoesOn)
{
    compile (R"(const var t = Content.addTable("T", 0, 0);
                const var k = Content.addKnob("K", 0, 0);
                t.setTablePopupFunction(function(x, y) { while (true) {} return "never"; });)",
             "function onControl(number, value)\n{\n  probe(\"control \" + value);\n}\n");
    show();
    clearConverters ({ "T" });
    auto* w = wrapper<TableWrapper> ("T");
    ASSERT_NE (w, nullptr);

    // Stopped at its own short limit, not the engine's: the message thread is back at once.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The function has no way out of its loop, so getting any text back proves that the call was
    // stopped from outside.
    EXPECT_EQ (w->getTextForTablePopup (0.25f, 0.5f), "0.25 | 0.50");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);

    // The stopped call must not leave the engine in a stopped state: a control callback of the
    // same script has to run to its probe afterwards.
    script.applyControlValue (content().indexOfComponent (juce::Identifier ("K")), 0.5f);
    EXPECT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("control 0.5"); })) << "the script's callbacks still run";
}

// The popup text needs the script lock, but the message thread must not wait for it. When another
// thread has the lock, the wrapper gives the default text at once and asks the script again the
// next time.
TEST_F (DataEditorWrappers, ABusyScriptLockGivesTheDefaultTextWithoutWaiting)
{
    compile (R"(const var t = Content.addTable("T", 0, 0);
                t.setTablePopupFunction(function(x, y) { return "script"; });)");
    show();
    clearConverters ({ "T" });
    auto* w = wrapper<TableWrapper> ("T");
    ASSERT_NE (w, nullptr);
    // Shows that the function works while the lock is free, so the default text further down can
    // only come from the lock being held.
    ASSERT_EQ (w->getTextForTablePopup (0.25f, 0.5f), "script");

    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        // The lock lives as long as the thread's function, so it is given back when the loop below
        // ends.
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        // Set after the lock is taken, so once the main thread sees it, the lock is certain to be
        // held.
        held = true;

        while (! release)
            std::this_thread::yield();
    });

    while (! held)
        std::this_thread::yield();

    // The holder lets go only after this call has returned. A wrapper that waited for the lock
    // would therefore hang here for good instead of merely being slow.
    EXPECT_EQ (w->getTextForTablePopup (0.25f, 0.5f), "0.25 | 0.50");
    release = true;
    holder.join();

    // One refusal is not remembered: with the lock free again, the script's text is back.
    EXPECT_EQ (w->getTextForTablePopup (0.25f, 0.5f), "script");
}

TEST_F (DataEditorWrappers, PopupTextsWhileTheScriptIsRecompiledOverAndOver)
{
    // onInit goes on after giving the function, so the message thread may call it while the
    // scripting thread still runs the new engine.
    compile (R"(const var t = Content.addTable("T", 0, 0);
                t.setTablePopupFunction(function(x, y) { return "script"; });
                var sum = 0;
                for (i = 0; i < 20000; i++) sum += i;)");
    show();

    // The scripting thread replaces the engine at every compile; the message thread asks for
    // texts all the while.
    int numCompiles = 0;
    std::atomic<int> pending { 0 };

    for (int round = 0; round < 20; ++round)
    {
        // Counted up before the compile is requested, so a completion that arrives early cannot
        // take the count below zero.
        ++pending;
        // The completion callback holds a reference to the local counter, which is why the test
        // waits for zero before it returns.
        script.compileScript ([&pending] (const JavascriptProcessor::SnippetResult&) { --pending; });
        ++numCompiles;

        for (int i = 0; i < 20; ++i)
        {
            // The wrapper is looked up on every pass and may be null. A recompile can replace the
            // components while messages are dispatched below, so a pointer kept from an earlier
            // pass could dangle.
            if (auto* w = wrapper<TableWrapper> ("T"))
            {
                const auto text = w->getTextForTablePopup (0.25f, 0.5f);
                EXPECT_TRUE (text == "script" || text == "0.25 | 0.50") << text;
            }

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    // All 20 compiles together get up to 20 seconds to report back.
    ASSERT_TRUE (pumpUntil ([&pending] { return pending.load() == 0; }, 20000)) << numCompiles;
}

TEST_F (DataEditorWrappers, PopupTextsWhileAHostThreadRunsTheScriptsCallbacks)
{
    // The host's automation runs onControl at once on its own thread, in the same engine and on
    // the same variable as the popup function the message thread asks for texts.
    compile (R"(const var t = Content.addTable("T", 0, 0);
                const var k = Content.addKnob("K", 0, 0);
                var counter = 0;
                t.setTablePopupFunction(function(x, y) { counter = counter + 1; return "script"; });)",
             "function onControl(number, value)\n{\n  for (j = 0; j < 50; j++) counter = counter + 1;\n}\n");
    show();
    clearConverters ({ "T" });
    auto* w = wrapper<TableWrapper> ("T");
    ASSERT_NE (w, nullptr);
    const int knob = content().indexOfComponent (juce::Identifier ("K"));
    // Checked before the thread starts: a failed ASSERT leaves the test, and destroying a
    // std::thread that has not been joined ends the whole process.
    ASSERT_GE (knob, 0);

    std::atomic<bool> started { false }, stop { false };
    std::thread host ([&] {
        for (int i = 0; ! stop; ++i)
        {
            // The value alternates between 0 and 1, so two calls in a row never carry the same
            // one.
            script.applyControlValue (knob, (float) (i % 2));
            started = true;
        }
    });

    // Waiting for the first finished control call makes sure the loop below really competes with
    // the host thread.
    while (! started)
        std::this_thread::yield();

    for (int i = 0; i < 300; ++i)
    {
        const auto text = w->getTextForTablePopup (0.25f, 0.5f);
        // Both texts are right here: the default one appears whenever the host's callback has the
        // engine at the moment of asking.
        EXPECT_TRUE (text == "script" || text == "0.25 | 0.50") << text;
    }

    stop = true;
    host.join();
    // With the host thread gone nothing competes for the engine, so only the script's own text is
    // accepted.
    EXPECT_EQ (w->getTextForTablePopup (0.25f, 0.5f), "script");
}

// The pack takes its range, size and colours from the script's properties, passes some colours on
// to its sliders, and reads its values from the data when a value is applied.
TEST_F (DataEditorWrappers, SliderPackRangeSizeValuesAndColours)
{
    // The range is crossed on purpose, min 1 above max 0, to show that the maximum is raised to 1
    // and the range shrinks to a single point.
    compile (R"(const var p = Content.addSliderPack("P", 0, 0);
                p.set("sliderAmount", 8);
                p.set("min", 1);
                p.set("max", 0);
                p.set("bgColour", 0xff000001);
                p.set("itemColour", 0xff000002);
                p.set("itemColour2", 0xff000003);
                p.set("textColour", 0xff000004);)");
    show();

    auto* w = wrapper<SliderPackWrapper> ("P");
    ASSERT_NE (w, nullptr);
    auto* pack = w->getPack();
    ASSERT_NE (pack, nullptr);
    auto& data = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (content().getComponentWithName ("P"))->getSliderPackData();

    EXPECT_EQ (data.getMinimum(), 1.0);
    EXPECT_EQ (data.getMaximum(), 1.0) << "max is at least min";
    ASSERT_EQ (pack->getNumSliders(), 8);
    EXPECT_EQ (pack->getSlider (0)->getMinimum(), 1.0);

    const std::pair<int, juce::uint32> colours[] = { { 0x1001200, 0xff000001 }, { 0x1001300, 0xff000002 }, { 0x1001700, 0xff000003 }, { 0x1001310, 0xff000004 } };

    for (const auto& [id, argb] : colours)
        EXPECT_EQ (pack->findColour (id).getARGB(), argb) << juce::String::toHexString (id);

    // The sliders take their colours from the pack: the thumb uses itemColour, the track uses
    // textColour.
    EXPECT_EQ (pack->getSlider (3)->findColour (juce::Slider::thumbColourId).getARGB(), 0xff000002u);
    EXPECT_EQ (pack->getSlider (3)->findColour (juce::Slider::trackColourId).getARGB(), 0xff000004u);

    // Values a slider cannot show come out as 0.
    content().getComponentWithName ("P")->changeProperty ("min", 0);
    // The range has to open to 0..10 first. In the old range of 1..1 a slider could show neither
    // the 0 nor the 5 expected below.
    content().getComponentWithName ("P")->changeProperty ("max", 10);
    deliver();
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(), 5.0f };

    // Written without a notification, so the pack shows the values only because of the applyValue
    // call that follows.
    for (int i = 0; i < 4; ++i)
        data.setValue (i, bad[i], juce::dontSendNotification);

    // The argument is not what the sliders show: they read the data again, which is why slider 3
    // shows 5 and not 0.
    w->applyValue (0);

    // NaN, infinity and the smallest denormal number all become 0; the ordinary 5 in the last
    // place passes unchanged.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (pack->getSlider (i)->getValue(), i == 3 ? 5.0 : 0.0) << i;

    // The data grows before the pack hears of it: the next value rebuilds the pack.
    data.setNumSliders (16);
    // There is no deliver() in between, so applyValue itself must notice that the pack has 8
    // sliders and the data 16.
    w->applyValue (0);
    EXPECT_EQ (pack->getNumSliders(), 16);
}

// An edit has two results that are easy to mix up: the component's value becomes the whole list,
// while the script's callback receives the index of the edited slider.
TEST_F (DataEditorWrappers, ASliderPackEditMakesTheIndexTheValueAndRunsOneCallback)
{
    compile ("const var p = Content.addSliderPack(\"P\", 0, 0);\n", "function onControl(number, value)\n{\n  probe(\"control \" + value);\n}\n");
    show();

    auto* w = wrapper<SliderPackWrapper> ("P");
    ASSERT_NE (w, nullptr);
    // The synchronous notification finishes the edit inside this call, so the data and the
    // component's value can be checked without pumping messages.
    w->getPack()->getSlider (5)->setValue (0.75, juce::sendNotificationSync);

    auto* p = content().getComponentWithName ("P");
    EXPECT_EQ (dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (p)->getSliderPackData().getValue (5), 0.75f);
    EXPECT_EQ ((double) p->getValue()[5], 0.75) << "the value is the list of slider values";
    // The callback gets 5, the slider's index, and not 0.75, the new slider value.
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("control 5"); }));
    // Keeps pumping after the first callback, so that a second one would be recorded before the
    // probes are counted.
    pumpFor (50);
    EXPECT_EQ (script.getProbes().size(), 1);
}

TEST_F (DataEditorWrappers, TheAudioThreadReadsThePackWhileTheInterfaceAndTheScriptChangeIt)
{
    // The host's automation resizes the pack and moves its range from the script; the message
    // thread shows each change and drags the sliders; the audio thread reads every value.
    compile (R"(const var p = Content.addSliderPack("P", 0, 0);
                const var k = Content.addKnob("K", 0, 0);)",
             "function onControl(number, value)\n{\n  p.set(\"sliderAmount\", value > 0.5 ? 32 : 8);\n  p.set(\"max\", value > 0.5 ? 2 : 1);\n}\n");
    show();
    auto* w = wrapper<SliderPackWrapper> ("P");
    ASSERT_NE (w, nullptr);
    auto& data = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (content().getComponentWithName ("P"))->getSliderPackData();
    const int knob = content().indexOfComponent (juce::Identifier ("K"));

    std::atomic<bool> stop { false };
    std::atomic<int64_t> allocations { 0 }, lockWaits { 0 }, reads { 0 };
    std::thread audio ([&] {
        while (! stop)
        {
            // A fresh guard for each pass counts the allocations and lock waits of that pass; the
            // totals are added up while it is still alive.
            AllocationGuard guard;
            float sum = 0.0f;

            // The script switches between 8 and 32 sliders, so 40 reads also cover indices past
            // the end, and those must give usable numbers too.
            for (int i = 0; i < 40; ++i)
                sum += data.getValue (i);

            allocations += guard.getNumAllocations();
            lockWaits += guard.getNumLockWaits();
            // Only passes with a finite sum count, so the check at the end also proves that the
            // thread ran.
            reads += std::isfinite (sum) ? 1 : 0;
        }
    });
    std::thread host ([&] {
        // An odd step sends 1, which asks for 32 sliders and a maximum of 2; an even one sends 0,
        // for 8 sliders and a maximum of 1.
        for (int i = 0; i < 200 && ! stop; ++i)
            script.applyControlValue (knob, (float) (i % 2));
    });

    for (int i = 0; i < 200; ++i)
    {
        deliver();
        w->applyValue (0);

        // The index is taken modulo the pack's present size, which changes during the test; the
        // check for more than zero avoids a division by zero. With 32 sliders, step 37 sets slider
        // 5 to 0.7.
        if (auto* pack = w->getPack(); pack->getNumSliders() > 0)
            pack->getSlider (i % pack->getNumSliders())->setValue ((double) (i % 10) / 10.0, juce::sendNotificationSync);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // The host is joined before the audio thread is told to stop, so the reading covers all of the
    // host's changes.
    host.join();
    stop = true;
    audio.join();
    EXPECT_GT (reads.load(), 0);

    // Without support in the build the counters say nothing, so they are compared only where the
    // guard works.
    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (lockWaits.load(), 0);
    }
}

TEST_F (DataEditorWrappers, ASliderPackShownBeforeItsDataChangesEditsTheDataInUse)
{
    // The data object d exists before the pack is shown but is not connected yet, so the pack
    // first appears with its own data.
    compile (R"(const var p = Content.addSliderPack("P", 0, 0);
                const var d = Engine.createSliderPackData();
                d.setNumSliders(4);)");
    show();

    auto* w = wrapper<SliderPackWrapper> ("P");
    ASSERT_NE (w, nullptr);
    auto* sp = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (content().getComponentWithName ("P"));
    ASSERT_NE (sp, nullptr);
    auto& own = sp->getSliderPackData();
    ASSERT_EQ (w->getPack()->getData(), &own);

    // A control callback connects the shown pack to a data object.
    script.getScriptEngine()->evaluate ("p.referToData(d)");
    deliver();
    // Makes sure the script side has really switched; otherwise the next comparison would also
    // hold for a pack still on its old data.
    ASSERT_NE (&sp->getSliderPackData(), &own);
    EXPECT_EQ (w->getPack()->getData(), &sp->getSliderPackData());
    EXPECT_EQ (w->getPack()->getNumSliders(), 4);

    // Remembered instead of assumed, so the check at the end does not depend on a default value.
    const float ownBefore = own.getValue (2);
    w->getPack()->getSlider (2)->setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (sp->getSliderPackData().getValue (2), 0.5f) << "the edit reaches the data the script reads";
    EXPECT_EQ (own.getValue (2), ownBefore);
}

TEST_F (DataEditorWrappers, AShownPackWhoseScriptSwapsDataObjectsItDropsReadsNoFreedData)
{
    // The pack shows a data object only it holds; each control call hands it a new one and drops
    // the previous one, while the message thread shows the pack and reads its bars.
    compile (R"(const var p = Content.addSliderPack("P", 0, 0);
                p.referToData(Engine.createSliderPackData());
                const var k = Content.addKnob("K", 0, 0);)",
             "function onControl(number, value)\n{\n  var d = Engine.createSliderPackData();\n  d.setNumSliders(value > 0.5 ? 3 : 5);\n  p.referToData(d);\n}\n");
    show();
    auto* w = wrapper<SliderPackWrapper> ("P");
    ASSERT_NE (w, nullptr);
    const int knob = content().indexOfComponent (juce::Identifier ("K"));

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < 200; ++i)
            script.applyControlValue (knob, (float) (i % 2));

        done = true;
    });

    while (! done)
    {
        deliver();

        // Both pointers are fetched again on each pass, since the data shown may have been
        // exchanged by the deliver() above.
        if (auto* pack = w->getPack(); pack != nullptr && pack->getData() != nullptr)
        {
            pack->updateSliders();
            // The result is dropped on purpose: the read itself is the test, since it would touch
            // freed memory if the pack did not keep its data alive.
            pack->getData()->getNumSliders();
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    host.join();
    // The last exchange may still be waiting for the message thread when the host ends, so one
    // more delivery is needed before the final comparison.
    deliver();
    auto* sp = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (content().getComponentWithName ("P"));
    EXPECT_EQ (w->getPack()->getData(), &sp->getSliderPackData());
}

TEST_F (DataEditorWrappers, ATableShownBeforeItsDataChangesEditsTheTableInUse)
{
    // The two table objects are registered under indices 0 and 1 but stay unconnected until the
    // cases below run.
    compile (R"(const var t = Content.addTable("T", 0, 0);
                const var d = Engine.createAndRegisterTableData(0);
                const var e = Engine.createAndRegisterTableData(1);)");
    show();

    auto* w = wrapper<TableWrapper> ("T");
    ASSERT_NE (w, nullptr);
    auto* st = dynamic_cast<ScriptingApi::Content::ScriptTable*> (content().getComponentWithName ("T"));
    ASSERT_NE (st, nullptr);
    ASSERT_EQ (w->getEditor()->getEditedTable(), &st->getTable());

    // Control callbacks connect the shown table to data objects and back to its own table.
    const struct
    {
        const char* call;
        // The order covers each kind of move: from the own table to data, from one data object to
        // another, back to the own table with 0, and away from it again.
        bool ownTable;
    } cases[] = { { "t.referToData(d)", false }, { "t.referToData(e)", false }, { "t.referToData(0)", true }, { "t.referToData(d)", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        script.getScriptEngine()->evaluate (c.call);
        deliver();
        // getTable() stays the component's own table even while it is connected elsewhere;
        // getTableInUse() follows the connection. Comparing them shows that the call took effect
        // before the editor is checked.
        ASSERT_EQ (st->getTableInUse() == &st->getTable(), c.ownTable);
        EXPECT_EQ (w->getEditor()->getEditedTable(), st->getTableInUse()) << "the editor edits the table the script reads";
    }
}

TEST_F (DataEditorWrappers, AShownPackFollowingSwappedDataNeverResizesTheDataItLeft)
{
    // Each control call connects the shown pack to the other of two data objects of different
    // sizes; the editor follows on the message thread meanwhile and must not give the data it
    // leaves the size of the data it goes to.
    compile (R"(const var p = Content.addSliderPack("P", 0, 0);
                const var a = Engine.createAndRegisterSliderPackData(0);
                const var b = Engine.createAndRegisterSliderPackData(1);
                a.setNumSliders(3);
                b.setNumSliders(5);
                p.referToData(a);
                const var k = Content.addKnob("K", 0, 0);)",
             "function onControl(number, value)\n{\n  p.referToData(value > 0.5 ? b : a);\n}\n");
    show();
    auto* w = wrapper<SliderPackWrapper> ("P");
    ASSERT_NE (w, nullptr);
    const int knob = content().indexOfComponent (juce::Identifier ("K"));

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < 3000; ++i)
            script.applyControlValue (knob, (float) (i % 2));

        done = true;
    });

    while (! done)
    {
        deliver();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    host.join();
    deliver();

    auto* holder = dynamic_cast<ComplexDataHolder*> (&script);
    ASSERT_NE (holder, nullptr);
    // The holder finds the data by its registered index, a at 0 and b at 1, whichever of them the
    // pack refers to at the end.
    EXPECT_EQ (holder->getSliderPackData (0)->getNumSliders(), 3);
    EXPECT_EQ (holder->getSliderPackData (1)->getNumSliders(), 5);
    auto* sp = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (content().getComponentWithName ("P"));
    EXPECT_EQ (w->getPack()->getData(), &sp->getSliderPackData());
    // The last step is 2999, an odd number, so the value is 1 and the pack ends on b with 5
    // sliders.
    EXPECT_EQ (w->getPack()->getNumSliders(), sp->getSliderPackData().getNumSliders());
}
