/*
 * Runs the life of one voice: start, block rendering with event gain, fades and kill fade, release
 * check, and reset. The owner's event values arrive through setStartEvent; renderNextBlock then
 * has calculateBlock fill the voice buffer, scales it and adds it to the output. Both stopNote and
 * rendering end in checkRelease, which calls resetVoice once nothing keeps the voice sounding.
 * Modulation chains and effects live in the owner and are addressed by voice index, so an index
 * outside the per-voice tables must not reach their stop and reset calls.
 */
#include "core/synths/ModulatorSynthVoice.h"
#include "core/synths/VoiceMaths.h"

#include "core/synths/ModulatorSynth.h"

#include <cmath>
#include <utility>

namespace tovel
{

namespace
{
// A killed voice ends once its fade level falls below this.
constexpr float killFadeEndLevel = 0.001f;
} // namespace

ModulatorSynthVoice::ModulatorSynthVoice (ModulatorSynth* owner)
    : ownerSynth (owner),
      voiceIndex (owner != nullptr ? owner->getNumVoices() : 0)
{
    jassert (owner != nullptr); // a voice always belongs to a sound generator
}

ModulatorSynthVoice::~ModulatorSynthVoice() = default;

//==============================================================================
void ModulatorSynthVoice::startNote (int, float, juce::SynthesiserSound*, int)
{
    // The kill fade level is not restored here but in resetVoice, so a killed voice must pass
    // through a reset before it plays again.
    killed = false;
    released = false;
    uptime = 0.0;
    baseUptimeDelta = 0.0;
    uptimeDelta = 1.0;
    active = true;
}

void ModulatorSynthVoice::stopNote (float, bool)
{
    released = true;

    // A voice beyond the per-voice tables never started; it has nothing to stop there.
    if (! juce::isPositiveAndBelow (voiceIndex, ModulatorSynth::maxVoices))
    {
        checkRelease();
        return;
    }

    for (auto& entry : ownerSynth->modChains)
        entry.stopVoice (voiceIndex);

    auto* fx = ownerSynth->getEffectChain();

    if (! fx->isBypassed())
    {
        for (auto* v : fx->getVoiceEffects())
            if (! v->isBypassed())
                v->stopVoice (voiceIndex);

        for (auto* m : fx->getMonophonicEffects())
            if (! m->isBypassed())
                m->stopMonophonicVoice();

        for (auto* m : fx->getMasterEffects())
            if (m->getSoftBypassState() != MasterEffectProcessor::SoftBypassBypassed)
                m->stopMonophonicVoice();
    }

    checkRelease();
}

void ModulatorSynthVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    // Taken before the early return, so a block that is not rendered still uses up the flag and
    // cannot suppress a later release check.
    const bool envelopesHeld = takeGainEnvelopesHeld();

    if (! active || ! voiceBufferHolds (startSample, numSamples))
        return;

    // A false result must leave output untouched, because calculateBlock then renders the same
    // stretch again.
    if (appliesNoVoiceGain() && calculateBlockInto (output, startSample, numSamples))
    {
        // Not killed, and still active: sustaining gain envelopes keep it playing.
        if (! (envelopesHeld && active))
            checkRelease();

        return;
    }

    calculateBlock (startSample, numSamples);

    const int numChannels = voiceBuffer.getNumChannels();

    // eventGain follows the ramp, so the value reached stays as the constant gain of later blocks.
    // A ramp with 100 steps left in a 256-sample stretch holds its target for the other 156.
    if (gainFade.isRunning())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            eventGain = gainFade.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
                voiceBuffer.getWritePointer (ch)[startSample + i] *= eventGain;
        }
    }
    else if (eventGain != 1.0f)
    {
        // An exact comparison works because a fade's last step lands on its target. A fade to zero
        // is therefore killed in the first block after the ramp ends, not during it.
        if (eventGain == 0.0f)
            killed = true;

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (voiceBuffer.getWritePointer (ch, startSample), eventGain, numSamples);
    }

    if (killed)
        applyKillFade (startSample, numSamples);

    const int numToAdd = juce::jmin (numChannels, output.getNumChannels());

    for (int ch = 0; ch < numToAdd; ++ch)
        output.addFrom (ch, startSample, voiceBuffer, ch, startSample, numSamples);

    checkRelease();
}

//==============================================================================
void ModulatorSynthVoice::prepareToPlay (int samplesPerBlock, double sampleRate)
{
    setCurrentPlaybackSampleRate (sampleRate);
    // The voice buffer starts with no samples, so renderNextBlock returns early until this has
    // given it room.
    ProcessorHelpers::increaseBufferIfNeeded (voiceBuffer, samplesPerBlock);
}

void ModulatorSynthVoice::stopVoiceFlags()
{
    // The note, the event and the place on the owner's active list are kept; only resetVoice gives
    // those up.
    uptimeDelta = 0.0;
    active = false;
}

void ModulatorSynthVoice::resetVoice()
{
    clearCurrentNote();

    if (juce::isPositiveAndBelow (voiceIndex, ModulatorSynth::maxVoices))
        resetModulationAndEffects();

    uptimeDelta = 0.0;
    uptime = 0.0;
    // The largest value makes an idle voice compare as later than any started one.
    startTime = std::numeric_limits<double>::max();
    gainFade.setValue (1.0f);
    active = false;
    killed = false;
    released = false;
    killFadeLevel = 1.0f;
    pitchFade.setValue (1.0);

    // Only a voice on the active list waits for removal: a voice reset while idle (the toolkit
    // stops every voice when the rate changes) would otherwise count as a free slot twice.
    if (ownerSynth->activeVoices.contains (this))
        ownerSynth->voicesToRemove.insert (this);

    currentEvent = TovelEvent();
}

void ModulatorSynthVoice::resetModulationAndEffects()
{
    for (auto* chain : { ownerSynth->getGainChain(), ownerSynth->getPitchChain() })
        if (chain != nullptr && chain->hasVoiceModulators())
            chain->resetVoice (voiceIndex);

    auto* fx = ownerSynth->getEffectChain();

    if (fx->isBypassed())
        return;

    for (auto* v : fx->getVoiceEffects())
        if (! v->isBypassed())
            v->resetVoice (voiceIndex);

    for (auto* m : fx->getMonophonicEffects())
        if (! m->isBypassed())
            m->resetMonophonicVoice();

    for (auto* m : fx->getMasterEffects())
        if (m->getSoftBypassState() != MasterEffectProcessor::SoftBypassBypassed)
            m->resetMonophonicVoice();
}

void ModulatorSynthVoice::checkRelease()
{
    // Tested first, so a sustaining envelope or an effect tail cannot hold a voice whose kill fade
    // has run out.
    if (killed && killFadeLevel < killFadeEndLevel)
    {
        resetVoice();
        return;
    }

    if (auto* gainChain = ownerSynth->getGainChain(); gainChain != nullptr && gainChain->hasActiveEnvelopes() && gainChain->isPlaying (voiceIndex))
        return;

    for (auto* v : ownerSynth->getEffectChain()->getVoiceEffects())
        if (! v->isBypassed() && v->hasTail() && v->isTailActive())
            return;

    resetVoice();
}

//==============================================================================
void ModulatorSynthVoice::applyKillFade (int startSample, int numSamples) noexcept
{
    const int numChannels = voiceBuffer.getNumChannels();
    const float factor = getKillFadeFactor();

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        // The level drops before it is applied and carries over between stretches. With a factor
        // of 0.5 the samples get 0.5, 0.25 and so on; the tenth gives about 0.00098, below the end
        // level. A factor of 1 would never get there.
        killFadeLevel *= factor;

        for (int ch = 0; ch < numChannels; ++ch)
            voiceBuffer.getWritePointer (ch)[i] *= killFadeLevel;
    }
}

void ModulatorSynthVoice::setStartEvent (const TovelEvent& e) noexcept
{
    currentEvent = e;
    transposeAmount = e.getTransposeAmount();
    eventGain = VoiceMaths::eventDecibelsToGain (e.getGain());
    eventPitchFactor = e.getPitchFactor();

    gainFade.setValue (eventGain);
    pitchFade.setValue (eventPitchFactor);
}

void ModulatorSynthVoice::setVolumeFade (float targetGain, int numSteps) noexcept
{
    if (numSteps <= 0)
    {
        gainFade.setValue (targetGain);
        // A stopped fade is not read while rendering, so the constant gain has to be set as well.
        eventGain = targetGain;
        return;
    }

    gainFade.retarget (targetGain, numSteps);
}

// Unlike the volume fade, this ramp is not stepped by renderNextBlock; it is reached through
// getPitchFade.
void ModulatorSynthVoice::setPitchFade (double targetFactor, int numSteps) noexcept
{
    if (numSteps <= 0)
    {
        pitchFade.setValue (targetFactor);
        eventPitchFactor = targetFactor;
        return;
    }

    pitchFade.retarget (targetFactor, numSteps);
}

} // namespace tovel
