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

    const auto clampPosition = [length] (int position) { return juce::jlimit (0, length, position); };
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
            const int offset = clampPosition (metadata.getValue ("Cue" + juce::String (i) + "Offset", "0").getIntValue());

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
        loopStart = clampPosition (metadata.getValue ("Loop0Start", "0").getIntValue());
        loopEnd = clampPosition (metadata.getValue ("Loop0End", "0").getIntValue());
        loopEnabled = loopStart != loopEnd && loopEnd != 0;
    }

    object->setProperty ("SampleRate", reader->sampleRate);
    object->setProperty ("LoopEnabled", loopEnabled);
    object->setProperty ("LoopStart", loopStart);
    object->setProperty ("LoopEnd", loopEnd);
}

} // namespace tovel
