/*
 * Drives the piano keyboard and the MPE keyboard directly, mostly without a window, and checks the
 * notes they send, the notes they show and the pixels they paint. Screen clicks are made-up mouse
 * events passed to the mouse handlers; notes travel through the shared CustomKeyboardState, where
 * a recorder listens. Incoming MIDI reaches the MPE keyboard through a queue, so its tests call
 * handleAsyncUpdate() before they look for such notes. The last two tests run the engine's MIDI on
 * a second thread while keyboards are painted, created and destroyed.
 */
#include "core/events/CustomKeyboardState.h"
#include "resources/DictionaryProviders.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "resources/PoolDataProvider.h"
#include "resources/ResourcesSetup.h"
#include "support/AllocationGuard.h"
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "ui/widgets/CustomKeyboard.h"
#include "ui/widgets/MPEKeyboard.h"
#include "ui/widgets/SharedFontSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <vector>

using namespace velmora::test;
using namespace tovel;

namespace
{
const juce::ModifierKeys pressedButton (juce::ModifierKeys::leftButtonModifier);

// A pressure of 0 counts as unknown in JUCE, which takes only values between 0 and 1 as valid.
// With a separate down position the event reads as part of a drag from there.
juce::MouseEvent touchAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition, float pressure = 0.0f)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, pressedButton, pressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, 1, false };
}

juce::MouseEvent touchAt (juce::Component& c, juce::Point<float> position)
{
    return touchAt (c, position, position);
}

// The image starts out fully transparent, so a pixel nobody paints keeps alpha 0 and can be found.
// The software image type keeps the result independent of the platform's own renderer, and no
// window is needed.
juce::Image keyboardImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** The note-ons and -offs the keyboard state passes to its listeners, as (channel, note, velocity);
    a note-off has velocity -1. */
struct NoteRecorder : public juce::MidiKeyboardState::Listener
{
    struct Event
    {
        int channel, note;
        float velocity;
    };

    // Listens for as long as it lives, so it must be declared after the fixture whose state it
    // watches. The list has no lock: use it only where the notes come from the test's own thread.
    explicit NoteRecorder (juce::MidiKeyboardState& s) : state (s) { state.addListener (this); }
    ~NoteRecorder() override { state.removeListener (this); }

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override { events.push_back ({ channel, note, velocity }); }
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float) override { events.push_back ({ channel, note, -1.0f }); }

    juce::MidiKeyboardState& state;
    std::vector<Event> events;
};

/** The messages waiting for the engine's next block (what the keyboards injected). */
std::vector<juce::MidiMessage> takeInjected (CustomKeyboardState& state)
{
    juce::MidiBuffer buffer;
    // An empty engine block collects the waiting messages, which also takes them out of the queue,
    // so a second call returns only what came after.
    state.processEngineMidi (buffer, 512);
    std::vector<juce::MidiMessage> messages;

    for (const auto m : buffer)
        messages.push_back (m.getMessage());

    return messages;
}

// The temporary home comes before the controller, so the controller is built inside it and
// destroyed before it. Keyboards in derived fixtures are destroyed before this destructor runs,
// and only then are the held keys released.
struct KeyboardFixture
{
    // The image pool the key images come from.
    KeyboardFixture() { ResourcesSetup::installServices (mc); }
    ~KeyboardFixture() { mc.getKeyboardState().releaseAllKeys(); }

    ScopedTemporaryHome home;
    TestMainController mc;
    CustomKeyboardState& state = mc.getKeyboardState();
};

// A keyboard showing two octaves from C3 (48) at the default key width.
struct PianoFixture : public KeyboardFixture
{
    PianoFixture()
    {
        keyboard.setKeyRange (48, 71);
        keyboard.setSize (14 * 14, 80);
    }

    // The toolkit finds the key under the mouse only on a keyboard in a window.
    void showInWindow()
    {
        keyboard.setVisible (true);
        keyboard.addToDesktop (0);
    }

    juce::Rectangle<int> keyArea (int note) const { return keyboard.getRectangleForKey (note).toNearestInt(); }

    CustomKeyboard keyboard { &mc };
};
} // namespace

TEST (CustomKeyboard, ConstructionAndTheRangeKeptInsideTheKeys)
{
    KeyboardFixture f;
    CustomKeyboard keyboard (&f.mc);

    EXPECT_FALSE (keyboard.isMpeStyle());
    EXPECT_EQ (keyboard.getKeyWidthPixels(), 14.0f);
    EXPECT_EQ (keyboard.getRangeStart(), 9);
    EXPECT_EQ (keyboard.getRangeEnd(), 127);
    EXPECT_EQ (keyboard.getChannel(), 1);
    EXPECT_EQ (keyboard.findColour (juce::MidiKeyboardComponent::whiteNoteColourId), juce::Colour (0xff000000));
    EXPECT_TRUE (keyboard.isOpaque());
    EXPECT_EQ (&keyboard.getLookAndFeel(), &keyboard.getKeyboardLookAndFeel());

    // The getter keeps the high key as 128, one past the last MIDI note, while the range given to
    // JUCE stops at 127.
    keyboard.setKeyRange (-5, 200);
    EXPECT_EQ (keyboard.getLowKey(), 0);
    EXPECT_EQ (keyboard.getHighKey(), 128);
    EXPECT_EQ (keyboard.getRangeStart(), 0);
    EXPECT_EQ (keyboard.getRangeEnd(), 127);

    keyboard.setKeyRange (12, 60);
    juce::TextButton up ("OctaveUp"), down ("OctaveDown");
    // One octave up moves the start from 12 to 24, but the end goes from 60 to 43 and not to 72,
    // so the button does not keep the range's length.
    keyboard.buttonClicked (&up);
    EXPECT_EQ (keyboard.getRangeStart(), 24);
    EXPECT_EQ (keyboard.getRangeEnd(), 43);

    // Whatever comes in, the toolkit gets a range inside 0..127 that does not run backwards,
    // and a key it can divide by.
    const auto expectSaneRange = [&] (const char* what) {
        EXPECT_TRUE (keyboard.getRangeStart() >= 0 && keyboard.getRangeEnd() <= 127) << what;
        EXPECT_LE (keyboard.getRangeStart(), keyboard.getRangeEnd()) << what;
    };

    keyboard.setKeyRange (100, 10);
    expectSaneRange ("low above high");

    for (int i = 0; i < 20; ++i)
        keyboard.buttonClicked (&up);

    expectSaneRange ("twenty octaves up");

    for (int i = 0; i < 20; ++i)
        keyboard.buttonClicked (&down);

    expectSaneRange ("twenty octaves down");

    keyboard.setKeyWidthPixels (0.0f);
    EXPECT_GT (keyboard.getKeyWidthPixels(), 0.0f);
    keyboard.setSize (300, 60);
    expectSaneRange ("zero key width");
    EXPECT_TRUE (keyboardImage (keyboard).isValid());
}

// setChannel() limits the channel first and derives the display mask from the result: 17 becomes
// 16 and gives 1 << 15. The pixel checks then show that a key lights only for a note on that
// channel.
TEST (CustomKeyboard, TheChannelShownIsTheChannelPlayed)
{
    PianoFixture f;
    f.keyboard.setDrawingStyle (true, false);

    struct Case
    {
        int asked, played;
    };

    for (const auto c : { Case { 17, 16 }, Case { 0, 1 }, Case { 33, 16 }, Case { 5, 5 } })
    {
        f.keyboard.setChannel (c.asked);
        EXPECT_EQ (f.keyboard.getChannel(), c.played) << c.asked;
        EXPECT_EQ (f.keyboard.getMidiChannelsToDisplay(), 1 << (c.played - 1)) << c.asked;
    }

    f.keyboard.setChannel (17);
    const auto key = f.keyArea (60);
    const auto upPixel = keyboardImage (f.keyboard).getPixelAt (key.getCentreX(), key.getBottom() - 2);

    f.state.noteOn (16, 60, 1.0f);
    const auto downPixel = keyboardImage (f.keyboard).getPixelAt (key.getCentreX(), key.getBottom() - 2);
    EXPECT_NE (upPixel, downPixel) << "a note on the channel played lights its key";

    f.state.noteOff (16, 60, 0.0f);
    f.state.noteOn (15, 60, 1.0f);
    EXPECT_EQ (keyboardImage (f.keyboard).getPixelAt (key.getCentreX(), key.getBottom() - 2), upPixel) << "another channel's note does not";
}

// Here the asked channel is limited for playing but not for display. 20 plays on 16 yet sets bit
// 19, which stands for no MIDI channel; outside 1..32 the mask is 0.
TEST (CustomKeyboard, KeyboardChannelShowsExactlyTheChannelAsked)
{
    PianoFixture f;

    struct Case
    {
        int asked, played, mask;
    };

    // Channel 32 needs bit 31, the sign bit of an int, so the mask is built from an unsigned 1.
    // The two limits of int catch a shift or a subtraction done before the range check.
    for (const auto c : { Case { 5, 5, 1 << 4 }, Case { 20, 16, 1 << 19 }, Case { 0, 1, 0 }, Case { -3, 1, 0 }, Case { 32, 16, (int) (1u << 31) }, Case { 33, 16, 0 },
                          Case { std::numeric_limits<int>::min(), 1, 0 }, Case { std::numeric_limits<int>::max(), 16, 0 } })
    {
        f.keyboard.setKeyboardChannel (c.asked);
        EXPECT_EQ (f.keyboard.getChannel(), c.played) << c.asked;
        EXPECT_EQ (f.keyboard.getMidiChannelsToDisplay(), c.mask) << c.asked;
    }
}

// A click in toggle mode flips the key's state, so it also ends a note that did not come from the
// mouse.
TEST (CustomKeyboard, ToggleModeClicksSwitchKeysAndDragsDoNothing)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    PianoFixture f;
    f.showInWindow();
    f.keyboard.setToggleMode (true);
    NoteRecorder recorder (f.state);

    // Keys are 80 pixels high here; without the top 60 the centre lies at y = 70, below the black
    // keys.
    const auto centreOf = [&] (int note) { return f.keyArea (note).toFloat().withTrimmedTop (60.0f).getCentre(); };

    f.state.noteOn (1, 60, 0.5f);
    recorder.events.clear();

    f.keyboard.mouseDown (touchAt (f.keyboard, centreOf (60)));
    f.keyboard.mouseUp (touchAt (f.keyboard, centreOf (60)));
    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_EQ (recorder.events[0].note, 60);
    EXPECT_EQ (recorder.events[0].velocity, -1.0f) << "a click on a held key releases it";

    f.keyboard.mouseDown (touchAt (f.keyboard, centreOf (60)));
    f.keyboard.mouseUp (touchAt (f.keyboard, centreOf (60)));
    ASSERT_EQ (recorder.events.size(), 2u);
    EXPECT_EQ (recorder.events[1].channel, 1);
    EXPECT_EQ (recorder.events[1].velocity, 1.0f);
    EXPECT_TRUE (f.state.isNoteOn (1, 60)) << "the key stays on after the mouse-up";

    recorder.events.clear();
    const auto start = centreOf (48);

    // The events carry the down position on key 48 while the pointer crosses five other keys, so
    // code that plays the key under the pointer or the one first touched would be caught.
    for (int note : { 50, 52, 53, 55, 57 })
        f.keyboard.mouseDrag (touchAt (f.keyboard, centreOf (note), start));

    f.keyboard.mouseUp (touchAt (f.keyboard, centreOf (57), start));
    EXPECT_TRUE (recorder.events.empty()) << "dragging across keys and letting go send nothing";

    int seen = 0;
    // Returning true tells the keyboard that the event is used up. The callback runs for the press
    // and for the release, hence 2.
    f.keyboard.mouseCallback = [&] (const juce::MouseEvent&, bool) {
        ++seen;
        return true;
    };
    f.keyboard.mouseDown (touchAt (f.keyboard, centreOf (62)));
    f.keyboard.mouseUp (touchAt (f.keyboard, centreOf (62)));
    EXPECT_EQ (seen, 2);
    EXPECT_TRUE (recorder.events.empty()) << "a consumed click plays nothing";
}

// A script's mouse callback may remove the panel, and the keyboard with it, in the click.
TEST (CustomKeyboard, AMouseCallbackMayDeleteTheKeyboard)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    KeyboardFixture f;
    NoteRecorder recorder (f.state);

    // The keyboard's memory is taken by a new keyboard at once, so a click that goes on with the
    // deleted one plays on the new one.
    alignas (CustomKeyboard) unsigned char storage[sizeof (CustomKeyboard)];
    // Builds into the same storage each time, so kb keeps its address while the object behind it
    // changes. Objects made this way need their destructor called by hand.
    const auto build = [&] {
        auto* kb = new (storage) CustomKeyboard (&f.mc);
        kb->setKeyRange (48, 71);
        kb->setSize (14 * 14, 80);
        kb->setVisible (true);
        kb->addToDesktop (0);
        return kb;
    };

    auto* kb = build();
    int calls = 0;
    // It returns false, which lets the click play as usual, so a note would sound if the keyboard
    // did not notice its own deletion. The new keyboard has no callback, so calls stays at 1.
    kb->mouseCallback = [&] (const juce::MouseEvent&, bool) {
        ++calls;
        kb->~CustomKeyboard();
        kb = build();
        return false;
    };

    kb->mouseDown (touchAt (*kb, kb->getRectangleForKey (60).withTrimmedTop (60.0f).getCentre()));
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (recorder.events.empty()) << "the click ended with the keyboard it was on";
    kb->~CustomKeyboard();
}

TEST (CustomKeyboard, WithoutToggleModeAClickPlaysWhileHeld)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    PianoFixture f;
    f.showInWindow();
    NoteRecorder recorder (f.state);
    const auto at = f.keyArea (64).toFloat().withTrimmedTop (60.0f).getCentre();

    f.keyboard.mouseDown (touchAt (f.keyboard, at));
    EXPECT_TRUE (f.state.isNoteOn (1, 64));
    f.keyboard.mouseUp (touchAt (f.keyboard, at));
    EXPECT_FALSE (f.state.isNoteOn (1, 64));
    EXPECT_EQ (recorder.events.size(), 2u);
}

namespace
{
/** The image pool's embedded data holding the PNG files below a folder, each named
    "{PROJECT_FOLDER}" + its path relative to the folder (as an exported project names them). */
void restoreImagePool (MainController& mc, const juce::File& projectFolder)
{
    // Each item records where its file's bytes lie in the data block, counted from the block's
    // start, with the end exclusive. Two files of 100 and 50 bytes get 0 to 100 and 100 to 150.
    juce::ValueTree header ("PoolData");
    juce::MemoryOutputStream data;

    for (const auto& file : projectFolder.findChildFiles (juce::File::findFiles, true, "*.png"))
    {
        const auto id = "{PROJECT_FOLDER}" + file.getRelativePathFrom (projectFolder).replaceCharacter ('\\', '/');
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);

        juce::ValueTree item ("Item");
        item.setProperty ("ID", id, nullptr);
        item.setProperty ("HashCode", id.hashCode64(), nullptr);
        item.setProperty ("ChunkStart", (juce::int64) data.getDataSize(), nullptr);
        data.write (bytes.getData(), bytes.getSize());
        item.setProperty ("ChunkEnd", (juce::int64) data.getDataSize(), nullptr);
        header.appendChild (item, nullptr);
    }

    juce::MemoryBlock frame;
    ASSERT_TRUE (PlainCompressor().compress (header, frame).wasOk());
    auto out = std::make_unique<juce::MemoryOutputStream>();
    // The pool is laid out in this order: the size of the compressed header as 64 bits, the header
    // itself, then the joined file data. The size tells the reader where the data starts.
    out->writeInt64 ((juce::int64) frame.getSize());
    out->write (frame.getData(), frame.getSize());
    out->write (data.getData(), data.getDataSize());

    auto* pool = mc.getFrontendHandler()->getPoolCollection()->getImagePool();
    // The tests give different images the same IDs, so they must not meet in a cache shared
    // between pools.
    pool->setUseSharedCache (false);
    // The stream keeps its own copy, since getMemoryBlock() returns a temporary. A failed ASSERT
    // in this helper leaves only the helper, not the calling test.
    ASSERT_TRUE (pool->getDataProvider()->restorePool (std::make_unique<juce::MemoryInputStream> (out->getMemoryBlock(), true)).wasOk());
}

// Writes an up and a down image for each of the twelve keys of an octave, 24 files in all.
// missingDownImage leaves out one down image, making 23; -1 matches no key and leaves out none.
void writeKeyImages (const juce::File& folder, juce::Colour colour, int missingDownImage)
{
    for (int i = 0; i < 12; ++i)
    {
        for (const juce::String prefix : { "up_", "down_" })
        {
            if (prefix == "down_" && i == missingDownImage)
                continue;

            juce::Image image (juce::Image::ARGB, 8, 8, false);
            image.clear (image.getBounds(), colour);
            const auto file = folder.getChildFile ("keyboard/" + prefix + juce::String (i) + ".png");
            file.getParentDirectory().createDirectory();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
    }
}
} // namespace

TEST (CustomKeyboard, ImageKeysFromTheProjectOrTheLookAndFeelWhenOneIsMissing)
{
    const juce::Colour keyImageColour (0xff2050a0);

    for (const int missing : { 7, -1 })
    {
        PianoFixture f;
        const ScopedTemporaryFolder project ("velmora-keyboard-project");
        writeKeyImages (project.getFolder(), keyImageColour, missing);
        restoreImagePool (f.mc, project.getFolder());

        // Taken before image keys are asked for, as the picture the fallback has to match.
        const auto drawnByTheLook = keyboardImage (f.keyboard);
        f.keyboard.setUsesImageKeys (true);
        const auto key = f.keyArea (60);
        const auto drawn = keyboardImage (f.keyboard);

        if (missing >= 0)
        {
            EXPECT_FALSE (f.keyboard.getUsesImageKeys()) << "down_7.png is missing";
            EXPECT_EQ (drawn.getPixelAt (key.getCentreX(), key.getBottom() - 4), drawnByTheLook.getPixelAt (key.getCentreX(), key.getBottom() - 4));
            EXPECT_NE (drawn.getPixelAt (key.getCentreX(), key.getBottom() - 4), keyImageColour);
        }
        else
        {
            EXPECT_TRUE (f.keyboard.getUsesImageKeys());
            EXPECT_EQ (drawn.getPixelAt (key.getCentreX(), key.getBottom() - 4), keyImageColour);
        }
    }
}

// JUCE does not paint what lies behind an opaque component, so a hole in the key images would show
// leftover pixels. The images are fully transparent here, so the keyboard itself must fill the
// background under them.
TEST (CustomKeyboard, ImageKeysThatLeaveHolesStillPaintEveryPixelOfAnOpaqueKeyboard)
{
    PianoFixture f;
    const ScopedTemporaryFolder project ("velmora-keyboard-project");
    writeKeyImages (project.getFolder(), juce::Colours::transparentBlack, -1);
    restoreImagePool (f.mc, project.getFolder());

    f.keyboard.setUsesImageKeys (true);
    ASSERT_TRUE (f.keyboard.getUsesImageKeys());
    ASSERT_TRUE (f.keyboard.isOpaque());

    const auto image = keyboardImage (f.keyboard);

    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << "an opaque keyboard left (" << x << ", " << y << ") unpainted";
}

// Transparent black is the value for no key colour, so setting it must leave the picture as it
// was. Another colour has to fill the key in both drawing styles and must not spill to the
// neighbour, white key 62.
TEST (CustomKeyboard, KeyColoursCoverTheKeyAndTransparentBlackLeavesIt)
{
    for (const bool vector : { false, true })
    {
        PianoFixture f;
        f.keyboard.setDrawingStyle (vector, false);
        const auto key = f.keyArea (60);
        const auto probe = juce::Point<int> (key.getCentreX(), key.getBottom() - 8);
        const auto plain = keyboardImage (f.keyboard);

        f.state.setKeyColour (60, juce::Colours::transparentBlack);
        EXPECT_EQ (keyboardImage (f.keyboard).getPixelAt (probe.x, probe.y), plain.getPixelAt (probe.x, probe.y)) << "vector " << vector;

        f.state.setKeyColour (60, juce::Colours::red);
        const auto coloured = keyboardImage (f.keyboard);
        EXPECT_EQ (coloured.getPixelAt (probe.x, probe.y), juce::Colours::red) << "vector " << vector;
        EXPECT_EQ (coloured.getPixelAt (key.getX() + 3, key.getBottom() - 20), juce::Colours::red) << "vector " << vector;

        const auto next = f.keyArea (62);
        EXPECT_EQ (coloured.getPixelAt (next.getCentreX(), next.getBottom() - 8), plain.getPixelAt (next.getCentreX(), next.getBottom() - 8)) << "vector " << vector;
        f.state.setKeyColour (60, juce::Colours::transparentBlack);
    }
}

// Flat style leaves pixels unpainted around the keys, so the keyboard must not claim to be opaque.
TEST (CustomKeyboard, FlatStyleFillsTheWhiteKeysAndIsNotOpaque)
{
    PianoFixture f;
    f.keyboard.setDrawingStyle (true, true);
    EXPECT_FALSE (f.keyboard.isOpaque());
    EXPECT_TRUE (f.keyboard.getUsesFlatStyle());

    const auto image = keyboardImage (f.keyboard);

    for (int note : { 48, 52, 60, 71 })
    {
        const auto key = f.keyArea (note);

        for (int y = key.getCentreY() + 2; y < key.getBottom() - 4; y += 4)
            EXPECT_EQ (image.getPixelAt (key.getCentreX(), y), juce::Colour (0xff646464)) << note << " at " << y;
    }

    EXPECT_EQ (image.getPixelAt (f.keyArea (48).getX(), 1).getAlpha(), 0) << "nothing fills behind the keys";
}

// Compares two pictures that differ only in the label setting. With keys 80 high the labels may
// touch only the rows from 60 down, and only on the C keys 48 and 60.
TEST (CustomKeyboard, OctaveLabelsChangeOnlyTheBottomQuarterOfTheCKeys)
{
    PianoFixture f;
    f.keyboard.setDrawingStyle (true, false);
    const auto without = keyboardImage (f.keyboard);
    f.keyboard.setShowsOctaveLabels (true);
    const auto with = keyboardImage (f.keyboard);

    int changedInC = 0;

    for (int y = 0; y < with.getHeight(); ++y)
    {
        for (int x = 0; x < with.getWidth(); ++x)
        {
            if (with.getPixelAt (x, y) == without.getPixelAt (x, y))
                continue;

            const bool inLabel = [&] {
                for (int c : { 48, 60 })
                {
                    const auto key = f.keyArea (c);

                    if (key.contains (x, y) && y >= key.getHeight() * 3 / 4)
                        return true;
                }

                return false;
            }();

            ASSERT_TRUE (inLabel) << "(" << x << ", " << y << ") changed";
            ++changedInC;
        }
    }

    // Without this a keyboard that draws no labels at all would pass the loop above.
    EXPECT_GT (changedInC, 0);

    // Key 60 carries "C3": the same text drawn over the unlabelled keyboard gives the same key.
    auto expected = without.createCopy();
    {
        juce::Graphics g (expected);
        const auto key = f.keyArea (60);
        g.setColour (juce::Colour (0xff808080));
        g.setFont (SharedFontSet::copyBoldFont().withHeight (14.0f / 3.0f));
        g.drawText ("C3", key.getX(), key.getHeight() * 3 / 4, key.getWidth(), key.getHeight() / 4, juce::Justification::centred);
    }

    const auto key = f.keyArea (60);

    for (int y = key.getHeight() * 3 / 4; y < key.getBottom(); ++y)
        for (int x = key.getX(); x < key.getRight(); ++x)
            ASSERT_EQ (with.getPixelAt (x, y), expected.getPixelAt (x, y)) << "(" << x << ", " << y << ")";
}

TEST (CustomKeyboard, PanelPropertiesReachTheKeyboard)
{
    KeyboardFixture f;
    CustomKeyboard keyboard (&f.mc);

    KeyboardBase::PanelSettings s;
    s.lowKey = 24;
    s.highKey = 96;
    s.keyWidth = 20.0f;
    s.displayOctaveNumber = true;
    s.blackKeyRatio = 0.5f;
    s.toggleMode = true;
    s.midiChannel = 3;
    s.useFlatStyle = true;

    KeyboardBase::PanelColours colours;
    colours.item3 = juce::Colours::orange;

    // One call carries over the settings and the colours. Afterwards both the vector and the flat
    // style are on, though the settings name only the flat one.
    keyboard.applyPanelProperties (s, colours);

    EXPECT_EQ (keyboard.getRangeStart(), 24);
    EXPECT_EQ (keyboard.getRangeEnd(), 96);
    EXPECT_EQ (keyboard.getKeyWidthPixels(), 20.0f);
    EXPECT_TRUE (keyboard.getShowsOctaveLabels());
    EXPECT_EQ (keyboard.getBlackKeyLengthRatio(), 0.5f);
    EXPECT_TRUE (keyboard.getToggleMode());
    EXPECT_EQ (keyboard.getChannel(), 3);
    EXPECT_TRUE (keyboard.getUsesVectorStyle() && keyboard.getUsesFlatStyle());

    const auto& laf = keyboard.getKeyboardLookAndFeel();
    EXPECT_EQ (laf.bgColour, colours.background);
    EXPECT_EQ (laf.overlayColour, colours.item1);
    EXPECT_EQ (laf.topLineColour, colours.item2);
    EXPECT_EQ (laf.activityColour, juce::Colours::orange);
}

namespace
{
// 24 keys of 10 pixels from C2 (36).
struct MpeFixture : public KeyboardFixture
{
    MpeFixture() { keyboard.setSize (240, 100); }

    // Calls the listener methods directly and leaves the keyboard state itself untouched, so the
    // state knows nothing of these notes. A note-on with velocity 0 counts as a note-off in JUCE
    // and takes that branch.
    void incoming (const juce::MidiMessage& m)
    {
        if (m.isNoteOn())
            keyboard.handleNoteOn (&state, m.getChannel(), m.getNoteNumber(), m.getFloatVelocity());
        else if (m.isNoteOff())
            keyboard.handleNoteOff (&state, m.getChannel(), m.getNoteNumber(), m.getFloatVelocity());
        else
            keyboard.handleExpressionMessage (m);
    }

    MPEKeyboard keyboard { &mc };
};
} // namespace

// All 24 keys have the same width, black or white, so key 38 is the third column and starts at 20.
// Black key 37 has half the height, from the ratio 0.5.
TEST (MPEKeyboard, ItsKeyboardFaceAndOctaveButtons)
{
    MpeFixture f;
    auto& kb = f.keyboard;

    EXPECT_TRUE (kb.isMpeStyle());
    EXPECT_EQ (kb.getLowKey(), 36);
    EXPECT_EQ (kb.getHighKey(), 36 + 24);
    EXPECT_EQ (kb.getChannel(), -1);
    EXPECT_EQ (kb.getBlackKeyLengthRatio(), 0.5f);
    EXPECT_EQ (kb.getKeyWidthPixels(), 10.0f);
    EXPECT_EQ (kb.getKeyArea (37).getHeight(), 50.0f);
    EXPECT_EQ (kb.getKeyArea (38), juce::Rectangle<float> (20.0f, 0.0f, 10.0f, 100.0f));
    EXPECT_TRUE (kb.getKeyArea (80).isEmpty());

    // Six steps lead from 36 to the limit of 108; the other four change nothing. Nine of the
    // twelve steps down then reach 0.
    for (int i = 0; i < 10; ++i)
        kb.buttonClicked (&kb.getOctaveUpButton());

    EXPECT_EQ (kb.getLowKey(), 108);

    for (int i = 0; i < 12; ++i)
        kb.buttonClicked (&kb.getOctaveDownButton());

    EXPECT_EQ (kb.getLowKey(), 0);

    kb.setKeyRange (200, 0);
    EXPECT_EQ (kb.getLowKey(), 108);

    // Keys of no width: nothing to touch, nothing divided by zero.
    kb.setSize (0, 0);
    kb.mouseDown (touchAt (kb, { 0.0f, 0.0f }));
    kb.mouseDrag (touchAt (kb, { 50.0f, 0.0f }, { 0.0f, 0.0f }));
    kb.mouseUp (touchAt (kb, { 50.0f, 0.0f }));
    EXPECT_EQ (kb.getNumNotes(), 0);
}

// Touches begin on channel 1, count up to 16 and wrap to 2, so the 17th touch shares channel 2
// with the second. Incoming notes on channel 1 are ignored, as the first note-on shows.
TEST (MPEKeyboard, TouchesTakeTheNextChannelAndInputOutsideTheRangeIsIgnored)
{
    MpeFixture f;
    auto& kb = f.keyboard;

    f.incoming (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100));
    f.incoming (juce::MidiMessage::noteOn (2, 41, (juce::uint8) 100));
    kb.handleAsyncUpdate();
    ASSERT_EQ (kb.getNumNotes(), 1);
    EXPECT_EQ (kb.getNote (0).channel, 2);
    EXPECT_EQ (kb.getNote (0).velocity, 100);
    // -1 marks a note that came in as MIDI and belongs to no finger.
    EXPECT_EQ (kb.getNote (0).touchIndex, -1);
    f.incoming (juce::MidiMessage::noteOff (2, 41));
    kb.handleAsyncUpdate();
    ASSERT_EQ (kb.getNumNotes(), 0);

    NoteRecorder recorder (f.state);
    std::vector<int> channels;

    for (int i = 0; i < 17; ++i)
    {
        // Each touch lands in the middle of its own column at y = 60. The fourth one plays black
        // key 39 although that key is only 50 high, so below the black keys the column still
        // decides.
        const juce::Point<float> at ((float) (i % 24) * 10.0f + 5.0f, 60.0f);
        kb.mouseDown (touchAt (kb, at));
        channels.push_back (kb.getNote (kb.getNumNotes() - 1).channel);
    }

    EXPECT_EQ (channels, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 2 }));
    ASSERT_EQ (recorder.events.size(), 17u);
    EXPECT_EQ (recorder.events[3].channel, 4);
    EXPECT_EQ (recorder.events[3].note, 39);
    EXPECT_EQ (recorder.events[3].velocity, 1.0f);

    // The state's echo of the touches' note-ons adds nothing to the touches' own notes.
    kb.handleAsyncUpdate();
    EXPECT_EQ (kb.getNumNotes(), 17);
    EXPECT_EQ (kb.getNote (5).startX, 55);
    EXPECT_EQ (kb.getNote (5).startY, 60);

    kb.setChannelRange (-3, 40);
    EXPECT_EQ (kb.getChannelRange(), juce::Range<int> (1, 16));
    // An end below the start is raised to it. The JUCE range 5 to 5 is empty by its own rules, but
    // here it stands for the single channel 5.
    kb.setChannelRange (5, 3);
    EXPECT_EQ (kb.getChannelRange(), juce::Range<int> (5, 5));
    EXPECT_EQ (kb.getNextChannel(), 5);
}

// Bend starts at 8192 and slide at 64, and both follow the distance from where the finger went
// down. Moving 60 pixels is 6 keys, and 6 * 8192 / 48 = 1024, so a full bend takes 48 keys. Moving
// down 40 of 100 pixels lowers the slide by 25. Far drags stop at 0 or 16383 for the bend and at
// 127 for the slide.
TEST (MPEKeyboard, DraggingBendsSlidesAndPressesTheTouchedNote)
{
    struct Case
    {
        juce::Point<float> to;
        float pressure;
        int bend, slide;
        bool sendsPressure;
    };

    const juce::Point<float> from (55.0f, 50.0f);

    // A pressure of exactly 0 or 1 is not valid in JUCE, so the first two cases send none; 0.5 and
    // 0.25 do.
    for (const auto& c : { Case { { 55.0f + 100000.0f, 50.0f }, 0.0f, 16383, 64, false }, Case { { -100000.0f, 50.0f }, 1.0f, 0, 64, false },
                           Case { { 55.0f, -1000.0f }, 0.5f, 8192, 127, true }, Case { { 55.0f + 60.0f, 90.0f }, 0.25f, 8192 + 1024, 64 - 25, true } })
    {
        MpeFixture f;
        auto& kb = f.keyboard;
        kb.mouseDown (touchAt (kb, from));
        // Throws away what the touch itself queued, so the later call returns only the drag's
        // messages.
        takeInjected (f.state);

        kb.mouseDrag (touchAt (kb, c.to, from, c.pressure));
        ASSERT_EQ (kb.getNumNotes(), 1);
        const auto& note = kb.getNote (0);
        EXPECT_EQ (note.bend, c.bend) << c.to.x;
        EXPECT_EQ (note.slide, c.slide) << c.to.y;
        EXPECT_EQ (note.currentX, (int) c.to.x);

        bool pressureSent = false, bendSent = false;

        for (const auto& m : takeInjected (f.state))
        {
            EXPECT_EQ (m.getChannel(), 1);
            pressureSent = pressureSent || m.isChannelPressure();

            if (m.isPitchWheel())
            {
                bendSent = true;
                EXPECT_EQ (m.getPitchWheelValue(), c.bend);
            }
        }

        EXPECT_EQ (pressureSent, c.sendsPressure) << "pressure " << c.pressure;
        EXPECT_TRUE (bendSent);
    }
}

// Two notes on the same key but different channels: expression belongs to a channel, so only the
// note on channel 3 may move.
TEST (MPEKeyboard, QueuedExpressionMovesTheNote)
{
    MpeFixture f;
    auto& kb = f.keyboard;

    f.incoming (juce::MidiMessage::noteOn (3, 40, (juce::uint8) 90));
    f.incoming (juce::MidiMessage::noteOn (4, 40, (juce::uint8) 90));
    kb.handleAsyncUpdate();
    ASSERT_EQ (kb.getNumNotes(), 2);
    const auto start = juce::Point<int> (kb.getNote (0).startX, kb.getNote (0).startY);
    // Notes from MIDI start in the middle of their key: (40 - 36) * 10 + 5 = 45 across and half of
    // 100 down.
    EXPECT_EQ (start, juce::Point<int> (45, 50));

    f.incoming (juce::MidiMessage::pitchWheel (3, 10240));
    f.incoming (juce::MidiMessage::controllerEvent (3, 74, 96));
    f.incoming (juce::MidiMessage::channelPressureChange (3, 70));
    kb.handleAsyncUpdate();

    // The bend is 2048 above the centre, a quarter of 8192 and so 12 of 48 keys, or 120 pixels.
    // The controller value 96 is 32 above the middle and moves the note up by half the height,
    // from 50 to 0.
    EXPECT_EQ (kb.getNote (0).currentX, start.x + 120) << "half the width";
    EXPECT_EQ (kb.getNote (0).currentY, 0);
    EXPECT_EQ (kb.getNote (0).pressure, 70);
    EXPECT_EQ (kb.getNote (1).currentX, start.x) << "another channel's note stays";
    EXPECT_EQ (kb.getNote (1).bend, 8192);
}

// A mouse-up ends the note of its own finger. When that finger has none, it ends all notes,
// including those that came in as MIDI.
TEST (MPEKeyboard, ReleasingAFingerWithoutANoteReleasesEveryNote)
{
    MpeFixture f;
    auto& kb = f.keyboard;

    kb.mouseDown (touchAt (kb, { 15.0f, 50.0f }));
    f.incoming (juce::MidiMessage::noteOn (5, 50, (juce::uint8) 90));
    kb.handleAsyncUpdate();
    ASSERT_EQ (kb.getNumNotes(), 2);

    kb.mouseUp (touchAt (kb, { 15.0f, 50.0f }));
    ASSERT_EQ (kb.getNumNotes(), 1) << "the finger's own note ends";
    EXPECT_FALSE (f.state.isNoteOn (1, 37));
    EXPECT_EQ (kb.getNote (0).noteNumber, 50);

    kb.mouseUp (touchAt (kb, { 15.0f, 50.0f }));
    EXPECT_EQ (kb.getNumNotes(), 0);
}

TEST (MPEKeyboard, AFullNoteListDropsFurtherNotes)
{
    MpeFixture f;
    auto& kb = f.keyboard;

    // Channel and key together repeat only after 15 * 128 = 1920 notes, so each note-on here is a
    // new note and needs its own slot.
    for (int i = 0; i < MPEKeyboard::maxNotes; ++i)
        f.incoming (juce::MidiMessage::noteOn (2 + i % 15, i % 128, (juce::uint8) 90));

    kb.handleAsyncUpdate();
    ASSERT_EQ (kb.getNumNotes(), 255);

    f.incoming (juce::MidiMessage::noteOn (16, 127, (juce::uint8) 90));
    kb.handleAsyncUpdate();
    EXPECT_EQ (kb.getNumNotes(), 255);

    NoteRecorder recorder (f.state);
    // A note-on sent without a slot would leave no note for the finger's release to find.
    kb.mouseDown (touchAt (kb, { 5.0f, 50.0f }));
    EXPECT_EQ (kb.getNumNotes(), 255);
    EXPECT_TRUE (recorder.events.empty()) << "a touch without a note slot plays nothing";
    // Painting also has to cope with notes on keys outside the shown range, of which the list
    // holds many.
    EXPECT_TRUE (keyboardImage (kb).isValid());
}

// The end channel 3 lies below the start 5, so the zone shrinks to channel 5. The colours are
// stored under plain numbers as colour IDs, such as 0 for the background and 3 for item3.
TEST (MPEKeyboard, PanelPropertiesSetTheZoneAndColours)
{
    MpeFixture f;
    KeyboardBase::PanelSettings s;
    s.lowKey = 48;
    s.mpeStartChannel = 5;
    s.mpeEndChannel = 3;
    KeyboardBase::PanelColours colours;

    f.keyboard.applyPanelProperties (s, colours);
    EXPECT_EQ (f.keyboard.getLowKey(), 48);
    EXPECT_EQ (f.keyboard.getChannelRange(), juce::Range<int> (5, 5));
    EXPECT_EQ (f.keyboard.findColour (0), colours.background);
    EXPECT_EQ (f.keyboard.findColour (3), colours.item3);
}

// The engine feeds its MIDI to the keyboard state on the audio thread while the interface
// drains the keyboard's queue and paints it.
TEST (MPEKeyboard, StateCallbacksOnTheAudioThreadAllocateNothingWhileTheInterfacePaints)
{
    MpeFixture f;
    CustomKeyboard piano (&f.mc);
    std::atomic<juce::int64> allocations { 0 }, lockWaits { 0 };

    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    int block = 0;

    {
        // A block every millisecond, as a host calls: the queue never fills while the interface
        // keeps up.
        SimulatedAudioThread::Options paced;
        paced.blockIntervalMs = 1;
        paced.maxBlocks = 300;

        // Only this callback touches block while the thread runs; the test reads it after the
        // closing brace has ended the audio object.
        SimulatedAudioThread audio (
            f.mc,
            [&] {
                // Each block ends the note of the block before and starts one.
                const auto channelOf = [] (int b) { return 2 + b % 15; };
                const auto noteOf = [] (int b) { return 36 + b % 24; };
                midi.clear();

                // The note-off sits at sample 0, before the new note-on at 8, so just one note is
                // left on once a block is done.
                if (block > 0)
                    midi.addEvent (juce::MidiMessage::noteOff (channelOf (block - 1), noteOf (block - 1)), 0);

                midi.addEvent (juce::MidiMessage::noteOn (channelOf (block), noteOf (block), (juce::uint8) 100), 8);
                midi.addEvent (juce::MidiMessage::pitchWheel (channelOf (block), (block * 97) % 16384), 16);
                midi.addEvent (juce::MidiMessage::controllerEvent (channelOf (block), 74, block % 128), 24);
                midi.addEvent (juce::MidiMessage::channelPressureChange (channelOf (block), block % 128), 32);
                ++block;

                // The guard starts after the buffer is filled, so it counts only what the keyboard
                // state and its listeners do.
                AllocationGuard guard;
                f.state.processEngineMidi (midi, 512);
                allocations += guard.getNumAllocations();
                lockWaits += guard.getNumLockWaits();
            },
            paced);

        juce::Image canvas (juce::Image::ARGB, 240, 100, true, juce::SoftwareImageType());

        // No message loop runs here, so this loop drains the queue itself and paints in between,
        // on the test's thread.
        while (! audio.isFinished())
        {
            f.keyboard.handleAsyncUpdate();
            juce::Graphics g (canvas);
            f.keyboard.paintEntireComponent (g, false);
        }
    }

    f.keyboard.handleAsyncUpdate();
    ASSERT_EQ (f.keyboard.getNumNotes(), 1) << "the last block's note, all others ended";
    // After 300 blocks this is 299 % 128 = 43, so the last pressure message has not been lost.
    EXPECT_EQ (f.keyboard.getNote (0).pressure, (block - 1) % 128);

    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (lockWaits.load(), 0);
    }
}

// The editor opens and closes while the engine plays: the keyboards join and leave the keyboard
// state's listeners while the audio thread passes it notes, the piano repaints held keys and
// both keyboards are played from the screen at the same time.
TEST (CustomKeyboard, KeyboardsComeAndGoWhileTheAudioThreadPlays)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    KeyboardFixture f;
    std::atomic<juce::int64> allocations { 0 };

    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    int block = 0;

    SimulatedAudioThread audio (f.mc, [&] {
        midi.clear();

        // Each of the 32 notes ends 4 samples after it began, so the engine leaves none of them on
        // after a block. The last event falls on 31 * 8 + 4 = 252, inside the block of 512.
        for (int i = 0; i < 32; ++i)
        {
            const int channel = 1 + (block + i) % 16, note = 48 + (block + i) % 24;
            midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), i * 8);
            midi.addEvent (juce::MidiMessage::pitchWheel (channel, block % 16384), i * 8 + 2);
            midi.addEvent (juce::MidiMessage::noteOff (channel, note), i * 8 + 4);
        }

        ++block;

        AllocationGuard guard;
        f.state.processEngineMidi (midi, 512);
        allocations += guard.getNumAllocations();
    });

    juce::Image canvas (juce::Image::ARGB, 200, 80, true, juce::SoftwareImageType());

    for (int i = 0; i < 60; ++i)
    {
        const int before = audio.getNumBlocks();
        CustomKeyboard piano (&f.mc);
        piano.setKeyRange (48, 71);
        piano.setSize (14 * 14, 80);
        piano.setVisible (true);
        piano.addToDesktop (0);
        MPEKeyboard mpe (&f.mc);
        mpe.setSize (200, 80);
        const auto key = piano.getRectangleForKey (48 + i % 24).withTrimmedTop (60.0f).getCentre();

        // At least 25 clicks and two more counted blocks per round, so the audio thread runs while
        // the keyboards are listening. The loop can end only if that thread keeps going. The MPE
        // touches step by 8 pixels and cross the 200 pixels once in 25 clicks.
        for (int click = 0; click < 25 || audio.getNumBlocks() < before + 2; ++click)
        {
            piano.mouseDown (touchAt (piano, key));
            piano.mouseUp (touchAt (piano, key));
            mpe.mouseDown (touchAt (mpe, { (float) (click * 8 % 200), 40.0f }));
            mpe.mouseUp (touchAt (mpe, { (float) (click * 8 % 200), 40.0f }));
        }

        juce::Graphics g (canvas);
        piano.paintEntireComponent (g, false);
        mpe.handleAsyncUpdate();
    }

    audio.stop();

    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations.load(), 0);
    }
}
