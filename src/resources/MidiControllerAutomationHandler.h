#pragma once

#include "tools/SafeChangeBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class MainController;
class Processor;

/** The MIDI-learn table: binds controller numbers to module parameters (or macros) with a range,
    an inversion switch, skew and step, and stores itself as a "MidiAutomation" tree. Also holds
    the MPE set-up ("MPEData").

    The table and the pending learn entry change under the audio lock; the engine block reads
    them on the audio thread.
*/
class MidiControllerAutomationHandler : public SafeChangeBroadcaster,
                                        public juce::AsyncUpdater
{
public:
    static constexpr int numControllers = 128;

    /** One binding of a controller to a module attribute or a macro. */
    struct AutomationData
    {
        AutomationData() = default;

        bool operator== (const AutomationData& other) const;

        /** The "Controller" tree of one binding. */
        juce::ValueTree exportAsValueTree (int controllerNumber) const;

        /** Reads a "Controller" tree; the processor is looked up below the main synth chain. */
        void restoreFromValueTree (MainController* mc, const juce::ValueTree& v);

        juce::WeakReference<Processor> processor;
        int attribute = -1;
        juce::NormalisableRange<double> parameterRange, fullRange;
        float lastValue = -1.0f;
        int macroIndex = -1;
        bool inverted = false;
        bool used = false;
    };

    // Least form until the MPE modulators are built: the enabled state of MPE mode.
    /** The MPE set-up: whether MPE mode is on and which MPE modulators are connected. */
    class MPEData
    {
    public:
        bool isMpeEnabled() const noexcept { return enabled.load(); }
        void setMpeMode (bool shouldBeOn) noexcept { enabled.store (shouldBeOn); }

        /** Back to the defaults: MPE off, nothing connected. */
        void reset() { enabled.store (false); }

        juce::ValueTree exportAsValueTree() const;
        void restoreFromValueTree (const juce::ValueTree& v);

    private:
        std::atomic<bool> enabled { false };
    };

    explicit MidiControllerAutomationHandler (MainController* mc);
    ~MidiControllerAutomationHandler() override;

    /** [any thread] Arms learning for a module attribute (or a macro); takes the audio lock. */
    void setUnlearnedEntry (Processor* p, int attributeIndex, juce::NormalisableRange<double> range, int macroIndex = -1);

    /** [audio thread, under the audio lock] Binds the armed entry to the controller. */
    void assignLearnedController (int controllerNumber);

    bool isLearningActive() const noexcept { return learning.load(); }
    bool isAnyEntryInUse() const noexcept { return anyUsed.load(); }
    int getLastLearnedController() const noexcept { return lastLearnedController; }

    /** The bindings of one controller. */
    const juce::Array<AutomationData>& getDataForController (int controllerNumber) const { return automationData[juce::jlimit (0, numControllers - 1, controllerNumber)]; }
    juce::Array<AutomationData>& getDataForController (int controllerNumber) { return automationData[juce::jlimit (0, numControllers - 1, controllerNumber)]; }

    /** [audio thread] Applies the controllers of the block to their bindings and removes the
        controllers that reached one; the rest passes on. No allocation once the scratch buffer
        has grown to the block's size. */
    void handleParameterData (juce::MidiBuffer& b);

    /** Removes every binding. */
    void clear();

    juce::ValueTree exportAsValueTree() const;
    void restoreFromValueTree (const juce::ValueTree& v);

    MPEData& getMPEData() noexcept { return mpeData; }

    /** Recomputes whether any binding is in use. */
    void refreshAnyUsedState();

    void handleAsyncUpdate() override;

private:
    MainController* mc;
    juce::Array<AutomationData> automationData[numControllers];
    AutomationData unlearnedData;
    std::atomic<bool> learning { false }, anyUsed { false };
    int lastLearnedController = -1;
    juce::MidiBuffer scratch;
    MPEData mpeData;

    JUCE_DECLARE_NON_COPYABLE (MidiControllerAutomationHandler)
};

} // namespace tovel
