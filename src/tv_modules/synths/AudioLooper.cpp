/*
 * Plays a loaded audio file as a loop, one read position per voice, with optional tempo sync,
 * pitch tracking, random start and reversed reading. The synth keeps the settings in atomics and
 * caches a sync factor, which it recomputes when tempo, range, file, sample rate or sync mode
 * change. A voice copies that factor and works out its step per sample in startNote, then
 * calculateBlock reads the file under a try-lock, followed by the effects and the gain. When a
 * file is loaded with pitch tracking on, its pitch is detected and becomes the root note.
 */
#include "AudioLooper.h"

#include "core/controller/MainController.h"
#include "core/effects/EffectProcessorChain.h"
#include "core/synths/VoiceMaths.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>
#include <vector>

namespace tovel
{

namespace
{
// Both lists follow the order of the attributes from SyncMode on. The constructor, the
// documentation and getDefaultValue pick entries by position, so a new attribute needs its entry
// at the same place in each.
const juce::Identifier looperParameterIds[] = { "SyncMode", "LoopEnabled", "PitchTracking", "RootNote", "SampleStartMod", "Reversed" };
const float looperDefaults[] = { 0.0f, 1.0f, 0.0f, 64.0f, 0.0f, 0.0f };

/** The pitch detection's assumed rate. */
constexpr double detectionRate = 44100.0;
constexpr int maxDetectionLevels = 6;
constexpr double maxDetectedFrequency = 3000.0;

/** The pitch of a loop shows in its first seconds; longer files are not read further, which
    keeps the temporary arrays of the detection small. */
constexpr int maxDetectionSamples = 1 << 20;

int truncateInRange (float v, int lo, int hi) noexcept
{
    // The cast drops the fraction after the limit, so a root note of 64.9 becomes 64.
    return (int) EffectAttributes::limit (v, (float) lo, (float) hi, 0.0f);
}

/** Where the voice reads for a position k (before the range start), per the loop and direction. */
struct ReadLayout
{
    // The values count samples from the start of the range, not of the file; lastIndex is the
    // range length minus 1.
    int64_t loopStart, loopLength, lastIndex;
    bool reversed;

    int64_t indexFor (int64_t k) const noexcept
    {
        int64_t i;

        // Reversed, position 0 reads the last sample and each wrap goes back to that end;
        // loopStart plays no part. With lastIndex 99 and loopLength 40, k = 40 reads 59 and k = 41
        // reads 98. Forward with loopStart 20 and the same length, k = 59 reads 59 and k = 60
        // reads 20.
        if (reversed)
            i = lastIndex - (k > loopLength ? k % loopLength : k);
        else
            i = k >= loopStart ? loopStart + (k - loopStart) % loopLength : k;

        // The limit is needed, for example, when a reversed loop spans the whole range: with 100
        // samples, k = 100 would give index -1.
        return juce::jlimit ((int64_t) 0, lastIndex, i);
    }

    /** The position from which reading repeats with the loop length. */
    int64_t periodStart() const noexcept { return reversed ? loopLength : loopStart; }
};

/** Extremum positions at one level of the wavelet pitch tracking. */
void findExtrema (const std::vector<double>& x, int n, double threshold, int delta, std::vector<int>& maxima, std::vector<int>& minima)
{
    maxima.clear();
    minima.clear();
    // The start values lie so far back that the first extremum passes the distance test.
    int lastMax = -1000000, lastMin = -1000000;
    bool findMax = false, findMin = false;
    // Reads two samples, so n must be at least 2; detectPitch ensures this with its loop
    // condition.
    double slope = x[1] - x[0];

    for (int i = 1; i < n; ++i)
    {
        const double previous = x[(size_t) i - 1], current = x[(size_t) i];

        // A zero crossing arms the search for one peak on that side. Once a peak is taken, further
        // ripples on the same half wave are ignored until the signal crosses zero again.
        if (previous <= 0.0 && current > 0.0)
            findMax = true;

        if (previous >= 0.0 && current < 0.0)
            findMin = true;

        const double previousSlope = slope;
        slope = current - previous;

        // The slope turns one sample after the peak, hence i - 1: for 0.2, 0.9, 0.5 at positions
        // 4, 5, 6 the turn shows at i = 6 and 5 is stored. A peak below the threshold leaves
        // findMax set, so a higher one on the same half wave can still count.
        if (previousSlope > 0.0 && slope <= 0.0 && findMax && previous >= threshold && i - 1 - lastMax > delta)
        {
            maxima.push_back (i - 1);
            lastMax = i - 1;
            findMax = false;
        }

        if (previousSlope < 0.0 && slope >= 0.0 && findMin && previous <= -threshold && i - 1 - lastMin > delta)
        {
            minima.push_back (i - 1);
            lastMin = i - 1;
            findMin = false;
        }
    }
}
} // namespace

//==============================================================================
AudioLooper::Documentation::Documentation()
{
    title = "Audio Loop Player";

    const char* titles[] = { "Sync Mode", "Loop Enabled", "Pitch Tracking", "Root Note", "Sample Start modulation", "Reversed" };
    const char* texts[] = { "Syncs the looper to the host tempo", "Enables looped playback", "Repitches the sample based on the note and the root note.", "Sets the root note when pitch tracking is enabled", "Modulates the sample start", "Reverses the sample" };

    for (int i = 0; i < 6; ++i)
        attributes.add ({ SyncMode + i, looperParameterIds[i], titles[i], texts[i], {} });
}

//==============================================================================
AudioLooper::AudioLooper (MainController* mc, const juce::String& id, int numVoices) : ModulatorSynth (mc, id, numVoices), AudioSampleProcessor (this)
{
    for (const auto& pid : looperParameterIds)
        addParameterName (pid);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new AudioLooperVoice (this));

    addSound (new AudioLooperSound());
    finaliseModulationChains();

    // A loop player loops unless told otherwise (a loaded file's own loop data may switch it).
    setLoopEnabled (true);

    // The controller may be null; the sync factor is then worked out with 120 BPM.
    if (mc != nullptr)
        mc->addTempoListener (this);
}

AudioLooper::~AudioLooper()
{
    stopListening();

    // Undoes the registration made in the constructor, so that no tempo change reaches a destroyed
    // synth.
    if (auto* mc = getMainController())
        mc->removeTempoListener (this);
}

const juce::Identifier AudioLooper::getTypeId() const
{
    static const juce::Identifier typeId ("AudioLooper");
    return typeId;
}

float AudioLooper::getAttribute (int index) const
{
    switch (index)
    {
        case SyncMode: return (float) syncMode.load();
        case LoopEnabled: return isLoopEnabled() ? 1.0f : 0.0f;
        case PitchTracking: return pitchTracking.load() ? 1.0f : 0.0f;
        case RootNote: return (float) rootNote.load();
        case SampleStartMod: return (float) sampleStartMod.load();
        case Reversed: return reversed.load() ? 1.0f : 0.0f;
        default: break;
    }

    // Lower indices belong to the base synth, and unknown ones above them read -1.
    return index < numModulatorSynthParameters ? ModulatorSynth::getAttribute (index) : -1.0f;
}

void AudioLooper::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case SyncMode:
            // A mode without a case in getBeatsForSyncMode is stored as it is and counts as one
            // beat. The cached factor has to be refreshed here because voices read only that, not
            // the mode.
            syncMode = truncateInRange (newValue, -1000, 1000);
            refreshSyncFactor();
            break;
        case LoopEnabled: setLoopEnabled (newValue > 0.5f); break;
        case PitchTracking: pitchTracking = newValue > 0.5f; break;
        case RootNote: rootNote = truncateInRange (newValue, minRootNote, maxRootNote); break;
        case SampleStartMod: sampleStartMod = juce::jmax (0, truncateInRange (newValue, 0, maxSampleStartMod)); break;
        case Reversed: reversed = newValue > 0.5f; break;
        default:
            if (index < numModulatorSynthParameters)
                ModulatorSynth::setInternalAttribute (index, newValue);
            break;
    }
}

float AudioLooper::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    return index < numAudioLooperParameters ? looperDefaults[index - SyncMode] : -1.0f;
}

juce::Range<float> AudioLooper::getAttributeRange (int index) const
{
    switch (index)
    {
        case SyncMode: return { 0.0f, 6.0f };
        case LoopEnabled:
        case PitchTracking:
        case Reversed: return { 0.0f, 1.0f };
        case RootNote: return { 0.0f, 127.0f };
        case SampleStartMod: return { 0.0f, 441000.0f };
        default: return ModulatorSynth::getAttributeRange (index);
    }
}

juce::ValueTree AudioLooper::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    for (int i = SyncMode; i < numAudioLooperParameters; ++i)
        v.setProperty (getParameterId (i), (double) getAttribute (i), nullptr);

    exportAudioFileData (v);
    return v;
}

void AudioLooper::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    // The file data goes before the attributes because a file can bring its own loop flag and,
    // with pitch tracking on, a detected root note. The saved values are set after it.
    restoreAudioFileData (v);

    // The order the state names them in: SyncMode, PitchTracking, LoopEnabled, ...
    for (int i : { SyncMode, PitchTracking, LoopEnabled, RootNote, SampleStartMod, Reversed })
        restoreAttribute (v, getParameterId (i), i, 0.0);
}

ProcessorDocumentation* AudioLooper::createDocumentation() const
{
    return new Documentation();
}

void AudioLooper::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);
    // The factor depends on the sample rate, so it is recomputed once the base class has been
    // prepared with the new one.
    refreshSyncFactor();
}

void AudioLooper::tempoChanged (double)
{
    refreshSyncFactor();
}

int AudioLooper::getBeatsForSyncMode (int mode) noexcept
{
    // Mode 1 gives 0 beats, which refreshSyncFactor takes as no sync and leaves the factor at 1.
    // Mode 0, mode 2 and unlisted ones count as one beat.
    switch (mode)
    {
        case 1: return 0;
        case 3: return 2;
        case 4: return 4;
        case 5: return 8;
        case 6: return 16;
        default: return 1;
    }
}

void AudioLooper::refreshSyncFactor() noexcept
{
    const auto* mc = getMainController();
    const double bpm = mc != nullptr ? mc->getCurrentBpm() : 120.0;
    const double sampleRate = getSampleRate();
    const int length = getRangeLength();
    const int beats = getBeatsForSyncMode (syncMode.load());
    float factor = 1.0f;

    // With a range of 88200 samples at 120 BPM and 44100 Hz, a quarter has 22050 samples: 4 beats
    // give a factor of 1, 2 beats give 2, which doubles the reading speed. If a value is missing
    // or out of bounds, the factor stays 1.
    if (length > 0 && sampleRate > 0.0 && bpm > 0.0 && bpm < 1000.0 && beats > 0)
    {
        const auto samplesPerQuarter = (int64_t) (60.0 / bpm * sampleRate);

        if (samplesPerQuarter > 0)
            factor = (float) ((double) length / ((double) beats * (double) samplesPerQuarter));
    }

    syncFactor.store (factor, std::memory_order_relaxed);
}

void AudioLooper::rangeUpdated()
{
    refreshSyncFactor();
}

void AudioLooper::newFileLoaded()
{
    // The loading thread wrote the rate; voices starting on the audio thread read this copy.
    fileSampleRate.store (juce::jmax (0.0, getSampleRateOfLoadedFile()), std::memory_order_relaxed);
    refreshSyncFactor();

    // Detection runs only if tracking is already on when the file arrives; setting the attribute
    // later stores the flag and leaves the root note alone.
    if (pitchTracking.load())
        detectRootNote();
}

void AudioLooper::detectRootNote()
{
    std::vector<float> mono;
    double fileRate = 0.0;

    {
        const juce::ScopedLock sl (fileLock);
        const auto& b = getBuffer();
        fileRate = getSampleRateOfLoadedFile();

        if (b.getNumChannels() == 0 || b.getNumSamples() < 2)
            return;

        // The detection reads at most its window from the start: only that much is copied, and
        // the lock the voices try for is held no longer than that takes.
        const int n = juce::jmin (b.getNumSamples(), maxDetectionSamples);
        mono.assign (b.getReadPointer (0), b.getReadPointer (0) + n);

        if (b.getNumChannels() > 1)
        {
            const float* right = b.getReadPointer (1);

            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] = 0.5f * (mono[i] + right[i]);
        }
    }

    // The detection works on the copy after the lock is released, so voices can read the file
    // meanwhile. Only the first two channels go into the mix.
    const auto frequency = detectPitch (mono.data(), (int) mono.size());

    // Without a pitch or a file rate the root note stays as it was. Otherwise the result is scaled
    // by the real rate: a period of 100 samples is detected as 441 Hz, which in a 48000 Hz file
    // means 480 Hz.
    if (! frequency.has_value() || fileRate <= 0.0)
        return;

    // The detection counted periods as if the file ran at 44,100 Hz.
    if (const auto note = noteForFrequency (*frequency * fileRate / detectionRate))
        setAttribute (RootNote, (float) *note, juce::sendNotification);
}

// Estimates the pitch from the distances between peaks. Each level finds the most common distance,
// then halves the rate and tries again; when two levels in a row agree on the period, the finer
// one gives the frequency. Returns nothing for silence, too few peaks or levels that never agree.
std::optional<double> AudioLooper::detectPitch (const float* signal, int numSamples)
{
    if (signal == nullptr || numSamples < 2)
        return std::nullopt;

    int n = 1;

    // Takes the largest power of two that fits, so that the halving per level comes out even:
    // 100000 samples give a window of 65536.
    while (n * 2 <= juce::jmin (numSamples, maxDetectionSamples))
        n *= 2;

    std::vector<double> x ((size_t) n);
    double mean = 0.0, maximum = -1.0e300, minimum = 1.0e300;

    for (int i = 0; i < n; ++i)
    {
        // Samples that are not finite count as 0; one of them would otherwise spoil the mean and
        // with it the whole detection.
        const double v = std::isfinite (signal[i]) ? (double) signal[i] : 0.0;
        x[(size_t) i] = v;
        mean += v;
        maximum = juce::jmax (maximum, v);
        minimum = juce::jmin (minimum, v);
    }

    mean /= (double) n;
    // Only peaks reaching three quarters of the larger swing around the mean count. A signal from
    // -0.4 to 0.8 with mean 0 gives 0.6, so its minima are left out.
    const double threshold = 0.75 * juce::jmax (maximum - mean, mean - minimum);

    // A constant or silent signal has no swing and ends here.
    if (! (threshold > 0.0))
        return std::nullopt;

    // Without the mean removed, a signal with an offset might not cross zero, and findExtrema
    // needs the crossings.
    for (auto& v : x)
        v -= mean;

    std::vector<int> maxima, minima, histogram;
    double previousDistance = -1.0;

    for (int level = 0; level < maxDetectionLevels && n >= 2; ++level)
    {
        // The smallest peak distance that is still accepted shrinks with the rate: 14 samples at
        // level 0, 7 at level 1, 3 at level 2. It also serves as the tolerance when distances are
        // compared.
        const int delta = (int) (detectionRate / (std::pow (2.0, level) * maxDetectedFrequency));
        findExtrema (x, n, threshold, delta, maxima, minima);

        if (maxima.empty() && minima.empty())
            return std::nullopt;

        histogram.assign ((size_t) n, 0);

        for (const auto* list : { &maxima, &minima })
        {
            const auto& e = *list;

            // Each peak is paired with the next one and the one after that, so a period still
            // shows when an extra peak lies in between. Positions are below n, so each distance
            // fits the histogram.
            for (size_t i = 0; i < e.size(); ++i)
                for (size_t j = 1; j <= 2 && i + j < e.size(); ++j)
                    ++histogram[(size_t) (e[i + j] - e[i])];
        }

        int bestDistance = -1, bestCount = -1;

        for (int d = 1; d < n; ++d)
        {
            int count = 0;

            for (int k = juce::jmax (0, d - delta); k <= juce::jmin (n - 1, d + delta); ++k)
                count += histogram[(size_t) k];

            // The first of several equal counts wins, unless a later distance is exactly twice the
            // best one. For peaks 100 apart and a delta of 14, the best distance is 86, the first
            // whose window reaches 100.
            if (count == bestCount && d == 2 * bestDistance)
                bestDistance = d;
            else if (count > bestCount)
                bestCount = count, bestDistance = d;
        }

        double weighted = 0.0, total = 0.0;

        // The weighted mean over the window brings out the real distance: in the example above the
        // window runs from 72 to 100 and holds only the entries at 100, so the result is 100.
        for (int k = juce::jmax (0, bestDistance - delta); k <= juce::jmin (n - 1, bestDistance + delta); ++k)
        {
            weighted += (double) k * histogram[(size_t) k];
            total += histogram[(size_t) k];
        }

        // With at most one maximum and one minimum there are no pairs and the histogram is empty;
        // this return also prevents a division by zero.
        if (total <= 0.0)
            return std::nullopt;

        const double distance = weighted / total;

        // At half the rate the same period has half the samples. If level 0 gave 100 and level 1
        // gives 50, the two agree and the result is 44100 / 100 = 441 Hz. Level 0 has nothing to
        // compare with, as previousDistance is still negative.
        if (previousDistance > 0.0 && std::abs (2.0 * distance - previousDistance) <= 2.0 * delta)
            return detectionRate / (std::pow (2.0, level - 1) * previousDistance);

        previousDistance = distance;

        // Down one level: half the rate, the mean of each pair.
        n /= 2;

        // Halving in place works because the pair is read at 2i and 2i + 1, never behind the
        // position being written.
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = 0.5 * (x[(size_t) (2 * i)] + x[(size_t) (2 * i + 1)]);
    }

    return std::nullopt;
}

std::optional<int> AudioLooper::noteForFrequency (double frequency) noexcept
{
    if (! std::isfinite (frequency) || frequency < 0.0)
        return std::nullopt;

    auto f = [] (int note) { return VoiceMaths::noteToFrequency ((double) note); };

    if (frequency <= f (1) / 2.0)
        return 0;

    for (int k = 1; k <= 125; ++k)
    {
        // A note takes the frequencies up to halfway, in Hz, to its neighbours. A value exactly on
        // a border goes to the lower note, which the loop reaches first.
        const double low = f (k) - (f (k) - f (k - 1)) / 2.0;
        const double high = juce::jmax (low, f (k) + (f (k + 1) - f (k)) / 2.0);

        if (frequency >= low && frequency <= high)
            return k;
    }

    return std::nullopt;
}

//==============================================================================
AudioLooperVoice::AudioLooperVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

void AudioLooperVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);
    auto* looper = static_cast<AudioLooper*> (getOwnerSynth());
    const double voiceRate = getSampleRate();

    // Copied once per note, so a tempo change reaches only voices started after it.
    syncFactor = looper->getSyncFactor();

    const float r = random.nextFloat();
    // The uptime is the read position in samples from the range start. The random part is in
    // milliseconds: a setting of 20 at 44100 Hz with r = 0.5 starts 441 samples in.
    setUptime ((double) getCurrentEvent().getStartOffset() + (double) r * (double) looper->getSampleStartMod() / 1000.0 * voiceRate);

    const double fileRate = looper->getFileSampleRate();
    // The step makes up for different rates: a 44100 Hz file in a 48000 Hz voice moves 0.91875
    // samples at a time. If a rate is unknown, the step is 0 and the position stands still.
    double delta = fileRate > 0.0 && voiceRate > 0.0 ? fileRate / voiceRate : 0.0;

    // Twelve semitones above the root note double the step, twelve below halve it.
    if (looper->isPitchTrackingEnabled())
        delta *= std::pow (2.0, (double) (midiNoteNumber + getTransposeAmount() - looper->getRootNote()) / 12.0);

    setUptimeDelta (delta);
    setBaseUptimeDelta (delta);

    if (looper->getLastStartedVoice() == this)
        looper->setDisplayPosition (0.0f);
}

void AudioLooperVoice::resetVoice()
{
    auto* looper = static_cast<AudioLooper*> (getOwnerSynth());

    // Only the voice started last moves the display, so an older voice that ends does not disturb
    // it.
    if (looper->getLastStartedVoice() == this)
        looper->setDisplayPosition (-1.0f);

    ModulatorSynthVoice::resetVoice();
}

void AudioLooperVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = getOwnerSynth();
    auto* looper = static_cast<AudioLooper*> (owner);
    auto& voiceBuffer = getVoiceBuffer();

    const juce::ScopedTryLock sl (looper->getFileLock());

    if (! sl.isLocked())
    {
        // A file is being loaded: stay silent for this block and read on afterwards.
        voiceBuffer.clear (startSample, numSamples);
        return;
    }

    // The range and the raw read pointers taken below rely on the file lock, which sl holds until
    // the method returns.
    const auto& buffer = looper->getBuffer();
    const auto range = looper->getRange();
    const int64_t length = range.getLength();
    const bool loop = looper->isLoopEnabled();
    double position = getUptime();

    // Ends the voice if there is nothing to read, if the range reaches beyond the buffer, or if a
    // random start landed behind the end of a file that does not loop.
    if (buffer.getNumChannels() == 0 || length <= 0 || range.getEnd() > buffer.getNumSamples() || (! loop && position > (double) length) || ! std::isfinite (position))
    {
        voiceBuffer.clear (startSample, numSamples);
        resetVoice();
        return;
    }

    const auto loopRange = looper->getLoopRange();
    const int64_t start = range.getStart();
    // The loop is cut to the range and counted from its start: range 1000..5000 with loop
    // 2000..3000 gives loopStart 1000 and loopLength 1000.
    const int64_t loopStart = juce::jmax ((int64_t) 0, (int64_t) juce::jmax (loopRange.getStart(), range.getStart()) - start);
    int64_t loopLength = loop ? (int64_t) juce::jmin (loopRange.getEnd(), range.getEnd()) - juce::jmax (loopRange.getStart(), range.getStart()) : length;

    // An empty loop, or one outside the range, falls back to the length of the range; indexFor
    // would otherwise divide by zero.
    if (loopLength <= 0)
        loopLength = length;

    const ReadLayout layout { loopStart, loopLength, length - 1, looper->isReversed() };

    const float* inL = buffer.getReadPointer (0, (int) start);
    const float* inR = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0, (int) start);
    auto* outL = voiceBuffer.getWritePointer (0);
    auto* outR = voiceBuffer.getWritePointer (1);

    const float* pitchValues = owner->getVoicePitchValues();
    const double delta = (double) syncFactor * getUptimeDelta();
    bool ended = false;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const auto k = (int64_t) position;

        // Interpolation needs the sample after k, so a voice without loop stops as soon as that
        // one lies outside the range, and the rest of the block is cleared.
        if (! loop && k + 1 >= length)
        {
            juce::FloatVectorOperations::clear (outL + i, startSample + numSamples - i);
            juce::FloatVectorOperations::clear (outR + i, startSample + numSamples - i);
            ended = true;
            break;
        }

        // Both neighbours go through the layout, so at the loop's end the second one is already
        // the sample after the wrap. Position 10.25 mixes 0.75 of sample 10 with 0.25 of sample
        // 11.
        const auto i0 = layout.indexFor (k), i1 = layout.indexFor (k + 1);
        const float f = (float) (position - (double) k);
        outL[i] = (1.0f - f) * inL[i0] + f * inL[i1];
        outR[i] = (1.0f - f) * inR[i0] + f * inR[i1];

        position += pitchValues != nullptr ? delta * (double) pitchValues[i] : delta;
    }

    // Keep the position inside one loop so long notes keep their precision.
    if (loop && position >= (double) (layout.periodStart() + loopLength))
        position = (double) layout.periodStart() + std::fmod (position - (double) layout.periodStart(), (double) loopLength);

    setUptime (position);

    // The voice effects run before the gain, so they receive the signal without the gain
    // modulation.
    owner->getEffectChain()->renderVoiceEffects (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    if (const float* gainValues = owner->getVoiceGainValues())
    {
        juce::FloatVectorOperations::multiply (outL + startSample, gainValues + startSample, numSamples);
        juce::FloatVectorOperations::multiply (outR + startSample, gainValues + startSample, numSamples);
    }
    else
    {
        const float gain = owner->getConstantGainModValue();
        juce::FloatVectorOperations::multiply (outL + startSample, gain, numSamples);
        juce::FloatVectorOperations::multiply (outR + startSample, gain, numSamples);
    }

    if (owner->getLastStartedVoice() == this && ! ended)
    {
        // The display runs from the range start to the loop end when looping, else over the whole
        // range. The limits keep the end inside the range, and an empty span sends nothing.
        const int end = loop ? juce::jmax (range.getStart(), juce::jmin (range.getEnd(), loopRange.getEnd())) : range.getEnd();
        const int span = end - range.getStart();

        if (span > 0)
            looper->setDisplayPosition ((float) layout.indexFor ((int64_t) position) / (float) span);
    }

    // The reset waits until here so that the samples read before the end still get their effects
    // and gain.
    if (ended)
        resetVoice();
}

} // namespace tovel
