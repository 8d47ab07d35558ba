/*
 * Runs script expressions against native objects: sample buffers, arrays, indexable objects, a
 * processing module and a MIDI list. The tests hand such objects to an evaluator as variables,
 * evaluate expression texts, then check both the value yielded and the native object behind the
 * variable, because many of these operators work in place. Where the same node must run again, or
 * parsing must stay out of an allocation count, the text is parsed first and the tree is evaluated
 * later. Every test has its own evaluator, but inside a test earlier writes stay visible, so the
 * order of evaluations matters.
 */
#include "scripting/ScriptEvaluator.h"
#include "scripting/api/AssignableObject.h"
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/DspInstance.h"
#include "scripting/api/MidiList.h"
#include "support/AllocationGuard.h"
#include "support/RenderSetups.h"
#include "tools/VariantBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
juce::VariantBuffer* bufferOf (const juce::var& v) { return juce::VariantBuffer::getBuffer (v); }

// Copies channel 0, so a vector taken before an evaluation keeps the old samples. The value must
// hold a buffer, as the pointer is used without a check.
std::vector<float> samplesOf (const juce::var& v)
{
    auto* b = bufferOf (v);
    const auto* data = b->buffer.getReadPointer (0);
    return { data, data + b->getNumSamples() };
}

/** Buffers a (4 samples: 1 2 3 4) and b (8 samples: 10 20 .. 80) as variables of the evaluator. */
struct BufferFixture
{
    BufferFixture()
    {
        a = new juce::VariantBuffer (4);
        b = new juce::VariantBuffer (8);

        for (int i = 0; i < 8; ++i)
        {
            // The loop runs over the 8 samples of b, so a is written only while i lies inside its
            // 4.
            if (i < 4)
                bufferOf (a)->buffer.setSample (0, i, static_cast<float> (i + 1));

            bufferOf (b)->buffer.setSample (0, i, static_cast<float> ((i + 1) * 10));
        }

        e.set ("a", a);
        e.set ("b", b);
    }

    ScriptEvaluator e;
    // These refer to the same buffers the evaluator gets, so a change made by a script shows up
    // here.
    juce::var a, b;
};

using Samples = std::vector<float>;
} // namespace

TEST (ScriptBuffers, ArithmeticChangesTheFirstBufferInPlaceAndYieldsIt)
{
    struct Case
    {
        const char* text;
        // The contents expected after the evaluation; the inputs are the fixture's in every case.
        Samples a, b;
    };

    const Samples b0 { 10, 20, 30, 40, 50, 60, 70, 80 };

    // The left buffer sets the length: a + b reads just the first four samples of b, 1 + 10 = 11
    // up to 4 + 40 = 44. In a >> b the roles swap, so b takes four samples and keeps 50 to 80. The
    // script's 1 / 0 is infinite, and adding it leaves a as it was. Filling with undefined clears
    // the buffer, while filling with a text that is no number changes nothing.
    const Case cases[] = {
        { "a + b", { 11, 22, 33, 44 }, b0 },
        { "a - b", { -9, -18, -27, -36 }, b0 },
        { "a * b", { 10, 40, 90, 160 }, b0 },
        { "a + a", { 2, 4, 6, 8 }, b0 },
        { "a * 0.5", { 0.5f, 1, 1.5f, 2 }, b0 },
        { "a + 1", { 2, 3, 4, 5 }, b0 },
        { "a - 1", { 0, 1, 2, 3 }, b0 },
        { "a + 1 / 0", { 1, 2, 3, 4 }, b0 },
        { "a * \"2\"", { 2, 4, 6, 8 }, b0 },
        { "a << 1.0", { 1, 1, 1, 1 }, b0 },
        { "a << undefined", { 0, 0, 0, 0 }, b0 },
        { "a << b", { 10, 20, 30, 40 }, b0 },
        { "a << \"x\"", { 1, 2, 3, 4 }, b0 },
        { "a >> b", { 1, 2, 3, 4 }, { 1, 2, 3, 4, 50, 60, 70, 80 } },
    };

    for (const auto& c : cases)
    {
        // In-place operators would carry one case's result into the next, so each case starts from
        // new buffers.
        BufferFixture f;
        const auto result = f.e.evaluate (c.text);
        // Compares object identity, so a new buffer with the right samples would fail. Even a >> b
        // yields a, although b is the one that changes.
        EXPECT_EQ (result.getObject(), f.a.getObject()) << c.text;
        EXPECT_EQ (samplesOf (f.a), c.a) << c.text;
        EXPECT_EQ (samplesOf (f.b), c.b) << c.text;
    }

    // A number on the left fills the buffer on the right (>>) or yields void (arithmetic).
    BufferFixture f;
    EXPECT_TRUE (f.e.evaluate ("2 + a").isVoid());
    EXPECT_TRUE (f.e.evaluate ("2 * b").isVoid());
    // The void results above must have no side effect: a still holds the fixture's samples before
    // the fill below.
    EXPECT_EQ (samplesOf (f.a), (Samples { 1, 2, 3, 4 }));
    // The fill yields its left operand, the number, so the buffer needs a check of its own.
    EXPECT_EQ (f.e.evaluate ("0.25 >> a"), juce::var (0.25));
    EXPECT_EQ (samplesOf (f.a), (Samples { 0.25f, 0.25f, 0.25f, 0.25f }));
}

TEST (ScriptBuffers, SizeAndIndexErrorsRaiseTheirTextAndChangeNothing)
{
    struct Case
    {
        const char* text;
        const char* error;
    };

    // The size in the text depends on the operator: b + a reports 8, the size of b, but b * a
    // reports 4, the size of a. Indexes are converted to int before the text is built, with values
    // beyond the range pinned to its ends: 1e12 and infinity become 2147483647, minus infinity
    // becomes -2147483648, and the text "9" becomes 9.
    const Case cases[] = {
        { "b + a", "second buffer too small: 8" },
        { "b - a", "second buffer too small: 8" },
        { "b * a", "second buffer too small: 4" },
        { "b << a", "second buffer too small: 8" },
        { "b >> a", "destination buffer too small: 8" },
        { "a[4]", "Buffer: Invalid sample index4" },
        { "a[-1]", "Buffer: Invalid sample index-1" },
        { "a[4] = 1", "Buffer: Invalid sample index4" },
        { "a[1e12] = 1", "Buffer: Invalid sample index2147483647" },
        { "a[0 - 1 / 0]", "Buffer: Invalid sample index-2147483648" },
        { "a[1 / 0] = 1", "Buffer: Invalid sample index2147483647" },
        { "a[\"9\"] = 1", "Buffer: Invalid sample index9" },
    };

    for (const auto& c : cases)
    {
        BufferFixture f;
        const auto aBefore = samplesOf (f.a), bBefore = samplesOf (f.b);

        EXPECT_EQ (f.e.errorOf (c.text), c.error) << c.text;
        // Compares bytes, so even a change from 0.0 to -0.0 would count. The temporary vector
        // lives until the end of the full expression, which keeps its data valid for memcmp.
        EXPECT_EQ (std::memcmp (aBefore.data(), samplesOf (f.a).data(), aBefore.size() * sizeof (float)), 0) << c.text;
        EXPECT_EQ (std::memcmp (bBefore.data(), samplesOf (f.b).data(), bBefore.size() * sizeof (float)), 0) << c.text;
    }
}

TEST (ScriptBuffers, SamplesAreReadAsDoublesAndWrittenSanitised)
{
    BufferFixture f;
    f.e.set ("nan", std::numeric_limits<double>::quiet_NaN());
    // Below the smallest normal float, about 1.18e-38, so stored unchanged it would be a denormal
    // sample.
    f.e.set ("tiny", 1.0e-40);

    EXPECT_EQ (f.e.evaluate ("a[2]"), juce::var (3.0));
    // juce::var calls an int 3 and a double 3.0 equal, so the kind is checked separately.
    EXPECT_TRUE (f.e.evaluate ("a[2]").isDouble());
    EXPECT_EQ (f.e.evaluate ("a.length"), juce::var (4));

    // The first three samples start as 1, 2 and 3, so a 0 afterwards shows that the write took
    // place and was sanitised, not skipped.
    f.e.evaluate ("a[0] = nan");
    f.e.evaluate ("a[1] = 1 / 0");
    f.e.evaluate ("a[2] = tiny");
    f.e.evaluate ("a[3] = 0.5");
    EXPECT_EQ (samplesOf (f.a), (Samples { 0, 0, 0, 0.5f }));

    // Copies between buffers sanitise too; a filling number on the left of >> does not.
    bufferOf (f.b)->buffer.setSample (0, 1, std::numeric_limits<float>::infinity());
    f.e.evaluate ("a << b");
    EXPECT_EQ (samplesOf (f.a), (Samples { 10, 0, 30, 40 }));
    f.e.evaluate ("nan >> a");
    // NaN is unequal to itself, so comparing the whole vector could not confirm this fill.
    EXPECT_TRUE (std::isnan (samplesOf (f.a)[0]));
}

TEST (ScriptBuffers, OperatorsOnBuffersAllocateNothingAndStayFinite)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    for (const auto blockSize : renderBlockSizes)
    {
        ScriptEvaluator e;
        juce::var a (new juce::VariantBuffer (blockSize)), b (new juce::VariantBuffer (blockSize));
        e.set ("a", a);
        e.set ("b", b);

        std::vector<ScriptEvaluator::RootObject::ExpPtr> trees;

        // The order matters: the first two fills give both buffers known samples, and the rest
        // builds on them, 0.25 + 0.25 = 0.5, then 0.375, then 0.09375. The factor 1e39 is above
        // the largest float, about 3.4e38, so it puts the finite check below to the test. The last
        // text needs blocks of at least four samples.
        for (auto* text : { "b << 0.25", "a << b", "a + b", "a - 0.125", "a * b", "a * 1e39", "a >> b", "a[3] = a[1] + 1.0" })
            trees.push_back (e.parse (text));

        {
            // Parsing allocates, so the trees exist before counting starts. The scope ends before
            // samplesOf builds its vector.
            AllocationGuard guard;

            for (const auto& t : trees)
                e.evaluate (*t);

            EXPECT_EQ (guard.getNumAllocations(), 0) << blockSize;
        }

        for (auto s : samplesOf (a))
            ASSERT_TRUE (std::isfinite (s)) << blockSize;
    }
}

//==============================================================================
TEST (ScriptSubscripts, ArraysGrowOnWriteAndObjectsTellMissingFromUnset)
{
    ScriptEvaluator e;
    e.set ("list", juce::Array<juce::var>());
    e.set ("obj", new juce::DynamicObject());

    // Writing index 3 of an empty array makes it 4 long. Integer literals are 64-bit, hence the
    // int64 in the expected value.
    EXPECT_EQ (e.evaluate ("list[3] = 7"), juce::var (juce::int64 (7)));
    // The var returned here is temporary, but the variable in the evaluator keeps the array alive,
    // so this pointer also shows the later writes.
    const auto* list = e.evaluate ("list").getArray();
    ASSERT_EQ (list->size(), 4);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (list->getReference (i).isUndefined()) << i;

    EXPECT_EQ (list->getReference (3), juce::var (juce::int64 (7)));

    // A negative index is ignored, while index 4, equal to the size, appends: the size goes from 4
    // to 5, not 6.
    e.evaluate ("list[-1] = 1");
    e.evaluate ("list[4] = 8");
    EXPECT_EQ (list->size(), 5);

    // The two ways to read a missing property differ: the dot gives undefined, the subscript gives
    // void.
    EXPECT_TRUE (e.evaluate ("obj.missing").isUndefined());
    EXPECT_TRUE (e.evaluate ("obj[\"missing\"]").isVoid());

    // Keys written one way are read back the other way, and the number 1.0 becomes the property
    // name "1". The sum is 2 + 3 + 4 = 9.
    e.evaluate ("obj[\"k\"] = 2");
    e.evaluate ("obj.m = 3");
    e.evaluate ("obj[1.0] = 4");
    EXPECT_EQ (e.evaluate ("obj.k + obj[\"m\"] + obj[\"1\"]"), juce::var (juce::int64 (9)));

    // A text is not subscripted: reading gives undefined, writing changes nothing.
    e.set ("text", "abc");
    EXPECT_TRUE (e.evaluate ("text[1]").isUndefined());
    e.evaluate ("text[1] = \"x\"");
    EXPECT_EQ (e.evaluate ("text"), juce::var ("abc"));
}

TEST (ScriptSubscripts, AssignmentFormsYieldTheirValues)
{
    ScriptEvaluator e;
    e.set ("x", 5);
    e.set ("list", juce::Array<juce::var> { 1, 2 });

    // The postfix form yields the old value 5 and leaves 6; the prefix form then yields the new
    // value 7.
    EXPECT_EQ (e.evaluate ("x++"), juce::var (5));
    EXPECT_EQ (e.evaluate ("x"), juce::var (juce::int64 (6)));
    EXPECT_EQ (e.evaluate ("++x"), juce::var (juce::int64 (7)));
    EXPECT_EQ (e.evaluate ("x *= 2"), juce::var (juce::int64 (14)));
    // 14 - 0.5 turns the variable from an integer into a double.
    EXPECT_EQ (e.evaluate ("x -= 0.5"), juce::var (13.5));
    EXPECT_EQ (e.evaluate ("list[1] += 10"), juce::var (juce::int64 (12)));
    // A conditional can be assigned through its chosen branch: 1 < 2 picks list[0], so the 9 lands
    // there and x keeps 13.5.
    EXPECT_EQ (e.evaluate ("(1 < 2 ? list[0] : x) = 9"), juce::var (juce::int64 (9)));
    EXPECT_EQ (e.evaluate ("list[0]"), juce::var (juce::int64 (9)));

    // Not assignable: literals and operator results take no value.
    EXPECT_EQ (e.evaluate ("(x + 1) = 3"), juce::var (juce::int64 (3)));
    EXPECT_EQ (e.evaluate ("x"), juce::var (13.5));
}

namespace
{
/** An assignable native object of 8 slots that counts how often it resolves an index. */
struct Slots : public juce::ReferenceCountedObject,
               public AssignableObject
{
    void assign (int index, const juce::var& newValue) override
    {
        if (juce::isPositiveAndBelow (index, 8))
            values[index] = newValue;
    }

    // An index outside 0 to 7 reads as -1, which differs from a slot never written, as that one is
    // void.
    juce::var getAssignedValue (int index) const override { return juce::isPositiveAndBelow (index, 8) ? values[index] : juce::var (-1); }

    int getCachedIndex (const juce::var& indexValue) const override
    {
        ++numLookups;
        return static_cast<int> (indexValue);
    }

    juce::var values[8];
    // Mutable because getCachedIndex is const yet has to count its calls.
    mutable int numLookups = 0;
};

struct CountingDsp : public DspInstance
{
    void processBlock (const juce::var& data) override
    {
        lastData = data;
        ++numCalls;
    }

    juce::var lastData;
    int numCalls = 0;
};
} // namespace

TEST (ScriptSubscripts, AssignableObjectsResolveAConstantIndexOnce)
{
    ScriptEvaluator e;
    auto* slots = new Slots();
    e.set ("slots", slots);
    e.set ("i", 2);

    const auto write = e.parse ("slots[3] = 5");
    const auto read = e.parse ("slots[3]");

    e.evaluate (*write);
    e.evaluate (*write);
    EXPECT_EQ (e.evaluate (*read), juce::var (juce::int64 (5)));
    EXPECT_EQ (e.evaluate (*read), juce::var (juce::int64 (5)));
    // Four evaluations but two lookups: the write node and the read node each keep the index they
    // resolved first.
    EXPECT_EQ (slots->numLookups, 2) << "one lookup per node";

    // A variable index is not constant: it is resolved at every evaluation and never kept, so
    // the same node reaches another slot once the variable changes.
    slots->numLookups = 0;
    // Set directly in C++, so these values add nothing to the lookup count.
    slots->values[2] = 7;
    slots->values[4] = 9;
    const auto byVariable = e.parse ("slots[i]");
    EXPECT_EQ (e.evaluate (*byVariable), juce::var (7));
    e.set ("i", 4);
    EXPECT_EQ (e.evaluate (*byVariable), juce::var (9));
    e.evaluate ("slots[i] = 1");
    EXPECT_EQ (slots->values[4], juce::var (juce::int64 (1)));
    // Two evaluations of the parsed read plus one write through i.
    EXPECT_EQ (slots->numLookups, 3);
}

namespace
{
/** A native API object with the int constant NOTE = 3 and the text constant NAME. */
struct NoteConstants : public ConstScriptingObject
{
    NoteConstants() : ConstScriptingObject (nullptr, 2)
    {
        addConstant ("NOTE", 3);
        addConstant ("NAME", "x");
    }

    juce::Identifier getObjectName() const override { return "Notes"; }
};
} // namespace

// Const variables and int constants of a const native object are constant indexes too.
TEST (ScriptSubscripts, ConstIndexesOfAssignableObjectsAreCached)
{
    ScriptEvaluator e;
    auto* slots = new Slots();
    e.set ("slots", slots);

    // Entries made here are constants to the parser, unlike variables made with set, such as i in
    // the test above, whose index is looked up every time. They are in place before the texts are
    // parsed.
    auto& constants = e.engine.getRootObject()->getSpecialData().constObjects;
    constants.set ("K", 5);
    constants.set ("C", new NoteConstants());

    const auto byConst = e.parse ("slots[K] = 1");
    const auto byConstant = e.parse ("slots[C.NOTE] = 2");
    const auto byText = e.parse ("slots[C.NAME]");

    e.evaluate (*byConst);
    e.evaluate (*byConst);
    EXPECT_EQ (slots->numLookups, 1);
    EXPECT_EQ (slots->values[5], juce::var (juce::int64 (1)));

    e.evaluate (*byConstant);
    EXPECT_EQ (slots->numLookups, 1) << "the constant is the index, no lookup";
    EXPECT_EQ (slots->values[3], juce::var (juce::int64 (2)));

    // Slots gives -1 only for an index out of range. Had the text "x" been converted to an int, it
    // would be 0 and the read would yield the void slot 0.
    EXPECT_EQ (e.evaluate (*byText), juce::var (-1)) << "a text constant is no index";
}

TEST (ScriptSubscripts, ShiftOperatorsHandDataToADspModule)
{
    ScriptEvaluator e;
    auto* dsp = new CountingDsp();
    // Holds a reference for the whole test, so the raw pointer stays valid.
    const juce::var module (dsp);
    e.set ("dsp", module);
    e.set ("a", new juce::VariantBuffer (4));

    EXPECT_EQ (e.evaluate ("dsp << a").getObject(), dsp);
    // The module receives the buffer itself, and both shift directions hand the right operand to
    // the module on the left.
    EXPECT_EQ (dsp->lastData, e.evaluate ("a"));
    EXPECT_EQ (e.evaluate ("dsp >> [a]").getObject(), dsp);
    EXPECT_TRUE (dsp->lastData.isArray());
    EXPECT_EQ (e.evaluate ("dsp << 1").getObject(), dsp);
    // The shift of a number still yields the module, but processBlock is not called, so the count
    // stays at 2.
    EXPECT_EQ (dsp->numCalls, 2) << "a number is no data to process";
    EXPECT_TRUE (e.evaluate ("{} << a").isVoid());
}

TEST (ScriptSubscripts, MidiListIsReadAndWrittenBySubscriptKeepingItsCount)
{
    ScriptEvaluator e;
    auto* list = new ScriptingObjects::MidiList (nullptr);
    e.set ("list", list);

    EXPECT_TRUE (list->isEmpty());
    EXPECT_EQ (e.evaluate ("list[60]"), juce::var (-1));
    EXPECT_TRUE (e.evaluate ("list[60]").isInt());

    e.evaluate ("list[60] = 100");
    // Overwrites an entry that is already set, so the count stays at 1, and 101.7 is cut to 101.
    e.evaluate ("list[60] = 101.7");
    EXPECT_EQ (e.evaluate ("list[60]"), juce::var (101));
    EXPECT_EQ (list->getNumSetValues(), 1);
    EXPECT_FALSE (list->isEmpty());

    // Writes outside the list are dropped without an error; the assignment to -3 below still
    // yields its 4.
    e.evaluate ("list[200] = 1");
    EXPECT_EQ (list->getNumSetValues(), 1);
    EXPECT_EQ (e.evaluate ("list[-3]"), juce::var (-1));
    EXPECT_EQ (e.evaluate ("list[-3] = 4"), juce::var (juce::int64 (4)));
    EXPECT_EQ (list->getNumSetValues(), 1);

    // Writing -1 unsets the entry, as -1 is also what an unset entry reads as.
    e.evaluate ("list[60] = -1");
    EXPECT_EQ (list->getNumSetValues(), 0);
    EXPECT_TRUE (list->isEmpty());

    // Subscript reads and writes of a list allocate nothing, so audio callbacks may use them.
    const auto write = e.parse ("list[64] = list[60] + 2");

    {
        AllocationGuard guard;
        e.evaluate (*write);

        // The write runs in any case; just the count depends on the guard being supported, so the
        // other checks of this test hold everywhere.
        if (AllocationGuard::isSupported())
        {
            EXPECT_EQ (guard.getNumAllocations(), 0);
        }
    }

    // Entry 60 was unset above and reads -1, so -1 + 2 = 1 is stored.
    EXPECT_EQ (list->getValue (64), 1);
}
