#pragma once

#include "core/controller/MainController.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/LockHelpers.h"
#include "ui/tiles/PanelWithProcessorConnection.h"

namespace tovel
{

/** Appends the ids of every module of the class below the main chain; the tree holds still
    under the processor-iteration lock while it is walked. */
template <class ModuleType>
void listModulesOfType (PanelWithProcessorConnection& panel, juce::StringArray& moduleIds)
{
    auto* chain = panel.getMainSynthChain();

    if (chain == nullptr)
        return;

    LockHelpers::ScopedEngineLock lock (panel.getMainController(), LockHelpers::Type::IteratorLock);
    ProcessorIterator<ModuleType> iter (chain);

    while (auto* m = iter.getNext())
        if (auto* p = dynamic_cast<Processor*> (m))
            moduleIds.add (p->getId());
}

} // namespace tovel
