/*
 * Picks a colour and a letter for a type code in two separate ranges. Codes from 255 up are looked
 * up in a fixed table and return early, while lower codes get a colour by value type and a letter
 * from the type's name.
 */
#include "jit/DebugTypeColours.h"

#include "jit/JitTypes.h"

namespace xova::jit
{

void getDebugTypeColourAndLetter (int type, juce::Colour& colour, char& letter)
{
    if (type >= 255)
    {
        // Neither letter nor colour is unique alone: 9002 and 9004 both show 'T' and differ in
        // colour, and 9001 has the same cyan as the pointer type below.
        switch (type)
        {
            case 9000:
                colour = juce::Colour (0xff1e90ff);
                letter = 'F';
                break;
            case 9001:
                colour = juce::Colour (0xff00ffff);
                letter = 'A';
                break;
            case 9002:
                colour = juce::Colour (0xffffff00).withAlpha (0.3f);
                letter = 'T';
                break;
            case 9003:
                colour = juce::Colour (0xffffebcd);
                letter = 'C';
                break;
            case 9004:
                colour = juce::Colour (0xffffffff);
                letter = 'T';
                break;
            default: break;
        }

        // Returning here keeps the name lookup below from overwriting the letter of an entry kind,
        // or the caller's default.
        return;
    }

    switch (type)
    {
        case Types::Void: colour = juce::Colour (0xffffffff); break;
        case Types::Float:
        case Types::Double:
        case Types::Block: colour = juce::Colour (0xff7559a4); break;
        case Types::Integer: colour = juce::Colour (0xffbe952c); break;
        case Types::Pointer: colour = juce::Colour (0xff00ffff); break;
        // Alpha is 0 here, so an unlisted code draws no visible colour but still gets a letter.
        default: colour = juce::Colour (0x00000000); break;
    }

    // "unknown" for every other code, so the same rule gives 'u'.
    letter = (char) Types::getTypeName (type).toLowerCase()[0];
}

} // namespace xova::jit
