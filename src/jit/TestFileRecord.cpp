#include "jit/TestFileRecord.h"

#include "jit/Compiler.h"
#include "jit/XovaObjectDatabase.h"
#include "sampler/TestAudioFile.h"
#include "tools/FileTools.h"
#include "tools/Utf8Text.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace xova::jit
{

namespace
{
/** Test programs are small; anything bigger is not one. */
constexpr juce::int64 maxTestFileSize = 4 * 1024 * 1024;

juce::CriticalSection& overrideLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::File& directoryOverride()
{
    static juce::File folder;
    return folder;
}

/** The C library's integer reading, saturated to int instead of overflowing. */
int parseInt (const juce::String& text)
{
    const auto value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}

TypedValue zeroOf (Types::ID type)
{
    switch (type)
    {
        case Types::Float: return TypedValue (0.0f);
        case Types::Double: return TypedValue (0.0);
        case Types::Integer: return TypedValue (0);
        case Types::Block: return TypedValue::makeBlock (nullptr, 0);
        default: return {};
    }
}

template <typename R>
TypedValue wrapResult (R value)
{
    if constexpr (std::is_same_v<R, void*>)
    {
        // Compiled code returns a block as the address of its record.
        auto* record = static_cast<const TypedValue*> (value);
        return record != nullptr ? record->toBlock() : TypedValue::makeBlock (nullptr, 0);
    }
    else
    {
        return TypedValue (value);
    }
}

/** Calls with the remaining inputs converted to their argument types, at most two of float,
    double and int. */
template <typename R, typename... Prefix>
TypedValue callWithNumbers (const FunctionInfo& f, const TypedValue* in, const Types::ID* types, int numLeft, Prefix... prefix)
{
    if (numLeft == 0)
        return wrapResult<R> (f.call<R> (prefix...));

    if constexpr (sizeof...(Prefix) < 2)
    {
        switch (*types)
        {
            case Types::Float: return callWithNumbers<R> (f, in + 1, types + 1, numLeft - 1, prefix..., in->toFloat());
            case Types::Double: return callWithNumbers<R> (f, in + 1, types + 1, numLeft - 1, prefix..., in->toDouble());
            case Types::Integer: return callWithNumbers<R> (f, in + 1, types + 1, numLeft - 1, prefix..., in->toInt());
            default: break;
        }
    }

    return wrapResult<R> (R());
}

template <typename R>
TypedValue callAs (const FunctionInfo& f, const juce::Array<TypedValue>& inputs, const juce::Array<Types::ID>& types)
{
    if (types.size() == 1 && types[0] == Types::Block)
        return wrapResult<R> (f.call<R> (inputs.getReference (0).getDataPointer()));

    if (types.size() > 2 || types.contains (Types::Block))
        return wrapResult<R> (R());

    return callWithNumbers<R> (f, inputs.begin(), types.begin(), types.size());
}

/** The samples of a block record (its address sits in the payload). */
const float* blockData (const TypedValue& block)
{
    const float* data = nullptr;
    std::memcpy (&data, static_cast<const char*> (block.getDataPointer()) + 8, sizeof (data));
    return data;
}

} // namespace

juce::Result TestFileRecord::readSourceFile()
{
    const auto& file = sourceFile;
    auto& text = sourceCode;

    if (! file.existsAsFile())
        return juce::Result::fail ("File " + file.getFullPathName() + " does not exist");

    if (file.getSize() > maxTestFileSize)
        return juce::Result::fail ("File " + file.getFileName() + " is too large");

    juce::MemoryBlock data;

    // A FIFO would block the open and a device would never end: only a regular file is read.
    if (! tovel::loadRegularFile (file, data))
        return juce::Result::fail ("File " + file.getFileName() + " can not be opened");

    auto* bytes = static_cast<const char*> (data.getData());
    auto numBytes = data.getSize();

    // An editor's byte-order mark is no character of the program.
    if (numBytes >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        numBytes -= 3;
    }

    // The toolkit would decode broken sequences into something else without telling, takes
    // overlong forms and surrogates as UTF-8 (then copies such a text past its buffer), and its
    // text ends at a NUL: the rest of the program would be lost unchecked.
    if (numBytes > 0 && (std::memchr (bytes, 0, numBytes) != nullptr || ! tovel::Utf8Text::toString (bytes, numBytes, text)))
        return juce::Result::fail ("File " + file.getFileName() + " is not UTF-8 text");

    if (numBytes == 0)
        text = {};

    return juce::Result::ok();
}

juce::File TestFileRecord::getTestFileDirectory()
{
    {
        const juce::ScopedLock sl (overrideLock());

        if (directoryOverride() != juce::File())
            return directoryOverride();
    }

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("test_files");
}

void TestFileRecord::setTestFileDirectoryOverride (const juce::File& folder)
{
    const juce::ScopedLock sl (overrideLock());
    directoryOverride() = folder;
}

juce::String TestFileRecord::getName() const
{
    return sourceFile != juce::File() ? sourceFile.getFileName() : juce::String ("code");
}

bool TestFileRecord::loadBlock (const juce::String& name, juce::AudioBuffer<float>& buffer, TypedValue& block)
{
    auto waveFolder = getTestFileDirectory().getChildFile ("wave_files");
    auto file = waveFolder.getChildFile (name.unquoted());

    // The name comes from the file: it may not reach outside the wave folder (an output is
    // written there). Checked without the toolkit's recursion, which a name of many thousand
    // levels drives into a stack overflow.
    if (! tovel::isInsideFolder (file, waveFolder))
    {
        setFailure ("File " + name + " is not in the wave folder");
        return false;
    }

    double speed = 0.0;
    auto result = tovel::loadTestAudioFile (file, buffer, speed);

    if (result.failed())
    {
        setFailure (result.getErrorMessage());
        return false;
    }

    // Every name loads its file again: many names of one file must not add up beyond what one
    // file may hold.
    numBlockSamples += (juce::int64) buffer.getNumChannels() * buffer.getNumSamples();

    if (numBlockSamples > tovel::TestAudioFile::maxSamples)
    {
        buffer.setSize (0, 0);
        setFailure ("File " + name + " is too long");
        return false;
    }

    block = TypedValue::makeBlock (buffer.getWritePointer (0), buffer.getNumSamples());
    return true;
}

bool TestFileRecord::readValue (Types::ID type, const juce::String& text, TypedValue& value, bool isInput)
{
    switch (type)
    {
        case Types::Float: value = TypedValue (NumberText::toFloat (text.getDoubleValue())); return true;
        case Types::Double: value = TypedValue (text.getDoubleValue()); return true;
        case Types::Integer: value = TypedValue (parseInt (text)); return true;
        case Types::Block:
        {
            if (! isInput)
                return false;

            auto* buffer = inputBlocks.add (new juce::AudioBuffer<float>());
            return loadBlock (text, *buffer, value);
        }
        default: return false;
    }
}

void TestFileRecord::parseHeader()
{
    auto block = sourceCode.fromFirstOccurrenceOf ("BEGIN_TEST_DATA", false, false).upToFirstOccurrenceOf ("END_TEST_DATA", false, false);
    juce::StringPairArray values (false);
    int numLines = 0;

    for (auto& line : juce::StringArray::fromLines (block))
    {
        if (line.trim().isEmpty())
            continue;

        ++numLines;
        juce::StringArray pieces;
        pieces.addTokens (line, ":", "\"");
        pieces.removeEmptyStrings (true);

        if (pieces.size() != 2)
        {
            setFailure (line + ": Illegal line");
            return;
        }

        values.set (pieces[0].trim(), pieces[1].trim());
    }

    if (numLines == 0)
    {
        setFailure ("Can't find metadata");
        return;
    }

    target.id = NamespacedIdentifier::fromString (values["f"]);

    const auto returnType = Types::getTypeFromTypeName (values["ret"]);

    if (returnType == Types::Void)
    {
        setFailure ("Can't find return type in metadata");
        return;
    }

    target.returnType = TypeDescriptor (returnType);

    juce::StringArray argumentNames;
    argumentNames.addTokens (values["args"], " ", "");
    argumentNames.removeEmptyStrings (true);
    juce::Array<Types::ID> argumentTypes;

    for (auto& a : argumentNames)
    {
        const auto piece = a.trim();
        const auto type = Types::getTypeFromTypeName (piece);

        if (type == Types::Void)
        {
            setFailure ("Can't parse argument type " + piece);
            return;
        }

        argumentTypes.add (type);
        target.addArgument (juce::Identifier ("arg" + juce::String (argumentTypes.size() - 1)), TypeDescriptor (type));
    }

    juce::StringArray inputTexts;
    inputTexts.addTokens (values["input"], " ", "");
    inputTexts.removeEmptyStrings (true);

    if (inputTexts.size() != argumentTypes.size())
    {
        setFailure ("Input amount mismatch");
        return;
    }

    for (int i = 0; i < inputTexts.size(); ++i)
    {
        TypedValue value;

        if (readValue (argumentTypes[i], inputTexts[i].trim(), value, true))
            inputs.add (value);
        else if (failure.isNotEmpty())
            return;
    }

    expectedError = values["error"].unquoted();

    if (! sourceFile.existsAsFile())
    {
        const auto name = values["filename"].unquoted();

        if (name.isNotEmpty())
        {
            if (name.containsChar ('.'))
            {
                setFailure ("Don't append file extension in output file name");
                return;
            }

            // The name is the editor's text: it names a file in the test folder, nowhere else.
            if (name.containsAnyOf ("/\\") || ! juce::File::isAbsolutePath (getTestFileDirectory().getChildFile (name).getFullPathName()))
            {
                setFailure ("Output file name is not a plain name");
                return;
            }

            saveFile = getTestFileDirectory().getChildFile (name + ".h");
        }
    }

    if (expectedError.isNotEmpty())
        return;

    const auto output = values["output"].unquoted();

    if (returnType != Types::Block)
    {
        readValue (returnType, output, expected, false);
        return;
    }

    const auto outputFile = getTestFileDirectory().getChildFile ("wave_files").getChildFile (output);

    // A missing output is written from the processed input; an existing file that can't be read
    // is an error (it must not be overwritten).
    if (tovel::isInsideFolder (outputFile, getTestFileDirectory().getChildFile ("wave_files")) && ! outputFile.exists())
    {
        if (inputBlocks.isEmpty())
        {
            setFailure ("Must supply input buffer");
            return;
        }

        pendingOutputPath = outputFile.getFullPathName();

        for (int i = inputs.size(); --i >= 0;)
        {
            if (inputs[i].getType() == Types::Block)
            {
                expected = inputs[i];
                break;
            }
        }

        return;
    }

    loadBlock (output, expectedBlock, expected);
}

bool TestFileRecord::compileAndCall()
{
    if (failure.isNotEmpty())
        return false;

    Compiler compiler (scope);
    compiler.attachDebugHandler (logReceiver);
    XovaObjectDatabase::registerObjects (compiler);

    auto object = compiler.compileJitObject (sourceCode);
    auto error = compiler.getErrorMessage();

    if (error.isNotEmpty())
    {
        failure = error;
        compileFailed = true;
        return false;
    }

    listingText = compiler.getClassCompiler().getAssembly();

    auto found = object.findFunction (target.id.getIdentifier());
    juce::Array<TypeDescriptor> argumentTypes;
    juce::Array<Types::ID> argumentIds;

    for (auto& a : target.args)
    {
        argumentTypes.add (a.typeInfo);
        argumentIds.add (a.typeInfo.getType());
    }

    // Without code (a signature the compiler can't generate) nothing can be called either.
    if (found.function == nullptr || found.returnType != target.returnType || ! found.matchesArgumentTypes (argumentTypes))
    {
        failure = "Compiled function doesn't match test data";
        return false;
    }

    target.function = found.function;
    target.objectPtr = found.objectPtr;

    switch (target.returnType.getType())
    {
        case Types::Float: actual = callAs<float> (found, inputs, argumentIds); break;
        case Types::Double: actual = callAs<double> (found, inputs, argumentIds); break;
        case Types::Integer: actual = callAs<int> (found, inputs, argumentIds); break;
        case Types::Block: actual = callAs<void*> (found, inputs, argumentIds); break;
        default: actual = zeroOf (target.returnType.getType()); break;
    }

    return true;
}

juce::String TestFileRecord::compareResults()
{
    const auto name = getName();

    if (expectedError.isNotEmpty() || compileFailed)
    {
        if (unitTest != nullptr)
        {
            unitTest->expectEquals (failure, expectedError, name);
            return failure;
        }

        if (failure == expectedError)
            return {};

        return "FAIL: Expected message: " + expectedError + "\n" + "Actual message: " + failure + (failure.isEmpty() ? "[No error message]" : "");
    }

    if (actual.getType() == Types::Block && pendingOutputPath.isNotEmpty() && ! inputBlocks.isEmpty())
    {
        // The function processed its input in place: that is the output to keep.
        auto result = tovel::dumpBufferAsWav (*inputBlocks.getLast(), juce::File (pendingOutputPath));

        if (result.failed())
        {
            failure = result.getErrorMessage();

            if (unitTest != nullptr)
                unitTest->expect (false, name + ": " + failure);

            return failure;
        }

        return unitTest != nullptr ? failure : pendingOutputPath + " was created";
    }

    if (actual.getType() == Types::Block || expected.getType() == Types::Block)
    {
        auto message = compareBlocks (expected, actual);

        if (unitTest != nullptr)
        {
            unitTest->expectEquals (message, juce::String(), name + ": " + message);
            return failure;
        }

        return message;
    }

    if (unitTest != nullptr)
    {
        unitTest->expectEquals (actual.toString(), expected.toString(), name);
        return failure;
    }

    auto same = false;

    if (actual.getType() == expected.getType())
    {
        switch (actual.getType())
        {
            case Types::Float:
            case Types::Double: same = std::abs (actual.toDouble() - expected.toDouble()) < 0.0001; break;
            case Types::Integer: same = actual.toInt() == expected.toInt(); break;
            case Types::Void: same = true; break;
            default: break;
        }
    }

    return same ? juce::String() : "FAIL: Expected: " + expected.toString() + ", Actual: " + actual.toString();
}

juce::String TestFileRecord::runFileTestCase()
{
    if (failure.isNotEmpty())
    {
        // A header or file problem can't be an expected compile error: it fails the test.
        if (unitTest != nullptr)
            unitTest->expect (false, getName() + ": " + failure);

        return failure;
    }

    if (! compileAndCall() && ! compileFailed)
    {
        if (unitTest != nullptr)
            unitTest->expect (false, getName() + ": " + failure);

        return failure;
    }

    return compareResults();
}

juce::String TestFileRecord::compareBlocks (const TypedValue& expected, const TypedValue& actual)
{
    if (expected.getType() != Types::Block)
        return "Expected type not a block";

    if (actual.getType() != Types::Block)
        return "Actual type not a block";

    if (expected.getNumElements() != actual.getNumElements())
        return "size mismatch. Expected: " + juce::String (expected.getNumElements()) + ", Actual: " + juce::String (actual.getNumElements());

    auto* e = blockData (expected);
    auto* a = blockData (actual);

    if (e == nullptr || a == nullptr)
        return expected.getNumElements() == 0 ? juce::String() : juce::String ("Expected type not a block");

    for (int i = 0; i < expected.getNumElements(); ++i)
    {
        const auto difference = std::abs ((double) e[i] - (double) a[i]);
        auto decibels = std::isnan (difference) ? difference : (difference > 0.0 ? 20.0 * std::log10 (difference) : -100.0);

        if (decibels < -100.0)
            decibels = -100.0;

        // Written so that a NaN on either side is a difference too.
        if (! (decibels <= -80.0))
            return "Delta at [" + juce::String (i) + "]: " + juce::String (decibels, 1) + " dB. " + "Actual value: " + juce::String (a[i], 4) + ", " + "Expected value: " + juce::String (e[i], 4);
    }

    return {};
}

void TestFileRecord::runTestDirectory (juce::UnitTest& unitTest, const juce::String& fileName, const juce::StringArray& optimisations)
{
    auto wanted = fileName;

    if (wanted.isNotEmpty() && ! wanted.endsWith (".h"))
        wanted << ".h";

    unitTest.beginTest ("Testing files from test directory");

    // A link back up the tree would list every file again at each level.
    auto files = getTestFileDirectory().findChildFiles (juce::File::findFiles, true, "*.h", juce::File::FollowSymlinks::noCycles);
    files.sort();
    unitTest.logMessage ("Found" + juce::String (files.size()) + " files to test");

    GlobalScope::Ptr globalScope (new GlobalScope());

    for (auto& o : optimisations)
        globalScope->addOptimization (o);

    for (auto& file : files)
    {
        if (wanted.isNotEmpty() && file.getFileName() != wanted)
            continue;

        const auto liveBefore = ComplexType::getNumLiveTypes();

        {
            TestFileRecord record (*globalScope);
            record.sourceFile = file;
            record.unitTest = &unitTest;

            auto read = record.readSourceFile();

            if (read.failed())
                record.failure = read.getErrorMessage();
            else
                record.parseHeader();

            record.runFileTestCase();
        }

        const auto leaked = ComplexType::getNumLiveTypes() - liveBefore;

        if (leaked != 0)
            unitTest.expect (false, file.getFileName() + " leaked " + juce::String (leaked) + " complex types");
    }
}

} // namespace xova::jit
