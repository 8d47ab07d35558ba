/*
 * Checks three layers of the JIT's class data on small hand-built descriptions: the layout of
 * variables in one aligned block, the lookup of functions and constants by name and argument
 * types, and the inliners that stand in for calls. A block is filled in a fixed order: sizes
 * first, then the allocation, then the entries. Functions come from one helper, enter a class
 * through appendFunction and are then looked up with descriptions that carry the wanted argument
 * types.
 */
#include "jit/RootClassData.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;

namespace
{
NamespacedIdentifier idOf (const char* text)
{
    return NamespacedIdentifier::fromString (text);
}

// The caller gets a bare heap object and has to place it: the tests either hand it to
// appendFunction or hold it in a unique_ptr. Arguments are named by position, Param0, Param1 and
// so on.
FunctionInfo* makeFunction (const char* name, Types::ID returnType, std::initializer_list<Types::ID> arguments, void* pointer = nullptr)
{
    auto* f = new FunctionInfo();
    f->id = idOf (name);
    f->returnType = TypeDescriptor (returnType);
    f->function = pointer;

    int index = 0;

    for (auto a : arguments)
        f->addArgument (juce::Identifier ("Param" + juce::String (index++)), TypeDescriptor (a));

    return f;
}

/** A type of any size, as a large array type may be. */
struct SizedType : public ComplexType
{
    explicit SizedType (size_t size) : size (size) {}

    size_t byteSize() const override { return size; }
    size_t alignment() const override { return 8; }
    juce::String ownName() const override { return "Sized"; }

    size_t size;
};

// The return type is Dynamic since a pointer lookup goes by name and arguments. The result is
// copied out before the unique_ptr frees the original.
FunctionInfo callOf (const char* name, std::initializer_list<Types::ID> arguments)
{
    std::unique_ptr<FunctionInfo> f (makeFunction (name, Types::Dynamic, arguments));
    return *f;
}
} // namespace

//==============================================================================
TEST (JitClassData, VariablesAreAlignedInOneBlock)
{
    RootClassData data;
    auto x = Symbol (idOf ("x"), TypeDescriptor (Types::Integer));
    auto y = Symbol (idOf ("y"), TypeDescriptor (Types::Double));

    // Both sizes are announced before the allocation, in the order the entries are added later.
    // The int takes bytes 0 to 3, the double needs an offset divisible by 8, so 4 rounds up to 8
    // and the total is 8 + 8 = 16.
    data.enlargeRequiredSize (x.typeInfo);
    data.enlargeRequiredSize (y.typeInfo);
    data.allocateData();
    EXPECT_EQ (data.getAllocatedSize(), 16);

    // The padding between the two is zeroed even where the block held something before.
    memset (data.getDataStart(), 0xff, 16);
    ASSERT_TRUE (data.addTableEntry (nullptr, x).wasOk());
    ASSERT_TRUE (data.addTableEntry (nullptr, y).wasOk());

    auto* start = static_cast<char*> (data.getDataStart());
    EXPECT_EQ (data.getDataPointer (idOf ("x")), start);
    EXPECT_EQ (data.getDataPointer (idOf ("y")), start + 8);

    // The memset above left 0xff here after the allocation, so a zero can only come from adding
    // the entries.
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ (start[i], 0) << i;

    EXPECT_EQ (data.getUsedSize(), 16);

    // A repeat and a type without size are refused.
    EXPECT_EQ (data.addTableEntry (nullptr, x).getErrorMessage(), "int xalready exists");
    EXPECT_EQ (data.addTableEntry (nullptr, Symbol (idOf ("v"), TypeDescriptor (Types::Void))).getErrorMessage(), "No data size specified");

    RootClassData pairs;
    juce::Array<Symbol> symbols;

    // With alternating types each pair pads once: 4 + 4 + 8 = 16 bytes, so four pairs take 64.
    // Packed without padding they would take 48.
    for (int i = 0; i < 4; ++i)
    {
        symbols.add (Symbol (idOf (("i" + juce::String (i)).toRawUTF8()), TypeDescriptor (Types::Integer)));
        symbols.add (Symbol (idOf (("d" + juce::String (i)).toRawUTF8()), TypeDescriptor (Types::Double)));
    }

    for (auto& s : symbols)
        pairs.enlargeRequiredSize (s.typeInfo);

    pairs.allocateData();

    for (auto& s : symbols)
        EXPECT_TRUE (pairs.addTableEntry (nullptr, s).wasOk());

    EXPECT_EQ (pairs.getRequiredSize(), 64);
    EXPECT_EQ (pairs.getUsedSize(), 64);
    EXPECT_EQ (pairs.getNumTableEntries(), 8);

    // An entry the block was not sized for is refused rather than written past its end.
    RootClassData small;
    // Asking for 4 bytes still yields a block that takes two doubles, at offsets 0 and 8. The int
    // would start at 16, and that is the first entry refused.
    small.enlargeRequiredSize (x.typeInfo);
    small.allocateData();
    EXPECT_TRUE (small.addTableEntry (nullptr, y).wasOk());
    EXPECT_TRUE (small.addTableEntry (nullptr, Symbol (idOf ("z"), TypeDescriptor (Types::Double))).wasOk());
    EXPECT_FALSE (small.addTableEntry (nullptr, Symbol (idOf ("w"), TypeDescriptor (Types::Integer))).wasOk());

    // Sizes beyond the block's 32-bit size are refused, not wrapped into small or negative ones.
    for (size_t hugeSize : { (size_t) 3000000000u, ((size_t) 1 << 32) + 8 })
    {
        // 3000000000 exceeds the largest 32-bit int, 2147483647, and would turn negative; 2^32 + 8
        // would wrap to 8. The Ptr keeps the type alive while the descriptor made from its raw
        // pointer is in use.
        ComplexType::Ptr type (new SizedType (hugeSize));
        Symbol big (idOf ("big"), TypeDescriptor (type.get()));

        RootClassData huge;
        huge.enlargeRequiredSize (x.typeInfo);
        huge.enlargeRequiredSize (big.typeInfo);
        huge.allocateData();
        EXPECT_TRUE (huge.addTableEntry (nullptr, x).wasOk());
        EXPECT_FALSE (huge.addTableEntry (nullptr, big).wasOk()) << hugeSize;
        EXPECT_EQ (huge.getUsedSize(), 4);
    }
}

TEST (JitFunctionClasses, NamesSignaturesAndConstants)
{
    FunctionClass math (idOf ("Math"));
    auto* sin = makeFunction ("sin", Types::Double, { Types::Double });
    // The class keeps this very object and puts its own name before the id, so changes made by the
    // class show through the raw pointer.
    math.appendFunction (sin);
    EXPECT_EQ (sin->id.toString(), "Math::sin");
    EXPECT_TRUE (math.hasFunction (idOf ("Math::sin")));
    EXPECT_FALSE (math.hasFunction (idOf ("Math::cos")));

    EXPECT_EQ (sin->getSignature ({ "input" }), "double Math::sin(double input)");
    math.describeLast ("The sine", { "x" });
    EXPECT_EQ (sin->getSignature(), "double Math::sin(double Math::sin::x)");

    sin->templateParameters.add (TemplateParameter (TypeDescriptor (Types::Float)));
    sin->templateParameters.add (TemplateParameter (4));
    EXPECT_EQ (sin->getSignature ({ "input" }), "double Math::sin<float, 4>(double input)");

    math.appendConstant (juce::Identifier ("PI"), TypedValue (3.14));
    EXPECT_EQ (math.constantValue (idOf ("Math::PI")).toDouble(), 3.14);
    EXPECT_TRUE (math.constantValue (idOf ("Math::TAU")).isVoid());

    // Overloads are collected in order; a sub-class answers for its own names.
    math.appendFunction (makeFunction ("sin", Types::Float, { Types::Float }));
    auto* console = new FunctionClass (idOf ("Console"));
    console->appendFunction (makeFunction ("print", Types::Void, { Types::Dynamic }));
    math.addSubClass (console);

    juce::Array<FunctionInfo> found;
    math.collectMatches (found, idOf ("Math::sin"));
    ASSERT_EQ (found.size(), 2);
    EXPECT_EQ (found[1].returnType, TypeDescriptor (Types::Float));

    // Console::print is looked up without a Math prefix, though Console sits inside Math.
    found.clear();
    math.collectMatches (found, idOf ("Console::print"));
    EXPECT_EQ (found.size(), 1);
    EXPECT_TRUE (found[0].matchesArgumentTypes ({ TypeDescriptor (Types::Block) }));
}

TEST (JitFunctionClasses, PointersByTypes)
{
    int first = 0, second = 0;
    FunctionClass c (idOf ("C"));
    c.appendFunction (makeFunction ("f", Types::Integer, { Types::Integer }));
    c.appendFunction (makeFunction ("f", Types::Double, { Types::Double }, &second));

    // An exact match without a pointer fails; a numeric match found only by the second try
    // succeeds without one.
    auto exact = callOf ("C::f", { Types::Integer });
    EXPECT_FALSE (c.findPointerFor (exact));

    // Float equals neither argument type, so the second try takes the first numeric overload, the
    // int one, which has no pointer yet. True therefore means that a match was found, not that the
    // pointer is set.
    auto numeric = callOf ("C::f", { Types::Float });
    EXPECT_TRUE (c.findPointerFor (numeric));
    EXPECT_EQ (numeric.function, nullptr);

    auto other = callOf ("C::f", { Types::Double });
    EXPECT_TRUE (c.findPointerFor (other));
    EXPECT_EQ (other.function, &second);

    auto none = callOf ("C::f", { Types::Block });
    EXPECT_FALSE (c.findPointerFor (none));

    // A compiled function publishes its pointer into the description of the same signature.
    std::unique_ptr<FunctionInfo> compiled (makeFunction ("C::f", Types::Integer, { Types::Integer }, &first));
    EXPECT_TRUE (c.takeCompiledPointer (*compiled));
    EXPECT_TRUE (c.findPointerFor (exact));
    EXPECT_EQ (exact.function, &first);

    // The return type is part of the signature here: with the same name and arguments but Float
    // instead of Integer, nothing is published.
    compiled->returnType = TypeDescriptor (Types::Float);
    EXPECT_FALSE (c.takeCompiledPointer (*compiled));
}

TEST (JitFunctionClasses, Inliners)
{
    FunctionClass math (idOf ("Math"));
    math.appendFunction (makeFunction ("abs", Types::Float, { Types::Float }));
    math.appendFunction (makeFunction ("abs", Types::Double, { Types::Double }));

    int calls = 0;
    auto highLevel = [&calls] (InlineData*) { ++calls; return juce::Result::ok(); };
    Inliner::Ptr first (Inliner::createHighLevelInliner (idOf ("Math::abs"), highLevel));
    // The short name reaches both overloads. The second attachment finds them taken and changes
    // nothing, which the loop below checks by comparing with the first inliner.
    math.attachInliner (idOf ("abs"), first.get());
    math.attachInliner (idOf ("abs"), [] (InlineData*) { return juce::Result::ok(); });

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (math.getFunction (i)->inliner, first) << i;

    SyntaxTreeInlineData tree;
    AsmInlineData assembly;
    ReturnTypeInlineData returnType;
    auto* abs = math.getFunction (0);

    EXPECT_TRUE (abs->inlineFunction (&tree).wasOk());
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (abs->inlineFunction (&assembly).getErrorMessage(), "must be inlined on higher level");
    EXPECT_EQ (abs->inlineFunction (&returnType).getErrorMessage(), "Can't inline function");

    // The reverse case: the first function is for assembly, and the empty second one leaves the
    // syntax tree with nothing to run.
    Inliner assemblyOnly (idOf ("Math::sign"), [] (InlineData*) { return juce::Result::ok(); }, {});
    EXPECT_EQ (assemblyOnly.process (&tree).getErrorMessage(), "Can't inline function");

    FunctionInfo plain;
    EXPECT_EQ (plain.inlineFunction (&tree).getErrorMessage(), "Can't inline");
}
