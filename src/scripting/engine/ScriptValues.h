#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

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

    /** A number as the operators take it: int, int64 and bool as an integer, double as floating
        point. */
    struct Number
    {
        bool isFloatingPoint;
        juce::int64 integer;
        double floatingPoint;
    };

    /** Reads an int, int64, bool or double value as a number without a call into the toolkit,
        whose kind tests and conversions are calls (several per operator). False for any other
        kind, and for every value where reading in place is not available. */
    static bool readNumber (const juce::var& v, Number& n) noexcept
    {
        const auto& t = InPlaceKinds::get();

        if (! t.available)
            return false;

        const auto* kind = InPlaceKinds::kindOf (v);

        if (kind == t.int64Kind)
            n = { false, InPlaceKinds::read<juce::int64> (v), 0.0 };
        else if (kind == t.intKind)
            n = { false, InPlaceKinds::read<int> (v), 0.0 };
        else if (kind == t.doubleKind)
            n = { true, 0, InPlaceKinds::read<double> (v) };
        else if (kind == t.boolKind)
            n = { false, InPlaceKinds::read<bool> (v) ? 1 : 0, 0.0 };
        else
            return false;

        return true;
    }

    /** The value as a condition: a bool read in place, anything else as the toolkit converts it. */
    static bool isTrue (const juce::var& v) noexcept
    {
        const auto& t = InPlaceKinds::get();

        if (t.available && InPlaceKinds::kindOf (v) == t.boolKind)
            return InPlaceKinds::read<bool> (v);

        return static_cast<bool> (v);
    }

    /** How readNumber tells the kinds apart: a juce::var is a pointer to the descriptor of its
        kind (one static object per kind) followed by the value, so the pointer names the kind.
        The layout is the toolkit's own business: it is checked once at load time against the
        toolkit's kind tests and conversions, and where it differs nothing is read in place. */
    struct InPlaceKinds
    {
        const void* intKind = nullptr;
        const void* int64Kind = nullptr;
        const void* doubleKind = nullptr;
        const void* boolKind = nullptr;
        bool available = false;

        static const InPlaceKinds& get() noexcept { return instance; }

        static const void* kindOf (const juce::var& v) noexcept
        {
            const void* kind;
            std::memcpy (&kind, static_cast<const void*> (&v), sizeof (kind));
            return kind;
        }

        template <typename T>
        static T read (const juce::var& v) noexcept
        {
            T value;
            std::memcpy (&value, reinterpret_cast<const char*> (&v) + sizeof (void*), sizeof (T));
            return value;
        }

    private:
        static const InPlaceKinds instance;
    };
};

} // namespace tovel
