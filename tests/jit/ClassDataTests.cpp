/*
 * Checks how the variables of a class are laid out in one block of memory, filled from initialiser
 * lists and found again by name. The order of calls matters: all sizes are announced, then the
 * block is allocated, then table entries are added in the same order, and a variable can take its
 * value once it has its entry. Offsets depend on the padding between neighbours, so the expected
 * ones are worked out by hand for the order in each test. Further tests cover what a scope
 * directly below the global one owns, and the text of the console's dump of the table.
 */
#include "jit/ComplexTypeFixtures.h"
#include "jit/ConsoleFunctions.h"
#include "jit/GlobalScope.h"
#include "jit/SpanType.h"
#include "jit/StructType.h"
#include "jit/VariadicType.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;
using namespace xova::jit::test;

namespace
{
NamespacedIdentifier nameOf (const char* text)
{
    return NamespacedIdentifier::fromString (text);
}

/** The class data of a class under a global scope, sized and placed as the passes do it:
    every size first, then the block, then the entries in the same order. */
struct ClassFixture
{
    explicit ClassFixture (std::initializer_list<Symbol> variables)
    {
        for (auto& v : variables)
            data.enlargeRequiredSize (v.typeInfo);

        data.allocateData();

        // A non-fatal check, as the fatal ones of the test library return from the function and
        // cannot be used in a constructor.
        for (auto& v : variables)
            EXPECT_TRUE (data.addTableEntry (&root, v).wasOk()) << v.toString();
    }

    char* start() const { return static_cast<char*> (data.getDataStart()); }

    GlobalScope global;
    // The order of these members matters: root needs the global scope, and data is a reference
    // taken from root. A scope directly below the global one has root data, which a nested one
    // lacks, so the pointer can be followed here.
    ClassScope root { &global, {} };
    RootClassData& data = *root.getRootData();
};

// Keeps each message whole as one entry, so a test can check how many arrived apart from what they
// say.
struct DumpReceiver : public DebugHandler
{
    void logMessage (const juce::String& text) override { lines.add (text); }
    juce::StringArray lines;
};

struct RefreshCounter : public BufferHandler
{
    void registerExternalItems() override { ++numRefreshes; }
    int numRefreshes = 0;
};

class JitClassVariables : public LiveTypeCountCheck
{
};
} // namespace

//==============================================================================
TEST_F (JitClassVariables, MemberPathsAddTheirOffsets)
{
    // The double follows a float, so x lies at 8 in Inner and not at 4.
    auto inner = makeStruct ("Inner", { { "f", TypeDescriptor (Types::Float) }, { "x", TypeDescriptor (Types::Double) } });
    auto outer = makeStruct ("Outer", { { "a", TypeDescriptor (Types::Integer) }, { "inner", TypeDescriptor (inner.get()) } });

    ClassFixture c ({ Symbol (nameOf ("i"), TypeDescriptor (Types::Integer)), Symbol (nameOf ("obj"), TypeDescriptor (outer.get())) });
    // A struct aligns to its first member: obj follows i at 4, inner lies at 4 in it.
    auto* obj = c.start() + 4;

    EXPECT_EQ (c.data.getDataPointer (nameOf ("obj")), obj);
    EXPECT_EQ (c.data.getDataPointer (nameOf ("obj::inner")), obj + 4);
    // The first check adds the offsets that the types report, the second states the sum 4 + 8 as a
    // number, so an error shared by the types and the table would still be found.
    EXPECT_EQ (c.data.getDataPointer (nameOf ("obj::inner::x")), obj + outer->getMemberOffset ("inner") + inner->getMemberOffset ("x"));
    EXPECT_EQ (c.data.getDataPointer (nameOf ("obj::inner::x")), obj + 12);

    // No address for a member the struct lacks, nor for a path below a primitive variable.
    EXPECT_EQ (c.data.getDataPointer (nameOf ("obj::inner::missing")), nullptr);
    EXPECT_EQ (c.data.getDataPointer (nameOf ("i::x")), nullptr);
    EXPECT_EQ (c.data.getDataPointer (nameOf ("other")), nullptr);
}

TEST_F (JitClassVariables, InitialValuesAtTheRootScope)
{
    auto pair = makeStruct ("Pair", { { "a", TypeDescriptor (Types::Integer) }, { "b", TypeDescriptor (Types::Float) } });
    Symbol x (nameOf ("x"), TypeDescriptor (Types::Integer));
    Symbol p (nameOf ("p"), TypeDescriptor (pair.get()));
    ClassFixture c ({ x, p });

    EXPECT_TRUE (c.data.initData (&c.root, x, *listOf ({ 5 })).wasOk());
    EXPECT_EQ (readValue<int> (c.start()), 5);
    EXPECT_TRUE (c.data.initData (&c.root, p, *listOf ({ 1, 2.0f })).wasOk());
    // x takes the first four bytes and p follows at 4, with b four bytes into it.
    EXPECT_EQ (readValue<float> (c.start() + 8), 2.0f);

    struct Case
    {
        Symbol symbol;
        InitialiserList::Ptr list;
        const char* error;
    };

    // The kinds must match exactly: a double is not converted for an int, not even 5.0. An empty
    // list is refused for a variable of the class itself, a struct's error names the position in
    // the list, and y has no table entry.
    const Case cases[] = {
        { x, listOf ({ 5.0 }), "type mismatch" },
        { x, listOf ({}), "type mismatch" },
        { p, listOf ({ 1, 2.0 }), "type mismatch at index 1" },
        { Symbol (nameOf ("y"), TypeDescriptor (Types::Integer)), listOf ({ 1 }), "not found" },
    };

    for (auto& e : cases)
        EXPECT_EQ (c.data.initData (&c.root, e.symbol, *e.list).getErrorMessage(), e.error) << e.symbol.toString();

    // The refused values must not have been written, so the 5 from the start of the test is still
    // there.
    EXPECT_EQ (readValue<int> (c.start()), 5);

    // A scope that is not the class's root, without a struct type, finds nothing.
    ClassScope other (&c.root, nameOf ("Other"));
    EXPECT_EQ (c.data.initData (&other, x, *listOf ({ 1 })).getErrorMessage(), "not found");
}

TEST_F (JitClassVariables, StructMembersTakeTheirValuesInEveryObject)
{
    auto inner = makeStruct ("Inner", { { "i", TypeDescriptor (Types::Integer) }, { "x", TypeDescriptor (Types::Double) } });
    auto outer = makeStruct ("Outer", { { "f", TypeDescriptor (Types::Float) }, { "in", TypeDescriptor (inner.get()) } });
    SpanType::Ptr inners (new SpanType (TypeDescriptor (inner.get()), 2));

    ClassFixture c ({ Symbol (nameOf ("o"), TypeDescriptor (outer.get())), Symbol (nameOf ("s"), TypeDescriptor (inners.get())) });
    // Carries the struct's type, which is what lets the member be found: Inner::x has no table
    // entry of its own, but belongs to each object of this type.
    ClassScope innerScope (&c.root, nameOf ("Inner"), inner.get());
    Symbol x (nameOf ("Inner::x"), TypeDescriptor (Types::Double));

    auto* s = static_cast<char*> (c.data.getDataPointer (nameOf ("s")));
    // The three places where an Inner lies: inside o, and the two elements of the span, one
    // element size apart. One call of initData has to reach all of them.
    char* objects[] = { static_cast<char*> (c.data.getDataPointer (nameOf ("o::in"))), s, s + inners->getElementSize() };
    ASSERT_EQ (objects[0], c.start() + 4);

    EXPECT_TRUE (c.data.initData (&innerScope, x, *listOf ({ 2.5 })).wasOk());

    for (auto* object : objects)
        EXPECT_EQ (readValue<double> (object + 8), 2.5);

    // A value of another type is refused instead of written over the neighbours; a list without
    // a value leaves the member as it is.
    EXPECT_EQ (c.data.initData (&innerScope, x, *listOf ({ 1 })).getErrorMessage(), "type mismatch");
    // An empty list succeeds for a struct member, unlike for a variable of the class.
    EXPECT_TRUE (c.data.initData (&innerScope, x, InitialiserList()).wasOk());

    for (auto* object : objects)
        EXPECT_EQ (readValue<double> (object + 8), 2.5);

    // The int before x in the first object was given no value, so it must still be 0 after the
    // writes next to it.
    EXPECT_EQ (readValue<int> (objects[0]), 0);
}

TEST_F (JitClassVariables, IntAndDoublePairsAreSizedAsTheyArePlaced)
{
    // Summing the sizes alone gives 48 for these; placed with their padding they take 64.
    GlobalScope global;
    ClassScope root (&global, {});
    auto& data = *root.getRootData();
    juce::Array<Symbol> symbols;

    for (int i = 0; i < 4; ++i)
    {
        symbols.add (Symbol (nameOf (("i" + juce::String (i)).toRawUTF8()), TypeDescriptor (Types::Integer)));
        symbols.add (Symbol (nameOf (("d" + juce::String (i)).toRawUTF8()), TypeDescriptor (Types::Double)));
    }

    for (auto& s : symbols)
        data.enlargeRequiredSize (s.typeInfo);

    data.allocateData();
    // Each int is followed by four bytes of padding so that its double starts at a multiple of 8.
    // A pair then takes 16 bytes, and four pairs take 64.
    EXPECT_EQ (data.getAllocatedSize(), 64);

    for (int i = 0; i < symbols.size(); ++i)
    {
        auto& s = symbols.getReference (i);
        ASSERT_TRUE (data.addTableEntry (&root, s).wasOk());
        // Ints sit at even indices and doubles at odd ones, and each value follows from its index,
        // so that a misplaced variable shows. The last pair has indices 6 and 7, hence the 6 at 48
        // and the 7.5 at 56 below.
        auto value = s.typeInfo.getType() == Types::Integer ? TypedValue (i) : TypedValue (i + 0.5);
        ASSERT_TRUE (data.initData (&root, s, *listOf ({ value })).wasOk());
    }

    auto* start = static_cast<char*> (data.getDataStart());
    EXPECT_EQ (data.getDataPointer (nameOf ("d3")), start + 56);
    EXPECT_EQ (readValue<double> (start + 56), 7.5);
    EXPECT_EQ (readValue<int> (start + 48), 6);
}

TEST_F (JitClassVariables, TypesTooLargeForMemoryFindNoRoom)
{
    // Four spans of 2^20 each hold 2^82 bytes; wrapped in 64 bits that is 0, and a default
    // initialisation of the "empty" object wrote 2^80 floats into a 16-byte block.
    ComplexType::Ptr span (new SpanType (TypeDescriptor (Types::Float), 1 << 20));

    for (int i = 0; i < 3; ++i)
        span = new SpanType (TypeDescriptor (span.get()), 1 << 20);

    // One quarter holds 2^30 * 2^29 doubles, which is 2^62 bytes and still fits in 64 bits. Four
    // of them make 2^64, which would wrap to 0, and the int after them would make the whole type
    // look like one of a few bytes.
    ComplexType::Ptr quarter (new SpanType (TypeDescriptor (Types::Double), 1 << 30));
    quarter = new SpanType (TypeDescriptor (quarter.get()), 1 << 29);
    auto four = makeStruct ("Four", { { "a", TypeDescriptor (quarter.get()) }, { "b", TypeDescriptor (quarter.get()) }, { "c", TypeDescriptor (quarter.get()) }, { "d", TypeDescriptor (quarter.get()) }, { "i", TypeDescriptor (Types::Integer) } });
    VariadicSubType::Ptr chain (new VariadicSubType (nameOf ("container::chain")));
    VariadicTypeBase::Ptr fourChains (new VariadicTypeBase (chain.get()));

    for (int i = 0; i < 4; ++i)
        fourChains->addType (quarter.get());

    // The same sum for a chain: its size also has to stop at the limit instead of wrapping, and
    // the small last child must not bring it back into range.
    fourChains->addType (makeStruct ("Int", { { "i", TypeDescriptor (Types::Integer) } }).get());

    GlobalScope global;
    ClassScope root (&global, {});
    auto& data = *root.getRootData();
    Symbol small (nameOf ("small"), TypeDescriptor (Types::Integer));
    juce::Array<Symbol> huge { Symbol (nameOf ("s"), TypeDescriptor (span.get())), Symbol (nameOf ("f"), TypeDescriptor (four.get())),
                               Symbol (nameOf ("v"), TypeDescriptor (fourChains.get())) };

    for (auto& h : huge)
    {
        // The huge types are still announced like any other, to show that they do not spoil the
        // size computed for the variable after them.
        EXPECT_EQ (h.typeInfo.byteSize(), ComplexType::tooLarge) << h.toString();
        data.enlargeRequiredSize (h.typeInfo);
    }

    data.enlargeRequiredSize (small.typeInfo);
    data.allocateData();

    for (auto& h : huge)
        EXPECT_EQ (data.addTableEntry (&root, h).getErrorMessage(), "No room in the class data for " + h.toString());

    // Comes last on purpose: the refused entries must not have used up or moved the room for a
    // variable that fits.
    EXPECT_TRUE (data.addTableEntry (&root, small).wasOk());
}

TEST_F (JitClassVariables, AClassUnderTheGlobalScopeOwnsItsDataAndRuntime)
{
    GlobalScope global;
    auto* buffers = new RefreshCounter();
    global.setBufferHandler (buffers);
    auto type = makeStruct ("Inner", {});

    {
        // Lives in a block of its own so that its end can be observed: the global scope must then
        // have no current class.
        ClassScope root (&global, {});
        EXPECT_EQ (global.getCurrentClassScope(), &root);
        EXPECT_EQ (buffers->numRefreshes, 1);
        EXPECT_TRUE (root.hasRuntime());
        ASSERT_NE (root.getRootData(), nullptr);
        EXPECT_EQ (root.getRootData()->getNumTableEntries(), 0);
        EXPECT_EQ (root.getRootData()->getRequiredSize(), 0);
        EXPECT_EQ (root.getRootData()->getClassName().toString(), "");
        EXPECT_EQ (root.getScopeType(), BaseScope::Class);

        // A struct's scope below it is none of these and refers to its type.
        ClassScope inner (&root, nameOf ("Inner"), type.get());
        EXPECT_EQ (global.getCurrentClassScope(), &root);
        // Still 1 from the root scope: a struct's scope must not make the handler register its
        // external items again.
        EXPECT_EQ (buffers->numRefreshes, 1);
        EXPECT_FALSE (inner.hasRuntime());
        EXPECT_EQ (inner.getRootData(), nullptr);
        EXPECT_EQ (inner.getStructType(), type.get());
        EXPECT_EQ (inner.getScopeType(), BaseScope::Class);
    }

    EXPECT_EQ (global.getCurrentClassScope(), nullptr);

    // The buffer API's help, for the playground: the three functions and nothing else.
    ClassScope::BufferDummy buffer;
    EXPECT_EQ (buffer.getDisplayName(), "Buffer");
    EXPECT_EQ (buffer.getCategoryText(), "API call");
    EXPECT_EQ (buffer.getKindNumber(), 9001);
    auto entry = buffer.createHelpEntry ("getTableData");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getNameText(), "Buffer.getTableData(int tableIndex)");
    EXPECT_EQ (entry->getHelpRecord().getText(), "\nreturns a wrapped block for the given look up table");
    // An unknown function name gives no entry, so the caller has to test the result for null.
    EXPECT_EQ (buffer.createHelpEntry ("print"), nullptr);
    auto basic = ClassScope::BufferDummy::createBasicTypeEntry ("float", "a 32-bit number", Types::Float);
    EXPECT_EQ (basic->getCategoryText(), "Basic Type");
    EXPECT_EQ (basic->getHelpRecord().getText(), "\na 32-bit number");
}

TEST_F (JitClassVariables, ConsoleDumpListsTheRootDataTable)
{
    auto pair = makeStruct ("Pair", { { "a", TypeDescriptor (Types::Integer) }, { "b", TypeDescriptor (Types::Double) } });
    Symbol x (nameOf ("x"), TypeDescriptor (Types::Integer));
    Symbol y (nameOf ("y"), TypeDescriptor (Types::Double));
    Symbol p (nameOf ("p"), TypeDescriptor (pair.get()));
    ClassFixture c ({ x, y, p });
    c.data.initData (&c.root, x, *listOf ({ 5 }));
    c.data.initData (&c.root, y, *listOf ({ 2.5 }));
    c.data.initData (&c.root, p, *listOf ({ 3, 0.25 }));

    DumpReceiver receiver;
    c.global.addDebugHandler (&receiver);
    c.global.getConsole()->dump();
    // The handler gets its messages on delivery, so this has to run before the lines are counted.
    c.global.getConsole()->deliverPendingMessages();
    ASSERT_EQ (receiver.lines.size(), 1);

    // Addresses differ from run to run, so the expected text is built from the actual start of the
    // block.
    auto hex = [&] (int offset) { return juce::String::toHexString ((juce::pointer_sized_int) (c.start() + offset)); };
    // Offsets are printed in hexadecimal without a prefix: p lies at 16, shown as 10, and its
    // double at 24, shown as 18. A struct gets a line with its type and name, and its members
    // follow, indented, with their offsets in the whole block rather than in the struct.
    auto expected = juce::String ("Dumping root data table\n") + "int x{ Value: 5, Size: 4, Offset: 0, Absolute: " + hex (0) + " }\n" + "double y{ Value: 2.5, Size: 8, Offset: 8, Absolute: " + hex (8) + " }\n" + "Pair p\n" + "  int Pair::a{ Value: 3, Size: 4, Offset: 10, Absolute: " + hex (16) + " }\n" + "  double Pair::b{ Value: 0.25, Size: 8, Offset: 18, Absolute: " + hex (24) + " }\n" + "\n";
    EXPECT_EQ (receiver.lines[0], expected);
}
