#pragma once

#include "jit/TypeDescriptor.h"

namespace xova::jit
{

/** span<T, N>: N elements of type T stored inline, element i at object + i * stride, without a
    header. The stride is the element's size, rounded up to its alignment for a complex element
    (a span of { double d; int i; } strides 16). span<float, 4> is the four-lane SIMD value.
    [the compiling thread] May allocate. */
class SpanType : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SpanType>;

    /** A count below 0 counts as 0. A primitive element makes the span finalised at once. */
    SpanType (const TypeDescriptor& elementType, int numElements);

    const TypeDescriptor& getElementType() const noexcept { return elementType; }
    int getNumElements() const noexcept { return size; }
    size_t getElementSize() const;

    /** Four plain floats: the form compiled code keeps in one vector register. */
    bool isSimdType() const noexcept;

    size_t byteSize() const override { return multiplySizes (getElementSize(), (size_t) size); }
    size_t alignment() const override { return elementType.alignment(); }
    void finaliseLayout() override;

    /** A list of N children, or of one that fills every element ("initialiser list size
        mismatch. Expected: N, Actual: count" otherwise); a primitive element's value must have
        the element type ("type mismatch at index i: <type>"). */
    juce::Result initialiseObject (void* object, const InitialiserList& list) const override;

    /** One child that sets every element to zero (or to a complex element's defaults). */
    InitialiserList::Ptr defaultInitialiser() const override;

    void dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const override;

    /** The complex elements' nested objects; the span itself is never reported. */
    bool visitObjects (const ObjectCallback& callback, const ComplexType* wanted, void* object) override;

    /** "SpanFunctions": "size" is replaced by the int N where it is called, leaving no code.
        A new class each time, the caller's to keep. */
    FunctionClass* getFunctionClass() override;

    /** "span<" + the element's text + ", " + N + ">". */
    juce::String ownName() const override;

private:
    TypeDescriptor elementType;
    int size = 0;
};

} // namespace xova::jit
