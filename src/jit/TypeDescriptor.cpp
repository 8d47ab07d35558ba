/*
 * Answers size, alignment, equality and text by asking the complex type where there is one and the
 * primitive identifier otherwise.
 */
#include "jit/TypeDescriptor.h"

namespace xova::jit
{

size_t TypeDescriptor::byteSize() const
{
    return complexType != nullptr ? complexType->byteSize() : Types::getNativeTypeSize (type);
}

size_t TypeDescriptor::alignment() const
{
    // A primitive is aligned to its own size, so both queries give the same number for it.
    return complexType != nullptr ? complexType->alignment() : Types::getNativeTypeSize (type);
}

bool TypeDescriptor::operator== (const TypeDescriptor& other) const
{
    if (complexType == nullptr)
        return type == other.type;

    // The names themselves: their hash codes may collide.
    return other.complexType != nullptr && (complexType == other.complexType || complexType->toString() == other.complexType->toString());
}

juce::String TypeDescriptor::toString() const
{
    juce::String text;

    if (isConst)
        text << "const ";

    // Returns before the reference mark is added, so only primitives can print one.
    if (complexType != nullptr)
        return text + complexType->toString();

    text << Types::getTypeName (type);

    if (isRef)
        text << "&";

    return text;
}

} // namespace xova::jit
