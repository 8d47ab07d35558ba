/*
 * Shows one keyboard widget and keeps it in step with the panel's properties and the engine's MPE
 * mode. Properties arrive in fromDynamicObject, are kept in lastData and go through
 * applyProperties, which swaps the widget when its kind no longer fits and then hands over
 * settings and colours. A mode change takes the same path later: onModeChanged stores a flag, and
 * the updater applies lastData again. toDynamicObject goes the other way, reading a shown piano
 * back and using lastData when there is none.
 */
#include "ui/tiles/MidiKeyboardPanel.h"

#include "core/controller/MainController.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/CustomKeyboard.h"
#include "ui/widgets/MPEKeyboard.h"

namespace tovel
{

const juce::Identifier& MidiKeyboardPanel::getPanelId()
{
    static const juce::Identifier id ("Keyboard");
    return id;
}

MidiKeyboardPanel::MidiKeyboardPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    // The panel itself lets clicks through; its child, the keyboard, still gets them.
    setInterceptsMouseClicks (false, true);
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff646464));

    // A tile without an engine (a layout being edited) has no keyboard state to play.
    if (getMainController() != nullptr)
    {
        auto* custom = new CustomKeyboard (getMainController());
        keyboard.reset (custom);
        addAndMakeVisible (custom);
        custom->setLowestShownKey (12);
        custom->setDrawingStyle (true, false);
    }

    const KeyboardBase::PanelColours defaults;
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour1, defaults.item1);
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour2, defaults.item2);
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour3, defaults.item3);

    mpeData = MidiControllerAutomationHandler::findMPEData (getMainController());

    if (mpeData != nullptr)
    {
        mpeData->addListener (this);
        // Gives mpeEnabled its starting value by the same route as later changes. The widget work
        // is only queued here, so it runs after the constructor has finished.
        onModeChanged (mpeData->isMpeEnabled());
    }
}

MidiKeyboardPanel::~MidiKeyboardPanel()
{
    // The listener goes first: a mode notice arriving after cancelPendingUpdate() would queue a
    // new update for a panel that is being destroyed.
    if (mpeData != nullptr)
        mpeData->removeListener (this);

    updater.cancelPendingUpdate();
    keyboard.reset();
}

juce::Component* MidiKeyboardPanel::asComponent() const
{
    // A cross-cast, because the pointer is held as KeyboardBase, not as a component. Without a
    // keyboard the result is null, which resized() relies on.
    return dynamic_cast<juce::Component*> (keyboard.get());
}

juce::Identifier MidiKeyboardPanel::getDefaultablePropertyId (int index) const
{
    // The order must match SpecialPanelIds, since the index is the distance from CustomGraphics:
    // LowKey lies two after it and so gives ids[2].
    static const juce::Identifier ids[] = { "CustomGraphics", "KeyWidth", "LowKey", "HiKey", "BlackKeyRatio",
                                            "DefaultAppearance", "DisplayOctaveNumber", "ToggleMode", "MidiChannel", "MPEKeyboard",
                                            "MPEStartChannel", "MPEEndChannel", "UseVectorGraphics", "UseFlatStyle" };

    if (index >= CustomGraphics && index < numSpecialPanelIds)
        return ids[index - CustomGraphics];

    return FloatingTileContent::getDefaultablePropertyId (index);
}

juce::var MidiKeyboardPanel::getDefaultProperty (int index) const
{
    // toDynamicObject() compares against these same values, so changing one also changes what a
    // saved layout is measured against.
    switch (index)
    {
        case CustomGraphics: return false;
        case KeyWidth: return 14;
        case LowKey: return 9;
        case HiKey: return 127;
        case BlackKeyRatio: return 0.7;
        case DefaultAppearance: return true;
        case DisplayOctaveNumber: return false;
        case ToggleMode: return false;
        case MidiChannel: return 1;
        case MPEKeyboard: return false;
        case MPEStartChannel: return 2;
        case MPEEndChannel: return 16;
        case UseVectorGraphics: return true;
        case UseFlatStyle: return false;
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var MidiKeyboardPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    const auto* k = keyboard.get();

    // Without a piano (no engine, or the MPE keyboard shows) its properties are those last read:
    // the MPE keyboard's own would replace them.
    if (k == nullptr || k->isMpeStyle())
    {
        // The loops are split by type (double, int, bool), so each value is compared and stored in
        // the form its property has in the piano branch as well.
        for (int id : { KeyWidth, BlackKeyRatio })
            storePropertyIfChanged (object, id, (double) readPropertyOrDefault (lastData, id), getDefaultProperty (id));

        for (int id : { LowKey, HiKey, MidiChannel })
            storePropertyIfChanged (object, id, readIntPropertyOrDefault (lastData, id), getDefaultProperty (id));

        for (int id : { CustomGraphics, DisplayOctaveNumber, ToggleMode, UseVectorGraphics, UseFlatStyle })
            storePropertyIfChanged (object, id, (bool) readPropertyOrDefault (lastData, id), getDefaultProperty (id));

        storePropertyIfChanged (object, DefaultAppearance, defaultAppearance, getDefaultProperty (DefaultAppearance));
        storePropertyIfChanged (object, MPEKeyboard, mpeKeyboardWanted, getDefaultProperty (MPEKeyboard));
        storePropertyIfChanged (object, MPEStartChannel, mpeStartChannel, getDefaultProperty (MPEStartChannel));
        storePropertyIfChanged (object, MPEEndChannel, mpeEndChannel, getDefaultProperty (MPEEndChannel));
        return object;
    }

    // Through its text form, so a ratio stored as a float compares equal to the default it came from.
    const double ratio = juce::String (k->getBlackKeyLengthRatio()).getDoubleValue();

    storePropertyIfChanged (object, KeyWidth, (double) k->getKeyWidthPixels(), getDefaultProperty (KeyWidth));
    storePropertyIfChanged (object, DisplayOctaveNumber, k->getShowsOctaveLabels(), getDefaultProperty (DisplayOctaveNumber));
    storePropertyIfChanged (object, LowKey, k->getLowKey(), getDefaultProperty (LowKey));
    storePropertyIfChanged (object, HiKey, k->getHighKey(), getDefaultProperty (HiKey));
    storePropertyIfChanged (object, CustomGraphics, k->getUsesImageKeys(), getDefaultProperty (CustomGraphics));
    storePropertyIfChanged (object, DefaultAppearance, defaultAppearance, getDefaultProperty (DefaultAppearance));
    storePropertyIfChanged (object, BlackKeyRatio, ratio, getDefaultProperty (BlackKeyRatio));
    storePropertyIfChanged (object, ToggleMode, k->getToggleMode(), getDefaultProperty (ToggleMode));
    storePropertyIfChanged (object, MidiChannel, k->getChannel(), getDefaultProperty (MidiChannel));
    storePropertyIfChanged (object, UseVectorGraphics, k->getUsesVectorStyle(), getDefaultProperty (UseVectorGraphics));
    storePropertyIfChanged (object, UseFlatStyle, k->getUsesFlatStyle(), getDefaultProperty (UseFlatStyle));
    // This is the stored wish, not the kind of widget on show: with MPE mode off the piano is
    // visible, yet the property still saves as true.
    storePropertyIfChanged (object, MPEKeyboard, mpeKeyboardWanted, getDefaultProperty (MPEKeyboard));
    storePropertyIfChanged (object, MPEStartChannel, mpeStartChannel, getDefaultProperty (MPEStartChannel));
    storePropertyIfChanged (object, MPEEndChannel, mpeEndChannel, getDefaultProperty (MPEEndChannel));
    return object;
}

void MidiKeyboardPanel::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);
    // Kept for the updater, which has no data of its own when the mode changes. Copying a var that
    // holds an object shares that object, so later changes to it show up here too.
    lastData = data;
    applyProperties (data);
}

void MidiKeyboardPanel::applyProperties (const juce::var& data)
{
    mpeKeyboardWanted = (bool) readPropertyOrDefault (data, MPEKeyboard);
    // Both conditions must hold. With the property set and the mode off the piano stays; once the
    // mode goes on, the updater comes through here with the same data and the swap happens.
    const bool wantsMpe = mpeKeyboardWanted && mpeEnabled.load();

    // A widget of the right kind is kept and only reconfigured. A panel that was built without an
    // engine has no widget and does not get one here.
    if (keyboard != nullptr && keyboard->isMpeStyle() != wantsMpe)
    {
        // The old widget goes before the new one registers with the keyboard state.
        keyboard.reset();

        if (wantsMpe)
        {
            // The full qualification is needed because the enum value MPEKeyboard hides the class
            // of that name inside this class.
            auto* k = new ::tovel::MPEKeyboard (getMainController());
            keyboard.reset (k);
            addAndMakeVisible (k);
        }
        else
        {
            auto* k = new CustomKeyboard (getMainController());
            keyboard.reset (k);
            addAndMakeVisible (k);
        }
    }

    KeyboardBase::PanelSettings s;
    s.customGraphics = (bool) readPropertyOrDefault (data, CustomGraphics);
    s.lowKey = readIntPropertyOrDefault (data, LowKey);
    s.highKey = readIntPropertyOrDefault (data, HiKey);
    s.keyWidth = (float) (double) readPropertyOrDefault (data, KeyWidth);
    s.displayOctaveNumber = (bool) readPropertyOrDefault (data, DisplayOctaveNumber);
    s.blackKeyRatio = (float) (double) readPropertyOrDefault (data, BlackKeyRatio);
    s.toggleMode = (bool) readPropertyOrDefault (data, ToggleMode);
    s.midiChannel = readIntPropertyOrDefault (data, MidiChannel);
    s.useVectorGraphics = (bool) readPropertyOrDefault (data, UseVectorGraphics);
    s.useFlatStyle = (bool) readPropertyOrDefault (data, UseFlatStyle);
    s.mpeStartChannel = readIntPropertyOrDefault (data, MPEStartChannel);
    s.mpeEndChannel = readIntPropertyOrDefault (data, MPEEndChannel);

    defaultAppearance = (bool) readPropertyOrDefault (data, DefaultAppearance);
    mpeStartChannel = s.mpeStartChannel;
    // Keeps the panel's end channel from falling below its start: start 5 and end 3 give 5.
    mpeEndChannel = juce::jmax (s.mpeStartChannel, s.mpeEndChannel);

    KeyboardBase::PanelColours colours;
    colours.background = getStyleColour (ColourHolder::bgColour);
    colours.item1 = getStyleColour (ColourHolder::itemColour1);
    colours.item2 = getStyleColour (ColourHolder::itemColour2);
    colours.item3 = getStyleColour (ColourHolder::itemColour3);

    // Done on every pass, not just after a swap, so a new widget takes over the settings and
    // colours that the old one was given.
    if (keyboard != nullptr)
        keyboard->applyPanelProperties (s, colours);

    // A widget just swapped in has empty bounds until this call, and a changed DefaultAppearance
    // changes the layout as well.
    resized();
    repaint();
}

void MidiKeyboardPanel::onModeChanged (bool isEnabled)
{
    // The flag is stored before the update is triggered, so the update sees the new state.
    // Triggers that come close together merge into one update, which reads only the latest value:
    // a quick on and off rebuilds nothing.
    mpeEnabled.store (isEnabled);
    updater.triggerAsyncUpdate();
}

void MidiKeyboardPanel::Updater::handleAsyncUpdate()
{
    // lastData is void until fromDynamicObject() has run; until then the piano from the
    // constructor stays and is only laid out.
    if (! parent.lastData.isVoid())
        parent.applyProperties (parent.lastData);

    parent.resized();
}

void MidiKeyboardPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void MidiKeyboardPanel::resized()
{
    auto* c = asComponent();

    if (c == nullptr)
        return;

    // In these cases the keyboard fills the panel; only a piano with the default appearance gets
    // the fixed size below.
    if (keyboard->isMpeStyle() || ! defaultAppearance)
    {
        c->setBounds (getLocalBounds());
        return;
    }

    // The piano is centred and at most 868 wide: a panel of 1000 places it at x = 66, one of 600
    // gives it the full 600 at x = 0. Its height does not follow the panel's, and
    // getPanelFixedHeight() reports the same constant.
    const int width = juce::jmin (getWidth(), defaultMaxWidth);
    c->setBounds ((getWidth() - width) / 2, 0, width, defaultHeight);
}

} // namespace tovel
