#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tovel
{

class Processor;

/** The value texts that built-in modules install on their tables (the x-axis text) and on the
    handlers of their modulation chains.

    Texts that read a module's attributes hold a weak reference to it and read the attributes when
    they are asked, so a table editor that outlives its module shows an empty text instead of
    touching freed memory. Numbers are rounded to the nearest integer, halves to even.

    [message thread] The texts run where editors ask for them; they allocate.
*/
struct ModuleDisplayTexts
{
    using TextFunction = std::function<juce::String (float)>;

    /** The table envelope's attributes that its two tables scale. */
    enum TableEnvelopeAttributes
    {
        TableEnvelopeAttack = 2,
        TableEnvelopeRelease = 3
    };

    /** The LFO's attributes its wave-table text reads. */
    enum LfoAttributes
    {
        LfoFrequency = 0,
        LfoTempoSync = 4
    };

    /** [any thread] nearest (attribute x v) + " ms": the attack (attribute 2) or release
        (attribute 3) table of a table envelope. May allocate. */
    static TextFunction createEnvelopeTimeText (Processor* tableEnvelope, int timeAttribute);

    /** [any thread] The position within one LFO cycle: with tempo sync on, nearest (v x 100) +
        "% of " + the division name of the truncated frequency attribute; otherwise nearest
        (v x 1000 / frequency) + " ms". May allocate. */
    static TextFunction createLfoCycleText (Processor* lfo);

    /** [any thread] nearest (v x 127): the MIDI value of a velocity, controller or MPE table.
        May allocate. */
    static TextFunction createMidiValueText();

    /** [any thread] Always "Not assigned": the global modulator container's gain chain. May
        allocate. */
    static TextFunction createNotAssignedText();

    /** [any thread] A frequency as modules and sliders show it: below 30 Hz one decimal
        ("20.0 Hz"), below 1000 Hz whole hertz ("500 Hz"), above that kilohertz with one decimal
        ("1.5 kHz"). Allocates. */
    static juce::String getFrequencyText (float frequency);

    /** [any thread] x rounded to the nearest integer (halves to even) as a decimal integer; an
        empty text when x is not finite. */
    static juce::String nearestAsText (float x);
};

} // namespace tovel
