/*
 * Checks how SafeJson::parse limits nesting: texts up to maxNestingDepth parse, deeper or broken
 * ones give an error. The table goes through the form that fills a result and returns a status,
 * and the last checks use the form that returns the value directly.
 */
#include "tools/SafeJson.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace
{
// Gives depth arrays around inner, so nested (3) is [[[1]]].
juce::String nested (int depth, const juce::String& inner = "1")
{
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}
} // namespace

TEST (SafeJson, NestingUpToTheLimitParsesDeeperIsRefusedWithAReason)
{
    struct Case
    {
        juce::String text;
        bool parses;
    };

    const Case cases[] = {
        { nested (SafeJson::maxNestingDepth), true },
        { nested (SafeJson::maxNestingDepth + 1), false },
        { juce::String::repeatedString ("{\"a\":", 1000) + "1" + juce::String::repeatedString ("}", 1000), false },
        { juce::String::repeatedString ("[", 1000000), false }, // would overflow the stack in the toolkit's parser
        // Brackets inside strings (either quote, escaped quotes too) do not nest.
        { "[\"" + juce::String::repeatedString ("[", 2000) + "\"]", true },
        { "['\\'" + juce::String::repeatedString ("{", 2000) + "']", true },
        { "[\"\\\"" + juce::String::repeatedString ("[", 2000) + "\"]", true },
        { "{\"a\": [1, 2", false },
    };

    for (const auto& c : cases)
    {
        // Starts out as something other than void, so the check below shows that a refused parse
        // clears the result.
        juce::var result ("before");
        const auto r = SafeJson::parse (c.text, result);
        EXPECT_EQ (r.wasOk(), c.parses) << c.text.substring (0, 60);

        if (! c.parses)
        {
            EXPECT_TRUE (result.isVoid()) << c.text.substring (0, 60);
            EXPECT_TRUE (r.getErrorMessage().isNotEmpty()) << c.text.substring (0, 60);
        }
    }

    EXPECT_EQ (juce::JSON::toString (SafeJson::parse (nested (3)), true), "[[[1]]]");
    // This form returns no status, so a void value is how the caller learns of the refusal.
    EXPECT_TRUE (SafeJson::parse (nested (SafeJson::maxNestingDepth + 1)).isVoid());
}
