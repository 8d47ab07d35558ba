/*
 * Runs the three RegexTools calls on small patterns and compares whole results. matches answers
 * yes or no for a hit anywhere in the text, search collects one group over all matches, and
 * findAllMatches takes a single match apart. Malformed patterns must come back as false or an
 * empty list.
 */
#include "tools/RegexTools.h"

#include <gtest/gtest.h>

using tovel::RegexTools;

TEST (RegexTools, MatchesSearchesAnywhere)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool expected;
    };

    const Case cases[] = {
        { "Gain", "Master Gain 1", true },
        { "^Gain", "Master Gain 1", false },
        { "Sampler\\d+", "Sampler12", true },
        { "sampler", "Sampler", false },
        { "ä+", "Grüße, Bär", true },
        { "", "anything", true },
        // Malformed patterns give false, never an exception.
        { "(abc", "(abc", false },
        { "[a-", "a", false },
        { "*", "*", false },
        { "a{2,1}", "aa", false },
        { "\\", "\\", false },
    };

    // The pattern comes first, then the text; swapping them would still compile.
    for (const auto& c : cases)
        EXPECT_EQ (RegexTools::matches (c.pattern, c.text), c.expected) << c.pattern << " in " << c.text;
}

TEST (RegexTools, SearchWalksAllMatches)
{
    // "aab" matches as "a" and then "ab". Group 1 takes no part in the first match, yet leaves an
    // empty entry, so entries stay in step with matches.
    EXPECT_EQ (RegexTools::search ("a(b)?", "aab", 1), juce::StringArray ({ "", "b" }));
    EXPECT_EQ (RegexTools::search ("a(b)?", "aab", 0), juce::StringArray ({ "a", "ab" }));
    EXPECT_EQ (RegexTools::search ("a(b)?", "aab", 2), juce::StringArray()) << "no such group";
    EXPECT_EQ (RegexTools::search ("a(b)?", "aab", -1), juce::StringArray ({ "", "" })) << "an empty entry per match";
    EXPECT_EQ (RegexTools::search ("#include \"(.*)\"", "#include \"a.js\"\n#include \"b.js\"", 1), juce::StringArray ({ "a.js", "b.js" }));
    // The empty matches lie before a, before b and at the end, hence three entries.
    EXPECT_EQ (RegexTools::search ("x*", "ab", 0), juce::StringArray ({ "", "", "" })) << "empty matches advance one character";
    EXPECT_EQ (RegexTools::search ("ü(.)", "üaüb", 1), juce::StringArray ({ "a", "b" }));
    EXPECT_TRUE (RegexTools::search ("(abc", "abc", 0).isEmpty());
}

TEST (RegexTools, FindAllMatchesGivesTheFirstMatchWithItsGroups)
{
    // Despite its name only the first match is returned, whole and then by group; 56-78 is left
    // out.
    EXPECT_EQ (RegexTools::findAllMatches ("(\\d+)-(\\d+)", "x 12-34 56-78"), juce::StringArray ({ "12-34", "12", "34" }));
    // The unused first group keeps its place as an empty string, so the second group stays at
    // index 2.
    EXPECT_EQ (RegexTools::findAllMatches ("(a)|(b)", "b"), juce::StringArray ({ "b", "", "b" }));
    EXPECT_TRUE (RegexTools::findAllMatches ("\\d", "none").isEmpty());
    EXPECT_TRUE (RegexTools::findAllMatches ("(\\d", "1").isEmpty());
}
