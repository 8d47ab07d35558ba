#pragma once

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace velmora::test
{

/** A generated program as a test file of the language: the header (function f, its types, the
    inputs and the result its model computed) in a comment, then the program. */
inline juce::String makeJitTestFile (const juce::String& returnType, const juce::String& argumentTypes, const juce::String& inputs,
                                     const juce::String& output, const juce::String& program)
{
    juce::String text;
    text << "/*\nBEGIN_TEST_DATA\n"
         << "  f: f\n"
         << "  ret: " << returnType << "\n"
         << "  args: " << argumentTypes << "\n"
         << "  input: " << inputs << "\n"
         << "  output: " << output << "\n"
         << "END_TEST_DATA\n*/\n"
         << program;
    return text;
}

/** The file must hold the text; with VELMORA_UPDATE_GOLDENS=1 it is written instead. */
inline void expectJitTestFile (const juce::File& file, const juce::String& text)
{
    if (shouldUpdateGoldens())
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n")) << file.getFullPathName();
        return;
    }

    EXPECT_EQ (file.loadFileAsString(), text) << file.getFullPathName() << " (VELMORA_UPDATE_GOLDENS=1 writes it again)";
}

} // namespace velmora::test
