#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

// Least form until the script DSP module objects are built: what the interpreter's shift
// operators call (module << data and module >> data).
/** The script object around one DSP module of a library. */
class DspInstance : public juce::DynamicObject
{
public:
    /** [scripting or audio thread] Runs the module over the data (a buffer or an array of
        buffers) in place. May throw a message text when the data do not fit the prepared layout. */
    virtual void processBlock (const juce::var& data) { juce::ignoreUnused (data); }
};

} // namespace tovel
