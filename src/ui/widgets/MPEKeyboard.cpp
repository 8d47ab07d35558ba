/*
 * Keeps the sounding notes in one list with two sources: mouse and touch events write to it
 * directly, keyboard state callbacks by way of the queue, which handleAsyncUpdate() drains into
 * apply(). A touch enters its note in the list first and then sends it to the keyboard state, so
 * the same note coming back through the queue is recognised as a duplicate. Drags change the note
 * and send its bend, slide and pressure; a release removes the note and then sends the note-off.
 * paint() draws the list over the keys.
 */
#include "MPEKeyboard.h"

#include "core/controller/MainController.h"

namespace tovel
{

namespace
{
// From 108 the 24 keys reach up to 131, past the last MIDI note, which is why mouseDown() turns
// away 128 and above.
constexpr int highestLowKey = 108;

// Clamps to a valid index, so channel 0 gives 0 and 17 gives 15; the callers add 1 to get back to
// 1..16.
int toChannelIndex (int midiChannel)
{
    return juce::jlimit (0, 15, midiChannel - 1);
}

// The byte type picks the MidiMessage overload that takes 0..127. A velocity that rounds to 0,
// such as 0.003, makes a note-on that JUCE reports as a note-off, so apply() handles it as one.
juce::uint8 toVelocityByte (float velocity)
{
    return (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
}
} // namespace

MPEKeyboard::MPEKeyboard (MainController* mc) : state (mc->getKeyboardState())
{
    setColour (0, juce::Colour (0xff000000));
    setColour (1, juce::Colours::white.withAlpha (0.5f));
    setColour (2, juce::Colour (0xffffffff));
    setColour (3, juce::Colour (0xff90ffb1));
    setLookAndFeel (&defaultLookAndFeel);

    octaveUp.addListener (this);
    octaveDown.addListener (this);

    // Registered last, once the colours and buttons are set up, since callbacks may arrive from
    // another thread from here on.
    state.addListener (this);
    state.addMidiMessageListener (this);
}

MPEKeyboard::~MPEKeyboard()
{
    // Unregistering comes first, so that no callback refills the queue while it is emptied below.
    state.removeMidiMessageListener (this);
    state.removeListener (this);

    numNotes = 0;
    juce::MidiMessage dropped;

    while (queue.pop (dropped))
    {
    }

    setLookAndFeel (nullptr);
}

void MPEKeyboard::setLowestShownKey (int noteNumber)
{
    lowKey = juce::jlimit (0, highestLowKey, noteNumber);
    repaint();
}

void MPEKeyboard::setChannelRange (int startChannel, int endChannel)
{
    channelStart = juce::jlimit (1, 16, startChannel);
    channelEnd = juce::jlimit (channelStart, 16, endChannel);
    nextChannel = channelStart;
}

juce::Rectangle<float> MPEKeyboard::getKeyArea (int noteNumber) const
{
    const int i = noteNumber - lowKey;

    if (! juce::isPositiveAndNotGreaterThan (i, numKeys))
        return {};

    const float kw = getKeyWidthPixels();
    const float h = (float) getHeight();
    return { (float) i * kw, 0.0f, kw, juce::MidiMessage::isMidiNoteBlack (noteNumber) ? h * 0.5f : h };
}

void MPEKeyboard::push (const juce::MidiMessage& m) noexcept
{
    queue.push (m);
    triggerAsyncUpdate();
}

void MPEKeyboard::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    push (juce::MidiMessage::noteOn (toChannelIndex (midiChannel) + 1, midiNoteNumber & 0x7f, toVelocityByte (velocity)));
}

void MPEKeyboard::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    push (juce::MidiMessage::noteOff (toChannelIndex (midiChannel) + 1, midiNoteNumber & 0x7f, toVelocityByte (velocity)));
}

void MPEKeyboard::handleExpressionMessage (const juce::MidiMessage& m)
{
    push (m);
}

void MPEKeyboard::handleAsyncUpdate()
{
    juce::MidiMessage m;

    while (queue.pop (m))
        apply (m);

    repaint();
}

bool MPEKeyboard::addNote (const Note& n)
{
    // A full list refuses the note: mouseDown() then sends nothing, and apply() leaves the
    // arriving note undrawn.
    if (numNotes >= maxNotes)
        return false;

    notes[(size_t) numNotes++] = n;
    return true;
}

void MPEKeyboard::removeNoteAt (int index)
{
    // Closes the gap by shifting, which keeps the notes in starting order. The index must be below
    // numNotes, and the notes behind it move down by one.
    for (int i = index; i < numNotes - 1; ++i)
        notes[(size_t) i] = notes[(size_t) i + 1];

    --numNotes;
}

void MPEKeyboard::apply (const juce::MidiMessage& m)
{
    const int channel = m.getChannel();

    if (channel < channelStart || channel > channelEnd)
        return;

    if (m.isNoteOn())
    {
        Note n;
        n.channel = channel;
        n.noteNumber = m.getNoteNumber();
        n.velocity = m.getVelocity();

        // The line starts in the middle of the key. A note whose key area is empty starts at 0, 0
        // and is skipped by paint(), but stays listed until its note-off.
        const auto centre = getKeyArea (n.noteNumber).getCentre().toInt();
        n.startX = n.currentX = centre.x;
        n.startY = n.currentY = centre.y;

        for (int i = 0; i < numNotes; ++i)
        {
            // A queued note has touch index -1, so note number and channel alone decide here. This
            // drops the echo of a touch, which is already in the list.
            const auto& existing = notes[(size_t) i];

            if (existing.noteNumber == n.noteNumber && existing.channel == n.channel && (existing.touchIndex == n.touchIndex || existing.touchIndex == -1 || n.touchIndex == -1))
                return;
        }

        addNote (n);
        return;
    }

    if (m.isNoteOff())
    {
        // Runs backwards, because each removal shifts the notes behind it down.
        for (int i = numNotes; --i >= 0;)
            if (notes[(size_t) i].noteNumber == m.getNoteNumber() && notes[(size_t) i].channel == channel)
                removeNoteAt (i);

        return;
    }

    for (int i = 0; i < numNotes; ++i)
    {
        auto& n = notes[(size_t) i];

        if (n.channel != channel)
            continue;

        if (m.isPitchWheel())
        {
            n.bend = m.getPitchWheelValue();
            // A bend of 4096 steps spans the component's width, the scale mouseDrag() uses: 8192
            // leaves x at the start, 12288 puts it one width to the right.
            n.currentX = (int) ((float) (n.bend - 8192) / 4096.0f * (float) getWidth() + (float) n.startX);
        }
        else if (m.isChannelPressure())
        {
            n.pressure = m.getChannelPressureValue();
        }
        else if (m.isControllerOfType (74))
        {
            n.slide = m.getControllerValue();
            // Each step moves y by 1/32 of the start height: 64 stays at the start, 96 gives
            // startY - 32 / 32 * startY = 0, the top edge.
            n.currentY = (int) ((float) n.startY - (float) (n.slide - 64) * 0.03125f * (float) n.startY);
        }
    }
}

int MPEKeyboard::pressureOf (float pressure)
{
    // Exactly 0 or 1 is what a device without pressure reports.
    if (pressure > 0.0f && pressure < 1.0f)
        return juce::jlimit (0, 127, (int) (pressure * 127.0f));

    return 0;
}

void MPEKeyboard::buttonClicked (juce::Button* b)
{
    if (b == &octaveUp)
        lowKey = juce::jmin (highestLowKey, lowKey + 12);
    else
        lowKey = juce::jmax (0, lowKey - 12);

    repaint();
}

void MPEKeyboard::paint (juce::Graphics& g)
{
    auto* laf = dynamic_cast<MPEKeyboardLookAndFeel*> (&getLookAndFeel());

    // A look-and-feel of another type has no way to draw the keyboard, so the built-in one steps
    // in.
    if (laf == nullptr)
        laf = &defaultLookAndFeel;

    laf->drawKeyboard (*this, g);

    for (int i = 0; i < numNotes; ++i)
    {
        const auto area = getKeyArea (notes[(size_t) i].noteNumber);

        if (! area.isEmpty())
            laf->drawNote (*this, notes[(size_t) i], g, area);
    }
}

void MPEKeyboard::mouseDown (const juce::MouseEvent& e)
{
    const float kw = getKeyWidthPixels();

    if (kw <= 0.0f)
        return;

    const int noteNumber = (int) (e.position.x / kw) + lowKey;

    if (! juce::isPositiveAndBelow (noteNumber, 128))
        return;

    Note n;
    n.isFromTouch = true;
    n.touchIndex = e.source.getIndex();
    n.channel = nextChannel;
    n.noteNumber = noteNumber;
    n.velocity = 127;
    n.lift = 127;
    n.pressure = pressureOf (e.pressure);
    n.startX = n.currentX = (int) getKeyArea (noteNumber).getCentreX();
    n.startY = n.currentY = (int) e.position.y;

    // With every note slot taken the touch plays nothing, rather than a note nobody sees.
    if (! addNote (n))
        return;

    state.noteOn (n.channel, noteNumber, 1.0f);

    // Touches take the channels in turn: with the range 2..16, channel 2 follows 16.
    if (++nextChannel > channelEnd)
        nextChannel = channelStart;

    repaint();
}

void MPEKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    const float kw = getKeyWidthPixels();
    const int height = getHeight();

    if (kw <= 0.0f || height <= 0)
        return;

    const int touch = e.source.getIndex();
    const auto dx = (float) e.getDistanceFromDragStartX();
    const auto dy = (float) e.getDistanceFromDragStartY();

    for (int i = 0; i < numNotes; ++i)
    {
        auto& n = notes[(size_t) i];

        if (! n.isFromTouch || n.touchIndex != touch)
            continue;

        n.currentX = (int) e.position.x;
        n.currentY = (int) e.position.y;
        // One key's width to the right is 4096 / 24 = 170 steps, giving 8362; the clamp keeps far
        // drags in the 14-bit range.
        n.bend = juce::jlimit (0, 16383, (int) (dx / kw / (float) numKeys * 4096.0f) + 8192);
        // Screen y grows downwards, hence the negative factor: a drag up by half the height gives
        // 64 + 32 = 96.
        n.slide = juce::jlimit (0, 127, 64 + juce::roundToInt (dy * -0.5f / (float) height * 127.0f));

        // Without a real pressure reading the last value stays and no pressure message goes out.
        if (e.pressure > 0.0f && e.pressure < 1.0f)
        {
            n.pressure = pressureOf (e.pressure);
            state.injectMessage (juce::MidiMessage::channelPressureChange (n.channel, n.pressure));
        }

        state.injectMessage (juce::MidiMessage::pitchWheel (n.channel, n.bend));
        state.injectMessage (juce::MidiMessage::controllerEvent (n.channel, 74, n.slide));
    }

    repaint();
}

void MPEKeyboard::mouseUp (const juce::MouseEvent& e)
{
    const int touch = e.source.getIndex();

    for (int i = 0; i < numNotes; ++i)
    {
        // A copy, because removeNoteAt() changes the list before the note-off is sent.
        const auto n = notes[(size_t) i];

        if (n.isFromTouch && n.touchIndex == touch)
        {
            removeNoteAt (i);
            state.noteOff (n.channel, n.noteNumber, (float) n.lift / 127.0f);
            repaint();
            return;
        }
    }

    // A finger without a note: nothing may be left sounding.
    while (numNotes > 0)
    {
        const auto n = notes[(size_t) (numNotes - 1)];
        --numNotes;
        state.noteOff (n.channel, n.noteNumber, (float) n.lift / 127.0f);
    }

    repaint();
}

void MPEKeyboard::DefaultLookAndFeel::drawKeyboard (MPEKeyboard& keyboard, juce::Graphics& g)
{
    const auto background = keyboard.findColour (0);
    const auto marks = keyboard.findColour (1);

    g.setGradientFill (juce::ColourGradient (background.withMultipliedAlpha (1.1f), 0.0f, 0.0f, background.withMultipliedAlpha (0.9f), 0.0f,
                                             (float) keyboard.getHeight(), false));
    g.fillAll();

    const float kw = keyboard.getKeyWidthPixels();
    const float c = kw * 0.2f;

    for (int i = 0; i < numKeys; ++i)
    {
        const int note = keyboard.getLowKey() + i;
        const auto area = keyboard.getKeyArea (note);

        if (juce::MidiMessage::isMidiNoteBlack (note))
        {
            g.setColour (marks);
            g.drawLine (area.getCentreX(), c, area.getCentreX(), area.getHeight() - 2.0f * c, 4.0f);
        }
        else
        {
            g.setColour (marks.withMultipliedAlpha (0.1f));
            g.fillRoundedRectangle (area.reduced (4.0f, 3.0f), c);
        }
    }
}

void MPEKeyboard::DefaultLookAndFeel::drawNote (MPEKeyboard& keyboard, const Note& note, juce::Graphics& g, juce::Rectangle<float> keyArea)
{
    // Pressure 0 still leaves an alpha of 0.1, so a note without pressure stays visible; 127 gives
    // 1.0.
    g.setColour (keyboard.findColour (2).withMultipliedAlpha ((float) note.pressure / 127.0f * 0.9f + 0.1f));
    g.fillRoundedRectangle (keyArea.reduced (4.0f, 3.0f), keyboard.getKeyWidthPixels() * 0.2f);

    g.setColour (keyboard.findColour (3));
    g.drawLine ((float) note.startX, (float) note.startY, (float) note.currentX, (float) note.currentY, 2.0f);

    g.setColour (juce::Colours::white.withAlpha ((float) note.velocity / 127.0f));
    g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ (float) note.currentX, (float) note.currentY }), 2.0f);
}

} // namespace tovel
