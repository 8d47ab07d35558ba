#pragma once

#include "core/controller/OverlayMessageBroadcaster.h"
#include "core/controller/ThreadWithQuasiModalProgressWindow.h"
#include "ui/widgets/ModalBaseWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace tovel
{

class MainController;
class FloatingTile;
class DeactiveOverlay;
class DebugLoggerComponent;

/** What a front-end component asks of the window it lies in. */
class ComponentWithBackendConnection
{
public:
    virtual ~ComponentWithBackendConnection() = default;

    virtual FloatingTile* getRootFloatingTile() = 0;

    /** The front end has no backend window. */
    virtual juce::Component* getBackendRootWindow() { return nullptr; }
    virtual juce::Component* getMainPanel() { return nullptr; }
};

/** The scale and user-area height of the main display, as the editor's size rule reads them. */
struct EditorDisplayInfo
{
    double scale = 1.0;
    int userAreaHeight = 0;

    /** The toolkit's primary display; scale 1.0 and height 0 when there is none. A test may
        replace the source. */
    static EditorDisplayInfo getMainDisplay();
    static std::function<EditorDisplayInfo()>& source();
};

/** The window the host shows for the plug-in: the scripted interface in the root tile, the
    deactivation overlay, the loading overlay for background tasks and the debug-logger bar,
    all inside one scaled holder. While editors exist the engine's UI timers run.
    [message thread] */
class FrontendProcessorEditor : public juce::AudioProcessorEditor,
                                public juce::Timer,
                                public ModalBaseWindow,
                                public OverlayMessageBroadcaster::Listener,
                                public ComponentWithBackendConnection
{
public:
    /** p must be a MainController (the plug-in processor). */
    explicit FrontendProcessorEditor (juce::AudioProcessor& p);
    ~FrontendProcessorEditor() override;

    /** Ignored for 0.2 or less, a non-finite factor, one that would make a side larger than
        maxEditorSide and the current factor; else scales the holder and resizes
        the editor to the unscaled size times the factor. */
    void applyScaleFactor (float newScaleFactor);
    float getScaleFactor() const noexcept { return scaleFactor; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override {}

    void overlayStateChanged (int state, const juce::String& message) override;

    FloatingTile* getRootFloatingTile() override { return rootTile.get(); }

    juce::Component& getHolder() noexcept { return *holder; }
    DeactiveOverlay* getDeactiveOverlay() noexcept { return deactiveOverlay.get(); }
    ThreadWithQuasiModalProgressWindow::Overlay* getLoadingOverlay() noexcept { return loadingOverlay.get(); }
    DebugLoggerComponent* getLoggerBar() noexcept { return loggerBar.get(); }

    static constexpr int loggerBarHeight = 90;

    /** The largest width or height a scale factor may give the editor. */
    static constexpr int maxEditorSide = 8192;

private:
    /** The codes senders use; any other would set a bit nothing clears. */
    static bool isOverlayCode (int state) noexcept;

    MainController& mc;
    juce::LookAndFeel_V3 lookAndFeel;
    std::unique_ptr<juce::Component> holder;
    std::unique_ptr<FloatingTile> rootTile;
    std::unique_ptr<DeactiveOverlay> deactiveOverlay;
    std::unique_ptr<ThreadWithQuasiModalProgressWindow::Overlay> loadingOverlay;
    std::unique_ptr<juce::LookAndFeel> progressBarLookAndFeel;
    std::unique_ptr<DebugLoggerComponent> loggerBar;
    float scaleFactor = 1.0f;
    int unscaledWidth = 0, unscaledHeight = 0;

    JUCE_DECLARE_NON_COPYABLE (FrontendProcessorEditor)
};

} // namespace tovel
