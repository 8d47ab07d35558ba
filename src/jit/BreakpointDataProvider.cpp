/*
 * Forwards the lookup to the shared debug colour function and keeps no table here.
 */
#include "jit/BreakpointDataProvider.h"

#include "jit/DebugTypeColours.h"

namespace xova::jit
{

void BreakpointDataProvider::getColourAndLetterForType (int type, juce::Colour& colour, char& letter) const
{
    getDebugTypeColourAndLetter (type, colour, letter);
}

} // namespace xova::jit
