#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** The one way the engine decodes images from outside (pool files, image files of a project or
    an expansion).

    The toolkit's PNG loader, built against the system's libpng, returns from its error handler
    instead of jumping out, so a damaged PNG crashes the process; and it sizes its buffers from
    the header before any check. PNG data is decoded here with libpng's own guarded reader
    instead, after its size is checked against maxPixels; other formats (JPEG, GIF) go to the
    toolkit's loaders.
    [any thread but the audio thread] Allocates.
*/
struct SafeImage
{
    /** The decoded image (ARGB, or RGB for a PNG without alpha), or an invalid image with the
        reason in error. */
    struct Decoded
    {
        juce::Image image;
        juce::String error;

        explicit operator bool() const noexcept { return image.isValid(); }
    };

    static Decoded decode (const void* data, size_t numBytes);

    /** Reads the stream to its end (at most maxEncodedSize bytes) and decodes it. */
    static Decoded decode (juce::InputStream& input);

    /** A filmstrip of 128 frames of 256 × 256 pixels stays far below it (128 MB decoded). */
    static constexpr juce::int64 maxPixels = (juce::int64) 32 * 1024 * 1024;
    static constexpr juce::uint32 maxSide = 65536;
    static constexpr juce::int64 maxEncodedSize = (juce::int64) 64 * 1024 * 1024;
};

} // namespace tovel
