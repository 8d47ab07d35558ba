#pragma once

#include "core/diagnostics/DebugLogger.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"

#include <string>

namespace velmora::test
{

/** How often part stands in text. On the bytes: juce::String's indexOf from an offset walks the
    UTF-8 text from its start. */
inline int countOccurrences (const juce::String& text, const juce::String& part)
{
    const auto haystack = text.toStdString();
    const auto needle = part.toStdString();
    int n = 0;

    for (auto i = haystack.find (needle); i != std::string::npos; i = haystack.find (needle, i + needle.size()))
        ++n;

    return n;
}

/** True when the text is not empty and every line, the last too, ends in CR LF. */
inline bool everyLineEndsInCrlf (const juce::String& text)
{
    if (text.isEmpty() || ! text.endsWith ("\r\n"))
        return false;

    const auto bytes = text.toStdString();

    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;

    return true;
}

/** What the controller's debug logger holds so far, written out through a log that starts and
    stops around one flush. */
inline juce::String flushDebugLog (tovel::MainController& mc)
{
    auto& logger = mc.getDebugLogger();
    logger.startLogging();
    logger.timerCallback();
    const auto text = logger.getLogFile().loadFileAsString();
    logger.stopLogging();
    return text;
}

/** A controller's debug logger in a private HOME, with a module to log about; files the logger
    would reveal are collected instead. */
struct DebugLoggerTest : public ::testing::Test
{
    ScopedTemporaryHome home;
    TestMainController mc;
    tovel::DebugLogger& logger = mc.getDebugLogger();
    TestProcessor module { &mc, "Sine" };
    juce::Array<juce::File> revealed;

    void SetUp() override
    {
        logger.setFileRevealer ([this] (const juce::File& f) { revealed.add (f); });
        tovel::DebugLogger::resetWarningLatch();
    }

    void TearDown() override
    {
        logger.stopLogging();
        mc.root = nullptr;
    }

    juce::String fileText() const { return logger.getLogFile().loadFileAsString(); }

    /** Runs one flush and returns what it appended to the log file. */
    juce::String flush()
    {
        const auto before = fileText();
        logger.timerCallback();
        return fileText().substring (before.length());
    }

    /** One engine block of the test controller (no module tree) with the given MIDI. */
    void processBlock (int numSamples, juce::MidiBuffer midi = {})
    {
        juce::AudioSampleBuffer buffer (2, numSamples);
        mc.processEngineBlock (buffer, midi);
    }
};

} // namespace velmora::test
