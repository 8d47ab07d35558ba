#include "CompilerFixtures.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/XovaObjectDatabase.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace
{
using velmora::test::expectIntResults;

/** A program and its error; an empty error means it compiles. */
struct ConstCallCase
{
    const char* code;
    const char* error;
};

/** Compiled with the built-in types registered and with and without inlining. */
void expectConstCallErrors (std::initializer_list<ConstCallCase> cases)
{
    for (auto inlining : { false, true })
    {
        for (auto& c : cases)
        {
            xova::jit::GlobalScope::Ptr global (new xova::jit::GlobalScope());

            if (inlining)
                global->addOptimization ("Inlining");

            auto front = std::make_unique<xova::jit::Compiler> (*global);
            xova::XovaObjectDatabase::registerObjects (*front);
            auto object = front->compileJitObject (c.code);
            EXPECT_EQ (front->getErrorMessage(), juce::String (c.error)) << c.code << (inlining ? "\n(inlining)" : "");
        }
    }
}

const char* const counter = "struct S { int x = 1; void set(int v){ x = v; } int get(){ return x; } void bump(){ x++; }\n"
                            "  void viaOwn(){ set(4); } void viaRef(int& a){ a = 2; } void passOn(){ viaRef(x); } int twice(){ return get() * 2; } };\n";
} // namespace

TEST (JitConst, AConstObjectRefusesOnlyTheMemberFunctionsThatWriteIt)
{
    const juce::String s (counter);

    expectConstCallErrors ({
        // A const class variable.
        { (s + "const S c;\nint f(){\n  c.set(5); return c.x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const S c;\nint f(){\n  c.bump(); return c.x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const S c;\nint f(){\n  c.viaOwn(); return c.x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const S c;\nint f(){\n  c.passOn(); return c.x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const S c;\nint f(){ return c.get() + c.twice(); }").toRawUTF8(), "" },
        // A const reference parameter.
        { (s + "S t;\nint g(const S& c){\n  c.set(5); return c.x; }\nint f(){ return g(t); }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "S t;\nint g(const S& c){ return c.twice(); }\nint f(){ return g(t); }").toRawUTF8(), "" },
        // A struct member reached through a const object, and a function that writes one.
        { (s + "struct Q { S inner; void reset(){ inner.set(1); } int read(){ return inner.get(); } };\nconst Q q;\nint f(){\n  q.inner.set(4); return 1; }").toRawUTF8(), "Line 6: Can't modify const object" },
        { (s + "struct Q { S inner; void reset(){ inner.set(1); } int read(){ return inner.get(); } };\nconst Q q;\nint f(){\n  q.reset(); return 1; }").toRawUTF8(), "Line 6: Can't modify const object" },
        { (s + "struct Q { S inner; void reset(){ inner.set(1); } int read(){ return inner.get(); } };\nconst Q q;\nint f(){ return q.inner.get() + q.read(); }").toRawUTF8(), "" },
        { (s + "const span<S, 2> cs;\nint f(){\n  cs[1].bump(); return cs[1].get(); }").toRawUTF8(), "Line 5: Can't modify const object" },
        // A function that writes another object or a class variable leaves its own alone.
        { (s + "int total = 0;\nstruct R { int y = 3; void copyTo(S& o){ o.set(y); } void count(){ total += y; } };\nS t;\nconst R r;\nint f(){ r.copyTo(t); r.count(); return t.x; }").toRawUTF8(), "" },
        // The built-in smoothed value: get reads, the others write.
        { "const sfloat v;\nfloat f(){ return v.get(); }", "" },
        { "const sfloat v;\nfloat f(){\n  v.set(1.0f); return v.get(); }", "Line 3: Can't modify const object" },
        { "const sfloat v;\nfloat f(){\n  return v.advance(); }", "Line 3: Can't modify const object" },
        { "const sfloat v;\nvoid f(){\n  v.reset(); }", "Line 3: Can't modify const object" },
        { "const sfloat v;\nvoid f(){\n  v.prepare(44100.0, 20.0); }", "Line 3: Can't modify const object" },
        // The event: its getters read, its setters write.
        { "const TovelEvent e;\nint f(){ return e.getNoteNumber() + e.getVelocity(); }", "" },
        { "const TovelEvent e;\nvoid f(){\n  e.setVelocity(3); }", "Line 3: Can't modify const object" },
    });
}

TEST (JitConst, AWritableObjectStillTakesItsWritingFunctions)
{
    const juce::String s (counter);
    const juce::String programs[] = {
        s + "S c;\nint f(){ c.set(5); c.bump(); return c.x; }",
        s + "S c;\nint f(){ c.viaOwn(); c.passOn(); return c.x * 10 + c.twice(); }",
        s + "S t;\nint g(S& c){ c.set(7); return c.get(); }\nint f(){ return g(t) + t.x; }",
    };

    expectIntResults ({ { programs[0].toRawUTF8(), 6 }, { programs[1].toRawUTF8(), 24 }, { programs[2].toRawUTF8(), 14 } });
}
