#include "ui/InterfaceSetup.h"

#include "core/controller/MainController.h"
#include "core/modulation/Plotter.h"
#include "ui/frontend/JuceUserInteraction.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"
#include "ui/widgets/PopupLookAndFeel.h"
#include "ui/widgets/TovelRLottieManager.h"

namespace tovel
{

namespace
{
/** The plotters' labels in the shared bold font and their menu in the engine's popup look. */
struct InterfacePlotterStyle : public Plotter::Style
{
    juce::Font getFont() override { return SharedFontSet::copyBoldFont(); }
    juce::LookAndFeel* getPopupLookAndFeel() override { return &popupLook; }
    PopupLookAndFeel popupLook;
};
} // namespace

InterfaceServices::InterfaceServices (MainController& m) : mc (m),
                                                           fonts (SharedFontSet::acquire()),
                                                           mainLookAndFeel (std::make_unique<GlobalTovelLookAndFeel>()),
                                                           plotterStyle (std::make_unique<InterfacePlotterStyle>())
{
    Plotter::setStyle (plotterStyle.get());
}

InterfaceServices::~InterfaceServices()
{
    Plotter::clearStyle (plotterStyle.get());
}

void InterfaceServices::setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* scriptLookAndFeel)
{
    if (scriptLookAndFeel != nullptr)
    {
        mainLookAndFeel = std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (&mc);
        return;
    }

    if (dynamic_cast<ScriptingObjects::ScriptedLookAndFeel::Laf*> (mainLookAndFeel.get()) != nullptr)
        mainLookAndFeel = std::make_unique<GlobalTovelLookAndFeel>();
}

juce::WeakReference<TovelRLottieManager> InterfaceServices::getRLottieManager()
{
    if (rLottieManager == nullptr)
    {
        rLottieManager = std::make_unique<TovelRLottieManager> (&mc);
        rLottieManager->init();

        if (rLottieManager->getInitResult().isNotEmpty())
            mc.postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, rLottieManager->getInitResult());
    }

    return rLottieManager.get();
}

void InterfaceSetup::installServices (MainController& mc)
{
    static JuceUserInteraction toolkitWindows;
    UserInteraction::setDefault (&toolkitWindows);

    mc.installService (std::make_unique<InterfaceServices> (mc));
}

} // namespace tovel
