#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** The value kinds and conversions of the script language.

    Values are juce::var values; the language's text of a number is the classic stream text (at
    most six significant digits: 1.0 reads "1", ten million "1e+07"), which the toolkit's own
    var::toString does not give, so every text the operators make goes through toText.
    [any thread] Everything here is pure; toText allocates only for the text it returns.
*/
struct ScriptValues
{
    /** The kinds the operators tell apart; the object kind covers buffers and other objects. */
    enum class Kind
    {
        Void,
        Undefined,
        Int,
        Int64,
        Bool,
        Double,
        String,
        Object,
        Array,
        Method
    };

    static Kind getKind (const juce::var& v) noexcept;

    /** Throws the script error of a buffer read or written outside its samples. */
    [[noreturn]] static void throwInvalidSampleIndex (int index);

    /** int, int64, bool or double. */
    static bool isNumeric (const juce::var& v) noexcept { return v.isInt() || v.isInt64() || v.isBool() || v.isDouble(); }

    /** Numeric or undefined (void is neither). */
    static bool isNumericOrUndefined (const juce::var& v) noexcept { return isNumeric (v) || v.isUndefined(); }

    /** Undefined or void. */
    static bool isUndefinedOrVoid (const juce::var& v) noexcept { return v.isUndefined() || v.isVoid(); }

    /** An array, a buffer or any other object. */
    static bool isArrayOrObject (const juce::var& v) noexcept { return v.isArray() || v.isObject(); }

    /** The value as the language's text: undefined "undefined", void "", a bool "1" or "0", an
        int its digits, a double its classic stream text, an array "[Array]", an object "Object 0x"
        and the low 32 bits of its address in lowercase hexadecimal. */
    static juce::String toText (const juce::var& v);

    /** A double as the classic stream text with six significant digits ("inf", "-inf", "nan"
        for the values that are not finite). [any thread] wait-free, no allocation beyond the
        returned text */
    static juce::String doubleToText (double value);

    /** The value as an int: a double is rounded towards zero and clamped to the 32-bit range (NaN
        gives 0), so no text or number is out of range for the conversion. */
    static int toInt (const juce::var& v) noexcept;

    /** The double rounded to the nearest integer (halves to the even neighbour), clamped to the
        32-bit range; NaN gives 0. */
    static int roundToInt32 (double value) noexcept;

    /** The language's equality of two values: the toolkit's, which compares two arrays element by
        element, but at most as deep as the engine lets values nest. Two arrays deeper than that,
        or two that contain themselves (which would recurse until the stack ran out), throw the
        text of the script error. Allocates nothing. */
    static bool equals (const juce::var& a, const juce::var& b);

    /** True when the value has more than that many levels of arrays and objects inside one
        another (an array of numbers has one). An array or object already on the way down is not
        entered again, and the walk gives up (false) after a few thousand of them, so a value
        shared many times over costs no more than that. Allocates nothing. */
    static bool nestsDeeperThan (const juce::var& v, int levels) noexcept;

    /** Throws the text of the script error for a value that may not go into an array or object:
        one that would nest it deeper than the engine lets values nest. */
    static void checkStorable (const juce::var& v);
};

} // namespace tovel
