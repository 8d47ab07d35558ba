#include "scripting/api/ScriptedLookAndFeel.h"

#include "core/controller/MainController.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/GraphicsObject.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "scripting/processors/JavascriptProcessor.h"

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

ScriptedLookAndFeel::ScriptedLookAndFeel (Processor* p) : ConstScriptingObject (p, 0), functions (new juce::DynamicObject())
{
    graphics = new GraphicsObject (p, this);

    addMethod2 ("registerFunction", wrap<&ScriptedLookAndFeel::registerFunction>);
    addMethod2 ("setGlobalFont", wrap<&ScriptedLookAndFeel::setGlobalFont>);
}

ScriptedLookAndFeel::~ScriptedLookAndFeel()
{
    const juce::ScopedLock sl (dataLock);
    functions = juce::var();
    graphics = nullptr;
}

void ScriptedLookAndFeel::registerFunction (const juce::var& name, const juce::var& function)
{
    if (isCallableScriptObject (function) == nullptr)
        return;

    const juce::Identifier id (name.toString());

    if (! id.isValid())
        return;

    const juce::ScopedLock sl (dataLock);

    if (auto* table = functions.getDynamicObject())
        table->setProperty (id, function);
}

void ScriptedLookAndFeel::setGlobalFont (const juce::String& fontName, float fontSize)
{
    auto* p = getProcessor();

    if (p == nullptr)
        return;

    const auto f = p->getMainController()->getFontFromString (fontName, fontSize);

    const juce::ScopedLock sl (dataLock);
    font = f;
}

juce::Font ScriptedLookAndFeel::getGlobalFont() const
{
    const juce::ScopedLock sl (dataLock);
    return font;
}

juce::var ScriptedLookAndFeel::getFunction (const juce::Identifier& name) const
{
    const juce::ScopedLock sl (dataLock);

    if (auto* table = functions.getDynamicObject())
        return table->getProperty (name);

    return {};
}

bool ScriptedLookAndFeel::isFunctionRegistered (const juce::Identifier& name) const
{
    return isCallableScriptObject (getFunction (name)) != nullptr;
}

GraphicsObject* ScriptedLookAndFeel::getGraphics() const noexcept
{
    return graphics.get();
}

juce::var ScriptedLookAndFeel::callInEngine (const juce::var& f, const juce::var* args, int numArgs, bool& ran)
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

    if (engine == nullptr)
        return {};

    ran = true;

    const juce::var thisObject (this);
    const juce::var::NativeFunctionArgs callArgs (thisObject, args, numArgs);
    const double previousTimeout = engine->getRootObject()->timeoutSeconds.load();
    engine->setTimeout (drawTimeout);

    juce::var result;

    try
    {
        result = engine->callExternalFunctionRaw (f, callArgs);
    }
    catch (...)
    {
        // A failing draw function keeps what it drew so far; its errors are not reported.
        result = juce::var();
    }

    engine->setTimeout (previousTimeout);
    return result;
}

bool ScriptedLookAndFeel::callDrawFunction (juce::Graphics& g, const juce::Identifier& name, const juce::var& description)
{
    const auto f = getFunction (name);

    if (isCallableScriptObject (f) == nullptr || graphics == nullptr)
        return false;

    auto& handler = graphics->getDrawHandler();
    handler.clearRecording();

    const juce::var args[2] = { juce::var (graphics.get()), description };
    bool ran = false;
    callInEngine (f, args, 2, ran);

    if (! ran)
        return false;

    handler.flush();

    DrawActions::Handler::Iterator it (&handler);

    while (auto* action = it.getNextAction())
        action->perform (g);

    return true;
}

juce::var ScriptedLookAndFeel::callWithResult (const juce::Identifier& name, const juce::var& argument)
{
    const auto f = getFunction (name);

    if (isCallableScriptObject (f) == nullptr)
        return {};

    bool ran = false;
    return callInEngine (f, &argument, 1, ran);
}

} // namespace ScriptingObjects

} // namespace tovel
