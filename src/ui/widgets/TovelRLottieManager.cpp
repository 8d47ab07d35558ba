/*
 * Opens the rlottie shared library at run time and resolves its C functions into the manager's
 * function pointers. init runs the whole set-up: it closes what was open, takes a path from
 * getLibraryFile, opens it and looks up the symbols. A failing step goes through fail, which
 * leaves null pointers and a status text, so isInitialised turns false.
 */
#include "TovelRLottieManager.h"

#include "RLottieAnimation.h"

namespace tovel
{

TovelRLottieManager::TovelRLottieManager (MainController* mc) : ControlledObject (mc) {}

TovelRLottieManager::~TovelRLottieManager()
{
    closeLibrary();
}

// The loop tests the list afresh after each release, so releaseHandle has to take the animation
// off the list, or the loop would not end.
void TovelRLottieManager::closeLibrary()
{
    // Animations may outlive the manager or a new set-up; their handles must go while the
    // library they came from is still open.
    while (! animations.isEmpty())
        animations.getLast()->releaseHandle();

    library.close();
}

namespace
{
const char* const rLottieLibraryFileName = "librlottie.so.0";

// Debian installs the library under its SONAME; the plain name comes only with the
// development package.
const char* const rLottieSonameFileName = "librlottie.so.0-1";
} // namespace

juce::File TovelRLottieManager::getLibraryFolder()
{
    return juce::File ("/usr/local/lib/");
}

namespace
{
juce::File& rLottieFolderOverride()
{
    static juce::File folder;
    return folder;
}
} // namespace

// previous is read before the new folder goes in, so nested overrides bring back the outer one as
// long as they end in reverse order.
TovelRLottieManager::ScopedLibraryFolderOverride::ScopedLibraryFolderOverride (const juce::File& folder) : previous (rLottieFolderOverride())
{
    rLottieFolderOverride() = folder;
}

TovelRLottieManager::ScopedLibraryFolderOverride::~ScopedLibraryFolderOverride()
{
    rLottieFolderOverride() = previous;
}

juce::File TovelRLottieManager::getLibraryFile() const
{
    if (libraryFolder != juce::File())
        return libraryFolder.getChildFile (rLottieLibraryFileName);

    if (rLottieFolderOverride() != juce::File())
        return rLottieFolderOverride().getChildFile (rLottieLibraryFileName);

    const juce::File folders[] = { juce::File ("/usr/lib/x86_64-linux-gnu"), juce::File ("/usr/lib"), getLibraryFolder() };

    // Both names are tried in one folder before the next: the second name in
    // /usr/lib/x86_64-linux-gnu wins over the first name in /usr/lib.
    for (const auto& folder : folders)
        for (const auto* name : { rLottieLibraryFileName, rLottieSonameFileName })
            if (folder.getChildFile (name).existsAsFile())
                return folder.getChildFile (name);

    // Nothing was found; the path still gives init a file to name in its message.
    return folders[0].getChildFile (rLottieLibraryFileName);
}

juce::String TovelRLottieManager::fail (const juce::String& message)
{
    closeLibrary();

    // Cleared after closeLibrary, so the entry points are still set while the animations release
    // their handles.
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
    closeLibrary();
    // The status starts out non-empty and success writes nothing to it, so without this line
    // isInitialised would stay false.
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

        // The first missing symbol ends the set-up: if the third is absent, fail also clears the
        // two pointers already filled in, so no partial set remains.
        if (*l.target == nullptr)
        {
            fail (juce::String ("The ") + l.name + " function can't be found. Make sure you've build the library sucessfully.");
            return;
        }
    }
}

} // namespace tovel
