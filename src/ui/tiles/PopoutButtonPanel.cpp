/*
 * Opens a tile from stored layout data when its one button is clicked. Reading a layout puts the
 * caption in the button and the popup's data and size in members; nothing is built until the
 * click. Each click then makes a new tile from those members, so a layout read later shows at the
 * next click. Ids that are not the panel's own go on to the base.
 */
#include "ui/tiles/PopoutButtonPanel.h"

#include "ui/tiles/FloatingTile.h"

namespace tovel
{

const juce::Identifier& PopoutButtonPanel::getPanelId()
{
    static const juce::Identifier id ("PopupButton");
    return id;
}

PopoutButtonPanel::PopoutButtonPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    button.setButtonText ("Popout Button");
    button.setLookAndFeel (&blaf);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.addListener (this);
    addAndMakeVisible (button);
}

// The button is detached from the look and feel while both still exist, because a JUCE component
// does not own the one it is given.
PopoutButtonPanel::~PopoutButtonPanel()
{
    button.removeListener (this);
    button.setLookAndFeel (nullptr);
}

juce::var PopoutButtonPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ButtonText: return "Popout Button";
        case Width: return 300;
        case Height: return 300;
        case PopoutData: return {};
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::Identifier PopoutButtonPanel::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case ButtonText: return "ButtonText";
        case Width: return "Width";
        case Height: return "Height";
        case PopoutData: return "PopoutData";
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

// The four own properties are written even when they equal their defaults. The caption is taken
// from the button, which is its only store.
juce::var PopoutButtonPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    auto* o = object.getDynamicObject();
    o->setProperty ("ButtonText", button.getButtonText());
    o->setProperty ("PopoutData", popoutData);
    o->setProperty ("Width", popoutWidth);
    o->setProperty ("Height", popoutHeight);
    return object;
}

void PopoutButtonPanel::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);
    button.setButtonText (readPropertyOrDefault (data, ButtonText).toString());
    popoutData = readPropertyOrDefault (data, PopoutData);
    // A popup beyond any screen is no layout: bounded like other tile lengths.
    popoutWidth = juce::jlimit (0, 10000, readIntPropertyOrDefault (data, Width));
    // A stored 20000 becomes 10000 and a stored -5 becomes 0.
    popoutHeight = juce::jlimit (0, 10000, readIntPropertyOrDefault (data, Height));
}

void PopoutButtonPanel::buttonClicked (juce::Button*)
{
    auto* shell = getParentShell();

    if (shell == nullptr)
        return;

    auto* tile = new FloatingTile (shell->getMainController(), nullptr, popoutData);
    tile->setSize (popoutWidth, popoutHeight);
    tile->setName (tile->getLayoutData().getID().toString());

    // The middle of the button's lower edge, in the panel's coordinates: a button at (10, 5) with
    // size 100 x 20 gives (60, 25).
    const juce::Point<int> p (button.getX() + button.getWidth() / 2, button.getY() + button.getHeight());
    shell->showComponentAsRootPopup (tile, &button, p);
}

void PopoutButtonPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void PopoutButtonPanel::resized()
{
    if (auto* shell = getParentShell())
        button.setBounds (shell->getContentBounds());
}

} // namespace tovel
