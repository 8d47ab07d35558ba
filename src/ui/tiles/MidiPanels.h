#pragma once

#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/ToggleButtonList.h"

#include <memory>

namespace tovel
{

/** The shared layout of the two toggle-list panels: a vertically scrolling list inset by 5 px.
    [message thread] */
class ToggleListPanelBase : public FloatingTileContent,
                            public juce::Component,
                            public ToggleButtonList::Listener
{
public:
    explicit ToggleListPanelBase (FloatingTile* parent, const juce::StringArray& names);
    ~ToggleListPanelBase() override;

    void fromDynamicObject (const juce::var& data) override;
    void resized() override;

    ToggleButtonList& getList() noexcept { return list; }
    juce::Viewport& getViewport() noexcept { return viewport; }

protected:
    juce::Viewport viewport;
    ToggleButtonList list;
};

/** "MidiChannelList": the channels the master chain listens to, "All Channels" first. The flags
    are read once, when the panel is made. [message thread] */
class MidiChannelPanel : public ToggleListPanelBase
{
public:
    static const juce::Identifier& getPanelId();

    explicit MidiChannelPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    void onToggle (ToggleButtonList* list, int index, bool value) override;
    void onPeriodicCheck (ToggleButtonList*) override {}

    /** "All Channels", then "Channel 1" to "Channel 16". */
    static juce::StringArray getChannelNames();
};

/** "MidiSources": the MIDI inputs. A plug-in gets its MIDI from the host, so the list stays
    empty. [message thread] */
class MidiSourcePanel : public ToggleListPanelBase
{
public:
    static const juce::Identifier& getPanelId();

    explicit MidiSourcePanel (FloatingTile* parent);
    ~MidiSourcePanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    void onToggle (ToggleButtonList*, int, bool) override {}
    void onPeriodicCheck (ToggleButtonList* list) override;

    static constexpr int checkIntervalMs = 4000;

private:
    int numKnownInputs = 0;

    // Set when a script defined a look-and-feel; the viewport and the list draw with it.
    std::unique_ptr<juce::LookAndFeel> scriptedLookAndFeel;
};

} // namespace tovel
