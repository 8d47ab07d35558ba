#include "ModulatorSampler.h"

#include "ModulatorSamplerSound.h"
#include "ModulatorSamplerVoice.h"
#include "StreamingSamplerSound.h"
#include "core/modulation/TimeModulation.h"
#include "tools/IdentifierTables.h"

#include <algorithm>
#include <cmath>

namespace tovel
{

namespace
{
// Entries of the modulation chain collection: gain and pitch of every sound generator, then the
// sampler's "Sample Start" and "Group Fade" chains in the order the constructor adds them.
constexpr int sampleStartEntryIndex = 2;
constexpr int crossfadeEntryIndex = 3;

// Control values of one block closer together than this give one constant fade.
constexpr float constantFadeTolerance = 0.001f;

constexpr int numNotes = 128;

BufferedModulatorChain* getEntry (ModulatorSynth& s, int index) noexcept
{
    auto& chains = s.getModulationChains();
    return index < chains.size() && chains[index].getChain() != nullptr ? &chains[index] : nullptr;
}

/** A streaming sound a voice can start: it has a preload and is not purged. */
bool canStartVoice (const StreamingSamplerSound* s) noexcept
{
    return s != nullptr && ! s->isPurged() && s->getPreloadBuffer().getNumSamples() > 0;
}
} // namespace

//==============================================================================
void ModulatorSampler::handleEvent (TovelEvent& e)
{
    if (e.isNoteOnOrOff())
    {
        if (e.isNoteOn() && cycleGroups.load (std::memory_order_relaxed))
        {
            if (++currentRRGroup > rrGroupAmount)
                currentRRGroup = 1;
        }

        const int note = e.getNoteNumber() + e.getTransposeAmount();

        if (juce::isPositiveAndBelow (note, numNotes))
            noteVelocities[note] = e.isNoteOn() ? (uint8_t) e.getVelocity() : 0;

        postChange();

        // A one-shot sample plays to its end: the note-off reaches neither the chains nor the
        // voices.
        if (e.isNoteOff() && oneShot)
            return;
    }

    ModulatorSynth::handleEvent (e);
}

void ModulatorSampler::handleNoteOff (const TovelEvent& noteOff)
{
    if (oneShot)
        return;

    ModulatorSynth::handleNoteOff (noteOff);
}

bool ModulatorSampler::soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity)
{
    if (! ModulatorSynth::soundCanBePlayed (sound, midiChannel, midiNoteNumber, velocity))
        return false;

    // The sampler holds only sampler sounds; anything else never plays.
    auto* s = dynamic_cast<ModulatorSamplerSound*> (sound);

    if (s == nullptr)
        return false;

    if (! crossfadeGroups && s->getRRGroup() != currentRRGroup)
        return false;

    for (int i = 0; i < s->getNumMultiMicSamples(); ++i)
        if (canStartVoice (s->getReferenceToSound (i)))
            return true;

    return false;
}

void ModulatorSampler::preStartVoice (int voiceIndex, const TovelEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    auto* voice = dynamic_cast<ModulatorSamplerVoice*> (getVoiceForIndex (voiceIndex));

    if (voice == nullptr)
        return;

    auto* startChain = getEntry (*this, sampleStartEntryIndex);

    if (startChain != nullptr && startChain->getChain()->shouldBeProcessed())
        voice->setSampleStartModValue (startChain->getChain()->getVoiceStartValue (voiceIndex));
    else
        voice->setSampleStartModValue (-(float) e.getStartOffset());

    displaySampleStart = 0.0;
}

void ModulatorSampler::handleRepeatedNote (ModulatorSynthVoice* voice)
{
    if (voice == nullptr)
        return;

    switch (repeatMode)
    {
        case KillRetriggered:
            voice->killVoice();
            break;

        case ReleaseRetriggered:
            voice->stopNote (1.0f, true);
            break;

        case KillOlderDuplicates:
        {
            const int note = voice->getCurrentlyPlayingNote();
            const double startTime = voice->getStartTime();

            for (auto* other : getActiveVoices())
                if (other != voice && other->isActive() && other->getCurrentlyPlayingNote() == note && other->getStartTime() < startTime)
                    other->killVoice();

            break;
        }

        default:
            // KeepRetriggered, and any unknown mode: the voices overlap.
            break;
    }
}

//==============================================================================
float ModulatorSampler::getGroupFadeValue (int groupIndex, float x) const noexcept
{
    // Until the tables exist every group plays at full level.
    auto* table = crossfadeTables[groupIndex];

    if (table == nullptr)
        return 1.0f;

    const float position = juce::jlimit (0.0f, 1.0f, x) * (float) SampleLookupTable::tableSize;
    return table->getInterpolatedValue ((double) position);
}

const float* ModulatorSampler::calculateGroupFadeValues (int voiceIndex, int startSample, int numSamples, int groupIndex)
{
    if (! juce::isPositiveAndBelow (groupIndex, numCrossfadeTables))
        return nullptr;

    auto* entry = getEntry (*this, crossfadeEntryIndex);

    auto storeConstant = [&] (float x) {
        crossfadeConstantValue = getGroupFadeValue (groupIndex, x);

        if (entry != nullptr && juce::isPositiveAndBelow (voiceIndex, maxVoices))
            entry->setConstantValue (crossfadeConstantValue);

        return nullptr;
    };

    if (entry == nullptr)
        return storeConstant (1.0f);

    float* values = entry->getCurrentValues();
    constexpr int divider = TimeModulation::controlRateDivider;
    const int startIndex = startSample / divider;
    const int numValues = numSamples / divider;

    if (values == nullptr || numValues <= 0)
        return storeConstant (entry->getConstantValue());

    const float first = values[startIndex];
    const float last = values[startIndex + numValues - 1];

    if (std::abs (last - first) < constantFadeTolerance)
        return storeConstant (first);

    // With only monophonic modulators the values are the chain's shared monophonic buffer, which
    // the next voice reads again: map a copy in the voice buffer instead.
    if (auto* voiceValues = entry->getVoiceValueBuffer(); voiceValues != nullptr && values != voiceValues)
    {
        juce::FloatVectorOperations::copy (voiceValues + startIndex, values + startIndex, numValues);
        entry->setCurrentValues (voiceValues);
        values = voiceValues;
    }

    for (int i = startIndex; i < startIndex + numValues; ++i)
        values[i] = getGroupFadeValue (groupIndex, values[i]);

    entry->expandVoiceValuesToAudioRate (voiceIndex, startSample, numSamples);

    const float* expanded = entry->getCurrentValues();
    crossfadeConstantValue = expanded != nullptr ? 1.0f : entry->getConstantValue();
    return expanded;
}

float ModulatorSampler::getVelocityFadeGain (const ModulatorSamplerSound* sound, int velocity) noexcept
{
    if (sound == nullptr)
        return 1.0f;

    const auto& range = sound->getVelocityRange();
    const int bottom = range.findNextSetBit (0);
    const int top = range.getHighestBit();
    const int upper = sound->getUpperVelocityXFade();
    const int lower = sound->getLowerVelocityXFade();

    // Half-open ranges: the fade starts at its first velocity and stops before its last.
    const int upperStart = top - upper;
    const int upperEnd = std::max (top, upperStart);

    if (velocity >= upperStart && velocity < upperEnd)
        return 1.0f - (float) (velocity - upperStart) / (float) (upperEnd - upperStart);

    const int lowerEnd = std::max (bottom, bottom + lower);

    if (velocity >= bottom && velocity < lowerEnd)
        return (float) (velocity - bottom) / (float) (lowerEnd - bottom);

    return 1.0f;
}

//==============================================================================
void ModulatorSampler::buildGroupTable()
{
    std::fill (std::begin (groupTable), std::end (groupTable), (uint8_t) 0);

    auto addSound = [this] (const ModulatorSamplerSound& sound) {
        if (sound.isPurged() || sound.isMissing())
            return;

        auto property = [&] (const juce::Identifier& id) { return SaturatingCasts::toInt (sound.getSampleProperty (id)); };

        // A hostile map may hold keys or velocities outside the table: they are cut to it.
        const int loKey = juce::jmax (0, property (SamplePropertyIds::LoKey));
        const int hiKey = juce::jmin (numNotes - 1, property (SamplePropertyIds::HiKey));
        const int loVel = juce::jmax (0, property (SamplePropertyIds::LoVel));
        const int hiVel = juce::jmin (numNotes - 1, property (SamplePropertyIds::HiVel));
        const auto group = (uint8_t) juce::jlimit (0, 255, sound.getRRGroup());

        for (int note = loKey; note <= hiKey; ++note)
        {
            for (int velocity = loVel; velocity <= hiVel; ++velocity)
            {
                auto& entry = groupTable[note * numNotes + velocity];
                entry = std::max (entry, group);
            }
        }
    };

    // A map load rebuilds the table while it still holds the sound lock for writing, where the
    // sound iterator (a tried read lock) would see no sounds at all.
    if (soundLock.isWriteLockedByCurrentThread())
    {
        for (int i = 0; i < getNumSounds(); ++i)
            if (auto* sound = dynamic_cast<ModulatorSamplerSound*> (getSound (i).get()))
                addSound (*sound);

        return;
    }

    SoundIterator iter (this);

    while (auto sound = iter.getNextSound())
        addSound (*sound);
}

uint8_t ModulatorSampler::getGroupTableEntry (int noteNumber, int velocity) const noexcept
{
    if (! juce::isPositiveAndBelow (noteNumber, numNotes) || ! juce::isPositiveAndBelow (velocity, numNotes))
        return 0;

    return groupTable[noteNumber * numNotes + velocity];
}

bool ModulatorSampler::setActiveGroup (int newGroup) noexcept
{
    if (cycleGroups.load (std::memory_order_relaxed) || newGroup < 1 || newGroup > rrGroupAmount)
        return false;

    currentRRGroup = newGroup;
    return true;
}

int ModulatorSampler::getNoteVelocity (int noteNumber) const noexcept
{
    return juce::isPositiveAndBelow (noteNumber, numNotes) ? (int) noteVelocities[noteNumber] : 0;
}

void ModulatorSampler::clearNoteDisplay (int noteNumber) noexcept
{
    noteVelocities[juce::jlimit (0, numNotes - 1, noteNumber)] = 0;
}

} // namespace tovel
