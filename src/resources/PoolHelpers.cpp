/*
 * Turns the text naming a pooled resource into a place to read from, opens a stream there, and
 * decodes such streams into audio, MIDI, images, sample maps and text. Parsing settles the mode,
 * the resolved file and finally the hash code; the mode then decides whether the stream comes from
 * disk or from the pool's data provider. The loaders take over the stream, fill the caller's data
 * and, for most types, add named properties to the caller's var. Audio takes one more step: the
 * declared length is checked against the bytes present and against fixed limits before a buffer is
 * allocated.
 */
#include "PoolHelpers.h"

#include "ExpansionHandler.h"
#include "FrontendHandler.h"
#include "PoolDataProvider.h"
#include "SafeAudioFile.h"
#include "core/controller/MainController.h"
#include "core/controller/SampleManager.h"
#include "core/diagnostics/DebugLogger.h"
#include "tools/FileTools.h"
#include "tools/MidiNotePairing.h"
#include "tools/SafeImage.h"
#include "tools/SafeXml.h"
#include "tools/ValueTreeBase64.h"

namespace tovel
{

namespace
{
const juce::String projectFolderWildcard ("{PROJECT_FOLDER}");
const juce::String audioFilesWildcard ("{AUDIO_FILES}");

/** The child of a folder, or an empty path when there is no folder (the toolkit would make a
    path below the file-system root of an empty folder). */
juce::File childOf (const juce::File& folder, const juce::String& relativePath)
{
    return folder == juce::File() ? juce::File() : folder.getChildFile (relativePath);
}

/** The object the var holds, or a new one put into it: loaders add to what is there. */
juce::DynamicObject* getOrCreateObject (juce::var& v)
{
    if (auto* o = v.getDynamicObject())
        return o;

    // The var owns the object, so the returned pointer is good only while the var, or another one
    // sharing the object, keeps it.
    v = new juce::DynamicObject();
    return v.getDynamicObject();
}

/** A full path from stored text: only an absolute path makes a file. */
juce::File fileFromPath (const juce::String& path)
{
    // The toolkit would resolve a relative text against the current working directory, so such a
    // text gives an empty file instead.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

/** The "Name" of the expansion in the folder: the loaded expansion's, else the one its info
    file states. */
juce::String getExpansionName (ExpansionHandler& handler, const juce::File& expansionRoot)
{
    if (auto* e = handler.getExpansionForRootFolder (expansionRoot))
        return e->getProperty ("Name");

    if (auto parsed = SafeXml::parse (expansionRoot.getChildFile ("expansion_info.xml")))
        return parsed.xml->getStringAttribute ("Name");

    // With neither source the name is empty, and the caller then builds a text that starts with
    // "{EXP::}".
    return {};
}
} // namespace

PoolHelpers::Reference::Reference (MainController* mc, const juce::String& s, FileHandlerBase::FolderType type) : resourceType (type)
{
    if (s.isEmpty())
        return;

    // The order of the cases matters, since the first match wins. The audio-files wildcard counts
    // only for audio files; with another type the text goes on to the later tests.
    if (s.startsWith (audioFilesWildcard) && type == FileHandlerBase::AudioFiles)
    {
        mode = AbsoluteFile;
        // The text keeps its wildcard while the file is resolved, so the hash does not depend on
        // where the folder lies. For "{AUDIO_FILES}loops/a.wav" the 13 characters of the wildcard
        // are cut and "loops/a.wav" is looked up in the folder.
        referenceText = s;
        file = FrontendHandler::getAudioFilesDirectory().getChildFile (s.substring (audioFilesWildcard.length()));
    }
    else if (isAbsolutePathReference (s))
    {
        parseAbsolutePath (mc, s);
    }
    else if (auto* e = mc != nullptr ? mc->getExpansionHandler().getExpansionForWildcardReference (s) : nullptr)
    {
        mode = ExpansionFile;
        referenceText = s;
        // Everything after the first closing brace is the path inside the expansion's folder for
        // this type. Without such a folder the file stays empty: the reference still counts as
        // valid, but opens no stream.
        file = childOf (e->getFolderOfType (type), s.fromFirstOccurrenceOf ("}", false, false));
    }
    else if (s.startsWith (projectFolderWildcard) || type == FileHandlerBase::SampleMaps)
    {
        // A sample map needs no wildcard, so a plain text like "Piano" is accepted here. An image
        // text "a.png" without a wildcard matches no case and leaves mode None with an empty text.
        referenceText = s;

        if (type == FileHandlerBase::Samples)
        {
            mode = ProjectFile;
            const auto sampleFolder = mc != nullptr ? mc->getSampleManager().getProjectHandler().getFolderOfType (FileHandlerBase::Samples)
                                                    : FrontendHandler::getSampleFolderFromLinkFile();
            // Only the lookup path is normalised: "{PROJECT_FOLDER}Piano\C3.wav" is looked up as
            // "Piano/C3.wav". The stored text keeps its backslash, and so does the hash made from
            // it.
            file = childOf (sampleFolder, s.replaceCharacter ('\\', '/').replace (projectFolderWildcard, ""));
        }
        else
        {
            // In the plug-in every project resource but the samples comes from the embedded data.
            mode = EmbeddedData;
        }
    }

    // Hashed last, because parsing an absolute path may replace the text. An absolute path inside
    // an expansion thus equals the wildcard text it is rewritten to, and both find the same pool
    // entry.
    hashCode = referenceText.hashCode64();
}

void PoolHelpers::Reference::parseAbsolutePath (MainController* mc, const juce::String& s)
{
    // The plain absolute result is set first, so that every early return below leaves a complete
    // reference. Only a path inside the expansion folder, with expansions enabled, gets its mode
    // and text replaced.
    file = fileFromPath (s);
    mode = AbsoluteFile;
    referenceText = s;

    if (mc == nullptr)
        return;

    auto& expansions = mc->getExpansionHandler();

    // Asked even while expansions are disabled: the lookup creates the folder.
    const auto expansionFolder = expansions.getExpansionFolder();

    if (! expansions.isEnabled() || ! isInsideFolder (file, expansionFolder))
        return;

    // The relative path has the platform's separators; forward slashes make the stored text the
    // same on each platform and let the folder name be cut at the first "/".
    const auto relative = file.getRelativePathFrom (expansionFolder).replaceCharacter ('\\', '/');
    const auto folderName = relative.upToFirstOccurrenceOf ("/", false, false);
    const auto name = getExpansionName (expansions, expansionFolder.getChildFile (folderName));

    auto path = relative.fromFirstOccurrenceOf (FileHandlerBase::getFolderName (resourceType), false, false);

    // Sample maps are named without their extension: a path "Legato/A.xml" becomes "Legato/A". A
    // path without ".xml" stays whole.
    if (resourceType == FileHandlerBase::SampleMaps)
        path = path.upToLastOccurrenceOf (".xml", false, false);

    mode = ExpansionFile;
    // Only the text changes; the file keeps the absolute path found above, so the stream still
    // opens from there.
    referenceText = "{EXP::" + name + "}" + path;
}

// The hash comes from the text alone, so this reference equals one parsed from the same text,
// although only this one carries a pool to read from.
PoolHelpers::Reference::Reference (PoolBase* p, const juce::String& embeddedReference, FileHandlerBase::FolderType type) : referenceText (embeddedReference),
                                                                                                                           mode (EmbeddedData),
                                                                                                                           hashCode (embeddedReference.hashCode64()),
                                                                                                                           pool (p),
                                                                                                                           resourceType (type)
{
}

PoolHelpers::Reference::Reference (const juce::var& description)
{
    if (! description.isObject())
        return;

    hashCode = (juce::int64) description.getProperty ("HashCode", 0);
    // A number outside the enum is limited to its ends, so a stored 9 becomes EmbeddedData and -1
    // becomes None. The pool is not part of a description and stays null.
    mode = (Mode) juce::jlimit ((int) None, (int) EmbeddedData, (int) description.getProperty ("Mode", 0));
    referenceText = description.getProperty ("Reference", "").toString();
    resourceType = (FileHandlerBase::FolderType) juce::jlimit (0, (int) FileHandlerBase::numFolderTypes, (int) description.getProperty ("Type", 0));
    file = fileFromPath (description.getProperty ("File", "").toString());
}

juce::var PoolHelpers::Reference::toDragDescription() const
{
    // The object starts without an owner; the var returned at the end takes it over.
    auto* object = new juce::DynamicObject();
    object->setProperty ("HashCode", hashCode);
    object->setProperty ("Mode", (int) mode);
    object->setProperty ("Reference", referenceText);
    object->setProperty ("Type", (int) resourceType);
    object->setProperty ("File", file.getFullPathName());
    return juce::var (object);
}

bool PoolHelpers::Reference::isValid() const
{
    if (mode == AbsoluteFile)
        return isRegularFile (file);

    return mode != None;
}

std::unique_ptr<juce::InputStream> PoolHelpers::Reference::openInputStream() const
{
    if (mode == AbsoluteFile || mode == ExpansionFile || mode == ProjectFile)
    {
        // An expansion or sample reference whose folder was not found has an empty file and ends
        // here.
        if (file == juce::File())
            return {};

        if (auto stream = openRegularFile (file))
            return stream;
    }
    else if (mode == EmbeddedData && pool != nullptr)
    {
        // References parsed from text or from a drag description have no pool, so in embedded mode
        // they give null. The pool constructor, as used by makeEmbeddedReference, makes the ones
        // that can be opened.
        if (auto* provider = pool->getDataProvider())
            return provider->openItemStream (*this);
    }

    return {};
}

//==============================================================================
juce::Result PoolHelpers::loadData (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& data, juce::var& additionalData)
{
    auto opened = SafeAudioFile::open (formats, std::move (stream));

    if (! opened)
        return juce::Result::fail (opened.error);

    auto& reader = opened.reader;

    // Reading comes before any property is written, so a refused file leaves the additional data
    // untouched, and the loop points below are limited to the length really loaded.
    if (const auto r = readWholeReader (*reader, data); r.failed())
        return r;

    const int length = data.getNumSamples();

    auto* object = getOrCreateObject (additionalData);

    // With a length of 1000, "5000" gives 1000, while "-3" and a text without a number give 0.
    const auto readPosition = [length] (const juce::String& text) { return parseIntInRange (text, 0, length); };
    const auto& metadata = reader->metadataValues;

    bool loopEnabled = false;
    int loopStart = 0, loopEnd = 0;

    if (metadata.getValue ("MetaDataSource", {}) == "AIFF")
    {
        loopEnabled = metadata.getValue ("Loop0Type", "0") != "0";

        // An AIFF loop names its ends by marker identifier, and the positions stand in the cue
        // list. The fallbacks differ, -1 here and -2 for a cue without a label, so a missing loop
        // end does not match an unlabelled cue.
        const int startId = metadata.getValue ("Loop0StartIdentifier", "-1").getIntValue();
        const int endId = metadata.getValue ("Loop0EndIdentifier", "-1").getIntValue();
        const int numCues = metadata.getValue ("NumCuePoints", "0").getIntValue();

        // A marker chunk of a few bytes may claim 65535 cues: each is looked up in a table made
        // once, not by a search through all the others (minutes for a file of 2 kB).
        juce::HashMap<juce::String, juce::String> values (juce::jmax (101, metadata.size()));

        for (int i = 0; i < metadata.size(); ++i)
            values.set (metadata.getAllKeys()[i], metadata.getAllValues()[i]);

        const auto valueOf = [&values] (const juce::String& key, const char* fallback) { return values.contains (key) ? values[key] : juce::String (fallback); };

        // With start identifier 1 and end identifier 2, a cue labelled 1 at 100 and one labelled 2
        // at 900 give the loop 100 to 900. When labels repeat, the last matching cue wins.
        for (int i = 0; i < numCues; ++i)
        {
            const int id = valueOf ("CueLabel" + juce::String (i) + "Identifier", "-2").getIntValue();
            const int offset = readPosition (valueOf ("Cue" + juce::String (i) + "Offset", "0"));

            if (id == startId)
                loopStart = offset;
            else if (id == endId)
                loopEnd = offset;
        }

        // Covers the case where no marker matched, which leaves both points at 0.
        if (loopStart == loopEnd)
            loopEnabled = false;
    }
    else if (metadata.getValue ("MetaDataSource", {}) == "WAV")
    {
        loopStart = readPosition (metadata.getValue ("Loop0Start", "0"));
        loopEnd = readPosition (metadata.getValue ("Loop0End", "0"));
        // No loop flag is read for WAV; the limited points decide. In a file of 1000 samples, 200
        // to 4000 becomes 200 to 1000 and loops, while 2000 to 3000 becomes 1000 twice and does
        // not.
        loopEnabled = loopStart != loopEnd && loopEnd != 0;
    }

    // The buffer carries no sample rate, so it travels here. Files with neither metadata source
    // also get all four properties, with the loop off and both points at 0.
    object->setProperty ("SampleRate", reader->sampleRate);
    object->setProperty ("LoopEnabled", loopEnabled);
    object->setProperty ("LoopStart", loopStart);
    object->setProperty ("LoopEnd", loopEnd);
    return juce::Result::ok();
}

void PoolHelpers::loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::MidiFile>& data)
{
    if (stream == nullptr)
        return;

    // Parsed into a local file, so a stream that fails to parse leaves the shared one as it was.
    juce::MidiFile file;

    if (MidiNotePairing::readMidiFile (*stream, file))
        *data.getFile() = std::move (file);
}

void PoolHelpers::loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::MidiFile>& data, juce::var& additionalData)
{
    loadData (std::move (stream), data);
    // The id is written even when no MIDI data could be read.
    getOrCreateObject (additionalData)->setProperty ("ID", data.getId());
}

void PoolHelpers::loadData (std::unique_ptr<juce::InputStream> stream, juce::Image& data, juce::var& additionalData, juce::int64 cacheHash)
{
    if (stream == nullptr)
        return;

    auto decoded = SafeImage::decode (*stream);
    stream.reset();

    // Assigned before the check, so a refused image also replaces what the caller held.
    data = decoded.image;

    if (! decoded)
    {
        juce::Logger::writeToLog ("Image refused: " + decoded.error);
        return;
    }

    const auto image = decoded.image;

    juce::ImageCache::addImageToCache (image, cacheHash);

    const int w = image.getWidth(), h = image.getHeight();
    auto* object = getOrCreateObject (additionalData);
    object->setProperty ("Size", juce::String (w) + " px x " + juce::String (h) + " px");

    // A 200 x 100 image gets "100 px x 50 px"; one with an odd side gets no such entry. The colon
    // and the space at the end belong to the property's name, so a lookup must include them.
    if (w % 2 == 0 && h % 2 == 0)
        object->setProperty ("Non-retina size: ", juce::String (w / 2) + " px x " + juce::String (h / 2) + " px");
}

void PoolHelpers::loadData (std::unique_ptr<juce::InputStream> stream, juce::ValueTree& data, juce::var& additionalData)
{
    if (stream == nullptr)
        return;

    juce::ValueTree tree;

    // The stream's type selects the format, so a file stream wrapped in another stream would be
    // read as binary data.
    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (stream.get()))
    {
        // The file is parsed again from its path; the stream only tells which file it is.
        if (auto parsed = SafeXml::parse (fileStream->getFile()))
            tree = juce::ValueTree::fromXml (*parsed.xml);
    }
    else
    {
        // The walked reader: a corrupt or hostile item cannot make it allocate wildly.
        juce::MemoryBlock bytes;
        stream->readIntoMemoryBlock (bytes);
        tree = ValueTreeBase64::readBinaryTree (bytes.getData(), bytes.getSize());
    }

    // Released only now, because fileStream points to the same object.
    stream.reset();
    data = tree;

    // Also runs for an invalid tree, which then reports 0 samples and "Single files".
    auto* object = getOrCreateObject (additionalData);
    object->setProperty ("ID", tree.getProperty ("ID"));
    object->setProperty ("Round Robin Groups", tree.getProperty ("RRGroupAmount"));
    object->setProperty ("Sample Mode", (int) tree.getProperty ("SaveMode", 0) == 2 ? "Monolith" : "Single files");
    object->setProperty ("Mic Positions", tree.getProperty ("MicPositions"));
    object->setProperty ("Samples", tree.getNumChildren());
}

void PoolHelpers::loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::String>& data)
{
    if (stream != nullptr)
        *data.getFile() = stream->readEntireStreamAsString();
}

juce::int64 PoolHelpers::getMaxSamplesHeldBy (const juce::AudioFormatReader& reader)
{
    const auto bytes = reader.input != nullptr ? reader.input->getTotalLength() : (juce::int64) -1;
    // At least 1, because the count is a divisor below.
    const auto numChannels = (juce::int64) juce::jmax (1u, reader.numChannels);

    if (bytes < 0)
        return maxSamplesOfUnknownLength;

    const auto format = reader.getFormatName();

    // Uncompressed: every frame is in the file.
    // The reader may hand on a header's count as it stood (an AIFF's -257 channels of -1 bit
    // arrive as four billion each): a frame of more than 2^16 channels or bits is held by no
    // file anyway, and the product must not overflow.
    if (format == "WAV file" || format == "AIFF file")
    {
        const auto frameBits = juce::jmin<juce::int64> (numChannels, 1 << 16) * juce::jmin<juce::int64> (reader.bitsPerSample, 1 << 16);
        // A stereo 16-bit frame takes 4 bytes, so 4000 bytes hold at most 1000 samples. Frames
        // below one byte count as one, which avoids a division by zero. The file's header bytes
        // are counted too, so the bound lies slightly high.
        return bytes / juce::jmax<juce::int64> (1, frameBits / 8);
    }

    // The lossless monolith format: a 4096-sample block costs at least a 4-byte head per channel.
    if (format == "MULC")
        return bytes / (4 * numChannels) * 4096;

    // Compressed formats (FLAC, Ogg Vorbis): no frame or packet turns a byte into more samples.
    return bytes * maxSamplesPerCompressedByte;
}

juce::int64 PoolHelpers::getCompressedFileBytes (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();

    // -1 tells readWholeReader to skip the ratio limit. The lossless monolith format counts as
    // compressed here.
    if (reader.input == nullptr || format == "WAV file" || format == "AIFF file")
        return -1;

    return reader.input->getTotalLength();
}

juce::Result PoolHelpers::readWholeReader (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& data)
{
    // Channels past the 64th are not loaded, while the check of the held samples uses the reader's
    // own count.
    const int numChannels = (int) juce::jlimit (0u, 64u, reader.numChannels);
    const auto held = getMaxSamplesHeldBy (reader);

    // A header is believed only as far as the bytes after it can hold: it is refused before
    // anything is allocated.
    if (reader.lengthInSamples > held || reader.lengthInSamples > std::numeric_limits<int>::max())
        return juce::Result::fail ("The audio data declares " + juce::String (reader.lengthInSamples) + " samples, more than its bytes can hold");

    // The cast is covered by the check above; a negative length counts as empty.
    const int length = (int) juce::jmax<juce::int64> (0, reader.lengthInSamples);
    // Widened before multiplying, since 64 channels of a long file exceed 32 bits.
    const auto decodedBytes = (juce::int64) numChannels * length * (juce::int64) sizeof (float);

    if (decodedBytes > maxDecodedAudioBytes)
        return juce::Result::fail ("The audio data decodes to " + juce::String (decodedBytes >> 20) + " MB, more than the " + juce::String (maxDecodedAudioBytes >> 20) + " MB an item may take");

    // A compressed file of 10000 bytes may take 1048576 + 640000 = 1688576 decoded bytes, which is
    // 211072 stereo samples.
    if (const auto fileBytes = getCompressedFileBytes (reader); fileBytes >= 0 && decodedBytes > compressedAllowanceBytes + fileBytes * maxDecodedBytesPerCompressedByte)
        return juce::Result::fail ("The audio data decodes to " + juce::String (decodedBytes >> 10) + " kB, more than " + juce::String (maxDecodedBytesPerCompressedByte) + " times the " + juce::String (fileBytes) + " bytes of the compressed file");

    // Filled as a local buffer and moved out at the end, so a failed allocation leaves the
    // caller's buffer as it was.
    juce::AudioBuffer<float> buffer;

    try
    {
        buffer.setSize (numChannels, length);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("The audio data does not fit into memory");
    }

    reader.read (&buffer, 0, length, 0, true, true);
    data = std::move (buffer);
    return juce::Result::ok();
}

juce::int64 PoolHelpers::getDataSize (const juce::Image& data)
{
    // Counts 4 bytes per pixel whatever the image's pixel format; the casts keep the product in 64
    // bits.
    return (juce::int64) data.getWidth() * (juce::int64) data.getHeight() * 4;
}

juce::int64 PoolHelpers::getDataSize (const juce::ValueTree& data)
{
    return data.getNumChildren();
}

juce::int64 PoolHelpers::getDataSize (const SharedFileReference<juce::String>& data)
{
    return data.getFile()->length();
}

juce::int64 PoolHelpers::getDataSize (const juce::AudioBuffer<float>& data)
{
    return (juce::int64) data.getNumChannels() * (juce::int64) data.getNumSamples() * 4;
}

juce::int64 PoolHelpers::getDataSize (const SharedFileReference<juce::MidiFile>& data)
{
    const juce::MidiFile copy (*data.getFile());
    const int timeFormat = copy.getTimeFormat();
    // The toolkit reports SMPTE time as a negative format, which has no ticks per quarter note,
    // hence the fallback.
    const juce::int64 ticksPerQuarter = timeFormat > 0 ? timeFormat : 96;

    // The result counts sixteenth notes: at 960 ticks per quarter, a last time stamp of 3840 gives
    // 16.
    return (juce::int64) copy.getLastTimestamp() * 4 / ticksPerQuarter;
}

void PoolHelpers::logMissingResource (MainController* mc, const Reference& r)
{
    if (mc != nullptr)
        mc->getDebugLogger().logMessage (r.getReferenceText() + " wasn't found.");
}

// Between 0 and 1000, "3000000000" gives 1000; read as 32 bits it would turn negative and end up
// as 0.
int PoolHelpers::parseIntInRange (const juce::String& text, int minValue, int maxValue)
{
    // Read 64 bits so that a huge number saturates instead of wrapping around.
    return (int) juce::jlimit ((juce::int64) minValue, (juce::int64) maxValue, text.getLargeIntValue());
}

} // namespace tovel
