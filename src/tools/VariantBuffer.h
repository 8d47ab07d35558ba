#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace juce
{

/** The engine's float sample buffer that travels inside a var like any script object.

    Scripts receive audio channels, slider-pack values, table data and graph data as such buffers,
    and create their own through the global "Buffer" object (VariantBuffer::Factory). A buffer
    either owns its samples or refers to memory owned by someone else; a buffer that refers to
    another VariantBuffer keeps that one alive.

    Inside a var it is an object (isObject() is true, isBuffer() tells it apart): copies share it,
    its text is "Object 0x" and its address, two vars are equal only when they hold the same
    buffer, a deep clone is a plain DynamicObject with the properties only, and a var written to a
    stream writes it as an empty value, so buffers never survive serialisation.

    Threads: used on the thread of the script or module that holds it; re-pointing a buffer that
    another thread reads is the owner's business.
*/
class VariantBuffer : public DynamicObject
{
public:
    using Ptr = ReferenceCountedObjectPtr<VariantBuffer>;

    /** [any thread] may allocate. One channel of size samples, all zero; none for size <= 0. */
    explicit VariantBuffer (int size);

    /** The identifier "Buffer": the buffer's name in scripts and in its error texts. Made on
        first use; every call gives the same one. */
    static const Identifier& getTypeName();

    /** [any thread] Refers to the memory without copying; none for a null pointer. */
    VariantBuffer (float* data, int size);

    ~VariantBuffer() override;

    /** [any thread] wait-free, no allocation. Refers to the memory (one channel, no copy) and stores
        the size; a null pointer or a size <= 0 leaves the buffer without samples. The owner must
        re-point or release the buffer before that memory goes. */
    void referToData (float* data, int numSamples) noexcept;

    /** [any thread] No allocation. Keeps source alive and refers to its samples from offset on;
        numSamples < 0 means up to the end of the source. The window is clamped to the source, so
        a view never reaches outside it. Releasing the previously referenced buffer may free it. */
    void referTo (Ptr source, int offset = 0, int numSamples = -1);

    /** The number of samples (0 for a buffer without samples). */
    int getNumSamples() const noexcept { return size; }

    /** [any thread] No allocation unless it throws. Sample index, writable: the buffer no longer
        counts as silent. Throws "Buffer: Invalid sample index" + index as a String outside the
        buffer; the script interpreter reads every indexed element through this. */
    float& getSampleReference (int index)
    {
        if (! isInRange (index))
            throwIndexError (index);

        return buffer.getWritePointer (0)[index];
    }

    /** [any thread] No allocation unless it throws. Stores the value at index with zero in place
        of NaN, infinities and denormals; the same bounds test and error as getSampleReference. */
    void setSampleChecked (int index, float value);

    /** True when v holds a VariantBuffer. */
    static bool isBuffer (const var& v) noexcept;

    /** The VariantBuffer that v holds, or null. */
    static VariantBuffer* getBuffer (const var& v) noexcept;

    /** The one-channel sample storage, owned or referring. */
    AudioBuffer<float> buffer;

    /** Samples passed to the constructor or to the last referring call. */
    int size = 0;

    /** The buffer whose samples this one shows, kept alive while it does. */
    Ptr referencedBuffer;

    class Factory;

private:
    void makeEmpty() noexcept;

    // One unsigned comparison: negative indices wrap to huge values and fail too.
    bool isInRange (int index) const noexcept { return static_cast<unsigned int> (index) < static_cast<unsigned int> (buffer.getNumSamples()); }

    [[noreturn]] static void throwIndexError (int index);

    // Stands in for sample memory while the buffer has none, so its channel pointer is never null
    // and becoming empty never allocates.
    float noSamples = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VariantBuffer)
};

/** The text of an indexed-access error: text followed directly by message. */
String makeIndexErrorText (const String& text, const String& message);

/** The global script object "Buffer" (one per script engine) with the native functions "create"
    and "referTo".

    "referTo" hands out one of 64 buffers made when the factory is constructed, so scripts can take
    views into audio buffers inside audio callbacks without allocating. Failures are thrown as
    juce::String; the script interpreter turns them into script errors at the call.
*/
class VariantBuffer::Factory : public DynamicObject
{
public:
    static constexpr int stackSize = 64;

    /** [any thread] may allocate: makes the 64 buffers. */
    Factory();
    ~Factory() override;

    /** "create" (size): a new buffer of that many zeros; without exactly one argument a buffer
        without samples. [any thread] may allocate */
    static var create (const var::NativeFunctionArgs& args);

    /** "referTo" (buffer [, offset [, numSamples]]): the first free buffer of the stack, now a
        window onto the argument (clamped to it). Throws "Factory Object is wrong",
        "Referenced object is not a buffer" or "Buffer stack size reached!".
        [any thread] no allocation */
    static var referTo (const var::NativeFunctionArgs& args);

    /** [any thread, wait-free] Every buffer of the stack that shows samples of one of the sources,
        directly or through views of views, refers to nothing from now on: an owner re-pointing
        its sources to memory it does not own calls it before that memory may go. The thread
        that runs the script calls it, or holds the script's lock. */
    void releaseViewsOf (const VariantBuffer::Ptr* sources, int numSources) noexcept;

private:
    ReferenceCountedArray<VariantBuffer> buffers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Factory)
};

} // namespace juce
