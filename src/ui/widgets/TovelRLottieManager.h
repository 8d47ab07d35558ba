#pragma once

#include "core/processors/ControlledObject.h"

namespace tovel
{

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

    /** Where the library is looked for: the system's rlottie library in the standard library
        folders (the first that exists, else the first candidate). */
    juce::File getLibraryFile() const;

    const juce::String& getInitResult() const noexcept { return status; }
    bool isInitialised() const noexcept { return status.isEmpty() && renderFunction != nullptr; }

    CreateFunction createFunction = nullptr;
    DestroyFunction destroyFunction = nullptr;
    RenderFunction renderFunction = nullptr;
    FramerateFunction framerateFunction = nullptr;
    TotalFrameFunction totalFrameFunction = nullptr;

private:
    juce::String status { "This Manager is not initialised. Call init() before using it" };
    juce::DynamicLibrary library;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TovelRLottieManager)
    JUCE_DECLARE_NON_COPYABLE (TovelRLottieManager)
};

} // namespace tovel
