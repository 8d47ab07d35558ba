#pragma once

#include "core/processors/ControlledObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

/** Darkens the interface and shows a message with up to two buttons while the instrument
    cannot be used normally: samples not installed or not found, or an error or notice posted
    as an overlay message. One bit per state; the lowest set bit picks the text.
    [message thread] */
class DeactiveOverlay : public juce::Component,
                        public juce::Button::Listener,
                        public ControlledObject,
                        public juce::Timer,
                        public juce::AsyncUpdater
{
public:
    enum State
    {
        FatalError = 8,
        SamplesNotInstalled = 9,
        SampleFolderMissing = 10,
        ErrorNotice = 11,
        InfoNotice = 12
    };

    static constexpr int fadeIntervalMs = 30;

    explicit DeactiveOverlay (MainController* mc);
    ~DeactiveOverlay() override;

    /** Sets or clears one state bit; showing, fading out or hiding the overlay as the set of
        bits turns non-empty or empty. */
    void setState (int bit, bool on);
    bool check (int bit) const noexcept { return currentState[bit]; }
    bool hasAnyState() const noexcept { return ! currentState.isZero(); }

    /** The text of bits 8, 11 and 12. */
    void setCustomMessage (const juce::String& m) { customMessage = m; }

    /** The label text from the lowest set bit; empty with none. */
    void refreshLabel();

    int getFadeCounter() const noexcept { return fadeCounter; }

    /** The picture of the interface taken while shown; released when the overlay hides. */
    const juce::Image& getParentSnapshot() const noexcept { return parentSnapshot; }
    juce::Label& getDescriptionLabel() noexcept { return descriptionLabel; }
    juce::TextButton& getInstallSamplesButton() noexcept { return installSamplesButton; }
    juce::TextButton& getChooseFolderButton() noexcept { return chooseFolderButton; }
    juce::TextButton& getIgnoreButton() noexcept { return ignoreButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    static const char* const samplesNotInstalledText;
    static const char* const sampleFolderMissingText;

private:
    void showInstaller();

    juce::Image backgroundImage, parentSnapshot;
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    juce::String customMessage;
    int fadeCounter = 0;
    juce::Label descriptionLabel;
    juce::TextButton installSamplesButton { "Install Samples" };
    juce::TextButton chooseFolderButton { "Choose Sample Folder" };
    juce::TextButton ignoreButton { "Ignore" };
    juce::BigInteger currentState;

    JUCE_DECLARE_NON_COPYABLE (DeactiveOverlay)
};

} // namespace tovel
