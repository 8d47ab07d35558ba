#pragma once

#include "scripting/api/ScriptingApiContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovel
{

class MainController;
class Processor;

/** A host parameter made from a script control marked as plug-in parameter. It reads the script
    processor's attribute at the control's index and writes it through Processor::setAttribute
    (snapped to the range); while it writes, the main controller's host-notification flag is
    cleared so the change is not reported back to the host.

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

    /** Builds the parameter of a control at the given index of the processor's content. */
    ScriptedControlAudioParameter (ScriptingApi::Content::ScriptComponent* component,
                                   MainController* mc,
                                   Processor* scriptProcessor,
                                   int controlIndex);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getLabel() const override { return suffix; }
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override { return type == Type::Button || type == Type::ComboBox; }
    bool isBoolean() const override { return type == Type::Button; }
    bool isMetaParameter() const override { return meta; }
    juce::StringArray getAllValueStrings() const override { return valueNames; }

    /** [any thread but the audio thread] Reports a change of the control to the host
        (asynchronously off the message thread). */
    void sendValueChangedToHost (float newValue);

    /** [audio thread, wait-free] Keeps a change of the control for the host, to be reported by
        sendStoredValueToHost; false when one was kept already. */
    bool storeValueForHost (float newValue) noexcept;

    /** [message thread] Reports the kept change, if there is one. */
    void sendStoredValueToHost();

    void handleAsyncUpdate() override;

    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
    Type getControlType() const noexcept { return type; }
    int getControlIndex() const noexcept { return controlIndex; }
    const juce::Identifier& getControlName() const noexcept { return controlName; }

private:
    MainController* mc;
    juce::WeakReference<Processor> processor;
    juce::Identifier controlName;
    Type type;
    int controlIndex;
    juce::NormalisableRange<float> range;
    juce::String suffix;
    juce::StringArray valueNames;
    bool meta = false;
    std::atomic<float> lastValueToSend { -1.0f };
    std::atomic<bool> valueStoredForHost { false };
    bool valueHasBeenSent = false;
};

} // namespace tovel
