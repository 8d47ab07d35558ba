#include "VariantBuffer.h"

#include "tools/FloatSanitizers.h"

#include <cmath>
#include <limits>
#include <typeinfo>

namespace juce
{

VariantBuffer::VariantBuffer (int numSamples)
{
    if (numSamples > 0)
    {
        buffer.setSize (1, numSamples);
        buffer.clear();
        size = numSamples;
    }
    else
    {
        makeEmpty();
    }
}

VariantBuffer::VariantBuffer (float* data, int numSamples)
{
    referToData (data, numSamples);
}

VariantBuffer::~VariantBuffer()
{
    referencedBuffer = nullptr;
}

void VariantBuffer::makeEmpty() noexcept
{
    float* channels[] = { &noSamples };
    buffer.setDataToReferTo (channels, 1, 0);
    size = 0;
}

void VariantBuffer::referToData (float* data, int numSamples) noexcept
{
    if (data == nullptr || numSamples <= 0)
    {
        makeEmpty();
        return;
    }

    float* channels[] = { data };
    buffer.setDataToReferTo (channels, 1, numSamples);
    size = numSamples;
}

void VariantBuffer::referTo (Ptr source, int offset, int numSamples)
{
    // A buffer that kept itself alive would never be freed.
    if (source == nullptr || source.get() == this)
    {
        jassert (source == nullptr);
        referencedBuffer = nullptr;
        makeEmpty();
        return;
    }

    const auto sourceSize = source->buffer.getNumSamples();
    offset = jlimit (0, sourceSize, offset);
    numSamples = numSamples < 0 ? sourceSize - offset : jmin (numSamples, sourceSize - offset);

    // Keep the new source before letting go of the old one: it may be kept alive only by it.
    referencedBuffer = source;

    if (numSamples > 0)
        referToData (source->buffer.getWritePointer (0) + offset, numSamples);
    else
        makeEmpty();
}

void VariantBuffer::setSampleChecked (int index, float value)
{
    if (! isInRange (index))
        throwIndexError (index);

    buffer.setSample (0, index, tovel::FloatSanitizers::sanitizeFloatNumber (value));
}

const Identifier& VariantBuffer::getTypeName()
{
    static const Identifier name ("Buffer");
    return name;
}

void VariantBuffer::throwIndexError (int index)
{
    throw makeIndexErrorText (getTypeName().toString(), ": Invalid sample index" + String (index));
}

String makeIndexErrorText (const String& text, const String& message)
{
    return text + message;
}

bool VariantBuffer::isBuffer (const var& v) noexcept
{
    return getBuffer (v) != nullptr;
}

VariantBuffer* VariantBuffer::getBuffer (const var& v) noexcept
{
    auto* o = v.getObject();

    if (o == nullptr)
        return nullptr;

    // Every sample a script reads or writes asks this: the exact type is one comparison, the
    // type search a dynamic_cast makes costs as much as the rest of the access.
    if (typeid (*o) == typeid (VariantBuffer))
        return static_cast<VariantBuffer*> (o);

    return dynamic_cast<VariantBuffer*> (o);
}

//==============================================================================
namespace
{
/** A script number as a sample count or offset: truncated, NaN as 0 and anything beyond the int
    range clamped to it (a plain cast of such a double is undefined). */
int toIntArgument (const var& v) noexcept
{
    if (v.isInt64())
        return (int) jlimit ((int64) std::numeric_limits<int>::min(), (int64) std::numeric_limits<int>::max(), (int64) v);

    if (! v.isDouble())
        return (int) v;

    const auto d = std::trunc ((double) v);

    if (std::isnan (d))
        return 0;

    return (int) jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
}
} // namespace

VariantBuffer::Factory::Factory()
{
    buffers.ensureStorageAllocated (stackSize);

    for (int i = 0; i < stackSize; ++i)
        buffers.add (new VariantBuffer (0));

    setMethod ("create", &Factory::create);
    setMethod ("referTo", &Factory::referTo);
}

VariantBuffer::Factory::~Factory() = default;

var VariantBuffer::Factory::create (const var::NativeFunctionArgs& args)
{
    // An infinite size has no buffer, as a negative one has none.
    const bool hasSize = args.numArguments == 1 && ! (args.arguments[0].isDouble() && ! std::isfinite ((double) args.arguments[0]));
    const int numSamples = hasSize ? toIntArgument (args.arguments[0]) : 0;
    return var (new VariantBuffer (numSamples));
}

var VariantBuffer::Factory::referTo (const var::NativeFunctionArgs& args)
{
    auto* factory = dynamic_cast<Factory*> (args.thisObject.getObject());

    if (factory == nullptr)
        throw String ("Factory Object is wrong");

    // A call without arguments has nothing to refer to; fail it like a wrong argument.
    auto* source = args.numArguments > 0 ? getBuffer (args.arguments[0]) : nullptr;

    if (source == nullptr)
        throw String ("Referenced object is not a buffer");

    for (auto* b : factory->buffers)
    {
        // Free when nobody but the factory holds it.
        if (b->getReferenceCount() == 1)
        {
            const int offset = args.numArguments >= 2 ? toIntArgument (args.arguments[1]) : 0;
            const int numSamples = args.numArguments >= 3 ? toIntArgument (args.arguments[2]) : -1;

            b->referTo (source, offset, numSamples);
            return var (b);
        }
    }

    throw String ("Buffer stack size reached!");
}

} // namespace juce
