#include "ValueTreeBase64.h"

#include "Utf8Text.h"

namespace tovel
{

namespace
{
constexpr int compressionLevel = 9;

/** Walks the binary value-tree form the way ValueTree::readFromStream reads it, without building
    anything, and refuses data that would make that reader allocate or loop far beyond the data's
    size (element counts larger than the remaining bytes could hold), recurse without bound or
    run out of bytes in the middle of an element, and names that are not well-formed UTF-8. */
class BinaryTreeChecker
{
public:
    BinaryTreeChecker (const juce::MemoryBlock& data) : bytes (static_cast<const juce::uint8*> (data.getData())),
                                                        size (data.getSize())
    {
    }

    bool isReadableTree() { return readTree (0); }

private:
    // A tree is at least a one-character type with its terminator and two counts; a property a
    // one-character name with its terminator and a value; a value at least its length byte.
    static constexpr size_t minTreeBytes = 4, minPropertyBytes = 3, minValueBytes = 1;

    // The toolkit's value markers (juce_Variant.cpp); their numbers are part of the stored form.
    enum Marker
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8
    };

    size_t remaining() const noexcept { return size - pos; }

    bool readString (bool& wasEmpty)
    {
        const auto start = pos;

        while (pos < size && bytes[pos] != 0)
            ++pos;

        if (pos == size)
            return false;

        wasEmpty = pos == start;

        // The toolkit keeps a broken or overlong name as it stands and writes it back in a form
        // this walk would refuse: a state that does not survive its own save.
        if (! Utf8Text::isValid (reinterpret_cast<const char*> (bytes + start), pos - start))
            return false;

        ++pos;
        return true;
    }

    bool readCompressedInt (juce::int64& value)
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = bytes[pos++];
        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;

        juce::uint32 v = 0;

        for (int i = 0; i < numBytes; ++i)
            v |= (juce::uint32) bytes[pos++] << (8 * i);

        // The same 32-bit int the reader makes: its sign flag negates after the bytes were taken
        // as an int, so a flagged 0x80000001 becomes +2^31 - 1, not a negative count.
        if ((sizeByte & 0x80) != 0)
            v = 0u - v;

        value = (juce::int32) v;
        return true;
    }

    bool skip (size_t n)
    {
        if (remaining() < n)
            return false;

        pos += n;
        return true;
    }

    bool fits (juce::int64 count, size_t minBytesEach) const noexcept
    {
        return count >= 0 && (size_t) count <= remaining() / minBytesEach;
    }

    bool readValue (int depth)
    {
        juce::int64 numBytes = 0;

        if (! readCompressedInt (numBytes))
            return false;

        if (numBytes <= 0)
            return true;

        if (remaining() < (size_t) numBytes)
            return false;

        const auto marker = bytes[pos++];

        switch (marker)
        {
            case markerInt:
                return skip (4);
            case markerInt64:
            case markerDouble:
                return skip (8);
            case markerBoolTrue:
            case markerBoolFalse:
                return true;
            case markerArray:
            {
                juce::int64 count = 0;

                if (depth >= ValueTreeBase64::maxNestingDepth || ! readCompressedInt (count) || ! fits (count, minValueBytes))
                    return false;

                for (juce::int64 i = 0; i < count; ++i)
                    if (! readValue (depth + 1))
                        return false;

                return true;
            }
            case markerString:
                // The toolkit decodes a string value from exactly these bytes and reads past
                // their end at a cut-off UTF-8 sequence.
                if (! Utf8Text::isValid (reinterpret_cast<const char*> (bytes + pos), (size_t) numBytes - 1))
                    return false;

                return skip ((size_t) numBytes - 1);
            default:
                return skip ((size_t) numBytes - 1);
        }
    }

    bool readTree (int depth)
    {
        bool typeEmpty = true;

        if (depth >= ValueTreeBase64::maxNestingDepth || ++numTrees > ValueTreeBase64::maxNumTrees || ! readString (typeEmpty) || typeEmpty)
            return false;

        juce::int64 numProperties = 0;

        if (! readCompressedInt (numProperties) || ! fits (numProperties, minPropertyBytes))
            return false;

        for (juce::int64 i = 0; i < numProperties; ++i)
        {
            bool nameEmpty = true;

            if (! readString (nameEmpty) || nameEmpty || ! readValue (depth + 1))
                return false;
        }

        juce::int64 numChildren = 0;

        if (! readCompressedInt (numChildren) || ! fits (numChildren, minTreeBytes))
            return false;

        for (juce::int64 i = 0; i < numChildren; ++i)
            if (! readTree (depth + 1))
                return false;

        return true;
    }

    const juce::uint8* bytes;
    size_t size;
    size_t pos = 0;
    juce::int64 numTrees = 0;
};

/** The toolkit's own decoder takes the byte count before the "." on trust and would try to
    allocate whatever it says; only counts that the characters after it can fill get through. */
bool decodeMemoryBlockText (const juce::String& text, juce::MemoryBlock& result)
{
    const auto trimmed = text.trim();
    const auto dot = trimmed.indexOfChar ('.');

    if (dot <= 0 || dot > 10 || ! trimmed.substring (0, dot).containsOnly ("0123456789"))
        return false;

    const auto declaredBytes = trimmed.substring (0, dot).getLargeIntValue();
    const auto numChars = (juce::int64) trimmed.length() - dot - 1;

    if (declaredBytes > numChars * 6 / 8)
        return false;

    return result.fromBase64Encoding (trimmed);
}

juce::ValueTree readCheckedTree (const juce::MemoryBlock& data)
{
    if (! BinaryTreeChecker (data).isReadableTree())
        return {};

    return juce::ValueTree::readFromData (data.getData(), data.getSize());
}
} // namespace

juce::String ValueTreeBase64::encode (const juce::ValueTree& tree, bool compress)
{
    juce::MemoryOutputStream out (256);

    if (compress)
    {
        juce::GZIPCompressorOutputStream zipper (out, compressionLevel);
        tree.writeToStream (zipper);
        zipper.flush();
    }
    else
    {
        tree.writeToStream (out);
    }

    return out.getMemoryBlock().toBase64Encoding();
}

juce::ValueTree ValueTreeBase64::readBinaryTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    return readCheckedTree (juce::MemoryBlock (data, numBytes));
}

juce::ValueTree ValueTreeBase64::decode (const juce::String& text, bool compressed, size_t maxInflatedBytes)
{
    juce::MemoryBlock data;

    if (! decodeMemoryBlockText (text, data))
        return {};

    if (! compressed)
        return readCheckedTree (data);

    juce::MemoryInputStream source (data, false);
    juce::GZIPDecompressorInputStream unzipper (source);
    juce::MemoryOutputStream inflated;
    char buffer[16384];

    for (;;)
    {
        const auto n = unzipper.read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        if (inflated.getDataSize() + (size_t) n > maxInflatedBytes)
            return {};

        inflated.write (buffer, (size_t) n);
    }

    // Damaged or foreign data inflates to nothing or to a cut-off tree; the check refuses both.
    return readCheckedTree (inflated.getMemoryBlock());
}

} // namespace tovel
