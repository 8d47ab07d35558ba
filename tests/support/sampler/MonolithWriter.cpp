/*
 * Lays takes end to end in one losslessly coded stream and builds the sample map that points into
 * it. MonolithWriter hands its stream to the format's writer, and add() tracks where the next take
 * will start by arithmetic alone, without asking the writer. The free functions use it to write
 * one file per microphone position, then enter the returned offsets in the map. A failure sticks:
 * once a write fails, finish() keeps returning false.
 */
#include "MonolithWriter.h"

#include "SampleMapBuilder.h"

namespace velmora::test
{

MonolithWriter::MonolithWriter (const juce::File& file, int numChannels, double sampleRate, mulc::RandomSource randomSource)
{
    // JUCE opens an existing file for appending, so an old monolith has to go first.
    file.deleteFile();
    open (file.createOutputStream().release(), numChannels, sampleRate, std::move (randomSource));
}

MonolithWriter::MonolithWriter (juce::MemoryBlock& destination, int numChannels, double sampleRate, mulc::RandomSource randomSource)
{
    // The block has its final size only once the stream is gone, so read it after finish() or the
    // destructor.
    open (new juce::MemoryOutputStream (destination, false), numChannels, sampleRate, std::move (randomSource));
}

MonolithWriter::~MonolithWriter()
{
    finish();
}

void MonolithWriter::open (juce::OutputStream* stream, int numChannels, double sampleRate, mulc::RandomSource randomSource)
{
    if (randomSource)
        format.setRandomSource (std::move (randomSource));

    // A writer owns its stream; when the format refuses the settings the stream stays ours.
    std::unique_ptr<juce::OutputStream> owned (stream);
    writer.reset (format.createWriterFor (stream, sampleRate, (unsigned int) numChannels, 16, {}, 0));

    if (writer != nullptr)
        owned.release();

    ok = writer != nullptr;
}

juce::int64 MonolithWriter::add (const juce::AudioBuffer<float>& take)
{
    const auto start = position;

    // The write stands before "&& ok", so later takes are still written after a failure.
    if (writer != nullptr)
        ok = writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples()) && ok;

    // Rounds up to whole blocks: takes of 5000 and 100 samples start at 0 and 8192, and a third
    // would start at 12288.
    position += (take.getNumSamples() + 4095) / 4096 * 4096;
    return start;
}

bool MonolithWriter::finish()
{
    if (writer != nullptr)
    {
        ok = writer->flush() && ok;
        writer.reset();
    }

    return ok;
}

std::vector<juce::int64> writeMonolith (const juce::File& file, const std::vector<juce::AudioBuffer<float>>& takes, double sampleRate)
{
    // The first take sets the channel count, so the list must not be empty.
    MonolithWriter writer (file, takes.front().getNumChannels(), sampleRate);
    std::vector<juce::int64> offsets;

    for (const auto& take : takes)
        offsets.push_back (writer.add (take));

    return offsets;
}

juce::File getMonolithFile (const juce::File& folder, const juce::String& mapId, int micIndex)
{
    return folder.getChildFile (mapId.replaceCharacter ('/', '_') + ".ch" + juce::String (micIndex + 1));
}

juce::ValueTree writeMonolithMap (const juce::File& folder, const juce::String& id,
                                  const std::vector<std::vector<juce::AudioBuffer<float>>>& takesPerMic,
                                  const juce::StringArray& sampleNames, const juce::StringArray& micNames)
{
    std::vector<juce::int64> offsets;

    // Each pass replaces the offsets of the one before; the last set serves every position because
    // their takes have equal lengths.
    for (size_t m = 0; m < takesPerMic.size(); ++m)
        offsets = writeMonolith (getMonolithFile (folder, id, (int) m), takesPerMic[m]);

    auto map = makeSampleMap (id, SampleMapSaveMode::monolith);
    const int numMics = (int) takesPerMic.size();

    if (numMics > 1)
    {
        juce::String positions;

        for (int m = 0; m < numMics; ++m)
            positions << (micNames.isEmpty() ? "Mic" + juce::String (m + 1) : micNames[m]) << ";";

        map.setProperty ("MicPositions", positions, nullptr);
    }

    const auto& takes = takesPerMic.front();

    for (size_t i = 0; i < takes.size(); ++i)
    {
        const auto name = sampleNames.isEmpty() ? "s" + juce::String ((int) i) : sampleNames[(int) i];
        // The map gets the true take length, not the padded one, and a single position passes 0 so
        // that no "file" children are made.
        map.appendChild (makeMonolithSample ("{PROJECT_FOLDER}" + name + ".wav", offsets[i], takes[i].getNumSamples(), numMics > 1 ? numMics : 0),
                         nullptr);
    }

    return map;
}

} // namespace velmora::test
