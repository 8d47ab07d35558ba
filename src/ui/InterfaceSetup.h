#pragma once

#include "core/controller/EngineServices.h"
#include "core/modulation/Plotter.h"
#include "ui/widgets/SharedFontSet.h"

#include <memory>
#include <mutex>

namespace tovel
{

class MainController;
class TovelRLottieManager;

/** The interface layer's engine service: the global look-and-feel (replaced by the scripted one
    while a script sets it), the animation library's manager and the plotters' font and menu look. It holds a use of the shared
    font set for its life, so fonts fetched per paint are copies, not a new parse of the font
    files. [message thread] */
class InterfaceServices : public InterfaceService
{
public:
    explicit InterfaceServices (MainController& mc);
    ~InterfaceServices() override;

    juce::LookAndFeel* getMainLookAndFeel() override { return mainLookAndFeel.get(); }

    /** [any thread] The swap itself happens on the message thread. */
    void setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* scriptLookAndFeel) override;

    /** The animation library's manager, created and initialised on the first call (a failed
        load shows its text as an overlay message). */
    juce::WeakReference<TovelRLottieManager> getRLottieManager();

    /** The code editor (a juce::CodeEditorComponent) that last had the keyboard focus; null
        before any or once it is gone. */
    juce::Component* getLastFocusedCodeEditor() const noexcept { return lastFocusedCodeEditor.getComponent(); }
    void setLastFocusedCodeEditor (juce::Component* editor) noexcept { lastFocusedCodeEditor = editor; }

    /** The services installed for that controller; null when none are. [message thread] takes
        a lock */
    static InterfaceServices* findFor (const MainController* controller);

private:
    /** [message thread] A new Laf while the controller holds a script object, the engine's
        look again when it no longer does. */
    void applyScriptLookAndFeel();

    MainController& mc;
    SharedFontSet::Holder fonts;
    std::unique_ptr<juce::LookAndFeel> mainLookAndFeel;
    std::mutex rLottieManagerLock;
    std::unique_ptr<TovelRLottieManager> rLottieManager;
    std::unique_ptr<Plotter::Style> plotterStyle;
    juce::Component::SafePointer<juce::Component> lastFocusedCodeEditor;
};

/** Sets up the interface layer for a main controller. */
struct InterfaceSetup
{
    /** [message thread] Installs the interface services, registers the widget wrappers of the
        script component types and makes the toolkit's windows the way the engine asks the user
        (UserInteraction's default). */
    static void installServices (MainController& mc);
};

} // namespace tovel
