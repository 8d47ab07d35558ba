/*
 * Paints labels into in-memory images and judges them by pixel colour, then checks the editors the
 * labels create, what they expose to accessibility clients and how an edit ends. The painting
 * tests share one path: setColours fixes the look, paintLabel renders, and countGlyphRuns turns
 * the pixels into a glyph count. A label needs its size before it is painted, since the image
 * takes its dimensions from it. Accessibility is tested inside a real window, and the editing test
 * dispatches pending messages before it looks at the outcome.
 */
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "ui/widgets/MultilineLabel.h"
#include "ui/widgets/NiceLabel.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Text is pure red and the outline pure blue on black, so one pixel's channels tell which of them
// was drawn there.
const juce::Colour background { 0xff000000 }, text { 0xffff0000 }, outline { 0xff0000ff };

juce::Image paintLabel (juce::Label& label)
{
    juce::Image image (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
    juce::Graphics g (image);
    label.paintEntireComponent (g, false);
    return image;
}

// Antialiased glyph edges blend red into black, so a partly covered pixel such as red 64, blue 0
// still counts as text. The outline's blue of 255 fails the second test.
bool isTextPixel (juce::Colour c)
{
    return c.getRed() > 60 && c.getBlue() < 40;
}

/** The runs of columns inside the outline that hold text-coloured pixels: one per glyph when
    the glyphs stand apart. */
int countGlyphRuns (const juce::Image& image)
{
    int runs = 0;
    bool inRun = false;

    // Starts and stops two pixels in, the outline's width, so only the interior is scanned.
    for (int x = 2; x < image.getWidth() - 2; ++x)
    {
        bool hasText = false;

        for (int y = 2; y < image.getHeight() - 2 && ! hasText; ++y)
            hasText = isTextPixel (image.getPixelAt (x, y));

        // A run is counted at its left edge only: columns empty, text, text, empty, text give 2.
        // Glyphs that touch or overlap horizontally merge into one run.
        if (hasText && ! inRun)
            ++runs;

        inRun = hasText;
    }

    return runs;
}

// The using declaration makes the method public here, so a test can create an editor without
// starting an edit.
struct TestMultilineLabel : public MultilineLabel
{
    using MultilineLabel::createEditorComponent;
};

void setColours (juce::Label& label)
{
    label.setColour (juce::Label::backgroundColourId, background);
    label.setColour (juce::Label::textColourId, text);
    label.setColour (juce::Label::outlineColourId, outline);
    label.setFont (juce::Font (24.0f));
    label.setJustificationType (juce::Justification::centredLeft);
}
} // namespace

TEST (MultilineLabel, PasswordModePaintsOneStarPerCharacterAndAnOutline)
{
    MultilineLabel label;
    setColours (label);
    label.setSize (300, 40);
    // Drawn as itself this text would not show five separate glyphs.
    label.setText ("ww ww", juce::dontSendNotification);
    // The space draws nothing, so five runs in password mode can only come from the space getting
    // a star as well.
    EXPECT_LT (countGlyphRuns (paintLabel (label)), 5);
    label.setUsePasswordCharacter (true);

    auto image = paintLabel (label);
    EXPECT_EQ (countGlyphRuns (image), 5);

    // The 2 px outline, and the background just inside it.
    for (auto p : { juce::Point<int> (0, 20), juce::Point<int> (1, 20), juce::Point<int> (150, 0), juce::Point<int> (150, 39),
                    juce::Point<int> (298, 20) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), outline) << p.toString();

    // The first pixel inside the outline on both axes, which pins the outline to exactly two
    // pixels at this corner.
    EXPECT_EQ (image.getPixelAt (2, 2), background);
    EXPECT_EQ (image.getPixelAt (290, 35), background);

    // Without the mode the letters themselves are drawn; a shorter password gives fewer stars.
    label.setUsePasswordCharacter (false);
    label.setText ("iii", juce::dontSendNotification);
    // The dot and stem of an "i" share columns, so each letter is a single run.
    EXPECT_EQ (countGlyphRuns (paintLabel (label)), 3);
    label.setUsePasswordCharacter (true);
    label.setText ("ab", juce::dontSendNotification);
    EXPECT_EQ (countGlyphRuns (paintLabel (label)), 2);

    // One star per character, not per byte.
    label.setText (juce::CharPointer_UTF8 ("\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xb9"), juce::dontSendNotification);
    // The string is 9 bytes long, in UTF-8 sequences of 2, 3 and 4 bytes, hence three characters.
    EXPECT_EQ (countGlyphRuns (paintLabel (label)), 3);
}

TEST (MultilineLabel, AHugePasswordPaintsWithinTheLabel)
{
    MultilineLabel label;
    setColours (label);
    label.setSize (200, 30);
    label.setUsePasswordCharacter (true);
    label.setText (juce::String::repeatedString ("x", 100000), juce::dontSendNotification);

    // The clock starts after setText, so the limit of 2000 ms covers only creating the image and
    // painting.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto image = paintLabel (label);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);

    // Several separate runs show that the stars are still legible and not squeezed into one solid
    // block.
    EXPECT_GT (countGlyphRuns (image), 3);
    EXPECT_EQ (image.getPixelAt (0, 15), outline);
}

TEST (MultilineLabel, EditorFollowsTheModes)
{
    const struct
    {
        bool multiline, password;
    } cases[] = { { false, false }, { true, false }, { false, true }, { true, true } };

    for (const auto& c : cases)
    {
        TestMultilineLabel label;
        label.setMultiline (c.multiline);
        label.setUsePasswordCharacter (c.password);

        // The caller owns the returned editor. Declared after the label, it is destroyed first on
        // each pass.
        std::unique_ptr<juce::TextEditor> editor (label.createEditorComponent());
        EXPECT_EQ (editor->isMultiLine(), c.multiline);
        EXPECT_EQ (editor->getReturnKeyStartsNewLine(), c.multiline);
        // Zero is the editor's value for showing text unmasked.
        EXPECT_EQ (editor->getPasswordCharacter(), c.password ? (juce::juce_wchar) '*' : 0);
    }
}

TEST (MultilineLabel, APasswordIsNotReadOutToAccessibilityClients)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();

    // Accessibility clients only reach components inside a window.
    juce::Component window;
    window.setSize (200, 40);
    window.addToDesktop (0);

    // Declared after the window, so the label is destroyed first and detaches itself from a parent
    // that still exists.
    MultilineLabel label;
    window.addAndMakeVisible (label);
    label.setBounds (0, 0, 200, 40);
    label.setText ("secret", juce::dontSendNotification);
    label.setEditable (true);

    // Joins every text the handler offers, fetching the handler anew on each call because a mode
    // change may replace it.
    const auto exposed = [&label] {
        auto* handler = label.getAccessibilityHandler();

        if (handler == nullptr)
            return juce::String();

        auto text = handler->getTitle() + "|" + handler->getDescription() + "|" + handler->getHelp();

        if (auto* value = handler->getValueInterface())
            text << "|" << value->getCurrentValueAsString();

        if (auto* textInterface = handler->getTextInterface())
            text << "|" << textInterface->getAllText();

        return text;
    };

    // The handler made before the mode changes must not keep showing the text either.
    EXPECT_TRUE (exposed().contains ("secret"));
    label.setUsePasswordCharacter (true);
    EXPECT_FALSE (exposed().contains ("secret")) << exposed();
    // A missing handler makes exposed() return an empty string, which would pass the check above
    // without proving anything.
    EXPECT_NE (label.getAccessibilityHandler(), nullptr);

    label.setUsePasswordCharacter (false);
    EXPECT_TRUE (exposed().contains ("secret"));
}

//==============================================================================
namespace
{
struct ChangeCounter : public juce::Label::Listener
{
    void labelTextChanged (juce::Label*) override { ++changes; }
    int changes = 0;
};
} // namespace

TEST (NiceLabel, EditorIsIndentedAndReturnWithoutChangeDiscardsTheEdit)
{
    NiceLabel label;
    EXPECT_TRUE (label.getName().isEmpty());
    EXPECT_TRUE (label.getText().isEmpty());

    // The counter is destroyed before the label, so it has to be removed as a listener at the end
    // of the test.
    ChangeCounter counter;
    label.addListener (&counter);
    label.setSize (200, 30);
    label.setText ("Preset", juce::dontSendNotification);

    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getLeftIndent(), 4);
    EXPECT_EQ (editor->getTopIndent(), 7);

    // The key goes straight to the editor, so no keyboard focus is needed. Dispatching afterwards
    // lets anything the key press queued run before the checks.
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchPendingMessages();
    EXPECT_FALSE (label.isBeingEdited());
    EXPECT_EQ (label.getText(), "Preset");
    EXPECT_EQ (counter.changes, 0);

    // A changed text goes the toolkit's way: taken, and the listeners hear it.
    label.showEditor();
    // The label owns its editor and drops it when an edit ends, so the earlier pointer must not be
    // reused.
    editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // Set without notification, so the single change counted below comes from the return key
    // committing the edit.
    editor->setText ("Renamed", juce::dontSendNotification);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchPendingMessages();
    EXPECT_FALSE (label.isBeingEdited());
    EXPECT_EQ (label.getText(), "Renamed");
    EXPECT_EQ (counter.changes, 1);

    label.removeListener (&counter);
}
