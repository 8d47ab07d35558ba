/*
 * Each panel here follows one path: listConnectableModules offers modules of one class, the base
 * class stores the chosen module, and createPanelComponent builds a widget for it. The result goes
 * back as a raw pointer that the base class takes over, and null leaves the panel empty. Colours
 * are read from the panel's colour holder while a widget is built, except for the analyser, whose
 * panel also answers colour queries later. The plotter is the one widget that registers itself
 * with its module, and it has to undo that when it goes.
 */
#include "ui/tiles/ModuleDisplayPanels.h"
#include "ui/tiles/ModuleListing.h"

#include "core/controller/MainController.h"
#include "core/modulation/Modulation.h"
#include "core/modulation/Plotter.h"
#include "core/modulation/TimeModulation.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SliderPackProcessor.h"
#include "core/threading/LockHelpers.h"
#include "tv_modules/effects/AnalyserEffect.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/synths/WavetableSynth.h"
#include "ui/widgets/SliderPack.h"
#include "ui/widgets/TableEditor.h"

namespace tovel
{

namespace
{
using ModuleDisplayColours = FloatingTileContent::ColourHolder;

// Takes the panel by const reference so that every panel class in these sources can share it. The
// id is one of the ColourHolder ids, not a colour id of the widget.
juce::Colour moduleDisplayColour (const FloatingTileContent& panel, int id)
{
    return panel.getColourHolder().getColour (id);
}
} // namespace

//==============================================================================
const juce::Identifier& AhdsrGraph::Panel::getPanelId()
{
    // The function-local static builds the identifier on the first call and keeps it for the life
    // of the program, so the returned reference never dangles.
    static const juce::Identifier id ("AHDSRGraph");
    return id;
}

AhdsrGraph::Panel::Panel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    // The defaults go in at construction, before any widget exists, because createPanelComponent
    // reads the colours back from this holder.
    auto& c = getColourHolder();
    c.setDefaultPanelColour (ModuleDisplayColours::bgColour, juce::Colour (0x00000000));
    c.setDefaultPanelColour (ModuleDisplayColours::itemColour1, juce::Colours::white.withAlpha (0.1f));
    c.setDefaultPanelColour (ModuleDisplayColours::itemColour2, juce::Colours::white.withAlpha (0.5f));
    c.setDefaultPanelColour (ModuleDisplayColours::itemColour3, juce::Colours::white.withAlpha (0.05f));
}

juce::Component* AhdsrGraph::Panel::createPanelComponent (int)
{
    // The rebuild in the base class calls this only with a module connected, but a layout can name
    // a module of any class by its id, so the type still has to be tested.
    auto* module = getConnectedProcessor();
    auto* graph = new AhdsrGraph (module);

    // The timer runs only for an envelope; a graph made for a module of another class is shown
    // without one.
    if (dynamic_cast<AhdsrEnvelope*> (module) != nullptr)
        graph->startTimer (50);

    const auto bg = moduleDisplayColour (*this, ModuleDisplayColours::bgColour);
    // The holder's ids and the graph's ids are separate sets, so each colour is mapped by hand:
    // item 1 fills, item 2 draws the line and item 3 the outline.
    graph->setColour (AhdsrGraph::bgColour, bg);
    graph->setColour (AhdsrGraph::fillColour, moduleDisplayColour (*this, ModuleDisplayColours::itemColour1));
    graph->setColour (AhdsrGraph::lineColour, moduleDisplayColour (*this, ModuleDisplayColours::itemColour2));
    graph->setColour (AhdsrGraph::outlineColour, moduleDisplayColour (*this, ModuleDisplayColours::itemColour3));
    // JUCE skips painting what lies behind an opaque component, so only a background with alpha
    // 255 may claim it. The default background here has alpha 0, which leaves the graph non-opaque
    // and lets the parent show through.
    graph->setOpaque (bg.getAlpha() == 255);
    return graph;
}

void AhdsrGraph::Panel::listConnectableModules (juce::StringArray& moduleIds)
{
    listModulesOfType<AhdsrEnvelope> (*this, moduleIds);
}

//==============================================================================
const juce::Identifier& SliderPackPanel::getPanelId()
{
    static const juce::Identifier id ("SliderPackEditor");
    return id;
}

SliderPackPanel::SliderPackPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* SliderPackPanel::createPanelComponent (int)
{
    // A cross-cast from the module to its slider pack interface; it gives null for a module
    // without one, and the panel then stays empty.
    auto* owner = dynamic_cast<SliderPackProcessor*> (getConnectedProcessor());

    if (owner == nullptr)
        return nullptr;

    auto* pack = new SliderPack (owner->getSliderPackData (0));
    // Opaque can be fixed to true here because the background constant, 0xff333333, has full
    // alpha.
    pack->setOpaque (true);
    pack->setColour (sliderPackBackgroundId, juce::Colour (sliderPackBackground));
    return pack;
}

void SliderPackPanel::listConnectableModules (juce::StringArray& moduleIds)
{
    listModulesOfType<SliderPackProcessor> (*this, moduleIds);
}

void SliderPackPanel::resized()
{
    // The base class must run first: it gives the pack the full panel bounds, and the rounding
    // below keeps the y position and height from that step.
    PanelWithProcessorConnection::resized();

    // The content is null while no module is connected or when the module had no slider pack, so
    // there may be nothing to round.
    auto* pack = dynamic_cast<SliderPack*> (getContent());

    if (pack == nullptr)
        return;

    // An empty pack has no slider width to round to; with more sliders than pixels whole
    // pixels would leave no pack at all.
    const int n = pack->getNumSliders();
    const int w = getWidth();

    // Leaving here keeps the full width set by the base class. It also keeps n = 0 away from the
    // division and the modulo below.
    if (n <= 0 || w < n)
        return;

    // With w = 300 and n = 16 each slider gets 18 px, so the pack is 288 px wide. The remaining 12
    // px are split, which puts the pack at x = 6. An odd remainder leaves the extra pixel on the
    // right.
    const int sliderWidth = w / n;
    pack->setBounds ((w % n) / 2, pack->getY(), n * sliderWidth, pack->getHeight());
}

//==============================================================================
const juce::Identifier& TableEditorPanel::getPanelId()
{
    static const juce::Identifier id ("TableEditor");
    return id;
}

TableEditorPanel::TableEditorPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* TableEditorPanel::createPanelComponent (int index)
{
    // The processor behind the layout's id need not own tables, hence the cast and the null test.
    auto* owner = dynamic_cast<LookupTableProcessor*> (getConnectedProcessor());

    // An index past the module's tables names nothing to edit.
    if (owner == nullptr || ! juce::isPositiveAndBelow (index, owner->getNumTables()))
        return nullptr;

    auto* table = owner->getTable (index);

    // A valid index can still yield no table, and the editor is built only around an existing one.
    if (table == nullptr)
        return nullptr;

    auto* mc = getMainController();
    // Without a main controller the editor is created with a null undo manager instead of not
    // being created at all.
    auto* editor = new TableEditor (mc != nullptr ? mc->getControlUndoManager() : nullptr, table);
    // The editor gets the owning module as well as the table, since the table pointer alone does
    // not tell it which processor it belongs to.
    editor->connectToLookupTableProcessor (owner);
    return editor;
}

void TableEditorPanel::listConnectableModules (juce::StringArray& moduleIds)
{
    listModulesOfType<LookupTableProcessor> (*this, moduleIds);
}

void TableEditorPanel::listIndexNames (juce::StringArray& names)
{
    // The names count from 1 while the indices count from 0: a module with two tables gives "Table
    // 1" for index 0 and "Table 2" for index 1. Without a table owner the list is left untouched.
    if (auto* owner = dynamic_cast<LookupTableProcessor*> (getConnectedProcessor()))
        for (int i = 1; i <= owner->getNumTables(); ++i)
            names.add ("Table " + juce::String (i));
}

//==============================================================================
const juce::Identifier& PlotterPanel::getPanelId()
{
    static const juce::Identifier id ("Plotter");
    return id;
}

PlotterPanel::PlotterPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

namespace
{
/** The audio thread feeds a modulation's plotter: it is attached, and leaves when it closes,
    under the audio lock, so a block never writes into one that is gone. */
class PanelPlotter : public Plotter
{
public:
    PanelPlotter (MainController* mc, Processor* module) : controller (mc), connected (module)
    {
        // A module that is no Modulation leaves the plotter unattached: it is still shown, but
        // nothing is registered that the destructor would have to remove.
        if (auto* mod = dynamic_cast<Modulation*> (module))
        {
            // The lock is taken in the constructor body, when the Plotter base and both members
            // are already built, so the audio thread never gets a pointer to a half-made object.
            const LockHelpers::ScopedEngineLock sl (controller, LockHelpers::Type::AudioLock);
            mod->setPlotter (this);
        }
    }

    ~PanelPlotter() override
    {
        // The weak reference reads null once the module is gone, and then there is nothing to
        // detach from.
        if (auto* mod = dynamic_cast<Modulation*> (connected.get()))
        {
            const LockHelpers::ScopedEngineLock sl (controller, LockHelpers::Type::AudioLock);

            // When a panel is rebuilt for the same module, the new plotter is constructed and
            // attached before the old one is destroyed. Without this test the old destructor would
            // detach its successor and the new display would stay still.
            if (mod->getPlotter() == this)
                mod->setPlotter (nullptr);
        }
    }

private:
    MainController* controller;
    // Weak because the module belongs to the engine and may be deleted before this widget.
    juce::WeakReference<Processor> connected;
};
} // namespace

juce::Component* PlotterPanel::createPanelComponent (int)
{
    // Attaching happens inside the constructor, so connecting the panel is all it takes to start
    // the feed.
    return new PanelPlotter (getMainController(), getConnectedProcessor());
}

void PlotterPanel::listConnectableModules (juce::StringArray& moduleIds)
{
    // The list is narrower than what the plotter accepts: it offers TimeModulation modules, while
    // PanelPlotter attaches to any Modulation.
    listModulesOfType<TimeModulation> (*this, moduleIds);
}

//==============================================================================
const juce::Identifier& AudioAnalyserComponent::Panel::getPanelId()
{
    static const juce::Identifier id ("AudioAnalyser");
    return id;
}

AudioAnalyserComponent::Panel::Panel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    auto& c = getColourHolder();
    c.setDefaultPanelColour (ModuleDisplayColours::bgColour, juce::Colour (0xff333333));
    c.setDefaultPanelColour (ModuleDisplayColours::itemColour1, juce::Colour (0xff888888));
    c.setDefaultPanelColour (ModuleDisplayColours::itemColour2, juce::Colour (0xff444444));
}

juce::Component* AudioAnalyserComponent::Panel::createPanelComponent (int index)
{
    auto* module = getConnectedProcessor();
    juce::Component* display = nullptr;

    // These cases and the order of the names in listIndexNames must stay in step, because the
    // index alone selects the display.
    switch (index)
    {
        case 0: display = new Goniometer (module); break;
        case 1: display = new Oscilloscope (module); break;
        case 2: display = new FFTDisplay (module); break;
        // An index such as 3 from a layout builds nothing, and returning here also keeps the null
        // display away from the setOpaque call below.
        default: return nullptr;
    }

    // Only the opacity is settled here; the colours themselves are available through
    // getAnalyserPanelColour.
    display->setOpaque (moduleDisplayColour (*this, ModuleDisplayColours::bgColour).getAlpha() == 255);
    return display;
}

void AudioAnalyserComponent::Panel::listConnectableModules (juce::StringArray& moduleIds)
{
    listModulesOfType<AnalyserEffect> (*this, moduleIds);
}

void AudioAnalyserComponent::Panel::listIndexNames (juce::StringArray& names)
{
    // Position is meaning here: the first name stands for index 0, and a new display needs an
    // entry at the same position as its case.
    names.addArray ({ "Goniometer", "Oscilloscope", "Spectral Analyser" });
}

juce::Colour AudioAnalyserComponent::Panel::getAnalyserPanelColour (int colourType)
{
    // Translates the analyser's colour ids into the panel's holder ids. The colours are looked up
    // on each call, not cached, and an unknown id gives transparent black.
    switch (colourType)
    {
        case AudioAnalyserComponent::bgColour: return moduleDisplayColour (*this, ModuleDisplayColours::bgColour);
        case AudioAnalyserComponent::fillColour: return moduleDisplayColour (*this, ModuleDisplayColours::itemColour1);
        case AudioAnalyserComponent::lineColour: return moduleDisplayColour (*this, ModuleDisplayColours::itemColour2);
        default: return juce::Colour (0x00000000);
    }
}

//==============================================================================
const juce::Identifier& WaveformComponent::Panel::getPanelId()
{
    static const juce::Identifier id ("Waveform");
    return id;
}

WaveformComponent::Panel::Panel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    auto& c = getColourHolder();
    c.setDefaultPanelColour (ModuleDisplayColours::bgColour, juce::Colour (0x00000000));
    c.setDefaultPanelColour (ModuleDisplayColours::itemColour1, juce::Colours::white);
    c.setDefaultPanelColour (ModuleDisplayColours::itemColour2, juce::Colours::white.withAlpha (0.5f));
}

juce::Component* WaveformComponent::Panel::createPanelComponent (int index)
{
    auto* waveform = new WaveformComponent (getConnectedProcessor(), index);
    // Read once and used twice, so the colour that is painted and the opacity derived from it
    // cannot disagree.
    const auto bg = moduleDisplayColour (*this, ModuleDisplayColours::bgColour);
    waveform->setColour (WaveformComponent::bgColour, bg);
    waveform->setColour (WaveformComponent::fillColour, moduleDisplayColour (*this, ModuleDisplayColours::itemColour1));
    waveform->setColour (WaveformComponent::lineColour, moduleDisplayColour (*this, ModuleDisplayColours::itemColour2));
    // The default background is fully transparent, so the waveform is opaque only after the panel
    // was given a solid one.
    waveform->setOpaque (bg.getAlpha() == 255);
    return waveform;
}

void WaveformComponent::Panel::listConnectableModules (juce::StringArray& moduleIds)
{
    listModulesOfType<WavetableSynth> (*this, moduleIds);
}

} // namespace tovel
