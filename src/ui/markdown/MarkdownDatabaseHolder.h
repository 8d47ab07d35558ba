#pragma once

#include "DatabaseCrawler.h"

namespace tovel
{

// Least form until the documentation viewer is built: passing progress texts on.
/** Holds the documentation database of the instrument and reports its progress. */
class MarkdownDatabaseHolder
{
public:
    virtual ~MarkdownDatabaseHolder() = default;

    /** An optional log target (not owned; null removes it). */
    void setLogger (DatabaseCrawler::Logger* newLogger) noexcept { logger = newLogger; }

    /** A progress listener, held weakly. */
    void setProgressListener (DatabaseCrawler::Logger* l) { progressListener = l; }

    /** [the reporting thread] Hands the text to the log target, then to the progress listener
        when it still exists. */
    void logMessage (const juce::String& message)
    {
        if (logger != nullptr)
            logger->logMessage (message);

        if (auto* l = progressListener.get())
            l->logMessage (message);
    }

private:
    DatabaseCrawler::Logger* logger = nullptr;
    juce::WeakReference<DatabaseCrawler::Logger> progressListener;
};

} // namespace tovel
