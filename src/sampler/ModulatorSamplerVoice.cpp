#include "ModulatorSamplerVoice.h"
#include "core/synths/VoiceMaths.h"

#include "ModulatorSampler.h"
#include "ModulatorSamplerSound.h"
#include "core/controller/MainController.h"
#include "core/controller/SampleManager.h"
#include "core/diagnostics/DebugLogger.h"

#include <cmath>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace tovel
{

namespace
{
constexpr double maximumPitchRatio = StreamingSamplerVoice::maximumPitchRatio;
constexpr float maximumPitchRatioFloat = (float) maximumPitchRatio;

// The reported streaming memory counts every sample of a loader's first buffer as 4 bytes.
constexpr juce::int64 bytesPerStreamingSample = 4;

using Location = DebugLogger::Location;

/** samples[i] = samples[i] x gains[i] x constant, in that order (the bits of two passes, one pass
    over the samples). */
void multiplyWithGains (float* samples, const float* gains, float constant, int n) noexcept
{
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    const __m128 c = _mm_set1_ps (constant);

    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (samples + i, _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (samples + i), _mm_loadu_ps (gains + i)), c));
#endif

    for (; i < n; ++i)
        samples[i] = samples[i] * gains[i] * constant;
}

StreamingSamplerSound* getFirstSound (const ModulatorSamplerSound* sound) noexcept
{
    return sound != nullptr ? sound->getFirstStreamingSound().get() : nullptr;
}

// Only a sound of a position that exists and can stream is started.
bool canStream (const StreamingSamplerSound* s) noexcept
{
    return s != nullptr && ! s->isMissing() && ! s->isPurged();
}
} // namespace

ModulatorSamplerVoice::ModulatorSamplerVoice (ModulatorSynth* ownerSynth)
    : ModulatorSynthVoice (ownerSynth),
      sampler (dynamic_cast<ModulatorSampler*> (ownerSynth)),
      wrappedVoice (ownerSynth->getMainController()->getSampleManager().getGlobalSampleThreadPool())
{
    jassert (sampler != nullptr); // sampler voices belong to a sampler

    if (sampler != nullptr)
    {
        wrappedVoice.setTemporaryVoiceBuffer (&sampler->getTemporaryVoiceBuffer());

        // The sampler's pooled change post creates its weak-reference holder the first time;
        // creating it here keeps that allocation off the audio thread, where the reset posts.
        const juce::WeakReference<PooledUIUpdater::Broadcaster> warmUp (static_cast<PooledUIUpdater::Broadcaster*> (sampler));
    }
}

ModulatorSamplerVoice::~ModulatorSamplerVoice() = default;

//==============================================================================
int ModulatorSamplerVoice::startCommon (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);

    uptime = 0.0;
    uptimeDelta = 0.0;
    baseUptimeDelta = 0.0;
    currentSound = dynamic_cast<ModulatorSamplerSound*> (sound);

    // The voice started last shows its playback position in the sampler's display.
    if (sampler != nullptr)
        sampler->setLastStartedSamplerVoice (this);

    velocityXFadeValue = 1.0f;

    if (currentSound != nullptr && (currentSound->getUpperVelocityXFade() != 0 || currentSound->getLowerVelocityXFade() != 0))
        velocityXFadeValue = ModulatorSampler::getVelocityFadeGain (currentSound, (int) (velocity * 127.0f));

    return midiNoteNumber + getTransposeAmount();
}

void ModulatorSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    const DebugLogger::ScopedPerformanceCheck performanceCheck (Location::SampleStart, sampler);

    const int playedNote = startCommon (midiNoteNumber, velocity, sound, pitchWheelPosition);
    auto* first = getFirstSound (currentSound);

    wrappedVoice.setSampleStartOffset (first != nullptr ? calculateSampleStartOffset (sampleStartModValue, first->getSampleStartModulation()) : 0);
    wrappedVoice.setUptimeDelta (calculatePitchRatio (playedNote, currentSound));
    wrappedVoice.startNote (playedNote, velocity, first, -1);

    active = true;
    uptime = wrappedVoice.getVoiceUptime();
    uptimeDelta = wrappedVoice.getUptimeDelta();
}

int ModulatorSamplerVoice::calculateSampleStartOffset (float v, int m) noexcept
{
    if (v < 0.0f)
    {
        // A negative value is an event's start offset in samples (a NaN never passes the test).
        const double samples = -(double) v;

        if (! (samples <= (double) std::numeric_limits<int>::max()))
            return 0;

        return juce::jmax (0, juce::jmin ((int) samples, m));
    }

    if (! (v <= 1.0f))
        v = v > 1.0f ? 1.0f : 0.0f;

    return juce::jmax (0, (int) (v * (float) m));
}

double ModulatorSamplerVoice::calculatePitchRatio (int playedNote, const ModulatorSamplerSound* sound) const noexcept
{
    if (sound == nullptr || sampler == nullptr || ! sampler->isPitchTrackingEnabled() || playedNote == sound->getRootNote())
        return 1.0;

    return juce::jmin (maximumPitchRatio, VoiceMaths::semitonesToPitchRatio ((double) (playedNote - sound->getRootNote())));
}

double ModulatorSamplerVoice::applyConstantPitchFactor (float* pitchValues, int startSample, int numSamples, double ratio) noexcept
{
    if (pitchValues == nullptr)
        return (double) numSamples * ratio;

    double sum = 0.0;
    const float r = (float) ratio;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const float v = juce::jmin (maximumPitchRatioFloat, pitchValues[i] * r);
        pitchValues[i] = v;
        sum += (double) v;
    }

    return sum;
}

//==============================================================================
void ModulatorSamplerVoice::calculateBlock (int startSample, int numSamples)
{
    const DebugLogger::ScopedPerformanceCheck performanceCheck (Location::SampleRendering, sampler);
    auto& logger = ownerSynth->getMainController()->getDebugLogger();

    if (logger.isLogging())
        logger.logFailure (sampler, Location::SampleRendering, getFirstSound (currentSound) != nullptr, 0.0);

    if (currentSound == nullptr || sampler == nullptr)
    {
        voiceBuffer.clear (startSample, numSamples);
        resetVoice();
        return;
    }

    prepareStreamingVoice (startSample, numSamples, &sampler->getTemporaryVoiceBuffer());
    renderThroughVoiceBuffer (startSample, numSamples);
}

bool ModulatorSamplerVoice::calculateBlockInto (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    // Voice effects, sample checks and group fades work on the voice buffer. The performance
    // check does nothing without logging, so the direct path has none.
    if (currentSound == nullptr || sampler == nullptr || output.getNumChannels() < 2 || ! sampler->rendersVoicesDirectly())
        return false;

    addBlockInto (output, startSample, numSamples, &sampler->getTemporaryVoiceBuffer());
    return true;
}

inline void ModulatorSamplerVoice::addBlockInto (juce::AudioBuffer<float>& output, int startSample, int numSamples, HybridSampleBuffer* scratch)
{
    prepareStreamingVoice (startSample, numSamples, scratch);

    const float c = getConstantGain (1.0f); // no group fade

    StreamingSamplerVoice::Gains gains;
    gains.values = ownerSynth->getVoiceGainValues();
    gains.left = c * currentSound->getBalanceGain (true);
    gains.right = c * currentSound->getBalanceGain (false);

    if (wrappedVoice.addNextBlock (output, voiceBuffer, startSample, numSamples, gains))
    {
        uptime = wrappedVoice.getVoiceUptime();

        if (! wrappedVoice.isPlaying())
            resetVoice();

        return;
    }

    // A block that swaps the streaming buffers: a late fill there silences all of it.
    renderThroughVoiceBuffer (startSample, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        output.addFrom (ch, startSample, voiceBuffer, ch, startSample, numSamples);
}

inline void ModulatorSamplerVoice::renderDirectBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                                      HybridSampleBuffer* scratch)
{
    // What keeps a block off the direct path is known before the base's block starts: such a
    // block goes through it as it would without this pass.
    if (! streamsOnePosition || currentSound == nullptr || ! appliesNoVoiceGain())
    {
        renderNextBlock (output, startSample, numSamples);
        return;
    }

    const bool envelopesHeld = takeGainEnvelopesHeld();

    if (! active || ! voiceBufferHolds (startSample, numSamples))
        return;

    addBlockInto (output, startSample, numSamples, scratch);

    // Not killed, and still active: sustaining gain envelopes keep it playing.
    if (! (envelopesHeld && active))
        checkRelease();
}

/** The direct pass's voice calls: every voice of the sampler is a sampler voice, so the casts only
    add offsets, and the calls are not virtual. */
struct ModulatorSamplerVoice::DirectVoiceCalls
{
    static const ModulatorSamplerVoice& of (const ModulatorSynthVoice& v) noexcept { return static_cast<const ModulatorSamplerVoice&> (v); }

    static void prefetchStateOf (const ModulatorSynthVoice& v, const ModulatorSynthVoice& later) noexcept
    {
        of (v).ModulatorSamplerVoice::prefetchStateOf (later);
    }

    static void prefetchSamples (const ModulatorSynthVoice& v) noexcept { of (v).wrappedVoice.prefetchNextBlock(); }

    void render (ModulatorSynthVoice& v, juce::AudioSampleBuffer& output, int startSample, int numSamples)
    {
        auto& voice = static_cast<ModulatorSamplerVoice&> (v);
        jassert (voice.sampler == owner); // a sampler's voices are its own
        voice.renderDirectBlock (output, startSample, numSamples, scratch);
    }

    const ModulatorSampler* owner;
    HybridSampleBuffer* scratch;
};

void ModulatorSamplerVoice::renderDirectVoices (ModulatorSampler& sampler, int startSample, int numSamples)
{
    DirectVoiceCalls calls { &sampler, &sampler.getTemporaryVoiceBuffer() };
    sampler.renderVoicesWith (calls, startSample, numSamples);
}

void ModulatorSamplerVoice::prefetchStateOf (const ModulatorSynthVoice& later) const noexcept
{
    // A sampler's voices are all sampler voices; the cast only adds offsets and reads nothing.
    const auto& v = static_cast<const ModulatorSamplerVoice&> (later);
    prefetchBaseState (v);
    prefetchRange (&v.sampler, &v.wrappedVoice);
    v.wrappedVoice.prefetchState();
}

void ModulatorSamplerVoice::prefetchSamples() const noexcept
{
    wrappedVoice.prefetchNextBlock();
}

void ModulatorSamplerVoice::prepareStreamingVoice (int startSample, int numSamples, HybridSampleBuffer* scratch) noexcept
{
    // Capped like every ratio: the streaming buffers hold what a block at ratio 16 needs.
    uptimeDelta = juce::jmin (maximumPitchRatio, uptimeDelta * currentSound->getPitchFactor());

    // The pitch chain's per-sample values become absolute ratios here; the chain refills them for
    // every voice and block.
    auto* pitchValues = const_cast<float*> (ownerSynth->getVoicePitchValues());
    const double blockAdvance = applyConstantPitchFactor (pitchValues, startSample, numSamples, uptimeDelta);

    // Looked up per block, so a voice never keeps a scratch buffer the sampler has replaced.
    wrappedVoice.setTemporaryVoiceBuffer (scratch);
    wrappedVoice.setPitchData (pitchValues);
    wrappedVoice.setBlockAdvance (blockAdvance);
    wrappedVoice.setUptimeDelta (uptimeDelta);
}

void ModulatorSamplerVoice::renderThroughVoiceBuffer (int startSample, int numSamples)
{
    // The streaming voice writes every sample of both channels (silence where it has nothing),
    // so the buffer needs no clearing first.
    wrappedVoice.renderNextBlock (voiceBuffer, startSample, numSamples);

    checkRenderedSamples (0, startSample, numSamples, (int) Location::SampleRendering);

    uptime = wrappedVoice.getVoiceUptime();

    ownerSynth->getEffectChain()->renderVoiceEffects (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    float c = 1.0f;
    const float* fadeValues = calculateFadeValuesAndConstantGain (startSample, numSamples, c);

    applyGains (0, startSample, numSamples, ownerSynth->getVoiceGainValues(), fadeValues, c * currentSound->getBalanceGain (true),
                c * currentSound->getBalanceGain (false));

    // The end of the sample (or a late fill) ends the voice once this block is complete.
    if (! wrappedVoice.isPlaying())
        resetVoice();
}

const float* ModulatorSamplerVoice::calculateFadeValuesAndConstantGain (int startSample, int numSamples, float& constantGain) noexcept
{
    const float* fadeValues = nullptr;
    float g = 1.0f;

    if (sampler->isUsingCrossfadeGroups())
    {
        const int group = currentSound->getRRGroup() - 1;

        if (group >= 0)
            fadeValues = sampler->calculateGroupFadeValues (getVoiceIndex(), startSample, numSamples, group);

        // Read after the calculation, which stores the constant the voices apply.
        if (auto* chain = sampler->getCrossfadeChain(); chain != nullptr && chain->shouldBeProcessed())
            g = sampler->getConstantCrossfadeModulationValue();
    }

    constantGain = getConstantGain (g);
    return fadeValues;
}

float ModulatorSamplerVoice::getConstantGain (float groupGain) const noexcept
{
    const float k = ownerSynth->getConstantGainModValue();
    const float normalisation = currentSound->isNormalizedEnabled() ? currentSound->getNormalizedGain() : 1.0f;

    // In this order: a group gain of exactly 1 leaves the product's bits as they are.
    return groupGain * k * currentSound->getGain() * normalisation * velocityXFadeValue;
}

void ModulatorSamplerVoice::applyGains (int leftChannel, int startSample, int numSamples, const float* gainValues,
                                        const float* fadeValues, float leftGain, float rightGain) noexcept
{
    float* l = voiceBuffer.getWritePointer (leftChannel, startSample);
    float* r = voiceBuffer.getWritePointer (leftChannel + 1, startSample);

    // The usual case (an envelope, no group fade): gain values and the constant in one pass.
    // Multiplying by a constant of exactly 1 leaves every sample as it is.
    if (gainValues != nullptr && fadeValues == nullptr)
    {
        multiplyWithGains (l, gainValues + startSample, leftGain, numSamples);
        multiplyWithGains (r, gainValues + startSample, rightGain, numSamples);
        return;
    }

    if (gainValues != nullptr)
    {
        juce::FloatVectorOperations::multiply (l, gainValues + startSample, numSamples);
        juce::FloatVectorOperations::multiply (r, gainValues + startSample, numSamples);
    }

    if (fadeValues != nullptr)
    {
        juce::FloatVectorOperations::multiply (l, fadeValues + startSample, numSamples);
        juce::FloatVectorOperations::multiply (r, fadeValues + startSample, numSamples);
    }

    // A product of exactly 1 leaves the samples as rendered.
    if (leftGain != 1.0f)
        juce::FloatVectorOperations::multiply (l, leftGain, numSamples);

    if (rightGain != 1.0f)
        juce::FloatVectorOperations::multiply (r, rightGain, numSamples);
}

void ModulatorSamplerVoice::checkRenderedSamples (int leftChannel, int startSample, int numSamples, int location) const
{
    auto& logger = ownerSynth->getMainController()->getDebugLogger();

    if (! logger.isLogging())
        return;

    for (int ch = leftChannel; ch < leftChannel + 2; ++ch)
        logger.checkSampleData (sampler, (Location) location, ch == leftChannel, voiceBuffer.getReadPointer (ch, startSample), numSamples);
}

//==============================================================================
void ModulatorSamplerVoice::prepareToPlay (int samplesPerBlock, double sampleRate)
{
    ModulatorSynthVoice::prepareToPlay (samplesPerBlock, sampleRate);

    if (sampleRate != -1.0)
        wrappedVoice.prepareToPlay (sampleRate, samplesPerBlock);
}

void ModulatorSamplerVoice::resetVoice()
{
    if (sampler != nullptr)
    {
        sampler->setLastStartedSamplerVoice (nullptr);

        // An idle voice (the toolkit stops every voice when the rate changes) has no note shown,
        // and an older voice of a retriggered key ends while the new one still shows it.
        if (const int note = getCurrentlyPlayingNote(); note >= 0)
        {
            const int shown = note + getTransposeAmount();
            bool keyStillPlays = false;

            for (int i = 0; i < sampler->getNumVoices() && ! keyStillPlays; ++i)
            {
                const auto* other = sampler->getVoiceForIndex (i);
                keyStillPlays = other != this && other->getCurrentlyPlayingNote() >= 0 && other->getCurrentlyPlayingNote() + other->getTransposeAmount() == shown;
            }

            if (! keyStillPlays)
                sampler->clearNoteDisplay (juce::jlimit (0, 127, shown));
        }

        sampler->setCurrentPlayingPosition (-1.0);
        sampler->postChange();
    }

    wrappedVoice.resetVoice();
    currentSound = nullptr;
    ModulatorSynthVoice::resetVoice();
}

void ModulatorSamplerVoice::setNonRealtime (bool isNonRealtime)
{
    wrappedVoice.getLoader().setRunSynchronously (isNonRealtime);
}

void ModulatorSamplerVoice::setLoaderBufferSize (int newBufferSize)
{
    wrappedVoice.getLoader().setBufferSize (newBufferSize);
}

float ModulatorSamplerVoice::getDiskUsage()
{
    return wrappedVoice.getLoader().getAndResetDiskUsage();
}

juce::int64 ModulatorSamplerVoice::getStreamingBufferSize() const
{
    return (juce::int64) const_cast<StreamingSamplerVoice&> (wrappedVoice).getLoader().getBufferSize() * bytesPerStreamingSample;
}

void ModulatorSamplerVoice::setStreamingBufferDataType (bool shouldBeFloat)
{
    wrappedVoice.getLoader().setStreamingBufferDataType (shouldBeFloat);
}

//==============================================================================
MultiMicModulatorSamplerVoice::MultiMicModulatorSamplerVoice (ModulatorSynth* ownerSynth, int numMics)
    : ModulatorSamplerVoice (ownerSynth),
      numMicPositions (juce::jmax (1, numMics))
{
    streamsOnePosition = false;
}

void MultiMicModulatorSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    const int playedNote = startCommon (midiNoteNumber, velocity, sound, pitchWheelPosition);
    auto* first = getFirstSound (currentSound);
    const int offset = first != nullptr ? calculateSampleStartOffset (sampleStartModValue, first->getSampleStartModulation()) : 0;
    const double ratio = calculatePitchRatio (playedNote, currentSound);

    if (currentSound != nullptr)
    {
        const int numPositions = juce::jmin (wrappedVoices.size(), currentSound->getNumMultiMicSamples());

        for (int i = 0; i < numPositions; ++i)
        {
            auto* s = currentSound->getReferenceToSound (i);

            if (! canStream (s))
                continue;

            auto* v = wrappedVoices.getUnchecked (i);
            v->setSampleStartOffset (offset);
            v->setUptimeDelta (ratio);
            v->startNote (playedNote, velocity, s, -1);

            if (v->isPlaying())
            {
                uptime = v->getVoiceUptime();
                uptimeDelta = v->getUptimeDelta();
            }
        }
    }

    active = true;
}

void MultiMicModulatorSamplerVoice::calculateBlock (int startSample, int numSamples)
{
    const DebugLogger::ScopedPerformanceCheck performanceCheck (Location::MultiMicSampleRendering, sampler);

    voiceBuffer.clear (startSample, numSamples);

    if (currentSound == nullptr || sampler == nullptr)
    {
        resetVoice();
        return;
    }

    // The sound's pitch factor applies to this block only.
    const double ratio = juce::jmin (maximumPitchRatio, uptimeDelta * (double) (float) currentSound->getPitchFactor());
    auto* pitchValues = const_cast<float*> (ownerSynth->getVoicePitchValues());
    const double blockAdvance = applyConstantPitchFactor (pitchValues, startSample, numSamples, ratio);

    auto* temp = &sampler->getTemporaryVoiceBuffer();
    bool anyStopped = false, anyRendered = false;
    const int numPositions = juce::jmin (wrappedVoices.size(), voiceBuffer.getNumChannels() / 2);

    for (int i = 0; i < numPositions; ++i)
    {
        auto* v = wrappedVoices.getUnchecked (i);

        if (v->getLoader().getLoadedSound() == nullptr)
            continue;

        // A two-channel view onto this position's channels (no allocation: the toolkit keeps up to
        // 32 channel pointers inside the buffer object).
        juce::AudioSampleBuffer view (voiceBuffer.getArrayOfWritePointers() + 2 * i, 2, voiceBuffer.getNumSamples());

        v->setTemporaryVoiceBuffer (temp);
        v->setPitchData (pitchValues);
        v->setBlockAdvance (blockAdvance);
        v->setUptimeDelta (ratio);
        v->renderNextBlock (view, startSample, numSamples);

        checkRenderedSamples (2 * i, startSample, numSamples, (int) Location::MultiMicSampleRendering);

        uptime = v->getVoiceUptime();
        anyRendered = true;

        if (! v->isPlaying())
            anyStopped = true;
    }

    // No position could start (or every one has ended): the voice ends like a single one would.
    if (! anyRendered)
        anyStopped = true;

    ownerSynth->getEffectChain()->renderVoiceEffects (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    float c = 1.0f;
    const float* fadeValues = calculateFadeValuesAndConstantGain (startSample, numSamples, c);
    const float* gainValues = ownerSynth->getVoiceGainValues();
    const float leftGain = c * currentSound->getBalanceGain (true);
    const float rightGain = c * currentSound->getBalanceGain (false);
    const int numSoundPositions = juce::jmin (numPositions, currentSound->getNumMultiMicSamples());

    for (int i = 0; i < numSoundPositions; ++i)
        if (currentSound->getReferenceToSound (i) != nullptr)
            applyGains (2 * i, startSample, numSamples, gainValues, fadeValues, leftGain, rightGain);

    // A position that stopped ends the whole voice once this block is complete.
    if (anyStopped)
        resetVoice();
    else
        updateDisplayPosition();
}

void MultiMicModulatorSamplerVoice::prefetchStateOf (const ModulatorSynthVoice& later) const noexcept
{
    ModulatorSamplerVoice::prefetchStateOf (later);
    prefetchLine (&static_cast<const MultiMicModulatorSamplerVoice&> (later).wrappedVoices);
}

void MultiMicModulatorSamplerVoice::prefetchSamples() const noexcept
{
    for (auto* v : wrappedVoices)
        v->prefetchState();

    for (auto* v : wrappedVoices)
        v->prefetchNextBlock();
}

void MultiMicModulatorSamplerVoice::updateDisplayPosition() noexcept
{
    if (sampler->getLastStartedSamplerVoice() != this || wrappedVoices.isEmpty())
        return;

    auto* s = wrappedVoices.getUnchecked (0)->getLoader().getLoadedSound();

    if (s == nullptr || s->getSampleLength() <= 0)
        return;

    double q = uptime;
    const int loopLength = s->getLoopEnd() - s->getLoopStart();

    if (s->loops() && loopLength > 0 && q + (double) s->getSampleStart() > (double) s->getLoopEnd())
        q = (double) (s->getLoopStart() - s->getSampleStart() + (int) q % loopLength);

    sampler->setCurrentPlayingPosition (q / (double) s->getSampleLength());
}

void MultiMicModulatorSamplerVoice::prepareToPlay (int samplesPerBlock, double sampleRate)
{
    // The single streaming voice of the base is not used here: it is not prepared.
    ModulatorSynthVoice::prepareToPlay (samplesPerBlock, sampleRate);
    voiceBuffer.setSize (2 * numMicPositions, samplesPerBlock, false, true, false);

    if (sampleRate != -1.0)
        for (auto* v : wrappedVoices)
            v->prepareToPlay (sampleRate, samplesPerBlock);
}

void MultiMicModulatorSamplerVoice::resetVoice()
{
    for (auto* v : wrappedVoices)
        v->resetVoice();

    ModulatorSamplerVoice::resetVoice();
}

void MultiMicModulatorSamplerVoice::setNonRealtime (bool isNonRealtime)
{
    for (auto* v : wrappedVoices)
        v->getLoader().setRunSynchronously (isNonRealtime);
}

void MultiMicModulatorSamplerVoice::setLoaderBufferSize (int newBufferSize)
{
    for (auto* v : wrappedVoices)
        v->getLoader().setBufferSize (newBufferSize);
}

float MultiMicModulatorSamplerVoice::getDiskUsage()
{
    float sum = 0.0f;

    for (auto* v : wrappedVoices)
        sum += v->getLoader().getAndResetDiskUsage();

    return sum;
}

juce::int64 MultiMicModulatorSamplerVoice::getStreamingBufferSize() const
{
    juce::int64 sum = 0;

    for (auto* v : wrappedVoices)
        sum += (juce::int64) v->getLoader().getBufferSize() * bytesPerStreamingSample;

    return sum;
}

void MultiMicModulatorSamplerVoice::setStreamingBufferDataType (bool shouldBeFloat)
{
    for (auto* v : wrappedVoices)
        v->getLoader().setStreamingBufferDataType (shouldBeFloat);
}

} // namespace tovel
