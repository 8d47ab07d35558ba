#include "TouchAndHoldComponent.h"

#include "tools/DeviceTypeInfo.h"

namespace tovel
{

TouchAndHoldComponent::TouchAndHoldComponent() : updateTimer (*this)
{
}

TouchAndHoldComponent::~TouchAndHoldComponent()
{
    updateTimer.stopTimer();
}

void TouchAndHoldComponent::startTouch (juce::Point<int> position)
{
    if (! enabled || DeviceTypeInfo::getCurrentDeviceType() < 1)
        return;

    updateTimer.position = position;
    updateTimer.dragDistance = 0.0f;
    updateTimer.startTimer (holdMilliseconds);
}

void TouchAndHoldComponent::setDragDistance (float newDistance) noexcept
{
    updateTimer.dragDistance = newDistance;
}

void TouchAndHoldComponent::abortTouch()
{
    updateTimer.stopTimer();
}

void TouchAndHoldComponent::UpdateTimer::timerCallback()
{
    stopTimer();

    if (dragDistance < maxDistance)
        owner.touchAndHold (position);
}

} // namespace tovel
