#pragma once

#include "scripting/api/ApiClass.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/api/ScriptingObject.h"

namespace tovel
{

/** The script object "Console": printing and assertions. Lines go to the main controller's
    console queue, which the plug-in shows nowhere. A failing assertion writes its text there and
    nothing else: it raises no error and the script goes on.

    [thread of the script callback, the audio thread too] Printing allocates the line (the queue
    takes it without a lock), which is why the class allows itself on the audio thread.
*/
class ScriptingApi::Console : public ApiClass,
                              public ScriptingObject
{
public:
    /** [scripting thread] The processor may be null: then nothing is printed. */
    explicit Console (Processor* p);

    juce::Identifier getObjectName() const override { return "Console"; }
    bool allowsIllegalCallsOnAudioThread() const override { return true; }

    /** "void", "string", "number" (int, 64-bit int, double, bool), "function" (a script function
        or a native method), "object" (any other object or an array), else "undefined". */
    static juce::String getTypeNameForValue (const juce::var& v);

    /** The failure text of each assertion, empty when it holds. */
    static juce::String checkTrue (const juce::var& condition);
    static juce::String checkEqual (const juce::var& v1, const juce::var& v2);
    static juce::String checkIsDefined (const juce::var& v);
    static juce::String checkIsObjectOrArray (const juce::var& v);
    static juce::String checkLegalNumber (const juce::var& v);

    /** [any thread, wait-free] Sets the console-clear flag; the message thread clears it. */
    void clear() noexcept;

    /** Writes a line to the console (an error line for a failure); nothing without a processor. */
    void write (const juce::String& text, bool isError) const;

    /** Writes a failure text unless it is empty. */
    void report (const juce::String& failure) const;
};

/** The script object "Colours": 139 constants of colours as non-negative 0xAARRGGBB numbers
    ("transparentBlack" and "transparentWhite" first, then the named colours of the toolkit in
    alphabetical order) and withAlpha. [any thread] The constants never change. */
class ScriptingApi::Colours : public ApiClass
{
public:
    static constexpr int numColours = 139;

    Colours();

    juce::Identifier getObjectName() const override { return "Colours"; }

    /** The colour (a number, or a text: "0x" hex or decimal) with its alpha replaced, as a 32-bit
        signed number. Never fails: a value that is no colour counts as 0. */
    static int withAlpha (const juce::var& colour, float alpha);

    /** 32-bit ARGB from a script value: an integer's low 32 bits, "0x" text as hexadecimal,
        other text as a decimal number, anything else 0. */
    static uint32_t getColourFromVar (const juce::var& v);
};

} // namespace tovel
