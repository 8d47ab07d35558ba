#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class MainController;

/** User presets as trees and files: what the current state saves, the module states that
    travel with presets and the plug-in state, and the factory presets. */
struct UserPresetHelpers
{
    /** The preset format's version, written by every save (no reader checks it). */
    static constexpr const char* presetVersion = "1.5.0";

    /** For each child of "Modules" whose "ID" the instrument registered for saving
        (UserPresetHandler::getStoredModuleIds): the module below the master chain with that id
        and the same "Type" is restored from it. A state from outside never brings code: a child
        naming a script processor is skipped, and a registered module keeps its own scripts and
        networks wherever its tree holds some. Skipped children are reported (InputReport).
        [message or loading thread] */
    static void restoreModuleStates (MainController* mc, const juce::ValueTree& presetOrState);

    /** Refuses a preset or state chunk that carries more controls in one interface's content
        ("Content", or a child of "InterfaceData") than EngineCapacities::maxStoredControls, or
        more module states than EngineCapacities::maxStoredModules; the reason fits on one line.
        The element form checks a preset file before it becomes a tree. [any thread] */
    static juce::Result checkStoredCounts (const juce::ValueTree& presetOrState);
    static juce::Result checkStoredCounts (const juce::XmlElement& preset);

    /** The "Modules" tree: the state of every registered module that exists (registration
        order), each without its top-level "EditorStates". [message thread] allocates */
    static juce::ValueTree exportModuleStates (MainController* mc);

    /** The current state as a "Preset" tree: "Content" (the interface controls, "Processor"
        naming the interface script), "Modules" (when not empty), "MidiAutomation", "MPEData" and,
        while the front-end macros are on, "macro_controls"; "Version" and, when expansions are in
        use, "RequiredExpansions". Invalid without an interface script processor. Waits for a
        preset load running on the loading thread, so the tree is never half one preset and half
        the next. [message thread] allocates, takes a lock */
    static juce::ValueTree buildPresetTree (MainController* mc);

    /** [message thread] Saves the current state into the target file. An existing file is
        replaced only after the user confirms ("Confirm overwrite"); its notes and tags are kept.
        The new file is written beside the old one and moved over it in one step, so a failed
        write keeps the old file and is reported in a message window. With a notification the
        file becomes the handler's current preset and its listeners hear that the preset list
        changed. True when the file was written. Runs a modal loop when asking. */
    static bool saveUserPreset (MainController* mc, const juce::File& target, juce::NotificationType notify);

    /** [non-audio thread] Writes a factory preset tree into the folder: a child with
        "isDirectory" and a "FileName" becomes that sub-folder (recursively; one without a name is
        skipped), any other child the file "FileName" + ".preset" holding its first child as XML
        (replaced when present). Names are made legal file names, so nothing lands outside the
        folder. False when a folder or file could not be written. */
    static bool writePresetTreeToFolder (const juce::ValueTree& tree, const juce::File& folder);
};

} // namespace tovel
