#pragma once

#include "core/processors/ControlledObject.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"

namespace tovel
{

// Least form until the scripted look-and-feel is built.
/** The look-and-feel that asks the script object to draw. */
class ScriptingObjects::ScriptedLookAndFeel::Laf : public GlobalTovelLookAndFeel,
                                                   public ControlledObject
{
public:
    explicit Laf (MainController* mc) : ControlledObject (mc) {}
};

} // namespace tovel
