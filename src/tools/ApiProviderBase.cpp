/*
 * Keeps a holder and its views linked by weak references in both directions, so either may be
 * deleted first. A view registers in its constructor, moves with setHolder and leaves in its
 * destructor, while notifyComponents calls those still registered. Editors are tracked in a
 * separate list and repainted from the message loop. The look-up by name works entirely on the
 * provider's virtual row list.
 */
#include "ApiProviderBase.h"

namespace tovel
{

void ApiProviderBase::Holder::RepaintUpdater::handleAsyncUpdate()
{
    // Deleted editors read as null here and stay in the array until removeEditor next runs.
    for (auto& e : editors)
        if (e != nullptr)
            e->repaint();
}

ApiProviderBase::Holder::~Holder()
{
    repaintUpdater.cancelPendingUpdate();
    masterReference.clear();
}

void ApiProviderBase::Holder::setActiveEditor (juce::CodeEditorComponent&, juce::CodeDocument::Position) {}

void ApiProviderBase::Holder::jumpToDefinition (const juce::String&, const juce::String&) {}

void ApiProviderBase::Holder::notifyComponents()
{
    // A view may deregister itself from its callback: walk a copy.
    auto components = registeredComponents;

    // The copied entries are weak too: a view deleted by an earlier callback reads as null and is
    // skipped, but one that merely deregistered is still called in this round.
    for (auto& c : components)
        if (auto* component = c.get())
            component->providerWasRebuilt();
}

bool ApiProviderBase::Holder::handleKeyPress (const juce::KeyPress&, juce::CodeEditorComponent&)
{
    return false;
}

void ApiProviderBase::Holder::addPopupMenuItems (juce::PopupMenu&, juce::CodeEditorComponent&, const juce::MouseEvent*) {}

bool ApiProviderBase::Holder::performPopupMenuAction (int, juce::CodeEditorComponent&)
{
    return false;
}

void ApiProviderBase::Holder::handleBreakpoints (const juce::Identifier&, juce::Graphics&, juce::CodeEditorComponent&) {}

void ApiProviderBase::Holder::handleBreakpointClick (const juce::Identifier&, juce::CodeEditorComponent&, const juce::MouseEvent&) {}

void ApiProviderBase::Holder::addEditor (juce::CodeEditorComponent& editor)
{
    repaintUpdater.editors.add (&editor);
}

void ApiProviderBase::Holder::removeEditor (juce::CodeEditorComponent& editor)
{
    auto& editors = repaintUpdater.editors;

    // Runs backwards so that a removal never shifts an index still to be visited; entries of
    // deleted editors go too.
    for (int i = editors.size(); --i >= 0;)
        if (editors.getReference (i).getComponent() == &editor || editors.getReference (i) == nullptr)
            editors.remove (i);
}

void ApiProviderBase::Holder::registerComponent (ApiComponentBase* c)
{
    for (auto& r : registeredComponents)
        if (r.get() == c)
            return;

    registeredComponents.add (c);
}

void ApiProviderBase::Holder::deregisterComponent (ApiComponentBase* c)
{
    for (int i = registeredComponents.size(); --i >= 0;)
        if (registeredComponents.getReference (i).get() == c || registeredComponents.getReference (i).get() == nullptr)
            registeredComponents.remove (i);
}

ApiProviderBase::ApiComponentBase::ApiComponentBase (Holder* h) : holder (h)
{
    if (h != nullptr)
        h->registerComponent (this);
}

ApiProviderBase::ApiComponentBase::~ApiComponentBase()
{
    if (auto* h = holder.get())
        h->deregisterComponent (this);

    holder = nullptr;
    masterReference.clear();
}

void ApiProviderBase::ApiComponentBase::setHolder (Holder* newHolder)
{
    // Passing the current holder again removes and re-adds the view, which moves it to the end of
    // the notification order.
    if (auto* h = holder.get())
        h->deregisterComponent (this);

    holder = newHolder;

    if (newHolder != nullptr)
        newHolder->registerComponent (this);
}

ApiProviderBase* ApiProviderBase::ApiComponentBase::getProviderBase()
{
    if (auto* h = holder.get())
        return h->getProviderBase();

    return nullptr;
}

void ApiProviderBase::getColourAndLetterForType (int, juce::Colour& colour, char& letter) const
{
    colour = juce::Colours::white;
    letter = 'U';
}

DebugableObjectBase* ApiProviderBase::getDebugObjectByName (const juce::String& name)
{
    if (name.isEmpty())
        return nullptr;

    // An Identifier must not be built from an empty string, hence the check above.
    const juce::Identifier id (name);

    for (int i = 0; i < getNumDebugObjects(); ++i)
    {
        auto info = getDebugInformation (i);

        if (info == nullptr)
            continue;

        auto* object = info->getWatchedObject();

        if (object == nullptr || object->isInternalObject())
            continue;

        // Both names are tested row by row, so row order decides: an instance name matching in row
        // 0 wins over an object name matching in row 1.
        if (object->getObjectName() == id || object->getInstanceName() == id)
            return object;
    }

    return nullptr;
}

} // namespace tovel
