#include "PoolHelpers.h"

namespace tovel
{

namespace
{
const juce::String projectFolderWildcard ("{PROJECT_FOLDER}");
} // namespace

PoolHelpers::Reference::Reference (MainController*, const juce::String& s, FileHandlerBase::FolderType type) : resourceType (type)
{
    if (s.isEmpty())
        return;

    if (juce::File::isAbsolutePath (s))
    {
        mode = AbsoluteFile;
        referenceText = s;
        file = juce::File (s);
    }
    else if (s.startsWith (projectFolderWildcard) || type == FileHandlerBase::SampleMaps)
    {
        referenceText = s;
        mode = type == FileHandlerBase::Samples ? ProjectFile : EmbeddedData;
    }

    hashCode = referenceText.hashCode64();
}

bool PoolHelpers::Reference::isValid() const
{
    if (mode == AbsoluteFile)
        return file.existsAsFile();

    return mode != None;
}

std::unique_ptr<juce::InputStream> PoolHelpers::Reference::openInputStream() const
{
    if (mode == AbsoluteFile || mode == ExpansionFile || mode == ProjectFile)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (stream->openedOk())
            return stream;
    }

    return {};
}

//==============================================================================
void PoolHelpers::loadData (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& data, juce::var& additionalData)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        return;

    const int length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), reader->lengthInSamples);

    data.setSize ((int) reader->numChannels, length);
    reader->read (&data, 0, length, 0, true, true);

    auto* object = additionalData.getDynamicObject();

    if (object == nullptr)
    {
        additionalData = new juce::DynamicObject();
        object = additionalData.getDynamicObject();
    }

    const auto readPosition = [length] (const juce::String& text) { return parseIntInRange (text, 0, length); };
    const auto& metadata = reader->metadataValues;

    bool loopEnabled = false;
    int loopStart = 0, loopEnd = 0;

    if (metadata.getValue ("MetaDataSource", {}) == "AIFF")
    {
        loopEnabled = metadata.getValue ("Loop0Type", "0") != "0";

        const int startId = metadata.getValue ("Loop0StartIdentifier", "-1").getIntValue();
        const int endId = metadata.getValue ("Loop0EndIdentifier", "-1").getIntValue();
        const int numCues = metadata.getValue ("NumCuePoints", "0").getIntValue();

        for (int i = 0; i < numCues; ++i)
        {
            const int id = metadata.getValue ("CueLabel" + juce::String (i) + "Identifier", "-2").getIntValue();
            const int offset = readPosition (metadata.getValue ("Cue" + juce::String (i) + "Offset", "0"));

            if (id == startId)
                loopStart = offset;
            else if (id == endId)
                loopEnd = offset;
        }

        if (loopStart == loopEnd)
            loopEnabled = false;
    }
    else if (metadata.getValue ("MetaDataSource", {}) == "WAV")
    {
        loopStart = readPosition (metadata.getValue ("Loop0Start", "0"));
        loopEnd = readPosition (metadata.getValue ("Loop0End", "0"));
        loopEnabled = loopStart != loopEnd && loopEnd != 0;
    }

    object->setProperty ("SampleRate", reader->sampleRate);
    object->setProperty ("LoopEnabled", loopEnabled);
    object->setProperty ("LoopStart", loopStart);
    object->setProperty ("LoopEnd", loopEnd);
}

void PoolHelpers::loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::MidiFile>& data)
{
    if (stream == nullptr)
        return;

    juce::MidiFile file;

    if (file.readFrom (*stream))
        *data.getFile() = std::move (file);
}

juce::int64 PoolHelpers::getDataSize (const juce::AudioBuffer<float>& data)
{
    return (juce::int64) data.getNumChannels() * (juce::int64) data.getNumSamples() * 4;
}

juce::int64 PoolHelpers::getDataSize (const SharedFileReference<juce::MidiFile>& data)
{
    const juce::MidiFile copy (*data.getFile());
    const int timeFormat = copy.getTimeFormat();
    const juce::int64 ticksPerQuarter = timeFormat > 0 ? timeFormat : 96;

    return (juce::int64) copy.getLastTimestamp() * 4 / ticksPerQuarter;
}

int PoolHelpers::parseIntInRange (const juce::String& text, int minValue, int maxValue)
{
    // Read 64 bits so that a huge number saturates instead of wrapping around.
    return (int) juce::jlimit ((juce::int64) minValue, (juce::int64) maxValue, text.getLargeIntValue());
}

} // namespace tovel
