#include "RLottieComponent.h"

namespace tovel
{

RLottieComponent::RLottieComponent (TovelRLottieManager* m) : manager (m)
{
    setOpaque (true);
}

RLottieComponent::~RLottieComponent()
{
    stopTimer();
}

void RLottieComponent::setAnimation (RLottieAnimation::Ptr newAnimation)
{
    animation = newAnimation;

    if (animation != nullptr)
        animation->setSize (getWidth(), getHeight());

    repaint();
}

void RLottieComponent::loadAnimation (const juce::String& text)
{
    setAnimation (new RLottieAnimation (manager.get(), text));
}

void RLottieComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (animation != nullptr)
    {
        animation->setFrame (juce::jlimit (0, animation->getNumFrames(), currentFrame));
        animation->render (g);
    }
}

void RLottieComponent::resized()
{
    if (animation != nullptr)
        animation->setSize (getWidth(), getHeight());
}

void RLottieComponent::timerCallback()
{
    const int n = getNumFrames();

    if (n <= 0)
        return;

    // In 64 bits: a frame count near the int range must not overflow the step.
    currentFrame = (int) (((juce::int64) currentFrame + 1) % n);
    repaint();
}

} // namespace tovel
