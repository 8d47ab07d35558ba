// Images from outside: PNG through libpng's guarded reader (damage and oversized headers are
// refused), other formats through the toolkit.
#include "tools/SafeImage.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace tovel;

namespace
{
// Encodes with the toolkit's own writer, so the tests need no image files on disk.
juce::MemoryBlock png (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Offset of a chunk's type in a PNG, or -1.
int findChunk (const juce::MemoryBlock& bytes, const char* type)
{
    const auto* data = static_cast<const char*> (bytes.getData());

    // Starts behind the 8-byte signature, and the bound keeps the four-byte comparison inside the
    // block. The result points at the type, so the chunk's data begins 4 bytes later.
    for (size_t i = 8; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, type, 4) == 0)
            return (int) i;

    return -1;
}

// PNG stores its numbers with the highest byte first: 60000 is 0xEA60 and is written as 00 00 EA
// 60. The caller must leave room for four bytes at offset.
void writeBigEndian (juce::MemoryBlock& bytes, int offset, juce::uint32 value)
{
    auto* data = static_cast<unsigned char*> (bytes.getData());
    data[offset] = (unsigned char) (value >> 24);
    data[offset + 1] = (unsigned char) (value >> 16);
    data[offset + 2] = (unsigned char) (value >> 8);
    data[offset + 3] = (unsigned char) value;
}
} // namespace

TEST (SafeImage, DecodesPngPixelsAsTheToolkitWroteThem)
{
    juce::Image source (juce::Image::ARGB, 7, 5, true);
    source.setPixelAt (1, 2, juce::Colours::red);
    // The last argument is the alpha, so this pixel is about half transparent. It is the one that
    // exercises the conversion to straight alpha and back.
    source.setPixelAt (6, 4, juce::Colour ((juce::uint8) 0x80, (juce::uint8) 0x40, (juce::uint8) 0x20, (juce::uint8) 0x80));

    const auto bytes = png (source);
    const auto decoded = SafeImage::decode (bytes.getData(), bytes.getSize());

    ASSERT_TRUE (decoded) << decoded.error;
    ASSERT_EQ (decoded.image.getWidth(), 7);
    ASSERT_EQ (decoded.image.getHeight(), 5);

    // Opaque and clear pixels come back exactly; a half-transparent one within the rounding of
    // going through straight alpha and back.
    for (int y = 0; y < 5; ++y)
    {
        for (int x = 0; x < 7; ++x)
        {
            const auto got = decoded.image.getPixelAt (x, y), expected = source.getPixelAt (x, y);
            // Alpha itself isn't converted and has to match exactly; only the colours of partly
            // transparent pixels get a tolerance of 3.
            const int tolerance = expected.getAlpha() == 0 || expected.getAlpha() == 255 ? 0 : 3;
            EXPECT_EQ (got.getAlpha(), expected.getAlpha()) << x << ", " << y;
            EXPECT_NEAR (got.getRed(), expected.getRed(), tolerance) << x << ", " << y;
            EXPECT_NEAR (got.getGreen(), expected.getGreen(), tolerance) << x << ", " << y;
            EXPECT_NEAR (got.getBlue(), expected.getBlue(), tolerance) << x << ", " << y;
        }
    }

    // An image without an alpha channel is checked separately, as its pixels need no conversion.
    juce::Image opaque (juce::Image::RGB, 3, 3, true);
    opaque.setPixelAt (2, 1, juce::Colours::blue);
    const auto opaqueBytes = png (opaque);
    const auto opaqueDecoded = SafeImage::decode (opaqueBytes.getData(), opaqueBytes.getSize());
    ASSERT_TRUE (opaqueDecoded);
    EXPECT_EQ (opaqueDecoded.image.getPixelAt (2, 1), juce::Colours::blue);
}

TEST (SafeImage, RefusesDamagedOrOversizedPngsWithAReason)
{
    juce::Image source (juce::Image::ARGB, 16, 16, true);
    source.clear (source.getBounds(), juce::Colours::green);
    const auto good = png (source);

    auto badChecksum = good;
    const int idat = findChunk (badChecksum, "IDAT");
    // findChunk gives -1 when the chunk is missing, and the next line writes relative to this
    // offset.
    ASSERT_GT (idat, 0);
    // The data starts at idat + 4, so this changes its third byte. XOR with a nonzero value always
    // alters the byte, and the stored checksum then no longer fits.
    static_cast<char*> (badChecksum.getData())[idat + 6] ^= 0x5a;

    // A header claiming 60000 x 60000 pixels, with a correct checksum so only the size is wrong.
    auto huge = good;
    const int ihdr = findChunk (huge, "IHDR");
    // Counted from the type, the width lies at 4, the height at 8 and the checksum at 17, behind 4
    // bytes of type and 13 of data.
    writeBigEndian (huge, ihdr + 4, 60000);
    writeBigEndian (huge, ihdr + 8, 60000);
    // The checksum covers type and data, 4 + 13 = 17 bytes, so it has to be computed after both
    // sizes are written.
    writeBigEndian (huge, ihdr + 17, (juce::uint32) crc32 (0, static_cast<const Bytef*> (huge.getData()) + ihdr, 17));

    auto truncated = good;
    // Shrinking keeps the front half: signature and header stay intact and the file ends early.
    truncated.setSize (good.getSize() / 2);

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = { { "broken IDAT checksum", badChecksum },
                  { "60000 x 60000 header", huge },
                  { "cut in half", truncated },
                  { "signature only", juce::MemoryBlock (good.getData(), 8) },
                  { "not an image", juce::MemoryBlock ("hello there", 11) } };

    for (const auto& c : cases)
    {
        const auto decoded = SafeImage::decode (c.bytes.getData(), c.bytes.getSize());
        EXPECT_FALSE (decoded) << c.what;
        // A refusal has to say why, so an empty image without a message also fails.
        EXPECT_TRUE (decoded.error.isNotEmpty()) << c.what;
    }

    // No data at all is refused as well, without reading through the null pointer.
    EXPECT_FALSE (SafeImage::decode (nullptr, 0));
}

TEST (SafeImage, OtherFormatsGoThroughTheToolkit)
{
    juce::Image source (juce::Image::RGB, 8, 8, true);
    source.clear (source.getBounds(), juce::Colours::white);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (source, out);

    // Uses the overload that takes a stream, not a pointer and size. The stream reads out's memory
    // without a copy, so out must stay alive.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    const auto decoded = SafeImage::decode (in);
    ASSERT_TRUE (decoded) << decoded.error;
    // JPEG is lossy, so the size is compared and not the pixels.
    EXPECT_EQ (decoded.image.getWidth(), 8);
}
