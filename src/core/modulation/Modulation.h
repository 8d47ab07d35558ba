#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace tovel
{

class Plotter;
class Processor;

/** How a modulator's raw values (0..1) become gain, pitch or pan contributions.

    Mode and polarity decide the contribution of a raw value v at intensity k:
    gain 1 - k + v * k (contributions multiply, neutral 1), pitch b(v) * k octaves (contributions
    add; the sum becomes the ratio 2^sum), pan b(v) * k (contributions add, neutral 0), where
    b(v) = 2v - 1 for bipolar modulators and v otherwise.

    A virtual base of VoiceModulation and TimeModulation, so an envelope holds one Modulation.

    Threads: intensity and polarity are written from the message or scripting thread without a
    lock and read by the audio thread; both are atomics, and the intensity smoother belongs to the
    audio thread, which picks a new intensity up at its next calculation.
*/
class Modulation
{
public:
    enum Mode
    {
        GainMode = 0,
        PitchMode,
        PanMode,
        numModes
    };

    /** Intensity 0 and bipolar in PitchMode; intensity 1 in the other modes, bipolar in PanMode. */
    explicit Modulation (Mode m);
    virtual ~Modulation();

    /** The Modulator that holds this mix-in. */
    virtual Processor* getProcessor() = 0;

    /** Whether displays should follow this modulation's values right now. */
    virtual bool shouldUpdateDisplayValue() const { return true; }

    /** [any thread, wait-free] Stores the intensity; the smoother of time modulations ramps to it
        (or jumps, when it has no ramp) at the next calculation. */
    void setIntensity (float newIntensity) noexcept;

    float getIntensity() const noexcept { return intensity.load (std::memory_order_relaxed); }

    bool isBipolar() const noexcept { return bipolar.load (std::memory_order_relaxed); }
    void setIsBipolar (bool shouldBeBipolar) noexcept { bipolar.store (shouldBeBipolar, std::memory_order_relaxed); }

    Mode getMode() const noexcept { return mode; }

    /** The intensities the mode takes: 0..1 in gain mode; -1..1 in the others (an octave each
        way in pitch mode). */
    static juce::Range<float> getIntensityRange (Mode m) noexcept { return { m == GainMode ? 0.0f : -1.0f, 1.0f }; }

    /** The intensity a new modulation of the mode starts with. */
    static float getInitialIntensity (Mode m) noexcept { return m == PitchMode ? 0.0f : 1.0f; }

    /** [message thread] Attaches a display (or detaches it with null); takes a lock. The plotter
        shows values in this modulation's mode with the value texts of the chain concerned: this
        one when it is a chain, else the chain that holds the modulator. A plotter shows one
        modulation at a time: attaching it here detaches it from the one before. */
    void setPlotter (Plotter* newPlotter);

    /** The attached display, or null (also once it was deleted). */
    Plotter* getPlotter() const noexcept;

    /** [audio thread, wait-free] Pushes values into the attached display, if any; a display
        being attached or closed right now misses them. */
    void pushPlotterValues (const float* values, int numValues) noexcept;

    /** The value a combination of this mode starts from: 0 in PanMode, else 1. */
    static float getNeutralValue (Mode m) noexcept { return m == PanMode ? 0.0f : 1.0f; }

    /** b(v): 2v - 1 when bipolar, else v. */
    static float applyPolarity (float value, bool isBipolar) noexcept { return isBipolar ? 2.0f * value - 1.0f : value; }

protected:
    /** [audio thread] Makes the smoother's target follow the stored intensity. */
    void updateIntensitySmoother() noexcept;

    const Mode mode;
    juce::SmoothedValue<float> intensitySmoother;

private:
    friend class Plotter;

    /** Unlinks a plotter that is being deleted from its modulation. Takes a lock. */
    static void detachDeletedPlotter (Plotter& p) noexcept;

    std::atomic<float> intensity;
    std::atomic<bool> bipolar;

    // A weak link both ways: whichever end is deleted first clears it under one lock, which the
    // audio thread only try-locks to push (a component's own weak reference is cleared only
    // after the plotter's members are gone, and not atomically).
    std::atomic<Plotter*> plotter { nullptr };

    JUCE_DECLARE_NON_COPYABLE (Modulation)
};

/** The "Intensity" and (outside gain mode) "Bipolar" properties that voice-start and time-variant
    modulators add to their state trees. [message or loading thread] */
struct ModulationStateHelpers
{
    /** The property names, shared with the envelopes' state trees. */
    static inline const juce::Identifier intensityId { "Intensity" };
    static inline const juce::Identifier bipolarId { "Bipolar" };

    /** Writes "Intensity" and, outside gain mode, "Bipolar". */
    static void exportIntensityAndPolarity (const Modulation& m, juce::ValueTree& v);

    /** Reads "Intensity" (default 1) and, outside gain mode, "Bipolar" (default true). */
    static void restoreIntensityAndPolarity (Modulation& m, const juce::ValueTree& v);

    /** Sets the intensity from "Intensity" (default 1) limited to the mode's range (0..1 in
        gain mode, -1..1 in the others); not a number gives the mode's initial intensity. */
    static void restoreIntensity (Modulation& m, const juce::ValueTree& v);
};

} // namespace tovel
