/*
 * Exercises juce::VariantBuffer, a run of float samples that a script holds in a var, and the
 * factory through which scripts create buffers and views of them. Most factory tests go through
 * callFactory, which looks a function up by name, calls it natively and turns a thrown
 * juce::String into text to compare. Views come from a limited supply in the factory and share the
 * samples of their source, so the tests hold or drop vars to control which views are free. The
 * last test makes the same calls from a script.
 */
#include "support/AllocationGuard.h"
#include "tools/VariantBuffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using juce::var;
using juce::VariantBuffer;

namespace
{
/** Calls a native function of the factory the way the script interpreter does; a thrown text
    comes back as the error. */
struct NativeCall
{
    // Stays void when the call throws, while error stays empty when it does not.
    var result;
    juce::String error;
};

// args is taken by value because NativeFunctionArgs only points at the values, which have to live
// until the call returns. factory is passed on as the object the function belongs to, and name has
// to be one of its methods.
NativeCall callFactory (const var& factory, const char* name, std::vector<var> args)
{
    NativeCall call;
    auto function = factory.getDynamicObject()->getProperty (name);

    try
    {
        call.result = function.getNativeFunction() (var::NativeFunctionArgs (factory, args.data(), (int) args.size()));
    }
    catch (const juce::String& e)
    {
        call.error = e;
    }

    return call;
}

// Each test makes its own factory and so starts with all views free.
var makeFactory()
{
    return var (new VariantBuffer::Factory());
}

// Sample i holds the value i, so a sample read through a view tells which source position it came
// from: a view that starts at offset 30 begins with 30.
var makeRamp (int numSamples)
{
    auto* b = new VariantBuffer (numSamples);

    for (int i = 0; i < numSamples; ++i)
        b->buffer.setSample (0, i, (float) i);

    return var (b);
}
} // namespace

TEST (VariantBuffer, CreateGivesZerosOrABufferWithoutSamples)
{
    auto factory = makeFactory();

    auto created = callFactory (factory, "create", { 512 });
    ASSERT_TRUE (created.error.isEmpty());
    auto* b = VariantBuffer::getBuffer (created.result);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->size, 512);
    EXPECT_EQ (b->buffer.getNumSamples(), 512);
    EXPECT_EQ (b->buffer.findMinMax (0, 0, 512), juce::Range<float> (0.0f, 0.0f));

    // The size is truncated to an int.
    EXPECT_EQ (VariantBuffer::getBuffer (callFactory (factory, "create", { 4.7 }).result)->getNumSamples(), 4);

    // All of these give an empty buffer instead of an error, even { 4, 5 }, whose first value
    // alone would be a valid size. In C++, converting NaN, an infinity or -1.0e10 straight to int
    // is undefined, so such values have to be sorted out before the truncation.
    const std::vector<std::vector<var>> emptyCases = { {}, { 4, 5 }, { 0 }, { -3 }, { std::numeric_limits<double>::quiet_NaN() }, { std::numeric_limits<double>::infinity() }, { -std::numeric_limits<double>::infinity() }, { -1.0e10 }, { -0.0 } };

    for (const auto& args : emptyCases)
    {
        auto c = callFactory (factory, "create", args);
        auto* e = VariantBuffer::getBuffer (c.result);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->size, 0) << args.size() << " arguments";
        EXPECT_EQ (e->buffer.getNumSamples(), 0);
        EXPECT_EQ (e->buffer.getNumChannels(), 1) << "an empty buffer still has its channel";
    }
}

TEST (VariantBuffer, IndexedAccessIsBoundsTestedAndStoresOnlyNormalNumbers)
{
    VariantBuffer b (8);

    // One below the range, one above it, far beyond it, and the smallest int. That last one is
    // written as a subtraction because 2147483648 does not fit an int.
    for (const int index : { -1, 8, 1000, -2147483647 - 1 })
    {
        // The index follows the text without a space, so 8 gives "Buffer: Invalid sample index8".
        const auto expected = "Buffer: Invalid sample index" + juce::String (index);
        // Reading and writing are caught separately, so each has to fail by itself and with the
        // same text.
        juce::String readError, writeError;

        try
        {
            b.getSampleReference (index);
        }
        catch (const juce::String& e)
        {
            readError = e;
        }

        try
        {
            b.setSampleChecked (index, 1.0f);
        }
        catch (const juce::String& e)
        {
            writeError = e;
        }

        EXPECT_EQ (readError, expected);
        EXPECT_EQ (writeError, expected);
    }

    EXPECT_EQ (VariantBuffer (0).buffer.getNumSamples(), 0);
    EXPECT_THROW (VariantBuffer (0).getSampleReference (0), juce::String) << "a buffer without samples has no index";
    EXPECT_EQ (b.buffer.findMinMax (0, 0, 8), juce::Range<float> (0.0f, 0.0f)) << "failed writes change nothing";

    struct Case
    {
        float written, stored;
    };

    // 1.0e-40f is denormal, since the smallest normal float is about 1.18e-38, and is stored as 0.
    // -3.0e38f is close to the lowest float, about -3.4e38, but still normal and is kept.
    const Case cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { std::numeric_limits<float>::infinity(), 0.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
        { 1.0e-40f, 0.0f },
        { 0.5f, 0.5f },
        { -3.0e38f, -3.0e38f },
    };

    for (const auto& c : cases)
    {
        // clear() sets a flag by which juce::AudioBuffer treats its content as silent and may skip
        // work. A write has to reset that flag, and the check below expects this even where the
        // stored value is 0.
        b.buffer.clear();
        ASSERT_TRUE (b.buffer.hasBeenCleared());
        b.setSampleChecked (7, c.written);
        EXPECT_EQ (b.buffer.getSample (0, 7), c.stored) << c.written;
        EXPECT_FALSE (b.buffer.hasBeenCleared()) << "a written buffer no longer counts as silent";
    }

    // The reference is the sample itself, and handing it out marks the buffer as not silent.
    b.buffer.clear();
    auto& sample = b.getSampleReference (3);
    EXPECT_FALSE (b.buffer.hasBeenCleared());
    sample = 0.25f;
    EXPECT_EQ (b.buffer.getSample (0, 3), 0.25f);

    EXPECT_EQ (juce::makeIndexErrorText ("Buffer", ": Invalid sample index10"), "Buffer: Invalid sample index10");
}

TEST (VariantBuffer, InsideAVarItIsAnObjectWithIdentityAndNoSerialisedForm)
{
    var a (new VariantBuffer (4)), b (new VariantBuffer (4));
    // Copying a var that holds an object copies the reference, so a and sameAsA share one buffer,
    // while b holds another with the same content.
    var sameAsA = a;

    EXPECT_TRUE (a.isObject());
    EXPECT_TRUE (VariantBuffer::isBuffer (a));
    EXPECT_FALSE (a.isArray() || a.isString() || a.isMethod() || a.isBinaryData());
    EXPECT_FALSE (VariantBuffer::isBuffer (var (new juce::DynamicObject())));
    EXPECT_FALSE (VariantBuffer::isBuffer (var (juce::Array<var> { 1, 2 })));

    // A type derived from it (a widget's kept channel) is one too.
    struct Derived : public VariantBuffer
    {
        Derived() : VariantBuffer (2) {}
    };

    var derived (new Derived());
    // Not just any buffer will do: the result has to be the VariantBuffer part of the very object
    // that the var holds.
    EXPECT_EQ (VariantBuffer::getBuffer (derived), static_cast<VariantBuffer*> (dynamic_cast<Derived*> (derived.getObject())));
    EXPECT_NE (VariantBuffer::getBuffer (derived), nullptr);

    EXPECT_TRUE (a.toString().startsWith ("Object 0x"));
    // The cast to int cuts a 64-bit address to its low 32 bits, so the text is no unique name for
    // a buffer.
    EXPECT_EQ (a.toString(), "Object 0x" + juce::String::toHexString ((int) (juce::pointer_sized_int) a.getObject()));
    // The object counts as true and yet converts to 0 as a number, so the two conversions do not
    // agree.
    EXPECT_TRUE ((bool) a);
    EXPECT_EQ ((int) a, 0);
    EXPECT_EQ ((double) a, 0.0);

    EXPECT_TRUE (a == sameAsA);
    EXPECT_FALSE (a == b) << "equal samples, different buffers";

    // The property shows what a clone keeps: the tag arrives in the copy, which is no longer a
    // buffer.
    a.getDynamicObject()->setProperty ("tag", 7);
    auto clone = a.clone();
    EXPECT_FALSE (VariantBuffer::isBuffer (clone)) << "a deep clone is a plain object";
    EXPECT_EQ (clone.getProperty ("tag", {}), var (7));

    juce::MemoryOutputStream out;
    a.writeToStream (out);
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    EXPECT_TRUE (var::readFromStream (in).isVoid());
}

TEST (VariantBuffer, ReferToHandsOutSixtyFourViewsThenFails)
{
    auto factory = makeFactory();
    auto source = makeRamp (128);
    // Keeps every view referenced, so none becomes free again and the supply runs out after
    // stackSize calls.
    std::vector<var> held;

    for (int i = 0; i < VariantBuffer::Factory::stackSize; ++i)
    {
        auto call = callFactory (factory, "referTo", { source });
        ASSERT_TRUE (call.error.isEmpty()) << "call " << i;
        held.push_back (call.result);
    }

    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_FALSE (held[i] == held[i - 1]) << "every held view is a different buffer";

    EXPECT_EQ (callFactory (factory, "referTo", { source }).error, "Buffer stack size reached!");

    // A view the script lets go of is the one the next call hands out.
    auto released = held[10];
    held[10] = var();
    auto again = callFactory (factory, "referTo", { source });
    EXPECT_TRUE (again.error.isNotEmpty()) << "still held through 'released'";

    // This was the last reference to the view outside the factory. Clearing held[10] alone did not
    // free it, because released still referred to the same object.
    released = var();
    again = callFactory (factory, "referTo", { source });
    ASSERT_TRUE (again.error.isEmpty());
    held[10] = again.result;
}

TEST (VariantBuffer, ReleasedViewIsTheNextOneHandedOut)
{
    auto factory = makeFactory();
    auto source = makeRamp (16);

    auto first = callFactory (factory, "referTo", { source }).result;
    // A raw pointer does not count as a reference, so it can be kept for the comparison without
    // holding the view in use.
    auto* firstBuffer = first.getObject();
    first = var();

    auto second = callFactory (factory, "referTo", { source }).result;
    EXPECT_EQ (second.getObject(), firstBuffer);
}

TEST (VariantBuffer, ReferToRefusesAnythingButABuffer)
{
    auto factory = makeFactory();

    // A missing argument gives the same text as one of the wrong type.
    const std::vector<std::pair<const char*, std::vector<var>>> cases = {
        { "no argument", {} },
        { "a number", { 42 } },
        { "an array", { var (juce::Array<var> { 1.0f, 2.0f }) } },
        { "a plain object", { var (new juce::DynamicObject()) } },
        { "a string", { "Buffer" } },
    };

    for (const auto& [name, args] : cases)
        EXPECT_EQ (callFactory (factory, "referTo", args).error, "Referenced object is not a buffer") << name;

    var notAFactory (new juce::DynamicObject());
    // Attaching the function to a plain object gives it an owner that is no factory. It has to
    // refuse that owner even though the argument is a valid buffer.
    notAFactory.getDynamicObject()->setMethod ("referTo", &VariantBuffer::Factory::referTo);
    EXPECT_EQ (callFactory (notAFactory, "referTo", { makeRamp (4) }).error, "Factory Object is wrong");
}

TEST (VariantBuffer, ReferToWindowsAreClampedToTheSource)
{
    auto factory = makeFactory();
    auto source = makeRamp (100);

    struct Case
    {
        const char* name;
        // What follows the source in the call: nothing, an offset, or an offset and a length.
        std::vector<var> extraArgs;
        int expectedSize;
        // Compared only when the window has samples; for an empty window the value has no meaning.
        float expectedFirst;
    };

    // With { 90, 50 } only 10 samples remain after the offset, so the length is cut to 10. With {
    // -20, 5 } the offset is raised to 0 and the length stays 5, so the window does not shrink by
    // the part before the start. 0x100000005 has 5 in its low 32 bits: cut to an int it would give
    // a window of 95 samples from offset 5, where an empty one is expected.
    const Case cases[] = {
        { "whole source", {}, 100, 0.0f },
        { "from an offset to the end", { 30 }, 70, 30.0f },
        { "offset and length", { 30, 10 }, 10, 30.0f },
        { "length past the end", { 90, 50 }, 10, 90.0f },
        { "offset past the end", { 150 }, 0, 0.0f },
        { "negative offset", { -20, 5 }, 5, 0.0f },
        { "negative length means to the end", { 95, -7 }, 5, 95.0f },
        { "zero length", { 10, 0 }, 0, 0.0f },
        { "NaN offset counts as 0", { std::numeric_limits<double>::quiet_NaN() }, 100, 0.0f },
        { "infinite offset", { std::numeric_limits<double>::infinity() }, 0, 0.0f },
        { "offset of 2^53", { 9007199254740992.0 }, 0, 0.0f },
        { "minus infinite offset", { -std::numeric_limits<double>::infinity(), 5 }, 5, 0.0f },
        { "negative zero offset", { -0.0, 3 }, 3, 0.0f },
        { "fractional offset and length", { 30.9, 10.9 }, 10, 30.0f },
        { "infinite length", { 30, std::numeric_limits<double>::infinity() }, 70, 30.0f },
        { "length of 1e10", { 30, 1.0e10 }, 70, 30.0f },
        { "NaN length counts as 0", { 30, std::numeric_limits<double>::quiet_NaN() }, 0, 0.0f },
        { "offset as text", { "40", 2 }, 2, 40.0f },
        { "64-bit offset beyond the int range", { (juce::int64) 0x100000005LL }, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        std::vector<var> args { source };
        args.insert (args.end(), c.extraArgs.begin(), c.extraArgs.end());

        auto call = callFactory (factory, "referTo", args);
        ASSERT_TRUE (call.error.isEmpty()) << c.name;
        auto* view = VariantBuffer::getBuffer (call.result);
        ASSERT_NE (view, nullptr) << c.name;

        EXPECT_EQ (view->size, c.expectedSize) << c.name;
        EXPECT_EQ (view->buffer.getNumSamples(), c.expectedSize) << c.name;

        if (c.expectedSize > 0)
        {
            EXPECT_EQ (view->buffer.getSample (0, 0), c.expectedFirst) << c.name;
            // Looking at the last sample as well fixes the end of the window: 10 samples from 30
            // on have to end with 30 + 10 - 1 = 39.
            EXPECT_EQ (view->buffer.getSample (0, c.expectedSize - 1), c.expectedFirst + (float) c.expectedSize - 1.0f) << c.name;
        }
    }

    auto empty = callFactory (factory, "referTo", { var (new VariantBuffer (0)), 0, 10 });
    ASSERT_TRUE (empty.error.isEmpty());
    EXPECT_EQ (VariantBuffer::getBuffer (empty.result)->size, 0) << "a view of an empty buffer is empty";
}

TEST (VariantBuffer, ViewSharesMemoryAndKeepsItsSourceAlive)
{
    auto factory = makeFactory();
    auto source = makeRamp (8);
    auto* sourceBuffer = VariantBuffer::getBuffer (source);

    // Covers the source samples 2 to 5, so sample 0 of the view is sample 2 of the source, and
    // sample 1 is sample 3.
    auto view = callFactory (factory, "referTo", { source, 2, 4 }).result;
    VariantBuffer::getBuffer (view)->buffer.setSample (0, 0, -1.0f);
    EXPECT_EQ (sourceBuffer->buffer.getSample (0, 2), -1.0f) << "no copy";

    // Drops the last var that holds the source directly. The view's referencedBuffer now keeps the
    // source alive, and with it the memory that the view points into.
    source = var();
    EXPECT_EQ (VariantBuffer::getBuffer (view)->referencedBuffer.get(), sourceBuffer);
    EXPECT_EQ (VariantBuffer::getBuffer (view)->buffer.getSample (0, 1), 3.0f) << "the source lives on through the view";
}

TEST (VariantBuffer, ReferToDataPointsAtForeignMemoryWithoutCopying)
{
    float channel[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
    // The buffer points into the caller's array, which has to stay alive for as long as the buffer
    // refers to it.
    VariantBuffer b (channel, 4);
    EXPECT_EQ (b.size, 4);
    EXPECT_EQ (b.buffer.getReadPointer (0), channel);

    float other[2] = { 5.0f, 6.0f };
    b.referToData (other, 2);
    EXPECT_EQ (b.buffer.getReadPointer (0), other);
    EXPECT_EQ (b.size, 2);

    // A null pointer overrides the length: the 10 samples asked for become 0, and the earlier
    // reference to other is given up.
    b.referToData (nullptr, 10);
    EXPECT_EQ (b.size, 0);
    EXPECT_EQ (b.buffer.getNumSamples(), 0);

    VariantBuffer fromNull (nullptr, 16);
    EXPECT_EQ (fromNull.size, 0);
}

TEST (VariantBuffer, ReferToAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    auto factory = makeFactory();
    auto source = makeRamp (256);
    // The arguments, the pack that points at them and the var for the result are made before the
    // guard starts, so that only the call itself is counted.
    std::vector<var> args { source, 64, 128 };
    var::NativeFunctionArgs nativeArgs (factory, args.data(), (int) args.size());
    var view;

    {
        velmora::test::AllocationGuard guard;
        // Called directly and not through callFactory, whose argument vector would allocate within
        // the guarded scope.
        view = VariantBuffer::Factory::referTo (nativeArgs);
        EXPECT_EQ (guard.getNumAllocations(), 0);
        EXPECT_EQ (guard.getNumDeallocations(), 0);
    }

    EXPECT_EQ (VariantBuffer::getBuffer (view)->size, 128);
}

TEST (VariantBuffer, FactoryWorksAsAGlobalObjectOfAScriptEngine)
{
    // The toolkit's own interpreter stands in for the engine's: it also turns a thrown text into a
    // failed result, and it calls native functions with the object they were looked up on.
    juce::JavascriptEngine engine;
    engine.registerNativeObject ("Buffer", new VariantBuffer::Factory());

    juce::Result result = juce::Result::ok();
    auto created = engine.evaluate ("Buffer.create(512)", &result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_TRUE (VariantBuffer::isBuffer (created));
    EXPECT_EQ (VariantBuffer::getBuffer (created)->size, 512);

    // held is a global of the script, so its 64 views stay referenced between the calls to
    // execute, and the next one finds none free.
    result = engine.execute ("var source = Buffer.create(64); var held = [];"
                             "for (var i = 0; i < 64; i++) held.push(Buffer.referTo(source, i, 1));");
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    result = engine.execute ("var oneTooMany = Buffer.referTo(source);");
    EXPECT_TRUE (result.getErrorMessage().contains ("Buffer stack size reached!")) << result.getErrorMessage();

    // All views are still in use here, and yet the error is about the argument: its type is tested
    // before a free view is looked for.
    result = engine.execute ("var wrong = Buffer.referTo(5);");
    EXPECT_TRUE (result.getErrorMessage().contains ("Referenced object is not a buffer")) << result.getErrorMessage();
}
