#include "ZCompressor.h"

#include "tools/FileTools.h"
#include "tools/SafeJson.h"
#include "tools/Utf8Text.h"
#include "tools/ValueTreeBase64.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

namespace zstd
{

namespace detail
{

namespace
{
/** The smallest working buffer of a compression. */
constexpr size_t minimumCompressionBuffer = 256;

/** The toolkit's block assignment copies from a null pointer when the source is empty. */
void copyBlock (const juce::MemoryBlock& source, juce::MemoryBlock& target)
{
    if (source.isEmpty())
        target.reset();
    else
        target = source;
}

[[noreturn]] void throwZstdError (size_t code)
{
    throw juce::String (ZSTD_getErrorName (code));
}
} // namespace

juce::String getAllocationErrorText()
{
    return ZSTD_getErrorString (ZSTD_error_memory_allocation);
}

CompressorCore::CompressorCore (const juce::MemoryBlock& dictionaryData)
{
    compressionContext = ZSTD_createCCtx();

    // Digesting for compression at the engine's level is the dear half, and most compressors
    // (the plug-in's start-up among them) only ever expand: that half waits for the first
    // compression.
    if (dictionaryData.getSize() > 0)
    {
        decompressionDictionary = new ZDictionary<juce::MemoryBlock> (dictionaryData, false);

        // zstd only fails to digest a dictionary when it runs out of memory; every operation of
        // this compressor then reports that instead of silently working without the dictionary.
        dictionaryFailed = ! decompressionDictionary->isValid();
    }

    decompressionContext = ZSTD_createDCtx();
}

CompressorCore::~CompressorCore()
{
    ZSTD_freeCCtx (compressionContext);
    ZSTD_freeDCtx (decompressionContext);
    compressionDictionary = nullptr;
    decompressionDictionary = nullptr;
}

juce::MemoryBlock CompressorCore::compress (const juce::MemoryBlock& source)
{
    if (compressionContext == nullptr || dictionaryFailed)
        throw getAllocationErrorText();

    if (decompressionDictionary != nullptr && compressionDictionary == nullptr)
    {
        ZDictionary<juce::MemoryBlock>::Ptr digested (new ZDictionary<juce::MemoryBlock> (decompressionDictionary->getData(), true));

        if (! digested->isValid())
            throw getAllocationErrorText();

        compressionDictionary = digested;
    }

    // Sized for the worst case, so that data which does not shrink still makes a frame; zstd
    // writes the same frame whatever room it is given, as long as the frame fits.
    workingBuffer.setSize (juce::jmax (minimumCompressionBuffer, ZSTD_compressBound (source.getSize())), true);

    size_t result;

    if (compressionDictionary != nullptr)
        result = ZSTD_compress_usingCDict (compressionContext, workingBuffer.getData(), workingBuffer.getSize(),
                                           source.getData(), source.getSize(),
                                           compressionDictionary->getCompressionDictionary());
    else
        result = ZSTD_compressCCtx (compressionContext, workingBuffer.getData(), workingBuffer.getSize(),
                                    source.getData(), source.getSize(), compressionLevel);

    if (ZSTD_isError (result))
        throwZstdError (result);

    workingBuffer.setSize (result);
    return workingBuffer;
}

juce::MemoryBlock CompressorCore::decompress (const juce::MemoryBlock& frame)
{
    if (decompressionContext == nullptr || dictionaryFailed)
        throw getAllocationErrorText();

    const auto contentSize = ZSTD_getFrameContentSize (frame.getData(), frame.getSize());

    if (contentSize == ZSTD_CONTENTSIZE_UNKNOWN || contentSize == ZSTD_CONTENTSIZE_ERROR)
        throw juce::String ("Can't resolve content size");

    // The header is outside input: check what it asks for before allocating it.
    if (contentSize > (unsigned long long) maximumContentSize)
        throw juce::String ("Declared content size exceeds the maximum");

    // Every block of a frame costs at least its three header bytes and yields at most 128 kB, so
    // a short frame cannot hold a large content whatever its header says.
    if (contentSize > ((unsigned long long) frame.getSize() / 3 + 1) * ZSTD_BLOCKSIZE_MAX)
        throw juce::String ("Declared content size exceeds what the frame can hold");

    try
    {
        workingBuffer.setSize ((size_t) contentSize, false);
    }
    catch (const std::bad_alloc&)
    {
        workingBuffer.reset();
        throw getAllocationErrorText();
    }

    // An empty block may have no storage; zstd still wants somewhere to point at.
    char empty = 0;
    void* destination = contentSize > 0 ? workingBuffer.getData() : &empty;

    size_t result;

    if (decompressionDictionary != nullptr)
        result = ZSTD_decompress_usingDDict (decompressionContext, destination, (size_t) contentSize,
                                             frame.getData(), frame.getSize(),
                                             decompressionDictionary->getDecompressionDictionary());
    else
        result = ZSTD_decompressDCtx (decompressionContext, destination, (size_t) contentSize,
                                      frame.getData(), frame.getSize());

    if (ZSTD_isError (result))
        throwZstdError (result);

    return workingBuffer;
}

//==============================================================================
bool toBytes (const juce::MemoryBlock& source, juce::MemoryBlock& bytes)
{
    copyBlock (source, bytes);
    return true;
}

bool toBytes (const juce::String& source, juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream out (256);
    out.writeString (source);
    bytes = out.getMemoryBlock();
    return true;
}

bool toBytes (const juce::ValueTree& source, juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream out (256);
    source.writeToStream (out);
    bytes = out.getMemoryBlock();
    return true;
}

bool toBytes (const juce::File& source, juce::MemoryBlock& bytes)
{
    // A file that does not exist has size 0 and gives no bytes; anything that cannot be read
    // whole (a folder, a file that shrinks while it is read) fails.
    const auto expectedSize = source.getSize();

    juce::MemoryOutputStream out (256);

    if (expectedSize > 0)
    {
        juce::FileInputStream in (source);

        if (! in.openedOk())
            return false;

        out.writeFromInputStream (in, expectedSize);
    }

    if ((juce::int64) out.getDataSize() != expectedSize)
        return false;

    bytes = out.getMemoryBlock();
    return true;
}

bool fromBytes (const juce::MemoryBlock& bytes, juce::MemoryBlock& target)
{
    copyBlock (bytes, target);
    return true;
}

bool fromBytes (const juce::MemoryBlock& bytes, juce::String& target)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const size_t length = data != nullptr ? ::strnlen (data, bytes.getSize()) : 0;

    if (length == 0)
        return false;

    // The toolkit's UTF-8 reader trusts its input: broken or overlong sequences are refused.
    return tovel::Utf8Text::toString (data, length, target);
}

bool fromBytes (const juce::MemoryBlock& bytes, juce::ValueTree& target)
{
    // The walked reader: counts or nesting in the bytes that cannot be real give an invalid tree
    // instead of huge allocations or a stack overflow.
    auto tree = tovel::ValueTreeBase64::readBinaryTree (bytes.getData(), bytes.getSize());

    if (! tree.isValid())
        return false;

    target = tree;
    return true;
}

bool fromBytes (const juce::MemoryBlock& bytes, const juce::File& target)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    if (! target.getParentDirectory().createDirectory())
        return false;

    // juce::File::replaceWithData ignores a failed write and moves a cut file over the target,
    // as on a full disk: the target is replaced only by a file written whole.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk() || (bytes.getSize() > 0 && ! out.write (bytes.getData(), bytes.getSize())))
            return false;

        out.flush();

        // A short flush of the buffer is not recorded in the stream's status.
        if (out.getStatus().failed() || temp.getFile().getSize() != (juce::int64) bytes.getSize())
            return false;
    }

    return tovel::replaceFileAtomically (temp.getFile(), target);
}

} // namespace detail

//==============================================================================
namespace
{
/** True when the text has the form of a memory-block text whose byte count its characters can
    carry: the decoder allocates the count before it looks at the characters. */
bool isPlausibleMemoryBlockText (const juce::String& text)
{
    const int dot = text.indexOfChar ('.');

    if (dot <= 0 || dot > 10)
        return false;

    const auto count = text.substring (0, dot);

    if (! count.containsOnly ("0123456789"))
        return false;

    const auto numChars = (juce::int64) text.length() - dot - 1;
    return count.getLargeIntValue() <= numChars * 6 / 8 + 1;
}
} // namespace

juce::String expandCompressedText (const juce::String& text)
{
    if (text.containsChar ('{') || ! isPlausibleMemoryBlockText (text))
        return text;

    juce::MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (text))
        return text;

    ZCompressor<NoDictionaryProvider<void>> compressor;
    juce::String expanded;

    if (compressor.expand (bytes, expanded).failed())
        return {};

    return expanded;
}

juce::String compressJsonText (const juce::String& jsonText)
{
    juce::var parsed;

    if (tovel::SafeJson::parse (jsonText, parsed).failed())
        return jsonText;

    const auto compact = juce::JSON::toString (parsed, true, 15);

    ZCompressor<NoDictionaryProvider<void>> compressor;
    juce::MemoryBlock frame;

    if (compressor.compress (compact, frame).failed())
        return jsonText;

    return frame.toBase64Encoding();
}

} // namespace zstd
