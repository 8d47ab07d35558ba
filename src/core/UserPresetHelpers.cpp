/*
 * Restores modules from a tree's stored states, matching each child to a live module by ID and
 * then by type.
 */
#include "UserPresetHelpers.h"

#include "MainController.h"
#include "Processor.h"

namespace tovel
{

void UserPresetHelpers::restoreModuleStates (MainController* mc, const juce::ValueTree& presetOrState)
{
    const auto modules = presetOrState.getChildWithName ("Modules");

    // Without a "Modules" child the tree is invalid and has no children, so nothing is restored.
    for (const auto& child : modules)
    {
        auto* p = findProcessorWithId (mc->getMainSynthChainProcessor(), child.getProperty ("ID").toString());

        if (p != nullptr && p->getTypeId().toString() == child.getProperty ("Type").toString())
            p->restoreFromValueTree (child);
    }
}

} // namespace tovel
