/*
 * Shows the scripted interface inside a floating tile and tries again whenever there may be
 * something new to show. Construction, a button click and a preset load all go through
 * connectToScript(), which keeps a content that already exists. Whether a content exists then
 * decides what is painted and which child gets the space.
 */
#include "ui/tiles/InterfaceContentPanel.h"

#include "core/controller/MainController.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
// A dynamic_cast of a null pointer gives null, so a missing controller needs no check here.
GlobalSettingManager* settingsOf (MainController* mc)
{
    return dynamic_cast<GlobalSettingManager*> (mc);
}

ExpansionHandler* expansionsOf (MainController* mc)
{
    // The controller is dereferenced before the cast, hence the explicit null check.
    return mc != nullptr ? dynamic_cast<ExpansionHandler*> (mc->getExpansionService()) : nullptr;
}
} // namespace

const juce::Identifier& InterfaceContentPanel::getPanelId()
{
    static const juce::Identifier id ("InterfacePanel");
    return id;
}

InterfaceContentPanel::InterfaceContentPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setOpaque (true);

    // The first try runs before the button exists, which is why connectToScript() checks the
    // button for null.
    if (! connectToScript())
    {
        refreshButton = std::make_unique<juce::TextButton> ("Refresh");
        refreshButton->setLookAndFeel (&buttonLookAndFeel);
        refreshButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        refreshButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        refreshButton->addListener (this);
        addAndMakeVisible (*refreshButton);
    }

    if (auto* mc = getMainController())
    {
        if (auto* settings = settingsOf (mc))
            settings->addScaleFactorListener (this);

        mc->addScriptListener (this);
        mc->getLockFreeDispatcher().addPresetLoadListener (this);

        if (auto* expansions = expansionsOf (mc))
            expansions->addListener (this);
    }
}

InterfaceContentPanel::~InterfaceContentPanel()
{
    if (auto* mc = getMainController())
    {
        if (auto* settings = settingsOf (mc))
            settings->removeScaleFactorListener (this);

        mc->removeScriptListener (this);
        mc->getLockFreeDispatcher().removePresetLoadListener (this);

        if (auto* expansions = expansionsOf (mc))
            expansions->removeListener (this);
    }

    // The content goes while the other members are still alive.
    content.reset();

    if (refreshButton != nullptr)
        refreshButton->setLookAndFeel (nullptr);
}

bool InterfaceContentPanel::connectToScript()
{
    // A caller that wants a fresh content has to reset the old one first, as newPresetLoaded()
    // does.
    if (content != nullptr)
        return true;

    auto* mc = getMainController();
    auto* processor = mc != nullptr ? mc->findInterfaceScriptProcessor() : nullptr;
    auto* scripted = dynamic_cast<ProcessorWithScriptingContent*> (processor);

    if (scripted == nullptr)
        return false;

    content = std::make_unique<ScriptContentComponent> (scripted);
    addAndMakeVisible (*content);
    connectedProcessor = processor;

    if (refreshButton != nullptr)
        refreshButton->setVisible (false);

    // Wipes the "No interface found" text painted so far.
    repaint();
    return true;
}

void InterfaceContentPanel::buttonClicked (juce::Button*)
{
    connectToScript();
    // connectToScript() sets no bounds, so a new content has no size until this call.
    resized();
}

void InterfaceContentPanel::newPresetLoaded()
{
    content.reset();
    connectToScript();
    resized();
}

void InterfaceContentPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    if (content == nullptr)
    {
        g.setColour (juce::Colours::white);
        g.setFont (SharedFontSet::copyBoldFont());
        g.drawText ("No interface found", 0, 0, getWidth(), 40, juce::Justification::centred, true);
    }
}

void InterfaceContentPanel::resized()
{
    // The content fills the panel; the button keeps 200 x 30 in the middle, at (200, 185) in a
    // panel of 600 x 400.
    if (content != nullptr)
        content->setBounds (getLocalBounds());
    else if (refreshButton != nullptr)
        refreshButton->setBounds (getLocalBounds().withSizeKeepingCentre (200, 30));
}

} // namespace tovel
