#include "scripting/api/ScriptedLookAndFeel.h"

#include "core/controller/MainController.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/GraphicsObject.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "scripting/processors/JavascriptProcessor.h"

#include <cmath>

namespace tovel
{

juce::var ApiHelpers::rectangleToVar (juce::Rectangle<float> area)
{
    juce::Array<juce::var> a;
    a.add (static_cast<double> (area.getX()));
    a.add (static_cast<double> (area.getY()));
    a.add (static_cast<double> (area.getWidth()));
    a.add (static_cast<double> (area.getHeight()));
    return juce::var (a);
}

namespace ScriptingObjects
{

ScriptedLookAndFeel::ScriptedLookAndFeel (Processor* p) : ConstScriptingObject (p, 0)
{
    graphics = new GraphicsObject (p, this);

    addMethod2 ("registerFunction", wrap<&ScriptedLookAndFeel::registerFunction>);
    addMethod2 ("setGlobalFont", wrap<&ScriptedLookAndFeel::setGlobalFont>);
}

ScriptedLookAndFeel::~ScriptedLookAndFeel()
{
    const juce::ScopedLock sl (dataLock);
    functions.clear();
    graphics = nullptr;
}

void ScriptedLookAndFeel::registerFunction (const juce::var& name, const juce::var& function)
{
    if (isCallableScriptObject (function) == nullptr)
        return;

    const juce::Identifier id (name.toString());

    if (! id.isValid())
        return;

    // Called from native code outside a script run, the creator's engine stands in.
    auto* engine = TovelJavascriptEngine::getRunningEngine();

    if (engine == nullptr)
        if (auto* jp = dynamic_cast<JavascriptProcessor*> (getProcessor()))
            engine = jp->getScriptEngine();

    Registration r { id, function, engine };
    const juce::ScopedLock sl (dataLock);

    for (auto& existing : functions)
    {
        if (existing.name == id)
        {
            std::swap (existing, r);
            return;
        }
    }

    functions.add (std::move (r));
}

void ScriptedLookAndFeel::setGlobalFont (const juce::String& fontName, float fontSize)
{
    auto* p = getProcessor();

    if (p == nullptr)
        return;

    // Every widget's text takes this font: a NaN height would reach their integer sizes. The
    // toolkit keeps any other height within its own limits.
    const auto f = p->getMainController()->getFontFromString (fontName, std::isnan (fontSize) ? 0.0f : fontSize);

    const juce::ScopedLock sl (dataLock);
    font = f;
}

juce::Font ScriptedLookAndFeel::getGlobalFont() const
{
    const juce::ScopedLock sl (dataLock);
    return font;
}

ScriptedLookAndFeel::Registration ScriptedLookAndFeel::getRegistration (const juce::Identifier& name) const
{
    const juce::ScopedLock sl (dataLock);

    for (const auto& r : functions)
        if (r.name == name)
            return r;

    return {};
}

bool ScriptedLookAndFeel::isFunctionRegistered (const juce::Identifier& name) const
{
    // The registering engine is not asked here: it is replaced under the script lock, which
    // this [any thread] query does not take.
    return isCallableScriptObject (getRegistration (name).function) != nullptr;
}

GraphicsObject* ScriptedLookAndFeel::getGraphics() const noexcept
{
    return graphics.get();
}

juce::var ScriptedLookAndFeel::callInEngine (const Registration& r, const juce::var* args, int numArgs, bool& ran, DrawActions::Handler* recording)
{
    ran = false;
    auto* p = getProcessor();

    if (p == nullptr)
        return {};

    // Never wait here: the scripting thread may hold the lock for a long compile, and the
    // message thread must keep painting. A busy lock draws the engine's own look this time.
    const auto* scriptLock = p->getMainController()->getLockForType (LockHelpers::Type::ScriptLock);

    if (scriptLock == nullptr || ! scriptLock->tryEnter())
        return {};

    struct ScopedExit
    {
        ~ScopedExit() { m->exit(); }
        const LockHelpers::EngineMutex* m;
    } exitLock { scriptLock };

    // The engine is replaced only under the script lock: what is read here stays for the call.
    auto* jp = dynamic_cast<JavascriptProcessor*> (getProcessor());
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    // The registering engine is replaced or deleted only under the script lock too.
    if (engine == nullptr || r.engine.get() == nullptr)
        return {};

    ran = true;

    // A script may keep the graphics object and draw with it later, on the thread that runs the
    // script: the recording is only touched under the script lock.
    if (recording != nullptr)
        recording->clearRecording();

    const juce::var thisObject (this);
    const juce::var::NativeFunctionArgs callArgs (thisObject, args, numArgs);
    const double previousTimeout = engine->getRootObject()->timeoutSeconds.load();
    engine->setTimeout (drawTimeout);

    juce::var result;

    try
    {
        result = engine->callExternalFunctionRaw (r.function, callArgs);
    }
    catch (...)
    {
        // A failing draw function keeps what it drew so far; its errors are not reported.
        result = juce::var();
    }

    engine->setTimeout (previousTimeout);

    if (recording != nullptr)
        recording->flush();

    return result;
}

bool ScriptedLookAndFeel::callDrawFunction (juce::Graphics& g, const juce::Identifier& name, const juce::var& description)
{
    const auto r = getRegistration (name);

    if (isCallableScriptObject (r.function) == nullptr || graphics == nullptr)
        return false;

    auto& handler = graphics->getDrawHandler();

    const juce::var args[2] = { juce::var (graphics.get()), description };
    bool ran = false;
    callInEngine (r, args, 2, ran, &handler);

    if (! ran)
        return false;

    // The published list is a copy only this thread's draw calls replace.
    DrawActions::Handler::Iterator it (&handler);

    while (auto* action = it.getNextAction())
        action->perform (g);

    return true;
}

juce::var ScriptedLookAndFeel::callWithResult (const juce::Identifier& name, const juce::var& argument)
{
    const auto r = getRegistration (name);

    if (isCallableScriptObject (r.function) == nullptr)
        return {};

    bool ran = false;
    return callInEngine (r, &argument, 1, ran);
}

} // namespace ScriptingObjects

} // namespace tovel
