/*
 * Converts between the engine's state and the preset tree. buildPresetTree collects interface
 * controls, registered module states, required expansions, automation and macros, and
 * saveUserPreset writes the result to a file. restoreModuleStates takes the module part of a tree
 * back in, while UserPresetHandler restores the controls, automation and macros. Both directions
 * meet through processor ids and child names such as Content and Modules, so a name changed on one
 * side has to change on the other.
 */
#include "core/controller/UserPresetHelpers.h"

#include "core/EngineCapacities.h"
#include "core/controller/MacroManager.h"
#include "core/controller/MainController.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/UserInteraction.h"
#include "core/controller/UserPresetHandler.h"
#include "core/diagnostics/InputReport.h"
#include "core/processors/Processor.h"
#include "core/synths/ModulatorSynthChain.h"

namespace tovel
{

namespace
{
const juce::Identifier scriptId ("Script");
const juce::Identifier networksId ("Networks");

/** A state from outside never brings code: wherever the tree holds a script or networks, the
    ones of the module with that id now are put in their place (none when there is no such
    module or it holds none). */
void keepOwnScripts (MainController* mc, juce::ValueTree tree)
{
    // The tree is a handle on shared data, so these edits reach the caller's tree. Without a
    // matching module, own stays invalid and reads as having no properties and no children: the
    // script is then removed and no networks are added.
    if (tree.hasProperty (scriptId) || tree.getChildWithName (networksId).isValid())
    {
        juce::ValueTree own;

        if (auto* p = findProcessorWithId (mc->getMainSynthChainProcessor(), tree.getProperty ("ID").toString()))
            own = p->exportAsValueTree();

        if (own.hasProperty (scriptId))
            tree.setProperty (scriptId, own.getProperty (scriptId), nullptr);
        else
            tree.removeProperty (scriptId, nullptr);

        tree.removeChild (tree.getChildWithName (networksId), nullptr);

        if (const auto ownNetworks = own.getChildWithName (networksId); ownNetworks.isValid())
            tree.appendChild (ownNetworks.createCopy(), nullptr);
    }

    // Nested modules are matched by their own ID in the same way. Networks are left out of the
    // walk because they are replaced as a whole above.
    for (auto child : tree)
        if (child.getType() != networksId)
            keepOwnScripts (mc, child);
}
// The limits are inclusive: a count equal to the maximum passes. The text starts in mid-sentence
// because loadUserPresetFromFile puts it after "not loaded: ".
juce::Result checkCounts (int numControls, int numModules)
{
    if (numControls > EngineCapacities::maxStoredControls)
        return juce::Result::fail ("it carries " + juce::String (numControls) + " controls, more than the " + juce::String (EngineCapacities::maxStoredControls) + " an interface may store");

    if (numModules > EngineCapacities::maxStoredModules)
        return juce::Result::fail ("it carries " + juce::String (numModules) + " module states, more than the " + juce::String (EngineCapacities::maxStoredModules) + " it may store");

    return juce::Result::ok();
}
} // namespace

// The longest control list decides, not the sum: lists of 300 and 500 controls count as 500. Lists
// are looked for directly under the root and one level down in InterfaceData. A missing Modules
// child is an invalid tree and counts as 0.
juce::Result UserPresetHelpers::checkStoredCounts (const juce::ValueTree& presetOrState)
{
    int numControls = 0;

    for (const auto& child : presetOrState)
    {
        if (child.hasType ("Content"))
            numControls = juce::jmax (numControls, child.getNumChildren());
        else if (child.hasType ("InterfaceData"))
            for (const auto& content : child)
                numControls = juce::jmax (numControls, content.getNumChildren());
    }

    return checkCounts (numControls, presetOrState.getChildWithName ("Modules").getNumChildren());
}

// Works on the parsed XML so that a file can be refused before a tree is built from it. The
// largest list of each kind counts here too.
juce::Result UserPresetHelpers::checkStoredCounts (const juce::XmlElement& preset)
{
    int numControls = 0, numModules = 0;

    for (auto* child : preset.getChildIterator())
    {
        if (child->hasTagName ("Content"))
            numControls = juce::jmax (numControls, child->getNumChildElements());
        else if (child->hasTagName ("Modules"))
            numModules = juce::jmax (numModules, child->getNumChildElements());
    }

    return checkCounts (numControls, numModules);
}

void UserPresetHelpers::restoreModuleStates (MainController* mc, const juce::ValueTree& presetOrState)
{
    const auto modules = presetOrState.getChildWithName ("Modules");
    const auto& registered = mc->getUserPresetHandler().getStoredModuleIds();
    auto* scripting = mc->getScriptingService();

    for (const auto& child : modules)
    {
        const auto id = child.getProperty ("ID").toString();
        const auto type = child.getProperty ("Type").toString();

        // Only what the state export writes comes back: the modules the instrument registered.
        if (! registered.contains (id))
        {
            InputReport::report (mc, "Module state of " + id.quoted() + " (" + type + ") skipped: the instrument does not store that module", false);
            continue;
        }

        auto* p = findProcessorWithId (mc->getMainSynthChainProcessor(), id);

        // The id alone is not enough: the type has to match as well, so a state does not land in a
        // module of another kind that now bears the id.
        if (p == nullptr || p->getTypeId().toString() != type)
        {
            InputReport::report (mc, "Module state of " + id.quoted() + " (" + type + ") skipped: no such module", false);
            continue;
        }

        // A script processor's code and networks never come from outside; its control values
        // run no new code, so they are the one part of its state that comes back.
        if (scripting != nullptr && scripting->isScriptProcessor (p))
        {
            InputReport::report (mc, "Module state of " + id.quoted() + " (" + type + ") skipped: a script processor is never restored from a preset (its control values are)", false);

            const auto controls = child.getChildWithName ("Content");

            if (controls.isValid())
                scripting->restoreControlsFromPreset (p, controls);

            continue;
        }

        // Copied because keepOwnScripts edits in place, while the loading job shares the handler's
        // pending tree and relies on it staying unchanged.
        auto state = child.createCopy();
        keepOwnScripts (mc, state);
        p->restoreFromValueTree (state);
    }
}

juce::ValueTree UserPresetHelpers::exportModuleStates (MainController* mc)
{
    juce::ValueTree modules ("Modules");

    for (const auto& id : mc->getUserPresetHandler().getStoredModuleIds())
    {
        if (auto* p = findProcessorWithId (mc->getMainSynthChainProcessor(), id))
        {
            auto state = p->exportAsValueTree();

            // Each pass removes the first EditorStates child it finds, so up to two go; a pass
            // that finds none changes nothing.
            for (int i = 0; i < 2; ++i)
                state.removeChild (state.getChildWithName ("EditorStates"), nullptr);

            modules.addChild (state, -1, nullptr);
        }
    }

    return modules;
}

// The read lock is held until the return, so a preset load cannot change the state between two
// parts of the tree. The result is invalid when there is no scripting service or interface script,
// which saveUserPreset turns into a failed save.
juce::ValueTree UserPresetHelpers::buildPresetTree (MainController* mc)
{
    // The controls, modules and macros a preset load on the loading thread restores one by one.
    const MainController::UserPresetHandler::ScopedStateRead reading (mc->getUserPresetHandler());
    auto* scripting = mc->getScriptingService();
    auto* interfaceProcessor = mc->findInterfaceScriptProcessor();

    if (scripting == nullptr || interfaceProcessor == nullptr)
        return {};

    auto content = scripting->exportControlsForPreset (interfaceProcessor);

    // Even an empty Content carries the Processor id set below, by which the loading job finds the
    // controls of an interface.
    if (! content.isValid())
        content = juce::ValueTree ("Content");

    content.setProperty ("Processor", interfaceProcessor->getId(), nullptr);

    juce::ValueTree preset ("Preset");
    preset.setProperty ("Version", presetVersion, nullptr);
    preset.addChild (content, -1, nullptr);

    const auto modules = exportModuleStates (mc);

    if (modules.getNumChildren() > 0)
        preset.addChild (modules, -1, nullptr);

    if (auto* expansions = mc->getExpansionService(); expansions != nullptr && expansions->areExpansionsEnabled())
    {
        juce::String required;

        // Each name is followed by a semicolon, the last one included: One and Two give
        // "One;Two;".
        for (const auto& name : expansions->getNamesOfExpansionsInUse())
            required << name << ";";

        if (required.isNotEmpty())
            preset.setProperty ("RequiredExpansions", required, nullptr);
    }

    if (auto* automation = mc->getMidiAutomationService())
    {
        preset.addChild (automation->exportAsValueTree(), -1, nullptr);
        preset.addChild (automation->exportMPEData(), -1, nullptr);
    }

    if (mc->getMacroManager().isMacroEnabledOnFrontend())
        if (auto* chain = mc->getMacroManager().getMacroChain())
            chain->saveMacrosToValueTree (preset);

    return preset;
}

bool UserPresetHelpers::saveUserPreset (MainController* mc, const juce::File& target, juce::NotificationType notify)
{
    juce::String notes;
    juce::StringArray tags;

    if (target.existsAsFile())
    {
        // With neither an override nor a default set, the logging fallback answers false, so an
        // existing file is kept.
        if (! UserInteraction::getCurrent().showOkCancelWindow ("Confirm overwrite", "Do you want to overwrite the preset " + target.getFileNameWithoutExtension().quoted() + "?", UserInteraction::Question))
            return false;

        // Read from the old file before the write replaces it, since buildPresetTree does not add
        // notes or tags.
        notes = PresetFileHelpers::getNoteFromXml (target);
        tags = PresetFileHelpers::getTagsFromPresetFile (target);
    }

    // Built after the question has been answered, so the file holds the state of that moment and
    // not of the request.
    const auto preset = buildPresetTree (mc);
    auto xml = preset.isValid() ? preset.createXml() : nullptr;

    if (xml == nullptr)
    {
        InputReport::report (mc, "User preset not saved: the instrument has no interface script", false);
        return false;
    }

    // Notes and tags go into the same write, so the old file is replaced once or not at all.
    if (notes.isNotEmpty())
        xml->setAttribute ("Notes", notes);

    if (! tags.isEmpty())
        xml->setAttribute ("Tags", tags.joinIntoString (";"));

    const auto result = PresetFileHelpers::writeXmlReplacing (*xml, target);

    if (result.failed())
    {
        UserInteraction::getCurrent().showMessageWindow ("Preset not saved", result.getErrorMessage(), UserInteraction::Error);
        return false;
    }

    if (notify != juce::dontSendNotification)
    {
        // Reached after a successful write, so a failed save sends no list message from here.
        auto& handler = mc->getUserPresetHandler();
        handler.setCurrentlyLoadedFile (target);
        handler.sendRebuildMessage();
    }

    return true;
}

// Writes a tree of folders and presets to disk, going down one folder level per call. A preset
// entry holds its content as its first child. Entries without a usable name or without content are
// skipped and do not count as failures.
bool UserPresetHelpers::writePresetTreeToFolder (const juce::ValueTree& tree, const juce::File& folder)
{
    bool ok = true;

    for (const auto& child : tree)
    {
        const auto name = juce::File::createLegalFileName (child.getProperty ("FileName").toString());

        if ((bool) child.getProperty ("isDirectory"))
        {
            if (name.isEmpty())
                continue;

            const auto sub = folder.getChildFile (name);
            // ok stands last so that an earlier failure does not cut this entry short: with ok
            // already false, the folder is still made and filled, and the result stays false.
            ok = sub.createDirectory().wasOk() && writePresetTreeToFolder (child, sub) && ok;
            continue;
        }

        const auto preset = child.getChild (0);

        if (name.isEmpty() || ! preset.isValid())
            continue;

        const auto xml = preset.createXml();
        // The write stands before ok for the same reason. Unlike in saveUserPreset, no question
        // comes before an existing file of that name is replaced.
        ok = xml != nullptr && PresetFileHelpers::writeXmlReplacing (*xml, folder.getChildFile (name + ".preset")).wasOk() && ok;
    }

    return ok;
}

} // namespace tovel
