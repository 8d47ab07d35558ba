/*
 * Checks how complex types (structs, spans, dyns, wraps and variadic chains) lay out, initialise,
 * visit, cast and dump objects that live in raw memory. A test builds its types, hands a byte
 * buffer or a plain C++ object to their methods, and reads the result back at the offset the
 * layout promises. Ptr locals hold the types and are gone before the fixture compares the live
 * count, so a reference left over fails the test that made it. The event test adds native setters
 * and registration, and the last two tests bound cost, one by time and one by counted size
 * queries.
 */
#include "jit/ComplexTypeFixtures.h"
#include "jit/DynType.h"
#include "jit/EventWrapper.h"
#include "jit/FunctionClass.h"
#include "jit/NamespaceHandler.h"
#include "jit/SpanType.h"
#include "jit/StructType.h"
#include "jit/VariadicType.h"
#include "jit/WrapType.h"
#include "support/TimeBounds.h"
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace xova;
using namespace xova::jit;
using namespace xova::jit::test;

namespace
{
// Lets a complex type stand wherever a member list or an element type takes a descriptor, which is
// how the tests nest types.
TypeDescriptor typeOf (ComplexType* t)
{
    return TypeDescriptor (t);
}

const TypeDescriptor intType (Types::Integer), floatType (Types::Float), doubleType (Types::Double), blockType (Types::Block);

// Adds nothing of its own: every test inherits the leak check. The base reads the count while the
// fixture is constructed and compares it in TearDown, after the locals of the test body are
// destroyed.
class JitComplexTypes : public LiveTypeCountCheck
{
};
} // namespace

//==============================================================================
TEST_F (JitComplexTypes, StructLayouts)
{
    // The offset is that of the named member, the size and alignment those of the whole struct.
    struct Case
    {
        // The table owns its structs through these pointers, so all five stay alive until the test
        // body ends.
        StructType::Ptr type;
        const char* member;
        size_t offset, size, alignment;
    };

    // A member goes to the next multiple of its own alignment. In A the int ends at 4 and the
    // double moves up to 8, giving 8 + 8 = 16 bytes. In E the int follows the double at 8 and the
    // size stays 8 + 4 = 12; it is not rounded up to 16, so anything that repeats such a struct
    // has to add the gap itself.
    const Case cases[] = {
        { makeStruct ("A", { { "a", intType }, { "b", doubleType } }), "b", 8, 16, 4 },
        { makeStruct ("B", { { "x", floatType }, { "b", blockType } }), "b", 16, 32, 4 },
        // The struct's alignment is its first member's, not the largest.
        { makeStruct ("C", { { "a", floatType }, { "b", doubleType } }), "b", 8, 16, 4 },
        { makeStruct ("D", { { "a", intType }, { "b", intType }, { "c", intType }, { "d", doubleType } }), "d", 16, 24, 4 },
        // No padding after the last member.
        { makeStruct ("E", { { "d", doubleType }, { "i", intType } }), "i", 8, 12, 8 },
    };

    // The count the fixture checks sees every type made.
    EXPECT_EQ (ComplexType::getNumLiveTypes(), liveAtStart + 5);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.type->ownName());
        EXPECT_EQ (c.type->getMemberOffset (c.member), c.offset);
        EXPECT_EQ (c.type->byteSize(), c.size);
        EXPECT_EQ (c.type->alignment(), c.alignment);
        EXPECT_TRUE (c.type->isFinalised());
    }

    // The member record keeps the end of the previous member apart from the gap. Three ints end at
    // 12, the double needs 4 bytes more to reach a multiple of 8, and getMemberOffset reports the
    // sum, 16.
    auto& d = cases[3].type->getMember (3);
    EXPECT_EQ (d.offset, 12u);
    EXPECT_EQ (d.padding, 4u);

    EXPECT_EQ (cases[0].type->getMemberTypeInfo ("b"), doubleType);
    // An unknown name is answered with a dynamic type and offset 0. The offset alone can't tell a
    // missing member from the first one, but the type can.
    EXPECT_TRUE (cases[0].type->getMemberTypeInfo ("missing").isDynamic());
    EXPECT_EQ (cases[0].type->getMemberOffset ("missing"), 0u);

    // A member the struct lacks gets no defaults.
    EXPECT_FALSE (cases[0].type->setDefaultValue ("missing", listOf ({ 1 }).get()));
    EXPECT_TRUE (cases[0].type->setDefaultValue ("a", listOf ({ 1 }).get()));
}

TEST_F (JitComplexTypes, TypesWithoutMembersPlaceLikeAlignmentOne)
{
    // A struct without members reports alignment 0; the layouts that divide by it take 1.
    auto empty = makeStruct ("Empty", {});
    EXPECT_EQ (empty->alignment(), 0u);
    EXPECT_EQ (empty->byteSize(), 0u);

    // The int ends at 4. The empty struct is placed there without a gap and takes no bytes, so f
    // lands on the same offset 4 and the whole is 4 + 4 = 8 bytes.
    auto holder = makeStruct ("Holder", { { "i", intType }, { "e", typeOf (empty.get()) }, { "f", floatType } });
    EXPECT_EQ (holder->getMemberOffset ("e"), 4u);
    EXPECT_EQ (holder->getMemberOffset ("f"), 4u);
    EXPECT_EQ (holder->byteSize(), 8u);

    // Three elements of no size make a span of no size. The element size is rounded by the
    // element's alignment, so a 0 there must not be used as a divisor.
    SpanType::Ptr span (new SpanType (typeOf (empty.get()), 3));
    EXPECT_EQ (span->getElementSize(), 0u);
    EXPECT_EQ (span->byteSize(), 0u);

    VariadicSubType::Ptr chain (new VariadicSubType (NamespacedIdentifier::fromString ("container::chain")));
    // A variadic type without children reports alignment 0 as well, so a span of it meets the same
    // case by another route.
    VariadicTypeBase::Ptr none (new VariadicTypeBase (chain.get()));
    SpanType::Ptr ofNone (new SpanType (typeOf (none.get()), 2));
    EXPECT_EQ (none->alignment(), 0u);
    EXPECT_EQ (ofNone->byteSize(), 0u);
}

TEST_F (JitComplexTypes, NestedObjectsAreVisitedAtTheirOwnAddress)
{
    // The double gives Inner an alignment of 8, so inside Outer it can't follow the int at 4 and
    // moves to 8.
    auto inner = makeStruct ("Inner", { { "x", doubleType } });
    auto outer = makeStruct ("Outer", { { "a", intType }, { "in", typeOf (inner.get()) } });
    EXPECT_EQ (outer->getMemberOffset ("in"), 8u);

    // Room for one Outer: the int, 4 bytes of gap and the double at 8.
    alignas (8) char object[16] = {};
    std::vector<std::pair<ComplexType*, void*>> visited;
    // Returning false asks the walk to go on, so the vector collects every match rather than just
    // the first.
    auto record = [&] (ComplexType* t, void* o) {
        visited.push_back ({ t, o });
        return false;
    };

    // The second argument selects which type is reported. The result is true only if a callback
    // stopped the walk, so a complete walk returns false even though it found a match.
    EXPECT_FALSE (outer->visitObjects (record, inner.get(), object));
    ASSERT_EQ (visited.size(), 1u);
    EXPECT_EQ (visited[0].first, inner.get());
    EXPECT_EQ (visited[0].second, object + 8);

    // The wanted type itself is reported, its members are then not visited.
    visited.clear();
    EXPECT_FALSE (outer->visitObjects (record, outer.get(), object));
    ASSERT_EQ (visited.size(), 1u);
    EXPECT_EQ (visited[0].second, object);

    // Spans report their elements, never themselves; a true callback stops the walk.
    SpanType::Ptr span (new SpanType (typeOf (outer.get()), 3));
    EXPECT_EQ (span->getElementSize(), 16u);
    alignas (8) char spanObject[48] = {};
    int calls = 0;
    // The elements are 16 bytes apart and each holds its Inner at 8, so the matches lie at 8, 24
    // and 40. The callback accepts 24, the second one, and the count of 2 shows that the third is
    // not visited.
    EXPECT_TRUE (span->visitObjects ([&] (ComplexType*, void* o) {
        ++calls;
        return o == spanObject + 16 + 8;
    },
                                     inner.get(), spanObject));
    EXPECT_EQ (calls, 2);
    EXPECT_FALSE (span->visitObjects (record, span.get(), spanObject));
}

TEST_F (JitComplexTypes, SizesAndNamesOfTheTemplateTypes)
{
    // This struct is 12 bytes long with alignment 8, so its size is no multiple of its alignment.
    // That makes the difference between span and chain visible below: a span pads each element, a
    // chain does not.
    auto twelve = makeStruct ("Twelve", { { "d", doubleType }, { "i", intType } });
    auto eight = makeStruct ("Eight", { { "a", intType }, { "b", floatType } });
    SpanType::Ptr intPair (new SpanType (intType, 2));

    VariadicSubType::Ptr chain (new VariadicSubType (NamespacedIdentifier::fromString ("container::chain")));
    VariadicTypeBase::Ptr variadic (new VariadicTypeBase (chain.get()));
    variadic->addType (twelve.get());
    variadic->addType (eight.get());
    variadic->finaliseLayout();

    // The Ptr of the base type takes ownership of the types created in the table.
    struct Case
    {
        ComplexType::Ptr type;
        size_t size, alignment;
        const char* name;
    };

    // The span of Twelve rounds each element from 12 up to 16 bytes and so takes 2 * 16 = 32. The
    // chain packs its children, 12 + 8 = 20, and takes its alignment from the first. A span of
    // spans multiplies, 3 * (2 * 4) = 24.
    const Case cases[] = {
        { new SpanType (floatType, 4), 16, 4, "span<float, 4>" },
        { new SpanType (doubleType, 3), 24, 8, "span<double, 3>" },
        { new SpanType (typeOf (twelve.get()), 2), 32, 8, "span<Twelve, 2>" },
        { new SpanType (typeOf (intPair.get()), 3), 24, 4, "span<span<int, 2>, 3>" },
        { new DynType (floatType), 16, 8, "dyn<float>" },
        { new WrapType (5), 4, 4, "wrap<5>" },
        { variadic, 20, 8, "container::chain<Twelve,Eight>" },
        { new VariadicTypeBase (chain.get()), 0, 0, "container::chain<" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.type->byteSize(), c.size);
        EXPECT_EQ (c.type->alignment(), c.alignment);
        EXPECT_EQ (c.type->ownName(), c.name);
    }

    EXPECT_EQ (variadic->getOffsetForIndex (1), 12u);
    // Four floats count as a SIMD type, three doubles do not. The casts are to references, so an
    // entry that is no span would throw here instead of yielding null; reordering the table means
    // changing these indices.
    EXPECT_TRUE (dynamic_cast<SpanType&> (*cases[0].type).isSimdType());
    EXPECT_FALSE (dynamic_cast<SpanType&> (*cases[1].type).isSimdType());

    // The variadic container is visited in its parts: the second at 12.
    alignas (8) char object[24] = {};
    // Stays null if the callback is not reached, which the comparison below would then show.
    void* found = nullptr;
    EXPECT_TRUE (variadic->visitObjects ([&] (ComplexType*, void* o) {
        found = o;
        return true;
    },
                                         eight.get(), object));
    EXPECT_EQ (found, object + 12);

    // An alias names the shared type from then on.
    SpanType::Ptr float8 (new SpanType (floatType, 8));
    // The alias changes what toString gives, while ownName goes on spelling out the element type
    // and count.
    float8->setAlias (NamespacedIdentifier ("float8"));
    EXPECT_EQ (float8->toString(), "float8");
    EXPECT_EQ (float8->ownName(), "span<float, 8>");
}

TEST_F (JitComplexTypes, InitialisingObjects)
{
    SpanType::Ptr span3 (new SpanType (floatType, 3));
    auto intFloat = makeStruct ("IF", { { "a", intType }, { "b", floatType } });
    WrapType::Ptr wrap5 (new WrapType (5));

    VariadicSubType::Ptr chain (new VariadicSubType (NamespacedIdentifier::fromString ("container::chain")));
    VariadicTypeBase::Ptr variadic (new VariadicTypeBase (chain.get()));
    variadic->addType (intFloat.get());
    variadic->addType (span3.get());

    // The type is a plain pointer here, because the Ptr locals above own the types; they have to
    // outlive the table.
    struct Case
    {
        ComplexType* type;
        InitialiserList::Ptr list;
        const char* error;
    };

    // A span takes one value or exactly as many as it has elements, so two values or none for
    // three floats are refused. Values are not converted: the int 3 does not fit a float element,
    // nor the double 2.0 a float member. A wrap wants exactly one value and gives the same text
    // for none as for two. A chain wants one entry for each child.
    const Case cases[] = {
        { span3.get(), listOf ({ 1.0f, 2.0f }), "initialiser list size mismatch. Expected: 3, Actual: 2" },
        { span3.get(), listOf ({ 1.0f, 2.0f, 3 }), "type mismatch at index 2: int" },
        { span3.get(), listOf ({}), "initialiser list size mismatch. Expected: 3, Actual: 0" },
        { intFloat.get(), listOf ({ 1, 2.0 }), "type mismatch at index 1" },
        { wrap5.get(), listOf ({ 1, 2 }), "Can't initialise with more than one value" },
        { wrap5.get(), listOf ({}), "Can't initialise with more than one value" },
        { variadic.get(), listOf ({ 1 }), "initialiser amount mismatch." },
        // A sub-type is given a plain value where it takes a list.
        { variadic.get(), listOf ({ 1, 2 }), "initialiser list expected at index 0" },
    };

    for (auto& c : cases)
    {
        // A fresh zeroed buffer for each case, big enough for the largest type in the table: the
        // chain of 8 + 12 = 20 bytes.
        alignas (8) char object[32] = {};
        EXPECT_EQ (c.type->initialiseObject (object, *c.list).getErrorMessage(), c.error) << c.type->ownName() << " " << c.list->toString();
    }

    // One value fills the whole span.
    float floats[3] = {};
    ASSERT_TRUE (span3->initialiseObject (floats, *listOf ({ 1.0f })).wasOk());
    EXPECT_EQ (floats[0], 1.0f);
    EXPECT_EQ (floats[2], 1.0f);

    // An empty list leaves a struct as it is; the right types fit.
    struct
    {
        // The members start with values other than zero, so that a list that clears them would be
        // noticed.
        int a = 7;
        float b = 0.5f;
    } intFloatObject;

    // Unlike a span or a wrap, a struct accepts an empty list.
    EXPECT_TRUE (intFloat->initialiseObject (&intFloatObject, InitialiserList()).wasOk());
    EXPECT_EQ (intFloatObject.a, 7);
    ASSERT_TRUE (intFloat->initialiseObject (&intFloatObject, *listOf ({ 1, 2.0f })).wasOk());
    EXPECT_EQ (intFloatObject.a, 1);
    EXPECT_EQ (intFloatObject.b, 2.0f);

    // A wrap keeps its value in range, a negative one too: subscripts trust 0 .. N-1.
    for (auto [value, stored] : { std::pair<int, int> { 12, 2 }, { -1, 4 }, { -10, 0 }, { 4, 4 } })
    {
        // 99 lies outside 0 to 4, so a call that stored nothing would be caught. The value is
        // reduced modulo 5: 12 gives 2 and -10 gives 0. For -1 the C++ remainder is -1, which has
        // to be moved up by 5 to become 4.
        int object = 99;
        ASSERT_TRUE (wrap5->initialiseObject (&object, *listOf ({ value })).wasOk());
        EXPECT_EQ (object, stored) << value;
    }

    // Sub-objects take their nested lists at their offsets.
    InitialiserList both;
    // One child list for each sub-type, in the order in which they were added to the chain: first
    // the struct's two values, then a single value that fills the span.
    both.addChildList (*listOf ({ 3, 4.0f }));
    both.addChildList (*listOf ({ 5.0f }));
    alignas (8) char variadicObject[20] = {};
    ASSERT_TRUE (variadic->initialiseObject (variadicObject, both).wasOk());
    float f;
    // The struct takes the first 8 bytes, so the span starts at 8 and its third float lies at 16.
    // That it holds 5 shows that the single value reached the last element.
    memcpy (&f, variadicObject + 8 + 8, sizeof (f));
    EXPECT_EQ (f, 5.0f);
    // Offset 4 is the struct's float member, which must keep its own value after the span was
    // written.
    memcpy (&f, variadicObject + 4, sizeof (f));
    EXPECT_EQ (f, 4.0f);

    // A dyn takes its address and count; a value too wide for its field writes nothing.
    DynType::Ptr dyn (new DynType (floatType));
    // 16 bytes for the dyn and 8 behind it as a guard against writes past its end.
    alignas (8) char dynObject[16 + 8];
    memset (dynObject, 0x55, sizeof (dynObject));
    InitialiserList blocks;
    blocks.addImmediateValue (TypedValue::makeBlock (floats, 3));
    blocks.addImmediateValue (2.5);
    // The call still reports success when a value does not fit, so only the bytes can tell that
    // nothing was stored.
    EXPECT_TRUE (dyn->initialiseObject (dynObject, blocks).wasOk());

    // The count lies at 4 and the address at 8. Bytes 0 to 3 are not compared; the last 8 belong
    // to the guard.
    for (size_t i = 4; i < sizeof (dynObject); ++i)
        EXPECT_EQ (dynObject[i], 0x55) << i;

    ASSERT_TRUE (dyn->initialiseObject (dynObject, *dyn->defaultInitialiser()).wasOk());
    int count;
    void* data;
    // The fields are copied out of the raw bytes at fixed offsets, the address as 8 bytes, so the
    // test presumes 8-byte pointers.
    memcpy (&count, dynObject + 4, 4);
    memcpy (&data, dynObject + 8, 8);
    EXPECT_EQ (count, 0);
    EXPECT_EQ (data, nullptr);

    // A number in a list is no address: the dyn goes on referring to nothing, and its dump reads
    // nothing at the address the number would make.
    for (auto& numbers : { listOf ({ 4096, 8 }), listOf ({ 1.5, 1.5f }), listOf ({ 4096 }) })
    {
        // The call succeeds, yet the count is dropped together with the address: from { 4096, 8 }
        // the 8 is not kept. A count of 8 beside a null address would send a reader of the dyn to
        // memory that isn't there.
        ASSERT_TRUE (dyn->initialiseObject (dynObject, *numbers).wasOk());
        memcpy (&count, dynObject + 4, 4);
        memcpy (&data, dynObject + 8, 8);
        EXPECT_EQ (data, nullptr) << numbers->toString();
        EXPECT_EQ (count, 0) << numbers->toString();
        juce::String text;
        dyn->dumpValues (text, 0, dynObject, dynObject);
    }

    // A value that holds a pointer is accepted as an address. The list names the address first and
    // the count second, although in memory the count comes before the address.
    ASSERT_TRUE (dyn->initialiseObject (dynObject, *listOf ({ TypedValue (static_cast<void*> (floats)), 3 })).wasOk());
    memcpy (&count, dynObject + 4, 4);
    memcpy (&data, dynObject + 8, 8);
    EXPECT_EQ (count, 3);
    EXPECT_EQ (data, floats);
}

TEST_F (JitComplexTypes, DefaultsStartAtZeroOrAtTheMembersDefaults)
{
    // The float is at 0 and the double at 8, so a point is 16 bytes long and the second one of the
    // span starts at 16, with its y at 24.
    auto point = makeStruct ("Point", { { "x", floatType }, { "y", doubleType } });
    point->setDefaultValue ("y", listOf ({ 0.25 }).get());
    SpanType::Ptr points (new SpanType (typeOf (point.get()), 2));
    SpanType::Ptr ints (new SpanType (intType, 4));

    // y takes its own default, x without one a zero rather than y's default.
    alignas (8) char object[32];
    memset (object, 0, sizeof (object));
    float x = 3.0f;
    // Puts 3 into the x of the second point beforehand. The buffer is otherwise zero, so without
    // this the zero expected below could simply be left over.
    memcpy (object + 16, &x, sizeof (x));
    ASSERT_TRUE (points->initialiseObject (object, *points->defaultInitialiser()).wasOk());
    double y;
    memcpy (&y, object + 24, sizeof (y));
    EXPECT_EQ (y, 0.25);
    memcpy (&x, object + 16, sizeof (x));
    EXPECT_EQ (x, 0.0f);

    auto ab = makeStruct ("AB", { { "a", intType }, { "b", intType } });
    ab->setDefaultValue ("b", listOf ({ 5 }).get());
    // Both ints start at 7, which is neither the zero nor the default of 5 that they are to
    // receive.
    int abObject[2] = { 7, 7 };
    ASSERT_TRUE (ab->initialiseObject (abObject, *ab->defaultInitialiser()).wasOk());
    EXPECT_EQ (abObject[0], 0);
    EXPECT_EQ (abObject[1], 5);

    int values[4] = { 1, 2, 3, 4 };
    ASSERT_TRUE (ints->initialiseObject (values, *ints->defaultInitialiser()).wasOk());
    // The last element held 4, so its zero shows that the default list covers the whole span.
    EXPECT_EQ (values[3], 0);

    WrapType::Ptr wrap (new WrapType (8));
    EXPECT_EQ (wrap->defaultInitialiser()->toString(), "{ 0}");
}

TEST_F (JitComplexTypes, ListsResolveAndPrint)
{
    // { 1, { 2, 3 } }
    InitialiserList list;
    list.addImmediateValue (1);
    list.addChildList (*listOf ({ 2, 3 }));

    TypedValue v;
    EXPECT_TRUE (list.getValue (0, v).wasOk());
    EXPECT_EQ (v.getType(), Types::Integer);
    // Index 1 does exist but holds a list of two, which is no single value. An index past the end
    // gets a different text, so a caller can tell the two apart.
    EXPECT_EQ (list.getValue (1, v).getErrorMessage(), "Can't resolve value at index 1");
    EXPECT_EQ (list.getValue (2, v).getErrorMessage(), "Can't find item at index 2");
    EXPECT_EQ (list.getChildList (2), nullptr);
    EXPECT_EQ (list.getChildList (1)->size(), 2);
    // Items are printed one after another with nothing between them: 2 and 3 become 23, and only a
    // nested list brings its own braces.
    EXPECT_EQ (list.toString(), "{ 1{ 23}}");
    EXPECT_EQ (listOf ({ 1, 2 })->toString(), "{ 12}");
    EXPECT_EQ (listOf ({ 1.5, 2.0f })->toString(), "{ 1.52.f}");

    // Children are shared, not copied.
    InitialiserList copy;
    copy.addChildList (list);
    // Compares pointers: the list inside the copy is the very object the first list holds.
    EXPECT_EQ (copy.getChildList (0)->getChild (1), list.getChild (1));

    // A nested list of one value resolves to it: { { 5 } } sets an int member.
    auto single = makeStruct ("Single", { { "i", intType } });
    InitialiserList nested;
    nested.addChildList (*listOf ({ 5 }));
    int object = 0;
    ASSERT_TRUE (single->initialiseObject (&object, nested).wasOk());
    EXPECT_EQ (object, 5);

    // Lists of the wrong shape give a result text: a struct member or span element from a list
    // of two, a wrap goes on with 0.
    SpanType::Ptr span (new SpanType (intType, 1));
    InitialiserList wrongShape;
    // The outer list has one entry, so its length fits the struct's one member and the span's one
    // element. The failure comes only when that entry, a list of two, is to give a single value.
    wrongShape.addChildList (*listOf ({ 1, 2 }));
    EXPECT_EQ (single->initialiseObject (&object, wrongShape).getErrorMessage(), "type mismatch at index 0");
    EXPECT_EQ (span->initialiseObject (&object, wrongShape).getErrorMessage(), "Can't resolve value at index 0");
    WrapType::Ptr wrap (new WrapType (3));
    EXPECT_TRUE (wrap->initialiseObject (&object, wrongShape).wasOk());
    EXPECT_EQ (object, 0);

    // A struct of a span of structs goes down each level with its own list.
    auto pair = makeStruct ("Pair", { { "a", intType }, { "b", floatType } });
    SpanType::Ptr pairs (new SpanType (typeOf (pair.get()), 2));
    auto outer = makeStruct ("Outer", { { "p", typeOf (pairs.get()) } });
    InitialiserList inner, two;
    inner.addChildList (*listOf ({ 1, 1.5f }));
    inner.addChildList (*listOf ({ 2, 2.5f }));
    // One level of list for each level of type: two holds the list for the span member, inner
    // holds a list for each pair, and those hold the values.
    two.addChildList (inner);
    int data[4] = {};
    ASSERT_TRUE (outer->initialiseObject (data, two).wasOk());
    // A pair is 8 bytes, or two ints. The second pair therefore starts at data[2] with its int,
    // and its float is at data + 3.
    EXPECT_EQ (data[2], 2);
    float b;
    memcpy (&b, data + 3, sizeof (b));
    EXPECT_EQ (b, 2.5f);
}

TEST_F (JitComplexTypes, CastRules)
{
    // Two wraps of the same size but separate objects. Casts between pointers go by the identity
    // of the type object, so equal limits are not enough.
    WrapType::Ptr wrap (new WrapType (8)), otherWrap (new WrapType (8));
    SpanType::Ptr span (new SpanType (floatType, 4));
    DynType::Ptr dyn (new DynType (floatType));
    VariadicSubType::Ptr chain (new VariadicSubType (NamespacedIdentifier::fromString ("container::chain")));
    VariadicTypeBase::Ptr variadic (new VariadicTypeBase (chain.get()));

    EXPECT_TRUE (wrap->acceptsCastTo (Types::Integer, nullptr));
    EXPECT_TRUE (wrap->acceptsCastTo (Types::Pointer, wrap.get()));
    EXPECT_FALSE (wrap->acceptsCastTo (Types::Float, nullptr));
    EXPECT_FALSE (wrap->acceptsCastTo (Types::Pointer, otherWrap.get()));
    // The rule is one-sided: a wrap can be read as an int, but an int can't be cast to a wrap.
    EXPECT_FALSE (wrap->acceptsCastFrom (Types::Integer, nullptr));
    EXPECT_TRUE (wrap->acceptsCastFrom (Types::Pointer, wrap.get()));

    // The C-style casts give the list a single element type; with three different pointer types
    // the loop's list could not be deduced.
    for (ComplexType* t : { (ComplexType*) span.get(), (ComplexType*) dyn.get(), (ComplexType*) variadic.get() })
    {
        SCOPED_TRACE (t->ownName());
        EXPECT_TRUE (t->acceptsCastTo (Types::Pointer, t));
        EXPECT_TRUE (t->acceptsCastFrom (Types::Pointer, t));
        EXPECT_FALSE (t->acceptsCastTo (Types::Integer, nullptr));
        EXPECT_FALSE (t->acceptsCastFrom (Types::Float, nullptr));
        EXPECT_FALSE (t->acceptsCastTo (Types::Pointer, wrap.get()));
    }
}

TEST_F (JitComplexTypes, DumpsNameTheirMembers)
{
    auto inner = makeStruct ("Inner", { { "x", intType } });
    auto outer = makeStruct ("Outer", { { "f", floatType }, { "in", typeOf (inner.get()) } });
    SpanType::Ptr span (new SpanType (intType, 2));

    struct
    {
        // This struct mirrors Outer in memory: the float at 0 and Inner's int at 4.
        float f = 0.5f;
        int x = 3;
    } object;

    juce::String text;
    // Inner's x is at 0 within Inner, yet its line is expected to say Offset: 4. Offsets in a dump
    // are counted from the outermost object, passed here as the last argument as well.
    outer->dumpValues (text, 0, &object, &object);
    auto lines = juce::StringArray::fromLines (text.trimEnd());
    ASSERT_EQ (lines.size(), 3) << text;
    EXPECT_TRUE (lines[0].startsWith ("  float Outer::f{ Value: 0.5, Size: 4, Offset: 0")) << lines[0];
    // A complex member's line names the containing struct.
    EXPECT_EQ (lines[1], "  Outer in");
    EXPECT_TRUE (lines[2].startsWith ("    int Inner::x{ Value: 3, Size: 4, Offset: 4")) << lines[2];

    int values[2] = { 8, 9 };
    text = {};
    span->dumpValues (text, 0, values, values);
    // An element has no member name, so its index in brackets takes that place.
    EXPECT_TRUE (text.contains ("  int [1]{ Value: 9, Size: 4, Offset: 4")) << text;

    WrapType::Ptr wrap (new WrapType (4));
    text = {};
    wrap->dumpValues (text, 0, values, values);
    // The dump shows the int as it is stored. 8 is outside a wrap of 4 and would be reduced to 0
    // on initialisation, but printing does not reduce it.
    EXPECT_EQ (text, "8\n");
}

TEST_F (JitComplexTypes, EventNatives)
{
    // Byte 1 holds the channel, byte 2 the note number and byte 3 the velocity.
    alignas (4) juce::uint8 event[16] = {};

    // Note numbers are limited, so 200 becomes 127. The velocity below is not: it keeps its low
    // byte, and 300 - 256 leaves 44.
    EventWrapper::setNoteNumber (event, 200);
    EXPECT_EQ (event[2], 127);
    EventWrapper::setNoteNumber (event, 60);
    EXPECT_EQ (EventWrapper::getNoteNumber (event), 60);
    EventWrapper::setVelocity (event, 300);
    EXPECT_EQ (event[3], 44);
    EXPECT_EQ (EventWrapper::getVelocity (event), 44);
    // The top bit is set, so a getter that read the byte as signed would return -16 instead of
    // 240.
    event[1] = 0xF0;
    EXPECT_EQ (EventWrapper::getChannel (event), 240);
    EventWrapper::setChannel (event, 0x1ff);
    EXPECT_EQ (event[1], 0xff);
    // None of the setters has touched the byte in front of the channel.
    EXPECT_EQ (event[0], 0);

    auto type = EventWrapper::createComplexType();
    EXPECT_EQ (type->ownName(), "TovelEvent");
    EXPECT_EQ (type->byteSize(), 16u);
    EXPECT_TRUE (type->isExternallyDefined());
    EXPECT_EQ (type->getMemberOffset ("dword3"), 8u);

    FunctionClass::Ptr functions (type->getFunctionClass());
    ASSERT_EQ (functions->getNumFunctions(), 6);
    // Functions are found by their place in the class, so this index depends on the order in which
    // they are added.
    auto* setNote = functions->getFunction (5);
    EXPECT_EQ (setNote->getSignature(), "void TovelEvent::setNoteNumber(int TovelEvent::setNoteNumber::value)");
    // The function is stored without its type, so the cast has to spell out the native signature
    // exactly: the object's address first, then the argument. 129 is limited to 127, just as in
    // the direct call.
    reinterpret_cast<void (*) (void*, int)> (setNote->function) (event, 129);
    EXPECT_EQ (event[2], 127);

    // Registered, the external struct declares itself, its members and its functions.
    NamespaceHandler handler;
    // Gives the handler a root namespace to register into.
    handler.pushNamespace ({});
    EXPECT_EQ (handler.registerComplexType (type.get()), type.get());
    EXPECT_EQ (handler.symbolKind (NamespacedIdentifier::fromString ("TovelEvent")), NamespaceHandler::Struct);
    EXPECT_EQ (handler.symbolKind (NamespacedIdentifier::fromString ("TovelEvent::dword4")), NamespaceHandler::Variable);
    EXPECT_EQ (handler.symbolKind (NamespacedIdentifier::fromString ("TovelEvent::setVelocity")), NamespaceHandler::Function);
    // Declaring the members goes through the struct's own scope; afterwards the handler has to be
    // back at the root, or later declarations would land inside the struct.
    EXPECT_EQ (handler.currentNamespaceName().toString(), "");
}

TEST_F (JitComplexTypes, AMillionFloatsInitialiseInBoundedTime)
{
    SpanType::Ptr span (new SpanType (floatType, 1048576));
    std::vector<float> data (1048576, 0.0f);

    auto start = std::chrono::steady_clock::now();
    // A single value for 1048576 elements takes the path that fills the span, so the list itself
    // stays small.
    ASSERT_TRUE (span->initialiseObject (data.data(), *listOf ({ 0.5f })).wasOk());
    auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ (data.back(), 0.5f);
    // One second, multiplied by the shared scale for time bounds.
    EXPECT_LT (seconds, 1.0 * velmora::test::timeBoundScale);

    // The wrong count is refused before anything is written.
    EXPECT_FALSE (span->initialiseObject (data.data(), *listOf ({ 1.0f, 2.0f })).wasOk());
    EXPECT_EQ (data.front(), 0.5f);
}

// A chain's children lie one after another; a program may list thousands of them (or nest
// chains of chains), so placing each child must not sum the sizes of all before it again.
TEST_F (JitComplexTypes, AWideChainSizesEachChildOnce)
{
    // A 4-byte type that counts how often its size is asked for. The counter is held by reference,
    // which lets the const method increase it, and it must outlive the type.
    struct Counted : public ComplexType
    {
        explicit Counted (int& c) : calls (c) {}
        size_t byteSize() const override
        {
            ++calls;
            return 4;
        }
        size_t alignment() const override { return 4; }
        juce::String ownName() const override { return "Counted"; }
        int& calls;
    };

    constexpr int numChildren = 2000;
    int calls = 0;
    // The same type object is added for every child, so one counter sees the size queries of them
    // all.
    ComplexType::Ptr child (new Counted (calls));
    VariadicSubType::Ptr chain (new VariadicSubType (NamespacedIdentifier::fromString ("container::chain")));
    VariadicTypeBase::Ptr wide (new VariadicTypeBase (chain.get()));

    for (int i = 0; i < numChildren; ++i)
        wide->addType (child.get());

    wide->finaliseLayout();
    // Starts again from zero, so that the bound covers the use of the finished layout and not the
    // building of it.
    calls = 0;

    std::vector<char> object (numChildren * 4);
    ASSERT_TRUE (wide->initialiseObject (object.data(), *wide->defaultInitialiser()).wasOk());
    EXPECT_FALSE (wide->visitObjects ([] (ComplexType*, void*) { return false; }, nullptr, object.data()));
    juce::String dump;
    wide->dumpValues (dump, 0, object.data(), object.data());

    // The index after the last child is valid too and gives the end of the last one, 2000 * 4 =
    // 8000.
    for (int i = 0; i <= numChildren; ++i)
        EXPECT_EQ (wide->getOffsetForIndex (i), (size_t) i * 4) << i;

    EXPECT_EQ (wide->byteSize(), (size_t) numChildren * 4);
    // Allows four queries a child, 8000 in all, for initialising, visiting, dumping and the
    // offsets together. Summing the sizes of all earlier children for each one would take 2000 *
    // 1999 / 2, about two million, in a single pass.
    EXPECT_LE (calls, 4 * numChildren);
}
