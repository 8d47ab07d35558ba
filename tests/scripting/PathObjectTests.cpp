// The script path: built point by point or from the toolkit's path data, never holding a point
// the edge tables cannot take.

#include "ScriptContentFixture.h"
#include "scripting/api/PathObject.h"

#include <cmath>
#include <limits>

using namespace velmora::test;
using namespace tovel;

namespace
{
using PathObjects = ScriptContentFixture;
using ScriptingObjects::PathObject;

juce::var numbers (std::initializer_list<double> values)
{
    juce::Array<juce::var> a;

    for (auto v : values)
        a.add (v);

    return a;
}

juce::var bytesOf (const juce::MemoryBlock& data)
{
    juce::Array<juce::var> a;

    for (size_t i = 0; i < data.getSize(); ++i)
        a.add ((int) static_cast<const juce::uint8*> (data.getData())[i]);

    return a;
}

std::vector<double> boundsOf (const juce::var& array)
{
    std::vector<double> values;

    if (auto* a = array.getArray())
        for (const auto& v : *a)
            values.push_back (v.isDouble() ? (double) v : -12345.0);

    return values;
}

juce::MemoryBlock dataOf (const juce::Path& p)
{
    juce::MemoryOutputStream out;
    p.writePathToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST_F (PathObjects, ContentMakesEmptyPathsOnlyWhenCalledOnItself)
{
    const auto made = call ("createPath");
    auto* path = dynamic_cast<PathObject*> (made.getObject());
    ASSERT_NE (path, nullptr);
    EXPECT_EQ (path->getObjectName(), juce::Identifier ("Path"));
    EXPECT_TRUE (path->getPath().isEmpty());
    EXPECT_EQ (path->getProcessor(), &script);

    const juce::var other (new juce::DynamicObject());
    EXPECT_TRUE (content().invokeMethod ("createPath", juce::var::NativeFunctionArgs (other, nullptr, 0)).isVoid());

    ASSERT_TRUE (compileInit ("const p = Content.createPath();\n"
                              "p.startNewSubPath(10, 10);\n"
                              "p.lineTo(30, 30);\n"
                              "const b = p.getBounds(2);\n"
                              "probe(b[0] + \" \" + b[1] + \" \" + b[2] + \" \" + b[3]);\n")
                     .wasOk());
    EXPECT_EQ (script.getProbes().joinIntoString ("|"), "20 20 40 40");
}

TEST_F (PathObjects, PathDataLoadsBackWhatTheToolkitWrote)
{
    juce::Path shape;
    shape.startNewSubPath (1.5f, 2.0f);
    shape.lineTo (10.0f, 2.0f);
    shape.quadraticTo (12.0f, 5.0f, 10.0f, 8.0f);
    shape.cubicTo (8.0f, 9.0f, 4.0f, 9.0f, 1.5f, 8.0f);
    shape.closeSubPath();
    shape.setUsingNonZeroWinding (false);

    PathObject p (nullptr);
    p.loadFromData (bytesOf (dataOf (shape)));
    EXPECT_TRUE (p.getPath() == shape) << juce::String::toHexString (dataOf (p.getPath()).getData(), (int) dataOf (p.getPath()).getSize());
    EXPECT_FALSE (p.getPath().isUsingNonZeroWinding());

    // Only the low byte of each number counts: 365 is 'm'.
    juce::MemoryOutputStream floats;
    floats.writeFloat (3.0f);
    floats.writeFloat (4.0f);
    auto data = bytesOf (floats.getMemoryBlock());
    data.getArray()->insert (0, 365);
    p.loadFromData (data);
    EXPECT_EQ (p.getPath().getCurrentPosition(), juce::Point<float> (3.0f, 4.0f));

    // Anything but an array leaves the path; an empty array clears it.
    for (const juce::var& notData : { juce::var ("m"), juce::var (109), juce::var() })
    {
        p.loadFromData (notData);
        EXPECT_EQ (p.getPath().getCurrentPosition(), juce::Point<float> (3.0f, 4.0f)) << notData.toString();
    }

    p.loadFromData (juce::Array<juce::var>());
    EXPECT_TRUE (p.getPath().isEmpty());

    // An unknown marker is skipped; reading stops at 'e'.
    juce::MemoryOutputStream marked;
    marked.writeByte ('?');
    marked.writeByte ('m');
    marked.writeFloat (1.0f);
    marked.writeFloat (1.0f);
    marked.writeByte ('e');
    marked.writeByte ('l');
    marked.writeFloat (9.0f);
    marked.writeFloat (9.0f);
    p.loadFromData (bytesOf (marked.getMemoryBlock()));
    EXPECT_EQ (p.getPath().getBounds(), juce::Rectangle<float> (1.0f, 1.0f, 0.0f, 0.0f));
}

TEST_F (PathObjects, NoPointThatIsNotAFiniteNumberEntersThePath)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    PathObject p (nullptr);
    p.startNewSubPath (inf, 5.0);
    EXPECT_EQ (p.getPath().getCurrentPosition(), juce::Point<float> (0.0f, 5.0f));

    p.lineTo (nan, -inf);
    p.quadraticTo (nan, inf, 20.0, nan);
    EXPECT_EQ (p.getPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 5.0f));

    // Path data with a NaN coordinate reads it as 0.
    juce::MemoryOutputStream data;
    data.writeByte ('m');
    data.writeFloat (std::numeric_limits<float>::quiet_NaN());
    data.writeFloat (7.0f);
    p.loadFromData (bytesOf (data.getMemoryBlock()));
    EXPECT_EQ (p.getPath().getCurrentPosition(), juce::Point<float> (0.0f, 7.0f));

    // An area that is no array of four numbers is the empty one at 0, 0.
    for (const juce::var& area : { juce::var ("0, 0, 10, 10"), numbers ({ 10, 10, 10 }), juce::var() })
    {
        p.clear();
        p.addArc (area, 0.0, juce::MathConstants<double>::pi);
        EXPECT_EQ (p.getPath().getBounds(), juce::Rectangle<float>()) << area.toString();
    }

    p.clear();
    p.addArc (numbers ({ 0, 0, 10, 10 }), 0.0, juce::MathConstants<double>::pi);
    EXPECT_NEAR (p.getPath().getBounds().getX(), 5.0f, 1e-2f) << "a half circle from twelve o'clock clockwise";
    EXPECT_NEAR (p.getPath().getBounds().getWidth(), 5.0f, 1e-2f);
    EXPECT_NEAR (p.getPath().getBounds().getHeight(), 10.0f, 1e-2f);
}

TEST_F (PathObjects, BoundsAreScaledAboutTheOriginAndEmptyForAnEmptyPath)
{
    PathObject p (nullptr);
    EXPECT_EQ (boundsOf (p.getBounds (3.0)), std::vector<double> ({ 0, 0, 0, 0 }));

    p.startNewSubPath (10.0, 10.0);
    p.lineTo (30.0, 30.0);
    EXPECT_EQ (boundsOf (p.getBounds (2.0)), std::vector<double> ({ 20, 20, 40, 40 }));
    EXPECT_EQ (p.getValueText(), "10 10 20 20");
}

TEST_F (PathObjects, ArcsOfAnyAnglesStayBoundedAndEndWhereAsked)
{
    const auto twoPi = juce::MathConstants<double>::twoPi;
    const auto area = numbers ({ 0, 0, 10, 10 });

    struct Row
    {
        double from, to;
    };

    // Spans of many turns, and angles so large that a float cannot step by the toolkit's
    // increment (either would hang the scripting thread while the path grows without bound).
    for (const auto& row : { Row { 0.0, 1.0e7 }, Row { 0.0, -1.0e7 }, Row { 1.0e9, 1.0e9 + 100.0 }, Row { -1.0e12, 1.0e12 }, Row { 3.0e38, 1.0e300 } })
    {
        PathObject p (nullptr);
        p.addArc (area, row.from, row.to);

        EXPECT_LT (dataOf (p.getPath()).getSize(), (size_t) 8192) << row.from << " " << row.to;
        EXPECT_TRUE (p.getPath().getBounds().getWidth() <= 10.01f) << row.from << " " << row.to;

        // The end point is the one the script's angle gives (one beyond a float's range is 0).
        const auto end = juce::Point<double> (5.0, 5.0).getPointOnCircumference (5.0, std::abs (row.to) < 1.0e15 ? std::fmod (row.to, twoPi) : 0.0);

        if (std::abs (row.from) < 1.0e15)
        {
            EXPECT_NEAR (p.getPath().getCurrentPosition().x, end.x, 1e-2) << row.from << " " << row.to;
            EXPECT_NEAR (p.getPath().getCurrentPosition().y, end.y, 1e-2) << row.from << " " << row.to;
        }
    }

    // Two turns stay two turns: an even-odd fill of them is empty, as before.
    PathObject twice (nullptr);
    twice.addArc (area, 0.0, 2.0 * twoPi);
    PathObject once (nullptr);
    once.addArc (area, 0.0, twoPi);
    EXPECT_GT (dataOf (twice.getPath()).getSize(), dataOf (once.getPath()).getSize() * 3 / 2);
}
