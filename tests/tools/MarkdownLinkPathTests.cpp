#include "tools/MarkdownLinkPath.h"

#include <gtest/gtest.h>

using namespace tovel;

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

    const auto longText = juce::String::repeatedString ("/01 a", 2000);
    EXPECT_EQ (sanitizeMarkdownLinkPath (longText), juce::String::repeatedString ("/a", 2000));
}
