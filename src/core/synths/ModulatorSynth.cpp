/*
 * Renders one sound generator, turning a block of events into audio that is added to the caller's
 * buffer. renderNextBlock copies the events, lets the timers, the clock and the MIDI chain work on
 * them, then alternates between rendering a stretch and handling the event at its end, so a note
 * starts at its time stamp. A note-on selects sounds, makes room within the voice limit and starts
 * voices; activeVoices holds the sounding ones and voicesToRemove those about to leave that list.
 * Voices, modulation and effects work on internalBuffer, which prepareToPlay must size first.
 * finaliseModulationChains has to run before notes can start.
 */
#include "core/synths/ModulatorSynth.h"
#include "core/synths/VoiceMaths.h"

#include "core/controller/EngineServices.h"
#include "core/controller/GlobalSettingManager.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/factories/NoGlobalEnvelopeConstrainer.h"
#include "core/synths/BalanceCalculator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/ThreadAssert.h"
#include "tools/DeviceTypeInfo.h"
#include "tools/IdentifierTables.h"
#include "tools/SaturatingCasts.h"

#include <cmath>
#include <cstring>

namespace
{
/** While the debug logger logs: every channel's stretch through its sample check (even
    channels count as left). */
void checkSynthSamples (tovel::Processor& p, const juce::AudioSampleBuffer& buffer, tovel::DebugLogger::Location location,
                        int startSample, int numSamples)
{
    auto& logger = p.getMainController()->getDebugLogger();

    // The flag is tested before any channel is touched, so with logging off the calls in the
    // render path cost one check.
    if (! logger.isLogging())
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        logger.checkSampleData (&p, location, ch % 2 == 0, buffer.getReadPointer (ch, startSample), numSamples);
}
} // namespace

namespace tovel
{

namespace
{
// Shared by the documentation entries and the constructor's addParameterName calls, so both use
// one spelling.
const juce::Identifier gainId ("Gain");
const juce::Identifier balanceId ("Balance");
const juce::Identifier voiceLimitId ("VoiceLimit");
const juce::Identifier killFadeTimeId ("KillFadeTime");

// Sound generators of these types collect modulators and never need a gain envelope.
const juce::Identifier globalModulatorContainerType ("GlobalModulatorContainer");
const juce::Identifier macroModulationSourceType ("MacroModulationSource");

const juce::Identifier defaultEnvelopeType ("SimpleEnvelope");

// Floor for both the requested limit and the scaled one in setVoiceLimit, so a request of 0 ends
// as 2.
constexpr int minimumVoiceLimit = 2;

/** The events a note-on compares voices with: equal in all 16 bytes. */
bool isSameEvent (const TovelEvent& a, const TovelEvent& b) noexcept
{
    // Voices started by one note-on for several sounds compare equal here. Two note-ons of the
    // same key that differ in any byte, such as the event id, do not.
    return std::memcmp (&a, &b, sizeof (TovelEvent)) == 0;
}

/** The fade time of a VolumeFade or PitchFade event in seconds. */
double getFadeTimeSeconds (const TovelEvent& e) noexcept
{
    // The value counts steps of 128 ms and the number adds the rest: value 3 with number 100 is 3
    // * 128 + 100 = 484 ms, so 0.484 s.
    return (double) (e.getValue() * 128 + e.getNumber()) / 1000.0;
}

/** The typed audio lock, taken only while the sound generator is on air. */
struct LiveAudioLock
{
    // A lock without a controller takes nothing.
    explicit LiveAudioLock (Processor& p) : lock (p.isLive() ? p.getMainController() : nullptr, LockHelpers::Type::AudioLock) {}

    // Held for as long as the struct lives, so callers keep it as a named local ahead of the work
    // it covers. Whether the sound generator is live is asked once, when the lock is made.
    LockHelpers::ScopedEngineLock lock;
};
} // namespace

const juce::Identifier ModulatorSynth::iconColourId ("IconColour");

//==============================================================================
ModulatorSynth::Documentation::Documentation()
{
    attributes.add ({ Gain, gainId, "Gain", "The volume of the synth. It is stored as gain value from `0...1` so you need to use the conversion functions when using decibel ranges", {} });
    attributes.add ({ Balance, balanceId, "Balance", "The stereo balance of the synth. The range is `-100...100`", {} });
    attributes.add ({ VoiceLimit, voiceLimitId, "VoiceLimit", "The number of voices that this synth can play.", {} });
    attributes.add ({ KillFadeTime, killFadeTimeId, "KillFadeTime", "If you play more than the number of available voices this determines the fade out time of the voice that is going to be killed in ms", {} });

    // The indexes are those getChildProcessor answers to, so a chain added to this list needs a
    // case there as well.
    chains.add ({ MidiProcessorChainIndex, "MidiProcessor", "MIDI", "Every MIDI message that is received by the sound generator will be processed by this chain. If you ignore the message here, it won't be passed to child modules", {} });
    chains.add ({ GainModulation, "GainModulation", "Gain", "The volume modulation of this sound generator. The modulation range 0...1 will be used as gain value", {} });
    chains.add ({ PitchModulation, "PitchModulation", "Pitch", "The pitch modulation of this sound generator. The modulation range 0...1 will be converted to pitch values according to the BiPolar parameter", {} });
    chains.add ({ EffectChain, "EffectChain", "FX", "the effect chain of this module", {} });
}

//==============================================================================
ModulatorSynth::ModulatorSynth (MainController* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices)
{
    jassert (numVoices <= maxVoices); // the per-voice tables hold 256 voices

    midiProcessorChain = std::make_unique<MidiProcessorChain> (mc, "Midi Processor", this);
    midiProcessorChain->setEditorState (Processor::Visible, false);

    effectChain = std::make_unique<EffectProcessorChain> (this, "FX", numVoices);
    effectChain->setEditorState (Processor::Visible, false);

    // The order fixes the entry numbers: gain becomes entry 0 and pitch entry 1.
    // finaliseModulationChains, renderStretch and calculateModulationValuesForVoice address them
    // by these numbers, so further chains may only be added behind them.
    modChains.addChain (this, "GainModulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    modChains.addChain (this, "PitchModulation", BufferedModulatorChain::Normal, Modulation::PitchMode);

    effectChain->setParentProcessor (this);
    midiProcessorChain->setParentProcessor (this);

    setVoiceLimit (numVoices);

    for (auto& t : timerSlots)
        t.clear();

    getMatrix().setOwnerProcessor (this);

    addParameterName (gainId);
    addParameterName (balanceId);
    addParameterName (voiceLimitId);
    addParameterName (killFadeTimeId);

    addEditorStateId ("OverviewFolded");
    addEditorStateId ("MidiProcessorShown");
    addEditorStateId ("GainModulationShown");
    addEditorStateId ("PitchModulationShown");
    addEditorStateId ("EffectChainShown");

    // Goes through setBalance instead of storing the value, because the two channel gains that
    // renderNextBlock multiplies with are computed there.
    setBalance (0.0f);
}

ModulatorSynth::~ModulatorSynth()
{
    // Work deferred for it (a soft bypass, a rebuild) may be running on the loading thread as a
    // removed sound generator is deleted: it ends first, and what is still queued finds it gone.
    invalidateWeakReferencesOnceNoJobRuns();
    // Holders of a weak reference see null from here on, before the voices and chains are taken
    // apart.
    masterReference.clear();

    deleteAllVoices();

    midiProcessorChain.reset();
    effectChain.reset();

    // gainChain and pitchChain are plain pointers to chains held by modChains, so they are dropped
    // before clear() lets go of the chains.
    gainChain = nullptr;
    pitchChain = nullptr;

    modChains.clear();

    activeVoices.clear();
    soundsToStart.clear();
    voicesToRemove.clear();
    disabledChains.reset();

    soundCollector.reset();
}

// Takes down the four chains while the voices stay. Afterwards getChildProcessor gives null for
// every index, and methods that use effectChain or midiProcessorChain without a check, such as
// prepareToPlay and renderNextBlock, must not be called any more.
void ModulatorSynth::releaseInternalChains()
{
    midiProcessorChain.reset();
    effectChain.reset();

    gainChain = nullptr;
    pitchChain = nullptr;

    modChains.clear();
}

// Closes the list of modulation chains and fetches gainChain and pitchChain from it. The
// constructor does not do this, so it has to be called after construction and before the first
// prepareToPlay or note.
void ModulatorSynth::finaliseModulationChains()
{
    modChains.finalise();

    gainChain = modChains.getChain (0);
    pitchChain = modChains.getChain (1);

    if (modChains.size() > 1)
    {
        // Both entries deliver one value per sample. calculateModulationValuesForVoice relies on
        // that for the pitch fade, which multiplies sample by sample, and getIdleVoiceChains
        // leaves expanded entries out of its mask.
        modChains[0].setExpandToAudioRate (true);
        modChains[1].setExpandToAudioRate (true);

        // The gain entry's monophonic values are applied after the voices, once per stretch.
        modChains[0].setIncludeMonophonicValues (false);

        // Voices multiply the pitch values in place (pitch fades), so they need their own copy.
        modChains[1].setUseMonophonicBuffer (false);
    }

    if (pitchChain != nullptr)
    {
        if (auto* factory = pitchChain->getFactoryType())
            factory->setConstrainer (new NoGlobalEnvelopeConstrainer(), true);

        // One unit of modulation is an octave: 1.0 is shown as "12.00 st" and -0.5 as "-6.00 st".
        pitchChain->getHandler()->setValueToTextConverter ([] (float v) { return juce::String (v * 12.0f, 2) + " st"; });
    }

    // A gain of 0.5 is shown as "-6.0 dB"; silence reads "-100.0 dB", the toolkit's floor for a
    // gain of 0.
    if (gainChain != nullptr)
        gainChain->getHandler()->setValueToTextConverter ([] (float v) { return juce::String (juce::Decibels::gainToDecibels (v), 1) + " dB"; });

    // Every chain starts enabled, so a setChainDisabled made before this call is lost and has to
    // come after it.
    disabledChains.reset();

    // Walks all entries and not just gain and pitch, so chains added in between get their parent
    // too.
    for (auto& entry : modChains)
        if (auto* chain = entry.getChain())
            chain->setParentProcessor (this);
}

//==============================================================================
void ModulatorSynth::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    // The toolkit's own note-on is turned into an event so that both ways of starting a note end
    // in noteOnForEvent. The velocity is cut off and not rounded: 0.5 gives 63, 1.0 gives 127.
    TovelEvent e (TovelEvent::Type::NoteOn, midiChannel, midiNoteNumber, (int) (velocity * 127.0f));
    noteOnForEvent (e);
}

// Prefers a voice that is already fading out, as its note is lost anyway; only without one does
// the toolkit's own choice apply.
juce::SynthesiserVoice* ModulatorSynth::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const
{
    for (auto* v : activeVoices)
        if (v->isKilled())
            return v;

    return juce::Synthesiser::findVoiceToSteal (soundToPlay, midiChannel, midiNoteNumber);
}

//==============================================================================
ProcessorDocumentation* ModulatorSynth::createDocumentation() const
{
    return new Documentation();
}

// The routing matrix becomes a child tree, while the parameters and the colour become properties
// of the node itself. restoreSynthState reads them back from the same places, so both methods have
// to change together.
juce::ValueTree ModulatorSynth::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();

    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);

    for (int i = 0; i < numModulatorSynthParameters; ++i)
        v.setProperty (getParameterId (i), (double) getAttribute (i), nullptr);

    // Alpha, red, green and blue as hex text: opaque red becomes "ffff0000". restoreSynthState
    // parses it with getHexValue32.
    v.setProperty (iconColourId, juce::String::toHexString (iconColour.getARGB()), nullptr);
    return v;
}

void ModulatorSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    restoreSynthState (v);
    Processor::restoreFromValueTree (v);
}

void ModulatorSynth::restoreSynthState (const juce::ValueTree& v)
{
    getMatrix().restoreFromValueTree (v.getChildWithName (RoutableProcessor::MatrixData::treeType));

    for (int i = 0; i < numModulatorSynthParameters; ++i)
        restoreAttribute (v, getParameterId (i), i, 0.0);

    // A tree without a colour sets the default, transparent one, so the colour of the state before
    // does not stay behind.
    if (v.hasProperty (iconColourId))
        iconColour = juce::Colour ((juce::uint32) v[iconColourId].toString().getHexValue32());
    else
        iconColour = juce::Colour();
}

float ModulatorSynth::getAttribute (int index) const
{
    switch (index)
    {
        case Gain: return gain.load();
        case Balance: return balance.load();
        case VoiceLimit: return (float) getVoiceLimit();
        case KillFadeTime: return killFadeTime.load();
        default: return 0.0f;
    }
}

// Gain alone is stored as it comes. The other three go through setters because something else
// depends on them: the two channel gains, the scaled voice limit and the fade factor inside the
// voices.
void ModulatorSynth::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Gain: gain.store (newValue); break;
        case Balance: setBalance (newValue); break;
        // The saturating cast copes with a float beyond the int range, and setVoiceLimit then
        // clamps the result, so 1000 ends as 256.
        case VoiceLimit: setVoiceLimit (SaturatingCasts::toInt (newValue)); break;
        case KillFadeTime: setKillFadeTime (newValue); break;
        default: break;
    }
}

float ModulatorSynth::getDefaultValue (int index) const
{
    switch (index)
    {
        case Gain: return 1.0f;
        case Balance: return 0.0f;
        case VoiceLimit: return 64.0f;
        case KillFadeTime: return 20.0f;
        default: return 0.0f;
    }
}

juce::Range<float> ModulatorSynth::getAttributeRange (int index) const
{
    switch (index)
    {
        case Gain: return { 0.0f, 1.0f };
        case Balance: return { -100.0f, 100.0f };
        // A value of 0 or 1 lies within this range but is raised to the minimum of 2 by
        // setVoiceLimit.
        case VoiceLimit: return { 0.0f, (float) maxVoices };
        case KillFadeTime: return { 0.0f, 20000.0f };
        default: return Processor::getAttributeRange (index);
    }
}

Processor* ModulatorSynth::getChildProcessor (int index)
{
    switch (index)
    {
        case MidiProcessorChainIndex: return midiProcessorChain.get();
        case GainModulation: return gainChain;
        case PitchModulation: return pitchChain;
        case EffectChain: return effectChain.get();
        default: return nullptr;
    }
}

const Processor* ModulatorSynth::getChildProcessor (int index) const
{
    // Shares the switch of the other overload, which modifies nothing, so the cast away from const
    // has no effect on the object.
    return const_cast<ModulatorSynth*> (this)->getChildProcessor (index);
}

//==============================================================================
void ModulatorSynth::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // A rate of -1 leaves everything as it was, including buffer sizes and voices.
    if (newSampleRate == -1.0)
        return;

    // While the sound generator is on air, the audio thread could be reading the buffers and
    // voices changed below, so the lock covers the whole preparation.
    LiveAudioLock audioLock (*this);

    // The channel count follows the matrix while the current length is kept; the next line sees to
    // the length. renderNextBlock compares each block with that length and renders nothing for a
    // longer one.
    internalBuffer.setSize (getMatrix().getNumSourceChannels(), internalBuffer.getNumSamples(), true, true, false);
    ProcessorHelpers::increaseBufferIfNeeded (internalBuffer, samplesPerBlock);

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = getVoiceForIndex (i))
            v->prepareToPlay (samplesPerBlock, newSampleRate);

    // When the rate differs from the previous one, the toolkit calls allNotesOff (0, false), so
    // sounding notes end and held pedals are forgotten. With an unchanged rate they carry on.
    setCurrentPlaybackSampleRate (newSampleRate);
    Processor::prepareToPlay (newSampleRate, samplesPerBlock);

    midiProcessorChain->prepareToPlay (newSampleRate, samplesPerBlock);

    for (auto& entry : modChains)
        entry.prepareToPlay (newSampleRate, samplesPerBlock);

    effectChain->prepareToPlay (newSampleRate, samplesPerBlock);

    // The fade factor depends on the sample rate: 10 ms is 480 samples at 48000 Hz but 960 at
    // 96000 Hz. It is therefore computed again here, after the new rate has been set.
    setKillFadeTime (killFadeTime.load());

    // Worked out here so that startVoiceWithEvent tests just a flag for each note. Inside a group,
    // or for the two collecting types, a voice may start without an envelope in the gain chain.
    gainEnvelopeNeeded = group == nullptr && ! startsVoicesWithoutEnvelope();
}

// Compares type ids, so a further type that only collects modulators has to be added here.
// addDefaultEnvelope asks the same question and gives these types no envelope.
bool ModulatorSynth::startsVoicesWithoutEnvelope() const
{
    const auto type = getTypeId();
    return type == globalModulatorContainerType || type == macroModulationSourceType;
}

// The bypass flag is set at once, while the soft bypass lets the master effects fade and switches
// its own flag later on the loading thread.
void ModulatorSynth::setBypassed (bool shouldBeBypassed, juce::NotificationType notifyChangeHandler)
{
    Processor::setBypassed (shouldBeBypassed, notifyChangeHandler);
    setSoftBypass (shouldBeBypassed, true);
}

void ModulatorSynth::numSourceChannelsChanged()
{
    if (effectChain == nullptr)
        return; // the matrix calls in while the sound generator is being built

    const int numChannels = getMatrix().getNumSourceChannels();

    {
        // Held for the resize alone; the lock is free again before the matrices of the effects are
        // changed below.
        LockHelpers::EngineMutex::ScopedLockType sl (getMainController()->getLock());

        // A buffer that has not been prepared stays empty. prepareToPlay takes the channel count
        // from the matrix itself.
        if (internalBuffer.getNumSamples() > 0)
            internalBuffer.setSize (numChannels, internalBuffer.getNumSamples(), true, true, false);
    }

    for (auto* fx : effectChain->getAllEffects())
    {
        if (auto* routable = dynamic_cast<RoutableProcessor*> (fx))
        {
            // Effects process the internal buffer in place, so their inputs and outputs must both
            // match its channel count.
            routable->getMatrix().setNumSourceChannels (numChannels);
            routable->getMatrix().setNumDestinationChannels (numChannels);
        }
    }
}

void ModulatorSynth::numDestinationChannelsChanged()
{
    if (effectChain == nullptr)
        return; // the matrix calls in while the sound generator is being built

    // The source count is used on purpose here: effects run on the internal buffer, before its
    // channels are routed to the destinations, so a new number of destinations does not change
    // what they process.
    const int numChannels = getMatrix().getNumSourceChannels();

    for (auto* fx : effectChain->getAllEffects())
    {
        if (auto* routable = dynamic_cast<RoutableProcessor*> (fx))
        {
            routable->getMatrix().setNumSourceChannels (numChannels);
            routable->getMatrix().setNumDestinationChannels (numChannels);
        }
    }
}

//==============================================================================
void ModulatorSynth::setBalance (float newBalance) noexcept
{
    const float left = BalanceCalculator::getGainFactorForBalance (newBalance * 100.0f, true);
    const float right = BalanceCalculator::getGainFactorForBalance (newBalance * 100.0f, false);

    balance.store (newBalance);
    leftBalanceGain.store (left);
    rightBalanceGain.store (right);
}

// Keeps two numbers: the limit as requested, clamped to 2..256, and an effective one scaled for
// the device or the user's setting. Making room for new notes goes by the effective one, so a
// request of 64 with a multiplier of 4 leaves 16 voices.
void ModulatorSynth::setVoiceLimit (int newVoiceLimit)
{
    const int limit = juce::jlimit (minimumVoiceLimit, maxVoices, newVoiceLimit);

    float factor = 1.0f;

    if (DeviceTypeInfo::isAUv3())
    {
        // An AUv3 plugin gets a quarter of the voices whatever the user's setting says, as the
        // setting is read only in the other branch.
        factor = 0.25f;
    }
    else if (auto* settings = dynamic_cast<GlobalSettingManager*> (getMainController()))
    {
        // The multiplier divides: 2 halves the voices, 8 leaves an eighth. Any other number counts
        // as 1.
        switch (settings->getVoiceAmountMultiplier())
        {
            case 2: factor = 0.5f; break;
            case 4: factor = 0.25f; break;
            case 8: factor = 0.125f; break;
            default: factor = 1.0f; break;
        }
    }

    voiceLimit.store (limit, std::memory_order_relaxed);
    // The product is cut off to a whole number and then raised to the minimum: 100 at 0.125 gives
    // 12, while 8 at 0.125 would give 1 and becomes 2.
    effectiveVoiceLimit.store (juce::jmax (minimumVoiceLimit, (int) ((float) limit * factor)), std::memory_order_relaxed);
}

// Turns the time into a factor by which a killed voice is multiplied per sample, so that its level
// has dropped to 0.001 (-60 dB) when the time is over. For 10 ms at 48000 Hz that is 480 samples
// and a factor of about 0.9857.
void ModulatorSynth::setKillFadeTime (double milliseconds)
{
    killFadeTime.store ((float) milliseconds);

    // Without a positive sample rate this is 0 or less, which takes the branch for an immediate
    // cut. prepareToPlay calls the method again once the rate is known.
    const int numFadeSamples = SaturatingCasts::toInt (milliseconds * 0.001 * getSampleRate());

    // A fade shorter than one sample silences a killed voice at once (and never divides by 0).
    const float factor = numFadeSamples > 0 ? std::pow (0.001f, 1.0f / (float) numFadeSamples) : 0.0f;

    // The voice list is rebuilt on the loading thread (a sampler's voice amount): read it under
    // the lock that adding and clearing voices take.
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = getVoiceForIndex (i))
            v->setKillFadeFactor (factor);
}

void ModulatorSynth::setSoftBypass (bool shouldBeSoftBypassed, bool useRamp)
{
    // Only a bypass with a ramp fades the master effects out. Switching back on, or bypassing
    // without a ramp, puts their states back.
    if (shouldBeSoftBypassed && useRamp)
        effectChain->killMasterEffects();
    else
        effectChain->restoreMasterEffectStates();

    // The flag changes when the job runs and not on return, so hasActiveVoices goes on answering
    // from the voices and the effect tail until then. The job works on the pointer it is handed
    // instead of a captured this, since the sound generator may be deleted while the job is still
    // queued.
    getMainController()->getKillStateHandler().deferToThread (
        this,
        [shouldBeSoftBypassed] (Processor* p) {
            static_cast<ModulatorSynth*> (p)->softBypassed.store (shouldBeSoftBypassed);
            return SafeFunctionCall::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

// An index outside the internal chains is ignored here and reads as enabled in isChainDisabled.
// prepareEvents asks for the MIDI chain's flag and renderStretch for that of the effect chain.
void ModulatorSynth::setChainDisabled (int chainIndex, bool shouldBeDisabled)
{
    if (juce::isPositiveAndBelow (chainIndex, (int) numInternalChains))
        disabledChains.set ((size_t) chainIndex, shouldBeDisabled);
}

bool ModulatorSynth::isChainDisabled (int chainIndex) const noexcept
{
    return juce::isPositiveAndBelow (chainIndex, (int) numInternalChains) && disabledChains.test ((size_t) chainIndex);
}

// Takes over the new collector and lets go of the previous one. With null,
// collectSoundsToBeStarted goes back to searching the list of sounds itself.
void ModulatorSynth::setSoundCollector (SoundCollectorBase* newCollector)
{
    soundCollector.reset (newCollector);
}

//==============================================================================
void ModulatorSynth::setSynthTimer (int slotIndex, double intervalSeconds, double nextTime) noexcept
{
    if (! juce::isPositiveAndBelow (slotIndex, numTimerSlots))
        return;

    // The interval is stored before the next time, because addTimerEvents skips a slot while its
    // next time is 0. A stopped slot thus becomes visible with its interval already in place.
    timerSlots[slotIndex].interval.store (intervalSeconds);
    timerSlots[slotIndex].nextTime.store (nextTime);
    // Spares sound generators without timers the scan in every block. stopSynthTimer leaves the
    // flag set, so from then on stopped slots are skipped one by one.
    timersInUse.store (true);
}

void ModulatorSynth::stopSynthTimer (int slotIndex) noexcept
{
    if (juce::isPositiveAndBelow (slotIndex, numTimerSlots))
        timerSlots[slotIndex].clear();
}

double ModulatorSynth::getTimerInterval (int slotIndex) const noexcept
{
    return juce::isPositiveAndBelow (slotIndex, numTimerSlots) ? timerSlots[slotIndex].interval.load() : 0.0;
}

double ModulatorSynth::getNextTimerCallbackTime (int slotIndex) const noexcept
{
    return juce::isPositiveAndBelow (slotIndex, numTimerSlots) ? timerSlots[slotIndex].nextTime.load() : 0.0;
}

// An interval of 0 marks a free slot, and -1 means all are taken. Nothing is reserved: the same
// slot is returned again until setSynthTimer gives it an interval.
int ModulatorSynth::getFreeTimerSlot() const noexcept
{
    for (int i = 0; i < numTimerSlots; ++i)
        if (timerSlots[i].interval.load() == 0.0)
            return i;

    return -1;
}

// Translates the speed into a power of two that addClockEvents uses as pulses per quarter note: 4
// gives 2^0, one pulse per quarter; 16 gives 2^2, four per quarter; 1 gives 2^-2, one every four
// quarters. A number not listed keeps the previous setting.
void ModulatorSynth::setClockSpeed (int clockSpeed) noexcept
{
    switch (clockSpeed)
    {
        case 0: clockExponent = noClock; break;
        case 1: clockExponent = -2; break;
        case 2: clockExponent = -1; break;
        case 4: clockExponent = 0; break;
        case 8: clockExponent = 1; break;
        case 16: clockExponent = 2; break;
        case 32: clockExponent = 3; break;
        default: break;
    }
}

//==============================================================================
ModulatorSynthVoice* ModulatorSynth::getVoiceForIndex (int index) const noexcept
{
    // The cast is unchecked, so every voice added must be a ModulatorSynthVoice. An index outside
    // the list gives null.
    return static_cast<ModulatorSynthVoice*> (voices[index]);
}

int ModulatorSynth::getNumActiveVoices() const
{
    // Voices waiting for removal are still in activeVoices, hence the subtraction.
    return activeVoices.size() - voicesToRemove.size();
}

// Stays true after the last voice has ended for as long as the effects report a tail, so that a
// reverb, for example, can ring out. The soft bypass overrides both.
bool ModulatorSynth::hasActiveVoices() const
{
    if (softBypassed.load())
        return false;

    return ! activeVoices.isEmpty() || effectChain->getTailCounter() > 0;
}

// Silences everything at once without a fade, unlike killAllVoices.
void ModulatorSynth::resetAllVoices()
{
    LiveAudioLock audioLock (*this);

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = getVoiceForIndex (i))
            v->resetVoice();

    // The lists are emptied after the voices have been reset, so nothing the resets leave in them
    // is carried into the next block.
    lastStartedVoice = nullptr;
    activeVoices.clear();
    voicesToRemove.clear();

    effectChain->resetMasterEffects();
}

// Lets the voices fade out. Inside a group the request goes to the group instead, but the master
// effects of this sound generator fade in both cases.
void ModulatorSynth::killAllVoices()
{
    if (group != nullptr)
    {
        group->killAllVoices();
    }
    else
    {
        for (auto* v : activeVoices)
            v->killVoice();
    }

    effectChain->killMasterEffects();
}

// Works in two steps: the lists that point at voices are emptied under the audio lock, then the
// voices themselves are deleted. The other way round, the lists would hold pointers to deleted
// voices for a while.
void ModulatorSynth::deleteAllVoices()
{
    {
        LiveAudioLock audioLock (*this);

        activeVoices.clear();
        voicesToRemove.clear();
        lastStartedVoice = nullptr;
    }

    // The toolkit's lock for its voice list, the one setKillFadeTime holds while walking it. The
    // audio lock has been released by now, so the two are not nested here.
    const juce::ScopedLock sl (lock);
    clearVoices();
}

// Gives a new sound generator an envelope, as startVoiceWithEvent refuses to start a voice where
// one is needed and missing. Containers and collecting types are left alone.
void ModulatorSynth::addDefaultEnvelope()
{
    if (dynamic_cast<ModulatorSynthChain*> (this) != nullptr || startsVoicesWithoutEnvelope() || gainChain == nullptr)
        return;

    auto* factory = gainChain->getFactoryType();

    if (factory == nullptr)
        return;

    // The gain chain's registry builds envelopes for this sound generator's voice count.
    if (auto* envelope = factory->createProcessorByType (defaultEnvelopeType, "DefaultEnvelope"))
    {
        gainChain->getHandler()->add (envelope, nullptr);
        setEditorState (GainModulationShown, true);
    }
}

void ModulatorSynth::clearInternalBuffer()
{
    internalBuffer.clear();
}

//==============================================================================
int ModulatorSynth::collectSoundsToBeStarted (const TovelEvent& e)
{
    // The list is a member that is refilled for every note-on; its contents count only until the
    // next one.
    soundsToStart.clear();

    if (soundCollector != nullptr)
    {
        soundCollector->collectSounds (e, soundsToStart);
        return soundsToStart.size();
    }

    // Sounds are chosen by the transposed note, while the voice keeps the untransposed number:
    // note 60 transposed by 12 picks the sounds for 72, and startVoiceWithEvent still passes 60 to
    // the voice.
    const int note = e.getNoteNumber() + e.getTransposeAmount();
    const float velocity = (float) e.getVelocity() / 127.0f;

    for (auto* s : sounds)
    {
        auto* sound = dynamic_cast<ModulatorSynthSound*> (s);

        if (sound != nullptr && soundCanBePlayed (sound, e.getChannel(), note, velocity))
            if (! soundsToStart.insert (sound))
                break; // a full list takes no further sound
    }

    return soundsToStart.size();
}

bool ModulatorSynth::soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity)
{
    return sound->appliesToChannel (midiChannel) && sound->appliesToNote (midiNoteNumber) && sound->appliesToVelocity ((int) (velocity * 127.0f));
}

void ModulatorSynth::noteOnForEvent (const TovelEvent& e)
{
    // The toolkit's pedal and pitch-wheel tables are indexed by channels 1 to 16.
    if (! TovelEvent::isValidChannel (e.getChannel()))
        return;

    const int numSounds = collectSoundsToBeStarted (e);

    if (numSounds == 0)
        return;

    // May shorten soundsToStart, which is why the loop below asks the list for its size instead of
    // using numSounds.
    enforceVoiceLimit (numSounds);

    const bool mpe = isMpeEnabled();
    // The tables kept per voice have room for maxVoices entries, so voices beyond that are left
    // out.
    const int numUsableVoices = juce::jmin (getNumVoices(), maxVoices);

    for (int s = 0; s < soundsToStart.size(); ++s)
    {
        auto* sound = soundsToStart[s];
        ModulatorSynthVoice* freeVoice = nullptr;

        for (int i = 0; i < numUsableVoices; ++i)
        {
            auto* v = getVoiceForIndex (i);

            // Looks for voices still playing this key from an earlier note. Voices started a
            // moment ago by this same note-on for another sound are spared by isSameEvent. With
            // MPE the channel is not compared, since there each note may come on a channel of its
            // own.
            if (v->getCurrentlyPlayingNote() == e.getNoteNumber() && (mpe || v->isPlayingChannel (e.getChannel())) && ! isSameEvent (v->getCurrentEvent(), e))
                handleRetriggeredNote (v);

            // The search continues after a free voice is found, because voices further on may
            // still play the same key and have to be handled.
            if (freeVoice == nullptr && ! v->isActive())
                freeVoice = v;
        }

        if (freeVoice == nullptr)
            continue; // no inactive voice: this sound does not start

        // A voice its type silenced with stopVoiceFlags still holds its sound; reset it now, or
        // the toolkit would release it halfway through the start.
        if (freeVoice->getCurrentlyPlayingSound() != nullptr)
            freeVoice->resetVoice();

        // killLastVoice compares these times to find the oldest voice.
        freeVoice->setStartTime (getMainController()->getUptime());
        freeVoice->setStartEvent (e);
        // The modulators and effects are started for this voice index before the voice itself, so
        // the voice begins with chains that already belong to the new note.
        preStartVoice (freeVoice->getVoiceIndex(), e);
        startVoiceWithEvent (freeVoice, sound, e);
    }
}

// Makes room for the new voices and keeps one in reserve. With a limit of 8, 8 active voices and 1
// to start, numFree is 0: one voice is cut at once (numFree 1), then, as 1 >= 1, a second one
// fades out (numFree 2), and the loop ends.
bool ModulatorSynth::enforceVoiceLimit (int numVoicesToStart)
{
    const int limit = getEffectiveVoiceLimit();
    // Voices waiting for removal still count in activeVoices, so they are added back as free.
    int numFree = limit - activeVoices.size() + voicesToRemove.size();

    // A note with more sounds than the limit loses the last of them: 12 sounds with a limit of 8
    // start 8.
    if (numVoicesToStart > limit)
    {
        soundsToStart.truncate (juce::jmax (0, limit));
        numVoicesToStart = limit;
    }

    bool killedAny = false;

    while (numVoicesToStart >= numFree)
    {
        // With no voice free, the place is needed right away and there is no time for a fade.
        const int numKilled = killLastVoice (numFree != 0);

        // Nothing is left to take down, so going on would loop forever.
        if (numKilled == 0)
            break;

        numFree += numKilled;
        killedAny = true;
    }

    return killedAny;
}

// Takes down one note and returns how many voices that involved, or 0 when no voice is active. The
// oldest note whose key is released goes first; the second pass, over all active voices, runs only
// when the first found none.
int ModulatorSynth::killLastVoice (bool fadeAllowed)
{
    ModulatorSynthVoice* oldest = nullptr;

    for (int pass = 0; pass < 2 && oldest == nullptr; ++pass)
    {
        const bool releasedOnly = pass == 0;

        for (auto* v : activeVoices)
        {
            // A voice that was reset in this block already left; it only waits for removal.
            if (! v->isActive() || (releasedOnly && ! v->isReleased()))
                continue;

            if (v->isKilled())
            {
                // When the place is needed at once, a voice that is already fading is cut short.
                // When a fade is allowed, it is passed over, as it is on its way out and killing
                // it again would gain nothing.
                if (! fadeAllowed)
                    return killVoicesOfEvent (v, false);

                continue;
            }

            if (oldest == nullptr || v->getStartTime() < oldest->getStartTime())
                oldest = v;
        }
    }

    if (oldest != nullptr)
        return killVoicesOfEvent (oldest, fadeAllowed);

    // Reached when every active voice is already fading. One of them is cut even though a fade was
    // allowed, so that the caller still gains a place.
    for (auto* v : activeVoices)
        if (v->isActive() && v->isKilled())
            return killVoicesOfEvent (v, false);

    return 0;
}

// All voices of one note-on leave together, so a layered note does not lose just one of its
// sounds: a note with three sounds returns 3.
int ModulatorSynth::killVoicesOfEvent (ModulatorSynthVoice* voice, bool fadeOnly)
{
    if (voice == nullptr)
        return 0;

    // A copy: resetting the voice clears its event.
    const auto e = voice->getCurrentEvent();
    int numKilled = 0;

    // The loop walks activeVoices while voices end, so an ending voice has to wait in
    // voicesToRemove and must not leave the list itself.
    for (auto* v : activeVoices)
    {
        // The given voice is left out here and handled after the loop, so that it is counted once,
        // by the + 1 at the end.
        if (v == voice || ! v->isActive() || ! isSameEvent (v->getCurrentEvent(), e))
            continue;

        if (fadeOnly)
            v->killVoice();
        else
            v->resetVoice();

        ++numKilled;
    }

    if (fadeOnly)
        voice->killVoice();
    else
        voice->resetVoice();

    return numKilled + 1;
}

void ModulatorSynth::startVoiceWithEvent (ModulatorSynthVoice* voice, ModulatorSynthSound* sound, const TovelEvent& e)
{
    // A note that lacks a required envelope stays silent; the voice is not entered in the active
    // list.
    if (gainEnvelopeNeeded && (gainChain == nullptr || gainChain->isBypassed() || ! gainChain->hasActiveEnvelopes()))
        return;

    // A voice reused within the same block may still be waiting for removal. Left there, it would
    // be dropped from activeVoices by the next renderVoices, and the new note would not sound.
    voicesToRemove.remove (voice);
    activeVoices.insert (voice);

    startVoice (voice, sound, e.getChannel(), e.getNoteNumber(), (float) e.getVelocity() / 127.0f);

    // startVoice sets this flag from the toolkit's own pedal table, which handleSustainPedal does
    // not write. The flag is therefore set again from heldSustainPedals, and this has to come
    // after startVoice.
    if (TovelEvent::isValidChannel (e.getChannel()))
        voice->setSustainPedalDown (heldSustainPedals[(size_t) e.getChannel()]);

    // Starting the note has set the speed of the unmodulated pitch. It is kept as the base that
    // calculateModulationValuesForVoice multiplies anew each time, so modulation does not pile up
    // from stretch to stretch.
    voice->setBaseUptimeDelta (voice->getUptimeDelta());
}

void ModulatorSynth::handleRetriggeredNote (ModulatorSynthVoice* voice)
{
    if (shouldKillRetriggeredNote())
        voice->killVoice();
}

// Voices are matched by event id and not by note number, so a note-off ends its own note even when
// the same key has been struck again since.
void ModulatorSynth::handleNoteOff (const TovelEvent& e)
{
    const float velocity = (float) e.getVelocity() / 127.0f;

    for (int i = getNumVoices(); --i >= 0;)
    {
        auto* v = getVoiceForIndex (i);

        if (v->getCurrentEventId() != e.getEventId() || ! v->isPlayingChannel (e.getChannel()))
            continue;

        auto* sound = v->getCurrentlyPlayingSound().get();

        if (sound == nullptr || ! sound->appliesToChannel (e.getChannel()))
            continue;

        v->setKeyDown (false);

        // With a pedal down the voice sounds on with its key marked as up; handleSustainPedal
        // stops it once the pedal is released.
        if (! (v->isSostenutoPedalDown() || v->isSustainPedalDown()))
            v->stopNote (velocity, true);
    }
}

void ModulatorSynth::allNotesOff (int midiChannel, bool allowTailOff)
{
    // A channel of 0 or less addresses every voice.
    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->stopNote (1.0f, allowTailOff);

    // Clears the memory of all channels, even when the call was for a single one.
    heldSustainPedals.reset();
}

void ModulatorSynth::handleSustainPedal (int midiChannel, bool isDown)
{
    if (! TovelEvent::isValidChannel (midiChannel))
        return;

    if (isDown)
    {
        // Remembered for notes that start while the pedal is held; startVoiceWithEvent reads it.
        heldSustainPedals.set ((size_t) midiChannel);

        // Only voices whose key is still down are caught. A note already released keeps fading
        // when the pedal is pressed afterwards.
        for (auto* voice : voices)
            if (voice->isPlayingChannel (midiChannel) && voice->isKeyDown())
                voice->setSustainPedalDown (true);

        return;
    }

    for (auto* voice : voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        voice->setSustainPedalDown (false);

        // A voice whose key is still held, or that the sostenuto pedal holds, plays on without the
        // sustain pedal.
        if (! (voice->isKeyDown() || voice->isSostenutoPedalDown()))
            stopVoice (voice, 1.0f, true);
    }

    heldSustainPedals.reset ((size_t) midiChannel);
}

void ModulatorSynth::handleSostenutoPedal (int midiChannel, bool isDown)
{
    for (auto* voice : voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        // Catches the voices playing at this moment. There is no memory per channel as with the
        // sustain pedal, so notes started later are not held.
        if (isDown)
            voice->setSostenutoPedalDown (true);
        else if (voice->isSostenutoPedalDown())
            stopVoice (voice, 1.0f, true);
    }
}

bool ModulatorSynth::isMpeEnabled() const noexcept
{
    auto* automation = getMainController()->getMidiAutomationService();
    return automation != nullptr && automation->isMpeEnabled();
}

//==============================================================================
uint32_t ModulatorSynth::getNeutralVoiceChains (int startSample, int numSamples) const noexcept
{
    // Bit c stands for chain c: when chains 1 and 3 are neutral, the mask is binary 1010. Chains
    // from 32 on have no bit and are calculated for every voice.
    uint32_t neutral = 0;
    const int n = juce::jmin (32, modChains.size());

    for (int c = 0; c < n; ++c)
        if (modChains[c].givesNeutralVoiceValues (startSample, numSamples))
            neutral |= 1u << c;

    return neutral;
}

// Marks the chains that can be skipped entirely. Chains expanded to audio rate are left out even
// when they calculate nothing for voices, so gain and pitch are visited for each voice.
uint32_t ModulatorSynth::getIdleVoiceChains() const noexcept
{
    uint32_t idle = 0;
    const int n = juce::jmin (32, modChains.size());

    for (int c = 0; c < n; ++c)
        if (modChains[c].calculatesNothingForVoices() && ! modChains[c].shouldExpandToAudioRate())
            idle |= 1u << c;

    return idle;
}

uint32_t ModulatorSynth::beginVoiceBlocks (int startSample, int numSamples, uint32_t neutralChains) noexcept
{
    // What every voice's calculation of a chain shares is found once for the block, the steady
    // steps of all the voices are taken in one pass, and the neutral chains are set for all.
    const int numActive = activeVoices.size();
    uint32_t settled = 0;

    for (int i = 0; i < numActive; ++i)
        blockVoiceIndices[(size_t) i] = activeVoices[i]->getVoiceIndex();

    for (int c = 0; c < modChains.size(); ++c)
    {
        auto& entry = modChains[c];
        entry.beginVoiceBlock (startSample, numSamples, blockVoiceIndices.data(), numActive);

        // The test for c < 32 comes first, since shifting a 32-bit number by 32 or more is
        // undefined. A bit is returned only when the entry took the neutral values for all active
        // voices, so the result can hold fewer bits than neutralChains.
        if (c < 32 && (neutralChains & (1u << c)) != 0 && entry.setNeutralVoiceValues (blockVoiceIndices.data(), numActive))
            settled |= 1u << c;
    }

    return settled;
}

// Prepares one voice for one stretch: the values of its chains first, then its playing speed, and
// last a running pitch fade, which is multiplied into the pitch values just calculated.
void ModulatorSynth::calculateModulationValuesForVoice (ModulatorSynthVoice* voice, int startSample, int numSamples, uint32_t neutralChains,
                                                        uint32_t idleChains)
{
    const int voiceIndex = voice->getVoiceIndex();
    const int numChains = modChains.size();

    const auto calculate = [&] (BufferedModulatorChain& entry) {
        if (entry.shouldExpandToAudioRate())
            entry.calculateVoiceValuesAtAudioRate (voiceIndex, startSample, numSamples);
        else
            entry.calculateVoiceValues (voiceIndex, startSample, numSamples);
    };

    // Only the chains with work for the voice are visited, in chain order.
    const uint32_t allChains = numChains >= 32 ? ~0u : (1u << numChains) - 1u;

    // Each round handles the lowest set bit and then clears it with pending & (pending - 1). With
    // four chains and chain 2 idle, pending is binary 1011 and chains 0, 1 and 3 are visited.
    for (uint32_t pending = allChains & ~idleChains; pending != 0; pending &= pending - 1)
    {
        // Counts the zeros below the lowest set bit. The result is undefined for 0, which the loop
        // condition rules out.
        const int c = __builtin_ctz (pending);

        // Neutral values are a null buffer, which the expansion leaves as it is.
        if ((neutralChains & (1u << c)) != 0)
            modChains[c].setNeutralVoiceValues (voiceIndex);
        else
            calculate (modChains[c]);
    }

    // Chains without a bit in the masks are calculated every time.
    for (int c = 32; c < numChains; ++c)
        calculate (modChains[c]);

    voice->setGainEnvelopesHeld (modChains.size() > 0 && modChains[0].envelopesHeldSustain());

    auto& pitchFade = voice->getPitchFade();
    const bool fading = pitchFade.isRunning();

    // While a fade runs, the event's pitch factor is left out here, because the loop below puts it
    // into the per-sample values; with both it would count twice. Without a fade it is part of the
    // constant speed.
    voice->setUptimeDelta ((double) getConstantPitchModValue() * voice->getBaseUptimeDelta() * (fading ? 1.0 : voice->getEventPitchFactor()));

    // Cleared for every voice and set only when the scratch buffer below stands in for missing
    // pitch values.
    perSamplePitchValues = false;

    if (! fading || modChains.size() < 2)
        return;

    auto& pitchEntry = modChains[1];
    float* values = pitchEntry.getCurrentValues();

    // Null means neutral pitch, with no buffer to multiply into, so the fade gets a buffer of ones
    // to work on.
    if (values == nullptr)
    {
        values = pitchEntry.getScratchBuffer();

        if (values == nullptr)
            return; // not prepared

        juce::FloatVectorOperations::fill (values + startSample, 1.0f, numSamples);
        perSamplePitchValues = true;
    }

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const double factor = pitchFade.getNextValue();
        // The voice keeps the factor reached so far, so the pitch stays at the target once the
        // fade has ended.
        voice->setEventPitchFactor (factor);
        values[i] *= (float) factor;
    }
}

void ModulatorSynth::renderVoices (int startSample, int numSamples)
{
    // Voices that ended while events were handled since the last stretch leave before rendering;
    // those that end during rendering are removed after it.
    for (auto* v : voicesToRemove)
        activeVoices.remove (v);

    voicesToRemove.clear();

    renderActiveVoices (startSample, numSamples);

    removeEndedVoices();
}

void ModulatorSynth::renderActiveVoices (int startSample, int numSamples)
{
    VirtualVoiceCalls calls;
    renderVoicesWith (calls, startSample, numSamples);
}

// Ended voices are collected first and removed here, after the rendering loop has finished with
// activeVoices.
void ModulatorSynth::removeEndedVoices() noexcept
{
    for (auto* v : voicesToRemove)
        activeVoices.remove (v);

    voicesToRemove.clear();
}

//==============================================================================
void ModulatorSynth::preVoiceRendering (int startSample, int numSamples)
{
    // The monophonic values come first, ahead of the calculations for each voice in the same
    // stretch.
    for (auto& entry : modChains)
        entry.calculateMonophonicValues (startSample, numSamples);

    for (auto* v : effectChain->getVoiceEffects())
        if (! v->isBypassed())
            v->preVoiceRendering (startSample, numSamples);
}

void ModulatorSynth::renderStretch (int startSample, int numSamples)
{
    preVoiceRendering (startSample, numSamples);
    renderVoices (startSample, numSamples);

    if (modChains.size() > 0)
    {
        auto& gainEntry = modChains[0];
        gainEntry.expandMonophonicValuesToAudioRate (startSample, numSamples);

        // The pointer already begins at the start of the stretch, so only the channel pointers
        // need the offset. Null means there is nothing to multiply by, and the buffer stays as the
        // voices left it.
        if (const float* monoValues = gainEntry.getMonophonicValues (startSample))
        {
            for (int ch = 0; ch < internalBuffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply (internalBuffer.getWritePointer (ch, startSample), monoValues, numSamples);

            checkSynthSamples (*this, internalBuffer, DebugLogger::Location::SynthPostVoiceRendering, startSample, numSamples);
        }
    }

    // Leaves out the effects that run per stretch. Master effects are rendered by renderNextBlock,
    // once for the whole block.
    if (isChainDisabled (EffectChain) || effectChain->isBypassed())
        return;

    if (effectChain->isRenderingMonophonic())
        for (auto* v : effectChain->getVoiceEffects())
            if (! v->isBypassed())
                v->preVoiceRendering (startSample, numSamples);

    for (auto* fx : effectChain->getAllEffects())
        if (! fx->isBypassed())
            fx->renderNextBlock (internalBuffer, startSample, numSamples);
}

void ModulatorSynth::renderNextBlock (juce::AudioSampleBuffer& output, const TovelEventBuffer& inputEvents)
{
    VELMORA_ASSERT_THREAD (getMainController(), Audio);
    const DebugLogger::ScopedPerformanceCheck performanceCheck (DebugLogger::Location::SynthRendering, this);
    const int numSamples = output.getNumSamples();

    // Blocks never exceed the prepared size; an unprepared sound generator renders nothing.
    if (numSamples <= 0 || numSamples > internalBuffer.getNumSamples())
        return;

    clearInternalBuffer();
    prepareEvents (inputEvents, numSamples);

    int position = 0;
    int remaining = numSamples;
    int eventIndex = 0;
    const int numEvents = eventBuffer.getNumUsed();

    // Steps over events marked as ignored, for example by a MIDI processor. The returned pointer
    // leads into eventBuffer, so nothing may be inserted there while the loop runs.
    auto nextEvent = [&]() -> TovelEvent* {
        while (eventIndex < numEvents)
        {
            auto& e = eventBuffer.getEventReference (eventIndex++);

            if (! e.isIgnored())
                return &e;
        }

        return nullptr;
    };

    while (remaining > 0)
    {
        auto* e = nextEvent();

        if (e == nullptr)
        {
            renderStretch (position, remaining);
            break;
        }

        // Renders up to the event: with 512 samples and events at 100 and 300, the stretches are 0
        // to 99, 100 to 299 and 300 to 511. An event due at or before the current position gives 0
        // and is handled without rendering.
        const int n = juce::jlimit (0, remaining, e->getTimeStamp() - position);

        if (n > 0)
            renderStretch (position, n);

        processEventForVoices (*e);

        position += n;
        remaining -= n;
    }

    // When an event sits at or past the end of the block, the loop above ends with events left
    // over. They are handled now, so that a note-off among them is not lost.
    while (auto* e = nextEvent())
        processEventForVoices (*e);

    const int numInternalChannels = internalBuffer.getNumChannels();
    // Refers to the same samples but is only as long as this block, as the internal buffer may be
    // longer than that.
    juce::AudioSampleBuffer view (internalBuffer.getArrayOfWritePointers(), numInternalChannels, numSamples);
    checkSynthSamples (*this, internalBuffer, DebugLogger::Location::SynthRendering, 0, numSamples);

    effectChain->renderMasterEffects (view);

    // Each is loaded once, so a change made meanwhile takes effect with the next block and not
    // between two channels.
    const float g = gain.load();
    const float leftGain = leftBalanceGain.load();
    const float rightGain = rightBalanceGain.load();
    auto& matrix = getMatrix();

    for (int i = 0; i < numInternalChannels; ++i)
    {
        // A source without a valid destination is dropped. The samples are added, so several
        // sources may share a destination, and the caller has to clear the output beforehand.
        const int destination = matrix.getConnectionForSourceChannel (i);

        if (juce::isPositiveAndBelow (destination, output.getNumChannels()))
            output.addFrom (destination, 0, internalBuffer, i, 0, numSamples, g * ((i % 2) == 0 ? leftGain : rightGain));
    }

    // The source meters show the internal buffer before gain and balance. The destination meters
    // show the output as it stands now, including what was in the buffer before this call.
    if (matrix.areMetersWanted())
    {
        float values[RoutableProcessor::MatrixData::maxNumChannels] {};

        for (int i = 0; i < juce::jmin (numInternalChannels, RoutableProcessor::MatrixData::maxNumChannels); ++i)
            values[i] = internalBuffer.getMagnitude (i, 0, numSamples);

        matrix.setGainValues (values, true);

        float outputValues[RoutableProcessor::MatrixData::maxNumChannels] {};

        for (int i = 0; i < juce::jmin (output.getNumChannels(), RoutableProcessor::MatrixData::maxNumChannels); ++i)
            outputValues[i] = output.getMagnitude (i, 0, numSamples);

        matrix.setGainValues (outputValues, false);
    }

    calculatePeakValues (numSamples);
}

void ModulatorSynth::calculatePeakValues (int numSamples)
{
    // Only the root container is measured here, and with fewer than two channels the display keeps
    // its earlier values.
    if (! isRootChain() || internalBuffer.getNumChannels() < 2)
        return;

    const float g = gain.load();
    displayValues.outL = g * leftBalanceGain.load() * internalBuffer.getMagnitude (0, 0, numSamples);
    displayValues.outR = g * rightBalanceGain.load() * internalBuffer.getMagnitude (1, 0, numSamples);
}

bool ModulatorSynth::isRootChain()
{
    return getMainController()->getMainSynthChainProcessor() == this;
}

//==============================================================================
void ModulatorSynth::prepareEvents (const TovelEventBuffer& inputEvents, int numSamples)
{
    // The buffers share one capacity, so the copy holds at most the first 256 events.
    eventBuffer.copyFrom (inputEvents);

    // Timer and clock events are inserted before the MIDI chain runs, so its processors see them
    // along with the notes.
    addTimerEvents (numSamples);

    if (isRootChain())
        addClockEvents (numSamples);

    if (! isChainDisabled (MidiProcessorChainIndex))
        midiProcessorChain->processEventBuffer (eventBuffer, numSamples);
}

void ModulatorSynth::addTimerEvents (int numSamples)
{
    if (! timersInUse.load())
        return;

    const double sr = getSampleRate();

    if (sr <= 0.0)
        return;

    const double now = getMainController()->getUptime();
    const double blockEnd = now + (double) numSamples / sr;

    for (int k = 0; k < numTimerSlots; ++k)
    {
        // A script may start or stop the slot meanwhile: work on a snapshot and write the next
        // time back only when nobody changed it.
        auto& slot = timerSlots[k];
        const double startNext = slot.nextTime.load();
        const double interval = slot.interval.load();
        double next = startNext;

        // A next time of 0 marks a stopped slot; one at or beyond the end of the block waits for a
        // later block.
        if (next == 0.0 || next >= blockEnd)
            continue;

        // A timer that is overdue fires at the start of the block and not at a negative offset.
        double delta = juce::jmax (next - now, 0.0);

        while (interval > 0.0)
        {
            // Integer division followed by multiplication rounds down to the raster: with a raster
            // of 8, sample 45 would become 40.
            const int offset = (int) (delta * sr) / MidiProcessorChain::rasterSize * MidiProcessorChain::rasterSize;

            // A full buffer bounds the work of an absurdly short interval to one buffer per block.
            if (offset >= numSamples || eventBuffer.isFull())
                break;

            // The slot number travels in the field that holds the channel for notes.
            TovelEvent timer (TovelEvent::Type::TimerEvent, k, 0, 0);
            timer.setArtificial();
            timer.setTimeStamp (offset);
            eventBuffer.insertSorted (timer);

            // Counts on from the planned time and not from the rounded offset, so the rounding
            // does not add up: a timer started for 1.0 with an interval of 0.01 is next due at
            // 1.01 and then at 1.02.
            next += interval;
            delta = next - now;
        }

        double expected = startNext;
        slot.nextTime.compare_exchange_strong (expected, next);
    }
}

void ModulatorSynth::addClockEvents (int numSamples)
{
    auto& info = getMainController()->getHostInfoObject();
    const bool playing = (bool) info.getProperty (HostTransportIds::isPlaying);
    const double ppqPosition = (double) info.getProperty (HostTransportIds::ppqPosition);
    const double sr = getSampleRate();

    // -1 stands for no pulse in this block.
    int clockPosition = -1;

    if (playing && clockExponent != noClock && sr > 0.0)
    {
        const double f = std::pow (2.0, (double) clockExponent);
        const double tempo = getMainController()->getCurrentBpm();
        const double blockSeconds = (double) numSamples / sr;

        const int i0 = (int) (ppqPosition * f);
        const int i1 = (int) ((tempo / 60.0 * blockSeconds + ppqPosition) * f);

        if (i0 != i1)
        {
            // Converts the distance to the pulse from quarter notes to samples. At 120 bpm, 48000
            // Hz, one pulse per quarter and a block of 4800 samples from position 3.9 to 4.1, i0
            // is 3, i1 is 4 and the offset is 0.1 * 0.5 * 48000 = 2400. With a tempo of 0 both
            // indexes are equal and the division is not reached.
            const double offset = ((double) i1 / f - ppqPosition) * (60.0 / tempo) * sr;
            lastClockIndex = i0;

            if ((double) numSamples > offset)
                clockPosition = (int) offset;
        }
    }

    // Start and stop are sent only when the state changes, at the first sample of the block.
    if (playing != transportPlaying)
    {
        TovelEvent e (playing ? TovelEvent::Type::MidiStart : TovelEvent::Type::MidiStop, 1, 0, 0);
        e.setTimeStamp (0);
        eventBuffer.insertSorted (e);
        transportPlaying = playing;
    }

    if (clockPosition >= 0)
    {
        // The offset is split into two 7-bit halves, low half first: 2400 becomes 96 and 18, as 18
        // * 128 + 96 = 2400.
        TovelEvent e (TovelEvent::Type::SongPosition, 1, clockPosition & 127, (clockPosition >> 7) & 127);
        e.setTimeStamp (clockPosition);
        eventBuffer.insertSorted (e);
    }
}

//==============================================================================
void ModulatorSynth::processEventForVoices (TovelEvent& e)
{
    const auto state = getMainController()->getKillStateHandler().getCurrentState();

    // Relies on the order of the states: FadingOut and every state after it block the events, so a
    // new state has to be placed with that in mind.
    if (state >= MainController::KillStateHandler::State::FadingOut)
    {
        // While the engine is being killed only all-notes-off still gets through.
        if (e.isAllNotesOff())
        {
            handleEvent (e);
            allNotesOff (e.getChannel(), true);
        }

        return;
    }

    // Modulators, effects and timers get the event before any voice reacts to it.
    handleEvent (e);

    switch (e.getType())
    {
        case TovelEvent::Type::NoteOn:
            noteOnForEvent (e);
            break;

        case TovelEvent::Type::NoteOff:
            handleNoteOff (e);
            break;

        case TovelEvent::Type::Controller:
        {
            if (! TovelEvent::isValidChannel (e.getChannel()))
                break;

            // The upper half of the controller range counts as pressed: 63 is up, 64 is down.
            const bool isDown = e.getControllerValue() > 63;

            switch (e.getControllerNumber())
            {
                case 64: handleSustainPedal (e.getChannel(), isDown); break;
                case 66: handleSostenutoPedal (e.getChannel(), isDown); break;
                case 67: handleSoftPedal (e.getChannel(), isDown); break;
                default: break;
            }

            break;
        }

        case TovelEvent::Type::AllNotesOff:
            allNotesOff (e.getChannel(), true);
            break;

        case TovelEvent::Type::VolumeFade:
            handleVolumeFade (e);
            break;

        case TovelEvent::Type::PitchFade:
            handlePitchFade (e);
            break;

        default:
            break;
    }
}

void ModulatorSynth::handleVolumeFade (const TovelEvent& e)
{
    const float target = VoiceMaths::eventDecibelsToGain (e.getGain());
    const double seconds = getFadeTimeSeconds (e);

    // Matched by event id, so all sounds of a layered note fade together. A fade of 0.5 s at 48000
    // Hz takes 24000 samples.
    for (auto* v : activeVoices)
        if (v->getCurrentEventId() == e.getEventId())
            v->setVolumeFade (target, (int) std::floor (seconds * v->getSampleRate()));
}

void ModulatorSynth::handlePitchFade (const TovelEvent& e)
{
    const double target = e.getPitchFactor();
    const double seconds = getFadeTimeSeconds (e);

    for (int i = getNumVoices(); --i >= 0;)
    {
        auto* v = getVoiceForIndex (i);

        if (v->isActive() && v->getCurrentEventId() == e.getEventId())
            v->setPitchFade (target, (int) std::floor (seconds * v->getSampleRate()));
    }
}

void ModulatorSynth::handleEvent (TovelEvent& e)
{
    // All-notes-off also stops the timers, so no timer events follow until one is set again.
    if (e.isAllNotesOff())
        for (auto& t : timerSlots)
            t.clear();

    // The modulation chains get every event, even when the effects are bypassed and the method
    // ends right after.
    for (auto& entry : modChains)
        entry.handleEvent (e);

    if (effectChain->isBypassed())
        return;

    for (auto* fx : effectChain->getAllEffects())
        if (! fx->isBypassed())
            fx->handleEvent (e);
}

void ModulatorSynth::preStartVoice (int voiceIndex, const TovelEvent& e)
{
    if (! juce::isPositiveAndBelow (voiceIndex, juce::jmin (getNumVoices(), maxVoices)))
        return;

    lastStartedVoice = getVoiceForIndex (voiceIndex);

    // Modulators start regardless of the effects; only the effects below depend on the bypass of
    // their chain.
    for (auto& entry : modChains)
        entry.startVoice (voiceIndex);

    if (effectChain->isBypassed())
        return;

    for (auto* v : effectChain->getVoiceEffects())
        if (! v->isBypassed())
            v->startVoice (voiceIndex, e);

    for (auto* m : effectChain->getMonophonicEffects())
        if (! m->isBypassed())
            m->startMonophonicVoice (e);

    // Goes by the soft bypass state and not by isBypassed, so a master effect that is still fading
    // out is told about the new note as well.
    for (auto* m : effectChain->getMasterEffects())
        if (m->getSoftBypassState() != MasterEffectProcessor::SoftBypassBypassed)
            m->startMonophonicVoice();
}

} // namespace tovel
