#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class FloatingTilePopup;

/** The floating-tile popup a widget opens from its popup data: shared by the engine's toggle
    button and the script panel. [message thread] */
struct WidgetPopupTile
{
    /** Closes the widget's open popup, or shows a new tile made from popupData in a popup of the
        root tile, pointing at the top centre of area (in the widget's coordinates), sized to the
        area and named after the panel's title. Nothing when popupData is no object, when the
        widget sits inside a popup itself or outside every tile. */
    static void toggle (juce::Component& widget, const juce::var& popupData, juce::Rectangle<int> area, juce::Component::SafePointer<FloatingTilePopup>& currentPopup);
};

} // namespace tovel
