#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace velmora::test
{

/** Parses XML text; fails the calling test (and returns null) when it is not well-formed. */
std::unique_ptr<juce::XmlElement> parseXmlOrFail (const juce::String& text);

/** Compares two XML documents ignoring attribute order and formatting; says what differs. */
::testing::AssertionResult xmlEquivalent (const juce::XmlElement& expected, const juce::XmlElement& actual);

/** Compares two value trees (types, properties, children in order); prints both on failure. */
::testing::AssertionResult treesEquivalent (const juce::ValueTree& expected, const juce::ValueTree& actual);

} // namespace velmora::test
