/*
 * Gives scripts two API objects, one that prints lines and checks assertions and one that offers
 * colour numbers. Each constructor registers its script methods as functions without captures,
 * which get their object back as an ApiClass reference. An assertion runs a static check that
 * returns a failure text, empty when the condition holds; report passes a non-empty text to write
 * as an error line. Writing and clearing reach the console through the processor's main controller
 * and do nothing without a processor. The colour half shares no state with this: it copies a
 * constant table into script constants once and turns script values into 32-bit ARGB numbers.
 */
#include "scripting/api/ScriptingApiConsole.h"

#include "core/controller/CodeHandler.h"
#include "core/controller/MainController.h"
#include "core/processors/Processor.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "tools/FloatSanitizers.h"

#include <cmath>

namespace tovel
{

namespace
{
using Console = ScriptingApi::Console;

// The check is a template argument, not a capture, so each instance is a plain function that
// addMethod1 can take. The cast to Console holds because only Console's constructor registers
// these instances. The script gets undefined whether the check held or failed.
template <juce::String (*check) (const juce::var&)>
juce::var assertion1 (ApiClass& o, const juce::var& v)
{
    static_cast<Console&> (o).report (check (v));
    return juce::var::undefined();
}

juce::var undefinedCall (ApiClass&) { return juce::var::undefined(); }
} // namespace

//==============================================================================
Console::Console (Processor* p) : ApiClass (0), ScriptingObject (p)
{
    addMethod1 ("print", [] (ApiClass& o, const juce::var& v) {
        static_cast<Console&> (o).write (v.toString(), false);
        return juce::var::undefined();
    });
    // start, stop and breakInDebugger are registered without an effect: a script that calls them
    // gets undefined and goes on.
    addMethod0 ("start", undefinedCall);
    addMethod0 ("stop", undefinedCall);
    addMethod0 ("clear", [] (ApiClass& o) {
        static_cast<Console&> (o).clear();
        return juce::var::undefined();
    });
    addMethod1 ("assertTrue", assertion1<&Console::checkTrue>);
    // Two arguments don't fit the assertion1 template, so this one has its own lambda with the
    // same course: check, report, undefined.
    addMethod2 ("assertEqual", [] (ApiClass& o, const juce::var& v1, const juce::var& v2) {
        static_cast<Console&> (o).report (checkEqual (v1, v2));
        return juce::var::undefined();
    });
    addMethod1 ("assertIsDefined", assertion1<&Console::checkIsDefined>);
    addMethod1 ("assertIsObjectOrArray", assertion1<&Console::checkIsObjectOrArray>);
    addMethod1 ("assertLegalNumber", assertion1<&Console::checkLegalNumber>);
    addMethod0 ("breakInDebugger", undefinedCall);
}

// The order of the tests matters. A script function is an object as well, so the callable test
// must come before the object test, or functions would be named "object". What passes no test,
// such as undefined or binary data, ends as "undefined".
juce::String Console::getTypeNameForValue (const juce::var& v)
{
    if (v.isVoid())
        return "void";
    if (v.isString())
        return "string";
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return "number";
    if (v.isMethod() || isCallableScriptObject (v) != nullptr)
        return "function";
    if (v.isObject() || v.isArray())
        return "object";

    return "undefined";
}

juce::String Console::checkTrue (const juce::var& condition)
{
    // The conversion is the one of juce::var, so a text is judged by its content: "1" and "true"
    // hold, while "0" and "abc" fail.
    return (bool) condition ? juce::String() : juce::String ("Assertion failure: condition is false");
}

juce::String Console::checkEqual (const juce::var& v1, const juce::var& v2)
{
    // The comparison of juce::var converts between types: the number 1 equals the text "1". A
    // script that needs the types to match must check them separately.
    return v1 == v2 ? juce::String() : juce::String ("Assertion failure: values are unequal");
}

juce::String Console::checkIsDefined (const juce::var& v)
{
    // Void fails like undefined, so the void that a lookup returns for an unknown name is caught
    // here. The number 0 and an empty text are defined and pass.
    return (v.isUndefined() || v.isVoid()) ? juce::String ("Assertion failure: value is undefined") : juce::String();
}

juce::String Console::checkIsObjectOrArray (const juce::var& v)
{
    // A script function is an object and passes; a native method is neither object nor array, so
    // it fails with the type "function".
    if (v.isObject() || v.isArray())
        return {};

    return "Assertion failure: value is not object or array. Type: " + getTypeNameForValue (v);
}

juce::String Console::checkLegalNumber (const juce::var& v)
{
    // Booleans count as numbers here, as they do in getTypeNameForValue. A text fails even if it
    // reads as a number: "12" is reported with the type string.
    if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
        return "Assertion failure: value is not a number. Type: " + getTypeNameForValue (v) + " Value: " + v.toString();

    // In single precision: NaN, the infinities and denormals come back from the sanitiser as 0,
    // and NaN differs even from itself.
    const auto asFloat = (float) (double) v;

    // The range tested is that of float, not double. 1e300 is a finite double but becomes infinity
    // as a float and fails; 1e-40 becomes a denormal and fails too; 0.1 is rounded, but both sides
    // are rounded alike, so it passes.
    if (FloatSanitizers::sanitizeFloatNumber (asFloat) != asFloat)
        return "Assertion failure: value is not a legal number. Value: " + v.toString();

    return {};
}

void Console::clear() noexcept
{
    if (auto* p = getProcessor())
        p->getMainController()->getConsoleHandler().requestClear();
}

void Console::write (const juce::String& text, bool isError) const
{
    if (auto* p = getProcessor())
        p->getMainController()->getConsoleHandler().writeToConsole (text, isError ? CodeHandler::WarningLevel::Error : CodeHandler::WarningLevel::Message, p);
}

void Console::report (const juce::String& failure) const
{
    // Each check returns an empty text on success, so the test here is what keeps passing
    // assertions out of the console.
    if (failure.isNotEmpty())
        write (failure, true);
}

//==============================================================================
namespace
{
// The value is 64 bits wide so that a colour with full alpha stays positive: 0xFFFF0000 is
// 4294901760 here but would be -65536 in a 32-bit int.
struct NamedColour
{
    const char* name;
    juce::int64 argb;
};

// The rows are added as constants in this order. Two names may share a value, as aqua and cyan do,
// so a name can't be found back from its number.
const NamedColour namedColours[] = {
    { "aliceblue", 0xFFF0F8FFll },
    { "antiquewhite", 0xFFFAEBD7ll },
    { "aqua", 0xFF00FFFFll },
    { "aquamarine", 0xFF7FFFD4ll },
    { "azure", 0xFFF0FFFFll },
    { "beige", 0xFFF5F5DCll },
    { "bisque", 0xFFFFE4C4ll },
    { "black", 0xFF000000ll },
    { "blanchedalmond", 0xFFFFEBCDll },
    { "blue", 0xFF0000FFll },
    { "blueviolet", 0xFF8A2BE2ll },
    { "brown", 0xFFA52A2All },
    { "burlywood", 0xFFDEB887ll },
    { "cadetblue", 0xFF5F9EA0ll },
    { "chartreuse", 0xFF7FFF00ll },
    { "chocolate", 0xFFD2691Ell },
    { "coral", 0xFFFF7F50ll },
    { "cornflowerblue", 0xFF6495EDll },
    { "cornsilk", 0xFFFFF8DCll },
    { "crimson", 0xFFDC143Cll },
    { "cyan", 0xFF00FFFFll },
    { "darkblue", 0xFF00008Bll },
    { "darkcyan", 0xFF008B8Bll },
    { "darkgoldenrod", 0xFFB8860Bll },
    { "darkgrey", 0xFF555555ll },
    { "darkgreen", 0xFF006400ll },
    { "darkkhaki", 0xFFBDB76Bll },
    { "darkmagenta", 0xFF8B008Bll },
    { "darkolivegreen", 0xFF556B2Fll },
    { "darkorange", 0xFFFF8C00ll },
    { "darkorchid", 0xFF9932CCll },
    { "darkred", 0xFF8B0000ll },
    { "darksalmon", 0xFFE9967All },
    { "darkseagreen", 0xFF8FBC8Fll },
    { "darkslateblue", 0xFF483D8Bll },
    { "darkslategrey", 0xFF2F4F4Fll },
    { "darkturquoise", 0xFF00CED1ll },
    { "darkviolet", 0xFF9400D3ll },
    { "deeppink", 0xFFFF1493ll },
    { "deepskyblue", 0xFF00BFFFll },
    { "dimgrey", 0xFF696969ll },
    { "dodgerblue", 0xFF1E90FFll },
    { "firebrick", 0xFFB22222ll },
    { "floralwhite", 0xFFFFFAF0ll },
    { "forestgreen", 0xFF228B22ll },
    { "fuchsia", 0xFFFF00FFll },
    { "gainsboro", 0xFFDCDCDCll },
    { "gold", 0xFFFFD700ll },
    { "goldenrod", 0xFFDAA520ll },
    { "grey", 0xFF808080ll },
    { "green", 0xFF008000ll },
    { "greenyellow", 0xFFADFF2Fll },
    { "honeydew", 0xFFF0FFF0ll },
    { "hotpink", 0xFFFF69B4ll },
    { "indianred", 0xFFCD5C5Cll },
    { "indigo", 0xFF4B0082ll },
    { "ivory", 0xFFFFFFF0ll },
    { "khaki", 0xFFF0E68Cll },
    { "lavender", 0xFFE6E6FAll },
    { "lavenderblush", 0xFFFFF0F5ll },
    { "lemonchiffon", 0xFFFFFACDll },
    { "lightblue", 0xFFADD8E6ll },
    { "lightcoral", 0xFFF08080ll },
    { "lightcyan", 0xFFE0FFFFll },
    { "lightgoldenrodyellow", 0xFFFAFAD2ll },
    { "lightgreen", 0xFF90EE90ll },
    { "lightgrey", 0xFFD3D3D3ll },
    { "lightpink", 0xFFFFB6C1ll },
    { "lightsalmon", 0xFFFFA07All },
    { "lightseagreen", 0xFF20B2AAll },
    { "lightskyblue", 0xFF87CEFAll },
    { "lightslategrey", 0xFF778899ll },
    { "lightsteelblue", 0xFFB0C4DEll },
    { "lightyellow", 0xFFFFFFE0ll },
    { "lime", 0xFF00FF00ll },
    { "limegreen", 0xFF32CD32ll },
    { "linen", 0xFFFAF0E6ll },
    { "magenta", 0xFFFF00FFll },
    { "maroon", 0xFF800000ll },
    { "mediumaquamarine", 0xFF66CDAAll },
    { "mediumblue", 0xFF0000CDll },
    { "mediumorchid", 0xFFBA55D3ll },
    { "mediumpurple", 0xFF9370DBll },
    { "mediumseagreen", 0xFF3CB371ll },
    { "mediumslateblue", 0xFF7B68EEll },
    { "mediumspringgreen", 0xFF00FA9All },
    { "mediumturquoise", 0xFF48D1CCll },
    { "mediumvioletred", 0xFFC71585ll },
    { "midnightblue", 0xFF191970ll },
    { "mintcream", 0xFFF5FFFAll },
    { "mistyrose", 0xFFFFE4E1ll },
    { "navajowhite", 0xFFFFDEADll },
    { "navy", 0xFF000080ll },
    { "oldlace", 0xFFFDF5E6ll },
    { "olive", 0xFF808000ll },
    { "olivedrab", 0xFF6B8E23ll },
    { "orange", 0xFFFFA500ll },
    { "orangered", 0xFFFF4500ll },
    { "orchid", 0xFFDA70D6ll },
    { "palegoldenrod", 0xFFEEE8AAll },
    { "palegreen", 0xFF98FB98ll },
    { "paleturquoise", 0xFFAFEEEEll },
    { "palevioletred", 0xFFDB7093ll },
    { "papayawhip", 0xFFFFEFD5ll },
    { "peachpuff", 0xFFFFDAB9ll },
    { "peru", 0xFFCD853Fll },
    { "pink", 0xFFFFC0CBll },
    { "plum", 0xFFDDA0DDll },
    { "powderblue", 0xFFB0E0E6ll },
    { "purple", 0xFF800080ll },
    { "red", 0xFFFF0000ll },
    { "rosybrown", 0xFFBC8F8Fll },
    { "royalblue", 0xFF4169E1ll },
    { "saddlebrown", 0xFF8B4513ll },
    { "salmon", 0xFFFA8072ll },
    { "sandybrown", 0xFFF4A460ll },
    { "seagreen", 0xFF2E8B57ll },
    { "seashell", 0xFFFFF5EEll },
    { "sienna", 0xFFA0522Dll },
    { "silver", 0xFFC0C0C0ll },
    { "skyblue", 0xFF87CEEBll },
    { "slateblue", 0xFF6A5ACDll },
    { "slategrey", 0xFF708090ll },
    { "snow", 0xFFFFFAFAll },
    { "springgreen", 0xFF00FF7Fll },
    { "steelblue", 0xFF4682B4ll },
    { "tan", 0xFFD2B48Cll },
    { "teal", 0xFF008080ll },
    { "thistle", 0xFFD8BFD8ll },
    { "tomato", 0xFFFF6347ll },
    { "turquoise", 0xFF40E0D0ll },
    { "violet", 0xFFEE82EEll },
    { "wheat", 0xFFF5DEB3ll },
    { "white", 0xFFFFFFFFll },
    { "whitesmoke", 0xFFF5F5F5ll },
    { "yellow", 0xFFFFFF00ll },
    { "yellowgreen", 0xFF9ACD32ll },
};

// 139 constants less the two transparent ones leave 137 rows. Adding or removing a row without
// changing numColours stops the build here.
static_assert (sizeof (namedColours) / sizeof (namedColours[0]) == ScriptingApi::Colours::numColours - 2, "two transparent ones come first");
} // namespace

ScriptingApi::Colours::Colours() : ApiClass (numColours)
{
    addConstant ("transparentBlack", (juce::int64) 0);
    addConstant ("transparentWhite", (juce::int64) 0x00FFFFFF);

    for (const auto& c : namedColours)
        addConstant (c.name, c.argb);

    // The script's alpha arrives as a var and goes through double to float, so a missing number
    // counts as 0 and gives a fully transparent colour.
    addMethod2 ("withAlpha", [] (ApiClass&, const juce::var& colour, const juce::var& alpha) {
        return juce::var (withAlpha (colour, (float) (double) alpha));
    });
}

int ScriptingApi::Colours::withAlpha (const juce::var& colour, float alpha)
{
    // The result is signed, unlike the constants: red with alpha 1.0 gives -65536, and with alpha
    // 0.5 gives 0x7FFF0000, which is 2147418112. getColourFromVar keeps the low 32 bits, so a
    // negative result can be passed in again as the same colour.
    return (int) juce::Colour (getColourFromVar (colour)).withAlpha (alpha).getARGB();
}

uint32_t ScriptingApi::Colours::getColourFromVar (const juce::var& v)
{
    if (v.isInt() || v.isInt64() || v.isBool())
        return (uint32_t) (juce::int64) v;

    if (v.isDouble())
    {
        const double d = v;
        // The limit lies just under 2 to the power of 63, because casting a larger double, an
        // infinity or NaN to a 64-bit integer is undefined in C++. 4294901760.0 passes and gives
        // 0xFFFF0000.
        return std::isfinite (d) && std::abs (d) < 9.0e18 ? (uint32_t) (juce::int64) d : 0u;
    }

    if (v.isString())
    {
        const auto text = v.toString().trim();

        // The prefix is cut off before parsing, and the cast keeps the low 32 bits: "0xFFFF0000"
        // gives opaque red.
        if (text.startsWithIgnoreCase ("0x"))
            return (uint32_t) text.substring (2).getHexValue64();

        // Colour names are not looked up: "red" has no leading digits and gives 0, which is
        // transparent black.
        return (uint32_t) text.getLargeIntValue();
    }

    return 0;
}

} // namespace tovel
