#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovel
{

// Least form until the front-end windows are built: an empty editor of the interface's size.
/** The plug-in editor; it tells the processor when it opens and closes, so UI timers run only
    while an editor exists. */
class FrontendProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit FrontendProcessorEditor (juce::AudioProcessor& p);
    ~FrontendProcessorEditor() override;

    void paint (juce::Graphics& g) override;
};

} // namespace tovel
