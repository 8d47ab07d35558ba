#pragma once

#include "core/modulation/Modulation.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tovel
{

/** A display of a modulation's control-rate values.

    The audio thread pushes values into a single-producer, single-consumer ring; the component
    reads them for drawing. The ring's positions are atomics; the values never wrap onto unread
    ones (a full ring drops what does not fit).

    This is the engine side the modulation code needs; drawing belongs to the display code.
*/
class Plotter : public juce::Component
{
public:
    static constexpr int defaultCapacity = 4096;

    /** [message thread] May allocate: the ring. */
    explicit Plotter (int capacity = defaultCapacity);
    ~Plotter() override;

    /** [message thread] The mode whose values the display shows. */
    void setMode (Modulation::Mode newMode) noexcept { mode = newMode; }
    Modulation::Mode getMode() const noexcept { return mode; }

    /** [message thread] The text of a displayed value. */
    void setYConverter (const std::function<juce::String (float)>& converter) { yConverter = converter; }
    const std::function<juce::String (float)>& getYConverter() const noexcept { return yConverter; }

    /** [audio thread, wait-free] Appends as many of the values as fit; returns how many did. */
    int pushValues (const float* values, int numValues) noexcept;

    /** [message thread, wait-free] Takes up to maxValues pushed values, oldest first. */
    int popValues (float* destination, int maxValues) noexcept;

    int getCapacity() const noexcept { return capacity; }

    /** The number of pushed values not yet taken. */
    int getNumReady() const noexcept;

private:
    const int capacity;
    std::unique_ptr<float[]> ring;
    std::atomic<int> readPosition { 0 }, writePosition { 0 };

    Modulation::Mode mode = Modulation::GainMode;
    std::function<juce::String (float)> yConverter;

    JUCE_DECLARE_NON_COPYABLE (Plotter)
};

} // namespace tovel
