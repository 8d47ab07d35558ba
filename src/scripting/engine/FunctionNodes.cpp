#include "scripting/engine/FunctionNodes.h"

#include "scripting/engine/ScriptParser.h"
#include "scripting/engine/ScriptValues.h"

#include <algorithm>
#include <new>
#include <typeinfo>

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;
using StatementResult = RootObject::StatementResult;
using juce::var;

namespace
{
/** Counts the script and inline function calls running inside one another on this thread; a
    call deeper than the engine's capacity, or one that would come too near the end of the
    thread's stack, is a located error. Each call also checks the deadline, so a recursion that
    never ends times out like a loop. */
struct CallDepth
{
    CallDepth (const RootObject::EvaluationScope& s, const CodeLocation& where)
    {
        s.root->checkTimeOut (where);
        s.checkStack (where);

        if (depth >= EngineCapacities::maxScriptCallDepth)
            throw RootObject::Error::fromLocation (where, "Function calls are nested deeper than " + juce::String (EngineCapacities::maxScriptCallDepth));

        ++depth;
    }

    ~CallDepth() { --depth; }

    static thread_local int depth;

    JUCE_DECLARE_NON_COPYABLE (CallDepth)
};

thread_local int CallDepth::depth = 0;

/** One call of an inline function: makes the call the function's current one and counts it as
    running. When an error or a breakpoint leaves the body, it puts back the call that was
    current before: the node made current may belong to a tree that dies with the error (a text
    run by exec), and a function value made in the body would read its parameters from freed
    memory at its next call. When the outermost call ends, bodies replaced meanwhile go. */
struct CurrentCall
{
    CurrentCall (RootObject::InlineFunction::Object& f, RootObject::InlineFunction::FunctionCall* call) noexcept
        : function (f), previous (f.currentCall)
    {
        function.currentCall = call;
        ++function.numRunning;
    }

    ~CurrentCall()
    {
        if (! finished)
            function.currentCall = previous;

        if (--function.numRunning == 0)
            function.replacedBodies.clear();
    }

    RootObject::InlineFunction::Object& function;
    RootObject::InlineFunction::FunctionCall* const previous;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (CurrentCall)
};

const juce::Identifier prototypeId ("prototype");
const juce::Identifier thisId ("this");
const CodeLocation nowhere;
const var functionUndefinedValue = var::undefined();

/** The object's class is exactly T: a comparison of the class's type information, where a
    dynamic_cast to these classes (each has two bases) walks the class tree. */
template <typename T>
forcedinline bool isExactly (const juce::ReferenceCountedObject* o) noexcept
{
    return o != nullptr && typeid (*o) == typeid (T);
}

template <typename T>
T* castTo (juce::ReferenceCountedObject* o) noexcept
{
    return isExactly<T> (o) ? static_cast<T*> (o) : dynamic_cast<T*> (o);
}

/** The values of a call's arguments, made only as far as the call has arguments: an array of
    the most a call may take made and destroyed all of them on every call. */
template <int capacity>
class ArgumentValues
{
public:
    ArgumentValues() noexcept = default;

    ~ArgumentValues()
    {
        for (int i = numValues; --i >= 0;)
            data()[i].~var();
    }

    void add (var&& v) noexcept
    {
        jassert (numValues < capacity);
        new (storage + sizeof (var) * (size_t) numValues) var (std::move (v));
        ++numValues;
    }

    var* data() noexcept { return std::launder (reinterpret_cast<var*> (storage)); }
    int size() const noexcept { return numValues; }

private:
    alignas (var) unsigned char storage[sizeof (var) * (size_t) capacity];
    int numValues = 0;

    JUCE_DECLARE_NON_COPYABLE (ArgumentValues)
};

/** The slots of a call that runs in a frame. A slot of a number kind is made by writing its
    kind and value where the toolkit's layout is known, and is left without a destructor call
    (a number holds nothing to release); any other slot is a var made and destroyed as usual. */
class FrameSlots
{
public:
    static constexpr int capacity = RootObject::FunctionObject::maxFrameSlots;

    explicit FrameSlots (int numSlots) noexcept : size (numSlots) { jassert (numSlots <= capacity); }

    ~FrameSlots()
    {
        const auto& kinds = ScriptValues::InPlaceKinds::get();

        for (int i = 0; i < numMade; ++i)
        {
            auto& v = data()[i];
            const auto* kind = ScriptValues::InPlaceKinds::kindOf (v);

            if (! kinds.available || (kind != kinds.intKind && kind != kinds.int64Kind && kind != kinds.doubleKind && kind != kinds.boolKind))
                v.~var();
        }
    }

    /** Makes the next slot an int 0, ready for a number to be set in place. */
    var& addNumber() noexcept
    {
        auto* slot = next();
        const auto& kinds = ScriptValues::InPlaceKinds::get();

        if (kinds.available)
            ScriptValues::InPlaceKinds::write (*slot, kinds.intKind, 0);
        else
            new (slot) var (0);

        return *slot;
    }

    var& add (const var& v) noexcept { return *new (next()) var (v); }
    var& add (var&& v) noexcept { return *new (next()) var (std::move (v)); }

    var* data() noexcept { return std::launder (reinterpret_cast<var*> (storage)); }

private:
    var* next() noexcept
    {
        jassert (numMade < size);
        return reinterpret_cast<var*> (storage + sizeof (var) * (size_t) numMade++);
    }

    alignas (var) unsigned char storage[sizeof (var) * (size_t) capacity];
    int size;
    int numMade = 0;

    JUCE_DECLARE_NON_COPYABLE (FrameSlots)
};

/** In call-stack mode, an error leaving a call records the function with the place inside it
    where the error went through, and from then on points at this call. */
void recordCall (const RootObject::EvaluationScope& s, RootObject::Error& e, const juce::Identifier& function, const CodeLocation& callSite)
{
    if (s.root->callStackEnabled)
    {
        s.root->callStack.add ({ function, e.unwindLocation });
        e.unwindLocation = callSite;
    }
}

/** A breakpoint leaving an inline function takes the function's parameters and locals along,
    unless a call further in already gave it a scope. */
void attachScope (TovelJavascriptEngine::Breakpoint& b, const RootObject::InlineFunction::Object& f, const juce::Array<var>& values)
{
    if (b.localScope == nullptr)
        b.localScope = createLocalScope (f.parameters.begin(), values.begin(), juce::jmin (f.parameters.size(), values.size()), f.localProperties);
}

/** The name a call stack shows for the callee of a call node. */
juce::Identifier getCalleeName (const RootObject::Expression& callee)
{
    if (auto* dot = dynamic_cast<const RootObject::DotOperator*> (&callee))
        return dot->child;

    if (auto* name = dynamic_cast<const RootObject::UnqualifiedName*> (&callee))
        return name->name;

    return "function";
}

/** The object's own property of that name (native functions included), or null. */
const var* findOwnProperty (juce::DynamicObject& o, const juce::Identifier& name)
{
    return o.getProperties().getVarPointer (name);
}

// Made at load time: a function-local static would allocate on the first call, which may be on
// the audio thread.
const juce::Identifier stringId ("String"), arrayId ("Array"), objectId ("Object");
const var noValue;

/** The class object ("String", "Array", "Object") registered on the root, or null. */
juce::DynamicObject* getClassObject (const RootObject::EvaluationScope& s, const char* name)
{
    const auto& id = name[0] == 'S' ? stringId : (name[0] == 'A' ? arrayId : objectId);
    return s.root->getProperty (id).getDynamicObject();
}
} // namespace

//==============================================================================
RootObject::InlineFunction::Object::Object (const juce::Identifier& functionName, const juce::Array<juce::Identifier>& parameterNames, const DeclarationLocation& declaredAt)
    : name (functionName), parameters (parameterNames), location (declaredAt)
{
    juce::StringArray names;

    for (const auto& p : parameters)
        names.add (p.toString());

    signature = name.toString() + "(" + names.joinIntoString (", ") + ")";

    CodeLocation nowhere;
    defaultCallHolder = std::make_unique<FunctionCall> (nowhere, *this, false);
}

RootObject::InlineFunction::Object::~Object() = default;

void RootObject::InlineFunction::Object::reset() const
{
    for (auto& v : defaultCallHolder->parameterValues)
        v = var::undefined();

    for (int i = 0; i < localProperties.size(); ++i)
        *localProperties.getVarPointerAt (i) = var();

    currentCall = nullptr;
}

RootObject::InlineFunction::FunctionCall::FunctionCall (const CodeLocation& l, Object& f, bool holdReference)
    : Expression (l), function (&f), functionReference (holdReference ? &f : nullptr)
{
    for (int i = 0; i < f.getNumParameters(); ++i)
        parameterValues.add (var::undefined());
}

var RootObject::InlineFunction::FunctionCall::getResult (const EvaluationScope& s) const
{
    const CallDepth depth (s, location);
    auto& f = *function;
    CurrentCall current (f, const_cast<FunctionCall*> (this));

    // Arguments beyond the parameters are evaluated for what they do, and dropped.
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        auto value = arguments[i]->getResult (s);

        if ((int) i < parameterValues.size())
            parameterValues.getReference ((int) i) = std::move (value);
    }

    auto r = StatementResult::Normal;

    try
    {
        if (f.body != nullptr)
            r = f.body->perform (s, &returnValue);
    }
    catch (Error& e)
    {
        recordCall (s, e, f.name, location);
        throw;
    }
    catch (TovelJavascriptEngine::Breakpoint& b)
    {
        attachScope (b, f, parameterValues);
        throw;
    }

    current.finished = true;
    f.reset();
    f.lastReturnValue = returnValue;

    for (auto& v : parameterValues)
        v = var();

    return r == StatementResult::Return ? returnValue : var::undefined();
}

var RootObject::InlineFunction::ParameterReference::getResult (const EvaluationScope&) const
{
    if (auto* call = function != nullptr ? function->currentCall : nullptr)
        return juce::isPositiveAndBelow (index, call->parameterValues.size()) ? call->parameterValues.getReference (index) : var();

    return {};
}

const var* RootObject::InlineFunction::ParameterReference::getValuePointer (const EvaluationScope&) const
{
    if (auto* call = function != nullptr ? function->currentCall : nullptr)
        if (juce::isPositiveAndBelow (index, call->parameterValues.size()))
            return &call->parameterValues.getReference (index);

    return &noValue;
}

bool RootObject::InlineFunction::ParameterReference::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    return readStored (*ParameterReference::getValuePointer (s), number, other);
}

var callInlineFunction (RootObject::InlineFunction::Object& f, const RootObject::EvaluationScope& s, const var* args, int numArgs)
{
    auto& holder = *f.defaultCallHolder;
    const CallDepth depth (s, holder.location);
    CurrentCall current (f, &holder);

    // Never past the parameter slots, whatever the caller passes.
    const auto numValues = juce::jmin (numArgs, holder.parameterValues.size());

    for (int i = 0; i < numValues; ++i)
        holder.parameterValues.getReference (i) = args[i];

    auto r = StatementResult::Normal;

    try
    {
        if (f.body != nullptr)
            r = f.body->perform (s, &f.lastReturnValue);
    }
    catch (TovelJavascriptEngine::Breakpoint& b)
    {
        attachScope (b, f, holder.parameterValues);
        throw;
    }

    current.finished = true;
    f.reset();
    return r == StatementResult::Return ? f.lastReturnValue : var::undefined();
}

juce::DynamicObject::Ptr createLocalScope (const juce::Identifier* names, const var* values, int count, const juce::NamedValueSet& locals)
{
    juce::DynamicObject::Ptr args (new juce::DynamicObject()), localValues (new juce::DynamicObject());

    for (int i = 0; i < count; ++i)
        if (names[i].isValid())
            args->setProperty (names[i], values[i]);

    for (const auto& nv : locals)
        localValues->setProperty (nv.name, nv.value);

    juce::DynamicObject::Ptr scope (new juce::DynamicObject());
    scope->setProperty ("args", var (args.get()));
    scope->setProperty ("locals", var (localValues.get()));
    return scope;
}

//==============================================================================
juce::DynamicObject::Ptr RootObject::FunctionObject::clone()
{
    try
    {
        ScriptParser parser (functionCode);
        juce::Identifier unnamed;
        const auto copy = parser.parseFunctionDefinition (unnamed);

        if (auto* f = dynamic_cast<FunctionObject*> (copy.getObject()))
        {
            f->description = description;
            return f;
        }
    }
    catch (const Error&)
    {
    }

    return new FunctionObject();
}

void RootObject::FunctionObject::writeAsJSON (juce::OutputStream& out, int, bool, int)
{
    out << "function " << functionCode;
}

RootObject::FunctionObject::~FunctionObject()
{
    if (auto* scope = spareScope.exchange (nullptr))
        scope->decReferenceCount();
}

/** The scope object of one call, holding one reference: the spare one when there is one, else
    a new one. When the call ends it becomes the spare again if nothing else holds it and it has
    no names beyond "this" and the parameters (a var in the body adds its name, which a fresh
    scope would not have); else its reference goes. Two atomic operations per call, where
    counted pointers took six. */
struct RootObject::FunctionObject::CallScope
{
    explicit CallScope (const FunctionObject& f) : function (f), object (f.spareScope.exchange (nullptr))
    {
        if (object == nullptr)
        {
            object = new juce::DynamicObject();
            object->incReferenceCount();
        }
    }

    ~CallScope()
    {
        auto& properties = object->getProperties();
        auto* const begin = const_cast<juce::NamedValueSet::NamedValue*> (properties.begin());
        auto* const end = const_cast<juce::NamedValueSet::NamedValue*> (properties.end());

        if (! canBeKept (begin, end))
        {
            object->decReferenceCount();
            return;
        }

        // Emptied of what holds a reference, so it keeps no argument alive and makes no cycle
        // with a "this" that holds it; a number can stay, as the next call sets every entry
        // before its body runs.
        for (auto* e = begin; e != end; ++e)
        {
            ScriptValues::Number unused;

            if (! ScriptValues::readNumber (e->value, unused))
                e->value = functionUndefinedValue;
        }

        juce::DynamicObject* expected = nullptr;

        if (! function.spareScope.compare_exchange_strong (expected, object))
            object->decReferenceCount();
    }

    /** Held by nothing else, and with "this" and the parameters as its only names, in order. The
        entries are read in place: the set's size and name reads are calls into the toolkit. */
    bool canBeKept (const juce::NamedValueSet::NamedValue* begin, const juce::NamedValueSet::NamedValue* end) const noexcept
    {
        const auto& parameters = function.parameters;
        const auto numParameters = parameters.size();

        if (object->getReferenceCount() != 1 || end - begin != numParameters + 1 || begin[0].name != thisId)
            return false;

        for (int i = 0; i < numParameters; ++i)
            if (begin[i + 1].name != parameters.getReference (i))
                return false;

        return true;
    }

    const FunctionObject& function;
    juce::DynamicObject* object;

    JUCE_DECLARE_NON_COPYABLE (CallScope)
};

var RootObject::FunctionObject::invoke (const EvaluationScope& s, const var& t, const var* args, int numArgs) const
{
    return invokeWith (s, var (t), numArgs, [args] (var& slot, int i) { slot = args[i]; });
}

template <typename SetArgument>
var RootObject::FunctionObject::invokeWith (const EvaluationScope& s, var&& t, int numArgs, SetArgument&& setArgument) const
{
    const CallDepth depth (s, body != nullptr ? body->location : nowhere);

    // One result for both ways, so that it is made where the caller wants it, not moved there.
    var result;

    if (runsInFrame)
    {
        // No scope object: "this" and the parameters live in slots on this stack. A body that
        // never names "this" gets a number in its place, which costs no reference.
        const auto numParameters = parameters.size();
        FrameSlots frame (numParameters + 1);

        if (frameUsesThis)
            frame.add (std::move (t));
        else
            frame.addNumber();

        for (int i = 0; i < numParameters; ++i)
        {
            if (i < numArgs)
                setArgument (frame.addNumber(), i);
            else
                frame.add (functionUndefinedValue);
        }

        const EvaluationScope inner (&s, s.root, nullptr, frame.data());

        if (body != nullptr)
            body->perform (inner, &result);

        return result;
    }

    const CallScope call (*this);
    auto* functionScope = call.object;
    auto& properties = functionScope->getProperties();

    if (properties.isEmpty())
    {
        functionScope->setProperty (thisId, t);

        for (int i = 0; i < parameters.size(); ++i)
        {
            var value (var::undefined());

            if (i < numArgs)
                setArgument (value, i);

            functionScope->setProperty (parameters.getReference (i), std::move (value));
        }
    }
    else
    {
        // A kept scope has "this" and the parameters in that order already.
        auto* entries = const_cast<juce::NamedValueSet::NamedValue*> (properties.begin());
        entries[0].value = std::move (t);

        for (int i = 0; i < parameters.size(); ++i)
        {
            if (i < numArgs)
                setArgument (entries[i + 1].value, i);
            else
                entries[i + 1].value = functionUndefinedValue;
        }
    }

    const EvaluationScope inner (&s, s.root, functionScope);

    if (body != nullptr)
        body->perform (inner, &result);

    return result;
}

//==============================================================================
var RootObject::FunctionCall::getResult (const EvaluationScope& s) const
{
    s.checkStack (location);

    try
    {
        // A method of a native API object held by a const variable is found once.
        if (! initialised)
        {
            initialised = true;
            dotCallee = dynamic_cast<const DotOperator*> (object.get());
            argumentsOnlyRead = std::all_of (arguments.begin(), arguments.end(), [] (const ExpPtr& a) {
                return a != nullptr && (typeid (*a) == typeid (UnqualifiedName) || typeid (*a) == typeid (LiteralValue));
            });

            if (auto* constant = dotCallee != nullptr ? dynamic_cast<const ConstReference*> (dotCallee->parent.get()) : nullptr)
            {
                if (auto* api = dynamic_cast<ApiClass*> (constant->getResult (s).getObject()))
                {
                    const auto slot = api->getIndexAndNumArgs (dotCallee->child);
                    boundClass = api;
                    boundConstant = constant;
                    functionIndex = slot.index;
                    numArgs = slot.numArgs;
                    isBound = true;
                }
            }
        }

        // The constant keeps the object alive; the call holds no reference of its own, which
        // would keep a panel alive through the paint routine that calls it.
        if (isBound)
        {
            if (const auto* v = boundConstant->getValuePointer (s); v != nullptr && v->getObject() == boundClass)
                return callApiMethod (s, *boundClass, functionIndex, numArgs);

            isBound = false;
        }

        if (auto* dot = dotCallee)
        {
            auto p = dot->parent->getResult (s);
            const auto& m = dot->child;

            if (auto* api = dynamic_cast<ApiClass*> (p.getObject()))
            {
                const auto slot = api->getIndexAndNumArgs (m);
                return callApiMethod (s, *api, slot.index, slot.numArgs);
            }

            if (auto* o = p.getDynamicObject())
            {
                // Held, not pointed at: the arguments may reassign the property.
                if (const InlineFunction::Object::Ptr f = dynamic_cast<InlineFunction::Object*> (o->getProperty (m).getObject()))
                    return callInlineFunction (s, *f);

                if (auto* own = findOwnProperty (*o, m))
                    return invoke (s, *own, std::move (p));

                auto prototype = o->getProperty (prototypeId);

                for (int i = 0; i < EngineCapacities::maxScriptPrototypeChain; ++i)
                {
                    auto* po = prototype.getDynamicObject();

                    if (po == nullptr)
                        break;

                    if (auto* inherited = findOwnProperty (*po, m))
                        return invoke (s, *inherited, std::move (p));

                    prototype = po->getProperty (prototypeId);
                }

                if (o->hasMethod (m))
                    return invoke (s, var(), std::move (p));
            }

            // The callee is read where it lies (a copy of a native function value allocates);
            // invoke takes what it calls from it before the arguments run.
            const var* callee = nullptr;
            auto* c = p.isString() ? getClassObject (s, "String") : (p.isArray() ? getClassObject (s, "Array") : nullptr);

            if (c != nullptr)
                callee = findOwnProperty (*c, m);

            if (auto* objectClass = callee == nullptr ? getClassObject (s, "Object") : nullptr)
                callee = findOwnProperty (*objectClass, m);

            return invoke (s, callee != nullptr ? *callee : noValue, std::move (p));
        }

        // A variable holding the callee is read in place (invoke takes what it calls from it
        // before the arguments run); any other callee expression is evaluated.
        var evaluated;
        const auto* v = object->getValuePointer (s);

        if (v == nullptr)
        {
            evaluated = object->getResult (s);
            v = &evaluated;
        }

        // A script function is told apart at once; anything else may be an inline function.
        if (auto* o = v->getObject(); o != nullptr)
        {
            if (isExactly<FunctionObject> (o))
            {
                // A frame whose body never names "this" is not given one: no reference is counted.
                auto* function = static_cast<FunctionObject*> (o);
                return invokeFunctionObject (s, *function, function->runsInFrame && ! function->frameUsesThis ? var() : var (s.scope));
            }

            // Held, not pointed at: the arguments may reassign the variable.
            if (const InlineFunction::Object::Ptr f = dynamic_cast<InlineFunction::Object*> (o))
                return callInlineFunction (s, *f);
        }

        return invoke (s, *v, var (s.scope));
    }
    catch (const juce::String& message)
    {
        throw Error::fromLocation (location, message);
    }
}

bool RootObject::FunctionCall::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    // The result is made in place; one of a number kind holds nothing, so it needs no
    // destructor call (which is a call into the toolkit).
    alignas (var) unsigned char storage[sizeof (var)];
    auto* result = new (storage) var (getResult (s));

    if (ScriptValues::readNumber (*result, number))
        return true;

    other.set (std::move (*result));
    result->~var();
    return false;
}

void RootObject::FunctionCall::releaseOperands (std::vector<ExpPtr>& list)
{
    releaseOperand (list, object);

    for (auto& a : arguments)
        releaseOperand (list, a);

    arguments.clear();
}

var RootObject::FunctionCall::invokeScriptFunction (const EvaluationScope& s, const FunctionObject& function, var&& t, int numArguments) const
{
    // A script function takes number arguments as numbers, set in place in its scope.
    ScriptValues::Number numbers[EngineCapacities::maxScriptCallArguments];
    bool isNumber[EngineCapacities::maxScriptCallArguments];
    ArgumentValues<EngineCapacities::maxScriptCallArguments> others;
    int otherIndex[EngineCapacities::maxScriptCallArguments];

    for (int i = 0; i < numArguments; ++i)
    {
        OtherValue other;
        isNumber[i] = arguments[(size_t) i]->getNumber (s, numbers[i], other);

        if (! isNumber[i])
        {
            otherIndex[i] = others.size();
            others.add (std::move (other.get()));
        }
    }

    try
    {
        return function.invokeWith (s, std::move (t), numArguments, [&] (var& slot, int i) {
            if (isNumber[i])
                ScriptValues::storeNumber (slot, numbers[i]);
            else
                slot = others.data()[otherIndex[i]];
        });
    }
    catch (Error& e)
    {
        recordCall (s, e, getCalleeName (*object), location);
        throw;
    }
}

var RootObject::FunctionCall::invokeFunctionObject (const EvaluationScope& s, FunctionObject& function, var&& t) const
{
    const auto numArgs = (int) std::min (arguments.size(), (size_t) EngineCapacities::maxScriptCallArguments);

    // Nothing this call runs writes anything but the frame's slots, so what holds the function
    // holds it until the call ends.
    if (function.frameWritesOnlySlots && argumentsOnlyRead)
        return invokeScriptFunction (s, function, std::move (t), numArgs);

    // The function may lie in the property storage of an object, which an argument that adds
    // properties to it moves, and a body that redefines its own name would drop it: it is held
    // so that it runs to its end.
    const juce::ReferenceCountedObjectPtr<FunctionObject> held (&function);
    return invokeScriptFunction (s, function, std::move (t), numArgs);
}

var RootObject::FunctionCall::invoke (const EvaluationScope& s, const var& f, var t) const
{
    const auto numArgs = (int) std::min (arguments.size(), (size_t) EngineCapacities::maxScriptCallArguments);

    // A value holding an object is no native function.
    if (auto* o = f.getObject(); o != nullptr && isExactly<FunctionObject> (o))
        return invokeFunctionObject (s, *static_cast<FunctionObject*> (o), std::move (t));

    // f may lie in the property storage of an object, which an argument that adds properties
    // to it moves: what is called is taken from f first, and f is not read after the arguments.
    // The function object is held, so a body that redefines its own name runs to its end.
    const auto native = f.isMethod() ? f.getNativeFunction() : juce::var::NativeFunction();
    const juce::ReferenceCountedObjectPtr<RootObject::FunctionObject> function (castTo<RootObject::FunctionObject> (f.getObject()));

    if (native == nullptr && function != nullptr)
        return invokeScriptFunction (s, *function, std::move (t), numArgs);

    ArgumentValues<EngineCapacities::maxScriptCallArguments> values;

    for (int i = 0; i < numArgs; ++i)
        values.add (arguments[(size_t) i]->getResult (s));

    auto* args = values.data();

    if (native != nullptr)
        return native (juce::var::NativeFunctionArgs (t, args, numArgs));

    if (function != nullptr)
    {
        try
        {
            return function->invoke (s, t, args, numArgs);
        }
        catch (Error& e)
        {
            recordCall (s, e, getCalleeName (*object), location);
            throw;
        }
    }

    if (auto* dot = dynamic_cast<const DotOperator*> (object.get()))
        if (auto* o = t.getDynamicObject(); o != nullptr && o->hasMethod (dot->child))
            return o->invokeMethod (dot->child, juce::var::NativeFunctionArgs (t, args, numArgs));

    return {};
}

var RootObject::FunctionCall::callApiMethod (const EvaluationScope& s, ApiClass& api, int index, int count) const
{
    var args[ApiClass::maxArguments];

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        auto value = arguments[i]->getResult (s);

        if (i < (size_t) ApiClass::maxArguments)
            args[i] = std::move (value);
    }

    return api.callFunction (index, args, count);
}

var RootObject::FunctionCall::callInlineFunction (const EvaluationScope& s, InlineFunction::Object& f) const
{
    var args[ApiClass::maxArguments];
    int numArgs = 0;

    for (const auto& a : arguments)
    {
        auto value = a->getResult (s);

        if (numArgs < ApiClass::maxArguments)
            args[numArgs++] = std::move (value);
    }

    try
    {
        return tovel::callInlineFunction (f, s, args, numArgs);
    }
    catch (Error& e)
    {
        recordCall (s, e, f.name, location);
        throw;
    }
}

} // namespace tovel
