/*
 * Calls the draw and layout methods of the look-and-feel classes directly and compares pixels,
 * rectangles and colours with values worked out here. render gives each drawing a cleared
 * in-memory image, so alpha 0 means that nothing was painted there, and isBlank and samePixels
 * judge the result. Synthetic strips put the frame number into the red channel, which turns the
 * choice of a frame into a number. A component only borrows its look, so each test declares the
 * look first and the component after it. The last test starts an external tool and is compiled
 * only on Linux when that tool's path is defined.
 */
#include "EmbeddedLookAndFeelData.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryHome.h"
#include "tools/DeviceTypeInfo.h"
#include "ui/widgets/BiPolarSliderLookAndFeel.h"
#include "ui/widgets/ColourScheme.h"
#include "ui/widgets/FilmstripLookAndFeel.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"
#include "ui/widgets/NumberTag.h"
#include "ui/widgets/PopupLookAndFeel.h"
#include "ui/widgets/SharedFontSet.h"
#include "ui/widgets/TableHeaderLookAndFeel.h"
#include "ui/widgets/TvPropertyPanelLookAndFeel.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <sys/resource.h>
#endif

#include <atomic>
#include <csignal>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace tovel;

namespace
{
juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    // The flag true clears the pixels to transparent, which isBlank and the alpha checks rely on.
    // The software image type keeps them in plain memory, where getPixelAt can read them back.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // draw runs before the function returns and is not kept, so callers may capture their locals
    // by reference.
    draw (g);
    return image;
}

bool isBlank (const juce::Image& image)
{
    // Only alpha counts: a colour painted at alpha 0 is still blank, and so is an image without
    // pixels, since the loops never run.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // The sizes are compared first because b is read with the coordinates of a.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// A strip whose frame i is filled with red i, so a pixel tells which frame was drawn.
juce::Image makeStrip (int frameWidth, int frameHeight, int numFrames, bool vertical, int redStep = 1)
{
    // The strip grows along one axis only: 128 vertical frames of 4 x 4 give 4 x 512 pixels, six
    // horizontal frames of 100 x 50 give 600 x 50.
    juce::Image strip (juce::Image::ARGB, vertical ? frameWidth : frameWidth * numFrames, vertical ? frameHeight * numFrames : frameHeight, true,
                       juce::SoftwareImageType());
    juce::Graphics g (strip);

    for (int i = 0; i < numFrames; ++i)
    {
        // The cast wraps above 255, so (numFrames - 1) * redStep must stay below 256 for each
        // frame to keep its own red. 128 frames at step 1 end at 127, and six frames at step 40
        // end at 200.
        g.setColour (juce::Colour::fromRGB ((juce::uint8) (i * redStep), 0, 255));
        g.fillRect (vertical ? 0 : i * frameWidth, vertical ? i * frameHeight : 0, frameWidth, frameHeight);
    }

    return strip;
}

// A rotary slider with the range 0 to 1, so its value is also its proportional position. The look
// passed in must outlive the Knob, whose destructor still detaches it.
struct Knob
{
    explicit Knob (juce::LookAndFeel& laf, int width = 128, int height = 48)
    {
        slider.setLookAndFeel (&laf);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setRange (0.0, 1.0);
        slider.setSize (width, height);
    }

    // Detached before the slider goes, because JUCE asserts when a look-and-feel is deleted while
    // a component still refers to it.
    ~Knob() { slider.setLookAndFeel (nullptr); }

    // The look that draws need not be the one attached to the slider. Tests use this to paint one
    // and the same slider with two looks and compare the pictures. The value goes in twice, as the
    // slider's own value and as the position argument, so the two agree.
    juce::Image paintWith (juce::LookAndFeel& laf, double value)
    {
        slider.setValue (value, juce::dontSendNotification);
        return render (slider.getWidth(), slider.getHeight(), [&] (juce::Graphics& g) {
            laf.drawRotarySlider (g, 0, 0, slider.getWidth(), slider.getHeight(), (float) value, 0.0f, 1.0f, slider);
        });
    }

    juce::Slider slider;
};

// The highlighted and down states are plain arguments and need no mouse; only the on state is read
// from the button itself.
juce::Image paintToggle (juce::LookAndFeel& laf, juce::ToggleButton& button, bool highlighted = false, bool down = false)
{
    return render (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g) { laf.drawToggleButton (g, button, highlighted, down); });
}
} // namespace

TEST (SharedFonts, NamesAndSizesAndANewSetAfterTheLastRelease)
{
    auto first = SharedFontSet::acquire();
    // These are copies, and a JUCE font holds a counted reference to its typeface. The checks
    // after the two releases depend on that.
    const auto regular = first->getRegularFont();
    const auto bold = first->getBoldFont();
    const auto mono = first->getMonospaceFont();

    EXPECT_EQ (regular.getTypefaceName(), "Oxygen");
    EXPECT_EQ (regular.getHeight(), 13.0f);
    EXPECT_FALSE (regular.isBold());
    EXPECT_EQ (bold.getTypefaceName(), "Oxygen");
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_EQ (bold.getHeight(), 14.0f);
    EXPECT_EQ (mono.getTypefaceName(), "Source Code Pro");
    EXPECT_EQ (mono.getHeight(), 14.0f);

    // Measured while the set is alive, for the comparison at the end. A width of 0 would let that
    // comparison pass without a usable font, hence the assertion.
    const auto width = regular.getStringWidthFloat ("Velmora 123");
    ASSERT_GT (width, 0.0f);
    // release also empties the handle it is given, so the caller can't go on using the set through
    // it.
    SharedFontSet::release (first);
    EXPECT_FALSE (first);

    auto second = SharedFontSet::acquire();
    // regular still holds the first typeface, so its address can't have been handed out again.
    // Different pointers therefore prove that the second set made new fonts.
    EXPECT_NE (second->getRegularFont().getTypefacePtr().get(), regular.getTypefacePtr().get()) << "the last release deleted the set";
    SharedFontSet::release (second);

    EXPECT_EQ (regular.getStringWidthFloat ("Velmora 123"), width) << "a copy outlives its set";
}

// Editors of several plug-in instances and instances made on a host's worker threads take and
// give back uses at once, so the last release on one thread meets the first acquire on another.
// Each font copy here is dropped before its use is given back: the sets make and free every
// typeface, and those must not overlap (the font library's face list is not thread-safe).
TEST (SharedFonts, UsesTakenAndGivenBackOnSeveralThreads)
{
    // The threads only count mismatches; the one check on the count comes after they have all
    // ended.
    std::atomic<int> wrongFonts { 0 };

    const auto takeAndGiveBack = [&wrongFonts] {
        for (int i = 0; i < 1000; ++i)
        {
            auto use = SharedFontSet::acquire();

            // Declaring bold inside the if ends its life with that statement, before the release
            // below. Moved out to the loop body, it would outlive the use.
            if (const auto bold = use->getBoldFont(); bold.getTypefaceName() != "Oxygen" || bold.getHeight() != 14.0f)
                ++wrongFonts;

            SharedFontSet::release (use);
        }
    };

    std::vector<std::thread> threads;

    for (int t = 0; t < 3; ++t)
        threads.emplace_back (takeAndGiveBack);

    // The test's own thread runs the loop too, so four threads make 4000 pairs of acquire and
    // release between them.
    takeAndGiveBack();

    // Joining comes before the count is read and before it goes out of scope, as the threads hold
    // a reference to it. Destroying a thread that is still joinable would end the program.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (wrongFonts.load(), 0);
}

TEST (SharedFonts, EmbeddedArtworkHasItsFrameLayout)
{
    // A picture that can't be decoded comes back as a null image with empty bounds, so the size
    // checks below catch that as well.
    const auto image = [] (const unsigned char* data, std::size_t size) { return juce::ImageFileFormat::loadFrom (data, size); };

    // 12288 is 128 frames of 96 pixels, the layout the knob drawing relies on when it reads frame
    // n from y = n * 96.
    EXPECT_EQ (image (lookandfeeldata::knobBody, lookandfeeldata::knobBodySize).getBounds(), juce::Rectangle<int> (96, 12288));
    EXPECT_EQ (image (lookandfeeldata::knobRing, lookandfeeldata::knobRingSize).getBounds(), juce::Rectangle<int> (96, 12288));
    EXPECT_EQ (image (lookandfeeldata::toggleLamp, lookandfeeldata::toggleLampSize).getBounds(), juce::Rectangle<int> (32, 64));
    EXPECT_EQ (image (lookandfeeldata::tickBoxTicked, lookandfeeldata::tickBoxTickedSize).getBounds(), juce::Rectangle<int> (18, 18));
    EXPECT_EQ (image (lookandfeeldata::tickBoxUnticked, lookandfeeldata::tickBoxUntickedSize).getBounds(), juce::Rectangle<int> (18, 18));
}

TEST (ColourScheme, GreyTones)
{
    // Id 7 lies outside the run 0 to 3 and expects the same tone as id 0, which pins down the
    // fallback for unknown ids.
    const std::pair<int, juce::uint32> cases[] = { { 0, 0xff515151 }, { 1, 0xff666666 }, { 2, 0xff414141 }, { 3, 0xff3d3d3d }, { 7, 0xff515151 } };

    for (const auto& [id, argb] : cases)
        EXPECT_EQ (ColourScheme::getColour (id).getARGB(), argb) << "id " << id;
}

TEST (LookGeometry, TextAreasRowsAndMenuItems)
{
    juce::ComboBox box;
    box.setSize (100, 19);
    // The two heights sit on either side of a switch in the vertical inset: 2 px above and below
    // leave 15 of 19, while 5 px leave 10 of 20. Both keep 5 px free on the left and 20 on the
    // right.
    EXPECT_EQ (PopupLookAndFeel::getComboBoxTextArea (box), juce::Rectangle<int> (5, 2, 75, 15));
    box.setSize (100, 20);
    EXPECT_EQ (PopupLookAndFeel::getComboBoxTextArea (box), juce::Rectangle<int> (5, 5, 75, 10));

    // PropertyComponent leaves refresh pure virtual, so a small subclass is needed to get a row
    // that can be laid out.
    struct Row : public juce::PropertyComponent
    {
        Row() : juce::PropertyComponent ("row") {}
        void refresh() override {}
    } row;

    PopupLookAndFeel popup;
    row.setSize (600, 25);
    EXPECT_EQ (popup.getPropertyComponentContentPosition (row), juce::Rectangle<int> (200, 1, 373, 22));

    TvPropertyPanelLookAndFeel panel;
    // The 600 px row starts its content at 110, far less than a third of its width, while the 240
    // px row below starts at 80, exactly a third. The pair covers a label column that is capped
    // and one that is proportional.
    EXPECT_EQ (panel.getPropertyComponentContentPosition (row).getX(), 110);
    row.setSize (240, 25);
    EXPECT_EQ (panel.getPropertyComponentContentPosition (row).getX(), 80);

    // The menu code returns its size through two reference arguments; only the height matters
    // here, so the width is dropped.
    const auto itemHeight = [&popup] (int standardHeight) {
        int w = 0, h = 0;
        popup.getIdealPopupMenuItemSize ("Item", false, standardHeight, w, h);
        return h;
    };

    // The device type is set through a static function and so applies to the whole process. The
    // test ends this part by setting 0 again, or the tests after it would run with type 1.
    DeviceTypeInfo::setCurrentDeviceType (0);
    EXPECT_EQ (itemHeight (0), 21) << "the popup font at 16 x 1.3";
    EXPECT_EQ (itemHeight (12), 18);
    DeviceTypeInfo::setCurrentDeviceType (1);
    EXPECT_EQ (itemHeight (0), 28);
    DeviceTypeInfo::setCurrentDeviceType (0);

    // A menu asked for absurdly tall items still gets a width that is not negative.
    int hugeWidth = 0, hugeHeight = 0;
    // 1 << 30 is half of 2^31, so a width of merely twice this height would already pass the
    // largest int. The expected width is that largest int, which means limited and not wrapped
    // round.
    popup.getIdealPopupMenuItemSize ("Item", false, 1 << 30, hugeWidth, hugeHeight);
    EXPECT_EQ (hugeHeight, 1 << 30);
    EXPECT_EQ (hugeWidth, std::numeric_limits<int>::max());
}

TEST (LookRendering, SeparatorBackgroundTooltipHeaderAndPanelButton)
{
    PopupLookAndFeel popup;

    // The first true marks the item as a separator. A text and a shortcut are passed all the same,
    // and the scan below proves that neither is drawn.
    const auto separator = render (50, 20, [&] (juce::Graphics& g) {
        popup.drawPopupMenuItem (g, { 0, 0, 50, 20 }, true, true, false, false, false, "text", "Ctrl+S", nullptr, nullptr);
    });

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x)
        {
            const auto c = separator.getPixelAt (x, y);

            // The separator is a single row: 20 / 2 - 1 = 9. Every other pixel must stay
            // transparent.
            if (y != 9)
            {
                ASSERT_EQ (c.getAlpha(), 0) << x << ", " << y;
                continue;
            }

            // ARGB images store colours multiplied by their alpha, so a channel read back at alpha
            // 85 of 255 may be slightly off. Alpha itself is stored as it is and compared exactly.
            ASSERT_EQ (c.getAlpha(), 0x55) << x;
            ASSERT_NEAR (c.getRed(), 0x99, 2);
            ASSERT_NEAR (c.getGreen(), 0x99, 2);
            ASSERT_NEAR (c.getBlue(), 0x99, 2);
        }

    // A width of 0 must draw nothing, and the component pointer may be null.
    EXPECT_TRUE (isBlank (render (20, 20, [] (juce::Graphics& g) { PopupLookAndFeel::drawWidgetBackground (g, 5, 5, 0, 10, nullptr, false); })));

    const auto tooltip = render (80, 20, [&] (juce::Graphics& g) { popup.drawTooltip (g, {}, 80, 20); });
    // With an empty text no glyph can cover the centre, so this pixel shows the plain background.
    EXPECT_EQ (tooltip.getPixelAt (40, 10).getARGB(), 0xff444444);

    TableHeaderLookAndFeel headerLook;
    juce::TableHeaderComponent header;
    // The column has a name but a width of 0, and must paint nothing.
    EXPECT_TRUE (isBlank (render (20, 20, [&] (juce::Graphics& g) { headerLook.drawTableHeaderColumn (g, header, "Name", 1, 0, 20, false, false, 0); })));

    TvPropertyPanelLookAndFeel panel;
    juce::TextButton button ("b");
    button.setSize (40, 20);
    button.setToggleState (true, juce::dontSendNotification);
    // The red passed as background colour must not show: the picture is compared with layers that
    // contain none of it.
    const auto pressed = render (40, 20, [&] (juce::Graphics& g) { panel.drawButtonBackground (g, button, juce::Colours::red, true, true); });
    // The expected colour is built with the same blending instead of being written as a number, so
    // rounding is the same on both sides. The order matters, as each white layer lightens what
    // lies below it.
    const auto layers = render (40, 20, [] (juce::Graphics& g) {
        g.fillAll (juce::Colour (0xff90ffb1).withAlpha (0.4f));
        g.fillAll (juce::Colours::white.withAlpha (0.1f));
        g.fillAll (juce::Colours::white.withAlpha (0.1f));
    });
    EXPECT_EQ (pressed.getPixelAt (20, 10), layers.getPixelAt (20, 10));
}

TEST (FilmstripLook, FramesFollowValueLayoutAndScale)
{
    FilmstripLookAndFeel film;
    Knob knob (film);

    film.setFilmstripImage (makeStrip (4, 4, 128, true), 128, true);
    // The frame is the value times the last index, cut to a whole number: 1.0 * 127 = 127 and 0.5
    // * 127 = 63.5, which gives 63.
    EXPECT_EQ (knob.paintWith (film, 1.0).getPixelAt (1, 1).getRed(), 127);
    EXPECT_EQ (knob.paintWith (film, 0.5).getPixelAt (1, 1).getRed(), 63);

    film.setFilmstripImage (makeStrip (100, 50, 6, false, 40), 6, false);
    EXPECT_EQ (film.getFrameWidth(), 100);
    EXPECT_EQ (film.getFrameHeight(), 50);
    // 0.7 * 5 = 3.5 is cut to frame 3, whose red is 3 * 40 = 120.
    EXPECT_EQ (knob.paintWith (film, 0.7).getPixelAt (50, 25).getRed(), 120) << "frame 3, taken from x 300";

    film.setFilmstripImage (makeStrip (100, 100, 2, true), 2, true);
    film.setScaleFactor (0.5f);
    // The knob is as large as an unscaled frame, so the edge found at 50 comes from the scale
    // factor and not from the component's bounds.
    Knob square (film, 100, 100);
    const auto scaled = square.paintWith (film, 0.0);
    // 100 px at 0.5 cover the pixels 0 to 49 on both axes; 50 is the first one left clear.
    EXPECT_EQ (scaled.getPixelAt (49, 40).getAlpha(), 255);
    EXPECT_EQ (scaled.getPixelAt (50, 40).getAlpha(), 0);
    EXPECT_EQ (scaled.getPixelAt (40, 49).getAlpha(), 255);
    EXPECT_EQ (scaled.getPixelAt (40, 50).getAlpha(), 0);
}

TEST (FilmstripLook, ToggleFramesAndTheBuiltInLamp)
{
    FilmstripLookAndFeel film;
    GlobalTovelLookAndFeel global;
    juce::ToggleButton button ("Lamp");
    // The global look is attached while both looks are called by hand, so both calls meet the same
    // button in the same state.
    button.setLookAndFeel (&global);
    button.setSize (80, 28);

    film.setFilmstripImage (makeStrip (80, 28, 4, true, 40), 4, true);
    EXPECT_TRUE (samePixels (paintToggle (film, button), paintToggle (global, button))) << "4 frames: the built-in lamp";

    film.setFilmstripImage (makeStrip (80, 28, 6, true, 40), 6, true);

    struct Case
    {
        bool on, down, highlighted;
        int frame;
    };

    // On adds 1 to an even base: 0 at rest, 2 while pressed, 4 under the mouse. The fourth case is
    // pressed and highlighted at once and expects 3, so pressed wins.
    const Case cases[] = { { false, false, false, 0 }, { true, false, false, 1 }, { false, true, false, 2 }, { true, true, true, 3 }, { false, false, true, 4 }, { true, false, true, 5 } };

    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (paintToggle (film, button, c.highlighted, c.down).getPixelAt (40, 14).getRed(), c.frame * 40) << "frame " << c.frame;
    }

    button.setLookAndFeel (nullptr);
}

TEST (FilmstripLook, UnusableStripsDrawTheBuiltInKnob)
{
    GlobalTovelLookAndFeel global;
    Knob knob (global);
    const auto strip = makeStrip (4, 4, 128, true);

    struct Case
    {
        const char* what;
        juce::Image image;
        int numStrips;
    };

    // The strip is 4 x 512 pixels, so 513 frames would leave each less than one pixel high.
    const Case cases[] = {
        { "no strip", strip, 0 },
        { "null image", juce::Image(), 6 },
        { "negative count", strip, -3 },
        { "more frames than pixels", strip, 513 },
    };

    for (const auto& c : cases)
        for (const double value : { 0.0, 0.6, 1.0 })
        {
            // A new look for each combination keeps a strip from an earlier case out of the
            // result. Three values are tried because the fallback must follow the value too.
            FilmstripLookAndFeel film;
            film.setFilmstripImage (c.image, c.numStrips, true);
            EXPECT_TRUE (samePixels (knob.paintWith (film, value), knob.paintWith (global, value))) << c.what << " at " << value;
        }

    // A value that is not a number reads as the minimum, whatever draws it.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with everything, so a clamp made of comparisons may let it through, and
    // converting it to an int is undefined in C++.
    EXPECT_TRUE (samePixels (knob.paintWith (global, nan), knob.paintWith (global, 0.0)));

    FilmstripLookAndFeel film;
    film.setFilmstripImage (strip, 128, true);
    EXPECT_EQ (knob.paintWith (film, nan).getPixelAt (1, 1).getRed(), 0);

    BiPolarSliderLookAndFeel bipolar;
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setRange (-1.0, 1.0);
    bar.setValue (nan, juce::dontSendNotification);
    const auto empty = render (102, 20, [&] (juce::Graphics& g) { bipolar.drawLinearSlider (g, 0, 0, 102, 20, 0, 0, 0, juce::Slider::LinearBar, bar); });
    // Column 52 is the first one that a positive value fills in this bar, so it must look like the
    // left edge here.
    EXPECT_EQ (empty.getPixelAt (52, 10), empty.getPixelAt (0, 10));
}

TEST (GlobalLook, KnobDrawsTheEmbeddedStripsAndSetsItsTextBox)
{
    GlobalTovelLookAndFeel global;
    Knob knob (global);
    const auto body = juce::ImageCache::getFromMemory (lookandfeeldata::knobBody, (int) lookandfeeldata::knobBodySize);
    const auto ring = juce::ImageCache::getFromMemory (lookandfeeldata::knobRing, (int) lookandfeeldata::knobRingSize);

    // At twice the scale (a zoomed editor) the frames come from the full-size strips.
    for (const float scale : { 1.0f, 2.0f })
        for (const double p : { 0.3, 1.0 })
        {
            // 0.3 * 127 = 38.1 gives frame 38, read from y 3648. Frame 127 starts at 12192 and
            // ends exactly at the strip's height of 12288.
            const int frame = (int) (p * 127);
            const auto scaled = [scale] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (scale)); };
            // The image grows with the scale, 256 x 96 at 2.0, while the drawing keeps its logical
            // coordinates. At that scale the 48 px knob covers 96 device pixels, the size of a
            // stored frame.
            const auto expected = render (juce::roundToInt (128 * scale), juce::roundToInt (48 * scale), [&] (juce::Graphics& g) {
                scaled (g);
                PopupLookAndFeel::drawWidgetBackground (g, 12, 10, 116, 30, &knob.slider, false);
                // drawImage takes its opacity from the current colour, so an opaque one has to be
                // set after the background drawing. The ring comes last, on top of the body.
                g.setColour (juce::Colours::black);
                g.drawImage (body, 0, 3, 48, 48, 0, frame * 96, 96, 96);
                g.drawImage (ring, 0, 3, 48, 48, 0, frame * 96, 96, 96);
            });

            knob.slider.setValue (p, juce::dontSendNotification);

            // Painting twice shows that anything the look keeps from the first pass leads to the
            // same picture.
            for (const char* when : { "first paint", "painted again" })
            {
                const auto painted = render (expected.getWidth(), expected.getHeight(), [&] (juce::Graphics& g) {
                    scaled (g);
                    global.drawRotarySlider (g, 0, 0, 128, 48, (float) p, 0.0f, 1.0f, knob.slider);
                });

                EXPECT_TRUE (samePixels (painted, expected)) << "p " << p << " at scale " << scale << ", " << when;
            }
        }

    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 80);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 28);
    EXPECT_TRUE (knob.slider.isTextBoxEditable());
}

TEST (GlobalLook, TwoValueTextAndNarrowToggleText)
{
    juce::Slider range (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    range.setRange (0.0, 1.0, 0.01);
    range.setMinAndMaxValues (0.25, 0.75, juce::dontSendNotification);
    EXPECT_EQ (GlobalTovelLookAndFeel::getTwoValueText (range), "0.25 - 0.75");

    // The range is changed before the values, as 2 and 7 would be limited by the old maximum of 1.
    // The interval of 1 also removes the decimals that 0.01 gave.
    range.setRange (0.0, 10.0, 1.0);
    range.setMinAndMaxValues (2.0, 7.0, juce::dontSendNotification);
    EXPECT_EQ (GlobalTovelLookAndFeel::getTwoValueText (range), "2 - 7");

    GlobalTovelLookAndFeel global;
    juce::ToggleButton button;
    button.setLookAndFeel (&global);

    // Paints the same button with and without its label. True means that the label made no
    // difference, so no text was drawn.
    const auto withAndWithoutText = [&] (int width) {
        button.setSize (width, 28);
        button.setButtonText ("Legato");
        const auto withText = paintToggle (global, button);
        button.setButtonText ({});
        return samePixels (withText, paintToggle (global, button));
    };

    EXPECT_TRUE (withAndWithoutText (36)) << "36 px leave no room for text";
    EXPECT_FALSE (withAndWithoutText (90));
    button.setLookAndFeel (nullptr);
}

TEST (NumberTag, BadgeAreaAndNothingForZero)
{
    NumberTag tag;
    tag.setSize (100, 30);
    const auto paint = [&tag] { return render (100, 30, [&tag] (juce::Graphics& g) { tag.paint (g); }); };

    // setNumber has not been called yet, and a new tag must paint nothing, not even its shadow.
    EXPECT_TRUE (isBlank (paint()));

    tag.setNumber (4);
    const auto badge = paint();
    // Becomes the bounding box of the bright pixels: the first one is taken as it is and each
    // later one joined to it.
    juce::Rectangle<int> white;

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
        {
            const auto c = badge.getPixelAt (x, y);

            // The shadow is green and faint; the outline and the number are white.
            if (c.getAlpha() >= 0x40 && c.getRed() >= 0xc0)
                white = white.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : white.getUnion ({ x, y, 1, 1 });

            // The tag is 100 px wide, but everything from x 24 on must stay clear, the shadow
            // included.
            if (x >= 24)
            {
                ASSERT_EQ (c.getAlpha(), 0) << x << ", " << y;
            }
        }

    // The outline must lie within the pixels 3 to 16 on both axes. That alone would accept a tiny
    // mark, so the next two checks demand at least 12 pixels each way.
    EXPECT_TRUE (juce::Rectangle<int> (3, 3, 14, 14).contains (white)) << white.toString();
    EXPECT_GE (white.getWidth(), 12);
    EXPECT_GE (white.getHeight(), 12);
}

TEST (BiPolarSliderLook, BarsFromTheCentreAndFromTheBottom)
{
    BiPolarSliderLookAndFeel laf;
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setRange (-1.0, 1.0);

    // The three slider positions are passed as 0, so the length of the bar can only come from the
    // slider's own value.
    const auto paintBar = [&] (double value) {
        bar.setValue (value, juce::dontSendNotification);
        return render (102, 20, [&] (juce::Graphics& g) { laf.drawLinearSlider (g, 0, 0, 102, 20, 0, 0, 0, juce::Slider::LinearBar, bar); });
    };

    const auto atZero = paintBar (0.0);
    const auto background = atZero.getPixelAt (0, 10);

    for (int x = 0; x < 102; ++x)
        ASSERT_EQ (atZero.getPixelAt (x, 10), background) << "an empty bar at 0, x " << x;

    const auto atOne = paintBar (1.0);
    // Half of 102 is 51: at the maximum the fill runs from column 52 to 101 and leaves the centre
    // column free.
    EXPECT_EQ (atOne.getPixelAt (51, 10), background);
    EXPECT_NE (atOne.getPixelAt (52, 10), background);
    EXPECT_NE (atOne.getPixelAt (101, 10), background);

    juce::Slider column (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);
    column.setRange (0.0, 1.0);
    column.setValue (0.25, juce::dontSendNotification);
    column.setColour (juce::Slider::backgroundColourId, juce::Colours::black);
    column.setColour (juce::Slider::thumbColourId, juce::Colours::red);
    const auto vertical = render (20, 100, [&] (juce::Graphics& g) {
        laf.drawLinearSlider (g, 0, 0, 20, 100, 0, 0, 0, juce::Slider::LinearBarVertical, column);
    });

    // A value of 0.25 fills the lowest 25 of 100 rows, 75 to 99, so row 74 is the last one in the
    // background colour.
    EXPECT_EQ (vertical.getPixelAt (10, 74), juce::Colours::black);
    EXPECT_NE (vertical.getPixelAt (10, 75), juce::Colours::black);
    EXPECT_GT (vertical.getPixelAt (10, 90).getRed(), 0xc0);
    EXPECT_NE (vertical.getPixelAt (10, 99), juce::Colours::black);
}

#if defined(VELMORA_ARTWORK_TOOL) && JUCE_LINUX
// The generator's files are committed: on a full disk it must fail and keep what was there.
TEST (LookArtwork, GeneratorFailsOnAFullDiskAndKeepsTheOldFiles)
{
    const velmora::test::ScopedTemporaryFolder folder ("velmora-artwork");
    const auto body = folder.getChildFile ("KnobBody.png");
    ASSERT_TRUE (body.create().wasOk());
    // The known content stands for an earlier result; reading it back at the end shows whether the
    // failed run touched the file.
    ASSERT_TRUE (body.replaceWithText ("previous"));

    juce::ChildProcess tool;
    bool started = false;
    {
        // The tool inherits the limit.
        const velmora::test::ScopedFileSizeLimit limit (64 * 1024);
        // Only the start lies within the limit's scope, which ends before the test goes on. The
        // child is asked for its error stream alone, so the message checked below has to arrive
        // there.
        started = tool.start (juce::StringArray { VELMORA_ARTWORK_TOOL, folder.getFolder().getFullPathName() }, juce::ChildProcess::wantStdErr);
    }
    ASSERT_TRUE (started);

    // The output is read before waiting for the end: a child that fills the pipe would otherwise
    // block while the test waits for it.
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (20000));
    EXPECT_NE (tool.getExitCode(), 0u) << "a truncated strip reported as written";
    EXPECT_TRUE (output.contains ("Cannot write")) << output;
    EXPECT_EQ (body.loadFileAsString(), "previous");
}
#endif
