#pragma once

#include "core/processors/ControlledObject.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"

namespace tovel
{

struct ScriptingObjects
{
    // Least form until the scripting API is built.
    /** A look-and-feel whose drawing functions a script defines. */
    class ScriptedLookAndFeel : public juce::ReferenceCountedObject
    {
    public:
        /** The look-and-feel that asks the script object to draw. */
        class Laf : public GlobalTovelLookAndFeel,
                    public ControlledObject
        {
        public:
            explicit Laf (MainController* mc) : ControlledObject (mc) {}
        };
    };
};

} // namespace tovel
