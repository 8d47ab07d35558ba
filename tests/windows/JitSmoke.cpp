// velmora-jit-smoke: compiles one JIT class, calls its functions through the build's own calling
// convention and prints one line per result, first as compiled plainly, then with the "Inlining"
// optimisation enabled. Every result is checked against the value it must have (exit code 1 on
// a difference). The Linux build runs it as a test; the Windows build runs it under Wine
// (tests/windows/run-under-wine.sh), where its output must equal the Linux build's line by line.
//   velmora-jit-smoke

#include "jit/ClassCompiler.h"
#include "jit/Compiler.h"
#include "jit/ConsoleFunctions.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include "jit/Operations.h"

#include <juce_events/juce_events.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using namespace xova::jit;

// Mixed int, float and double arguments past the fourth (on the stack in both conventions'
// sense: Win64 passes four by position, System V six of each kind), by-reference locals and
// class variables, struct member functions, recursion, natives called with live values (Win64's
// shadow space and its callee-saved XMM6 and up), the inlined Math helpers (fmod on the x87 unit
// under the platform's own x87 settings, of quotients past 2^63), and the console.
const char* const source = R"(
struct Counter { int v = 0; float sum = 0.0f; void add(int x, float f){ v += x; sum += f; } int get(){ return v; } float getSum(){ return sum; } };
Counter counter;
int c = 0;
void setTo(int& x, int v){ x = v; }
void scale(float& x, float by){ x = x * by; }
int fib(int n){ return n < 2 ? n : fib(n - 1) + fib(n - 2); }
float mix(int a, float b, double c2, int d, float e, double f){ return (float) a + b * 2.0f + (float) c2 * 3.0f + (float) d * 4.0f + e * 5.0f + (float) f * 6.0f; }
double callsMix(double x){ return (double) mix(1, 0.5f, x, 2, 0.125f, 0.0625) + x; }
float maths(float x){ return Math.sin(x) + Math.sqrt(x) * Math.abs(-x) + Math.max(x, 0.5f); }
double mathsDouble(double x){ return Math.pow(x, 2.0) + Math.sqrt(x * 4.0); }
int minAndMax(){ return Math.min(3, 5) + Math.max(7, -2); }
float keepsLive(float a, float b){ float x = a * b; float y = Math.sin(a); float z = Math.sqrt(b); return x + y + z + a + b; }
float manyLive(float a){ float b = a + 1.0f; float c3 = a * 2.0f; float d = a - 3.0f; float e = a * a; float f = b * c3; float g = Math.sin(a); return b + c3 + d + e + f + g; }
float outerLive(float a){ float k = a * 3.0f; float m = a + 0.5f; float n = a * 0.25f; float r = manyLive(a); return r + k + m + n; }
int byReference(int a){ int x = a; setTo(x, a * 3); return x + 1; }
float floatReference(float a){ float y = a; scale(y, 4.0f); return y; }
int classVariable(int a){ c = a; setTo(c, c + 1); return c; }
int members(int a){ counter.add(a, 0.5f); counter.add(2, 0.25f); return counter.get(); }
float memberSum(){ return counter.getSum(); }
float eight(int a, float b, double c2, int d, float e, double f, int g, float h){ return (float) a + b * 2.0f + (float) c2 * 3.0f + (float) d * 4.0f + e * 5.0f + (float) f * 6.0f + (float) g * 7.0f + h * 8.0f; }
double callsEight(double x){ return (double) eight(1, 0.5f, x, 2, 0.125f, 0.0625, -3, 0.25f) + x; }
int ints8(int a, int b, int c2, int d, int e, int f, int g, int h){ return a + b * 2 + c2 * 3 + d * 4 + e * 5 + f * 6 + g * 7 + h * 8; }
int callsInts8(int x){ return ints8(x, 1, 2, 3, 4, 5, 6, 7) + ints8(7, 6, 5, 4, 3, 2, 1, x); }
double doubles7(double a, double b, double c2, double d, double e, double f, double g){ return a - b + c2 * 2.0 - d + e * 4.0 - f + g * 8.0; }
double callsDoubles7(double x){ return doubles7(x, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0 + x); }
struct Pair { float x = 0.0f; float y = 0.0f; int n = 0; };
float pairValue(Pair p, int k, float m, double d, int j){ p.x = p.x * m; return p.x + p.y * (float) k + (float) p.n + (float) d + (float) j; }
float pairRef(Pair& p, float m){ p.y = p.y * m; return p.y; }
Pair pair;
float pairs(float a){ pair.x = a; pair.y = 2.0f; pair.n = 3; float v = pairValue(pair, 4, 10.0f, 0.5, 5); return v + pair.x; }
float pairsRef(float a){ pair.y = a; return pairRef(pair, 3.0f) + pair.y; }
struct Wide { int v = 0; double total = 0.0; void addAll(int a, float b, double c2, int d, float e, double f){ v += a + d; total += (double) b + c2 + (double) e + f; } double get(){ return total + (double) v; } };
Wide wide;
double wideMembers(double x){ wide.addAll(1, 0.5f, x, 2, 0.25f, 0.125); wide.addAll(3, 1.0f, 2.0, 4, 0.5f, x); return wide.get(); }
float mathsStack(float x){ float a = x + 1.0f; double b = (double) x * 2.0; float c3 = Math.range(x * 3.0f, 0.0f, 1.0f); double d = Math.fmod(b, 0.75); float e = Math.map(0.5f, a, a + 2.0f); return a + (float) b + c3 + (float) d + e + Math.sign(x - 1.0f); }
double mathsHeavy(double x){ double a = Math.fmod(1.0e300 * x, 3.1); float b = Math.fmod(1.0e30f * (float) x, 7.3f); double c = Math.map(Math.range(Math.min(x, a), -1.0, 2.0), Math.max(a, (double) b), Math.fmod(x * 17.0, Math.abs(a) + 0.5)); return a + (double) b + c + Math.sign(x - 1.0) + (double) Math.min(Math.max((int) (x * 10.0), -3), 9); }
int deep(int n){ return n <= 0 ? 0 : 1 + deep(n - 1); }
int printed(int a){ Console.print(a * 2); Console.print(0.5f); Console.print(2.25); return a + 1; }
)";

struct ConsoleLines : public DebugHandler
{
    void logMessage (const juce::String& text) override { lines += text.replace ("\n", " ").trimEnd() + ";"; }

    juce::String lines;
};

juce::String number (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.6g", value);
    return text;
}

struct Case
{
    const char* name;
    std::function<juce::String (const JitObject&)> run;
    const char* expected;
};

template <typename R, typename... Args>
std::function<juce::String (const JitObject&)> callOf (const char* function, Args... args)
{
    return [=] (const JitObject& object) {
        auto f = object.findFunction (function);

        if (f.function == nullptr)
            return juce::String ("no code");

        return number ((double) f.template call<R> (args...));
    };
}

/** Compiles the class with the optimisations given, prints each case and returns the number of
    results that differ from their expected value. */
int runAll (const juce::StringArray& optimisations)
{
    GlobalScope::Ptr global (new GlobalScope());

    for (auto& o : optimisations)
        global->addOptimization (o);

    ConsoleLines console;
    global->addDebugHandler (&console);
    Compiler compiler (*global);
    auto object = compiler.compileJitObject (source);
    const auto label = optimisations.isEmpty() ? juce::String ("plain") : optimisations.joinIntoString ("+");
    std::printf ("[%s] compile: %s\n", label.toRawUTF8(), compiler.getErrorMessage().isEmpty() ? "ok" : compiler.getErrorMessage().toRawUTF8());

    int failures = compiler.getErrorMessage().isEmpty() ? 0 : 1;

    // The inlining run must really inline: its calls of the class's own functions become blocks.
    int inlined = 0;

    auto* tree = compiler.getClassCompiler().getSyntaxTree();

    for (int i = 0; tree != nullptr && i < tree->getNumChildStatements(); ++i)
        if (auto* f = dynamic_cast<Operations::Function*> (tree->getChildStatement (i)); f != nullptr && f->body != nullptr)
            f->body->forEachRecursive ([&inlined] (Operations::Statement* s) {
                if (auto* b = dynamic_cast<Operations::StatementBlock*> (s); b != nullptr && b->isInlinedFunction)
                    ++inlined;

                return false;
            });

    const auto inlinedText = juce::String (inlined > 0 ? "some" : "none");
    const auto inlinedExpected = juce::String (optimisations.contains ("Inlining") ? "some" : "none");
    std::printf ("[%s] inlined calls = %s%s\n", label.toRawUTF8(), inlinedText.toRawUTF8(), inlinedText == inlinedExpected ? "" : juce::String (" (expected " + inlinedExpected + ")").toRawUTF8());
    failures += inlinedText == inlinedExpected ? 0 : 1;

    const std::vector<Case> cases {
        { "fib(10)", callOf<int> ("fib", 10), "55" },
        { "mix(3, 1.5, -0.5, -1, 2, 0.5)", callOf<float> ("mix", 3, 1.5f, -0.5, -1, 2.0f, 0.5), "13.5" },
        { "callsMix(0.25)", callOf<double> ("callsMix", 0.25), "12" },
        { "maths(0.25)", callOf<float> ("maths", 0.25f), "0.872404" },
        { "mathsDouble(4)", callOf<double> ("mathsDouble", 4.0), "20" },
        { "minAndMax()", callOf<int> ("minAndMax"), "10" },
        { "keepsLive(0.5, 4)", callOf<float> ("keepsLive", 0.5f, 4.0f), "8.97943" },
        { "outerLive(1)", callOf<float> ("outerLive", 1.0f), "12.5915" },
        { "byReference(2)", callOf<int> ("byReference", 2), "7" },
        { "floatReference(1.5)", callOf<float> ("floatReference", 1.5f), "6" },
        { "classVariable(41)", callOf<int> ("classVariable", 41), "42" },
        { "members(5)", callOf<int> ("members", 5), "7" },
        { "memberSum()", callOf<float> ("memberSum"), "0.75" },
        { "eight(3, 1.5, -0.5, -1, 2, 0.5, 2, 0.25)", callOf<float> ("eight", 3, 1.5f, -0.5, -1, 2.0f, 0.5, 2, 0.25f), "29.5" },
        { "callsEight(0.25)", callOf<double> ("callsEight", 0.25), "-7" },
        { "ints8(1..8)", callOf<int> ("ints8", 1, 2, 3, 4, 5, 6, 7, 8), "204" },
        { "callsInts8(9)", callOf<int> ("callsInts8", 9), "333" },
        { "callsDoubles7(0.5)", callOf<double> ("callsDoubles7", 0.5), "63.5" },
        { "pairs(1.5)", callOf<float> ("pairs", 1.5f), "33" },
        { "pairsRef(1.5)", callOf<float> ("pairsRef", 1.5f), "9" },
        { "wideMembers(0.5)", callOf<double> ("wideMembers", 0.5), "15.375" },
        { "mathsStack(0.2)", callOf<float> ("mathsStack", 0.2f), "3.8" },
        { "mathsHeavy(0.7)", callOf<double> ("mathsHeavy", 0.7), "13.8136" },
        { "deep(200)", callOf<int> ("deep", 200), "200" },
        { "printed(4)", callOf<int> ("printed", 4), "5" },
        { "console", [&] (const JitObject&) {
             global->getConsole()->deliverPendingMessages();
             return console.lines;
         },
          "8;0.5;2.25;" },
    };

    for (auto& c : cases)
    {
        auto result = c.run (object);
        const bool same = result == c.expected;
        std::printf ("[%s] %s = %s%s\n", label.toRawUTF8(), c.name, result.toRawUTF8(), same ? "" : juce::String (" (expected " + juce::String (c.expected) + ")").toRawUTF8());
        failures += same ? 0 : 1;
    }

    return failures;
}
/** Literals compiled while the process's locale has a decimal comma (as a host's may) must keep
    their point; the result is printed in the C locale. Where no such locale is installed the
    compile runs in the C locale and the line is the same. */
int decimalComma()
{
    bool comma = false;

    for (auto* name : { "German_Germany.1252", "de_DE.UTF-8", "de_DE" })
        if (std::setlocale (LC_ALL, name) != nullptr)
        {
            comma = true;
            break;
        }

    GlobalScope::Ptr global (new GlobalScope());
    Compiler compiler (*global);
    auto object = compiler.compileJitObject ("double half(){ return 0.5 + 0.25; }\nfloat quarter(){ return 1.5e-1f + 0.1f; }");
    const auto half = object.findFunction ("half");
    const auto quarter = object.findFunction ("quarter");
    const double h = half.function != nullptr ? half.call<double>() : -1.0;
    const double q = quarter.function != nullptr ? (double) quarter.call<float>() : -1.0;
    std::setlocale (LC_ALL, "C");
    juce::ignoreUnused (comma);

    const auto result = number (h) + " " + number (q);
    const bool same = result == "0.75 0.25";
    std::printf ("[locale] decimal comma literals = %s%s\n", result.toRawUTF8(), same ? "" : " (expected 0.75 0.25)");
    return same ? 0 : 1;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI toolkit;
    auto failures = runAll ({}) + runAll ({ "Inlining" }) + decimalComma();
    std::printf ("%s\n", failures == 0 ? "jit smoke: passed" : "jit smoke: FAILED");
    std::fflush (stdout);
    return failures == 0 ? 0 : 1;
}
