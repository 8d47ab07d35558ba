/*
 * Collects diagnostic records from the running engine and writes them as Markdown text to a log
 * file. The recording methods fill a record through fillMessage and append it to a list of fixed
 * capacity under a spin lock. A timer swaps those lists with empty twins, then formats and writes
 * the records outside the locks. startLogging has to run first, because it picks the file,
 * reserves most of the lists and raises the flag that the recording methods test; plain text
 * messages are accepted before that. Failures and performance warnings count as errors, and
 * reaching the maximum lowers the flag again.
 */
#include "core/diagnostics/DebugLogger.h"

#include "core/controller/MainController.h"
#include "core/controller/ProductInfo.h"
#include "core/processors/Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace tovel
{

namespace
{
constexpr const char* crlf = "\r\n";
// Five flushes a second. The recording lists must hold whatever arrives within one such interval,
// because a full list drops records.
constexpr int flushIntervalMs = 200;
// Absolute sample value, where 1.0 is full scale: 32 is about 30 dB above it. A sample of exactly
// 32.0 still passes.
constexpr float sampleRangeLimit = 32.0f;
// A random number in 0..1 must exceed this, so each draw in fillWithGlitches hits with a chance of
// about 0.8 %.
constexpr float glitchThreshold = 0.992f;
// One more than the real locations, so that the end marker numLocations has a text too.
constexpr int numLocationsWithText = (int) DebugLogger::Location::numLocations + 1;

// Indexed by the integer value of FailureType, so the order must follow that enum; a new type
// needs its text at the same position.
constexpr const char* failureTypeNames[] = { "Empty", "SampleRateChange", "Assertion", "BufferSizeChange",
                                             "PerformanceWarning", "BurstLeft", "BurstRight", "ClickLeft",
                                             "ClickRight", "AudioThreadWasLocked", "Discontinuity",
                                             "PriorityInversion", "SampleLoadingError", "StreamingFailure",
                                             "SoftBypassFailure", "numFailureTypes" };

// The limit is the fraction of one audio block's duration that a stretch at this location may take
// at warning factor 1. Zero means the location is timed but never warned about.
struct LocationEntry
{
    const char* name;
    float limit;
};

// Indexed by the integer value of Location, so entries must stay in the enum's order. An entry
// inserted in only one of the two would shift every later name and limit.
constexpr LocationEntry locationTable[numLocationsWithText] = {
    { "Empty", 0.0f },
    { "MainRenderCallback", 0.7f },
    { "SynthChainRendering", 0.5f },
    { "SynthPreVoiceRendering", 0.0f },
    { "SynthPostVoiceRenderingGainMod", 0.0f },
    { "SynthPostVoiceRendering", 0.0f },
    { "SynthRendering", 0.15f },
    { "TimerCallback", 0.04f },
    { "SynthVoiceRendering", 0.2f },
    { "MultiMicSampleRendering", 0.1f },
    { "SampleRendering", 0.1f },
    { "SampleLoaderPreFillVoiceBufferRead", 0.0f },
    { "SampleLoaderPreFillVoiceBufferWrite", 0.0f },
    { "SampleLoaderPostFillVoiceBuffer", 0.0f },
    { "SampleLoaderPostFillVoiceBufferWrapped", 0.0f },
    { "SampleVoiceBufferFill", 0.0f },
    { "SampleVoiceBufferFillPost", 0.0f },
    { "SampleLoaderReadOperation", 0.0f },
    { "MasterEffectRendering", 0.3f },
    { "ConvolutionRendering", 0.1f },
    { "VoiceEffectRendering", 0.1f },
    { "ScriptFXRendering", 0.15f },
    { "ScriptFXRenderingPost", 0.0f },
    { "ModulatorChainVoiceRendering", 0.05f },
    { "ModulatorChainTimeVariantRendering", 0.04f },
    { "DspInstanceRendering", 0.0f },
    { "DspInstanceRenderingPost", 0.0f },
    { "NoteOnCallback", 0.05f },
    { "NoteOffCallback", 0.0f },
    { "ScriptMidiEventCallback", 0.04f },
    { "SampleStart", 0.02f },
    { "DeleteOneSample", 0.0f },
    { "DeleteAllSamples", 0.0f },
    { "AddOneSample", 0.0f },
    { "AddMultipleSamples", 0.0f },
    { "SampleMapLoading", 0.0f },
    { "SampleMapLoadingFromFile", 0.0f },
    { "SamplePreloadThread", 0.0f },
    { "numLocations", 0.0f },
};

// The probe's running figures exist once per process. They are diagnostics: relaxed atomics
// keep them race-free, and a lost update between two threads only skews an average.
std::atomic<int> warningLatch { 0 };
// Summed milliseconds and number of measured stretches per location. Starting a new log does not
// reset them, so the averages run on across logs.
std::array<std::atomic<double>, (size_t) DebugLogger::Location::numLocations> probeTotals {};
std::array<std::atomic<int>, (size_t) DebugLogger::Location::numLocations> probeCounts {};

double nowMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Whole numbers without the scientific notation juce::String (double) falls back to. */
juce::String wholeNumber (double v)
{
    return juce::String ((juce::int64) std::llround (v));
}

/** Every line of the file ends in CRLF, whatever the recorded texts (stack traces, messages
    from other parts of the engine) bring along. */
juce::String withCrlfLineEnds (const juce::String& text)
{
    if (! text.containsChar ('\n'))
        return text;

    // Existing CRLF pairs are reduced to LF first. Replacing LF directly would turn "a\r\nb" into
    // "a\r\r\nb".
    return text.replace ("\r\n", "\n").replace ("\n", crlf);
}

void writeText (juce::OutputStream& out, const juce::String& text)
{
    // Written as UTF-8 without a byte order mark; the null line ending tells JUCE to leave the
    // line ends as they are.
    out.writeText (withCrlfLineEnds (text), false, false, nullptr);
}

/** Appends the bytes to the file; false when it cannot be opened. A plain stream rather than
    juce::FileOutputStream, whose flush syncs the disk: five flushes a second must not stall the
    message thread on the disk. */
bool appendToFile (const juce::File& file, const juce::MemoryOutputStream& data)
{
    if (file == juce::File())
        return false;

    // Binary mode matters: in text mode Windows would expand the LF of each CRLF once more. The
    // path goes through u8path so that non-ASCII folder names survive.
    std::ofstream out (std::filesystem::u8path (file.getFullPathName().toStdString()), std::ios::binary | std::ios::app);

    if (! out.is_open())
        return false;

    out.write (static_cast<const char*> (data.getData()), (std::streamsize) data.getDataSize());
    return out.good();
}

/** "Debuglog.txt", else the first free "Debuglog (n).txt" from n = 2. */
juce::File findFreeLogFile (const juce::File& folder)
{
    auto file = folder.getChildFile ("Debuglog.txt");

    // With "Debuglog.txt" and "Debuglog (2).txt" present, the loop ends at "Debuglog (3).txt".
    // Gaps are reused, so the highest number need not be the newest log.
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile ("Debuglog (" + juce::String (n) + ").txt");

    return file;
}

// Both twins need the same capacity because each flush swaps their storage. If only one were
// reserved, append would see a capacity of 0 after every other flush and drop everything.
template <typename RecordType>
void reserveBoth (std::vector<RecordType>& a, std::vector<RecordType>& b, int capacity)
{
    a.reserve ((size_t) capacity);
    b.reserve ((size_t) capacity);
}
} // namespace

//==============================================================================
template <typename RecordType>
void DebugLogger::fillMessage (RecordType& m, const Processor* p, Location location)
{
    // Position within the current flush interval; timerCallback sets the counter back to 0.
    m.index = messageCounter.fetch_add (1);
    m.callbackIndex = callbackCounter.load();
    // Seconds since startLogging, from a millisecond clock.
    m.time = (nowMs() - startTime.load()) / 1000.0;
    m.location = location;

    if (p != nullptr)
        m.processorId = p->getId();
}

// Takes the record by rvalue and moves it in under the lock. Returns false when the list is full,
// which is counted in numDroppedRecords; the caller's record then dies in the caller, after the
// lock is released.
template <typename RecordType>
bool DebugLogger::append (juce::SpinLock& lock, std::vector<RecordType>& list, RecordType&& record)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        // Never past the reserved storage: a full list drops the record instead of allocating.
        if (list.size() < list.capacity())
        {
            list.push_back (std::move (record));
            return true;
        }
    }

    numDroppedRecords.fetch_add (1);
    return false;
}

// Iterates over a copy, so a listener may add or remove listeners from inside its callback.
// References whose listener has been deleted, even by an earlier callback in this loop, give null
// and are skipped.
template <typename Function>
void DebugLogger::callListeners (Function&& f)
{
    const auto copy = listeners;

    for (auto& r : copy)
        if (auto* l = r.get())
            f (*l);
}

//==============================================================================
juce::String DebugLogger::Message::toString (int) const
{
    return {};
}

juce::String DebugLogger::Message::getTimeLine() const
{
    // The two spaces before the line end are Markdown's hard line break; without them a viewer
    // would join these lines into one paragraph.
    juce::String s;
    s << "- Time: **" << juce::String (time, 2) << "**  "
      << " / "
      << "CallbackIndex: **" << callbackIndex << "**  " << crlf;
    return s;
}

juce::String DebugLogger::Message::getLocationLine() const
{
    // Builds "processor::id::location", leaving out the parts that are empty. A sample failure
    // with an id text might read "Sampler1::left::SampleRendering".
    juce::String s;
    s << "- Location: `";

    if (processorId.isNotEmpty())
        s << processorId << "::";

    if (id.isNotEmpty())
        s << id << "::";

    s << getLocationName ((int) location) << "`  " << crlf;
    return s;
}

// A number of -1 leaves out the "#n: " prefix, which is what the flush passes. The additional
// value is only printed when it is not 0, so a failure recorded with the value 0 shows no such
// line.
juce::String DebugLogger::Failure::toString (int n) const
{
    if (failureType == FailureType::Empty)
        return "All OK";

    juce::String s;

    if (n != -1)
        s << "### #" << n << ": ";
    else
        s << "### ";

    s << getFailureTypeName ((int) failureType) << crlf << getTimeLine() << getLocationLine();

    if (additionalValue != 0.0)
        s << "- AdditionalInfo: **" << juce::String (additionalValue, 3) << "**  " << crlf;

    s << crlf;
    return s;
}

juce::String DebugLogger::PerformanceWarning::toString (int) const
{
    // The limit is stored as a fraction and scaled here, while average and peak are already
    // percentages of the block time: a limit of 0.7 prints as 70.0%.
    juce::String s;
    s << "### PerformanceWarning" << crlf << getTimeLine() << getLocationLine()
      << "- Voice Amount: **" << voiceAmount << "**  " << crlf
      << "- Limit: `" << juce::String (limit * 100.0f, 1)
      << "%` Avg: `" << juce::String (average, 2)
      << "%`, Peak: `" << juce::String (peak, 1)
      << "%`  ";
    return s;
}

juce::String DebugLogger::AudioSettingChange::toString (int) const
{
    juce::String s;
    s << "### " << getFailureTypeName ((int) kind) << crlf << getTimeLine();

    if (kind == FailureType::SampleRateChange || kind == FailureType::BufferSizeChange)
    {
        // The first change after a start shows -1 as the old value, because startLogging resets
        // both remembered settings to -1.
        s << "- Old: **" << wholeNumber (oldValue) << "**  " << crlf
          << "- New: **" << wholeNumber (newValue) << "**  " << crlf << crlf;
    }

    return s;
}

juce::String DebugLogger::Event::toString (int) const
{
    // Note events show a name with middle C as octave 3, so note 60 prints as "C3"; other events
    // show their plain number.
    const auto v1 = event.isNoteOnOrOff() ? juce::MidiMessage::getMidiNoteName (event.getNoteNumber(), true, true, 3)
                                          : juce::String (event.getNumber());

    juce::String s;
    s << "**" << event.getTypeAsText() << "** CI: `" << callbackIndex
      << "` ID: `" << (int) event.getEventId()
      << "` TS: `" << event.getTimeStamp()
      << "` "
      << "V1: `" << v1
      << "`, V2: `" << event.getValue()
      << "`, Ch: `" << event.getChannel()
      << "`  ";
    return s;
}

juce::String DebugLogger::StringMessage::toString (int) const
{
    juce::String s;
    s << text << "(CI: `" << callbackIndex << "`)  ";
    return s;
}

juce::String DebugLogger::ParameterChange::toString (int) const
{
    juce::String s;
    s << "**Parameter Change** "
      << "ID: `" << id << "` value: `" << value.toString() << "`  "
      << "CI: `" << callbackIndex << "`  ";
    return s;
}

//==============================================================================
DebugLogger::ScopedPerformanceCheck::ScopedPerformanceCheck (Location l, const Processor* p) noexcept
    : processor (p), location (l)
{
    // The location indexes the probe arrays in the destructor, so it is range-checked here.
    // Without a processor there is no way to reach the logger, and the scope stays inactive.
    if (p == nullptr || ! juce::isPositiveAndBelow ((int) l, (int) Location::numLocations))
        return;

    // The processor is const here, while the logger is changed by recording, hence the cast.
    auto& candidate = const_cast<MainController*> (p->getMainController())->getDebugLogger();

    if (! candidate.isLogging())
        return;

    logger = &candidate;

    // This location is measured again: a warning it caused no longer holds the others back.
    int expected = (int) l;
    warningLatch.compare_exchange_strong (expected, 0);

    // Taken last, so the set-up above is not part of the measured time.
    startTime = nowMs();
}

DebugLogger::ScopedPerformanceCheck::~ScopedPerformanceCheck()
{
    // Only a stretch whose start was taken is measured: logging switched on inside the scope
    // would otherwise count the whole uptime.
    if (logger == nullptr || ! logger->isLogging())
        return;

    const double elapsed = nowMs() - startTime;
    const auto i = (size_t) location;

    // Every measured stretch enters the running average, including those at locations without a
    // limit and those that return early below.
    const double total = probeTotals[i].load (std::memory_order_relaxed) + elapsed;
    probeTotals[i].store (total, std::memory_order_relaxed);
    const int count = probeCounts[i].fetch_add (1, std::memory_order_relaxed) + 1;

    auto* mc = logger->getMainController();
    // The chain's sample rate includes oversampling, so it is divided back to the host's rate.
    // With factor 2 and a chain rate of 96000 this gives 48000.
    const int factor = juce::jmax (1, mc->getOversampleFactor());
    const double hostRate = mc->getMainSynthChainSampleRate() / factor;
    int blockSize = mc->getCurrentBlockSize();

    // Before a block size is known, the maximum stands in. It is scaled down like the rate: 1024
    // at factor 2 counts as 512 samples.
    if (blockSize <= 0)
        blockSize = mc->getMaximumBlockSize() / factor;

    if (hostRate <= 0.0 || blockSize <= 0)
        return;

    // Milliseconds of audio in one block. 512 samples at 48000 Hz last about 10.67 ms;
    // MainRenderCallback with its limit of 0.7 may then take 7.47 ms at factor 1 and 22.4 ms at
    // factor 3.
    const double blockTime = blockSize * 1000.0 / hostRate;
    const float levelFactor = getWarningLevelFactor (logger->getWarningLevel());
    const float locationLimit = getLocationLimit ((int) location);
    const double limit = blockTime * locationLimit * levelFactor;

    // A location without a limit is never checked (every stretch would exceed 0).
    if (locationLimit <= 0.0f || elapsed <= limit)
        return;

    // Only the first slow location gets through; the others stay quiet until that location is
    // measured again. Where scopes nest, the inner one ends first and takes the latch, so an outer
    // scope that was slow only because of it adds no second warning.
    int expected = 0;

    if (! warningLatch.compare_exchange_strong (expected, (int) location))
        return;

    PerformanceWarning w;
    logger->fillMessage (w, processor, location);
    w.processor = processor;
    w.voiceAmount = mc->getNumActiveVoices();
    // Both figures are percentages of this block's duration: 8 ms in a 10.67 ms block gives a peak
    // of 75. The average divides the mean of all stretches so far by the current block time, so it
    // shifts when the block size changes.
    w.peak = (float) (elapsed * 100.0 / blockTime);
    w.average = (float) (total / count / blockTime * 100.0);
    w.limit = locationLimit * levelFactor;
    logger->append (logger->recordLock, logger->performanceWarnings, std::move (w));
}

//==============================================================================
juce::File DebugLogger::RecordDumper::getDumpFile()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("TOVEL_One_Second_Dump.wav");
}

void DebugLogger::RecordDumper::handleAsyncUpdate()
{
    // Without recorded audio an earlier dump file stays untouched.
    if (dumpBuffer.getNumChannels() == 0 || dumpBuffer.getNumSamples() == 0)
        return;

    auto file = getDumpFile();
    file.getParentDirectory().createDirectory();
    // JUCE opens an output stream on an existing file at its end, so the old dump has to go first
    // or the new one would be appended to it.
    file.deleteFile();

    // Falls back in steps: the rate last seen by checkAudioSettings, then the chain's rate without
    // oversampling, then 44100. The first is -1 until audio has run since the log was started.
    double rate = logger.lastSampleRate.load();

    if (rate <= 0.0 && logger.mc != nullptr)
        rate = logger.mc->getMainSynthChainSampleRate() / juce::jmax (1, logger.mc->getOversampleFactor());

    if (rate <= 0.0)
        rate = 44100.0;

    if (auto stream = file.createOutputStream())
    {
        juce::WavAudioFormat wav;

        // On failure the writer is null and the stream still belongs to the unique pointer, so
        // ownership is only given up inside the branch. The writer is destroyed at the branch's
        // end, which completes the WAV file before it is revealed.
        if (std::unique_ptr<juce::AudioFormatWriter> writer { wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0) })
        {
            stream.release(); // the writer owns it now

            // The file always has two channels; a mono buffer supplies its only channel for both.
            const float* channels[2] = { dumpBuffer.getReadPointer (0),
                                         dumpBuffer.getReadPointer (juce::jmin (1, dumpBuffer.getNumChannels() - 1)) };
            writer->writeFromFloatArrays (channels, 2, dumpBuffer.getNumSamples());
        }
    }

    dumpBuffer.clear();
    logger.revealFile (file);
    logger.callListeners ([] (Listener& l) { l.onAudioDumpWritten(); });
}

//==============================================================================
DebugLogger::DebugLogger (MainController* controller) : mc (controller)
{
    // Texts arrive while logging is off too: their list exists from the start.
    reserveBoth (stringMessages, flushedStringMessages, stringMessageCapacity);
}

DebugLogger::~DebugLogger()
{
    stopTimer();
}

// Order matters throughout: storage is reserved and all counters are reset before the flag goes
// up, so no record meets an unreserved list or a clock from the previous log.
void DebugLogger::startLogging()
{
    JUCE_ASSERT_MESSAGE_THREAD

    logFile = findFreeLogFile (getLogFolder());
    // Creating the file at once claims its name, so the next search for a free name skips it.
    logFile.create();

    {
        // Before the flag is set, so no audio thread appends while a list grows. A second start
        // finds them reserved already.
        const juce::SpinLock::ScopedLockType sl (recordLock);
        reserveBoth (failures, flushedFailures, failureCapacity);
        reserveBoth (parameterChanges, flushedParameterChanges, parameterChangeCapacity);
        reserveBoth (performanceWarnings, flushedPerformanceWarnings, performanceWarningCapacity);
        reserveBoth (audioSettingChanges, flushedAudioSettingChanges, audioSettingChangeCapacity);
        reserveBoth (events, flushedEvents, eventCapacity);
    }

    // Values that no real setting has, so the first checkAudioSettings call records both the
    // sample rate and the block size.
    lastBlockSize.store (-1);
    lastSampleRate.store (-1.0);
    errorCount.store (0);
    callbackCounter.store (0);
    startTime.store (nowMs());
    lastErrorType = {};
    // Must precede updateLoggingFlag, which combines this switch with the error count.
    enabled.store (true);

    writeHeader();
    updateLoggingFlag();

    startTimer (flushIntervalMs);
    callListeners ([] (Listener& l) { l.onLoggingStarted(); });
}

void DebugLogger::stopLogging()
{
    JUCE_ASSERT_MESSAGE_THREAD

    enabled.store (false);
    updateLoggingFlag();
    stopTimer();
    callListeners ([] (Listener& l) { l.onLoggingStopped(); });
}

void DebugLogger::updateLoggingFlag()
{
    // Two conditions make up the flag. When the error limit is reached only this flag falls;
    // enabled stays true, so the timer goes on writing text messages and records that are still
    // pending. The release store lets a thread that reads the flag with acquire order see the
    // reserved lists.
    logging.store (enabled.load() && errorCount.load() < maxNumErrors, std::memory_order_release);
}

void DebugLogger::writeHeader()
{
    auto userName = juce::SystemStats::getEnvironmentVariable ("USER", {});

    if (userName.isEmpty())
        userName = juce::SystemStats::getLogonName();

    juce::String h;
    h << "# Debug Log file" << crlf << crlf << crlf;
    h << "Product: **" << ProductInfo::companyName << " - " << ProductInfo::productName << "**  " << crlf;
    h << "Version: **" << ProductInfo::version << "**  " << crlf;
    h << "Time created: **" << juce::Time::getCurrentTime().formatted ("%d.%B %Y - %H:%M:%S") << "**  " << crlf << crlf;
    h << "## System specification" << crlf << crlf;
    h << "Device: **" << juce::SystemStats::getDeviceDescription().trim() << "**  " << crlf;
    h << "User name: **" << userName << "**  " << crlf;
    h << "CPU vendor: **" << juce::SystemStats::getCpuVendor().trim() << "**  " << crlf;
    h << "CPU cores: **" << juce::SystemStats::getNumCpus() << "**  " << crlf;
    h << "CPU speed: **" << juce::SystemStats::getCpuSpeedInMegahertz() << "**  " << crlf;
    h << "Memory size: **" << juce::SystemStats::getMemorySizeInMegabytes() << "**  " << crlf;
    h << "Page size: **" << juce::SystemStats::getPageSize() << "**  " << crlf;
    h << "OS: **" << juce::SystemStats::getOperatingSystemName() << " 64bit"
      << "**  " << crlf;

    switch (juce::PluginHostType::getPluginLoadedAs())
    {
        case juce::AudioProcessor::wrapperType_VST: h << "Plugin Format: **VST**  " << crlf; break;
        case juce::AudioProcessor::wrapperType_AudioUnit: h << "Plugin Format: **AU**  " << crlf; break;
        case juce::AudioProcessor::wrapperType_AAX: h << "Plugin Format: **AAX**  " << crlf; break;
        default: break;
    }

    const juce::PluginHostType host;
    const auto hostName = juce::String (host.getHostDescription());

    h << "Host: **" << (hostName.isNotEmpty() ? hostName : juce::String ("Unknown")) << "**  " << crlf;
    h << "Host Path: **" << juce::PluginHostType::getHostPath() << "**  " << crlf;
    h << "Process bit architecture: **64 bit**  " << crlf;
    h << "Sandboxed: **"
      << " No"
      << "**  " << crlf << crlf;

    juce::MemoryOutputStream out;
    writeText (out, h);
    appendToFile (logFile, out); // best effort: a log that cannot be written loses its text
}

void DebugLogger::timerCallback()
{
    // Records wait for a log file: texts recorded while logging is off, and records still
    // pending when logging stopped, go to the next log.
    if (! enabled.load())
        return;

    {
        // Swapping only exchanges pointers, so recording threads wait very briefly. The flushed
        // twins were cleared at the end of the previous flush, so recording continues into empty
        // lists with their storage intact.
        const juce::SpinLock::ScopedLockType sl (recordLock);
        failures.swap (flushedFailures);
        events.swap (flushedEvents);
        performanceWarnings.swap (flushedPerformanceWarnings);
        audioSettingChanges.swap (flushedAudioSettingChanges);
        parameterChanges.swap (flushedParameterChanges);
    }

    {
        const juce::SpinLock::ScopedLockType sl (messageLock);
        stringMessages.swap (flushedStringMessages);
    }

    messageCounter.store (0);

    // Only failures and performance warnings count towards the error limit. The count is added
    // after writing, so one flush can carry the total past the maximum and is still written in
    // full.
    const auto numErrors = (int) (flushedFailures.size() + flushedPerformanceWarnings.size());

    if (numErrors == 0 && flushedEvents.empty() && flushedStringMessages.empty() && flushedAudioSettingChanges.empty() && flushedParameterChanges.empty())
        return;

    juce::MemoryOutputStream out;

    const auto writeRecord = [&] (const Message& m) {
        writeText (out, m.toString (-1) + crlf);

        if (! m.hasStackTrace())
            return;

        juce::String stack;

        {
            const juce::SpinLock::ScopedLockType sl (stackLock);
            // The copy shares the text, so clearing the slot under the lock frees nothing. The
            // first record that asks for a stack takes it; later ones in the same flush find the
            // slot empty and print none.
            stack = pendingStack;
            pendingStack = {};
        }

        if (stack.isNotEmpty())
        {
            juce::String s;
            s << "#### Stack back trace" << crlf << crlf << "```" << crlf << stack;

            if (! stack.endsWithChar ('\n'))
                s << crlf;

            s << "```" << crlf << crlf;
            writeText (out, s);
        }
    };

    // Records are grouped by kind, not by time; the callback index in the entries is what relates
    // them across groups.
    for (const auto& m : flushedPerformanceWarnings)
        writeRecord (m);
    for (const auto& m : flushedEvents)
        writeRecord (m);
    for (const auto& m : flushedFailures)
        writeRecord (m);
    for (const auto& m : flushedStringMessages)
        writeRecord (m);
    for (const auto& m : flushedAudioSettingChanges)
        writeRecord (m);
    for (const auto& m : flushedParameterChanges)
        writeRecord (m);

    appendToFile (logFile, out); // best effort, as the header

    if (numErrors > 0)
    {
        // Any failure in this flush takes precedence over performance warnings, whichever came
        // last.
        lastErrorType = flushedFailures.empty() ? getFailureTypeName ((int) FailureType::PerformanceWarning)
                                                : getFailureTypeName ((int) flushedFailures.back().failureType);
        errorCount.fetch_add (numErrors);
        updateLoggingFlag();
        // Called after the file, the last error type and the flag are up to date, so a listener
        // can read all of them in its callback.
        callListeners ([] (Listener& l) { l.onErrorsWritten(); });
    }

    // The records' texts are released here, on the message thread; the storage stays.
    flushedFailures.clear();
    flushedEvents.clear();
    flushedPerformanceWarnings.clear();
    flushedAudioSettingChanges.clear();
    flushedParameterChanges.clear();
    flushedStringMessages.clear();
}

// Does not test the logging flag, so texts are kept even while logging is off, up to the list's
// capacity. They have their own lock and never compete with the other records.
void DebugLogger::logMessage (const juce::String& text)
{
    StringMessage m;
    fillMessage (m, nullptr, Location::Empty);
    m.text = text;
    append (messageLock, stringMessages, std::move (m));
}

void DebugLogger::logParameterChange (const Processor* p, const juce::String& componentName, const juce::var& value)
{
    if (! isLogging() || componentName.isEmpty() || p == nullptr)
        return;

    // Only changes on the interface script's processor are recorded; those of other processors are
    // ignored.
    auto* scripting = mc != nullptr ? mc->getScriptingService() : nullptr;

    if (scripting == nullptr || ! scripting->isInterfaceScriptProcessor (p))
        return;

    ParameterChange m;
    fillMessage (m, p, Location::Empty);
    m.id = componentName;
    m.value = value;

    {
        const juce::SpinLock::ScopedLockType sl (recordLock);

        // One record per control and flush: a pending change of the same control is updated.
        for (auto& pending : parameterChanges)
        {
            // Matched by control name alone. A knob moved through 0.1, 0.2 and 0.3 within one
            // flush interval leaves a single record with 0.3 and the latest time, at the position
            // of its first change.
            if (pending.id == m.id)
            {
                pending.callbackIndex = m.callbackIndex;
                pending.time = m.time;
                std::swap (pending.value, m.value); // the old value goes with m, outside the lock
                return;
            }
        }
    }

    append (recordLock, parameterChanges, std::move (m));
}

// Works like an assertion: a true condition means all is well and records nothing.
void DebugLogger::logFailure (const Processor* p, Location location, bool condition, double value)
{
    if (! isLogging() || condition)
        return;

    Failure f;
    fillMessage (f, p, location);
    f.failureType = FailureType::Assertion;
    f.additionalValue = value;
    append (recordLock, failures, std::move (f));
}

// Returns false only when a bad sample was found and logging is on; with logging off or no data it
// reports true without looking. One bad sample is recorded as a click, two or more as a burst,
// with one record for the whole buffer.
bool DebugLogger::checkSampleData (const Processor* p, Location location, bool isLeftChannel, const float* data,
                                   int numSamples, const juce::String& idText)
{
    if (! isLogging() || data == nullptr || numSamples <= 0)
        return true;

    float smallest = data[0], largest = data[0];
    float firstNonFinite = 0.0f;
    bool hasNonFinite = false;
    int numOutOfRange = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = data[i];

        smallest = juce::jmin (smallest, x);
        largest = juce::jmax (largest, x);

        // NaN fails this test too: it is as broken as a sample beyond the range.
        if (! (std::abs (x) <= sampleRangeLimit))
        {
            ++numOutOfRange;

            if (! std::isfinite (x) && ! hasNonFinite)
            {
                hasNonFinite = true;
                firstNonFinite = x;
            }
        }
    }

    if (numOutOfRange == 0)
        return true;

    Failure f;
    fillMessage (f, p, location);
    f.id = idText;

    if (numOutOfRange == 1)
        f.failureType = isLeftChannel ? FailureType::ClickLeft : FailureType::ClickRight;
    else
        f.failureType = isLeftChannel ? FailureType::BurstLeft : FailureType::BurstRight;

    // The negative side is tested first: 40 and -50 in the left channel give BurstLeft with -50.
    // If only NaN was found, neither comparison holds and the first non-finite value is reported.
    if (smallest < -sampleRangeLimit)
        f.additionalValue = smallest;
    else if (largest > sampleRangeLimit)
        f.additionalValue = largest;
    else
        f.additionalValue = hasNonFinite ? firstNonFinite : largest;

    append (recordLock, failures, std::move (f));
    return false;
}

void DebugLogger::addFailure (const Failure& f)
{
    if (! isLogging())
        return;

    // The record is taken as the caller filled it, including its time and callback index; the copy
    // is needed because append consumes its argument.
    Failure copy (f);
    append (recordLock, failures, std::move (copy));
}

void DebugLogger::logAudioSettingChange (FailureType kind, double oldValue, double newValue)
{
    if (! isLogging())
        return;

    AudioSettingChange c;
    fillMessage (c, nullptr, Location::MainRenderCallback);
    c.kind = kind;
    c.oldValue = oldValue;
    c.newValue = newValue;
    append (recordLock, audioSettingChanges, std::move (c));
}

void DebugLogger::logEvent (const TovelEvent& e)
{
    if (! isLogging() || e.isAftertouch())
        return;

    Event m;
    fillMessage (m, nullptr, Location::MainRenderCallback);
    // The time is not printed for events: their text carries the callback index and the event's
    // own timestamp instead.
    m.time = 0.0;
    m.event = e;
    append (recordLock, events, std::move (m));
}

void DebugLogger::checkAudioSettings (double sampleRate, int previousBlockSize)
{
    if (! isLogging())
        return;

    // Each call opens a new callback index, so it has to come before the other records of the same
    // callback, including the setting changes below.
    callbackCounter.fetch_add (1);

    const double lastRate = lastSampleRate.load();

    if (sampleRate != lastRate)
    {
        logAudioSettingChange (FailureType::SampleRateChange, lastRate, sampleRate);
        lastSampleRate.store (sampleRate);
    }

    const int lastSize = lastBlockSize.load();

    if (previousBlockSize != lastSize)
    {
        logAudioSettingChange (FailureType::BufferSizeChange, lastSize, previousBlockSize);
        lastBlockSize.store (previousBlockSize);
    }
}

void DebugLogger::logPriorityInversion (const Processor* p)
{
    if (! isLogging())
        return;

    Failure f;
    fillMessage (f, p, Location::MainRenderCallback);
    f.failureType = FailureType::PriorityInversion;

    {
        // Only into an empty slot: the audio thread never drops the last reference to a text,
        // so it never frees one. The first inversion of a flush keeps its stack.
        const juce::SpinLock::ScopedLockType sl (stackLock);

        // The stack is placed before the failure is appended, so a flush that picks up the record
        // finds the stack already there. If no lock stack was ever stored, the slot stays empty
        // and the log shows no back trace.
        if (pendingStack.isEmpty())
            pendingStack = lastLockStack;
    }

    append (recordLock, failures, std::move (f));
}

void DebugLogger::storeLockStackIfFree (const LockHelpers::EngineMutex& lock)
{
    // The lock is only probed and released at once, so the slow back trace is taken without
    // holding it. When the probe fails, the stack stored earlier stays.
    if (lock.tryEnter())
    {
        lock.exit();
        setLastLockStack (juce::SystemStats::getStackBacktrace());
    }
}

void DebugLogger::setLastLockStack (const juce::String& stack)
{
    juce::String previous;

    {
        const juce::SpinLock::ScopedLockType sl (stackLock);
        previous = lastLockStack;
        lastLockStack = stack;
    }
    // previous releases the old text here, outside the lock.
}

//==============================================================================
void DebugLogger::addListener (Listener* l)
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void DebugLogger::removeListener (Listener* l)
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l || listeners.getReference (i).get() == nullptr)
            listeners.remove (i);
}

juce::String DebugLogger::getLastErrorType() const
{
    return lastErrorType;
}

void DebugLogger::revealFile (const juce::File& f) const
{
    if (fileRevealer)
        fileRevealer (f);
    else
        f.revealToUser();
}

//==============================================================================
juce::File DebugLogger::getLogFolder()
{
    auto folder = ProductInfo::getAppDataDirectory().getChildFile ("Logs");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::String DebugLogger::getFailureTypeName (int failureType)
{
    if (juce::isPositiveAndBelow (failureType, (int) std::size (failureTypeNames)))
        return failureTypeNames[failureType];

    return "Unknown failure";
}

juce::String DebugLogger::getLocationName (int location)
{
    if (juce::isPositiveAndBelow (location, numLocationsWithText))
        return locationTable[location].name;

    return "Unknown Location";
}

float DebugLogger::getLocationLimit (int location) noexcept
{
    // Only the measured locations 1..30 have limits.
    if (location >= 1 && location <= (int) Location::SampleStart)
        return locationTable[location].limit;

    return 0.0f;
}

float DebugLogger::getWarningLevelFactor (int level) noexcept
{
    switch (level)
    {
        case Low: return 3.0f;
        case Mid: return 2.0f;
        case High: return 1.0f;
        default: return 1.0f;
    }
}

void DebugLogger::fillWithGlitches (float* data, int numSamples)
{
    if (data == nullptr || numSamples <= 0)
        return;

    // All four draws are made up front and tested in order, so at most one kind of glitch is
    // applied. Together they alter about 3.2 % of calls (1 - 0.992^4); the rest leave the data
    // untouched.
    juce::Random r; // seeded afresh for every call

    const float first = r.nextFloat();
    const float second = r.nextFloat();
    const float third = r.nextFloat();
    const float fourth = r.nextFloat();

    const auto hugeValue = [&r] {
        return (r.nextFloat() * 2.0f - 1.0f) * std::numeric_limits<float>::max();
    };

    if (first > glitchThreshold)
    {
        // Only this case overwrites the whole buffer; the others replace just the first sample,
        // which checkSampleData would record as a click.
        for (int i = 0; i < numSamples; ++i)
            data[i] = hugeValue();
    }
    else if (second > glitchThreshold)
        data[0] = hugeValue();
    else if (third > glitchThreshold)
        data[0] = std::numeric_limits<float>::infinity();
    else if (fourth > glitchThreshold)
        data[0] = std::numeric_limits<float>::quiet_NaN();
}

int DebugLogger::getWarningLatch() noexcept
{
    return warningLatch.load();
}

// Lets the next slow location warn at once, without waiting for the one that holds the latch to be
// measured again.
void DebugLogger::resetWarningLatch() noexcept
{
    warningLatch.store (0);
}

} // namespace tovel
