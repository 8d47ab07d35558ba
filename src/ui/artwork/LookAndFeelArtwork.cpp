// Draws the look-and-feels' artwork into PNG files: the knob's body and ring strips (128 frames
// of 96 x 96, minimum on top), the toggle lamp (off above on, 32 x 32 each), the two 18 x 18
// tick boxes, the four 74 x 82 icons of the message windows and the keyboard's four key images
// (black down 19 x 92, black up 20 x 92, white down 27 x 150, white up 27 x 151). The files are committed under data/artwork/ and compiled into the interface
// library; run this after changing a drawing and commit what it writes.
//
//     velmora_artwork <output folder>

#include <juce_graphics/juce_graphics.h>

#include <cstdio>

namespace
{
// Each strip is one column of frames, so 128 frames of 96 make an image 96 wide and 12288 high.
constexpr int knobFrames = 128, knobSize = 96;
constexpr float knobCentre = knobSize * 0.5f;

// The knob turns through 270 degrees, from 7:30 to 4:30.
constexpr float startAngle = -0.75f * juce::MathConstants<float>::pi;
// Angles are in radians, clockwise from 12 o'clock, the convention of addCentredArc. The pointer
// follows it too, because it is drawn pointing up before it is rotated.
constexpr float endAngle = 0.75f * juce::MathConstants<float>::pi;

// Shared by the knob's value arc and the lit lamp, so a change here alters both images.
const juce::Colour signal (0xff90ffb1);

float angleOfFrame (int frame)
{
    // Dividing by knobFrames - 1 puts the last frame exactly on the end stop: frame 0 is -135
    // degrees, frame 127 is +135, and each step is 270 / 127, about 2.13 degrees. With an even
    // number of frames none points straight up; 63 and 64 lie about 1.06 degrees either side.
    return startAngle + (endAngle - startAngle) * (float) frame / (float) (knobFrames - 1);
}

// Only the pointer depends on the angle. Shadow, disc and cap are the same in each frame, so the
// light seems to stay still while the knob turns. The layers are painted from back to front.
void drawKnobBody (juce::Graphics& g, float angle)
{
    // The disc has radius 34 around (48, 48). Its size is tied to the ring of drawKnobRing, whose
    // inner edge lies at radius 40.
    const auto disc = juce::Rectangle<float> (0.0f, 0.0f, 68.0f, 68.0f).withCentre ({ knobCentre, knobCentre });

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The shadow has radius 37 and sits 2 lower, so it reaches 39 below the centre and stays just
    // inside the ring.
    g.fillEllipse (disc.expanded (3.0f).translated (0.0f, 2.0f));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5c5c5c), 0.0f, disc.getY(), juce::Colour (0xff242424), 0.0f, disc.getBottom(), false));
    g.fillEllipse (disc);

    // The cap's gradient runs from dark to light, against that of the disc, which makes the top
    // look slightly hollow.
    const auto cap = disc.reduced (9.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a3a), 0.0f, cap.getY(), juce::Colour (0xff4a4a4a), 0.0f, cap.getBottom(), false));
    g.fillEllipse (cap);

    g.setColour (juce::Colour (0xff111111));
    g.drawEllipse (disc, 1.5f);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    // The light line covers radii 32 to 33, just inside the dark rim, which starts at 33.25.
    g.drawEllipse (disc.reduced (1.5f), 1.0f);

    juce::Path pointer;
    // The pointer is laid out around the origin, from 14 to 31 above it, so that rotating about
    // the origin turns it about the knob's centre. The move to the centre must come after the
    // rotation. Its tip at 31 stays on the disc of radius 34.
    pointer.addRoundedRectangle (-2.0f, -31.0f, 4.0f, 17.0f, 2.0f);
    g.setColour (juce::Colour (0xffe6e6e6));
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (knobCentre, knobCentre));
}

void drawKnobRing (juce::Graphics& g, float angle)
{
    // With a stroke of 4 the ring covers radii 40 to 44, which leaves 4 pixels to the frame's edge
    // at 48.
    constexpr float radius = 42.0f;
    const juce::PathStrokeType stroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (knobCentre, knobCentre, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (track, stroke);

    // Frame 0 gives exactly startAngle, so the minimum shows the bare track without an arc of no
    // length.
    if (angle > startAngle)
    {
        juce::Path value;
        value.addCentredArc (knobCentre, knobCentre, radius, radius, 0.0f, startAngle, angle, true);
        g.setColour (signal);
        g.strokePath (value, stroke);
    }
}

// Calls draw once per frame with that frame's angle. The drawing function works in coordinates
// from 0 to 96 and needs to know nothing of its place in the strip.
juce::Image makeKnobStrip (void (*draw) (juce::Graphics&, float))
{
    // The image starts out cleared, so whatever the drawing leaves untouched stays transparent.
    juce::Image strip (juce::Image::ARGB, knobSize, knobSize * knobFrames, true);
    juce::Graphics g (strip);

    for (int frame = 0; frame < knobFrames; ++frame)
    {
        // setOrigin adds to the current origin, so the state has to be restored after each frame.
        // Otherwise frame 2 would land at 0 + 96 + 192 = 288 instead of 192.
        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, frame * knobSize);
        // The clip is set after the origin and is therefore relative to the frame. It keeps a
        // drawing from spilling into its neighbours.
        g.reduceClipRegion (0, 0, knobSize, knobSize);
        draw (g, angleOfFrame (frame));
    }

    return strip;
}

juce::Image makeLamp()
{
    juce::Image strip (juce::Image::ARGB, 32, 64, true);
    juce::Graphics g (strip);

    for (int on = 0; on < 2; ++on)
    {
        // The index doubles as the position: off is centred at y = 16, on at y = 48.
        const auto centre = juce::Point<float> (16.0f, 16.0f + 32.0f * (float) on);
        const auto lamp = juce::Rectangle<float> (18.0f, 18.0f).withCentre (centre);

        if (on == 1)
        {
            // The radial gradient fades to nothing 15 pixels from the centre, while the filled
            // circle has radius 16. The glow thus ends softly and inside its own 32 pixel frame,
            // without touching the off lamp above.
            g.setGradientFill (juce::ColourGradient (signal.withAlpha (0.45f), centre, signal.withAlpha (0.0f), centre.translated (15.0f, 0.0f), true));
            g.fillEllipse (lamp.expanded (7.0f));
            // The bright spot sits up and to the left of the centre. The gradient's radius is
            // about 14.9 and the lamp's farthest edge only about 12.6 away, so the rim comes close
            // to the signal colour without quite reaching it.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8fff0), centre.translated (-2.0f, -3.0f), signal, centre.translated (8.0f, 8.0f), true));
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a4a4a), 0.0f, lamp.getY(), juce::Colour (0xff1e1e1e), 0.0f, lamp.getBottom(), false));
        }

        // Uses whichever gradient the branch above set last; in the lit case it must follow the
        // glow, which lies behind the lamp.
        g.fillEllipse (lamp);
        g.setColour (juce::Colour (0xff111111));
        g.drawEllipse (lamp, 1.5f);
    }

    return strip;
}

juce::Image makeTickBox (bool ticked)
{
    juce::Image box (juce::Image::ARGB, 18, 18, true);
    juce::Graphics g (box);
    // The half pixel offset makes the 1 pixel outline crisp: centred on 1.5 and 16.5, it covers
    // exactly 1 to 2 and 16 to 17.
    const juce::Rectangle<float> r (1.5f, 1.5f, 15.0f, 15.0f);

    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    if (ticked)
    {
        juce::Path tick;
        // The points leave room for the stroke of 2 and its round ends, so the tick stays within
        // the outline.
        tick.startNewSubPath (4.5f, 9.5f);
        tick.lineTo (7.5f, 12.5f);
        tick.lineTo (13.5f, 5.5f);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    return box;
}

// The message windows' icons, 74 x 82: a disc (a triangle for warnings) with its sign, drawn
// with strokes so the generator needs no font. kind: 0 info, 1 warning, 2 question, 3 error.
juce::Image makeAlertIcon (int kind)
{
    // Indexed by kind, which must be 0 to 3. The order has to agree with the switch below and with
    // iconNames in main.
    static const juce::uint32 colours[] = { 0xff4a86c5, 0xffd8a02c, 0xff5aa86a, 0xffc8453a };
    juce::Image icon (juce::Image::ARGB, 74, 82, true);
    juce::Graphics g (icon);
    // The square is centred in the icon, at (37, 41). The signs are placed relative to that
    // centre.
    const juce::Rectangle<float> area (9.0f, 13.0f, 56.0f, 56.0f);
    const auto colour = juce::Colour (colours[kind]);

    juce::Path shape;

    // The triangle's base is raised by 4, to y = 65, while its tip touches the top of the square
    // at y = 13.
    if (kind == 1)
        shape.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom() - 4.0f, area.getX(), area.getBottom() - 4.0f);
    else
        shape.addEllipse (area);

    g.setGradientFill (juce::ColourGradient (colour.brighter (0.3f), 0.0f, area.getY(), colour.darker (0.3f), 0.0f, area.getBottom(), false));
    g.fillPath (shape);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.strokePath (shape, juce::PathStrokeType (1.5f));

    const float cx = area.getCentreX(), cy = area.getCentreY();
    const juce::PathStrokeType sign (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // Collects only the lines of the sign, which are stroked together after the switch. The dots
    // are filled directly in each case.
    juce::Path p;

    switch (kind)
    {
        case 0:
            // The stem's round cap adds 3 to each end, so it starts at cy - 7, leaving a gap of 3
            // below the dot that ends at cy - 10.
            p.startNewSubPath (cx, cy - 4.0f);
            p.lineTo (cx, cy + 15.0f);
            g.setColour (juce::Colours::white);
            g.fillEllipse (cx - 4.0f, cy - 18.0f, 8.0f, 8.0f);
            break;
        case 1:
            // Here the dot is below: the stem with its cap ends at cy + 9 and the dot starts at cy
            // + 12.
            p.startNewSubPath (cx, cy - 10.0f);
            p.lineTo (cx, cy + 6.0f);
            g.setColour (juce::Colours::white);
            g.fillEllipse (cx - 4.0f, cy + 12.0f, 8.0f, 8.0f);
            break;
        case 2:
            // The hook runs clockwise from 9 o'clock over the top to 4:30, then a line brings it
            // back to the middle above the dot.
            p.addCentredArc (cx, cy - 8.0f, 10.0f, 10.0f, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::pi * 0.75f, true);
            p.lineTo (cx, cy + 7.0f);
            g.setColour (juce::Colours::white);
            g.fillEllipse (cx - 4.0f, cy + 13.0f, 8.0f, 8.0f);
            break;
        default:
            // Kind 3, two crossing diagonals as separate sub-paths so that no line joins them.
            p.startNewSubPath (cx - 12.0f, cy - 12.0f);
            p.lineTo (cx + 12.0f, cy + 12.0f);
            p.startNewSubPath (cx + 12.0f, cy - 12.0f);
            p.lineTo (cx - 12.0f, cy + 12.0f);
            break;
    }

    g.setColour (juce::Colours::white);
    g.strokePath (p, sign);
    return icon;
}

// A piano key seen from above: a white key lit from the top with a darker front edge, a black
// key with a glossy top face; a pressed key is darker and its front edge shorter. Opaque, so
// the keys cover the keyboard's background.
juce::Image makeKey (bool black, bool down, int width, int height)
{
    juce::Image key (juce::Image::ARGB, width, height, true);
    juce::Graphics g (key);
    const auto area = key.getBounds().toFloat();
    // Height of the visible front edge. The black key's top face and the white key's front strip
    // are both measured from it.
    const float front = down ? 3.0f : 8.0f;

    if (black)
    {
        // The dark fill remains visible as the key's sides and front. The top face stops front + 2
        // above the bottom: in a height of 92 it ends at 82 when up and at 87 when down.
        g.fillAll (juce::Colour (0xff0c0c0c));
        const auto top = area.reduced (2.5f, 0.0f).withTrimmedBottom (front + 2.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (down ? 0xff1a1a1a : 0xff2a2a2a), 0.0f, top.getY(), juce::Colour (down ? 0xff262626 : 0xff464646), 0.0f,
                                                 top.getBottom(), false));
        g.fillRoundedRectangle (top, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (down ? 0.05f : 0.12f));
        // A thin sheen along the left of the face, one pixel in from its edge.
        g.fillRect (top.withWidth (2.0f).translated (1.0f, 0.0f));
        return key;
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (down ? 0xffd4d4d4 : 0xfff4f4f4), 0.0f, 0.0f, juce::Colour (down ? 0xffbcbcbc : 0xffe2e2e2), 0.0f,
                                             area.getHeight(), false));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb0b0b0), 0.0f, area.getBottom() - front, juce::Colour (0xff8a8a8a), 0.0f, area.getBottom(), false));
    // Covers the bottom of the face painted before: rows 143 to 151 of the raised key, 147 to 150
    // of the pressed one.
    g.fillRect (area.withTop (area.getBottom() - front));
    g.setColour (juce::Colour (0xff7a7a7a));
    // A one pixel line on the right side only, so two adjoining keys are parted by a single line.
    g.fillRect (area.withX (area.getRight() - 1.0f).withWidth (1.0f));
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillRect (area.withHeight (4.0f));
    return key;
}

// The image goes to a file beside the target that replaces it only once it is written whole:
// the PNG writer ignores failed writes, so a full disk shows only in the stream's status.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // Deletes its temporary file when it goes out of scope, so a failed write leaves nothing
    // behind and the old target untouched.
    juce::TemporaryFile temp (file);
    bool written = false;

    {
        // The stream lives in its own block so that it is closed before the file is moved; Windows
        // does not let an open file be replaced.
        juce::FileOutputStream out (temp.getFile());
        juce::PNGImageFormat png;
        written = out.openedOk() && png.writeImageToStream (image, out);
        // The last bytes may still be in the stream's buffer. Flushing before the status is read
        // makes their failure count as well.
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    if (! written || ! temp.overwriteTargetFileWithTemporary())
    {
        std::fprintf (stderr, "Cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }

    std::printf ("%s: %d x %d\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return true;
}
} // namespace

// Exit codes: 0 when all images are written, 1 when the folder or an image fails, 2 for a wrong
// number of arguments.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: velmora_artwork <output folder>\n");
        return 2;
    }

    // A relative argument is resolved against the working directory; an absolute path is taken as
    // it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // Also succeeds when the folder already exists, so the tool can be run again over its earlier
    // output.
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "Cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // The chain stops at the first failure: later images are neither drawn nor written, while
    // those already written stay.
    const bool ok = writePng (makeKnobStrip (drawKnobBody), folder.getChildFile ("KnobBody.png")) && writePng (makeKnobStrip (drawKnobRing), folder.getChildFile ("KnobRing.png")) && writePng (makeLamp(), folder.getChildFile ("ToggleLamp.png")) && writePng (makeTickBox (true), folder.getChildFile ("TickBoxTicked.png")) && writePng (makeTickBox (false), folder.getChildFile ("TickBoxUnticked.png"));

    // In the order of makeAlertIcon's kind.
    const char* iconNames[] = { "AlertInfo.png", "AlertWarning.png", "AlertQuestion.png", "AlertError.png" };

    for (int kind = 0; ok && kind < 4; ++kind)
        if (! writePng (makeAlertIcon (kind), folder.getChildFile (iconNames[kind])))
            return 1;

    const bool keysOk = ok && writePng (makeKey (true, true, 19, 92), folder.getChildFile ("KeyBlackDown.png")) && writePng (makeKey (true, false, 20, 92), folder.getChildFile ("KeyBlackUp.png")) && writePng (makeKey (false, true, 27, 150), folder.getChildFile ("KeyWhiteDown.png")) && writePng (makeKey (false, false, 27, 151), folder.getChildFile ("KeyWhiteUp.png"));

    if (! keysOk)
        return 1;

    return ok ? 0 : 1;
}
