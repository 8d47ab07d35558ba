#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace mulc
{

/** Reads a sample archive (".tr1" with numbered follow-up parts ".tr2", ".tr3", ...) and writes
    every monolith it holds, decoded from FLAC, into a target folder in the engine's lossless
    format. The plug-in only reads archives.

    An archive is outside input: every name it carries must be one plain file name, every length
    must fit the part file it is read from, and only a complete archive (ending with
    EndOfArchive) counts as success. A monolith is written to "<name>.part" and renamed only once
    complete, so a failed or cancelled record leaves no partial monolith; earlier ones stay.

    One archiver serves one extraction on one thread ([loading thread], or a dialog's worker
    thread); it polls that thread's exit request. Allocates, reads and writes files.
*/
class MulcArchiver
{
public:
    /** The markers between the archive's fields, each a signed 32-bit little-endian value. */
    enum Flag : int32_t
    {
        BeginMetadata = 0,
        EndMetadata,
        BeginName,
        EndName,
        BeginTime,
        EndTime,
        BeginMonolithLength,
        EndMonolithLength,
        BeginMonolith,
        EndMonolith,
        SplitMonolith,
        ResumeMonolith,
        EndOfArchive,
        BeginHeader,
        EndHeader
    };

    /** What to do with a monolith that already exists in the target folder. */
    enum ExistingFilePolicy : int32_t
    {
        ReplaceOlder = 0, ///< rewrite it when its modification time is before the record's time stamp
        KeepExisting,
        ReplaceAlways
    };

    /** One extraction as the caller fills it in. The progress outputs (0..1) may be null; they
        are plain doubles written without locking, for a display to poll. */
    struct ExtractionRequest
    {
        ExistingFilePolicy overwriteOption = ReplaceOlder;
        bool supportFullDynamics = false;
        juce::File sourceFile;
        juce::File targetFolder;
        double* progress = nullptr;
        double* partProgress = nullptr;
        double* totalProgress = nullptr;
    };

    /** Told about the extraction, synchronously on the extracting thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void showStatus (const juce::String& text) = 0;
        virtual void logDetail (const juce::String& text) = 0;
        virtual void reportCriticalError (const juce::String& text) = 0;
    };

    /** The thread whose exit request cancels the extraction (may be null: never cancelled). */
    explicit MulcArchiver (juce::Thread* threadToPoll) : thread (threadToPoll) {}

    void setListener (Listener* l) noexcept { listener = l; }

    /** Extracts the whole archive; true only when it ended with EndOfArchive. A wrong flag, a
        short read or a name that is not one plain file name gives the critical "Read error";
        a failed write "File write error for " + path. Cancellation returns false silently. */
    bool extractArchive (const ExtractionRequest& request);

    /** Reads a flag and returns whether it is the expected one; false without a stream. */
    bool expectFlag (juce::InputStream* stream, Flag expected);

    /** Reads a flag (-1 when the stream ends) and keeps it as the current flag. */
    int readFlagValue (juce::InputStream* stream);

    /** The sibling file of part partNumber: "Samples.tr1" → "Samples.tr2", ... */
    juce::File partFileFor (const juce::File& archive, int partNumber);

    /** The flag's name as the detail log prints it ("Undefined" for unknown values). */
    static juce::String flagName (int flag);

    /** The archive's metadata (the JSON object after BeginMetadata), or an undefined value when
        the file does not start with a complete metadata block. [any thread] */
    static juce::var readArchiveMetadata (const juce::File& archive);

    /** Milliseconds since 1970 of an ISO 8601 time stamp; 0 when the text is not one. */
    static juce::int64 parseTimeStamp (const juce::String& isoText);

    /** True when the text names exactly one file inside a folder: not empty, no separator, not
        "." or "..", not absolute. */
    static bool isPlainFileName (const juce::String& name);

    /** The size of the chunks moved from the FLAC reader to the writer, in samples. */
    static constexpr int chunkSize = 262144;

private:
    enum class Transfer
    {
        done,
        readFailed,
        writeFailed,
        cancelled
    };

    bool readHeader (const juce::File& targetFolder);
    Transfer transferRecordData (const juce::File& archive, int& partNumber, juce::OutputStream* destination);
    bool writeMonolith (const ExtractionRequest& request, const juce::File& tempFlac, const juce::File& target, const juce::String& name);

    bool readError();
    bool shouldExit() const { return thread != nullptr && thread->threadShouldExit(); }
    void status (const juce::String& s);
    void detail (const juce::String& s);
    void critical (const juce::String& s);

    juce::Thread* thread = nullptr;
    Listener* listener = nullptr;
    int currentFlag = -1;
    std::unique_ptr<juce::InputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (MulcArchiver)
};

} // namespace mulc
