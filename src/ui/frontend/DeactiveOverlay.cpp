/*
 * Turns a set of state bits into a message, a choice of buttons and a darkened picture of the
 * interface behind them. setState is the hub: the buttons, the installer's callback and the editor
 * change bits through it, and it refreshes the text, the layout and the visibility. resized posts
 * an asynchronous update, in which the parent is photographed once per showing while the overlay
 * is briefly hidden; paint then draws that picture under black. When the last bit goes, a timer
 * counts fadeCounter down, hides the overlay and drops the picture.
 */
#include "ui/frontend/DeactiveOverlay.h"

#include "core/controller/MainController.h"
#include "core/controller/UserInteraction.h"
#include "resources/FrontendHandler.h"
#include "ui/frontend/FrontendProcessorEditor.h"
#include "ui/frontend/ImageNoise.h"
#include "ui/frontend/SampleDataImporterWindow.h"
#include "ui/widgets/AlertWindowLookAndFeel.h"

namespace tovel
{

const char* const DeactiveOverlay::samplesNotInstalledText =
    "Please click below to install the samples from the downloaded archive or point to the location where you've already installed the samples.";
const char* const DeactiveOverlay::sampleFolderMissingText = "The sample directory could not be located. \nClick below to choose the sample folder.";

DeactiveOverlay::DeactiveOverlay (MainController* mc) : ControlledObject (mc), lookAndFeel (createAlertLookAndFeel())
{
    descriptionLabel.setFont (lookAndFeel->getAlertWindowMessageFont());
    descriptionLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    descriptionLabel.setJustificationType (juce::Justification::centredTop);
    descriptionLabel.setEditable (false, false, false);
    addAndMakeVisible (descriptionLabel);

    for (auto* b : { &installSamplesButton, &chooseFolderButton, &ignoreButton })
    {
        b->setLookAndFeel (lookAndFeel.get());
        b->addListener (this);
        addAndMakeVisible (b);
    }
}

DeactiveOverlay::~DeactiveOverlay()
{
    // Neither a tick nor a posted update may arrive once the members are being destroyed.
    stopTimer();
    cancelPendingUpdate();

    // setLookAndFeel takes no ownership, so the buttons give up lookAndFeel while it still exists,
    // whatever order the members are destroyed in.
    for (auto* b : { &installSamplesButton, &chooseFolderButton, &ignoreButton })
        b->setLookAndFeel (nullptr);
}

// What happens depends on whether the set was empty before and is empty after the change, not on
// which bit changed.
void DeactiveOverlay::setState (int bit, bool on)
{
    const bool before = ! currentState.isZero();
    currentState.setBit (bit, on);
    const bool now = ! currentState.isZero();

    if (before && ! now)
    {
        refreshLabel();
        // Starting from 1, the first tick 30 ms later brings the counter to 0 and hides the
        // overlay. Until then paint darkens with 0.066 instead of 0.66.
        fadeCounter = 1;
        startTimer (fadeIntervalMs);
        resized();
        return;
    }

    // Still up with at least one bit, so only text and buttons can differ. Setting a bit that is
    // already set also ends here.
    if (before)
    {
        refreshLabel();
        resized();
        return;
    }

    if (now)
    {
        // A fade from an earlier message may still be running and would hide the new one.
        // setVisible has to come before resized, which posts the picture's update only while the
        // overlay is visible.
        stopTimer();
        fadeCounter = 10;
        setVisible (true);
        refreshLabel();
        resized();
        return;
    }

    // The set was empty and stays so, as when the editor clears a state at start-up.
    setVisible (false);
    refreshLabel();
    resized();
}

void DeactiveOverlay::refreshLabel()
{
    juce::String text;

    // findNextSetBit returns the lowest set bit, or -1 for none. With bits 9 and 11 set the text
    // is that of 9, and the custom message appears once 9 is cleared.
    switch (currentState.findNextSetBit (0))
    {
        case SamplesNotInstalled: text = samplesNotInstalledText; break;
        case SampleFolderMissing: text = sampleFolderMissingText; break;
        case -1: break;
        default: text = customMessage; break;
    }

    descriptionLabel.setText (text, juce::dontSendNotification);
}

void DeactiveOverlay::paint (juce::Graphics& g)
{
    // An opaque base, since the picture may not have been taken yet or may not cover the whole
    // area.
    g.fillAll (juce::Colours::black);
    g.drawImageAt (backgroundImage, 0, 0);
    // At the full counter of 10 the black has an alpha of 0.66.
    g.fillAll (juce::Colours::black.withAlpha ((float) fadeCounter * 0.66f / 10.0f));
}

// The blocks below run from weakest to strongest state: each overrides what earlier ones did to
// the shared buttons. With no bit set, the folder and ignore buttons keep their last layout during
// the fade.
void DeactiveOverlay::resized()
{
    installSamplesButton.setVisible (false);

    if (getParentComponent() != nullptr && isVisible())
        triggerAsyncUpdate();

    const auto centre = getLocalBounds().getCentre();
    auto centred = [centre] (juce::Component& c, int w, int h) {
        // The size comes first, because setCentrePosition works out the corner from the current
        // size.
        c.setSize (w, h);
        c.setCentrePosition (centre);
    };

    if (! currentState.isZero())
        centred (descriptionLabel, getWidth() - 20, 150);

    if (currentState[InfoNotice])
    {
        chooseFolderButton.setVisible (false);
        ignoreButton.setVisible (true);
        centred (ignoreButton, 200, 32);
        ignoreButton.setButtonText ("OK");
    }

    if (currentState[ErrorNotice])
    {
        chooseFolderButton.setVisible (false);
        ignoreButton.setVisible (true);
        centred (ignoreButton, 200, 32);
        ignoreButton.setButtonText ("Ignore");
    }

    if (currentState[SampleFolderMissing])
    {
        chooseFolderButton.setVisible (true);
        ignoreButton.setVisible (true);
        centred (chooseFolderButton, 200, 32);
        centred (ignoreButton, 200, 32);
        // Both buttons were centred on the same spot; this moves the second to 40 below the top of
        // the first, a gap of 8.
        ignoreButton.setTopLeftPosition (ignoreButton.getX(), chooseFolderButton.getY() + 40);
        ignoreButton.setButtonText ("Ignore");
    }

    if (currentState[SamplesNotInstalled])
    {
        // The 50 high area is split into 32 for the install button and the remaining 18 for the
        // folder button. This state cannot be ignored.
        auto area = juce::Rectangle<int> (200, 50).withCentre (centre);
        installSamplesButton.setVisible (true);
        installSamplesButton.setBounds (area.removeFromTop (32));
        chooseFolderButton.setVisible (true);
        chooseFolderButton.setBounds (area);
        ignoreButton.setVisible (false);
    }

    if (currentState[FatalError])
    {
        // Comes last so that no other state can bring a button back: a fatal error cannot be
        // dismissed from here.
        installSamplesButton.setVisible (false);
        chooseFolderButton.setVisible (false);
        ignoreButton.setVisible (false);
    }
}

void DeactiveOverlay::showInstaller()
{
    // Without an editor above it in the component tree the overlay opens no window.
    if (auto* editor = findParentComponentOfClass<FrontendProcessorEditor>())
    {
        auto* window = new SampleDataImporterWindow (getMainController());

        // A finished install clears the not-installed state, if this overlay is still there.
        juce::Component::SafePointer<DeactiveOverlay> self (this);
        window->getImporter().setOverlayState = [self] (int state, bool on) {
            if (self != nullptr)
                self->setState (state, on);
        };

        window->setModalBaseWindowComponent (editor);
    }
}

void DeactiveOverlay::buttonClicked (juce::Button* b)
{
    auto* handler = getMainController()->getFrontendHandler();

    if (b == &installSamplesButton)
    {
        showInstaller();
        return;
    }

    if (b == &chooseFolderButton)
    {
        auto& ui = UserInteraction::getCurrent();

        // The question appears only while the samples count as not installed. Cancelling it leads
        // to the installer instead of the folder chooser.
        if (currentState[SamplesNotInstalled] && ! ui.showOkCancelWindow ("Have you installed the samples yet",
                                                                          "Use this only if you have previously installed and extracted all samples from the .tr1 file.\nIf you don't have installed them yet, press cancel to open the sample install dialogue instead",
                                                                          0))
        {
            showInstaller();
            return;
        }

        const auto chosen = ui.chooseDirectory ("Select Sample Location", FrontendHandler::getSampleFolderFromLinkFile(), "*.*");

        // An empty file means the chooser was cancelled; the states stay as they were.
        if (chosen == juce::File())
            return;

        const bool written = FrontendHandler::setSampleFolder (chosen);
        // The folder is read back from the link file, so the check applies to what was stored and
        // not just to what was chosen.
        const auto folder = FrontendHandler::getSampleFolderFromLinkFile();

        if (! written || ! folder.isDirectory() || handler == nullptr)
        {
            setState (SampleFolderMissing, true);
            return;
        }

        if (handler->verifySampleFiles().isEmpty())
        {
            ui.showMessageWindow ("Sample Folder changed", "The sample folder was relocated, but you might need to open a new instance of this plugin before it can be used.", 0);
            // If both bits are set, the first call merely changes the message and the second,
            // emptying the set, starts the fade.
            setState (SampleFolderMissing, false);
            setState (SamplesNotInstalled, false);
        }
        else
        {
            setState (SampleFolderMissing, true);
            setState (SamplesNotInstalled, true);
        }

        return;
    }

    if (b == &ignoreButton)
    {
        // Checked apart from the chain below, so one click can clear an error together with a
        // notice or a missing folder.
        if (currentState[ErrorNotice])
            setState (ErrorNotice, false);

        if (currentState[InfoNotice])
        {
            setState (InfoNotice, false);
        }
        else if (currentState[SampleFolderMissing])
        {
            // Ignoring tells the handler to treat the samples as available, although no folder has
            // been chosen.
            if (handler != nullptr)
                handler->setSamplesAvailable (true);

            setState (SampleFolderMissing, false);
        }
    }
}

void DeactiveOverlay::timerCallback()
{
    if (--fadeCounter > 0)
    {
        triggerAsyncUpdate();
        return;
    }

    stopTimer();
    cancelPendingUpdate();
    setVisible (false);
    // An invalid snapshot makes the next showing take a fresh picture instead of reusing this one.
    parentSnapshot = {};
}

void DeactiveOverlay::handleAsyncUpdate()
{
    // An update posted before the fade ended must not show the dismissed overlay again: it
    // would cover the interface with nothing left to hide it.
    if (currentState.isZero() && ! isTimerRunning())
        return;

    bool tookSnapshot = false;

    if (! parentSnapshot.isValid())
        if (auto* parent = getParentComponent())
        {
            // The overlay must not appear in its own picture.
            setVisible (false);
            parentSnapshot = parent->createComponentSnapshot (parent->getLocalBounds(), true, 1.0f);
            setVisible (true);
            tookSnapshot = true;
        }

    // Assigned images share their pixels, so a real copy is needed to keep the noise out of
    // parentSnapshot.
    if (parentSnapshot.isValid())
        backgroundImage = parentSnapshot.createCopy();

    if (tookSnapshot)
    {
        ImageNoise::addNoise (backgroundImage, (float) fadeCounter * 0.1f / 10.0f);
        ImageNoise::addNoise (backgroundImage, 0.03f);
    }

    repaint();
}

} // namespace tovel
