#include "ConvolutionEffect.h"

#include "core/controller/MainController.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/diagnostics/InputReport.h"
#include "core/synths/VoiceMaths.h"
#include "core/threading/ThreadPriorities.h"
#include "tv_modules/dsp/FilterSubTypes.h"
#include "tv_modules/dsp/MultiChannelFilter.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>

namespace tovel
{

namespace
{
constexpr int loadingThreadPriority = 5;
constexpr int loadingPollMs = 100;
constexpr int threadStopTimeoutMs = 1000;
constexpr int fadeTimeMs = 30;
constexpr float noHighCut = 20000.0f;

/** The resampler and the filters check for a restart after this many samples. */
constexpr int calculationChunk = 16384;

/** The impulse filters render in chunks of this size, each with its own cutoff. */
constexpr int filterChunk = 64;

/** Keeps attribute values inside what an int or a rate holds. */
constexpr float maxAttributeValue = 1.0e9f;

/** The part of a file of `total` samples the impulse uses: the range inside the file; an empty
    range runs from its start to the file's end. */
juce::Range<int> impulseRangeOf (juce::Range<int> range, int total) noexcept
{
    const int start = juce::jlimit (0, total, range.getStart());
    const int end = range.getStart() == range.getEnd() ? total : juce::jlimit (start, total, range.getEnd());
    return { start, end };
}
} // namespace

//==============================================================================
void ConvolutionGainSmoother::prepare (double sampleRate)
{
    smoother.setSampleRate (sampleRate);
    smoother.setSmoothingTime (smoothingTimeMs);
}

void ConvolutionGainSmoother::apply (float* left, float* right, int numSamples) noexcept
{
    const float target = getTargetGain();

    if (! fastMode)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            currentGain = smoother.smooth (target);
            left[i] *= currentGain;
            right[i] *= currentGain;
        }

        return;
    }

    float g = currentGain;

    for (int i = 0; i < numSamples; ++i)
    {
        g = 0.99f * g + 0.00999999f * target;
        left[i] *= g;
        right[i] *= g;
    }

    // Settled ramps would otherwise creep through denormals towards a target of 0.
    currentGain = std::abs (g - target) < 1.0e-7f ? target : g;
}

//==============================================================================
ConvolutionEffect::ConvolutionEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id),
      AudioSampleProcessor (this)
{
    for (const auto* name : { "DryGain", "WetGain", "Latency", "ImpulseLength", "ProcessInput", "UseBackgroundThread", "Predelay", "HiCut", "Damping", "FFTType" })
        addParameterName (name);

    completeModulationChainSetup();
    changeFftType (0);
}

ConvolutionEffect::~ConvolutionEffect()
{
    stopListening();

    // The loading thread works on the convolvers: it ends first. A calculation under way sees the
    // exit request at its next check.
    loadingThread.signalThreadShouldExit();
    loadingThread.notify();
    loadingThread.stopThread (threadStopTimeoutMs);

    const juce::ScopedLock sl (effectLock);

    for (auto& c : convolvers)
        c.reset();
}

//==============================================================================
float ConvolutionEffect::getAttribute (int index) const
{
    switch (index)
    {
        case DryGain: return VoiceMaths::gainToDecibelsFloor100 (dryGain.load());
        case WetGain: return VoiceMaths::gainToDecibelsFloor100 (wetGain.load());
        case Latency: return (float) latency.load();
        case ImpulseLength: return 1.0f;
        case ProcessInput: return processInput.load() ? 1.0f : 0.0f;
        case UseBackgroundThread: return useBackgroundThread.load() ? 1.0f : 0.0f;
        case Predelay: return predelayMs.load();
        case HiCut: return hiCut.load();
        case Damping: return VoiceMaths::gainToDecibelsFloor100 (damping.load());
        case FFTType: return (float) fftType;
        default: return 1.0f;
    }
}

float ConvolutionEffect::getDefaultValue (int index) const
{
    switch (index)
    {
        case DryGain: return -100.0f;
        case WetGain: return 0.0f;
        case Latency: return 0.0f;
        case ProcessInput: return 1.0f;
        case UseBackgroundThread: return 0.0f;
        case Predelay: return 0.0f;
        case HiCut: return noHighCut;
        case Damping: return 0.0f;
        case FFTType: return 0.0f;
        default: return 1.0f;
    }
}

juce::Range<float> ConvolutionEffect::getAttributeRange (int index) const
{
    switch (index)
    {
        case DryGain:
        case WetGain:
        case Damping: return { -100.0f, 0.0f };
        case Latency: return { 0.0f, 4096.0f };
        case ImpulseLength:
        case ProcessInput:
        case UseBackgroundThread: return { 0.0f, 1.0f };
        case Predelay: return { 0.0f, 500.0f };
        case HiCut: return { 20.0f, 20000.0f };
        case FFTType: return { 0.0f, 3.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void ConvolutionEffect::setInternalAttribute (int index, float newValue)
{
    // A value that is not a number names no level, time or frequency.
    if (newValue != newValue)
        return;

    const float v = juce::jlimit (-maxAttributeValue, maxAttributeValue, newValue);

    switch (index)
    {
        case DryGain:
            dryGain.store (VoiceMaths::decibelsToGainFloor100 (v));
            drySmoother.setTargetGain (dryGain.load());
            break;
        case WetGain:
            wetGain.store (VoiceMaths::decibelsToGainFloor100 (v));
            wetSmoother.setTargetGain (wetGain.load());
            break;
        case Latency:
            latency.store ((int) v);
            scheduleImpulseReload();
            break;
        case ImpulseLength: scheduleImpulseReload(); break;
        case ProcessInput:
            processInput.store (v >= 0.5f);
            switchProcessing (v >= 0.5f);
            break;
        case UseBackgroundThread:
        {
            useBackgroundThread.store (v > 0.5f);
            const juce::ScopedLock sl (effectLock);

            for (auto& c : convolvers)
                if (c != nullptr)
                    c->switchBackgroundThread (v > 0.5f);

            break;
        }
        case Predelay:
            predelayMs.store (v);

            // The lines limit the delay to 0 .. 4095 samples.
            for (auto& line : predelayLines)
                line.setDelayTimeSeconds ((double) v / 1000.0);

            break;
        case HiCut:
            hiCut.store (v);
            scheduleImpulseReload();
            break;
        case Damping:
            damping.store (VoiceMaths::decibelsToGainFloor100 (v));
            scheduleImpulseReload();
            break;
        case FFTType: changeFftType ((int) v); break;
        default: break;
    }
}

void ConvolutionEffect::changeFftType (int newType)
{
    if (newType == fftType)
        return;

    bool hadConvolvers = false;

    {
        const juce::ScopedLock sl (effectLock);

        hadConvolvers = convolvers[0] != nullptr;
        const bool background = useBackgroundThread.load();
        fftType = newType;

        for (auto& c : convolvers)
        {
            c = std::make_unique<MultithreadedConvolver> (newType);
            c->reset();
            c->switchBackgroundThread (background);
            c->setRunTailsInline (nonRealtime.load());
        }
    }

    if (hadConvolvers)
        scheduleImpulseReload();
}

//==============================================================================
void ConvolutionEffect::scheduleImpulseReload()
{
    if (processingEnabled.load())
    {
        const juce::ScopedLock sl (effectLock);
        fadeRunning.store (true);
        fadeIn.store (false);
        processingEnabled.store (false);
        fadeCounter.store (0);
    }

    if (! loadingThread.isThreadRunning())
        loadingThread.startThread (toThreadPriority (loadingThreadPriority));

    if (loadingThread.reloadPending.load())
        loadingThread.restartRequested.store (true);
    else
        loadingThread.reloadPending.store (true);

    loadingThread.notify();
}

void ConvolutionEffect::switchProcessing (bool shouldProcess)
{
    const juce::ScopedLock sl (effectLock);

    if (processingEnabled.load() == shouldProcess)
        return;

    processingEnabled.store (shouldProcess);

    if (shouldProcess)
        inputFadeInPending.store (true);

    fadeRunning.store (true);
    fadeIn.store (shouldProcess);
    fadeCounter.store (0);
}

int ConvolutionEffect::getFadeLength() const noexcept
{
    const double r = lastSampleRate.load();
    const int rate = (int) (r > 0.0 ? r : 44100.0);
    return juce::jmax (1, rate * fadeTimeMs / 1000);
}

//==============================================================================
void ConvolutionEffect::LoadingThread::run()
{
    // The filters ring out into denormals on long impulses.
    const juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        if ((reloadPending.load() && ! effect.fadeRunning.load()) || restartRequested.load())
        {
            effect.isReloading.store (true);
            restartRequested.store (false);

            try
            {
                if (effect.rebuildImpulse())
                    reloadPending.store (false);
            }
            catch (const std::bad_alloc&)
            {
                // Out of memory while the convolvers took the impulse: they may hold part of
                // it, so the effect goes dry instead of the thread ending unnoticed.
                {
                    const juce::ScopedLock sl (effect.effectLock);

                    for (auto& c : effect.convolvers)
                        c->reset();
                }

                InputReport::report (effect.getMainController(), "Convolution " + effect.getId() + ": there is not enough memory for the impulse; the effect stays dry", false);
                reloadPending.store (false);
            }

            effect.isReloading.store (false);
        }

        wait (loadingPollMs);
    }
}

bool ConvolutionEffect::shouldAbortCalculation() const noexcept
{
    return loadingThread.restartRequested.load() || loadingThread.threadShouldExit();
}

bool ConvolutionEffect::extractImpulseRange (const juce::AudioSampleBuffer& source, juce::AudioSampleBuffer& out,
                                             const std::function<bool()>& shouldAbort, juce::Range<int> range, double ratio)
{
    if (source.getNumChannels() == 0 || source.getNumSamples() == 0)
        return true;

    const int total = source.getNumSamples();
    const auto used = impulseRangeOf (range, total);
    const int start = used.getStart();
    const int inputLength = used.getLength();

    if (shouldAbort())
        return false;

    const int outputLength = juce::roundToInt ((double) inputLength * ratio);
    out.setSize (2, juce::jmax (0, outputLength));

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* in = source.getReadPointer (juce::jmin (ch, source.getNumChannels() - 1), start);
        float* dest = out.getWritePointer (ch);

        if (shouldAbort())
            return false;

        if (ratio == 1.0)
        {
            juce::FloatVectorOperations::copy (dest, in, outputLength);
            continue;
        }

        // The interpolator may look a few samples past the range when the rounded length asks for
        // them: a zero-padded copy keeps it inside memory of ours.
        juce::HeapBlock<float> padded ((size_t) inputLength + 16, true);
        juce::FloatVectorOperations::copy (padded.get(), in, inputLength);

        juce::LagrangeInterpolator interpolator;
        interpolator.reset();
        const double speed = 1.0 / ratio;
        int used = 0;

        for (int produced = 0; produced < outputLength; produced += calculationChunk)
        {
            if (shouldAbort())
                return false;

            const int n = juce::jmin (calculationChunk, outputLength - produced);
            used += interpolator.process (speed, padded.get() + juce::jmin (used, inputLength), dest + produced, n);
        }
    }

    return true;
}

bool ConvolutionEffect::rebuildImpulse()
{
    {
        // An FFT type change swaps the convolvers under this lock.
        const juce::ScopedLock sl (effectLock);

        if (convolvers[0] == nullptr)
            return true;
    }

    const double engineRate = lastSampleRate.load();
    juce::AudioSampleBuffer source;
    juce::Range<int> range;
    double fileRate = -1.0;
    juce::String fileName;

    {
        // Only the range is copied: the file may be minutes long and the copy is made under the
        // lock the message thread loads files with.
        const juce::ScopedLock sl (audioFileLock);
        const auto& b = getBuffer();

        if (b.getNumChannels() > 0 && b.getNumSamples() > 0)
        {
            const int total = b.getNumSamples();
            const auto r = getRange();
            const auto used = impulseRangeOf (r, total);

            source.setSize (b.getNumChannels(), used.getLength(), false, false, true);

            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                source.copyFrom (ch, 0, b, ch, used.getStart(), used.getLength());

            range = { 0, used.getLength() };
            fileRate = getSampleRateOfLoadedFile();
            fileName = getFileReferenceString();
        }
    }

    if (shouldAbortCalculation())
        return false;

    // Without a file (or before the engine has a rate) there is nothing to convolve with: the
    // effect stays dry until a file and a rate arrive, each of which asks again.
    if (source.getNumSamples() == 0 || ! (engineRate > 0.0))
    {
        const juce::ScopedLock sl (effectLock);

        for (auto& c : convolvers)
            c->reset();

        numCalculations.fetch_add (1);
        return true;
    }

    const double ratio = fileRate > 0.0 ? engineRate / fileRate : 1.0;
    const std::function<bool()> abort = [this] { return shouldAbortCalculation(); };

    // The header's rate is outside input: a file that claims 1 Hz would ask for an impulse of
    // hundreds of millions of samples.
    const auto used = impulseRangeOf (range, source.getNumSamples());

    if (const auto refusal = checkImpulseSize (used.getLength(), fileRate > 0.0 ? fileRate : engineRate, engineRate); refusal.isNotEmpty())
        return keepPreviousImpulse (fileName, refusal);

    // A float file may hold samples that are not numbers: one of them would make every output
    // sample after it one too, for as long as the impulse is loaded.
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
    {
        const float* data = source.getReadPointer (ch);

        for (int i = used.getStart(); i < used.getEnd(); ++i)
        {
            if (! std::isfinite (data[i]))
                return keepPreviousImpulse (fileName, "it holds samples that are not numbers");

            if (i % calculationChunk == 0 && shouldAbortCalculation())
                return false;
        }
    }

    juce::AudioSampleBuffer impulse;

    try
    {
        if (! extractImpulseRange (source, impulse, abort, range, ratio) || shouldAbortCalculation())
            return false;
    }
    catch (const std::bad_alloc&)
    {
        return keepPreviousImpulse (fileName, "there is not enough memory for its " + juce::String (juce::roundToInt ((double) used.getLength() * ratio)) + " samples");
    }

    source.setSize (0, 0);
    const int n = impulse.getNumSamples();

    if (const float d = damping.load(); d != 1.0f && n > 0)
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = (float) std::exp ((double) i / (-0.25 * n)) * (1.0f - d) + d;
            impulse.applyGain (i, 1, g);

            if (i % calculationChunk == 0 && shouldAbortCalculation())
                return false;
        }
    }

    if (const float h = hiCut.load(); h != noHighCut && n > 0)
    {
        MultiChannelFilter<SimpleOnePoleSubType> filters[2];

        for (auto& f : filters)
        {
            f.setType (0);
            f.setFrequency (noHighCut);
            f.setSampleRate (engineRate);
            f.setNumChannels (2);
        }

        const double relative = (double) h / (double) noHighCut;

        // The cutoff falls from 20 kHz at the start towards the high cut: the later the
        // reflection, the darker.
        for (int offset = 0; offset < n; offset += filterChunk)
        {
            FilterRenderData data (impulse);
            data.startSample = offset;
            data.numSamples = juce::jmin (filterChunk, n - offset);
            data.frequencyModValue = std::exp ((double) offset / (-0.125 * n)) * (1.0 - relative) + relative;

            for (auto& f : filters)
                f.render (data);

            if (offset % calculationChunk == 0 && shouldAbortCalculation())
                return false;
        }
    }

    const int head = juce::nextPowerOfTwo (juce::jmax (1, preparedBlockSize.load()));
    const int tail = juce::jmin (juce::nextPowerOfTwo (juce::jmax (1, n - head)), maxTailBlockSize);

    {
        const juce::ScopedLock sl (effectLock);

        for (int ch = 0; ch < 2; ++ch)
        {
            convolvers[ch]->reset();
            convolvers[ch]->init (head, tail, impulse.getReadPointer (ch), n);
        }

        applyPendingConvolverChanges();
        switchProcessing (processInput.load());
    }

    numCalculations.fetch_add (1);
    return true;
}

juce::String ConvolutionEffect::checkImpulseSize (int rangeLength, double fileRate, double engineRate)
{
    if (! (fileRate > 0.0) || ! (engineRate > 0.0) || ! std::isfinite (fileRate))
        return "the file's sample rate " + juce::String (fileRate) + " Hz is not usable";

    const double ratio = engineRate / fileRate;

    if (! (ratio <= maxRateRatio && ratio >= 1.0 / maxRateRatio))
        return "the file's sample rate of " + juce::String (fileRate) + " Hz is too far from the engine's " + juce::String (engineRate) + " Hz";

    const double length = (double) rangeLength * ratio;

    if (length > (double) maxImpulseLength)
        return "at " + juce::String (engineRate) + " Hz its " + juce::String (rangeLength) + " samples would become " + juce::String (juce::roundToInt (length)) + " (at most " + juce::String (maxImpulseLength) + ")";

    return {};
}

bool ConvolutionEffect::keepPreviousImpulse (const juce::String& fileName, const juce::String& why)
{
    InputReport::report (getMainController(), "Convolution " + getId() + ": the impulse " + fileName + " is not loaded: " + why + ". The previous impulse stays.", false);

    // The reload faded the wet signal out; the old impulse (still in the convolvers) fades back.
    {
        const juce::ScopedLock sl (effectLock);
        applyPendingConvolverChanges();
        switchProcessing (processInput.load() && convolvers[0] != nullptr && convolvers[0]->getImpulseLength() > 0);
    }

    return true;
}

void ConvolutionEffect::applyPendingConvolverChanges() noexcept
{
    if (resetPending.exchange (false))
        for (auto& c : convolvers)
            if (c != nullptr)
                c->clear();

    if (offlineSwitchPending.exchange (false))
        for (auto& c : convolvers)
            if (c != nullptr)
                c->setRunTailsInline (nonRealtime.load());
}

//==============================================================================
void ConvolutionEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (! (sampleRate > 0.0) || samplesPerBlock <= 0)
        return;

    {
        const juce::ScopedLock sl (effectLock);

        preparedBlockSize.store (samplesPerBlock);

        if (wetBuffer.getNumSamples() < samplesPerBlock)
        {
            wetBuffer.setSize (2, samplesPerBlock);
            inputCopy.setSize (2, samplesPerBlock);
            wetBuffer.clear();
            inputCopy.clear();
        }

        if (sampleRate == lastSampleRate.load())
            return;

        lastSampleRate.store (sampleRate);
        wetSmoother.prepare (sampleRate);
        drySmoother.prepare (sampleRate);

        for (auto& line : predelayLines)
        {
            line.setSampleRate (sampleRate);

            // The time is kept in milliseconds: the samples follow the new rate.
            line.setDelayTimeSeconds ((double) predelayMs.load() / 1000.0);
        }
    }

    scheduleImpulseReload();
}

void ConvolutionEffect::renderDry (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    drySmoother.apply (buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample), numSamples);
}

void ConvolutionEffect::renderWet (float* left, float* right, int numSamples) noexcept
{
    float* wet[2] = { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    const float* in[2] = { left, right };

    if (inputFadeInPending.exchange (false))
    {
        // A convolver that starts from silence would click on the first sample of a loud input.
        for (int ch = 0; ch < 2; ++ch)
        {
            float* copy = inputCopy.getWritePointer (ch);

            for (int i = 0; i < numSamples; ++i)
                copy[i] = in[ch][i] * (float) i / (float) numSamples;

            in[ch] = copy;
        }
    }

    for (int ch = 0; ch < 2; ++ch)
        convolvers[ch]->process (in[ch], wet[ch], numSamples);

    drySmoother.apply (left, right, numSamples);

    // One wet path in fades and out of them: predelay, wet ramp, then the fade's gain on top.
    for (int ch = 0; ch < 2; ++ch)
        predelayLines[ch].processBlock (wet[ch], numSamples);

    wetSmoother.apply (wet[0], wet[1], numSamples);

    if (fadeRunning.load())
    {
        const int f = getFadeLength();
        const int counter = fadeCounter.load();
        const bool in = fadeIn.load();

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = juce::jlimit (0.0f, 1.0f, (float) (counter + i) / (float) f);
            const float w = wetLevel * (in ? x : 1.0f - x);
            left[i] += wet[0][i] * w;
            right[i] += wet[1][i] * w;
        }

        fadeCounter.store (counter + numSamples);

        if (counter + numSamples >= f)
        {
            fadeRunning.store (false);

            // Faded out: the ringing tail must not come back with the next fade in.
            if (! in)
                for (auto& c : convolvers)
                    c->clear();
        }
    }
    else
    {
        juce::FloatVectorOperations::addWithMultiply (left, wet[0], wetLevel, numSamples);
        juce::FloatVectorOperations::addWithMultiply (right, wet[1], wetLevel, numSamples);
    }
}

void ConvolutionEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    const DebugLogger::ScopedPerformanceCheck performanceCheck (DebugLogger::Location::ConvolutionRendering, this);

    const bool wetPathIdle = ! processingEnabled.load() && ! fadeRunning.load();
    const int capacity = wetBuffer.getNumSamples();

    // While the impulse is swapped (or before prepareToPlay) the lock is not waited for.
    const juce::ScopedTryLock sl (effectLock);

    if (sl.isLocked())
        applyPendingConvolverChanges();

    if (isReloading.load() || wetPathIdle || ! sl.isLocked() || capacity == 0 || convolvers[0] == nullptr)
    {
        renderDry (buffer, startSample, numSamples);
        return;
    }

    for (int offset = 0; offset < numSamples; offset += capacity)
    {
        const int n = juce::jmin (capacity, numSamples - offset);
        renderWet (buffer.getWritePointer (0, startSample + offset), buffer.getWritePointer (1, startSample + offset), n);
    }

    auto& logger = getMainController()->getDebugLogger();

    if (logger.isLogging())
        for (int ch = 0; ch < 2; ++ch)
            logger.checkSampleData (this, DebugLogger::Location::ConvolutionRendering, ch == 0, buffer.getReadPointer (ch, startSample), numSamples);
}

void ConvolutionEffect::resetEffect()
{
    // While another thread holds the lock the next block that gets it forgets the tails.
    resetPending.store (true);
    const juce::ScopedTryLock sl (effectLock);

    if (sl.isLocked())
        applyPendingConvolverChanges();

    for (auto& line : predelayLines)
        line.clear();
}

void ConvolutionEffect::nonRealtimeStateChanged (bool isNonRealtime)
{
    nonRealtime.store (isNonRealtime);

    // The convolver pointers change only under the effect lock; try-locking keeps the audio
    // thread from waiting, and a switch that finds the lock taken waits for the next block (or
    // the loading thread's swap) that gets it.
    offlineSwitchPending.store (true);
    const juce::ScopedTryLock sl (effectLock);

    if (sl.isLocked())
        applyPendingConvolverChanges();
}

//==============================================================================
int ConvolutionEffect::getImpulseLength() const
{
    const juce::ScopedLock sl (effectLock);
    return convolvers[0] != nullptr ? convolvers[0]->getImpulseLength() : 0;
}

int ConvolutionEffect::getTailBlockSize() const
{
    const juce::ScopedLock sl (effectLock);
    return convolvers[0] != nullptr ? convolvers[0]->getTailBlockSize() : 0;
}

const juce::Thread* ConvolutionEffect::getLastTailThread (int channel) const
{
    const juce::ScopedLock sl (effectLock);
    const auto& c = convolvers[juce::jlimit (0, 1, channel)];
    return c != nullptr ? c->getLastTailThread() : nullptr;
}

//==============================================================================
juce::ValueTree ConvolutionEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    exportAudioFileData (v);
    return v;
}

void ConvolutionEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    for (int i = 0; i < numParameters; ++i)
    {
        // "Predelay", "HiCut" and "FFTType" fall back to their defaults, the others to 0.
        const bool useDefault = i == Predelay || i == HiCut || i == FFTType;
        const double fallback = useDefault ? (double) getDefaultValue (i) : 0.0;
        restoreAttribute (v, getParameterId (i), i, fallback);
    }

    restoreAudioFileData (v);
}

} // namespace tovel
