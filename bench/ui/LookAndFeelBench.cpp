// The engine's knob and tooltip painted beside the toolkit's V4 look painting the same widgets,
// and the tooltip with the shared font set held open (as the interface services do) beside a
// tooltip that re-parses the font files on every paint because nothing else holds the set.

#include "ui/widgets/GlobalTovelLookAndFeel.h"
#include "ui/widgets/SharedFontSet.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int knobWidth = 128, knobHeight = 48, tooltipWidth = 200, tooltipHeight = 24;

void paintKnob (benchmark::State& state, juce::LookAndFeel& laf)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxRight);
    slider.setLookAndFeel (&laf);
    slider.setRange (0.0, 1.0);
    slider.setSize (knobWidth, knobHeight);
    slider.setName ("Cutoff");

    juce::Image image (juce::Image::ARGB, knobWidth, knobHeight, true, juce::SoftwareImageType());
    double value = 0.0;

    for (auto _ : state)
    {
        value = value >= 1.0 ? 0.0 : value + 0.01;
        slider.setValue (value, juce::dontSendNotification);
        image.clear (image.getBounds());
        juce::Graphics g (image);
        laf.drawRotarySlider (g, 0, 0, knobWidth, knobHeight, (float) value, 0.0f, juce::MathConstants<float>::twoPi, slider);
        benchmark::ClobberMemory();
    }

    slider.setLookAndFeel (nullptr);
}

void paintTooltip (benchmark::State& state, juce::LookAndFeel& laf)
{
    juce::Image image (juce::Image::ARGB, tooltipWidth, tooltipHeight, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        laf.drawTooltip (g, "Filter cutoff frequency", tooltipWidth, tooltipHeight);
        benchmark::ClobberMemory();
    }
}

// The knob's name fetches the bold font per paint: held open here, as in the plug-in.
void KnobEngineLook (benchmark::State& state)
{
    const auto held = tovel::SharedFontSet::acquire();
    tovel::GlobalTovelLookAndFeel laf;
    paintKnob (state, laf);
}

void KnobJuceV4 (benchmark::State& state)
{
    juce::LookAndFeel_V4 laf;
    paintKnob (state, laf);
}

void TooltipEngineLookFontSetHeld (benchmark::State& state)
{
    const auto held = tovel::SharedFontSet::acquire();
    tovel::GlobalTovelLookAndFeel laf;
    paintTooltip (state, laf);
}

void TooltipEngineLookFontSetParsedPerPaint (benchmark::State& state)
{
    tovel::GlobalTovelLookAndFeel laf;
    paintTooltip (state, laf);
}

void TooltipJuceV4 (benchmark::State& state)
{
    juce::LookAndFeel_V4 laf;
    paintTooltip (state, laf);
}
} // namespace

BENCHMARK (KnobEngineLook)->Unit (benchmark::kMicrosecond);
BENCHMARK (KnobJuceV4)->Unit (benchmark::kMicrosecond);
BENCHMARK (TooltipEngineLookFontSetHeld)->Unit (benchmark::kMicrosecond);
BENCHMARK (TooltipEngineLookFontSetParsedPerPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (TooltipJuceV4)->Unit (benchmark::kMicrosecond);
