#pragma once

#include <juce_graphics/juce_graphics.h>

namespace xova::jit
{

/** The colour and letter the debugger's lists show for a debug type code. Codes up to 254 are
    value types: each known type has its colour and the first letter of its lower-cased name,
    every other code (negative ones too) is transparent 'u'. From 255 up only the entry kinds
    9000 to 9004 have a colour and letter; any other code leaves both as they were, so the
    caller's own default stays. [any thread] */
void getDebugTypeColourAndLetter (int type, juce::Colour& colour, char& letter);

} // namespace xova::jit
