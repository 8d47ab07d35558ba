/*
 * Reads a sample archive strictly front to back, as a chain of 32-bit flags with fields between
 * them, and turns its FLAC records into monoliths. extractArchive drives the walk;
 * transferRecordData moves one record's bytes into a temporary FLAC file, and writeMonolith
 * decodes that file and encodes it again. The steps share the open stream and currentFlag, the
 * last flag readFlagValue has seen. Following a split record replaces the stream with that of the
 * next part, so a pointer to it must not be kept across that call. Since no field can be looked up
 * by position, even unwanted data has to be passed over in order.
 */
#include "MulcArchiver.h"

#include "TovelLosslessAudioFormat.h"
#include "TovelLosslessAudioFormatWriter.h"
#include "tools/FileTools.h"
#include "tools/SafeJson.h"
#include "tools/Utf8Text.h"

#include <functional>

namespace mulc
{

namespace
{
// Names and time stamps are short; a metadata text is a small JSON object. Anything longer is a
// damaged archive, not a reason to allocate without bound.
constexpr int maxNameBytes = 4096;
constexpr int maxMetadataBytes = 1 << 20;

// Above this many bytes of float data the writer buffers the encoded file on disk, not in memory.
constexpr juce::int64 maxPreallocatedSource = 4831838210LL;

// The smallest FLAC frame (a 6-byte header, one 1-byte constant subframe with its value, the
// CRC-16) and the most samples one frame holds.
constexpr juce::int64 minFlacFrameBytes = 10;
constexpr juce::int64 maxFlacFrameSamples = 65535;

bool readInt32 (juce::InputStream& in, int32_t& value)
{
    char bytes[4];

    // On a short read value keeps what the caller put there; the bytes count as little-endian on
    // any host.
    if (in.read (bytes, 4) != 4)
        return false;

    value = (int32_t) juce::ByteOrder::littleEndianInt (bytes);
    return true;
}

bool readInt64 (juce::InputStream& in, juce::int64& value)
{
    char bytes[8];

    if (in.read (bytes, 8) != 8)
        return false;

    value = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes);
    return true;
}

/** A zero-terminated UTF-8 text; false when the stream ends first, the text is too long or it is
    not well-formed UTF-8 (the toolkit's strings would read past broken sequences). */
bool readText (juce::InputStream& in, juce::String& text, int maxBytes)
{
    juce::MemoryOutputStream bytes;

    for (;;)
    {
        char c;

        // The size is tested before the terminator, so with maxBytes 4096 the longest accepted
        // text has 4095 bytes plus its zero.
        if (in.read (&c, 1) != 1 || (int) bytes.getDataSize() >= maxBytes)
            return false;

        if (c == 0)
            break;

        bytes.writeByte (c);
    }

    // The zero was not stored, so the length is passed along with the bytes.
    return tovel::Utf8Text::toString (static_cast<const char*> (bytes.getData()), bytes.getDataSize(), text);
}

/** True when the stream still holds length bytes (a length is never trusted beyond its part). */
bool holds (juce::InputStream& in, juce::int64 length)
{
    if (length < 0)
        return false;

    const auto total = in.getTotalLength();
    // A negative total means the stream doesn't know its length; the copy itself then has to
    // notice a short read. Subtracting the position, rather than adding it to length, keeps a huge
    // length from overflowing. With 1000 bytes in total and position 900, length 100 passes and
    // 101 fails.
    return total < 0 || length <= total - in.getPosition();
}

// The failures stay apart because callers treat them differently: a short read ends in "Read
// error", a failed write names the file, and a cancel is silent.
enum class Copy
{
    ok,
    shortRead,
    writeFailed,
    cancelled
};

/** Moves length bytes to destination, or skips them when it is null. A copy asks shouldStop
    between its chunks: a record may hold gigabytes, and a cancel must not wait for them. */
Copy copyBytes (juce::InputStream& in, juce::OutputStream* destination, juce::int64 length, const std::function<bool()>& shouldStop)
{
    if (destination == nullptr)
    {
        // skipNextBytes returns nothing, so the position reached is the only sign of success. This
        // path doesn't ask shouldStop.
        const auto end = in.getPosition() + length;
        in.skipNextBytes (length);
        return in.getPosition() == end ? Copy::ok : Copy::shortRead;
    }

    juce::HeapBlock<char> buffer (65536);

    while (length > 0)
    {
        if (shouldStop())
            return Copy::cancelled;

        // The last chunk takes the rest: 150000 bytes move as 65536, 65536 and 18928. A length of
        // 0 never enters the loop and counts as ok.
        const int n = (int) juce::jmin<juce::int64> (65536, length);

        if (in.read (buffer.get(), n) != n)
            return Copy::shortRead;

        if (! destination->write (buffer.get(), (size_t) n))
            return Copy::writeFailed;

        length -= n;
    }

    return Copy::ok;
}

juce::File partFileOf (const juce::File& target)
{
    // The suffix goes after the full name, so targets that differ only in their extension get
    // different part files.
    return target.getSiblingFile (target.getFileName() + ".part");
}
} // namespace

juce::String MulcArchiver::flagName (int flag)
{
    // The index is the flag's value, so the order must follow the Flag enum; a flag inserted in
    // the middle of one list must be inserted in the other.
    static const char* const names[] = { "BeginMetadata", "EndMetadata", "BeginName", "EndName", "BeginTime", "EndTime",
                                         "BeginMonolithLength", "EndMonolithLength", "BeginMonolith", "EndMonolith",
                                         "SplitMonolith", "ResumeMonolith", "EndOfArchive" };

    if (flag >= 0 && flag < (int) juce::numElementsInArray (names))
        return names[flag];

    return "Undefined";
}

bool MulcArchiver::isPlainFileName (const juce::String& name)
{
    // Both separators are refused on every platform. isAbsolutePath is still needed for forms
    // without one, such as a Windows drive prefix, and the trim comparison refuses names with
    // white space at either end.
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && name != "." && name != ".." && ! juce::File::isAbsolutePath (name) && name.trim() == name;
}

juce::int64 MulcArchiver::parseTimeStamp (const juce::String& isoText)
{
    return juce::Time::fromISO8601 (isoText).toMilliseconds();
}

juce::var MulcArchiver::readArchiveMetadata (const juce::File& archive)
{
    // A local stream is used, so this static method never disturbs an extraction's position or
    // current flag.
    auto in = archive.createInputStream();
    int32_t flag = -1;
    juce::String text;

    if (in == nullptr || ! readInt32 (*in, flag) || flag != BeginMetadata || ! readText (*in, text, maxMetadataBytes))
        return {};

    const auto parsed = tovel::SafeJson::parse (text);

    // The parsed value is handed out only when the closing flag follows; otherwise the block
    // counts as incomplete.
    if (! readInt32 (*in, flag) || flag != EndMetadata)
        return {};

    return parsed;
}

bool MulcArchiver::expectFlag (juce::InputStream* in, Flag expected)
{
    detail ("    R " + flagName (expected));
    int32_t flag = -1;
    // Four bytes are consumed even when the flag is the wrong one, and currentFlag is not updated.
    // The null test lets callers pass the result of a failed open directly.
    return in != nullptr && readInt32 (*in, flag) && flag == (int32_t) expected;
}

int MulcArchiver::readFlagValue (juce::InputStream* in)
{
    int32_t flag = -1;

    // -1 equals no Flag value, so at the end of the stream loops waiting for a certain flag stop
    // and the checks after them fail.
    if (in == nullptr || ! readInt32 (*in, flag))
        flag = -1;

    detail ("    R " + flagName (flag));
    currentFlag = flag;
    return flag;
}

juce::File MulcArchiver::partFileFor (const juce::File& archive, int partNumber)
{
    // Exactly one character is replaced: ".tr1" becomes ".tr2" and, for part 10, ".tr10". The
    // archive passed in must therefore be the first part; starting from ".tr10" would give
    // ".tr111" for part 11.
    const auto extension = archive.getFileExtension().dropLastCharacters (1) + juce::String (partNumber);
    const auto part = archive.getSiblingFile (archive.getFileNameWithoutExtension() + extension);
    detail ("New Part " + part.getFileName());
    return part;
}

void MulcArchiver::status (const juce::String& s)
{
    // Without a listener the message is dropped; extraction works the same.
    if (listener != nullptr)
        listener->showStatus (s);
}

void MulcArchiver::detail (const juce::String& s)
{
    if (listener != nullptr)
        listener->logDetail (s);
}

void MulcArchiver::critical (const juce::String& s)
{
    if (listener != nullptr)
        listener->reportCriticalError (s);
}

bool MulcArchiver::readError()
{
    critical ("Read error");
    // The stream is null from here on, so callers must return at once instead of reading further.
    // The constant false lets them do both in one statement.
    stream.reset();
    return false;
}

bool MulcArchiver::extractArchive (const ExtractionRequest& request)
{
    const auto& folder = request.targetFolder;

    if (! folder.isDirectory() && folder.createDirectory().failed())
        status ("Can't create target directory");

    const auto& archive = request.sourceFile;
    // Serves only as the divisor for the total progress; which parts are opened is decided by the
    // SplitMonolith flags. The minimum of 1 prevents a division by zero.
    const int numParts = juce::jmax (1, archive.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, archive.getFileNameWithoutExtension() + ".*"));

    stream = archive.createInputStream();
    juce::String metadata;

    // expectFlag comes first because it tolerates a null stream; the dereference after it is
    // reached only when the archive was opened.
    if (! expectFlag (stream.get(), BeginMetadata) || ! readText (*stream, metadata, maxMetadataBytes) || ! expectFlag (stream.get(), EndMetadata))
        return readError();

    detail (metadata);

    // The header is optional. Without one, this call has already read the flag that the record
    // loop tests; with one, another flag must be read after it.
    if (readFlagValue (stream.get()) == BeginHeader)
    {
        if (! readHeader (folder))
            return false;

        readFlagValue (stream.get());
    }

    // Passed by reference to transferRecordData and kept across records: a record that ends in
    // part 2 leaves the next one starting there.
    int partNumber = 1;

    while (currentFlag == BeginName)
    {
        juce::String name, timeText;

        if (! readText (*stream, name, maxNameBytes) || ! expectFlag (stream.get(), EndName))
            return readError();

        // The name comes from outside: it may only ever name a file directly inside the folder.
        if (! isPlainFileName (name))
            return readError();

        const auto target = folder.getChildFile (name);

        if (target.getParentDirectory() != folder)
            return readError();

        detail ("  Reading Monolith " + name);
        status ("Extracting " + name);

        const double partProgress = (double) stream->getPosition() / (double) juce::jmax<juce::int64> (1, stream->getTotalLength());

        if (request.partProgress != nullptr)
            *request.partProgress = partProgress;

        // Finished parts plus the share of the current one: halfway through part 2 of 4 gives 1/4
        // + 0.5/4 = 0.375. It is set once per record, before the record's data is moved.
        if (request.totalProgress != nullptr)
            *request.totalProgress = (double) (partNumber - 1) / numParts + partProgress / numParts;

        if (! expectFlag (stream.get(), BeginTime) || ! readText (*stream, timeText, maxNameBytes) || ! expectFlag (stream.get(), EndTime))
            return readError();

        // A text that is no time stamp gives 0, and with ReplaceOlder an existing file modified
        // after 1970 is then kept.
        const auto timeStamp = parseTimeStamp (timeText);

        if (shouldExit())
            return false;

        // Nothing is deleted up front: an existing monolith is only ever replaced by a complete one.
        const bool keep = target.existsAsFile() && (request.overwriteOption == KeepExisting || (request.overwriteOption == ReplaceOlder && target.getLastModificationTime().toMilliseconds() >= timeStamp));

        if (keep)
        {
            detail ("  Skipping File ");

            // The null destination skips the data but still follows splits into later parts, so
            // the stream ends up at the flag after this record.
            const auto result = transferRecordData (archive, partNumber, nullptr);

            if (result == Transfer::cancelled)
                return false;

            if (result != Transfer::done)
                return readError();
        }
        else
        {
            detail ("  Overwriting File ");

            auto tempFlac = target.getSiblingFile ("TmpFlac.flac");

            // A file that already has the temporary name is not touched; a free name is chosen
            // instead.
            if (tempFlac.exists())
                tempFlac = tempFlac.getNonexistentSibling();

            Transfer result;
            {
                // The inner scope closes the file before it is read back or deleted; Windows
                // refuses to delete an open file.
                juce::FileOutputStream tempOut (tempFlac);

                if (tempOut.failedToOpen())
                {
                    critical ("File write error for " + tempFlac.getFullPathName());
                    return false;
                }

                result = transferRecordData (archive, partNumber, &tempOut);
                // Buffered bytes reach the disk only here, so a full disk may show up only in the
                // status checked next. That check changes done alone, so an earlier failure keeps
                // its own reason.
                tempOut.flush();

                if (result == Transfer::done && tempOut.getStatus().failed())
                    result = Transfer::writeFailed;
            }

            if (result != Transfer::done || shouldExit())
            {
                tempFlac.deleteFile();

                if (result == Transfer::readFailed)
                    return readError();

                if (result == Transfer::writeFailed)
                    critical ("File write error for " + tempFlac.getFullPathName());

                return false;
            }

            const bool written = writeMonolith (request, tempFlac, target, name);
            // Deleted before the result is looked at, so success and failure both clean up.
            tempFlac.deleteFile();

            if (! written)
                return false;
        }

        // BeginName starts another round; anything else leaves the loop and is judged below.
        readFlagValue (stream.get());
    }

    // Anything but the end marker here means the archive is cut short or damaged.
    if (currentFlag != EndOfArchive)
        return readError();

    stream.reset();
    return true;
}

bool MulcArchiver::readHeader (const juce::File& folder)
{
    detail ("    Read Header file");

    juce::int64 length = 0;

    if (! readInt64 (*stream, length) || ! holds (*stream, length))
        return readError();

    detail (juce::String (length) + " bytes");

    const auto header = folder.getChildFile ("header.dat");
    const auto partial = partFileOf (header);
    Copy copied;
    {
        // A FileOutputStream on an existing file appends, so a leftover from an earlier run would
        // end up in front of the new data.
        partial.deleteFile();
        juce::FileOutputStream out (partial);

        if (out.failedToOpen())
        {
            critical ("File write error for " + header.getFullPathName());
            return false;
        }

        copied = copyBytes (*stream, &out, length, [this] { return shouldExit(); });
        out.flush();

        if (out.getStatus().failed())
            copied = Copy::writeFailed;
    }

    // EndHeader is read only after a complete copy. The readError at the end of this block
    // therefore covers both a short copy and a missing flag.
    if (copied != Copy::ok || ! expectFlag (stream.get(), EndHeader))
    {
        partial.deleteFile();

        if (copied == Copy::cancelled)
            return false;

        if (copied == Copy::writeFailed)
        {
            critical ("File write error for " + header.getFullPathName());
            return false;
        }

        return readError();
    }

    if (! tovel::replaceFileAtomically (partial, header))
    {
        partial.deleteFile();
        critical ("File write error for " + header.getFullPathName());
        return false;
    }

    return true;
}

MulcArchiver::Transfer MulcArchiver::transferRecordData (const juce::File& archive, int& partNumber, juce::OutputStream* destination)
{
    juce::int64 length = 0;

    // Captures by reference, so each call uses the length read last and whichever part stream is
    // current.
    const auto move = [&]() {
        if (! holds (*stream, length))
            return Transfer::readFailed;

        switch (copyBytes (*stream, destination, length, [this] { return shouldExit(); }))
        {
            case Copy::ok:
                return Transfer::done;
            case Copy::writeFailed:
                return Transfer::writeFailed;
            case Copy::cancelled:
                return Transfer::cancelled;
            case Copy::shortRead:
            default:
                return Transfer::readFailed;
        }
    };

    if (! expectFlag (stream.get(), BeginMonolithLength) || ! readInt64 (*stream, length) || ! expectFlag (stream.get(), EndMonolithLength))
        return Transfer::readFailed;

    if (destination != nullptr)
        status ("Creating temp file");

    if (! expectFlag (stream.get(), BeginMonolith))
        return Transfer::readFailed;

    auto result = move();

    // Each piece has its own length, which counts only the bytes in its part. A record in three
    // pieces passes here three times: two SplitMonolith flags, then the flag that ends the loop.
    while (result == Transfer::done && readFlagValue (stream.get()) == SplitMonolith)
    {
        ++partNumber;
        // Closes the previous part. If the next one can't be opened the stream is null, which the
        // following expectFlag reports as a failed read.
        stream = partFileFor (archive, partNumber).createInputStream();

        if (! expectFlag (stream.get(), BeginMonolithLength) || ! readInt64 (*stream, length) || ! expectFlag (stream.get(), EndMonolithLength))
            return Transfer::readFailed;

        // Skipping doesn't poll for an exit inside copyBytes, so it is done here between parts.
        if (destination == nullptr && shouldExit())
            return Transfer::cancelled;

        if (! expectFlag (stream.get(), ResumeMonolith))
            return Transfer::readFailed;

        result = move();
    }

    // currentFlag belongs to this record's end only when the last move succeeded; after a failed
    // move no flag was read.
    if (result == Transfer::done && currentFlag != EndMonolith)
        return Transfer::readFailed;

    return result;
}

bool MulcArchiver::writeMonolith (const ExtractionRequest& request, const juce::File& tempFlac, const juce::File& target, const juce::String& name)
{
    juce::FlacAudioFormat flac;
    // The reader takes over the released stream; true has it deleted even when no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (tempFlac.createInputStream().release(), true));

    // A FLAC frame holds at most 65535 samples and takes at least 10 bytes (header, one constant
    // subframe, CRC), so a longer length is a damaged header; believing it would encode silence
    // for minutes.
    const auto flacBytes = tempFlac.getSize();
    // A file of 1000 bytes may claim at most 100 frames, or 6553500 samples.
    const auto maxPossibleLength = flacBytes / minFlacFrameBytes * maxFlacFrameSamples;

    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples < 0 || reader->lengthInSamples > maxPossibleLength)
    {
        detail ("  " + name + " holds no readable FLAC data");
        return false;
    }

    const auto length = reader->lengthInSamples;
    const int numChannels = (int) reader->numChannels;

    detail ("    Samplerate: " + juce::String (reader->sampleRate, 1));
    detail ("    Channels: " + juce::String (numChannels));
    detail ("    Length: " + juce::String (length));

    const auto partial = partFileOf (target);
    const auto writeError = [&] (const juce::String& prefix) {
        critical (prefix + target.getFullPathName());
        partial.deleteFile();
        return false;
    };

    partial.deleteFile();
    auto fileOut = std::make_unique<juce::FileOutputStream> (partial);

    if (fileOut->failedToOpen())
        return writeError ("File write error for ");

    // Kept because the writer will own the stream, while its status is still needed after the
    // final flush.
    auto* out = fileOut.get();
    TovelLosslessAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, reader->sampleRate, (unsigned int) numChannels, 5, {}, 5));

    if (writer == nullptr)
    {
        // No writer took the stream over, so it is closed here before its file is deleted.
        fileOut.reset();
        critical (juce::String (numChannels) + " channels can't be written as a monolith: " + name);
        partial.deleteFile();
        return false;
    }

    fileOut.release(); // the writer owns it now
    status ("Decompressing " + name);

    auto& mulcWriter = static_cast<TovelLosslessAudioFormatWriter&> (*writer);
    // Four bytes per float sample: two channels of 1000000 samples make 8000000 bytes. With
    // 1000000 bytes of FLAC, the smaller of 2666666 and 2065536 is reserved below.
    const auto sourceBytes = (juce::int64) numChannels * length * 4;

    // The encoded data is about as large as the FLAC data; the length alone is not trusted.
    if (sourceBytes <= maxPreallocatedSource)
        mulcWriter.preallocate ((size_t) juce::jmin (sourceBytes / 3, flacBytes * 2 + 65536));
    else if (! mulcWriter.useTemporaryFile (partial))
        return writeError ("File write error for ");

    auto options = MulcEncoder::CompressorOptions::getPreset();
    options.normalisationMode = request.supportFullDynamics ? 2 : 0;
    mulcWriter.setOptions (options);

    // At least one sample long, so an empty record still gets a valid buffer and yields an empty
    // monolith.
    juce::AudioBuffer<float> buffer (numChannels, (int) juce::jmin<juce::int64> (chunkSize, juce::jmax<juce::int64> (1, length)));

    for (juce::int64 offset = 0; offset < length; offset += chunkSize)
    {
        if (shouldExit())
        {
            writer.reset();
            partial.deleteFile();
            return false;
        }

        // 600000 samples are moved as 262144, 262144 and 75712.
        const int n = (int) juce::jmin<juce::int64> (length - offset, chunkSize);
        readForLosslessWriting (*reader, buffer, 0, offset, n);

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
        {
            // Destroying the writer closes the partial file, which has to happen before writeError
            // deletes it.
            writer.reset();
            return writeError ("File write error for ");
        }

        if (request.progress != nullptr)
            *request.progress = (double) offset / (double) length;
    }

    // The status must be read before the writer is reset, because out dies with it.
    if (! writer->flush() || out->getStatus().failed())
    {
        writer.reset();
        return writeError ("File write error: Flushing file ");
    }

    // Closes the finished file so that it can be renamed.
    writer.reset();

    if (shouldExit())
    {
        partial.deleteFile();
        return false;
    }

    // The old monolith stays until the new one replaces it in one step.
    if (! tovel::replaceFileAtomically (partial, target))
        return writeError ("File write error for ");

    // The loop reports the offset before each chunk, so 1.0 is reached only here, once the new
    // monolith is in place.
    if (request.progress != nullptr)
        *request.progress = 1.0;

    return true;
}

} // namespace mulc
