#pragma once

#include "jit/StructType.h"
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace xova::jit::test
{
/** A struct of the members given, laid out. */
inline StructType::Ptr makeStruct (const char* name, std::initializer_list<std::pair<const char*, TypeDescriptor>> members)
{
    StructType::Ptr s (new StructType (NamespacedIdentifier::fromString (name)));

    for (auto& m : members)
        s->addMember (m.first, m.second);

    s->finaliseLayout();
    return s;
}

/** A list of the values as given. */
inline InitialiserList::Ptr listOf (std::initializer_list<TypedValue> values)
{
    InitialiserList::Ptr list (new InitialiserList());

    for (auto& v : values)
        list->addImmediateValue (v);

    return list;
}

/** A value copied out of memory that may be unaligned. */
template <typename T>
T readValue (const void* address)
{
    T value;
    memcpy (&value, address, sizeof (value));
    return value;
}

/** A fixture whose tests must leave the live count of complex types where they found it: a
    type kept alive by a reference cycle or a lost release shows up here. */
class LiveTypeCountCheck : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ (ComplexType::getNumLiveTypes(), liveAtStart) << "complex types leaked"; }

    const int liveAtStart = ComplexType::getNumLiveTypes();
};
} // namespace xova::jit::test
