/*
 * Turns loosely typed script values into bounded geometry, colours and paths, and records them as
 * draw actions for later painting. The helpers in the anonymous namespace do the converting, so
 * the drawing methods are mostly one conversion and one call to add. Layer effects take another
 * way: they go to the handler as post actions, and only while a layer is open, so a script has to
 * call beginLayer before them and endLayer after them. Bad input leads to a default value or to
 * nothing being recorded.
 */
#include "scripting/api/GraphicsObject.h"

#include "core/controller/MainController.h"
#include "core/processors/Processor.h"
#include "scripting/api/PathObject.h"
#include "scripting/api/ScriptConversion.h"
#include "scripting/api/ScriptingApiContent.h"
#include "tools/FloatSanitizers.h"

#include <cmath>
#include <limits>

namespace tovel::ScriptingObjects
{

namespace
{
// Taken from the conversion code rather than defined again, so the integer and path clamps below
// follow that limit when it changes.
constexpr double graphicsCoordinateLimit = ScriptConversion::coordinateLimit;

// Adds no clamp to the drawable span, as it also serves values that are no coordinates, such as
// opacity, angles and noise amounts.
float finiteNumber (const juce::var& v)
{
    return ScriptConversion::getFiniteFloatFromVar (v);
}

float boundedNumber (const juce::var& v)
{
    return ScriptConversion::getCoordinateFromVar (v);
}

/** A script number as an int within the drawable span (no out-of-range conversion). */
int boundedInt (const juce::var& v)
{
    // An int is always finite, so it is clamped directly without the detour through double.
    if (v.isInt())
        return juce::jlimit ((int) -graphicsCoordinateLimit, (int) graphicsCoordinateLimit, (int) v);

    const auto d = (double) v;
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined behaviour. NaN and the infinities give 0, and fractions are cut off toward zero.
    return std::isfinite (d) ? (int) juce::jlimit (-graphicsCoordinateLimit, graphicsCoordinateLimit, d) : 0;
}

juce::Rectangle<float> areaOf (const juce::var& v)
{
    return ScriptConversion::getRectangleFromVar (v);
}

juce::Rectangle<int> intAreaOf (const juce::var& v)
{
    // Exactly four elements are needed: [10, 20, 30.7, 40] becomes x 10, y 20, width 30, height
    // 40. Any other length or type falls through to the empty rectangle.
    if (auto* a = v.getArray(); a != nullptr && a->size() == 4)
        return { boundedInt (a->getReference (0)), boundedInt (a->getReference (1)), boundedInt (a->getReference (2)), boundedInt (a->getReference (3)) };

    return {};
}

// Anything but an array of two elements gives the origin, so rotate then turns about (0, 0).
juce::Point<float> pointOf (const juce::var& v)
{
    if (auto* a = v.getArray(); a != nullptr && a->size() == 2)
        return { boundedNumber (a->getReference (0)), boundedNumber (a->getReference (1)) };

    return {}; // "Point array needs 2 elements" / "Point is not an array"
}

juce::Colour colourOf (const juce::var& v)
{
    return juce::Colour (ScriptConversion::getColourFromVar (v));
}

/** Scales the path so its bounds fill the area (proportions not kept). A flat dimension keeps
    its scale, so a straight line is moved instead of divided by zero. */
juce::Path fittedTo (juce::Path p, juce::Rectangle<float> area)
{
    const auto b = p.getBounds();
    const auto sx = b.getWidth() > 0.0f ? area.getWidth() / b.getWidth() : 1.0f;
    const auto sy = b.getHeight() > 0.0f ? area.getHeight() / b.getHeight() : 1.0f;

    // The path goes to the origin first, since scaling would otherwise shift it as well, and to
    // the area's corner last. Bounds of (10, 10, 20, 40) fitted to (0, 0, 100, 100) give scales of
    // 5 and 2.5, so the point (20, 30) becomes (10, 20) and then (50, 50), the centre of the area.
    p.applyTransform (juce::AffineTransform::translation (-b.getX(), -b.getY()).scaled (sx, sy).translated (area.getX(), area.getY()));
    return p;
}

/** A script path drawn as it stands, with every point kept within the drawable span. */
juce::Path boundedCopy (const juce::Path& source)
{
    const auto limit = (float) graphicsCoordinateLimit;
    const auto b = source.getBounds();

    // The bounds of a juce::Path enclose its control points too, so when they fit no single point
    // can lie outside and the path needs no rebuilding.
    if (b.getX() >= -limit && b.getY() >= -limit && b.getRight() <= limit && b.getBottom() <= limit)
        return source;

    // Each coordinate is clamped alone, so a point too far right keeps its y. The path is bent at
    // the edge of the span, not scaled down, and its inner points stay where they were.
    auto c = [limit] (float v) { return juce::jlimit (-limit, limit, v); };

    juce::Path p;
    // The winding rule is not one of the elements the iterator visits. Without this copy a path
    // with the even-odd rule would get the default one, and holes made by overlapping shapes could
    // be filled.
    p.setUsingNonZeroWinding (source.isUsingNonZeroWinding());

    for (juce::Path::Iterator it (source); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: p.startNewSubPath (c (it.x1), c (it.y1)); break;
            case juce::Path::Iterator::lineTo: p.lineTo (c (it.x1), c (it.y1)); break;
            case juce::Path::Iterator::quadraticTo: p.quadraticTo (c (it.x1), c (it.y1), c (it.x2), c (it.y2)); break;
            case juce::Path::Iterator::cubicTo: p.cubicTo (c (it.x1), c (it.y1), c (it.x2), c (it.y2), c (it.x3), c (it.y3)); break;
            case juce::Path::Iterator::closePath: p.closeSubPath(); break;
        }
    }

    return p;
}

/** The path of a script path object argument, fitted to the area when that is an array. */
bool pathOf (const juce::var& pathObject, const juce::var& area, juce::Path& result)
{
    // A value that holds no object, or an object of another class, gives null here; the caller
    // then gets false and its result path stays untouched.
    auto* po = dynamic_cast<PathObject*> (pathObject.getObject());

    if (po == nullptr)
        return false;

    // Only the type of the area chooses the branch. A malformed array still asks for fitting,
    // while undefined or a number leaves the path at its own position and size.
    result = area.isArray() ? fittedTo (po->getPath(), areaOf (area)) : boundedCopy (po->getPath());
    return true;
}

// The shadow's offset keeps its default of zero, so the blur spreads evenly to all sides of the
// shape.
juce::DropShadow shadowOf (const juce::var& colour, const juce::var& radius)
{
    juce::DropShadow s;
    s.colour = colourOf (colour);
    s.radius = boundedInt (radius);
    return s;
}
} // namespace

juce::Justification GraphicsObject::getJustificationFromName (const juce::var& name)
{
    // The numbers are juce::Justification flags added together: left 1, right 2, horizontally
    // centred 4, top 8, bottom 16, vertically centred 32. So "centred" is 4 + 32 = 36,
    // "centredTop" 4 + 8 = 12 and "bottomRight" 16 + 2 = 18.
    static const std::pair<const char*, int> names[] = { { "left", 1 }, { "right", 2 }, { "top", 8 }, { "bottom", 16 }, { "centred", 36 }, { "centredTop", 12 }, { "centredBottom", 20 }, { "topLeft", 9 }, { "topRight", 10 }, { "bottomLeft", 17 }, { "bottomRight", 18 } };

    const auto text = name.toString();

    // The match is exact, including case: "Centred" is not found and ends at the default below,
    // which happens to be the same 36.
    for (const auto& [n, flags] : names)
        if (text == n)
            return juce::Justification (flags);

    return juce::Justification (36); // "Justification not found: " + name
}

// The digit in each addMethod name is the number of script arguments and has to agree with the
// parameters of the wrapped method, so changing a signature means changing its line here too.
GraphicsObject::GraphicsObject (Processor* p, ConstScriptingObject* parent_) : ConstScriptingObject (p, 0), parent (parent_)
{
    addMethod1 ("fillAll", wrap<&GraphicsObject::fillAll>);
    addMethod1 ("setColour", wrap<&GraphicsObject::setColour>);
    addMethod1 ("setOpacity", wrap<&GraphicsObject::setOpacity>);
    addMethod2 ("drawRect", wrap<&GraphicsObject::drawRect>);
    addMethod1 ("fillRect", wrap<&GraphicsObject::fillRect>);
    addMethod3 ("drawRoundedRectangle", wrap<&GraphicsObject::drawRoundedRectangle>);
    addMethod2 ("fillRoundedRectangle", wrap<&GraphicsObject::fillRoundedRectangle>);
    addMethod5 ("drawLine", wrap<&GraphicsObject::drawLine>);
    addMethod3 ("drawHorizontalLine", wrap<&GraphicsObject::drawHorizontalLine>);
    addMethod2 ("setFont", wrap<&GraphicsObject::setFont>);
    addMethod2 ("drawText", wrap<&GraphicsObject::drawText>);
    addMethod3 ("drawAlignedText", wrap<&GraphicsObject::drawAlignedText>);
    addMethod1 ("setGradientFill", wrap<&GraphicsObject::setGradientFill>);
    addMethod2 ("drawEllipse", wrap<&GraphicsObject::drawEllipse>);
    addMethod1 ("fillEllipse", wrap<&GraphicsObject::fillEllipse>);
    addMethod4 ("drawImage", wrap<&GraphicsObject::drawImage>);
    addMethod3 ("drawDropShadow", wrap<&GraphicsObject::drawDropShadow>);
    addMethod2 ("addDropShadowFromAlpha", wrap<&GraphicsObject::addDropShadowFromAlpha>);
    addMethod3 ("drawTriangle", wrap<&GraphicsObject::drawTriangle>);
    addMethod2 ("fillTriangle", wrap<&GraphicsObject::fillTriangle>);
    addMethod2 ("fillPath", wrap<&GraphicsObject::fillPath>);
    addMethod3 ("drawPath", wrap<&GraphicsObject::drawPath>);
    addMethod2 ("rotate", wrap<&GraphicsObject::rotate>);
    addMethod1 ("beginLayer", wrap<&GraphicsObject::beginLayer>);
    addMethod1 ("gaussianBlur", wrap<&GraphicsObject::gaussianBlur>);
    addMethod1 ("boxBlur", wrap<&GraphicsObject::boxBlur>);
    addMethod0 ("desaturate", wrap<&GraphicsObject::desaturate>);
    addMethod1 ("addNoise", wrap<&GraphicsObject::addNoise>);
    addMethod3 ("applyMask", wrap<&GraphicsObject::applyMask>);
    addMethod0 ("endLayer", wrap<&GraphicsObject::endLayer>);
}

GraphicsObject::~GraphicsObject()
{
    // Clears only the weak reference; the parent is not owned here and lives on.
    parent = nullptr;
}

void GraphicsObject::fillAll (const juce::var& colour)
{
    // As in the other drawing methods, the arguments are converted now and the action holds plain
    // values. What the script does to its variables afterwards can't alter what was recorded.
    add (new ScriptedDrawActions::fillAll (colourOf (colour)));
}

void GraphicsObject::setColour (const juce::var& colour)
{
    add (new ScriptedDrawActions::setColour (colourOf (colour)));
}

void GraphicsObject::setOpacity (const juce::var& alpha)
{
    add (new ScriptedDrawActions::setOpacity (finiteNumber (alpha)));
}

void GraphicsObject::drawRect (const juce::var& area, const juce::var& borderSize)
{
    add (new ScriptedDrawActions::drawRect (areaOf (area), boundedNumber (borderSize)));
}

void GraphicsObject::fillRect (const juce::var& area)
{
    add (new ScriptedDrawActions::fillRect (areaOf (area)));
}

void GraphicsObject::drawRoundedRectangle (const juce::var& area, const juce::var& cornerSize, const juce::var& borderSize)
{
    add (new ScriptedDrawActions::drawRoundedRectangle (areaOf (area), boundedNumber (cornerSize), boundedNumber (borderSize)));
}

void GraphicsObject::fillRoundedRectangle (const juce::var& area, const juce::var& cornerSize)
{
    add (new ScriptedDrawActions::fillRoundedRect (areaOf (area), boundedNumber (cornerSize)));
}

void GraphicsObject::drawLine (const juce::var& x1, const juce::var& x2, const juce::var& y1, const juce::var& y2, const juce::var& thickness)
{
    // Scripts pass both x values before both y values, while the action takes point after point,
    // hence the changed order: drawLine(0, 100, 10, 20, 1) runs from (0, 10) to (100, 20).
    add (new ScriptedDrawActions::drawLine (boundedNumber (x1), boundedNumber (y1), boundedNumber (x2), boundedNumber (y2), boundedNumber (thickness)));
}

void GraphicsObject::drawHorizontalLine (const juce::var& y, const juce::var& x1, const juce::var& x2)
{
    // The line lies on a whole pixel row, so a y of 10.9 becomes 10, while the two ends keep their
    // fractions.
    add (new ScriptedDrawActions::drawHorizontalLine (boundedInt (y), boundedNumber (x1), boundedNumber (x2)));
}

void GraphicsObject::setFont (const juce::var& fontName, const juce::var& fontSize)
{
    const auto size = boundedNumber (fontSize);
    const auto name = fontName.toString();

    // With a processor the main controller resolves the name; without one there is no controller
    // to ask, and the name goes to juce::Font directly in the plain style.
    if (auto* p = getProcessor())
        add (new ScriptedDrawActions::setFont (p->getMainController()->getFontFromString (name, size)));
    else
        add (new ScriptedDrawActions::setFont (juce::Font (name, size, juce::Font::plain)));
}

void GraphicsObject::drawText (const juce::var& text, const juce::var& area)
{
    // 36 centres the text both ways, the same as drawAlignedText with "centred".
    add (new ScriptedDrawActions::drawText (text.toString(), areaOf (area), juce::Justification (36)));
}

void GraphicsObject::drawAlignedText (const juce::var& text, const juce::var& area, const juce::var& alignment)
{
    add (new ScriptedDrawActions::drawText (text.toString(), areaOf (area), getJustificationFromName (alignment)));
}

void GraphicsObject::setGradientFill (const juce::var& gradientData)
{
    auto* d = gradientData.getArray();

    // The size is tested first because getReference does no range check in release builds. Too
    // many elements are refused as well as too few, and the fill set earlier then stays in force.
    if (d == nullptr || d->size() != 6)
        return; // "Gradient Data is not sufficient" / "Gradient Data must have six elements"

    // The array is read as colour, x, y for the start and then colour, x, y for the end; the
    // closing false makes the gradient linear instead of radial.
    const juce::ColourGradient gradient (colourOf (d->getReference (0)), finiteNumber (d->getReference (1)), finiteNumber (d->getReference (2)), colourOf (d->getReference (3)), finiteNumber (d->getReference (4)), finiteNumber (d->getReference (5)), false);
    add (new ScriptedDrawActions::setGradientFill (gradient));
}

void GraphicsObject::drawEllipse (const juce::var& area, const juce::var& lineThickness)
{
    add (new ScriptedDrawActions::drawEllipse (areaOf (area), finiteNumber (lineThickness)));
}

void GraphicsObject::fillEllipse (const juce::var& area)
{
    add (new ScriptedDrawActions::fillEllipse (areaOf (area)));
}

void GraphicsObject::drawImage (const juce::var& imageName, const juce::var& area, const juce::var& xOffset, const juce::var& yOffset)
{
    // Null has two causes here: the weak parent is already gone, or it is a look-and-feel, which
    // is no panel to ask for images.
    auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (parent.get());

    if (panel == nullptr)
        return; // "drawImage is only allowed in a panel's paint routine"

    juce::ignoreUnused (finiteNumber (xOffset));

    const auto name = imageName.toString();
    const auto r = areaOf (area);
    const auto image = panel->getLoadedImage (name);

    if (! image.isValid())
    {
        // "Image " + name + " not found": a placeholder shows where it would be.
        add (new ScriptedDrawActions::setColour (juce::Colour (0xff808080)));
        add (new ScriptedDrawActions::fillRect (r));
        // Border and text are drawn in the colour in force, so black has to be set after the grey
        // fill and before them.
        add (new ScriptedDrawActions::setColour (juce::Colour (0xff000000)));
        add (new ScriptedDrawActions::drawRect (r, 1.0f));
        add (new ScriptedDrawActions::setFont (juce::Font ("Oxygen", 14.0f, juce::Font::bold)));
        add (new ScriptedDrawActions::drawText ("XXX", r, juce::Justification (36)));
        return;
    }

    // An area narrower than a float scale can describe shows nothing, as a zero width does.
    const auto scaleValue = r.getWidth() != 0.0f ? (double) image.getWidth() / (double) r.getWidth() : 0.0;

    // The test is made in double, before the cast to float: an image 1000 pixels wide over a width
    // of 1e-38 gives 1e41, far above the float maximum of about 3.4e38.
    if (scaleValue == 0.0 || std::abs (scaleValue) > (double) std::numeric_limits<float>::max())
        return;

    // The scale counts image pixels per unit of area width: a 200 pixel image in an area 100 wide
    // gives 2.
    const auto scale = (float) scaleValue;
    add (new ScriptedDrawActions::drawImage (image, r, scale, boundedInt (yOffset)));
}

void GraphicsObject::drawDropShadow (const juce::var& area, const juce::var& colour, const juce::var& radius)
{
    // This area is in whole pixels, unlike the one of fillRect, so fractions in the script's array
    // are cut off.
    add (new ScriptedDrawActions::drawDropShadow (intAreaOf (area), shadowOf (colour, radius)));
}

void GraphicsObject::addDropShadowFromAlpha (const juce::var& colour, const juce::var& radius)
{
    add (new ScriptedDrawActions::addDropShadowFromAlpha (shadowOf (colour, radius)));
}

juce::Path GraphicsObject::makeTriangle (const juce::var& area, const juce::var& angle) const
{
    juce::Path p;
    p.startNewSubPath (0.5f, 0.0f);
    p.lineTo (1.0f, 1.0f);
    p.lineTo (0.0f, 1.0f);
    p.closeSubPath();
    // The rotation comes before the fitting, so the bounds of the turned shape fill the area and
    // the triangle may be stretched. It turns about the origin and moves the shape away, which
    // does no harm, as fittedTo places the result anew. An angle of pi gives a triangle pointing
    // down in the same area.
    p.applyTransform (juce::AffineTransform::rotation (finiteNumber (angle)));
    return fittedTo (p, areaOf (area));
}

void GraphicsObject::drawTriangle (const juce::var& area, const juce::var& angle, const juce::var& lineThickness)
{
    add (new ScriptedDrawActions::drawPath (makeTriangle (area, angle), finiteNumber (lineThickness)));
}

void GraphicsObject::fillTriangle (const juce::var& area, const juce::var& angle)
{
    add (new ScriptedDrawActions::fillPath (makeTriangle (area, angle)));
}

void GraphicsObject::fillPath (const juce::var& path, const juce::var& area)
{
    juce::Path p;

    // A path without elements, or a level or upright straight line, has empty bounds and no
    // surface to fill, so no action is recorded.
    if (pathOf (path, area, p) && ! p.getBounds().isEmpty())
        add (new ScriptedDrawActions::fillPath (p));
}

void GraphicsObject::drawPath (const juce::var& path, const juce::var& area, const juce::var& thickness)
{
    juce::Path p;

    // No test for empty bounds here, since a straight line is flat and can still be stroked.
    if (pathOf (path, area, p))
        add (new ScriptedDrawActions::drawPath (p, boundedNumber (thickness)));
}

void GraphicsObject::rotate (const juce::var& angleInRadian, const juce::var& center)
{
    const auto c = pointOf (center);
    add (new ScriptedDrawActions::addTransform (juce::AffineTransform::rotation (boundedNumber (angleInRadian), c.x, c.y)));
}

void GraphicsObject::beginLayer (const juce::var& drawOnParent)
{
    // Has to come before the effects below, which do nothing without an open layer.
    drawActionHandler.beginLayer ((bool) drawOnParent);
}

// The amount ends as a whole number from 1 to 100: 0 or a negative value gives 1, and 250 gives
// 100.
void GraphicsObject::gaussianBlur (const juce::var& blurAmount)
{
    // "You need to create a layer for gaussian blur"
    if (drawActionHandler.hasOpenLayer())
        drawActionHandler.addPostAction (new ScriptedPostDrawActions::guassianBlur (juce::jlimit (1, 100, boundedInt (blurAmount))));
}

// Uses the range of gaussianBlur; 0.5 is first cut to 0 and then raised to 1.
void GraphicsObject::boxBlur (const juce::var& blurAmount)
{
    // "You need to create a layer for box blur"
    if (drawActionHandler.hasOpenLayer())
        drawActionHandler.addPostAction (new ScriptedPostDrawActions::boxBlur (juce::jlimit (1, 100, boundedInt (blurAmount))));
}

// The layer is checked before the effect is created, so a call without one allocates nothing.
void GraphicsObject::desaturate()
{
    // "You need to create a layer for desaturating"
    if (drawActionHandler.hasOpenLayer())
        drawActionHandler.addPostAction (new ScriptedPostDrawActions::desaturate());
}

// The amount runs from 0 to 1, unlike that of the blurs, so 50 counts as 1.
void GraphicsObject::addNoise (const juce::var& noiseAmount)
{
    // "You need to create a layer for adding noise"
    if (drawActionHandler.hasOpenLayer())
        drawActionHandler.addPostAction (new ScriptedPostDrawActions::addNoise (juce::jlimit (0.0f, 1.0f, finiteNumber (noiseAmount))));
}

void GraphicsObject::applyMask (const juce::var& path, const juce::var& area, const juce::var& invert)
{
    // "You need to create a layer for applying a mask", then "No valid path object supplied"
    if (! drawActionHandler.hasOpenLayer())
        return;

    auto* po = dynamic_cast<PathObject*> (path.getObject());

    if (po == nullptr)
        return;

    // The mask is fitted without the array test of pathOf, so this method has no form that uses
    // the path at its own position.
    drawActionHandler.addPostAction (new ScriptedPostDrawActions::applyMask (fittedTo (po->getPath(), areaOf (area)), (bool) invert));
}

void GraphicsObject::endLayer()
{
    // Effects meant for this layer have to be called before it is closed.
    drawActionHandler.endLayer();
}

} // namespace tovel::ScriptingObjects
