#include "ui/widgets/ToggleButtonList.h"

namespace tovel
{

namespace
{
constexpr int buttonWidth = 250;
constexpr int buttonHeight = 26;
constexpr int rowHeight = 28;
} // namespace

ToggleButtonList::ToggleButtonList (const juce::StringArray& names, Listener* l)
    : listener (l), laf (std::make_unique<BlackTextButtonLookAndFeel>())
{
    rebuildList (names);
}

ToggleButtonList::~ToggleButtonList()
{
    stopTimer();

    for (auto* b : buttons)
        b->setLookAndFeel (nullptr);

    buttons.clear();
}

void ToggleButtonList::rebuildList (const juce::StringArray& names)
{
    buttons.clear();

    for (const auto& name : names)
    {
        auto* b = buttons.add (new juce::ToggleButton (name));
        b->setLookAndFeel (laf.get());
        b->setColour (juce::ToggleButton::textColourId, textColour);
        b->setSize (buttonWidth, buttonHeight);
        b->addListener (this);
        addAndMakeVisible (b);
    }

    setSize (juce::jmax (getWidth(), buttonWidth), rowHeight * buttons.size());
    resized();
}

void ToggleButtonList::setValue (int index, bool value)
{
    if (auto* b = buttons[index])
        b->setToggleState (value, juce::dontSendNotification);
}

void ToggleButtonList::setLookAndFeelColourAndFont (juce::Colour c, const juce::Font& f)
{
    laf->textColour = c;
    laf->font = f;
    repaint();
}

void ToggleButtonList::resized()
{
    int y = 0;

    for (auto* b : buttons)
    {
        b->setBounds (0, y, getWidth(), buttonHeight);
        y += buttonHeight + 2;
    }
}

void ToggleButtonList::buttonClicked (juce::Button* b)
{
    if (listener == nullptr)
        return;

    auto* t = dynamic_cast<juce::ToggleButton*> (b);
    listener->onToggle (this, buttons.indexOf (t), b->getToggleState());
}

void ToggleButtonList::timerCallback()
{
    if (listener != nullptr)
        listener->onPeriodicCheck (this);
}

juce::StringArray getMidiChannelList()
{
    juce::StringArray list { "All channels" };

    for (int i = 1; i <= 16; ++i)
        list.add ("Channel " + juce::String (i));

    return list;
}

} // namespace tovel
