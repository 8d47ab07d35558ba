/*
 * Turns the bytes of a bank file into playable wavetable sounds. loadFile reads the file, readTree
 * parses it into a value tree, and createSounds passes each child to WavetableSound::create, which
 * checks, copies and normalises the tables. Failures travel back as text: a bad sound is skipped
 * and noted, while an unreadable file or a bank without a usable sound fails as a whole. A new
 * sound has a pitch ratio of 0 until calculatePitchRatio is given a sample rate.
 */
#include "WavetableBank.h"
#include "core/synths/VoiceMaths.h"
#include "tools/ValueTreeBase64.h"

#include <cmath>
#include <cstring>

namespace tovel
{

namespace
{
/** An integer property of outside input; values that fit no int (huge, not a number) read as
    std::numeric_limits<int>::min(), which every range check refuses. */
int intProperty (const juce::ValueTree& v, const juce::Identifier& id, int fallback)
{
    if (! v.hasProperty (id))
        return fallback;

    const auto& value = v.getProperty (id);

    if (value.isInt() || value.isBool())
        return (int) value;

    // The bound of 1.0e9 lies within int, so the cast is defined; fractions are cut, 3.9 becoming
    // 3.
    const double d = (double) value;
    return std::isfinite (d) && std::abs (d) < 1.0e9 ? (int) d : std::numeric_limits<int>::min();
}
} // namespace

//==============================================================================
juce::Result WavetableSound::create (const juce::ValueTree& soundTree, Ptr& result)
{
    const int amount = intProperty (soundTree, "amount", maxTables);

    if (amount < 1 || amount > maxTables)
        return juce::Result::fail ("amount " + juce::String (amount) + " is outside 1.." + juce::String (maxTables));

    // A missing or non-binary property gives a null block and so 0 samples, which the size check
    // below refuses before the block is read.
    const auto* block = soundTree.getProperty ("data").getBinaryData();
    const size_t numFloats = block != nullptr ? block->getSize() / sizeof (float) : 0;
    // The division drops leftover samples: 1000 samples for 64 tables give 15 each, and the last
    // 40 are not used.
    const size_t tableSize = numFloats / (size_t) amount;

    if (tableSize < (size_t) minTableSize)
        return juce::Result::fail ("the data holds " + juce::String ((juce::int64) numFloats) + " samples, fewer than " + juce::String (minTableSize) + " for each of " + juce::String (amount) + " tables");

    // The buffer size and the table offsets are computed as int, so the whole stack has to fit in
    // one.
    if (tableSize * (size_t) amount > (size_t) std::numeric_limits<int>::max())
        return juce::Result::fail ("the data is too large");

    const int size = (int) tableSize;
    // The counted pointer frees the half-built sound on each failing return below.
    Ptr s (new WavetableSound());
    s->amount = amount;
    s->tableSize = size;
    s->tables.setSize (1, amount * size);
    std::memcpy (s->tables.getWritePointer (0), block->getData(), (size_t) (amount * size) * sizeof (float));

    const double rate = soundTree.getProperty ("sampleRate", 48000.0); // kept, never used for pitch
    s->fileSampleRate = std::isfinite (rate) ? rate : 48000.0;

    const int note = intProperty (soundTree, "noteNumber", 0);

    if (! juce::isPositiveAndBelow (note, 128))
        return juce::Result::fail ("note number " + juce::String (note) + " is outside 0..127");

    s->noteNumber = note;
    s->noteRange.set ((size_t) note);

    for (int k = 0; k < amount; ++k)
    {
        auto* table = s->tables.getWritePointer (0, k * size);
        float peak = 0.0f;

        for (int i = 0; i < size; ++i)
        {
            if (! std::isfinite (table[i]))
                return juce::Result::fail ("table " + juce::String (k) + " holds a sample that is not a number");

            peak = juce::jmax (peak, std::abs (table[i]));
        }

        // A denormal peak would blow the table up to infinity when normalised.
        if (peak < std::numeric_limits<float>::min())
            peak = 0.0f;

        // Keeps the peak from before normalising, so the original level is not lost: a table
        // peaking at 0.25 is multiplied by 4 and stores 0.25 here.
        s->peaks[(size_t) k] = peak;

        if (peak != 0.0f)
        {
            s->maximumPeak = juce::jmax (s->maximumPeak, peak);
            juce::FloatVectorOperations::multiply (table, 1.0f / peak, size);
        }
        else
        {
            juce::FloatVectorOperations::clear (table, size);
        }
    }

    if (s->maximumPeak <= 0.0f)
        return juce::Result::fail ("every table is silent");

    s->levelScale = 1.0f;
    // Assigned only after the last check, so a failure leaves the caller's pointer as it was.
    result = s;
    return juce::Result::ok();
}

void WavetableSound::calculatePitchRatio (double sampleRate) noexcept
{
    // The ratio is the number of table samples to step per output sample: a table of 2048 at 440
    // Hz and a rate of 44100 gives about 20.43. A refused rate keeps the former ratio.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        pitchRatio.store ((double) tableSize * VoiceMaths::noteToFrequency ((double) noteNumber) / sampleRate, std::memory_order_relaxed);
}

//==============================================================================
juce::Result WavetableBank::readTree (const void* data, size_t numBytes, juce::ValueTree& result)
{
    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("the file is empty");

    // The shared checked reader walks the bytes before it builds anything.
    auto tree = ValueTreeBase64::readBinaryTree (data, numBytes);

    if (! tree.isValid())
        return juce::Result::fail ("the file is no value tree, or it is truncated");

    result = tree;
    return juce::Result::ok();
}

// Adds to both lists without clearing them. The final test looks at the whole sounds array, so the
// array must arrive empty for the result to describe this bank alone.
juce::Result WavetableBank::createSounds (const juce::ValueTree& bank, juce::Array<WavetableSound::Ptr>& sounds, juce::StringArray& skipped)
{
    for (int i = 0; i < bank.getNumChildren(); ++i)
    {
        WavetableSound::Ptr s;
        const auto r = WavetableSound::create (bank.getChild (i), s);

        if (r.wasOk())
            sounds.add (s);
        else
            skipped.add ("sound " + juce::String (i + 1) + ": " + r.getErrorMessage());
    }

    if (sounds.isEmpty())
        return juce::Result::fail (skipped.isEmpty() ? juce::String ("the bank holds no sound") : "the bank holds no playable sound (" + skipped.joinIntoString ("; ") + ")");

    return juce::Result::ok();
}

juce::Result WavetableBank::loadFile (const juce::File& file, juce::Array<WavetableSound::Ptr>& sounds, juce::StringArray& skipped)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return juce::Result::fail ("cannot read " + file.getFileName());

    juce::ValueTree bank;
    auto r = readTree (bytes.getData(), bytes.getSize(), bank);

    if (r.wasOk())
        r = createSounds (bank, sounds, skipped);

    // The file name is put in front here because the inner steps know only bytes and trees.
    return r.wasOk() ? r : juce::Result::fail (file.getFileName() + ": " + r.getErrorMessage());
}

} // namespace tovel
