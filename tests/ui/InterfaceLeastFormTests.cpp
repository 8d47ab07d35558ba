/*
 * Checks small interface classes through their public calls: how often a watch table rebuilds,
 * which title font an alert look picks, where the debug logger puts its controls and how a widget
 * follows macro connections. Both macro tests use TestWidget, which counts the updates its base
 * class asks for, so a connection change is judged by macro index, number tag and update count
 * together. Work that goes through the message queue is pumped before its result is read.
 */
#include "core/controller/MacroManager.h"
#include "core/synths/MacroControlBroadcaster.h"
#include "support/MessageThread.h"
#include "support/TestProcessors.h"
#include "support/TestSynths.h"
#include "tools/DeviceTypeInfo.h"
#include "ui/frontend/DebugLoggerComponent.h"
#include "ui/widgets/AlertWindowLookAndFeel.h"
#include "ui/widgets/MacroControlledObject.h"
#include "ui/widgets/ScriptWatchTable.h"

#include <thread>

using namespace velmora::test;
using namespace tovel;

TEST (ScriptWatchTable, RebuildsOnTheMessageThreadOncePerBurst)
{
    ScriptWatchTable table;
    const int before = table.getNumRebuilds();

    // The join blocks this thread until all five requests are made, so no rebuild queued for it
    // can run between them.
    std::thread other ([&table] {
        for (int i = 0; i < 5; ++i)
            table.triggerRebuild(); });
    other.join();

    EXPECT_TRUE (pumpUntil ([&] { return table.getNumRebuilds() > before; }));
    // Pumps on after the first rebuild, or a second one still in the queue would escape the count
    // below.
    pumpFor (100);
    EXPECT_EQ (table.getNumRebuilds(), before + 1);
}

TEST (AlertWindowLook, TitleFontFollowsTheDeviceType)
{
    // The device type is shared by the whole process, so it is saved here and put back at the end
    // for later tests.
    const int previous = DeviceTypeInfo::getCurrentDeviceType();
    AlertWindowLookAndFeel laf;

    DeviceTypeInfo::setCurrentDeviceType (0);
    EXPECT_EQ (laf.getAlertWindowTitleFont().getHeight(), 17.0f);

    DeviceTypeInfo::setCurrentDeviceType (1);
    EXPECT_EQ (laf.getAlertWindowTitleFont().getHeight(), 24.0f);

    DeviceTypeInfo::setCurrentDeviceType (previous);
}

//==============================================================================
namespace
{
struct TestWidget : public juce::Component,
                    public MacroControlledObject
{
    void updateValue (juce::NotificationType n) override
    {
        ++numUpdates;
        lastNotification = n;
    }

    int numUpdates = 0;
    // Starts at another value than the expected one, so the check for dontSendNotification fails
    // if no update came.
    juce::NotificationType lastNotification = juce::sendNotification;
};
} // namespace

TEST (SharedDefaults, MacroConnectionChangesReachOnlyTheConnectedWidget)
{
    TestMainController mc;
    TestProcessor p (&mc, "p"), other (&mc, "other");
    TestWidget widget;
    widget.setup (&p, 1, "Delay");

    // Each call misses in one way: a foreign processor, parameter 2 instead of 1, no processor at
    // all.
    widget.macroConnectionChanged (3, &other, 1, true);
    widget.macroConnectionChanged (3, &p, 2, true);
    widget.macroConnectionChanged (3, nullptr, 1, true);
    EXPECT_EQ (widget.getMacroIndex(), -1);
    EXPECT_EQ (widget.numUpdates, 0);

    widget.macroConnectionChanged (3, &p, 1, true);
    EXPECT_EQ (widget.getMacroIndex(), 3);
    // The tag counts from one: macro 3 shows as 4, which leaves 0 for no connection.
    EXPECT_EQ (widget.getNumberTag().getNumber(), 4);
    EXPECT_TRUE (widget.getNumberTag().isVisible());
    EXPECT_EQ (widget.numUpdates, 1);
    EXPECT_EQ (widget.lastNotification, juce::dontSendNotification);

    widget.macroConnectionChanged (3, &p, 1, false);
    EXPECT_EQ (widget.getMacroIndex(), -1);
    EXPECT_EQ (widget.getNumberTag().getNumber(), 0);
    EXPECT_FALSE (widget.getNumberTag().isVisible());
    EXPECT_EQ (widget.numUpdates, 2);
}

TEST (DebugLoggerWindow, ControlsAndLayout)
{
    DebugLoggerComponent c;
    c.setSize (500, 60);

    EXPECT_EQ (c.getShowFolderButton().getButtonText(), "Open log folder");
    EXPECT_EQ (c.getStopButton().getButtonText(), "Stop & show file");
    EXPECT_EQ (c.getWarningLevelSelector().getName(), "Warning Level");
    EXPECT_EQ (c.getWarningLevelSelector().getNumItems(), 3);
    EXPECT_EQ (c.getWarningLevelSelector().getItemText (0), "Low");
    EXPECT_EQ (c.getWarningLevelSelector().getItemText (2), "High");
    EXPECT_EQ (c.getWarningLevelSelector().getSelectedItemIndex(), 2);

    // Both buttons share one column that ends 20 pixels before the right edge: 380 + 100 = 480 of
    // 500.
    EXPECT_EQ (c.getShowFolderButton().getBounds(), juce::Rectangle<int> (380, 5, 100, 20));
    EXPECT_EQ (c.getStopButton().getBounds(), juce::Rectangle<int> (380, 35, 100, 20));
    EXPECT_EQ (c.getWarningLevelSelector().getBounds(), juce::Rectangle<int> (220, 25, 140, 30));
}

TEST (SharedDefaults, AWidgetJoinsTheLearningMacroAndReportsReadOnlyConnections)
{
    TestMainController mc;
    TestRootChain root (&mc);
    mc.root = &root;
    auto* p = new TestSynth (&mc, 2, "p");
    root.getHandler()->add (p, nullptr);

    TestWidget widget;
    widget.setup (p, ModulatorSynth::Balance, "Balance");

    EXPECT_FALSE (widget.addToLearningMacro()) << "no macro is learning";
    EXPECT_EQ (root.findMacroIndexForParameter (p, ModulatorSynth::Balance), -1);
    EXPECT_FALSE (widget.isLockedByMacro());
    EXPECT_TRUE (widget.isMacroConnectionReadOnly()) << "no connection reads as read-only";

    mc.getMacroManager().setMacroControlLearnMode (4);
    EXPECT_TRUE (widget.addToLearningMacro());
    EXPECT_EQ (root.findMacroIndexForParameter (p, ModulatorSynth::Balance), 4);
    EXPECT_TRUE (widget.isLockedByMacro());

    // The lock follows the connection's read-only flag: clearing it unlocks the widget although
    // the macro still holds the parameter.
    root.getMacroControlData (4)->getParameter (0)->setReadOnly (false);
    EXPECT_FALSE (widget.isLockedByMacro());

    // Learning is switched off and the queue emptied while the root chain is still set; the
    // pointer is cleared before the chain is destroyed.
    mc.getMacroManager().setMacroControlLearnMode (-1);
    pumpFor (30);
    mc.root = nullptr;
}
