#pragma once

#include "jit/JitTypes.h"

namespace xova
{

/** A typed constant of the JIT language (literals, constant symbols, initial values, test inputs
    and results), 16 bytes passed by value, in the layout compiled code reads:
        bytes 0-3   the type identifier (readers test the low byte)
        bytes 4-7   the element count of a block, else 0
        bytes 8-15  the payload: a float (in the first 4 bytes), a double, a 64-bit integer, an
                    address, or a block's data address.
    A default value is all zero (void). A block reaches compiled code as a pointer to such a
    record. [any thread] Wait-free.
*/
class TypedValue
{
public:
    TypedValue() noexcept { payload.i = 0; }
    TypedValue (int value) noexcept : type (Types::Integer) { payload.i = value; }
    TypedValue (juce::int64 value) noexcept : type (Types::Integer) { payload.i = value; }
    TypedValue (float value) noexcept : type (Types::Float)
    {
        payload.i = 0;
        payload.f = value;
    }
    TypedValue (double value) noexcept : type (Types::Double) { payload.d = value; }
    TypedValue (void* address) noexcept : type (Types::Pointer) { payload.p = address; }

    /** A block record over numElements floats at data (not copied). */
    static TypedValue makeBlock (float* data, int numElements) noexcept;

    /** A variant as the wanted type: int as a 64-bit integer (a double saturated to the 32-bit
        range, NaN as 0), float, double; a pointer keeps a null address; void, dynamic and any
        other type give an empty block. */
    static TypedValue fromVar (const juce::var& value, Types::ID wantedType);

    Types::ID getType() const noexcept { return (Types::ID) (type & 0xff); }
    bool isVoid() const noexcept { return getType() == Types::Void; }

    /** int: the low 32 bits; float and double truncated towards zero (saturated, NaN is 0);
        anything else 0. */
    int toInt() const noexcept;

    /** float widened, double as it is, int from all 64 bits; anything else 0. */
    double toDouble() const noexcept;

    /** float as it is, double narrowed, int from all 64 bits; anything else 0. */
    float toFloat() const noexcept;

    /** A block gives itself, anything else an empty block (no elements, no data). */
    TypedValue toBlock() const noexcept;

    int getNumElements() const noexcept { return getType() == Types::Block ? numElements : 0; }

    /** What a reference to the value points at: the address of a pointer, the payload of a
        float, double or int, the record itself for the others (a block record). */
    void* getDataPointer() const noexcept;

    /** Writes the value's memory form at objectStart + byteOffset: a float (4 bytes), a double
        (8), an int's low 32 bits, a block's 16-byte record (128, the count, the data address),
        an address (8); void and the others write nothing. */
    void writeToMemory (void* objectStart, size_t byteOffset = 0) const noexcept;

    /** Float and double: an integral value as the integer followed by "." ("3."), any other in
        the shortest text that reads back as the value, a float with "f" after it ("0.5f",
        "1.f"); a pointer as its address in hexadecimal; the others as the low 32 bits of the
        payload in decimal ("-7"). May allocate. */
    juce::String toString() const;

private:
    juce::int32 type = Types::Void;
    juce::int32 numElements = 0;

    union
    {
        float f;
        double d;
        juce::int64 i;
        void* p;
    } payload;
};

static_assert (sizeof (TypedValue) == 16, "compiled code reads the 16-byte layout");

} // namespace xova
