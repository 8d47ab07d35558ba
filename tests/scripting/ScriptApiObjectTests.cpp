/*
 * Calls the methods of the scripting API objects by name through callMethod and checks what they
 * return and what they change in the controller or in the owning module. The console tests share a
 * fixture and measure success by how many messages join the controller's queue. The colour and
 * module id tests read constants by index and compare them with a list worked out separately, from
 * the toolkit or from a sampler's chains. The last test goes the whole way: it compiles a script
 * in a processor and evaluates its variables in the engine.
 */
#include "ApiMethodCall.h"
#include "ProbedScriptProcessor.h"
#include "core/controller/CodeHandler.h"
#include "core/controller/ProcessorChangeHandler.h"
#include "core/factories/FactoryType.h"
#include "core/processors/Chain.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiModules.h"
#include "support/TestModulators.h"
#include "support/TestSynths.h"

#include <limits>
#include <map>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** A console that writes into a main controller's console queue. */
struct ConsoleFixture : public ::testing::Test
{
    // Messages add up over a test, so the tests compare this count before and after a call, not
    // with a fixed number.
    int pending() { return mc.getConsoleHandler().getNumPendingMessages(); }

    // The order of these members matters: owner takes the address of mc and console that of owner,
    // and members are destroyed in reverse order.
    TestMainController mc;
    TestVoiceStartModulator owner { &mc, "Owner", 1, Modulation::GainMode };
    ScriptingApi::Console console { &owner };
};
} // namespace

TEST_F (ConsoleFixture, AssertLegalNumberPassesFiniteNumbersAndFailsTheRestWithoutRaising)
{
    struct Case
    {
        juce::var value;
        bool legal;
    };

    // A number must stay usable as a 32-bit float. 1e39 is above the float maximum of about
    // 3.4e38, and 1e-40 is below the smallest normal float of about 1.2e-38 without being zero.
    // Zero of either sign passes, and so does a bool.
    const Case cases[] = {
        { 0, true },
        { 1.5, true },
        { juce::int64 (1) << 40, true },
        { true, true },
        { -0.0, true },
        { "a", false },
        { 1e39, false },  // an infinity in single precision
        { 1e-40, false }, // a denormal in single precision
        { std::numeric_limits<double>::quiet_NaN(), false },
        { juce::var(), false },
    };

    for (const auto& c : cases)
    {
        const int before = pending();
        // Starts as void, which is not the same as undefined, so the check below proves that the
        // call itself gave undefined.
        juce::var result;
        EXPECT_NO_THROW (result = callMethod (console, "assertLegalNumber", { c.value }));
        EXPECT_TRUE (result.isUndefined());
        EXPECT_EQ (pending() - before, c.legal ? 0 : 1) << c.value.toString();
        // The static check returns the failure text, or an empty string for a legal value, so it
        // must agree with the message count.
        EXPECT_EQ (ScriptingApi::Console::checkLegalNumber (c.value).isEmpty(), c.legal) << c.value.toString();
    }

    EXPECT_EQ (ScriptingApi::Console::checkLegalNumber ("a"), "Assertion failure: value is not a number. Type: string Value: a");
    // Compares the beginning alone, which leaves open how the number is written out.
    EXPECT_TRUE (ScriptingApi::Console::checkLegalNumber (1e39).startsWith ("Assertion failure: value is not a legal number. Value: "));
}

TEST_F (ConsoleFixture, OtherAssertionsReportOnlyTheirFailures)
{
    // Reference counted: the var in the table below takes ownership, so there is no delete here.
    auto* object = new juce::DynamicObject();

    struct Case
    {
        const char* method;
        std::vector<juce::var> args;
        bool holds;
    };

    // Every row needs at least one argument, because the failure text below reads args[0].
    // Equality goes by value across number types (3 and 3.0), and 0 counts as defined while void
    // and undefined do not.
    const std::vector<Case> cases = {
        { "assertTrue", { 1 }, true },
        { "assertTrue", { 0 }, false },
        { "assertEqual", { 3, 3.0 }, true },
        { "assertEqual", { 3, "4" }, false },
        { "assertIsDefined", { 0 }, true },
        { "assertIsDefined", { juce::var::undefined() }, false },
        { "assertIsDefined", { juce::var() }, false },
        { "assertIsObjectOrArray", { juce::var (object) }, true },
        { "assertIsObjectOrArray", { juce::Array<juce::var> { 1 } }, true },
        { "assertIsObjectOrArray", { 5 }, false },
    };

    for (const auto& c : cases)
    {
        const int before = pending();
        EXPECT_NO_THROW (callMethod (console, c.method, c.args));
        EXPECT_EQ (pending() - before, c.holds ? 0 : 1) << c.method << " " << c.args[0].toString();
    }

    EXPECT_EQ (ScriptingApi::Console::checkIsObjectOrArray (5), "Assertion failure: value is not object or array. Type: number");

    // The calls without an effect are there and give undefined.
    for (const char* name : { "start", "stop", "breakInDebugger" })
        EXPECT_TRUE (callMethod (console, name).isUndefined()) << name;

    const int before = pending();
    callMethod (console, "print", { "hello" });
    EXPECT_EQ (pending() - before, 1);
    EXPECT_TRUE (console.allowsIllegalCallsOnAudioThread());
}

TEST (Console, NamesTheTypeOfEveryKindOfValue)
{
    const juce::var nativeMethod (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); }));
    // A script function is an object held by the var, yet it must be named "function" and not
    // "object".
    const juce::var scriptFunction (new TovelJavascriptEngine::FunctionObject ({}));

    const std::pair<juce::var, const char*> cases[] = {
        { juce::var(), "void" },
        { "text", "string" },
        { 1, "number" },
        { juce::int64 (1) << 40, "number" },
        { 2.5, "number" },
        { true, "number" },
        { nativeMethod, "function" },
        { scriptFunction, "function" },
        { juce::var (new juce::DynamicObject()), "object" },
        { juce::var::undefined(), "undefined" },
    };

    for (const auto& [value, name] : cases)
        EXPECT_EQ (ScriptingApi::Console::getTypeNameForValue (value), name) << name;
}

TEST_F (ConsoleFixture, ClearSetsTheFlagThatTheMessageThreadClears)
{
    // If the flag were already set, the check after the clear call would prove nothing.
    ASSERT_FALSE (mc.getConsoleHandler().isClearRequested());
    callMethod (console, "print", { "line" });
    callMethod (console, "clear");

    // Read before the message loop is pumped, since handling the request resets the flag.
    EXPECT_TRUE (mc.getConsoleHandler().isClearRequested());
    EXPECT_TRUE (pumpUntil ([this] { return ! mc.getConsoleHandler().isClearRequested(); }));
    EXPECT_EQ (pending(), 0);
}

//==============================================================================
TEST (Colours, HoldsTheTransparentOnesThenTheToolkitsNamedColours)
{
    ScriptingApi::Colours colours;
    juce::Array<juce::Identifier> names;
    colours.listConstantNames (names);

    // Two transparent colours at 0 and 1, then 137 named ones at 2 to 138.
    ASSERT_EQ (names.size(), 139);
    EXPECT_EQ (names[0], juce::Identifier ("transparentBlack"));
    EXPECT_EQ (names[1], juce::Identifier ("transparentWhite"));
    EXPECT_EQ (colours.getConstantValue (0), juce::var (juce::int64 (0)));
    EXPECT_EQ ((juce::int64) colours.getConstantValue (1), juce::int64 (0x00FFFFFF));

    // Opaque black is 0xFF000000, or 4278190080. That is above the 32-bit signed maximum of
    // 2147483647, so the constant has to be an int64 to stay positive.
    const auto black = colours.getConstantValue (colours.getConstantIndex ("black"));
    EXPECT_TRUE (black.isInt64());
    EXPECT_EQ ((juce::int64) black, juce::int64 (4278190080));

    for (int i = 2; i < names.size(); ++i)
    {
        // A name the toolkit does not know falls back to transparent black, which is 0. The check
        // for a value above 0 then fails, even if both sides agree.
        const auto expected = juce::Colours::findColourForName (names[i].toString(), juce::Colours::transparentBlack).getARGB();
        EXPECT_EQ ((juce::int64) colours.getConstantValue (i), (juce::int64) expected) << names[i].toString();
        EXPECT_GT ((juce::int64) colours.getConstantValue (i), 0);
    }

    EXPECT_EQ (names[2], juce::Identifier ("aliceblue"));
    EXPECT_EQ (names[138], juce::Identifier ("yellowgreen"));
}

TEST (Colours, WithAlphaGivesASigned32BitNumberAndConvertsAnyValue)
{
    ScriptingApi::Colours colours;
    const auto red = colours.getConstantValue (colours.getConstantIndex ("red"));

    // Red is 0xFFFF0000. Alpha 0.5 becomes 0x80, giving 0x80FF0000, which read as a signed 32-bit
    // number is 2164195328 - 4294967296 = -2130771968. Alpha 0.25 becomes 0x40, which leaves the
    // sign bit clear, so that result is positive.
    EXPECT_EQ (callMethod (colours, "withAlpha", { red, 0.5 }), juce::var (-2130771968));
    EXPECT_EQ (callMethod (colours, "withAlpha", { red, 0.25 }), juce::var (0x40FF0000));

    // The colour's own alpha is replaced: 0xFF00FF00 turns into 0x8000FF00. 65280 is 0xFF00, so it
    // gives the same green. Values that hold no usable number count as colour 0 and leave just the
    // alpha, 0x80000000.
    const std::pair<juce::var, int> cases[] = {
        { "0xFF00FF00", (int) 0x8000FF00 },
        { "65280", (int) 0x8000FF00 }, // a decimal text
        { "green?", (int) 0x80000000 },
        { juce::var(), (int) 0x80000000 },
        { juce::Array<juce::var> { 1, 2 }, (int) 0x80000000 },
        { std::numeric_limits<double>::infinity(), (int) 0x80000000 },
    };

    for (const auto& [colour, expected] : cases)
        EXPECT_EQ (callMethod (colours, "withAlpha", { colour, 0.5 }), juce::var (expected)) << colour.toString();

    // An alpha outside 0 to 1 is held there; one that is no number is 0.
    const std::pair<juce::var, int> alphas[] = {
        { 2.0, (int) 0xFFFF0000 },
        { 1.0e39, (int) 0xFFFF0000 },
        { std::numeric_limits<double>::infinity(), (int) 0xFFFF0000 },
        { -0.5, 0x00FF0000 },
        { -std::numeric_limits<double>::infinity(), 0x00FF0000 },
        { std::numeric_limits<double>::quiet_NaN(), 0x00FF0000 },
        { "half", 0x00FF0000 },
        { juce::var(), 0x00FF0000 },
    };

    // Alpha 0 clears the top byte alone, so red stays in the result as 0x00FF0000.
    for (const auto& [alpha, expected] : alphas)
        EXPECT_EQ (callMethod (colours, "withAlpha", { red, alpha }), juce::var (expected)) << alpha.toString();
}

//==============================================================================
TEST (ModuleIds, OfASamplerListsEveryTypeItsChainsOfferOnceSortedAndNamedByItself)
{
    TestMainController mc;
    ModulatorSampler sampler (&mc, "Sampler", 1);

    // Counts for each type name how many chains accept it. The keys give the expected list, with
    // duplicates merged.
    std::map<juce::String, int> acceptingChains;

    for (int i = 0; i < sampler.getNumChildProcessors(); ++i)
        if (auto* chain = dynamic_cast<Chain*> (sampler.getChildProcessor (i)))
            for (const auto& entry : chain->getFactoryType()->getAllowedTypes())
                ++acceptingChains[entry.type.toString()];

    // The lookup would insert a missing key with count 0, but the assertion then ends the test
    // before the map's size is used.
    ASSERT_GE (acceptingChains["SimpleEnvelope"], 2) << "the case of one type in two chains";

    const ScriptingApi::ModuleIds ids (&sampler);
    juce::Array<juce::Identifier> names;
    ids.listConstantNames (names);

    ASSERT_EQ (names.size(), (int) acceptingChains.size());
    ASSERT_EQ (ids.getNumConstants(), names.size());

    int i = 0;

    for (const auto& [type, count] : acceptingChains) // std::map orders by text
    {
        EXPECT_EQ (names[i].toString(), type);
        EXPECT_EQ (ids.getConstantValue (i), juce::var (type));
        ++i;
    }

    // Without a processor there are no chains to ask, so the list is empty.
    EXPECT_EQ (ScriptingApi::ModuleIds (nullptr).getNumConstants(), 0);
}

TEST (ModulatorApi, SetsTheOwnersIntensityAndBypassWithoutAChangeMessage)
{
    TestMainController mc;
    TestVoiceStartModulator owner (&mc, "Owner", 1, Modulation::GainMode);
    ScriptingApi::ModulatorApi api (&owner);

    EXPECT_EQ (api.getObjectName(), juce::Identifier ("Modulator"));

    callMethod (api, "setIntensity", { 0.5 });
    EXPECT_FLOAT_EQ (owner.getIntensity(), 0.5f);

    callMethod (api, "setBypassed", { 1 });
    EXPECT_TRUE (owner.isBypassed());
    // Nothing pumps the message loop between the calls and this check, so an update requested by
    // either setter would still be pending.
    EXPECT_FALSE (mc.getProcessorChangeHandler().isUpdatePending());

    callMethod (api, "setBypassed", { 0 });
    EXPECT_FALSE (owner.isBypassed());
}

//==============================================================================
TEST (ScriptApiRegistration, AScriptProcessorsEngineKnowsColoursAndModuleIdsOfItsSynth)
{
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    // The two refer to each other, so this link can be made only once both exist.
    mc.root = &root;
    auto* script = new ProbedScriptProcessor (&mc, "Script");
    // The module ids depend on the synth's chains, so the script gets its synth before its code is
    // compiled.
    script->setOwnerSynth (&root);
    root.getMidiProcessorChain()->getHandler()->add (script, nullptr);

    script->setCode (onInit, "const var c = Colours.withAlpha(Colours.red, 0.5); const var ids = [ModuleIds.SimpleEnvelope, ModuleIds.ScriptProcessor];");
    // Compiling must succeed before c and ids can be evaluated, hence the assertion.
    const auto r = compileAndWait (*script).r;
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    // Taken after the compile has finished and held over both evaluations. It is declared last, so
    // it is released before the root chain and the controller are destroyed.
    LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
    // The same number as a direct call of withAlpha with red and 0.5 gives.
    EXPECT_EQ (script->getScriptEngine()->evaluate ("c"), juce::var (-2130771968));
    EXPECT_EQ (juce::JSON::toString (script->getScriptEngine()->evaluate ("ids"), true), "[\"SimpleEnvelope\", \"ScriptProcessor\"]");
}
