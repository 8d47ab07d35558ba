#include "TovelRLottieManager.h"

namespace tovel
{

TovelRLottieManager::TovelRLottieManager (MainController* mc) : ControlledObject (mc) {}

TovelRLottieManager::~TovelRLottieManager()
{
    library.close();
}

namespace
{
const char* const rLottieLibraryFileName = "librlottie.so.0";
}

juce::File TovelRLottieManager::getLibraryFolder()
{
    return juce::File ("/usr/local/lib/");
}

juce::File TovelRLottieManager::getLibraryFile() const
{
    if (libraryFolder != juce::File())
        return libraryFolder.getChildFile (rLottieLibraryFileName);

    const juce::File candidates[] = { juce::File ("/usr/lib/x86_64-linux-gnu").getChildFile (rLottieLibraryFileName),
                                      juce::File ("/usr/lib").getChildFile (rLottieLibraryFileName),
                                      getLibraryFolder().getChildFile (rLottieLibraryFileName) };

    for (const auto& c : candidates)
        if (c.existsAsFile())
            return c;

    return candidates[0];
}

juce::String TovelRLottieManager::fail (const juce::String& message)
{
    library.close();

    createFunction = nullptr;
    destroyFunction = nullptr;
    renderFunction = nullptr;
    framerateFunction = nullptr;
    totalFrameFunction = nullptr;

    status = message;
    return status;
}

void TovelRLottieManager::init()
{
    status = {};

    const auto file = getLibraryFile();

    if (! file.existsAsFile())
    {
        fail ("The file " + file.getFullPathName() + " can't be found.");
        return;
    }

    if (! library.open (file.getFullPathName()))
    {
        fail ("The file exists, but the rLottie library can't be loaded correctly");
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
            fail (juce::String ("The ") + l.name + " function can't be found. Make sure you've build the library sucessfully.");
            return;
        }
    }
}

} // namespace tovel
