#pragma once

#include "jit/StructType.h"

namespace xova::jit
{

/** The engine's event as compiled code sees it: the externally defined struct "TovelEvent" of
    four int members "dword1" to "dword4" (16 bytes, the engine's event record) and the member
    functions that read and write its channel (byte 1), note number (byte 2) and velocity
    (byte 3). A getter gives its byte unsigned (0 .. 255); a setter stores the low 8 bits,
    except that a note number with bit 7 set stores 127. The inlined form of each function
    (compiled code) and its native (a call made through the description) agree on every value.
    [the compiling thread] for createComplexType (may allocate); the natives are wait-free on
    any thread. */
struct EventWrapper
{
    /** A new, unregistered struct type of the event with its six member functions bound to the
        natives below, each with an assembly inliner. */
    static StructType::Ptr createComplexType();

    /** The natives, called with the event's address first. */
    static int getChannel (void* event) noexcept;
    static int getNoteNumber (void* event) noexcept;
    static int getVelocity (void* event) noexcept;
    static void setChannel (void* event, int value) noexcept;
    static void setNoteNumber (void* event, int value) noexcept;
    static void setVelocity (void* event, int value) noexcept;

    /** The byte a setter stores for the value: for the note number (byte 2) 127 when bit 7 is
        set, else the low 8 bits. */
    static int storedByte (int byteIndex, int value) noexcept;
};

} // namespace xova::jit
