#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

// Least form until the documentation crawler is built: its logger interface.
/** Walks the documentation database and writes its pages. */
class DatabaseCrawler
{
public:
    /** Receives the crawler's and the database holder's progress texts. */
    class Logger
    {
    public:
        virtual ~Logger() = default;

        /** [the thread that reports] */
        virtual void logMessage (const juce::String& message) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Logger)
    };
};

} // namespace tovel
