#pragma once

#include "jit/StructType.h"

namespace xova::jit
{

/** The engine's event as compiled code sees it: the externally defined struct "TovelEvent" of
    four int members "dword1" to "dword4" (16 bytes, the engine's event record) and the member
    functions that read and write its channel (byte 1), note number (byte 2) and velocity
    (byte 3). [the compiling thread] May allocate; the natives are wait-free on any thread. */
namespace EventType
{
/** A new, unregistered struct type of the event with its six member functions bound to the
    natives below. */
StructType::Ptr create();

/** The natives, called with the event's address first. A getter returns its byte unsigned
    (0 .. 255); a setter stores the low 8 bits, except that a note number with bit 7 set
    stores 127. */
int getChannel (void* event) noexcept;
int getNoteNumber (void* event) noexcept;
int getVelocity (void* event) noexcept;
void setChannel (void* event, int value) noexcept;
void setNoteNumber (void* event, int value) noexcept;
void setVelocity (void* event, int value) noexcept;
} // namespace EventType

} // namespace xova::jit
