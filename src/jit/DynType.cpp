/*
 * Implements a view type whose 16-byte object holds a zero, a count and an address. The inliners
 * from getFunctionClass emit code that writes and reads these fields, initialiseObject fills them
 * from a list, and dumpValues prints them and follows the address. All of them use the fixed
 * offsets 0, 4 and 8, so a layout change has to be made in every one together.
 */
#include "jit/DynType.h"

#include "jit/AsmCodeGenerator.h"
#include "jit/FunctionClass.h"
#include "jit/SpanType.h"

namespace xova::jit
{

DynType::DynType (const TypeDescriptor& element) : elementType (element)
{
}

FunctionClass* DynType::getFunctionClass()
{
    using namespace asmjit;
    auto* fc = new FunctionClass (NamespacedIdentifier ("DynFunctions"));
    // The name and the element type are copied into the lambda, so the inliner needs nothing from
    // this object when it runs later.
    const auto name = toString();

    auto* assign = fc->createSpecialFunction (FunctionClass::AssignOverload);
    assign->returnType = TypeDescriptor (this, false, true);
    assign->addArgument ("this", TypeDescriptor (this, false, true));
    assign->addArgument ("other", TypeDescriptor (Types::Pointer, true));

    const auto element = elementType;

    fc->attachInliner (assign->id, [name, element] (InlineData* d) {
        auto* data = dynamic_cast<AsmInlineData*> (d);

        if (data == nullptr || data->generator == nullptr || ! data->object.isValid())
            return juce::Result::fail ("Can't inline function");

        // The cast gives null for a native value as well as for another complex type, so both end
        // in the error below.
        auto* span = dynamic_cast<SpanType*> (data->valueType.complexType.get());

        // The dyn steps by its own element size: a span of other elements would be overrun.
        if (span == nullptr || ! data->valueAddress.isValid() || span->getElementType() != element)
            return juce::Result::fail ("Can't assign" + data->valueType.toString() + " to " + name);

        auto& cc = data->generator->getAssembler();
        cc.comment ("dyn = span");
        // Only the view is written; no element is copied. The span's count is known at compile
        // time and becomes a constant: a span of 8 elements at address A stores 0, 8 and A. The
        // view therefore depends on the span's memory staying alive.
        cc.mov (x86::dword_ptr (data->object, 0), 0);
        cc.mov (x86::dword_ptr (data->object, 4), span->getNumElements());
        cc.mov (x86::qword_ptr (data->object, 8), data->valueAddress);
        return juce::Result::ok();
    });

    auto* sizeFunction = new FunctionInfo();
    sizeFunction->id = fc->getClassName().getChildId ("size");
    sizeFunction->returnType = TypeDescriptor (Types::Integer);
    fc->appendFunction (sizeFunction);

    fc->attachInliner (sizeFunction->id, [] (InlineData* d) {
        auto* data = dynamic_cast<AsmInlineData*> (d);

        if (data == nullptr || data->generator == nullptr || data->target == nullptr || ! data->object.isValid())
            return juce::Result::fail ("Can't inline function");

        auto& cc = data->generator->getAssembler();
        auto dst = data->target->prepareWrite().as<x86::Gp>();
        // Loads the count from the field the assignment fills, so the size follows the latest
        // assignment at run time.
        cc.mov (dst, x86::dword_ptr (data->object, 4));
        return juce::Result::ok();
    });

    return fc;
}

juce::Result DynType::initialiseObject (void* object, const InitialiserList& list) const
{
    auto* start = static_cast<char*> (object);
    TypedValue data, size;
    // Child order matters: the address comes first, the count second. The type test below decides
    // whether the two are used.
    list.getValue (0, data);
    list.getValue (1, size);

    const juce::int32 zero = 0;
    // The first field is cleared even when the pair is rejected and the old count and address
    // stay.
    memcpy (start, &zero, sizeof (zero));

    // Addresses come from the engine as pointer values only. A number from a script's list
    // would become an address compiled code and the dump read through, and a count without
    // its address refers to nothing: the pair is written together or not at all.
    if (data.getType() == Types::Pointer && size.getType() == Types::Integer)
    {
        size.writeToMemory (start, 4);
        data.writeToMemory (start, 8);
    }

    return juce::Result::ok();
}

InitialiserList::Ptr DynType::defaultInitialiser() const
{
    InitialiserList::Ptr list (new InitialiserList());
    // Same order and types as initialiseObject expects, so the default list passes its test and
    // writes an empty view.
    list->addImmediateValue (TypedValue (static_cast<void*> (nullptr)));
    list->addImmediateValue (TypedValue (0));
    return list;
}

void DynType::dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const
{
    auto* start = static_cast<const char*> (object);
    juce::int32 size;
    const char* data;
    // The fields are copied out by offset, so the raw bytes need not be read through a typed
    // pointer.
    memcpy (&size, start + 4, sizeof (size));
    memcpy (&data, start + 8, sizeof (data));

    text << "size: " << size << "\t Absolute: " << juce::String::toHexString ((juce::pointer_sized_int) (start + 4)) << "\n";
    text << "data: " << juce::String::toHexString ((juce::pointer_sized_int) data)
         << "\t Absolute: " << juce::String::toHexString ((juce::pointer_sized_int) (start + 8)) << "\n";

    // A dyn that refers to nothing yet has nothing to show, whatever its count says.
    if (data == nullptr)
        return;

    auto level = indentLevel + 1;
    auto elementSize = elementType.byteSize();

    // The count is signed, so zero or a negative number prints no element.
    for (int i = 0; i < size; ++i)
    {
        // The index is widened before multiplying, so the offset is computed in size_t. With
        // 4-byte elements, index 3 lies 12 bytes after the data address.
        auto* address = data + (size_t) i * elementSize;

        // A complex element prints itself one level deeper and gets no index from here; a native
        // one is labelled, for example "[3]".
        if (auto* complex = elementType.complexType.get())
            complex->dumpValues (text, level, baseAddress, address);
        else
            Types::dumpNativeData (text, level, "[" + juce::String (i) + "]", baseAddress, address, elementSize,
                                   elementType.getType());
    }
}

} // namespace xova::jit
