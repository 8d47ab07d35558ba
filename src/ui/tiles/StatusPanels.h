#pragma once

#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/TooltipBar.h"

namespace tovel
{

/** "PerformanceLabel": CPU, sample memory and voice count, refreshed every 200 ms.
    [message thread] */
class PerformanceLabelPanel : public juce::Component,
                              public juce::Timer,
                              public FloatingTileContent
{
public:
    static const juce::Identifier& getPanelId();

    explicit PerformanceLabelPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    bool wantsTitleBar() const override { return false; }

    void fromDynamicObject (const juce::var& data) override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** "CPU: 12%, RAM: 329.7MB , Voices: 3". */
    static juce::String createText (float cpuPercent, juce::int64 sampleBytes, int numVoices);

    /** The bytes of every sample of the project's pool and, when expansions are on, of theirs. */
    static juce::int64 getSampleMemory (MainController& mc);

    juce::Label& getLabel() noexcept { return label; }

    static constexpr int refreshIntervalMs = 200;

private:
    juce::Label label;
};

/** "ActivityLed": lights for one 100 ms tick after MIDI reached the engine. [message thread] */
class ActivityLedPanel : public FloatingTileContent,
                         public juce::Timer,
                         public juce::Component
{
public:
    enum SpecialPanelIds
    {
        OnImage = FloatingTileContent::numPropertyIds,
        OffImage,
        ShowMidiLabel,
        numSpecialPanelIds
    };

    static const juce::Identifier& getPanelId();

    explicit ActivityLedPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    bool isOn() const noexcept { return isOnState; }

    static constexpr int refreshIntervalMs = 100;

private:
    juce::Image loadImage (const juce::String& name) const;

    juce::String onName, offName;
    juce::Image onImage, offImage;
    bool showMidiLabel = true;
    bool isOnState = false;
};

/** "TooltipPanel": a 30 px bar with the tooltip under the mouse. [message thread] */
class TooltipPanel : public FloatingTileContent,
                     public juce::Component
{
public:
    static const juce::Identifier& getPanelId();

    explicit TooltipPanel (FloatingTile* parent);
    ~TooltipPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    bool wantsTitleBar() const override { return false; }
    int getPanelFixedHeight() const override { return 30; }

    void fromDynamicObject (const juce::var& data) override;
    void resized() override;

    TooltipBar& getBar() noexcept { return bar; }

private:
    TooltipBar bar;
};

} // namespace tovel
