#include "ExpansionHandler.h"

namespace tovel
{

ExpansionHandler::Expansion* ExpansionHandler::getExpansionFromName (const juce::String& name) const
{
    for (auto* e : expansions)
        if (e->getName() == name)
            return e;

    return nullptr;
}

void ExpansionHandler::setCurrentExpansion (Expansion* e, juce::NotificationType)
{
    if (currentExpansion.get() == e)
        return;

    currentExpansion = e;

    const juce::ScopedLock sl (listenerLock);

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->expansionPackLoaded (e);
}

void ExpansionHandler::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void ExpansionHandler::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

} // namespace tovel
