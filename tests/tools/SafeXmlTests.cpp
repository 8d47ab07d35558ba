/*
 * Checks that SafeXml::parse refuses malformed, too deep or missing input with an error text, and
 * reads well-formed documents just as juce::parseXML does. Time limits go with the checks because
 * a parser can also fail by taking too long. The second half covers the UTF-8 rules on their own,
 * through Utf8Text, for bytes in memory and for files. There a refusal must leave the caller's
 * string as it was.
 */
#include "tools/SafeXml.h"
#include "tools/Utf8Text.h"

#include <gtest/gtest.h>

using namespace tovel;

TEST (SafeXml, MalformedInputIsRefusedAtOnce)
{
    const char* const refused[] = {
        "<s><?"
        "?>e", // the toolkit's parser never returns on it
        "",
        "not xml at all",
        "<a><b></a>",
        "<a attr=\"1\" attr2=></a>",
        "<a>\xc0\x80</a>",         // overlong zero
        "<a x=\"\xed\xa0\x80\"/>", // a surrogate half
        "<a>&#xD800;</a>",         // the same as a character reference
        "<a>\xf4\x90\x80\x80</a>", // beyond the last code point
        "<a>\xe2\x82</a>",         // a cut sequence
    };

    for (const auto* text : refused)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The bytes go in with their length and without a detour through juce::String, so the
        // broken sequences arrive unchanged.
        const auto parsed = SafeXml::parse (text, std::strlen (text));
        EXPECT_EQ (parsed.xml, nullptr) << text;
        EXPECT_TRUE (parsed.error.isNotEmpty()) << text;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << text;
    }
}

TEST (SafeXml, WellFormedDocumentsReadAsTheToolkitReadsThem)
{
    const char* const accepted[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GLOBAL_SETTINGS DISK_MODE=\"1\" SCALE_FACTOR=\"1.5\"/>",
        "<samplemap ID=\"a &amp; b\"><sample FileName=\"{PROJECT_FOLDER}x &lt;1&gt;.wav\" Root=\"60\"/>\n  <sample Root=\"61\"/></samplemap>",
        "<a>text <![CDATA[<raw>]]> more<b/>tail</a>",
        "<a x=\"line&#10;break\" y=\"&#233;t&#233;\">\xc3\xa9</a>",
        "<!-- comment --><!DOCTYPE a><a><!-- inner --><b c=\"d\"/></a>",
    };

    for (const auto* text : accepted)
    {
        const auto parsed = SafeXml::parse (juce::String::fromUTF8 (text));
        // Stops the test on null, as the comparison below dereferences the pointer.
        ASSERT_NE (parsed.xml, nullptr) << text << ": " << parsed.error;

        auto reference = juce::parseXML (juce::String::fromUTF8 (text));
        ASSERT_NE (reference, nullptr) << text;
        // With false, the order of the attributes has to match as well.
        EXPECT_TRUE (parsed.xml->isEquivalentTo (reference.get(), false)) << text << "\n"
                                                                          << parsed.xml->toString() << "\n"
                                                                          << reference->toString();
    }
}

TEST (SafeXml, NestingAndSizeAreBounded)
{
    // The texts are built in one allocation each: appending a piece at a time copies the whole
    // text every time, quadratic in its length.
    const auto deep = juce::String::repeatedString ("<a>", SafeXml::maxNestingDepth + 1);
    // Only one of the maxNestingDepth + 1 elements is closed here, so the text is malformed
    // besides being too deep. The next text closes them all and is one level over the limit, which
    // the error has to name.
    EXPECT_EQ (SafeXml::parse (deep + "</a>").xml, nullptr) << "unclosed";

    const auto closed = deep + juce::String::repeatedString ("</a>", SafeXml::maxNestingDepth + 1);
    const auto parsed = SafeXml::parse (closed);
    EXPECT_EQ (parsed.xml, nullptr);
    EXPECT_TRUE (parsed.error.contains ("nesting")) << parsed.error;

    // Many children are read in linear time.
    const auto wide = "<a>" + juce::String::repeatedString ("<b/>", 100000) + "</a>";
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto many = SafeXml::parse (wide);
    ASSERT_NE (many.xml, nullptr);
    EXPECT_EQ (many.xml->getNumChildElements(), 100000);
    // Finding the end of the child list from its start for each new child would take about 100000
    // * 99999 / 2, or 5 billion, steps.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);

    EXPECT_TRUE (SafeXml::parse (juce::File ("/nonexistent/velmora.xml")).error.isNotEmpty());
}

TEST (Utf8Text, OnlyWellFormedSequencesPass)
{
    struct Case
    {
        const char* bytes;
        bool valid;
    };

    // The refused rows include overlong forms, a surrogate, a lead byte without its continuation
    // and a continuation without a lead. The bytes f4 90 80 80 would give 0x110000, one past the
    // last code point, 0x10FFFF.
    const Case cases[] = {
        { "plain", true },
        { "\xc3\xa9t\xc3\xa9", true },
        { "\xf0\x9f\x8e\xb9", true },
        { "\xc0\x80", false },
        { "\xe0\x80\x80", false },
        { "\xed\xa0\x80", false },
        { "\xf4\x90\x80\x80", false },
        { "\xc3", false },
        { "\x80", false },
        { "\xff", false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Utf8Text::isValid (c.bytes, std::strlen (c.bytes)), c.valid) << c.bytes;

        // Has content beforehand, so a refused text that cleared or partly filled the string would
        // show.
        juce::String s ("kept");
        EXPECT_EQ (Utf8Text::toString (c.bytes, std::strlen (c.bytes), s), c.valid);

        if (! c.valid)
        {
            EXPECT_EQ (s, "kept");
        }
    }
}

TEST (Utf8Text, AFileIsReadOnlyWhenItsTextIsWellFormed)
{
    const juce::TemporaryFile temp;
    const auto& file = temp.getFile();

    struct Case
    {
        // A vector and not a C string, because the UTF-16 case contains zero bytes.
        std::vector<unsigned char> bytes;
        bool read;
        juce::String text;
    };

    // Two of the refused files start with readable letters, so text handed out before the error
    // was found would replace "kept".
    const Case cases[] = {
        { { 'a', 'b' }, true, "ab" },
        { { 0xef, 0xbb, 0xbf, 'x' }, true, "x" },             // its byte-order mark skipped
        { { 0xff, 0xfe, 'h', 0, 'i', 0 }, true, "hi" },       // UTF-16 with its mark
        { { 'o', 'k', 0xc0, 0x80 }, false, {} },              // an overlong zero
        { { 'c', 'u', 't', 0xe2, 0x82 }, false, {} },         // a sequence cut off at the end
        { { 0xef, 0xbb, 0xbf, 0xed, 0xa0, 0x80 }, false, {} } // a surrogate after the mark
    };

    for (const auto& c : cases)
    {
        // Each case overwrites the same temporary file, so a failed write has to end the test
        // before old content is read.
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        juce::String text ("kept");
        EXPECT_EQ (Utf8Text::loadFile (file, text), c.read);
        EXPECT_EQ (text, c.read ? c.text : juce::String ("kept"));
    }

    juce::String text ("kept");
    EXPECT_FALSE (Utf8Text::loadFile (juce::File ("/nonexistent/velmora.txt"), text));
    EXPECT_EQ (text, "kept");
}
