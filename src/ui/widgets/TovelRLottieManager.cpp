#include "TovelRLottieManager.h"

namespace tovel
{

TovelRLottieManager::TovelRLottieManager (MainController* mc) : ControlledObject (mc) {}

TovelRLottieManager::~TovelRLottieManager()
{
    library.close();
}

juce::File TovelRLottieManager::getLibraryFile() const
{
    static const char* const candidates[] = { "/usr/lib/x86_64-linux-gnu/librlottie.so.0",
                                              "/usr/lib/librlottie.so.0",
                                              "/usr/local/lib/librlottie.so.0" };

    for (auto* c : candidates)
        if (juce::File (c).existsAsFile())
            return juce::File (c);

    return juce::File (candidates[0]);
}

void TovelRLottieManager::init()
{
    status = {};

    const auto file = getLibraryFile();

    if (! file.existsAsFile())
    {
        status = "The file " + file.getFullPathName() + " can't be found.";
        return;
    }

    if (! library.open (file.getFullPathName()))
    {
        status = "The file exists, but the rLottie library can't be loaded correctly";
        return;
    }

    struct Lookup
    {
        const char* symbol;
        const char* name;
        void** target;
    };

    const Lookup lookups[] = {
        { "lottie_animation_from_data", "init", reinterpret_cast<void**> (&createFunction) },
        { "lottie_animation_destroy", "destroy", reinterpret_cast<void**> (&destroyFunction) },
        { "lottie_animation_render", "render", reinterpret_cast<void**> (&renderFunction) },
        { "lottie_animation_get_framerate", "framerate", reinterpret_cast<void**> (&framerateFunction) },
        { "lottie_animation_get_totalframe", "numFrames", reinterpret_cast<void**> (&totalFrameFunction) },
    };

    for (const auto& l : lookups)
    {
        *l.target = library.getFunction (l.symbol);

        if (*l.target == nullptr)
        {
            status = juce::String ("The ") + l.name + " function can't be found. Make sure you've build the library sucessfully.";
            return;
        }
    }
}

} // namespace tovel
