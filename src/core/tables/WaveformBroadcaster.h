#pragma once

#include "tools/SuspendableTimer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace tovel
{

/** A module that feeds waveform displays (the interface's WaveformComponent draws them): it hands
    out one period of each waveform it plays as a table, and a transform the displays apply to
    each value (the identity unless the module sets one).

    The module marks a changed table with updateData() from any thread; the updater, a 30 ms
    timer on the message thread, then hands every table to the connected displays of its index.
    The updater runs while at least one display is connected, so modules without an editor keep
    no timer. */
class WaveformBroadcaster : public SuspendableTimer::Manager
{
public:
    using ValueTransform = std::function<float (float)>;

    /** A display of one of the module's tables (declared here so the core reaches the interface's
        displays without including them). [message thread] */
    class Display
    {
    public:
        virtual ~Display() = default;

        /** Which of the module's tables this display draws. */
        virtual int getDisplayIndex() const = 0;

        /** The table to draw from now on (kept alive by the module), its size and the value that
            maps to full scale. */
        virtual void setTableValues (const float* values, int numValues, float normalizeValue) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Display)
    };

    WaveformBroadcaster();
    ~WaveformBroadcaster() override;

    /** [message thread] The table to draw, its size and the value that maps to full scale. */
    virtual void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) = 0;

    /** How many tables the module publishes. */
    virtual int getNumWaveformDisplays() const { return 1; }

    /** [any thread, wait-free] Marks the tables as changed; the displays get them on the next
        updater tick. */
    void updateData() noexcept { changed.store (true, std::memory_order_release); }

    bool isChanged() const noexcept { return changed.load (std::memory_order_acquire); }

    /** [message thread] Hands every table to the connected displays of its index when the
        changed flag is set (and clears it). The updater's tick. */
    void updateDisplays();

    /** [message thread] The transform applied to each table value before drawing. May allocate. */
    void setTransformFunction (ValueTransform f) { transform = std::move (f); }

    /** [message thread] The value as the display draws it; an empty transform is the identity. */
    float getTransformedValue (float v) const { return transform ? transform (v) : v; }

    /** 1: linear interpolation between table values; any other value: the nearest lower value. */
    void setInterpolation (int newInterpolation) noexcept { interpolation = newInterpolation; }
    int getInterpolation() const noexcept { return interpolation; }

    /** [message thread] Connects a display unless it is there already; starts the updater. */
    void addWaveformDisplay (Display* d);

    /** [message thread] Disconnects a display. */
    void removeWaveformDisplay (Display* d);

    int getNumConnectedDisplays() const noexcept { return displays.size(); }

    /** The 30 ms updater. */
    SuspendableTimer& getUpdater() noexcept { return updater; }

    void onSuspendStateChange (bool shouldBeSuspended) override { updater.suspendTimer (shouldBeSuspended); }

private:
    struct Updater : public SuspendableTimer
    {
        explicit Updater (WaveformBroadcaster& o) : owner (o) {}
        void timerCallback() override { owner.updateDisplays(); }
        WaveformBroadcaster& owner;
    };

    ValueTransform transform;
    int interpolation = 1;
    std::atomic<bool> changed { false };
    juce::Array<juce::WeakReference<Display>> displays;
    Updater updater { *this };

    JUCE_DECLARE_NON_COPYABLE (WaveformBroadcaster)
};

} // namespace tovel
