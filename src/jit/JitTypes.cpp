/*
 * Maps type codes to names and sizes, writes memory dumps, and turns numbers into text and back.
 * The type functions take a plain int, so a code outside the enumeration reaches the default
 * branch instead of being rejected. The dump builds on them, while the number functions stand
 * apart and keep the text form independent of the process's locale.
 */
#include "jit/JitTypes.h"

#include "jit/TypedValue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace xova
{

juce::String Types::getTypeName (int type)
{
    switch (type)
    {
        case Void: return "void";
        case Float: return "float";
        case Double: return "double";
        case Integer: return "int";
        case Block: return "block";
        case Pointer: return "pointer";
        case Dynamic: return "any";
        default: return "unknown";
    }
}

size_t Types::getNativeTypeSize (int type) noexcept
{
    switch (type)
    {
        case Float: return 4;
        case Double: return 8;
        case Integer: return 4;
        case Block: return 16;
        case Pointer: return 8;
        default: return 0;
    }
}

// Dynamic gives false although getTypeName has a word for it, so a dump shows "auto" there, not
// "any".
bool Types::isFixedType (int type) noexcept
{
    switch (type)
    {
        case Void:
        case Float:
        case Double:
        case Integer:
        case Block:
        case Pointer: return true;
        default: return false;
    }
}

// Not the inverse of getTypeName: "pointer" and "any" come back as Void, and a caller can't tell
// an unknown word from "void".
Types::ID Types::getTypeFromTypeName (const juce::String& name)
{
    if (name == "double")
        return Double;

    if (name == "float")
        return Float;

    if (name == "int" || name == "bool")
        return Integer;

    if (name == "block")
        return Block;

    return Void;
}

void Types::dumpNativeData (juce::String& text, int level, const juce::String& name, const void* baseAddress,
                            const void* valueAddress, size_t byteSize, int type)
{
    juce::String line;
    line << juce::String::repeatedString ("  ", level);
    line << (isFixedType (type) ? getTypeName (type) : juce::String ("auto")) << " " << name;

    // The value may be unaligned (the dump says so), so it is copied out, never dereferenced.
    TypedValue value;
    double d;
    int i;
    float f;

    // For the other types no memory is read: the value stays default-constructed and its text is
    // what the line shows.
    switch (type)
    {
        case Double:
            memcpy (&d, valueAddress, sizeof (d));
            value = TypedValue (d);
            break;
        case Integer:
            memcpy (&i, valueAddress, sizeof (i));
            value = TypedValue (i);
            break;
        case Float:
            memcpy (&f, valueAddress, sizeof (f));
            value = TypedValue ((double) f);
            break;
        default: break;
    }

    auto offset = (size_t) (static_cast<const char*> (valueAddress) - static_cast<const char*> (baseAddress));

    line << "{ Value: " << value.toString()
         << ", Size: " << juce::String::toHexString ((juce::int64) byteSize)
         << ", Offset: " << juce::String::toHexString ((juce::int64) offset)
         << ", Absolute: " << juce::String::toHexString ((juce::pointer_sized_int) valueAddress)
         << " }\n";

    // A double of 8 bytes at offset 12 leaves 12 % 8 = 4 and is marked; at offset 16 it is not.
    // The size is tested first because a remainder by zero is undefined. Alignment is judged from
    // the base address, not from the absolute one.
    if (byteSize != 0 && offset % byteSize != 0)
        line << " (Unaligned!)";

    text << line;
}

//==============================================================================
juce::String NumberText::fromDouble (double value)
{
    // Plain digits where they stay short ("100000", not "1e+05"), an exponent beyond.
    char buffer[64];
    // A NaN fails the comparisons and an infinity the upper bound, so both take the general form.
    // Zero is tested separately because it lies below 1e-4.
    auto magnitude = std::abs (value);
    auto plain = magnitude == 0.0 || (magnitude >= 1.0e-4 && magnitude < 1.0e15);
    auto result = plain ? std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed)
                        : std::to_chars (buffer, buffer + sizeof (buffer), value);
    // to_chars writes no terminator, so the length comes from its end pointer.
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

double NumberText::toDouble (const char* start, const char* end)
{
    // strtod follows the process's locale (a comma may be its decimal point); the text of the
    // language always has a point.
#if defined(_WIN32)
    static const _locale_t cLocale = _create_locale (LC_ALL, "C");
    auto strtod_l = _strtod_l;
#else
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
#endif

    // strtod needs a terminated text; a literal's text is nearly always short.
    char buffer[64];
    auto length = (size_t) (end - start);

    // Strictly less, which leaves a byte for the terminator: 63 characters still fit, 64 take the
    // string below.
    if (length < sizeof (buffer))
    {
        memcpy (buffer, start, length);
        buffer[length] = 0;
        return strtod_l (buffer, nullptr, cLocale);
    }

    std::string text (start, end);
    return strtod_l (text.c_str(), nullptr, cLocale);
}

float NumberText::toFloat (double value) noexcept
{
    // From half a step above the largest float on, rounding gives the infinity.
    constexpr double firstInfinite = 0x1.ffffffp+127;

    if (value >= firstInfinite)
        return std::numeric_limits<float>::infinity();

    if (value <= -firstInfinite)
        return -std::numeric_limits<float>::infinity();

    // A NaN fails both comparisons above and stays a NaN here.
    return (float) value;
}

} // namespace xova
