/*
 * Makes itself the current JUCE logger on construction and puts the previous one back on
 * destruction, so nested captures must end in reverse order of creation.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace velmora::test
{

/** Collects what juce::Logger writes while it lives. */
struct ScopedLogCapture : public juce::Logger
{
    ScopedLogCapture()
    {
        previous = juce::Logger::getCurrentLogger();
        juce::Logger::setCurrentLogger (this);
    }
    ~ScopedLogCapture() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::StringArray lines;
    juce::Logger* previous = nullptr;
};

} // namespace velmora::test
