#include "jit/StructType.h"

#include "jit/FunctionClass.h"
#include "jit/NamespaceHandler.h"

namespace xova::jit
{

StructType::StructType (const NamespacedIdentifier& id) : id (id)
{
}

void StructType::addMember (const juce::Identifier& name, const TypeDescriptor& type)
{
    auto* m = members.add (new Member());
    m->id = name;
    m->typeInfo = type;
}

void StructType::addExternal (const juce::Identifier& name, const void* sampleObject, const void* member, Types::ID type,
                              const juce::var& value)
{
    auto* m = members.add (new Member());
    m->offset = (juce::uint64) (static_cast<const char*> (member) - static_cast<const char*> (sampleObject));
    m->id = name;
    m->typeInfo = TypeDescriptor (type);
    m->defaultValues = InitialiserList::makeSingleList (TypedValue::fromVar (value, type));
    isExternalDefinition = true;
}

void StructType::addExternalMember (const juce::Identifier& name, const void* sampleObject, const float& member)
{
    addExternal (name, sampleObject, &member, Types::Float, member);
}

void StructType::addExternalMember (const juce::Identifier& name, const void* sampleObject, const double& member)
{
    addExternal (name, sampleObject, &member, Types::Double, member);
}

void StructType::addExternalMember (const juce::Identifier& name, const void* sampleObject, const int& member)
{
    addExternal (name, sampleObject, &member, Types::Integer, member);
}

void StructType::addExternalFunction (const FunctionInfo& info, bool writesObject)
{
    auto f = info;

    if (! f.id.isExplicit())
        f.id = id.getChildId (f.id.getIdentifier());

    memberFunctions.add (f);

    if (writesObject)
        writingFunctions.addIfNotAlreadyThere (f.id.toString() + " " + f.getSignature());
}

bool StructType::writesObject (const FunctionInfo& info) const
{
    return writingFunctions.contains (info.id.toString() + " " + info.getSignature());
}

bool StructType::injectFunctionPointer (const FunctionInfo& compiled)
{
    for (auto& f : memberFunctions)
    {
        if (f.id == compiled.id && f.getSignature() == compiled.getSignature())
        {
            f.function = compiled.function;
            return true;
        }
    }

    return false;
}

void* StructType::findFunctionPointer (const FunctionInfo& info) const
{
    for (auto& f : memberFunctions)
        if (f.id == info.id && f.getSignature() == info.getSignature())
            return f.function;

    return nullptr;
}

const StructType::Member* StructType::findMember (const juce::Identifier& name) const
{
    for (auto* m : members)
        if (m->id == name)
            return m;

    return nullptr;
}

size_t StructType::getMemberOffset (const juce::Identifier& name) const
{
    if (auto* m = findMember (name))
        return (size_t) (m->offset + m->padding);

    return 0;
}

ComplexType* StructType::getMemberComplexType (const juce::Identifier& name) const
{
    if (auto* m = findMember (name))
        return m->typeInfo.complexType.get();

    return nullptr;
}

TypeDescriptor StructType::getMemberTypeInfo (const juce::Identifier& name) const
{
    if (auto* m = findMember (name))
        return m->typeInfo;

    return {};
}

bool StructType::setDefaultValue (const juce::Identifier& name, InitialiserList* defaults)
{
    for (auto* m : members)
    {
        if (m->id == name)
        {
            m->defaultValues = defaults;
            return true;
        }
    }

    return false;
}

//==============================================================================
size_t StructType::byteSize() const
{
    size_t size = 0;

    for (auto* m : members)
        size = addSizes (size, addSizes ((size_t) m->padding, m->typeInfo.byteSize()));

    return size;
}

size_t StructType::alignment() const
{
    return members.isEmpty() ? 0 : members.getFirst()->typeInfo.alignment();
}

void StructType::finaliseLayout()
{
    if (finalised)
        return;

    size_t running = 0;

    for (auto* m : members)
    {
        if (auto* complex = m->typeInfo.complexType.get())
            complex->finaliseLayout();

        m->offset = running;
        m->padding = alignUp (running, m->typeInfo.alignment()) - running;
        running = addSizes (running, addSizes ((size_t) m->padding, m->typeInfo.byteSize()));
    }

    finalised = true;
}

void StructType::dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const
{
    auto level = indentLevel + 1;
    auto* start = static_cast<const char*> (object);

    for (auto* m : members)
    {
        auto* address = start + m->offset + m->padding;

        if (auto* complex = m->typeInfo.complexType.get())
        {
            text << juce::String::repeatedString ("  ", level) << id.toString() << " " << m->id.toString() << "\n";
            complex->dumpValues (text, level, baseAddress, address);
        }
        else
        {
            Types::dumpNativeData (text, level, id.getChildId (m->id).toString(), baseAddress, address,
                                   m->typeInfo.byteSize(), m->typeInfo.getType());
        }
    }
}

juce::Result StructType::initialiseObject (void* object, const InitialiserList& list) const
{
    auto* start = static_cast<char*> (object);

    for (int i = 0; i < members.size() && i < list.size(); ++i)
    {
        auto* m = members.getUnchecked (i);
        auto* address = start + m->offset + m->padding;

        if (auto* complex = m->typeInfo.complexType.get())
        {
            auto childList = list.getChildList (i);
            auto r = complex->initialiseObject (address, *childList);

            if (r.failed())
                return r;

            continue;
        }

        // A child without a single value goes on as an empty value, which no member type has.
        TypedValue value;
        list.getValue (i, value);

        if (value.getType() != m->typeInfo.getType())
            return juce::Result::fail ("type mismatch at index " + juce::String (i));

        value.writeToMemory (address);
    }

    return juce::Result::ok();
}

InitialiserList::Ptr StructType::defaultInitialiser() const
{
    InitialiserList::Ptr list (new InitialiserList());

    for (auto* m : members)
    {
        if (m->defaultValues != nullptr)
            list->addChildList (*m->defaultValues);
        else if (auto* complex = m->typeInfo.complexType.get())
            list->addChildList (*complex->defaultInitialiser());
        else
            // The list is read by position: a member left out would hand its followers'
            // defaults to the wrong members.
            list->addImmediateValue (TypedValue::fromVar (0, m->typeInfo.getType()));
    }

    return list;
}

void StructType::registerSymbols (NamespaceHandler& handler)
{
    auto known = handler.complexTypeNamed (id);

    if (known == nullptr || known.get() == this)
    {
        if (isExternalDefinition)
        {
            handler.addSymbol (id, TypeDescriptor (this, false, true), NamespaceHandler::Struct);

            NamespaceHandler::NamespaceSetter inside (handler, id);

            for (auto* m : members)
            {
                if (auto* complex = m->typeInfo.complexType.get())
                    complex->registerSymbols (handler);

                handler.addSymbol (id.getChildId (m->id), m->typeInfo, NamespaceHandler::Variable);
            }

            for (auto& f : memberFunctions)
                handler.addSymbol (f.id, f.returnType, NamespaceHandler::Function);
        }
    }

    ComplexType::registerSymbols (handler);
}

bool StructType::visitObjects (const ObjectCallback& callback, const ComplexType* wanted, void* object)
{
    if (isSameType (wanted))
        return callback (this, object);

    auto* start = static_cast<char*> (object);

    for (auto* m : members)
        if (auto* complex = m->typeInfo.complexType.get())
            if (complex->visitObjects (callback, wanted, start + m->offset + m->padding))
                return true;

    return false;
}

FunctionClass* StructType::getFunctionClass()
{
    auto* fc = new FunctionClass (id);

    for (auto& f : memberFunctions)
        fc->appendFunction (new FunctionInfo (f));

    return fc;
}

} // namespace xova::jit
