#include "ScriptedControlAudioParameter.h"

#include "core/controller/MainController.h"
#include "core/processors/Processor.h"
#include "core/threading/KillStateHandler.h"

#include <cmath>
#include <limits>

namespace tovel
{

namespace
{
juce::String parameterName (const ScriptingApi::Content::ScriptComponent* c)
{
    const auto custom = c->getPropertyValue ("pluginParameterName").toString();
    return custom.isNotEmpty() ? custom : c->getName().toString();
}
} // namespace

ScriptedControlAudioParameter::Type ScriptedControlAudioParameter::getType (const ScriptingApi::Content::ScriptComponent* c)
{
    if (dynamic_cast<const ScriptingApi::Content::ScriptSlider*> (c) != nullptr)
        return Type::Slider;

    if (dynamic_cast<const ScriptingApi::Content::ScriptButton*> (c) != nullptr)
        return Type::Button;

    if (dynamic_cast<const ScriptingApi::Content::ScriptComboBox*> (c) != nullptr)
        return Type::ComboBox;

    if (dynamic_cast<const ScriptingApi::Content::ScriptPanel*> (c) != nullptr)
        return Type::Panel;

    return Type::numTypes;
}

ScriptedControlAudioParameter::ScriptedControlAudioParameter (ScriptingApi::Content::ScriptComponent* c,
                                                              MainController* m,
                                                              Processor* p,
                                                              int index)
    : juce::AudioProcessorParameterWithID (c->getName().toString(), parameterName (c)),
      mc (m),
      processor (p),
      controlName (c->getName()),
      type (getType (c)),
      controlIndex (index)
{
    // Ends no float holds would map every value to NaN: they become the largest floats, and
    // what is no number becomes 0.
    const auto floatEnd = [c] (const char* id) {
        const auto d = (double) c->getPropertyValue (id);
        const auto limit = (double) std::numeric_limits<float>::max();
        return std::isnan (d) ? 0.0f : (float) juce::jlimit (-limit, limit, d);
    };

    const auto start = floatEnd ("min");
    const auto end = floatEnd ("max");

    // A range the toolkit would refuse (end not above start) keeps a usable width.
    range = juce::NormalisableRange<float> (start, end > start ? end : start + 1.0f, 0.0f, 1.0f, false);

    meta = (bool) c->getPropertyValue ("isMetaParameter");

    switch (type)
    {
        case Type::Slider:
        {
            range.interval = (float) (double) c->getPropertyValue ("stepSize");

            const auto mid = (double) c->getPropertyValue ("middlePosition");
            const double min = start, max = end;

            if (min <= mid && mid < juce::jmax (max, min))
            {
                double skew = max > min ? std::log (0.5) / std::log ((mid - min) / (max - min)) : 1.0;

                if (skew == 0.0 || ! std::isfinite (skew))
                    skew = 1.0;

                range.skew = (float) skew;
            }

            suffix = c->getPropertyValue ("suffix").toString();
            break;
        }

        case Type::Button:
            range.interval = 1.0f;

            if ((int) c->getPropertyValue ("radioGroup") != 0)
                meta = true;

            break;

        case Type::ComboBox:
            range.interval = 1.0f;

            if (auto* combo = dynamic_cast<ScriptingApi::Content::ScriptComboBox*> (c))
                valueNames = combo->getItemList();

            break;

        case Type::Panel:
        {
            const auto step = (double) c->getPropertyValue ("stepSize");
            range.interval = step > 0.001 ? (float) step : 0.001f;
            break;
        }

        default:
            break;
    }
}

float ScriptedControlAudioParameter::getValue() const
{
    if (auto* p = processor.get())
        return range.convertTo0to1 (juce::jlimit (range.start, range.end, p->getAttribute (controlIndex)));

    return 0.0f;
}

void ScriptedControlAudioParameter::setValue (float newValue)
{
    auto* p = processor.get();

    if (p == nullptr)
        return;

    const auto value = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue)));

    // On the audio thread the control road posts the module's change on the pooled road: the
    // attribute's own change message would post a toolkit message there.
    const bool onAudioThread = mc->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread;

    // The host's own change must not be reported back to it.
    mc->setAllowHostNotifications (false);
    p->setAttribute (controlIndex, value, onAudioThread ? juce::dontSendNotification : juce::sendNotification);
    mc->setAllowHostNotifications (true);
}

float ScriptedControlAudioParameter::getDefaultValue() const
{
    return 0.0f;
}

juce::String ScriptedControlAudioParameter::getText (float normalisedValue, int maximumLength) const
{
    const auto value = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));

    if (type == Type::ComboBox)
    {
        const int index = juce::roundToInt (value) - 1;

        if (juce::isPositiveAndBelow (index, valueNames.size()))
            return valueNames[index].substring (0, maximumLength);
    }

    if (type == Type::Button)
        return value > 0.5f ? "On" : "Off";

    return juce::String (value, 2).substring (0, maximumLength);
}

float ScriptedControlAudioParameter::getValueForText (const juce::String& text) const
{
    if (type == Type::ComboBox)
    {
        const int index = valueNames.indexOf (text);

        if (index >= 0)
            return range.convertTo0to1 ((float) (index + 1));
    }

    if (type == Type::Button)
        return text == "On" ? 1.0f : 0.0f;

    return range.convertTo0to1 (juce::jlimit (range.start, range.end, text.getFloatValue()));
}

int ScriptedControlAudioParameter::getNumSteps() const
{
    if (range.interval > 0.0f)
        return juce::jmax (2, (int) ((range.end - range.start) / range.interval) + 1);

    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

void ScriptedControlAudioParameter::sendValueChangedToHost (float newValue)
{
    if (! mc->shouldSendHostNotifications())
        return;

    lastValueToSend.store (range.convertTo0to1 (juce::jlimit (range.start, range.end, newValue)));

    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

bool ScriptedControlAudioParameter::storeValueForHost (float newValue) noexcept
{
    if (! mc->shouldSendHostNotifications())
        return false;

    lastValueToSend.store (range.convertTo0to1 (juce::jlimit (range.start, range.end, newValue)));
    return ! valueStoredForHost.exchange (true);
}

void ScriptedControlAudioParameter::sendStoredValueToHost()
{
    if (valueStoredForHost.exchange (false))
        handleAsyncUpdate();
}

void ScriptedControlAudioParameter::handleAsyncUpdate()
{
    const auto v = lastValueToSend.load();
    valueHasBeenSent = true;
    setValueNotifyingHost (v);
}

} // namespace tovel
