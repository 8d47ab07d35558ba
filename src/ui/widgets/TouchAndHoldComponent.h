#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** Turns a long press on a touch device into a call: a press held for a second while moving
    less than 8 pixels calls touchAndHold. On the desktop nothing happens. [message thread] */
class TouchAndHoldComponent
{
public:
    static constexpr int holdMilliseconds = 1000;
    static constexpr float maxDistance = 8.0f;

    TouchAndHoldComponent();
    virtual ~TouchAndHoldComponent();

    /** Called once a press was held long enough. */
    virtual void touchAndHold (juce::Point<int> position) = 0;

    /** Starts timing a press (only while enabled and on a touch device type). */
    void startTouch (juce::Point<int> position);

    /** The distance the press moved since it started. */
    void setDragDistance (float newDistance) noexcept;

    /** The press ended (mouse up or drag end). */
    void abortTouch();

    bool isTouchEnabled() const noexcept { return enabled; }
    void setTouchEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    /** True while a press is being timed. */
    bool isTouchPending() const noexcept { return updateTimer.isTimerRunning(); }

private:
    class UpdateTimer : public juce::Timer
    {
    public:
        explicit UpdateTimer (TouchAndHoldComponent& owner) : owner (owner) {}
        void timerCallback() override;

        juce::Point<int> position;
        float dragDistance = 0.0f;
        TouchAndHoldComponent& owner;
    };

    bool enabled = true;
    UpdateTimer updateTimer;

    JUCE_DECLARE_NON_COPYABLE (TouchAndHoldComponent)
};

} // namespace tovel
