/*
 * Sorts script values into kinds, converts them to text and 32-bit integers, and compares or
 * measures nested arrays and objects without unbounded recursion. Conversions start from getKind,
 * and the integer ones end in clampToInt32. While the program loads, measureInPlaceKinds probes
 * how a juce::var stores its value, and the result decides whether the header's readNumber and
 * storeNumber work on the bytes or leave the value to the toolkit. Failures are thrown as plain
 * juce::String texts without a location, which a caller such as CaseStatement::matches adds.
 */
#include "scripting/engine/ScriptValues.h"

#include "core/EngineCapacities.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tovel
{

namespace
{
// Values beyond the range stick to its ends: 3e9 gives 2147483647 and -3e9 gives -2147483648. The
// last cast drops a fraction, so callers settle the rounding before they come here.
int clampToInt32 (double value) noexcept
{
    // NaN fails both range comparisons below and would reach the cast, where converting it is
    // undefined.
    if (std::isnan (value))
        return 0;

    // Compared as doubles before the cast: a cast of an out-of-range double is undefined.
    if (value <= static_cast<double> (std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();

    if (value >= static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();

    return static_cast<int> (value);
}

// Takes the leading pointer of one sample per kind as that kind's mark, then tries to disprove the
// assumed layout. The checks are chained through valid, which can only turn from true to false, so
// a single mismatch rejects the whole layout.
ScriptValues::InPlaceKinds measureInPlaceKinds() noexcept
{
    using K = ScriptValues::InPlaceKinds;
    static_assert (sizeof (juce::var) == 2 * sizeof (void*), "a var is a kind pointer and a value");

    const juce::var ints[] = { 123456, -7 };
    const juce::var int64s[] = { static_cast<juce::int64> (0x123456789abLL), static_cast<juce::int64> (-5) };
    const juce::var doubles[] = { 2.5, -0.125 };
    const juce::var bools[] = { true, false };
    const juce::var voids[] = { juce::var(), juce::var() };
    const juce::var others[] = { juce::var(), juce::var::undefined(), juce::var ("text"), juce::var (juce::Array<juce::var>()) };

    K k;
    k.intKind = K::kindOf (ints[0]);
    k.int64Kind = K::kindOf (int64s[0]);
    k.doubleKind = K::kindOf (doubles[0]);
    k.boolKind = K::kindOf (bools[0]);
    k.voidKind = K::kindOf (voids[0]);

    const void* kinds[] = { k.intKind, k.int64Kind, k.doubleKind, k.boolKind };
    auto valid = ints[0].isInt() && int64s[0].isInt64() && doubles[0].isDouble() && bools[0].isBool();

    // Two values of a kind share the pointer, and no other kind has it.
    valid = valid && K::kindOf (ints[1]) == k.intKind && K::kindOf (int64s[1]) == k.int64Kind && K::kindOf (doubles[1]) == k.doubleKind && K::kindOf (bools[1]) == k.boolKind;

    // The four number kinds are compared pairwise, six comparisons in total. readNumber takes the
    // first pointer that matches, so two kinds sharing one would be read as the wrong type.
    for (size_t i = 0; i < 4; ++i)
    {
        for (size_t j = i + 1; j < 4; ++j)
            valid = valid && kinds[i] != kinds[j];

        for (const auto& o : others)
            valid = valid && K::kindOf (o) != kinds[i];
    }

    // Void, which holds nothing either, has a kind of its own that no other value shares.
    valid = valid && voids[0].isVoid() && K::kindOf (voids[1]) == k.voidKind && K::kindOf (others[1]) != k.voidKind && K::kindOf (others[2]) != k.voidKind && K::kindOf (others[3]) != k.voidKind;

    // The values read where the toolkit keeps them.
    for (const auto& v : ints)
        valid = valid && K::read<int> (v) == static_cast<int> (v);

    for (const auto& v : int64s)
        valid = valid && K::read<juce::int64> (v) == static_cast<juce::int64> (v);

    for (const auto& v : doubles)
        valid = valid && K::read<double> (v) == static_cast<double> (v);

    for (const auto& v : bools)
    {
        // Looked at as a raw byte rather than through read<bool>, because a bool object holding
        // anything but 0 or 1 is undefined to use.
        unsigned char byte;
        std::memcpy (&byte, reinterpret_cast<const char*> (&v) + sizeof (void*), 1);
        valid = valid && byte == (static_cast<bool> (v) ? 1 : 0);
    }

    // A number written in place over each number kind reads back as the toolkit's own.
    for (const auto& over : { juce::var (1), juce::var (static_cast<juce::int64> (2)), juce::var (3.5), juce::var (true), juce::var() })
    {
        juce::var v (over);
        // The writes run from wide to narrow on purpose of the check: int over int64 replaces four
        // of the eight value bytes and bool over double just one. The toolkit must ignore the
        // stale bytes that remain, also when it compares the value with a fresh false.
        K::write (v, k.int64Kind, static_cast<juce::int64> (0x123456789abLL));
        valid = valid && v.isInt64() && static_cast<juce::int64> (v) == 0x123456789abLL;
        K::write (v, k.intKind, -77);
        valid = valid && v.isInt() && static_cast<int> (v) == -77;
        K::write (v, k.doubleKind, -0.375);
        valid = valid && v.isDouble() && static_cast<double> (v) == -0.375;
        K::write (v, k.boolKind, true);
        valid = valid && v.isBool() && static_cast<bool> (v);
        K::write (v, k.boolKind, false);
        valid = valid && v.isBool() && ! static_cast<bool> (v) && v == juce::var (false);
        K::write (v, k.intKind, 5);
    }

    // All or nothing: the default object has null for each kind, so readNumber matches none and
    // storeNumber ends in a plain assignment.
    if (! valid)
        return {};

    k.available = true;
    return k;
}
} // namespace

// Static storage is zeroed before this initialiser runs, so code that runs earlier during loading
// finds null kinds and takes the toolkit's route.
const ScriptValues::InPlaceKinds ScriptValues::InPlaceKinds::instance = measureInPlaceKinds();

// A value that passes none of the tests is reported as Object, so that kind also takes in values
// such as binary data.
ScriptValues::Kind ScriptValues::getKind (const juce::var& v) noexcept
{
    if (v.isVoid())
        return Kind::Void;
    if (v.isUndefined())
        return Kind::Undefined;
    if (v.isInt())
        return Kind::Int;
    if (v.isInt64())
        return Kind::Int64;
    if (v.isBool())
        return Kind::Bool;
    if (v.isDouble())
        return Kind::Double;
    if (v.isString())
        return Kind::String;
    if (v.isArray())
        return Kind::Array;
    if (v.isMethod())
        return Kind::Method;

    return Kind::Object;
}

juce::String ScriptValues::doubleToText (double value)
{
    // std::to_chars is independent of the C locale the host may have set, unlike printf.
    char text[32];
    // Six significant digits need at most 13 characters, as in "-1.23457e-308", so the buffer is
    // large enough and the error code needs no test. to_chars writes no terminator, hence the
    // explicit length. 1234567.0 gives "1.23457e+06".
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 6);
    return juce::String (text, static_cast<size_t> (result.ptr - text));
}

juce::String ScriptValues::toText (const juce::var& v)
{
    switch (getKind (v))
    {
        case Kind::Void:
            return {};
        case Kind::Undefined:
            return "undefined";
        case Kind::Int:
            return juce::String (static_cast<int> (v));
        case Kind::Int64:
            return juce::String (static_cast<juce::int64> (v));
        case Kind::Bool:
            return static_cast<bool> (v) ? "1" : "0";
        case Kind::Double:
            return doubleToText (static_cast<double> (v));
        case Kind::String:
            return v.toString();
        case Kind::Array:
            return "[Array]";
        case Kind::Method:
            return "Method";
        case Kind::Object:
            break;
    }

    // Only the low 32 bits are kept, so on a 64-bit system two different objects can give the same
    // text.
    const auto address = static_cast<juce::uint32> (reinterpret_cast<juce::pointer_sized_uint> (v.getObject()));
    return "Object 0x" + juce::String::toHexString (static_cast<int> (address));
}

int ScriptValues::toInt (const juce::var& v) noexcept
{
    switch (getKind (v))
    {
        case Kind::Int:
        case Kind::Bool:
            return static_cast<int> (v);
        case Kind::Int64:
            // Going through double loses nothing that matters: it rounds only integers beyond
            // 2^53, which are clamped anyway.
            return clampToInt32 (static_cast<double> (static_cast<juce::int64> (v)));
        case Kind::Double:
            return clampToInt32 (std::trunc (static_cast<double> (v)));
        case Kind::String:
            // The text is parsed as a floating-point number first: "3.9" gives 3, "1e10" gives
            // 2147483647, and text that starts with no number gives 0.
            return clampToInt32 (std::trunc (v.toString().getDoubleValue()));
        case Kind::Void:
        case Kind::Undefined:
        case Kind::Object:
        case Kind::Array:
        case Kind::Method:
            break;
    }

    return 0;
}

// Differs from toInt, which cuts the fraction off: 2.5 gives 2 and 3.5 gives 4 here, where toInt
// gives 2 and 3.
int ScriptValues::roundToInt32 (double value) noexcept
{
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return clampToInt32 (std::nearbyint (value));
}

namespace
{
bool arraysEqual (const juce::Array<juce::var>& a, const juce::Array<juce::var>& b, int depth)
{
    // Tested before the depth, so an array that contains itself equals itself without being
    // walked.
    if (&a == &b)
        return true;

    // Stands before the size test, so two distinct arrays at this depth throw even when they are
    // empty or differ in length.
    if (depth >= EngineCapacities::maxScriptValueDepth)
        throw juce::String ("Can't compare arrays nested deeper than " + juce::String (EngineCapacities::maxScriptValueDepth));

    if (a.size() != b.size())
        return false;

    for (int i = 0; i < a.size(); ++i)
    {
        const auto& x = a.getReference (i);
        const auto& y = b.getReference (i);
        auto* xs = x.getArray();
        auto* ys = y.getArray();

        // Only a pair of arrays recurses here, with the depth counted. Any other pair, an array
        // against a number included, goes to the toolkit's comparison.
        if (xs != nullptr && ys != nullptr ? ! arraysEqual (*xs, *ys, depth + 1) : x != y)
            return false;
    }

    return true;
}
} // namespace

// Walks depth first, with path holding the containers from the value down to the current one. With
// levels 1, [1, 2] gives false, while [[1]] gives true as soon as the inner array is met with one
// level already on the path.
bool ScriptValues::nestsDeeperThan (const juce::var& v, int levels) noexcept
{
    // A walk with a stack of its own: the value may be about as deep as the thread's stack
    // allows, and this runs on the audio thread too.
    constexpr int maxLevels = EngineCapacities::maxScriptNestingDepth + 1;
    constexpr int maxVisits = 4096;

    struct Level
    {
        const juce::var* container;
        const void* identity;
        int next;
    };

    auto identityOf = [] (const juce::var& x) noexcept -> const void* {
        if (auto* array = x.getArray())
            return array;

        return x.getDynamicObject();
    };

    auto childAt = [] (const juce::var& container, int index) noexcept -> const juce::var* {
        if (auto* array = container.getArray())
            return index < array->size() ? &array->getReference (index) : nullptr;

        const auto& properties = container.getDynamicObject()->getProperties();
        return index < properties.size() ? &properties.getValueAt (index) : nullptr;
    };

    if (identityOf (v) == nullptr)
        return false;

    if (levels <= 0)
        return true;

    // Keeps the path in bounds: a container is pushed only while depth is below levels, so the
    // last slot is never passed. A larger request is answered as if it had asked for this cap.
    levels = juce::jmin (levels, maxLevels - 1);
    Level path[maxLevels];
    int depth = 0;
    int visits = 0;
    path[depth++] = { &v, identityOf (v), 0 };

    while (depth > 0)
    {
        auto& top = path[depth - 1];
        // next moves on before the child is entered, so the walk resumes at the following sibling
        // when it comes back up.
        const auto* child = childAt (*top.container, top.next++);

        if (child == nullptr)
        {
            --depth;
            continue;
        }

        const auto* identity = identityOf (*child);

        if (identity == nullptr)
            continue;

        bool onPath = false;

        // Only the way down is searched, not what was visited before: a container shared by two
        // siblings is no cycle and is measured in both places.
        for (int i = 0; i < depth && ! onPath; ++i)
            onPath = path[i].identity == identity;

        if (onPath)
            continue;

        if (depth == levels)
            return true;

        if (++visits > maxVisits)
            return false;

        path[depth++] = { child, identity, 0 };
    }

    return false;
}

void ScriptValues::checkStorable (const juce::var& v)
{
    // One level less than the limit, because the array or object that receives the value adds a
    // level of its own.
    if (nestsDeeperThan (v, EngineCapacities::maxScriptNestingDepth - 1))
        throw juce::String ("Can't store a value nested deeper than " + juce::String (EngineCapacities::maxScriptNestingDepth) + " levels");
}

bool ScriptValues::equals (const juce::var& a, const juce::var& b)
{
    auto* x = a.getArray();
    auto* y = b.getArray();
    return x != nullptr && y != nullptr ? arraysEqual (*x, *y, 0) : a == b;
}

} // namespace tovel
