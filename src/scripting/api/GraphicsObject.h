#pragma once

#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/DrawActions.h"

namespace tovel::ScriptingObjects
{

/** The graphics object "Graphics" that a paint routine receives as g. It draws nothing itself:
    every method converts its script arguments and records draw actions or layer post effects in
    its handler, which the owner publishes after the routine ran.

    No method raises a script error: malformed areas and points are empty, unusable colours
    transparent black, unusable gradients and post effects without a layer record nothing.
    Coordinates are kept to a span the toolkit's edge tables can take.
    [thread that runs the paint routine] Records only; the methods allocate. */
class GraphicsObject : public ConstScriptingObject
{
public:
    /** The justification an alignment name of the scripts stands for ("centred" for a name
        that is none). */
    static juce::Justification getJustificationFromName (const juce::var& name);

    /** parent is the script panel or scripted look-and-feel that owns this object; images can
        only be drawn for a script panel. */
    GraphicsObject (Processor* p, ConstScriptingObject* parent);
    ~GraphicsObject() override;

    juce::Identifier getObjectName() const override { return "Graphics"; }
    bool objectExists() const override { return true; }

    DrawActions::Handler& getDrawHandler() noexcept { return drawActionHandler; }

    //==============================================================================
    void fillAll (const juce::var& colour);
    void setColour (const juce::var& colour);
    void setOpacity (const juce::var& alpha);
    void drawRect (const juce::var& area, const juce::var& borderSize);
    void fillRect (const juce::var& area);
    void drawRoundedRectangle (const juce::var& area, const juce::var& cornerSize, const juce::var& borderSize);
    void fillRoundedRectangle (const juce::var& area, const juce::var& cornerSize);
    void drawLine (const juce::var& x1, const juce::var& x2, const juce::var& y1, const juce::var& y2, const juce::var& thickness);
    void drawHorizontalLine (const juce::var& y, const juce::var& x1, const juce::var& x2);
    void setFont (const juce::var& fontName, const juce::var& fontSize);
    void drawText (const juce::var& text, const juce::var& area);
    void drawAlignedText (const juce::var& text, const juce::var& area, const juce::var& alignment);
    void setGradientFill (const juce::var& gradientData);
    void drawEllipse (const juce::var& area, const juce::var& lineThickness);
    void fillEllipse (const juce::var& area);
    void drawImage (const juce::var& imageName, const juce::var& area, const juce::var& xOffset, const juce::var& yOffset);
    void drawDropShadow (const juce::var& area, const juce::var& colour, const juce::var& radius);
    void addDropShadowFromAlpha (const juce::var& colour, const juce::var& radius);
    void drawTriangle (const juce::var& area, const juce::var& angle, const juce::var& lineThickness);
    void fillTriangle (const juce::var& area, const juce::var& angle);
    void fillPath (const juce::var& path, const juce::var& area);
    void drawPath (const juce::var& path, const juce::var& area, const juce::var& thickness);
    void rotate (const juce::var& angleInRadian, const juce::var& center);
    void beginLayer (const juce::var& drawOnParent);
    void gaussianBlur (const juce::var& blurAmount);
    void boxBlur (const juce::var& blurAmount);
    void desaturate();
    void addNoise (const juce::var& noiseAmount);
    void applyMask (const juce::var& path, const juce::var& area, const juce::var& invert);
    void endLayer();

private:
    void add (DrawActions::ActionBase* a) { drawActionHandler.addDrawAction (a); }
    juce::Path makeTriangle (const juce::var& area, const juce::var& angle) const;

    // Weak: a script may keep this object in a variable after its panel is gone.
    juce::WeakReference<ConstScriptingObject> parent;
    DrawActions::Handler drawActionHandler;

    JUCE_DECLARE_NON_COPYABLE (GraphicsObject)
};

} // namespace tovel::ScriptingObjects
