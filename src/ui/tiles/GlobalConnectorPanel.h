#pragma once

#include "core/controller/MainController.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/LockFreeDispatcher.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTileContainer.h"
#include "ui/tiles/PanelWithProcessorConnection.h"

namespace tovel
{

/** A processor-connected panel, 18 px high and without a title bar, that follows every preset
    load to the first module of its class and binds the panels of that class beside it (in the
    container around its tile) to the same module with index 0. [message thread]
*/
template <class ModuleType>
class GlobalConnectorPanel : public PanelWithProcessorConnection,
                             public MainController::LockFreeDispatcher::PresetLoadListener
{
public:
    static const juce::Identifier& getPanelId()
    {
        static const juce::Identifier id ("GlobalConnector");
        return id;
    }

    explicit GlobalConnectorPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
    {
        if (auto* mc = getMainController())
            mc->getLockFreeDispatcher().addPresetLoadListener (this);
    }

    ~GlobalConnectorPanel() override
    {
        if (auto* mc = getMainController())
            mc->getLockFreeDispatcher().removePresetLoadListener (this);
    }

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    bool wantsTitleBar() const override { return false; }
    int getPanelFixedHeight() const override { return 18; }

    /** Never counted among the panels it binds. */
    juce::Identifier getConnectableTypeId() const override { return "Skip"; }

    juce::Component* createPanelComponent (int) override { return new juce::Component(); }

    void listConnectableModules (juce::StringArray& moduleIds) override
    {
        if (auto* chain = getMainSynthChain())
        {
            ProcessorIterator<ModuleType> iter (chain);

            while (auto* m = iter.getNext())
                moduleIds.add (m->getId());
        }
    }

    bool usesIndex() const override { return false; }

    void newPresetLoaded() override
    {
        if (auto* chain = getMainSynthChain())
        {
            ProcessorIterator<ModuleType> iter (chain);

            if (auto* first = iter.getNext())
                connectTo (first, 0);
        }
    }

    void afterContentChange() override
    {
        auto* tile = getParentShell();
        auto* container = tile != nullptr ? tile->getParentContainer() : nullptr;
        auto* containerPanel = dynamic_cast<FloatingTileContent*> (container);
        auto* outer = containerPanel != nullptr ? containerPanel->getParentShell() : nullptr;

        if (outer == nullptr)
            return;

        juce::Array<PanelWithProcessorConnection*> panels;
        collectPanels (outer, panels);

        // The sampler's type id: the one module class this panel is made for.
        static const juce::Identifier samplerPanelType ("StreamingSampler");

        for (auto* p : panels)
            if (p != this && p->getConnectableTypeId() == samplerPanelType)
                p->connectTo (getConnectedProcessor(), 0);
    }

private:
    static void collectPanels (FloatingTile* tile, juce::Array<PanelWithProcessorConnection*>& panels)
    {
        auto* panel = tile->getCurrentFloatingPanel();

        if (auto* connected = dynamic_cast<PanelWithProcessorConnection*> (panel))
            panels.add (connected);

        if (auto* container = dynamic_cast<FloatingTileContainer*> (panel))
            for (int i = 0; i < container->getNumComponents(); ++i)
                if (auto* child = container->getComponent (i))
                    collectPanels (child, panels);
    }
};

} // namespace tovel
