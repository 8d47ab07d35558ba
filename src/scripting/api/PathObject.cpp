#include "scripting/api/PathObject.h"

#include "tools/FloatSanitizers.h"

#include <cmath>
#include <limits>

namespace tovel::ScriptingObjects
{

namespace
{
/** A script number narrowed to a float that the toolkit's edge tables can take. */
float sanitised (const juce::var& v)
{
    return FloatSanitizers::sanitizeFloatNumber ((float) (double) v);
}

/** A script angle in double precision; one that is no finite float is 0, as any other number. */
double angleOf (const juce::var& v)
{
    const auto d = (double) v;
    return std::abs (d) <= (double) std::numeric_limits<float>::max() ? d : 0.0;
}

/** Reads the toolkit's binary path format; coordinates that are no finite number read as 0. */
void readPathData (juce::Path& path, const void* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);

    auto next = [&in] {
        const auto f = in.readFloat();
        return std::isfinite (f) ? f : 0.0f;
    };

    while (! in.isExhausted())
    {
        switch (in.readByte())
        {
            case 'm':
            {
                const auto x = next();
                path.startNewSubPath (x, next());
                break;
            }
            case 'l':
            {
                const auto x = next();
                path.lineTo (x, next());
                break;
            }
            case 'q':
            {
                const auto x1 = next(), y1 = next(), x2 = next();
                path.quadraticTo (x1, y1, x2, next());
                break;
            }
            case 'b':
            {
                const auto x1 = next(), y1 = next(), x2 = next(), y2 = next(), x3 = next();
                path.cubicTo (x1, y1, x2, y2, x3, next());
                break;
            }
            case 'c':
                path.closeSubPath();
                break;
            case 'n':
                path.setUsingNonZeroWinding (true);
                break;
            case 'z':
                path.setUsingNonZeroWinding (false);
                break;
            case 'e':
                return;
            default:
                break; // an unknown marker is skipped
        }
    }
}
} // namespace

PathObject::PathObject (Processor* p) : ConstScriptingObject (p, 0)
{
    addMethod1 ("loadFromData", wrap<&PathObject::loadFromData>);
    addMethod0 ("closeSubPath", wrap<&PathObject::closeSubPath>);
    addMethod0 ("clear", wrap<&PathObject::clear>);
    addMethod2 ("startNewSubPath", wrap<&PathObject::startNewSubPath>);
    addMethod2 ("lineTo", wrap<&PathObject::lineTo>);
    addMethod4 ("quadraticTo", wrap<&PathObject::quadraticTo>);
    addMethod3 ("addArc", wrap<&PathObject::addArc>);
    addMethod1 ("getBounds", wrap<&PathObject::getBounds>);
}

juce::String PathObject::getValueText() const
{
    const auto b = path.getBounds();
    return juce::String (b.getX()) + " " + juce::String (b.getY()) + " " + juce::String (b.getWidth()) + " " + juce::String (b.getHeight());
}

void PathObject::loadFromData (const juce::var& data)
{
    auto* elements = data.getArray();

    if (elements == nullptr)
        return;

    juce::MemoryBlock bytes ((size_t) elements->size());

    for (int i = 0; i < elements->size(); ++i)
        bytes[i] = (char) ((int) elements->getReference (i) & 0xff);

    path.clear();
    readPathData (path, bytes.getData(), bytes.getSize());
}

void PathObject::startNewSubPath (const juce::var& x, const juce::var& y)
{
    path.startNewSubPath (sanitised (x), sanitised (y));
}

void PathObject::lineTo (const juce::var& x, const juce::var& y)
{
    path.lineTo (sanitised (x), sanitised (y));
}

void PathObject::quadraticTo (const juce::var& cx, const juce::var& cy, const juce::var& x, const juce::var& y)
{
    // Sanitised like the other points: a NaN or infinite point would reach the edge tables.
    path.quadraticTo (sanitised (cx), sanitised (cy), sanitised (x), sanitised (y));
}

void PathObject::addArc (const juce::var& area, const juce::var& fromRadians, const juce::var& toRadians)
{
    juce::Rectangle<float> r;

    if (auto* a = area.getArray(); a != nullptr && a->size() == 4)
        r = { sanitised (a->getReference (0)), sanitised (a->getReference (1)), sanitised (a->getReference (2)), sanitised (a->getReference (3)) };

    // The toolkit steps along the arc in fixed small angles: a span of many turns would grow the
    // path without bound, and far from zero a float angle cannot take the step at all. Angles
    // are reduced to the same end points and the same turn count's parity (so fills and
    // strokes are unchanged), at most a few turns near zero.
    constexpr auto turn = juce::MathConstants<double>::twoPi;
    auto from = angleOf (fromRadians);
    auto span = angleOf (toRadians) - from;

    if (std::abs (from) > turn)
        from = std::remainder (from, turn);

    if (std::abs (span) > 2.0 * turn)
        span = std::copysign (std::fmod (std::abs (span), 2.0 * turn) + 2.0 * turn, span);

    path.addArc (r.getX(), r.getY(), r.getWidth(), r.getHeight(), (float) from, (float) (from + span), true);
}

juce::var PathObject::getBounds (const juce::var& scaleFactor) const
{
    const auto factor = (float) (double) scaleFactor;
    const auto b = path.getBoundsTransformed (juce::AffineTransform::scale (factor));

    juce::Array<juce::var> result;
    result.add ((double) b.getX(), (double) b.getY(), (double) b.getWidth(), (double) b.getHeight());
    return result;
}

} // namespace tovel::ScriptingObjects
