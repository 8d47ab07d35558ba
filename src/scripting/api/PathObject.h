#pragma once

#include "scripting/api/ConstScriptingObject.h"

#include <juce_graphics/juce_graphics.h>

namespace tovel::ScriptingObjects
{

/** The script object "Path": a vector shape that scripts build point by point or load from the
    toolkit's binary path data, and hand to a graphics object to draw. It never draws itself.

    Every number that enters the shape is finite: denormal, infinite and NaN coordinates become 0,
    so a shape the graphics object fills is always defined.
    [scripting thread] The methods allocate as the toolkit's path grows. */
class PathObject : public ConstScriptingObject
{
public:
    /** An empty path (non-zero winding). p may be null. */
    explicit PathObject (Processor* p);

    juce::Identifier getObjectName() const override { return "Path"; }
    juce::String getDisplayName() const override { return "Path"; }

    /** The bounds as "x y width height". */
    juce::String getValueText() const override;

    /** The path is always there. */
    bool objectExists() const override { return true; }

    //==============================================================================
    /** An array: the path is cleared and rebuilt from the elements' low bytes read as path data
        (an unknown marker is skipped; reading stops at 'e' or the end). Anything else leaves
        the path as it is. */
    void loadFromData (const juce::var& data);

    void closeSubPath() { path.closeSubPath(); }
    void clear() { path.clear(); }
    void startNewSubPath (const juce::var& x, const juce::var& y);
    void lineTo (const juce::var& x, const juce::var& y);
    void quadraticTo (const juce::var& cx, const juce::var& cy, const juce::var& x, const juce::var& y);

    /** The arc of the ellipse inside the area ([x, y, w, h]; anything else is the empty area at
        0, 0) from one angle to the other (radians, clockwise from twelve o'clock), always as a
        new sub-path. */
    void addArc (const juce::var& area, const juce::var& fromRadians, const juce::var& toRadians);

    /** [x, y, width, height] of the path scaled about the origin by the factor. */
    juce::var getBounds (const juce::var& scaleFactor) const;

    const juce::Path& getPath() const noexcept { return path; }
    void setPath (const juce::Path& newPath) { path = newPath; }

private:
    juce::Path path;

    JUCE_DECLARE_NON_COPYABLE (PathObject)
};

} // namespace tovel::ScriptingObjects
