#include "RLottieDevComponent.h"

#include "SharedFontSet.h"
#include "resources/DictionaryProviders.h"
#include "tools/SafeJson.h"

#include <limits>

namespace tovel
{

namespace
{
juce::String toJson (const juce::var& v, bool allOnOneLine)
{
    return juce::JSON::toString (v, allOnOneLine, 15);
}
} // namespace

RLottieDevComponent::RLottieDevComponent (TovelRLottieManager* m)
    : preview (m),
      editor (document, &tokeniser),
      manager (m)
{
    juce::Component* children[] = { &preview, &editor, &loadButton, &applyButton, &timeline, &playButton, &compressButton };
    const bool usable = m != nullptr && m->getInitResult().isEmpty();

    for (auto* c : children)
    {
        addAndMakeVisible (c);
        c->setVisible (usable);
    }

    timeline.setColour (juce::Slider::thumbColourId, juce::Colour (0xff888888));
    timeline.setSliderStyle (juce::Slider::LinearBar);
    timeline.setRange (0.0, 1.0, 0.001);
    timeline.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    editor.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff333333));

    loadButton.onClick = [this] { loadText (juce::SystemClipboard::getTextFromClipboard()); };
    compressButton.onClick = [this] { compress(); };
    playButton.setClickingTogglesState (true);
    playButton.onClick = [this] { setPlaying (playButton.getToggleState()); };

    timeline.onValueChange = [this] {
        playButton.setToggleState (false, juce::dontSendNotification);
        setPlaying (false);
        preview.setFrame (juce::roundToInt (timeline.getValue() * preview.getNumFrames()));
        preview.repaint();
    };

    setLookAndFeel (&laf);
    setSize (800, 600);
}

RLottieDevComponent::~RLottieDevComponent()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void RLottieDevComponent::loadText (const juce::String& text)
{
    // Pasted text: the toolkit's parser and printer recurse per nesting level.
    const auto json = SafeJson::parse (RLottieAnimation::decodeLottieText (text));
    document.replaceAllContent (toJson (json, false));

    RLottieAnimation::Ptr animation = new RLottieAnimation (manager.get(), toJson (json, true));
    animation->setScaleFactor (2.0f);
    preview.setAnimation (animation);
    preview.setFrame (0);
    preview.resized();
    preview.repaint();
}

void RLottieDevComponent::compress()
{
    const auto json = SafeJson::parse (document.getAllContent());

    if (json.isVoid())
        return;

    const auto text = toJson (json, true);
    juce::MemoryBlock frame;
    PlainCompressor compressor;

    if (compressor.compress (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), frame).wasOk())
        document.replaceAllContent (juce::Base64::toBase64 (frame.getData(), frame.getSize()));
}

void RLottieDevComponent::setPlaying (bool shouldPlay)
{
    if (shouldPlay)
    {
        timeline.setEnabled (false);
        startTimer (50);

        if (preview.getFrameRate() > 0.0)
            // Whole milliseconds, truncated; a tiny frame rate from the file gives the longest
            // interval, not an int overflow.
            preview.startTimer ((int) juce::jmin (1000.0 / preview.getFrameRate(), (double) std::numeric_limits<int>::max()));

        playButton.setButtonText ("Stop");
    }
    else
    {
        stopTimer();
        preview.stopTimer();
        timeline.setEnabled (true);
        playButton.setButtonText ("Play");
    }
}

void RLottieDevComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff555555));

    if (auto* m = manager.get(); m == nullptr || m->getInitResult().isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.setFont (SharedFontSet::copyBoldFont());
        g.drawText (m != nullptr ? m->getInitResult() : juce::String ("This Manager is not initialised. Call init() before using it"), getLocalBounds(), juce::Justification::centred);
    }
}

void RLottieDevComponent::resized()
{
    auto area = getLocalBounds();

    editor.setBounds (area.removeFromTop (area.getHeight() / 3));

    auto bar = area.removeFromTop (28);
    loadButton.setBounds (bar.removeFromLeft (100));
    applyButton.setBounds (bar.removeFromLeft (100));
    compressButton.setBounds (bar.removeFromRight (80));
    playButton.setBounds (bar.removeFromRight (80));
    timeline.setBounds (bar.reduced (5, 2));

    area.removeFromLeft (5);
    preview.setBounds (area);
}

void RLottieDevComponent::timerCallback()
{
    const int n = preview.getNumFrames();
    timeline.setValue (n > 0 ? (double) preview.getCurrentFrame() / (double) n : 0.0, juce::dontSendNotification);
}

} // namespace tovel
