/*
 * Presents one script control to the host as a parameter: the constructor turns the control's
 * properties into a range, a step and texts, and host calls then read or write the processor's
 * attribute at the control's index in normalised form. Calls that need the processor open a
 * ProcessorUse first, so that releaseProcessor can clear the pointer and wait until they have
 * left. In the other direction sendValueToHost reports a control's change, either directly or from
 * one stored pair that sendStoredValueToHost takes out. Both directions suppress host
 * notifications on their thread, which stops a change from echoing.
 */
#include "ScriptedControlAudioParameter.h"

#include "core/controller/MainController.h"
#include "core/processors/Processor.h"
#include "core/threading/KillStateHandler.h"

#include <cmath>
#include <limits>
#include <thread>

namespace tovel
{

namespace
{
// Falls back on the control's own name when no custom one is set. The constructor uses this for
// the displayed name alone; the parameter ID is the control's name in either case, so a custom
// name leaves the ID as it was.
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

// The range, step and texts are read from the control once, here. Later changes to the control's
// properties do not reach them.
ScriptedControlAudioParameter::ScriptedControlAudioParameter (ScriptingApi::Content::ScriptComponent* c,
                                                              juce::AudioProcessor* ap,
                                                              Processor* p,
                                                              int index)
    : juce::AudioProcessorParameterWithID (c->getName().toString(), parameterName (c)),
      controlName (c->getName()),
      type (getType (c)),
      audioProcessor (ap),
      processor (p),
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

    // A range the toolkit would refuse (end not above start) keeps a usable width; the control
    // itself only ever gets its start then.
    flatRange = ! (end > start);
    // With min 5 and max 5 the range becomes 5 to 6 and flatRange is set: the host can move
    // through that width, while setValue writes 5 for all of it.
    range = juce::NormalisableRange<float> (start, flatRange ? start + 1.0f : end, 0.0f, 1.0f, false);

    meta = (bool) c->getPropertyValue ("isMetaParameter");

    switch (type)
    {
        case Type::Slider:
        {
            range.interval = (float) (double) c->getPropertyValue ("stepSize");

            const auto mid = (double) c->getPropertyValue ("middlePosition");
            const double min = start, max = end;

            // A middle position outside the range leaves the skew at the 1 given above, which is a
            // linear range.
            if (min <= mid && mid < juce::jmax (max, min))
            {
                // The skew is the exponent that puts mid at half travel. For 0 to 100 with mid 25
                // it is log 0.5 / log 0.25 = 0.5, and 0.25 to the power 0.5 is 0.5.
                double skew = max > min ? std::log (0.5) / std::log ((mid - min) / (max - min)) : 1.0;

                // A mid equal to min takes the logarithm of 0 and ends as a skew of 0, which would
                // map the whole range to one point; it falls back to linear.
                if (skew == 0.0 || ! std::isfinite (skew))
                    skew = 1.0;

                range.skew = (float) skew;
            }

            suffix = c->getPropertyValue ("suffix").toString();
            break;
        }

        case Type::Button:
            range.interval = 1.0f;

            // A button in a radio group is a meta parameter even when its isMetaParameter property
            // says no.
            if ((int) c->getPropertyValue ("radioGroup") != 0)
                meta = true;

            break;

        case Type::ComboBox:
            range.interval = 1.0f;

            if (auto* combo = dynamic_cast<ScriptingApi::Content::ScriptComboBox*> (c))
                itemTexts = combo->getItemList();

            break;

        case Type::Panel:
        {
            const auto step = (double) c->getPropertyValue ("stepSize");
            // The floor of 0.001 also catches a step that is 0, negative or no number, so a
            // panel's interval is above 0 when setValue divides by it.
            range.interval = step > 0.001 ? (float) step : 0.001f;
            break;
        }

        default:
            break;
    }
}

ScriptedControlAudioParameter::~ScriptedControlAudioParameter()
{
    // An update still pending would otherwise be delivered to a parameter that is being destroyed.
    cancelPendingUpdate();
}

ScriptedControlAudioParameter::ProcessorUse::ProcessorUse (const ScriptedControlAudioParameter& p) noexcept : owner (p)
{
    // Counted before the pointer is read: releaseProcessor clears it, then waits for the count.
    owner.callsInProgress.fetch_add (1);
    processor = owner.processor.load();
}

ScriptedControlAudioParameter::ProcessorUse::~ProcessorUse() noexcept { owner.callsInProgress.fetch_sub (1); }

// Does nothing when the parameter does not hold p, so a second call is harmless. It must not run
// inside a host call of this parameter on the same thread: the count would stay above 0 and the
// wait would not end.
void ScriptedControlAudioParameter::releaseProcessor (const Processor* p) noexcept
{
    auto* expected = const_cast<Processor*> (p);

    if (! processor.compare_exchange_strong (expected, nullptr))
        return;

    // Calls counted after the exchange read a null pointer and leave soon; the wait is for those
    // that read the pointer before it.
    while (callsInProgress.load() > 0)
        std::this_thread::yield();
}

float ScriptedControlAudioParameter::getValue() const
{
    const ProcessorUse use (*this);

    // The attribute is held to the range before it is converted: with a range of 0 to 100, an
    // attribute of 120 reads as 1.
    if (auto* p = use.processor)
        return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, p->getAttribute (controlIndex))));

    return 0.0f;
}

void ScriptedControlAudioParameter::setValue (float newValue)
{
    const ProcessorUse use (*this);
    auto* p = use.processor;

    if (p == nullptr)
        return;

    // The host's own change must not be reported back to it.
    const MainController::ScopedHostNotificationSuppressor noEcho;

    auto value = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue));

    // Snaps to the nearest step counted from the start. In a range of 0 to 10 with step 3, a host
    // value of 0.5 is 5, and floor (5 / 3 + 0.5) = 2 steps give 6.
    if (range.interval > 0.0f)
        value = range.start + range.interval * std::floor ((value - range.start) / range.interval + 0.5f);

    // Snapping can pass the end: with 0 to 10 and step 4, the value 10 rounds to 3 steps, or 12,
    // and is cut back to 10.
    value = (value <= range.start || flatRange) ? range.start : juce::jmin (value, range.end);

    // The comparison follows the snapping, so host moves within one step do nothing. The separate
    // flag is needed because the initial lastHostValue of -1 may be a real value of the control.
    if (hostValueSeen.load() && value == lastHostValue.load())
        return;

    lastHostValue.store (value);
    hostValueSeen.store (true);

    // On the audio thread the control road posts the module's change on the pooled road: the
    // attribute's own change message would post a toolkit message there.
    const bool onAudioThread = p->getMainController()->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread;
    p->setAttribute (controlIndex, value, onAudioThread ? juce::dontSendNotification : juce::sendNotification);
}

float ScriptedControlAudioParameter::getDefaultValue() const
{
    const ProcessorUse use (*this);
    auto* p = use.processor;

    if (p == nullptr || type != Type::Slider)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, p->getDefaultValue (controlIndex))));
}

juce::String ScriptedControlAudioParameter::getText (float normalisedValue, int) const
{
    const auto value = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));

    switch (type)
    {
        case Type::Slider:
            return juce::String (value, 1);

        case Type::Button:
            return normalisedValue > 0.5f ? "On" : "Off";

        case Type::ComboBox:
        {
            if (itemTexts.isEmpty())
                return {};

            // With 4 items, 0.5 gives index 2, and 1.0 gives 4, which is limited to the last item,
            // 3.
            const auto index = juce::jlimit (0, itemTexts.size() - 1, (int) (normalisedValue * (float) itemTexts.size()));
            return itemTexts[index];
        }

        case Type::Panel:
            return juce::String ((int) value);

        default:
            return {};
    }
}

float ScriptedControlAudioParameter::getValueForText (const juce::String& text) const
{
    switch (type)
    {
        case Type::Slider:
            return text.getFloatValue();

        case Type::Button:
            return text == "On" ? 1.0f : 0.0f;

        case Type::ComboBox:
            return (float) itemTexts.indexOf (text);

        case Type::Panel:
            return (float) text.getIntValue();

        default:
            return 0.0f;
    }
}

int ScriptedControlAudioParameter::getNumSteps() const
{
    const auto width = juce::jmax (range.end, range.start) - range.start;

    // A fine step over a wide range counts more steps than an int holds: the toolkit's default.
    const auto count = [] (float steps) {
        // The count is converted to int only after it compared below the default, so the
        // conversion cannot overflow.
        const auto most = juce::AudioProcessor::getDefaultNumParameterSteps();
        return steps < (float) most ? (int) steps : most;
    };

    switch (type)
    {
        case Type::Slider:
            // A step of 0 has no count: the toolkit's default, rather than a division by zero.
            return range.interval > 0.0f ? count (width / range.interval) : juce::AudioProcessor::getDefaultNumParameterSteps();

        case Type::Button:
            return 2;

        case Type::ComboBox:
            return itemTexts.size();

        case Type::Panel:
            return count (range.interval != 0.0f ? width / range.interval : width);

        default:
            return juce::AudioProcessor::getDefaultNumParameterSteps();
    }
}

void ScriptedControlAudioParameter::sendValueToHost (int hostIndex, float newValue)
{
    // The host's answer comes back through setValue: it must not be reported once more.
    const MainController::ScopedHostNotificationSuppressor noEcho;

    const auto normalised = range.convertTo0to1 (juce::jlimit (range.start, range.end, newValue));

    if (audioProcessor == nullptr)
        return;

    // A host index outside the list, such as the initial -1, yields a null pointer and nothing is
    // sent.
    if (auto* parameter = audioProcessor->getParameters()[hostIndex])
        parameter->setValueNotifyingHost (normalised);
}

bool ScriptedControlAudioParameter::storeValueForHost (int hostIndex, float newValue) noexcept
{
    // The flag is raised last, so a reader that finds it set also finds a value and an index
    // written.
    pendingValue.store (newValue);
    pendingHostIndex.store (hostIndex);
    return ! valueStoredForHost.exchange (true);
}

void ScriptedControlAudioParameter::sendStoredValueToHost()
{
    // The flag is cleared before the pair is read: a change stored while this one is being sent
    // raises it again and goes out with the next call.
    if (valueStoredForHost.exchange (false))
        handleAsyncUpdate();
}

void ScriptedControlAudioParameter::handleAsyncUpdate()
{
    sendValueToHost (pendingHostIndex.load(), pendingValue.load());
}

} // namespace tovel
