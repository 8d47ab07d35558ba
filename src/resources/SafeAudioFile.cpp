#include "SafeAudioFile.h"

#include "tools/FileTools.h"

namespace tovel
{

namespace
{
constexpr juce::int64 chunkHeaderBytes = 8;

juce::uint32 fourCC (const char* text) noexcept
{
    return juce::ByteOrder::littleEndianInt (text);
}

juce::String nameOf (juce::uint32 id)
{
    char text[5] = { (char) (id & 0xff), (char) ((id >> 8) & 0xff), (char) ((id >> 16) & 0xff), (char) ((id >> 24) & 0xff), 0 };

    for (int i = 0; i < 4; ++i)
        if (text[i] < 32 || text[i] > 126)
            text[i] = '?';

    return juce::String (text).quoted();
}

/** Walks the chunks between begin and end (a container's or a list's body). */
class ChunkWalker
{
public:
    ChunkWalker (juce::InputStream& s, bool bigEndianSizes, const char* format) : stream (s), bigEndian (bigEndianSizes), formatName (format) {}

    juce::Result walk (juce::int64 begin, juce::int64 end, juce::int64 fileSize, juce::uint32 dataChunk, int depth)
    {
        for (auto pos = begin; pos + chunkHeaderBytes <= end;)
        {
            stream.setPosition (pos);
            const auto id = (juce::uint32) stream.readInt();
            auto length = (juce::int64) (juce::uint32) (bigEndian ? stream.readIntBigEndian() : stream.readInt());
            const auto bodyStart = pos + chunkHeaderBytes;

            // RF64 keeps the audio data's true length in its "ds64" chunk, and the readers go on
            // after the data by that length.
            if (depth == 0 && id == fourCC ("ds64") && length >= 28 && bodyStart + 16 <= fileSize)
            {
                stream.setPosition (bodyStart + 8);
                rf64DataLength = stream.readInt64();
            }

            if (id == dataChunk && length == 0xffffffff && rf64DataLength >= 0)
                length = rf64DataLength;

            const auto bodyEnd = bodyStart + length;

            if (bodyEnd > fileSize)
            {
                // The audio data may be cut off; nothing after it is read then.
                if (id == dataChunk && depth == 0)
                    return juce::Result::ok();

                return juce::Result::fail ("its " + juce::String (formatName) + " chunk " + nameOf (id) + " claims " + juce::String (length) + " bytes, but only " + juce::String (juce::jmax<juce::int64> (0, fileSize - bodyStart)) + " are left");
            }

            if (depth == 0 && id == fourCC ("LIST") && length >= 4)
                if (auto r = walk (bodyStart + 4, bodyEnd, bodyEnd, 0, depth + 1); r.failed())
                    return r;

            // The AIFF reader reads as many markers and comments as the count in front of them
            // says, past their chunk: 16 bytes may claim 65535, each a few metadata texts.
            if (bigEndian && (id == fourCC ("MARK") || id == fourCC ("COMT")))
            {
                // A chunk too short for its count makes the reader take the count from the next
                // chunk's header.
                stream.setPosition (bodyStart);
                const auto count = (juce::int64) (juce::uint16) stream.readShortBigEndian();
                const auto smallestEntry = (juce::int64) 8; // MARK: id, position, an empty name; COMT: time, marker, length

                if (length < 2)
                    return juce::Result::fail ("its " + juce::String (formatName) + " chunk " + nameOf (id) + " has " + juce::String (length) + " bytes, too few for its count");

                if (count * smallestEntry > length - 2)
                    return juce::Result::fail ("its " + juce::String (formatName) + " chunk " + nameOf (id) + " claims " + juce::String (count) + " entries in " + juce::String (length) + " bytes");
            }

            pos = bodyEnd + (length & 1);
        }

        return juce::Result::ok();
    }

private:
    juce::InputStream& stream;
    const bool bigEndian;
    const char* formatName;
    juce::int64 rf64DataLength = -1;
};
} // namespace

juce::Result SafeAudioFile::checkChunks (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto fileSize = stream.getTotalLength();

    if (fileSize < 0 || fileSize - start < 12)
        return juce::Result::ok();

    const auto container = (juce::uint32) stream.readInt();
    const auto littleSize = (juce::uint32) stream.readInt();
    const auto form = (juce::uint32) stream.readInt();
    const auto end = start + juce::jmin (fileSize - start, (juce::int64) 8 + littleSize);
    auto result = juce::Result::ok();

    // Only the chunks the readers visit: those inside the container's own size (RF64 states its
    // size in "ds64", so the whole file), as the toolkit's readers walk them.
    if (container == fourCC ("RIFF") && form == fourCC ("WAVE"))
        result = ChunkWalker (stream, false, "WAV").walk (start + 12, end, fileSize, fourCC ("data"), 0);
    else if (container == fourCC ("RF64") && form == fourCC ("WAVE"))
        result = ChunkWalker (stream, false, "WAV").walk (start + 12, fileSize, fileSize, fourCC ("data"), 0);
    else if (container == fourCC ("FORM") && (form == fourCC ("AIFF") || form == fourCC ("AIFC")))
    {
        const auto bigSize = (juce::int32) juce::ByteOrder::swap (littleSize);
        const auto formEnd = start + juce::jlimit<juce::int64> (0, fileSize - start, (juce::int64) 8 + bigSize);
        result = ChunkWalker (stream, true, "AIFF").walk (start + 12, formEnd, fileSize, fourCC ("SSND"), 0);
    }

    stream.setPosition (start);
    return result;
}

SafeAudioFile::Opened SafeAudioFile::open (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream)
{
    Opened opened;

    if (stream == nullptr)
    {
        opened.error = "it cannot be opened";
        return opened;
    }

    if (const auto r = checkChunks (*stream); r.failed())
    {
        opened.error = r.getErrorMessage();
        return opened;
    }

    opened.reader.reset (formats.createReaderFor (std::move (stream)));

    if (opened.reader == nullptr)
        opened.error = "it is in no audio format the engine reads";

    return opened;
}

SafeAudioFile::Opened SafeAudioFile::open (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto stream = openRegularFile (file);

    if (stream == nullptr)
        return open (formats, std::unique_ptr<juce::InputStream>());

    return open (formats, std::move (stream));
}

} // namespace tovel
