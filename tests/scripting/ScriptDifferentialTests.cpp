#include "scripting/ScriptEvaluator.h"
#include "support/AudioFixtures.h"
#include "support/ExternalTools.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovel;
using namespace velmora::test;

// Expressions on which the language and JavaScript agree, with the values node gave them
// (tests/scripting/corpus/generate-expression-corpus.js writes and checks the corpus).
namespace
{
juce::File corpusFile() { return getTestDataDirectory().getChildFile ("scripting/expression-corpus.txt"); }

juce::File generatorFile()
{
    return getTestDataDirectory().getParentDirectory().getChildFile ("scripting/corpus/generate-expression-corpus.js");
}

/** Our value against node's: numbers of any numeric kind by value, booleans as the bool kind,
    texts exactly. */
::testing::AssertionResult agreesWithNode (const juce::var& ours, const juce::String& kind, const juce::var& theirs)
{
    const auto ourKind = ScriptValues::getKind (ours);
    const auto ourText = ScriptValues::toText (ours);

    if (kind == "number")
    {
        if (! ScriptValues::isNumeric (ours) || ourKind == ScriptValues::Kind::Bool)
            return ::testing::AssertionFailure() << "not a number: " << ourText;

        const auto a = static_cast<double> (ours), b = static_cast<double> (theirs);

        if (std::abs (a - b) > 1.0e-9 * juce::jmax (1.0, std::abs (b)))
            return ::testing::AssertionFailure() << ourText << " against " << ScriptValues::toText (theirs);

        return ::testing::AssertionSuccess();
    }

    if (kind == "boolean")
    {
        if (ourKind != ScriptValues::Kind::Bool || static_cast<bool> (ours) != static_cast<bool> (theirs))
            return ::testing::AssertionFailure() << "kind " << static_cast<int> (ourKind) << " " << ourText << " against " << theirs.toString();

        return ::testing::AssertionSuccess();
    }

    if (ourKind != ScriptValues::Kind::String || ourText != theirs.toString())
        return ::testing::AssertionFailure() << ourText << " against " << theirs.toString();

    return ::testing::AssertionSuccess();
}
} // namespace

namespace
{
/** Evaluates every line of an expression corpus in one engine against node's value. */
void expectCorpusAgrees (const juce::File& corpus, int minimumLines)
{
    juce::StringArray lines;
    corpus.readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_GE (lines.size(), minimumLines) << corpus.getFullPathName();

    ScriptEvaluator e;

    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        ASSERT_EQ (fields.size(), 3) << line;

        const auto& text = fields[0];
        juce::var ours;

        try
        {
            ours = e.evaluate (text);
        }
        catch (const TovelJavascriptEngine::RootObject::Error& error)
        {
            ADD_FAILURE() << text << ": parse error " << error.errorMessage;
            continue;
        }

        EXPECT_TRUE (agreesWithNode (ours, fields[1], juce::JSON::fromString (fields[2]))) << text;
    }
}

/** node checks the stored values of a corpus again (the expression generator's check mode). */
void expectNodeStillAgrees (const juce::File& corpus)
{
    const auto node = findProgram ("node");

    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed";

    juce::String output;
    EXPECT_EQ (runProgram ({ node, generatorFile().getFullPathName(), "--check", corpus.getFullPathName() }, output), 0) << output;
}

// Calls of the built-in Math, String and Array methods where the two languages agree
// (tests/scripting/corpus/generate-builtin-corpus.js).
juce::File builtInCorpusFile() { return getTestDataDirectory().getChildFile ("scripting/builtin-corpus.txt"); }
} // namespace

TEST (ScriptDifferential, CorpusGivesNodesValues)
{
    expectCorpusAgrees (corpusFile(), 200);
}

TEST (ScriptDifferential, BuiltInCallsGiveNodesValues)
{
    expectCorpusAgrees (builtInCorpusFile(), 80);
}

TEST (ScriptDifferential, NodeStillGivesTheStoredBuiltInValues)
{
    expectNodeStillAgrees (builtInCorpusFile());
}

// The stored values are node's own: node evaluates the corpus again and must agree with it.
TEST (ScriptDifferential, NodeStillGivesTheStoredValues)
{
    expectNodeStillAgrees (corpusFile());
}

//==============================================================================
// Programs of statements and functions on which the language and JavaScript agree, with what
// their print calls wrote under node (tests/scripting/corpus/generate-program-corpus.js).
namespace
{
juce::File programCorpusFile() { return getTestDataDirectory().getChildFile ("scripting/program-corpus.txt"); }

juce::File programGeneratorFile()
{
    return getTestDataDirectory().getParentDirectory().getChildFile ("scripting/corpus/generate-program-corpus.js");
}
} // namespace

TEST (ScriptDifferential, ProgramsPrintWhatNodePrinted)
{
    juce::StringArray lines;
    programCorpusFile().readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_GE (lines.size(), 200) << programCorpusFile().getFullPathName();

    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        ASSERT_EQ (fields.size(), 2) << line;

        ScriptEvaluator e;
        juce::String printed;

        try
        {
            printed = e.runAndPrint (fields[0]);
        }
        catch (const TovelJavascriptEngine::RootObject::Error& error)
        {
            ADD_FAILURE() << fields[0] << ": " << error.errorMessage;
            continue;
        }

        EXPECT_EQ (printed, juce::JSON::fromString (fields[1]).toString()) << fields[0];
    }
}

TEST (ScriptDifferential, NodeStillPrintsTheStoredOutput)
{
    const auto node = findProgram ("node");

    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed";

    juce::String output;
    EXPECT_EQ (runProgram ({ node, programGeneratorFile().getFullPathName(), "--check", programCorpusFile().getFullPathName() }, output), 0) << output;
}
