#pragma once

#include "NumberTag.h"
#include "core/synths/MacroControlBroadcaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

class MainController;
class Processor;

/** The base of the engine's macro-assignable widgets (sliders, combo boxes, buttons, panels):
    it binds the widget to one parameter of one module, follows the parameter's macro
    connection (a read-only one locks the widget and shows the macro's number in the badge),
    offers the MIDI-learn and macro menu and writes values through one undoable action per
    gesture.

    The module is held weakly: once it is gone (a script removed it, a preset replaced the
    tree) every operation does nothing, so an open interface never reaches a deleted module.

    Threads: [message thread] throughout; connection changes made on another thread are
    forwarded to the message thread. */
class MacroControlledObject : public MacroControlBroadcaster::MacroConnectionListener
{
public:
    /** One parameter change in the control undo manager. It holds the module weakly, so an
        undo after the module went does nothing. */
    class UndoableControlEvent : public juce::UndoableAction
    {
    public:
        UndoableControlEvent (Processor* p, int parameterIndex, float newValue, float oldValue);

        /** Sets the new value with notification; false when the module is gone. */
        bool perform() override;

        /** Sets the old value with notification; false when the module is gone. */
        bool undo() override;

    private:
        juce::WeakReference<Processor> processor;
        int parameterIndex;
        float newValue, oldValue;
    };

    // The popup menu's item ids.
    enum PopupMenuIds
    {
        learnId = 1,
        removeCcId = 2,
        addMpeId = 3,
        removeMpeId = 4,
        removeMacroId = 5,
        addToMacroOffset = 50,
        assignCcOffset = 300
    };

    MacroControlledObject();
    ~MacroControlledObject() override;

    //==============================================================================
    /** A macro connection changed somewhere: when it is this widget's processor and parameter,
        attaches (wasAdded) or detaches the macro, repaints the widget and refreshes the value
        without a notification. */
    virtual void macroConnectionChanged (int macroIndexThatChanged, Processor* p, int parameterIndex, bool wasAdded);

    /** Binds the widget to a module's parameter (name as the macro connections know it), makes
        the badge's look-and-feel, listens to the macro connections and attaches to the macro
        that holds the parameter. A null processor leaves the widget inert. May allocate. */
    virtual void setup (Processor* p, int parameterIndex, const juce::String& parameterName);

    /** The badge shows macroIndex + 1 and becomes visible; the index is remembered. */
    virtual void attachToMacro (int newMacroIndex);

    /** The badge shows 0 and hides; the remembered index becomes -1. */
    virtual void detachFromMacro();

    /** Reads the parameter's value into the widget. */
    virtual void updateValue (juce::NotificationType sendAttributeChange = juce::sendNotification) = 0;

    /** The range MIDI learn and the macros map into. */
    virtual juce::NormalisableRange<double> getRange() const { return { 0.0, 1.0 }; }

    //==============================================================================
    /** The macro slot that holds the parameter, -1 when none or without a module. Takes the
        macros' read lock. */
    int findConnectedMacroIndex() const;

    /** The read-only flag of the parameter's macro connection (matched by module and name); true
        without one. */
    bool isMacroConnectionReadOnly() const;

    /** False while no macro holds the parameter, else isMacroConnectionReadOnly. */
    bool isLockedByMacro() const;

    /** When a macro is learning (the main controller's learn index is not -1), connects this
        widget's parameter to it, moving it from any other macro, and returns true: the gesture
        that did it changes nothing else. Otherwise false. */
    bool addToLearningMacro();

    /** Writes a finished gesture: directly without the undo manager, else as one new
        transaction of the control undo manager (old value: customOldValue when asked, else the
        module's current one). Nothing without a module. */
    void setAttributeWithUndo (bool useCustomOldValue, float newValue, float customOldValue);

    //==============================================================================
    /** The MIDI-learn and macro menu as it would open now; empty when MIDI learn is off or the
        module is gone. */
    juce::PopupMenu createControlPopupMenu();

    /** Carries out a result of the menu (0 and unknown ids do nothing). */
    void performPopupMenuAction (int result);

    /** Opens the menu at the widget (asynchronously); nothing when MIDI learn is off or the
        module is gone. Returns whether it opened. */
    bool showControlPopupMenu();

    //==============================================================================
    Processor* getProcessor() const noexcept;
    int getParameter() const noexcept { return parameter; }
    const juce::String& getParameterName() const noexcept { return name; }

    /** -1 while no macro holds the parameter. */
    int getMacroIndex() const noexcept { return macroIndex; }

    NumberTag& getNumberTag() noexcept { return numberTag; }

    void setMidiLearnEnabled (bool shouldBeEnabled) noexcept { midiLearnEnabled = shouldBeEnabled; }
    bool isMidiLearnEnabled() const noexcept { return midiLearnEnabled; }

    void setUseUndoManager (bool shouldUseUndoManager) noexcept { useUndoManager = shouldUseUndoManager; }
    bool isUsingUndoManager() const noexcept { return useUndoManager; }

    /** The script component's "enabled" property; updateValue applies it. */
    void setScriptEnabled (bool shouldBeEnabled) noexcept { scriptEnabled = shouldBeEnabled; }
    bool isScriptEnabled() const noexcept { return scriptEnabled; }

protected:
    /** Stops the connection messages of the loading thread reaching this widget. The most
        derived destructor calls it first: a message delivered while a base destructor runs
        would call into an object that is half gone. [message thread] Takes the listener lock. */
    void stopMacroConnectionMessages();

    /** Shows a built menu at the widget and carries out its result once chosen (asynchronously:
        by then the widget or its module may be gone). */
    virtual void showMenu (juce::PopupMenu menu);

    /** The colours every engine widget starts with (gradient and outline). */
    static void setDefaultWidgetColours (juce::Component& c);

    /** What setup adds: a transparent background, white text and the main controller's
        look-and-feel (kept while there is none). */
    void setWidgetLook (juce::Component& c);

    /** The widget's state as updateValue sets it: enabled unless the script disabled it or a
        read-only macro locks it; the badge shows the macro number only while locked. Returns
        the enabled state. */
    bool updateEnablementAndBadge();

    /** The widget's writable macro connection is set to the normalised value times 127;
        nothing without a writable connection. */
    void setMacroFromNormalisedValue (double normalisedValue);

    /** The main controller's look-and-feel; null without a module or an interface layer. */
    juce::LookAndFeel* findMainLookAndFeel() const noexcept;

    /** The main controller of the module; null once the module is gone. */
    MainController* getMainControllerOfProcessor() const noexcept;

private:
    void onMacroConnectionChanged (int macroIndexThatChanged, Processor* p, int parameterIndex, bool wasAdded) override;
    MacroControlBroadcaster* getBroadcaster() const noexcept;

    int parameter = -1;
    // Declared before the badge, which it outlives.
    std::unique_ptr<juce::LookAndFeel> numberTagLookAndFeel;
    NumberTag numberTag;
    bool midiLearnEnabled = true;
    bool useUndoManager = true;
    juce::WeakReference<Processor> processor;
    juce::WeakReference<MacroControlBroadcaster> broadcaster;
    int macroIndex = -1;
    juce::String name;
    bool scriptEnabled = true;

    JUCE_DECLARE_NON_COPYABLE (MacroControlledObject)
};

} // namespace tovel
