/*
 * Sends each question for the user to one implementation picked at the moment of the call: an
 * installed override, else the default, else a fallback that writes to the log or returns an empty
 * answer. The two free functions at the end go through the same lookup. The choice rests on two
 * process-wide atomic pointers, so a swap takes effect with the next question.
 */
#include "core/controller/UserInteraction.h"

#include <atomic>

namespace tovel
{

namespace
{
std::atomic<UserInteraction*> installed { nullptr };
std::atomic<UserInteraction*> defaultInteraction { nullptr };

/** Without an interface: nobody can answer, so messages go to the log and questions are
    cancelled. */
struct LoggingUserInteraction : public UserInteraction
{
    void showMessageWindow (const juce::String& title, const juce::String& message, int) override
    {
        juce::Logger::writeToLog (title + ": " + message);
    }

    bool showOkCancelWindow (const juce::String& title, const juce::String& message, int) override
    {
        juce::Logger::writeToLog (title + ": " + message + " (cancelled: no window to ask in)");
        return false;
    }

    juce::String askForName (const juce::String& typeName, const juce::String&) override
    {
        juce::Logger::writeToLog ("No name for the new " + typeName + " (cancelled: no window to ask in)");
        return {};
    }

    juce::File chooseDirectory (const juce::String&, const juce::File&, const juce::String&) override { return {}; }
    juce::File chooseFile (const juce::String&, const juce::File&, const juce::String&, bool) override { return {}; }

    void copyTextToClipboard (const juce::String&) override {}
    juce::String getTextFromClipboard() override { return {}; }
    int showMenu (const juce::Array<MenuItem>&, juce::LookAndFeel*) override { return 0; }
    void openUrl (const juce::URL& url) override { juce::Logger::writeToLog ("Not opened (no desktop to open it in): " + url.toString (true)); }
    void revealFile (const juce::File&) override {}
};
} // namespace

UserInteraction& UserInteraction::getCurrent()
{
    if (auto* i = installed.load())
        return *i;

    if (auto* d = defaultInteraction.load())
        return *d;

    // Built on the first call that finds neither pointer set and kept until the process ends, so
    // the returned reference stays valid.
    static LoggingUserInteraction logging;
    return logging;
}

void UserInteraction::setDefault (UserInteraction* impl) noexcept
{
    defaultInteraction.store (impl);
}

// One atomic step puts the replacement in and fetches the pointer it displaces, which may be null.
// Overrides nest like a stack: with A installed, an override to B remembers A, so they must end in
// reverse order of creation.
UserInteraction::ScopedOverride::ScopedOverride (UserInteraction& replacement) : previous (installed.exchange (&replacement))
{
}

UserInteraction::ScopedOverride::~ScopedOverride()
{
    installed.store (previous);
}

bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind)
{
    return UserInteraction::getCurrent().showOkCancelWindow (title, message, iconKind);
}

juce::String askForName (const juce::String& typeName, const juce::String& message)
{
    return UserInteraction::getCurrent().askForName (typeName, message);
}

} // namespace tovel
