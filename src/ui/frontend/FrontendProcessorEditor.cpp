#include "FrontendProcessorEditor.h"

#include "core/controller/MainController.h"

namespace tovel
{

FrontendProcessorEditor::FrontendProcessorEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
{
    if (auto* fp = dynamic_cast<MainController*> (&p))
        fp->incActiveEditors();

    setSize (600, 400);
}

FrontendProcessorEditor::~FrontendProcessorEditor()
{
    if (auto* fp = dynamic_cast<MainController*> (&processor))
        fp->decActiveEditors();
}

void FrontendProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff222222));
}

} // namespace tovel
