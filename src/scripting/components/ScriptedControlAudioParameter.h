#pragma once

#include "scripting/api/ScriptingApiContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovel
{

class Processor;

/** A host parameter made from a script control marked as plug-in parameter. It reads the script
    processor's attribute at the control's index and writes it through Processor::setAttribute
    (snapped to the step); while it writes or reports, the calling thread's host notifications
    are suppressed, so the change is not reported back to the host.

    [host thread] getValue/setValue may come from the audio thread: they do not allocate, and
    the script callback of the change waits for the scripting thread (the control road's
    audio-thread case).
*/
class ScriptedControlAudioParameter : public juce::AudioProcessorParameterWithID,
                                      public juce::AsyncUpdater
{
public:
    enum class Type
    {
        Slider = 0,
        Button,
        ComboBox,
        Panel,
        numTypes
    };

    /** The kind of a control, or numTypes for kinds that cannot be host parameters. */
    static Type getType (const ScriptingApi::Content::ScriptComponent* c);

    /** Builds the parameter of a control at the given index of the processor's content; the
        plug-in processor is the main controller (null: nothing is told to a host). */
    ScriptedControlAudioParameter (ScriptingApi::Content::ScriptComponent* component,
                                   juce::AudioProcessor* audioProcessor,
                                   Processor* scriptProcessor,
                                   int controlIndex);

    ~ScriptedControlAudioParameter() override;

    float getValue() const override;

    /** The first value always applies; the same value again does nothing. */
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getLabel() const override { return suffix; }

    /** Sliders with one decimal, panels as integers, buttons "On"/"Off", combo boxes the item. */
    juce::String getText (float normalisedValue, int maximumLength) const override;

    /** The value in the control's own terms (not normalised): a combo box's item index, 1 for a
        button's "On". */
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override { return false; }
    bool isBoolean() const override { return false; }
    bool isOrientationInverted() const override { return false; }
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return meta; }

    /** [any thread but the audio thread] Tells the host of a control value (in the control's
        range) for the parameter at the host index; nothing when there is none. */
    void sendValueToHost (int hostIndex, float newValue);

    /** [audio thread, wait-free] Keeps a change of the control for the host, to be reported by
        sendStoredValueToHost; the newest pair wins. False when one was kept already. */
    bool storeValueForHost (int hostIndex, float newValue) noexcept;

    /** [message thread] Reports the kept change, if there is one. */
    void sendStoredValueToHost();

    void handleAsyncUpdate() override;

    /** [thread that deletes the processor] Called before the processor's own parts go: from
        then on the parameter reads 0 and ignores the host. Waits for a host call still using
        the processor on another thread, so none runs into the half-deleted object. */
    void releaseProcessor (const Processor* p) noexcept;

    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
    Type getControlType() const noexcept { return type; }
    int getControlIndex() const noexcept { return controlIndex; }
    const juce::Identifier& getControlName() const noexcept { return controlName; }

private:
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<int> pendingHostIndex { -1 };
    juce::Identifier controlName;
    juce::NormalisableRange<float> range;
    Type type;
    juce::AudioProcessor* audioProcessor;
    /** The processor for the scope of one host call: releaseProcessor waits for it. */
    struct ProcessorUse
    {
        explicit ProcessorUse (const ScriptedControlAudioParameter& p) noexcept;
        ~ProcessorUse() noexcept;

        const ScriptedControlAudioParameter& owner;
        Processor* processor;
    };

    std::atomic<Processor*> processor;
    mutable std::atomic<int> callsInProgress { 0 };
    int controlIndex;
    juce::String suffix;
    juce::StringArray itemTexts;
    bool meta = false;
    bool flatRange = false;
    std::atomic<float> lastHostValue { -1.0f };
    std::atomic<bool> hostValueSeen { false };
    std::atomic<bool> valueStoredForHost { false };
};

} // namespace tovel
