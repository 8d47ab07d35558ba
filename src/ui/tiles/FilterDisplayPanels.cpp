/*
 * Builds and updates two panels that show filter modules: a response curve for a filter effect or
 * an equaliser, and an editable overlay for an equaliser alone. Building reads the panel's colours
 * and the connected module, and gives null when there is nothing suitable to show. The curve panel
 * has two update paths that do not overlap: a timer polls a filter effect, while an equaliser's
 * change messages bring its bands up to date. The module listened to is remembered separately from
 * the connection, so that a rebuild can detach from the old one first.
 */
#include "ui/tiles/FilterDisplayPanels.h"
#include "ui/tiles/ModuleListing.h"

#include "core/controller/MainController.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/LockHelpers.h"
#include "tv_modules/effects/CurveEq.h"
#include "tv_modules/effects/FilterEffect.h"

namespace tovel
{

namespace
{
using FilterPanelColours = FloatingTileContent::ColourHolder;

juce::Colour filterPanelColour (const FloatingTileContent& panel, int id)
{
    return panel.getColourHolder().getColour (id);
}

// Only the counts decide a rebuild: with 3 curves and 5 bands the graph is cleared and gets 5 new
// ones, with 5 and 5 the curves are reused. Either way each band's state and coefficients are then
// written again.
void filterPanelSyncBands (FilterGraph& graph, CurveEq& eq)
{
    // Bands added or removed since: one curve per band again (the loop sets them all).
    if (graph.getNumFilters() != eq.getNumFilterBands())
    {
        graph.clearFilters();

        for (int i = 0; i < eq.getNumFilterBands(); ++i)
            graph.addFilter();
    }

    for (int i = 0; i < eq.getNumFilterBands(); ++i)
    {
        // Band parameters lie one block after another, so band 2's switch is at 2 *
        // numBandParameters + Enabled. The attribute is a float, hence the threshold at 0.5.
        graph.setFilterEnabled (i, eq.getAttribute (i * CurveEq::numBandParameters + CurveEq::Enabled) > 0.5f);
        graph.setCoefficients (i, eq.getSampleRate(), eq.getCoefficients (i));
    }
}
} // namespace

//==============================================================================
const juce::Identifier& FilterGraph::Panel::getPanelId()
{
    static const juce::Identifier id ("FilterDisplay");
    return id;
}

FilterGraph::Panel::Panel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    // createPanelComponent maps these to the graph: itemColour1 is the line, itemColour2 the fill
    // and itemColour3 the grid.
    auto& c = getColourHolder();
    c.setDefaultPanelColour (FilterPanelColours::bgColour, juce::Colour (0xff333333));
    c.setDefaultPanelColour (FilterPanelColours::textColour, juce::Colours::white);
    c.setDefaultPanelColour (FilterPanelColours::itemColour1, juce::Colours::white);
    c.setDefaultPanelColour (FilterPanelColours::itemColour2, juce::Colours::white.withAlpha (0.5f));
    c.setDefaultPanelColour (FilterPanelColours::itemColour3, juce::Colours::white.withAlpha (0.2f));
}

FilterGraph::Panel::~Panel()
{
    disconnectFromModule();
    stopTimer();
}

// May be called repeatedly: the weak reference reads as null once the module is deleted or after
// an earlier call, and then there is nothing to unregister.
void FilterGraph::Panel::disconnectFromModule()
{
    if (auto* old = listenedModule.get())
        old->removeChangeListener (this);

    listenedModule = nullptr;
}

FilterGraph* FilterGraph::Panel::getGraph() const
{
    return dynamic_cast<FilterGraph*> (getContent());
}

juce::Component* FilterGraph::Panel::createPanelComponent (int)
{
    // The old registration and poll end before anything else, also when no module is connected any
    // more and the method returns null.
    disconnectFromModule();
    stopTimer();

    auto* module = getConnectedProcessor();

    if (module == nullptr)
        return nullptr;

    // Registered for both module types, though changeListenerCallback acts only on an equaliser.
    module->addChangeListener (this);
    listenedModule = module;

    auto* graph = new FilterGraph (1);
    graph->setShowGrid (false);
    graph->setUseColourIds (true);

    const auto bg = filterPanelColour (*this, FilterPanelColours::bgColour);
    graph->setColour (FilterGraph::bgColour, bg);
    graph->setColour (FilterGraph::lineColour, filterPanelColour (*this, FilterPanelColours::itemColour1));
    graph->setColour (FilterGraph::fillColour, filterPanelColour (*this, FilterPanelColours::itemColour2));
    graph->setColour (FilterGraph::gridColour, filterPanelColour (*this, FilterPanelColours::itemColour3));
    graph->setColour (FilterGraph::textColour, filterPanelColour (*this, FilterPanelColours::textColour));
    // An opaque JUCE component must fill its whole area, so one translucent step (alpha 254)
    // already makes the graph non-opaque.
    graph->setOpaque (bg.getAlpha() == 255);

    // The one slot of a filter effect's curve; an equaliser gets one per band.
    graph->clearFilters();
    // Zeros make the first poll after a rebuild see a difference from any non-zero coefficients,
    // which is how a new filter effect curve gets its first shape.
    lastCoefficients = {};

    if (dynamic_cast<FilterEffect*> (module) != nullptr)
    {
        graph->addFilter();
        startTimer (30);
    }
    else if (auto* eq = dynamic_cast<CurveEq*> (module))
    {
        for (int i = 0; i < eq->getNumFilterBands(); ++i)
        {
            graph->addFilter();
            graph->setCoefficients (i, eq->getSampleRate(), eq->getCoefficients (i));
        }

        graph->repaint();
    }

    return graph;
}

// These are the two types that createPanelComponent can draw; a further type needs a branch there
// as well.
void FilterGraph::Panel::listConnectableModules (juce::StringArray& moduleIds)
{
    listModulesOfType<CurveEq> (*this, moduleIds);
    listModulesOfType<FilterEffect> (*this, moduleIds);
}

void FilterGraph::Panel::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* eq = dynamic_cast<CurveEq*> (getConnectedProcessor());
    auto* graph = getGraph();

    if (eq != nullptr && graph != nullptr)
        filterPanelSyncBands (*graph, *eq);
}

void FilterGraph::Panel::timerCallback()
{
    auto* module = getConnectedProcessor();
    auto* effect = dynamic_cast<FilterEffect*> (module);
    auto* graph = getGraph();

    if (effect == nullptr || graph == nullptr)
        return;

    // Tested before the coefficients, because a bypass switch leaves them as they were and the
    // early return below would skip it.
    if (module->isBypassed() != graph->isDrawingFlat())
        graph->setDrawFlat (module->isBypassed());

    const auto coefficients = effect->getCurrentCoefficients();
    bool changed = false;

    // Exact comparison is enough here, since the stored values are plain copies of the last ones
    // read.
    for (size_t i = 0; i < lastCoefficients.size(); ++i)
        changed = changed || coefficients.coefficients[i] != lastCoefficients[i];

    if (! changed)
        return;

    for (size_t i = 0; i < lastCoefficients.size(); ++i)
        lastCoefficients[i] = coefficients.coefficients[i];

    ++numCoefficientRedraws;
    // Slot 0 exists because createPanelComponent adds one filter whenever it starts the timer.
    graph->setCoefficients (0, module->getSampleRate(), coefficients);
}

//==============================================================================
const juce::Identifier& FilterDragOverlay::Panel::getPanelId()
{
    static const juce::Identifier id ("DraggableFilterPanel");
    return id;
}

// The roles differ from the curve panel: here itemColour1 is the fill, itemColour2 the line and
// textColour the drag handles.
FilterDragOverlay::Panel::Panel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    auto& c = getColourHolder();
    c.setDefaultPanelColour (FilterPanelColours::bgColour, juce::Colour (0x00000000));
    c.setDefaultPanelColour (FilterPanelColours::textColour, juce::Colours::white);
    c.setDefaultPanelColour (FilterPanelColours::itemColour1, juce::Colours::white.withAlpha (0.5f));
    c.setDefaultPanelColour (FilterPanelColours::itemColour2, juce::Colours::black.withAlpha (0.2f));
}

juce::Component* FilterDragOverlay::Panel::createPanelComponent (int)
{
    auto* eq = dynamic_cast<CurveEq*> (getConnectedProcessor());

    if (eq == nullptr)
        return nullptr;

    auto* overlay = new FilterDragOverlay (eq);
    auto& graph = overlay->getFilterGraph();
    graph.setUseColourIds (true);
    graph.setOpaque (false);
    // The panel's background goes to the overlay instead, so the graph itself stays transparent.
    graph.setColour (FilterGraph::bgColour, juce::Colour (0x00000000));
    // Neither child takes the mouse, so clicks and drags reach the overlay that holds them.
    overlay->getFFTDisplay().setInterceptsMouseClicks (false, false);
    graph.setInterceptsMouseClicks (false, false);

    const auto bg = filterPanelColour (*this, FilterPanelColours::bgColour);
    overlay->setUsePlainBackground (true);
    overlay->setColour (FilterDragOverlay::bgColour, bg);
    overlay->setColour (FilterDragOverlay::handleColour, filterPanelColour (*this, FilterPanelColours::textColour));
    graph.setColour (FilterGraph::fillColour, filterPanelColour (*this, FilterPanelColours::itemColour1));
    graph.setColour (FilterGraph::lineColour, filterPanelColour (*this, FilterPanelColours::itemColour2));

    // The spectrum display reads its signal colour from the overlay.
    overlay->setColour (AudioAnalyserComponent::fillColour, filterPanelColour (*this, FilterPanelColours::itemColour3));
    overlay->setOpaque (bg.getAlpha() == 255);
    overlay->setHandleFont (getFont());
    return overlay;
}

void FilterDragOverlay::Panel::listConnectableModules (juce::StringArray& moduleIds)
{
    listModulesOfType<CurveEq> (*this, moduleIds);
}

} // namespace tovel
