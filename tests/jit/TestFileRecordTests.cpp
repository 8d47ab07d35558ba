/*
 * Drives TestFileRecord from a program text to a reported result. The BEGIN_TEST_DATA block of the
 * text is parsed into a target signature, inputs and an expectation; running or comparing then
 * gives an empty string for a pass and a message otherwise. Wave names and directory runs resolve
 * against one folder override shared by the whole process, so a ScopedTestFolder has to exist
 * before the records that use it and outlive them. Folder runs go through a DirectoryTest, while a
 * RecordingRunner keeps the log and the pass and failure counts.
 */
#include "jit/StructType.h"
#include "jit/TestFileRecord.h"
#include "sampler/TestAudioFile.h"
#include "support/AudioFixtures.h"
#include "support/NonRegularFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <sys/stat.h>

using namespace xova;
using namespace xova::jit;

namespace
{
// Every test of this binary finds the repository's test programs, as CI does.
const bool repositoryTestFolder = [] {
    // Runs during static initialisation, so the override is set before main() starts a test. The
    // bool only gives the lambda a variable to initialise.
    TestFileRecord::setTestFileDirectoryOverride (juce::File (VELMORA_JIT_TEST_FILES_DIR));
    return true;
}();

juce::String header (const juce::String& lines)
{
    return "/*\nBEGIN_TEST_DATA\n" + lines + "END_TEST_DATA\n*/\n";
}

/** A test folder of its own for one test; the repository's again afterwards. */
struct ScopedTestFolder
{
    // The folder member has its initialiser applied before this body runs, although it is declared
    // last. Its random name keeps tests and parallel runs of the binary apart.
    ScopedTestFolder()
    {
        folder.createDirectory();
        folder.getChildFile ("wave_files").createDirectory();
        TestFileRecord::setTestFileDirectoryOverride (folder);
    }

    // Also runs when a failed ASSERT returns from a test early. The override is put back before
    // the deletion, so it doesn't name a folder that is already gone.
    ~ScopedTestFolder()
    {
        TestFileRecord::setTestFileDirectoryOverride (juce::File (VELMORA_JIT_TEST_FILES_DIR));
        folder.deleteRecursively();
    }

    // Only builds the path; the file need not exist, which the tests for missing waves use.
    juce::File wave (const juce::String& name) const { return folder.getChildFile ("wave_files").getChildFile (name); }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("jit-test-files-" + juce::Uuid().toString()) };
};

// A record together with the scope it refers to, its header already parsed.
struct Record
{
    // Parsing happens here, so a test can look at failure and the parsed fields at once, while
    // compiling waits for runFileTestCase(). Without a file the text counts as code of the editor,
    // for which a filename line sets saveFile.
    explicit Record (const juce::String& code, const juce::File& file = {})
    {
        record.sourceCode = code;
        record.sourceFile = file;
        record.parseHeader();
    }

    // Declared before the record, which is constructed from a reference to it: members are
    // initialised in this order and destroyed in reverse, so the scope outlives the record.
    GlobalScope::Ptr scope { new GlobalScope() };
    TestFileRecord record { *scope };
};

/** A unit test that runs one folder's files; its runner keeps what it is told. */
struct DirectoryTest : public juce::UnitTest
{
    // The base class adds each instance to JUCE's global test list for as long as it lives. The
    // tests here still hand their instances to the runner explicitly, so nothing else in that list
    // runs with them.
    DirectoryTest() : juce::UnitTest ("test directory", "velmora-tests") {}
    void runTest() override { TestFileRecord::runTestDirectory (*this, fileName, optimisations); }
    // Empty means every test program below the folder; otherwise one file, named without its
    // extension. Like the optimisations, it has to be set before the runner starts, since
    // runTest() reads both.
    juce::String fileName;
    juce::StringArray optimisations;
};

// Replaces the default logging of the runner, so the messages end up in an array that a test can
// search.
struct RecordingRunner : public juce::UnitTestRunner
{
    // By default JUCE's runner hits an assertion on a failed expectation. Several tests here
    // provoke failures on purpose and only count them.
    RecordingRunner() { setAssertOnFailure (false); }

    void logMessage (const juce::String& message) override
    {
        messages.add (message);

        // A type created while a file's failure is logged stays alive past that file's run.
        if (leakOn.isNotEmpty() && message.contains (leakOn))
            kept.push_back (new StructType (NamespacedIdentifier ("Leaked")));
    }

    // Empty switches the leak off. Every message that contains this text adds a type, the leak
    // report itself included because it names the file; that report's count was taken before the
    // addition.
    juce::String leakOn;
    juce::StringArray messages;
    // Holding the pointers here is what makes the leak: the types live until the runner is
    // destroyed, well after the file that was running.
    std::vector<StructType::Ptr> kept;
};

} // namespace

// Each case has a single defect and pins the exact message, since that text is what the user of a
// test file gets to see.
TEST (JitTestFiles, HeaderProblemsEndParsingWithTheirMessage)
{
    ScopedTestFolder folder;
    // This message carries the full path, which depends on the random folder name and so can't be
    // written as a literal.
    const auto missing = folder.wave ("nothere.wav").getFullPathName();

    struct Case
    {
        juce::String code;
        juce::String failure;
    };

    // A block of blank lines counts as no metadata. The unquoted error line is illegal because its
    // text brings a second colon. An input count that differs from the argument count fails in
    // both directions: two arguments with one value, and one argument with two.
    const Case cases[] = {
        { "int main(int input) { return input; }", "Can't find metadata" },
        { "/* BEGIN_TEST_DATA\n  \n\t\nEND_TEST_DATA */", "Can't find metadata" },
        { header ("  f main\n  ret: int\n"), "  f main: Illegal line" },
        { header ("  f: main\n  ret: int\n  error: Line 3: no\n"), "  error: Line 3: no: Illegal line" },
        { header ("  f: main\n  ret: void\n"), "Can't find return type in metadata" },
        { header ("  f: main\n  args: int\n"), "Can't find return type in metadata" },
        { header ("  f: main\n  ret: int\n  args: int floaty\n"), "Can't parse argument type floaty" },
        { header ("  f: main\n  ret: int\n  args: int int\n  input: 1\n"), "Input amount mismatch" },
        { header ("  f: main\n  ret: int\n  args: int\n  input: 1 2\n"), "Input amount mismatch" },
        { header ("  f: main\n  ret: int\n  filename: \"new.h\"\n"), "Don't append file extension in output file name" },
        { header ("  f: main\n  ret: block\n  output: \"out.wav\"\n"), "Must supply input buffer" },
        { header ("  f: main\n  ret: int\n  args: block\n  input: \"nothere.wav\"\n  output: 1\n"), "File " + missing + " does not exist" },
    };

    for (auto& c : cases)
    {
        Record r (c.code);
        EXPECT_EQ (r.record.failure, c.failure) << c.code;
        // The record's failure is what a run reports: nothing is compiled.
        EXPECT_EQ (r.record.runFileTestCase(), c.failure) << c.code;
        EXPECT_TRUE (r.record.listingText.isEmpty()) << c.code;
    }
}

// The header gives types without names, so the signature numbers its parameters by position, as in
// arg0 for the first.
TEST (JitTestFiles, HeaderFillsTheTargetInputsAndExpectations)
{
    Record r (header ("  f: main\n  ret: bool\n  args: int float double\n  input: 12 0.25 -1e300\n  output: 3\n  error: \"Line 3: Can't: resolve\"\n"));
    // Ends the test on a parse failure, because the lines below index into inputs.
    ASSERT_EQ (r.record.failure, "");
    EXPECT_EQ (r.record.target.getSignature(), "int main(int main::arg0, float main::arg1, double main::arg2)");
    ASSERT_EQ (r.record.inputs.size(), 3);
    EXPECT_EQ (r.record.inputs[0].toString(), "12");
    // Values are read as the type of their argument: the same kind of text gives an int 12 and a
    // float 0.25f.
    EXPECT_EQ (r.record.inputs[1].toString(), "0.25f");
    // The argument is a double, so the value survives; read as a float, a number of this size
    // becomes an infinity, as shown further down.
    EXPECT_EQ (r.record.inputs[2].toDouble(), -1e300);
    // Quotes keep the colons; the expected output is not read while an error is expected.
    EXPECT_EQ (r.record.expectedError, "Line 3: Can't: resolve");
    EXPECT_TRUE (r.record.expected.isVoid());

    // An int beyond the range saturates rather than overflowing.
    Record big (header ("  f: main\n  ret: int\n  args: int int\n  input: 99999999999 -99999999999\n  output: 1\n"));
    ASSERT_EQ (big.record.inputs.size(), 2);
    // The text is above 2147483647, the largest 32-bit int, and its negative counterpart is below
    // the smallest, so each lands on its own end of the range.
    EXPECT_EQ (big.record.inputs[0].toInt(), std::numeric_limits<int>::max());
    EXPECT_EQ (big.record.inputs[1].toInt(), std::numeric_limits<int>::min());

    // A float beyond its range is an infinity, and keys are matched as written.
    Record wide (header ("  f: main\n  ret: int\n  args: float\n  input: 1e300\n  OUTPUT: 5\n"));
    ASSERT_EQ (wide.record.inputs.size(), 1);
    EXPECT_TRUE (std::isinf (wide.record.inputs[0].toFloat()));
    // The upper-case line is not taken for the output key, so the expectation reads 0 and not the
    // 5 written there.
    EXPECT_TRUE (wide.record.expected.toString() == "0") << wide.record.expected.toString();

    // Code of the editor names where it is saved; a test file doesn't, and a name may not leave
    // the folder.
    Record editor (header ("  f: main\n  ret: int\n  filename: \"fresh_test\"\n"));
    // The extension is appended by the record, which is why a name that already ends in .h is an
    // error in the table above.
    EXPECT_EQ (editor.record.saveFile, TestFileRecord::getTestFileDirectory().getChildFile ("fresh_test.h"));
    Record outside (header ("  f: main\n  ret: int\n  filename: \"sub/../../x\"\n"));
    // Checks only that the name is refused, without pinning the wording.
    EXPECT_NE (outside.record.failure, "");
    Record absolute (header ("  f: main\n  ret: int\n  filename: \"/tmp/x\"\n"));
    EXPECT_EQ (absolute.record.failure, "Output file name is not a plain name");
    // A refused name leaves saveFile at its default, so no path outside the folder is kept for a
    // later save.
    EXPECT_EQ (absolute.record.saveFile, juce::File());
}

TEST (JitTestFiles, ResultsAreComparedWithTheirTolerance)
{
    struct Case
    {
        const char* headerLines;
        const char* code;
        juce::String result;
    };

    // The first case computes 0.50001 against 0.5 and passes, while 0.75 fails; the int 13 against
    // 12 fails too. The compiled function must match the header in name and types, so a float
    // main() doesn't satisfy an int one. An expected error with code that compiles reports "[No
    // error message]", and an unexpected compile error is shown against an empty expectation.
    const Case cases[] = {
        { "  f: main\n  ret: float\n  args: float\n  input: 0.25\n  output: 0.5\n", "float main(float input){ return input * 2.0f + 0.00001f; }", "" },
        { "  f: main\n  ret: float\n  args: float\n  input: 0.25\n  output: 0.5\n", "float main(float input){ return input * 3.0f; }", "FAIL: Expected: 0.5f, Actual: 0.75f" },
        { "  f: main\n  ret: double\n  args: double int\n  input: 1.5 3\n  output: 4.5\n", "double main(double a, int b){ return a * (double)b; }", "" },
        { "  f: main\n  ret: int\n  args: int\n  input: 12\n  output: 12\n", "int main(int input){ return input + 1; }", "FAIL: Expected: 12, Actual: 13" },
        { "  f: main\n  ret: int\n  output: 7\n", "int main(){ return 7; }", "" },
        { "  f: main\n  ret: int\n  args: int\n  input: 1\n  output: 1\n", "float main(float input){ return input; }", "Compiled function doesn't match test data" },
        { "  f: other\n  ret: int\n  output: 1\n", "int main(){ return 1; }", "Compiled function doesn't match test data" },
        { "  f: main\n  ret: int\n  error: \"Line 7: Can't resolve symbol\"\n", "int main(){ return 1; }", "FAIL: Expected message: Line 7: Can't resolve symbol\nActual message: [No error message]" },
        { "  f: main\n  ret: int\n  output: 1\n", "int main(){ return 1 }", "FAIL: Expected message: \nActual message: Line 8: Found '}' when expecting ';'" },
    };

    for (auto& c : cases)
    {
        Record r (header (c.headerLines) + c.code);
        // runFileTestCase() returns a header failure as its result, so a bad header has to be
        // ruled out before the result says anything about the code.
        ASSERT_EQ (r.record.failure, "") << c.code;
        EXPECT_EQ (r.record.runFileTestCase(), c.result) << c.code;
    }

    // An expected compile error passes when it is the compiler's, the line included.
    Record broken (header ("  f: main\n  ret: int\n  output: 1\n") + "int main(){ return 1 }");
    // Run only for its side effect: failure then holds the bare compiler message, without the
    // "FAIL: Expected message" text that the return value wraps around it.
    broken.record.runFileTestCase();
    const auto error = broken.record.failure;
    ASSERT_TRUE (error.startsWith ("Line ")) << error;
    // The error line takes the place of the output line, so both headers have equally many lines
    // and the line number inside the message still fits.
    Record expecting (header ("  f: main\n  ret: int\n  error: \"" + error + "\"\n") + "int main(){ return 1 }");
    EXPECT_EQ (expecting.record.runFileTestCase(), "");
}

TEST (JitTestFiles, BlocksDifferAtTheFirstSampleAboveMinus80Decibels)
{
    std::vector<float> expected { 0.0f, 0.25f, 0.5f, -0.75f };
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        std::vector<float> actual;
        juce::String message;
    };

    // A difference of 0.0001 is -80 dB. The second case is off by 0.00001, or -100 dB, and passes;
    // 0.501 against 0.5 is off by 0.001, or -60 dB. That case also differs at index 3, yet only
    // the first index is reported. A difference of 1 gives 0 dB. NaN needs its own care, since
    // comparing it with a threshold is false. Blocks of unequal length are reported by size,
    // without a sample index.
    const Case cases[] = {
        { { 0.0f, 0.25f, 0.5f, -0.75f }, "" },
        { { 0.00001f, 0.25f, 0.5f, -0.75f }, "" },
        { { 0.0f, 0.25f, 0.501f, -0.7f }, "Delta at [2]: -60.0 dB. Actual value: 0.5010, Expected value: 0.5000" },
        { { 0.0f, 0.25f, 0.5f, 0.25f }, "Delta at [3]: 0.0 dB. Actual value: 0.2500, Expected value: -0.7500" },
        { { 0.0f, nan, 0.5f, -0.75f }, "Delta at [1]: nan dB. Actual value: nan, Expected value: 0.2500" },
        { { 0.0f, 0.25f, 0.5f }, "size mismatch. Expected: 4, Actual: 3" },
    };

    // Copies the case, so that data() below yields a writable pointer; on a const case it would be
    // a pointer to const.
    for (auto c : cases)
    {
        auto e = TypedValue::makeBlock (expected.data(), (int) expected.size());
        auto a = TypedValue::makeBlock (c.actual.data(), (int) c.actual.size());
        EXPECT_EQ (TestFileRecord::compareBlocks (e, a), c.message) << c.message;
    }

    auto block = TypedValue::makeBlock (expected.data(), 4);
    // The expected block is the first argument and the actual one the second; swapping them would
    // swap the values in every message.
    EXPECT_EQ (TestFileRecord::compareBlocks (TypedValue (1.0f), block), "Expected type not a block");
    EXPECT_EQ (TestFileRecord::compareBlocks (block, TypedValue (1)), "Actual type not a block");
}

TEST (JitTestFiles, AMissingBlockOutputIsWrittenFromTheProcessedInputThenComparedWith)
{
    ScopedTestFolder folder;
    // Two channels of 300 samples, the figures the written output must show again below.
    ASSERT_TRUE (tovel::dumpBufferAsWav (velmora::test::makeSlowSine (2, 300), folder.wave ("in.wav")).wasOk());

    // The call of a block function, processing its input in place and returning it.
    auto processedRun = [] (TestFileRecord& r) {
        // The value in inputs refers to the samples of inputBlocks, so the gain is visible through
        // it without a copy back. It also changes the record's input, so each run needs a fresh
        // record.
        r.inputBlocks[0]->applyGain (0.5f);
        r.actual = r.inputs[0];
        return r.compareResults();
    };

    const auto lines = header ("  f: main\n  ret: block\n  args: block\n  input: \"in.wav\"\n  output: \"out.wav\"\n");
    const auto out = folder.wave ("out.wav");

    {
        Record first (lines);
        ASSERT_EQ (first.record.failure, "");
        // Parsing only notes that the output is missing. The file is written later by
        // compareResults(), once there is a result to write.
        EXPECT_EQ (first.record.pendingOutputPath, out.getFullPathName());
        // Creating the file returns a message and not the empty string, so a first run can't be
        // mistaken for a comparison that passed.
        EXPECT_EQ (processedRun (first.record), out.getFullPathName() + " was created");
    }

    // Reads the file with Python's own wave module, so a mistake shared by the program's writer
    // and reader would still show. The sample width is in bytes: 2 means 16 bits.
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-c",
                                                   "import sys, wave\nw = wave.open(sys.argv[1])\nprint(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())",
                                                   out.getFullPathName() }));
    EXPECT_EQ (python.readAllProcessOutput().trim(), "2 2 44100 300");
    EXPECT_EQ (python.getExitCode(), 0u);

    // Now the output exists: the same processing matches it (16 bits are far below -80 dB),
    // an unprocessed input doesn't.
    Record second (lines);
    ASSERT_EQ (second.record.failure, "");
    // With the output present nothing is pending, and compareResults() compares instead of
    // writing.
    EXPECT_EQ (second.record.pendingOutputPath, "");
    EXPECT_EQ (second.record.expectedBlock.getNumSamples(), 300);
    EXPECT_EQ (processedRun (second.record), "");

    Record third (lines);
    third.record.actual = third.record.inputs[0];
    const auto unprocessed = third.record.compareResults();
    // The sine starts at zero, so sample 0 agrees with or without the gain. At sample 1 the
    // difference is 0.0250 - 0.0125 = 0.0125, which is -38.1 dB.
    EXPECT_EQ (unprocessed, "Delta at [1]: -38.1 dB. Actual value: 0.0250, Expected value: 0.0125");
}

TEST (JitTestFiles, AnExistingOutputThatCannotBeReadIsAnErrorAndStaysAsItIs)
{
    ScopedTestFolder folder;
    ASSERT_TRUE (tovel::dumpBufferAsWav (velmora::test::makeSlowSine (1, 64), folder.wave ("in.wav")).wasOk());
    ASSERT_TRUE (folder.wave ("out.wav").replaceWithText ("not a wave file"));

    Record r (header ("  f: main\n  ret: block\n  args: block\n  input: in.wav\n  output: out.wav\n"));
    // The output exists but is no wave, which must not be treated like a missing one: that would
    // schedule it for writing and replace the user's file. The names in this header are unquoted,
    // which is accepted too.
    EXPECT_EQ (r.record.failure, "File out.wav can not be opened");
    EXPECT_EQ (r.record.pendingOutputPath, "");
    EXPECT_EQ (folder.wave ("out.wav").loadFileAsString(), "not a wave file");

    // Names that leave the wave folder are refused before anything is read or written.
    Record outside (header ("  f: main\n  ret: block\n  args: block\n  input: ../../in.wav\n  output: out.wav\n"));
    // The message repeats the name as written in the header, not a resolved path.
    EXPECT_EQ (outside.record.failure, "File ../../in.wav is not in the wave folder");
}

TEST (JitTestFiles, EachBrokenFileOfADirectoryFailsAloneAndTheRunGoesOn)
{
    ScopedTestFolder folder;
    const auto good = header ("  f: main\n  ret: int\n  args: int\n  input: 4\n  output: 8\n") + "int main(int input){ return input * 2; }\n";
    // Header and program are valid, and the bad bytes sit in a trailing comment, so the encoding
    // alone makes this file fail. A char array keeps the raw bytes; the size passed on leaves out
    // the terminator.
    const char notUtf8[] = "/* BEGIN_TEST_DATA\n f: main\n ret: int\n output: 1\nEND_TEST_DATA */ int main(){ return 1; } // \xff\xfe\n";

    ASSERT_TRUE (folder.folder.getChildFile ("a_not_utf8.h").replaceWithData (notUtf8, sizeof (notUtf8) - 1));
    ASSERT_TRUE (folder.folder.getChildFile ("b_no_header.h").replaceWithText ("int main(){ return 1; }\n"));
    ASSERT_TRUE (folder.folder.getChildFile ("c_missing_wave.h").replaceWithText (header ("  f: main\n  ret: int\n  args: block\n  input: gone.wav\n  output: 1\n") + "int main(block b){ return 1; }\n"));
    ASSERT_TRUE (folder.folder.getChildFile ("d_wrong.h").replaceWithText (header ("  f: main\n  ret: int\n  output: 2\n") + "int main(){ return 3; }\n"));
    ASSERT_TRUE (folder.folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.folder.getChildFile ("sub").getChildFile ("z_good.h").replaceWithText (good));
    // A valid program under another extension. It would raise both the number of files found and
    // the passes if the walk took more than .h files.
    ASSERT_TRUE (folder.folder.getChildFile ("readme.txt").replaceWithText (good));

    DirectoryTest test;
    RecordingRunner runner;
    // The failure message of this file creates the extra type while the file is still being run,
    // so the leak is charged to it and not to the next one.
    runner.leakOn = "d_wrong.h";
    runner.runTests ({ &test });

    // The whole folder is one result, in which the failures and passes of all its files add up.
    ASSERT_EQ (runner.getNumResults(), 1);
    auto* result = runner.getResult (0);
    EXPECT_EQ (result->subcategoryName, "Testing files from test directory");
    const auto log = runner.messages.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("Found5 files to test")) << log;
    EXPECT_TRUE (log.contains ("a_not_utf8.h: File a_not_utf8.h is not UTF-8 text")) << log;
    EXPECT_TRUE (log.contains ("b_no_header.h: Can't find metadata")) << log;
    EXPECT_TRUE (log.contains ("c_missing_wave.h: File " + folder.wave ("gone.wav").getFullPathName() + " does not exist")) << log;
    EXPECT_TRUE (log.contains ("d_wrong.h leaked 1 complex types")) << log;
    // The wrong result, its leak, and the three broken files; the good one, last, passes.
    EXPECT_EQ (result->failures, 5) << log;
    EXPECT_EQ (result->passes, 1) << log;

    // One file by name, ".h" added.
    DirectoryTest one;
    one.fileName = "z_good";
    RecordingRunner quiet;
    quiet.runTests ({ &one });
    EXPECT_EQ (quiet.getResult (0)->failures, 0);
    // Exactly one pass shows that the name selected a single file, not the five of the folder.
    EXPECT_EQ (quiet.getResult (0)->passes, 1);
}

// The toolkit takes some malformed sequences as UTF-8 (an overlong form, a surrogate) and then
// copies a text of them past its own buffer: such a file is refused before it becomes a text.
TEST (JitTestFiles, AFileOfMalformedUtf8IsRefusedBeforeItIsRead)
{
    ScopedTestFolder folder;
    const auto file = folder.folder.getChildFile ("bad.h");

    // The sequences are broken in different ways; the last text stops in the middle of one, so the
    // check may not rely on further bytes following.
    for (const char* bytes : { "BEGIN_TEST_DATA\n f: \xc0\xaa\nEND_TEST_DATA", "// \xed\xa0\x80\n", "// \xf4\x90\x80\x80\n", "// \xe2\x82" })
    {
        // strlen() is enough because none of these texts contains a NUL.
        ASSERT_TRUE (file.replaceWithData (bytes, std::strlen (bytes)));
        GlobalScope::Ptr scope (new GlobalScope());
        TestFileRecord record (*scope);
        record.sourceFile = file;
        const auto read = record.readSourceFile();
        EXPECT_EQ (read.getErrorMessage(), "File bad.h is not UTF-8 text") << std::strlen (bytes);
        // A refusal leaves the source empty, so no half-read text can reach the parser.
        EXPECT_TRUE (record.sourceCode.isEmpty());
    }
}

TEST (JitTestFiles, TheRepositoryTestProgramsAllPass)
{
    const auto folder = TestFileRecord::getTestFileDirectory();
    // Fails if an earlier test left its own folder as the override, which would make the counts
    // below meaningless.
    ASSERT_EQ (folder, juce::File (VELMORA_JIT_TEST_FILES_DIR));
    const auto numFiles = folder.findChildFiles (juce::File::findFiles, true, "*.h").size();
    // A wrong or empty folder would otherwise satisfy the loop with zero failures and zero passes
    // out of zero files.
    EXPECT_GE (numFiles, 40);

    // The built-in types and the chain take other paths with "Inlining" (the tree's expansion,
    // inlined member code) than without it (machine-code expansion, native calls).
    const juce::StringArray passLists[] = { {}, { "Inlining" }, { "Inlining", "DeadCodeElimination", "BinaryOpOptimisation", "ConstantFolding" } };

    // Each list gets a new test and runner, so the counts and messages of one round don't run into
    // the next. The first, empty list is the run without optimisations.
    for (auto& passes : passLists)
    {
        DirectoryTest test;
        test.optimisations = passes;
        RecordingRunner runner;
        runner.runTests ({ &test });
        ASSERT_EQ (runner.getNumResults(), 1);
        EXPECT_EQ (runner.getResult (0)->failures, 0) << passes.joinIntoString (", ") << "\n"
                                                      << runner.messages.joinIntoString ("\n");
        // Zero failures alone would also hold if files were skipped; one pass for each file shows
        // that they all ran.
        EXPECT_EQ (runner.getResult (0)->passes, numFiles) << passes.joinIntoString (", ");
    }
}

TEST (JitTestFiles, TheSelfTestIsRegisteredOnceAndRunsItsOneProgram)
{
    juce::Array<juce::UnitTest*> found;

    // Constructing a UnitTest registers it, so a second instance anywhere in the binary would
    // appear here under the same name.
    for (auto* t : juce::UnitTest::getAllTests())
        if (t->getName() == "TovelJIT UnitTest")
            found.add (t);

    ASSERT_EQ (found.size(), 1);
    EXPECT_TRUE (found[0]->getCategory().isEmpty());

    RecordingRunner runner;
    runner.runTests (found);
    ASSERT_EQ (runner.getNumResults(), 1);
    EXPECT_EQ (runner.getResult (0)->failures, 0) << runner.messages.joinIntoString ("\n");
    EXPECT_EQ (runner.getResult (0)->passes, 1);
    EXPECT_TRUE (juce::File (VELMORA_JIT_TEST_FILES_DIR).getChildFile ("double_member_2.h").existsAsFile());
}

TEST (JitTestFiles, AFolderWithAFifoAndALinkBackToItselfIsWalkedOnceWithoutBlocking)
{
    ScopedTestFolder folder;
    const auto good = header ("  f: main\n  ret: int\n  args: int\n  input: 4\n  output: 8\n") + "int main(int input){ return input * 2; }\n";
    ASSERT_TRUE (folder.folder.getChildFile ("good.h").replaceWithText (good));
    // Opening a FIFO for reading normally blocks until someone opens it for writing. This one
    // matches the search for .h files and so meets the code that reads programs.
    ASSERT_EQ (::mkfifo (folder.folder.getChildFile ("pipe.h").getFullPathName().toRawUTF8(), 0600), 0);
    // The same trap for the code that loads input waves, reached through pipe_input.h.
    ASSERT_EQ (::mkfifo (folder.wave ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    // Stored inside wave_files to show that the walk enters that folder as well; its input name
    // still resolves there.
    ASSERT_TRUE (folder.folder.getChildFile ("wave_files").getChildFile ("pipe_input.h").replaceWithText (header ("  f: main\n  ret: int\n  args: block\n  input: pipe.wav\n  output: 1\n") + "int main(block b){ return 1; }\n"));

    // Two links back up: followed blindly, the walk would list every file 2^40 times.
    ASSERT_TRUE (folder.folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.folder.createSymbolicLink (folder.folder.getChildFile ("sub").getChildFile ("up"), true));
    ASSERT_TRUE (folder.folder.createSymbolicLink (folder.folder.getChildFile ("sub").getChildFile ("again"), true));

    const auto fifo = folder.folder.getChildFile ("pipe.h");
    velmora::test::NonRegularFiles unblock;
    unblock.fifo = fifo;

    // Declared outside the lambda, so its results can still be read after the run returns; the
    // test itself is only needed inside.
    RecordingRunner runner;
    unblock.expectReturns ("the directory run", [&] {
        DirectoryTest test;
        runner.runTests ({ &test });
    });

    ASSERT_EQ (runner.getNumResults(), 1);
    const auto log = runner.messages.joinIntoString ("\n");
    // The three are good.h, pipe.h and pipe_input.h, each listed once despite the links. Only the
    // first passes, and the two that lead to a FIFO fail.
    EXPECT_TRUE (log.contains ("Found3 files to test")) << log;
    EXPECT_TRUE (log.contains ("pipe.h: File pipe.h can not be opened")) << log;
    EXPECT_TRUE (log.contains ("pipe_input.h: File pipe.wav can not be opened")) << log;
    EXPECT_EQ (runner.getResult (0)->passes, 1) << log;
    EXPECT_EQ (runner.getResult (0)->failures, 2) << log;
}

TEST (JitTestFiles, FilesSavedWithAByteOrderMarkOrWindowsLineEndsRunAsTheyRead)
{
    ScopedTestFolder folder;
    // The program spans several lines, so the replaced line ends also fall inside the code and not
    // only inside the header.
    const juce::String good = header ("  f: main\n  ret: int\n  args: int\n  input: 4\n  output: 8\n") + "int main(int input)\n{\n    return input * 2;\n}\n";

    // Built through CharPointer_UTF8 because a plain char pointer is meant for ASCII text in
    // juce::String.
    const juce::String bom (juce::CharPointer_UTF8 ("\xef\xbb\xbf"));
    const juce::String texts[] = { bom + good, good.replace ("\n", "\r\n"), bom + good.replace ("\n", "\r\n") };

    for (auto& text : texts)
    {
        const auto file = folder.folder.getChildFile ("saved.h");
        // Written as bytes, so the mark and the line ends reach the disk exactly as composed here.
        // The byte count excludes the terminator.
        ASSERT_TRUE (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));

        GlobalScope::Ptr scope (new GlobalScope());
        TestFileRecord record (*scope);
        record.sourceFile = file;
        ASSERT_TRUE (record.readSourceFile().wasOk());
        record.parseHeader();
        // Covers the header too, since a parse failure would come back as this result.
        EXPECT_EQ (record.runFileTestCase(), "") << text;
    }
}

TEST (JitTestFiles, TheBlocksOfOneFileStayWithinTheLimitOfOneWaveFile)
{
    ScopedTestFolder folder;

    // A 46-byte file whose header claims half the samples one file may have: each input naming it
    // would take that much memory again.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The size that follows "RIFF" leaves out the first eight bytes: 46 - 8 = 38. writeInt() and
    // writeShort() write little-endian, as the format requires.
    out.writeInt (38);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (88200);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    // Claims maxSamples / 2 mono frames of two bytes each, although a single sample follows.
    out.writeInt ((int) (tovel::TestAudioFile::maxSamples / 2 * 2)); // frames of two bytes
    out.writeShort (1);
    ASSERT_TRUE (folder.wave ("claims.wav").replaceWithData (out.getData(), out.getDataSize()));

    Record r (header ("  f: main\n  ret: int\n  args: block block block\n  input: claims.wav claims.wav claims.wav\n  output: 1\n"));
    // Two such inputs fit within the limit, but a third would bring the total to one and a half
    // times it. The limit therefore has to count all inputs of the record together.
    EXPECT_EQ (r.record.failure, "File claims.wav is too long");

    juce::int64 loaded = 0;

    // inputBlocks keeps what was loaded before the failure, so the sum shows the memory actually
    // taken. The product is widened to 64 bits before multiplying.
    for (auto* b : r.record.inputBlocks)
        loaded += (juce::int64) b->getNumChannels() * b->getNumSamples();

    EXPECT_LE (loaded, tovel::TestAudioFile::maxSamples);
}

TEST (JitTestFiles, WaveNamesOfManyThousandLevelsAreCheckedWithoutRecursion)
{
    ScopedTestFolder folder;
    juce::String deep;

    // Builds 100,000 characters of path with 50,000 levels; a check that called itself once per
    // level could exhaust the stack.
    for (int i = 0; i < 50000; ++i)
        deep << "a/";

    deep << "x.wav";

    Record input (header ("  f: main\n  ret: int\n  args: block\n  input: " + deep + "\n  output: 1\n"));
    EXPECT_EQ (input.record.failure, "File " + folder.wave (deep).getFullPathName() + " does not exist");

    Record output (header ("  f: main\n  ret: block\n  output: " + deep + "\n"));
    // This header has no args or input, so the deep output name ends in the usual complaint about
    // the missing input.
    EXPECT_EQ (output.record.failure, "Must supply input buffer");
}

TEST (JitTestFiles, AFileWithANulByteIsRefusedRatherThanCutShortThere)
{
    ScopedTestFolder folder;

    // The toolkit's text ends at the NUL: the program would lose its end, and the bytes after it
    // would not even be checked.
    static const char cutCode[] = "int main(){ return 1; }\n// \0 int other(){ return 2; }\n";
    // Differs from the first text in that invalid bytes follow the NUL. The first is valid apart
    // from the NUL, so the NUL alone must be enough for a refusal.
    static const char hiddenBytes[] = "int main(){ return 1; }\n// \0 \xff\xfe\n";
    // The sizes come from the arrays, less the terminator, because strlen() would stop at the
    // embedded NUL and the file would be written without the part under test.
    const std::pair<const char*, size_t> texts[] = { { cutCode, sizeof (cutCode) - 1 }, { hiddenBytes, sizeof (hiddenBytes) - 1 } };

    for (auto& [text, size] : texts)
    {
        const auto file = folder.folder.getChildFile ("nul.h");
        ASSERT_TRUE (file.replaceWithData (text, size));

        GlobalScope::Ptr scope (new GlobalScope());
        TestFileRecord record (*scope);
        record.sourceFile = file;
        EXPECT_EQ (record.readSourceFile().getErrorMessage(), "File nul.h is not UTF-8 text");
    }
}
