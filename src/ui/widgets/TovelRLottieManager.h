#pragma once

#include "core/processors/ControlledObject.h"

namespace tovel
{

class RLottieAnimation;

/** Loads the rlottie animation library at run time and hands its entry points to the animation
    components. A missing or broken library is not an error of the engine: the status text says
    what went wrong and animations draw nothing. [message thread] */
class TovelRLottieManager : public ControlledObject
{
public:
    using CreateFunction = void* (*) (const char*, const char*, const char*);
    using DestroyFunction = void (*) (void*);
    using RenderFunction = void (*) (void*, size_t, uint32_t*, size_t, size_t, size_t);
    using FramerateFunction = double (*) (const void*);
    using TotalFrameFunction = size_t (*) (const void*);

    explicit TovelRLottieManager (MainController* mc);
    ~TovelRLottieManager() override;

    /** Loads the library and looks up its five entry points; the status text is empty on
        success. */
    void init();

    /** The folder the deliverable installs the library into ("/usr/local/lib/"). */
    static juce::File getLibraryFolder();

    /** Where the library is looked for: in the folder set with setLibraryFolder when there is
        one; else the system's rlottie library (its plain name or its SONAME) in the standard library folders and
        getLibraryFolder (the first that exists, else the first candidate). */
    juce::File getLibraryFile() const;

    /** Looks for the library in this folder only (tests, relocated installs); an empty file
        goes back to the standard folders. [message thread] */
    void setLibraryFolder (const juce::File& folder) { libraryFolder = folder; }

    /** For its lifetime, every manager without a folder of its own looks in this folder only
        (tests of the panels that create their manager on first use). [message thread] */
    class ScopedLibraryFolderOverride
    {
    public:
        explicit ScopedLibraryFolderOverride (const juce::File& folder);
        ~ScopedLibraryFolderOverride();

    private:
        juce::File previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedLibraryFolderOverride)
    };

    /** The failure step of the set-up: releases the library, clears the five entry points and
        keeps the text as the status, which it returns. [message thread] */
    juce::String fail (const juce::String& message);

    const juce::String& getInitResult() const noexcept { return status; }
    bool isInitialised() const noexcept { return status.isEmpty() && renderFunction != nullptr; }

    CreateFunction createFunction = nullptr;
    DestroyFunction destroyFunction = nullptr;
    RenderFunction renderFunction = nullptr;
    FramerateFunction framerateFunction = nullptr;
    TotalFrameFunction totalFrameFunction = nullptr;

private:
    friend class RLottieAnimation;

    void closeLibrary();

    // The animations holding a handle of the library: released before the library closes. A
    // script panel's animation is made on the scripting thread, so the list takes a lock.
    juce::Array<RLottieAnimation*, juce::CriticalSection> animations;

    juce::String status { "This Manager is not initialised. Call init() before using it" };
    juce::DynamicLibrary library;
    juce::File libraryFolder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TovelRLottieManager)
    JUCE_DECLARE_NON_COPYABLE (TovelRLottieManager)
};

} // namespace tovel
