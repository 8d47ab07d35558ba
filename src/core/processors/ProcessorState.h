#pragma once

#include "core/processors/Processor.h"

namespace tovel
{

/** The whole state of a module as compressed text (the module state tree), for scripts and the
    clipboard; with controlsOnly only the script controls of a module with scripted content.
    [message thread] May allocate. */
juce::String exportProcessorState (Processor* p, bool copyToClipboard, bool controlsOnly);

/** Restores a module from text made by exportProcessorState. A full restore keeps the module's
    own id; text that does not decode changes nothing. [message thread] May allocate. */
void restoreProcessorState (Processor* p, const juce::String& text, bool controlsOnly);

} // namespace tovel
