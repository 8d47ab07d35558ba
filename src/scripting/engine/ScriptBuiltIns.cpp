/*
 * Supplies the functions and class objects a script finds without declaring them: string and array
 * methods, Math, JSON, cloning, exec and eval. registerBuiltIns hangs them on the root object,
 * except Math, which goes into the root data's tables of API classes. Most read their input from
 * the toolkit's native argument bundle, where arg turns an absent argument into void; Math's
 * wrappers get their values from ApiClass instead. Errors are raised as bare juce::String
 * messages, and push, insert, remove and sort check their values before they change the array.
 */
#include "scripting/engine/ScriptBuiltIns.h"

#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelSpecialData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>
#include <vector>

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;
using Args = const juce::var::NativeFunctionArgs&;
using juce::var;

namespace
{
// At namespace scope: a function-local static registers its destructor (and may allocate) on
// its first use, which may be on the audio thread.
const var none;

/** The argument at the index, void when the call gave fewer. */
const var& arg (Args a, int index) noexcept
{
    // Returns a reference to the caller's value or to the shared void, so reading an argument
    // copies nothing.
    return index < a.numArguments ? a.arguments[index] : none;
}

/** Texts are the language's text forms (1.0 reads "1"), not the toolkit's. */
juce::String textArg (Args a, int index) { return ScriptValues::toText (arg (a, index)); }
juce::String thisText (Args a) { return ScriptValues::toText (a.thisObject); }
int intArg (Args a, int index) noexcept { return ScriptValues::toInt (arg (a, index)); }

/** Heap sort with a three-way comparison: every access stays inside the range whatever the
    comparison answers (std::sort may run past the ends when a comparison is not a strict weak
    order, as the script comparison is not: NaN, strings against numbers), and it allocates
    nothing, so a script may sort on the audio thread. */
template <typename T, typename Compare>
void heapSort (T* data, int size, Compare&& compare)
{
    // Moves the value at start down until neither child is greater, looking no further than end.
    // The children of r sit at 2r + 1 and 2r + 2, so in a range of 5 the children of 1 are 3 and
    // 4.
    auto siftDown = [&] (int start, int end) {
        auto r = start;

        while (2 * r + 1 < end)
        {
            auto child = 2 * r + 1;

            // Picks the greater child. The bound is tested first because the last parent may have
            // just one child.
            if (child + 1 < end && compare (data[child], data[child + 1]) < 0)
                ++child;

            if (compare (data[r], data[child]) >= 0)
                return;

            std::swap (data[r], data[child]);
            r = child;
        }
    };

    // Builds a heap with the greatest value at the front, working back from the last parent: with
    // 5 values it starts at 1, since 2, 3 and 4 have no children. Sizes 0 and 1 skip both loops.
    for (int start = size / 2 - 1; start >= 0; --start)
        siftDown (start, size);

    // The greatest value goes to the end of the shrinking range, which gives ascending order.
    // Equal values may change places: the sort is not stable.
    for (int end = size - 1; end > 0; --end)
    {
        std::swap (data[0], data[end]);
        siftDown (0, end);
    }
}

/** True when the value refers back to an object or array on the way to it, or nests deeper than
    the engine's capacity: such a value cannot be written or copied element by element. */
bool isCyclicOrTooDeep (const var& v, juce::Array<void*>& path)
{
    // The address of the container identifies it; a value that is neither an array nor a dynamic
    // object has none and ends the walk.
    void* identity = v.isArray() ? static_cast<void*> (v.getArray()) : static_cast<void*> (v.getDynamicObject());

    if (identity == nullptr)
        return false;

    // path holds the containers around this one, so its size is the nesting depth. The depth test
    // also bounds the recursion of this function.
    if (path.contains (identity) || path.size() >= EngineCapacities::maxScriptValueDepth)
        return true;

    path.add (identity);
    bool found = false;

    if (auto* array = v.getArray())
    {
        for (const auto& element : *array)
            if ((found = isCyclicOrTooDeep (element, path)))
                break;
    }
    else
    {
        for (const auto& nv : v.getDynamicObject()->getProperties())
            if ((found = isCyclicOrTooDeep (nv.value, path)))
                break;
    }

    // Leaves the path as it was found, so an object that appears twice side by side is not taken
    // for a cycle: [a, a] passes, an array that contains itself does not.
    path.removeLast();
    return found;
}

// Raises a plain text; the function call node that made the call turns it into an error with a
// source location.
void throwIfCyclic (const var& v)
{
    juce::Array<void*> path;

    if (isCyclicOrTooDeep (v, path))
        throw juce::String ("The value refers to itself or is nested too deeply");
}

/** A deep copy: arrays and plain objects element by element, other objects through their own
    clone (a script function parses its text again), anything else by value. */
var deepCopy (const var& v)
{
    if (auto* array = v.getArray())
    {
        juce::Array<var> copy;
        copy.ensureStorageAllocated (array->size());

        for (const auto& element : *array)
            copy.add (deepCopy (element));

        return copy;
    }

    if (auto* o = v.getDynamicObject())
    {
        // Compares the exact type, because a derived class such as a script function may hold
        // state that a copy of its properties would lose. The temporary pointer from clone lives
        // until the var has taken its own reference.
        if (typeid (*o) != typeid (juce::DynamicObject))
            return var (o->clone().get());

        juce::DynamicObject::Ptr copy (new juce::DynamicObject());

        for (const auto& nv : o->getProperties())
            copy->setProperty (nv.name, deepCopy (nv.value));

        return var (copy.get());
    }

    return v;
}

// Shared by stringify and trace. The cycle test comes first because the JSON writer would follow a
// loop without end.
juce::String toJSON (const var& v)
{
    throwIfCyclic (v);
    return juce::JSON::toString (v, false, 15);
}

//==============================================================================
var parseInt (Args a)
{
    // Text is read by its prefix: "0x1F" gives 31, "017" gives 15 and "12ab" gives 12. A missing
    // argument reads as empty text and gives 0.
    const auto& v = arg (a, 0);

    // A double is converted as a number, without the prefix rules that apply to text.
    if (v.isDouble())
        return ScriptValues::toInt (v);

    const auto text = v.toString().trim();

    if (! text.startsWithChar ('0'))
        return text.getLargeIntValue();

    // For the text "0", index 1 is the terminator, which matches neither letter.
    if (text[1] == 'x' || text[1] == 'X')
        return text.substring (2).getHexValue64();

    // Octal: wraps like the hexadecimal form instead of overflowing.
    juce::uint64 value = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // Stops at the first character that is no octal digit: "0129" reads 12 in octal, which is
        // 10, and "08" gives 0.
        if (c < '0' || c > '7')
            break;

        value = value * 8u + (juce::uint64) (c - '0');
    }

    return (juce::int64) value;
}

// Arrays and plain objects both answer "object", and booleans answer "number". A call without an
// argument answers "void", not "undefined".
var typeOf (Args a)
{
    const auto& v = arg (a, 0);

    switch (ScriptValues::getKind (v))
    {
        case ScriptValues::Kind::Void:
            return "void";
        case ScriptValues::Kind::String:
            return "string";
        case ScriptValues::Kind::Int:
        case ScriptValues::Kind::Int64:
        case ScriptValues::Kind::Bool:
        case ScriptValues::Kind::Double:
            return "number";
        case ScriptValues::Kind::Method:
            return "function";
        case ScriptValues::Kind::Array:
            return "object";
        case ScriptValues::Kind::Object:
            // Two classes carry the name FunctionObject, one nested in the root object and one in
            // the engine; either is a function to the script.
            if (dynamic_cast<RootObject::FunctionObject*> (v.getObject()) != nullptr || dynamic_cast<TovelJavascriptEngine::FunctionObject*> (v.getObject()) != nullptr)
                return "function";

            return "object";
        case ScriptValues::Kind::Undefined:
            break;
    }

    return "undefined";
}

//==============================================================================
/** The methods a call on a string value finds, with this = the string. */
struct StringMethods
{
    // A negative start counts as 0, and an end at or before the start gives an empty text: on
    // "hello", (1, 3) gives "el" and (3, 1) gives "".
    static var substring (Args a)
    {
        const auto text = thisText (a);
        const auto start = juce::jmax (0, intArg (a, 0));
        const auto end = intArg (a, 1);

        // The toolkit stops at the end of the text itself.
        return end <= start ? juce::String() : text.substring (start, end);
    }

    static var indexOf (Args a)
    {
        const auto s = textArg (a, 0);
        // An empty search text answers 0 here and -1 in lastIndexOf, in both cases without
        // searching the string.
        return s.isEmpty() ? 0 : thisText (a).indexOf (s);
    }

    static var charAt (Args a)
    {
        const auto text = thisText (a);
        const auto i = intArg (a, 0);
        // The index is tested first because the toolkit's index operator does not check its range.
        return juce::isPositiveAndBelow (i, text.length()) ? juce::String::charToString (text[i]) : juce::String();
    }

    static var charCodeAt (Args a)
    {
        const auto text = thisText (a);
        const auto i = intArg (a, 0);

        // Outside the text (before it as well as at and after its end) there is no character.
        return juce::isPositiveAndBelow (i, text.length()) ? (int) text[i] : 0;
    }

    // Works from the argument alone, so the string it is called on does not matter.
    static var fromCharCode (Args a)
    {
        const auto code = intArg (a, 0);

        // A value that is no character (a surrogate half, beyond the code space) makes no text.
        if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return juce::String();

        return juce::String::charToString ((juce::juce_wchar) code);
    }

    // Replaces each occurrence, not just the first, and respects case.
    static var replace (Args a) { return thisText (a).replace (textArg (a, 0), textArg (a, 1)); }

    // Cuts at the first character of the separator, so "a, b" split by ", " gives "a" and " b". An
    // empty string gives void, not an empty array.
    static var split (Args a)
    {
        const auto text = thisText (a);

        if (text.isEmpty())
            return {};

        const auto separator = textArg (a, 0);
        juce::Array<var> pieces;

        if (separator.isEmpty())
        {
            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
                pieces.add (juce::String::charToString (*p));

            return pieces;
        }

        const auto c = separator[0];
        auto start = text.getCharPointer();

        // The loop has no condition because the end of the text must still close the last piece:
        // "a,,b" gives "a", "" and "b", and a trailing separator leaves an empty piece at the end.
        for (auto p = start;; ++p)
        {
            if (p.isEmpty() || *p == c)
            {
                pieces.add (juce::String (start, p));

                if (p.isEmpty())
                    break;

                start = p + 1;
            }
        }

        return pieces;
    }

    static var lastIndexOf (Args a)
    {
        const auto s = textArg (a, 0);
        return s.isEmpty() ? -1 : thisText (a).lastIndexOf (s);
    }

    static var toLowerCase (Args a) { return thisText (a).toLowerCase(); }
    static var toUpperCase (Args a) { return thisText (a).toUpperCase(); }
    static var trim (Args a) { return thisText (a).trim(); }

    static var concat (Args a)
    {
        // A local text that grows; the string the method was called on stays as it was.
        auto text = thisText (a);

        for (int i = 0; i < a.numArguments; ++i)
            text << ScriptValues::toText (a.arguments[i]);

        return text;
    }
};

/** The methods a call on an array value finds, with this = the array. */
struct ArrayMethods
{
    // Uses the language's own equality, as indexOf does without its strict flag. A this that is no
    // array contains nothing.
    static var contains (Args a)
    {
        if (auto* array = a.thisObject.getArray())
            for (const auto& element : *array)
                if (ScriptValues::equals (element, arg (a, 0)))
                    return true;

        return false;
    }

    static var remove (Args a)
    {
        auto* array = a.thisObject.getArray();

        if (array == nullptr)
            return {};

        // Every element is compared before anything is removed: a comparison that raises leaves
        // the array whole.
        bool found = false;

        // The comparison stands before the ||, so it still runs for the elements after the first
        // match.
        for (const auto& element : *array)
            found = ScriptValues::equals (element, arg (a, 0)) || found;

        // Walks backwards, so a removal shifts just the elements already visited: removing 1 from
        // [1, 2, 1] takes index 2, then index 0.
        if (found)
            for (int i = array->size(); --i >= 0;)
                if (ScriptValues::equals (array->getReference (i), arg (a, 0)))
                    array->remove (i);

        return {};
    }

    static var join (Args a)
    {
        auto* array = a.thisObject.getArray();

        if (array == nullptr)
            return juce::String();

        const auto separator = textArg (a, 0);
        juce::String text;

        for (int i = 0; i < array->size(); ++i)
        {
            // Written before each piece but the first, so no separator trails: [1, 2, 3] joined by
            // "-" reads "1-2-3".
            if (i > 0)
                text << separator;

            text << ScriptValues::toText (array->getReference (i));
        }

        return text;
    }

    static var push (Args a)
    {
        auto* array = a.thisObject.getArray();

        if (array == nullptr)
            return {};

        // Checked in a pass of its own: if one argument is refused, none has been added yet.
        for (int i = 0; i < a.numArguments; ++i)
            ScriptValues::checkStorable (a.arguments[i]);

        for (int i = 0; i < a.numArguments; ++i)
            array->add (a.arguments[i]);

        // Answers the new length of the array.
        return array->size();
    }

    static var sort (Args a)
    {
        auto* array = a.thisObject.getArray();

        if (array == nullptr)
            return {};

        // Checked before anything moves: a comparison that raises halfway through a sort would
        // leave the array in pieces.
        if (array->size() > 1)
            for (const auto& element : *array)
                if (ScriptValues::isArrayOrObject (element))
                    throw juce::String ("Can't compare arrays or objects");

        // The comparison answers 0 for two strings, so this sort is one for numbers; sortNatural
        // orders by text.
        heapSort (array->data(), array->size(), compareScriptValues);
        return {};
    }

    static var sortNatural (Args a)
    {
        auto* array = a.thisObject.getArray();

        if (array == nullptr)
            return {};

        struct Entry
        {
            juce::String text;
            var value;
        };

        // Each text is made once, not once per comparison, and the sorting happens outside the
        // array, so the array is untouched if making a text raises. Unlike sort, this allocates.
        std::vector<Entry> entries;
        entries.reserve ((size_t) array->size());

        for (const auto& element : *array)
            entries.push_back ({ ScriptValues::toText (element), element });

        // The false makes the comparison ignore case. Natural order reads runs of digits as
        // numbers, so "a2" comes before "A10".
        heapSort (entries.data(), (int) entries.size(), [] (const Entry& x, const Entry& y) {
            return x.text.compareNatural (y.text, false);
        });

        // The entries hold references of their own, so overwriting a slot cannot drop the last
        // reference to a value that is still to be written back.
        for (int i = 0; i < array->size(); ++i)
            array->getReference (i) = std::move (entries[(size_t) i].value);

        return {};
    }

    static var insert (Args a)
    {
        auto* array = a.thisObject.getArray();

        if (array == nullptr)
            return {};

        auto index = intArg (a, 0);

        // An index before the start or past the end means append.
        if (index < 0 || index > array->size())
            index = array->size();

        // As in push, the check comes before the first insertion, so a refused value leaves the
        // array as it was.
        for (int i = 1; i < a.numArguments; ++i)
            ScriptValues::checkStorable (a.arguments[i]);

        // The index moves on with each value, which keeps their order: insert (1, x, y) on [a, b]
        // gives [a, x, y, b].
        for (int i = 1; i < a.numArguments; ++i)
            array->insert (index++, a.arguments[i]);

        return {};
    }

    static var indexOf (Args a)
    {
        auto* array = a.thisObject.getArray();

        if (array == nullptr)
            return -1;

        const auto& target = arg (a, 0);
        // Becomes an index from the front below: with 5 elements a start of -2 becomes 3 and -9
        // becomes 0. A start past the end finds nothing.
        auto start = a.numArguments >= 2 ? intArg (a, 1) : 0;
        // Strict also demands the same kind, so the integer 1 does not match the double 1.0.
        const auto strict = a.numArguments >= 3 && (bool) a.arguments[2];

        // A negative start counts from the end, as the language's other indexOf users expect.
        if (start < 0)
            start = juce::jmax (0, array->size() + start);

        for (int i = start; i < array->size(); ++i)
        {
            const auto& element = array->getReference (i);

            if (strict ? (ScriptValues::getKind (element) == ScriptValues::getKind (target) && ScriptValues::equals (element, target)) : ScriptValues::equals (element, target))
                return i;
        }

        return -1;
    }

    // Tests its argument and not this, so it is meant to be called as Array.isArray (value).
    static var isArray (Args a) { return arg (a, 0).isArray(); }

    static var reverse (Args a)
    {
        if (auto* array = a.thisObject.getArray())
            std::reverse (array->begin(), array->end());

        return {};
    }

    static var reserve (Args a)
    {
        // The clamp keeps a script from asking for a negative or an enormous block. The length and
        // the elements stay as they are.
        if (auto* array = a.thisObject.getArray())
            array->ensureStorageAllocated (juce::jlimit (0, EngineCapacities::maxScriptArrayReserve, intArg (a, 0)));

        return {};
    }

    static var clear (Args a)
    {
        // The storage stays: a script that clears and refills an array does not allocate again.
        if (auto* array = a.thisObject.getArray())
            array->clearQuick();

        return {};
    }
};

//==============================================================================
/** Math's wrappers: ApiClass calls them with the arguments of the call. */
struct MathMethods
{
    static double d (const var& v) { return (double) v; }

    static var abs (ApiClass&, const var& x)
    {
        if (x.isInt())
        {
            const auto i = (int) x;
            // The lowest int has no positive counterpart among the ints, so it is negated as a
            // double and gives 2147483648.0. Other ints stay ints.
            return i == std::numeric_limits<int>::min() ? var (-(double) i) : var (std::abs (i));
        }

        return std::abs (d (x));
    }

    // An int passes through untouched and keeps its type.
    static var round (ApiClass&, const var& x) { return x.isInt() ? x : var (ScriptValues::roundToInt32 (d (x))); }

    // Spreads 32 random bits over the range from 0 up to but not including 1: the greatest result
    // is 4294967295 / 4294967296.
    static var random (ApiClass&) { return (double) (juce::uint32) juce::Random::getSystemRandom().nextInt() * (1.0 / 4294967296.0); }

    static var randInt (ApiClass&, const var& lowValue, const var& highValue)
    {
        const auto low = ScriptValues::toInt (lowValue);
        const auto high = ScriptValues::toInt (highValue);
        // Taken in 64 bits, because two ints can lie further apart than an int can hold. A high
        // below low gives 0, and the answer is then low.
        const auto range = (juce::int64) juce::jmax (high, low) - low;

        if (range <= 0)
            return low;

        // The high bound is left out: for 3 and 7 the range is 4, so r runs from 0 to 3 and the
        // result from 3 to 6. The jmin below keeps to that even if the product were rounded up to
        // the range.
        auto r = (juce::int64) (juce::Random::getSystemRandom().nextDouble() * (double) range);
        return (int) (low + juce::jmin (r, range - 1));
    }

    // Two ints give an int, anything else a double, so min (1, 2.5) is 1.0. If either value is NaN
    // the comparison fails and the first argument is the answer.
    static var min (ApiClass&, const var& a, const var& b)
    {
        if (a.isInt() && b.isInt())
            return juce::jmin ((int) a, (int) b);

        return d (b) < d (a) ? d (b) : d (a);
    }

    // Mirrors min, with the same rules for types and NaN.
    static var max (ApiClass&, const var& a, const var& b)
    {
        if (a.isInt() && b.isInt())
            return juce::jmax ((int) a, (int) b);

        return d (b) > d (a) ? d (b) : d (a);
    }

    template <typename T>
    static T limit (T value, T low, T high)
    {
        // Low is tested first, so with crossed bounds of 8 and 2 a value of 5 gives 8. A NaN value
        // fails both tests and passes through.
        return value < low ? low : (value > high ? high : value);
    }

    static var range (ApiClass&, const var& v, const var& low, const var& high)
    {
        // The type of the value decides, not that of the bounds: an int value has its bounds
        // converted to ints and stays an int.
        if (v.isInt())
            return limit ((int) v, ScriptValues::toInt (low), ScriptValues::toInt (high));

        return limit (d (v), d (low), d (high));
    }

    // An int gives an int and anything else a double; NaN fails both tests and gives 0.0.
    static var sign (ApiClass&, const var& x)
    {
        if (x.isInt())
        {
            const auto i = (int) x;
            return i > 0 ? 1 : (i < 0 ? -1 : 0);
        }

        const auto v = d (x);
        return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
    }

    // The function is a template argument, so each instance is a plain function with the signature
    // of the other one-argument wrappers and carries no state.
    template <double (*f) (double)>
    static var unary (ApiClass&, const var& x)
    {
        return f (d (x));
    }

    static double toDegrees (double x) { return x * 57.29577951308232; }
    static double toRadians (double x) { return x * 0.017453292519943295; }
    static double sqr (double x) { return x * x; }

    static var pow (ApiClass&, const var& a, const var& b) { return std::pow (d (a), d (b)); }
};

using D = double (*) (double);
} // namespace

// The same test for code outside this file; it gives an answer where throwIfCyclic raises.
bool refersToItselfOrNestsTooDeep (const var& v)
{
    juce::Array<void*> path;
    return isCyclicOrTooDeep (v, path);
}

//==============================================================================
int compareScriptValues (const var& a, const var& b)
{
    if (ScriptValues::isNumericOrUndefined (a) && ScriptValues::isNumericOrUndefined (b))
    {
        // One double is enough for both sides to be compared as doubles, so 1 and 1.5 are not
        // rounded together.
        if (a.isDouble() || b.isDouble())
        {
            const auto x = (double) a, y = (double) b;
            // NaN is neither greater nor equal, so it gives -1 on whichever side it stands. A sort
            // that uses this function must cope with such contradictions, as heapSort does.
            return x > y ? 1 : (x == y ? 0 : -1);
        }

        const auto x = ScriptValues::toInt (a), y = ScriptValues::toInt (b);
        return x > y ? 1 : (x < y ? -1 : 0);
    }

    if (ScriptValues::isUndefinedOrVoid (a) && ScriptValues::isUndefinedOrVoid (b))
        return 0;

    if (ScriptValues::isArrayOrObject (a))
        throw juce::String ("Can't compare arrays or objects");

    // What remains, such as two strings or a string and a number, counts as equal.
    return 0;
}

// The digit in an addMethod name is the number of values its wrapper takes after the ApiClass
// reference, so the two must change together.
RootObject::MathClass::MathClass() : ApiClass (8)
{
    addMethod1 ("abs", MathMethods::abs);
    addMethod1 ("round", MathMethods::round);
    addMethod0 ("random", MathMethods::random);
    addMethod2 ("randInt", MathMethods::randInt);
    addMethod2 ("min", MathMethods::min);
    addMethod2 ("max", MathMethods::max);
    addMethod3 ("range", MathMethods::range);
    addMethod1 ("sign", MathMethods::sign);
    addMethod1 ("toDegrees", MathMethods::unary<MathMethods::toDegrees>);
    addMethod1 ("toRadians", MathMethods::unary<MathMethods::toRadians>);
    // The cast picks the double overload: std::sin has several, and the template argument must
    // name one.
    addMethod1 ("sin", MathMethods::unary<static_cast<D> (std::sin)>);
    addMethod1 ("asin", MathMethods::unary<static_cast<D> (std::asin)>);
    addMethod1 ("sinh", MathMethods::unary<static_cast<D> (std::sinh)>);
    addMethod1 ("asinh", MathMethods::unary<static_cast<D> (std::asinh)>);
    addMethod1 ("cos", MathMethods::unary<static_cast<D> (std::cos)>);
    addMethod1 ("acos", MathMethods::unary<static_cast<D> (std::acos)>);
    addMethod1 ("cosh", MathMethods::unary<static_cast<D> (std::cosh)>);
    addMethod1 ("acosh", MathMethods::unary<static_cast<D> (std::acosh)>);
    addMethod1 ("tan", MathMethods::unary<static_cast<D> (std::tan)>);
    addMethod1 ("atan", MathMethods::unary<static_cast<D> (std::atan)>);
    addMethod1 ("tanh", MathMethods::unary<static_cast<D> (std::tanh)>);
    addMethod1 ("atanh", MathMethods::unary<static_cast<D> (std::atanh)>);
    addMethod1 ("log", MathMethods::unary<static_cast<D> (std::log)>);
    addMethod1 ("log10", MathMethods::unary<static_cast<D> (std::log10)>);
    addMethod1 ("exp", MathMethods::unary<static_cast<D> (std::exp)>);
    addMethod2 ("pow", MathMethods::pow);
    addMethod1 ("sqr", MathMethods::unary<MathMethods::sqr>);
    addMethod1 ("sqrt", MathMethods::unary<static_cast<D> (std::sqrt)>);
    addMethod1 ("ceil", MathMethods::unary<static_cast<D> (std::ceil)>);
    addMethod1 ("floor", MathMethods::unary<static_cast<D> (std::floor)>);

    addConstant ("PI", 3.141592653589793);
    addConstant ("E", std::exp (1.0));
    addConstant ("SQRT2", std::sqrt (2.0));
    addConstant ("SQRT1_2", std::sqrt (0.5));
    addConstant ("LN2", std::log (2.0));
    addConstant ("LN10", std::log (10.0));
    addConstant ("LOG2E", std::log2 (std::exp (1.0)));
    addConstant ("LOG10E", std::log10 (std::exp (1.0)));
}

namespace
{
/** A class object that inspection views can show: "String" and "Array" list their methods. */
struct DebugableClassObject : public juce::DynamicObject,
                              public DebugableObjectBase
{
    explicit DebugableClassObject (const juce::Identifier& className) : name (className) {}

    juce::Identifier getObjectName() const override { return name; }

    void listMethodNames (juce::Array<juce::Identifier>& names) const override
    {
        // setMethod stores a method as a property, so the property names are the method names. The
        // const_cast reaches the non-const getProperties; the object is read and not changed.
        for (const auto& nv : const_cast<DebugableClassObject*> (this)->getProperties())
            names.add (nv.name);
    }

    const juce::Identifier name;
};
} // namespace

// A new string method has to be written in StringMethods and registered here under its script
// name, which also makes it appear in listMethodNames.
struct RootObject::StringClass : public DebugableClassObject
{
    StringClass() : DebugableClassObject ("String")
    {
        setMethod ("substring", StringMethods::substring);
        setMethod ("indexOf", StringMethods::indexOf);
        setMethod ("charAt", StringMethods::charAt);
        setMethod ("charCodeAt", StringMethods::charCodeAt);
        setMethod ("fromCharCode", StringMethods::fromCharCode);
        setMethod ("replace", StringMethods::replace);
        setMethod ("split", StringMethods::split);
        setMethod ("lastIndexOf", StringMethods::lastIndexOf);
        setMethod ("toLowerCase", StringMethods::toLowerCase);
        setMethod ("toUpperCase", StringMethods::toUpperCase);
        setMethod ("trim", StringMethods::trim);
        setMethod ("concat", StringMethods::concat);
    }
};

// This class object is not itself an array, so methods that change their this, such as push, do
// nothing when called on it directly.
struct RootObject::ArrayClass : public DebugableClassObject
{
    ArrayClass() : DebugableClassObject ("Array")
    {
        setMethod ("contains", ArrayMethods::contains);
        setMethod ("remove", ArrayMethods::remove);
        setMethod ("join", ArrayMethods::join);
        setMethod ("push", ArrayMethods::push);
        setMethod ("sort", ArrayMethods::sort);
        setMethod ("sortNatural", ArrayMethods::sortNatural);
        setMethod ("insert", ArrayMethods::insert);
        setMethod ("indexOf", ArrayMethods::indexOf);
        setMethod ("isArray", ArrayMethods::isArray);
        setMethod ("reverse", ArrayMethods::reverse);
        setMethod ("reserve", ArrayMethods::reserve);
        setMethod ("clear", ArrayMethods::clear);
    }
};

struct RootObject::ObjectClass : public juce::DynamicObject
{
    ObjectClass()
    {
        // Accepts the call and does nothing.
        setMethod ("dump", [] (Args) { return var::undefined(); });
        // The cycle test must run first: deepCopy has no limit of its own and would recurse until
        // the stack ran out.
        setMethod ("clone", [] (Args a) {
            throwIfCyclic (a.thisObject);
            return deepCopy (a.thisObject);
        });
    }
};

struct RootObject::JSONClass : public juce::DynamicObject
{
    JSONClass()
    {
        setMethod ("stringify", [] (Args a) { return toJSON (arg (a, 0)); });
    }
};

struct RootObject::IntegerClass : public juce::DynamicObject
{
    // The same function as the root's parseInt, so both names give the same results.
    IntegerClass()
    {
        setMethod ("parseInt", parseInt);
    }
};

//==============================================================================
namespace
{
/** Counts exec and eval runs inside one another on this thread: a text that evaluates itself
    would otherwise recurse until the stack runs out, since no script function call is involved. */
struct NestedRun
{
    NestedRun()
    {
        // Raises before counting: no destructor runs for an object whose constructor throws, so a
        // depth already increased would stay too high.
        if (depth >= EngineCapacities::maxScriptCallDepth)
            throw juce::String ("exec and eval are nested deeper than " + juce::String (EngineCapacities::maxScriptCallDepth));

        ++depth;
    }

    ~NestedRun() { --depth; }

    // One count per thread, so scripts running on different threads do not use up each other's
    // depth.
    static thread_local int depth;

    JUCE_DECLARE_NON_COPYABLE (NestedRun)
};

thread_local int NestedRun::depth = 0;
} // namespace

void registerBuiltIns (RootObject& root)
{
    // The lambdas capture a plain pointer: the root holds them as its own methods, and a counted
    // reference would make it keep itself alive.
    auto* rootPointer = &root;

    // exec and eval act only when the call's this is the root: from inside a script function
    // they would see the function's scope object and run nothing.
    root.setMethod ("exec", [rootPointer] (Args a) {
        if (a.thisObject.getObject() == rootPointer)
        {
            // Lives until the run ends, by return or by an error, so the depth falls back either
            // way.
            const NestedRun nested;
            rootPointer->execute (textArg (a, 0), false);
        }

        return var::undefined();
    });

    // Hands back the value of the text, where exec answers undefined.
    root.setMethod ("eval", [rootPointer] (Args a) {
        if (a.thisObject.getObject() != rootPointer)
            return var::undefined();

        // Counts in the same depth as exec, so texts that call the two in turn are bounded as
        // well.
        const NestedRun nested;
        return rootPointer->evaluate (textArg (a, 0));
    });

    // Returns the JSON text to the script and prints nothing itself.
    root.setMethod ("trace", [] (Args a) { return toJSON (arg (a, 0)); });

    root.setMethod ("charToInt", [] (Args a) {
        const auto text = textArg (a, 0);
        // An empty text gives 0, the terminator at its start.
        return (int) text[0];
    });

    root.setMethod ("parseInt", parseInt);
    root.setMethod ("typeof", typeOf);

    root.setProperty ("Object", new RootObject::ObjectClass());
    root.setProperty ("Array", new RootObject::ArrayClass());
    root.setProperty ("String", new RootObject::StringClass());

    auto& data = root.getSpecialData();
    ApiClass::Ptr math (new RootObject::MathClass());
    // The class and its name must go in at the same position, because findApiClass uses the index
    // of the name to pick the class.
    data.apiClasses.add (math);
    data.apiIds.add (math->getObjectName());

    root.setProperty ("JSON", new RootObject::JSONClass());
    root.setProperty ("Integer", new RootObject::IntegerClass());
}

} // namespace tovel
