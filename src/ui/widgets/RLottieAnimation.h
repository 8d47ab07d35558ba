#pragma once

#include "TovelRLottieManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** One animation loaded through the manager's library, with the image its frames render into.
    Without a usable library it has no handle and draws only its empty image. [message thread]
    except the size and the frame, which a script panel sets from the scripting thread while the
    message thread draws: they take the lock render holds. */
class RLottieAnimation : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<RLottieAnimation>;

    /** The text goes through decodeLottieText; the library parses the result. May allocate. */
    RLottieAnimation (TovelRLottieManager* manager, const juce::String& text);
    ~RLottieAnimation() override;

    /** Text that starts with '{' as it is; else, when it reads as Base64 of a zstd frame, the
        expanded text (through the capped dictionary-less compressor, so a frame declaring a huge
        size expands to nothing); else the text as it is. */
    static juce::String decodeLottieText (const juce::String& text);

    /** Stores the size; the image is rebuilt (cleared) when it is not the size times the scale. */
    void setSize (int newWidth, int newHeight);

    /** The image is built at this multiple of the size and drawn scaled down by it. */
    void setScaleFactor (float newScale) noexcept { scaleFactor = newScale; }
    float getScaleFactor() const noexcept { return scaleFactor; }

    /** Renders the current frame when it changed (frames 0 .. the frame count) and draws the
        image at 0, 0. */
    void render (juce::Graphics& g);

    void setFrame (int newFrame) noexcept
    {
        const juce::ScopedLock sl (lock);
        currentFrame = newFrame;
    }

    int getCurrentFrame() const noexcept
    {
        const juce::ScopedLock sl (lock);
        return currentFrame;
    }

    int getNumFrames() const noexcept { return numFrames; }
    double getFrameRate() const noexcept { return frameRate; }
    bool isValid() const noexcept { return handle != nullptr; }
    const juce::Image& getFrameImage() const noexcept { return frameImage; }

private:
    friend class TovelRLottieManager;

    /** Destroys the handle through the library (the manager calls it before it closes the
        library); the animation then draws its last image only. */
    void releaseHandle();

    mutable juce::CriticalSection lock;
    int width = 0, height = 0;
    float scaleFactor = 1.0f;
    int lastRenderedFrame = -1;
    int currentFrame = 0;
    int numFrames = 0;
    double frameRate = 0.0;
    juce::Image frameImage;
    void* handle = nullptr;
    TovelRLottieManager::RenderFunction renderFunction = nullptr;
    juce::WeakReference<TovelRLottieManager> manager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RLottieAnimation)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLottieAnimation)
};

} // namespace tovel
