/*
 * Pins down how jit types compare and how typed values are laid out, converted and printed. The
 * first test compares TypeDescriptors of plain types and of complex ones, for which a small named
 * type stands in. The others check a value's bytes in memory, its conversion to int from numbers
 * out of range, and the text of a memory dump.
 */
#include "jit/TypeDescriptor.h"
#include "jit/TypedValue.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;

namespace
{
/** A complex type known only by its name. */
struct NamedType : public ComplexType
{
    explicit NamedType (const juce::String& name) : name (name) {}

    size_t byteSize() const override { return 8; }
    size_t alignment() const override { return 8; }
    juce::String ownName() const override { return name; }

    juce::String name;
};
} // namespace

//==============================================================================
TEST (JitTypes, DescriptorsCompareByTypeAndName)
{
    // The two flags after the type are const and reference; they show in toString() but take no
    // part in the comparison.
    EXPECT_EQ (TypeDescriptor (Types::Integer, true), TypeDescriptor (Types::Integer, false, true));
    EXPECT_NE (TypeDescriptor (Types::Integer), TypeDescriptor (Types::Float));
    EXPECT_EQ (TypeDescriptor (Types::Integer, true).toString(), "const int");
    EXPECT_EQ (TypeDescriptor (Types::Float, false, true).toString(), "float&");

    // Two types of the same display name are one type, whatever their names hash to.
    ComplexType::Ptr a (new NamedType ("span<float, 4>")), b (new NamedType ("span<float, 4>"));
    ComplexType::Ptr c (new NamedType ("span<float, 5>"));
    EXPECT_EQ (TypeDescriptor (a.get()), TypeDescriptor (b.get(), true, false));
    EXPECT_NE (TypeDescriptor (a.get()), TypeDescriptor (c.get()));
    EXPECT_NE (TypeDescriptor (a.get()), TypeDescriptor (Types::Pointer));

    // Names whose hashes with a small multiplier collide still differ.
    ComplexType::Ptr d (new NamedType ("Aa")), e (new NamedType ("BB"));
    // With the multiplier 31 both hash to 2112: 65 * 31 + 97 and 66 * 31 + 66.
    EXPECT_EQ (juce::String ("Aa").hashCode(), juce::String ("BB").hashCode());
    EXPECT_NE (TypeDescriptor (d.get()), TypeDescriptor (e.get()));

    EXPECT_EQ (Types::getTypeFromTypeName ("bool"), Types::Integer);
    EXPECT_EQ (Types::getTypeFromTypeName ("string"), Types::Void);
}

TEST (JitTypes, TypedValueLayoutAndText)
{
    float samples[3] = {};
    auto block = TypedValue::makeBlock (samples, 3);

    unsigned char bytes[16];
    static_assert (sizeof (block) == sizeof (bytes));
    memcpy (bytes, &block, sizeof (bytes));

    // The type is at byte 0, the count at 4 and the address at 8. The block points at samples and
    // copies none of them.
    juce::int32 type, count;
    void* address;
    memcpy (&type, bytes, 4);
    memcpy (&count, bytes + 4, 4);
    memcpy (&address, bytes + 8, 8);
    EXPECT_EQ (type, Types::Block);
    EXPECT_EQ (count, 3);
    EXPECT_EQ (address, samples);

    struct Case
    {
        TypedValue value;
        const char* text;
    };

    // A point marks a double and a closing f a float, so the text still tells "3." from the
    // integer 3.
    const Case cases[] = {
        { TypedValue (3.0), "3." },
        { TypedValue (0.5f), "0.5f" },
        { TypedValue (1.0f), "1.f" },
        { TypedValue (-7), "-7" },
        { TypedValue (0.7071067811865476), "0.7071067811865476" },
        { TypedValue (-2.5), "-2.5" },
    };

    for (auto& c : cases)
        EXPECT_EQ (c.value.toString(), c.text) << c.text;

    EXPECT_EQ (TypedValue (1.0e300).toInt(), std::numeric_limits<int>::max());
    EXPECT_EQ (TypedValue (std::nan ("")).toInt(), 0);
}

TEST (JitTypes, IntegersFromVariantsSaturate)
{
    // A constant converted to int from a double variant: a plain cast is undefined out of range.
    struct Case
    {
        juce::var value;
        int wanted;
    };

    // A double beyond int's range stops at the nearest limit, NaN becomes 0 and a fraction is cut
    // towards zero. An int64 wraps instead: 0x100000001 keeps its low 32 bits, 1.
    const Case cases[] = {
        { 1.0e300, std::numeric_limits<int>::max() },
        { -1.0e300, std::numeric_limits<int>::min() },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max() },
        { std::nan (""), 0 },
        { -2.7, -2 },
        { (juce::int64) 0x100000001, 1 },
    };

    for (auto& c : cases)
    {
        auto v = TypedValue::fromVar (c.value, Types::Integer);
        EXPECT_EQ (v.getType(), Types::Integer);
        EXPECT_EQ (v.toInt(), c.wanted) << c.value.toString();
    }
}

TEST (JitTypes, MemoryDumpMarksUnalignedValues)
{
    alignas (8) char object[16] = {};
    int value = 5;
    // Offset 2 is no multiple of the int's 4 bytes, offset 8 is; alignas (8) makes the alignment
    // depend on the offset alone.
    memcpy (object + 2, &value, sizeof (value));
    memcpy (object + 8, &value, sizeof (value));

    juce::String text;
    Types::dumpNativeData (text, 1, "a", object, object + 2, 4, Types::Integer);
    Types::dumpNativeData (text, 1, "b", object, object + 8, 4, Types::Integer);

    auto lines = juce::StringArray::fromLines (text);
    ASSERT_GE (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("  int a{ Value: 5, Size: 4, Offset: 2, Absolute: ")) << lines[0];
    // The mark comes after the line break of the value it belongs to, so a's mark opens the line
    // of b; b has none of its own.
    EXPECT_TRUE (lines[1].startsWith (" (Unaligned!)  int b{ Value: 5, Size: 4, Offset: 8")) << lines[1];
    EXPECT_FALSE (lines[1].fromFirstOccurrenceOf ("int b", false, false).contains ("Unaligned"));
}
