#pragma once

#include "core/processors/PathFactory.h"
#include "core/processors/Processor.h"
#include "core/tables/WaveformBroadcaster.h"
#include "tools/SafeChangeBroadcaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** Draws one table of a waveform-broadcasting module (an oscillator, a shaper, an LFO) as a
    filled, closed curve. The module's updater hands it new tables; the module's change messages
    tell it about bypassing. [message thread] */
class WaveformComponent : public juce::Component,
                          public SafeChangeListener,
                          public WaveformBroadcaster::Display
{
public:
    /** A module that feeds waveform displays. */
    using Broadcaster = WaveformBroadcaster;

    enum ColourIds
    {
        bgColour = 1024,
        fillColour,
        lineColour
    };

    /** "Waveform": the waveform of one wavetable synth in a floating tile. */
    class Panel;

    /** The small waveform icons of the selectors: "sine", "triangle", "saw", "square", "noise". */
    class WaveformFactory : public PathFactory
    {
    public:
        /** "Waveform Icons". */
        juce::String getId() const override { return "Waveform Icons"; }
        juce::Path createPath (const juce::String& id) const override;
    };

    /** Connects to the module (a Processor that is a Broadcaster; anything else draws nothing):
        listens to its changes, joins its display list and fetches the current table. An index
        of -1 is taken as 0. */
    WaveformComponent (Processor* module, int index = 0);
    ~WaveformComponent() override;

    /** The panel's look: flat (background, fill, 2 px line) or the engine's standard path
        style. */
    void setUseFlatDesign (bool shouldUseFlatDesign);
    bool isUsingFlatDesign() const noexcept { return useFlatDesign; }

    int getDisplayIndex() const override { return index; }
    void setTableValues (const float* values, int numValues, float normalizeValue) override;

    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    void paint (juce::Graphics& g) override;
    void resized() override { rebuildPath(); }

    const juce::Path& getPath() const noexcept { return path; }
    bool isBypassedShown() const noexcept { return bypassed; }

    /** The number of repaints the display asked for (a deleted module asks for none). */
    int getNumRepaintRequests() const noexcept { return numRepaintRequests; }

private:
    void rebuildPath();
    Broadcaster* getBroadcaster() const;

    juce::WeakReference<Processor> module;
    const int index;
    bool bypassed = false;
    const float* table = nullptr;
    int tableSize = 0;
    float normalizeValue = 1.0f;
    juce::Path path;
    bool useFlatDesign = false;
    int numRepaintRequests = 0;

    JUCE_DECLARE_NON_COPYABLE (WaveformComponent)
};

} // namespace tovel
