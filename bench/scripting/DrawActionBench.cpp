// Recorded drawing beside drawing directly: record, publish and replay of 1,000 primitives into
// a 400 x 300 image against the same toolkit calls, and the layer desaturation against the
// toolkit's own image desaturation, in the same run.

#include "scripting/api/DrawActions.h"
#include "scripting/api/GraphicsObject.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int benchWidth = 400, benchHeight = 300, benchPrimitives = 1000;

// The steps 7 and 13 share no factor with 400 and 300, so a position recurs only after 1,200
// indices and the 1,000 areas all differ. For i = 60 the corner is (420 % 400, 780 % 300) = (20,
// 180). Corners near the right or bottom edge give areas that run past the image.
juce::Rectangle<float> benchArea (int i)
{
    return { (float) (i * 7 % benchWidth), (float) (i * 13 % benchHeight), 20.0f, 12.0f };
}

juce::var benchAreaArray (juce::Rectangle<float> r)
{
    juce::Array<juce::var> a;
    a.add (r.getX(), r.getY(), r.getWidth(), r.getHeight());
    return a;
}

/** One call by name with the arguments given. */
void callByName (tovel::ScriptingObjects::GraphicsObject& g, const char* name, juce::Array<juce::var> args)
{
    const auto slot = g.getIndexAndNumArgs (name);
    // Pads with void vars or trims, so the count passed on matches the slot; the array came by
    // value, so the caller's stays as it was.
    args.resize (slot.numArgs);
    g.callFunction (slot.index, args.begin(), args.size());
}

void RecordFlushAndReplay (benchmark::State& state)
{
    tovel::ScriptingObjects::GraphicsObject g (nullptr, nullptr);
    juce::Image image (juce::Image::ARGB, benchWidth, benchHeight, true);

    // The argument arrays are made once: a script builds them before the call too.
    juce::Array<juce::var> areas;

    for (int i = 0; i < benchPrimitives; ++i)
        areas.add (benchAreaArray (benchArea (i)));

    for (auto _ : state)
    {
        for (int i = 0; i < benchPrimitives; ++i)
        {
            // Each colour serves the three shapes after it. At i = 4 it is 0xff000000 | 0x04080c =
            // 0xff04080c; from i = 256 the product reaches the alpha byte, where the OR keeps it
            // at 0xff. The value needs 64 bits because 0xff000000 exceeds a signed 32-bit int.
            if (i % 4 == 0)
                callByName (g, "setColour", { (juce::int64) (0xff000000LL | (i * 0x10203)) });
            else if (i % 4 == 1)
                callByName (g, "fillRect", { areas[i] });
            else if (i % 4 == 2)
                callByName (g, "drawRect", { areas[i], 1.0 });
            else
                callByName (g, "fillEllipse", { areas[i] });
        }

        g.getDrawHandler().flush();

        // Made anew in each iteration, as in DirectDrawing, so both rows pay for the context's
        // setup.
        juce::Graphics target (image);
        tovel::DrawActions::replay (&g.getDrawHandler(), target, benchWidth, benchHeight);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
}

void DirectDrawing (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, benchWidth, benchHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);

        for (int i = 0; i < benchPrimitives; ++i)
        {
            // These branches must stay in step with those in RecordFlushAndReplay, or the two rows
            // stop drawing the same picture.
            if (i % 4 == 0)
                g.setColour (juce::Colour ((juce::uint32) (0xff000000LL | (i * 0x10203))));
            else if (i % 4 == 1)
                g.fillRect (benchArea (i));
            else if (i % 4 == 2)
                g.drawRect (benchArea (i), 1.0f);
            else
                g.fillEllipse (benchArea (i));
        }

        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
}

void LayerDesaturate (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, benchWidth, benchHeight, true);
    image.clear (image.getBounds(), juce::Colour (0xff336699));
    tovel::DrawActions::DataStack stack;
    tovel::ScriptedPostDrawActions::desaturate effect;

    for (auto _ : state)
    {
        // Building the renderer is timed along with the effect; the stack and the image outlive
        // it.
        tovel::DrawActions::PostGraphicsRenderer r (stack, image);
        effect.perform (r);
        benchmark::DoNotOptimize (r.getPixels().data);
    }
}

void ToolkitDesaturate (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, benchWidth, benchHeight, true);
    image.clear (image.getBounds(), juce::Colour (0xff336699));

    for (auto _ : state)
    {
        // Works in place, so from the second iteration on the pixels are already grey.
        image.desaturate();
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
}
} // namespace

// A row's time covers a whole iteration: 1,000 microseconds here means one per primitive.
BENCHMARK (RecordFlushAndReplay)->Unit (benchmark::kMicrosecond);
BENCHMARK (DirectDrawing)->Unit (benchmark::kMicrosecond);
BENCHMARK (LayerDesaturate)->Unit (benchmark::kMicrosecond);
BENCHMARK (ToolkitDesaturate)->Unit (benchmark::kMicrosecond);
