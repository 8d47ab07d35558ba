#pragma once

#include "JavascriptTokeniser.h"
#include "RLottieComponent.h"
#include "TvPropertyPanelLookAndFeel.h"

namespace tovel
{

/** The developer panel for animations: a JSON editor, a preview, "Load" (from the clipboard),
    "Apply changes", a timeline, "Play" / "Stop" and "Compress" (the editor's JSON becomes
    Base64 of its zstd frame). Without a usable library every child is hidden and the manager's
    text is shown. [message thread] */
class RLottieDevComponent : public juce::Component,
                            public juce::Timer
{
public:
    explicit RLottieDevComponent (TovelRLottieManager* manager);
    ~RLottieDevComponent() override;

    /** Loads the text (JSON or Base64 of compressed JSON) into the editor, pretty-printed, and
        into the preview at twice the resolution. What "Load" does with the clipboard. */
    void loadText (const juce::String& text);

    /** Replaces the editor's JSON by the Base64 of its compressed one-line form. Nothing when
        the editor holds no JSON. */
    void compress();

    /** "Play" toggled: starts or stops both timers. */
    void setPlaying (bool shouldPlay);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    RLottieComponent preview;
    juce::CodeDocument document;
    JavascriptTokeniser tokeniser;
    juce::CodeEditorComponent editor;
    juce::TextButton loadButton { "Load" };
    juce::TextButton applyButton { "Apply changes" };
    juce::Slider timeline { "Timeline" };
    juce::TextButton playButton { "Play" };
    juce::TextButton compressButton { "Compress" };

private:
    TvPropertyPanelLookAndFeel laf;
    juce::WeakReference<TovelRLottieManager> manager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLottieDevComponent)
};

} // namespace tovel
