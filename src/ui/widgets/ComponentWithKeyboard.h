#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** Something that shows an on-screen keyboard and hands out its component (the editor finds the
    keyboard it forwards computer keys to through this). [message thread] */
class ComponentWithKeyboard
{
public:
    virtual ~ComponentWithKeyboard() = default;

    /** The keyboard's component; null while there is none. */
    virtual juce::Component* getKeyboard() const = 0;
};

} // namespace tovel
