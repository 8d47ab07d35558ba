#pragma once

#include "jit/FunctionInfo.h"
#include "jit/GlobalScope.h"
#include "jit/TypedValue.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace xova::jit
{

/** One run of a test program of the language: a source file that carries its own expectations
    in a header block between "BEGIN_TEST_DATA" and "END_TEST_DATA" (the function to call, its
    return and argument types, the inputs, and the expected result or compile error). Block
    values are WAV files in the test folder's "wave_files" folder.

    Use: set sourceCode (and sourceFile), parseHeader, runFileTestCase. Every problem of the file
    ends up as the text of failure; nothing throws. A record runs on one thread, the caller's.
    [the calling thread] May allocate, compiles, reads and writes files. */
struct TestFileRecord
{
    explicit TestFileRecord (GlobalScope& globalScope) : scope (globalScope) {}

    /** The folder of the test files: the override when one is set, else "test_files" beside the
        binary that holds this code. [any thread] */
    static juce::File getTestFileDirectory();

    /** Points the test folder at another folder (an empty file: back to the default). Set it
        before any test runs. [any thread] */
    static void setTestFileDirectoryOverride (const juce::File& folder);

    /** Reads sourceFile into sourceCode; fails with "File " + path + " does not exist", or with
        the file's name + " is not UTF-8 text" (a NUL byte included), " is too large" or
        " can not be opened". */
    juce::Result readSourceFile();

    /** Fills the members from the header of sourceCode; the first error is stored in failure. */
    void parseHeader();

    /** Compiles, calls and compares: "" for a pass, else the failure text (with a unit test,
        whose expectations carry the result: failure). compileAndCall and then compareResults. */
    juce::String runFileTestCase();

    /** Compiles sourceCode and calls the target with the inputs into actual; false when failure
        was set (a header problem, a compile error or a function that doesn't match). */
    bool compileAndCall();

    /** Compares expected with actual (or the expected error with failure), as runFileTestCase
        does after the call: writes a pending block output. Returns what runFileTestCase returns. */
    juce::String compareResults();

    /** "" when the two blocks match to within -80 dB at every sample, else the first difference:
        "Delta at [i]: d dB. Actual value: a, Expected value: e"; also the type and size checks. */
    static juce::String compareBlocks (const TypedValue& expected, const TypedValue& actual);

    /** Runs every ".h" file below the test folder in the unit test (or only the one of that name,
        ".h" added when missing), with one global scope holding the optimisations; a file that
        leaves complex types alive fails with its name + " leaked " + count + " complex types".
        Each file fails alone: a broken one never stops the run. */
    static void runTestDirectory (juce::UnitTest& unitTest, const juce::String& fileName, const juce::StringArray& optimisations = {});

    juce::String listingText;
    DebugHandler* logReceiver = nullptr;
    GlobalScope& scope;
    juce::File sourceFile;
    juce::File saveFile;
    juce::String failure;
    juce::String sourceCode;
    FunctionInfo target;
    juce::UnitTest* unitTest = nullptr;
    juce::Array<TypedValue> inputs;
    TypedValue expected, actual;
    juce::String expectedError;
    juce::OwnedArray<juce::AudioBuffer<float>> inputBlocks;
    juce::AudioBuffer<float> expectedBlock;
    juce::String pendingOutputPath;

private:
    /** The name the failures carry: the test file's, or "code" for editor code. */
    juce::String getName() const;

    /** A block value: the first channel of the WAV file of that name in "wave_files", loaded into
        buffer; false with failure set when it can't be, or when the record's blocks together
        would pass the loader's limit of one file ("File " + name + " is too long"). */
    bool loadBlock (const juce::String& name, juce::AudioBuffer<float>& buffer, TypedValue& block);

    /** The value text read as the type; void for a type that has no values. */
    bool readValue (Types::ID type, const juce::String& text, TypedValue& value, bool isInput);

    bool compileFailed = false;

    /** Samples of all blocks loaded so far, kept within what one wave file may hold. */
    juce::int64 numBlockSamples = 0;

    void setFailure (const juce::String& text)
    {
        if (failure.isEmpty())
            failure = text;
    }

    JUCE_DECLARE_NON_COPYABLE (TestFileRecord)
};

} // namespace xova::jit
