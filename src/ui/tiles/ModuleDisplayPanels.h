#pragma once

#include "ui/tiles/PanelWithProcessorConnection.h"
#include "ui/widgets/AhdsrGraph.h"
#include "ui/widgets/AudioAnalyserComponent.h"
#include "ui/widgets/WaveformComponent.h"

namespace tovel
{

/** The panels that show the display widget of one engine module. Each offers the modules of
    its class (walked under the processor-iteration lock) and builds the widget for the
    connected one in the panel's colours. [message thread]
*/
class AhdsrGraph::Panel : public PanelWithProcessorConnection
{
public:
    static const juce::Identifier& getPanelId();

    explicit Panel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::Identifier getConnectableTypeId() const override { return "AHDSR"; }
    juce::Component* createPanelComponent (int index) override;
    void listConnectableModules (juce::StringArray& moduleIds) override;
    bool usesIndex() const override { return false; }
};

/** "SliderPackEditor": slider pack 0 of a module, laid out so every slider is equally wide. */
class SliderPackPanel : public PanelWithProcessorConnection
{
public:
    static const juce::Identifier& getPanelId();

    explicit SliderPackPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::Identifier getConnectableTypeId() const override { return "unsupported"; }
    juce::Component* createPanelComponent (int index) override;
    void listConnectableModules (juce::StringArray& moduleIds) override;
    bool usesIndex() const override { return false; }

    /** The pack centred with whole-pixel sliders; an empty pack keeps the full width. */
    void resized() override;

    static constexpr juce::uint32 sliderPackBackground = 0xff333333;
    static constexpr int sliderPackBackgroundId = 0x1001200;
};

/** "TableEditor": one lookup table of a module, edited through the engine's undo manager. */
class TableEditorPanel : public PanelWithProcessorConnection
{
public:
    static const juce::Identifier& getPanelId();

    explicit TableEditorPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::Identifier getConnectableTypeId() const override { return "unsupported"; }
    juce::Component* createPanelComponent (int index) override;
    void listConnectableModules (juce::StringArray& moduleIds) override;
    void listIndexNames (juce::StringArray& names) override;
    bool usesIndex() const override { return true; }
};

/** "Plotter": the signal of a time-varying modulator. */
class PlotterPanel : public PanelWithProcessorConnection
{
public:
    static const juce::Identifier& getPanelId();

    explicit PlotterPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::Identifier getConnectableTypeId() const override { return "LFO"; }
    juce::Component* createPanelComponent (int index) override;
    void listConnectableModules (juce::StringArray& moduleIds) override;
    bool usesIndex() const override { return false; }
};

/** "AudioAnalyser": index 0 a goniometer, 1 an oscilloscope, 2 a spectrum display. */
class AudioAnalyserComponent::Panel : public PanelWithProcessorConnection,
                                      public AudioAnalyserComponent::PanelColours
{
public:
    static const juce::Identifier& getPanelId();

    explicit Panel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::Identifier getConnectableTypeId() const override { return "Analyser"; }
    juce::Component* createPanelComponent (int index) override;
    void listConnectableModules (juce::StringArray& moduleIds) override;
    void listIndexNames (juce::StringArray& names) override;
    bool usesIndex() const override { return true; }

    /** 12 the background, 13 item 1, 14 item 2. */
    juce::Colour getAnalyserPanelColour (int colourType) override;
};

/** "Waveform": the current table of a wavetable synth. */
class WaveformComponent::Panel : public PanelWithProcessorConnection
{
public:
    static const juce::Identifier& getPanelId();

    explicit Panel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::Identifier getConnectableTypeId() const override { return "WavetableSynth"; }
    juce::Component* createPanelComponent (int index) override;
    void listConnectableModules (juce::StringArray& moduleIds) override;
    bool usesIndex() const override { return false; }
};

} // namespace tovel
