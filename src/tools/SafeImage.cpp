/*
 * Turns encoded image bytes into a juce::Image, or into an invalid one with a reason. The stream
 * overload reads under a size cap and hands the bytes to the memory overload, which chooses by
 * their first eight: PNG data goes to libpng's simplified reader, the rest to whichever toolkit
 * format recognises it. Calls share no state.
 */
#include "SafeImage.h"

#include <png.h>

#include <vector>

namespace tovel
{

namespace
{
// The length is compared first, so seven bytes give false and memcmp never reads past a short
// input.
bool hasPngSignature (const void* data, size_t numBytes)
{
    static constexpr unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return numBytes >= sizeof (signature) && std::memcmp (data, signature, sizeof (signature)) == 0;
}

SafeImage::Decoded decodePng (const void* data, size_t numBytes)
{
    SafeImage::Decoded result;

    png_image png {};
    png.version = PNG_IMAGE_VERSION;

    // The simplified reader catches libpng's errors itself and reports them in the struct.
    if (png_image_begin_read_from_memory (&png, data, numBytes) == 0)
    {
        result.error = "Damaged PNG: " + juce::String (png.message);
        return result;
    }

    // Multiplied in 64 bits: 65536 x 65536 no longer fits in 32.
    const auto pixels = (juce::int64) png.width * (juce::int64) png.height;

    // Runs before any pixel memory is reserved. 65536 x 512 is exactly maxPixels and passes; 65536
    // x 513 is refused although both sides are allowed.
    if (png.width == 0 || png.height == 0 || png.width > SafeImage::maxSide || png.height > SafeImage::maxSide || pixels > SafeImage::maxPixels)
    {
        png_image_free (&png);
        result.error = "PNG too large: " + juce::String (png.width) + " x " + juce::String (png.height) + " pixels";
        return result;
    }

    // Must be read before the next line replaces the file's own format with the one wanted for
    // output.
    const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_BGRA;

    std::vector<png_byte> rgba ((size_t) pixels * 4);

    // Stride 0 means tightly packed rows, which the row arithmetic below relies on.
    if (png_image_finish_read (&png, nullptr, rgba.data(), 0, nullptr) == 0)
    {
        result.error = "Damaged PNG: " + juce::String (png.message);
        png_image_free (&png);
        return result;
    }

    const int width = (int) png.width, height = (int) png.height;
    juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        const auto* src = rgba.data() + (size_t) y * (size_t) width * 4;
        auto* dest = bitmap.getLinePointer (y);

        for (int x = 0; x < width; ++x, src += 4, dest += bitmap.pixelStride)
        {
            if (hasAlpha)
            {
                // Source bytes run B, G, R, A. The toolkit keeps ARGB pixels premultiplied, so red
                // 255 at alpha 128 is stored as about half.
                juce::PixelARGB pixel (src[3], src[2], src[1], src[0]);
                pixel.premultiply();
                reinterpret_cast<juce::PixelARGB*> (dest)->set (pixel);
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (255, src[2], src[1], src[0]);
            }
        }
    }

    result.image = image;
    return result;
}
} // namespace

SafeImage::Decoded SafeImage::decode (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return { {}, "No image data" };

    if (hasPngSignature (data, numBytes))
        return decodePng (data, numBytes);

    juce::MemoryInputStream stream (data, numBytes, false);

    // Never hand PNG-looking data the signature check missed to the toolkit's PNG loader.
    if (auto* format = juce::ImageFileFormat::findImageFormatForStream (stream); format != nullptr && dynamic_cast<juce::PNGImageFormat*> (format) == nullptr)
    {
        auto image = format->decodeImage (stream);

        if (image.isValid())
            return { image, {} };
    }

    return { {}, "Unreadable image data" };
}

SafeImage::Decoded SafeImage::decode (juce::InputStream& input)
{
    juce::MemoryBlock bytes;
    const auto total = input.getTotalLength();

    if (total > maxEncodedSize)
        return { {}, "Image file too large" };

    // One byte beyond the limit tells a stream that is too long from one that just fits, also when
    // its total length was reported as unknown (-1).
    input.readIntoMemoryBlock (bytes, maxEncodedSize + 1);

    if ((juce::int64) bytes.getSize() > maxEncodedSize)
        return { {}, "Image file too large" };

    return decode (bytes.getData(), bytes.getSize());
}

} // namespace tovel
