#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class MainController;

/** Module states that travel with the plug-in state and with user presets. */
struct UserPresetHelpers
{
    /** For each child of "Modules" whose "ID" the instrument registered for saving
        (UserPresetHandler::getStoredModuleIds): the module below the master chain with that id
        and the same "Type" is restored from it, keeping its own scripts and networks (a state or
        preset from outside never brings code). Other children are skipped with a debug-log line.
        [message or loading thread] */
    static void restoreModuleStates (MainController* mc, const juce::ValueTree& presetOrState);

    /** The current state as a user preset: a "Preset" tree with "Modules" (the states of the
        modules below the master chain that the restore reads back; empty until the interface
        script lists them), "MidiAutomation" and "MPEData". [message thread] allocates */
    static juce::ValueTree createUserPreset (MainController* mc);

    /** [message thread] Writes the current state as XML into the target file (replacing it; the
        parent folder is created). With a notification the file becomes the handler's current
        preset and its listeners hear that the preset list changed. False when the file could
        not be written. */
    static bool saveUserPreset (MainController* mc, const juce::File& target, juce::NotificationType notify);

    /** [non-audio thread] Writes a factory preset tree into the folder: a child with
        "isDirectory" and a "FileName" becomes that sub-folder (recursively; one without a name is
        skipped), any other child the file "FileName" + ".preset" holding its first child as XML
        (replaced when present). Names are made legal file names, so nothing lands outside the
        folder. False when a folder or file could not be written. */
    static bool writePresetTreeToFolder (const juce::ValueTree& tree, const juce::File& folder);
};

} // namespace tovel
