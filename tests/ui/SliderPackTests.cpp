// The slider-pack editor driven by synthetic mouse events (no display): the bars' layout with
// equal and custom widths, clicks, drags and drawn lines with their undo steps, double-click
// resets, the flash and the value read-out, and the data read on another thread meanwhile.

#include "support/MessageThread.h"
#include "ui/widgets/SliderPack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
const juce::ModifierKeys packLeftButton (juce::ModifierKeys::leftButtonModifier);

juce::MouseEvent packMouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = packLeftButton, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, position, now, clicks, false };
}

std::vector<float> packValuesOf (const SliderPackData& d)
{
    std::vector<float> v;

    for (int i = 0; i < d.getNumSliders(); ++i)
        v.push_back (d.getValue (i));

    return v;
}

/** Four sliders at 0.5 in a 100 x 100 editor, edits undoable. */
struct PackFixture
{
    PackFixture()
    {
        data.setNumSliders (4);

        for (int i = 0; i < 4; ++i)
            data.setValue (i, 0.5f, juce::dontSendNotification);

        pack = std::make_unique<SliderPack> (&data);
        pack->setSize (100, 100);

        // The data's resize message reaches the editor before any edit, as it would on screen.
        dispatchPendingMessages();
    }

    juce::UndoManager undo;
    SliderPackData data { nullptr, &undo };
    std::unique_ptr<SliderPack> pack;
};
} // namespace

TEST (SliderPack, BarsShareTheWidthOrFollowTheirCustomEdges)
{
    PackFixture f;

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (f.pack->getSlider (i)->getBounds(), juce::Rectangle<int> (25 * i, 0, 24, 100)) << i;

    // A 4-px slot (0.04 of 100 px) is widened to 5 px; the others follow on.
    f.pack->setSliderWidths (juce::Array<juce::var> { 0.0, 0.5, 0.54, 0.8, 1.0 });
    EXPECT_EQ (f.pack->getSlider (0)->getBounds(), juce::Rectangle<int> (0, 0, 50, 100));
    EXPECT_EQ (f.pack->getSlider (1)->getBounds(), juce::Rectangle<int> (50, 0, 5, 100));
    EXPECT_EQ (f.pack->getSlider (2)->getX(), 55);

    // A press lands in the bar whose right edge is the first at or past it.
    f.pack->mouseDown (packMouseAt (*f.pack, { 52.0f, 10.0f }));
    f.pack->mouseUp (packMouseAt (*f.pack, { 52.0f, 10.0f }));
    EXPECT_NEAR (f.data.getValue (1), 0.9f, 1.0e-6f);

    // Edges of the wrong count are ignored.
    f.pack->setSliderWidths (juce::Array<juce::var> { 0.0, 0.5, 1.0 });
    EXPECT_EQ (f.pack->getSlider (1)->getBounds(), juce::Rectangle<int> (25, 0, 24, 100));

    // Edges that are not numbers or lie outside 0..1 (a script's) count as the nearest end, 0 for
    // no number.
    const auto inf = std::numeric_limits<double>::infinity();
    f.pack->setSliderWidths (juce::Array<juce::var> { 0.0, std::nan (""), 0.5, inf, 1.0e12 });
    EXPECT_EQ (f.pack->getSlider (0)->getWidth(), 5);
    EXPECT_EQ (f.pack->getSlider (1)->getBounds(), juce::Rectangle<int> (5, 0, 50, 100));
    EXPECT_EQ (f.pack->getSlider (2)->getBounds(), juce::Rectangle<int> (55, 0, 50, 100));
    EXPECT_EQ (f.pack->getSlider (3)->getWidth(), 5);
}

TEST (SliderPack, ADragIsOneUndoStepAndShowsTheValue)
{
    PackFixture f;

    f.pack->mouseDown (packMouseAt (*f.pack, { 60.0f, 50.0f }));
    EXPECT_EQ (f.pack->getValueOverlayText(), " #2: 0.50 ");
    EXPECT_FLOAT_EQ (f.pack->getFlashAlpha (2), 0.4f) << "the touched bar flashes";

    f.pack->mouseDrag (packMouseAt (*f.pack, { 60.0f, 20.0f }));
    EXPECT_EQ (f.pack->getValueOverlayText(), " #2: 0.80 ");
    f.pack->mouseDrag (packMouseAt (*f.pack, { 90.0f, -40.0f })); // past the top: the last bar, at 1
    f.pack->mouseUp (packMouseAt (*f.pack, { 90.0f, -40.0f }));

    EXPECT_EQ (f.pack->getValueOverlayText(), "");
    EXPECT_EQ (packValuesOf (f.data), (std::vector<float> { 0.5f, 0.5f, 0.8f, 1.0f }));

    ASSERT_TRUE (f.undo.undo());
    EXPECT_EQ (packValuesOf (f.data), (std::vector<float> { 0.5f, 0.5f, 0.5f, 0.5f }));

    // A suffix and a finer step change the read-out.
    f.data.setRange (0.0, 1.0, 0.001);
    f.pack->setSuffix (" dB");
    f.pack->mouseDown (packMouseAt (*f.pack, { 10.0f, 75.0f }));
    EXPECT_EQ (f.pack->getValueOverlayText(), " #0: 0.250 dB ");
    f.pack->mouseExit (packMouseAt (*f.pack, { 10.0f, 75.0f }));
    EXPECT_EQ (f.pack->getValueOverlayText(), "");
}

TEST (SliderPack, ALineDrawnWithCtrlSetsEveryBarItCrossesAsAStepOfItsOwn)
{
    PackFixture f;
    const auto ctrl = packLeftButton.withFlags (juce::ModifierKeys::ctrlModifier);

    // From the very top left corner: a line starting at the origin is a line too.
    f.pack->mouseDown (packMouseAt (*f.pack, { 0.0f, 0.0f }, ctrl));
    f.pack->mouseDrag (packMouseAt (*f.pack, { 150.0f, 150.0f }, ctrl)); // clamped to the bottom right
    EXPECT_EQ (packValuesOf (f.data), (std::vector<float> { 0.5f, 0.5f, 0.5f, 0.5f })) << "nothing before the mouse is up";
    f.pack->mouseUp (packMouseAt (*f.pack, { 150.0f, 150.0f }, ctrl));

    // Each bar takes the line's height at its centre (12, 37, 62, 87).
    const std::vector<float> expected { 0.88f, 0.63f, 0.38f, 0.13f };
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (f.data.getValue (3) - expected[3]) < 1.0e-6f; }));

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (f.data.getValue (i), expected[(size_t) i], 1.0e-6f) << i;

    int numSteps = 0;

    while (f.undo.canUndo() && f.undo.undo())
        ++numSteps;

    EXPECT_EQ (numSteps, 4);
    EXPECT_EQ (packValuesOf (f.data), (std::vector<float> { 0.5f, 0.5f, 0.5f, 0.5f }));
}

TEST (SliderPack, DoubleClicksResetToTheEditorsDefault)
{
    PackFixture f;
    f.pack->setDefaultValue (0.2);

    f.pack->mouseDoubleClick (packMouseAt (*f.pack, { 30.0f, 50.0f }, packLeftButton, 2));
    EXPECT_EQ (packValuesOf (f.data), (std::vector<float> { 0.5f, 0.2f, 0.5f, 0.5f }));

    f.pack->mouseDoubleClick (packMouseAt (*f.pack, { 30.0f, 50.0f }, packLeftButton.withFlags (juce::ModifierKeys::shiftModifier), 2));
    EXPECT_EQ (packValuesOf (f.data), (std::vector<float> { 0.2f, 0.2f, 0.2f, 0.2f }));
    EXPECT_FLOAT_EQ ((float) f.pack->getSlider (3)->getValue(), 0.2f) << "the bars follow";

    // Disabled, the editor takes no edits.
    f.pack->setEnabled (false);
    f.pack->mouseDown (packMouseAt (*f.pack, { 30.0f, 0.0f }));
    f.pack->mouseDoubleClick (packMouseAt (*f.pack, { 30.0f, 0.0f }, packLeftButton, 2));
    EXPECT_EQ (f.data.getValue (1), 0.2f);
}

TEST (SliderPack, TheFlashFadesByAStepPerTickAndFollowsTheData)
{
    PackFixture f;

    f.pack->setDisplayedIndex (1);
    EXPECT_FLOAT_EQ (f.pack->getFlashAlpha (1), 0.4f);
    EXPECT_TRUE (f.pack->isTimerRunning());

    for (const float expected : { 0.35f, 0.3f, 0.25f })
    {
        f.pack->timerCallback();
        EXPECT_NEAR (f.pack->getFlashAlpha (1), expected, 1.0e-6f);
    }

    for (int i = 0; i < 10; ++i)
        f.pack->timerCallback();

    EXPECT_EQ (f.pack->getFlashAlpha (1), 0.0f);
    EXPECT_FALSE (f.pack->isTimerRunning()) << "nothing left to fade";

    // The data's own changes: a new count rebuilds the bars, values reach them.
    f.data.setNumSliders (6);
    f.data.setValue (5, 0.7f, juce::dontSendNotification);
    f.pack->changeListenerCallback (&f.data);
    ASSERT_EQ (f.pack->getNumSliders(), 6);
    EXPECT_FLOAT_EQ ((float) f.pack->getSlider (5)->getValue(), 0.7f);

    // A module's active step flashes instead.
    f.data.setDisplayedIndex (4);
    f.pack->changeListenerCallback (&f.data);
    EXPECT_FLOAT_EQ (f.pack->getFlashAlpha (4), 0.4f);

    // A module's step left over from before the pack shrank flashes no bar, and the drawn line
    // still shows.
    f.data.setNumSliders (2);
    f.data.setDisplayedIndex (5);
    f.pack->changeListenerCallback (&f.data);
    ASSERT_EQ (f.pack->getNumSliders(), 2);

    const auto ctrl = packLeftButton.withFlags (juce::ModifierKeys::ctrlModifier);
    f.pack->mouseDown (packMouseAt (*f.pack, { 5.0f, 10.0f }, ctrl));
    f.pack->mouseDrag (packMouseAt (*f.pack, { 95.0f, 10.0f }, ctrl));

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        f.pack->paintEntireComponent (g, false);
    }

    EXPECT_GT (image.getPixelAt (50, 10).getBrightness(), image.getPixelAt (50, 30).getBrightness() + 0.1f) << "the line at y 10";
    f.pack->mouseUp (packMouseAt (*f.pack, { 95.0f, 10.0f }, ctrl));
}

TEST (SliderPack, WithoutDataItEditsItsOwn128Sliders)
{
    SliderPack pack;
    ASSERT_NE (pack.getData(), nullptr);
    EXPECT_EQ (pack.getNumSliders(), 128);
    EXPECT_EQ (pack.getData()->getNumSliders(), 128);

    struct Counter : public SliderPack::Listener
    {
        void sliderPackChanged (SliderPack*, int index) override { indexes.push_back (index); }
        std::vector<int> indexes;
    } counter;

    pack.addListener (&counter);
    pack.setSize (128, 10);
    pack.mouseDown (packMouseAt (pack, { 3.5f, 5.0f }));
    pack.mouseUp (packMouseAt (pack, { 3.5f, 5.0f }));
    EXPECT_EQ (counter.indexes, (std::vector<int> { 3 }));
    pack.removeListener (&counter);
}

TEST (SliderPackThreads, AnAudioThreadReadsTheDataWhileTheEditorDrags)
{
    PackFixture f;
    std::atomic<bool> done { false };
    std::atomic<int> numReads { 0 };

    std::thread audio ([&] {
        float sum = 0.0f;

        while (! done.load())
        {
            for (int i = 0; i < 4; ++i)
                sum += f.data.getValue (i);

            numReads.fetch_add (1);
        }

        EXPECT_TRUE (std::isfinite (sum));
    });

    for (int round = 0; round < 200; ++round)
    {
        f.pack->mouseDown (packMouseAt (*f.pack, { 5.0f, (float) (round % 100) }));

        for (int x = 5; x < 100; x += 10)
            f.pack->mouseDrag (packMouseAt (*f.pack, { (float) x, (float) ((x + round) % 100) }));

        f.pack->mouseUp (packMouseAt (*f.pack, { 95.0f, 50.0f }));
    }

    ASSERT_TRUE (pumpUntil ([&] { return numReads.load() > 100; }));
    done = true;
    audio.join();
}
