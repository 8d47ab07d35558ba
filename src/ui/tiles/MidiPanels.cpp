/*
 * Builds panels that show a scrollable column of toggle rows, one for the MIDI channels the main
 * synth chain accepts and one for MIDI sources. The shared base puts the list in a viewport and
 * restyles it on each layout, while the subclasses fill the rows and react to the list's
 * callbacks. The channel panel reads the chain's state once, at construction, and afterwards only
 * writes clicks back to it.
 */
#include "ui/tiles/MidiPanels.h"

#include "core/controller/MainController.h"
#include "core/synths/ModulatorSynthChain.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"
#include "ui/tiles/FloatingTile.h"

namespace tovel
{

ToggleListPanelBase::ToggleListPanelBase (FloatingTile* parent, const juce::StringArray& names)
    : FloatingTileContent (parent),
      list (names, this)
{
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black);
    getColourHolder().setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);

    viewport.setScrollBarsShown (true, false);
    // The false keeps ownership of the list with the panel, so the viewport never deletes it.
    viewport.setViewedComponent (&list, false);
    addAndMakeVisible (viewport);
}

ToggleListPanelBase::~ToggleListPanelBase()
{
    list.stopTimer();
    viewport.setViewedComponent (nullptr, false);
}

void ToggleListPanelBase::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);
    // Colours and font are applied to the list in resized(), so restored data shows only after
    // this call.
    resized();
}

void ToggleListPanelBase::resized()
{
    auto area = getLocalBounds();

    if (auto* tile = getParentShell())
        area = tile->getContentBounds();

    viewport.setBounds (area.reduced (5));

    // The scroll bar's visibility follows the list's height, which the width does not change.
    const bool needsScrollBar = list.getHeight() > viewport.getHeight();
    const int width = area.getWidth() - 5 - (needsScrollBar ? viewport.getScrollBarThickness() : 0);
    list.setSize (juce::jmax (0, width), list.getHeight());

    list.setLookAndFeelColourAndFont (getStyleColour (ColourHolder::textColour), getFont());
}

//==============================================================================
const juce::Identifier& MidiChannelPanel::getPanelId()
{
    static const juce::Identifier id ("MidiChannelList");
    return id;
}

// The row index equals the channel number because "All Channels" takes row 0; the constructor and
// onToggle() both rely on this order.
juce::StringArray MidiChannelPanel::getChannelNames()
{
    juce::StringArray names { "All Channels" };

    for (int i = 1; i <= 16; ++i)
        names.add ("Channel " + juce::String (i));

    return names;
}

MidiChannelPanel::MidiChannelPanel (FloatingTile* parent) : ToggleListPanelBase (parent, getChannelNames())
{
    if (auto* mc = getMainController())
        if (auto* chain = mc->getMainSynthChain())
        {
            list.setValue (0, chain->areAllChannelsEnabled());

            // The channel's own flag, not whether "All Channels" lets it through.
            const int mask = chain->getChannelFilterData();

            // Channel n sits in bit n, so channel 1 is tested with 2 and channel 16 with 65536;
            // bit 0 is not read here.
            for (int channel = 1; channel <= 16; ++channel)
                list.setValue (channel, (mask & (1 << channel)) != 0);
        }
}

void MidiChannelPanel::onToggle (ToggleButtonList*, int index, bool value)
{
    auto* mc = getMainController();
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;

    if (chain == nullptr)
        return;

    // Row 0 switches the chain's separate all-channels flag and leaves the other rows as they are;
    // an index outside 0 to 16 is ignored.
    if (index == 0)
        chain->setAllChannelsEnabled (value);
    else if (index >= 1 && index <= 16)
        chain->setMidiChannelEnabled (index, value);
}

//==============================================================================
const juce::Identifier& MidiSourcePanel::getPanelId()
{
    static const juce::Identifier id ("MidiSources");
    return id;
}

MidiSourcePanel::MidiSourcePanel (FloatingTile* parent) : ToggleListPanelBase (parent, {})
{
    if (auto* mc = getMainController(); mc != nullptr && mc->getCurrentScriptLookAndFeelObject() != nullptr)
    {
        scriptedLookAndFeel = std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (mc);
        viewport.setLookAndFeel (scriptedLookAndFeel.get());
        list.setLookAndFeel (scriptedLookAndFeel.get());
    }

    list.startTimer (checkIntervalMs);
}

// The look and feel belongs to this subclass and is destroyed before the base's viewport and list,
// so both must let go of it here.
MidiSourcePanel::~MidiSourcePanel()
{
    viewport.setLookAndFeel (nullptr);
    list.setLookAndFeel (nullptr);
}

void MidiSourcePanel::onPeriodicCheck (ToggleButtonList* l)
{
    // The host delivers the MIDI, so there are no inputs to count.
    const int numInputs = 0;

    // The count is constant, so the list is rebuilt at most once, with no rows, and later timer
    // checks do nothing.
    if (numInputs != numKnownInputs)
    {
        numKnownInputs = numInputs;
        l->rebuildList ({});
    }
}

} // namespace tovel
