#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

namespace ScriptingObjects
{
// Least form until the scripting API is built.
/** A look-and-feel whose drawing functions a script defines. */
class ScriptedLookAndFeel : public juce::ReferenceCountedObject
{
public:
    /** The look-and-feel that asks the script object to draw (an interface class: see
        ui/scripted/ScriptedLookAndFeelLaf.h). */
    class Laf;
};
} // namespace ScriptingObjects

} // namespace tovel
