/*
 * Checks what becomes of script values when the engine that made them goes, by its own end, a new
 * compilation or the removal of its processor. Reference counting alone would keep a value that
 * refers to itself alive, so a dying engine has to break such loops, yet leave whole what the
 * host, another script or a native object still reaches. The first tests use a bare engine; the
 * later ones use processors in a fixture and touch shared values under the script lock. Random
 * graphs are written down as text before and after a teardown and compared.
 */
#include "ScriptInRootFixture.h"

#include "core/threading/LockHelpers.h"
#include "scripting/engine/TovelJavascriptEngine.h"

#include "support/TimeBounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace tovel;

namespace
{
/** An object that tells when it is freed: a script puts it into the values it builds, so the
    values' end shows as its end. */
struct Sentinel : public juce::DynamicObject
{
    explicit Sentinel (bool& freedFlag) : freed (freedFlag) {}
    ~Sentinel() override { freed = true; }

    // Belongs to the test and must outlive the last reference to this object, which is why the
    // tests declare the flag before the engine.
    bool& freed;
};

/** Scripts whose objects refer to themselves, each holding the sentinel somewhere in the loop or
    in an array the loop holds. */
const char* const cycleShapes[] = {
    "var a = { s: sentinel }; a.self = a;",
    "var a = {}; var b = { s: sentinel }; a.b = b; b.a = a;",
    "var o = { s: sentinel, keep: function() { this.me = this; } }; o.keep();",
    "var f = function() { return 1; }; var o = { f: f, s: sentinel }; f.owner = o;",
    "var o = { list: [[sentinel], 2] }; o.self = o;",
    "const var c = { s: sentinel }; c.self = c;",
    "reg r = { s: sentinel }; r.self = r;",
    "namespace N { const var x = { s: sentinel }; } N.x.self = N.x;",
    "inline function g() { local l = { s: sentinel }; l.self = l; return l; } var kept = g();",
};
} // namespace

TEST (ScriptEngineTeardown, ValuesThatReferToThemselvesAreFreedWithTheEngine)
{
    for (const auto* code : cycleShapes)
    {
        // Names the script in a failure message, since all shapes share the same checks.
        SCOPED_TRACE (code);
        bool freed = false;

        {
            TovelJavascriptEngine engine;
            // The engine's registration and the script's value both count a reference to the
            // sentinel, so the flag turns true when both have let go.
            engine.registerNativeObject ("sentinel", juce::var (new Sentinel (freed)));
            ASSERT_NO_THROW (engine.execute (code, true));
            // Shows that the sentinel is still held while the engine lives; otherwise the check
            // after the scope could pass for the wrong reason.
            EXPECT_FALSE (freed);
        }

        // The engine ended with the scope above. A loop it had not broken would still hold the
        // sentinel here.
        EXPECT_TRUE (freed);
    }
}

TEST (ScriptEngineTeardown, ValuesHeldFromOutsideOutliveTheEngineWhole)
{
    bool freed = false;
    // Declared outside the engine's scope so that these references are still there when it goes.
    // Each one enters a loop at a different kind of place: an object, a neighbour of it, an array,
    // and an array inside an object.
    juce::var handedOut, reachedFromHandedOut, list, heldList;
    juce::DynamicObject::Ptr registered (new juce::DynamicObject());

    {
        TovelJavascriptEngine engine;
        engine.registerNativeObject ("sentinel", juce::var (new Sentinel (freed)));
        engine.registerNativeObject ("outside", juce::var (registered.get()));
        engine.execute ("var a = { x: 1, s: sentinel }; a.self = a;"
                        "var b = { y: 2 }; var c = { b: b }; b.c = c; a.b = b;"
                        "var list = [4]; list[1] = list;"
                        "var o = { v: 5, list: [6] }; o.list[1] = o;"
                        "outside.kept = { z: 3 }; outside.kept.self = outside.kept; outside.kept.owner = outside;",
                        true);
        // From here a is held by the host. Through a.b it also reaches b and c, so the engine may
        // not break the loop between those two either, although the script made it apart from a.
        handedOut = engine.evaluate ("a");
        reachedFromHandedOut = engine.evaluate ("c");
        list = engine.evaluate ("list");
        heldList = engine.evaluate ("o.list");
    }

    // The sentinel hangs on a, which handedOut still holds, so it has to live past the engine.
    EXPECT_FALSE (freed);
    EXPECT_EQ ((int) handedOut["x"], 1);
    EXPECT_EQ (handedOut["self"].getObject(), handedOut.getObject());
    EXPECT_EQ ((int) handedOut["b"]["y"], 2);
    EXPECT_EQ (handedOut["b"]["c"].getObject(), reachedFromHandedOut.getObject());
    // Goes round the second loop from its other end: c.b is b, and b.c is c again.
    EXPECT_EQ (reachedFromHandedOut["b"]["c"].getObject(), reachedFromHandedOut.getObject());

    ASSERT_TRUE (list.isArray());
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ ((int) list[0], 4);
    // The array is shared and not copied, so its second element is the very same array.
    EXPECT_EQ (list[1].getArray(), list.getArray());

    // The object is held only through the handed-out array.
    ASSERT_TRUE (heldList.isArray());
    EXPECT_EQ ((int) heldList[0], 6);
    EXPECT_EQ ((int) heldList[1]["v"], 5);
    EXPECT_EQ (heldList[1]["list"].getArray(), heldList.getArray());

    // Nothing but the registered object leads to this value. Its owner property leads back to that
    // object, so the loop runs through something the host made itself.
    const auto kept = registered->getProperty ("kept");
    EXPECT_EQ ((int) kept["z"], 3);
    EXPECT_EQ (kept["self"].getObject(), kept.getObject());
    EXPECT_EQ (kept["owner"].getObject(), registered.get());

    // Nothing is left to keep them: dropping the last outside references frees the loops the
    // script made, as the sanitizer's leak check sees.
    list.getArray()->clear();
    // Has to come before the array is emptied, because the array's second element is the way to
    // the object.
    heldList[1].getDynamicObject()->clear();
    heldList.getArray()->clear();
    kept.getDynamicObject()->clear();
    registered->clear();
    // Emptying a drops its reference to itself, to b and to the sentinel. That leaves handedOut as
    // the last holder of a, which the reset below lets go.
    handedOut["self"].getDynamicObject()->clear();
    reachedFromHandedOut.getDynamicObject()->clear();
    handedOut = juce::var();
    EXPECT_TRUE (freed);
}

namespace
{
/** A script of random objects, functions and arrays that refer to one another, some of them
    handed to the host through a registered object, an inline function's last result or an
    evaluated name. Garbage arrays hold only leaves, so every loop the script leaves behind is
    one a dying engine can break. */
juce::String makeRandomGraphScript (juce::Random& random, juce::StringArray& handles)
{
    // Gives 3 to 10 objects, named o0, o1 and so on.
    const int numObjects = 3 + random.nextInt (8);
    const auto any = [&] { return "o" + juce::String (random.nextInt (numObjects)); };
    juce::String code;

    for (int i = 0; i < numObjects; ++i)
    {
        static const char* const declarations[] = { "var o", "const var o", "reg o" };
        code << declarations[random.nextInt (3)] << i << " = { id: " << i << " };\n";
    }

    // Up to 3 * numObjects - 1 statements, so ten objects get at most 29 and a graph may also get
    // none. The index i goes into the property and namespace names, so that a later statement does
    // not overwrite what an earlier one of the same kind made.
    for (int i = 0, n = random.nextInt (3 * numObjects); i < n; ++i)
    {
        // Picked once per statement, because several statements name the target twice and must
        // mean the same object both times.
        const auto target = any();

        switch (random.nextInt (9))
        {
            // A function is an object with properties of its own, so fn.back can close a loop
            // through the function.
            case 0: code << target << ".fn = function() { return this.id; }; " << target << ".fn.back = " << any() << ";\n"; break;
            case 1: code << target << ".leaves = [{ leaf: " << i << " }, " << i << "];\n"; break;
            case 2: code << "outside.h" << i << " = " << target << ";\n"; break;
            case 3: code << "outside.list" << i << " = [" << target << ", " << any() << "];\n"; break;
            case 4: code << target << ".out = outside;\n"; break;
            case 5: code << target << ".inner = { up: " << any() << ", side: " << target << " };\n"; break;
            // Writes no code: the test evaluates the name after the run and keeps the result,
            // which makes that part of the graph reachable from the host.
            case 6: handles.add (target + (random.nextBool() ? ".fn" : "")); break;
            // Puts an object into a namespace and links it both ways. With i = 4 the script
            // declares N4.q, points N4.q.link at the target and sets ns4 of a random object to
            // N4.q.
            case 7: code << "namespace N" << i << " { const var q = { id: " << i << " }; }\nN" << i << ".q.link = " << target << "; " << any() << ".ns" << i << " = N" << i << ".q;\n"; break;
            default: code << target << ".p" << i << " = " << any() << ";\n"; break;
        }
    }

    // The local object is returned from an inline function and also linked into the graph, so it
    // is reached both as a variable and as a call's result.
    code << "inline function make() { local l = { made: 1 }; l.link = " << any() << "; return l; }\nvar made = make();\n";

    if (random.nextBool())
        handles.add ("made");

    return code;
}

/** What the host can reach from its values: each object and array in the order first seen, with
    its properties or elements, objects written as the order they were first seen in. */
juce::String describeReachable (const juce::Array<juce::var>& starts)
{
    // The two arrays run in step: the object whose address is seen[i] is held by queue[i]. The
    // number written for an object is its index in both.
    juce::Array<void*> seen;
    juce::Array<juce::var> queue;
    juce::String text;

    const auto describe = [&] (const juce::var& v) -> juce::String {
        // Arrays and objects are told apart by address. A null address means a plain value, which
        // is written as its text.
        void* identity = v.isArray() ? static_cast<void*> (v.getArray()) : static_cast<void*> (v.getObject());

        if (identity == nullptr)
            return v.toString();

        if (! seen.contains (identity))
        {
            seen.add (identity);
            queue.add (v);
        }

        return "#" + juce::String (seen.indexOf (identity));
    };

    // The returned text is dropped; the call is there to number the starting values first, in the
    // order given. A value given twice keeps its first number.
    for (const auto& s : starts)
        describe (s);

    // The list grows while it is walked, as describe adds what it meets for the first time. A loop
    // ends the walk because its members are already listed: an object { id: 3 } whose self is
    // itself gives "#0: id=3 self=#0".
    for (int i = 0; i < seen.size(); ++i)
    {
        // A copy, since describe may add to the queue and move its elements while this value is
        // being read.
        const auto v = queue[i];
        text << "#" << i << ":";

        if (auto* a = v.getArray())
            for (const auto& element : *a)
                text << " " << describe (element);
        else if (auto* o = v.getDynamicObject())
            for (const auto& p : o->getProperties())
                text << " " << p.name.toString() << "=" << describe (p.value);

        text << "\n";
    }

    return text;
}

/** Empties everything the host can reach, so the test leaves no loop behind. */
void clearReachable (const juce::Array<juce::var>& starts)
{
    juce::Array<juce::var> all (starts);

    // Collects everything before anything is emptied. Clearing during the walk would cut the way
    // to objects not yet found.
    for (int i = 0; i < all.size(); ++i)
    {
        juce::Array<juce::var> children;

        if (auto* a = all[i].getArray())
            children.addArray (*a);
        else if (auto* o = all[i].getDynamicObject())
            for (const auto& p : o->getProperties())
                children.add (p.value);

        for (const auto& c : children)
            if ((c.isArray() || c.getObject() != nullptr) && ! all.contains (c))
                all.add (c);
    }

    // The list holds a reference to each value, so emptying one cannot destroy another that is
    // still waiting its turn.
    for (auto& v : all)
        if (auto* a = v.getArray())
            a->clear();
        else if (auto* o = v.getDynamicObject())
            o->clear();
}
} // namespace

TEST (ScriptEngineTeardown, RandomGraphsKeepWhatTheHostReachesWhole)
{
    for (int seed = 1; seed <= 300; ++seed)
    {
        // The seed alone decides the script, so a failing graph comes up again on each run, and
        // the trace shows its text.
        juce::Random random (seed);
        juce::StringArray handleNames;
        const auto code = makeRandomGraphScript (random, handleNames);
        SCOPED_TRACE (code);

        // The first handle is the object the script knows as outside, so whatever a script stores
        // there counts as reachable by the host.
        juce::Array<juce::var> handles { juce::var (new juce::DynamicObject()) };
        juce::String before;

        {
            TovelJavascriptEngine engine;
            engine.registerNativeObject ("outside", handles[0]);
            ASSERT_NO_THROW (engine.execute (code, true));

            for (const auto& name : handleNames)
                handles.add (engine.evaluate (name));

            // Taken while the engine is alive and compared after it has gone. Handles are walked
            // in the same order both times, so equal graphs give equal texts, and a single cut
            // link changes the text.
            before = describeReachable (handles);
        }

        EXPECT_EQ (describeReachable (handles), before);
        clearReachable (handles);
    }
}

struct ScriptRecompile : public velmora::test::ScriptInRootFixture
{
};

TEST_F (ScriptRecompile, ValuesThatReferToThemselvesAreFreedByTheNextCompilation)
{
    bool freed = false;
    ASSERT_EQ (compile ({ { velmora::test::onInit, "var a = {}; a.self = a;" } }), "");

    {
        // The engine is in use by a processor here, so its values are touched under the script
        // lock, which goes at the end of this scope.
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        auto* engine = script->getScriptEngine();
        engine->registerNativeObject ("sentinel", juce::var (new Sentinel (freed)));
        // Hangs the sentinel on the object that already refers to itself. Its end then shows that
        // the loop was broken, and not just that the registration was dropped.
        engine->execute ("a.s = sentinel;");
    }

    EXPECT_FALSE (freed);
    ASSERT_EQ (compile ({ { velmora::test::onInit, "var a = {}; a.self = a;" } }), "");
    EXPECT_TRUE (freed);
}

TEST_F (ScriptRecompile, ValuesOtherScriptsReachThroughGlobalsStayWhole)
{
    auto* reader = new velmora::test::ProbedScriptProcessor (&mc, "Reader");
    reader->setOwnerSynth (&root);
    root.getMidiProcessorChain()->getHandler()->add (reader, nullptr);

    ASSERT_EQ (compile ({ { velmora::test::onInit, "Globals.shared = { n: 7 }; Globals.shared.self = Globals.shared; var mine = Globals.shared; mine.back = { owner: mine };" } }), "");
    ASSERT_TRUE (velmora::test::compileAndWait (*reader).r.wasOk());

    // The writer's engine goes twice: once for a compilation, once with the module.
    ASSERT_EQ (compile ({ { velmora::test::onInit, "var other = 1;" } }), "");
    // Follows self, back and owner, so it goes round both loops before reading n. A link cut by
    // the writer's first teardown would give something other than 7.
    EXPECT_EQ (velmora::test::evaluateAsText (mc, *reader, "Globals.shared.self.back.owner.n"), "7");

    root.getMidiProcessorChain()->getHandler()->remove (script);
    script = nullptr;
    EXPECT_EQ (velmora::test::evaluateAsText (mc, *reader, "Globals.shared.self.back.owner.n"), "7");

    // The loop is the instrument's to keep; it must not outlive the test.
    const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
    reader->getScriptEngine()->execute ("Globals.shared.self = 0; Globals.shared.back = 0;");
}

TEST_F (ScriptRecompile, RandomGraphsStoredInGlobalsStayWholeAcrossCompilations)
{
    for (int seed = 1; seed <= 40; ++seed)
    {
        juce::Random random (seed);
        juce::StringArray handleNames;
        // The graph is the same as for a bare engine, but what was given to the outside object now
        // lands in the globals, which stay when the script is compiled again.
        const auto code = makeRandomGraphScript (random, handleNames).replace ("outside", "Globals");
        SCOPED_TRACE (code);
        ASSERT_EQ (compile ({ { velmora::test::onInit, code.toRawUTF8() } }), "");

        juce::Array<juce::var> handles { juce::var (mc.getGlobalVariableObject()) };
        juce::String before;

        {
            const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);

            for (const auto& name : handleNames)
                handles.add (script->getScriptEngine()->evaluate (name));

            before = describeReachable (handles);
        }

        ASSERT_EQ (compile ({ { velmora::test::onInit, "var other = 1;" } }), "");

        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        EXPECT_EQ (describeReachable (handles), before);
        // Also empties the globals object itself, as it is the first handle, so the next seed
        // starts without the properties of this one.
        clearReachable (handles);
    }
}

TEST_F (ScriptRecompile, LoopsOnlyNativesOrAnotherScriptHoldStayWhole)
{
    auto* reader = new velmora::test::ProbedScriptProcessor (&mc, "Reader");
    reader->setOwnerSynth (&root);
    root.getMidiProcessorChain()->getHandler()->add (reader, nullptr);

    // Makes three loops: a with its function fa, which is handed to the look and feel, and two
    // objects that refer to themselves in the globals.
    ASSERT_EQ (compile ({ { velmora::test::onInit, "var a = { id: 2 }; var fa = function(g, obj) { return 1; }; fa.back = a; a.f = fa;"
                                                   "Engine.createGlobalScriptLookAndFeel().registerFunction(\"drawThing\", fa);"
                                                   "Globals.toRoot = { id: 3 }; Globals.toRoot.self = Globals.toRoot;"
                                                   "Globals.toInline = { id: 4 }; Globals.toInline.self = Globals.toInline;" } }),
               "");

    // Raw pointers on purpose: a counted one would itself keep the loops whole.
    juce::DynamicObject* heldByLookAndFeel = nullptr;
    juce::DynamicObject* heldByInlineFunction = nullptr;

    {
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        // Both pointers stay valid past the next compilation only if something other than the
        // writer's engine holds the objects, which is what the test is about.
        heldByLookAndFeel = script->getScriptEngine()->evaluate ("fa").getDynamicObject();
        heldByInlineFunction = mc.getGlobalVariableObject()->getProperty ("toInline").getDynamicObject();
    }

    // Moves the two global loops into the reader: one into a root variable, the other into what
    // its inline function keeps from its last call. Setting the globals to 0 afterwards leaves
    // these as the holders.
    reader->setCode (velmora::test::onInit, "var kept = Globals.toRoot; inline function hold(x) { return x; } hold(Globals.toInline);"
                                            "Globals.toRoot = 0; Globals.toInline = 0;");
    ASSERT_TRUE (velmora::test::compileAndWait (*reader).r.wasOk());
    ASSERT_EQ (compile ({ { velmora::test::onInit, "var other = 1;" } }), "");

    EXPECT_EQ (velmora::test::evaluateAsText (mc, *reader, "kept.self.self.id"), "3");

    const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
    ASSERT_NE (heldByLookAndFeel, nullptr);
    // Goes from fa to a, back to fa and to a again, so the id read is 2 if no link was cut.
    EXPECT_EQ ((int) heldByLookAndFeel->getProperty ("back")["f"]["back"]["id"], 2);
    ASSERT_NE (heldByInlineFunction, nullptr);
    EXPECT_EQ ((int) heldByInlineFunction->getProperty ("self")["id"], 4);

    // Emptying a drops a.f, which opens the loop between a and fa.
    if (auto* a = heldByLookAndFeel->getProperty ("back").getDynamicObject())
        a->clear();

    // Keeps the object alive while clear drops the reference it holds to itself.
    const juce::DynamicObject::Ptr lastHold (heldByInlineFunction);
    heldByInlineFunction->clear();
    reader->getScriptEngine()->execute ("kept.self = 0;");
}

TEST_F (ScriptRecompile, AnEngineThatCannotHaveTheScriptLockLeavesItsValuesAsTheyAre)
{
    auto dying = std::make_unique<TovelJavascriptEngine> (script);
    juce::DynamicObject* loop = nullptr;

    {
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        dying->execute ("var mine = { n: 5 }; mine.self = mine;", true);
        // A raw pointer, so the test adds no reference of its own. Once the engine is gone, the
        // object's own self property is what keeps it.
        loop = dying->evaluate ("mine").getDynamicObject();
    }

    // Another thread holds the lock all the while the engine goes.
    std::atomic<bool> locked { false }, release { false };
    std::thread holder ([&] {
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        locked = true;
        // Twice as long as the wait below, so the lock is still held while the engine goes. The
        // limit also keeps the test from hanging should the engine wait for the lock without end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (10.0 * velmora::test::timeBoundScale);

        while (! release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (5.0 * velmora::test::timeBoundScale);

    while (! locked && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    ASSERT_TRUE (locked);
    // Runs on this thread while the holder has the lock, so the engine has to give up on the lock
    // to get through.
    dying.reset();
    release = true;
    holder.join();

    // Left whole, so it leaks rather than risking a race; the test frees it.
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->getProperty ("self").getObject(), loop);
    EXPECT_EQ ((int) loop->getProperty ("n"), 5);
    // Needed because self is the last reference: without this one, clear would destroy the object
    // while still working on it. The object is freed when this goes at the end of the test.
    const juce::DynamicObject::Ptr lastHold (loop);
    loop->clear();
}

TEST_F (ScriptRecompile, AnEngineGoesWhileAnotherScriptChangesWhatTheyShare)
{
    // The dying engine walks what its root variable holds while another thread's script adds
    // to the same object under the script lock. The engine is the test's own (its owner only
    // names the controller), so nothing but the engine itself takes the lock as it goes.
    auto dying = std::make_unique<TovelJavascriptEngine> (script);
    ASSERT_EQ (compile ({ { velmora::test::onInit, "Globals.shared = { n: 0 };" } }), "");

    {
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        auto* globals = mc.getGlobalVariableObject();
        dying->registerNativeObject ("Globals", juce::var (globals));
        dying->getRootObject()->getSpecialData().globals = globals;
        // The dying engine's root variable now holds the object that the other script keeps
        // changing, and the object is in a loop, so the teardown has a reason to look at it.
        dying->execute ("var mine = Globals.shared; mine.self = mine;", true);
    }

    // Relaxed on purpose: the stop must not order the writer after the teardown.
    std::atomic<bool> stop { false };
    std::atomic<int> runs { 0 };
    std::thread writer ([&] {
        while (! stop.load (std::memory_order_relaxed))
        {
            const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
            // The name wraps at 50, so the first 50 runs add a property each and later ones
            // overwrite: with n = 53 the script sets p3 to 53 and n to 54.
            script->getScriptEngine()->execute ("Globals.shared['p' + (Globals.shared.n % 50)] = Globals.shared.n; Globals.shared.n = Globals.shared.n + 1;");
            // Counted under the lock and after the script, so that n and runs agree once the
            // thread has ended.
            runs.fetch_add (1, std::memory_order_relaxed);
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (5.0 * velmora::test::timeBoundScale);

    // Makes sure the writer is at work before the engine goes, or the two would not overlap.
    while (runs.load (std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    dying.reset();
    const int runsAtTeardown = runs.load (std::memory_order_relaxed);

    // Two more runs, because the first may have been under way already when the count was read.
    // The second began after that.
    while (runs.load (std::memory_order_relaxed) < runsAtTeardown + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    stop.store (true, std::memory_order_relaxed);
    writer.join();

    EXPECT_GT (runs.load(), runsAtTeardown);
    // Each run adds one to n, which started at 0, so n equals the number of runs if no change was
    // lost. Reading it through self also shows that the loop is still whole.
    EXPECT_EQ (eval ("Globals.shared.self.n"), juce::String (runs.load()));
    const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
    script->getScriptEngine()->execute ("Globals.shared.self = 0;");
}
