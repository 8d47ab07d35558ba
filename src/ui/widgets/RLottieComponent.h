#pragma once

#include "RLottieAnimation.h"

namespace tovel
{

/** Plays one animation: its timer steps the frame, wrapping at the frame count. Opaque over its
    background colour. [message thread] */
class RLottieComponent : public juce::Component,
                         public juce::Timer
{
public:
    explicit RLottieComponent (TovelRLottieManager* manager);
    ~RLottieComponent() override;

    /** Replaces the animation (null: none) and sizes it to the component. */
    void setAnimation (RLottieAnimation::Ptr newAnimation);
    RLottieAnimation* getAnimation() const noexcept { return animation.get(); }

    /** A new animation from the text (JSON or Base64 of compressed JSON). */
    void loadAnimation (const juce::String& text);

    void setFrame (int newFrame) noexcept { currentFrame = newFrame; }
    int getCurrentFrame() const noexcept { return currentFrame; }
    int getNumFrames() const noexcept { return animation != nullptr ? animation->getNumFrames() : 0; }
    double getFrameRate() const noexcept { return animation != nullptr ? animation->getFrameRate() : 0.0; }

    void setBackgroundColour (juce::Colour c) noexcept { backgroundColour = c; }

    TovelRLottieManager* getManager() const noexcept { return manager.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    juce::Colour backgroundColour { juce::Colours::black };
    int currentFrame = 0;
    RLottieAnimation::Ptr animation;
    juce::WeakReference<TovelRLottieManager> manager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLottieComponent)
};

} // namespace tovel
