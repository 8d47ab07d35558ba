#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The small badge in a macro-controlled widget's corner that shows the number of the macro it
    is connected to. Its look-and-feel draws it (a scripted one may: "drawNumberTag"); the badge
    ignores the mouse. [message thread] */
class NumberTag : public juce::Component
{
public:
    /** What a look-and-feel implements to draw the badge. */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;

        /** A size x size rounded square offset into area's top-left corner over a soft shadow
            of c, with the number in the shared bold font; nothing for a number below 1. */
        virtual void drawNumberTag (juce::Graphics& g, juce::Colour c, juce::Rectangle<int> area, int offset, int size, int number);
    };

    /** The badge's own look-and-feel, installed when no other is set. */
    struct DefaultLookAndFeel : public juce::LookAndFeel_V3,
                                public LookAndFeelMethods
    {
    };

    NumberTag();
    ~NumberTag() override;

    int getNumber() const noexcept { return number; }

    /** Repaints when the number changes; 0 shows nothing. */
    void setNumber (int newNumber);

    /** Nothing for number 0 or a look-and-feel that does not draw badges. */
    void paint (juce::Graphics& g) override;

private:
    int number = 0;
    float offset = 3.0f;
    float size = 14.0f;
    juce::Colour colour { 0xff90ffb1 };
    DefaultLookAndFeel defaultLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberTag)
};

} // namespace tovel
