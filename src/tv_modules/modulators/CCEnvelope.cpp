/*
 * Shapes a MIDI controller, the pitch wheel or aftertouch into a polyphonic envelope. Each voice
 * ramps from its start level to its end level, crossfades from there to the smoothed controller
 * value, and then follows that value until it is stopped. handleEvent() publishes the target
 * through atomics, and step() turns it into voice values during rendering. All voices share one
 * smoother, which only the voice named by displayVoice advances. Levels and times are fixed per
 * voice in startVoice(), so later attribute changes reach only voices started afterwards.
 */
#include "CCEnvelope.h"

#include "core/modulation/ModulatorChain.h"

#include <cmath>
#include <limits>

namespace tovel
{

namespace
{
// Levels at or below this become a gain of exactly 0, and a gain of 0 reads back as this level.
constexpr float ccEnvelopeSilenceDb = -100.0f;

/** Levels above this are taken as it: far beyond any use, and the gain stays finite. */
constexpr float ccEnvelopeLoudestDb = 100.0f;

const juce::Identifier ccTableDataProperty ("ControllerTableData");

// The position in this list is the attribute index: the constructor, the export and the restore
// all rely on it. The strings are also the saved property names, so renaming one loses that value
// in existing presets.
constexpr std::array<const char*, CCEnvelope::numSpecialParameters> ccEnvelopeParameterIds {
    "UseTable", "ControllerNumber", "SmoothTime", "DefaultValue", "StartLevel", "HoldTime", "EndLevel", "FixedNoteOff", "DecayTime"
};

// Infinities and NaN become 0 here, so the range limits and integer casts that follow work on real
// numbers.
float ccEnvelopeFiniteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
} // namespace

CCEnvelope::CCEnvelope (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, voices, m)
{
    for (const char* name : ccEnvelopeParameterIds)
        addParameterName (name);

    for (const char* name : { "StartLevelChainShown", "HoldChainShown", "EndLevelChainShown", "DecayChainShown" })
        addEditorStateId (name);

    createStates();

    // The chains get no index of their own here, so these calls must keep the order of the
    // constants that startVoice() uses to address them.
    addVoiceStartChain ("Start Level Modulation");
    addVoiceStartChain ("Hold Time Modulation");
    addVoiceStartChain ("End Level Modulation");
    addVoiceStartChain ("Decay Time Modulation");

    // Labels the table's 0..1 axis in controller values; 0.25 shows as 32.
    table.xConverter = [] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); };
    smoother.setSmoothingTime (load (smoothTime));

    // The first post of the table ruler allocates its weak-reference holder: do it here.
    sendTableIndexChange (false, &table, 0.0f);
}

CCEnvelope::~CCEnvelope() = default;

const juce::Identifier CCEnvelope::getTypeId() const
{
    static const juce::Identifier typeId ("CCEnvelope");
    return typeId;
}

//==============================================================================
void CCEnvelope::setInternalAttribute (int index, float newValue)
{
    const float v = ccEnvelopeFiniteOrZero (newValue);

    switch (index)
    {
        case UseTable: useTable.store (v != 0.0f, std::memory_order_relaxed); break;
        // The inner limit comes before the cast because converting a float outside the int range
        // is undefined; the outer one then keeps the number within the supported controllers.
        case ControllerNumber: controllerNumber.store (juce::jlimit (0, pitchWheelController, (int) juce::jlimit (-1.0f, 1000.0f, v)), std::memory_order_relaxed); break;
        case SmoothTime:
            smoothTime.store (juce::jmax (0.0f, v), std::memory_order_relaxed);
            smoother.setSmoothingTime (juce::jmax (0.0f, v));
            break;
        case DefaultValue:
        {
            defaultValue.store (juce::jlimit (0.0f, 127.0f, v), std::memory_order_relaxed);

            // The default is played in as an event on the current controller, so it takes the same
            // route through the table to the target as a real one. The fraction is dropped: 64.7
            // is sent as 64 and gives an input of about 0.504.
            TovelEvent e (TovelEvent::Type::Controller, 1, controllerNumber.load (std::memory_order_relaxed), (int) load (defaultValue));
            e.setTimeStamp (0);
            handleEvent (e);
            break;
        }
        // Stored as linear gain so startVoice() can multiply it by the chain value directly; -6 dB
        // is kept as about 0.501, and getAttribute() converts back.
        case StartLevel: startLevelGain.store (juce::Decibels::decibelsToGain (juce::jmin (v, ccEnvelopeLoudestDb), ccEnvelopeSilenceDb), std::memory_order_relaxed); break;
        case HoldTime: holdTime.store (juce::jmax (0.0f, v), std::memory_order_relaxed); break;
        case EndLevel: endLevelGain.store (juce::Decibels::decibelsToGain (juce::jmin (v, ccEnvelopeLoudestDb), ccEnvelopeSilenceDb), std::memory_order_relaxed); break;
        case FixedNoteOff: fixedNoteOff.store (v > 0.5f, std::memory_order_relaxed); break;
        case DecayTime: decayTime.store (juce::jmax (0.0f, v), std::memory_order_relaxed); break;
        default: break;
    }
}

float CCEnvelope::getAttribute (int index) const
{
    switch (index)
    {
        case UseTable: return useTable.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
        case ControllerNumber: return (float) controllerNumber.load (std::memory_order_relaxed);
        case SmoothTime: return load (smoothTime);
        case DefaultValue: return load (defaultValue);
        case StartLevel: return juce::Decibels::gainToDecibels (load (startLevelGain), ccEnvelopeSilenceDb);
        case HoldTime: return load (holdTime);
        case EndLevel: return juce::Decibels::gainToDecibels (load (endLevelGain), ccEnvelopeSilenceDb);
        case FixedNoteOff: return fixedNoteOff.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
        case DecayTime: return load (decayTime);
        default: return -1.0f;
    }
}

// These ranges are narrower than what setInternalAttribute() accepts: it takes levels up to 100 dB
// and sets no upper limit on the times.
juce::Range<float> CCEnvelope::getAttributeRange (int index) const
{
    switch (index)
    {
        case UseTable:
        case FixedNoteOff: return { 0.0f, 1.0f };
        case ControllerNumber: return { 0.0f, (float) pitchWheelController };
        case SmoothTime: return { 0.0f, 2000.0f };
        case DefaultValue: return { 0.0f, 127.0f };
        case StartLevel:
        case EndLevel: return { -100.0f, 0.0f };
        case HoldTime:
        case DecayTime: return { 0.0f, 20000.0f };
        default: return EnvelopeModulator::getAttributeRange (index);
    }
}

//==============================================================================
void CCEnvelope::handleEvent (const TovelEvent& e)
{
    // The chains are served before any filtering, since most of the paths below return early for
    // events that are not the chosen controller.
    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* chain = dynamic_cast<ModulatorChain*> (getChildProcessor (i)))
            if (! chain->isBypassed())
                chain->handleEvent (e);

    if (isLearnModeOn() && (e.isController() || e.isPitchWheel() || e.isAftertouch()))
    {
        const int learned = e.isController() ? e.getControllerNumber() : (e.isPitchWheel() ? pitchWheelController : aftertouchController);
        controllerNumber.store (juce::jlimit (0, pitchWheelController, learned), std::memory_order_relaxed);
        learnMode.store (false, std::memory_order_relaxed);

        // The audio thread: the pooled road, never a posted message.
        postChange();
    }

    // Read after the learn step, so the event that was just learned also sets the value.
    const int cc = controllerNumber.load (std::memory_order_relaxed);
    float input = 0.0f;

    if (e.isController() && e.getControllerNumber() == cc)
        input = (float) e.getControllerValue() / 127.0f;
    else if (e.isAftertouch() && cc == aftertouchController)
        input = (float) e.getValue() / 127.0f;
    else if (e.isPitchWheel() && cc == pitchWheelController)
        input = (float) e.getPitchWheelValue() / 16383.0f;
    else
        return;

    // Events made inside the engine (scripts) may carry bytes above 127.
    input = juce::jlimit (0.0f, 1.0f, input);

    // The raw input is kept apart from the target because the table display needs the position on
    // the curve, not the curve's result.
    inputValue.store (input, std::memory_order_relaxed);
    // The table is consulted only here, so switching it on or off, or redrawing it, takes effect
    // with the next matching event.
    targetValue.store (useTable.load (std::memory_order_relaxed) ? table.getInterpolatedValue ((double) input * SampleLookupTable::tableSize) : input, std::memory_order_relaxed);
}

void CCEnvelope::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // Comes first because lengthInSteps() later relies on getSampleRate() for the hold and decay
    // lengths.
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    if (newSampleRate > 0.0)
    {
        // The smoother runs at the audio rate's coefficient while stepping per control value.
        smoother.setSampleRate (newSampleRate);
        smoother.setSmoothingTime (load (smoothTime));
    }
}

// Converts a time to a number of step() calls: with a rate of 48000, 100 ms becomes 4800.
int CCEnvelope::lengthInSteps (float ms) const noexcept
{
    const double steps = (double) ms / 1000.0 * getSampleRate();

    // Written as a negated comparison so that NaN also ends up as 0, along with zero times and a
    // rate that is not yet known.
    if (! (steps > 0.0))
        return 0;

    // Times have no upper limit, and casting a double beyond the int range is undefined, so very
    // long ones stop at the largest int.
    return steps < (double) std::numeric_limits<int>::max() ? (int) steps : std::numeric_limits<int>::max();
}

float CCEnvelope::startVoice (int voiceIndex)
{
    auto* s = getStateAs<CCEnvelopeState> (voiceIndex);

    if (s == nullptr)
        return 0.0f;

    if (voiceIndex < displayVoice)
        displayVoice = voiceIndex;

    // A voice that is started again while still running is cleared first, which also gives up its
    // role as the display voice; calculateValues() then assigns that role anew.
    if (s->state != idleStage)
        resetVoice (voiceIndex);

    // Each chain is evaluated once per note, and its result scales the level or time for the whole
    // life of the voice.
    const float startChain = startVoiceOnChain (StartLevelChain, voiceIndex);
    const float holdChain = startVoiceOnChain (HoldChain, voiceIndex);
    const float endChain = startVoiceOnChain (EndLevelChain, voiceIndex);
    const float decayChain = startVoiceOnChain (DecayChain, voiceIndex);

    s->startLevel = load (startLevelGain) * startChain;
    s->endLevel = load (endLevelGain) * endChain;
    s->position = 0;
    s->state = holdStage;
    s->holdLength = lengthInSteps (load (holdTime) * holdChain);
    s->decayLength = lengthInSteps (load (decayTime) * decayChain);

    // No level is produced yet. The first step() gives the start level, or the end level if the
    // hold length is 0, or the controller value if both lengths are 0.
    return 0.0f;
}

void CCEnvelope::stopVoice (int voiceIndex)
{
    if (auto* s = getStateAs<CCEnvelopeState> (voiceIndex))
    {
        // Must be saved before resetVoice() clears value; step() keeps returning it if the stopped
        // voice is still rendered.
        s->stoppedValue = s->value;
        resetVoice (voiceIndex);
    }
}

void CCEnvelope::resetVoice (int voiceIndex)
{
    auto* s = getStateAs<CCEnvelopeState> (voiceIndex);

    if (s == nullptr)
        return;

    // Releases the smoother, so that another voice can take over advancing it in
    // calculateValues().
    if (voiceIndex == displayVoice)
        displayVoice = noDisplayVoice;

    s->state = idleStage;
    s->value = 0.0f;
    s->position = 0;
}

bool CCEnvelope::isPlaying (int voiceIndex) const
{
    auto* s = getStateAs<CCEnvelopeState> (voiceIndex);
    // False straight after stopVoice(), as there is no release stage.
    return s != nullptr && s->state != idleStage;
}

//==============================================================================
float CCEnvelope::step (CCEnvelopeState& s) noexcept
{
    // One voice advances the shared smoother, so it moves once per control value.
    if (s.index == displayVoice)
        smoothedValue = smoother.smooth (load (targetValue));

    if (s.state == holdStage)
    {
        // A hold length of 0 leaves at once, which also keeps the division below from dividing by
        // zero. The switch then delivers the first decay value in this same call, so no value is
        // skipped.
        if (s.position >= s.holdLength)
        {
            s.state = decayStage;
        }
        else
        {
            // With 4 steps from 1.0 to 0.6 the values are 1.0, 0.9, 0.8 and 0.7; the end level
            // itself is the first decay value.
            const float t = (float) s.position / (float) s.holdLength;
            s.value = (1.0f - t) * s.startLevel + t * s.endLevel;
            ++s.position;
            return s.value;
        }
    }

    switch (s.state)
    {
        case decayStage:
            // The sum is made in 64 bits because both lengths may be as large as the largest int.
            if (s.position >= (int64_t) s.holdLength + s.decayLength)
            {
                s.state = followStage;
                s.value = smoothedValue;
            }
            else
            {
                // The crossfade aims at the live controller value. From 0.6 towards a steady 0.2
                // in 4 steps it gives 0.6, 0.5, 0.4 and 0.3, and the follow stage continues at
                // 0.2.
                const float t = (float) (s.position - s.holdLength) / (float) s.decayLength;
                s.value = t * smoothedValue + (1.0f - t) * s.endLevel;
                ++s.position;
            }
            break;
        case followStage: s.value = smoothedValue; break;
        case idleStage: s.value = s.stoppedValue; break;
        default: break;
    }

    return s.value;
}

void CCEnvelope::calculateValues (CCEnvelopeState& s, float* out, int numValues)
{
    // Without a display voice nothing would advance the smoother, so the first voice rendered
    // takes the role.
    if (displayVoice == noDisplayVoice)
        displayVoice = s.index;

    // Written unconditionally, so numValues must be at least 1. It is taken out of the loop so the
    // display can show the first value of the block.
    out[0] = step (s);

    if (useTable.load (std::memory_order_relaxed))
        sendTableIndexChange (false, &table, getInputValue());

    // With several voices sounding, only the most recently started one drives the display.
    if (getCurrentVoice() == getLastStartedVoice())
    {
        const double total = (double) s.holdLength + (double) s.decayLength;
        displayValues.outL = out[0];
        // Progress through hold and decay together: 100 hold steps, 300 decay steps and a position
        // of 200 show 0.5. With both lengths 0 the envelope counts as complete.
        displayValues.inL = total > 0.0 ? (float) juce::jmin (1.0, (double) s.position / total) : 1.0f;
    }

    for (int i = 1; i < numValues; ++i)
        out[i] = step (s);
}

//==============================================================================
juce::ValueTree CCEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    for (int i = 0; i < numSpecialParameters; ++i)
        v.setProperty (ccEnvelopeParameterIds[(size_t) i], (double) getAttribute (i), nullptr);

    v.setProperty (ccTableDataProperty, table.exportData(), nullptr);
    return v;
}

void CCEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    // A missing property is restored as 0, not as the attribute's initial value. ControllerNumber
    // comes before DefaultValue in the list, so the event made for the default carries the
    // restored number.
    for (int i = 0; i < numSpecialParameters; ++i)
        restoreAttribute (v, ccEnvelopeParameterIds[(size_t) i], i, 0.0);

    table.restoreData (v.getProperty (ccTableDataProperty).toString());
}

} // namespace tovel
