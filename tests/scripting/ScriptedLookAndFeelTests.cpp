// The scripted look-and-feel object: one per main controller, its function table and font, and
// the draw call that runs a script function on the painting thread and replays its drawing.

#include "ProbedScriptProcessor.h"
#include "core/controller/MainController.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/GraphicsObject.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "support/TestSynths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using ScriptLaf = ScriptingObjects::ScriptedLookAndFeel;

// GoogleTest builds a new fixture for each test, so every test starts with its own controller and
// no scripted object from an earlier one. The scripts create that object through
// Engine.createGlobalScriptLookAndFeel(), current() fetches it back from the controller, and
// drawInto() calls it as a painting widget would.
struct ScriptedLookAndFeelObject : public ::testing::Test
{
    // Root and controller point at each other. The root gets its pointer on construction; the way
    // back is set here, once both exist.
    ScriptedLookAndFeelObject() { mc.root = &root; }

    // A destructor body runs before the members are destroyed, so the controller gives up the
    // scripted object while the processor and the root still exist.
    ~ScriptedLookAndFeelObject() override { mc.setCurrentScriptLookAndFeel (nullptr); }

    juce::Result compile (ProbedScriptProcessor& p, const juce::String& code)
    {
        // Sets the onInit code and compiles it. The tests look at the object and its functions
        // straight after this returns, so the compile must be finished by then.
        p.setCode (onInit, code);
        return compileAndWait (p).r;
    }

    // Gives null while the controller has no scripted object, or one of another type, which is why
    // tests assert on it before they use the pointer.
    ScriptLaf* current() { return dynamic_cast<ScriptLaf*> (mc.getCurrentScriptLookAndFeelObject()); }

    /** Draws the hook into a 10 x 10 image; the result of the call. */
    bool drawInto (juce::Image& image, const juce::Identifier& hook, const juce::var& description = {})
    {
        // Each call starts with a new, cleared image, so a pixel read afterwards comes from this
        // call; if nothing was drawn it is transparent black. The Graphics must be made after this
        // assignment, or it would draw into the previous image.
        image = juce::Image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (image);
        // Needs a script that has already created the object, as current() is used without a
        // check.
        return current()->callDrawFunction (g, hook, description);
    }

    // The controller is declared first because the other two members take its address. Members are
    // destroyed in reverse order, so it also outlives them.
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor script { &mc, "Interface" };
};
} // namespace

TEST_F (ScriptedLookAndFeelObject, OneObjectPerControllerSharedByEveryProcessor)
{
    ProbedScriptProcessor second { &mc, "Second" };

    ASSERT_TRUE (compile (script, "const var a = Engine.createGlobalScriptLookAndFeel();\n"
                                  "const var b = Engine.createGlobalScriptLookAndFeel();\n"
                                  "const var same = a == b;\n"
                                  "a.registerFunction(\"drawComboBox\", function(g, obj) {});\n")
                     .wasOk());
    EXPECT_TRUE (script.getScriptEngine()->evaluate ("same"));

    auto* object = current();
    // ASSERT leaves the test here, as the lines below use the pointer.
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->getObjectName().toString(), "ScriptLookAndFeel");

    ASSERT_TRUE (compile (second, "const var c = Engine.createGlobalScriptLookAndFeel();\n"
                                  "c.registerFunction(\"drawRotarySlider\", function(g, obj) {});\n")
                     .wasOk());
    // The same pointer means the same function table: compiling the second script must not drop
    // what the first one registered.
    EXPECT_EQ (current(), object) << "a second processor gets the same object";
    EXPECT_EQ (second.getScriptEngine()->evaluate ("c").getObject(), object);
    EXPECT_TRUE (object->isFunctionRegistered ("drawComboBox")) << "registered through the first variable";
    EXPECT_TRUE (object->isFunctionRegistered ("drawRotarySlider")) << "registered through the second";
}

TEST_F (ScriptedLookAndFeelObject, RegisterKeepsOnlyFunctionsAndAnyName)
{
    // The three wrong arguments raise no script error, as the compile succeeds; they are just not
    // stored. The last function is an inline one, a different kind of object from the function
    // literals, and has to be accepted too.
    ASSERT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "laf.registerFunction(\"drawComboBox\", 42);\n"
                                  "laf.registerFunction(\"drawToggleButton\", \"text\");\n"
                                  "laf.registerFunction(\"drawToggleButton\", {});\n"
                                  "laf.registerFunction(\"notAHook\", function(g, obj) { probe(\"called\"); });\n"
                                  "inline function f(g, obj) { g.fillAll(0xff00ff00); }\n"
                                  "laf.registerFunction(\"drawLinearSlider\", f);\n")
                     .wasOk());

    auto* object = current();
    ASSERT_NE (object, nullptr);
    EXPECT_FALSE (object->isFunctionRegistered ("drawComboBox")) << "a number";
    EXPECT_FALSE (object->isFunctionRegistered ("drawToggleButton")) << "a text or an object";
    EXPECT_TRUE (object->isFunctionRegistered ("notAHook")) << "stored, though no hook asks for it";
    EXPECT_TRUE (object->isFunctionRegistered ("drawLinearSlider")) << "an inline function";

    juce::Image image;
    // Shows that the inline function is not only listed but can be run with its two arguments.
    EXPECT_TRUE (drawInto (image, "drawLinearSlider"));
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xff00ff00));
    // False tells the caller that nothing was drawn for this hook.
    EXPECT_FALSE (drawInto (image, "drawComboBox"));
    // The function under the unknown name would leave a probe if it had run.
    EXPECT_TRUE (script.getProbes().isEmpty());
}

TEST_F (ScriptedLookAndFeelObject, GlobalFontComesFromTheController)
{
    // Read before any script runs, so it is the controller's own font and not one set by the test.
    const auto defaultFont = mc.getGlobalFont();

    ASSERT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "laf.setGlobalFont(\"Default\", 30);\n")
                     .wasOk());
    ASSERT_NE (current(), nullptr);

    EXPECT_EQ (current()->getGlobalFont(), defaultFont) << "\"Default\" is the controller's font, whatever the size";
    EXPECT_EQ (current()->getGlobalFont().getHeight(), defaultFont.getHeight());

    ASSERT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "laf.setGlobalFont(\"Arial\", 30);\n")
                     .wasOk());
    // Only the height is compared, so the result does not hang on which typeface the machine
    // supplies for the name.
    EXPECT_EQ (current()->getGlobalFont().getHeight(), 30.0f);
}

TEST_F (ScriptedLookAndFeelObject, DrawCallGetsGraphicsAndDescriptionAndReplays)
{
    // The first function stores its arguments in a script variable, where the test can read them
    // after the call. The second fails between two fills of different colours, so the pixel tells
    // how far it got.
    ASSERT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "var seen = [];\n"
                                  "laf.registerFunction(\"drawRotarySlider\", function(g, obj) {\n"
                                  "  seen = [g, obj.text, this == laf];\n"
                                  "  g.fillAll(0xffff0000);\n"
                                  "});\n"
                                  "laf.registerFunction(\"drawComboBox\", function(g, obj) {\n"
                                  "  g.fillAll(0xff0000ff);\n"
                                  "  err(\"after one fill\");\n"
                                  "  g.fillAll(0xff00ff00);\n"
                                  "});\n")
                     .wasOk());

    // Nothing owns the object until it is wrapped in a var for the call below.
    auto* description = new juce::DynamicObject();
    description->setProperty ("text", "knob");

    juce::Image image;
    EXPECT_TRUE (drawInto (image, "drawRotarySlider", juce::var (description)));
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::red);
    // Reads the variable back from the engine: the graphics object, the text from the description,
    // and the result of comparing this with the script's own variable.
    const auto seen = script.getScriptEngine()->evaluate ("seen");
    // getObject() returns a pointer to the base class, so the graphics pointer is converted to
    // that base before the two are compared.
    EXPECT_EQ (seen[0].getObject(), static_cast<juce::ReferenceCountedObject*> (current()->getGraphics())) << "the object's one graphics object";
    EXPECT_EQ (seen[1].toString(), "knob");
    EXPECT_EQ (seen[2], juce::var (true)) << "this is the scripted object";

    // The result is true although the script failed, so true means that a function was run, not
    // that it finished.
    EXPECT_TRUE (drawInto (image, "drawComboBox")) << "a function that throws counts as drawn";
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xff0000ff)) << "what it drew before the error, nothing after";
}

TEST_F (ScriptedLookAndFeelObject, FunctionThatNeverReturnsGivesThePaintingThreadBack)
{
    ASSERT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "laf.registerFunction(\"drawComboBox\", function(g, obj) {\n"
                                  "  g.fillAll(0xffff0000);\n"
                                  "  while (true) {}\n"
                                  "});\n")
                     .wasOk());

    juce::Image image;
    // A high-resolution counter in milliseconds, read just before and after the call so that
    // compile time is not included.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (drawInto (image, "drawComboBox"));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_LT (elapsed, 2000.0) << "the call ends after the paint time-out";
    // drawTimeout is in seconds, hence the factor 1000; the 0.9 allows for timers that run
    // slightly short. A limit of 0.5 s would require at least 450 ms. Without this lower bound, a
    // loop that ended early with some other error would pass.
    EXPECT_GE (elapsed, ScriptLaf::drawTimeout * 1000.0 * 0.9);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::red) << "what was recorded is drawn";
}

TEST_F (ScriptedLookAndFeelObject, BusyScriptLockOrDeletedProcessorActsAsUnregistered)
{
    // Held by a pointer so that the test can delete the processor halfway through while the
    // fixture and its controller stay.
    auto owner = std::make_unique<ProbedScriptProcessor> (&mc, "Owner");

    ASSERT_TRUE (compile (*owner, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "laf.registerFunction(\"drawComboBox\", function(g, obj) { probe(\"drawn\"); g.fillAll(0xffff0000); });\n")
                     .wasOk());

    juce::Image image;

    // Another thread holds the script lock (a compile, a long callback): the painter does not wait.
    std::atomic<bool> holding { false }, release { false };
    // Takes the lock, reports it through the first flag and keeps it until the second flag is set.
    // The lock belongs to the lambda's scope, so it is released before the thread ends.
    std::thread holder ([&] {
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        holding = true;

        while (! release)
            std::this_thread::yield();
    });

    // Without this wait the draw could come before the lock is taken and succeed.
    while (! holding)
        std::this_thread::yield();

    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_FALSE (drawInto (image, "drawComboBox"));
    release = true;
    // Once join returns the lock is free, so the next draw cannot fail because of this thread.
    holder.join();

    // The refused draw did not start the function, not even up to its first line.
    EXPECT_TRUE (owner->getProbes().isEmpty());
    EXPECT_TRUE (drawInto (image, "drawComboBox")) << "the lock is free again";

    owner.reset();
    ASSERT_NE (current(), nullptr) << "the controller keeps the object";
    // The function stays in the table after its processor is gone, so being registered does not
    // mean that a draw call will run it.
    EXPECT_TRUE (current()->isFunctionRegistered ("drawComboBox"));
    EXPECT_FALSE (drawInto (image, "drawComboBox")) << "the creating processor is gone";
    // The image was cleared for this call, so an untouched pixel proves that the red of the
    // earlier draw was not repeated.
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::transparentBlack);
}

TEST_F (ScriptedLookAndFeelObject, DrawingDuringRecompiles)
{
    ASSERT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "laf.registerFunction(\"drawComboBox\", function(g, obj) { g.fillAll(0xffff0000); });\n")
                     .wasOk());

    auto* object = current();
    ASSERT_NE (object, nullptr);

    // The message thread draws while the scripting thread replaces the engine again and again.
    std::atomic<bool> done { false };
    std::atomic<int> numDrawn { 0 };
    // The painter uses this reference and not the controller's, so the object stays alive for it
    // whatever the recompiles do. It is captured by reference and must outlive the thread, which
    // the join below ensures.
    const ScriptLaf::Ptr held (object);

    std::thread painter ([&] {
        juce::Image image (juce::Image::ARGB, 10, 10, true);

        while (! done)
        {
            juce::Graphics g (image);

            // A round that meets a held lock, or finds no function to run, returns false and is
            // not counted; the loop just tries again.
            if (held->callDrawFunction (g, "drawComboBox", {}))
                ++numDrawn;
        }
    });

    // Failures are only recorded here, because the painter is still running and an early return
    // would skip its join.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                      "laf.registerFunction(\"drawComboBox\", function(g, obj) { g.fillAll(0xff00ff00); });\n")
                         .wasOk());

    // A busy machine may not have run the painter yet: it draws once the lock is free.
    const auto waitStart = juce::Time::getMillisecondCounterHiRes();

    // Bounded to five seconds, so a painter that cannot draw leads to a failed check below and not
    // to a test that hangs.
    while (numDrawn == 0 && juce::Time::getMillisecondCounterHiRes() - waitStart < 5000.0)
        std::this_thread::yield();

    // Must come before the join, or the painter would loop for ever.
    done = true;
    painter.join();
    // Ten recompiles replaced the engine and its functions but not the object that the controller
    // hands out.
    EXPECT_EQ (current(), object);
    EXPECT_GT (numDrawn.load(), 0);
}

TEST_F (ScriptedLookAndFeelObject, FunctionsOfAReplacedOrDeletedScriptAreNotRun)
{
    // Their bodies refer to the declarations of the engine that parsed them: run after it is
    // gone, they read freed memory.
    ASSERT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "const var red = 0xffff0000;\n"
                                  "laf.registerFunction(\"drawComboBox\", function(g, obj) { probe(\"old\"); g.fillAll(red); });\n")
                     .wasOk());

    juce::Image image;
    ASSERT_TRUE (drawInto (image, "drawComboBox"));
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::red);

    // The new script no longer registers the combo box.
    ASSERT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { g.fillAll(0xff00ff00); });\n")
                     .wasOk());
    ASSERT_NE (current(), nullptr);
    EXPECT_FALSE (drawInto (image, "drawComboBox")) << "registered by the replaced script";
    // The single probe comes from the first draw; a second entry would mean that the replaced
    // function had run again.
    EXPECT_EQ (script.getProbes(), juce::StringArray ("old"));
    EXPECT_TRUE (drawInto (image, "drawRotarySlider"));

    auto second = std::make_unique<ProbedScriptProcessor> (&mc, "Second");
    ASSERT_TRUE (compile (*second, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                   "const var blue = 0xff0000ff;\n"
                                   "laf.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll(blue); });\n")
                     .wasOk());
    // The object was created through the first processor, yet the function of the second one runs:
    // what counts is the script that registered the function.
    EXPECT_TRUE (drawInto (image, "drawToggleButton"));
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::blue) << "another processor's function draws while its script lives";

    second.reset();
    EXPECT_FALSE (drawInto (image, "drawToggleButton")) << "its processor is gone";
    // The deleted processor takes away only its own function. A check for the whole object would
    // have stopped this one too.
    EXPECT_TRUE (drawInto (image, "drawRotarySlider")) << "the creator's own function still draws";
}

TEST_F (ScriptedLookAndFeelObject, GraphicsKeptByTheScriptAndUsedWhileWidgetsPaint)
{
    ASSERT_TRUE (compile (script, "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                  "var kept;\n"
                                  "laf.registerFunction(\"drawComboBox\", function(g, obj) { kept = g; g.fillAll(0xffff0000); });\n")
                     .wasOk());

    juce::Image image;
    // This draw sets the variable kept and must come before the thread starts, because the thread
    // calls a method on it.
    ASSERT_TRUE (drawInto (image, "drawComboBox"));

    // A later callback draws with the kept object on the scripting thread, under the script
    // lock, while the message thread paints through the hook.
    std::atomic<bool> done { false };
    std::thread scriptingThread ([&] {
        while (! done)
        {
            {
                // The inner block ends the lock before the pause. If it lasted for the whole
                // round, the lock would be held during the sleep as well.
                const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);

                for (int i = 0; i < 20; ++i)
                    script.getScriptEngine()->evaluate ("kept.fillRect([0, 0, 1, 1])");
            }

            // Between callbacks the lock is free, as a real scripting thread leaves it; without a
            // pause the hook's try-lock could lose every round on a loaded machine.
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    int numDrawn = 0;

    // A draw that meets the held lock returns false and adds 0, so the number of draws varies from
    // run to run; at least one is required at the end.
    for (int i = 0; i < 20000; ++i)
        numDrawn += drawInto (image, "drawComboBox") ? 1 : 0;

    done = true;
    scriptingThread.join();

    // With the other thread joined nothing competes for the lock, so this draw has to succeed. The
    // script's rectangle covers just the corner pixel, so the red at (5, 5) comes from the hook's
    // own fill.
    ASSERT_TRUE (drawInto (image, "drawComboBox"));
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::red) << "only what the hook's own call recorded";
    EXPECT_GT (numDrawn, 0);
}

TEST_F (ScriptedLookAndFeelObject, GlobalFontSizeThatIsNoNumberGivesAFiniteFont)
{
    // Every widget's text takes this font: a NaN height turns into garbage integer sizes.
    for (auto* size : { "Math.sqrt(-1)", "1.0 / 0.0", "-1.0 / 0.0" })
    {
        // Each size is pasted in as script source, so the engine computes it: the root gives NaN
        // and a division by zero gives infinity. The compile must succeed, which means that an
        // unusable size is no script error.
        ASSERT_TRUE (compile (script, juce::String ("const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                                    "laf.setGlobalFont(\"Arial\", ") +
                                          size + ");\n")
                         .wasOk());
        ASSERT_NE (current(), nullptr);

        const auto height = current()->getGlobalFont().getHeight();
        // Any finite height will do; the test does not fix which one is used instead. The check
        // rejects NaN and both infinities.
        EXPECT_TRUE (std::isfinite (height)) << size;
    }
}
