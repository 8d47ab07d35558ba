/*
 * Checks which expression tree the script parser builds from a text, and what the declaration
 * pre-pass stores before an expression is parsed. Most parser tests compare the printed tree with
 * a literal string, so operator shape, the kind of binding a name got and constant values are
 * asserted together. A test usually declares its names first, may then edit the engine's shared
 * data directly, and parses last, because names are bound against that data while the text is
 * read. Failures arrive as RootObject::Error, whose message carries the place as well as the
 * reason.
 */
#include "scripting/ScriptTreePrinter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovel;
using namespace velmora::test;

namespace
{
using RootObject = TovelJavascriptEngine::RootObject;

/** An API class with one constant and two methods, "noArgs" (none) and "two" (two arguments). */
struct TestApi : public ApiClass
{
    // The defaults suit the API tests. The name resolution test passes "x" and "c" instead, so
    // that the text "x.c" can also mean this class and its constant.
    explicit TestApi (const juce::Identifier& className = "Api", const juce::Identifier& constantName = "ANSWER")
        : ApiClass (1), name (className)
    {
        // Member initialisers run before the constructor body, so constantValue is already 42 here
        // although it is declared further down. This is the only constant added, and
        // getConstantValue answers for index 0 only.
        addConstant (constantName, constantValue);
        addMethod0 ("noArgs", [] (ApiClass&) { return juce::var(); });
        addMethod2 ("two", [] (ApiClass&, const juce::var&, const juce::var&) { return juce::var(); });
    }

    juce::Identifier getObjectName() const override { return name; }

    // Reads the current value, so a test sees whether the parser copied the value it had.
    juce::var getConstantValue (int index) const override { return index == 0 ? juce::var (constantValue) : juce::var(); }

    juce::Identifier name;
    // Changed by a test after parsing, to tell a value stored in the tree from one looked up
    // later.
    int constantValue = 42;
};

/** One engine's root data, filled by declaration texts, and expressions parsed against it. */
struct ParserFixture
{
    using Configure = std::function<void (ScriptParser&)>;

    /** Runs the declaration pre-pass over the text. */
    void declare (const juce::String& text)
    {
        ScriptParser parser (text);
        // The parser is a temporary, but what it finds is written to data, so later parses in the
        // same fixture see it.
        parser.setup (&data, text);
    }

    /** Parses one expression (the whole text). */
    RootObject::ExpPtr parseTree (const juce::String& text, const Configure& configure = {})
    {
        ScriptParser parser (text);
        // No setup call is made here, so the parser is pointed at the data by hand. The same
        // object serves twice, as the data of the whole engine and as the root namespace that is
        // current outside any named one.
        parser.tovelSpecialData = &data;
        parser.currentNamespace = &data;

        // Runs after the defaults, so a test can replace the current namespace, and before
        // parsing, since a name is bound at the moment it is read.
        if (configure)
            configure (parser);

        auto e = parser.parseExpression();
        // Reports a leftover token as an error: for "f(a))" the second bracket is found where ";"
        // is expected. The check below then makes sure nothing follows the end of the statement.
        parser.matchEndOfStatement (0);
        EXPECT_EQ (parser.getCurrentType(), TokenTypes::eof) << text;
        return e;
    }

    /** Parses one expression (the whole text) and prints its tree. */
    juce::String parse (const juce::String& text, const Configure& configure = {})
    {
        // The temporary pointer holds the tree until the full expression ends, so the raw pointer
        // stays valid while printTree reads it.
        return printTree (parseTree (text, configure).get());
    }

    /** The message of the error that parsing the expression throws, or empty. */
    juce::String parseError (const juce::String& text)
    {
        try
        {
            parseTree (text);
        }
        catch (const RootObject::Error& e)
        {
            // Only the parser's own error type becomes a message. Another exception type passes
            // through and fails the test instead of looking like an expected error.
            return e.errorMessage;
        }

        return {};
    }

    TovelJavascriptEngine engine;
    // A reference into the engine's root object, not a copy, so edits made by a test are what the
    // parser sees. It must stay below engine, because members are initialised in the order of
    // declaration.
    RootObject::TovelSpecialData& data = engine.getRootObject()->getSpecialData();
};

// Does for any action what parseError does for an expression. The pre-pass tests use it around
// declare; an empty result means that nothing was thrown.
juce::String errorOf (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const RootObject::Error& e)
    {
        return e.errorMessage;
    }

    return {};
}
} // namespace

//==============================================================================
TEST (ScriptParser, BuildsTheOperatorShapesOfTheLanguage)
{
    struct Case
    {
        const char* text;
        const char* tree;
    };

    // Several shapes differ from standard JavaScript on purpose of the table. With a = 1, b = 0
    // and c = 0, "a || b && c" groups here as (1 || 0) && 0, which is false, while JavaScript
    // would give 1. In the printed form, Self marks compound assignments and prefix steps, and
    // Post marks the postfix step.
    const Case cases[] = {
        // The logical and bitwise operators share one level, left to right.
        { "a || b && c", "And(Or(a, b), c)" },
        { "a & b || c ^ d", "Xor(Or(BitAnd(a, b), c), d)" },
        // Shifts take a whole expression on their right.
        { "a + b << c + d", "Shl(Add(a, b), Add(c, d))" },
        { "a << b == c", "Shl(a, Eq(b, c))" },
        { "a >>> b >> c", "Ushr(a, Shr(b, c))" },
        { "a < b == c", "Eq(Lt(a, b), c)" },
        { "a - b - c", "Sub(Sub(a, b), c)" },
        { "a * b + c % d / e", "Add(Mul(a, b), Div(Mod(c, d), e))" },
        { "a === b !== c", "TypeNe(TypeEq(a, b), c)" },
        // Assignments and the conditional are right-associative.
        { "x = y = 3", "Assign(x, Assign(y, 3))" },
        { "x += y = 2", "Self(Add(x, Assign(y, 2)))" },
        { "x >>= 1", "Self(Shr(x, 1))" },
        { "x <<= 1", "Self(Shl(x, 1))" },
        { "c ? a : b ? d : e", "Cond(c, a, Cond(b, d, e))" },
        // Unary operators are built of binary ones.
        { "!x", "Eq(0, x)" },
        { "-x", "Sub(0, x)" },
        { "- -x * y", "Mul(Sub(0, Sub(0, x)), y)" },
        { "typeof x", "Call(typeof!: x)" },
        { "x++", "Post(Add(x, 1))" },
        { "--x", "Self(Sub(x, 1))" },
        // Factors and suffixes.
        { "a.b[1](2, 'c')", "Call(Index(Dot(a, b), 1): 2, 'c')" },
        { "(a + b) * c", "Mul(Add(a, b), c)" },
        { "true + false", "Add(1, 0)" },
        { "null", "void" },
        { "undefined", "Empty" },
        { "[1, [2], ]", "[1, [2]]" },
        { "{a: 1, 'b c': x}", "{a: 1, b c: x}" },
        { "isDefined(x.y)", "IsDefined(Dot(x, y))" },
        { "function (a) { return a; }", "Function" },
        // Expressions that start with the Console object are left out; an assignment to it is not.
        { "Console.print(f())", "Empty" },
        { "Console = 3", "Assign(Console, 3)" },
    };

    for (const auto& c : cases)
    {
        // Each row gets a fresh fixture with nothing declared, so plain names print bare and no
        // row depends on an earlier one.
        ParserFixture f;
        EXPECT_EQ (f.parse (c.text), c.tree) << c.text;
    }
}

TEST (ScriptParser, InReturnsTheCollectionAndNamesTheIterator)
{
    ParserFixture f;
    EXPECT_EQ (f.parse ("v in list"), "list");

    // The iterator name is left on the parser, not in the returned tree, and parse discards its
    // parser. A second one is therefore kept here so that its state can be read afterwards.
    ScriptParser parser ("v in list");
    parser.tovelSpecialData = &f.data;
    parser.currentNamespace = &f.data;
    parser.parseExpression();
    EXPECT_EQ (parser.currentIterator, juce::Identifier ("v"));
}

TEST (ScriptParser, ResolvesANameByTheFirstRuleThatApplies)
{
    // Rule by rule, loosest last: with rules first..end all applying to the name x, the first wins.
    const char* expected[] = {
        "Dot(Iterator(x), c)",               // the current "for ... in" iterator
        "Dot(Param(g#0), c)",                // a parameter of the inline function being read
        "Dot(Local(g.x), c)",                // a local of it
        "Const(x.c)",                        // a namespace
        "Dot(InlineValue(x), c)",            // an inline function (without a call: its value)
        "Dot(Const(root.x), c)",             // a constant
        "Dot(Reg(x@0), c)",                  // a register
        "ApiConst(42)",                      // an API class
        "Dot(Global(x), c)",                 // a global
        "Dot(CallbackParam, c)",             // a parameter of the callback being read
        "Dot(CallbackLocal(onNoteOn.x), c)", // a local of it
        "Dot(x, c)",                         // resolved when the script runs
    };

    const int numRules = (int) std::size (expected);

    // Each round drops the strongest remaining rule. With first = 5, rules 0 to 4 are not set up
    // while 5 to 10 all claim x, so the constant must win. With first = 11 nothing claims x, and
    // the name stays unresolved.
    for (int first = 0; first < numRules; ++first)
    {
        auto applies = [first] (int rule) { return rule >= first; };

        ParserFixture f;
        // The function g exists in every round, but its parameter is called x only while rule 1
        // applies. The namespace x also holds c, because a namespace prefix is resolved together
        // with the member after it: the result is one Const node, not a Dot.
        f.declare (juce::String (applies (1) ? "inline function g(x) {}" : "inline function g(p) {}") + (applies (3) ? "namespace x { const var c = 1; }" : "") + (applies (4) ? "inline function x() {}" : "") + (applies (5) ? "const var x = 1;" : "") + (applies (6) ? "reg x;" : ""));

        auto* g = f.data.findInlineFunction ("g");
        ASSERT_NE (g, nullptr);

        if (applies (2))
            g->localProperties.set ("x", {});

        // The class is named x and its constant c, so the whole text "x.c" collapses to the value
        // 42.
        if (applies (7))
            f.engine.registerApiClass (new TestApi ("x", "c"));

        // The Globals object is present in every round, even without an x, so rounds 9 to 11 also
        // show that an object lacking the name does not capture it.
        f.data.globals = new juce::DynamicObject();

        if (applies (8))
            f.data.globals->setProperty ("x", 1);

        auto* callback = new RootObject::Callback ("onNoteOn", 2, 0.0);
        f.data.callbacks.add (callback);
        callback->parameters[0] = "p";
        // The name goes into the second parameter slot, so a lookup that stopped at the first slot
        // would fail round 9.
        callback->parameters[1] = applies (9) ? "x" : "q";

        if (applies (10))
            callback->localProperties.set ("x", {});

        const auto tree = f.parse ("x.c", [&] (ScriptParser& p) {
            p.currentIterator = applies (0) ? juce::Identifier ("x") : juce::Identifier();
            // Rule 1 applying implies that rule 2 does, so g is current for first = 0 to 2 and
            // null from 3 on. The callback stays current in all rounds, so its parameter and local
            // compete with the stronger rules too.
            p.currentInlineFunction = applies (1) || applies (2) ? g : nullptr;
            p.currentCallback = "onNoteOn";
        });

        EXPECT_EQ (tree, expected[first]) << "first rule " << first;
    }
}

TEST (ScriptParser, ResolvesNamesInsideAndOutsideANamespace)
{
    ParserFixture f;
    // The name value is declared in both places, as a constant in N and as a register in the root,
    // to show which one wins. The name k exists only in the root.
    f.declare ("namespace N { const var value = 1; inline function h(a) {} } reg value; const var k = 2;");
    auto* n = f.data.findNamespace ("N");
    ASSERT_NE (n, nullptr);

    auto insideN = [n] (ScriptParser& p) { p.currentNamespace = n; };

    // Inside N its constant wins over the root's register of the same name, with or without prefix.
    EXPECT_EQ (f.parse ("value", insideN), "Const(N.value)");
    EXPECT_EQ (f.parse ("N.value", insideN), "Const(N.value)");
    // Inside N, h is found without a prefix and bound as an inline call, while k is missing there
    // and falls back to the root.
    EXPECT_EQ (f.parse ("k + h(k)", insideN), "Add(Const(root.k), Inline(h: Const(root.k)))");

    EXPECT_EQ (f.parse ("N.value"), "Const(N.value)");
    EXPECT_EQ (f.parse ("value"), "Reg(value@0)");
    EXPECT_EQ (f.parse ("N.h"), "InlineValue(h)");
    // From the root, h is not visible without its prefix, so the call is left as an ordinary one
    // on an unresolved name.
    EXPECT_EQ (f.parse ("h(1, 2)"), "Call(h: 1, 2)");
}

TEST (ScriptParser, BindsInlineFunctionsParametersAndGlobals)
{
    ParserFixture f;
    f.declare ("inline function f(a, b) { local l = a; } const var a = 3;");
    auto* fn = f.data.findInlineFunction ("f");
    ASSERT_NE (fn, nullptr);
    EXPECT_EQ (fn->signature, "f(a, b)");

    // A parameter hides a constant of the same name; calls are built as written.
    EXPECT_EQ (f.parse ("a + b", [fn] (ScriptParser& p) { p.currentInlineFunction = fn; }), "Add(Param(f#0), Param(f#1))");
    EXPECT_EQ (f.parse ("a"), "Const(root.a)");
    // The function declares two parameters, yet all three arguments are kept without an error.
    // Calls to API methods are stricter and refuse an extra argument while parsing.
    EXPECT_EQ (f.parse ("f(1, 2, 3).x"), "Dot(Inline(f: 1, 2, 3), x)");
    EXPECT_EQ (f.parse ("f"), "InlineValue(f)");

    // A global resolves once the Globals object has it.
    f.data.globals = new juce::DynamicObject();
    // The object exists but has no such property yet, so the name stays bare. The same text binds
    // as a global after the property is set, because the lookup happens at parse time.
    EXPECT_EQ (f.parse ("gv"), "gv");
    f.data.globals->setProperty ("gv", 1);
    EXPECT_EQ (f.parse ("gv[0]"), "Index(Global(gv), 0)");
}

TEST (ScriptParser, BindsApiCallsAndConstantsAtParseTime)
{
    ParserFixture f;
    auto* api = new TestApi();
    f.engine.registerApiClass (api);

    EXPECT_EQ (f.parse ("Api.ANSWER"), "ApiConst(42)");
    // The printed form gives the method's index and its argument count. Both noArgs and two have
    // index 0, so indices are counted separately for each argument count.
    EXPECT_EQ (f.parse ("Api.two(1, x)"), "Api(Api#0/2: 1, x)");
    // Too few arguments are accepted by the parser; only one too many is an error.
    EXPECT_EQ (f.parse ("Api.two(1)"), "Api(Api#0/2: 1)");
    EXPECT_EQ (f.parse ("Api.noArgs().y"), "Dot(Api(Api#0/0), y)");
    // An unknown method called without arguments still parses, with -1 for both index and count.
    // With an argument it becomes an error, as the table of bad expressions shows.
    EXPECT_EQ (f.parse ("Api.missing()"), "Api(Api#-1/-1)");

    // The constant keeps its value from when the script was parsed.
    ScriptParser parser ("Api.ANSWER");
    parser.tovelSpecialData = &f.data;
    parser.currentNamespace = &f.data;
    auto constant = parser.parseExpression();
    api->constantValue = 7;
    EXPECT_EQ (printTree (constant.get()), "ApiConst(42)");
}

TEST (ScriptParser, BadExpressionIsALocatedErrorNamingWhatWasFound)
{
    ParserFixture f;
    f.engine.registerApiClass (new TestApi());

    struct Case
    {
        const char* text;
        const char* error;
    };

    // Lines and columns count from 1: in "a + )" the bracket is character 4, hence column 5. For
    // "Api.two(1, 2, 3)" only ")" may follow the second argument, so the error points at the
    // second comma in column 13, not at the 3.
    const Case cases[] = {
        { "new Foo()", "Line 1, column 1: Found \"new\" when expecting an expression" },
        { "a + )", "Line 1, column 5: Found \")\" when expecting an expression" },
        { "f(a))", "Line 1, column 5: Found \")\" when expecting \";\"" },
        { "(a", "Line 1, column 3: Found the end of the text when expecting \")\"" },
        { "a ?\n b", "Line 2, column 3: Found the end of the text when expecting \":\"" },
        { "{1: 2}", "Line 1, column 2: Found the number 1 when expecting an identifier" },
        { "a.'b'", "Line 1, column 3: Found the text \"b\" when expecting an identifier" },
        { "f(a b)", "Line 1, column 5: Found identifier \"b\" when expecting \",\"" },
        { "Api.two(1, 2, 3)", "Line 1, column 13: Found \",\" when expecting \")\" (Api.two takes 2 arguments)" },
        { "Api.noArgs(1)", "Line 1, column 12: Found the number 1 when expecting \")\" (Api.noArgs takes no arguments)" },
        { "Api.missing(1)", "Line 1, column 13: Found the number 1 when expecting \")\" (Api has no method or constant \"missing\")" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (f.parseError (c.text), c.error) << c.text;

    // The error carries its place apart from the text as well.
    try
    {
        f.parse ("a +\n  ]");
        // Reached only if nothing was thrown. FAIL returns from the test instead of throwing, so
        // the handler below does not catch it.
        FAIL();
    }
    catch (const RootObject::Error& e)
    {
        EXPECT_EQ (e.lineNumber, 2);
        EXPECT_EQ (e.columnNumber, 3);
        // Unlike line and column, the character index counts from 0 over the whole text: "a +" and
        // the line break take 0 to 3, two spaces take 4 and 5, and the bracket is 6.
        EXPECT_EQ (e.charIndex, 6);
    }
}

TEST (ScriptParser, DeepNestingIsAnErrorNotAStackOverflow)
{
    for (const auto* unit : { "(", "- ", "!", "[", "a ? b : ", "x = ", "f(" })
    {
        ParserFixture f;
        // The brackets are never closed, which does not matter: the depth limit has to stop the
        // parser long before it reaches the end of the text.
        const auto text = juce::String::repeatedString (unit, 100000) + "1";
        EXPECT_TRUE (f.parseError (text).contains ("nested deeper than")) << unit;
    }

    // Long chains make deep trees too.
    for (const auto* link : { " + a", " || a", " < a", " * a", ".b", "[0]", "()" })
    {
        ParserFixture f;
        // A thousand links must parse and a hundred thousand must be refused. The limit may move
        // between these two values without breaking the test.
        EXPECT_EQ (f.parseError ("a" + juce::String::repeatedString (link, 1000)), "") << link;
        EXPECT_TRUE (f.parseError ("a" + juce::String::repeatedString (link, 100000)).contains ("chains more than")) << link;
    }
}

//==============================================================================
TEST (ScriptPrepass, DeclaresRegistersConstantsAndInlineFunctionsBeforeTheMainPass)
{
    // The first line uses all three names before they are declared, so they can only be bound if
    // the pre-pass has read the whole text beforehand.
    const juce::String text ("x = r + c + later();\n"
                             "/** Doc. */ inline function later() { return 1; }\n"
                             "reg r = 1;\n"
                             "const var c = 2;");
    ParserFixture f;
    f.declare (text);

    EXPECT_EQ (f.data.varRegister.getRegisterIndex ("r"), 0);
    // The pre-pass reserves the constant's name with a placeholder text; the 2 from the
    // declaration is not stored yet.
    EXPECT_EQ (f.data.constObjects["c"].toString(), "undeclared");
    ASSERT_EQ (f.data.registerLocations.size(), 1);
    // The stored place is that of the name, not of the keyword before it.
    EXPECT_EQ (f.data.registerLocations[0].charNumber, text.indexOf ("r = 1"));
    EXPECT_EQ (f.data.constLocations[0].charNumber, text.indexOf ("c = 2"));
    EXPECT_EQ (f.parse ("r + c + later()"), "Add(Add(Reg(r@0), Const(root.c)), Inline(later))");
    EXPECT_EQ (f.data.findNamespace ("root"), &f.data);
}

TEST (ScriptPrepass, ReadsDeclarationsOfIncludedFiles)
{
    juce::TemporaryFile included (".js"), nested (".js");
    ASSERT_TRUE (nested.getFile().replaceWithText ("const var deep = 1;"));
    // The path of the nested file is written into this one, giving a chain of two includes. The
    // include stands after the closing brace of M, so what the nested file declares belongs to the
    // root.
    ASSERT_TRUE (included.getFile().replaceWithText ("reg inc;\nnamespace M { const var K = 1; }\ninclude(\"" + nested.getFile().getFullPathName() + "\");"));

    ParserFixture f;
    f.declare ("include(\"" + included.getFile().getFullPathName() + "\");\nconst var main = 0;");

    EXPECT_EQ (f.data.varRegister.getRegisterIndex ("inc"), 0);
    EXPECT_EQ (f.data.registerLocations[0].fileName, included.getFile().getFullPathName());
    // Positions count from the start of the file that holds the declaration: in "reg inc;" the
    // name begins at 4. The file name stored beside it is needed to make sense of the number.
    EXPECT_EQ (f.data.registerLocations[0].charNumber, 4);
    ASSERT_NE (f.data.findNamespace ("M"), nullptr);
    EXPECT_TRUE (f.data.findNamespace ("M")->constObjects.contains ("K"));
    EXPECT_TRUE (f.data.constObjects.contains ("deep"));
    // Declared after the include, so it shows that the scan of the outer text resumes once the
    // included files are done.
    EXPECT_TRUE (f.data.constObjects.contains ("main"));
}

TEST (ScriptPrepass, AnIncludedFileThatIsNotWellFormedTextDeclaresNothing)
{
    // A broken UTF-8 sequence would make the toolkit's text code read past the file's bytes.
    juce::TemporaryFile broken (".js");
    // The last two bytes begin a three-byte UTF-8 sequence whose third byte is absent. The
    // declaration before them is well formed, so finding no x proves that the file is refused as a
    // whole, not read up to the bad byte.
    const unsigned char bytes[] = { 'r', 'e', 'g', ' ', 'x', ';', 0xe2, 0x82 };
    ASSERT_TRUE (broken.getFile().replaceWithData (bytes, sizeof (bytes)));

    ParserFixture f;
    f.declare ("include(\"" + broken.getFile().getFullPathName() + "\");\nconst var main = 0;");

    EXPECT_EQ (f.data.varRegister.getRegisterIndex ("x"), -1);
    EXPECT_TRUE (f.data.constObjects.contains ("main"));
}

TEST (ScriptPrepass, BadIncludedTextIsAnErrorAtItsOwnPlace)
{
    juce::TemporaryFile bad (".js"), self (".js");
    ASSERT_TRUE (bad.getFile().replaceWithText ("reg a;\nreg ~;"));
    ASSERT_TRUE (self.getFile().replaceWithText ("include(\"" + self.getFile().getFullPathName() + "\");"));

    ParserFixture f;
    EXPECT_EQ (errorOf ([&] { f.declare ("include(\"" + bad.getFile().getFullPathName() + "\");"); }),
               bad.getFile().getFullPathName() + " (2): Found \"~\" when expecting a name, number, text or operator");

    // A file that includes itself would be read forever.
    ParserFixture g;
    EXPECT_TRUE (errorOf ([&] { g.declare ("include(\"" + self.getFile().getFullPathName() + "\");"); }).contains ("includes itself"));

    // A missing file includes nothing.
    ParserFixture h;
    EXPECT_EQ (errorOf ([&] { h.declare ("include(\"/nonexistent/none.js\"); reg r;"); }), "");
    EXPECT_EQ (h.data.varRegister.getRegisterIndex ("r"), 0);
}

TEST (ScriptPrepass, ThirtyThirdRegisterGetsNoSlotButItsPlaceIsKept)
{
    juce::String text;

    for (int i = 0; i < 33; ++i)
        text << "reg r" << i << ";\n";

    // A repeated name takes no further slot: r5 keeps slot 5, as the parsed expression at the end
    // shows.
    text << "reg r5;";

    ParserFixture f;
    f.declare (text);

    EXPECT_EQ (f.data.varRegister.getNumUsedRegisters(), 32);
    EXPECT_EQ (f.data.varRegister.getRegisterIndex ("r31"), 31);
    EXPECT_EQ (f.data.varRegister.getRegisterIndex ("r32"), -1);
    // There is one entry for each declaration, including r32, which has no slot, and the second
    // r5: 33 + 1 = 34. Entry 32 is therefore r32, and a place in this list is not a register
    // index.
    EXPECT_EQ (f.data.registerLocations.size(), 34);
    EXPECT_EQ (f.data.registerLocations[32].charNumber, text.indexOf ("r32"));

    // Without a slot the name resolves when the script runs.
    EXPECT_EQ (f.parse ("r32 + r5"), "Add(r32, Reg(r5@5))");
}

TEST (ScriptPrepass, NamespacesTakeTheDeclarationsOfTheirBodyOnly)
{
    ParserFixture f;
    // The register inner sits in a nested block, so the scan has to match braces: the one closing
    // the if block must not end the body of A.
    f.declare ("namespace A { const var a = 1; if (a) { reg inner; } }\n"
               "const var between = 2;\n"
               "namespace B { reg b; }\n"
               "namespace A { const var again = 3; }\n"
               "namespace N { const var before = 1; extern \"C\" { int f(); } const var after = 2; }\n"
               "extern \"C\" { const var skipped = 1; }\n"
               "const var outside = 3;");

    auto* a = f.data.findNamespace ("A");
    auto* b = f.data.findNamespace ("B");
    auto* n = f.data.findNamespace ("N");
    // Stops the test here if a lookup failed, as the pointers are dereferenced below.
    ASSERT_TRUE (a != nullptr && b != nullptr && n != nullptr);
    // Four bodies are declared but A occurs twice, which leaves three namespaces.
    EXPECT_EQ (f.data.namespaces.size(), 3);

    EXPECT_TRUE (a->constObjects.contains ("a"));
    EXPECT_EQ (a->varRegister.getRegisterIndex ("inner"), 0);
    // Register slots are counted per namespace, so b gets 0 although inner already has 0 in A.
    EXPECT_EQ (b->varRegister.getRegisterIndex ("b"), 0);
    EXPECT_TRUE (f.data.constObjects.contains ("between"));

    // A namespace is not reopened: a second body's declarations stay in the root.
    EXPECT_FALSE (a->constObjects.contains ("again"));
    EXPECT_TRUE (f.data.constObjects.contains ("again"));

    // An extern block inside a namespace ends the scan of that body.
    EXPECT_TRUE (n->constObjects.contains ("before"));
    EXPECT_FALSE (n->constObjects.contains ("after"));
    // The rest of N's body is not handed to the root either; the outer scan goes on after the
    // closing brace, which is why outside is still found.
    EXPECT_FALSE (f.data.constObjects.contains ("after"));
    EXPECT_FALSE (f.data.constObjects.contains ("skipped"));
    EXPECT_TRUE (f.data.constObjects.contains ("outside"));
    // The expected position is the length of everything before the name N, keyword included. This
    // text must repeat the declared one exactly up to that point, so change both together.
    EXPECT_EQ (n->namespaceLocation.charNumber, juce::String ("namespace A { const var a = 1; if (a) { reg inner; } }\n"
                                                              "const var between = 2;\n"
                                                              "namespace B { reg b; }\n"
                                                              "namespace A { const var again = 3; }\n"
                                                              "namespace ")
                                                    .length());
}
