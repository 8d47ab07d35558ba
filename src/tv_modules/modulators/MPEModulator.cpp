/*
 * Turns per-note MPE gestures into a smoothed envelope, with one state per voice or one shared
 * state in monophonic mode. handleEvent maps an incoming gesture to 0..1, sends it through the
 * table and stores the result as the target of the matching active states; calculateValues then
 * moves each state towards its target. startVoice uses the channel and velocity that handleEvent
 * kept from the latest note-on, so the event has to arrive before the voice starts. Gesture and
 * monophonic changes only post a reset request, which the event and voice methods carry out
 * through applyPendingVoiceReset before they touch the voice lists.
 */
#include "MPEModulator.h"

#include "core/controller/MainController.h"

#include <cmath>

namespace tovel
{

namespace
{
const juce::Identifier mpeTableProperty ("Table");

// Same order as the consecutive parameters from GestureCC on, because saving and restoring address
// entry i as GestureCC + i. DefaultValue has to stay behind GestureCC: restoring the gesture
// overwrites the default value.
constexpr std::array<const char*, 4> mpeParameterIds { "GestureCC", "SmoothingTime", "DefaultValue", "SmoothedIntensity" };

/** Pitch mode reads the stored 0..1 as ±12 semitones, offset (pan) mode as ±100. */
constexpr float mpePitchRange = 24.0f;
constexpr float mpeOffsetRange = 200.0f;

/** Glide: a bend of this many steps from the centre reaches either end. */
constexpr float mpeGlideRange = 2048.0f;

// NaN passes through juce::jlimit unchanged, and once inside the smoothing recursion it would stay
// there, so values that are not finite become 0 before use.
float mpeFinite (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
} // namespace

// Derives the one-pole feedback factor, reading the time as the period of the cutoff frequency.
// 200 ms means 5 Hz; at a control rate of 5000 Hz, a = exp(-2 pi * 5 / 5000), about 0.9937. A time
// or rate of 0 gives a = 0, so the value jumps to its target at once.
void MPEModulator::MPEState::setSmoothingTime (float ms, double controlRate) noexcept
{
    smoothingTime = ms;
    a = (ms > 0.0f && controlRate > 0.0) ? (float) std::exp (-juce::MathConstants<double>::twoPi * (1000.0 / (double) ms) / controlRate) : 0.0f;
}

MPEModulator::MPEModulator (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, voices, m)
{
    for (const char* name : mpeParameterIds)
        addParameterName (name);

    // The voice states must exist before the loop further down casts them and sets their
    // smoothing.
    createStates();

    gesture.store (m == GainMode ? Press : Glide, std::memory_order_relaxed);
    defaultValue.store (defaultFor (getGesture()), std::memory_order_relaxed);
    smoothedIntensity.store (getIntensity(), std::memory_order_relaxed);
    // One converter for every gesture, set once: a gesture change (from any thread) only stores
    // the gesture, which the editor's text then follows.
    table.xConverter = [this] (float x) {
        return juce::String (getGesture() == Glide ? juce::roundToInt (x * 16384.0f - 8192.0f) : juce::roundToInt (x * 127.0f));
    };

    resetChannelValues();

    for (auto* s : states)
        static_cast<MPEState*> (s)->setSmoothingTime (200.0f, controlRate);

    // The bypass follows the MPE data's mode from the start, not only after its next switch.
    mpeEnabled.store (getMpeData().isMpeEnabled(), std::memory_order_relaxed);
    getMpeData().addListener (&dataListener);

    // Panels that list the MPE modulators count them again.
    getMpeData().notifyModulatorCountChanged();

    // The first post of the table ruler allocates its weak-reference holder: do it here.
    sendTableIndexChange (false, &table, 0.0f);
}

MPEModulator::~MPEModulator()
{
    // The listener goes first, so that dropping the connection afterwards cannot call back into an
    // object that is being destroyed.
    auto& data = getMpeData();
    data.removeListener (&dataListener);
    data.removeConnection (this);
}

const juce::Identifier MPEModulator::getTypeId() const
{
    static const juce::Identifier typeId ("MPEModulator");
    return typeId;
}

MidiControllerAutomationHandler::MPEData& MPEModulator::getMpeData()
{
    return getMainController()->getMidiControlAutomationHandler().getMPEData();
}

//==============================================================================
float MPEModulator::defaultFor (int gestureNumber) const noexcept
{
    if (getMode() == PitchMode)
        return 0.0f;

    return (gestureNumber == Slide || gestureNumber == Glide) ? 0.5f : 0.0f;
}

// Puts the channel memory of the monophonic mode at rest: 0 for press and slide, but 0.5 for
// glide, where the centre of the bend range means no bend.
void MPEModulator::resetChannelValues() noexcept
{
    pressValues.fill (0.0f);
    slideValues.fill (0.0f);
    glideValues.fill (0.5f);
}

void MPEModulator::resetAllVoices()
{
    for (int i = 0; i < states.size(); ++i)
        resetVoice (i);
}

// Carries out the resets requested by setInternalAttribute, at the start of the event and voice
// methods, so the voice lists change between their steps and not during a walk over them.
void MPEModulator::applyPendingVoiceReset() noexcept
{
    // Reading and clearing in one atomic step keeps a request that arrives later for the next
    // call. It also ends the recursion: resetVoice, reached through resetAllVoices below, calls
    // this method again and then finds 0.
    const int pending = pendingVoiceReset.exchange (0);

    if (pending == 0)
        return;

    if ((pending & monophonicChanged) != 0)
    {
        // Monophonic and per-voice operation use different states, so the list starts empty after
        // a switch. The shared state is entered here and not in startVoice; resetVoice leaves it
        // listed, so it stays until the next switch.
        numActiveStates = 0;
        numMonophonicVoices = 0;

        if (isMonophonic())
        {
            addActive (getMonophonicStateAs<MPEState>());
            resetChannelValues();
        }
    }

    resetAllVoices();

    if ((pending & gestureChanged) != 0)
        resetChannelValues();
}

void MPEModulator::setInternalAttribute (int index, float newValue)
{
    const float v = mpeFinite (newValue);

    switch (index)
    {
        case Monophonic:
            // The audio thread walks the voice lists: it rebuilds them itself.
            setBaseParameter (index, v);
            requestVoiceReset (monophonicChanged);
            break;

        case Retrigger:
            setBaseParameter (index, v);
            break;

        case GestureCC:
        {
            // Clamping before the cast keeps huge floats out of an undefined int conversion. The
            // limits lie just outside the valid gestures, so -5 becomes -1 and 1000 becomes
            // numGestures, and both end as NoGesture on the next line.
            const int g = (int) juce::jlimit (-1.0f, (float) numGestures, v);
            gesture.store (juce::isPositiveAndBelow (g, (int) numGestures) ? g : NoGesture, std::memory_order_relaxed);

            // A new gesture replaces the user's default value, so a caller that sets both has to
            // set the gesture first.
            setAttribute (DefaultValue, defaultFor (getGesture()), juce::dontSendNotification);
            requestVoiceReset (gestureChanged);
            break;
        }

        case SmoothingTime:
        {
            const float ms = juce::jmax (0.0f, v);

            if (ms != smoothingTime.load (std::memory_order_relaxed))
            {
                smoothingTime.store (ms, std::memory_order_relaxed);

                for (auto* s : states)
                    static_cast<MPEState*> (s)->setSmoothingTime (ms, controlRate);

                getMonophonicStateAs<MPEState>()->setSmoothingTime (ms, controlRate);
            }

            break;
        }

        case DefaultValue:
            // The value arrives in the unit of the mode and is stored as 0..1 with 0.5 as the
            // centre. In pitch mode 6 semitones become 6 / 24 + 0.5 = 0.75; in pan mode -50
            // becomes -50 / 200 + 0.5 = 0.25. Anything beyond the range is clamped to its end.
            switch (getMode())
            {
                case GainMode: defaultValue.store (juce::jlimit (0.0f, 1.0f, v), std::memory_order_relaxed); break;
                case PitchMode: defaultValue.store (juce::jlimit (0.0f, 1.0f, v / mpePitchRange + 0.5f), std::memory_order_relaxed); break;
                case PanMode: defaultValue.store (juce::jlimit (0.0f, 1.0f, v / mpeOffsetRange + 0.5f), std::memory_order_relaxed); break;
                default: break;
            }

            break;

        case SmoothedIntensity:
            // Unlike the default value, the intensity is bipolar around 0 and not clamped here: 6
            // semitones are stored as 0.5, and -100 in pan mode as -1.
            switch (getMode())
            {
                case GainMode: smoothedIntensity.store (v, std::memory_order_relaxed); break;
                case PitchMode: smoothedIntensity.store (v / 12.0f, std::memory_order_relaxed); break;
                case PanMode: smoothedIntensity.store (v / 100.0f, std::memory_order_relaxed); break;
                default: break;
            }

            setIntensity (smoothedIntensity.load (std::memory_order_relaxed));
            break;

        default:
            break;
    }
}

float MPEModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Monophonic:
        case Retrigger:
            return EnvelopeModulator::getAttribute (index);
        case GestureCC: return (float) getGesture();
        case SmoothingTime: return smoothingTime.load (std::memory_order_relaxed);
        case DefaultValue:
        {
            const float stored = defaultValue.load (std::memory_order_relaxed);

            // The inverse of the conversion in setInternalAttribute: a stored 0.75 reads as (0.75
            // - 0.5) * 24 = 6 semitones in pitch mode. A value that was clamped when set reads
            // back as the clamped one.
            switch (getMode())
            {
                case GainMode: return stored;
                case PitchMode: return (stored - 0.5f) * mpePitchRange;
                case PanMode: return (stored - 0.5f) * mpeOffsetRange;
                default: return 0.0f;
            }
        }
        case SmoothedIntensity:
        {
            const float stored = smoothedIntensity.load (std::memory_order_relaxed);

            switch (getMode())
            {
                case GainMode: return stored;
                case PitchMode: return stored * 12.0f;
                case PanMode: return stored * 100.0f;
                default: return 0.0f;
            }
        }
        default: return 0.0f;
    }
}

float MPEModulator::getDefaultValue (int index) const
{
    switch (index)
    {
        case Monophonic:
        case Retrigger:
            return EnvelopeModulator::getDefaultValue (index);
        case GestureCC: return getMode() == GainMode ? (float) Press : (float) Glide;
        case SmoothingTime: return 200.0f;
        case DefaultValue: return defaultFor (getGesture());
        case SmoothedIntensity: return getMode() == GainMode ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

juce::Range<float> MPEModulator::getAttributeRange (int index) const
{
    switch (index)
    {
        case GestureCC: return { 0.0f, (float) (numGestures - 1) };
        case SmoothingTime: return { 0.0f, 2000.0f };
        case DefaultValue:
        case SmoothedIntensity: return { 0.0f, 1.0f };
        default: return EnvelopeModulator::getAttributeRange (index);
    }
}

void MPEModulator::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    const float ms = smoothingTime.load (std::memory_order_relaxed);
    // The feedback factor depends on the control rate as well as on the time, so it is recomputed
    // for the shared state and the voice states even though the time itself has not changed.
    getMonophonicStateAs<MPEState>()->setSmoothingTime (ms, controlRate);

    for (auto* s : states)
        static_cast<MPEState*> (s)->setSmoothingTime (ms, controlRate);
}

//==============================================================================
float MPEModulator::getGestureValue (const TovelEvent& e) const noexcept
{
    switch (getGesture())
    {
        case Press:
            return e.isAftertouch() ? juce::jlimit (0.0f, 1.0f, (float) e.getNumber() / 127.0f) : -1.0f;
        case Slide:
            return (e.isController() && e.getControllerNumber() == 74) ? juce::jlimit (0.0f, 1.0f, (float) e.getControllerValue() / 127.0f) : -1.0f;
        case Glide:
        {
            if (! e.isPitchWheel())
                return -1.0f;

            const float p = (float) e.getPitchWheelValue();
            // The centre 8192 gives 0.5, 9216 gives (1024 / 2048) * 0.5 + 0.5 = 0.75, and 10240 or
            // more gives 1.
            return juce::jlimit (0.0f, 1.0f, ((p - 8192.0f) / mpeGlideRange) * 0.5f + 0.5f);
        }
        case Lift:
            return e.isNoteOff() ? juce::jlimit (0.0f, 1.0f, (float) e.getVelocity() / 127.0f) : -1.0f;
        default:
            return -1.0f;
    }
}

// Monophonic mode has one envelope for all 16 channels, so the latest value of each channel is
// remembered and one winner is picked. With press at 0.8 on one channel and 0.3 on another the
// result is 0.8; when the first drops to 0.1, it falls back to 0.3.
float MPEModulator::combineChannels (int channelIndex, float value) noexcept
{
    const auto g = getGesture();

    if (g == Lift)
        return 1.0f;

    auto& values = g == Press ? pressValues : (g == Slide ? slideValues : glideValues);

    // An index outside 0..15 is not stored, but the remembered channels are still combined.
    if (juce::isPositiveAndBelow (channelIndex, 16))
        values[(size_t) channelIndex] = value;

    if (g == Glide)
    {
        // The channel bent farthest from the centre wins; on a tie the higher channel.
        float best = 0.5f;
        // Starting below any possible distance lets the first channel win even when it rests at
        // the centre. With bends at 0.75 and 0.1 the distances are 0.25 and 0.4, so 0.1 is
        // returned.
        float bestDistance = -1.0f;

        for (const float v : values)
        {
            const float d = std::abs (v - 0.5f);

            if (d >= bestDistance)
            {
                bestDistance = d;
                best = v;
            }
        }

        return best;
    }

    float highest = 0.0f;

    for (const float v : values)
        highest = juce::jmax (highest, v);

    return highest;
}

void MPEModulator::handleEvent (const TovelEvent& e)
{
    applyPendingVoiceReset();
    EnvelopeModulator::handleEvent (e);

    if (e.isNoteOn())
    {
        // Kept for startVoice, which gets only a voice index and has no access to the event.
        lastNoteOnChannel = e.getChannel();
        lastNoteOnValue = juce::jmin (1.0f, (float) e.getVelocity() / 127.0f);

        if (getGesture() == Stroke)
        {
            const float velocity = lastNoteOnValue;
            // For Stroke the remembered velocity is replaced by its table output, which startVoice
            // then uses directly as the target. The table is read by position in entries, hence
            // the factor tableSize, while the ruler gets the untransformed velocity.
            lastNoteOnValue = table.getInterpolatedValue ((double) velocity * SampleLookupTable::tableSize);
            sendTableIndexChange (false, &table, velocity);
        }

        return;
    }

    float value = getGestureValue (e);

    if (value < 0.0f)
        return;

    const bool mono = isMonophonic();

    if (mono)
        value = combineChannels (e.getChannel() - 1, value);

    // The lookup comes after the channels are combined, so channels compete with their raw gesture
    // positions and the curve applies to the winner alone.
    const float t = table.getInterpolatedValue ((double) value * SampleLookupTable::tableSize);
    bool rulerSent = false;

    for (int i = 0; i < numActiveStates; ++i)
    {
        auto* s = activeStates[(size_t) i];

        // A stopped voice stays listed until resetVoice but ignores further gestures, so its
        // target is frozen during the release. A Lift value therefore reaches a voice only if the
        // note-off is handled here before stopVoice runs.
        if (! s->active || (! mono && s->channel != e.getChannel()))
            continue;

        // The input gain (1 - a) is already included, which saves a multiplication per sample in
        // calculateValues.
        s->target = (1.0f - s->a) * t;

        // One ruler position per event is enough: in per-voice mode it follows the last started
        // voice, and in monophonic mode the first active state.
        if (! rulerSent && (mono || s->index == getLastStartedVoice()))
        {
            sendTableIndexChange (false, &table, value);
            rulerSent = true;
        }
    }
}

// Keeps each state in the list at most once and ignores null or a full list, so a voice restarted
// without a reset in between does not take a second slot.
void MPEModulator::addActive (MPEState* s) noexcept
{
    if (s == nullptr || numActiveStates >= maxActiveStates)
        return;

    for (int i = 0; i < numActiveStates; ++i)
        if (activeStates[(size_t) i] == s)
            return;

    activeStates[(size_t) numActiveStates++] = s;
}

void MPEModulator::removeActive (MPEState* s) noexcept
{
    for (int i = 0; i < numActiveStates;)
    {
        // The last entry fills the gap, so the order of the list is not kept. The index stays put
        // because the entry moved here has not been checked yet.
        if (activeStates[(size_t) i] == s)
            activeStates[(size_t) i] = activeStates[(size_t) --numActiveStates];
        else
            ++i;
    }
}

// Returns the start value, which is the default value and does not pass through the table. For
// Press it is scaled by the velocity: a default of 0.5 at velocity 64 starts at 0.5 * 64 / 127,
// about 0.25.
float MPEModulator::startVoice (int voiceIndex)
{
    applyPendingVoiceReset();
    const bool mono = isMonophonic();
    auto* s = mono ? getMonophonicStateAs<MPEState>() : getStateAs<MPEState> (voiceIndex);

    if (s == nullptr)
        return 0.0f;

    s->releasing = false;

    const auto g = getGesture();
    float v = defaultValue.load (std::memory_order_relaxed);

    if (g == Press)
        v *= lastNoteOnValue;

    s->channel = lastNoteOnChannel;

    // Further notes over a held one keep the shared envelope running unless retrigger is on. They
    // are counted either way, so that resetVoice can tell when the last one ends.
    if (mono && numMonophonicVoices > 0)
    {
        if (shouldRetrigger())
        {
            s->previous = v;
            s->value = v;
            s->target = (1.0f - s->a) * v;
        }

        ++numMonophonicVoices;
        return v;
    }

    s->active = true;

    const float x = g == Stroke ? lastNoteOnValue : v;
    s->previous = v;
    // With smoothing, a Stroke voice starts at the default value and glides to the velocity's
    // table output; without it, the value begins at that output. For other gestures x equals v, so
    // the envelope rests there until a gesture arrives.
    s->value = s->smoothingTime > 0.0f ? v : x;
    s->target = (1.0f - s->a) * x;

    if (mono)
        ++numMonophonicVoices;
    else
        addActive (s);

    return v;
}

void MPEModulator::stopVoice (int voiceIndex)
{
    applyPendingVoiceReset();

    // The shared envelope outlives single notes; its count goes down in resetVoice.
    if (isMonophonic())
        return;

    if (auto* s = getStateAs<MPEState> (voiceIndex))
    {
        s->active = false;
        // Only a voice heading for 0 is marked as releasing, which lets isPlaying report its end.
        // With any other target the value would not reach 0, and isPlaying keeps returning true.
        s->releasing = s->target == 0.0f;
    }
}

void MPEModulator::resetVoice (int voiceIndex)
{
    applyPendingVoiceReset();

    if (isMonophonic())
    {
        const int before = numMonophonicVoices;
        // Limited to 0 because resets also come without a matching start, as when resetAllVoices
        // runs through every voice index.
        numMonophonicVoices = juce::jmax (0, numMonophonicVoices - 1);

        if (before <= 1)
        {
            auto* s = getMonophonicStateAs<MPEState>();
            s->active = false;
            s->target = 0.0f;
            // The last note has ended: forgetting the channel values keeps an old press or bend
            // from competing with the gestures of the next note.
            resetChannelValues();
        }

        return;
    }

    if (auto* s = getStateAs<MPEState> (voiceIndex))
    {
        removeActive (s);
        s->channel = -1;
        s->active = false;
    }
}

// Reports an end only in per-voice mode at an intensity of 1 or more, and only for a releasing
// voice whose value has come down to exactly 0.
bool MPEModulator::isPlaying (int voiceIndex) const
{
    if (isMonophonic() || getIntensity() < 1.0f)
        return true;

    auto* s = getStateAs<MPEState> (voiceIndex);

    if (s == nullptr || ! s->releasing)
        return true;

    return s->value != 0.0f;
}

void MPEModulator::calculateValues (MPEState& s, float* out, int numValues)
{
    for (int i = 0; i < numValues; ++i)
    {
        // One-pole smoothing: the target holds (1 - a) * x, so the value settles at x. With a =
        // 0.5 and x = 1, starting from 0, the outputs are 0.5, 0.75 and 0.875.
        s.value = s.previous * s.a + s.target;
        s.previous = s.value;
        out[i] = s.value;
    }

    if (isMonophonic() || getCurrentVoice() == getLastStartedVoice())
        displayValues.outL = out[0];
}

//==============================================================================
void MPEModulator::onMpeModeChanged (bool isEnabled)
{
    mpeEnabled.store (isEnabled, std::memory_order_relaxed);
    resetAllVoices();
    // The modulator runs only while MPE is enabled and it is connected in the MPE data; if either
    // is missing, it is bypassed.
    setBypassed (! (getMpeData().isModulatorConnected (this) && isEnabled), juce::dontSendNotification);
    sendChangeMessage();
}

void MPEModulator::onMpeModulatorAssigned (MPEModulator* m, bool wasAdded)
{
    if (m != this)
        return;

    // Uses the mode remembered from the last switch, so a modulator assigned while MPE is off
    // stays bypassed until onMpeModeChanged turns it on.
    setBypassed (! (wasAdded && mpeEnabled.load (std::memory_order_relaxed)), juce::sendNotification);
    sendChangeMessage();
}

//==============================================================================
juce::ValueTree MPEModulator::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    for (int i = 0; i < (int) mpeParameterIds.size(); ++i)
        v.setProperty (mpeParameterIds[(size_t) i], (double) getAttribute (GestureCC + i), nullptr);

    v.setProperty (mpeTableProperty, table.exportData(), nullptr);
    return v;
}

void MPEModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    for (int i = 0; i < (int) mpeParameterIds.size(); ++i)
        restoreAttribute (v, mpeParameterIds[(size_t) i], GestureCC + i, 0.0);

    table.restoreData (v.getProperty (mpeTableProperty).toString());
}

void MPEModulator::resetToDefault()
{
    // The gesture first resets the default value for itself, which is then set again; the
    // monophonic and retrigger settings are the user's and stay.
    for (int i : { (int) GestureCC, (int) DefaultValue, (int) SmoothingTime, (int) SmoothedIntensity })
        setAttribute (i, getDefaultValue (i), juce::dontSendNotification);

    table.reset();
    table.sendChangeMessage();
    sendTableIndexChange (false, &table, 0.0f);
    sendChangeMessage();
}

} // namespace tovel
