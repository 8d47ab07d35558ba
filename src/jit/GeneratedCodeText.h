#pragma once

#include <juce_core/juce_core.h>

namespace xova::jit
{

/** Appends the comment as a one-line documentation comment (opened with a space after it,
    closed after a space) and a line break, as the playground's default code puts above each
    callback. [any thread] */
void addDocComment (juce::String& text, const juce::String& comment);

/** The text with every "Math." (case as written) turned into "tmath::", the engine's C++ math
    namespace, for expressions that go into generated C++ code; nothing else changes.
    [any thread] */
juce::String replaceMathPrefix (const juce::String& text);

} // namespace xova::jit
