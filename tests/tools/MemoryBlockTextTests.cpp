// The checked reader of the toolkit's memory-block text: it reads what the toolkit writes, at
// every byte count's bit alignment, and refuses counts, lengths and characters the toolkit's own
// reader would take on trust.

#include "tools/MemoryBlockText.h"

#include <gtest/gtest.h>

using namespace tovel;

TEST (MemoryBlockText, ReadsWhatTheToolkitWritesAtEveryAlignment)
{
    juce::Random random (7);

    for (int numBytes = 1; numBytes <= 40; ++numBytes)
    {
        juce::MemoryBlock original ((size_t) numBytes);

        for (int i = 0; i < numBytes; ++i)
            static_cast<juce::uint8*> (original.getData())[i] = (juce::uint8) random.nextInt (256);

        juce::MemoryBlock decoded;
        ASSERT_TRUE (MemoryBlockText::decode (original.toBase64Encoding(), decoded, 1024)) << numBytes;
        EXPECT_EQ (decoded, original) << numBytes;
    }
}

TEST (MemoryBlockText, RefusesWhatDoesNotMatchItsCount)
{
    juce::MemoryBlock block (12, true);
    block[3] = 0x7f;
    const auto text = block.toBase64Encoding(); // "12." and 16 characters

    const juce::String refused[] = {
        "",
        "garbage",
        ".AAAA",
        "0.",
        "-4.AAAAAA",
        "+4.AAAAAA",
        "4 .AAAAAA",
        "99999999999.AAAA",
        text.dropLastCharacters (1),
        text + ".",
        text.replaceSection (6, 1, "="),
        text.replaceSection (6, 1, juce::String::charToString (0x00e9)),
    };

    for (const auto& t : refused)
    {
        juce::MemoryBlock result ("left over", 9);
        EXPECT_FALSE (MemoryBlockText::decode (t, result, 1024)) << t;
        EXPECT_EQ (result.getSize(), 0u) << t;
    }

    juce::MemoryBlock result;
    EXPECT_FALSE (MemoryBlockText::decode (text, result, 11)) << "more bytes than the caller allows";
    EXPECT_TRUE (MemoryBlockText::decode (" " + text + "\r\n", result, 12));
    EXPECT_EQ (result, block);
}
