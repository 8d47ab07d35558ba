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

    /** A number as the operators take it and give it: int, int64 and bool as an integer, double
        as floating point. The kind is kept, so the value it makes is of the kind it was read
        from or the operator gives. */
    struct Number
    {
        enum class Type : unsigned char
        {
            Int,
            Int64,
            Bool,
            Double
        };

        Type type;

        union
        {
            juce::int64 integer;
            double floatingPoint;
        };

        static Number ofInt (int i) noexcept { return ofInteger (Type::Int, i); }
        static Number ofInt64 (juce::int64 i) noexcept { return ofInteger (Type::Int64, i); }
        static Number ofBool (bool b) noexcept { return ofInteger (Type::Bool, b ? 1 : 0); }

        static Number ofDouble (double d) noexcept
        {
            Number n;
            n.type = Type::Double;
            n.floatingPoint = d;
            return n;
        }

        static Number ofInteger (Type t, juce::int64 i) noexcept
        {
            Number n;
            n.type = t;
            n.integer = i;
            return n;
        }

        bool isFloatingPoint() const noexcept { return type == Type::Double; }
        double toDouble() const noexcept { return type == Type::Double ? floatingPoint : static_cast<double> (integer); }

        /** As a condition, as the toolkit converts a value of that kind to bool. */
        bool isTrue() const noexcept { return type == Type::Double ? floatingPoint != 0.0 : integer != 0; }

        /** The value of that kind. */
        juce::var toVar() const noexcept
        {
            switch (type)
            {
                case Type::Int:
                    return static_cast<int> (integer);
                case Type::Int64:
                    return integer;
                case Type::Bool:
                    return integer != 0;
                case Type::Double:
                    break;
            }

            return floatingPoint;
        }

        /** Sets the value to the number, of its kind. */
        void storeIn (juce::var& v) const noexcept
        {
            switch (type)
            {
                case Type::Int:
                    v = static_cast<int> (integer);
                    return;
                case Type::Int64:
                    v = integer;
                    return;
                case Type::Bool:
                    v = integer != 0;
                    return;
                case Type::Double:
                    break;
            }

            v = floatingPoint;
        }
    };

    /** Reads an int, int64, bool or double value as a number without a call into the toolkit,
        whose kind tests and conversions are calls (several per operator). False for any other
        kind, and for every value where reading in place is not available. */
    static bool readNumber (const juce::var& v, Number& n) noexcept
    {
        // Where reading in place is not available every kind is null, which no value has.
        const auto& t = InPlaceKinds::get();
        const auto* kind = InPlaceKinds::kindOf (v);

        if (kind == t.int64Kind)
            n = Number::ofInt64 (InPlaceKinds::read<juce::int64> (v));
        else if (kind == t.intKind)
            n = Number::ofInt (InPlaceKinds::read<int> (v));
        else if (kind == t.doubleKind)
            n = Number::ofDouble (InPlaceKinds::read<double> (v));
        else if (kind == t.boolKind)
            n = Number::ofBool (InPlaceKinds::read<bool> (v));
        else
            return false;

        return true;
    }

    /** Sets the value to the number, of its kind: in place, without a call into the toolkit,
        when the value holds a number or is void (nothing to release), else by assignment. */
    static void storeNumber (juce::var& v, const Number& n) noexcept
    {
        const auto& t = InPlaceKinds::get();
        const auto* kind = InPlaceKinds::kindOf (v);

        if (kind == t.int64Kind || kind == t.intKind || kind == t.doubleKind || kind == t.boolKind || kind == t.voidKind)
        {
            switch (n.type)
            {
                case Number::Type::Int:
                    InPlaceKinds::write (v, t.intKind, static_cast<int> (n.integer));
                    return;
                case Number::Type::Int64:
                    InPlaceKinds::write (v, t.int64Kind, n.integer);
                    return;
                case Number::Type::Bool:
                    InPlaceKinds::write (v, t.boolKind, n.integer != 0);
                    return;
                case Number::Type::Double:
                    InPlaceKinds::write (v, t.doubleKind, n.floatingPoint);
                    return;
            }
        }

        n.storeIn (v);
    }

    /** The value as a condition: a bool read in place, anything else as the toolkit converts it. */
    static bool isTrue (const juce::var& v) noexcept
    {
        const auto& t = InPlaceKinds::get();

        if (InPlaceKinds::kindOf (v) == t.boolKind)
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

        /** Void holds nothing to release either: a number may be written over it in place. */
        const void* voidKind = nullptr;

        /** False where the toolkit's layout was not recognised: then every kind is null. */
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

        /** Makes the value one of the number kinds: only over a value of a number kind, which
            holds nothing to release. */
        template <typename T>
        static void write (juce::var& v, const void* kind, T value) noexcept
        {
            std::memcpy (static_cast<void*> (&v), &kind, sizeof (kind));
            std::memcpy (reinterpret_cast<char*> (&v) + sizeof (void*), &value, sizeof (T));
        }

    private:
        static const InPlaceKinds instance;
    };
};

} // namespace tovel
