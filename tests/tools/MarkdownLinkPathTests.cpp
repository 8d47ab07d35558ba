/*
 * Feeds tables of raw link texts to sanitizeMarkdownLinkPath and compares the whole result, from
 * ordinary names through UTF-8 text to inputs of a million characters. The tables are the
 * specification: the function is called with one string and its return value is all that is
 * checked.
 */
#include "tools/MarkdownLinkPath.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tovel;

// After a slash only a number of exactly two digits and its space are dropped: "a/12 b/c" gives
// "a/b/c", but "a/1 b" and "a/123 b" keep theirs. At the very start " 3 leading" loses a single
// digit too. One trailing slash goes, so "folder//" keeps one, and the web address comes back
// unchanged.
TEST (MarkdownLinkPath, NormalisesNamesAndPaths)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "envelope", "envelope" },
        { "voice-start-modulator", "voice-start-modulator" },
        { "https://Example.com/A B(1)", "https://Example.com/A B(1)" },
        { "Scripting\\API\\Engine", "scripting/api/engine" },
        { "01 Getting Started/02 First Steps.md", "getting-started/first-steps" },
        { " 3 leading", "leading" },
        { "a/12 b/c", "a/b/c" },
        { "a/1 b", "a/1-b" },
        { "a/123 b", "a/123-b" },
        { "Class(): Method, one; two?", "class-method-one-two" },
        { "[array]", "array" },
        { "folder/", "folder" },
        { "folder//", "folder/" },
        { "readme.md#anchor", "readme#anchor" },
        { "", "" },
        { "//", "/" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sanitizeMarkdownLinkPath (c.in), juce::String (c.out)) << c.in;
}

TEST (MarkdownLinkPath, KeepsNonAsciiTextAndLongInput)
{
    EXPECT_EQ (sanitizeMarkdownLinkPath (juce::CharPointer_UTF8 ("/\xc3\xa4/01 x y")),
               juce::String (juce::CharPointer_UTF8 ("/\xc3\xa4/x-y")));

    // 2000 number prefixes in one string: every one has to go, not just the first.
    const auto longText = juce::String::repeatedString ("/01 a", 2000);
    EXPECT_EQ (sanitizeMarkdownLinkPath (longText), juce::String::repeatedString ("/a", 2000));
}

// In the third case 250000 prefixes shrink to a slash each and the one at the end is dropped,
// leaving 249999.
TEST (MarkdownLinkPath, MillionCharacterInputsTakeLinearTime)
{
    // Link texts come from pages and ids from scripts: a huge one must not stall the caller.
    const struct
    {
        juce::String in;
        juce::String out;
    } cases[] = {
        { juce::String::repeatedString ("/a", 500000), juce::String::repeatedString ("/a", 500000) },
        { juce::String::repeatedString (".md", 333333), "" },
        { juce::String::repeatedString ("/01 ", 250000), juce::String::repeatedString ("/", 249999) },
        { juce::String::repeatedString (" ", 1000000), "" },
    };

    const auto start = std::chrono::steady_clock::now();

    for (const auto& c : cases)
        EXPECT_EQ (sanitizeMarkdownLinkPath (c.in), c.out) << c.in.substring (0, 8);

    // One limit covers all four cases together, comparisons included.
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 3.0);
}

TEST (MarkdownLinkPath, MultiByteCharactersNextToTheEditedPatterns)
{
    // The edits look for ASCII only: a character of several bytes beside them stays whole.
    const struct
    {
        // One literal below is split before "d.md" because a hex escape swallows all hex digits
        // after it, and d is one.
        const char* in;
        const char* out;
    } cases[] = {
        { "\xc3\xa4/01 \xe2\x82\xac", "\xc3\xa4/\xe2\x82\xac" },
        { "/0\xc3\xa4 x", "/0\xc3\xa4-x" },
        { "/\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9 x", "/\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9-x" },
        { "x.m\xc3\xa4"
          "d.md",
          "x.m\xc3\xa4"
          "d" },
        { "\xe2\x82\xac.md/", "\xe2\x82\xac" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sanitizeMarkdownLinkPath (juce::CharPointer_UTF8 (c.in)), juce::String (juce::CharPointer_UTF8 (c.out)))
            << c.in;
}
