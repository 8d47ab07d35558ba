// The script graphics object records; what it records for each call, and the fallbacks of bad
// script input.

#include "GraphicsFixture.h"

#include <cmath>
#include <limits>

using namespace velmora::test;
using namespace tovel;

namespace
{
using GraphicsRecording = GraphicsFixture;
namespace A = ScriptedDrawActions;
namespace P = ScriptedPostDrawActions;
} // namespace

TEST_F (GraphicsRecording, ConvertsArgumentsToTheRecordedActions)
{
    call ("drawLine", { 10, 90, 20, 30, 2 });
    call ("drawRect", { numbers ({ 0, 0, 100 }), 1 });
    call ("setColour", { 4278255360.0 });
    call ("setColour", { "0xFF00FF00" });
    call ("setColour", { "16711680" });
    call ("setColour", { (juce::int64) 0x1ff0000ffLL });
    call ("drawAlignedText", { "a", numbers ({ 0, 0, 10, 10 }), "Centred" });
    call ("drawAlignedText", { "a", numbers ({ 0, 0, 10, 10 }), "topRight" });
    call ("drawText", { "b", "no array" });
    call ("rotate", { 1.0, numbers ({ 1, 2, 3 }) });

    const auto list = publish();
    ASSERT_EQ (list.size(), 10);

    auto* line = as<A::drawLine> (list[0]);
    EXPECT_EQ (std::vector<float> ({ line->x1, line->y1, line->x2, line->y2, line->thickness }), std::vector<float> ({ 10, 20, 90, 30, 2 }));
    EXPECT_TRUE (as<A::drawRect> (list[1])->area.isEmpty());
    EXPECT_EQ (as<A::drawRect> (list[1])->area, juce::Rectangle<float>());
    EXPECT_EQ (as<A::setColour> (list[2])->colour.getARGB(), 0x00000000u) << "a double is no colour";
    EXPECT_EQ (as<A::setColour> (list[3])->colour.getARGB(), 0xff00ff00u);
    EXPECT_EQ (as<A::setColour> (list[4])->colour.getARGB(), 0x00ff0000u);
    EXPECT_EQ (as<A::setColour> (list[5])->colour.getARGB(), 0xff0000ffu) << "the low 32 bits";
    EXPECT_EQ (as<A::drawText> (list[6])->justification.getFlags(), 36);
    EXPECT_EQ (as<A::drawText> (list[7])->justification.getFlags(), 10);
    EXPECT_EQ (as<A::drawText> (list[8])->area, juce::Rectangle<float>());
    EXPECT_TRUE (as<A::addTransform> (list[9])->transform == juce::AffineTransform::rotation (1.0f));
}

TEST_F (GraphicsRecording, PostEffectsClampTheirAmountsAndNeedAnOpenLayer)
{
    juce::var path (new ScriptingObjects::PathObject (nullptr));

    call ("endLayer");
    call ("addNoise", { 0.5 });
    call ("boxBlur", { 3 });
    call ("gaussianBlur", { 3 });
    call ("desaturate");
    call ("applyMask", { path, numbers ({ 0, 0, 10, 10 }), false });
    ASSERT_EQ (publish().size(), 0) << "nothing without a layer";

    call ("beginLayer", { false });
    call ("addNoise", { 5 });
    call ("addNoise", { -1 });
    call ("boxBlur", { 0 });
    call ("boxBlur", { 500 });
    call ("gaussianBlur", { std::numeric_limits<double>::quiet_NaN() });
    call ("applyMask", { "not a path", numbers ({ 0, 0, 10, 10 }), false });
    call ("desaturate");
    call ("endLayer");
    call ("endLayer");

    const auto list = publish();
    ASSERT_EQ (list.size(), 1);
    auto* layer = as<DrawActions::ActionLayer> (list[0]);
    const auto& post = layer->getPostActions();
    ASSERT_EQ (post.size(), 6);
    EXPECT_EQ (as<P::addNoise> (post[0])->amount, 1.0f);
    EXPECT_EQ (as<P::addNoise> (post[1])->amount, 0.0f);
    EXPECT_EQ (as<P::boxBlur> (post[2])->amount, 1);
    EXPECT_EQ (as<P::boxBlur> (post[3])->amount, 100);
    EXPECT_EQ (as<P::guassianBlur> (post[4])->amount, 1);
    EXPECT_NE (dynamic_cast<P::desaturate*> (post[5].get()), nullptr);
}

TEST_F (GraphicsRecording, PathsAreCopiedAndFittedAndFlatFillsAreSkipped)
{
    auto* po = new ScriptingObjects::PathObject (nullptr);
    juce::var path (po);
    po->startNewSubPath (0, 5);
    po->lineTo (10, 5);

    call ("fillPath", { path });
    call ("fillPath", { path, numbers ({ 0, 0, 50, 50 }) });
    call ("drawPath", { path, juce::var(), 1 });
    call ("drawPath", { path, numbers ({ 20, 30, 50, 50 }), 1 });
    call ("fillPath", { "no path" });

    po->lineTo (10, 15);
    call ("fillPath", { path, numbers ({ 0, 0, 50, 100 }) });
    po->clear();

    call ("fillTriangle", { numbers ({ 10, 10, 20, 40 }), juce::MathConstants<double>::pi / 4.0 });

    const auto list = publish();
    ASSERT_EQ (list.size(), 4);

    const auto stroked = as<A::drawPath> (list[1])->path.getBounds();
    EXPECT_EQ (as<A::drawPath> (list[0])->path.getBounds(), juce::Rectangle<float> (0, 5, 10, 0));
    EXPECT_EQ (stroked, juce::Rectangle<float> (20, 30, 50, 0)) << "a flat path is moved, never divided by its zero height";
    EXPECT_EQ (as<A::fillPath> (list[2])->path.getBounds(), juce::Rectangle<float> (0, 0, 50, 100)) << "a copy, taken before the clear";
    EXPECT_EQ (as<A::fillPath> (list[3])->path.getBounds(), juce::Rectangle<float> (10, 10, 20, 40));
}

TEST_F (GraphicsRecording, ImagesComeFromThePanelOrLeaveAPlaceholder)
{
    auto* panel = addClosed<Content::ScriptPanel> ("Panel");
    auto& panelGraphics = panel->getGraphics();

    juce::Image strip (juce::Image::ARGB, 40, 400, true);
    panel->addLoadedImage ("empty", {});
    panel->addLoadedImage ("strip", strip);
    panel->addLoadedImage ("empty", strip);

    callOn (panelGraphics, "drawImage", { "strip", numbers ({ 5, 5, 20, 10 }), 7, 30 });
    callOn (panelGraphics, "drawImage", { "strip", numbers ({ 5, 5, 0, 10 }), 0, 0 });
    callOn (panelGraphics, "drawImage", { "empty", numbers ({ 1, 2, 30, 40 }), 0, 0 });

    const auto list = publishOf (panelGraphics);
    ASSERT_EQ (list.size(), 7) << "one image, nothing for a zero width, six placeholder actions";

    auto* image = as<A::drawImage> (list[0]);
    EXPECT_EQ (image->scaleFactor, 2.0f);
    EXPECT_EQ (image->yOffset, 30);

    const juce::Rectangle<float> area (1, 2, 30, 40);
    EXPECT_EQ (as<A::setColour> (list[1])->colour.getARGB(), 0xff808080u);
    EXPECT_EQ (as<A::fillRect> (list[2])->area, area);
    EXPECT_EQ (as<A::setColour> (list[3])->colour.getARGB(), 0xff000000u);
    EXPECT_EQ (as<A::drawRect> (list[4])->thickness, 1.0f);
    const auto font = as<A::setFont> (list[5])->font;
    EXPECT_EQ (font.getTypefaceName(), "Oxygen");
    EXPECT_TRUE (font.isBold());
    EXPECT_EQ (font.getHeight(), 14.0f);
    EXPECT_EQ (as<A::drawText> (list[6])->text, "XXX");
    EXPECT_EQ (as<A::drawText> (list[6])->area, area);

    // An area too narrow for a float scale draws nothing; a narrow tall one replays with a
    // source height held in range.
    callOn (panelGraphics, "drawImage", { "strip", numbers ({ 5, 5, 2e-38, 10 }), 0, 0 });
    callOn (panelGraphics, "drawImage", { "strip", numbers ({ 5, 5, 1e-5, 1e6 }), 0, 0 });
    const auto narrow = publishOf (panelGraphics);
    ASSERT_EQ (narrow.size(), 1);
    EXPECT_TRUE (std::isfinite (as<A::drawImage> (narrow[0])->scaleFactor));
    juce::Image target (juce::Image::ARGB, 20, 20, true);
    juce::Graphics tg (target);
    narrow[0]->perform (tg);

    // The look-and-feel's graphics object has no images at all.
    call ("drawImage", { "strip", numbers ({ 5, 5, 20, 10 }), 0, 0 });
    EXPECT_EQ (publish().size(), 0);
}

TEST_F (GraphicsRecording, AGraphicsObjectKeptPastItsPanelDrawsNoImage)
{
    juce::var kept;

    {
        juce::ReferenceCountedObjectPtr<Content::ScriptPanel> panel (new Content::ScriptPanel (&script, "Loose"));
        panel->addLoadedImage ("strip", juce::Image (juce::Image::ARGB, 40, 400, true));
        kept = juce::var (&panel->getGraphics());
    }

    auto& orphan = *dynamic_cast<ScriptingObjects::GraphicsObject*> (kept.getObject());
    callOn (orphan, "drawImage", { "strip", numbers ({ 5, 5, 20, 10 }), 0, 0 });
    callOn (orphan, "fillAll", { "0xff00ff00" });
    EXPECT_EQ (publishOf (orphan).size(), 1) << "the fill only";
}

TEST_F (GraphicsRecording, GradientsNeedSixValues)
{
    call ("setGradientFill", { numbers ({ 1, 2, 3, 4, 5 }) });
    call ("setGradientFill", { numbers ({ 1, 2, 3, 4, 5, 6, 7 }) });
    call ("setGradientFill", { "0xff0000ff" });

    juce::Array<juce::var> data { "0xffff0000", 1.0, 2.0, "0xff0000ff", 1e30, std::numeric_limits<double>::infinity() };
    call ("setGradientFill", { data });

    const auto list = publish();
    ASSERT_EQ (list.size(), 1);
    const auto& cg = as<A::setGradientFill> (list[0])->gradient;
    EXPECT_EQ (cg.getColour (0).getARGB(), 0xffff0000u);
    EXPECT_EQ (cg.point1, juce::Point<float> (1, 2));
    EXPECT_EQ (cg.point2, juce::Point<float> (1e30f, 0.0f)) << "finite values pass, non-finite ones are 0";
    EXPECT_FALSE (cg.isRadial);
}

TEST_F (GraphicsRecording, NumbersThatAreNoFiniteFloatsBecomeZero)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    call ("setOpacity", { nan });
    call ("setOpacity", { 2.5 });
    call ("drawEllipse", { numbers ({ 0, 0, 10, 10 }), -inf });
    call ("drawEllipse", { numbers ({ 0, 0, 10, 10 }), 1e30 });
    call ("drawTriangle", { numbers ({ 0, 0, 10, 10 }), 0, inf });
    call ("drawRect", { numbers ({ nan, inf, -inf, 1e300 }), nan });

    const auto list = publish();
    ASSERT_EQ (list.size(), 6);
    EXPECT_EQ (as<A::setOpacity> (list[0])->alpha, 0.0f);
    EXPECT_EQ (as<A::setOpacity> (list[1])->alpha, 2.5f) << "not clamped when recorded";
    EXPECT_EQ (as<A::drawEllipse> (list[2])->thickness, 0.0f);
    EXPECT_EQ (as<A::drawEllipse> (list[3])->thickness, 1e30f);
    EXPECT_EQ (as<A::drawPath> (list[4])->thickness, 0.0f);
    EXPECT_EQ (as<A::drawRect> (list[5])->area, juce::Rectangle<float>());
}
