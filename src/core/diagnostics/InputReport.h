#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

class MainController;

/** Says that input from outside (a settings file, a state chunk, a sample map, a pool file) was
    refused or only partly used: a line in the debug log, a line on the standard error (where a
    plain host shows it) and, for what the user should see, the overlay's information text.
    [any thread] Allocates. */
struct InputReport
{
    static void report (MainController* mc, const juce::String& text, bool showInOverlay);
};

} // namespace tovel
