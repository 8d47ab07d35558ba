#pragma once

#include "core/processors/ControlledObject.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"
#include "ui/widgets/NumberTag.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

// Least form until the scripted look-and-feel is built.
/** The look-and-feel that asks the script object to draw (badges of macro-controlled widgets
    included; they draw the default badge until a script draws them). */
class ScriptingObjects::ScriptedLookAndFeel::Laf : public GlobalTovelLookAndFeel,
                                                   public NumberTag::LookAndFeelMethods,
                                                   public ControlledObject
{
public:
    explicit Laf (MainController* mc) : ControlledObject (mc) {}

    // Least form until the script object's "setGlobalFont" is built: the object's font is
    // always the shared bold font it starts with.
    /** The font of the current script look-and-feel object, for every text of buttons, alert
        windows, popup menus and combo boxes. */
    juce::Font getGlobalFont() const { return SharedFontSet::copyBoldFont(); }

    juce::Font getTextButtonFont (juce::TextButton&, int) override { return getGlobalFont(); }
    juce::Font getAlertWindowTitleFont() override { return getGlobalFont(); }
    juce::Font getAlertWindowMessageFont() override { return getGlobalFont(); }
    juce::Font getAlertWindowFont() override { return getGlobalFont(); }
    juce::Font getPopupMenuFont() override { return getGlobalFont(); }
    juce::Font getComboBoxFont (juce::ComboBox&) override { return getGlobalFont(); }
};

} // namespace tovel
