#include "jit/SpanType.h"

#include "jit/FunctionClass.h"
#include "jit/Operations.h"

namespace xova::jit
{

SpanType::SpanType (const TypeDescriptor& element, int numElements)
    : elementType (element), size (juce::jmax (0, numElements))
{
    if (! elementType.isComplexType())
        finalised = true;
}

size_t SpanType::getElementSize() const
{
    if (elementType.isComplexType())
        return alignUp (elementType.byteSize(), elementType.alignment());

    return elementType.byteSize();
}

bool SpanType::isSimdType() const noexcept
{
    return size == 4 && ! elementType.isComplexType() && elementType.type == Types::Float;
}

void SpanType::finaliseLayout()
{
    if (finalised)
        return;

    if (auto* complex = elementType.complexType.get())
        complex->finaliseLayout();

    finalised = true;
}

juce::Result SpanType::initialiseObject (void* object, const InitialiserList& list) const
{
    auto count = list.size();

    if (count != size && count != 1)
        return juce::Result::fail ("initialiser list size mismatch. Expected: " + juce::String (size) + ", Actual: " + juce::String (count));

    auto* start = static_cast<char*> (object);
    auto stride = getElementSize();

    if (auto* complex = elementType.complexType.get())
    {
        // One list fills every element; it is made once, not once per element.
        InitialiserList::Ptr single = count == 1 ? list.getChildList (0) : nullptr;

        for (int i = 0; i < size; ++i)
        {
            auto childList = single != nullptr ? single : list.getChildList (i);
            auto r = complex->initialiseObject (start + (size_t) i * stride, *childList);

            if (r.failed())
                return r;
        }

        return juce::Result::ok();
    }

    for (int i = 0; i < size; ++i)
    {
        TypedValue value;
        auto r = list.getValue (count == 1 ? 0 : i, value);

        if (r.failed())
            return r;

        if (value.getType() != elementType.getType())
            return juce::Result::fail ("type mismatch at index " + juce::String (i) + ": " + Types::getTypeName (value.getType()));

        value.writeToMemory (start + (size_t) i * stride);
    }

    return juce::Result::ok();
}

InitialiserList::Ptr SpanType::defaultInitialiser() const
{
    InitialiserList::Ptr list (new InitialiserList());

    if (auto* complex = elementType.complexType.get())
    {
        list->addChildList (*complex->defaultInitialiser());
        return list;
    }

    switch (elementType.getType())
    {
        case Types::Float: list->addImmediateValue (TypedValue (0.0f)); break;
        case Types::Double: list->addImmediateValue (TypedValue (0.0)); break;
        case Types::Integer: list->addImmediateValue (TypedValue (0)); break;
        default: list->addImmediateValue (TypedValue::fromVar ({}, elementType.getType())); break;
    }

    return list;
}

void SpanType::dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const
{
    auto level = indentLevel + 1;
    auto* start = static_cast<const char*> (object);
    auto stride = getElementSize();
    auto label = getAlias().getIdentifier().isNull() ? juce::String ("Span") : toString();

    for (int i = 0; i < size; ++i)
    {
        auto* address = start + (size_t) i * stride;

        if (auto* complex = elementType.complexType.get())
        {
            text << juce::String::repeatedString ("  ", level) << label << "[" << i << "]: \n";
            complex->dumpValues (text, level, baseAddress, address);
        }
        else
        {
            Types::dumpNativeData (text, level, "[" + juce::String (i) + "]", baseAddress, address, stride, elementType.getType());
        }
    }
}

bool SpanType::visitObjects (const ObjectCallback& callback, const ComplexType* wanted, void* object)
{
    auto* complex = elementType.complexType.get();

    if (complex == nullptr)
        return false;

    auto* start = static_cast<char*> (object);
    auto stride = getElementSize();

    for (int i = 0; i < size; ++i)
        if (complex->visitObjects (callback, wanted, start + (size_t) i * stride))
            return true;

    return false;
}

juce::String SpanType::ownName() const
{
    return "span<" + elementType.toString() + ", " + juce::String (size) + ">";
}

FunctionClass* SpanType::getFunctionClass()
{
    auto* fc = new FunctionClass (NamespacedIdentifier ("SpanFunctions"));
    auto* sizeFunction = new FunctionInfo();
    sizeFunction->id = fc->getClassName().getChildId ("size");
    sizeFunction->returnType = TypeDescriptor (Types::Integer);
    fc->appendFunction (sizeFunction);

    const auto n = size;

    fc->attachInliner (sizeFunction->id, Inliner::createHighLevelInliner (sizeFunction->id, [n] (InlineData* d) {
                           auto* data = dynamic_cast<SyntaxTreeInlineData*> (d);

                           if (data == nullptr || data->call == nullptr)
                               return juce::Result::fail ("Can't inline function");

                           auto* call = data->call;
                           call->replaceInParent (new Operations::Immediate (call->location, TypedValue (n)));
                           return juce::Result::ok();
                       }));

    return fc;
}

} // namespace xova::jit
