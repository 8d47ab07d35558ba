/*
 * Keeps a fixed table of ints for scripts, in which -1 marks an unset slot, and converts it to and
 * from Base64 text. Each method that changes the table also brings numSetValues and empty up to
 * date, which lets getIndex skip the search in an empty list. Script calls arrive through the wrap
 * functions and lambdas registered in the constructor, subscript writes through assign, and both
 * end in the same members.
 */
#include "scripting/api/MidiList.h"

#include "scripting/engine/ScriptValues.h"

#include <algorithm>

namespace tovel::ScriptingObjects
{

namespace
{
constexpr int numBytes = MidiList::numValues * 4;

int base64Digit (juce::juce_wchar c) noexcept
{
    if (c >= 'A' && c <= 'Z')
        return (int) (c - 'A');
    if (c >= 'a' && c <= 'z')
        return (int) (c - 'a') + 26;
    if (c >= '0' && c <= '9')
        return (int) (c - '0') + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;

    return -1;
}

/** Strict RFC 4648 decoding (groups of four, "=" only as the fill of the last group, no other
    character) into at most maxBytes bytes; the bytes past that are checked and dropped. The
    number of decoded bytes kept, or -1 when the text is not Base64. */
int decodeBase64 (const juce::String& text, uint8_t* dest, int maxBytes) noexcept
{
    const int length = text.length();

    // An empty text passes this test and decodes to 0 bytes, so restoring from it succeeds and
    // changes nothing.
    if (length % 4 != 0)
        return -1;

    // The characters are read by advancing a pointer, because indexing a UTF-8 juce::String walks
    // from its start each time.
    auto p = text.getCharPointer();
    int numWritten = 0;

    for (int group = 0; group < length / 4; ++group)
    {
        const bool lastGroup = group == length / 4 - 1;
        int digits[4];
        int numPadding = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto c = p.getAndAdvance();

            if (c == '=')
            {
                // The fill stands only at the end of the last group, and at most twice.
                if (! lastGroup || i < 2)
                    return -1;

                // Padding counts as zero bits, and the bytes it stands for are left out below.
                digits[i] = 0;
                ++numPadding;
                continue;
            }

            // Refuses a digit after the fill, as in "AB=C".
            if (numPadding > 0)
                return -1;

            digits[i] = base64Digit (c);

            if (digits[i] < 0)
                return -1;
        }

        // Four digits of 6 bits make 24 bits, cut into three bytes: "AQID" has the digits 0, 16, 8
        // and 3, which give 0x010203 and so the bytes 1, 2, 3.
        const uint32_t bits = ((uint32_t) digits[0] << 18) | ((uint32_t) digits[1] << 12) | ((uint32_t) digits[2] << 6) | (uint32_t) digits[3];
        const uint8_t bytes[3] = { (uint8_t) (bits >> 16), (uint8_t) (bits >> 8), (uint8_t) bits };

        // One "=" leaves two bytes of the group, two leave one.
        for (int i = 0; i < 3 - numPadding; ++i)
            if (numWritten < maxBytes)
                dest[numWritten++] = bytes[i];
    }

    return numWritten;
}

// The unchecked cast in these wrappers holds because only the constructor of MidiList registers
// them.
juce::var wrapFill (ApiClass& o, const juce::var& v)
{
    static_cast<MidiList&> (o).fill (ScriptValues::toInt (v));
    return juce::var::undefined();
}

juce::var wrapClear (ApiClass& o)
{
    static_cast<MidiList&> (o).clear();
    return juce::var::undefined();
}

juce::var wrapGetValue (ApiClass& o, const juce::var& index)
{
    return static_cast<MidiList&> (o).getValue (ScriptValues::toInt (index));
}

juce::var wrapSetValue (ApiClass& o, const juce::var& index, const juce::var& value)
{
    static_cast<MidiList&> (o).setValue (ScriptValues::toInt (index), ScriptValues::toInt (value));
    return juce::var::undefined();
}

juce::var wrapGetValueAmount (ApiClass& o, const juce::var& v)
{
    return static_cast<MidiList&> (o).getValueAmount (ScriptValues::toInt (v));
}

juce::var wrapGetIndex (ApiClass& o, const juce::var& v)
{
    return static_cast<MidiList&> (o).getIndex (ScriptValues::toInt (v));
}

juce::var wrapRestore (ApiClass& o, const juce::var& text)
{
    // The bool result ends here: a script gets undefined whether the text was accepted or not.
    static_cast<MidiList&> (o).restoreFromBase64String (text.toString());
    return juce::var::undefined();
}
} // namespace

MidiList::MidiList (Processor* p) : ConstScriptingObject (p, 0)
{
    // The slots need a defined start, since setValue reads the old value to keep its count.
    std::fill (std::begin (values), std::end (values), -1);

    addMethod1 ("fill", wrapFill);
    addMethod0 ("clear", wrapClear);
    addMethod1 ("getValue", wrapGetValue);
    addMethod2 ("setValue", wrapSetValue);
    addMethod1 ("getValueAmount", wrapGetValueAmount);
    addMethod1 ("getIndex", wrapGetIndex);
    addMethod0 ("isEmpty", [] (ApiClass& o) { return juce::var (static_cast<MidiList&> (o).isEmpty()); });
    addMethod0 ("getNumSetValues", [] (ApiClass& o) { return juce::var (static_cast<MidiList&> (o).getNumSetValues()); });
    addMethod0 ("getBase64String", [] (ApiClass& o) { return juce::var (static_cast<MidiList&> (o).getBase64String()); });
    addMethod1 ("restoreFromBase64String", wrapRestore);
}

int MidiList::getValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numValues) ? values[index] : -1;
}

void MidiList::setValue (int index, int value) noexcept
{
    if (! juce::isPositiveAndBelow (index, numValues))
        return;

    // The old state is read before it is overwritten, and only a change between set and unset
    // moves the count: -1 to 5 adds 1, 5 to 7 adds 0, 5 to -1 takes 1 away.
    const bool wasSet = values[index] != -1;
    const bool isSet = value != -1;
    values[index] = value;
    numSetValues += (isSet ? 1 : 0) - (wasSet ? 1 : 0);
    empty = numSetValues == 0;
}

void MidiList::fill (int value) noexcept
{
    std::fill (std::begin (values), std::end (values), value);
    numSetValues = value == -1 ? 0 : numValues;
    empty = numSetValues == 0;
}

int MidiList::getValueAmount (int value) const noexcept
{
    return (int) std::count (std::begin (values), std::end (values), value);
}

int MidiList::getIndex (int value) const noexcept
{
    if (empty)
        return -1;

    // With duplicates the lowest index wins.
    const auto* found = std::find (std::begin (values), std::end (values), value);
    return found != std::end (values) ? (int) (found - std::begin (values)) : -1;
}

juce::String MidiList::getBase64String() const
{
    uint8_t bytes[numBytes];

    for (int i = 0; i < numValues; ++i)
    {
        // Shifting an unsigned copy writes the low byte first on every machine, so the text
        // doesn't depend on byte order: 300 becomes 2C 01 00 00 and -1 becomes FF FF FF FF.
        const auto v = (uint32_t) values[i];

        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = (uint8_t) (v >> (8 * b));
    }

    return juce::Base64::toBase64 (bytes, sizeof (bytes));
}

bool MidiList::restoreFromBase64String (const juce::String& text) noexcept
{
    uint8_t bytes[numBytes];
    // Decodes into a local buffer first, so refused text leaves the list as it was.
    const int numDecoded = decodeBase64 (text, bytes, numBytes);

    if (numDecoded < 0)
        return false;

    // Byte by byte, so a text that ends inside a value replaces only its low bytes.
    for (int i = 0; i < numDecoded; ++i)
    {
        auto v = (uint32_t) values[i / 4];
        const int shift = 8 * (i % 4);
        // Clears one byte of the value and puts the new one in its place: byte 5 belongs to value
        // 1 and is shifted by 8.
        v = (v & ~(0xffu << shift)) | ((uint32_t) bytes[i] << shift);
        values[i / 4] = (int) v;
    }

    // The loop writes past setValue, so the counters have to be worked out again.
    recount();
    return true;
}

void MidiList::recount() noexcept
{
    numSetValues = numValues - getValueAmount (-1);
    empty = numSetValues == 0;
}

void MidiList::assign (int index, const juce::var& newValue)
{
    setValue (index, ScriptValues::toInt (newValue));
}

int MidiList::getCachedIndex (const juce::var& indexExpression) const
{
    // No range check here; setValue ignores an index outside the table.
    return ScriptValues::toInt (indexExpression);
}

} // namespace tovel::ScriptingObjects
