// velmora-jit-smoke: compiles one JIT class, calls its functions through the build's own calling
// convention and prints one line per result, first as compiled plainly, then with the "Inlining"
// optimisation enabled. Every result is checked against the value it must have (exit code 1 on
// a difference). The Linux build runs it as a test; the Windows build runs it under Wine
// (tests/windows/run-under-wine.sh), where its output must equal the Linux build's line by line.
//   velmora-jit-smoke

#include "jit/Compiler.h"
#include "jit/ConsoleFunctions.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using namespace xova::jit;

// Mixed int, float and double arguments past the fourth (on the stack in both conventions'
// sense: Win64 passes four by position, System V six of each kind), by-reference locals and
// class variables, struct member functions, recursion, natives called with live values (Win64's
// shadow space and its callee-saved XMM6 and up), and the console.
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
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI toolkit;
    auto failures = runAll ({}) + runAll ({ "Inlining" });
    std::printf ("%s\n", failures == 0 ? "jit smoke: passed" : "jit smoke: FAILED");
    std::fflush (stdout);
    return failures == 0 ? 0 : 1;
}
