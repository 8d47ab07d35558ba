/*
 * Two small text helpers for generated C++ code: one appends, the other returns a changed copy.
 */
#include "jit/GeneratedCodeText.h"

namespace xova::jit
{

void addDocComment (juce::String& text, const juce::String& comment)
{
    text << "/** " << comment << " */\n";
}

juce::String replaceMathPrefix (const juce::String& text)
{
    return text.replace ("Math.", "tmath::", false);
}

} // namespace xova::jit
