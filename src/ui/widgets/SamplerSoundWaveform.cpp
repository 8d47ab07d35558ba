#include "SamplerSoundWaveform.h"

#include "SharedFontSet.h"
#include "tools/IdentifierTables.h"
#include "tools/SaturatingCasts.h"

namespace tovel
{

namespace ids = SamplePropertyIds;

SamplerSoundWaveform::SamplerSoundWaveform()
{
    for (int type = 0; type < 4; ++type)
    {
        areas.add (new SampleArea (type, this));
        addAndMakeVisible (areas[type]);
    }

    // Defaults until a panel copies its colours in.
    setColour (0, juce::Colour (0xff555555));
    setColour (3, juce::Colours::white);
    setOpaque (true);
}

SamplerSoundWaveform::~SamplerSoundWaveform() = default;

void SamplerSoundWaveform::setSoundToDisplay (const ModulatorSamplerSound* sound)
{
    currentSound = const_cast<ModulatorSamplerSound*> (sound);

    auto first = sound != nullptr ? sound->getFirstStreamingSound() : nullptr;
    const double rate = first != nullptr ? first->getSampleRate() : 0.0;
    thumbnail->setLengthInSeconds (rate > 0.0 ? (double) first->getFileAccess().getLengthInFile() / rate : 0.0);

    syncRangesFromModel (nullptr);
}

double SamplerSoundWaveform::getDisplaySampleRate() const
{
    if (auto* s = currentSound.get())
        if (auto first = s->getFirstStreamingSound(); first != nullptr && first->getSampleRate() > 0.0)
            return first->getSampleRate();

    return 44100.0;
}

void SamplerSoundWaveform::syncRangesFromModel (SampleArea* areaToSkip)
{
    auto* sound = currentSound.get();

    if (sound == nullptr)
    {
        layoutSampleAreas (areaToSkip);
        return;
    }

    auto prop = [sound] (const juce::Identifier& id) { return SaturatingCasts::toInt (sound->getSampleProperty (id)); };

    const int start = prop (ids::SampleStart), end = prop (ids::SampleEnd), startMod = prop (ids::SampleStartMod);
    const int loopStart = prop (ids::LoopStart), loopEnd = prop (ids::LoopEnd), loopXFade = prop (ids::LoopXFade);

    // Sums of values from a sample map saturate instead of overflowing.
    auto sum = [] (int a, double b) { return SaturatingCasts::toInt ((double) a + b); };
    const int fadeStart = sum (loopStart, -(double) loopXFade);

    areas[0]->setSampleRange ({ start, juce::jmax (start, end) });
    areas[1]->setSampleRange ({ start, juce::jmax (start, sum (start, startMod)) });
    areas[2]->setVisible ((bool) sound->getSampleProperty (ids::LoopEnabled));
    areas[2]->setSampleRange ({ loopStart, juce::jmax (loopStart, loopEnd) });
    areas[3]->setSampleRange ({ fadeStart, juce::jmax (loopStart, fadeStart) });

    // The start modulation area starts where the sample does; only its end moves.
    const auto modRange = sound->getPropertyRange (ids::SampleStartMod);
    areas[0]->setEdgeLimits (sound->getPropertyRange (ids::SampleStart), sound->getPropertyRange (ids::SampleEnd));
    areas[1]->setEdgeLimits ({ start, start }, { sum (start, modRange.getStart()), sum (start, modRange.getEnd()) });
    areas[2]->setEdgeLimits (sound->getPropertyRange (ids::LoopStart), sound->getPropertyRange (ids::LoopEnd));

    layoutSampleAreas (nullptr);
}

void SamplerSoundWaveform::paint (juce::Graphics& g)
{
    g.fillAll (findColour (0));
    paintGridAndCursor (g);

    if (getTotalLength() == 0)
        return;

    auto* modArea = areas[1];

    if (! modArea->getSampleRange().isEmpty() && sampleStartPosition != -1.0)
    {
        const int x = (int) (modArea->getWidth() * sampleStartPosition) + areas[0]->getX();
        g.setColour (juce::Colour (0xff00008b).withAlpha (0.5f));
        g.drawLine ((float) x, 0.0f, (float) x, (float) (getHeight() + getY() - 2), 1.0f);
        g.setColour (juce::Colours::blue.withAlpha (0.1f));
        g.fillRect (juce::jmax (0, x - 5), 0, 10, getHeight());
    }

    auto* sound = currentSound.get();
    auto first = sound != nullptr ? sound->getFirstStreamingSound() : nullptr;

    if (! onInterface && first != nullptr && first->getFileAccess().isMonolith())
    {
        const juce::Rectangle<int> badge (0, 0, 80, 20);
        g.setColour (juce::Colour (0x22000000));
        g.fillRect (badge);
        g.setFont (SharedFontSet::copyBoldFont());
        g.setColour (findColour (3));
        g.drawText ("Monolith", badge, juce::Justification::centred);
    }
}

} // namespace tovel
