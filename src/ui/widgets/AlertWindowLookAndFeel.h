#pragma once

#include "GlobalTovelLookAndFeel.h"

namespace tovel
{

// Least form until the engine's look-and-feels are built: the title font of alert windows.
/** The engine's look of alert windows. */
class AlertWindowLookAndFeel : public GlobalTovelLookAndFeel
{
public:
    AlertWindowLookAndFeel() = default;

    /** The shared bold font at 17 points on the desktop (device type 0 or below), 24 points on
        the other device types. [message thread] */
    juce::Font getAlertWindowTitleFont() override;
};

// Least form until the script-defined look-and-feel exists: always the engine's alert look.
/** The look-and-feel of alert windows and popups: the interface script's when it defines one,
    otherwise the engine's alert look-and-feel. [message thread] allocates */
std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel();

} // namespace tovel
