#pragma once

#include "core/EngineCapacities.h"
#include "tv_modules/dsp/MultiChannelFilter.h"

#include <atomic>
#include <memory>

namespace tovel
{

/** One switchable filter for an effect, run either once over the summed signal (a monophonic
    bank, one voice) or once per voice (a polyphonic bank). An 18-value filter mode selects the
    filter algorithm; a mode change that needs another algorithm or type builds a new bank.

    Threads: the setters run on the thread that sets attributes and may allocate (a new bank is
    built there, never on the audio thread). Rendering and voice resets run on the audio thread
    under the bank's spin lock, which the setting side holds only to swap a finished bank in or
    to pass a value on; the old bank is deleted after the lock is released.
*/
class FilterBank
{
public:
    /** The values of an effect's "Mode" attribute and of the script constants "FilterModes". */
    enum FilterMode
    {
        LowPass = 0,
        HighPass,
        LowShelf,
        HighShelf,
        Peak,
        ResoLow,
        StateVariableLP,
        StateVariableHP,
        MoogLP,
        OnePoleLowPass,
        OnePoleHighPass,
        StateVariablePeak,
        StateVariableNotch,
        StateVariableBandPass,
        Allpass,
        LadderFourPoleLP,
        LadderFourPoleHP,
        RingMod,
        numFilterModes
    };

    /** The script constant names of the modes, in mode order. */
    static const char* const modeNames[numFilterModes];

    /** The algorithms a bank can hold; there is no id 3. */
    enum SubTypeId
    {
        MoogId = 0,
        LadderId = 1,
        StateVariableId = 2,
        StaticBiquadId = 4,
        OnePoleId = 5,
        AllpassId = 6,
        RingmodId = 7,
        noSubType = 9
    };

    /** Voice filters of a polyphonic bank; further voices share one spare filter. */
    static constexpr int maxVoices = EngineCapacities::maxVoices;

    //==============================================================================
    /** The operations every bank passes on to its filters. */
    class InternalBankBase
    {
    public:
        explicit InternalBankBase (int id) noexcept : subtypeId (id) {}
        virtual ~InternalBankBase() = default;

        virtual void setSampleRate (double sr) = 0;
        virtual void setType (int type) = 0;
        virtual void setSmoothingTime (double seconds) = 0;
        virtual void setFrequency (double f) = 0;
        virtual void setQ (double q) = 0;
        virtual void setGain (double g) = 0;

        const int subtypeId;
    };

    /** One filter for the summed signal. */
    template <class SubType>
    class InternalMonoBank;

    /** One filter per voice and a spare one for voices beyond the count. */
    template <class SubType>
    class InternalPolyBank;

    //==============================================================================
    /** A bank for numVoices voices (1 makes a monophonic bank) in mode "StateVariableLP" at
        44.1 kHz. [message or loading thread] may allocate. */
    explicit FilterBank (int numVoices);
    ~FilterBank();

    /** Mode 0..17; the same mode does nothing. Modes 11, 16 and unknown ones only change the
        stored mode: the bank keeps its filter, the display draws the mode's response.
        [non-audio thread] may allocate, takes the lock for the swap. */
    void setMode (int newMode);

    /** Builds a bank of the sub type (unless it is the current one with the same type) at the
        current frequency, gain, Q and rate, with cleared state, and swaps it in.
        [non-audio thread] may allocate, takes the lock for the swap. */
    void setSubType (int id, int type);

    /** [non-audio thread] Resets every filter; takes the lock. */
    void setSampleRate (double sr);

    /** Hz; reaches the filters' ramps. [non-audio thread] takes the lock briefly. */
    void setFrequency (double f);

    /** A linear gain factor. [non-audio thread] takes the lock briefly. */
    void setGain (float g);

    /** [non-audio thread] takes the lock briefly. */
    void setQ (double q);

    /** Filters the voice with its own filter (the spare one beyond the voice count; the single
        filter of a monophonic bank). [audio thread] no allocation, takes the lock. */
    void renderVoice (int voiceIndex, FilterRenderData& d) noexcept;

    /** Filters the summed signal. [audio thread] no allocation, takes the lock. */
    void renderMonophonic (FilterRenderData& d) noexcept;

    /** Clears the voice's filter. [audio thread] takes the lock. */
    void resetVoice (int voiceIndex) noexcept;

    /** [audio thread] takes the lock. */
    void resetMonophonic() noexcept;

    /** Coefficients that draw the current mode's response at the set values and the displayed
        voice's modulation. [message thread] wait-free. */
    juce::IIRCoefficients getApproximateCoefficients() const noexcept;

    //==============================================================================
    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    int getNumVoices() const noexcept { return numVoices; }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    double getFrequency() const noexcept { return frequency.load (std::memory_order_relaxed); }
    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }
    double getQ() const noexcept { return q.load (std::memory_order_relaxed); }

    /** [any thread] The sub type id and type of the current bank, read under the lock. */
    std::pair<int, int> getSubType() const noexcept;

    /** The current bank, for inspection. Hold no pointer across a mode change. */
    const InternalBankBase* getBank() const noexcept { return bank.get(); }

    /** The modulation of the voice the display follows (written by the audio thread). */
    std::atomic<float> displayFrequencyModValue { 1.0f };
    std::atomic<float> displayGainModValue { 1.0f };
    std::atomic<int> displayVoiceIndex { -1 };

private:
    /** Calls op with the current bank under the lock (nothing without one). */
    template <class Operation>
    void withBank (Operation&& op);

    template <class Function>
    void withFilter (int voiceIndex, Function&& f) noexcept;

    template <class SubType>
    MultiChannelFilter<SubType>& getFilter (int voiceIndex) noexcept;

    template <class SubType>
    std::unique_ptr<InternalBankBase> createBank (int id) const;

    mutable juce::SpinLock lock;

    std::atomic<int> mode { numFilterModes };
    std::atomic<double> frequency { 20000.0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<double> q { 1.0 };
    std::atomic<double> sampleRate { 44100.0 };
    const int numVoices;

    int subtypeId = noSubType;
    int subtypeType = -1;
    std::unique_ptr<InternalBankBase> bank;

    JUCE_DECLARE_NON_COPYABLE (FilterBank)
};

//==============================================================================
template <class SubType>
class FilterBank::InternalMonoBank : public InternalBankBase
{
public:
    explicit InternalMonoBank (int id) : InternalBankBase (id) {}

    void setSampleRate (double sr) override { filter.setSampleRate (sr); }
    void setType (int t) override { filter.setType (t); }
    void setSmoothingTime (double s) override { filter.setSmoothingTime (s); }
    void setFrequency (double f) override { filter.setFrequency (f); }
    void setQ (double newQ) override { filter.setQ (newQ); }
    void setGain (double g) override { filter.setGain (g); }

    MultiChannelFilter<SubType> filter;
};

template <class SubType>
class FilterBank::InternalPolyBank : public InternalBankBase
{
public:
    InternalPolyBank (int id, int voices)
        : InternalBankBase (id),
          numVoices (juce::jlimit (0, maxVoices, voices)),
          filters (new MultiChannelFilter<SubType>[(size_t) maxVoices + 1])
    {
    }

    void setSampleRate (double sr) override
    {
        forEach ([sr] (auto& f) { f.setSampleRate (sr); });
    }
    void setType (int t) override
    {
        forEach ([t] (auto& f) { f.setType (t); });
    }
    void setSmoothingTime (double s) override
    {
        forEach ([s] (auto& f) { f.setSmoothingTime (s); });
    }
    void setFrequency (double v) override
    {
        forEach ([v] (auto& f) { f.setFrequency (v); });
    }
    void setQ (double v) override
    {
        forEach ([v] (auto& f) { f.setQ (v); });
    }
    void setGain (double v) override
    {
        forEach ([v] (auto& f) { f.setGain (v); });
    }

    /** The voice's filter, or the spare one for an index outside the voice count. */
    MultiChannelFilter<SubType>& getFilter (int voiceIndex) noexcept
    {
        return filters[(size_t) (juce::isPositiveAndBelow (voiceIndex, numVoices) ? voiceIndex : maxVoices)];
    }

    MultiChannelFilter<SubType>& getSpareFilter() noexcept { return filters[(size_t) maxVoices]; }

    const int numVoices;

private:
    // The spare filter gets the settings too: a voice beyond the count then sounds like the
    // others instead of running an unconfigured filter.
    template <class Function>
    void forEach (Function&& f)
    {
        for (int i = 0; i < numVoices; ++i)
            f (filters[(size_t) i]);

        f (getSpareFilter());
    }

    std::unique_ptr<MultiChannelFilter<SubType>[]> filters;
};

} // namespace tovel
