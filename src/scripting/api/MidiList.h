#pragma once

#include "scripting/api/AssignableObject.h"
#include "scripting/api/ConstScriptingObject.h"

namespace tovel::ScriptingObjects
{

/** The script object "MidiList": 128 whole numbers, -1 meaning "not set", all -1 at first.
    Invariant: the count is the number of values other than -1, and the list is empty when the
    count is 0. [scripting or audio thread] Nothing allocates after construction (the text form
    excepted); no lock.

    Text form: the values in index order, 4 bytes little-endian each, as RFC 4648 Base64 (684
    characters). */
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

    /** Every value becomes the value (-1 empties the list). */
    void fill (int value) noexcept;

    /** Every value becomes -1. */
    void clear() noexcept { fill (-1); }

    /** How many values equal the value. */
    int getValueAmount (int value) const noexcept;

    /** The lowest index holding the value; -1 when there is none or the list is empty. */
    int getIndex (int value) const noexcept;

    /** The text form. [non-audio thread] Allocates the text. */
    juce::String getBase64String() const;

    /** Decodes the text into the values from the first on: bytes past 512 are dropped, values
        the text does not reach stay. A text that is not Base64 changes nothing; returns whether
        it was. Allocates nothing. */
    bool restoreFromBase64String (const juce::String& text) noexcept;

    /** list[index] = value: setValue with the value as a whole number. */
    void assign (int index, const juce::var& newValue) override;

    /** list[index]: getValue, as an int value. */
    juce::var getAssignedValue (int index) const override { return getValue (index); }

    /** The index expression as a whole number. */
    int getCachedIndex (const juce::var& indexExpression) const override;

private:
    void recount() noexcept;

    int values[numValues];
    int numSetValues = 0;
    bool empty = true;

    JUCE_DECLARE_NON_COPYABLE (MidiList)
};

} // namespace tovel::ScriptingObjects
