#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class MainController;

/** Module states that travel with the plug-in state and with user presets. */
struct UserPresetHelpers
{
    /** For each child of "Modules": the module below the master chain with that "ID" and the same
        "Type" is restored from it; other children are skipped. [message or loading thread] */
    static void restoreModuleStates (MainController* mc, const juce::ValueTree& presetOrState);
};

} // namespace tovel
