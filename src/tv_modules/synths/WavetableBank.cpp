#include "WavetableBank.h"
#include "core/synths/VoiceMaths.h"

#include <cmath>
#include <cstring>

namespace tovel
{

namespace
{
/** The markers JUCE's var stream format puts before each value. */
enum VarMarker
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

/** A cursor over the bytes of a stream that refuses to read past their end. */
struct ByteReader
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    size_t remaining() const noexcept { return size - pos; }

    bool readByte (uint8_t& b) noexcept
    {
        if (remaining() < 1)
            return false;

        b = data[pos++];
        return true;
    }

    /** JUCE's compressed int: a byte count (bit 7 the sign) then up to four little-endian bytes. */
    bool readCompressedInt (int& result) noexcept
    {
        uint8_t sizeByte = 0;

        if (! readByte (sizeByte))
            return false;

        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;

        uint32_t value = 0;

        for (int i = 0; i < numBytes; ++i)
            value |= (uint32_t) data[pos++] << (8 * i);

        if (value > (uint32_t) std::numeric_limits<int>::max())
            return false;

        result = (sizeByte & 0x80) != 0 ? -(int) value : (int) value;
        return true;
    }

    /** A count of items that each need at least minBytesEach of the remaining bytes. */
    bool readCount (int& count, size_t minBytesEach) noexcept
    {
        return readCompressedInt (count) && count >= 0 && (size_t) count <= remaining() / juce::jmax ((size_t) 1, minBytesEach);
    }

    /** A zero-terminated UTF-8 string. */
    bool readString (juce::String& s)
    {
        const auto* start = data + pos;
        const auto* end = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));

        if (end == nullptr)
            return false;

        s = juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int) (end - start));
        pos += (size_t) (end - start) + 1;
        return true;
    }
};

bool readVar (ByteReader& r, juce::var& result, int depth);

/** One value framed by its byte count, read from exactly those bytes. */
bool readFramedVar (ByteReader& r, juce::var& result, int depth)
{
    int numBytes = 0;

    if (! r.readCompressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > r.remaining())
        return false;

    if (numBytes == 0)
    {
        result = juce::var();
        return true;
    }

    ByteReader inner { r.data + r.pos, (size_t) numBytes };
    r.pos += (size_t) numBytes;
    return readVar (inner, result, depth);
}

bool readVar (ByteReader& r, juce::var& result, int depth)
{
    uint8_t marker = 0;

    if (! r.readByte (marker))
        return false;

    const auto* payload = r.data + r.pos;
    const size_t n = r.remaining();

    switch (marker)
    {
        case markerInt:
        {
            if (n < 4)
                return false;

            result = (int) juce::ByteOrder::littleEndianInt (payload);
            return true;
        }
        case markerBoolTrue: result = true; return true;
        case markerBoolFalse: result = false; return true;
        case markerDouble:
        case markerInt64:
        {
            if (n < 8)
                return false;

            const auto bits = juce::ByteOrder::littleEndianInt64 (payload);

            if (marker == markerInt64)
            {
                result = (juce::int64) bits;
            }
            else
            {
                double d;
                std::memcpy (&d, &bits, sizeof (d));
                result = d;
            }

            return true;
        }
        case markerString:
        {
            // The text runs to the frame's end, its terminating zero included.
            const auto* end = static_cast<const uint8_t*> (std::memchr (payload, 0, n));
            result = juce::String::fromUTF8 (reinterpret_cast<const char*> (payload), (int) (end != nullptr ? end - payload : (ptrdiff_t) n));
            return true;
        }
        case markerBinary: result = juce::var (payload, n); return true;
        case markerArray:
        {
            if (depth >= WavetableBank::maxTreeDepth)
                return false;

            int numElements = 0;

            if (! r.readCount (numElements, 1))
                return false;

            juce::Array<juce::var> elements;

            for (int i = 0; i < numElements; ++i)
            {
                juce::var element;

                if (! readFramedVar (r, element, depth + 1))
                    return false;

                elements.add (element);
            }

            result = elements;
            return true;
        }
        case markerUndefined: result = juce::var::undefined(); return true;
        default: return false;
    }
}

bool readTreeNode (ByteReader& r, juce::ValueTree& result, int depth)
{
    if (depth >= WavetableBank::maxTreeDepth)
        return false;

    juce::String type;

    if (! r.readString (type) || type.isEmpty())
        return false;

    juce::ValueTree v { juce::Identifier (type) };
    int numProperties = 0;

    // A property needs at least a one-character name, its terminator and a frame byte.
    if (! r.readCount (numProperties, 3))
        return false;

    for (int i = 0; i < numProperties; ++i)
    {
        juce::String name;
        juce::var value;

        if (! r.readString (name) || name.isEmpty() || ! readFramedVar (r, value, depth))
            return false;

        v.setProperty (juce::Identifier (name), value, nullptr);
    }

    int numChildren = 0;

    // A child needs at least a one-character type, its terminator and two counts.
    if (! r.readCount (numChildren, 4))
        return false;

    for (int i = 0; i < numChildren; ++i)
    {
        juce::ValueTree child;

        if (! readTreeNode (r, child, depth + 1))
            return false;

        v.appendChild (child, nullptr);
    }

    result = v;
    return true;
}
} // namespace

//==============================================================================
juce::Result WavetableSound::create (const juce::ValueTree& soundTree, Ptr& result)
{
    const int amount = (int) soundTree.getProperty ("amount", maxTables);

    if (amount < 1 || amount > maxTables)
        return juce::Result::fail ("amount " + juce::String (amount) + " is outside 1.." + juce::String (maxTables));

    const auto* block = soundTree.getProperty ("data").getBinaryData();
    const size_t numFloats = block != nullptr ? block->getSize() / sizeof (float) : 0;
    const size_t tableSize = numFloats / (size_t) amount;

    if (tableSize < (size_t) minTableSize)
        return juce::Result::fail ("the data holds " + juce::String ((juce::int64) numFloats) + " samples, fewer than " + juce::String (minTableSize) + " for each of " + juce::String (amount) + " tables");

    if (tableSize * (size_t) amount > (size_t) std::numeric_limits<int>::max())
        return juce::Result::fail ("the data is too large");

    const int size = (int) tableSize;
    Ptr s (new WavetableSound());
    s->amount = amount;
    s->tableSize = size;
    s->tables.setSize (1, amount * size);
    std::memcpy (s->tables.getWritePointer (0), block->getData(), (size_t) (amount * size) * sizeof (float));

    const double rate = soundTree.getProperty ("sampleRate", 48000.0);
    s->fileSampleRate = std::isfinite (rate) ? rate : 48000.0;

    const int note = (int) soundTree.getProperty ("noteNumber", 0);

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
    result = s;
    return juce::Result::ok();
}

void WavetableSound::calculatePitchRatio (double sampleRate) noexcept
{
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        pitchRatio.store ((double) tableSize * VoiceMaths::noteToFrequency ((double) noteNumber) / sampleRate, std::memory_order_relaxed);
}

//==============================================================================
juce::Result WavetableBank::readTree (const void* data, size_t numBytes, juce::ValueTree& result)
{
    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("the file is empty");

    ByteReader r { static_cast<const uint8_t*> (data), numBytes };
    juce::ValueTree tree;

    if (! readTreeNode (r, tree, 0))
        return juce::Result::fail ("the file is no value tree, or it is truncated");

    result = tree;
    return juce::Result::ok();
}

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

    return r.wasOk() ? r : juce::Result::fail (file.getFileName() + ": " + r.getErrorMessage());
}

} // namespace tovel
