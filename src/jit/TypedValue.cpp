/*
 * Builds, converts, stores and prints a value whose type tag decides which payload member is
 * meaningful. fromVar() and makeBlock() create values, the conversion methods switch on getType()
 * and fall back to zero or an empty block, and writeToMemory() lays the payload out as raw bytes.
 * Integers are cut to their low 32 bits by toInt(), writeToMemory() and toString(), so these three
 * agree on the number.
 */
#include "jit/TypedValue.h"

#include "tools/SaturatingCasts.h"

#include <cmath>

namespace xova
{

TypedValue TypedValue::makeBlock (float* data, int numElements) noexcept
{
    // Only the address and the count are kept: the samples stay with the caller and have to
    // outlive the value.
    TypedValue v;
    v.type = Types::Block;
    v.numElements = numElements;
    v.payload.p = data;
    return v;
}

TypedValue TypedValue::fromVar (const juce::var& value, Types::ID wantedType)
{
    switch (wantedType)
    {
        case Types::Integer:
            // The toolkit casts a double variant to an integer plainly, undefined beyond the range.
            if (value.isDouble())
                return TypedValue (tovel::SaturatingCasts::toInt ((double) value));

            return TypedValue ((juce::int64) value);
        case Types::Float: return TypedValue (NumberText::toFloat ((double) value));
        case Types::Double: return TypedValue ((double) value);
        // An address is never taken from the variant: a pointer comes out null, and the default
        // case gives a block without data.
        case Types::Pointer: return TypedValue (static_cast<void*> (nullptr));
        default: return makeBlock (nullptr, 0);
    }
}

int TypedValue::toInt() const noexcept
{
    switch (getType())
    {
        // Going through unsigned types drops the high bits in a defined way: 4294967295 becomes
        // -1.
        case Types::Integer: return (int) (juce::uint32) (juce::uint64) payload.i;
        // Widening a float to double is exact, so one saturating cast serves both floating types.
        case Types::Float: return tovel::SaturatingCasts::toInt ((double) payload.f);
        case Types::Double: return tovel::SaturatingCasts::toInt (payload.d);
        default: return 0;
    }
}

double TypedValue::toDouble() const noexcept
{
    switch (getType())
    {
        case Types::Integer: return (double) payload.i;
        case Types::Float: return (double) payload.f;
        case Types::Double: return payload.d;
        default: return 0.0;
    }
}

float TypedValue::toFloat() const noexcept
{
    switch (getType())
    {
        case Types::Integer: return (float) payload.i;
        case Types::Float: return payload.f;
        case Types::Double: return NumberText::toFloat (payload.d);
        default: return 0.0f;
    }
}

TypedValue TypedValue::toBlock() const noexcept
{
    return getType() == Types::Block ? *this : makeBlock (nullptr, 0);
}

void* TypedValue::getDataPointer() const noexcept
{
    switch (getType())
    {
        case Types::Pointer: return payload.p;
        case Types::Float:
        case Types::Double:
        // Points into this object, so the address holds only while this value lives, and it
        // follows later changes to the payload. A Pointer value instead gives the address it
        // stores.
        case Types::Integer: return const_cast<void*> (static_cast<const void*> (&payload));
        default: return const_cast<void*> (static_cast<const void*> (this));
    }
}

void TypedValue::writeToMemory (void* objectStart, size_t byteOffset) const noexcept
{
    // The offset counts bytes. Copying with memcpy keeps the writes valid where the destination is
    // not aligned for the type.
    auto* dest = static_cast<char*> (objectStart) + byteOffset;

    switch (getType())
    {
        case Types::Float: memcpy (dest, &payload.f, sizeof (float)); break;
        case Types::Double: memcpy (dest, &payload.d, sizeof (double)); break;
        case Types::Integer:
        {
            auto low = (juce::int32) (juce::uint32) (juce::uint64) payload.i;
            memcpy (dest, &low, sizeof (low));
            break;
        }
        case Types::Block:
        {
            // A block is written as its type, its element count and then its data address: at
            // byteOffset 16 these land at 16, 20 and 24. The samples themselves are not copied.
            const juce::int32 header[2] = { (juce::int32) Types::Block, numElements };
            memcpy (dest, header, sizeof (header));
            memcpy (dest + sizeof (header), &payload.p, sizeof (void*));
            break;
        }
        case Types::Pointer: memcpy (dest, &payload.p, sizeof (void*)); break;
        default: break;
    }
}

juce::String TypedValue::toString() const
{
    auto t = getType();

    if (t == Types::Float || t == Types::Double)
    {
        auto value = toDouble();
        juce::String text;

        // An integral value prints as the integer and a point; the text of a fraction has no
        // trailing zeros. Integers beyond 64 bits keep the exponent form, whose zeros count.
        if (std::isfinite (value) && std::fmod (value, 1.0) == 0.0 && std::abs (value) < 9.2e18)
            text = juce::String ((juce::int64) value) + ".";
        else
            text = NumberText::fromDouble (value);

        // The suffix follows the point, so a float of 3 prints as "3.f" and a double as "3.".
        if (t == Types::Float)
            text << "f";

        return text;
    }

    if (t == Types::Pointer)
        return juce::String::toHexString ((juce::pointer_sized_int) payload.p);

    return juce::String ((int) (juce::uint32) (juce::uint64) payload.i);
}

} // namespace xova
