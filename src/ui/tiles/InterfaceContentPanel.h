#pragma once

#include "core/controller/GlobalScriptCompileBroadcaster.h"
#include "core/controller/GlobalSettingManager.h"
#include "core/processors/Processor.h"
#include "core/threading/LockFreeDispatcher.h"
#include "resources/ExpansionHandler.h"
#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/BlackTextButtonLookAndFeel.h"

#include <memory>

namespace tovel
{

class ScriptContentComponent;

/** The panel that shows the instrument's scripted interface: the content of the interface
    script processor. Without one it shows "No interface found" and, when the first try failed,
    a "Refresh" button that tries again. Every preset load rebuilds the content. [message thread]
*/
class InterfaceContentPanel : public FloatingTileContent,
                              public juce::Component,
                              public GlobalScriptCompileListener,
                              public juce::Button::Listener,
                              public GlobalSettingManager::ScaleFactorListener,
                              public ExpansionHandler::Listener,
                              public MainController::LockFreeDispatcher::PresetLoadListener
{
public:
    static const juce::Identifier& getPanelId();

    explicit InterfaceContentPanel (FloatingTile* parent);
    ~InterfaceContentPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    /** True at once when a content exists; else builds one for the interface script processor
        (false when there is none) and hides the "Refresh" button. */
    bool connectToScript();

    ScriptContentComponent* getScriptContent() const noexcept { return content.get(); }
    juce::TextButton* getRefreshButton() const noexcept { return refreshButton.get(); }

    void buttonClicked (juce::Button* b) override;
    void newPresetLoaded() override;
    void scriptWasCompiled (JavascriptProcessor*) override {}
    void scaleFactorChanged (float) override {}

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    BlackTextButtonLookAndFeel buttonLookAndFeel;
    std::unique_ptr<juce::TextButton> refreshButton;
    juce::WeakReference<Processor> connectedProcessor;
    std::unique_ptr<ScriptContentComponent> content;
};

} // namespace tovel
