/*
 * Keeps the functions and constants of one class name and answers lookups by full name, passing
 * names it does not hold on to its sub-classes. Functions are stored under qualified names, so
 * lookups are plain comparisons of ids. Registration runs in order: a function is appended first,
 * then described or given an inliner, since those steps search or take the last entry of the same
 * list. Once code exists, takeCompiledPointer stores its address in the stored description, and
 * findPointerFor hands it to the description of a call.
 */
#include "jit/FunctionClass.h"

#include "tools/DebugInformationBase.h"

namespace xova::jit
{

namespace
{
bool isNumeric (int type)
{
    return type == Types::Integer || type == Types::Float || type == Types::Double;
}

juce::Array<TypeDescriptor> argumentTypesOf (const FunctionInfo& f)
{
    juce::Array<TypeDescriptor> types;

    for (auto& a : f.args)
        types.add (a.typeInfo);

    return types;
}

// Only the types count, position by position; argument names and the return type play no part.
bool sameArgumentTypes (const FunctionInfo& a, const FunctionInfo& b)
{
    if (a.args.size() != b.args.size())
        return false;

    for (int i = 0; i < a.args.size(); ++i)
        if (a.args.getReference (i).typeInfo != b.args.getReference (i).typeInfo)
            return false;

    return true;
}
} // namespace

juce::Identifier FunctionClass::getSpecialSymbol (SpecialFunctionType type)
{
    static const juce::Identifier assign ("operator="), cast ("type_cast"), subscript ("operator[]");

    switch (type)
    {
        case NativeTypeCast: return cast;
        case Subscript: return subscript;
        case AssignOverload:
        default: return assign;
    }
}

FunctionClass::FunctionClass (const NamespacedIdentifier& classId) : classId (classId)
{
}

FunctionClass::~FunctionClass()
{
    // Runs before the members are destroyed, so a weak reference already reads null while the
    // lists are being torn down.
    masterReference.clear();
}

NamespacedIdentifier FunctionClass::qualify (const NamespacedIdentifier& name) const
{
    return name.isExplicit() ? name : classId.getChildId (name.getIdentifier());
}

void FunctionClass::appendFunction (FunctionInfo* info)
{
    jassert (info != nullptr);

    if (info == nullptr)
        return;

    // The name is completed before the function is stored, because the searches compare full ids.
    // Arguments added earlier keep the ids they were given.
    info->id = qualify (info->id);
    functions.add (info);
}

void FunctionClass::describeLast (const juce::String& text, const juce::StringArray& argumentNames)
{
    auto* last = functions.getLast();

    if (last == nullptr)
        return;

    last->description = text;

    // The smaller count bounds the loop, so surplus names are ignored and surplus arguments keep
    // their ids. An empty name skips its position: with "" and "x" for two arguments, only the
    // second is renamed.
    for (int i = 0; i < juce::jmin (argumentNames.size(), last->args.size()); ++i)
        if (argumentNames[i].isNotEmpty())
            last->args.getReference (i).id = last->id.getChildId (juce::Identifier (argumentNames[i]));
}

void FunctionClass::appendConstant (const juce::Identifier& name, const TypedValue& value)
{
    constants.add ({ name, value });
}

void FunctionClass::attachInliner (const NamespacedIdentifier& name, const Inliner::Func& asmFunction)
{
    auto fullName = qualify (name);
    attachInliner (fullName, new Inliner (fullName, asmFunction, {}));
}

void FunctionClass::attachInliner (const NamespacedIdentifier& name, Inliner* inliner)
{
    // Holding the inliner from the start means the early return below releases it when nobody else
    // refers to it.
    Inliner::Ptr newInliner (inliner);
    auto fullName = qualify (name);

    // Only the first overload decides: the loop stops there, so an inliner on a later overload
    // does not prevent the replacement below.
    for (auto* f : functions)
    {
        if (f->id == fullName)
        {
            if (f->inliner != nullptr)
                return;

            break;
        }
    }

    for (auto* f : functions)
        if (f->id == fullName)
            f->inliner = newInliner;
}

// The class owns the result; the caller fills in its types and arguments through the returned
// pointer. The id is already set, so arguments added afterwards are named beneath it.
FunctionInfo* FunctionClass::createSpecialFunction (int kind)
{
    auto type = kind == 1 ? NativeTypeCast : (kind == 2 ? Subscript : AssignOverload);

    auto* f = new FunctionInfo();
    f->id = classId.getChildId (getSpecialSymbol (type));
    functions.add (f);
    return f;
}

void FunctionClass::addSubClass (FunctionClass* subClass)
{
    subClasses.add (subClass);
}

bool FunctionClass::hasFunction (const NamespacedIdentifier& name) const
{
    if (name == classId)
        return true;

    // A parent that differs rules out the class's own list at once, but the sub-classes are asked
    // either way.
    if (name.getParent() == classId)
        for (auto* f : functions)
            if (f->id == name)
                return true;

    for (auto* c : subClasses)
        if (c->hasFunction (name))
            return true;

    return false;
}

void FunctionClass::collectMatches (juce::Array<FunctionInfo>& results, const NamespacedIdentifier& name) const
{
    if (name.getParent() == classId)
    {
        for (auto* f : functions)
            if (f->id == name)
                results.add (*f);

        // A name directly beneath this class ends the search here, even when nothing matched;
        // sub-classes are asked only for names with another parent.
        return;
    }

    for (auto* c : subClasses)
        c->collectMatches (results, name);
}

bool FunctionClass::takeCompiledPointer (const FunctionInfo& info)
{
    for (auto* f : functions)
    {
        // The return type is compared too, so overloads that differ only in it keep separate code.
        if (f->id == info.id && f->returnType == info.returnType && sameArgumentTypes (*f, info))
        {
            // Both addresses are copied together because they belong to the same compiled
            // function.
            f->function = info.function;
            f->guardedBody = info.guardedBody;
            return true;
        }
    }

    return false;
}

bool FunctionClass::findPointerFor (FunctionInfo& info) const
{
    auto wanted = argumentTypesOf (info);

    // An exact match settles the search even when its pointer is still null, so a call never falls
    // through to a numeric overload while its own awaits code. The return type is not compared in
    // either pass.
    for (auto* f : functions)
    {
        if (f->id == info.id && sameArgumentTypes (*f, info))
        {
            info.function = f->function;
            info.guardedBody = f->guardedBody;
            return info.function != nullptr;
        }
    }

    // Second pass, for calls whose types differ only among integer, float and double. A call with
    // (Integer, Double) accepts a function declared (Float, Double), but a Pointer in place of the
    // Float rules it out. The first fit in order of registration wins, not the closest.
    for (auto* f : functions)
    {
        if (f->id != info.id || f->args.size() != wanted.size())
            continue;

        bool compatible = true;

        for (int i = 0; i < wanted.size() && compatible; ++i)
        {
            auto& declared = f->args.getReference (i).typeInfo;
            auto& given = wanted.getReference (i);
            compatible = declared == given || (isNumeric (declared.getType()) && isNumeric (given.getType()));
        }

        if (compatible)
        {
            info.function = f->function;
            info.guardedBody = f->guardedBody;
            return true;
        }
    }

    return false;
}

bool FunctionClass::hasConstant (const NamespacedIdentifier& name) const
{
    if (name.getParent() == classId)
    {
        for (auto& c : constants)
            if (c.id == name.getIdentifier())
                return true;
    }

    for (auto* c : subClasses)
        if (c->hasConstant (name))
            return true;

    return false;
}

TypedValue FunctionClass::constantValue (const NamespacedIdentifier& name) const
{
    if (name.getParent() == classId)
    {
        for (auto& c : constants)
            if (c.id == name.getIdentifier())
                return c.value;
    }

    for (auto* c : subClasses)
    {
        auto v = c->constantValue (name);

        // A void value stands for "not found", so the search moves on to the next sub-class.
        if (! v.isVoid())
            return v;
    }

    return {};
}

FunctionInfo FunctionClass::findSpecialFunction (SpecialFunctionType type, const TypeDescriptor& returnType,
                                                 const juce::Array<TypeDescriptor>& argumentTypes) const
{
    auto name = classId.getChildId (getSpecialSymbol (type));

    if (! hasFunction (name))
        return {};

    // Arguments declared void or dynamic accept whatever is given, so an earlier, looser overload
    // is returned ahead of a later exact one.
    for (auto* f : functions)
        if (f->id == name && f->returnType == returnType && f->matchesArgumentTypes (argumentTypes))
            return *f;

    return {};
}

juce::Identifier FunctionClass::getObjectName() const
{
    // An Identifier must not be built from empty text, so a class without a name yields the null
    // Identifier.
    auto text = classId.toString();
    return text.isEmpty() ? juce::Identifier() : juce::Identifier (text);
}

void FunctionClass::listConstantNames (juce::Array<juce::Identifier>& names) const
{
    for (auto& c : constants)
        names.add (c.id);
}

// The index is the position in the constants list, the same order listConstantNames and
// getChildRow use. Types other than the three numeric ones read as undefined, as does an index out
// of range.
juce::var FunctionClass::getConstantValue (int index) const
{
    if (! juce::isPositiveAndBelow (index, constants.size()))
        return juce::var::undefined();

    auto& v = constants.getReference (index).value;

    switch (v.getType())
    {
        case Types::Integer: return v.toInt();
        case Types::Float:
        case Types::Double: return v.toDouble();
        default: return juce::var::undefined();
    }
}

tovel::DebugInformationBase::Ptr FunctionClass::getChildRow (int index) const
{
    if (! juce::isPositiveAndBelow (index, constants.size()))
        return nullptr;

    auto& c = constants.getReference (index);

    auto* row = new tovel::SettableDebugInfo();
    row->rowKind = 9003;
    row->nameText = classId.toString() + "." + c.id.toString();
    row->categoryText = "Constant";
    row->dataTypeText = Types::getTypeName (c.value.getType());
    row->valueText = c.value.toString();
    return row;
}

} // namespace xova::jit
