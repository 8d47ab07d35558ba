#pragma once

#include "ui/tiles/PanelWithProcessorConnection.h"
#include "ui/widgets/FilterDragOverlay.h"
#include "ui/widgets/FilterGraph.h"

#include <array>

namespace tovel
{

/** Draws a filter effect's response (polled every 30 ms) or every band of an equaliser
    (refreshed on the equaliser's change messages). [message thread] */
class FilterGraph::Panel : public PanelWithProcessorConnection,
                           public SafeChangeListener,
                           public juce::Timer
{
public:
    static const juce::Identifier& getPanelId();

    explicit Panel (FloatingTile* parent);
    ~Panel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::Identifier getConnectableTypeId() const override { return "PolyphonicFilter"; }
    juce::Component* createPanelComponent (int index) override;
    void listConnectableModules (juce::StringArray& moduleIds) override;
    bool usesIndex() const override { return false; }

    /** Re-syncs a connected equaliser's bands. */
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    /** Follows a connected filter effect's bypass and coefficients. */
    void timerCallback() override;

    FilterGraph* getGraph() const;

    /** How many times the poll found new coefficients and redrew the curve. */
    int getNumCoefficientRedraws() const noexcept { return numCoefficientRedraws; }

private:
    void disconnectFromModule();

    juce::WeakReference<Processor> listenedModule;
    std::array<float, 5> lastCoefficients {};
    int numCoefficientRedraws = 0;
};

/** Shows an equaliser as an editable overlay over its spectrum. [message thread] */
class FilterDragOverlay::Panel : public PanelWithProcessorConnection
{
public:
    static const juce::Identifier& getPanelId();

    explicit Panel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::Identifier getConnectableTypeId() const override { return "CurveEq"; }
    juce::Component* createPanelComponent (int index) override;
    void listConnectableModules (juce::StringArray& moduleIds) override;
    bool usesIndex() const override { return false; }
};

} // namespace tovel
