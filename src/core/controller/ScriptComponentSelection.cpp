#include "core/controller/ScriptComponentSelection.h"

#include "core/processors/Processor.h"

namespace tovel
{

void ScriptComponentSelection::clearSelection()
{
    juce::Array<ComponentPtr> released;

    {
        const juce::ScopedLock sl (lock);
        released.swapWith (selection);
    }

    // The components go outside the lock: a component's destructor may reach back here.
    released.clear();
}

void ScriptComponentSelection::addToSelection (ComponentPtr component)
{
    if (component == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    selection.addIfNotAlreadyThere (component);
}

void ScriptComponentSelection::setCurrentProcessor (Processor* p)
{
    const juce::ScopedLock sl (lock);
    currentProcessor = p;
}

void ScriptComponentSelection::sendSelectionChangeMessage()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

Processor* ScriptComponentSelection::getCurrentProcessor() const
{
    const juce::ScopedLock sl (lock);
    return currentProcessor.get();
}

juce::Array<ScriptComponentSelection::ComponentPtr> ScriptComponentSelection::getSelection() const
{
    const juce::ScopedLock sl (lock);
    return selection;
}

int ScriptComponentSelection::getNumSelected() const
{
    const juce::ScopedLock sl (lock);
    return selection.size();
}

bool ScriptComponentSelection::isSelected (const juce::ReferenceCountedObject* component) const
{
    const juce::ScopedLock sl (lock);

    for (auto& c : selection)
        if (c.get() == component)
            return true;

    return false;
}

void ScriptComponentSelection::addSelectionListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
}

void ScriptComponentSelection::removeSelectionListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

void ScriptComponentSelection::handleAsyncUpdate()
{
    listeners.removeAllInstancesOf (nullptr);

    // A listener may remove itself while it is told.
    const auto toTell = listeners;

    for (auto& l : toTell)
        if (l != nullptr)
            l->scriptComponentSelectionChanged();
}

} // namespace tovel
