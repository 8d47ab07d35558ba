#pragma once

#include "ZDictionary.h"

#include <juce_data_structures/juce_data_structures.h>

#include <type_traits>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace zstd
{

/** Level of every compression; a dictionary is digested for this level too. */
constexpr int compressionLevel = 19;

/** Expansions refuse frames that declare more content than this by default (each compressor may
    set its own limit): a hostile frame header must not make the engine allocate gigabytes. */
constexpr size_t defaultMaximumContentSize = (size_t) 256 * 1024 * 1024;

/** Base of every compressor, so compressors with different dictionaries can be owned through one
    pointer type. */
class ZCompressorBase
{
public:
    virtual ~ZCompressorBase() = default;
};

namespace detail
{
/** The state and the zstd calls that do not depend on the dictionary provider. */
class CompressorCore
{
public:
    /** Creates both contexts and, for non-empty bytes, the dictionary digested for expansion;
        the one for compression is digested on the first compression. */
    explicit CompressorCore (const juce::MemoryBlock& dictionaryData);
    ~CompressorCore();

    /** One frame of the bytes; throws the zstd error name as a juce::String. */
    juce::MemoryBlock compress (const juce::MemoryBlock& source);

    /** The content of one frame; throws "Can't resolve content size", the limit's text or a zstd
        error name as a juce::String. */
    juce::MemoryBlock decompress (const juce::MemoryBlock& frame);

    size_t maximumContentSize = defaultMaximumContentSize;
    bool hasDictionary() const noexcept { return decompressionDictionary != nullptr; }

private:
    juce::MemoryBlock workingBuffer;
    ZSTD_CCtx_s* compressionContext = nullptr;
    ZSTD_DCtx_s* decompressionContext = nullptr;
    ZDictionary<juce::MemoryBlock>::Ptr compressionDictionary, decompressionDictionary;
    bool dictionaryFailed = false;

    JUCE_DECLARE_NON_COPYABLE (CompressorCore)
};

// Conversions between the supported types and bytes; false when the conversion failed. A failed
// conversion into a target leaves the target unchanged.
bool toBytes (const juce::MemoryBlock& source, juce::MemoryBlock& bytes);
bool toBytes (const juce::String& source, juce::MemoryBlock& bytes);
bool toBytes (const juce::ValueTree& source, juce::MemoryBlock& bytes);
bool toBytes (const juce::File& source, juce::MemoryBlock& bytes);

bool fromBytes (const juce::MemoryBlock& bytes, juce::MemoryBlock& target);
bool fromBytes (const juce::MemoryBlock& bytes, juce::String& target);
bool fromBytes (const juce::MemoryBlock& bytes, juce::ValueTree& target);
bool fromBytes (const juce::MemoryBlock& bytes, const juce::File& target);

/** The zstd error name of an allocation failure. */
juce::String getAllocationErrorText();

template <class T, class Type>
constexpr bool isType = std::is_same_v<std::remove_cv_t<T>, Type>;

template <class T>
constexpr bool isSupportedType = isType<T, juce::MemoryBlock> || isType<T, juce::String> || isType<T, juce::ValueTree> || isType<T, juce::File>;
} // namespace detail

/** Compresses and expands single zstd frames between memory blocks, texts, value trees and
    files, with the dictionary of its provider (none for NoDictionaryProvider).

    Bytes of each type: a block is its bytes; a text is its UTF-8 followed by one zero byte; a
    value tree is the toolkit's binary tree form (ValueTree::writeToStream); a file is its whole
    content. Every operation returns a juce::Result with the failure text and throws nothing;
    only compressInternal and decompressInternal throw their message as a juce::String.

    Threads: one object must not be used from two threads at once (its operations share the zstd
    contexts and one working buffer); make one per user and thread. Constructing one with a
    dictionary digests it for expansion; the first compression digests it for compression
    (expensive); using it after that is cheap. Everything may allocate.
*/
template <class DictionaryProvider>
class ZCompressor : public ZCompressorBase
{
public:
    ZCompressor() : core (getProviderData()) {}
    ~ZCompressor() override = default;

    /** Compresses source (any supported type) into target (a juce::MemoryBlock or a juce::File;
        a file is created with its parent folders). Failures: "Can't use String as target for
        compression", "Can't use Value as target for compression", "Writing to memory failed"
        (a file that could not be read whole), "Creation from memory failed" (the target file
        could not be written) or a zstd error name. */
    template <class SourceType, class TargetType>
    juce::Result compress (const SourceType& source, TargetType& target)
    {
        static_assert (detail::isSupportedType<SourceType> && detail::isSupportedType<TargetType>, "unsupported type");

        if constexpr (detail::isType<TargetType, juce::String>)
            return juce::Result::fail ("Can't use String as target for compression");
        else if constexpr (detail::isType<TargetType, juce::ValueTree>)
            return juce::Result::fail ("Can't use Value as target for compression");
        else
            return guarded ([&] {
                juce::MemoryBlock bytes;

                if (! detail::toBytes (source, bytes))
                    return juce::Result::fail ("Writing to memory failed");

                const auto frame = core.compress (bytes);

                if (! detail::fromBytes (frame, target))
                    return juce::Result::fail ("Creation from memory failed");

                return juce::Result::ok();
            });
    }

    /** Expands the one frame in source (a juce::MemoryBlock or a juce::File) into target (any
        supported type). Failures: "Writing to memory failed", "Can't resolve content size" (no
        frame, or a frame that does not record its size), "Declared content size exceeds the
        maximum", "Declared content size exceeds what the frame can hold", a zstd error name (for
        example "Dictionary mismatch"), or "Creation from memory failed" (an empty text, text that
        is no valid UTF-8, bytes that are no value tree, an unwritable file). The target is
        unchanged on failure. */
    template <class SourceType, class TargetType>
    juce::Result expand (const SourceType& source, TargetType& target)
    {
        static_assert (detail::isType<SourceType, juce::MemoryBlock> || detail::isType<SourceType, juce::File>, "expand reads a block or a file");
        static_assert (detail::isSupportedType<TargetType>, "unsupported type");

        return guarded ([&] {
            juce::MemoryBlock frame;

            if (! detail::toBytes (source, frame))
                return juce::Result::fail ("Writing to memory failed");

            const auto bytes = core.decompress (frame);

            if (! detail::fromBytes (bytes, target))
                return juce::Result::fail ("Creation from memory failed");

            return juce::Result::ok();
        });
    }

    /** The same conversions without compression; a value tree into a text gives "Can't use
        String as target for Value". Same types are plainly assigned. */
    template <class SourceType, class TargetType>
    juce::Result convert (const SourceType& source, TargetType& target)
    {
        static_assert (detail::isSupportedType<SourceType> && detail::isSupportedType<TargetType>, "unsupported type");

        if constexpr (std::is_same_v<std::remove_cv_t<SourceType>, TargetType>)
        {
            if constexpr (detail::isType<TargetType, juce::MemoryBlock>)
                detail::fromBytes (source, target); // the toolkit's assignment of an empty block reads from null
            else
                target = source;

            return juce::Result::ok();
        }
        else if constexpr (detail::isType<SourceType, juce::ValueTree> && detail::isType<TargetType, juce::String>)
        {
            return juce::Result::fail ("Can't use String as target for Value");
        }
        else
        {
            return guarded ([&] {
                juce::MemoryBlock bytes;

                if (! detail::toBytes (source, bytes))
                    return juce::Result::fail ("Writing to memory failed");

                if (! detail::fromBytes (bytes, target))
                    return juce::Result::fail ("Creation from memory failed");

                return juce::Result::ok();
            });
        }
    }

    /** One frame of the bytes. Throws the zstd error name as a juce::String. */
    juce::MemoryBlock compressInternal (const juce::MemoryBlock& source) { return core.compress (source); }

    /** The content of one frame, sized by the size the frame declares. Throws "Can't resolve
        content size", "Declared content size exceeds the maximum" or a zstd error name as a
        juce::String. */
    juce::MemoryBlock decompressInternal (const juce::MemoryBlock& frame) { return core.decompress (frame); }

    /** The largest content an expansion accepts; frames that declare more fail before anything
        is allocated. */
    void setMaximumContentSize (size_t numBytes) noexcept { core.maximumContentSize = numBytes; }
    size_t getMaximumContentSize() const noexcept { return core.maximumContentSize; }

    /** True when the provider supplied a dictionary. */
    bool hasDictionary() const noexcept { return core.hasDictionary(); }

private:
    static juce::MemoryBlock getProviderData()
    {
        if constexpr (std::is_same_v<DictionaryProvider, NoDictionaryProvider<void>>)
            return {};
        else
            return DictionaryProvider().getDictionaryData();
    }

    template <class Operation>
    static juce::Result guarded (Operation&& op)
    {
        try
        {
            return op();
        }
        catch (const juce::String& message)
        {
            return juce::Result::fail (message);
        }
        catch (const std::bad_alloc&)
        {
            return juce::Result::fail (detail::getAllocationErrorText());
        }
    }

    detail::CompressorCore core;

    JUCE_DECLARE_NON_COPYABLE (ZCompressor)
};

/** Expands text that may be stored compressed (an animation as JSON, or its compressed form):
    a text without "{" that is a memory-block text (MemoryBlock::toBase64Encoding) is decoded
    and expanded into a text, empty when that fails; any other text is returned unchanged.
    [any thread] allocates */
juce::String expandCompressedText (const juce::String& text);

/** The inverse used by the animation editor's compress action: the text parsed as JSON, written
    on one line with at most 15 decimal places, compressed and encoded as a memory-block text.
    Text that is not JSON is returned unchanged. [any thread] allocates */
juce::String compressJsonText (const juce::String& jsonText);

} // namespace zstd
