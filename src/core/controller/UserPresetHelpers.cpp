#include "core/controller/UserPresetHelpers.h"

#include "core/controller/MainController.h"
#include "core/controller/UserPresetHandler.h"
#include "core/processors/Processor.h"

namespace tovel
{

void UserPresetHelpers::restoreModuleStates (MainController* mc, const juce::ValueTree& presetOrState)
{
    const auto modules = presetOrState.getChildWithName ("Modules");

    for (const auto& child : modules)
    {
        auto* p = findProcessorWithId (mc->getMainSynthChainProcessor(), child.getProperty ("ID").toString());

        if (p != nullptr && p->getTypeId().toString() == child.getProperty ("Type").toString())
            p->restoreFromValueTree (child);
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
