/*
 * Turns a filter mode into a running filter bank that can be replaced while audio renders. A table
 * maps the mode to an algorithm and type; a changed pair gets a new bank, configured from the
 * stored atomics before it is swapped in under the spin lock. The setters store a value before
 * passing it to the bank, so banks built later start from it too. Rendering and resets take the
 * same lock and use the stored algorithm id to recover the bank's concrete class. The display
 * curve is computed from the atomics alone, without the lock.
 */
#include "FilterBank.h"

namespace tovel
{

const char* const FilterBank::modeNames[numFilterModes] = {
    "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak", "ResoLow", "StateVariableLP", "StateVariableHP", "MoogLP",
    "OnePoleLowPass", "OnePoleHighPass", "StateVariablePeak", "StateVariableNotch", "StateVariableBandPass", "Allpass",
    "LadderFourPoleLP", "LadderFourPoleHP", "RingMod"
};

namespace
{
struct ModeTarget
{
    // type is numbered by the class that id selects, not by mode order: StateVariableNotch is type
    // 3 and StateVariableBandPass type 2.
    int id, type;
};

/** The algorithm and type of each mode; modes without one keep the current bank. */
constexpr ModeTarget modeTargets[FilterBank::numFilterModes] = {
    { FilterBank::StaticBiquadId, 0 },
    { FilterBank::StaticBiquadId, 1 },
    { FilterBank::StaticBiquadId, 2 },
    { FilterBank::StaticBiquadId, 3 },
    { FilterBank::StaticBiquadId, 4 },
    { FilterBank::StaticBiquadId, 5 },
    { FilterBank::StateVariableId, 0 },
    { FilterBank::StateVariableId, 1 },
    { FilterBank::MoogId, 0 },
    { FilterBank::OnePoleId, 0 },
    { FilterBank::OnePoleId, 1 },
    { FilterBank::noSubType, -1 },
    { FilterBank::StateVariableId, 3 },
    { FilterBank::StateVariableId, 2 },
    { FilterBank::AllpassId, 0 },
    { FilterBank::LadderId, 0 },
    { FilterBank::noSubType, -1 },
    { FilterBank::RingmodId, 0 },
};

juce::IIRCoefficients makeNotch (double sr, double f, double q) noexcept
{
    const double n = 1.0 / std::tan (FilterLimits::pi * f / sr);
    const double nSquared = n * n;
    const double c1 = 1.0 / (1.0 + n / q + nSquared);
    const double b1 = 2.0 * c1 * (1.0 - nSquared);

    // Equal outer numerator terms put the zeros on the unit circle, which cancels f itself. At f =
    // sr / 4 and q = 1, n is 1 and c1 is 1/3, giving 2/3, 0, 2/3 over 1, 0, 1/3.
    return { c1 * (1.0 + nSquared), b1, c1 * (1.0 + nSquared), 1.0, b1, c1 * (1.0 - n / q + nSquared) };
}
} // namespace

//==============================================================================
FilterBank::FilterBank (int voices) : numVoices (voices)
{
    // mode starts at numFilterModes, so this call is not taken for a repeat and builds the first
    // bank.
    setMode (StateVariableLP);
    setSampleRate (44100.0);
}

FilterBank::~FilterBank() = default;

void FilterBank::setMode (int newMode)
{
    if (newMode == mode.load (std::memory_order_relaxed))
        return;

    // Stored before the range check, so getMode and the display also follow modes without a bank.
    // From OnePoleLowPass to StateVariablePeak the one-pole filter keeps running; going back finds
    // id and type unchanged and builds nothing.
    mode.store (newMode, std::memory_order_relaxed);

    if (! juce::isPositiveAndBelow (newMode, (int) numFilterModes))
        return;

    const auto target = modeTargets[newMode];

    if (target.id != noSubType)
        setSubType (target.id, target.type);
}

template <class SubType>
std::unique_ptr<FilterBank::InternalBankBase> FilterBank::createBank (int id) const
{
    // getFilter repeats this test to choose its cast, so the two must stay alike.
    if (numVoices == 1)
        return std::make_unique<InternalMonoBank<SubType>> (id);

    return std::make_unique<InternalPolyBank<SubType>> (id, numVoices);
}

void FilterBank::setSubType (int id, int type)
{
    {
        // Held only for the comparison: the allocation below must not keep the audio thread
        // spinning.
        const juce::SpinLock::ScopedLockType sl (lock);

        if (id == subtypeId && type == subtypeType)
            return;
    }

    std::unique_ptr<InternalBankBase> newBank;

    switch (id)
    {
        case MoogId: newBank = createBank<MoogFilterSubType> (id); break;
        case LadderId: newBank = createBank<LadderSubType> (id); break;
        case StateVariableId: newBank = createBank<StateVariableFilterSubType> (id); break;
        case StaticBiquadId: newBank = createBank<StaticBiquadSubType> (id); break;
        case OnePoleId: newBank = createBank<SimpleOnePoleSubType> (id); break;
        case AllpassId: newBank = createBank<PhaseAllpassSubType> (id); break;
        case RingmodId: newBank = createBank<RingmodFilterSubType> (id); break;
        default: return;
    }

    newBank->setType (type);
    newBank->setFrequency (getFrequency());
    newBank->setGain (getGain());
    newBank->setQ (getQ());

    // Resets every filter: the new bank starts at the set values, without a ramp.
    newBank->setSampleRate (getSampleRate());

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // Id, type and bank change under one lock because withFilter casts the bank by subtypeId;
        // a mismatch would cast to the wrong class.
        subtypeId = id;
        subtypeType = type;
        std::swap (bank, newBank);
    }

    // newBank now holds the old bank and frees it here, outside the lock.
}

template <class Operation>
void FilterBank::withBank (Operation&& op)
{
    const juce::SpinLock::ScopedLockType sl (lock);

    if (bank != nullptr)
        op (*bank);
}

void FilterBank::setSampleRate (double sr)
{
    sampleRate.store (sr, std::memory_order_relaxed);
    withBank ([sr] (InternalBankBase& b) { b.setSampleRate (sr); });
}

void FilterBank::setFrequency (double f)
{
    frequency.store (f, std::memory_order_relaxed);
    withBank ([f] (InternalBankBase& b) { b.setFrequency (f); });
}

void FilterBank::setGain (float g)
{
    gain.store (g, std::memory_order_relaxed);
    withBank ([g] (InternalBankBase& b) { b.setGain (g); });
}

void FilterBank::setQ (double newQ)
{
    q.store (newQ, std::memory_order_relaxed);
    withBank ([newQ] (InternalBankBase& b) { b.setQ (newQ); });
}

std::pair<int, int> FilterBank::getSubType() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return { subtypeId, subtypeType };
}

//==============================================================================
template <class SubType>
MultiChannelFilter<SubType>& FilterBank::getFilter (int voiceIndex) noexcept
{
    // The cast is unchecked: the caller must hold the lock, have a bank, and pass the SubType that
    // subtypeId names.
    if (numVoices == 1)
        return static_cast<InternalMonoBank<SubType>*> (bank.get())->filter;

    return static_cast<InternalPolyBank<SubType>*> (bank.get())->getFilter (voiceIndex);
}

template <class Function>
void FilterBank::withFilter (int voiceIndex, Function&& f) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);

    if (bank == nullptr)
        return;

    // Must list the same pairs of id and class as setSubType. An id built there but absent here
    // would reach default and leave the signal unfiltered.
    switch (subtypeId)
    {
        case MoogId: f (getFilter<MoogFilterSubType> (voiceIndex)); break;
        case LadderId: f (getFilter<LadderSubType> (voiceIndex)); break;
        case StateVariableId: f (getFilter<StateVariableFilterSubType> (voiceIndex)); break;
        case StaticBiquadId: f (getFilter<StaticBiquadSubType> (voiceIndex)); break;
        case OnePoleId: f (getFilter<SimpleOnePoleSubType> (voiceIndex)); break;
        case AllpassId: f (getFilter<PhaseAllpassSubType> (voiceIndex)); break;
        case RingmodId: f (getFilter<RingmodFilterSubType> (voiceIndex)); break;
        default: break;
    }
}

void FilterBank::renderVoice (int voiceIndex, FilterRenderData& d) noexcept
{
    withFilter (voiceIndex, [&d] (auto& filter) { filter.render (d); });
}

void FilterBank::renderMonophonic (FilterRenderData& d) noexcept
{
    withFilter (0, [&d] (auto& filter) { filter.render (d); });
}

void FilterBank::resetVoice (int voiceIndex) noexcept
{
    withFilter (voiceIndex, [] (auto& filter) { filter.reset(); });
}

void FilterBank::resetMonophonic() noexcept
{
    withFilter (0, [] (auto& filter) { filter.reset(); });
}

//==============================================================================
juce::IIRCoefficients FilterBank::getApproximateCoefficients() const noexcept
{
    using C = juce::IIRCoefficients;

    double sr = getSampleRate();

    // Written as a negation so that a rate that is not a number also falls back to 44100.
    if (! (sr >= 1.0))
        sr = 44100.0;

    double f = (double) displayFrequencyModValue.load (std::memory_order_relaxed) * getFrequency();
    // The comparison is false for a value that is not a number, which then becomes 20 Hz. A
    // modulation of 2 on 15000 Hz at a rate of 44100 gives 30000, lowered to 22050.
    f = f >= 20.0 ? juce::jmin (f, sr * 0.5) : 20.0;

    // A value that is not a number falls to the lower limit rather than into the coefficients.
    const float gRaw = getGain() * displayGainModValue.load (std::memory_order_relaxed);
    // The floor of 0.01 (-40 dB) also keeps a gain of 0 out of the peak design's denominator.
    const float g = gRaw != gRaw ? 0.01f : juce::jlimit (0.01f, 32.0f, gRaw);
    const double qRaw = getQ();
    const double qd = qRaw != qRaw ? 0.3 : juce::jlimit (0.3, 8.0, qRaw);

    switch (getMode())
    {
        case LowPass:
        case OnePoleLowPass: return C::makeLowPass (sr, f);
        case HighPass:
        case StateVariableHP: return C::makeHighPass (sr, f, qd);
        case LowShelf: return C::makeLowShelf (sr, f, qd, g);
        case HighShelf: return C::makeHighShelf (sr, f, qd, g);
        case Peak:
        case StateVariablePeak: return C::makePeakFilter (sr, f, qd, g);
        case ResoLow:
        case StateVariableLP:
        case MoogLP: return StaticBiquadSubType::makeResonantLowPass (sr, f, qd);
        case OnePoleHighPass: return C::makeHighPass (sr, f, 0.7071067811865475);
        case StateVariableNotch: return makeNotch (sr, f, qd);
        case StateVariableBandPass: return C::makeBandPass (sr, f, qd);
        // An all-pass has a flat magnitude, so both modes draw a level line.
        case Allpass:
        case RingMod: return C::makeAllPass (sr, f, qd);
        // Doubled on top of the factor 3 in makeResonantLowPass: a Q of 1 is drawn with 6.
        case LadderFourPoleLP: return StaticBiquadSubType::makeResonantLowPass (sr, f, 2.0 * qd);
        case LadderFourPoleHP: return C::makeHighPass (sr, f, 2.0 * qd);
        default: return {};
    }
}

} // namespace tovel
