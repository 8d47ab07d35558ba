#pragma once

#include "core/processors/ControlledObject.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"
#include "ui/widgets/NumberTag.h"

namespace tovel
{

// Least form until the scripted look-and-feel is built.
/** The look-and-feel that asks the script object to draw (badges of macro-controlled widgets
    included; they draw the default badge until a script draws them). */
class ScriptingObjects::ScriptedLookAndFeel::Laf : public GlobalTovelLookAndFeel,
                                                   public NumberTag::LookAndFeelMethods,
                                                   public ControlledObject
{
public:
    explicit Laf (MainController* mc) : ControlledObject (mc) {}
};

} // namespace tovel
