#include "ui/InterfaceSetup.h"

#include "core/controller/MainController.h"
#include "ui/frontend/JuceUserInteraction.h"
#include "ui/scripted/ScriptComponentWrapperFactory.h"
#include "ui/scripted/ScriptCreatedComponentWrappers.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"
#include "ui/widgets/TovelRLottieManager.h"

namespace tovel
{

InterfaceServices::InterfaceServices (MainController& m) : mc (m),
                                                           fonts (SharedFontSet::acquire()),
                                                           mainLookAndFeel (std::make_unique<GlobalTovelLookAndFeel>())
{
}

InterfaceServices::~InterfaceServices() = default;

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

    ScriptComponentWrapperFactory::registerType ("ScriptSlider", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::SliderWrapper> (content, index);
    });

    mc.installService (std::make_unique<InterfaceServices> (mc));
}

} // namespace tovel
