/*
 * Checks bytes as UTF-8 before handing them to juce::String. loadFile reads the bytes,
 * fromFileData sorts them by byte-order mark, and toString cuts at the first zero, validates and
 * converts; UTF-16 leaves this path before validation.
 */
#include "Utf8Text.h"

#include "FileTools.h"

#include <cstring>

namespace tovel
{

bool Utf8Text::isValid (const char* data, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;

    while (i < numBytes)
    {
        const unsigned char c = p[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t length;
        juce::uint32 codePoint;

        if ((c & 0xe0) == 0xc0)
        {
            length = 2;
            codePoint = c & 0x1fu;
        }
        else if ((c & 0xf0) == 0xe0)
        {
            length = 3;
            codePoint = c & 0x0fu;
        }
        else if ((c & 0xf8) == 0xf0)
        {
            length = 4;
            codePoint = c & 0x07u;
        }
        else
        {
            // A stray continuation byte (0x80 to 0xbf) or a lead byte from 0xf8 up.
            return false;
        }

        // Must precede the loop below, which reads length - 1 bytes ahead. Subtracting cannot
        // wrap, since i < numBytes.
        if (numBytes - i < length)
            return false;

        for (size_t k = 1; k < length; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;

            // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
            codePoint = (codePoint << 6) | (p[i + k] & 0x3fu);
        }

        // The shortest form only, no surrogate halves, nothing beyond the last code point.
        static constexpr juce::uint32 smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };

        // The table is indexed by sequence length. The pair c0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        if (codePoint < smallest[length] || (codePoint >= 0xd800 && codePoint <= 0xdfff) || codePoint > 0x10ffff)
            return false;

        i += length;
    }

    return true;
}

bool Utf8Text::toString (const char* data, size_t numBytes, juce::String& target)
{
    if (data == nullptr || numBytes == 0)
    {
        target = {};
        return true;
    }

    // Bounded, so the data needs no terminator; bytes after the first zero are neither checked nor
    // converted.
    const size_t length = ::strnlen (data, numBytes);

    // fromUTF8 takes an int length, so a longer text is refused before the cast below.
    if (length > (size_t) std::numeric_limits<int>::max() || ! isValid (data, length))
        return false;

    target = juce::String::fromUTF8 (data, (int) length);
    return true;
}

bool Utf8Text::loadFile (const juce::File& file, juce::String& target)
{
    juce::MemoryBlock bytes;

    if (! loadRegularFile (file, bytes))
        return false;

    return fromFileData (bytes.getData(), bytes.getSize(), target);
}

bool Utf8Text::fromFileData (const void* bytes, size_t size, juce::String& target)
{
    const auto* data = static_cast<const unsigned char*> (bytes);

    // The toolkit converts UTF-16 by its own code, which is safe on any bytes.
    if (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff)))
    {
        target = juce::String::createStringFromData (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
        return true;
    }

    // The size is tested before any byte is read, so short or empty data is fine. A file holding
    // just the mark leaves zero bytes, which toString turns into an empty text and true.
    const size_t bom = size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf ? 3 : 0;
    return toString (reinterpret_cast<const char*> (data) + bom, size - bom, target);
}

} // namespace tovel
