/*
 * Hosts the instrument's interface and its overlays in one holder component, which alone carries
 * the scale. The constructor builds the children from back to front, derives the sample states,
 * catches up on a stored message and then fixes the unscaled size that later scaling starts from.
 * Messages posted afterwards come in through overlayStateChanged and end up as bits of the
 * DeactiveOverlay. resized converts the window's size back to unscaled units and lays out the
 * children in those.
 */
#include "FrontendProcessorEditor.h"

#include "core/controller/GlobalSettingManager.h"
#include "core/controller/MainController.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/LockHelpers.h"
#include "resources/FrontendHandler.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/frontend/DeactiveOverlay.h"
#include "ui/frontend/DebugLoggerComponent.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/AlertWindowLookAndFeel.h"

#include <cmath>

namespace tovel
{

EditorDisplayInfo EditorDisplayInfo::getMainDisplay()
{
    if (auto* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return { d->scale, d->userArea.getHeight() };

    return {};
}

// Returns a reference to the one shared function, so a caller can replace where display data comes
// from. It may also be set empty, which the constructor allows for.
std::function<EditorDisplayInfo()>& EditorDisplayInfo::source()
{
    static std::function<EditorDisplayInfo()> s = &EditorDisplayInfo::getMainDisplay;
    return s;
}

namespace
{
bool containsSampler (MainController& mc)
{
    auto* chain = mc.getMainSynthChain();

    if (chain == nullptr)
        return false;

    // Held until the return, so the chain is walked entirely under the iterator lock. Finding the
    // first sampler is enough.
    LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::IteratorLock);
    ProcessorIterator<ModulatorSampler> iter (chain);
    return iter.getNext() != nullptr;
}
} // namespace

FrontendProcessorEditor::FrontendProcessorEditor (juce::AudioProcessor& p)
    : juce::AudioProcessorEditor (p), mc (dynamic_cast<MainController&> (p))
{
    // Set before any child is created, so that they start out with it.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    mc.incActiveEditors();

    holder = std::make_unique<juce::Component>();
    addAndMakeVisible (*holder);

    rootTile = std::make_unique<FloatingTile> (&mc, nullptr, juce::var());
    holder->addAndMakeVisible (*rootTile);
    rootTile->setContentById ("InterfacePanel");

    mc.addOverlayListener (this);

    deactiveOverlay = std::make_unique<DeactiveOverlay> (&mc);
    holder->addAndMakeVisible (*deactiveOverlay);

    // An instrument without samplers has no use for the link file or the sample folder and shows
    // neither message.
    if (containsSampler (mc))
    {
        deactiveOverlay->setState (DeactiveOverlay::SamplesNotInstalled, ! FrontendHandler::getSampleLinkFile().existsAsFile());

        auto* handler = mc.getFrontendHandler();
        deactiveOverlay->setState (DeactiveOverlay::SampleFolderMissing, handler != nullptr && ! handler->areSamplesLoadedCorrectly());
    }
    else
    {
        deactiveOverlay->setState (DeactiveOverlay::SampleFolderMissing, false);
    }

    // A message posted before this editor opened (a missing pool file, an unusable buffer size)
    // would otherwise never be seen: the critical one always shows, the others until shown once.
    const int stored = mc.getOverlayState();

    if (isOverlayCode (stored) && (stored == DeactiveOverlay::FatalError || ! mc.wasOverlayMessageShown()))
        overlayStateChanged (stored, mc.getOverlayMessage());

    loadingOverlay = std::make_unique<ThreadWithQuasiModalProgressWindow::Overlay>();
    progressBarLookAndFeel = createAlertLookAndFeel();
    loadingOverlay->getProgressBar().setLookAndFeel (progressBarLookAndFeel.get());
    holder->addAndMakeVisible (*loadingOverlay);
    loadingOverlay->setDialog (nullptr);
    mc.setOverlay (loadingOverlay.get());

    loggerBar = std::make_unique<DebugLoggerComponent> (&mc.getDebugLogger());
    holder->addChildComponent (*loggerBar);
    loggerBar->setVisible (mc.getDebugLogger().isLogging());

    // A fallback size for when no interface script supplies its content's dimensions.
    setSize (600, 400);

    if (auto* ip = dynamic_cast<ProcessorWithScriptingContent*> (mc.findInterfaceScriptProcessor()))
        if (auto* content = ip->getScriptingContent())
            setSize (content->getContentWidth(), content->getContentHeight());

    // Taken before any scaling: applyScaleFactor always multiplies these, so repeated changes do
    // not build up rounding errors.
    unscaledWidth = getWidth();
    unscaledHeight = getHeight();

    const auto display = EditorDisplayInfo::source() ? EditorDisplayInfo::source()() : EditorDisplayInfo();
    float factor = 1.0f;

    // Applies only to an unscaled display. With 800 usable pixels and an interface 780 high, just
    // 20 remain, so the factor is 0.85 and the window about 663 high. This takes precedence over
    // the saved factor.
    if (display.scale == 1.0 && display.userAreaHeight > 0 && display.userAreaHeight - getHeight() < 40)
        factor = 0.85f;
    else if (auto* settings = dynamic_cast<GlobalSettingManager*> (&mc))
        factor = (float) settings->getGlobalScaleFactor();

    applyScaleFactor (factor);
    // applyScaleFactor may return without a change of size, so the layout is run here in any case.
    resized();
}

FrontendProcessorEditor::~FrontendProcessorEditor()
{
    mc.decActiveEditors();
    mc.removeOverlayListener (this);

    // Another editor may have registered its own overlay since; only this one's is taken back.
    if (mc.getOverlay() == loadingOverlay.get())
        mc.setOverlay (nullptr);

    clearModalComponent();

    holder->removeChildComponent (rootTile.get());
    rootTile = nullptr;
    holder = nullptr;
    // The progress bar must let go of its look-and-feel before that is destroyed two lines on.
    loadingOverlay->getProgressBar().setLookAndFeel (nullptr);
    loadingOverlay = nullptr;
    progressBarLookAndFeel = nullptr;
    loggerBar = nullptr;
    deactiveOverlay = nullptr;

    // The default refers to a member of this editor and must not outlive it, but one set by
    // someone else is left alone.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

bool FrontendProcessorEditor::isOverlayCode (int state) noexcept
{
    // SamplesNotInstalled is not among them, so it cannot be raised by a posted message; the
    // constructor works it out itself.
    return state == DeactiveOverlay::FatalError || state == DeactiveOverlay::SampleFolderMissing || state == DeactiveOverlay::ErrorNotice || state == DeactiveOverlay::InfoNotice;
}

void FrontendProcessorEditor::applyScaleFactor (float newScaleFactor)
{
    // Rejects NaN, infinity and factors up to 0.2, which would also upset the division in resized.
    // An unchanged factor needs no work.
    if (! std::isfinite (newScaleFactor) || newScaleFactor <= 0.2f || newScaleFactor == scaleFactor)
        return;

    // A factor from a damaged settings file or a host must not ask for a window no display has
    // (its backing image alone would take gigabytes) nor overflow the size arithmetic.
    if ((float) juce::jmax (unscaledWidth, unscaledHeight) * newScaleFactor > (float) maxEditorSide)
        return;

    scaleFactor = newScaleFactor;
    // The transform goes on the holder, so the children keep their unscaled coordinates. It is set
    // before setSize, whose resized call already uses the new factor.
    holder->setTransform (juce::AffineTransform::scale (scaleFactor));
    setSize ((int) ((float) unscaledWidth * scaleFactor), (int) ((float) unscaledHeight * scaleFactor));
}

void FrontendProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void FrontendProcessorEditor::resized()
{
    // Sizes can be set before the children exist. loggerBar is created last, so during
    // construction its presence means the others are there.
    if (holder == nullptr || loggerBar == nullptr)
        return;

    const int w = (int) ((float) getWidth() / scaleFactor);
    const int h = (int) ((float) getHeight() / scaleFactor);

    for (auto* c : { holder.get(), (juce::Component*) rootTile.get(), (juce::Component*) deactiveOverlay.get(), (juce::Component*) loadingOverlay.get() })
        c->setBounds (0, 0, w, h);

    // Lies along the bottom edge, over the interface and not below it.
    loggerBar->setBounds (0, h - loggerBarHeight, w, loggerBarHeight);
}

void FrontendProcessorEditor::overlayStateChanged (int state, const juce::String& message)
{
    // The listener is registered before the overlay is created, so a call may find none yet.
    if (deactiveOverlay == nullptr || ! isOverlayCode (state))
        return;

    // The text must be in place first, because setState refreshes the label. Bits are only ever
    // set here; dismissing is left to the overlay.
    deactiveOverlay->setCustomMessage (message);
    deactiveOverlay->setState (state, true);
}

} // namespace tovel
