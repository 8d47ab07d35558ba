#pragma once

#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/DrawActions.h"

#include <juce_graphics/juce_graphics.h>

namespace tovel
{

class TovelJavascriptEngine;

namespace ApiHelpers
{
/** [x, y, width, height] as doubles: the rectangle form the script objects share. */
juce::var rectangleToVar (juce::Rectangle<float> area);
} // namespace ApiHelpers

namespace ScriptingObjects
{

class GraphicsObject;

/** The script object "ScriptLookAndFeel", one per main controller: the script functions that
    draw the engine's widgets, stored under the names of their hooks, and the font every text of
    the widgets uses.

    Draw calls come from the message thread while the scripting thread may run or replace the
    creating processor's engine: a call runs only when it gets the script lock at once, and under
    the time-out of a panel paint routine. A call that cannot run (lock busy, processor or engine
    gone) reports that nothing was drawn, so the widget falls back to the engine's drawing.
    registerFunction and setGlobalFont run on the thread that executes the script; the function
    table and the font have a lock of their own, so the message thread can read them meanwhile. */
class ScriptedLookAndFeel : public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptedLookAndFeel>;

    /** The look-and-feel that asks the script object to draw (see
        ui/scripted/ScriptedLookAndFeelLaf.h). */
    class Laf;

    /** A draw function's time, as for a panel's paint routine. */
    static constexpr double drawTimeout = 0.2;

    explicit ScriptedLookAndFeel (Processor* p);
    ~ScriptedLookAndFeel() override;

    juce::Identifier getObjectName() const override { return "ScriptLookAndFeel"; }
    bool objectExists() const override { return true; }

    /** Stores a callable value under the name (replacing an earlier one); anything else is
        ignored. Names are not checked. The entry remembers the engine that runs the registering
        script: the function's body refers to that engine's declarations, so once the engine is
        gone (a recompile, the processor deleted) the entry is never called again. */
    void registerFunction (const juce::var& name, const juce::var& function);

    /** The font of the main controller's font name at that size ("Default" keeps its size). */
    void setGlobalFont (const juce::String& fontName, float fontSize);

    /** [any thread] A copy of the global font. */
    juce::Font getGlobalFont() const;

    /** [any thread] True when a callable value is stored under the name. */
    bool isFunctionRegistered (const juce::Identifier& name) const;

    /** [message thread] Calls the function stored under the name with the graphics object and
        the description, then replays what it recorded onto g. False, with nothing drawn, when no
        function is stored or it cannot run now; true otherwise, also when the function failed
        (what it recorded before is drawn). Errors are dropped. */
    bool callDrawFunction (juce::Graphics& g, const juce::Identifier& name, const juce::var& description);

    /** [message thread] Calls the function stored under the name with one argument and gives
        its result; void when it cannot run or failed. */
    juce::var callWithResult (const juce::Identifier& name, const juce::var& argument);

    GraphicsObject* getGraphics() const noexcept;

private:
    struct Registration
    {
        juce::Identifier name;
        juce::var function;
        juce::WeakReference<TovelJavascriptEngine> engine;
    };

    /** The stored entry, or one without a function. */
    Registration getRegistration (const juce::Identifier& name) const;

    /** Runs the entry's function with this object as "this" in the creating processor's engine
        under a try-lock of the script lock and the draw time-out. ran is false when it could not
        run (also when the engine that registered it is gone). With a recording handler, its
        recording is cleared before the call and published after it, under the same lock. */
    juce::var callInEngine (const Registration& r, const juce::var* args, int numArgs, bool& ran, DrawActions::Handler* recording = nullptr);

    mutable juce::CriticalSection dataLock;
    juce::Font font;
    juce::ReferenceCountedObjectPtr<GraphicsObject> graphics;
    juce::Array<Registration> functions;

    JUCE_DECLARE_NON_COPYABLE (ScriptedLookAndFeel)
};

} // namespace ScriptingObjects

} // namespace tovel
