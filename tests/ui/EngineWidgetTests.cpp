/*
 * Feeds simulated mouse events and direct calls to slider, combo box and toggle button widgets
 * bound to one module parameter, then checks what reached the module, the undo history, the
 * macros, the MIDI automation and the painted pixels. A fixture builds the controller, the root
 * chain and one synth; widgets set up on that synth are declared after the fixture, so they are
 * destroyed before it. Events go straight to the handlers, so no window is needed and most results
 * can be checked at once. Whatever travels as a message, such as a triggered click, a deletion or
 * a connection made on another thread, shows up only after the tests pump the message loop.
 */
#include "core/controller/MacroManager.h"
#include "sampler/ModulatorSampler.h"
#include "support/ComponentImages.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "tools/DeviceTypeInfo.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"
#include "ui/widgets/ColourScheme.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"
#include "ui/widgets/TouchAndHoldComponent.h"
#include "ui/widgets/TvComboBox.h"
#include "ui/widgets/TvSlider.h"
#include "ui/widgets/TvToggleButton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using velmora::test::leftButton;

// Kept as a plain int so the same index can be handed to setup, setAttribute and the macro and
// MIDI lookups. The tests treat the parameter as a free number and store values such as 440 or
// 20000 in it.
constexpr int gain = ModulatorSynth::Gain;

const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods, juce::Point<float> downPosition, int clicks = 1)
{
    // One time stamp serves as both event time and press time, so no gesture has a duration. The
    // position is in the coordinates of c, which is passed as both event component and originator;
    // only downPosition tells a drag how far it has come.
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, clicks, false };
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = leftButton)
{
    // The press position equals the current one, which describes a press or release without
    // travel. Drags need the longer overload with their own start point.
    return mouseAt (c, position, mods, position);
}

// The widgets with their menus counted instead of shown (a menu window needs a window manager).
template <class WidgetType>
struct Recording : public WidgetType
{
    // Takes the place of the widget's own menu display, so the menu that was built is dropped and
    // only the call is counted. A count of 0 therefore means that the widget never asked for a
    // menu.
    void showMenu (juce::PopupMenu) override { ++numMenus; }
    int numMenus = 0;
};

using RecordingSlider = Recording<TvSlider>;

// One synth below the root: its gain is the parameter the widgets drive.
struct WidgetFixture
{
    WidgetFixture()
    {
        // The controller has to know its root before the synth is created and added below it.
        mc.root = &root;
        // The raw pointer is handed to the root's handler on the next line, and the fixture never
        // deletes it itself. deleteSynth() removes it through the same handler.
        synth = new TestSynth (&mc, 2, "synth");
        root.getHandler()->add (synth, nullptr);
        weakSynth = synth;
        // Building the tree must not count as an undoable action: the tests rely on canUndo()
        // being false until a widget does something.
        mc.getControlUndoManager()->clearUndoHistory();
    }

    ~WidgetFixture()
    {
        // Learn mode and front-end macros are switched off first, then the pump lets queued
        // messages run while the root and its modules still exist. The root pointer is cleared
        // last because mc outlives root during member destruction and would otherwise hold a
        // dangling pointer.
        mc.getMacroManager().setMacroControlLearnMode (-1);
        mc.getMacroManager().setEnableMacroOnFrontend (false);
        pumpFor (30);
        mc.root = nullptr;
    }

    float value() const { return synth->getAttribute (gain); }

    // The result of the cast is dereferenced unchecked, so this works only while the test
    // controller's MIDI automation service is a MidiControllerAutomationHandler.
    MidiControllerAutomationHandler& automation() { return *dynamic_cast<MidiControllerAutomationHandler*> (mc.getMidiAutomationService()); }

    void deleteSynth()
    {
        // The module may be destroyed later than this call, so the weak reference is polled until
        // it clears. Afterwards synth still holds the old address and must not be dereferenced;
        // tests that go on from here pass nullptr or ask the widget instead.
        root.getHandler()->remove (synth, true);
        EXPECT_TRUE (pumpUntil ([this] { return weakSynth.get() == nullptr; }));
    }

    // A horizontal bar from 0 to 1 whose positions map straight to values.
    void prepare (TvSlider& s)
    {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s.setNormRange ({ 0.0, 1.0 });
        s.setSize (200, 40);
        s.setup (synth, gain, "Gain");
        // Pulls the module's current value into the slider without a notification, so preparing a
        // slider writes nothing back and adds no undo step. Set the attribute before calling
        // prepare, or call updateValue again after changing it.
        s.updateValue (juce::dontSendNotification);
    }

    void drag (TvSlider& s, double from, double to)
    {
        // Values are turned into x positions by the slider itself, so the result doesn't depend on
        // its inner margins. The y of 20 is the middle of the 40 px height set in prepare.
        const juce::Point<float> start ((float) s.getPositionOfValue (from), 20.0f);
        const juce::Point<float> end ((float) s.getPositionOfValue (to), 20.0f);
        s.mouseDown (mouseAt (s, start));
        // The drag takes two moves, for example 0.2 to 0.5 to 0.8, so that a test can tell one
        // undo step per gesture from one per move. Both moves keep the original press position.
        s.mouseDrag (mouseAt (s, (start + end) / 2.0f, leftButton, start));
        s.mouseDrag (mouseAt (s, end, leftButton, start));
        s.mouseUp (mouseAt (s, end, leftButton, start));
    }

    // The order of these members matters: root takes the address of mc, so mc must be constructed
    // first and destroyed last.
    TestMainController mc;
    TestRootChain root { &mc };
    TestSynth* synth = nullptr;
    // Becomes null when the module is destroyed, which is the only way the fixture can tell that a
    // removal has finished.
    juce::WeakReference<Processor> weakSynth;
};

std::vector<int> menuIds (const juce::PopupMenu& m)
{
    std::vector<int> ids;

    // The iterator stays on the top level, so the entries of a sub-menu aren't listed. The item
    // that holds the sub-menu appears with id 0, which explains the 0 in the expected lists.
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        ids.push_back (it.getItem().itemID);

    return ids;
}

juce::Image widgetSnapshot (juce::Component& c)
{
    // A software image keeps the pixels readable and independent of the platform's native
    // renderer. It is cleared to transparent first, since leftover memory would upset the exact
    // comparison.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Paints the children too, such as the text box, and passes false so that the component's own
    // alpha is respected.
    c.paintEntireComponent (g, false);
    return image;
}

bool identicalImages (const juce::Image& a, const juce::Image& b)
{
    // Comparing the sizes first keeps the loop inside both images. The pixels must then match
    // exactly, without any tolerance.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

//==============================================================================
TEST (EngineWidgets, EveryGestureIsOneUndoStep)
{
    WidgetFixture f;
    auto* um = f.mc.getControlUndoManager();

    TvSlider slider;
    // Set without a notification and outside the undo manager, so 0.2 is the state that each undo
    // below has to restore.
    f.synth->setAttribute (gain, 0.2f, juce::dontSendNotification);
    f.prepare (slider);
    f.drag (slider, 0.2, 0.8);
    // The tolerance allows for the trip from value to pixel position and back.
    EXPECT_NEAR (f.value(), 0.8f, 0.01f);
    EXPECT_TRUE (um->undo());
    EXPECT_FLOAT_EQ (f.value(), 0.2f) << "the whole drag is undone through setAttribute";
    EXPECT_FALSE (um->canUndo()) << "one drag, one transaction";
    slider.updateValue (juce::dontSendNotification); // as the change message would

    // Double-click and alt-click return to the module's default, one step each.
    slider.mouseDoubleClick (mouseAt (slider, { 10.0f, 20.0f }, leftButton, { 10.0f, 20.0f }, 2));
    // The default is read from the module rather than written as a number, so the check survives a
    // change of that default.
    EXPECT_FLOAT_EQ (f.value(), f.synth->getDefaultValue (gain));
    EXPECT_TRUE (um->undo());
    EXPECT_FLOAT_EQ (f.value(), 0.2f);
    slider.updateValue (juce::dontSendNotification);
    // Press and release are both sent. The single undo that empties the history afterwards shows
    // that the release adds no second step.
    slider.mouseDown (mouseAt (slider, { 10.0f, 20.0f }, leftButton.withFlags (juce::ModifierKeys::altModifier)));
    slider.mouseUp (mouseAt (slider, { 10.0f, 20.0f }, leftButton.withFlags (juce::ModifierKeys::altModifier)));
    EXPECT_FLOAT_EQ (f.value(), f.synth->getDefaultValue (gain));
    EXPECT_TRUE (um->undo());
    EXPECT_FALSE (um->canUndo());

    TvComboBox combo;
    combo.addItemList ({ "One", "Two", "Three" }, 1);
    combo.setup (f.synth, gain, "Gain");
    // The item ids start at 1, so "Three" has id 3, and it is the id, not the index 2, that is
    // written to the parameter.
    combo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.value(), 3.0f);
    EXPECT_TRUE (um->undo());
    EXPECT_FLOAT_EQ (f.value(), 0.2f);
    EXPECT_FALSE (um->canUndo());

    TvToggleButton button;
    button.setup (f.synth, gain, "Gain");
    button.triggerClick();
    // triggerClick() posts the click as a message, so the value changes only once the loop has
    // run.
    EXPECT_TRUE (pumpUntil ([&] { return f.value() == 1.0f; }));
    EXPECT_TRUE (um->undo());
    EXPECT_FLOAT_EQ (f.value(), 0.2f);
    EXPECT_FALSE (um->canUndo());

    // Without the undo manager the value is set directly.
    for (MacroControlledObject* w : { (MacroControlledObject*) &slider, (MacroControlledObject*) &combo, (MacroControlledObject*) &button })
        w->setUseUndoManager (false);

    f.drag (slider, 0.2, 0.6);
    EXPECT_NEAR (f.value(), 0.6f, 0.01f);
    combo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.value(), 2.0f);
    button.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.value(), 0.0f);
    EXPECT_FALSE (um->canUndo());
}

TEST (EngineWidgets, ValueTextsPerMode)
{
    TvSlider slider;

    struct Case
    {
        int mode;
        double value;
        const char* text;
    };

    for (const auto& c : { Case { TvSlider::Frequency, 29.95, "30.0 Hz" }, Case { TvSlider::Frequency, 999.6, "1000 Hz" },
                           Case { TvSlider::Frequency, 1000.0, "1.0 kHz" }, Case { TvSlider::Frequency, 440.0, "440 Hz" },
                           Case { TvSlider::NormalizedPercentage, 0.999, "99%" }, Case { TvSlider::TempoSync, 19.0, "Invalid" },
                           Case { TvSlider::TempoSync, 5.0, "1/4" } })
    {
        // The unit is chosen before rounding: 999.6 is below 1000 and stays in Hz, although it
        // then reads "1000 Hz". Percentages are cut, not rounded, so 0.999 gives 99%. The tempo
        // value is an index: 5 names 1/4, while 19 has no name.
        slider.setMode (c.mode);
        EXPECT_EQ (slider.getTextFromValue (c.value), juce::String (c.text)) << c.mode << " " << c.value;
    }

    struct Parse
    {
        int mode;
        const char* text;
        double value;
    };

    for (const auto& c : { Parse { TvSlider::Frequency, "2 kHz", 2000.0 }, Parse { TvSlider::Frequency, "440 Hz", 440.0 },
                           Parse { TvSlider::TempoSync, "1/8", 8.0 }, Parse { TvSlider::TempoSync, "one quarter", 5.0 },
                           Parse { TvSlider::NormalizedPercentage, "50%", 0.5 } })
    {
        // The way back from text to value: "2 kHz" is 2 times 1000, "50%" is 50 divided by 100,
        // and "1/8" gives its index 8. A text that names no tempo falls back to 5, the index of
        // 1/4.
        slider.setMode (c.mode);
        EXPECT_DOUBLE_EQ (slider.getValueFromText (c.text), c.value) << c.mode << " " << c.text;
    }

    // The pan side follows the stored pan value.
    WidgetFixture f;
    TvSlider pan;
    pan.setRange (-1.0, 1.0, 0.01);
    pan.setMode (TvSlider::Pan);
    pan.setup (f.synth, gain, "Gain");

    for (const float v : { 0.5f, 0.0f, -0.5f })
    {
        // The module and the widget are both brought to v before the text is asked for, because
        // the side comes from the stored value and not from the argument alone. Zero counts as
        // left, so the middle case expects "L".
        f.synth->setAttribute (gain, v, juce::dontSendNotification);
        pan.updateValue (juce::dontSendNotification);
        EXPECT_TRUE (pan.getTextFromValue (v).endsWith (v > 0.0f ? "R" : "L")) << v << ": " << pan.getTextFromValue (v);
    }
}

TEST (EngineWidgets, TypedValuesInsideTheRangeOnly)
{
    WidgetFixture f;
    TvSlider slider;
    slider.setMode (TvSlider::Frequency);
    slider.setNormRange ({ 20.0, 20000.0 });
    slider.setSize (200, 40);
    slider.setup (f.synth, gain, "Gain");
    f.synth->setAttribute (gain, 440.0f, juce::dontSendNotification);
    slider.updateValue (juce::dontSendNotification);

    const auto type = [&] (const juce::String& text) {
        // Plays one complete typed entry: a shift-press opens the field, the text goes in silently
        // and the return handler commits it. The result is true only if a field opened and then
        // closed again.
        slider.mouseDown (mouseAt (slider, { 100.0f, 20.0f }, leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
        auto* editor = slider.getInputEditor();

        if (editor == nullptr)
            return false;

        editor->setText (text, juce::dontSendNotification);
        slider.textEditorReturnKeyPressed (*editor);
        // The slider is asked again because the editor pointer may no longer be valid once the
        // entry is finished.
        return slider.getInputEditor() == nullptr;
    };

    // Shift-click opens the field with the current text, selected.
    slider.mouseDown (mouseAt (slider, { 100.0f, 20.0f }, leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
    ASSERT_NE (slider.getInputEditor(), nullptr);
    EXPECT_EQ (slider.getInputEditor()->getText(), "440 Hz");
    // Six is the length of "440 Hz", so the whole text is selected and typing would replace it.
    EXPECT_EQ (slider.getInputEditor()->getHighlightedRegion().getLength(), 6);
    slider.getInputEditor()->setText ("1000");
    slider.textEditorEscapeKeyPressed (*slider.getInputEditor());
    EXPECT_EQ (slider.getInputEditor(), nullptr);
    EXPECT_FLOAT_EQ (f.value(), 440.0f) << "escape drops the text";

    struct Case
    {
        const char* text;
        float expected;
    };

    // The cases share one slider and their order matters: a rejected text is expected to leave the
    // last accepted value. "20001" is one above the range and keeps the 2000 from before, "20000"
    // lies on the limit and is taken, and everything after it keeps 20000 until "50". "1e999" is
    // too large for a double and belongs with the infinities.
    for (const auto& c : { Case { "2 kHz", 2000.0f }, Case { "20001", 2000.0f }, Case { "20000", 20000.0f }, Case { "19.9", 20000.0f },
                           Case { "", 20000.0f }, Case { "loud", 20000.0f }, Case { "nan", 20000.0f }, Case { "inf", 20000.0f },
                           Case { "-inf", 20000.0f }, Case { "1e999", 20000.0f }, Case { "50", 50.0f } })
    {
        // A rejected text must close the field as well; it doesn't stay open for another try.
        EXPECT_TRUE (type (c.text)) << c.text;
        EXPECT_FLOAT_EQ (f.value(), c.expected) << "after typing \"" << c.text << "\"";
    }
}

TEST (EngineWidgets, MacroConnectionsLockOrDriveTheWidget)
{
    WidgetFixture f;
    TvSlider slider;
    f.prepare (slider);

    auto* macro = f.root.getMacroControlData (2);
    // The last argument makes the connection read-only, meaning that the macro alone may move the
    // parameter. Macro indices start at 0 and badges at 1, so macro 2 shows the number 3.
    macro->addParameter (f.synth, gain, "Gain", { 0.0, 1.0 }, true);
    EXPECT_FALSE (slider.isEnabled()) << "read-only connections lock the widget";
    EXPECT_EQ (slider.getNumberTag().getNumber(), 3);
    EXPECT_TRUE (slider.getNumberTag().isVisible());

    macro->removeParameter ("Gain", f.synth);
    EXPECT_TRUE (slider.isEnabled());
    EXPECT_EQ (slider.getNumberTag().getNumber(), 0);

    macro->addParameter (f.synth, gain, "Gain", { 0.0, 1.0 }, false);
    EXPECT_TRUE (slider.isEnabled());
    EXPECT_EQ (slider.getNumberTag().getNumber(), 0) << "no badge for a writable connection";
    // Over a writable connection the widget moves the macro. A macro runs from 0 to 127, so 0.5 in
    // the range 0 to 1 becomes 63.5, and the button's 1 below becomes 127.
    slider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (macro->getCurrentValue(), 63.5f);

    TvToggleButton button;
    button.setup (f.synth, gain, "Gain");
    const auto range = button.getRange();
    EXPECT_EQ (range.start, 0.0);
    EXPECT_EQ (range.end, 1.0);
    EXPECT_EQ (range.interval, 1.0) << "a two-state control for the macros and MIDI learn";
    EXPECT_EQ (range.skew, 1.0);
    EXPECT_FALSE (range.symmetricSkew);
    button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (macro->getCurrentValue(), 127.0f);
    // The parameter has to be free before learning starts, so that finding it in slot 5 proves a
    // new connection.
    macro->removeParameter ("Gain", f.synth);

    // While a macro learns a press connects the parameter and changes nothing.
    f.mc.getControlUndoManager()->clearUndoHistory();
    f.synth->setAttribute (gain, 0.3f, juce::dontSendNotification);
    slider.updateValue (juce::dontSendNotification);
    f.mc.getMacroManager().setMacroControlLearnMode (5);
    // Learning swallows the whole gesture, not just the press: the module keeps 0.3, the slider
    // itself doesn't move, and the undo history stays empty.
    f.drag (slider, 0.3, 0.9);
    EXPECT_EQ (f.root.findMacroIndexForParameter (f.synth, gain), 5);
    EXPECT_FLOAT_EQ (f.value(), 0.3f);
    EXPECT_FLOAT_EQ ((float) slider.getValue(), 0.3f);
    EXPECT_FALSE (f.mc.getControlUndoManager()->canUndo());
}

TEST (EngineWidgets, AConnectionMadeOnAnotherThreadReachesTheWidgetOnTheMessageThread)
{
    WidgetFixture f;
    TvSlider slider;
    f.prepare (slider);

    std::thread loader ([&f] { f.root.getMacroControlData (6)->addParameter (f.synth, gain, "Gain", { 0.0, 1.0 }, true); });
    // After the join the connection exists for certain. Since this thread hasn't pumped any
    // messages yet, the widget can't have heard of it, which makes the -1 below a firm expectation
    // and not a race.
    loader.join();

    EXPECT_EQ (slider.getMacroIndex(), -1) << "not touched on the loading thread";
    EXPECT_TRUE (pumpUntil ([&] { return slider.getMacroIndex() == 6; }));
    EXPECT_FALSE (slider.isEnabled());
    EXPECT_EQ (slider.getNumberTag().getNumber(), 7);
}

TEST (EngineWidgets, ControlMenuItemsAndResults)
{
    WidgetFixture f;
    RecordingSlider slider;
    f.prepare (slider);

    struct Entry
    {
        int id;
        juce::String text;
        bool ticked;
        int numSubItems;
    };

    const auto entries = [] (const juce::PopupMenu& m) {
        std::vector<Entry> list;

        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            // Text and flags are copied out because callers pass temporary menus that are gone
            // once the call returns. A plain item gets 0 as its number of sub-items.
            list.push_back ({ item.itemID, item.text, item.isTicked, item.subMenu != nullptr ? item.subMenu->getNumItems() : 0 });
        }

        return list;
    };

    const auto ids = [&] (const juce::PopupMenu& m) {
        std::vector<int> list;

        for (const auto& e : entries (m))
            list.push_back (e.id);

        return list;
    };

    auto menu = slider.createControlPopupMenu();
    auto top = entries (menu);
    // An assertion and not an expectation, since the lines below index into the list.
    ASSERT_EQ (top.size(), 2u);
    EXPECT_EQ (top[0].id, 1);
    EXPECT_EQ (top[0].text, "Learn MIDI CC");
    EXPECT_EQ (top[1].text, "Assign MIDI CC");
    EXPECT_EQ (top[1].numSubItems, 126);

    // The sub-menu: CC #1 .. CC #126 with ids 301 .. 426.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto* sub = it.getItem().subMenu.get())
        {
            int n = 1;

            for (juce::PopupMenu::MenuItemIterator s (*sub); s.next(); ++n)
            {
                EXPECT_EQ (s.getItem().itemID, 300 + n);
                EXPECT_EQ (s.getItem().text, "CC #" + juce::String (n));
                EXPECT_FALSE (s.getItem().isTicked);
            }
        }

    // 301 + k assigns CC k + 1; the menu then ticks it and offers its removal.
    slider.performPopupMenuAction (301 + 6);
    EXPECT_EQ (f.automation().getMidiControllerNumber (f.synth, gain), 7);
    top = entries (slider.createControlPopupMenu());
    ASSERT_EQ (top.size(), 3u);
    EXPECT_EQ (top[2].id, 2);
    EXPECT_EQ (top[2].text, "Remove CC 7");

    // A menu is a snapshot, with its ticks set when it is created, so it has to be built again to
    // show the new assignment.
    menu = slider.createControlPopupMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (auto* sub = it.getItem().subMenu.get())
        {
            for (juce::PopupMenu::MenuItemIterator s (*sub); s.next();)
                EXPECT_EQ (s.getItem().isTicked, s.getItem().itemID == 307) << s.getItem().itemID;
        }
    }

    slider.performPopupMenuAction (2);
    // -1 stands for no controller assigned.
    EXPECT_EQ (f.automation().getMidiControllerNumber (f.synth, gain), -1);

    // Learning: ticked while armed, the same item cancels it.
    slider.performPopupMenuAction (1);
    EXPECT_TRUE (f.automation().isLearningTarget (f.synth, gain));
    EXPECT_TRUE (entries (slider.createControlPopupMenu())[0].ticked);
    slider.performPopupMenuAction (1);
    EXPECT_FALSE (f.automation().isLearningActive());

    // The macros only with front-end macros on, "Add to" only without a connection.
    EXPECT_EQ (ids (slider.createControlPopupMenu()), (std::vector<int> { 1, 0 }));
    f.mc.getMacroManager().setEnableMacroOnFrontend (true);
    top = entries (slider.createControlPopupMenu());
    // The two MIDI items plus one "Add to" item for each of the eight macro slots, with ids 50 to
    // 57.
    ASSERT_EQ (top.size(), 10u);

    for (int slot = 0; slot < 8; ++slot)
    {
        EXPECT_EQ (top[(size_t) slot + 2].id, 50 + slot);
        EXPECT_EQ (top[(size_t) slot + 2].text, "Add to Macro " + juce::String (slot + 1));
    }

    slider.performPopupMenuAction (50 + 3);
    EXPECT_EQ (f.root.findMacroIndexForParameter (f.synth, gain), 3);
    EXPECT_TRUE (slider.isLockedByMacro()) << "added read-only";
    // Once connected, the eight "Add to" items give way to a single item with id 5 that removes
    // the connection.
    EXPECT_EQ (ids (slider.createControlPopupMenu()), (std::vector<int> { 1, 0, 5 }));
    slider.performPopupMenuAction (5);
    EXPECT_EQ (f.root.findMacroIndexForParameter (f.synth, gain), -1);

    // Without MIDI learn nothing opens, whatever asks for it.
    slider.setMidiLearnEnabled (false);
    // Switching MIDI learn off empties the whole menu, the macro items included, even though
    // front-end macros are still on.
    EXPECT_EQ (slider.createControlPopupMenu().getNumItems(), 0);
    EXPECT_FALSE (slider.showControlPopupMenu());
    slider.mouseDown (mouseAt (slider, { 10.0f, 10.0f }, rightButton));
    slider.mouseDown (mouseAt (slider, { 10.0f, 10.0f }, leftButton.withFlags (juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ (slider.numMenus, 0);

    slider.setMidiLearnEnabled (true);
    slider.mouseDown (mouseAt (slider, { 10.0f, 10.0f }, rightButton));
    EXPECT_EQ (slider.numMenus, 1) << "a right-click opens it";
    slider.mouseDown (mouseAt (slider, { 10.0f, 10.0f }, leftButton.withFlags (juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ (slider.numMenus, 2) << "so does a ctrl-click";
}

TEST (EngineWidgets, MpeGestureItemsForTheWidgetsOwnModulator)
{
    WidgetFixture f;
    // The name matters: the slider is called "Gain" after its setup, and the modulator is found as
    // that name followed by "MPE". The gain chain's handler takes the object over on the next
    // line, so the test doesn't delete it.
    auto* gesture = new MPEModulator (&f.mc, "GainMPE", 2, Modulation::GainMode);
    f.synth->getGainChain()->getHandler()->add (gesture, nullptr);
    TvSlider slider;
    f.prepare (slider);
    auto& mpe = f.automation().getMPEData();

    EXPECT_EQ (menuIds (slider.createControlPopupMenu()), (std::vector<int> { 1, 0 })) << "MPE is off";
    mpe.setEnabled (true);
    // With MPE on, the menu offers either 3 to connect the modulator or 4 to disconnect it, never
    // both. Both items vanish when the widget's name no longer matches.
    EXPECT_EQ (menuIds (slider.createControlPopupMenu()), (std::vector<int> { 1, 0, 3 }));
    slider.performPopupMenuAction (3);
    EXPECT_TRUE (mpe.isModulatorConnected (gesture));
    EXPECT_EQ (menuIds (slider.createControlPopupMenu()), (std::vector<int> { 1, 0, 4 }));
    slider.performPopupMenuAction (4);
    EXPECT_FALSE (mpe.isModulatorConnected (gesture));

    slider.setName ("Other");
    EXPECT_EQ (menuIds (slider.createControlPopupMenu()), (std::vector<int> { 1, 0 })) << "no modulator named after the widget";
    // MPE is turned off and pending messages are run while the slider and the modulator are still
    // alive.
    mpe.setEnabled (false);
    pumpFor (30);
}

TEST (EngineWidgets, TouchAndHoldOnTouchDevicesOnlyAndMomentaryButtons)
{
    struct Holder : public TouchAndHoldComponent
    {
        void touchAndHold (juce::Point<int> p) override
        {
            ++calls;
            position = p;
        }

        int calls = 0;
        juce::Point<int> position;
    };

    // The device type is global, so it is saved here and put back below; otherwise later tests
    // would run as if on a touch device.
    const int previous = DeviceTypeInfo::getCurrentDeviceType();

    Holder desktop;
    DeviceTypeInfo::setCurrentDeviceType (0);
    desktop.startTouch ({ 5, 5 });
    EXPECT_FALSE (desktop.isTouchPending()) << "never on the desktop";

    Holder still, moved;
    DeviceTypeInfo::setCurrentDeviceType (1);
    // Taken before the first touch, so the measured time is never shorter than the real hold. If
    // it is still under 1000 ms, the hold can't have reached a second either.
    const auto touched = juce::Time::getMillisecondCounterHiRes();
    still.startTouch ({ 5, 6 });
    // The limit is tested from both sides: 7.9 px still counts as holding still, while exactly 8
    // px cancels the pending hold.
    still.setDragDistance (7.9f);
    moved.startTouch ({ 5, 6 });
    moved.setDragDistance (8.0f);
    pumpFor (850);

    // A starved machine may pump past the second: the early check holds only while it has not.
    if (juce::Time::getMillisecondCounterHiRes() - touched < 1000.0)
    {
        EXPECT_EQ (still.calls, 0) << "not before a second";
    }

    EXPECT_TRUE (pumpUntil ([&] { return still.calls > 0; }, 1000));
    // The extra time would reveal a timer that keeps firing; one hold must give one call.
    pumpFor (50);
    EXPECT_EQ (still.calls, 1);
    EXPECT_EQ (still.position, juce::Point<int> (5, 6));
    EXPECT_EQ (moved.calls, 0) << "8 px of movement is a drag";
    DeviceTypeInfo::setCurrentDeviceType (previous);

    WidgetFixture f;
    TvToggleButton button;
    button.setIsMomentary (true);
    button.setSize (60, 20);
    button.setup (f.synth, gain, "Gain");
    f.synth->setAttribute (gain, 0.0f, juce::dontSendNotification);
    // The button has to start in the off state so that the press is a real change. Press and
    // release then write 1 and 0 directly, without any pumping.
    button.updateValue (juce::dontSendNotification);

    button.mouseDown (mouseAt (button, { 10.0f, 10.0f }));
    EXPECT_TRUE (button.getToggleState());
    EXPECT_FLOAT_EQ (f.value(), 1.0f);
    button.mouseUp (mouseAt (button, { 10.0f, 10.0f }));
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FLOAT_EQ (f.value(), 0.0f);
}

TEST (EngineWidgets, SliderDrawsTheKnobOfTheDemoSamplersGain)
{
    const auto preset = juce::parseXML (juce::File (VELMORA_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("data/instrument/Preset.xml"));
    ASSERT_NE (preset, nullptr);
    juce::XmlElement* samplerXml = nullptr;

    // Looks among the direct children of an element first and then steps into its ChildProcessors
    // element. If the chain ends without a match, samplerXml stays null and the assertion below
    // stops the test.
    for (auto* e = preset.get(); e != nullptr && samplerXml == nullptr;)
    {
        samplerXml = e->getChildByAttribute ("ID", "Sampler");
        e = e->getChildByName ("ChildProcessors");
    }

    ASSERT_NE (samplerXml, nullptr);
    const float presetGain = (float) samplerXml->getDoubleAttribute ("Gain");
    // Fixes the preset's value, because the frame number and the reference pictures below are
    // worked out for 0.7.
    ASSERT_FLOAT_EQ (presetGain, 0.7f);

    WidgetFixture f;
    auto* sampler = new ModulatorSampler (&f.mc, "Sampler", 1);
    f.root.getHandler()->add (sampler, nullptr);
    sampler->setAttribute (gain, presetGain, juce::dontSendNotification);

    TvSlider slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setNormRange ({ 0.0, 1.0 });
    slider.setSize (128, 48);
    slider.setup (sampler, gain, "Gain");
    slider.updateValue (juce::dontSendNotification);
    ASSERT_EQ (slider.getName(), "Gain");
    // The proportion times 127, cut to an integer, picks the frame: 0.7 gives 88.9 and so 88. The
    // comparison value 0.6 gives 76.2 and so 76, a visibly different picture.
    ASSERT_EQ ((int) (GlobalTovelLookAndFeel::getValueProportion (slider) * 127), 88);

    // The same knob drawn by the look-and-feel on a plain slider, with and without a badge.
    GlobalTovelLookAndFeel laf;
    const auto plain = [&laf] (double value, const juce::String& name, bool enabled, int badge) {
        juce::Slider s (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxRight);
        s.setLookAndFeel (&laf);
        s.setRange (0.0, 1.0);
        s.setValue (value, juce::dontSendNotification);
        s.setName (name);
        s.setEnabled (enabled);
        s.setSize (128, 48);
        // A plain slider doesn't have the widget's colours, so they are set by hand. One differing
        // colour would be enough to fail the exact comparison.
        s.setColour (ColourScheme::widgetGradientTopColourId, juce::Colour (ColourScheme::defaultGradientTop));
        s.setColour (ColourScheme::widgetGradientBottomColourId, juce::Colour (ColourScheme::defaultGradientBottom));
        s.setColour (ColourScheme::widgetOutlineColourId, ColourScheme::getDefaultOutlineColour());
        s.setColour (ColourScheme::widgetBackgroundColourId, juce::Colours::transparentBlack);
        s.setColour (ColourScheme::widgetTextColourId, juce::Colours::white);
        widgetSnapshot (s); // the first paint lays the text box out
        auto image = widgetSnapshot (s);

        // The badge is painted on the finished image and not added as a child, so the dimming of a
        // disabled slider doesn't reach it.
        if (badge > 0)
        {
            NumberTag tag;
            tag.setSize (128, 48);
            tag.setNumber (badge);
            juce::Graphics g (image);
            tag.paint (g);
        }

        // The look-and-feel is only borrowed from the enclosing test, so the slider lets go of it
        // before it is destroyed.
        s.setLookAndFeel (nullptr);
        return image;
    };

    widgetSnapshot (slider); // the first paint lays the text box out
    const auto painted = widgetSnapshot (slider);
    EXPECT_TRUE (identicalImages (painted, plain (0.7, "Gain", true, 0))) << "frame 88 and the name";
    EXPECT_FALSE (identicalImages (painted, plain (0.6, "Gain", true, 0))) << "another frame shows";
    EXPECT_FALSE (identicalImages (painted, plain (0.7, "Level", true, 0))) << "another name shows";

    f.root.getMacroControlData (2)->addParameter (sampler, gain, "Gain", { 0.0, 1.0 }, true);
    EXPECT_FALSE (slider.isEnabled());
    EXPECT_TRUE (identicalImages (widgetSnapshot (slider), plain (0.7, "Gain", false, 3))) << "at 0.4 opacity, with the badge 3";
}

TEST (EngineWidgets, NothingHappensOnceTheModuleIsGone)
{
    WidgetFixture f;
    RecordingSlider slider;
    f.prepare (slider);
    Recording<TvComboBox> combo;
    combo.addItemList ({ "One", "Two" }, 1);
    combo.setSize (100, 20);
    combo.setup (f.synth, gain, "Gain");
    Recording<TvToggleButton> button;
    button.setSize (60, 20);
    button.setup (f.synth, gain, "Gain");
    // A writable connection gives the widgets one more path, through the macro, by which they
    // could still try to reach the deleted module.
    f.root.getMacroControlData (1)->addParameter (f.synth, gain, "Gain", { 0.0, 1.0 }, false);

    // An undo step that outlives the module does nothing either.
    f.drag (slider, 0.5, 0.7);
    f.deleteSynth();
    EXPECT_EQ (slider.getProcessor(), nullptr);
    f.mc.getControlUndoManager()->undo();
    EXPECT_FALSE (f.mc.getControlUndoManager()->canUndo()) << "a step whose module is gone is dropped";

    const double sliderValue = slider.getValue();
    f.drag (slider, 0.2, 0.9);
    slider.mouseDown (mouseAt (slider, { 10.0f, 10.0f }, rightButton));
    slider.mouseDown (mouseAt (slider, { 10.0f, 10.0f }, leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (slider.getInputEditor(), nullptr) << "no typed entry";
    slider.mouseDoubleClick (mouseAt (slider, { 10.0f, 10.0f }, leftButton, { 10.0f, 10.0f }, 2));
    // The slider still accepts a value of its own. updateValue then has no module to read from, so
    // 0.1 stays. The check that the earlier value wasn't 0.1 proves that this call was a real
    // change and did notify.
    slider.setValue (0.1, juce::sendNotificationSync);
    slider.updateValue (juce::dontSendNotification);
    // This id would assign CC 5 if there were still a module to assign it to.
    slider.performPopupMenuAction (305);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.1);
    EXPECT_NE (sliderValue, 0.1);

    combo.mouseDown (mouseAt (combo, { 10.0f, 10.0f }, rightButton));
    combo.setSelectedId (2, juce::sendNotificationSync);
    combo.updateValue (juce::dontSendNotification);
    button.mouseDown (mouseAt (button, { 10.0f, 10.0f }));
    button.mouseUp (mouseAt (button, { 10.0f, 10.0f }));
    button.mouseDown (mouseAt (button, { 10.0f, 10.0f }, rightButton));
    button.triggerClick();
    button.updateValue (juce::dontSendNotification);
    // The button's triggered click is only a posted message until now; it has to arrive before the
    // checks below mean anything.
    pumpFor (30);

    EXPECT_EQ (slider.numMenus + combo.numMenus + button.numMenus, 0) << "no menu opened";
    // Asked with nullptr because the fixture's synth pointer is stale by now.
    EXPECT_EQ (f.automation().getMidiControllerNumber (nullptr, gain), -1);
    EXPECT_FALSE (f.automation().isLearningActive());
    // The dropped step must not move over to the redo side either.
    EXPECT_FALSE (f.mc.getControlUndoManager()->canRedo());
    EXPECT_EQ (slider.findConnectedMacroIndex(), -1);
    EXPECT_FALSE (slider.isLockedByMacro());
}

TEST (EngineWidgets, ANullModuleGivesAnInertWidget)
{
    RecordingSlider slider;
    slider.setSize (200, 40);
    slider.setup (nullptr, gain, "Gain");
    slider.setValue (0.4, juce::sendNotificationSync);
    slider.updateValue (juce::dontSendNotification);
    slider.mouseDown (mouseAt (slider, { 10.0f, 10.0f }, rightButton));
    EXPECT_EQ (slider.numMenus, 0);
    EXPECT_EQ (slider.createControlPopupMenu().getNumItems(), 0);
    EXPECT_FALSE (slider.addToLearningMacro());
    // Called directly because a widget without a module may never get this far through its own
    // events. There is no value to compare: the call just has to return.
    slider.setAttributeWithUndo (false, 1.0f, 0.0f);

    TvComboBox combo;
    // Set up before it has items, so a selection made later also meets a widget without a module.
    combo.setup (nullptr, 0, {});
    combo.addItem ("One", 1);
    combo.setSelectedId (1, juce::sendNotificationSync);
    TvToggleButton button;
    button.setup (nullptr, 0, {});
    button.triggerClick();
    pumpFor (20);
    EXPECT_EQ (button.getProcessor(), nullptr);
}

TEST (EngineWidgets, AStaleAddToMacroResultKeepsTheParameterInOneMacro)
{
    WidgetFixture f;
    RecordingSlider slider;
    f.prepare (slider);
    f.mc.getMacroManager().setEnableMacroOnFrontend (true);
    ASSERT_EQ (menuIds (slider.createControlPopupMenu()).size(), 2u + MacroControlBroadcaster::numMacros) << "offered while unconnected";

    // The menu is open while a script (or the loading thread) connects the parameter elsewhere.
    f.root.getMacroControlData (2)->addParameter (f.synth, gain, "Gain", { 0.0, 1.0 }, true);
    // Lets the widget learn about macro 2 before the outdated menu result arrives.
    pumpFor (20);
    // Asks for macro 0, as a menu built before the connection would. The existing connection wins
    // and the request is dropped.
    slider.performPopupMenuAction (MacroControlledObject::addToMacroOffset + 0);

    int connections = 0;

    // Counts across all macros, since a lookup that returns the first match would hide a second
    // connection. Only entries with the same module and the same parameter count.
    for (int m = 0; m < MacroControlBroadcaster::numMacros; ++m)
        if (auto* data = f.root.getMacroControlData (m))
            for (int i = 0; i < data->getNumParameters(); ++i)
                if (data->getParameter (i)->getProcessor() == f.synth && data->getParameter (i)->getParameter() == gain)
                    ++connections;

    EXPECT_EQ (connections, 1) << "two macros would fight over the parameter";
    EXPECT_EQ (slider.getMacroIndex(), 2);
    EXPECT_EQ (slider.findConnectedMacroIndex(), 2);
}

TEST (EngineWidgets, TextsOfNonFiniteAndHugeValues)
{
    WidgetFixture f;
    TvSlider slider;
    f.prepare (slider);

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        int mode;
        double value;
        const char* text;
    };

    // Integer conversions of values outside int are undefined: the texts saturate instead (NaN as 0).
    for (const auto& c : { Case { TvSlider::NormalizedPercentage, 1.0e10, "2147483647%" }, Case { TvSlider::NormalizedPercentage, inf, "2147483647%" },
                           Case { TvSlider::NormalizedPercentage, -1.0e10, "-2147483648%" }, Case { TvSlider::NormalizedPercentage, nan, "0%" },
                           Case { TvSlider::TempoSync, 1.0e10, "Invalid" }, Case { TvSlider::TempoSync, inf, "Invalid" },
                           Case { TvSlider::TempoSync, -1.0e10, "" }, Case { TvSlider::TempoSync, nan, "1/1" } })
    {
        // As a percentage 1.0e10 is multiplied by 100, far beyond 2147483647, and stops at that
        // limit. NaN is taken as 0, which reads "0%" and, as the first tempo index, "1/1".
        slider.setMode (c.mode);
        EXPECT_EQ (slider.getTextFromValue (c.value), juce::String (c.text)) << c.mode << " " << c.value;
    }

    // A module value that is not a number reaches the typed entry's text too.
    slider.setMode (TvSlider::NormalizedPercentage);
    f.synth->setAttribute (gain, std::numeric_limits<float>::quiet_NaN(), juce::dontSendNotification);
    slider.updateValue (juce::dontSendNotification);
    slider.mouseDown (mouseAt (slider, { 10.0f, 10.0f }, leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
    ASSERT_NE (slider.getInputEditor(), nullptr);
    // Converting NaN straight to int commonly gives the lowest int, so a leading minus would show
    // that the saturation was bypassed.
    EXPECT_FALSE (slider.getInputEditor()->getText().startsWith ("-")) << slider.getInputEditor()->getText();
}

TEST (EngineWidgets, ModuleDeletedInTheMiddleOfAGesture)
{
    WidgetFixture f;
    RecordingSlider slider;
    f.prepare (slider);
    f.synth->setAttribute (gain, 0.2f, juce::dontSendNotification);
    slider.updateValue (juce::dontSendNotification);

    const juce::Point<float> start ((float) slider.getPositionOfValue (0.2), 20.0f);
    slider.mouseDown (mouseAt (slider, start));
    // Half of the drag is done, so the gesture is open and has already moved the value when the
    // module disappears.
    slider.mouseDrag (mouseAt (slider, { (float) slider.getPositionOfValue (0.5), 20.0f }, leftButton, start));
    // This also pumps the message loop while the slider still believes that the mouse button is
    // down.
    f.deleteSynth();
    slider.mouseDrag (mouseAt (slider, { (float) slider.getPositionOfValue (0.9), 20.0f }, leftButton, start));
    slider.mouseUp (mouseAt (slider, { (float) slider.getPositionOfValue (0.9), 20.0f }, leftButton, start));
    EXPECT_FALSE (f.mc.getControlUndoManager()->canUndo()) << "the drag's end writes nothing";

    // A typed entry open while the module goes commits nothing when return is pressed.
    WidgetFixture g;
    RecordingSlider typed;
    g.prepare (typed);
    typed.mouseDown (mouseAt (typed, { 10.0f, 10.0f }, leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
    ASSERT_NE (typed.getInputEditor(), nullptr);
    // The text is valid and inside the range, so only the missing module can keep it from being
    // committed. The field itself stays open through the deletion, and return still has to close
    // it.
    typed.getInputEditor()->setText ("0.5");
    g.deleteSynth();
    typed.textEditorReturnKeyPressed (*typed.getInputEditor());
    EXPECT_EQ (typed.getInputEditor(), nullptr);
    EXPECT_FALSE (g.mc.getControlUndoManager()->canUndo());
}

TEST (EngineWidgets, WidgetsComeAndGoWhileTheLoadingThreadEditsTheirConnection)
{
    WidgetFixture f;
    // Written by the loader and read by this thread, hence atomic.
    std::atomic<bool> done { false };

    std::thread loader ([&] {
        auto* macro = f.root.getMacroControlData (3);

        for (int i = 0; i < 300; ++i)
        {
            // Read-only and writable connections alternate, starting with read-only for i = 0.
            // Each one is removed again at once, so the parameter ends up unconnected after the
            // last round.
            macro->addParameter (f.synth, gain, "Gain", { 0.0, 1.0 }, (i & 1) == 0);
            macro->removeParameter ("Gain", f.synth);
        }

        done = true;
    });

    while (! done)
    {
        auto slider = std::make_unique<TvSlider>();
        f.prepare (*slider);
        auto button = std::make_unique<TvToggleButton>();
        button->setup (f.synth, gain, "Gain");
        pumpFor (1);
        // The slider goes between two pumps, so connection messages meant for it can still be
        // waiting and are delivered after its destruction, while the button is still alive.
        slider.reset();
        pumpFor (1);
    }

    // The loader uses f.synth until its last round, so the thread must have ended before the
    // module is deleted further down.
    loader.join();

    TvSlider last;
    f.prepare (last);
    pumpFor (50);
    EXPECT_EQ (last.getMacroIndex(), -1) << "the last message was a removal";
    EXPECT_TRUE (last.isEnabled());

    // A connection message still queued when the module goes must not attach the widget again.
    std::thread adder ([&f] { f.root.getMacroControlData (4)->addParameter (f.synth, gain, "Gain", { 0.0, 1.0 }, true); });
    // Nothing is pumped between the join and the deletion, so the connection message is still
    // queued when deleteSynth starts to run the loop.
    adder.join();
    f.deleteSynth();
    pumpFor (30);
    EXPECT_EQ (last.getProcessor(), nullptr);
    EXPECT_EQ (last.getMacroIndex(), -1);
    EXPECT_FALSE (last.getNumberTag().isVisible());
}

TEST (EngineWidgets, AnUnusableSkewNeverDrivesAMacroToNaN)
{
    WidgetFixture f;
    TvSlider slider;
    f.prepare (slider);
    // The connection is writable, so a slider change is passed on to the macro through the
    // slider's range, which is where a bad skew would do harm.
    f.root.getMacroControlData (1)->addParameter (f.synth, gain, "Gain", { 0.0, 1.0 }, false);
    ASSERT_EQ (slider.getMacroIndex(), 1);
    f.root.setMacroControl (1, 64.0f, juce::dontSendNotification);

    // A centre outside the range (a script's middle position below its minimum) gives a NaN skew.
    juce::NormalisableRange<double> range (0.0, 1.0);
    // The skew for a centre is log(0.5) divided by the log of the centre's relative position. A
    // centre of -0.5 in the range 0 to 1 means the log of a negative number, which is NaN.
    range.skew = std::log (0.5) / std::log (-0.5);
    ASSERT_TRUE (std::isnan (range.skew));
    slider.setNormRange (range);
    // The value itself is ordinary, so a NaN in the macro or the module could only come from the
    // skew.
    slider.setValue (0.5, juce::sendNotificationSync);

    EXPECT_FALSE (std::isnan (f.root.getMacroControlData (1)->getCurrentValue())) << "every target of the macro would follow";
    EXPECT_FALSE (std::isnan (f.value()));
}

TEST (EngineWidgets, ATypedEntryLeftUnchangedKeepsTheValue)
{
    // The entry opens with the rounded text; leaving it as it is must not write the rounding back.
    struct Case
    {
        int mode;
        double start, end, value;
    };

    for (const auto& c : { Case { TvSlider::Frequency, 20.0, 20000.0, 1234.0 }, Case { TvSlider::Frequency, 20.0, 20000.0, 440.4 },
                           Case { TvSlider::NormalizedPercentage, 0.0, 1.0, 0.555 } })
    {
        // A fresh fixture for each case starts with an empty undo history, so canUndo() speaks for
        // this case alone.
        WidgetFixture f;
        TvSlider slider;
        slider.setMode (c.mode);
        slider.setNormRange ({ c.start, c.end });
        slider.setSize (200, 40);
        slider.setup (f.synth, gain, "Gain");
        // None of these values survives its own text: 1234 reads "1.2 kHz" and would come back as
        // 1200, 440.4 as 440, and 0.555 reads "55%" and would come back as 0.55.
        f.synth->setAttribute (gain, (float) c.value, juce::dontSendNotification);
        slider.updateValue (juce::dontSendNotification);

        // Both ways of leaving the field run on the same slider, losing the focus first. As
        // neither may change the value, the second round starts from the same state.
        for (const bool byReturn : { false, true })
        {
            slider.mouseDown (mouseAt (slider, { 100.0f, 20.0f }, leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
            ASSERT_NE (slider.getInputEditor(), nullptr);

            if (byReturn)
                slider.textEditorReturnKeyPressed (*slider.getInputEditor());
            else
                slider.textEditorFocusLost (*slider.getInputEditor());

            EXPECT_EQ (slider.getInputEditor(), nullptr);
            EXPECT_FLOAT_EQ (f.value(), (float) c.value) << c.mode << (byReturn ? " return" : " focus lost");
            // An undo step that changes nothing would still be a step, so the history has to stay
            // empty too.
            EXPECT_FALSE (f.mc.getControlUndoManager()->canUndo());
        }
    }
}
