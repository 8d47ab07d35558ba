/*
 * Turns one entry of a sample map into a playable sound: a list of streaming sounds, one per mic
 * position, plus cached ranges, gains and crossfade widths for the sampler. Construction loads or
 * reuses the streaming sounds first, then feeds the entry's properties through updateInternalData.
 * That method splits them in two: values cached in this object change at once, while those that
 * belong to the streaming sounds go to applyStreamingProperty, on the sample loading thread once
 * construction is over. The ValueTree stays the source for property queries, and the first
 * streaming sound supplies the sample positions that limits are computed from.
 */
#include "ModulatorSamplerSound.h"
#include "core/synths/VoiceMaths.h"

#include "ModulatorSampler.h"
#include "ModulatorSamplerSoundPool.h"
#include "SampleMap.h"
#include "core/controller/MainController.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/threading/KillStateHandler.h"
#include "resources/FileHandlerBase.h"
#include "resources/PoolHelpers.h"
#include "tools/IdentifierTables.h"
#include "tools/SaturatingCasts.h"

#include <regex>

namespace tovel
{

namespace
{
namespace ids = SamplePropertyIds;

// These properties change the streaming sounds themselves, so updateInternalData may defer them;
// the others only touch values cached in ModulatorSamplerSound.
bool isStreamingProperty (const juce::Identifier& id)
{
    return id == ids::SampleStart || id == ids::SampleEnd || id == ids::SampleStartMod || id == ids::LoopStart || id == ids::LoopEnd || id == ids::LoopXFade || id == ids::LoopEnabled || id == ids::SampleState;
}

juce::String enabledText (bool on)
{
    return on ? "Enabled" : "Disabled";
}

// A monolith sample names its source relative to the sample folder, whatever machine wrote the
// map: an absolute path keeps only its last part (two for another platform's path).
juce::String makeMonolithReferenceText (const juce::String& text)
{
    if (! isAbsolutePathReference (text))
        return text;

    // On macOS "/Kits/Snare/hit.wav" becomes "{PROJECT_FOLDER}hit.wav"; the folders in between are
    // dropped.
    if (juce::File::isAbsolutePath (text))
        return "{PROJECT_FOLDER}" + juce::File (text).getFileName();

    // Reached by a path that is absolute only on another platform, which juce::File can't split
    // here. With uniform slashes, "D:\Kits\Snare\hit.wav" read on macOS ends as
    // "{PROJECT_FOLDER}Snare/hit.wav".
    const auto forward = text.replaceCharacter ('\\', '/');
    auto parts = juce::StringArray::fromTokens (forward, "/", "");

    if (parts.size() > 2)
        return "{PROJECT_FOLDER}" + parts[parts.size() - 2] + "/" + parts[parts.size() - 1];

    return "{PROJECT_FOLDER}" + forward;
}
} // namespace

//==============================================================================
ModulatorSamplerSound::ModulatorSamplerSound (SampleMap* map, const juce::ValueTree& sampleTree, MulcMonolithInfo* monolith)
    : ControlledObject (map->getSampler()->getMainController()),
      sampleMap (map),
      data (sampleTree)
{
    // Must be known before the properties are applied, because RRGroup is capped to it.
    maxRRGroup = juce::jmax (1, SaturatingCasts::toInt (map->getSampler()->getAttribute (ModulatorSampler::RRGroupAmount)));
    // Set before loading, since loadSampleFromValueTree derives the monolith channel from it.
    multiMic = data.getNumChildren() > 0;

    if (multiMic)
    {
        for (int i = 0; i < data.getNumChildren(); ++i)
            loadSampleFromValueTree (data.getChild (i), monolith);
    }
    else
    {
        loadSampleFromValueTree (data, monolith);
    }

    firstSound = soundArray.getFirst().get();

    // Properties written while applying (the measured peak) are applied when they are written.
    juce::Array<juce::Identifier> names;

    for (int i = 0; i < data.getNumProperties(); ++i)
        names.add (data.getPropertyName (i));

    // While this is off, streaming properties are applied directly on this thread, so the sound
    // has its sample range and loop when the constructor returns.
    enableAsyncPropertyChange = false;

    for (const auto& id : names)
        updateInternalData (id, data.getProperty (id));

    enableAsyncPropertyChange = true;
}

// Wraps existing streaming sounds without a map. getSampler then returns null, so the destructor
// leaves the pool alone and deferred property changes are dropped.
ModulatorSamplerSound::ModulatorSamplerSound (const juce::ReferenceCountedArray<StreamingSamplerSound>& samples)
    : ControlledObject (nullptr),
      soundArray (samples)
{
    firstSound = soundArray.getFirst().get();
    multiMic = soundArray.size() > 1;
}

ModulatorSamplerSound::~ModulatorSamplerSound()
{
    firstSound = nullptr;

    // The map or its sampler may already be gone, in which case there is no pool to tell.
    if (auto* pool = getSampler() != nullptr ? getSampler()->getSoundPool() : nullptr)
    {
        pool->markDirty();
        // Has to come before soundArray is cleared, as the array tells the pool which sounds are
        // being given up.
        pool->releaseSounds (soundArray);
    }

    soundArray.clear();
    // Makes outstanding weak pointers return null, so a property change still queued for this
    // sound does nothing.
    masterReference.clear();
}

// The map is held weakly: null means it has been deleted or was never set, and callers have to
// check.
ModulatorSampler* ModulatorSamplerSound::getSampler() const
{
    auto* map = sampleMap.get();
    return map != nullptr ? map->getSampler() : nullptr;
}

//==============================================================================
void ModulatorSamplerSound::loadSampleFromValueTree (const juce::ValueTree& sampleTree, MulcMonolithInfo* monolith)
{
    auto text = sampleTree.getProperty (ids::FileName).toString();

    if (monolith != nullptr)
        text = makeMonolithReferenceText (text);

    PoolHelpers::Reference ref (getMainController(), text, FileHandlerBase::Samples);
    auto* sampler = getSampler();
    auto* pool = sampler != nullptr ? sampler->getSoundPool() : nullptr;

    if (pool != nullptr && pool->isAllowingDuplicateSamples())
    {
        // The pool finds sounds by the hash of their reference, so two entries naming the same
        // file can share one streaming sound and its preload.
        if (auto existing = pool->findSound (ref.getHashCode()))
        {
            // Only a sound of the same kind can be shared. One that streams from a single file
            // can't stand in for a monolith sample, or the reverse; its pool entry is removed and
            // replaced by the sound created below.
            if (existing->getFileAccess().isMonolith() == (monolith != nullptr))
            {
                soundArray.add (existing);
                data.setProperty ("Duplicate", true, nullptr);
                return;
            }

            pool->removeEntry (ref.getHashCode());
        }
    }

    data.setProperty ("Duplicate", false, nullptr);
    StreamingSamplerSound::Ptr sound;

    if (monolith == nullptr)
    {
        const auto& file = ref.getResolvedFile();

        if (file != juce::File() && juce::File::isAbsolutePath (file.getFullPathName()))
        {
            sound = new StreamingSamplerSound (file, pool);
        }
        else
        {
            // The sound is still created, with an empty file, so the mic keeps its place in
            // soundArray. The original text is stored with it so the reference isn't lost.
            sound = new StreamingSamplerSound (juce::File(), pool);
            sound->setUnresolvedReference (text);
        }
    }
    else
    {
        // By default the child's position picks the channel, so the third mic reads channel 2. A
        // MonolithSplitIndex on the tree overrides this.
        int channelIndex = multiMic ? sampleTree.getParent().indexOf (sampleTree) : 0;

        if (sampleTree.hasProperty ("MonolithSplitIndex"))
            channelIndex = SaturatingCasts::toInt (sampleTree.getProperty ("MonolithSplitIndex"));
        else if (data.hasProperty ("MonolithSplitIndex") && ! multiMic)
            channelIndex = SaturatingCasts::toInt (data.getProperty ("MonolithSplitIndex"));

        sound = new StreamingSamplerSound (monolith, channelIndex, getSampleIndex());
    }

    soundArray.add (sound);

    if (pool != nullptr)
        pool->addSound (ref, sound.get());
}

// The index is the tree's current position in its parent, so it shifts when entries before it are
// added or removed. A tree without a parent gives -1.
int ModulatorSamplerSound::getSampleIndex() const
{
    const auto parent = data.getParent();
    return parent.isValid() ? parent.indexOf (data) : -1;
}

// The first mic stands for the whole sound in property queries; null when there are no streaming
// sounds.
StreamingSamplerSound::Ptr ModulatorSamplerSound::getFirstStreamingSound() const
{
    return firstSound.get();
}

//==============================================================================
bool ModulatorSamplerSound::appliesToNote (int midiNoteNumber)
{
    // Bits outside the range read as false, so a note number beyond the map is simply rejected.
    // allFilesExist is the result of the last checkFileReference, not a fresh look at the disk.
    return ! purged && allFilesExist && keyRange[midiNoteNumber];
}

bool ModulatorSamplerSound::appliesToVelocity (int midiVelocity)
{
    return velocityRange[midiVelocity];
}

// One missing mic makes the whole sound missing, and so does having no streaming sounds.
bool ModulatorSamplerSound::isMissing() const noexcept
{
    if (soundArray.isEmpty())
        return true;

    for (auto* s : soundArray)
        if (s == nullptr || s->isMissing())
            return true;

    return false;
}

void ModulatorSamplerSound::checkFileReference()
{
    allFilesExist = true;

    for (auto* s : soundArray)
    {
        if (s == nullptr)
            continue;

        // Only sounds already flagged missing are looked up on disk, which lets a restored file
        // come back. Monolith samples keep their flag, having no separate file to look for.
        if (s->isMissing() && ! s->getFileAccess().isMonolith())
            s->setMissing (! s->getFile().existsAsFile());

        if (s->isMissing())
            allFilesExist = false;
    }
}

void ModulatorSamplerSound::setPurged (bool shouldBePurged)
{
    purged = shouldBePurged;

    for (auto* s : soundArray)
        if (s != nullptr)
            s->setPurged (shouldBePurged);
}

//==============================================================================
void ModulatorSamplerSound::setRangeTop (juce::BigInteger& range, int v)
{
    v = juce::jlimit (0, 127, v);
    const int lowest = range.findNextSetBit (0);
    // Keeps the existing lower end, unless the new top lies below it: 60 to 64 with top 50 becomes
    // just 50. An empty range becomes the single value v, so the result always has at least one
    // bit set.
    const int low = lowest < 0 ? v : juce::jmin (lowest, v);
    range.clear();
    range.setRange (low, v - low + 1, true);
}

// Mirror of setRangeTop. Starting from an empty range, HiKey 64 and LoKey 60 give 60 to 64 in
// either order, so the order of properties in the tree doesn't matter for a valid pair.
void ModulatorSamplerSound::setRangeBottom (juce::BigInteger& range, int v)
{
    v = juce::jlimit (0, 127, v);
    const int high = juce::jmax (0, range.getHighestBit(), v);
    range.clear();
    range.setRange (v, high - v + 1, true);
}

void ModulatorSamplerSound::updateInternalData (const juce::Identifier& id, const juce::var& newValue)
{
    const int v = SaturatingCasts::toInt (newValue);

    if (isStreamingProperty (id))
    {
        if (! enableAsyncPropertyChange)
        {
            applyStreamingProperty (id, v);
            return;
        }

        auto* sampler = getSampler();

        if (sampler == nullptr)
            return;

        // The sound may be deleted before the job runs, so the job holds a weak pointer and its
        // own copies of the identifier and value.
        WeakPtr weakThis (this);
        const juce::Identifier idCopy (id);

        getMainController()->getKillStateHandler().deferToThread (
            sampler,
            [weakThis, idCopy, v] (Processor*) {
                if (auto* sound = weakThis.get())
                    sound->applyStreamingProperty (idCopy, v);

                return SafeFunctionCall::OK;
            },
            MainController::KillStateHandler::TargetThread::SampleLoadingThread);

        return;
    }

    // Nothing from here on is deferred. RRGroup is limited from above only: with four groups,
    // group 9 becomes 4. Volume, pan, pitch and peak read newValue as a double, because v has lost
    // the fraction.
    if (id == ids::Root)
        rootNote = v;
    else if (id == ids::HiKey)
        setRangeTop (keyRange, v);
    else if (id == ids::LoKey)
        setRangeBottom (keyRange, v);
    else if (id == ids::HiVel)
        setRangeTop (velocityRange, v);
    else if (id == ids::LoVel)
        setRangeBottom (velocityRange, v);
    else if (id == ids::RRGroup)
        rrGroup = juce::jmin (v, maxRRGroup);
    else if (id == ids::Volume)
        gain.store (VoiceMaths::decibelsToGainFloor100 ((float) (double) newValue));
    else if (id == ids::Pan)
    {
        const double amount = (double) newValue;

        // The centre is set to exactly 1, free of the rounding that the trigonometric path could
        // leave.
        if (amount == 0.0)
        {
            leftBalanceGain = rightBalanceGain = 1.0f;
        }
        else
        {
            // Equal-power balance, scaled by the square root of 2 so that the centre is unity. Pan
            // 100 gives pi/2, so left is about 0 and right about 1.414; pan -50 gives about 1.307
            // left and 0.541 right.
            const double angle = (juce::jlimit (-1.0, 1.0, amount / 100.0) + 1.0) * juce::MathConstants<double>::pi / 4.0;
            leftBalanceGain = (float) (std::sqrt (2.0) * std::cos (angle));
            rightBalanceGain = (float) (std::sqrt (2.0) * std::sin (angle));
        }
    }
    else if (id == ids::Pitch)
    {
        pitchFactor = VoiceMaths::centsToPitchFactor ((float) (double) newValue);
        std::atomic_thread_fence (std::memory_order_seq_cst);
    }
    else if (id == ids::LowerVelocityXFade)
        lowerVelocityXFade = v;
    else if (id == ids::UpperVelocityXFade)
        upperVelocityXFade = v;
    else if (id == ids::NormalizedPeak)
    {
        // NormalizedPeak holds the gain to apply, not the peak level. If it arrives before
        // Normalized it is skipped here and read from the tree when Normalized is applied, so both
        // orders give the same gain.
        if (isNormalized)
            normalizedGain = (float) (double) newValue;
    }
    else if (id == ids::Normalized)
    {
        isNormalized = v != 0;

        if (! isNormalized)
        {
            normalizedGain = 1.0f;
        }
        else if (data.hasProperty (ids::NormalizedPeak))
        {
            normalizedGain = (float) (double) data.getProperty (ids::NormalizedPeak);
        }
        else
        {
            // Reads the audio data on the calling thread, which can take a while for long samples.
            const float peak = measurePeak();
            // A peak of 0.25 gives a gain of 4. Peaks above 1 are not turned down, very quiet
            // samples stop at 1024, and a peak of 0 gives gain 0 instead of a division by zero.
            normalizedGain = peak == 0.0f ? 0.0f : juce::jlimit (1.0f, 1024.0f, 1.0f / peak);
            // Stored so that the next load finds the gain in the tree and needn't read the audio
            // again.
            data.setProperty (ids::NormalizedPeak, (double) normalizedGain, nullptr);
        }
    }
}

// Sends one value to each mic, skipping sounds that already have it so that setters don't run for
// nothing.
void ModulatorSamplerSound::applyStreamingProperty (const juce::Identifier& id, int v)
{
    // Purging concerns the sound as a whole and is handled before the loop. Only state 1 purges;
    // other values, including the 2 that getPropertyRange permits, lift the purge.
    if (id == ids::SampleState)
    {
        if ((v == 1) != purged)
            setPurged (v == 1);

        return;
    }

    for (auto* s : soundArray)
    {
        if (s == nullptr)
            continue;

        // The try block sits inside the loop, so an error in one mic doesn't keep the value from
        // the next.
        try
        {
            if (id == ids::SampleStart)
            {
                // With the loop on, a start that doesn't lie before the loop start is ignored, not
                // clamped. The sample end is guarded the same way against the loop end.
                if (v != s->getSampleStart() && (! s->isLoopEnabled() || v < s->getLoopStart()))
                    s->setSampleStart (v);
            }
            else if (id == ids::SampleEnd)
            {
                if (v != s->getSampleEnd() && (! s->isLoopEnabled() || v > s->getLoopEnd()))
                    s->setSampleEnd (v);
            }
            else if (id == ids::SampleStartMod)
            {
                if (v != s->getSampleStartModulation())
                    s->setSampleStartModulation (v);
            }
            else if (id == ids::LoopEnabled)
            {
                if ((v == 1) != s->isLoopEnabled())
                    s->setLoopEnabled (v == 1);
            }
            else if (id == ids::LoopStart)
            {
                if (v != s->getLoopStart())
                    s->setLoopStart (v);
            }
            else if (id == ids::LoopEnd)
            {
                if (v != s->getLoopEnd())
                    s->setLoopEnd (v);
            }
            else if (id == ids::LoopXFade)
            {
                if (v != s->getLoopCrossfade())
                    s->setLoopCrossfade (v);
            }
        }
        catch (StreamingSamplerSound::LoadingError& e)
        {
            // A preload that cannot be allocated leaves that sound empty; the others go on.
            getMainController()->getDebugLogger().logMessage ("Error at loading sample " + e.fileName + ": " + e.errorDescription);
        }
    }
}

// Finds the highest absolute level over the mics, so they share one normalisation gain and keep
// their balance. Only the sample range and the first two channels count.
float ModulatorSamplerSound::measurePeak()
{
    float peak = 0.0f;

    for (auto* s : soundArray)
    {
        if (s == nullptr)
            continue;

        auto& access = s->getFileAccess();
        access.openFileHandles();

        if (auto reader = access.createReader())
        {
            const juce::int64 start = s->getSampleStart();
            // The range may run past the end of the file. A start beyond the end gives a negative
            // length, which the check below skips.
            const juce::int64 length = std::min ((juce::int64) s->getSampleLength(), reader->lengthInSamples - start);
            juce::Range<float> levels[2];
            const int numChannels = juce::jmin (2, (int) reader->numChannels);

            if (length > 0 && numChannels > 0)
            {
                reader->readMaxLevels (start, length, levels, numChannels);

                // Both ends matter, since the negative side can be louder: levels from -0.9 to 0.4
                // give a peak of 0.9.
                for (int c = 0; c < numChannels; ++c)
                    peak = juce::jmax (peak, std::abs (levels[c].getStart()), std::abs (levels[c].getEnd()));
            }
        }

        // Runs whether or not a reader was created, to match openFileHandles; the reader has left
        // its scope by now.
        access.closeFileHandles (true);
    }

    return peak;
}

//==============================================================================
void ModulatorSamplerSound::setReversed (bool shouldBeReversed)
{
    if (reversed == shouldBeReversed)
        return;

    reversed = shouldBeReversed;

    for (auto* s : soundArray)
    {
        // A pooled sound can belong to several sampler sounds, so another one may already have
        // turned it round.
        if (s == nullptr || s->isReversed() == shouldBeReversed)
            continue;

        if (shouldBeReversed)
        {
            // The preload is set up first because reversePreload works in place on what the buffer
            // holds. The flag goes on only after the data has been turned.
            s->setPreloadSize (-1, false);
            reversePreload (*s);
            s->setReversed (true);
        }
        else
        {
            // Opposite order to the branch above. Reversing a second time wouldn't restore the
            // data, because reversePreload also fades it, so the preload is set up again.
            s->setReversed (false);
            s->setPreloadSize (s->getPreloadSize(), true);
        }
    }
}

void ModulatorSamplerSound::reversePreload (StreamingSamplerSound& sound)
{
    // The lock is held throughout, as the buffer is half turned while this runs.
    const juce::ScopedLock sl (sound.getLock());
    auto& buffer = sound.getPreloadBuffer();
    const int n = buffer.getNumSamples();

    if (n <= 0)
        return;

    if (buffer.isFloatingPoint())
    {
        auto& floats = buffer.getFloatBuffer();

        // A buffer marked as cleared is silent in both directions, and asking for a write pointer
        // would drop that mark.
        if (! floats.hasBeenCleared())
            for (int c = 0; c < floats.getNumChannels(); ++c)
                std::reverse (floats.getWritePointer (c), floats.getWritePointer (c) + n);

        // The reversed end is the recorded beginning, often a hard attack, so it is faded to avoid
        // an abrupt stop. A preload shorter than reverseFadeLength is faded over its whole length.
        const int fade = juce::jmin (n, reverseFadeLength);
        floats.applyGainRamp (n - fade, fade, 1.0f, 0.0f);
        return;
    }

    // The normalisation ranges describe the data in recorded order: bake them in first.
    buffer.flushNormalisationInfo();
    const int c = juce::jmin (n - 1, reverseFadeLength);

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto& channel = buffer.getChannelBuffer (ch);

        // A channel without n samples can't be reversed over that length and is left as it is.
        if (channel.size() < n)
            continue;

        auto* d = channel.getWritePointer();
        std::reverse (d, d + n);

        // With c at 1 the step below would divide by zero.
        if (c < 2)
            continue;

        // Dividing by c - 1 makes the final sample exactly zero: c = 5 gives the gains 1, 0.75,
        // 0.5, 0.25 and 0.
        const float delta = 1.0f / (float) (c - 1);

        for (int k = 0; k < c; ++k)
        {
            const float g = 1.0f - (float) k * delta;
            d[n - c + k] = (int16_t) ((float) d[n - c + k] * g);
        }
    }
}

//==============================================================================
juce::var ModulatorSamplerSound::getSampleProperty (const juce::Identifier& id) const
{
    // The ID is computed from the tree position, so a stored value of that name is never returned.
    if (id == ids::ID)
        return getSampleIndex();

    if (data.hasProperty (id))
        return data.getProperty (id);

    // Defaults for properties the tree lacks start here. With 0 as the upper limit, an entry
    // without HiKey would cover note 0 alone.
    if (id == ids::HiVel || id == ids::HiKey)
        return 127;

    if (id == ids::Normalized || id == ids::LoopEnabled || id == ids::SampleState)
        return false;

    if (id == ids::SampleEnd || id == ids::LoopEnd)
    {
        auto first = getFirstStreamingSound();
        return first != nullptr ? first->getSampleEnd() : 0;
    }

    return 0;
}

juce::String ModulatorSamplerSound::getNoteName (int noteNumber)
{
    if (! juce::isPositiveAndBelow (noteNumber, 128))
        return {};

    // Middle C counts as octave 3, so note 60 is "C3".
    return juce::MidiMessage::getMidiNoteName (noteNumber, true, true, 3);
}

// Gives the limits a property may take at present, both ends included. Many depend on other
// properties, so they have to be asked for again after a change; upper ends are raised to the
// lower end where the two could cross.
juce::Range<int> ModulatorSamplerSound::getPropertyRange (const juce::Identifier& id) const
{
    auto first = getFirstStreamingSound();

    if (first == nullptr)
        return {};

    auto prop = [this] (const juce::Identifier& p) { return SaturatingCasts::toInt (getSampleProperty (p)); };
    const int loKey = prop (ids::LoKey), hiKey = prop (ids::HiKey), loVel = prop (ids::LoVel), hiVel = prop (ids::HiVel);
    const int widths = upperVelocityXFade + lowerVelocityXFade;
    auto r = [] (int low, int high) { return juce::Range<int> (low, high); };

    if (id == ids::ID)
        return r (0, 2147483647);
    if (id == ids::FileName)
        return r (0, 0);
    if (id == ids::Root)
        return r (0, 127);
    if (id == ids::HiKey)
        return r (loKey, juce::jmax (127, loKey));
    if (id == ids::LoKey)
        return r (0, juce::jmax (0, hiKey));
    // The velocity range must stay wide enough for both fades. With LoVel 20 and widths 10 and 5,
    // HiVel starts at 35.
    if (id == ids::HiVel)
        return r (loVel + widths, juce::jmax (127, loVel + widths));
    if (id == ids::LoVel)
        return r (0, juce::jmax (0, hiVel - widths));
    if (id == ids::RRGroup)
        return r (1, juce::jmax (1, maxRRGroup));
    if (id == ids::Volume)
        return r (-100, 18);
    if (id == ids::Pan)
        return r (-100, 100);
    if (id == ids::Normalized)
        return r (0, 1);
    if (id == ids::Pitch)
        return r (-100, 100);

    if (id == ids::SampleStart)
    {
        // Leaves room for the start modulation and, when looping, for the crossfade before the
        // loop. End 50000 with modulation 2000 allows 48000; a loop start of 10000 with crossfade
        // 500 lowers that to 9500.
        int v = first->getSampleEnd() - first->getSampleStartModulation();

        if (first->isLoopEnabled())
            v = juce::jmin (v, first->getLoopStart() - first->getLoopCrossfade());

        return r (0, juce::jmax (0, v));
    }

    if (id == ids::SampleEnd)
    {
        int low = first->getSampleStartModulation() + first->getSampleStart();

        if (first->isLoopEnabled())
            low = juce::jmax (low, first->getLoopEnd());

        // The file length is 64-bit and is capped before the cast so that it can't overflow an
        // int.
        const int sourceLength = (int) std::min ((juce::int64) first->getFileAccess().getLengthInFile(), (juce::int64) 2147483647);
        return r (low, juce::jmax (sourceLength, low));
    }

    if (id == ids::SampleStartMod)
        return r (0, juce::jmax (0, first->getSampleLength()));
    if (id == ids::LoopEnabled)
        return r (0, 1);

    if (id == ids::LoopStart)
    {
        // The loop crossfade needs that many samples between the sample start and the loop start.
        const int low = first->getSampleStart() + first->getLoopCrossfade();
        return r (low, juce::jmax (first->getLoopEnd() - first->getLoopCrossfade(), low));
    }

    if (id == ids::LoopEnd)
    {
        const int low = first->getLoopStart() + first->getLoopCrossfade();
        return r (low, juce::jmax (low, first->getSampleEnd()));
    }

    // The fade can be no longer than the loop, nor than the audio before it. Sample start 400 and
    // a loop from 1000 to 5000 allow min (4000, 600) = 600.
    if (id == ids::LoopXFade)
        return r (0, juce::jmax (0, juce::jmin (first->getLoopEnd() - first->getLoopStart(), first->getLoopStart() - first->getSampleStart())));

    // The two fades share the velocity range: 20 to 100 with a lower fade of 30 leaves at most 50
    // for the upper one.
    if (id == ids::UpperVelocityXFade)
        return r (0, juce::jmax (0, hiVel - loVel - lowerVelocityXFade));
    if (id == ids::LowerVelocityXFade)
        return r (0, juce::jmax (0, hiVel - upperVelocityXFade - loVel));
    if (id == ids::SampleState)
        return r (0, 2);

    return r (0, 0);
}

juce::String ModulatorSamplerSound::getPropertyAsString (const juce::Identifier& id) const
{
    auto first = getFirstStreamingSound();

    if (first == nullptr)
        return {};

    const auto value = getSampleProperty (id);

    if (id == ids::FileName)
        return first->getFileName (true);

    if (id == ids::Root || id == ids::HiKey || id == ids::LoKey)
        return getNoteName ((int) value);

    if (id == ids::Volume)
        return juce::String ((double) value, 1) + " dB";

    if (id == ids::Pan)
    {
        // The fraction is cut off, so a pan of 0.6 reads "C" although the balance gains are
        // slightly shifted.
        const int pan = (int) value;

        if (pan == 0)
            return "C";

        return juce::String (std::abs (pan)) + (pan < 0 ? " L" : " R");
    }

    if (id == ids::Normalized)
        return enabledText ((bool) value);

    if (id == ids::Pitch)
        return value.toString() + " ct";

    // Asks the streaming sound rather than the tree, so the text shows the state in effect even
    // while a change is waiting for the loading thread.
    if (id == ids::LoopEnabled)
        return enabledText (first->isLoopEnabled());

    if (id == ids::SampleState)
    {
        if (first->isMissing())
            return purged ? "Purged+Missing" : "Missing";

        return purged ? "Purged" : "Normal";
    }

    return value.toString();
}

//==============================================================================
void ModulatorSamplerSound::selectSoundsBasedOnRegex (const juce::String& pattern, ModulatorSampler* sampler, SelectedItemSet& selection)
{
    // The prefix picks the mode: "sub:" removes matches from the selection, "add:" extends it, and
    // a plain pattern replaces it.
    auto expression = pattern;
    bool subtract = false;

    if (expression.startsWith ("sub:"))
    {
        subtract = true;
        expression = expression.substring (4);
    }
    else if (expression.startsWith ("add:"))
    {
        expression = expression.substring (4);
    }
    else
    {
        // Happens before the pattern is compiled, so an invalid plain pattern leaves nothing
        // selected, while an invalid one with a prefix leaves the selection as it was.
        selection.deselectAll();
    }

    std::regex re;

    try
    {
        re = std::regex (expression.toStdString(), std::regex_constants::ECMAScript);
    }
    catch (const std::regex_error&)
    {
        return;
    }

    ModulatorSampler::SoundIterator iter (sampler);

    while (auto sound = iter.getNextSound())
    {
        const auto name = sound->getPropertyAsString (ids::FileName).toStdString();

        // A match anywhere in the name is enough, and case matters: "snare" finds "01_snare_hard"
        // but not "Snare"; use ^ and $ to match the whole name.
        if (! std::regex_search (name, re))
            continue;

        if (subtract)
            selection.deselect (sound.get());
        else
            selection.addToSelection (sound.get());
    }
}

} // namespace tovel
