#pragma once

#include "core/events/TovelEvent.h"
#include "tools/Prefetch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>
#include <utility>

namespace tovel
{

class ModulatorSynth;

/** The base of every voice of a sound generator.

    A voice is started by its owner for one note-on event (the "current event"), renders into its
    own buffer stretch by stretch, applies the event's gain, the script fades and the kill fade,
    adds the result into the owner's internal buffer and then checks whether it has ended (its
    envelopes and tails are done, or the kill fade has run out). Notes are released by event id:
    the owner compares the note-off's id with the voice's current event.

    Concrete voices override startNote (calling this base first, then choosing their uptime
    delta) and calculateBlock.

    Threads: everything but construction and prepareToPlay runs on the audio thread inside the
    owner's block render; nothing there allocates or locks.
*/
class ModulatorSynthVoice : public juce::SynthesiserVoice
{
public:
    /** A linear ramp towards a target that scripts retarget while the voice plays (the volume
        and pitch fades). */
    template <typename ValueType>
    struct Fade
    {
        /** Stops the fade and puts current and target at the value. */
        void setValue (ValueType v) noexcept
        {
            current = target = v;
            countdown = 0;
        }

        /** Ramps to newTarget over numSteps samples; 0 steps jumps at once. Retargeting to the
            same target with the same length keeps the running ramp. */
        void retarget (ValueType newTarget, int numSteps) noexcept
        {
            if (newTarget != target)
            {
                stepsToTarget = countdown = numSteps;
                target = newTarget;
            }
            else if (numSteps != stepsToTarget)
            {
                stepsToTarget = countdown = numSteps;
            }

            if (numSteps > 0)
                step = (target - current) / (ValueType) numSteps;
            else
                current = target;
        }

        /** The next sample's value; the last step lands exactly on the target. */
        ValueType getNextValue() noexcept
        {
            if (countdown <= 0)
                return current;

            --countdown;
            current = countdown == 0 ? target : current + step;
            return current;
        }

        bool isRunning() const noexcept { return countdown > 0; }
        void stop() noexcept { countdown = 0; }

        ValueType current = 1, target = 1;
        int countdown = 0;
        ValueType step = 0;
        int stepsToTarget = 0;
    };

    /** [message or loading thread] The voice index is the owner's voice count now: add
        the voice to that owner right after constructing it. */
    explicit ModulatorSynthVoice (ModulatorSynth* ownerSynth);
    ~ModulatorSynthVoice() override;

    //==============================================================================
    /** Simple generators play every sound. */
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }

    /** [audio thread] The common start: flags cleared, uptime 0, uptime delta 1, active.
        Concrete voices call this first and then set their own uptime delta. */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;

    /** [audio thread] Releases the note: the owner's modulation chains and effects stop the
        voice, then the release check runs. The arguments are not used. */
    void stopNote (float velocity, bool allowTailOff) override;

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    /** [audio thread] Renders the stretch into the voice buffer (calculateBlock), applies the
        event gain or volume fade and the kill fade, adds the voice buffer into output and runs
        the release check. Nothing unless the voice is active. */
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    //==============================================================================
    /** [audio thread] Renders the stretch into the voice buffer, then calls the owner's
        EffectProcessorChain::renderVoiceEffects. Advance the uptime by the uptime delta per
        sample, or by uptimeDelta x the owner's getVoicePitchValues() when that is not null;
        multiply by getVoiceGainValues() when that is not null, else by the gain constant. */
    virtual void calculateBlock (int startSample, int numSamples) = 0;

    /** [audio thread] For a voice with no event gain, volume fade or kill fade to apply: renders
        the stretch as calculateBlock would and adds it straight into output's channels, without
        the round trip through the voice buffer. False (nothing done) where the voice cannot; it
        is then rendered through calculateBlock. */
    virtual bool calculateBlockInto (juce::AudioBuffer<float>& output, int startSample, int numSamples)
    {
        juce::ignoreUnused (output, startSample, numSamples);
        return false;
    }

    /** [audio thread] Asks the cache for the lines of later's state that its next block reads,
        without reading later (none by default). The owner calls it on the voice it is about to
        render for a voice of the same class some voices ahead: a virtual call on that voice
        would wait for the very cache line it is meant to bring. */
    virtual void prefetchStateOf (const ModulatorSynthVoice& later) const noexcept { juce::ignoreUnused (later); }

    /** [audio thread] Asks for the cache lines of the samples the voice's next block reads,
        without waiting; called one voice ahead, once the state of that voice has come in. */
    virtual void prefetchSamples() const noexcept {}

    /** [non-audio thread] Stores the sample rate and grows the voice buffer. May allocate. */
    virtual void prepareToPlay (int samplesPerBlock, double sampleRate);

    /** [audio thread] Uptime delta 0 and inactive, nothing else. */
    virtual void stopVoiceFlags();

    /** [audio thread] Ends the voice: the note and sound are released, the modulation chains
        and effects reset the voice index, every flag and fade goes back to its start, and the
        voice is queued for removal from the owner's active list. */
    virtual void resetVoice();

    /** [audio thread] Resets the voice when the kill fade ran out, or when neither the gain
        envelopes nor a voice effect's tail keep it sounding. */
    virtual void checkRelease();

    //==============================================================================
    /** [audio thread] Multiplies the stretch by the falling kill-fade level. */
    void applyKillFade (int startSample, int numSamples) noexcept;

    /** [audio thread] Copies the event and takes its transpose, gain and detune; both fades stop
        at the new gain and pitch factor. */
    void setStartEvent (const TovelEvent& e) noexcept;

    /** [audio thread] The voice fades out with the kill fade from its next sample. */
    void killVoice() noexcept { killed = true; }

    /** [audio thread] Starts a volume fade to targetGain over numSteps samples (0: at once). */
    void setVolumeFade (float targetGain, int numSteps) noexcept;

    /** [audio thread] Starts a pitch fade to targetFactor over numSteps samples (0: at once). */
    void setPitchFade (double targetFactor, int numSteps) noexcept;

    //==============================================================================
    ModulatorSynth* getOwnerSynth() const noexcept { return ownerSynth; }
    int getVoiceIndex() const noexcept { return voiceIndex; }

    bool isActive() const noexcept { return active; }
    bool isKilled() const noexcept { return killed; }
    bool isReleased() const noexcept { return released; }

    const TovelEvent& getCurrentEvent() const noexcept { return currentEvent; }
    uint16_t getCurrentEventId() const noexcept { return currentEvent.getEventId(); }

    double getStartTime() const noexcept { return startTime; }
    void setStartTime (double engineUptime) noexcept { startTime = engineUptime; }

    float getKillFadeLevel() const noexcept { return killFadeLevel; }
    float getKillFadeFactor() const noexcept { return killFadeFactor.load (std::memory_order_relaxed); }

    /** [any thread, wait-free] The audio thread picks it up at its next kill-fade stretch. */
    void setKillFadeFactor (float newFactor) noexcept { killFadeFactor.store (newFactor, std::memory_order_relaxed); }

    /** [any thread, wait-free] Values a script stores per voice (Synth.setVoiceGainValue and
        setVoicePitchValue) for the voice's own use. */
    void setScriptGainValue (float newGain) noexcept { scriptGainValue.store (newGain, std::memory_order_relaxed); }
    float getScriptGainValue() const noexcept { return scriptGainValue.load (std::memory_order_relaxed); }
    void setScriptPitchValue (double newPitch) noexcept { scriptPitchValue.store (newPitch, std::memory_order_relaxed); }
    double getScriptPitchValue() const noexcept { return scriptPitchValue.load (std::memory_order_relaxed); }

    double getUptimeDelta() const noexcept { return uptimeDelta; }
    void setUptimeDelta (double newDelta) noexcept { uptimeDelta = newDelta; }
    double getBaseUptimeDelta() const noexcept { return baseUptimeDelta; }
    void setBaseUptimeDelta (double newDelta) noexcept { baseUptimeDelta = newDelta; }
    double getUptime() const noexcept { return uptime; }
    void setUptime (double newUptime) noexcept { uptime = newUptime; }

    int getTransposeAmount() const noexcept { return transposeAmount; }
    float getEventGain() const noexcept { return eventGain; }
    double getEventPitchFactor() const noexcept { return eventPitchFactor; }
    void setEventPitchFactor (double newFactor) noexcept { eventPitchFactor = newFactor; }

    /** [audio thread] Set by the owner's modulation calculation before the voice renders the
        block: every gain envelope held its sustain through it, so the release check after the
        block can only find the voice playing. Good for the next rendered block only. */
    void setGainEnvelopesHeld (bool held) noexcept { gainEnvelopesHeld = held; }

    Fade<float>& getGainFade() noexcept { return gainFade; }
    Fade<double>& getPitchFade() noexcept { return pitchFade; }

    juce::AudioSampleBuffer& getVoiceBuffer() noexcept { return voiceBuffer; }

protected:
    /** No event gain, volume fade or kill fade to apply this block: the voice may add its samples
        straight into the output (calculateBlockInto). */
    bool appliesNoVoiceGain() const noexcept { return ! gainFade.isRunning() && eventGain == 1.0f && ! killed; }

    /** The flag setGainEnvelopesHeld gave this block, cleared for the next one. */
    bool takeGainEnvelopesHeld() noexcept { return std::exchange (gainEnvelopesHeld, false); }

    /** Whether the voice buffer holds the stretch: a voice added after the last preparation has
        no buffer yet, and stays silent rather than write past it. */
    bool voiceBufferHolds (int startSample, int numSamples) const noexcept
    {
        return startSample >= 0 && numSamples > 0 && startSample + numSamples <= voiceBuffer.getNumSamples();
    }

    /** Asks for the lines of [first, end) without reading them. */
    static void prefetchRange (const void* first, const void* end) noexcept
    {
        const auto* b = static_cast<const char*> (first);
        const auto* e = static_cast<const char*> (end);

        for (; b < e; b += 64)
            prefetchLine (b);

        prefetchLine (e - 1);
    }

    /** The lines of this base that a block reads: the first (the vtable and the toolkit voice's
        note), the members before the voice buffer's channel space, and those after it. */
    static void prefetchBaseState (const ModulatorSynthVoice& v) noexcept
    {
        prefetchLine (&v);
        prefetchRange (&v.ownerSynth, reinterpret_cast<const char*> (&v.voiceBuffer) + 32);
        prefetchRange (&v.transposeAmount, &v.startTime + 1);
    }

    ModulatorSynth* const ownerSynth;
    const int voiceIndex;

    double uptimeDelta = 0.0;
    double baseUptimeDelta = 0.0;
    double uptime = 0.0;

    juce::AudioSampleBuffer voiceBuffer { 2, 0 };

    int transposeAmount = 0;
    double eventPitchFactor = 1.0;
    float eventGain = 1.0f;

    bool active = false;

private:
    void resetModulationAndEffects();

    TovelEvent currentEvent;

    Fade<double> pitchFade;
    Fade<float> gainFade;

    bool killed = false;
    bool released = false;
    bool gainEnvelopesHeld = false;
    float killFadeLevel = 1.0f;
    std::atomic<float> killFadeFactor { 0.5f };
    std::atomic<float> scriptGainValue { 1.0f };
    std::atomic<double> scriptPitchValue { 1.0 };

    double startTime = std::numeric_limits<double>::max();

    JUCE_DECLARE_NON_COPYABLE (ModulatorSynthVoice)
};

} // namespace tovel
