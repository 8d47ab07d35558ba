// The animation classes over the fake animation library (frame N drawn in a colour made from N),
// the text decoding with its capped expansion, the developer panel, and one animation through
// the system's rlottie library when it is installed.

#include "resources/DictionaryProviders.h"
#include "support/ComponentImages.h"
#include "support/DesktopWindows.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "ui/InterfaceSetup.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/RLottieDevPanel.h"
#include "ui/widgets/RLottieDevComponent.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velmora::test;
using namespace tovel;

namespace
{
using velmora::test::paintOf;

// The tests read three numbers out of this text: 10 frames (ip 0 to op 10), 25 frames per second,
// and from that a frame timer of 1000 / 25 = 40 ms. The layer list can stay empty because the fake
// library draws plain colours.
const juce::String tenFrames = R"({"v":"5.5.2","fr":25,"ip":0,"op":10,"w":64,"h":64,"layers":[]})";

// The frame the fake library drew at a pixel (its red channel), -1 for no drawing of it.
int frameAt (const juce::Image& image, int x, int y)
{
    // Green 0x40 and blue 0x80 mark a pixel as drawn by the fake library. Frame 0 has red 0, so
    // red alone could not tell it from a black background; black gives -1 here. Red holds 0 to
    // 255, which limits the frame numbers a test can tell apart.
    const auto c = image.getPixelAt (x, y);
    return c.getGreen() == 0x40 && c.getBlue() == 0x80 ? (int) c.getRed() : -1;
}

// Makes the packed form that decodeLottieText is expected to undo: compress the bytes, then write
// the frame as Base64. The check is an EXPECT because GoogleTest's fatal ASSERT macros return
// without a value and so cannot be used in a function that returns one.
juce::String compressToBase64 (const juce::MemoryBlock& bytes)
{
    PlainCompressor compressor;
    juce::MemoryBlock frame;
    EXPECT_TRUE (compressor.compress (bytes, frame).wasOk());
    return juce::Base64::toBase64 (frame.getData(), frame.getSize());
}

// Gives its tests a manager that has already tried to load the fake library. The manager takes the
// address of mc, so mc is declared first and destroyed after it. The folder has to be set before
// init(), which does the loading; whether that worked can be asked through getInitResult().
struct FakeLibrary : public ::testing::Test
{
    FakeLibrary()
    {
        manager.setLibraryFolder (juce::File (VELMORA_FAKE_RLOTTIE_DIR));
        manager.init();
    }

    // Calls the fake library's own count of the animation handles that exist, or gives -1 if the
    // function is not found. It goes through a second handle on the library file; the dynamic
    // loader hands out one loaded copy per file, so the count includes what the manager's
    // animations create.
    int liveAnimations() { return fakeLibrary.getFunction ("fake_rlottie_live_animations") != nullptr ? reinterpret_cast<int (*)()> (fakeLibrary.getFunction ("fake_rlottie_live_animations"))() : -1; }

    TestMainController mc;
    TovelRLottieManager manager { &mc };
    juce::DynamicLibrary fakeLibrary { juce::File (VELMORA_FAKE_RLOTTIE_DIR).getChildFile ("librlottie.so.0").getFullPathName() };
};
} // namespace

TEST_F (FakeLibrary, TheComponentShowsTheFrameItIsAtAndTheTimerWraps)
{
    ASSERT_EQ (manager.getInitResult(), "");
    const int before = liveAnimations();

    {
        RLottieComponent c (&manager);
        c.setBounds (0, 0, 20, 10);
        c.loadAnimation (tenFrames);
        ASSERT_NE (c.getAnimation(), nullptr);
        ASSERT_TRUE (c.getAnimation()->isValid());
        EXPECT_EQ (c.getNumFrames(), 10);
        EXPECT_DOUBLE_EQ (c.getFrameRate(), 25.0);
        EXPECT_EQ (liveAnimations(), before + 1);

        EXPECT_EQ (frameAt (paintOf (c), 19, 9), 0);

        c.setFrame (3);
        EXPECT_EQ (frameAt (paintOf (c), 5, 5), 3);

        c.setFrame (10); // a timeline at 1.0: the frame count itself is still drawn
        EXPECT_EQ (frameAt (paintOf (c), 5, 5), 10);

        c.setFrame (99); // clamped
        EXPECT_EQ (frameAt (paintOf (c), 5, 5), 10);

        c.setFrame (8);
        // The timer step is called by hand, so nothing depends on time. From 8 it goes to 9, then
        // 10 wraps to 0 with a count of 10: stepping skips the end position 10 that setFrame
        // accepts above.
        c.timerCallback();
        EXPECT_EQ (c.getCurrentFrame(), 9);
        c.timerCallback();
        EXPECT_EQ (c.getCurrentFrame(), 0) << "wraps at the frame count";

        // Built at twice the size, drawn scaled back.
        RLottieAnimation::Ptr a = new RLottieAnimation (&manager, tenFrames);
        a->setScaleFactor (2.0f);
        a->setSize (20, 10);
        EXPECT_EQ (a->getFrameImage().getBounds(), juce::Rectangle<int> (0, 0, 40, 20));
        c.setAnimation (a);
        c.setFrame (4);
        const auto image = paintOf (c);
        EXPECT_EQ (frameAt (image, 10, 5), 4);
        EXPECT_EQ (frameAt (image, 17, 7), 4) << "scaled down over the whole component";
    }

    EXPECT_EQ (liveAnimations(), before) << "every handle destroyed";

    // A frame count past the int range: the step from the last frame wraps to 0.
    {
        RLottieComponent c (&manager);
        c.loadAnimation (R"({"fr":25,"op":3e9})");
        // op 3e9 is more than an int holds, so the count stops at 2147483647. The step from there
        // must not add 1 in plain int, which would overflow; the expected 1 is (count + 1) modulo
        // count, and one frame earlier the same sum gives 0.
        ASSERT_EQ (c.getNumFrames(), std::numeric_limits<int>::max());
        c.setFrame (c.getNumFrames());
        c.timerCallback();
        EXPECT_EQ (c.getCurrentFrame(), 1);
        c.setFrame (c.getNumFrames() - 1);
        c.timerCallback();
        EXPECT_EQ (c.getCurrentFrame(), 0);
    }

    RLottieComponent empty (&manager);
    empty.setBounds (0, 0, 4, 4);
    empty.timerCallback(); // nothing to step
    EXPECT_EQ (empty.getCurrentFrame(), 0);
    EXPECT_EQ (paintOf (empty).getPixelAt (1, 1), juce::Colours::black);
}

TEST_F (FakeLibrary, TextIsDecodedOnlyWhenItIsBase64OfACompressedFrame)
{
    const auto packed = compressToBase64 (juce::MemoryBlock (tenFrames.toRawUTF8(), tenFrames.getNumBytesAsUTF8()));

    // A text that cannot be unpacked comes back as it is, so a caller can pass plain JSON, packed
    // text or nonsense and gets a string to parse, with no error to handle.
    EXPECT_EQ (RLottieAnimation::decodeLottieText (tenFrames), tenFrames);
    EXPECT_EQ (RLottieAnimation::decodeLottieText (packed), tenFrames);
    EXPECT_EQ (RLottieAnimation::decodeLottieText ("not Base64 at all!"), "not Base64 at all!");
    EXPECT_EQ (RLottieAnimation::decodeLottieText (""), "");

    RLottieAnimation fromPacked (&manager, packed);
    EXPECT_TRUE (fromPacked.isValid());
    EXPECT_EQ (fromPacked.getNumFrames(), 10);

    // Bad input: Base64 of bytes that are no frame, and of a frame header declaring a terabyte
    // of content (magic, single segment with an 8-byte size, then a raw block of 3 bytes).
    const juce::uint8 garbage[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    const juce::uint8 huge[] = { 0x28, 0xb5, 0x2f, 0xfd, 0xe0, 0, 0, 0, 0, 0, 1, 0, 0, 0x19, 0, 0, 'a', 'b', 'c' };

    {
        PlainCompressor plain;
        juce::String ignored;
        // Asks the compressor for its reason first. decodeLottieText below only hands the text
        // back, which would look the same if the frame were refused for some other damage.
        EXPECT_EQ (plain.expand (juce::MemoryBlock (huge, sizeof (huge)), ignored).getErrorMessage(), "Declared content size exceeds the maximum") << "the frame is refused by its declared size";
    }

    for (const auto& bad : { juce::Base64::toBase64 (garbage, sizeof (garbage)), juce::Base64::toBase64 (huge, sizeof (huge)) })
    {
        EXPECT_EQ (RLottieAnimation::decodeLottieText (bad), bad) << "passed on unchanged";

        // Unusable text still makes an object, with no valid animation and 0 frames. The image
        // starts cleared, so a transparent pixel after render() shows that nothing was drawn
        // there.
        RLottieAnimation a (&manager, bad);
        EXPECT_FALSE (a.isValid()) << "no animation";
        EXPECT_EQ (a.getNumFrames(), 0);

        a.setSize (4, 4);
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (image);
        a.render (g);
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::transparentBlack);
    }
}

TEST_F (FakeLibrary, TheDeveloperPanelsLayoutPlayingAndTimeline)
{
    RLottieDevComponent dev (&manager);
    // The expected rectangles add up: the editor takes the top 200 pixels and the button row the
    // next 28, so the preview starts at 228 and is 600 - 228 = 372 high. The timeline fills the
    // gap between the buttons at 200 and 640 with 5 pixels free on either side: 205 + 430 = 635.
    dev.resized();

    EXPECT_EQ (dev.getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    EXPECT_EQ (dev.editor.getBounds(), juce::Rectangle<int> (0, 0, 800, 200));
    EXPECT_EQ (dev.loadButton.getBounds(), juce::Rectangle<int> (0, 200, 100, 28));
    EXPECT_EQ (dev.applyButton.getBounds(), juce::Rectangle<int> (100, 200, 100, 28));
    EXPECT_EQ (dev.compressButton.getBounds(), juce::Rectangle<int> (720, 200, 80, 28));
    EXPECT_EQ (dev.playButton.getBounds(), juce::Rectangle<int> (640, 200, 80, 28));
    EXPECT_EQ (dev.timeline.getBounds(), juce::Rectangle<int> (205, 202, 430, 24));
    EXPECT_EQ (dev.preview.getBounds(), juce::Rectangle<int> (5, 228, 795, 372));
    EXPECT_TRUE (dev.preview.isVisible() && dev.editor.isVisible() && dev.timeline.isVisible());

    dev.loadText (tenFrames);
    ASSERT_NE (dev.preview.getAnimation(), nullptr);
    EXPECT_EQ (dev.preview.getAnimation()->getFrameImage().getWidth(), 2 * 795) << "twice the size";
    EXPECT_TRUE (dev.document.getAllContent().contains ("\n")) << "pretty-printed";
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (dev.document.getAllContent()), true), juce::JSON::toString (juce::JSON::parse (tenFrames), true));

    // Play and stop.
    dev.playButton.setToggleState (true, juce::dontSendNotification);
    // The toggle state was set without a notification, so this runs the handler exactly once and
    // with the button already on, as it is after a real click.
    dev.playButton.onClick();
    EXPECT_EQ (dev.playButton.getButtonText(), "Stop");
    EXPECT_FALSE (dev.timeline.isEnabled());
    EXPECT_TRUE (dev.isTimerRunning());
    EXPECT_EQ (dev.preview.getTimerInterval(), 40);

    // Frame 5 of 10 puts the timeline at 0.5. The panel's own timer carries the position there
    // while the preview's timer advances the frames, which is why playing needs both.
    dev.preview.setFrame (5);
    dev.timerCallback();
    EXPECT_DOUBLE_EQ (dev.timeline.getValue(), 0.5);

    // Moving the timeline stops playing and selects its frame.
    dev.timeline.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (dev.playButton.getButtonText(), "Play");
    EXPECT_FALSE (dev.playButton.getToggleState());
    EXPECT_TRUE (dev.timeline.isEnabled());
    EXPECT_FALSE (dev.isTimerRunning() || dev.preview.isTimerRunning());
    // The timeline's value is a share of the frame count: 1.0 x 10 selects frame 10. The
    // synchronous notification has run the handler by the time these lines check it.
    EXPECT_EQ (dev.preview.getCurrentFrame(), 10);
    EXPECT_EQ (frameAt (paintOf (dev.preview), 100, 100), 10);

    // Compress, then load the result: the same animation.
    dev.compress();
    const auto packed = dev.document.getAllContent();
    EXPECT_FALSE (packed.startsWithChar ('{'));
    EXPECT_EQ (juce::JSON::parse (RLottieAnimation::decodeLottieText (packed))["op"], juce::var (10));
    dev.loadText (packed);
    EXPECT_TRUE (dev.document.getAllContent().startsWithChar ('{'));
    EXPECT_EQ (dev.preview.getNumFrames(), 10);
}

TEST_F (FakeLibrary, PlayRunsTheFrameTimerOnlyWithAFrameRate)
{
    struct Case
    {
        const char* json;
        int frameInterval; // 0: the frame timer does not run
    };

    // The interval is 1000 ms divided by the frame rate, cut to a whole number. At 1e-9 frames per
    // second that is 1e12 ms, far beyond an int, so it stops at 2147483647; a rate of 0 gives no
    // frame timer at all.
    const Case cases[] = {
        { R"({"fr":25,"ip":0,"op":10,"w":64,"h":64,"layers":[]})", 40 },
        { R"({"fr":60,"ip":0,"op":10,"w":64,"h":64,"layers":[]})", 16 }, // 16.67 truncated
        { R"({"fr":0,"ip":0,"op":10,"w":64,"h":64,"layers":[]})", 0 },
        { R"({"fr":1e-9,"ip":0,"op":10,"w":64,"h":64,"layers":[]})", std::numeric_limits<int>::max() }, // no int overflow
        { nullptr, 0 },                                                                                 // no animation
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json != nullptr ? c.json : "none");
        RLottieDevComponent dev (&manager);

        if (c.json != nullptr)
            dev.loadText (c.json);

        dev.playButton.setToggleState (true, juce::dontSendNotification);
        dev.playButton.onClick();
        EXPECT_TRUE (dev.isTimerRunning()) << "the panel timer always runs";
        EXPECT_EQ (dev.preview.isTimerRunning() ? dev.preview.getTimerInterval() : 0, c.frameInterval);
        EXPECT_EQ (dev.playButton.getButtonText(), "Stop");
    }
}

TEST_F (FakeLibrary, LoadReadsTheClipboard)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();

    RLottieDevComponent dev (&manager);
    juce::SystemClipboard::copyTextToClipboard (compressToBase64 (juce::MemoryBlock (tenFrames.toRawUTF8(), tenFrames.getNumBytesAsUTF8())));
    dev.loadButton.onClick();

    EXPECT_TRUE (dev.document.getAllContent().startsWithChar ('{'));
    EXPECT_EQ (dev.preview.getNumFrames(), 10);
}

TEST_F (FakeLibrary, DeeplyNestedTextNeitherLoadsNorCompressesAndKeepsTheStack)
{
    // Pasted text is outside input: a million open brackets, as they are and packed.
    const auto deep = juce::String::repeatedString ("[", 1000000);

    // A parser that calls itself for every bracket would need a million stack frames here. Packed
    // text has to meet the same limit after unpacking, where its Base64 no longer hides the depth.
    for (const auto& text : { deep, compressToBase64 (juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8())) })
    {
        RLottieDevComponent dev (&manager);
        dev.loadText (text);
        ASSERT_NE (dev.preview.getAnimation(), nullptr);
        EXPECT_FALSE (dev.preview.getAnimation()->isValid());
    }

    RLottieDevComponent dev (&manager);
    dev.document.replaceAllContent (deep);
    dev.compress();
    EXPECT_EQ (dev.document.getAllContent(), deep) << "left as it was";
}

TEST (RLottieAnimation, AManagerThatGoesOrSetsUpAgainFirstReleasesTheHandlesOfItsLibrary)
{
    // The manager closes the library when it goes or loads it again; animations hold the manager
    // weakly and may outlive both.
    juce::DynamicLibrary fake (juce::File (VELMORA_FAKE_RLOTTIE_DIR).getChildFile ("librlottie.so.0").getFullPathName());
    // Looked up through the test's own handle, which stays open over both rounds: the pointer can
    // still be called after the manager has closed the library on its side.
    const auto liveAnimations = reinterpret_cast<int (*)()> (fake.getFunction ("fake_rlottie_live_animations"));
    ASSERT_NE (liveAnimations, nullptr);
    const int before = liveAnimations();

    for (const bool setUpAgain : { false, true })
    {
        TestMainController mc;
        auto manager = std::make_unique<TovelRLottieManager> (&mc);
        manager->setLibraryFolder (juce::File (VELMORA_FAKE_RLOTTIE_DIR));
        manager->init();
        ASSERT_EQ (manager->getInitResult(), "");

        RLottieAnimation::Ptr a = new RLottieAnimation (manager.get(), tenFrames);
        // Two animations on one manager, so releasing only one of them would leave the count at
        // before + 1.
        RLottieAnimation::Ptr other = new RLottieAnimation (manager.get(), tenFrames);
        a->setSize (4, 4);
        juce::Image image (juce::Image::ARGB, 4, 4, true);

        {
            juce::Graphics g (image);
            a->render (g);
        }

        ASSERT_EQ (frameAt (image, 1, 1), 0);
        ASSERT_EQ (liveAnimations(), before + 2);

        if (setUpAgain)
            manager->init();
        else
            manager.reset();

        EXPECT_EQ (liveAnimations(), before) << "the handles went with the library, " << setUpAgain;
        EXPECT_FALSE (a->isValid() || other->isValid());

        // Frame 3 can no longer be drawn, so render() falls back on the image it kept from frame
        // 0. The target is cleared before that: a cleared pixel would read as -1, which means the
        // 0 below comes from the second render().
        a->setFrame (3);
        image.clear (image.getBounds());

        {
            juce::Graphics g (image);
            a->render (g);
        }

        EXPECT_EQ (frameAt (image, 1, 1), 0) << "the last frame it rendered, drawn again, " << setUpAgain;
        other = nullptr; // after the manager: nothing left to release
    }
}

TEST (RLottieDevComponent, WithoutALibraryItHidesItsChildrenAndShowsTheManagersText)
{
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-no-rlottie" };
    TovelRLottieManager manager (&mc);
    // An empty folder has no library to load, so init() leaves a text in getInitResult(), the text
    // the panel is to draw.
    manager.setLibraryFolder (folder.getFolder());
    manager.init();
    ASSERT_NE (manager.getInitResult(), "");

    RLottieDevComponent dev (&manager);

    for (auto* c : dev.getChildren())
        EXPECT_FALSE (c->isVisible());

    // Looks for bright pixels on two rows near the middle of the 600 pixel height, since one row
    // alone could fall between the strokes of the letters.
    const auto image = paintOf (dev);
    int white = 0;

    for (int x = 0; x < 800; ++x)
        if (image.getPixelAt (x, 300).getBrightness() > 0.9f || image.getPixelAt (x, 297).getBrightness() > 0.9f)
            ++white;

    EXPECT_GT (white, 0) << "the text is drawn across the middle";
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff555555));

    // An animation made now has no handle.
    dev.loadText (tenFrames);
    EXPECT_FALSE (dev.preview.getAnimation()->isValid());
}

TEST (RLottieSystemLibrary, TheSonameFileIsFoundAndRendersAnAnimation)
{
    const juce::File soname ("/usr/lib/x86_64-linux-gnu/librlottie.so.0-1");

    if (! soname.existsAsFile())
        GTEST_SKIP() << "Debian's librlottie0-1 is not installed";

    TestMainController mc;
    TovelRLottieManager manager (&mc);
    // No folder is set here, so the manager uses its own search. When there is no librlottie.so.0,
    // the file with the -1 suffix is the one it has to find.
    manager.init();
    ASSERT_EQ (manager.getInitResult(), "");

    if (! juce::File ("/usr/lib/x86_64-linux-gnu/librlottie.so.0").existsAsFile())
    {
        EXPECT_EQ (manager.getLibraryFile(), soname);
    }

    // A red 40 x 40 square in the middle of a 64 x 64 canvas, 30 frames at 30 per second.
    const juce::String square = R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":64,"h":64,"layers":[{"ty":4,"ind":1,"ip":0,"op":30,"st":0,)"
                                R"("ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[32,32,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},)"
                                R"("shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[40,40]},"r":{"a":0,"k":0}},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}}]}]})";

    RLottieComponent c (&manager);
    c.setBounds (0, 0, 64, 64);
    c.loadAnimation (square);
    ASSERT_TRUE (c.getAnimation()->isValid());
    EXPECT_EQ (c.getNumFrames(), 30);
    EXPECT_DOUBLE_EQ (c.getFrameRate(), 30.0);

    // The square is centred on 32, 32 and 40 wide, so it covers 12 to 52 and about 1600 pixels.
    // The limits of 1000 pixels and red 200 leave room for soft edges and rounding.
    const auto image = paintOf (c);
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::black) << "the background outside the square";

    int drawn = 0;

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (image.getPixelAt (x, y) != juce::Colours::black)
                ++drawn;

    EXPECT_GT (drawn, 1000);
    EXPECT_GT (image.getPixelAt (32, 32).getRed(), 200);
}

TEST_F (FakeLibrary, CompressWritesBase64OfAZstdFrameThatTheCommandLineToolsRead)
{
    if (! juce::File ("/usr/bin/zstd").existsAsFile() || ! juce::File ("/usr/bin/base64").existsAsFile())
        GTEST_SKIP() << "needs the zstd and base64 tools";

    RLottieDevComponent dev (&manager);
    dev.document.replaceAllContent (tenFrames);
    dev.compress();

    ScopedTemporaryFolder folder { "velmora-lottie-compress" };
    const auto file = folder.getChildFile ("packed.txt");
    ASSERT_TRUE (file.replaceWithText (dev.document.getAllContent()));

    juce::ChildProcess p;
    // Decodes with outside tools instead of the program's own expander, so an error made alike in
    // packing and unpacking would show.
    ASSERT_TRUE (p.start (juce::StringArray { "/bin/sh", "-c", "base64 -d '" + file.getFullPathName() + "' | zstd -dcq" }));
    const auto unpacked = p.readAllProcessOutput();
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (unpacked), true), juce::JSON::toString (juce::JSON::parse (tenFrames), true));
    EXPECT_FALSE (unpacked.containsChar ('\n')) << "written on one line";
}

TEST (RLottieDevPanel, TheFloatingTilePanelShowsTheDeveloperPanelForTheControllersManager)
{
    TestMainController mc;
    FloatingTile tile (&mc, nullptr, juce::JSON::parse (R"({"Type": "RLottieDevPanel"})"));

    auto* panel = dynamic_cast<RLottieDevPanel*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);

    auto* services = InterfaceServices::findFor (&mc);
    ASSERT_NE (services, nullptr);
    // The panel must use the manager of the services that belong to the tile's controller.
    // Services are found per controller: another controller does not get these, and no controller
    // gives none.
    EXPECT_EQ (panel->getDevComponent().preview.getManager(), services->getRLottieManager().get());
    EXPECT_EQ (panel->getDevComponent().getParentComponent(), panel);

    TestMainController other;
    EXPECT_NE (InterfaceServices::findFor (&other), services);
    EXPECT_EQ (InterfaceServices::findFor (nullptr), nullptr);
}
