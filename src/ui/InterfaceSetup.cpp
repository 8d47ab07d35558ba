/*
 * Connects the interface layer to the engine: installServices registers factories and defaults
 * through static calls, then gives the controller an InterfaceServices object. That object enters
 * itself in a locked list while it lives, which is how code holding only a controller pointer
 * finds it through findFor. The main look-and-feel is swapped on the message thread, while the
 * animation manager is created on demand under its own lock. Registered factories look the service
 * up when they run, so they depend on no particular controller.
 */
#include "ui/InterfaceSetup.h"

#include "core/controller/MainController.h"
#include "core/modulation/Plotter.h"
#include "ui/frontend/JuceUserInteraction.h"
#include "ui/scripted/AudioWaveformWrapper.h"
#include "ui/scripted/DataEditorWrappers.h"
#include "ui/scripted/DisplayWrappers.h"
#include "ui/scripted/PanelWrapper.h"
#include "ui/scripted/ScriptComponentWrapperFactory.h"
#include "ui/scripted/ScriptCreatedComponentWrappers.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"
#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"
#include "ui/widgets/PopupLookAndFeel.h"
#include "ui/widgets/RLottieAnimation.h"
#include "ui/widgets/TovelRLottieManager.h"

namespace tovel
{

namespace
{
// The core knows the service only through its interface; the interface's own panels find it here.
juce::CriticalSection liveServicesLock;
// The pointers are not owned: the constructor adds an entry and the destructor removes it, both
// under the lock.
juce::Array<InterfaceServices*> liveServices;

/** The plotters' labels in the shared bold font and their menu in the engine's popup look. */
struct InterfacePlotterStyle : public Plotter::Style
{
    juce::Font getFont() override { return SharedFontSet::copyBoldFont(); }
    // Hands out the address of a member, so the style must outlive any menu that uses this look.
    juce::LookAndFeel* getPopupLookAndFeel() override { return &popupLook; }
    PopupLookAndFeel popupLook;
};
} // namespace

InterfaceServices::InterfaceServices (MainController& m) : mc (m),
                                                           fonts (SharedFontSet::acquire()),
                                                           mainLookAndFeel (std::make_unique<GlobalTovelLookAndFeel>()),
                                                           plotterStyle (std::make_unique<InterfacePlotterStyle>())
{
    const juce::ScopedLock sl (liveServicesLock);
    liveServices.add (this);
    // The plotters get a raw pointer to a style that this service owns, which is why the
    // destructor has to withdraw it.
    Plotter::setStyle (plotterStyle.get());
}

InterfaceServices::~InterfaceServices()
{
    const juce::ScopedLock sl (liveServicesLock);
    liveServices.removeFirstMatchingValue (this);
    // Runs in the destructor body, before the members are destroyed, so the style still exists
    // when the plotters let go of it.
    Plotter::clearStyle (plotterStyle.get());
}

InterfaceServices* InterfaceServices::findFor (const MainController* controller)
{
    const juce::ScopedLock sl (liveServicesLock);

    // The controller is compared by address and never dereferenced, so a null pointer or one to a
    // controller that is gone is harmless as an argument.
    for (auto* s : liveServices)
        if (&s->mc == controller)
            return s;

    return nullptr;
}

// The argument is ignored. applyScriptLookAndFeel asks the controller for its current object when
// it runs, so a delayed call applies the state of that moment and not the one at the time of the
// request.
void InterfaceServices::setCurrentScriptLookAndFeel (juce::ReferenceCountedObject*)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    // Without a message manager there is no queue to post to, so the change is made directly, as
    // it is on the message thread itself.
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        applyScriptLookAndFeel();
        return;
    }

    // A script asks for the object on the scripting thread, while widgets paint with the main
    // look-and-feel on the message thread: it is replaced there.
    auto* controller = &mc;
    auto* self = this;

    // The service may be deleted before the queued call runs. The lambda therefore compares self
    // with the live entry for the controller and touches it only when they match.
    juce::MessageManager::callAsync ([controller, self] {
        if (findFor (controller) == self)
            self->applyScriptLookAndFeel();
    });
}

void InterfaceServices::applyScriptLookAndFeel()
{
    if (mc.getCurrentScriptLookAndFeelObject() != nullptr)
    {
        // Each call with a script object builds a new Laf, even if one is in use already. The
        // assignment deletes the previous look, so a raw pointer from getMainLookAndFeel must not
        // be kept across this call.
        mainLookAndFeel = std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (&mc);
        return;
    }

    // Only a scripted look is replaced. If the engine's own look is already in place it stays the
    // same object, and pointers to it remain valid.
    if (dynamic_cast<ScriptingObjects::ScriptedLookAndFeel::Laf*> (mainLookAndFeel.get()) != nullptr)
        mainLookAndFeel = std::make_unique<GlobalTovelLookAndFeel>();
}

juce::WeakReference<TovelRLottieManager> InterfaceServices::getRLottieManager()
{
    // A script panel's animation asks for it on the scripting thread.
    const std::lock_guard<std::mutex> sl (rLottieManagerLock);

    // The check and the creation share one lock, so two threads asking at once get the same
    // manager.
    if (rLottieManager == nullptr)
    {
        rLottieManager = std::make_unique<TovelRLottieManager> (&mc);
        rLottieManager->init();

        // A manager that failed to initialise is kept, so later calls neither try again nor repeat
        // the message.
        if (rLottieManager->getInitResult().isNotEmpty())
            mc.postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, rLottieManager->getInitResult());
    }

    // The service keeps ownership. The weak reference turns null when the manager is deleted with
    // it, so callers have to check it.
    return rLottieManager.get();
}

void InterfaceSetup::installServices (MainController& mc)
{
    // Being static, the object is built on the first call and lives until the program ends, so the
    // default pointer stays valid after any one controller is gone.
    static JuceUserInteraction toolkitWindows;
    UserInteraction::setDefault (&toolkitWindows);

    // The string is the key under which a component type finds its wrapper. These lambdas capture
    // nothing, so a registration holds no reference to this controller and can outlast it.
    ScriptComponentWrapperFactory::registerType ("ScriptSlider", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::SliderWrapper> (content, index);
    });
    ScriptComponentWrapperFactory::registerType ("ScriptButton", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::ButtonWrapper> (content, index);
    });
    ScriptComponentWrapperFactory::registerType ("ScriptComboBox", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::ComboBoxWrapper> (content, index);
    });
    ScriptComponentWrapperFactory::registerType ("ScriptLabel", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::LabelWrapper> (content, index);
    });

    {
        // The factory is needed only for its list of panel ids. It ends with this block, after the
        // names have been passed on as strings.
        FloatingTileContent::Factory frontendPanels;
        frontendPanels.registerFrontendPanelTypes();
        juce::StringArray names;

        for (const auto& id : frontendPanels.getIdList())
            names.add (id.toString());

        ScriptingApi::Content::ScriptFloatingTile::setPanelTypeNames (names);
    }

    ScriptComponentWrapperFactory::registerType ("ScriptTable", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::TableWrapper> (content, index);
    });
    ScriptComponentWrapperFactory::registerType ("ScriptSliderPack", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::SliderPackWrapper> (content, index);
    });

    ScriptComponentWrapperFactory::registerType ("ScriptImage", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::ImageWrapper> (content, index);
    });
    ScriptComponentWrapperFactory::registerType ("ScriptedViewport", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::ViewportWrapper> (content, index);
    });
    ScriptComponentWrapperFactory::registerType ("ScriptFloatingTile", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::FloatingTileWrapper> (content, index);
    });

    ScriptComponentWrapperFactory::registerType ("ScriptAudioWaveform", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::AudioWaveformWrapper> (content, index);
    });

    ScriptComponentWrapperFactory::registerType ("ScriptPanel", [] (ScriptContentComponent& content, int index) -> std::unique_ptr<ScriptCreatedComponentWrapper> {
        return std::make_unique<ScriptCreatedComponentWrappers::PanelWrapper> (content, index);
    });

    ScriptingApi::Content::ScriptPanel::setAnimationFactory ([] (MainController* controller, const juce::String& text) -> ScriptingApi::Content::ScriptPanel::Animation::Ptr {
        auto* services = InterfaceServices::findFor (controller);

        // A controller without installed services gets no animation, which the caller sees as a
        // null Ptr.
        if (services == nullptr)
            return nullptr;

        return new PanelRLottieAnimation (new RLottieAnimation (services->getRLottieManager().get(), text));
    });

    // The service's constructor adds it to the live list, so from here on findFor succeeds for
    // this controller. The controller receives ownership through the unique_ptr.
    mc.installService (std::make_unique<InterfaceServices> (mc));
}

} // namespace tovel
