#pragma once

#include "NumberTag.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class Processor;

// Least form until the engine's widgets are built: the connection to a module parameter and the
// shared macro operations.
/** The base of the engine's macro-assignable widgets (sliders, combo boxes, buttons, panels,
    images) and of the macro modulator: it knows the module parameter it controls and shows the
    number of the macro that controls it. [message thread] */
class MacroControlledObject
{
public:
    MacroControlledObject() = default;
    virtual ~MacroControlledObject();

    /** Connects the widget to a module's parameter (its name as the macro connection shows
        it). */
    void setup (Processor* p, int parameterIndex, const juce::String& parameterName = {});

    const juce::String& getParameterName() const noexcept { return parameterName; }

    /** The range a macro connection of this widget maps into. */
    virtual juce::NormalisableRange<double> getRange() const { return { 0.0, 1.0 }; }

    /** When a macro is learning (the main controller's learn index is not -1), connects this
        widget's parameter to it, moving it from any other macro, and returns true; otherwise
        changes nothing and returns false. */
    bool checkLearnMode();

    /** The read-only flag of the parameter's macro connection; true without one. */
    bool isMacroConnectionReadOnly() const;

    /** False while no macro controls the parameter, else isMacroConnectionReadOnly. */
    bool isControlledByReadOnlyMacro() const;

    Processor* getProcessor() const noexcept;
    int getParameter() const noexcept { return parameter; }

    /** -1 while no macro controls the parameter. */
    int getMacroIndex() const noexcept { return macroIndex; }

    NumberTag& getNumberTag() noexcept { return numberTag; }

    /** A macro connection changed somewhere: when it is this widget's processor and parameter,
        assigns (wasAdded) or removes the macro, repaints a widget that is a component and
        refreshes the value without a notification. */
    void macroConnectionChanged (int macroIndexThatChanged, Processor* p, int parameterIndex, bool wasAdded);

    /** The badge shows macroIndex + 1 and becomes visible; the index is remembered. */
    void addToMacroController (int newMacroIndex);

    /** The badge shows 0 and hides; the remembered index becomes -1. */
    void removeFromMacroController();

    /** Reads the parameter's value into the widget. */
    virtual void updateValue (juce::NotificationType sendAttributeChange = juce::sendNotification) = 0;

private:
    juce::WeakReference<Processor> processor;
    int parameter = -1;
    juce::String parameterName;
    int macroIndex = -1;
    NumberTag numberTag;

    JUCE_DECLARE_NON_COPYABLE (MacroControlledObject)
};

} // namespace tovel
