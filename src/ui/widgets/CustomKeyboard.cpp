#include "CustomKeyboard.h"

#include "SharedFontSet.h"
#include "core/controller/MainController.h"
#include "core/events/CustomKeyboardState.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolHelpers.h"

namespace tovel
{

namespace
{
constexpr int numPitchClasses = 12;

bool isBlackKey (int note)
{
    return juce::MidiMessage::isMidiNoteBlack (note);
}
} // namespace

CustomKeyboard::CustomKeyboard (MainController* controller)
    // The toolkit base joins the note listeners the audio thread calls: under the listener lock.
    : CustomKeyboardState::ListenerEdit (controller->getKeyboardState()),
      juce::MidiKeyboardComponent (controller->getKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard),
      mc (controller),
      state (controller->getKeyboardState())
{
    CustomKeyboardState::ListenerEdit::release();
    state.addChangeListener (this);
    setColour (juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (0xff000000));
    setLookAndFeel (&laf);
    setOpaque (true);
    setKeyWidth (14.0f);
    setScrollButtonsVisible (false);
    setAvailableRange (9, 127);
}

CustomKeyboard::~CustomKeyboard()
{
    // Until the toolkit base has left the note listeners.
    CustomKeyboardState::ListenerEdit::hold();
    setLookAndFeel (nullptr);
    state.removeChangeListener (this);

    for (int i = 0; i < numPitchClasses; ++i)
    {
        upImages[i] = {};
        downImages[i] = {};
    }
}

void CustomKeyboard::setLowestShownKey (int noteNumber)
{
    setLowestVisibleKey (juce::jlimit (0, 127, noteNumber));
}

void CustomKeyboard::setUsesImageKeys (bool shouldUseImageKeys)
{
    useCustomGraphics = shouldUseImageKeys;

    // Without the resources' services there is no image pool to take keys from.
    if (useCustomGraphics && mc->getFrontendHandler() == nullptr)
        useCustomGraphics = false;

    if (useCustomGraphics)
    {
        auto& expansions = mc->getExpansionHandler();

        for (int i = 0; i < numPitchClasses && useCustomGraphics; ++i)
        {
            const auto load = [&] (const juce::String& prefix) -> juce::Image {
                const PoolHelpers::Reference ref (mc, "{PROJECT_FOLDER}keyboard/" + prefix + juce::String (i) + ".png", FileHandlerBase::Images);
                const auto pooled = expansions.loadImageReference (ref, LoadWeak);

                if (auto* image = pooled.getData())
                    return *image;

                return {};
            };

            upImages[i] = load ("up_");
            downImages[i] = load ("down_");

            if (! upImages[i].isValid() || ! downImages[i].isValid())
                useCustomGraphics = false;
        }
    }

    updateOpacity();
    repaint();
}

void CustomKeyboard::setClampedRange (int low, int high)
{
    // The toolkit asserts on a range outside 0..127 or running backwards; keep it whole.
    low = juce::jlimit (0, 127, low);
    high = juce::jlimit (low, 127, high);
    setAvailableRange (low, high);
}

void CustomKeyboard::setKeyRange (int newLowKey, int newHighKey)
{
    lowKey = juce::jlimit (0, 100, newLowKey);
    hiKey = juce::jlimit (10, 128, newHighKey);
    setClampedRange (lowKey, hiKey);
}

void CustomKeyboard::setKeyWidthPixels (float widthInPixels)
{
    // A key narrower than a pixel would make the toolkit divide by its width.
    widthInPixels = juce::jmax (1.0f, widthInPixels);

    if (widthInPixels != getKeyWidth())
    {
        setKeyWidth (widthInPixels);
        resized();
    }
}

void CustomKeyboard::setBlackKeyLengthRatio (float ratio)
{
    // The toolkit asserts outside 0..1; a ratio that is not a number ends at 0.
    ratio = ratio >= 0.0f ? juce::jmin (1.0f, ratio) : 0.0f;

    if (ratio != getBlackNoteLengthProportion())
    {
        setBlackNoteLengthProportion (ratio);
        resized();
    }
}

void CustomKeyboard::setChannel (int midiChannel)
{
    const int clamped = juce::jlimit (1, 16, midiChannel);

    if (clamped != getMidiChannel())
    {
        // The toolkit releases the keys the mouse holds on the old channel.
        const CustomKeyboardState::ListenerEdit edit (state);
        setMidiChannel (clamped);
    }

    setMidiChannelsToDisplay (1 << (clamped - 1));
}

void CustomKeyboard::setKeyboardChannel (int channel)
{
    if (channel != getMidiChannel())
    {
        const CustomKeyboardState::ListenerEdit edit (state);
        setMidiChannel (juce::jlimit (1, 16, channel));
    }

    // A shift by a negative count or past the mask's width is undefined (and so is channel - 1
    // for the smallest int): those give no channel.
    const bool shown = channel >= 1 && channel <= 32;
    setMidiChannelsToDisplay (shown ? (int) (1u << (channel - 1)) : 0);
}

void CustomKeyboard::setDrawingStyle (bool useVectorStyle, bool useFlatStyle)
{
    laf.useVectorGraphics = useVectorStyle;
    laf.useFlatStyle = useFlatStyle;

    if (useFlatStyle)
        setColour (juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colours::transparentBlack);

    updateOpacity();
    repaint();
}

void CustomKeyboard::updateOpacity()
{
    // Only a solid fill under the keys paints every pixel: image keys may leave holes.
    setOpaque (! laf.useFlatStyle && findColour (juce::MidiKeyboardComponent::whiteNoteColourId).isOpaque());
}

void CustomKeyboard::colourChanged()
{
    juce::MidiKeyboardComponent::colourChanged();
    updateOpacity();
}

void CustomKeyboard::buttonClicked (juce::Button* b)
{
    lowKey += b->getName() == "OctaveUp" ? 12 : -12;
    lowKey = juce::jlimit (0, 108, lowKey);
    setClampedRange (lowKey, lowKey + 19);
}

void CustomKeyboard::changeListenerCallback (SafeChangeBroadcaster*)
{
    repaint();
}

CustomKeyboardLookAndFeelBase& CustomKeyboard::getDrawingLookAndFeel()
{
    if (auto* scripted = dynamic_cast<CustomKeyboardLookAndFeelBase*> (&getLookAndFeel()))
        return *scripted;

    return laf;
}

void CustomKeyboard::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::MidiKeyboardComponent::whiteNoteColourId));

    if (! useCustomGraphics)
        getDrawingLookAndFeel().drawKeyboardBackground (g, getWidth(), getHeight());

    const int mask = getMidiChannelsToDisplay();
    const int noteUnderMouse = isMouseOverOrDragging() ? getNoteAndVelocityAtPosition (getMouseXYRelative().toFloat()).note : -1;

    for (int pass = 0; pass < 2; ++pass)
    {
        for (int note = getRangeStart(); note <= getRangeEnd(); ++note)
        {
            if (isBlackKey (note) != (pass == 1))
                continue;

            const auto area = getRectangleForKey (note);
            const bool down = state.isNoteOnForChannels (mask, note);

            if (pass == 0)
                drawWhiteNote (note, g, area, down, note == noteUnderMouse, findColour (keySeparatorLineColourId), findColour (textLabelColourId));
            else
                drawBlackNote (note, g, area, down, note == noteUnderMouse, findColour (blackNoteColourId));
        }
    }
}

void CustomKeyboard::drawKeyImage (juce::Graphics& g, juce::Rectangle<int> r, int midiNoteNumber, bool isDown) const
{
    const auto& image = isDown ? downImages[midiNoteNumber % 12] : upImages[midiNoteNumber % 12];
    g.setColour (juce::Colours::black); // opaque: the image is drawn through the current fill
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImage (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

void CustomKeyboard::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                    juce::Colour lineColour, juce::Colour textColour)
{
    const auto r = area.toNearestInt();

    if (useCustomGraphics)
    {
        drawKeyImage (g, r, midiNoteNumber, isDown);
    }
    else
    {
        getDrawingLookAndFeel().drawWhiteNote (&state, midiNoteNumber, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), isDown, isOver, lineColour,
                                               textColour);
    }

    if (showOctaveNumber && midiNoteNumber % 12 == 0)
    {
        const int h = r.getHeight();
        g.setColour (juce::Colour (0xff808080));
        g.setFont (SharedFontSet::copyBoldFont().withHeight (getKeyWidth() / 3.0f));
        g.drawText (juce::MidiMessage::getMidiNoteName (midiNoteNumber, true, true, 3), r.getX(), r.getY() + h * 3 / 4, r.getWidth(), h / 4,
                    juce::Justification::centred);
    }
}

void CustomKeyboard::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                    juce::Colour noteFillColour)
{
    const auto r = area.toNearestInt();

    if (useCustomGraphics)
    {
        drawKeyImage (g, r, midiNoteNumber, isDown);
        return;
    }

    getDrawingLookAndFeel().drawBlackNote (&state, midiNoteNumber, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), isDown, isOver, noteFillColour);
}

bool CustomKeyboard::callMouseCallback (const juce::MouseEvent& e, bool isDown)
{
    if (! mouseCallback)
        return false;

    // The callback may delete this keyboard, and itself with it: a copy runs, and a deleted
    // keyboard counts as a consumed click.
    const juce::Component::BailOutChecker checker (this);
    const auto callback = mouseCallback;
    return callback (e, isDown) || checker.shouldBailOut();
}

void CustomKeyboard::mouseDown (const juce::MouseEvent& e)
{
    if (callMouseCallback (e, true))
        return;

    const CustomKeyboardState::ListenerEdit edit (state);
    juce::MidiKeyboardComponent::mouseDown (e);
}

void CustomKeyboard::mouseUp (const juce::MouseEvent& e)
{
    if (callMouseCallback (e, false))
        return;

    if (toggleMode)
        return;

    const CustomKeyboardState::ListenerEdit edit (state);
    juce::MidiKeyboardComponent::mouseUp (e);
}

void CustomKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    if (toggleMode)
        return;

    const CustomKeyboardState::ListenerEdit edit (state);
    juce::MidiKeyboardComponent::mouseDrag (e);
}

// The toolkit plays and releases keys from these through the state's toolkit type, which does
// not take the listener lock itself.
void CustomKeyboard::mouseMove (const juce::MouseEvent& e)
{
    const CustomKeyboardState::ListenerEdit edit (state);
    juce::MidiKeyboardComponent::mouseMove (e);
}

void CustomKeyboard::mouseEnter (const juce::MouseEvent& e)
{
    const CustomKeyboardState::ListenerEdit edit (state);
    juce::MidiKeyboardComponent::mouseEnter (e);
}

void CustomKeyboard::mouseExit (const juce::MouseEvent& e)
{
    const CustomKeyboardState::ListenerEdit edit (state);
    juce::MidiKeyboardComponent::mouseExit (e);
}

bool CustomKeyboard::keyStateChanged (bool isKeyDown)
{
    const CustomKeyboardState::ListenerEdit edit (state);
    return juce::MidiKeyboardComponent::keyStateChanged (isKeyDown);
}

void CustomKeyboard::focusLost (FocusChangeType cause)
{
    const CustomKeyboardState::ListenerEdit edit (state);
    juce::MidiKeyboardComponent::focusLost (cause);
}

bool CustomKeyboard::mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent&)
{
    if (! toggleMode)
        return true;

    if (state.isNoteOnForChannels (getMidiChannelsToDisplay(), midiNoteNumber))
        state.noteOff (getMidiChannel(), midiNoteNumber, 0.0f);
    else
        state.noteOn (getMidiChannel(), midiNoteNumber, 1.0f);

    // The key keeps its state after the click: the toolkit must not play it as well.
    return false;
}

bool CustomKeyboard::mouseDraggedToKey (int, const juce::MouseEvent&)
{
    return ! toggleMode;
}

} // namespace tovel
