#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the copy-paste target manager is built: no target is ever selected.
/** Something the interface's copy and paste commands can act on. [message thread] */
class CopyPasteTarget
{
public:
    virtual ~CopyPasteTarget() = default;

    virtual juce::String getObjectTypeName() = 0;
    virtual void copyAction() = 0;
    virtual void pasteAction() = 0;

    /** True while the copy and paste commands go to this target. */
    bool isSelectedTarget() const noexcept { return false; }

    /** The outline that marks the selected target. */
    void paintOutlineIfSelected (juce::Graphics& g, juce::Rectangle<int> area) const
    {
        if (isSelectedTarget())
        {
            g.setColour (juce::Colour (0xff90ffb1));
            g.drawRect (area, 1);
        }
    }
};

} // namespace tovel
