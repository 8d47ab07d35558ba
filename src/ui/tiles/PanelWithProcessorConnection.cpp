/*
 * Connects a panel to one engine module and keeps its widget, title and delete listener in step
 * with that connection. Loading a layout and the deletion of the module both go through connectTo,
 * which performs a ProcessorConnection: it sets the index, swaps the module and rebuilds the
 * widget, in that order. The module is referenced but not owned, while the widget is owned by the
 * panel.
 */
#include "ui/tiles/PanelWithProcessorConnection.h"

#include "core/controller/MainController.h"
#include "core/synths/ModulatorSynthChain.h"
#include "ui/tiles/FloatingTile.h"

namespace tovel
{

// The old module and index are read from the panel here, so the action must be created before
// anything changes the connection.
PanelWithProcessorConnection::ProcessorConnection::ProcessorConnection (PanelWithProcessorConnection* p, Processor* next, int nextIndex, const juce::var& m)
    : panel (p),
      oldProcessor (p->getConnectedProcessor()),
      newProcessor (next),
      oldIndex (p->getConnectedIndex()),
      newIndex (nextIndex),
      memento (m)
{
}

bool PanelWithProcessorConnection::ProcessorConnection::perform()
{
    if (panel == nullptr)
        return false;

    // The index is set first because rebuildPanelComponent reads it to decide whether and what to
    // build.
    panel->connectedIndex = newIndex;
    panel->setConnectedProcessor (newProcessor.get());
    panel->rebuildPanelComponent();
    return true;
}

bool PanelWithProcessorConnection::ProcessorConnection::undo()
{
    if (panel == nullptr)
        return false;

    panel->connectedIndex = oldIndex;
    panel->setConnectedProcessor (oldProcessor.get());
    panel->rebuildPanelComponent();
    // Restored last, when the widget of the old connection has been built again.
    panel->restoreConnectionMemento (memento);
    return true;
}

//==============================================================================
PanelWithProcessorConnection::PanelWithProcessorConnection (FloatingTile* parent) : FloatingTileContent (parent) {}

PanelWithProcessorConnection::~PanelWithProcessorConnection()
{
    // The widget goes first, while the members of this class still exist.
    content.reset();

    if (auto* p = currentProcessor.get())
        p->removeDeleteListener (this);
}

juce::Identifier PanelWithProcessorConnection::getDefaultablePropertyId (int index) const
{
    static const juce::Identifier processorId ("ProcessorId"), indexId ("Index");

    switch (index)
    {
        case ProcessorId: return processorId;
        case Index: return indexId;
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

juce::var PanelWithProcessorConnection::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ProcessorId: return juce::String();
        // -1 stands for no index chosen; a panel that uses an index shows no widget for it.
        case Index: return -1;
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var PanelWithProcessorConnection::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    auto* p = currentProcessor.get();

    // The void default passed here makes both keys be written every time, so a disconnected panel
    // saves an empty id and its index.
    storePropertyIfChanged (object, ProcessorId, p != nullptr ? p->getId() : juce::String(), {});
    storePropertyIfChanged (object, Index, connectedIndex, {});
    return object;
}

void PanelWithProcessorConnection::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);

    const auto id = readPropertyOrDefault (data, ProcessorId).toString();
    const int index = readIntPropertyOrDefault (data, Index);

    // An id that names no module leaves the panel as it is: disconnected, without a message.
    if (id.isNotEmpty())
        if (auto* module = findProcessorWithId (getMainSynthChain(), id))
            connectTo (module, index);
}

ModulatorSynthChain* PanelWithProcessorConnection::getMainSynthChain() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getMainSynthChain() : nullptr;
}

void PanelWithProcessorConnection::resized()
{
    if (content != nullptr)
    {
        content->setVisible (true);
        content->setBounds (getLocalBounds());
    }
}

void PanelWithProcessorConnection::onProcessorDeleted (Processor*)
{
    // Connecting to null drops the widget and resets the index, so nothing keeps showing the
    // deleted module.
    connectTo (nullptr, -1);
}

void PanelWithProcessorConnection::connectTo (Processor* module, int index)
{
    // Performed at once and dropped: connections keep no undo history.
    ProcessorConnection connection (this, module, index, getConnectionMemento());
    connection.perform();
}

void PanelWithProcessorConnection::setConnectedProcessor (Processor* p)
{
    // Pairs with the addDeleteListener call in rebuildPanelComponent. Reconnecting the same module
    // removes the listener here before it is added again, so it is not registered twice.
    if (auto* old = currentProcessor.get())
        old->removeDeleteListener (this);

    currentProcessor = p;
}

void PanelWithProcessorConnection::rebuildPanelComponent()
{
    auto* p = currentProcessor.get();

    if (p == nullptr || (usesIndex() && connectedIndex == -1))
    {
        content.reset();
    }
    else
    {
        p->addDeleteListener (this);
        // The new widget is built before reset destroys the old one, so both exist for a moment
        // and a widget's destructor must not undo what its successor has set up.
        content.reset (createPanelComponent (connectedIndex));

        if (content != nullptr)
            addAndMakeVisible (*content);
    }

    // Assigned afresh on each rebuild, so ids do not pile up: the title "Env" with module "AHDSR1"
    // gives "Env: AHDSR1".
    runtimeTitle = getCustomTitle().isNotEmpty() ? getCustomTitle() : getDefaultTitle();

    if (p != nullptr)
        runtimeTitle << ": " << p->getId();

    if (auto* tile = getParentShell())
        tile->repaint();

    // A new widget has no bounds until this call. It is virtual, so a subclass can refine the
    // layout, as SliderPackPanel does.
    resized();
    repaint();
    afterContentChange();
}

} // namespace tovel
