#include "scripting/engine/TovelJavascriptEngine.h"

#include "core/controller/MainController.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/ApiClass.h"
#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/ScriptBuiltIns.h"
#include "scripting/engine/ScriptParser.h"
#include "scripting/engine/TovelSpecialData.h"
#include "scripting/processors/JavascriptProcessor.h"

#include <algorithm>
#include <new>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;
using juce::var;

namespace
{
thread_local TovelJavascriptEngine* engineRunningOnThisThread = nullptr;

/** Marks the engine as the one running on this thread for its scope (nested runs restore the
    outer one). */
struct RunningEngine
{
    explicit RunningEngine (TovelJavascriptEngine* e) noexcept : previous (engineRunningOnThisThread) { engineRunningOnThisThread = e; }
    ~RunningEngine() { engineRunningOnThisThread = previous; }

    TovelJavascriptEngine* const previous;

    JUCE_DECLARE_NON_COPYABLE (RunningEngine)
};

/** Starts the clock of a run from outside the script when the owner set a time-out, and puts
    the previous deadline back afterwards (a run nested in another keeps the outer one's). */
struct RunClock
{
    explicit RunClock (TovelJavascriptEngine& e)
        : engine (e), root (*e.getRootObject()), previous (root.deadline.load()), previousChecks (root.checksUntilClockRead), previousStride (root.clockReadStride), previousRead (root.lastClockRead), running (&e)
    {
        if (root.timeoutSeconds.load() > 0.0)
            engine.startTimeout();

        root.checksUntilClockRead = 0;
        root.clockReadStride = 1;
        root.lastClockRead = -1.0;
    }

    ~RunClock()
    {
        // A release store: the default order costs a locked instruction per run.
        root.deadline.store (previous, std::memory_order_release);
        root.checksUntilClockRead = previousChecks;
        root.clockReadStride = previousStride;
        root.lastClockRead = previousRead;
    }

    TovelJavascriptEngine& engine;
    RootObject& root;
    const double previous;
    const unsigned int previousChecks;
    const unsigned int previousStride;
    const double previousRead;
    const RunningEngine running;

    JUCE_DECLARE_NON_COPYABLE (RunClock)
};

/** Empties what a namespace keeps: an inline function's body may call the function itself (a
    counted reference back to it), and its values, constants and registers may hold function
    values whose bodies call it or objects that refer to the root; each pair would keep the other
    alive after the engine is gone. */
void releaseDeclarations (RootObject::JavascriptNamespace& ns)
{
    for (auto* f : ns.inlineFunctions)
    {
        f->body.reset();
        f->lastReturnValue = var();
        f->localProperties.clear();
        f->currentCall = nullptr;

        for (auto& v : f->defaultCallHolder->parameterValues)
            v = var();
    }

    ns.constObjects.clear();

    for (int i = 0; i < RootObject::RegisterTable::numSlots; ++i)
        ns.varRegister.getValue (i) = var();
}

/** Breaks the loops among the objects a dying engine leaves: those reachable from its
    declarations and root variables that nothing outside them holds any more. Counted references
    alone never free an object that refers to itself, and each such loop would keep what it holds
    (API objects, buffers, the values of other loops) until the process ends.

    It is conservative: an object some outside holder still counts (a var kept by the host, a
    component, another engine or the "Globals" object) keeps itself and everything reachable from
    it whole; only objects whose every reference comes from other such objects are emptied. It
    counts only the references it sees, so a reference it cannot see makes an object look held
    from outside, never the other way round. Only the kinds of object the engine makes for
    scripts are walked and emptied. Arrays are neither: the toolkit does not tell how many hold
    one, so the objects an array holds look held from outside, and a loop through an array stays.

    [thread that destroys the engine, under the lock every script of its controller runs under]
    Allocates; costs a walk over the objects it gathered. */
class ValueLoopBreaker
{
public:
    /** Neither is entered: the root is emptied by the engine itself, and the globals belong to
        every engine of the instrument. */
    ValueLoopBreaker (const juce::DynamicObject* rootObject, const juce::DynamicObject* globalsObject)
        : root (rootObject), globals (globalsObject)
    {
    }

    /** Gathers the value and every object reachable from it, holding each by a reference of its
        own, so that none goes away while the engine releases its declarations. */
    void gather (const var& start)
    {
        pending.add (&start);

        while (! pending.isEmpty())
        {
            const auto* v = pending.removeAndReturn (pending.size() - 1);
            auto* o = walkable (*v);

            if (o == nullptr || index.find (o) != index.end())
                continue;

            index.emplace (o, nodes.size());
            nodes.push_back ({ o });
            forEachChild (*o, [this] (const var& child) { pending.add (&child); });
        }
    }

    /** Once the engine has dropped its own references: empties every gathered object that only
        other gathered objects refer to, then lets all of them go. */
    void breakLoops()
    {
        for (auto& n : nodes)
            forEachChild (*n.object, [this] (const var& child) {
                if (auto* node = find (child))
                    ++node->internalReferences;
            });

        // One reference of each is this object's own.
        for (auto& n : nodes)
            if (! n.heldFromOutside && n.object->getReferenceCount() - 1 > n.internalReferences)
                markHeld (n);

        for (auto& n : nodes)
            if (! n.heldFromOutside)
                empty (*n.object);

        nodes.clear();
    }

private:
    struct Node
    {
        juce::DynamicObject::Ptr object;
        int internalReferences = 0;
        bool heldFromOutside = false;
    };

    /** The object behind a value when it is a kind the engine makes for scripts (and neither the
        root nor the globals), else null. */
    juce::DynamicObject* walkable (const var& v) const
    {
        auto* o = v.getDynamicObject();

        if (o == nullptr || o == root || o == globals)
            return nullptr;

        if (typeid (*o) == typeid (juce::DynamicObject) || dynamic_cast<RootObject::FunctionObject*> (o) != nullptr || dynamic_cast<RootObject::InlineFunction::Object*> (o) != nullptr)
            return o;

        return nullptr;
    }

    Node* find (const var& v)
    {
        const auto it = index.find (v.getDynamicObject());
        return it != index.end() ? &nodes[it->second] : nullptr;
    }

    void markHeld (Node& start)
    {
        start.heldFromOutside = true;
        std::vector<Node*> stack { &start };

        while (! stack.empty())
        {
            auto* n = stack.back();
            stack.pop_back();

            forEachChild (*n->object, [&stack, this] (const var& child) {
                if (auto* c = find (child); c != nullptr && ! c->heldFromOutside)
                {
                    c->heldFromOutside = true;
                    stack.push_back (c);
                }
            });
        }
    }

    /** The values an object holds by a counted reference that can be seen: its properties and,
        for the engine's function objects, what their calls keep. */
    template <typename Visit>
    static void forEachChild (juce::DynamicObject& o, Visit&& visit)
    {
        for (const auto& property : o.getProperties())
            visit (property.value);

        if (auto* f = dynamic_cast<RootObject::FunctionObject*> (&o))
        {
            visit (f->scopeValue);
        }
        else if (auto* inlineFunction = dynamic_cast<RootObject::InlineFunction::Object*> (&o))
        {
            visit (inlineFunction->lastReturnValue);

            for (const auto& local : inlineFunction->localProperties)
                visit (local.value);

            if (inlineFunction->defaultCallHolder != nullptr)
                for (const auto& p : inlineFunction->defaultCallHolder->parameterValues)
                    visit (p);
        }
    }

    static void empty (juce::DynamicObject& o)
    {
        if (auto* f = dynamic_cast<RootObject::FunctionObject*> (&o))
        {
            f->clear();
            f->scopeValue = var();
        }
        else if (auto* inlineFunction = dynamic_cast<RootObject::InlineFunction::Object*> (&o))
        {
            inlineFunction->clear();
            inlineFunction->reset();
            inlineFunction->lastReturnValue = var();
            inlineFunction->localProperties.clear();
        }
        else
        {
            o.clear();
        }
    }

    const juce::DynamicObject* const root;
    const juce::DynamicObject* const globals;
    std::vector<Node> nodes;
    std::unordered_map<const juce::DynamicObject*, size_t> index;
    juce::Array<const var*> pending;

    JUCE_DECLARE_NON_COPYABLE (ValueLoopBreaker)
};

/** The lock every script of the engine's controller runs under, held while a dying engine walks
    its values: objects stored in "Globals" (or anything else the controller's scripts share) are
    reachable by the other engines' threads. A script module is deleted and recompiled under it,
    so it is normally held already; otherwise it is only tried, since the thread that holds it
    may be waiting for this one (the values are then left as they are). Without a controller
    there is no lock and nothing shared this way. */
class TeardownScriptLock
{
public:
    explicit TeardownScriptLock (const MainController* mc)
    {
        if (mc == nullptr || LockHelpers::isLockedBySameThread (mc, LockHelpers::Type::ScriptLock))
            return;

        mutex = mc->getLockForType (LockHelpers::Type::ScriptLock);

        if (mutex == nullptr || ! mutex->tryEnter())
        {
            mutex = nullptr;
            safe = false;
        }
    }

    ~TeardownScriptLock()
    {
        if (mutex != nullptr)
            mutex->exit();
    }

    /** False when the lock could not be had. */
    bool isSafe() const noexcept { return safe; }

private:
    const LockHelpers::EngineMutex* mutex = nullptr;
    bool safe = true;

    JUCE_DECLARE_NON_COPYABLE (TeardownScriptLock)
};

/** Gathers the values a namespace keeps: its constants, registers and inline functions with
    what their calls keep. */
void gatherDeclaredValues (ValueLoopBreaker& loops, RootObject::JavascriptNamespace& ns)
{
    for (const auto& c : ns.constObjects)
        loops.gather (c.value);

    for (int i = 0; i < RootObject::RegisterTable::numSlots; ++i)
        loops.gather (ns.varRegister.getValue (i));

    for (auto* f : ns.inlineFunctions)
        loops.gather (var (f));
}

juce::String getLocationText (const CodeLocation& location)
{
    const auto position = location.getLineAndColumn();
    RootObject::Error e;
    e.lineNumber = position.line;
    e.columnNumber = position.column;
    e.externalLocation = location.externalFile;
    return e.getLocationText();
}
} // namespace

//==============================================================================
TovelJavascriptEngine::TovelJavascriptEngine (JavascriptProcessor* owner) : root (new RootObject (owner)) {}

TovelJavascriptEngine::~TovelJavascriptEngine()
{
    masterReference.clear();

    // The declarations go first: nodes and callbacks hold values that may refer back to the root.
    auto& data = root->getSpecialData();
    data.clearDebugInformation();

    // What the script made is gathered before the declarations let it go, so that the objects
    // left referring to one another can be emptied afterwards. Where the lock the other scripts
    // run under cannot be had, they are left as they are.
    const TeardownScriptLock lock (data.processor != nullptr ? data.processor->getScriptMainController() : nullptr);
    std::optional<ValueLoopBreaker> loops;

    if (lock.isSafe())
    {
        loops.emplace (root.get(), data.globals.get());
        gatherDeclaredValues (*loops, data);

        for (auto* ns : data.namespaces)
            gatherDeclaredValues (*loops, *ns);

        for (auto* c : data.callbacks)
        {
            for (const auto& v : c->parameterValues)
                loops->gather (v);

            for (const auto& local : c->localProperties)
                loops->gather (local.value);
        }

        for (const auto& property : root->getProperties())
            loops->gather (property.value);
    }

    data.callbacks.clear();

    releaseDeclarations (data);

    for (auto* ns : data.namespaces)
        releaseDeclarations (*ns);

    data.namespaces.clear();
    data.inlineFunctions.clear();
    data.apiClasses.clear();
    data.apiIds.clear();
    root->clear();

    if (loops)
        loops->breakLoops();
}

void TovelJavascriptEngine::execute (const juce::String& code, bool scanDeclarations)
{
    const RunningEngine running (this);
    root->execute (code, scanDeclarations);
}

var TovelJavascriptEngine::evaluate (const juce::String& code)
{
    const RunningEngine running (this);
    return root->evaluate (code);
}

TovelJavascriptEngine* TovelJavascriptEngine::getRunningEngine() noexcept
{
    return engineRunningOnThisThread;
}

void TovelJavascriptEngine::registerNativeObject (const juce::Identifier& name, const var& object)
{
    root->setProperty (name, object);
}

void TovelJavascriptEngine::registerApiClass (ApiClass* apiClass)
{
    jassert (apiClass != nullptr);

    if (apiClass == nullptr)
        return;

    auto& data = root->getSpecialData();
    data.apiClasses.add (apiClass);
    data.apiIds.add (apiClass->getObjectName());
}

void TovelJavascriptEngine::addBreakpointListener (Breakpoint::Listener* listener)
{
    breakpointListeners.addIfNotAlreadyThere (listener);
}

void TovelJavascriptEngine::removeBreakpointListener (Breakpoint::Listener* listener)
{
    breakpointListeners.removeAllInstancesOf (listener);
}

//==============================================================================
var TovelJavascriptEngine::runCallback (int callbackIndex, juce::Result* result)
{
    // Only a failed result is set back: making an ok one and moving it in cost as much as a
    // short callback's statement.
    if (result != nullptr && result->failed())
        *result = juce::Result::ok();

    auto* c = root->getSpecialData().callbacks.getObjectPointer (callbackIndex);

    if (c == nullptr || ! c->isCallbackDefined || c->statements == nullptr)
        return {};

    const RunClock clock (*this);

    // While the callback runs, a definition of it (run by exec) keeps the running body.
    struct Running
    {
        explicit Running (RootObject::Callback& cb) noexcept : callback (cb) { ++callback.numRunning; }

        ~Running()
        {
            if (--callback.numRunning == 0)
                callback.replacedStatements.clear();
        }

        RootObject::Callback& callback;
    } running (*c);

    // One run in every few is timed for the callback's debug face: two clock reads cost as much
    // as a short callback body.
    const auto timed = (++c->numRuns % RootObject::Callback::timedRunInterval) == 1;
    const auto start = timed ? juce::Time::getMillisecondCounterHiRes() : 0.0;
    var returnValue = var::undefined();

    try
    {
        root->callStack.clearQuick();

        const RootObject::EvaluationScope scope (nullptr, root.get(), root.get());
        c->statements->perform (scope, &returnValue);

        if (timed)
            c->lastRunMilliseconds = juce::Time::getMillisecondCounterHiRes() - start;

        return returnValue;
    }
    catch (const juce::String& error)
    {
        if (result != nullptr)
            *result = juce::Result::fail (error);
    }
    catch (RootObject::Error& error)
    {
        if (root->callStackEnabled)
            root->callStack.add ({ c->callbackName, error.unwindLocation });

        if (result != nullptr)
            *result = juce::Result::fail (getProcessorErrorText (*root, error, c->callbackName));
    }
    catch (Breakpoint& breakpoint)
    {
        if (breakpoint.localScope == nullptr)
            breakpoint.localScope = createLocalScope (c->parameters, c->parameterValues, c->numArgs, c->localProperties);

        const auto text = handleBreakpoint (breakpoint, c->callbackName);

        if (result != nullptr)
            *result = juce::Result::fail (text);
    }
    catch (const std::bad_alloc&)
    {
        // Statements locate it themselves: this one came from outside them, so it is located
        // at the body.
        auto error = RootObject::Error::fromLocation (c->statements->location, RootObject::Error::outOfMemoryMessage);

        if (result != nullptr)
            *result = juce::Result::fail (getProcessorErrorText (*root, error, c->callbackName));
    }

    return {};
}

void TovelJavascriptEngine::setCallbackParameter (int callbackIndex, int parameterIndex, const var& value) noexcept
{
    if (auto* c = root->getSpecialData().callbacks.getObjectPointer (callbackIndex))
        if (juce::isPositiveAndBelow (parameterIndex, RootObject::Callback::maxParameters))
            c->parameterValues[parameterIndex] = value;
}

var TovelJavascriptEngine::executeInlineFunction (const var& inlineFunction, const var* args, int numArgs, juce::Result* result, int expectedNumArgs)
{
    auto fail = [result] (const juce::String& text) {
        if (result != nullptr)
            *result = juce::Result::fail (text);

        return var();
    };

    auto* f = dynamic_cast<RootObject::InlineFunction::Object*> (inlineFunction.getObject());

    if (f == nullptr)
        return fail ("No valid function");

    if (expectedNumArgs != -1 && expectedNumArgs != f->getNumParameters())
        return fail ("Argument amount mismatch.");

    if (result != nullptr)
        *result = juce::Result::ok();

    const RunClock clock (*this);

    try
    {
        root->callStack.clearQuick();

        const RootObject::EvaluationScope scope (nullptr, root.get(), root.get());
        return callInlineFunction (*f, scope, args, numArgs);
    }
    catch (const juce::String& error)
    {
        return fail (error);
    }
    catch (RootObject::Error& error)
    {
        if (root->callStackEnabled)
            root->callStack.add ({ f->name, error.unwindLocation });

        f->reset();
        return fail (getProcessorErrorText (*root, error, f->name));
    }
    catch (Breakpoint& breakpoint)
    {
        // The call has unwound, so the breakpoint carries the scope the function had.
        f->reset();
        return fail (handleBreakpoint (breakpoint, f->name));
    }
    catch (const std::bad_alloc&)
    {
        f->reset();
        return fail (RootObject::Error::outOfMemoryMessage);
    }
}

var TovelJavascriptEngine::callExternalFunctionRaw (const var& function, const var::NativeFunctionArgs& args)
{
    const RunClock clock (*this);
    const RootObject::EvaluationScope scope (nullptr, root.get(), root.get());

    // Held for the call: the value may lie in a variable that the function itself reassigns.
    const juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> held (function.getObject());
    auto* o = held.get();

    if (auto* f = dynamic_cast<RootObject::FunctionObject*> (o))
        return f->invoke (scope, args.thisObject, args.arguments, args.numArguments);

    if (auto* f = dynamic_cast<RootObject::InlineFunction::Object*> (o))
        return callInlineFunction (*f, scope, args.arguments, args.numArguments);

    return {};
}

var TovelJavascriptEngine::callScriptFunction (const var& function, const var::NativeFunctionArgs& args, juce::Result* result)
{
    if (result != nullptr)
        *result = juce::Result::ok();

    // Every call from outside runs under a deadline of its own, not what is left of the last
    // compilation's.
    const RunClock clock (*this);

    try
    {
        if (auto* f = dynamic_cast<FunctionObject*> (function.getObject()))
            return f->invoke (args);

        return callExternalFunctionRaw (function, args);
    }
    catch (const juce::String& error)
    {
        if (result != nullptr)
            *result = juce::Result::fail (error);
    }
    catch (const RootObject::Error& error)
    {
        if (result != nullptr)
            *result = juce::Result::fail (error.getLocationText() + ": " + error.errorMessage);
    }
    catch (const Breakpoint& breakpoint)
    {
        if (result != nullptr)
            *result = juce::Result::fail ("Breakpoint " + juce::String (breakpoint.index + 1) + " was hit");
    }
    catch (const std::bad_alloc&)
    {
        // A native function body's, outside any statement.
        if (result != nullptr)
            *result = juce::Result::fail (RootObject::Error::outOfMemoryMessage);
    }

    return {};
}

//==============================================================================
juce::String getProcessorErrorText (const RootObject& r, RootObject::Error& error, const juce::Identifier& functionName)
{
    if (r.callStackEnabled)
    {
        auto text = error.errorMessage + " \n";
        bool hasOutermostEntry = false;

        for (const auto& entry : r.callStack)
        {
            auto location = entry.location;

            if (auto* c = r.getSpecialData().getCallback (entry.functionName))
            {
                location.externalFile = c->getDisplayName();
                hasOutermostEntry = true;
            }

            hasOutermostEntry = hasOutermostEntry || entry.functionName == functionName;
            text << ":\t\t\t" << entry.functionName.toString() << "() - " << getLocationText (location) << "\n";
        }

        // Code run straight from a callback's body (onInit's top level, by the compile entry)
        // has no entry of its own: the code that ran is the outermost one.
        if (! hasOutermostEntry && functionName.isValid())
            text << ":\t\t\t" << functionName.toString() << "() - "
                 << (r.callStack.isEmpty() ? error.getLocationText() : getLocationText (error.unwindLocation)) << "\n";

        return text;
    }

    juce::String prefix;

    if (functionName.isValid() && functionName != juce::Identifier ("onInit") && error.externalLocation.isEmpty())
    {
        if (auto* c = r.getSpecialData().getCallback (functionName))
        {
            error.externalLocation = c->getDisplayName();
            prefix = error.externalLocation + " - ";
        }
    }

    return prefix + error.getLocationText() + ": " + error.errorMessage + " ";
}

juce::String TovelJavascriptEngine::handleBreakpoint (Breakpoint& breakpoint, const juce::Identifier& functionName)
{
    static const juce::Identifier thisId ("this");

    if (auto scope = breakpoint.localScope)
    {
        breakpoint.localScope = nullptr;

        for (const auto& nv : scope->getProperties())
            if (nv.name != thisId)
                root->setProperty (nv.name, nv.value);
    }

    for (int i = breakpointListeners.size(); --i >= 0;)
    {
        if (auto* l = breakpointListeners.getReference (i).get())
            l->breakpointWasHit (breakpoint.index);
        else
            breakpointListeners.remove (i);
    }

    rebuildDebugInformation();

    RootObject::Error e;
    e.lineNumber = breakpoint.lineNumber;
    e.columnNumber = breakpoint.colNumber;
    e.charIndex = breakpoint.charIndex;
    e.externalLocation = breakpoint.externalLocation;
    e.errorMessage = "Breakpoint " + juce::String (breakpoint.index + 1) + " was hit";
    return getProcessorErrorText (*root, e, functionName);
}

//==============================================================================
DebugableObjectBase* isCallableScriptObject (const var& value)
{
    auto* o = value.getObject();

    if (auto* f = dynamic_cast<TovelJavascriptEngine::FunctionObject*> (o))
        return f;

    if (auto* f = dynamic_cast<TovelJavascriptEngine::RootObject::FunctionObject*> (o))
        return f;

    return dynamic_cast<TovelJavascriptEngine::RootObject::InlineFunction::Object*> (o);
}

void TovelJavascriptEngine::setTimeout (double seconds) noexcept
{
    root->timeoutSeconds = juce::jmax (0.0, seconds);
}

void TovelJavascriptEngine::startTimeout() noexcept
{
    root->deadline.store (juce::Time::getMillisecondCounterHiRes() + root->timeoutSeconds.load (std::memory_order_relaxed) * 1000.0, std::memory_order_release);
}

void TovelJavascriptEngine::extendTimeout (double milliseconds) noexcept
{
    auto current = root->deadline.load();

    // A call that never started its clock keeps running without one.
    while (current > 0.0 && ! root->deadline.compare_exchange_weak (current, current + milliseconds))
    {
    }
}

void TovelJavascriptEngine::setStepBudget (juce::int64 steps) noexcept
{
    root->stepsLeft = steps > 0 ? steps : -1;
}

//==============================================================================
TovelJavascriptEngine::RootObject::RootObject (JavascriptProcessor* owner)
    : tovelSpecialData (new TovelSpecialData (this, owner))
{
    registerBuiltIns (*this);
}

TovelJavascriptEngine::RootObject::~RootObject() = default;

void TovelJavascriptEngine::RootObject::execute (const juce::String& code, bool scanDeclarations)
{
    try
    {
        ScriptParser parser (code);
        parser.setup (tovelSpecialData.get(), scanDeclarations ? code : juce::String());
        const auto block = parser.parseScript();

        const EvaluationScope scope (nullptr, this, this);
        var result;
        block->perform (scope, &result);
    }
    catch (const std::bad_alloc&)
    {
        // Statements locate it themselves; this is the parse, or a text too large to read.
        throw Error::fromLocation (CodeLocation (code), Error::outOfMemoryMessage);
    }
}

var TovelJavascriptEngine::RootObject::evaluate (const juce::String& code)
{
    try
    {
        ScriptParser parser (code);
        parser.setup (tovelSpecialData.get(), code);
        const auto expression = parser.parseWholeExpression();

        const EvaluationScope scope (nullptr, this, this);
        return expression->getResult (scope);
    }
    catch (const std::bad_alloc&)
    {
        throw Error::fromLocation (CodeLocation (code), Error::outOfMemoryMessage);
    }
}

void TovelJavascriptEngine::RootObject::checkTimeOutFully (const CodeLocation& where) const
{
    if (stepsLeft >= 0 && --stepsLeft < 0)
    {
        // Used up for good: every later check raises the error too.
        stepsLeft = 0;
        throw Error::fromLocation (where, "Execution timed-out");
    }

    if (checksUntilClockRead > 0)
    {
        --checksUntilClockRead;
        return;
    }

    const auto limit = deadline.load (std::memory_order_relaxed);

    if (limit <= 0.0)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();

    // The first read of a run skips one check; later ones grow sparser only while the checks
    // between reads were quick, and go back to every check after a long stretch.
    if (lastClockRead < 0.0)
        clockReadStride = 2;
    else if (now - lastClockRead < quickStretchMilliseconds)
        clockReadStride = std::min (clockReadStride * 2, clockReadInterval);
    else
        clockReadStride = 1;

    lastClockRead = now;
    checksUntilClockRead = clockReadStride - 1;

    if (now > limit)
        throw Error::fromLocation (where, "Execution timed-out");
}

//==============================================================================
TovelJavascriptEngine::RootObject::Error TovelJavascriptEngine::RootObject::Error::fromLocation (const CodeLocation& location, const juce::String& message)
{
    const auto position = location.getLineAndColumn();

    Error e;
    e.charIndex = position.charIndex;
    e.lineNumber = position.line;
    e.columnNumber = position.column;
    e.errorMessage = message;
    e.externalLocation = location.externalFile;
    e.unwindLocation = location;
    return e;
}

juce::String TovelJavascriptEngine::RootObject::Error::getLocationText() const
{
    if (externalLocation.isEmpty() || externalLocation.contains ("()"))
        return "Line " + juce::String (lineNumber) + ", column " + juce::String (columnNumber);

    return externalLocation + " (" + juce::String (lineNumber) + ")";
}

} // namespace tovel
