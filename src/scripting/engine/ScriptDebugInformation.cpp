/*
 * Turns the state of a script engine into rows a debugger can list, and searches that state for
 * values that refer back to themselves. A rebuild collects constants, registers, API classes,
 * globals, root variables, namespaces, functions and callbacks into a fresh list, then swaps it
 * into the array that debugLock guards, which the count and row getters read under the same lock.
 * Rows for variables keep the place of a value, not the value, so their text is worked out on each
 * request and follows the running script. Until the first rebuild, and after a clear, there are no
 * rows to fetch. The cycle search uses none of the rows: it walks the live values and leaves its
 * result in the caller's ThreadData.
 */
#include "scripting/engine/ScriptDebugInformation.h"

#include "core/controller/MainController.h"
#include "core/processors/Processor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/ScriptBuiltIns.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelSpecialData.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;

juce::String getScriptValueTypeText (const juce::var& value)
{
    if (value.isUndefined())
        return "undefined";

    // Has to come before the isObject test, because a var holding an array answers true to both
    // and would be reported as an object.
    if (value.isArray())
        return "Array";

    if (value.isBool())
        return "bool";

    if (value.isInt() || value.isInt64())
        return "int";

    if (value.isDouble())
        return "double";

    if (value.isObject())
    {
        // Engine objects name their own type; a plain object falls through to the generic
        // "Object".
        if (auto* d = dynamic_cast<DebugableObjectBase*> (value.getObject()))
            return d->getDataTypeText();

        return "Object";
    }

    if (value.isString())
        return "String";

    if (value.isMethod())
        return "function";

    // Reached by void and by the kinds not tested above, so a void value reads the same as an
    // undefined one.
    return "undefined";
}

juce::String getScriptValueText (const juce::var& value)
{
    // Asked first so that an engine object which is also a DynamicObject shows its own text
    // instead of a JSON dump of its properties.
    if (value.isObject() && ! value.isArray())
        if (auto* d = dynamic_cast<DebugableObjectBase*> (value.getObject()))
            return d->getValueText();

    if (value.isArray() || (value.isObject() && dynamic_cast<juce::DynamicObject*> (value.getObject()) != nullptr))
    {
        // The toolkit's writer would follow a value that holds itself until the stack is gone.
        if (refersToItselfOrNestsTooDeep (value))
            return "(refers to itself or nests too deeply)";

        // The second argument keeps the JSON on one line.
        return juce::JSON::toString (value, true);
    }

    return value.toString();
}

namespace
{
// Recursive short form of a value. depth counts the nesting of this one path, while arraysLeft is
// a reference shared by the whole recursion, so sibling arrays draw on the same budget. An engine
// object gives its own value text, and anything else is converted with toString.
juce::String scriptDebugInfoShortText (const juce::var& value, int depth, int& arraysLeft)
{
    // An array that holds itself would nest without end: deep levels are cut off. Held more
    // than once, the paths double at every level, so the arrays shown in one text are counted
    // too.
    constexpr int maxDepth = 32;
    // With six elements 1 to 6, numShown is 4 and the text is "[1, 2, 3, 4, (...)]". An empty
    // array gives numShown 0, which equals its size, so it closes as "[]".
    constexpr int maxShownElements = 4;

    if (auto* array = value.getArray())
    {
        if (depth >= maxDepth || arraysLeft <= 0)
            return "[(...)]";

        // Spent before the elements are visited, so nested arrays see the reduced budget.
        --arraysLeft;
        const int numShown = juce::jmin (array->size(), maxShownElements);
        juce::String text ("[");

        for (int i = 0; i < numShown; ++i)
            text << (i > 0 ? ", " : "") << scriptDebugInfoShortText (array->getReference (i), depth + 1, arraysLeft);

        return text + (numShown == array->size() ? "]" : ", (...)]");
    }

    if (value.isObject())
        if (auto* d = dynamic_cast<DebugableObjectBase*> (value.getObject()))
            return d->getValueText();

    return value.toString();
}
} // namespace

juce::String getValueDebugText (const juce::var& value)
{
    // At most 64 arrays are opened for one text; any further one appears as "[(...)]". The budget
    // starts afresh on each call.
    int arraysLeft = 64;
    return scriptDebugInfoShortText (value, 0, arraysLeft);
}

// Both outputs are written for any type value: a number outside the listed kinds gets the colour
// and letter of a root variable.
void getScriptDebugColourAndLetter (int type, juce::Colour& colour, char& letter)
{
    switch ((ScriptDebugKind) type)
    {
        case ScriptDebugKind::Register:
            colour = juce::Colour (0xff88bec5);
            letter = 'R';
            return;
        case ScriptDebugKind::RootVariable:
            colour = juce::Colour (0xffd6ad65);
            letter = 'V';
            return;
        case ScriptDebugKind::Constant:
            colour = juce::Colour (0xff7fb3d5);
            letter = 'C';
            return;
        case ScriptDebugKind::InlineFunction:
            colour = juce::Colour (0xffb07cc6);
            letter = 'I';
            return;
        case ScriptDebugKind::Global:
            colour = juce::Colour (0xffbbe27a);
            letter = 'G';
            return;
        case ScriptDebugKind::Callback:
            colour = juce::Colour (0xffe09a6e);
            letter = 'F';
            return;
        case ScriptDebugKind::ApiClass:
            colour = juce::Colour (0xffe2c16f);
            letter = 'A';
            return;
        case ScriptDebugKind::Namespace:
            colour = juce::Colour (0xff9e9e9e);
            letter = 'N';
            return;
        default:
            colour = juce::Colour (0xffd6ad65);
            letter = 'V';
            return;
    }
}

//==============================================================================
namespace
{
/** The selection rule the debugger rows share: a script component becomes the only component
    selected for editing, under its own script processor; anything else changes nothing. */
void debugRowSelectComponent (ScriptingApi::Content::ScriptComponent* component)
{
    // The normal case for rows whose value is not a script component: the current selection stays
    // as it is.
    if (component == nullptr)
        return;

    auto* processor = dynamic_cast<Processor*> (component->getScriptProcessor());

    if (processor == nullptr)
        return;

    auto& selection = processor->getMainController()->getScriptComponentSelection();
    // The old selection goes first so the component ends up alone, and the message goes last so
    // that listeners find the component and its processor already set.
    selection.clearSelection();
    selection.addToSelection (component);
    selection.setCurrentProcessor (processor);
    selection.sendSelectionChangeMessage();
}

// For a value that holds no object the pointer is null, the cast gives null, and the call ends
// without touching the selection.
void debugRowSelectValue (const juce::var& value)
{
    debugRowSelectComponent (dynamic_cast<ScriptingApi::Content::ScriptComponent*> (value.getObject()));
}
} // namespace

//==============================================================================
FixedVarPointerInformation::FixedVarPointerInformation (int t, RootObject::JavascriptNamespace* ns, int slot, const juce::Identifier& n,
                                                        const juce::Identifier& nsName, const DebugableObjectBase::Location& l)
    : type (t), owner (ns), registerSlot (slot), name (n), namespaceName (nsName), location (l)
{
}

// A row in namespace "Ui" called "knob" reads "Ui.knob"; a null namespace marks a root
// declaration, which shows its bare name.
juce::String FixedVarPointerInformation::getNameText() const
{
    return namespaceName.isNull() ? name.toString() : namespaceName.toString() + "." + name.toString();
}

// Reads the current value on each call. Registers are found by slot and everything else by name
// among the constants, so registerSlot has a meaning only for the Register type. A missing owner
// or an unknown name gives undefined.
juce::var FixedVarPointerInformation::getValue() const
{
    if (owner == nullptr)
        return juce::var::undefined();

    if (type == (int) ScriptDebugKind::Register)
        return owner->varRegister.getValue (registerSlot);

    if (auto* v = owner->constObjects.getVarPointer (name))
        return *v;

    return juce::var::undefined();
}

void FixedVarPointerInformation::selectComponentForEditing()
{
    debugRowSelectValue (getValue());
}

//==============================================================================
DynamicObjectDebugInformation::DynamicObjectDebugInformation (juce::DynamicObject* o, const juce::Identifier& p, int t)
    : object (o), property (p), type (t)
{
}

juce::String DynamicObjectDebugInformation::getDataTypeText() const
{
    // The property is looked up again on each call, so a row shows the new type after the script
    // assigns a value of another kind.
    return isDangling() ? juce::String ("dangling") : getScriptValueTypeText (object->getProperty (property));
}

juce::String DynamicObjectDebugInformation::getValueText() const
{
    return isDangling() ? juce::String() : getScriptValueText (object->getProperty (property));
}

// Null when the row dangles or the property holds no debuggable object. The pointer is not owned
// by the caller: it lives as long as the property, or another holder, keeps the object.
const DebugableObjectBase* DynamicObjectDebugInformation::getWatchedObject() const
{
    return isDangling() ? nullptr : dynamic_cast<const DebugableObjectBase*> (object->getProperty (property).getObject());
}

DebugableObjectBase* DynamicObjectDebugInformation::getWatchedObject()
{
    return isDangling() ? nullptr : dynamic_cast<DebugableObjectBase*> (object->getProperty (property).getObject());
}

// Void when there is no object, and also when the object has no such property, since DynamicObject
// answers that with a void var.
juce::var DynamicObjectDebugInformation::getCurrentValue() const
{
    return object != nullptr ? object->getProperty (property) : juce::var();
}

void DynamicObjectDebugInformation::selectComponentForEditing()
{
    debugRowSelectValue (getCurrentValue());
}

//==============================================================================
DebugableObjectInformation::DebugableObjectInformation (DebugableObjectBase* o, const juce::Identifier& n, int t, const juce::Identifier& nsName)
    : object (o), name (n), namespaceName (nsName), type (t)
{
}

void DebugableObjectInformation::selectComponentForEditing()
{
    debugRowSelectComponent (dynamic_cast<ScriptingApi::Content::ScriptComponent*> (object.get()));
}

juce::String DebugableObjectInformation::getNameText() const
{
    return namespaceName.isNull() ? name.toString() : namespaceName.toString() + "." + name.toString();
}

juce::String DebugableObjectInformation::getCategoryText() const
{
    // The pointer is fetched once and tested before use, as in the getters below: a row can
    // outlast its object and then answers with an empty or "undefined" result.
    auto* o = object.get();
    return o != nullptr ? o->getCategoryText() : juce::String();
}

DebugableObjectBase::Location DebugableObjectInformation::getSourceLocation() const
{
    auto* o = object.get();
    return o != nullptr ? o->getSourceLocation() : DebugableObjectBase::Location();
}

juce::String DebugableObjectInformation::getDataTypeText() const
{
    auto* o = object.get();
    return o != nullptr ? o->getDataTypeText() : juce::String ("undefined");
}

juce::String DebugableObjectInformation::getValueText() const
{
    auto* o = object.get();
    return o != nullptr ? o->getValueText() : juce::String();
}

juce::AttributedString DebugableObjectInformation::getHelpRecord() const
{
    auto* o = object.get();
    return o != nullptr ? o->getHelpRecord() : juce::AttributedString();
}

//==============================================================================
namespace
{
// Shared by inline functions and function objects so both read alike; parameters a and b appear as
// "Parameters: a, b", and a function without parameters leaves that part blank.
juce::AttributedString makeFunctionDescription (const juce::String& description, const juce::Array<juce::Identifier>& parameters)
{
    const auto font = juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain);
    const auto base = juce::Colours::white.withAlpha (0.9f);
    juce::StringArray names;

    for (const auto& p : parameters)
        names.add (p.toString());

    juce::AttributedString s;
    s.append ("Description: ", font, base);
    s.append (description, font, base.darker (0.2f));
    s.append ("\nParameters: ", font, base);
    s.append (names.joinIntoString (", "), font, juce::Colour (0xffd6ad65));
    return s;
}
} // namespace

juce::AttributedString RootObject::InlineFunction::Object::getHelpRecord() const
{
    return makeFunctionDescription (description, parameters);
}

juce::AttributedString RootObject::FunctionObject::getHelpRecord() const
{
    return makeFunctionDescription (description, parameters);
}

//==============================================================================
ManualGraphicsObject::ManualGraphicsObject()
{
    objectId = "g";
    category = "Graphics";
}

namespace
{
// One row of the constant table below. The members point at string literals, so nothing has to be
// freed.
struct EventProperty
{
    const char* id;
    const char* type;
    const char* description;
};

// The order matters: it is the order of the listed names and of the child rows. A new entry here
// reaches the name list, the lookup by id and the row count without further changes.
const EventProperty eventProperties[] = {
    { "mouseDownX", "int", "The x - position of the mouse click" },
    { "mouseDownY", "int", "the y - position of the mouse click" },
    { "x", "int", "the current mouse x - position" },
    { "y", "int", "the current mouse y - position" },
    { "clicked", "bool", "true if the mouse is currently clicked" },
    { "doubleClick", "bool", "true if the mouse is currently double clicked" },
    { "rightClick", "bool", "true if the mouse is currently right clicked" },
    { "mouseUp", "bool", "true if the mouse was released" },
    { "drag", "bool", "true if the mouse is currently dragged" },
    { "dragX", "int", "the drag x - delta from the start" },
    { "dragY", "int", "the drag y - delta from the start" },
    { "insideDrag", "bool", "true if the mouse is being dragged inside the component" },
    { "hover", "bool", "true if the mouse is hovering the component" },
    { "result", "int", "the result of the popup menue" },
    { "itemText", "String", "the text of the popup menu" },
    { "shiftDown", "bool", "true if the shift modifier is pressed" },
    { "cmdDown", "bool", "true if the cmd modifier is pressed" },
    { "altDown", "bool", "true if the alt modifier is pressed" },
    { "ctrlDown", "bool", "true if the ctrl modifier is pressed" },
};
} // namespace

ManualEventObject::ManualEventObject()
{
    objectId = "event";
    category = "Event";
}

void ManualEventObject::listConstantNames (juce::Array<juce::Identifier>& names) const
{
    for (const auto& p : eventProperties)
        names.add (p.id);
}

// Linear search by exact id. Each hit creates a new descriptor owned by the returned pointer, so
// two calls for the same id give separate objects; an unknown id gives null.
juce::ReferenceCountedObjectPtr<DebugInformationBase> ManualEventObject::getPropertyDescriptor (const juce::Identifier& id) const
{
    for (const auto& p : eventProperties)
    {
        if (id.toString() == p.id)
        {
            auto* info = new SettableDebugInfo();
            info->nameText = p.id;
            info->dataTypeText = p.type;
            info->descriptionText = p.description;
            return info;
        }
    }

    return nullptr;
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> ManualEventObject::getChildRow (int index) const
{
    // The table has 19 entries, so 0 to 18 are valid; -1 or 19 gives null, which lets a caller
    // count up until nothing comes back.
    if (! juce::isPositiveAndBelow (index, (int) std::size (eventProperties)))
        return nullptr;

    return getPropertyDescriptor (eventProperties[index].id);
}

//==============================================================================
void RootObject::TovelSpecialData::createDebugInformation (juce::DynamicObject* rootObject)
{
    // Root properties with these names are left out of the root variable rows. The match is by
    // name alone, so a script variable of the same name gets no row either, and a new built-in
    // property shows up as a variable until it is listed here.
    static const juce::Identifier builtIns[] = { "exec", "eval", "trace", "charToInt", "parseInt", "typeof", "Object", "Math", "JSON", "Integer", "Content",
                                                 "SynthParameters", "Engine", "Synth", "Sampler", "Globals", "include",
                                                 // The class objects of strings and arrays are root properties here.
                                                 "Array", "String" };

    auto toLocation = [] (const DeclarationLocation& l) {
        return DebugableObjectBase::Location { l.fileName, l.charNumber };
    };

    // The declarations of one namespace: registers, then constants or inline functions.
    auto addRegisters = [&] (JavascriptNamespace& ns, const juce::Identifier& prefix, juce::ReferenceCountedArray<DebugInformationBase>& list) {
        // Registers are addressed by slot, so the index is stored in the row; registerLocations is
        // read with the same index and has to stay in step with the registers.
        for (int i = 0; i < ns.varRegister.getNumUsedRegisters(); ++i)
            list.add (new FixedVarPointerInformation ((int) ScriptDebugKind::Register, &ns, i, ns.varRegister.getName (i), prefix, toLocation (ns.registerLocations[i])));
    };

    auto addConstants = [&] (JavascriptNamespace& ns, const juce::Identifier& prefix, juce::ReferenceCountedArray<DebugInformationBase>& list) {
        // The slot is -1 because a constant is read back by name. constLocations must run parallel
        // to constObjects.
        for (int i = 0; i < ns.constObjects.size(); ++i)
            list.add (new FixedVarPointerInformation ((int) ScriptDebugKind::Constant, &ns, -1, ns.constObjects.getName (i), prefix, toLocation (ns.constLocations[i])));
    };

    auto addInlineFunctions = [&] (JavascriptNamespace& ns, const juce::Identifier& prefix, juce::ReferenceCountedArray<DebugInformationBase>& list) {
        // No location is passed: the row asks the function object for it.
        for (auto* f : ns.inlineFunctions)
            list.add (new DebugableObjectInformation (f, f->name, (int) ScriptDebugKind::InlineFunction, prefix));
    };

    juce::ReferenceCountedArray<DebugInformationBase> list;

    // This object is itself the root namespace, so the same helpers serve it; the empty prefix
    // makes its rows show bare names.
    addConstants (*this, {}, list);
    addRegisters (*this, {}, list);

    // apiIds runs parallel to apiClasses: the name of a class is found at the same index.
    for (int i = 0; i < apiClasses.size(); ++i)
        list.add (new DebugableObjectInformation (apiClasses[i].get(), apiIds[i], (int) ScriptDebugKind::ApiClass));

    if (globals != nullptr)
        for (const auto& nv : globals->getProperties())
            list.add (new DynamicObjectDebugInformation (globals.get(), nv.name, (int) ScriptDebugKind::Global));

    if (rootObject != nullptr)
        for (const auto& nv : rootObject->getProperties())
            if (std::find (std::begin (builtIns), std::end (builtIns), nv.name) == std::end (builtIns))
                list.add (new DynamicObjectDebugInformation (rootObject, nv.name, (int) ScriptDebugKind::RootVariable));

    for (auto* ns : namespaces)
    {
        // The row for the namespace itself comes first, followed by its contents with its id as
        // prefix.
        list.add (new DebugableObjectInformation (ns, ns->id, (int) ScriptDebugKind::Namespace));
        addRegisters (*ns, ns->id, list);
        addInlineFunctions (*ns, ns->id, list);
        addConstants (*ns, ns->id, list);
    }

    addInlineFunctions (*this, {}, list);

    for (auto* c : callbacks)
        if (c->isCallbackDefined)
            list.add (new DebugableObjectInformation (c, c->callbackName, (int) ScriptDebugKind::Callback));

    list.add (new ManualDebugObject::Holder (new ManualGraphicsObject()));
    list.add (new ManualDebugObject::Holder (new ManualEventObject()));

    // Built outside the lock: views only wait for the swap.
    const juce::ScopedLock sl (debugLock);
    // After the swap, list holds the previous rows. It was declared before the lock, so it is
    // destroyed after the lock is released, and no view waits while old rows are deleted.
    debugInformationArray.swapWith (list);
}

void RootObject::TovelSpecialData::clearDebugInformation()
{
    // Declared outside the inner block so the old rows are deleted once the lock is free.
    juce::ReferenceCountedArray<DebugInformationBase> old;

    {
        const juce::ScopedLock sl (debugLock);
        debugInformationArray.swapWith (old);
    }
}

int RootObject::TovelSpecialData::getNumDebugObjects() const
{
    const juce::ScopedLock sl (debugLock);
    return debugInformationArray.size();
}

// The returned pointer keeps the row alive even if a rebuild replaces the array right after. Count
// and fetch lock separately, so a count may be out of date by the time of the fetch; an index past
// the end gives null.
DebugInformationBase::Ptr RootObject::TovelSpecialData::getDebugInformation (int index) const
{
    const juce::ScopedLock sl (debugLock);
    return debugInformationArray[index];
}

} // namespace tovel

//==============================================================================
// The engine as the provider of the debug rows.
namespace tovel
{

void TovelJavascriptEngine::rebuildDebugInformation()
{
    root->getSpecialData().createDebugInformation (root.get());
}

void TovelJavascriptEngine::clearDebugInformation()
{
    root->getSpecialData().clearDebugInformation();
}

int TovelJavascriptEngine::getNumDebugObjects() const
{
    return root->getSpecialData().getNumDebugObjects();
}

DebugInformationBase::Ptr TovelJavascriptEngine::getDebugInformation (int index)
{
    return root->getSpecialData().getDebugInformation (index);
}

void TovelJavascriptEngine::getColourAndLetterForType (int type, juce::Colour& colour, char& letter) const
{
    getScriptDebugColourAndLetter (type, colour, letter);
}

juce::String TovelJavascriptEngine::getHoverString (const juce::String& token)
{
    try
    {
        // A variable x holding 5 gives "x: 5". A token that evaluates to its own text, such as the
        // number 5, gives an empty string, because repeating it would tell the reader nothing.
        const auto text = evaluate (token).toString();

        if (text != token)
            return token + ": " + text;
    }
    catch (...)
    {
        // A hover over text that does not evaluate shows nothing.
    }

    return {};
}

DebugableObjectBase* TovelJavascriptEngine::getDebugObject (const juce::String& token)
{
    if (token.isEmpty())
        return nullptr;

    try
    {
        const auto value = evaluate (token);

        // Arrays and strings carry no debuggable object of their own, so the class object stored
        // on the root under that name stands in for them.
        if (value.isArray())
            return dynamic_cast<DebugableObjectBase*> (root->getProperty ("Array").getObject());

        if (value.isString())
            return dynamic_cast<DebugableObjectBase*> (root->getProperty ("String").getObject());

        return dynamic_cast<DebugableObjectBase*> (value.getObject());
    }
    catch (...)
    {
        // Text that does not evaluate is treated like text that names no object.
        return nullptr;
    }
}

//==============================================================================
namespace
{
/** One walk of the cyclic-reference check: the objects on the current path with their path
    texts, so a value referring to one of them closes a cycle. */
struct CycleWalker
{
    using ThreadData = CyclicReferenceCheckBase::ThreadData;

    explicit CycleWalker (ThreadData& d) : data (d) {}

    // The address that tells containers apart. An array var yields no object pointer, so its
    // shared array is used instead; copies of a var share that array and therefore compare as the
    // same. Plain values give null.
    static const void* identityOf (const juce::var& v)
    {
        if (auto* a = v.getArray())
            return a;

        return v.getObject();
    }

    static bool isContainer (const juce::var& v) { return v.isArray() || v.isObject(); }

    /** Only values that can lead back to something are walked into. */
    static bool canLeadBack (const juce::var& v)
    {
        // Such an object is walked without a look at its children first. Plain arrays and objects
        // need at least one direct container: [1, 2, 3] is skipped, [1, [2]] is walked.
        if (dynamic_cast<CyclicReferenceCheckBase*> (v.getObject()) != nullptr)
            return true;

        if (auto* a = v.getArray())
        {
            for (const auto& element : *a)
                if (isContainer (element))
                    return true;

            return false;
        }

        if (auto* o = v.getDynamicObject())
            for (const auto& nv : o->getProperties())
                if (isContainer (nv.value))
                    return true;

        return false;
    }

    // Each child comes with the piece of path that leads to it, such as "[2]" or ".name". An
    // object that can list its own references is asked before its plain properties are considered.
    // The vars in the list also hold on to the children while they are walked.
    static void listChildren (const juce::var& v, juce::Array<std::pair<juce::String, juce::var>>& children)
    {
        if (auto* a = v.getArray())
        {
            for (int i = 0; i < a->size(); ++i)
                children.add ({ "[" + juce::String (i) + "]", a->getReference (i) });
        }
        else if (auto* c = dynamic_cast<CyclicReferenceCheckBase*> (v.getObject()))
        {
            c->getCyclicReferenceChildren (children);
        }
        else if (auto* o = v.getDynamicObject())
        {
            for (const auto& nv : o->getProperties())
                children.add ({ "." + nv.name.toString(), nv.value });
        }
    }

    /** False once the walk has to end (a cycle, a stop request or the depth limit). */
    bool walk (const juce::var& v, const juce::String& path, int depth)
    {
        // Tested on entry to every level, so a stop request takes effect in the middle of a large
        // value. The callback may be unset, hence the test before the call.
        if (data.foundCycle() || (data.shouldStop && data.shouldStop()))
            return false;

        if (depth > ThreadData::maxDepth)
        {
            // Lets the caller tell a walk cut short by depth from one that finished without
            // finding a cycle.
            data.overflowHit = true;
            return false;
        }

        if (identityOf (v) == nullptr || ! canLeadBack (v))
            return true;

        // chain and paths grow and shrink together: the index of a container in one is the index
        // of its path in the other.
        chain.add (identityOf (v));
        paths.add (path);

        juce::Array<std::pair<juce::String, juce::var>> children;
        listChildren (v, children);

        for (const auto& [name, child] : children)
        {
            const auto childPath = path + name;
            // The chain holds only the containers between the start and this value, so a match
            // means the child is its own ancestor. Take an object at "rootNamespace.a" whose
            // property b is an array holding that object: at the array, child "[0]" matches index
            // 0, cyclePath becomes "rootNamespace.a.b[0]" and the earlier path is
            // "rootNamespace.a".
            const auto index = chain.indexOf (identityOf (child));

            if (identityOf (child) != nullptr && index >= 0)
            {
                data.cyclicReference = CyclicReferenceCheckBase::Reference (child, v, childPath, paths[index]);
                data.cyclePath = childPath;
                return false;
            }

            if (! walk (child, childPath, depth + 1))
                return false;
        }

        // Leaving the container takes it off the path, so an object held by two siblings is walked
        // twice but not reported as a cycle. The early returns skip this step, so a walker must
        // not be used again once walk has returned false.
        chain.removeLast();
        paths.remove (paths.size() - 1);
        return true;
    }

    ThreadData& data;
    juce::Array<const void*> chain;
    juce::StringArray paths;
};
} // namespace

// Walks the namespaces, then the root namespace, then the root's properties, and ends at the first
// walk that returns false. There is no return value: data tells whether a cycle was found, the
// depth limit was hit or neither.
void TovelJavascriptEngine::checkCyclicReferences (CyclicReferenceCheckBase::ThreadData& data)
{
    auto& special = root->getSpecialData();

    auto progress = [&data] (const juce::String& text) {
        if (data.showProgress)
            data.showProgress (text);
    };

    auto walkNamespace = [&] (RootObject::JavascriptNamespace& ns, const juce::String& name) {
        // Each namespace starts with an empty chain, and all walkers report into the same data.
        CycleWalker walker (data);

        for (int i = 0; i < ns.constObjects.size(); ++i)
            if (! walker.walk (*ns.constObjects.getVarPointerAt (i), name + "." + ns.constObjects.getName (i).toString(), 0))
                return false;

        for (int i = 0; i < ns.varRegister.getNumUsedRegisters(); ++i)
            if (! walker.walk (ns.varRegister.getValue (i), name + "." + ns.varRegister.getName (i).toString(), 0))
                return false;

        for (auto* f : ns.inlineFunctions)
            if (! walker.walk (juce::var (f), name + "." + f->name.toString(), 0))
                return false;

        return true;
    };

    for (auto* ns : special.namespaces)
    {
        progress ("Checking namespace " + ns->id.toString());

        if (! walkNamespace (*ns, ns->id.toString()))
            return;
    }

    progress ("Checking root namespace");

    // The special data is the root namespace, so its constants, registers and inline functions are
    // covered here; the properties of the root object are a separate set, walked below.
    if (! walkNamespace (special, "rootNamespace"))
        return;

    progress ("Checking root variables");
    CycleWalker walker (data);

    // Unlike the debug rows, this goes through the built-in properties too.
    for (const auto& nv : root->getProperties())
        if (! walker.walk (nv.value, "rootNamespace." + nv.name.toString(), 0))
            return;
}

} // namespace tovel
