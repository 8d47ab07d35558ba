/*
 * Plays single-cycle tables from a numbered bank file and manages the bank, the parameters and the
 * copy for the display. loadBank reads a file into a list of sounds, and replaceSounds swaps them
 * in under the audio lock. A started note hands its sound to a voice, whose calculateBlock follows
 * the Table Index chain through the stack and asks the synth for the curve gain. Voices share the
 * synth's one-entry curve cache. Voices hold raw sound pointers, so they must be reset before
 * sounds are freed, and the freeing waits for the display lock.
 */
#include "WavetableSynth.h"

#include "core/controller/MainController.h"
#include "core/effects/EffectProcessorChain.h"
#include "core/threading/LockHelpers.h"
#include "resources/FrontendHandler.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>

namespace tovel
{

namespace
{
constexpr juce::uint32 tableIndexChainColour = 0xff4d54b3;
const juce::Identifier hqModeId ("HqMode");
const juce::Identifier loadedBankIndexId ("LoadedBankIndex");
const juce::Identifier sliderPackDataId ("SliderPackData");
} // namespace

//==============================================================================
WavetableSynth::WavetableSynth (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      gainCurve (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr)
{
    // Same order as SpecialParameters: HqMode takes the first index after the base parameters,
    // then LoadedBankIndex.
    addParameterName (hqModeId);
    addParameterName (loadedBankIndexId);
    addEditorStateId ("TableIndexChainShown");

    gainCurve.setRange (0.0, 1.0, 0.01);
    gainCurve.setDefaultValue (1.0);
    gainCurve.setNumSliders (gainCurveSize);

    modChains.addChain (this, "Table Index", BufferedModulatorChain::Normal, Modulation::GainMode);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new WavetableSynthVoice (this));

    finaliseModulationChains();
    // calculateBlock reads this chain's values with the sample's own index in the voice buffer, so
    // when they vary there must be one per sample.
    modChains[tableIndexChainSlot].setExpandToAudioRate (true);

    if (auto* c = getTableIndexChain())
        c->setColour (juce::Colour (tableIndexChainColour));
}

const juce::Identifier WavetableSynth::getTypeId() const
{
    static const juce::Identifier typeId ("WavetableSynth");
    return typeId;
}

float WavetableSynth::getAttribute (int index) const
{
    // The synth's own indices are tested before the base range. An index above both falls through
    // to -1, so -1 marks an unknown parameter.
    switch (index)
    {
        case HqMode: return hqMode.load() ? 1.0f : 0.0f;
        case LoadedBankIndex: return (float) loadedBankIndex.load();
        default: break;
    }

    return index < numModulatorSynthParameters ? ModulatorSynth::getAttribute (index) : -1.0f;
}

void WavetableSynth::setInternalAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    if (index == HqMode)
    {
        // Only exactly 1 switches the mode on; 0.5, for instance, counts as off. The flag is then
        // copied to each voice.
        const bool on = newValue == 1.0f;
        hqMode = on;

        for (int i = 0; i < getNumVoices(); ++i)
            if (auto* v = dynamic_cast<WavetableSynthVoice*> (getVoice (i)))
                v->setHqMode (on);
    }
    else if (index == LoadedBankIndex)
    {
        // The value is limited while still a float, because casting a float outside the range of
        // int is undefined. This call reads files and takes the audio lock, so the parameter must
        // not be set from the audio thread. The result is dropped here: after a failure loadBank
        // has logged the reason, and getAttribute still reports the bank that plays.
        loadBank ((int) EffectAttributes::limit (newValue, (float) -maxBankIndex, (float) maxBankIndex, 0.0f));
    }
}

float WavetableSynth::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    return 0.0f;
}

juce::Range<float> WavetableSynth::getAttributeRange (int index) const
{
    switch (index)
    {
        case HqMode: return { 0.0f, 1.0f };
        case LoadedBankIndex: return { -1.0f, 1024.0f };
        default: return ModulatorSynth::getAttributeRange (index);
    }
}

juce::ValueTree WavetableSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    v.setProperty (hqModeId, (double) getAttribute (HqMode), nullptr);
    // A float holds whole numbers exactly up to 2^24, so an index within maxBankIndex, which is
    // 2^20, survives the trip through getAttribute.
    v.setProperty (loadedBankIndexId, (double) getAttribute (LoadedBankIndex), nullptr);
    v.setProperty (sliderPackDataId, gainCurve.toBase64(), nullptr);
    return v;
}

void WavetableSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    restoreAttribute (v, loadedBankIndexId, LoadedBankIndex, 0.0);
    restoreAttribute (v, hqModeId, HqMode, 0.0);

    // State without this property leaves the present curve as it is.
    if (v.hasProperty (sliderPackDataId))
        gainCurve.fromBase64 (v.getProperty (sliderPackDataId).toString());
}

Processor* WavetableSynth::getChildProcessor (int index)
{
    // TableIndexModulation equals the base's chain count, so it is answered first; a higher index
    // gives null.
    if (index == TableIndexModulation)
        return getTableIndexChain();

    return index < ModulatorSynth::numInternalChains ? ModulatorSynth::getChildProcessor (index) : nullptr;
}

const Processor* WavetableSynth::getChildProcessor (int index) const
{
    return const_cast<WavetableSynth*> (this)->getChildProcessor (index);
}

void WavetableSynth::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Voices copy the ratio when a note starts, so the sounds must carry ratios for the new rate
    // before further notes begin. A rate of -1 or less leaves the ratios alone.
    if (sampleRate > -1.0)
        for (int i = 0; i < getNumSounds(); ++i)
            if (auto* s = dynamic_cast<WavetableSound*> (getSound (i).get()))
                s->calculatePitchRatio (sampleRate);

    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);
}

void WavetableSynth::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    *tableValues = nullptr;
    // The outputs are set to an empty table first, so a caller gets null and 0 when no voice has
    // started or the last one has been reset.
    numValues = 0;
    normalizeValue = 1.0f;

    // The sound stays alive while the display lock is held: a bank change frees the old sounds
    // under it, after it has reset the voices.
    const juce::ScopedLock sl (displayLock);

    if (auto* v = dynamic_cast<WavetableSynthVoice*> (getLastStartedVoice()))
    {
        if (auto* s = v->getCurrentSound())
        {
            // The voice's sound and table index are separate atomics, and startNote publishes the
            // sound before it zeroes the index. A read in between can pair a short new stack with
            // an index from a longer old one; the clamp keeps it inside the stack.
            const int index = juce::jlimit (0, s->getNumTables() - 1, v->getDisplayTableIndex());
            const float* table = s->getTable (index);
            numValues = s->getTableSize();
            displayTable.assign (table, table + numValues);
            *tableValues = displayTable.data();
            normalizeValue = 1.0f / s->getLevelScale();
        }
    }
}

juce::Array<juce::File> WavetableSynth::getBankFiles() const
{
    juce::Array<juce::File> files;
    auto* handler = const_cast<MainController*> (getMainController())->getFrontendHandler();

    if (handler == nullptr)
        return files;

    const auto folder = handler->getFolderOfType (FileHandlerBase::AudioFiles);

    if (folder.isDirectory())
        files = folder.findChildFiles (juce::File::findFiles, true, "*.twt");

    // Bank numbers are positions in this list, so the order must not depend on how the file system
    // lists a folder. Adding a file can shift numbers: with b.twt and c.twt bank 2 is c.twt, and
    // once a.twt is added it is b.twt.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    return files;
}

juce::Result WavetableSynth::loadBank (int index)
{
    juce::Array<WavetableSound::Ptr> newSounds;
    auto result = juce::Result::ok();

    // Index 0 skips the file work, so the empty list with an ok result reaches replaceSounds and
    // clears the synth.
    if (index != 0)
    {
        const auto files = getBankFiles();

        // Turns the 1-based number into a list position. With two files, index 2 gives position 1
        // and passes, index 3 gives position 2 and fails, and negative numbers fail too.
        if (! juce::isPositiveAndBelow (index - 1, files.size()))
        {
            result = juce::Result::fail ("there is no wavetable bank " + juce::String (index) + " (" + juce::String (files.size()) + " found)");
        }
        else
        {
            juce::StringArray skipped;
            result = WavetableBank::loadFile (files[index - 1], newSounds, skipped);

            for (const auto& s : skipped)
                juce::Logger::writeToLog (getId() + ": " + files[index - 1].getFileName() + ": skipped " + s);
        }
    }

    if (result.failed())
    {
        juce::Logger::writeToLog (getId() + ": wavetable bank not loaded, " + result.getErrorMessage());
        return result;
    }

    replaceSounds (newSounds);
    loadedBankIndex = index;
    return result;
}

void WavetableSynth::replaceSounds (const juce::Array<WavetableSound::Ptr>& newSounds)
{
    // Ratios are worked out before the lock is taken, which keeps the locked part short.
    // prepareToPlay sets them again whenever the rate changes.
    const double rate = getSampleRate();

    for (auto& s : newSounds)
        s->calculatePitchRatio (rate);

    // The old sounds go after the lock is released, and never on the audio thread.
    juce::ReferenceCountedArray<juce::SynthesiserSound> oldSounds;

    {
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
        // Clears each voice's raw sound pointer while rendering is held off, so no voice can read
        // a table after the swap.
        resetAllVoices();

        // These references must be taken before clearSounds; otherwise it could drop the last one
        // and free the sounds while the audio lock is held.
        for (int i = 0; i < getNumSounds(); ++i)
            oldSounds.add (getSound (i));

        clearSounds();

        for (auto& s : newSounds)
            addSound (s.get());
    }

    // A display copying a table of an old sound finishes before the sound goes.
    const juce::ScopedLock sl (displayLock);
    oldSounds.clear();
}

float WavetableSynth::getCurveGain (float tablePosition) noexcept
{
    // Position 0.5 gives 64, and 1.0 gives 128, which the limit brings back to 127, the last step.
    // Positions outside 0..1 end up on the first or last step.
    const int index = juce::jlimit (0, gainCurveSize - 1, (int) std::nearbyint (tablePosition * (float) gainCurveSize));

    // This runs per sample while the chain moves, so the curve is read and its marker moved only
    // when the step changes.
    if (index != cachedCurveIndex)
    {
        cachedCurveIndex = index;
        gainCurve.setDisplayedIndex (index);
        cachedCurveGain = gainCurve.getValue (index);
    }

    return cachedCurveGain;
}

float WavetableSynth::resetCurveGain() noexcept
{
    if (cachedCurveIndex != 0)
    {
        cachedCurveIndex = 0;
        gainCurve.setDisplayedIndex (0);
        cachedCurveGain = gainCurve.getValue (0);
    }

    const float g = cachedCurveGain;
    // No step has index -1, so the next getCurveGain reads the curve afresh, even for step 0.
    cachedCurveIndex = -1;
    return g;
}

//==============================================================================
WavetableSynthVoice::WavetableSynthVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

void WavetableSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);

    // The sound decides the pitch; the note only chose the sound.
    auto* started = dynamic_cast<WavetableSound*> (sound);
    // The release store pairs with the acquire in getCurrentSound: a display thread that sees the
    // pointer also sees the table data written before it.
    currentSound.store (started, std::memory_order_release);
    lowerTable = upperTable = 0;
    displayTableIndex = 0;
    startCurveGain = static_cast<WavetableSynth*> (getOwnerSynth())->resetCurveGain();

    // Without a wavetable sound the size is 0, which makes calculateBlock output silence and reset
    // the voice.
    tableSize = started != nullptr ? started->getTableSize() : 0;
    // The delta is the number of table samples the voice advances per output sample. With a table
    // of 2048 and a delta of 2, one cycle lasts 1024 output samples.
    const double delta = started != nullptr ? started->getPitchRatio() : 0.0;
    setUptime (0.0);
    setUptimeDelta (delta);
    setBaseUptimeDelta (delta);
}

void WavetableSynthVoice::resetVoice()
{
    currentSound = nullptr;
    ModulatorSynthVoice::resetVoice();
}

void WavetableSynthVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = getOwnerSynth();
    auto* synth = static_cast<WavetableSynth*> (owner);
    auto* left = getVoiceBuffer().getWritePointer (0);

    auto* playing = currentSound.load (std::memory_order_relaxed);

    if (playing == nullptr || tableSize < WavetableSound::minTableSize)
    {
        getVoiceBuffer().clear (startSample, numSamples);
        resetVoice();
        return;
    }

    const auto& sound = *playing;
    const int numTables = sound.getNumTables();
    const float maxPeak = sound.getMaximumTablePeak();
    // Levels are relative to the loudest table of the stack. A stack of silent tables gets a scale
    // of 0 instead of a division by zero.
    const float peakScale = maxPeak > 0.0f ? 1.0f / maxPeak : 0.0f;

    const auto& indexEntry = synth->getModulationChains()[WavetableSynth::tableIndexChainSlot];
    const float* indexValues = indexEntry.getCurrentValues();
    const float constantIndex = indexEntry.getConstantValue();
    const float* pitchValues = owner->getVoicePitchValues();

    double position = getUptime();
    const double delta = getUptimeDelta();
    const double size = (double) tableSize;

    // Where in the stack and at which level; per sample only when the chain moves per sample.
    float x = 0.0f, g = 0.0f, gain = 0.0f;
    const float* lo = nullptr;
    const float* up = nullptr;

    auto followTableIndex = [&] (float rawX) noexcept {
        // Only NaN differs from itself. It becomes 0 here, because casting NaN to an int further
        // down is undefined.
        x = rawX == rawX ? rawX : 0.0f;
        const float p = (float) (numTables - 1) * juce::jlimit (0.0f, 1.0f, x);
        // With 5 tables and x = 0.6, p is 2.4, so tables 2 and 3 are mixed with g = 0.4. At x = 1,
        // p is 4 and both indices are 4, so the top table is never read past.
        lowerTable = juce::jlimit (0, numTables - 1, (int) p);
        upperTable = juce::jmin (lowerTable + 1, numTables - 1);
        g = p - (float) lowerTable;
        // The peak is interpolated like the samples. For peaks 0.4 and 0.8, g = 0.5, a curve gain
        // of 1 and a loudest peak of 0.8, the gain is 0.6 / 0.8 = 0.75.
        gain = ((1.0f - g) * sound.getTablePeak (lowerTable) + g * sound.getTablePeak (upperTable)) * synth->getCurveGain (x) * peakScale;
        lo = sound.getTable (lowerTable);
        up = sound.getTable (upperTable);
    };

    // A constant index is resolved once per block; lo and up must be set by this call or by the
    // one in the loop before a table is read.
    if (indexValues == nullptr)
        followTableIndex (constantIndex);

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        if (indexValues != nullptr)
            followTableIndex (indexValues[i]);

        // One cycle: the position wraps instead of growing, which also keeps its precision.
        if (! (position >= 0.0 && position < size))
            position = position > 0.0 && std::isfinite (position) ? std::fmod (position, size) : 0.0;

        // The position is now at least 0 and below the table size. The negated test above also
        // catches NaN, which restarts at 0, as negative and infinite positions do.
        const int j = (int) position;
        const float frac = (float) (position - (double) j);
        int j1 = j + 1;

        // The neighbour of the last sample is the first one, which closes the cycle. In a table of
        // 2048, position 2047.25 mixes three quarters of sample 2047 with one quarter of sample 0.
        if (j1 == tableSize)
        {
            j1 = 0;

            if (indexValues != nullptr)
                displayTableIndex.store (juce::roundToInt ((float) (numTables - 1) * juce::jlimit (0.0f, 1.0f, x)), std::memory_order_relaxed);
        }

        const float valueL = lo[j] * (1.0f - frac) + lo[j1] * frac;

        if (upperTable == lowerTable)
            left[i] = valueL * gain;
        else
            left[i] = (valueL * (1.0f - g) + (up[j] * (1.0f - frac) + up[j1] * frac) * g) * gain;

        position += pitchValues != nullptr ? delta * (double) pitchValues[i] : delta;
    }

    // Keep the read position small so precision does not wear off on long notes.
    setUptime (std::isfinite (position) && position >= 0.0 ? std::fmod (position, (double) tableSize) : 0.0);

    if (const float* gainValues = owner->getVoiceGainValues())
        juce::FloatVectorOperations::multiply (left + startSample, gainValues + startSample, numSamples);
    else
        juce::FloatVectorOperations::multiply (left + startSample, owner->getConstantGainModValue(), numSamples);

    // The voice is rendered in mono with its gain applied, then copied to the second channel. The
    // copy must come before the voice effects, so that they get both channels.
    getVoiceBuffer().copyFrom (1, startSample, getVoiceBuffer(), 0, startSample, numSamples);
    owner->getEffectChain()->renderVoiceEffects (getVoiceIndex(), getVoiceBuffer(), startSample, numSamples);

    // Only the voice that getWaveformTableValues would show triggers a display update.
    if (owner->getLastStartedVoice() == this)
        synth->updateData();
}

} // namespace tovel
