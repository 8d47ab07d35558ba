#pragma once

#include "core/controller/ProcessorChangeHandler.h"
#include "core/processors/Processor.h"
#include "ui/tiles/FloatingTileContent.h"

#include <memory>

namespace tovel
{

class ModulatorSynthChain;

/** The base of the panels bound to one engine module: it remembers the module (by id) and an
    index of it, writes both as "ProcessorId" and "Index", builds the panel's inner component for
    the module, keeps the run-time title in step and disconnects when the module is deleted.
    [message thread]
*/
class PanelWithProcessorConnection : public FloatingTileContent,
                                     public juce::Component,
                                     public juce::ComboBox::Listener,
                                     public Processor::DeleteListener,
                                     public MainController::ProcessorChangeHandler::Listener
{
public:
    enum SpecialPanelIds
    {
        ProcessorId = FloatingTileContent::numPropertyIds,
        Index,
        numSpecialPanelIds
    };

    /** Switches one panel from one module and index to another. */
    class ProcessorConnection : public juce::UndoableAction
    {
    public:
        ProcessorConnection (PanelWithProcessorConnection* panel, Processor* newProcessor, int newIndex, const juce::var& memento);

        bool perform() override;
        bool undo() override;

    private:
        juce::Component::SafePointer<PanelWithProcessorConnection> panel;
        juce::WeakReference<Processor> oldProcessor, newProcessor;
        int oldIndex = -1, newIndex = -1;
        juce::var memento;
    };

    explicit PanelWithProcessorConnection (FloatingTile* parent);
    ~PanelWithProcessorConnection() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    void paint (juce::Graphics&) override {}
    void processorTreeChanged (Processor*, MainController::ProcessorChangeHandler::EventType) override {}
    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void onProcessorDeleted (Processor* p) override;
    void onRebuildRequested (bool) override {}

    /** The type id of the modules the panel accepts. */
    virtual juce::Identifier getConnectableTypeId() const = 0;
    virtual juce::var getConnectionMemento() const { return {}; }
    virtual void restoreConnectionMemento (const juce::var&) {}

    /** The inner component for the current module and index (owned by the panel). */
    virtual juce::Component* createPanelComponent (int index) = 0;
    virtual void afterContentChange() {}
    virtual void listConnectableModules (juce::StringArray& moduleIds) = 0;
    virtual void listIndexNames (juce::StringArray&) {}

    /** Whether the panel needs an index besides the module. */
    virtual bool usesIndex() const = 0;

    /** The one way to change the connection. */
    void connectTo (Processor* module, int index);

    /** Stops listening to the current module's deletion and makes p current (null: none). */
    void setConnectedProcessor (Processor* p);

    /** Recreates the inner component and the run-time title. */
    void rebuildPanelComponent();

    ModulatorSynthChain* getMainSynthChain() const;

    Processor* getConnectedProcessor() const noexcept { return currentProcessor.get(); }
    juce::Component* getContent() const noexcept { return content.get(); }
    int getConnectedIndex() const noexcept { return connectedIndex; }

protected:
    int connectedIndex = -1;

private:
    juce::WeakReference<Processor> currentProcessor;
    std::unique_ptr<juce::Component> content;
};

} // namespace tovel
