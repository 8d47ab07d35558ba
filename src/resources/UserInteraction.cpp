/*
 * Keeps one process-wide pointer that scoped overrides swap and restore; null selects the
 * toolkit's windows.
 */
#include "UserInteraction.h"

#include "ui/frontend/JuceUserInteraction.h"

#include <atomic>

namespace tovel
{

namespace
{
std::atomic<UserInteraction*> installed { nullptr };
} // namespace

UserInteraction& UserInteraction::getCurrent()
{
    if (auto* i = installed.load())
        return *i;

    // Built only when a call first finds nothing installed.
    static JuceUserInteraction toolkitWindows;
    return toolkitWindows;
}

UserInteraction::ScopedOverride::ScopedOverride (UserInteraction& replacement) : previous (installed.exchange (&replacement))
{
}

UserInteraction::ScopedOverride::~ScopedOverride()
{
    // Nested overrides must end in reverse order, else the inner one reinstalls the outer's
    // replacement after its scope.
    installed.store (previous);
}

bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind)
{
    return UserInteraction::getCurrent().showOkCancelWindow (title, message, iconKind);
}

} // namespace tovel
