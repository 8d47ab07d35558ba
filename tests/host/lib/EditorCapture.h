#pragma once

#include "PluginInstance.h"

#include <juce_graphics/juce_graphics.h>

namespace velmora::vsthost
{

/** Opens the plug-in's editor in a window of its own on the X display, lets it draw for a while
    (calling its idle routine) and returns the window's pixels. Throws HostError without a
    display or an editor. */
juce::Image captureEditor (PluginInstance& plugin, int settleMs = 1500);

} // namespace velmora::vsthost
