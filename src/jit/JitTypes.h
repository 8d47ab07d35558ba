#pragma once

/*  The JIT DSP language (namespaces xova and xova::jit): a small typed language whose code is
    read, checked and translated to x86-64 machine code at run time. This layer holds its
    vocabulary: type identifiers, typed values and type descriptors, qualified names and the
    namespace handler, function descriptions and function classes, the class data table, the
    scopes and the tokeniser.

    A compile runs wholly on the thread that asks for it and one compiler is used by one thread
    at a time; nothing here locks. Everything may allocate unless it says otherwise. Failures are
    results with a message or thrown located errors (ParserHelpers::CodeLocation::Error), never
    assertions.
*/

#include <juce_core/juce_core.h>

namespace xova
{
class TypedValue;

namespace Types
{

/** The primitive type identifiers. The values fit in one byte; compiled code and the engine
    share them. Pointer stands for every value of a complex type, Dynamic for a type not known
    yet (and for "any type" where an argument takes every type). */
enum ID : juce::uint8
{
    Void = 0,
    Float = 16,
    Double = 32,
    Integer = 64,
    Block = 128,
    Pointer = 143,
    Dynamic = 255
};

/** The display name: "void", "float", "double", "int", "block", "pointer", "any", else "unknown". */
juce::String getTypeName (int type);

/** Bytes of one value (also its alignment); 0 for void, dynamic and unknown values. Wait-free. */
size_t getNativeTypeSize (int type) noexcept;

/** True for the named types: void, float, double, int, block and pointer. Wait-free. */
bool isFixedType (int type) noexcept;

/** A type given as a plain word: "double", "float", "int" and "bool" (an int), "block";
    anything else is void. */
ID getTypeFromTypeName (const juce::String& name);

/** Appends one line of a memory dump: the indentation (two spaces a level), the type name (or
    "auto" for a type without one), a space, the name, then "{ Value: v, Size: s, Offset: o,
    Absolute: a }" and a line break, with the value read from valueAddress (a float widened to a
    double) and size, offset from baseAddress and address in hexadecimal. A value whose offset
    is not a multiple of its size gets " (Unaligned!)" after the line break, at the start of
    the next line. */
void dumpNativeData (juce::String& text, int level, const juce::String& name, const void* baseAddress,
                     const void* valueAddress, size_t byteSize, int type);

} // namespace Types

namespace NumberText
{
/** The shortest text that reads back as exactly this double (so 0.7071067811865476 keeps all
    its digits), in plain digits from 1e-4 up to 1e15: "0.5", "3", "100000", "1e+20", "inf". */
juce::String fromDouble (double value);

/** Reads a decimal floating text (digits, a point, an exponent) as the nearest double, whatever
    the process's locale; a value beyond the range reads as an infinity. */
double toDouble (const char* start, const char* end);

/** The double narrowed to a float; beyond float's range it becomes the infinity of its sign
    (a plain conversion would be undefined there). Wait-free. */
float toFloat (double value) noexcept;
} // namespace NumberText

} // namespace xova
