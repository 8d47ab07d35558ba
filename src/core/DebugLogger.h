#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

class MainController;

// Least form until the debug logger is built: logging is off and records go nowhere.
/** Collects events, failures and performance warnings while logging is on. */
class DebugLogger
{
public:
    explicit DebugLogger (MainController* mc) : mc (mc) {}
    virtual ~DebugLogger() = default;

    /** [any thread, wait-free] One flag test: the cost of logging while it is off. */
    bool isLogging() const noexcept { return false; }

    MainController* getMainController() const noexcept { return mc; }

private:
    MainController* mc;

    JUCE_DECLARE_NON_COPYABLE (DebugLogger)
};

} // namespace tovel
