// A stand-in for the rlottie library with its five entry points, loaded by the animation tests
// the way the engine loads the real one. An animation's frame count and rate are the JSON's "op"
// and "fr"; frame N fills the buffer with a colour made from N (red = N, green 0x40, blue 0x80),
// so a test reads which frame was drawn from any pixel.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define FAKE_RLOTTIE_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
struct Animation
{
    size_t numFrames = 0;
    double frameRate = 0.0;
};

int liveAnimations = 0;

// The number after "key": in the text, or -1 when there is none.
double readNumber (const char* json, const char* key)
{
    const char* p = std::strstr (json, key);

    if (p == nullptr)
        return -1.0;

    p += std::strlen (key);

    while (*p == ' ' || *p == ':' || *p == '\n' || *p == '\t' || *p == '\r')
        ++p;

    char* end = nullptr;
    const double v = std::strtod (p, &end);
    return end != p ? v : -1.0;
}
} // namespace

FAKE_RLOTTIE_EXPORT void* lottie_animation_from_data (const char* data, const char* key, const char* resourcePath)
{
    (void) key;
    (void) resourcePath;

    // Like the library: anything that is not an animation object gives no handle.
    if (data == nullptr || data[0] != '{')
        return nullptr;

    const double op = readNumber (data, "\"op\"");
    const double fr = readNumber (data, "\"fr\"");

    if (op < 0.0 || fr < 0.0)
        return nullptr;

    auto* a = new Animation();
    a->numFrames = (size_t) op;
    a->frameRate = fr;
    ++liveAnimations;
    return a;
}

FAKE_RLOTTIE_EXPORT void lottie_animation_destroy (void* handle)
{
    if (handle != nullptr)
        --liveAnimations;

    delete static_cast<Animation*> (handle);
}

FAKE_RLOTTIE_EXPORT void lottie_animation_render (void* handle, size_t frame, uint32_t* buffer, size_t width, size_t height, size_t bytesPerLine)
{
    if (handle == nullptr || buffer == nullptr)
        return;

    const uint32_t colour = 0xff000000u | ((uint32_t) (frame & 0xff) << 16) | 0x4080u;

    for (size_t y = 0; y < height; ++y)
    {
        auto* row = reinterpret_cast<uint32_t*> (reinterpret_cast<char*> (buffer) + y * bytesPerLine);

        for (size_t x = 0; x < width; ++x)
            row[x] = colour;
    }
}

FAKE_RLOTTIE_EXPORT double lottie_animation_get_framerate (const void* handle)
{
    return handle != nullptr ? static_cast<const Animation*> (handle)->frameRate : 0.0;
}

FAKE_RLOTTIE_EXPORT size_t lottie_animation_get_totalframe (const void* handle)
{
    return handle != nullptr ? static_cast<const Animation*> (handle)->numFrames : 0;
}

// Not part of the library: lets a test see that every animation was destroyed.
FAKE_RLOTTIE_EXPORT int fake_rlottie_live_animations()
{
    return liveAnimations;
}
