#include "scripting/api/MidiList.h"

#include "scripting/engine/ScriptValues.h"

#include <algorithm>

namespace tovel::ScriptingObjects
{

MidiList::MidiList (Processor* p) : ConstScriptingObject (p, 0)
{
    std::fill (std::begin (values), std::end (values), -1);
}

int MidiList::getValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numValues) ? values[index] : -1;
}

void MidiList::setValue (int index, int value) noexcept
{
    if (! juce::isPositiveAndBelow (index, numValues))
        return;

    const bool wasSet = values[index] != -1;
    const bool isSet = value != -1;
    values[index] = value;
    numSetValues += (isSet ? 1 : 0) - (wasSet ? 1 : 0);
    empty = numSetValues == 0;
}

void MidiList::assign (int index, const juce::var& newValue)
{
    setValue (index, ScriptValues::toInt (newValue));
}

int MidiList::getCachedIndex (const juce::var& indexExpression) const
{
    return ScriptValues::toInt (indexExpression);
}

} // namespace tovel::ScriptingObjects
