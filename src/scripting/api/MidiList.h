#pragma once

#include "scripting/api/AssignableObject.h"
#include "scripting/api/ConstScriptingObject.h"

namespace tovel::ScriptingObjects
{

// Least form until the MIDI list's script methods are built: its values, set-value count and
// empty flag, and the subscript face the interpreter reads and writes.
/** The script object "MidiList": 128 whole numbers, -1 meaning "not set", all -1 at first.
    Invariant: the count is the number of values other than -1, and the list is empty when the
    count is 0. [scripting or audio thread] Nothing allocates after construction; no lock. */
class MidiList : public ConstScriptingObject,
                 public AssignableObject
{
public:
    static constexpr int numValues = 128;

    explicit MidiList (Processor* p);

    juce::Identifier getObjectName() const override { return "MidiList"; }

    /** The value at 0 <= index <= 127, else -1. [any thread, wait-free] */
    int getValue (int index) const noexcept;

    /** Stores the value at 0 <= index <= 127 and keeps the count and the empty flag; another
        index does nothing. [wait-free] */
    void setValue (int index, int value) noexcept;

    int getNumSetValues() const noexcept { return numSetValues; }
    bool isEmpty() const noexcept { return empty; }

    /** list[index] = value: setValue with the value as a whole number. */
    void assign (int index, const juce::var& newValue) override;

    /** list[index]: getValue, as an int value. */
    juce::var getAssignedValue (int index) const override { return getValue (index); }

    /** The index expression as a whole number. */
    int getCachedIndex (const juce::var& indexExpression) const override;

private:
    int values[numValues];
    int numSetValues = 0;
    bool empty = true;

    JUCE_DECLARE_NON_COPYABLE (MidiList)
};

} // namespace tovel::ScriptingObjects
