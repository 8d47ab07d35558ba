// The debug logger: nothing recorded or written while it is off, the log file's name, header and
// CRLF line ends, the record texts of sample checks, setting changes, events, parameter changes,
// priority inversions and performance warnings, the 200-error cap, the capped text list, the
// audio dump, and an audio thread that logs without allocating.

#include "core/diagnostics/DebugLogger.h"
#include "support/AllocationGuard.h"
#include "support/DebugLoggerFixture.h"
#include "support/ExternalTools.h"
#include "support/FakeEngineServices.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
using Location = DebugLogger::Location;

constexpr const char* crlf = "\r\n";
} // namespace

//==============================================================================
TEST_F (DebugLoggerTest, WhileLoggingIsOffNothingIsRecordedAndNoFileExists)
{
    mc.prepareToPlay (44100.0, 512);
    ASSERT_FALSE (logger.isLogging());

    // 40 is above the 32 that the sample check still accepts. With logging on this call would
    // return false and record a burst; here it has to return true.
    const float loud[] = { 40.0f, 40.0f };
    EXPECT_TRUE (logger.checkSampleData (&module, Location::SynthRendering, true, loud, 2));
    logger.logFailure (&module, Location::SampleStart, false, 1.0);
    logger.logEvent (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100));
    logger.logAudioSettingChange (DebugLogger::FailureType::SampleRateChange, 1.0, 2.0);
    logger.logPriorityInversion (&module);
    {
        // The probe measures until the end of its scope, so the braces matter. A block of 512
        // samples at 44100 Hz lasts 11.6 ms and TimerCallback may take 4 % of it, about 0.46 ms,
        // so the 5 ms sleep would be a warning if logging were on.
        const DebugLogger::ScopedPerformanceCheck check (Location::TimerCallback, &module);
        juce::Thread::sleep (5);
    }

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processBlock (512, midi);

    // Texts wait for the next log even while it is off.
    logger.logMessage ("waiting text");
    // Calling the timer callback directly makes the flush happen here, without waiting for a
    // running timer.
    logger.timerCallback();

    EXPECT_FALSE (DebugLogger::getLogFolder().getChildFile ("Debuglog.txt").exists());
    EXPECT_EQ (DebugLogger::getLogFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (DebugLogger::getWarningLatch(), 0);
    // The block processed above must not advance the counter while logging is off. The waiting
    // text is therefore written with CI 0 further down.
    EXPECT_EQ (logger.getCallbackCounter(), 0);

    logger.startLogging();
    const auto written = flush();

    EXPECT_TRUE (written.contains ("waiting text(CI: `0`)  \r\n"));
    EXPECT_EQ (countOccurrences (written, "### "), 0) << written;
    EXPECT_FALSE (written.contains ("NoteOn"));
    EXPECT_FALSE (written.contains ("PerformanceWarning"));
}

TEST_F (DebugLoggerTest, TextsWaitingWhileLoggingIsOffAreCapped)
{
    // Logs 50 texts more than the list holds. The earliest texts are kept and later ones refused:
    // text 0 is in the file, text 256 is not.
    for (int i = 0; i < DebugLogger::stringMessageCapacity + 50; ++i)
        logger.logMessage ("text " + juce::String (i) + " ");

    // Refused texts are counted as they are logged, so the number is already right before the
    // first flush.
    EXPECT_EQ (logger.getNumDroppedRecords(), 50);

    logger.startLogging();
    const auto written = flush();

    EXPECT_EQ (countOccurrences (written, "(CI: `"), DebugLogger::stringMessageCapacity);
    EXPECT_TRUE (written.contains ("text 0 (CI"));
    EXPECT_FALSE (written.contains ("text 256 (CI"));

    // The list is empty again after the flush and takes new texts.
    logger.logMessage ("after the flush");
    EXPECT_TRUE (flush().contains ("after the flush(CI: `0`)  "));
}

TEST_F (DebugLoggerTest, StartingCreatesANewFileWithItsHeaderAndCrlfLineEnds)
{
    logger.startLogging();

    const auto first = logger.getLogFile();
    EXPECT_EQ (first, DebugLogger::getLogFolder().getChildFile ("Debuglog.txt"));
    EXPECT_EQ (DebugLogger::getLogFolder(), home.getConfigFolder().getChildFile ("Quarnwell/Velmora/Logs"));

    // Read without a flush in between: startLogging itself has to write the whole header.
    const auto header = fileText();
    // The header is compared piece by piece, because the version, device, user and host values
    // between the pieces depend on the machine and the build. The two spaces before each line end
    // are Markdown's hard line break and belong to the expected text.
    EXPECT_TRUE (header.startsWith ("# Debug Log file\r\n\r\n\r\nProduct: **Quarnwell - Velmora**  \r\nVersion: **"));
    EXPECT_TRUE (header.contains ("**  \r\n\r\n## System specification\r\n\r\nDevice: **"));
    EXPECT_TRUE (header.contains ("\r\nUser name: **"));
    EXPECT_TRUE (header.contains ("\r\nCPU cores: **" + juce::String (juce::SystemStats::getNumCpus()) + "**  \r\n"));
    EXPECT_TRUE (header.contains ("\r\nOS: **Linux 64bit**  \r\n"));
    EXPECT_TRUE (header.contains ("\r\nHost: **"));
    EXPECT_TRUE (header.endsWith ("Process bit architecture: **64 bit**  \r\nSandboxed: ** No**  \r\n\r\n"));

    // Records of every kind, texts with bare line feeds among them.
    const float loud[] = { 0.0f, 40.0f };
    logger.checkSampleData (&module, Location::SynthRendering, true, loud, 2);
    // This text brings its own bare line feed, which the logger has to turn into CRLF. Written
    // through unchanged, it would fail the line end check below.
    logger.logMessage ("### Loading user preset Strings\n");
    logger.logEvent (TovelEvent (TovelEvent::Type::Controller, 1, 64, 127));
    logger.logAudioSettingChange (DebugLogger::FailureType::BufferSizeChange, 256.0, 512.0);
    // The short block lowers the limit for the probe that follows: 64 samples last 1.45 ms and 4 %
    // of that is about 0.06 ms, far below the 5 ms sleep.
    mc.prepareToPlay (44100.0, 64);
    {
        const DebugLogger::ScopedPerformanceCheck check (Location::TimerCallback, &module);
        juce::Thread::sleep (5);
    }
    mc.getLock();                          // the message thread takes note of its stack ...
    logger.logPriorityInversion (&module); // ... which follows this record, with its own line ends
    flush();

    const auto text = fileText();
    EXPECT_TRUE (text.contains ("#### Stack back trace\r\n\r\n```\r\n"));
    EXPECT_TRUE (everyLineEndsInCrlf (text));

    VELMORA_REQUIRE_PROGRAM (fileProgram, "file", "file");
    juce::String output;
    // A second opinion that does not depend on the helper above. For mixed line ends the tool
    // lists both kinds, as in "with CRLF, LF line terminators", and the search text below would
    // not match. The -b option leaves the file name out of the output.
    ASSERT_EQ (runProgram ({ fileProgram, "-b", first.getFullPathName() }, output), 0);
    EXPECT_TRUE (output.contains ("with CRLF line terminators")) << output;

    // Starting again, also while logging, takes the next free name.
    logger.startLogging();
    EXPECT_EQ (logger.getLogFile().getFileName(), "Debuglog (2).txt");
    // Stopping does not give the name back. Two files exist by now, so the next start has to move
    // on to number 3.
    logger.stopLogging();
    logger.startLogging();
    EXPECT_EQ (logger.getLogFile().getFileName(), "Debuglog (3).txt");
    EXPECT_TRUE (fileText().startsWith ("# Debug Log file\r\n"));
}

// Feeds one four-sample block per case and flushes after each, so the text examined belongs to
// that case alone.
TEST_F (DebugLoggerTest, SampleChecksRecordClicksAndBurstsPerChannel)
{
    struct Case
    {
        // All cases are judged as one block: a single bad sample makes a click, two make a burst.
        std::vector<float> samples;
        // Chooses the channel the block is checked as, and with it the Left or Right ending of the
        // record's heading.
        bool left;
        const char* heading; // null: nothing is recorded
        // Null when the value is not compared, as for NaN, where only the heading counts.
        const char* additionalValue;
    };

    // NaN needs a case of its own because comparisons such as x > 32 are false for it, so a plain
    // range test written that way would let it pass.
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The first row fixes the limit as inclusive: exactly -32 and 32 pass. The reported value
    // keeps its sign, so the block with 40 and -50 gives -50.000. Bad samples need not be
    // neighbours to form a burst, as the third row shows with 40, 0, 40.
    const Case cases[] = {
        { { 0.5f, -32.0f, 32.0f, 0.0f }, true, nullptr, nullptr },
        { { 0.0f, 40.0f, 0.0f, 0.0f }, true, "### ClickLeft", "- AdditionalInfo: **40.000**  \r\n" },
        { { 40.0f, 0.0f, 40.0f, 0.0f }, true, "### BurstLeft", "- AdditionalInfo: **40.000**  \r\n" },
        { { 0.0f, -50.0f, 0.0f, 0.0f }, false, "### ClickRight", "- AdditionalInfo: **-50.000**  \r\n" },
        { { 40.0f, -50.0f, 1.0f, 0.0f }, false, "### BurstRight", "- AdditionalInfo: **-50.000**  \r\n" },
        { { 0.0f, nan, 0.0f, 0.0f }, true, "### ClickLeft", nullptr },
    };

    logger.startLogging();

    for (const auto& c : cases)
    {
        // The optional text at the end becomes the middle part of the location, between the
        // module's name and the place: Sine::voice 3::SampleRendering.
        const bool ok = logger.checkSampleData (&module, Location::SampleRendering, c.left, c.samples.data(),
                                                (int) c.samples.size(), "voice 3");
        const auto written = flush();

        EXPECT_EQ (ok, c.heading == nullptr);

        if (c.heading == nullptr)
        {
            EXPECT_TRUE (written.isEmpty()) << written;
            continue;
        }

        EXPECT_TRUE (written.startsWith (juce::String (c.heading) + crlf + "- Time: **")) << written;
        EXPECT_TRUE (written.contains ("- Location: `Sine::voice 3::SampleRendering`  \r\n")) << written;
        EXPECT_TRUE (written.endsWith ("\r\n\r\n\r\n")) << written;

        if (c.additionalValue != nullptr)
        {
            EXPECT_TRUE (written.contains (c.additionalValue)) << written;
        }
    }

    // Five of the six cases record something, and the last of them is the NaN block, hence
    // ClickLeft as the last type.
    EXPECT_EQ (logger.getErrorCount(), 5);
    EXPECT_EQ (logger.getLastErrorType(), "ClickLeft");
}

// Follows one logging session over four blocks. The callback numbers expected below (1, 2 and 4)
// count the processed blocks, so adding or removing a processBlock call shifts them.
TEST_F (DebugLoggerTest, TheEngineBlockLogsRateAndSizeChangesAndItsEvents)
{
    mc.prepareToPlay (44100.0, 512);
    logger.startLogging();

    processBlock (512);
    auto written = flush();

    // The first block reports both from -1; the block size is the previous block's (none yet).
    EXPECT_TRUE (written.contains ("### SampleRateChange\r\n- Time: **"));
    EXPECT_TRUE (written.contains ("CallbackIndex: **1**  \r\n- Old: **-1**  \r\n- New: **44100**  \r\n\r\n"));
    EXPECT_TRUE (written.contains ("### BufferSizeChange\r\n"));

    // Only the rate changes here. A size record still appears, because the size compared is that
    // of the block before, which was unknown during the first block.
    mc.prepareToPlay (48000.0, 512);
    processBlock (512);
    written = flush();

    const juce::String rateRecord = "### SampleRateChange\r\n- Time: **";
    ASSERT_TRUE (written.contains (rateRecord)) << written;
    const auto afterHeading = written.fromFirstOccurrenceOf (rateRecord, false, false);
    // The time in this line varies, so the line is cut at its end and only its tail is compared.
    // The text after the cut then holds the old and new rate of the same record.
    EXPECT_TRUE (afterHeading.upToFirstOccurrenceOf (crlf, false, false).endsWith ("**   / CallbackIndex: **2**  "));
    EXPECT_TRUE (afterHeading.fromFirstOccurrenceOf (crlf, false, false).startsWith ("- Old: **44100**  \r\n- New: **48000**  \r\n\r\n"))
        << written;
    EXPECT_TRUE (written.contains ("### BufferSizeChange\r\n")) << "0 -> 512 once the first block is known";

    // The third block keeps rate and size and has no events, so it must leave no text at all. It
    // still counts, which makes the next block number 4.
    processBlock (512);
    EXPECT_TRUE (flush().isEmpty()) << "nothing changed";

    // Events: everything but aftertouch, with the note's name.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 16);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 30), 20);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 74, 90), 24);
    processBlock (512, midi);
    written = flush();

    // The event ID is not predictable, so each line is checked in two parts, before and after it.
    // TS is the position given in the MIDI buffer, 16 and 24. The note's V1 is a name, C3 for 60,
    // while the controller's stays the plain number 74.
    EXPECT_TRUE (written.contains ("**NoteOn** CI: `4` ID: `")) << written;
    EXPECT_TRUE (written.contains ("` TS: `16` V1: `C3`, V2: `100`, Ch: `1`  \r\n")) << written;
    EXPECT_TRUE (written.contains ("**Controller** CI: `4` ID: `")) << written;
    EXPECT_TRUE (written.contains ("` TS: `24` V1: `74`, V2: `90`, Ch: `2`  \r\n")) << written;
    EXPECT_FALSE (written.contains ("Aftertouch"));
}

TEST_F (DebugLoggerTest, ParameterChangesOfTheInterfaceScriptCollapseToOneLinePerFlush)
{
    TestProcessor front (&mc, "Interface");
    TestProcessor other (&mc, "Other Script");
    auto& scripting = mc.installService (std::make_unique<FakeScriptingService>());
    // Marks which processor counts as the interface. Changes reported for another processor are
    // ignored, even when the control has the same name.
    scripting.interfaceProcessor = &front;

    logger.logParameterChange (&front, "Knob1", 0.5); // not logging yet
    logger.startLogging();

    // A hundred changes to one control within one flush period leave one line with the last value,
    // 99 / 100.0 = 0.99.
    for (int i = 0; i < 100; ++i)
        logger.logParameterChange (&front, "Knob1", i / 100.0);

    logger.logParameterChange (&front, "Button1", 1);
    logger.logParameterChange (&other, "Knob1", 0.25); // not the interface
    logger.logParameterChange (&front, {}, 0.25);      // no control

    const auto written = flush();

    EXPECT_EQ (countOccurrences (written, "**Parameter Change**"), 2) << written;
    EXPECT_TRUE (written.contains ("**Parameter Change** ID: `Knob1` value: `0.99`  CI: `0`  \r\n")) << written;
    EXPECT_TRUE (written.contains ("**Parameter Change** ID: `Button1` value: `1`  CI: `0`  \r\n")) << written;
    // Knob1 stands first since its first change came before Button1's. Updating a control's value
    // does not move its line.
    EXPECT_LT (written.indexOf ("Knob1"), written.indexOf ("Button1")) << "in the order first recorded";

    logger.logParameterChange (&front, "Knob1", 0.1);
    EXPECT_EQ (countOccurrences (flush(), "ID: `Knob1`"), 1) << "the next flush writes the control again";
}

// Stops one error short of the limit, then adds the last one by itself, so both sides of the limit
// are seen.
TEST_F (DebugLoggerTest, RecordingStopsAfter200WrittenErrors)
{
    logger.startLogging();

    for (int i = 0; i < DebugLogger::maxNumErrors - 1; ++i)
        logger.logFailure (&module, Location::SampleStart, false, i);

    flush();
    EXPECT_EQ (logger.getErrorCount(), 199);
    EXPECT_TRUE (logger.isLogging());

    // A failure is recorded only when its condition is false. This call must not use up the last
    // free place, or the count below would be reached without the next one.
    logger.logFailure (&module, Location::SampleStart, true, 0.0); // a condition that holds
    logger.logFailure (&module, Location::SampleStart, false, 1234.0);
    EXPECT_EQ (countOccurrences (flush(), "### Assertion"), 1);
    EXPECT_EQ (logger.getErrorCount(), 200);
    // Nobody called stopLogging: writing the 200th error switched logging off.
    EXPECT_FALSE (logger.isLogging());

    const float loud[] = { 40.0f };
    // From here the checks act as if logging had never been started, so even a loud sample reports
    // true.
    EXPECT_TRUE (logger.checkSampleData (&module, Location::SampleStart, true, loud, 1));
    logger.logFailure (&module, Location::SampleStart, false, 5678.0);
    logger.logEvent (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100));
    logger.logPriorityInversion (&module);

    // The timer still writes what is pending: texts.
    logger.logMessage ("still written");
    const auto written = flush();
    // Comparing the whole text instead of searching in it proves that the failure, the event and
    // the inversion above left nothing behind.
    EXPECT_EQ (written, "still written(CI: `0`)  \r\n");
    EXPECT_FALSE (fileText().contains ("5678"));
    EXPECT_EQ (countOccurrences (fileText(), "### Assertion"), 200);
}

TEST_F (DebugLoggerTest, RecordsFromSeveralThreadsArriveExactlyOnceWhileTheMessageThreadFlushes)
{
    constexpr int recordsPerThread = 3000;
    logger.startLogging();

    // Counts the producers still at work: two threads for events and one for texts. Each one
    // lowers it as its last step, and the flushing loop below ends at zero.
    std::atomic<int> running { 3 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 2; ++t)
    {
        // The thread number is captured by value because the loop variable changes and ends while
        // the thread runs. The other captures are references to objects that outlive the join.
        threads.emplace_back ([&, t] {
            for (int i = 0; i < recordsPerThread; ++i)
            {
                // The channel tells the two threads apart, and the remainder keeps the note number
                // within MIDI's 0 to 127.
                logger.logEvent (TovelEvent (TovelEvent::Type::NoteOn, t + 1, i % 128, 100));

                // Gives the flushing thread a chance to run between bursts, so that recording and
                // writing really overlap.
                if (i % 64 == 0)
                    std::this_thread::yield();
            }

            --running;
        });
    }

    threads.emplace_back ([&] {
        for (int i = 0; i < recordsPerThread; ++i)
        {
            logger.logMessage ("text");

            if (i % 16 == 0)
                std::this_thread::yield();
        }

        --running;
    });

    while (running.load() > 0)
        logger.timerCallback();

    for (auto& t : threads)
        t.join();

    // The loop can end right after a producer's last records, with no flush since. This final one,
    // after all threads are done, picks them up; without it the sum below could fall short.
    logger.timerCallback();

    const auto text = fileText();
    const int written = countOccurrences (text, "**NoteOn** CI: `0`") + countOccurrences (text, "text(CI: `0`)  ");
    // Full lists may refuse records, so the written number alone is not fixed. Written and dropped
    // together must give 3 * 3000 = 9000: a lost record makes the sum too small, a doubled one too
    // large.
    EXPECT_EQ (written + logger.getNumDroppedRecords(), 3 * recordsPerThread);
    // Without this the test would also pass if every record had been dropped.
    EXPECT_GT (written, 0);
    EXPECT_TRUE (everyLineEndsInCrlf (text));
}

TEST_F (DebugLoggerTest, APriorityInversionCarriesTheStackOfTheLastLockOnTheMessageThread)
{
    logger.startLogging();

    // A free lock asked for on the message thread while logging: its stack is kept.
    mc.getLock();

    std::atomic<bool> locked { false }, release { false };
    // A second thread takes the lock and keeps it until told to let go, so the block processed
    // below meets a lock held elsewhere.
    std::thread holder ([&] {
        mc.getLock().enter();
        locked.store (true);

        while (! release.load())
            std::this_thread::yield();

        mc.getLock().exit();
    });

    // The block may only start once the lock is really held. Otherwise it could find the lock free
    // and there would be no inversion to record.
    while (! locked.load())
        std::this_thread::yield();

    // This has to return while the lock is still held, because the release comes only afterwards.
    // A block that waited for the lock would hang here.
    processBlock (512);
    release.store (true);
    holder.join();

    const auto written = flush();
    const juce::String heading = "### PriorityInversion\r\n";
    ASSERT_TRUE (written.contains (heading)) << written;

    const auto after = written.fromFirstOccurrenceOf (heading, false, false);
    EXPECT_TRUE (after.contains ("- Location: `MainRenderCallback`  \r\n"));

    // Everything after the opening fence must hold text and then the closing fence with an empty
    // line, so the stack stays a complete Markdown code block.
    const auto stack = after.fromFirstOccurrenceOf ("\r\n\r\n#### Stack back trace\r\n\r\n```\r\n", false, false);
    EXPECT_TRUE (stack.isNotEmpty()) << written;
    EXPECT_TRUE (stack.contains ("```\r\n\r\n"));

    // The last lock stack stays until the message thread takes the lock again: a later
    // inversion shows it again.
    logger.logPriorityInversion (nullptr);
    const auto next = flush();
    EXPECT_TRUE (next.contains (heading + "- Time: **"));
    EXPECT_TRUE (next.contains ("#### Stack back trace"));
}

TEST_F (DebugLoggerTest, PerformanceProbesWarnOnceUntilTheirLocationIsMeasuredAgain)
{
    mc.prepareToPlay (44100.0, 64); // a block of 1.45 ms; TimerCallback may take 4 % of it
    logger.startLogging();

    // Measures a scope of at least 5 ms at the given location. In a block of 1.45 ms that is more
    // than three times the whole block, far over the limit of either location used here.
    const auto slowScope = [this] (Location l) {
        const DebugLogger::ScopedPerformanceCheck check (l, &module);
        juce::Thread::sleep (5);
    };

    slowScope (Location::TimerCallback);
    // The latch holds the number of the location that warned, and 0 means free. As long as it is
    // set, warnings from other locations are not recorded.
    EXPECT_EQ (DebugLogger::getWarningLatch(), (int) Location::TimerCallback);

    slowScope (Location::NoteOnCallback); // held back by the latch
    {
        // An empty scope at the location that set the latch: the measurement stays within the
        // limit, so it clears the latch without a record of its own.
        const DebugLogger::ScopedPerformanceCheck check (Location::TimerCallback, &module); // frees it
    }
    EXPECT_EQ (DebugLogger::getWarningLatch(), 0);

    // Low has the factor 3. Even three times the 15 % limit is only about 0.65 ms of this block,
    // so the sleep still warns. The record shows the plain limit, 15.0 %, not the multiplied one.
    logger.setWarningLevel (DebugLogger::Low);
    slowScope (Location::NoteOnCallback);

    const auto written = flush();
    // Three slow scopes ran but only two records are expected, since the one in the middle came
    // while the latch was set.
    EXPECT_EQ (countOccurrences (written, "### PerformanceWarning\r\n"), 2) << written;
    EXPECT_TRUE (written.contains ("- Location: `Sine::TimerCallback`  \r\n- Voice Amount: **0**  \r\n- Limit: `4.0%` Avg: `"))
        << written;
    EXPECT_TRUE (written.contains ("- Location: `Sine::NoteOnCallback`  \r\n- Voice Amount: **0**  \r\n- Limit: `15.0%` Avg: `"))
        << written;
    EXPECT_TRUE (written.contains ("%`, Peak: `")) << written;
    EXPECT_EQ (logger.getErrorCount(), 2);
    EXPECT_EQ (logger.getLastErrorType(), "PerformanceWarning");

    // A generous limit is not reached: the main render callback may take 70 % of 186 ms.
    DebugLogger::resetWarningLatch();
    mc.prepareToPlay (44100.0, 8192);
    {
        const DebugLogger::ScopedPerformanceCheck check (Location::MainRenderCallback, &module);
    }
    EXPECT_EQ (DebugLogger::getWarningLatch(), 0);
    EXPECT_FALSE (flush().contains ("PerformanceWarning"));
}

// Calls no check directly: the loud voices are rendered by the engine, and the records have to
// come from the checks on that path.
TEST_F (DebugLoggerTest, ARenderedSoundGeneratorIsCheckedThroughTheEngineBlock)
{
    TestRootChain root (&mc);
    mc.root = &root;
    auto* synth = new TestSynth (&mc, 2, "Loud");
    synth->addEnvelope();
    // A gain of 1 leaves the voices' level as it is, so the record can be compared with exactly
    // 40.000.
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    // Both voices are loud, so it does not matter which of them plays the single note.
    synth->voice (0)->level = 40.0f;
    synth->voice (1)->level = 40.0f;
    root.getHandler()->add (synth, nullptr);
    mc.prepareToPlay (44100.0, 256);

    logger.startLogging();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processBlock (256, midi);

    const auto written = flush();
    EXPECT_TRUE (written.contains ("### BurstLeft\r\n")) << written;
    EXPECT_TRUE (written.contains ("### BurstRight\r\n")) << written;
    EXPECT_TRUE (written.contains ("- Location: `Loud::SynthRendering`  \r\n- AdditionalInfo: **40.000**  \r\n")) << written;

    // The chain is a local object and is destroyed before the fixture's mc, which must not keep a
    // pointer to it.
    mc.root = nullptr;
}

TEST (DebugLoggerTables, NamesLimitsAndLevels)
{
    struct LocationCase
    {
        int location;
        const char* name;
        float limit;
    };

    // Limits are fractions of a block's duration, 0.7 being 70 %. The numbers are spelled out so
    // that moving an entry in the enumeration shows up here. Row 38 is the end marker, which still
    // has a name; 39 and -1 lie outside and fall back to the unknown name with limit 0.
    const LocationCase locations[] = {
        { 0, "Empty", 0.0f },
        { 1, "MainRenderCallback", 0.7f },
        { 3, "SynthPreVoiceRendering", 0.0f },
        { 7, "TimerCallback", 0.04f },
        { 19, "ConvolutionRendering", 0.1f },
        { 30, "SampleStart", 0.02f },
        { 37, "SamplePreloadThread", 0.0f },
        { 38, "numLocations", 0.0f },
        { 39, "Unknown Location", 0.0f },
        { -1, "Unknown Location", 0.0f },
    };

    for (const auto& c : locations)
    {
        EXPECT_EQ (DebugLogger::getLocationName (c.location), c.name);
        EXPECT_FLOAT_EQ (DebugLogger::getLocationLimit (c.location), c.limit) << c.name;
    }

    EXPECT_EQ (DebugLogger::getFailureTypeName (0), "Empty");
    EXPECT_EQ (DebugLogger::getFailureTypeName (11), "PriorityInversion");
    EXPECT_EQ (DebugLogger::getFailureTypeName (15), "numFailureTypes");
    EXPECT_EQ (DebugLogger::getFailureTypeName (16), "Unknown failure");

    // A higher level means a smaller factor and so an earlier warning. A value outside the
    // enumeration, here 5, gets the factor 1, as High does.
    EXPECT_FLOAT_EQ (DebugLogger::getWarningLevelFactor (DebugLogger::Low), 3.0f);
    EXPECT_FLOAT_EQ (DebugLogger::getWarningLevelFactor (DebugLogger::Mid), 2.0f);
    EXPECT_FLOAT_EQ (DebugLogger::getWarningLevelFactor (DebugLogger::High), 1.0f);
    EXPECT_FLOAT_EQ (DebugLogger::getWarningLevelFactor (5), 1.0f);

    // A default-constructed failure stands for no failure and prints no heading.
    DebugLogger::Failure ok;
    EXPECT_EQ (ok.toString (-1), "All OK");

    DebugLogger::Failure numbered;
    numbered.failureType = DebugLogger::FailureType::Assertion;
    // A number given to toString is put before the type, a form the records in the log file do not
    // use.
    EXPECT_TRUE (numbered.toString (4).startsWith ("### #4: Assertion\r\n"));
}

// The glitches are random, so many runs on a fresh buffer are sorted into unchanged and glitched
// and only the totals are judged.
TEST (DebugLoggerGlitches, OnlyTheFourGlitchPatternsOccur)
{
    int unchanged = 0, glitched = 0;

    for (int run = 0; run < 3000; ++run)
    {
        // 0.25 is exact in a float, so the comparisons with == below are reliable.
        float data[4] = { 0.25f, 0.25f, 0.25f, 0.25f };
        DebugLogger::fillWithGlitches (data, 4);

        const bool restUntouched = data[1] == 0.25f && data[2] == 0.25f && data[3] == 0.25f;

        // The order of the branches matters. A NaN in the first sample fails both comparisons with
        // 0.25 and is caught next, before the last branch demands finite values.
        if (data[0] == 0.25f && restUntouched)
            ++unchanged;
        else if (std::isnan (data[0]) || std::isinf (data[0]) || restUntouched)
            ++glitched; // NaN, infinity or one huge first sample
        else
        {
            // Every sample replaced: finite values anywhere in the float range.
            for (float x : data)
                EXPECT_TRUE (std::isfinite (x));

            ++glitched;
        }
    }

    // Each pattern has a chance of 0.8 %: about 3 % of the runs glitch.
    EXPECT_GT (unchanged, 2700);
    EXPECT_GT (glitched, 20);
}

TEST_F (DebugLoggerTest, TheAudioDumpGoesToTheDesktopAsTwentyFourBitStereo)
{
    struct DumpListener : public DebugLogger::Listener
    {
        void onAudioDumpWritten() override { ++count; }
        int count = 0;
    } listener;

    logger.addListener (&listener);
    mc.prepareToPlay (48000.0, 512);

    auto& buffer = logger.getRecordDumper().getDumpBuffer();
    // 4800 samples are a tenth of a second at 48000 Hz. The file must follow the buffer's size and
    // not a fixed length.
    buffer.setSize (2, 4800);

    for (int i = 0; i < 4800; ++i)
    {
        // The channels get different levels and signs, so swapped or mixed channels would show
        // when the file is read back.
        buffer.setSample (0, i, 0.5f);
        buffer.setSample (1, i, -0.25f);
    }

    // An older file is put in the way on purpose. The dump has to replace it, not append to it, or
    // the result would not open as a WAV file. The folder is created first because the test's home
    // may not have it.
    const auto file = DebugLogger::RecordDumper::getDumpFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("an older dump");

    // The dump is written from an asynchronous callback on the message thread, so messages must be
    // pumped until the listener has been told.
    logger.getRecordDumper().triggerAsyncUpdate();
    ASSERT_TRUE (pumpUntil ([&] { return listener.count == 1; }));

    EXPECT_EQ (file.getFileName(), "TOVEL_One_Second_Dump.wav");
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], file);
    EXPECT_EQ (buffer.getMagnitude (0, 4800), 0.0f) << "the dump buffer is cleared";

    juce::WavAudioFormat wav;
    // The reader takes over the stream, hence the release. The true makes the format delete the
    // stream if the file cannot be opened.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 4800);

    juce::AudioSampleBuffer read (2, 4800);
    reader->read (&read, 0, 4800, 0, true, true);
    // A 24-bit step is about 1.2e-7, so the tolerance leaves ample room for rounding.
    EXPECT_NEAR (read.getSample (0, 100), 0.5f, 1.0e-5f);
    EXPECT_NEAR (read.getSample (1, 100), -0.25f, 1.0e-5f);

    // The listener is a local object and has to be taken off the list before it goes out of scope.
    logger.removeListener (&listener);
}

//==============================================================================
TEST_F (DebugLoggerTest, TheAudioThreadLogsWithoutAllocating)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestRootChain root (&mc);
    mc.root = &root;
    auto* synth = new TestSynth (&mc, 4, "Loud");
    synth->addEnvelope();
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

    for (int i = 0; i < 4; ++i)
        synth->voice (i)->level = 40.0f; // every block records failures

    root.getHandler()->add (synth, nullptr);

    // The warm-up block outside the guard: the module objects make their weak references and
    // lazily built state once, as any first block does.
    const auto warmUp = [&] (int blockSize) {
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        mc.processEngineBlock (buffer, midi);
    };

    mc.prepareToPlay (44100.0, 512);
    warmUp (512);
    logger.startLogging();

    // Logging is started once for all rounds, so their errors add up. Rounds times errors per
    // round must stay below 200, or logging switches itself off midway and the checks on the
    // written text fail.
    for (const double rate : renderSampleRates)
    {
        for (const int blockSize : renderBlockSizes)
        {
            mc.prepareToPlay (rate, blockSize);
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            // Reserves 1024 bytes before the guard is set up, so events up to that size fit in the
            // buffer without growing it.
            midi.ensureSize (1024);
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            // The smaller of 8 and the last index keeps the controller inside short blocks. The
            // note off needs blocks of at least 8 samples, since its position would be negative
            // otherwise.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), juce::jmin (8, blockSize - 1));
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize - 8);

            const float loud[] = { 40.0f, 0.0f, 40.0f };

            int64_t allocations = 0;
            {
                AllocationGuard guard;

                mc.processEngineBlock (buffer, midi);
                logger.checkSampleData (synth, Location::SampleRendering, true, loud, 3, {});
                logger.logFailure (synth, Location::SampleStart, false, 2.0);
                logger.logPriorityInversion (synth);
                {
                    const DebugLogger::ScopedPerformanceCheck check (Location::TimerCallback, synth);
                    juce::Thread::sleep (1);
                }

                // Read while the guard is still alive, and compared only after its scope: the
                // flush and the test's own messages build strings, which would count as
                // allocations.
                allocations = guard.getNumAllocations();
            }

            EXPECT_EQ (allocations, 0) << rate << " Hz, " << blockSize << " samples";

            const auto written = flush();
            EXPECT_TRUE (written.contains ("**NoteOn**")) << rate << " Hz, " << blockSize;
            EXPECT_TRUE (written.contains ("### BurstLeft")) << rate << " Hz, " << blockSize;
            // Holds only while neighbouring entries of renderBlockSizes differ, and the last
            // differs from the first, because the next rate starts the list again.
            EXPECT_TRUE (written.contains ("### BufferSizeChange")) << "the previous block had another size";
            // A warning left standing would hold back those of the next round, and the guarded
            // code would no longer run through the recording of a warning.
            DebugLogger::resetWarningLatch();
        }
    }

    // A dropped record would also avoid allocating. Zero drops show that the guarded calls really
    // stored what they were given.
    EXPECT_EQ (logger.getNumDroppedRecords(), 0);
    logger.stopLogging();
    mc.root = nullptr;
}
