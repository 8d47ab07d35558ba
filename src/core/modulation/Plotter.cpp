/*
 * Draws a modulation signal as a scrolling filled curve. Values pushed into a ring are drained by
 * the timer into a circular display history, which is averaged down to one point per two pixels,
 * mapped by mode to 0..1 and painted as a closed path. One thread may push while another drains:
 * the pusher advances the write position, the drainer the read position, and neither waits.
 * Freezing stops the timer, so the ring then fills up and further pushes are dropped until it runs
 * again.
 */
#include "core/modulation/Plotter.h"

#include "tools/FloatSanitizers.h"

#include <cmath>

namespace tovel
{

namespace
{
// Shared by all plotters and not owned. The constructor takes the font from it, while the menu's
// look is fetched at each right click.
Plotter::Style* currentStyle = nullptr;
}

void Plotter::setStyle (Style* newStyle) noexcept
{
    currentStyle = newStyle;
}

void Plotter::clearStyle (Style* oldStyle) noexcept
{
    // The comparison keeps a style that is torn down late from removing a newer one installed in
    // the meantime.
    if (currentStyle == oldStyle)
        currentStyle = nullptr;
}

// The capacity is at least 2 because one slot always stays empty: a ring of 1 could never hold a
// value.
Plotter::Plotter (int c) : capacity (juce::jmax (2, c)), ring (new float[(size_t) juce::jmax (2, c)]())
{
    font = currentStyle != nullptr ? currentStyle->getFont() : juce::Font (14.0f, juce::Font::bold);
    displayBuffer.clear();

    setName ("Plotter");
    setColour (backgroundColour, juce::Colour (0x00000000));
    setColour (upperFillColour, juce::Colour (0x88ffffff));
    setColour (lowerFillColour, juce::Colour (0x44ffffff));
    setColour (textColour, juce::Colour (0xffffffff));
    setSize (380, 200);
    startTimer (30);
}

Plotter::~Plotter()
{
    // Before the ring goes: the audio thread may be pushing into it through the link.
    Modulation::detachDeletedPlotter (*this);
    stopTimer();
}

juce::String Plotter::convertValue (float v) const
{
    if (yConverter)
        return yConverter (v);

    return juce::String (juce::roundToInt (v * 100.0f)) + "%";
}

int Plotter::pushValues (const float* values, int numValues) noexcept
{
    if (values == nullptr || numValues <= 0)
        return 0;

    // Acquire pairs with the reader's release store, so a slot counted as free has already been
    // read. The write position can be loaded relaxed because the pushing thread alone changes it.
    const int read = readPosition.load (std::memory_order_acquire);
    int write = writePosition.load (std::memory_order_relaxed);

    // One slot stays empty so that a full ring is told apart from an empty one.
    const int numFree = (read - write - 1 + capacity) % capacity;
    // With capacity 8, read 2 and write 5, three values wait and (2 - 5 - 1 + 8) % 8 = 4 more fit.
    // What exceeds that is dropped from the end of the new values.
    const int numToWrite = juce::jmin (numValues, numFree);

    for (int i = 0; i < numToWrite; ++i)
    {
        ring[(size_t) write] = values[i];

        if (++write == capacity)
            write = 0;
    }

    // Published once, after the values are stored: the reader must not see the new position before
    // the data behind it.
    writePosition.store (write, std::memory_order_release);
    return numToWrite;
}

// Moves the same read position as rebuildPath, so both must run on the same thread, and a value
// taken here never reaches the curve.
int Plotter::popValues (float* destination, int maxValues) noexcept
{
    const int write = writePosition.load (std::memory_order_acquire);
    int read = readPosition.load (std::memory_order_relaxed);

    int numRead = 0;

    while (numRead < maxValues && read != write)
    {
        destination[numRead++] = ring[(size_t) read];

        if (++read == capacity)
            read = 0;
    }

    readPosition.store (read, std::memory_order_release);
    return numRead;
}

int Plotter::getNumReady() const noexcept
{
    // Adding the capacity keeps the difference positive once the writer has wrapped: write 1, read
    // 6 and capacity 8 give 3.
    return (writePosition.load() - readPosition.load() + capacity) % capacity;
}

void Plotter::rebuildPath()
{
    path.clear();

    const int length = displayBuffer.getNumSamples();
    float* history = displayBuffer.getWritePointer (0);

    {
        const int write = writePosition.load (std::memory_order_acquire);
        int read = readPosition.load (std::memory_order_relaxed);

        while (read != write)
        {
            history[displayWritePosition] = ring[(size_t) read];

            if (++displayWritePosition >= length)
                displayWritePosition = 0;

            if (++read == capacity)
                read = 0;
        }

        readPosition.store (read, std::memory_order_release);
    }

    const int w = getWidth();
    const float h = (float) getHeight();

    // Checked after the drain, so a plotter without width still empties the ring; its path stays
    // empty.
    if (w <= 0 || length <= 0)
        return;

    const float scale = (float) length / (float) w;
    // Each point averages the values of its two pixels: 5512 values over 380 pixels give a scale
    // of about 14.5 and a stride of 29.
    const int stride = juce::roundToInt (scale * 2.0f);

    path.startNewSubPath (0.0f, h);

    for (int i = 0; i < w; i += 2)
    {
        // The write position marks the oldest value, so the curve runs from oldest at the left to
        // newest at the right. A window reaching the end of the buffer is cut short there, not
        // wrapped.
        const int first = (juce::roundToInt (scale * (float) i) + displayWritePosition) % length;
        const int count = juce::jmin (stride, length - first);

        float v = 0.0f;

        if (count > 0)
        {
            for (int k = 0; k < count; ++k)
                v += history[first + k];

            v /= (float) count;
        }

        // Pitch values are ratios: 0.5 maps to 0, 1 to the middle and 2 to the top. Pan maps -1..1
        // to 0..1, and gain is used as it is.
        if (mode == Modulation::PitchMode)
            v = (std::log2 (v) + 1.0f) * 0.5f;
        else if (mode == Modulation::PanMode)
            v = (v + 1.0f) * 0.5f;

        // The clamp passes NaN through (the log of 0 or less); the sanitiser makes it 0.
        v = FloatSanitizers::sanitizeFloatNumber (juce::jlimit (0.0f, 1.0f, v));
        path.lineTo ((float) i, h - v * h);
    }

    path.lineTo ((float) w, h);
    path.closeSubPath();
}

void Plotter::timerCallback()
{
    rebuildPath();
    repaint();
}

juce::PopupMenu Plotter::createMenu() const
{
    const int length = displayBuffer.getNumSamples();
    juce::PopupMenu m;
    m.addItem (freeze, "Freeze", true, ! running);
    m.addItem (oneSecond, "1 Second", true, length == valuesPerSecond);
    m.addItem (twoSeconds, "2 Seconds", true, length == 2 * valuesPerSecond);
    m.addItem (fourSeconds, "4 Seconds", true, length == 4 * valuesPerSecond);
    return m;
}

void Plotter::performMenuAction (int result)
{
    if (result == freeze)
    {
        running = ! running;

        if (running)
            startTimer (30);
        else
            stopTimer();
    }
    else if (result == oneSecond || result == twoSeconds || result == fourSeconds)
    {
        // The menu ids double as seconds, so 4 gives 22048 values. The write position must restart
        // with the new size: one left from a longer history could lie beyond the end of a shorter
        // one.
        displayBuffer.setSize (1, result * valuesPerSecond, false, true, false);
        displayBuffer.clear();
        displayWritePosition = 0;
    }
}

void Plotter::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
    {
        hoverFrozen = ! hoverFrozen;
        return;
    }

    auto m = createMenu();

    if (currentStyle != nullptr)
        m.setLookAndFeel (currentStyle->getPopupLookAndFeel());

    // The menu returns at once and the plotter may be deleted before a choice arrives. A dismissed
    // menu delivers 0, which matches no action.
    juce::Component::SafePointer<Plotter> safeThis (this);
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safeThis] (int result) {
        if (safeThis != nullptr)
            safeThis->performMenuAction (result);
    });
}

void Plotter::mouseMove (const juce::MouseEvent& e)
{
    if (hoverFrozen)
        return;

    hoverPosition = e.getPosition();
    repaint();
}

void Plotter::mouseExit (const juce::MouseEvent&)
{
    if (hoverFrozen)
        return;

    // The origin stands for "no hover" and hides the read-out.
    hoverPosition = {};
    repaint();
}

juce::String Plotter::getHoverText() const
{
    if (hoverPosition.isOrigin() || getHeight() <= 0)
        return {};

    const float f = (float) hoverPosition.y / (float) getHeight();
    // Inverts the vertical axis: at a quarter of the height from the top, gain reads 0.75, while
    // pitch and pan, labelled 1 to -1, read 0.5.
    const float value = mode == Modulation::GainMode ? 1.0f - f : 1.0f - 2.0f * f;
    return convertValue (value);
}

void Plotter::paint (juce::Graphics& g)
{
    const auto background = findColour (backgroundColour);

    if (! background.isTransparent())
        g.fillAll (background);

    const auto bounds = getLocalBounds();

    g.setColour (findColour (textColour));
    g.setFont (font);
    g.drawText (convertValue (1.0f), bounds, juce::Justification::topRight);
    g.drawText (convertValue (mode == Modulation::GainMode ? 0.0f : -1.0f), bounds, juce::Justification::bottomRight);

    if (mode != Modulation::GainMode)
        g.drawHorizontalLine (getHeight() / 2, 0.0f, (float) getWidth());

    g.setGradientFill (juce::ColourGradient (findColour (upperFillColour), 0.0f, 0.0f, findColour (lowerFillColour), 0.0f, (float) getHeight(), false));
    g.fillPath (path);

    if (! hoverPosition.isOrigin())
    {
        const auto text = getHoverText();
        const int width = font.getStringWidth (text) + 20;
        const int height = (int) font.getHeight() + 4;
        // Centred on the pointer and 10 pixels above it, then pushed back inside the component.
        // The inner jmax keeps the upper limit from falling below 0 when the box is larger than
        // the plotter.
        const int x = juce::jlimit (0, juce::jmax (0, getWidth() - width), hoverPosition.x - width / 2);
        const int y = juce::jlimit (0, juce::jmax (0, getHeight() - height), hoverPosition.y - (height + 10));
        const juce::Rectangle<int> box (x, y, width, height);

        g.setColour (findColour (upperFillColour));
        g.fillRect (box);
        g.setColour (findColour (textColour));
        g.drawText (text, box, juce::Justification::centred);
    }
}

} // namespace tovel
