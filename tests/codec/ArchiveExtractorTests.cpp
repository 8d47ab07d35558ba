/*
 * Builds small archives with ArchiveWriter, runs the extractor on them and checks the files in the
 * target folder, the listener's messages and the return value. ArchiveFixture ties this together:
 * a test fills its archive, and extract() writes the parts, then extracts them with the fixture's
 * listener, thread and progress values. Tests that must touch the parts between those two steps
 * call the Archiver themselves. Monoliths are decoded again and compared with the 16-bit source,
 * and failure tests also check what stays on disk, since finished monoliths are kept and partial
 * ones are not.
 */
#include "codec/MulcArchiver.h"
#include "codec/TovelLosslessAudioFormat.h"
#include "support/FailingRename.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryHome.h"
#include "support/sampler/ArchiveWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using velmora::test::ArchiveWriter;
using velmora::test::ScopedTemporaryFolder;
using Archiver = mulc::MulcArchiver;

namespace
{

// Sorts messages into three lists, so a test can tell a critical error from a detail that was
// merely logged. The hook runs inside showStatus, which lets a test act in the middle of an
// extraction.
struct RecordingListener : public Archiver::Listener
{
    void showStatus (const juce::String& t) override
    {
        // Stored before the hook runs, so the list already holds the message that triggers it.
        statuses.add (t);

        if (onStatus)
            onStatus (t);
    }

    void logDetail (const juce::String& t) override { details.add (t); }
    void reportCriticalError (const juce::String& t) override { errors.add (t); }

    juce::StringArray statuses, details, errors;
    // Empty unless a test sets it. The cancel test's hook refers to local variables, so the
    // extraction has to end before they go out of scope.
    std::function<void (const juce::String&)> onStatus;
};

/** A thread object that never runs: its exit request is what the extractor polls. */
struct PolledThread : public juce::Thread
{
    PolledThread() : juce::Thread ("archive test") {}
    void run() override {}
};

/** An archive folder with the target folder inside it, so "nothing outside the target" can be
    checked by listing the archive folder. */
struct ArchiveFixture
{
    // Writes the parts and extracts them in one go, so a test must finish building the archive
    // first. False can also mean that the parts could not be written; the listener's lists are
    // then empty, because no extractor was made yet.
    bool extract (Archiver::ExistingFilePolicy option = Archiver::ReplaceOlder)
    {
        if (! archive.write (firstPart()))
            return false;

        Archiver archiver (&thread);
        archiver.setListener (&listener);

        Archiver::ExtractionRequest request;
        request.overwriteOption = option;
        request.sourceFile = firstPart();
        request.targetFolder = target();
        // The request gets the addresses of fixture members, so the last progress values can still
        // be checked after the extraction.
        request.progress = &fileProgress;
        request.partProgress = &partProgress;
        request.totalProgress = &totalProgress;
        return archiver.extractArchive (request);
    }

    juce::File firstPart() const { return folder.getChildFile ("Samples.tr1"); }
    juce::File target() const { return folder.getChildFile ("Target"); }

    juce::StringArray targetFiles() const
    {
        juce::StringArray names;

        // Not recursive: a folder in the target counts as one name and its content is left out.
        for (const auto& f : target().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());

        // Sorting ignores case, which puts header.dat before Piano.ch1; with case respected, the
        // capital P would come first. Expected lists must follow this order.
        names.sort (true);
        return names;
    }

    /** Everything in the archive folder that is neither an archive part nor the target. */
    juce::StringArray strayFiles() const
    {
        juce::StringArray names;

        // Recursive, unlike targetFiles(). A record named ../Evil.ch1 that got through would land
        // beside the target and be listed here.
        for (const auto& f : folder.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            if (! f.getFileName().startsWith ("Samples.tr") && f != target() && ! f.isAChildOf (target()))
                names.add (f.getFullPathName());

        return names;
    }

    ScopedTemporaryFolder folder { "velmora-archive" };
    ArchiveWriter archive;
    RecordingListener listener;
    PolledThread thread;
    double fileProgress = 0, partProgress = 0, totalProgress = 0;
};

/** The monolith's 16-bit values per channel, read back through the engine's own reader. The
    file holds whole blocks of 4096 samples: what follows the source must be silence, and the
    result is cut to the source's length. */
std::vector<std::vector<int16_t>> decodeMonolith (const juce::File& file, size_t sourceLength)
{
    mulc::TovelLosslessAudioFormat format;
    // The stream is handed over by release(); the true makes the format delete it if opening
    // fails, so nothing is left to free here.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr || reader->numChannels == 0)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    std::vector<std::vector<int16_t>> result ((size_t) buffer.getNumChannels());

    // Undoes the reader's division by 32767. Rounding is needed because the float product can fall
    // just below the whole number, and a plain cast would then be one too low.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            result[(size_t) c].push_back ((int16_t) juce::roundToInt (buffer.getSample (c, i) * 32767.0f));

    for (auto& channel : result)
    {
        // A source of 5000 samples decodes to two blocks, 8192 samples, which lies within the
        // accepted 5000 to 9095. A whole extra block would be rejected. The empty result makes the
        // caller's comparison fail.
        if (channel.size() < sourceLength || channel.size() >= sourceLength + 4096)
            return {};

        for (size_t i = sourceLength; i < channel.size(); ++i)
            if (channel[i] != 0)
                return {};

        channel.resize (sourceLength);
    }

    return result;
}

// Later than the 2001 date given to old files and earlier than a file the test has just created,
// so it can fall on either side of the age comparison.
const juce::String stamp2020 = "2020-06-01T12:00:00Z";

} // namespace

TEST (ArchiveExtractor, ArchiveWithoutHeaderOrRecordsSucceedsAndWritesNothing)
{
    ArchiveFixture f;
    f.archive.metadata().end();

    EXPECT_TRUE (f.extract());
    // Also holds when the target folder was not created, since a missing folder lists no children.
    EXPECT_TRUE (f.targetFiles().isEmpty());
    EXPECT_TRUE (f.listener.errors.isEmpty());
}

TEST (ArchiveExtractor, HeaderAndRecordSplitOverThreePartsBecomeMonolithsEqualToTheirSource)
{
    ArchiveFixture f;
    const auto stereo = ArchiveWriter::makeSignal (2, 300000, 1); // longer than one chunk
    const auto mono = ArchiveWriter::makeSignal (1, 5000, 2);
    const juce::MemoryBlock header ("txi header", 10);

    f.archive.metadata().header (header);
    // The 3 is the number of parts: the extractor has to put this record together from three
    // files, and the check for Samples.tr3 below shows that the split took place.
    f.archive.record ("Piano.ch1", stamp2020, ArchiveWriter::encodeFlac (stereo, 48000.0), 3);
    f.archive.record ("Piano.ch2", stamp2020, ArchiveWriter::encodeFlac (mono)).end();

    ASSERT_TRUE (f.extract()) << f.listener.errors.joinIntoString ("\n");
    EXPECT_TRUE (f.firstPart().getSiblingFile ("Samples.tr3").existsAsFile());
    EXPECT_EQ (f.targetFiles(), juce::StringArray ({ "header.dat", "Piano.ch1", "Piano.ch2" })) << "no temporary or partial file stays";

    juce::MemoryBlock writtenHeader;
    f.target().getChildFile ("header.dat").loadFileAsData (writtenHeader);
    EXPECT_EQ (writtenHeader, header);

    EXPECT_EQ (decodeMonolith (f.target().getChildFile ("Piano.ch1"), stereo[0].size()), stereo);
    EXPECT_EQ (decodeMonolith (f.target().getChildFile ("Piano.ch2"), mono[0].size()), mono);
    EXPECT_DOUBLE_EQ (f.fileProgress, 1.0);
    EXPECT_TRUE (f.listener.statuses.contains ("Extracting Piano.ch1"));
    EXPECT_TRUE (f.listener.details.contains ("    Channels: 2"));
}

TEST (ArchiveExtractor, OverwriteOptionsDecideOnExistingMonolithsAlsoAcrossSplitParts)
{
    struct Case
    {
        const char* what;
        Archiver::ExistingFilePolicy option;
        bool existingIsOld; // 2001 or now
        const char* timeStamp;
        bool rewritten;
    };

    // The stamp is weighed against the existing file's modification time. 2020 beats 2001, so the
    // file is rewritten, but not a file created just now. "last tuesday" counts as 0, the start of
    // 1970, which is older than 2001, so the file stays. ReplaceAlways ignores that 2000 is older
    // than now.
    const Case cases[] = {
        { "replace older: an older file is rewritten", Archiver::ReplaceOlder, true, "2020-06-01T12:00:00Z", true },
        { "replace older: a newer file stays", Archiver::ReplaceOlder, false, "2020-06-01T12:00:00Z", false },
        { "replace older: a stamp that is no ISO time counts as 0", Archiver::ReplaceOlder, true, "last tuesday", false },
        { "replace older: an offset and milliseconds parse", Archiver::ReplaceOlder, true, "2020-06-01T12:00:00.250+02:00", true },
        { "keep existing", Archiver::KeepExisting, true, "2020-06-01T12:00:00Z", false },
        { "replace always", Archiver::ReplaceAlways, false, "2000-01-01", true },
    };

    const auto signal = ArchiveWriter::makeSignal (1, 9000, 3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ArchiveFixture f;
        ASSERT_TRUE (f.target().createDirectory());

        const auto existing = f.target().getChildFile ("A.ch1");
        // The text is no monolith, just a marker: if it is still there after the extraction, the
        // record was skipped.
        ASSERT_TRUE (existing.replaceWithText ("old"));

        // The file has just been created and so counts as new; the other cases need its time set
        // back before the extractor looks at it.
        if (c.existingIsOld)
        {
            juce::ChildProcess touch;
            ASSERT_TRUE (touch.start (juce::StringArray { "touch", "-d", "2001-01-01", existing.getFullPathName() }));
            touch.waitForProcessToFinish (10000);
        }

        // The kept record is split, so skipping has to follow it into the next part.
        f.archive.metadata();
        f.archive.record ("A.ch1", c.timeStamp, ArchiveWriter::encodeFlac (signal), 2);
        // B.ch1 does not exist yet, so it is extracted under each policy. It decodes correctly
        // only if skipping A.ch1 stopped exactly at the next record.
        f.archive.record ("B.ch1", c.timeStamp, ArchiveWriter::encodeFlac (signal)).end();

        ASSERT_TRUE (f.extract (c.option)) << f.listener.errors.joinIntoString ("\n");
        EXPECT_EQ (existing.loadFileAsString() != "old", c.rewritten);
        EXPECT_EQ (decodeMonolith (f.target().getChildFile ("B.ch1"), signal[0].size()), signal);
    }
}

TEST (ArchiveExtractor, ParsesIsoTimeStamps)
{
    EXPECT_EQ (Archiver::parseTimeStamp ("1970-01-01T00:00:01Z"), 1000);
    // The result is in milliseconds since 1970 in UTC: 01:00:01.500 at an offset of one hour is
    // 00:00:01.500, hence 1500. Text that cannot be parsed gives 0, the same value as the epoch
    // itself.
    EXPECT_EQ (Archiver::parseTimeStamp ("1970-01-01T01:00:01.500+01:00"), 1500);
    EXPECT_EQ (Archiver::parseTimeStamp ("not a time"), 0);
    EXPECT_EQ (Archiver::parseTimeStamp (""), 0);
}

TEST (ArchiveExtractor, DamagedArchivesFailWithoutWritingOutsideTheTargetOrLeavingPartialFiles)
{
    const auto flac = ArchiveWriter::encodeFlac (ArchiveWriter::makeSignal (2, 6000, 4));

    // The same FLAC with a header claiming other sample counts (the stream info's last 36 bits).
    const auto claiming = [&flac] (juce::uint64 numSamples) {
        auto copy = flac;
        // The count has 36 bits. Its top four share byte 21 with bits of another field, which the
        // mask 0xF0 keeps; the other 32 fill bytes 22 to 25, highest first. For the largest count,
        // the low half of byte 21 becomes 0x0F and the four bytes 0xFF.
        copy[21] = (char) (((uint8_t) copy[21] & 0xF0) | (uint8_t) ((numSamples >> 32) & 0x0F));

        for (int i = 0; i < 4; ++i)
            copy[(size_t) (22 + i)] = (char) ((numSamples >> (24 - 8 * i)) & 0xFF);

        return copy;
    };

    const auto huge = claiming ((1ull << 36) - 1);
    // Far more than the data can hold, yet below the 65,536 samples per byte once believed: a
    // few KB of damaged archive kept the extractor encoding silence for half a minute.
    const auto overclaimed = claiming ((juce::uint64) flac.getSize() * 60000);

    struct Case
    {
        const char* what;
        std::function<void (ArchiveWriter&)> build;
        std::function<void (const juce::File& target)> prepare;
        juce::String error; // the critical message, or empty for none
        // What must remain in the target after the failure: A.ch1 where its record was complete
        // before the damage, nothing otherwise.
        juce::StringArray expectedFiles;
    };

    // Where record() would write a well-formed entry, the flags are written one by one. In the
    // truncated case the length field names the whole FLAC size but 100 bytes follow. The expected
    // name A.ch1 marks cases where the damage comes after a complete record.
    const Case cases[] = {
        { "wrong first flag", [] (ArchiveWriter& a) { a.flag (2).text ("{}").flag (1).end(); }, {}, "Read error", {} },
        { "metadata text cut off", [] (ArchiveWriter& a) { a.flag (0).bytes ("{\"a\"", 4); }, {}, "Read error", {} },
        { "missing end marker", [&] (ArchiveWriter& a) { a.metadata().record ("A.ch1", stamp2020, flac); }, {}, "Read error", { "A.ch1" } },
        { "unknown flag instead of the end", [&] (ArchiveWriter& a) { a.metadata().record ("A.ch1", stamp2020, flac).flag (7); }, {}, "Read error", { "A.ch1" } },
        { "truncated record data",
          [&] (ArchiveWriter& a) { a.metadata().flag (2).text ("A.ch1").flag (3).flag (4).text (stamp2020).flag (5).flag (6).int64 ((juce::int64) flac.getSize()).flag (7).flag (8).bytes (flac.getData(), 100); },
          {},
          "Read error",
          {} },
        { "a length beyond the part", [&] (ArchiveWriter& a) { a.metadata().flag (13).int64 (1 << 30).bytes ("abc", 3); }, {}, "Read error", {} },
        { "negative header length", [&] (ArchiveWriter& a) { a.metadata().flag (13).int64 (-5).flag (14).end(); }, {}, "Read error", {} },
        { "the second record's end flag is wrong",
          [&] (ArchiveWriter& a) { a.metadata().record ("A.ch1", stamp2020, flac).flag (2).text ("B.ch1").flag (3).flag (4).text (stamp2020).flag (5).flag (6).int64 ((juce::int64) flac.getSize()).flag (7).flag (8).bytes (flac.getData(), flac.getSize()).flag (12); },
          {},
          "Read error",
          { "A.ch1" } },
        { "a name climbing out of the folder", [&] (ArchiveWriter& a) { a.metadata().record ("../Evil.ch1", stamp2020, flac).end(); }, {}, "Read error", {} },
        { "an absolute name", [&] (ArchiveWriter& a) { a.metadata().record ("/tmp/velmora-evil.ch1", stamp2020, flac).end(); }, {}, "Read error", {} },
        { "a name with a folder", [&] (ArchiveWriter& a) { a.metadata().record ("sub/A.ch1", stamp2020, flac).end(); }, {}, "Read error", {} },
        { "a name with a backslash", [&] (ArchiveWriter& a) { a.metadata().record ("..\\A.ch1", stamp2020, flac).end(); }, {}, "Read error", {} },
        { "the parent folder itself", [&] (ArchiveWriter& a) { a.metadata().record ("..", stamp2020, flac).end(); }, {}, "Read error", {} },
        { "an empty name", [&] (ArchiveWriter& a) { a.metadata().record ("", stamp2020, flac).end(); }, {}, "Read error", {} },
        // Broken UTF-8 (0xFD leads no sequence) made the toolkit's path code read past the name.
        { "a name that is not UTF-8",
          [&] (ArchiveWriter& a) { a.metadata().flag (2).bytes ("A.ch1\xfd\xfd/////\xfd\xfd", 15).flag (3).flag (4).text (stamp2020).flag (5).end(); },
          {},
          "Read error",
          {} },
        { "a FLAC header claiming more samples than its data holds", [&] (ArchiveWriter& a) { a.metadata().record ("A.ch1", stamp2020, huge).end(); }, {}, {}, {} },
        { "a FLAC header claiming more samples than any FLAC data of its size holds", [&] (ArchiveWriter& a) { a.metadata().record ("A.ch1", stamp2020, overclaimed).end(); }, {}, {}, {} },
        { "data that is not FLAC", [&] (ArchiveWriter& a) { a.metadata().record ("A.ch1", stamp2020, juce::MemoryBlock ("RIFF not flac at all", 20)).end(); }, {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new fixture for each case keeps files and messages of one damage from passing for
        // those of the next.
        ArchiveFixture f;
        c.build (f.archive);

        EXPECT_FALSE (f.extract());

        if (c.error.isEmpty())
        {
            // Unreadable audio has no message of its own; the detail log says why.
            EXPECT_TRUE (f.listener.errors.isEmpty()) << f.listener.errors.joinIntoString ("\n");
            EXPECT_TRUE (f.listener.details.contains ("  A.ch1 holds no readable FLAC data"));
        }
        else
            EXPECT_TRUE (f.listener.errors.contains (c.error)) << f.listener.errors.joinIntoString ("\n");

        EXPECT_EQ (f.targetFiles(), c.expectedFiles);
        EXPECT_TRUE (f.strayFiles().isEmpty()) << f.strayFiles().joinIntoString ("\n");
        // The absolute name points outside the fixture's folder, where strayFiles() does not look,
        // so it needs its own check.
        EXPECT_FALSE (juce::File ("/tmp/velmora-evil.ch1").exists());
    }
}

TEST (ArchiveExtractor, MissingNextPartIsAReadError)
{
    ArchiveFixture f;
    f.archive.metadata().record ("A.ch1", stamp2020, ArchiveWriter::encodeFlac (ArchiveWriter::makeSignal (1, 5000)), 2).end();
    // The parts are written here and not by extract(), which would write them again and bring back
    // the one deleted below.
    ASSERT_TRUE (f.archive.write (f.firstPart()));
    ASSERT_TRUE (f.firstPart().getSiblingFile ("Samples.tr2").deleteFile());

    // Runs without a thread to poll and without progress values in the request; the extractor has
    // to cope with both being absent.
    Archiver archiver (nullptr);
    archiver.setListener (&f.listener);
    Archiver::ExtractionRequest request;
    request.sourceFile = f.firstPart();
    request.targetFolder = f.target();

    EXPECT_FALSE (archiver.extractArchive (request));
    EXPECT_EQ (f.listener.errors, juce::StringArray ({ "Read error" }));
    EXPECT_TRUE (f.targetFiles().isEmpty());
}

TEST (ArchiveExtractor, WriteFailureNamesTheMonolithAndKeepsEarlierOnes)
{
    ArchiveFixture f;
    const auto flac = ArchiveWriter::encodeFlac (ArchiveWriter::makeSignal (1, 5000));
    f.archive.metadata().record ("A.ch1", stamp2020, flac).record ("B.ch1", stamp2020, flac).end();

    // A folder where the partial file of B should go: the output can't be opened.
    ASSERT_TRUE (f.target().getChildFile ("B.ch1.part/keep").createDirectory());

    EXPECT_FALSE (f.extract());
    // The message names the final file, not the .part file whose opening failed.
    EXPECT_EQ (f.listener.errors, juce::StringArray ({ "File write error for " + f.target().getChildFile ("B.ch1").getFullPathName() }));
    // B.ch1.part is the blocking folder made above, not left-over output.
    EXPECT_EQ (f.targetFiles(), juce::StringArray ({ "A.ch1", "B.ch1.part" })) << "no temporary FLAC stays";
    EXPECT_TRUE (f.strayFiles().isEmpty());
}

TEST (ArchiveExtractor, AFailedFinalRenameKeepsTheOldFile)
{
    const auto flac = ArchiveWriter::encodeFlac (ArchiveWriter::makeSignal (1, 5000));

    struct Case
    {
        const char* what;
        const char* name; // the file that exists and whose replacement fails
    };

    for (const auto& c : { Case { "a monolith", "A.ch1" }, Case { "the header file", "header.dat" } })
    {
        SCOPED_TRACE (c.what);
        ArchiveFixture f;
        ASSERT_TRUE (f.target().createDirectory());
        const auto existing = f.target().getChildFile (c.name);
        ASSERT_TRUE (existing.replaceWithText ("old"));

        // One archive serves both cases: it holds a header and a record, and the rename that is
        // refused decides which of the two fails.
        f.archive.metadata().header (juce::MemoryBlock ("new header", 10)).record ("A.ch1", stamp2020, flac).end();

        // The file system refuses the one rename that would put the new file in place.
        velmora::test::ScopedRenameFailure refuse ((juce::File::getSeparatorString() + c.name).toStdString());
        // ReplaceAlways is needed because the existing file is newer than the 2020 stamp; under
        // ReplaceOlder the monolith would be skipped and no rename tried.
        EXPECT_FALSE (f.extract (Archiver::ReplaceAlways));
        // Shows that the failure came from the refused rename and not from something earlier.
        EXPECT_GE (refuse.getNumRefused(), 1);

        EXPECT_EQ (existing.loadFileAsString(), "old") << "neither deleted nor overwritten by a copy";
        EXPECT_EQ (f.listener.errors, juce::StringArray ({ "File write error for " + existing.getFullPathName() }));
        EXPECT_FALSE (f.target().getChildFile (juce::String (c.name) + ".part").exists()) << "no partial file stays";
        EXPECT_TRUE (f.strayFiles().isEmpty());
    }
}

TEST (ArchiveExtractor, CancellingKeepsEarlierMonolithsAndRemovesTheUnfinishedOne)
{
    const auto flac = ArchiveWriter::encodeFlac (ArchiveWriter::makeSignal (2, 20000));

    for (const auto* cancelAt : { "Creating temp file", "Decompressing B.ch1" })
    {
        SCOPED_TRACE (cancelAt);
        ArchiveFixture f;
        // B.ch1 is split over two parts, so the cancel comes while its record still continues in
        // another file.
        f.archive.metadata().record ("A.ch1", stamp2020, flac).record ("B.ch1", stamp2020, flac, 2).end();

        int seen = 0;
        f.listener.onStatus = [&] (const juce::String& s) {
            // "Creating temp file" names no monolith, so its second appearance, the one for B.ch1,
            // has to be counted. The other text contains the B and triggers at once, without
            // touching the counter.
            if (s == cancelAt && (juce::String (cancelAt).contains ("B") || ++seen == 2))
                f.thread.signalThreadShouldExit();
        };

        EXPECT_FALSE (f.extract());
        EXPECT_TRUE (f.listener.errors.isEmpty()) << "cancelling is silent";
        EXPECT_EQ (f.targetFiles(), juce::StringArray ({ "A.ch1" }));
    }
}

TEST (ArchiveExtractor, ReadsTheMetadataAlone)
{
    ScopedTemporaryFolder folder;
    const auto file = folder.getChildFile ("Brass.tr1");

    ArchiveWriter good;
    good.metadata ("{\"TxiName\": \"Brass\", \"Version\": \"1.0.0\"}").end();
    ASSERT_TRUE (good.write (file));
    EXPECT_EQ (Archiver::readArchiveMetadata (file)["TxiName"].toString(), "Brass");

    ArchiveWriter noEnd;
    // Flag 2 stands where flag 1 should end the metadata. The result is then void, although the
    // text before it was complete.
    noEnd.flag (0).text ("{\"TxiName\": \"Brass\"}").flag (2);
    ASSERT_TRUE (noEnd.write (file));
    EXPECT_TRUE (Archiver::readArchiveMetadata (file).isVoid());

    EXPECT_TRUE (Archiver::readArchiveMetadata (folder.getChildFile ("missing.tr1")).isVoid());
}

TEST (ArchiveExtractor, PartFilesAndFlagNames)
{
    Archiver archiver (nullptr);
    const juce::File archive ("/data/Strings.tr1");
    // The number replaces the 1 without padding, giving tr2 and tr12. The paths are merely
    // compared, so no such file has to exist.
    EXPECT_EQ (archiver.partFileFor (archive, 2), juce::File ("/data/Strings.tr2"));
    EXPECT_EQ (archiver.partFileFor (archive, 12), juce::File ("/data/Strings.tr12"));

    EXPECT_EQ (Archiver::flagName (0), "BeginMetadata");
    EXPECT_EQ (Archiver::flagName (12), "EndOfArchive");
    // Flag 13 opens the header in the damaged archives above, yet it has no name here and reads
    // like a number out of range.
    EXPECT_EQ (Archiver::flagName (13), "Undefined");
    EXPECT_EQ (Archiver::flagName (-1), "Undefined");
}

TEST (ArchiveExtractor, ADiskThatFillsUpFailsTheExtractionAndLeavesNoCutFile)
{
    // Files may not grow past 4096 bytes (a full disk or a quota acts the same): the writes are
    // cut short, the last ones without an error from the stream.
    struct Case
    {
        const char* what;
        int headerSize, numSamples;
        const char* cutFile;
    };

    // The 10000-byte header is over the limit but fits into a stream buffer, so the short write
    // may not show until the buffer is flushed. The second case keeps its header at 16 bytes, so
    // the extraction gets as far as the monolith.
    for (const auto& c : { Case { "a header smaller than a stream buffer", 10000, 100, "header.dat" }, Case { "a monolith", 16, 40000, "A.ch1" } })
    {
        SCOPED_TRACE (c.what);
        ArchiveFixture f;
        juce::MemoryBlock header ((size_t) c.headerSize);

        for (size_t i = 0; i < header.getSize(); ++i)
            header[i] = (char) ('a' + i % 26);

        f.archive.metadata().header (header).record ("A.ch1", stamp2020, ArchiveWriter::encodeFlac (ArchiveWriter::makeSignal (1, c.numSamples))).end();
        // Written before the limit applies, because the parts themselves may be longer than 4096
        // bytes. For the same reason extract() is not used here.
        ASSERT_TRUE (f.archive.write (f.firstPart()));
        ASSERT_TRUE (f.target().createDirectory());

        Archiver archiver (&f.thread);
        archiver.setListener (&f.listener);
        Archiver::ExtractionRequest request;
        request.overwriteOption = Archiver::ReplaceAlways;
        request.sourceFile = f.firstPart();
        request.targetFolder = f.target();

        bool extracted = true;
        {
            // The limit holds for this block alone, so the checks below and the test's own output
            // are not cut short.
            const velmora::test::ScopedFileSizeLimit limit (4096);
            extracted = archiver.extractArchive (request);
        }

        EXPECT_FALSE (extracted);
        EXPECT_FALSE (f.target().getChildFile (c.cutFile).exists()) << "a cut file is not put in place";
        EXPECT_FALSE (f.target().getChildFile (juce::String (c.cutFile) + ".part").exists());
        EXPECT_FALSE (f.listener.errors.isEmpty());
    }
}
