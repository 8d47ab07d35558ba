/*
 * Wraps JUCE's parsing and comparison calls for GoogleTest: each of them puts the parse error or
 * both full texts into the failure message, so a failing test shows what differs.
 */
#include "XmlFixtures.h"

namespace velmora::test
{

std::unique_ptr<juce::XmlElement> parseXmlOrFail (const juce::String& text)
{
    juce::XmlDocument doc (text);
    auto xml = doc.getDocumentElement();

    // ADD_FAILURE records the failure without ending the test, so the caller still runs on and
    // must be ready for a null result.
    if (xml == nullptr)
        ADD_FAILURE() << "not well-formed XML: " << doc.getLastParseError();

    return xml;
}

::testing::AssertionResult xmlEquivalent (const juce::XmlElement& expected, const juce::XmlElement& actual)
{
    // The flag only frees the order of attributes; child elements must still come in the same
    // order.
    if (expected.isEquivalentTo (&actual, true))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "XML differs.\nexpected:\n"
                                         << expected.toString()
                                         << "\nactual:\n"
                                         << actual.toString();
}

::testing::AssertionResult treesEquivalent (const juce::ValueTree& expected, const juce::ValueTree& actual)
{
    if (expected.isEquivalentTo (actual))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "trees differ.\nexpected:\n"
                                         << expected.toXmlString()
                                         << "\nactual:\n"
                                         << actual.toXmlString();
}

} // namespace velmora::test
