#include "InputReport.h"

#include "core/controller/MainController.h"
#include "core/diagnostics/DebugLogger.h"

namespace tovel
{

void InputReport::report (MainController* mc, const juce::String& text, bool showInOverlay)
{
    juce::Logger::writeToLog (text);

    if (mc == nullptr)
        return;

    mc->getDebugLogger().logMessage (text);

    if (showInOverlay)
        mc->postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, text);
}

} // namespace tovel
