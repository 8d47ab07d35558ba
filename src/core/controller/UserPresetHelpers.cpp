#include "core/controller/UserPresetHelpers.h"

#include "core/controller/MainController.h"
#include "core/controller/UserPresetHandler.h"
#include "core/diagnostics/InputReport.h"
#include "core/processors/Processor.h"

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

    for (auto child : tree)
        if (child.getType() != networksId)
            keepOwnScripts (mc, child);
}
} // namespace

void UserPresetHelpers::restoreModuleStates (MainController* mc, const juce::ValueTree& presetOrState)
{
    const auto modules = presetOrState.getChildWithName ("Modules");
    const auto& registered = mc->getUserPresetHandler().getStoredModuleIds();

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

        if (p == nullptr || p->getTypeId().toString() != type)
        {
            InputReport::report (mc, "Module state of " + id.quoted() + " (" + type + ") skipped: no such module", false);
            continue;
        }

        auto state = child.createCopy();
        keepOwnScripts (mc, state);
        p->restoreFromValueTree (state);
    }
}

juce::ValueTree UserPresetHelpers::createUserPreset (MainController* mc)
{
    juce::ValueTree preset ("Preset");
    preset.addChild (juce::ValueTree ("Modules"), -1, nullptr);

    if (auto* automation = mc->getMidiAutomationService())
    {
        preset.addChild (automation->exportAsValueTree(), -1, nullptr);
        preset.addChild (automation->exportMPEData(), -1, nullptr);
    }
    return preset;
}

bool UserPresetHelpers::saveUserPreset (MainController* mc, const juce::File& target, juce::NotificationType notify)
{
    const auto preset = createUserPreset (mc);
    auto xml = preset.createXml();

    if (xml == nullptr || ! target.getParentDirectory().createDirectory() || ! xml->writeTo (target, {}))
        return false;

    if (notify != juce::dontSendNotification)
    {
        auto& handler = mc->getUserPresetHandler();
        handler.setCurrentlyLoadedFile (target);
        handler.sendRebuildMessage();
    }

    return true;
}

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
            ok = sub.createDirectory().wasOk() && writePresetTreeToFolder (child, sub) && ok;
            continue;
        }

        const auto preset = child.getChild (0);

        if (name.isEmpty() || ! preset.isValid())
            continue;

        const auto xml = preset.createXml();
        ok = xml != nullptr && xml->writeTo (folder.getChildFile (name + ".preset")) && ok;
    }

    return ok;
}

} // namespace tovel
