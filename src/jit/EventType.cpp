/*
 * Builds the struct type through which compiled code handles an event, and supplies the natives
 * behind its member functions. create adds the four int members and binds each function to its
 * native, which goes through readByte or writeByte with one of the three byte indices. The natives
 * keep no state and work only on the event passed to them.
 */
#include "jit/EventType.h"

#include "jit/FunctionClass.h"

namespace xova::jit
{

namespace
{
constexpr int channelByte = 1;
constexpr int noteNumberByte = 2;
constexpr int velocityByte = 3;

// Reading through uint8 keeps the upper half positive: a stored 0xC8 comes back as 200, not -56.
int readByte (void* event, int index) noexcept
{
    return static_cast<const juce::uint8*> (event)[index];
}

// Only the low 8 bits survive, so 300 is stored as 44.
void writeByte (void* event, int index, int value) noexcept
{
    static_cast<juce::uint8*> (event)[index] = (juce::uint8) (value & 0xff);
}

FunctionInfo makeFunction (const char* name, Types::ID returnType, bool takesInt, void* native)
{
    FunctionInfo f;
    // The prefix has to match the struct's name in create, since it makes the function a child of
    // that type.
    f.id = NamespacedIdentifier::fromString (juce::String ("TovelEvent::") + name);
    f.returnType = TypeDescriptor (returnType);
    f.function = native;

    if (takesInt)
        f.addArgument ("value", TypeDescriptor (Types::Integer));

    return f;
}
} // namespace

int EventType::getChannel (void* event) noexcept { return readByte (event, channelByte); }
int EventType::getNoteNumber (void* event) noexcept { return readByte (event, noteNumberByte); }
int EventType::getVelocity (void* event) noexcept { return readByte (event, velocityByte); }
void EventType::setChannel (void* event, int value) noexcept { writeByte (event, channelByte, value); }
void EventType::setVelocity (void* event, int value) noexcept { writeByte (event, velocityByte, value); }

void EventType::setNoteNumber (void* event, int value) noexcept
{
    // Only bit 7 is tested, not the range: 60 stays 60, while 128, 200 and -1 become 127. 256 has
    // that bit clear and is stored as 0.
    writeByte (event, noteNumberByte, (value & 0x80) != 0 ? 127 : value);
}

StructType::Ptr EventType::create()
{
    StructType::Ptr type (new StructType (NamespacedIdentifier ("TovelEvent")));

    // The engine's event record: 16 bytes read as four ints.
    const int sample[4] = {};
    // Each member is passed together with the start of the sample, from which it lies 0, 4, 8 or
    // 12 bytes away. The order of the calls follows that layout.
    type->addExternalMember ("dword1", sample, sample[0]);
    type->addExternalMember ("dword2", sample, sample[1]);
    type->addExternalMember ("dword3", sample, sample[2]);
    type->addExternalMember ("dword4", sample, sample[3]);

    type->addExternalFunction (makeFunction ("getNoteNumber", Types::Integer, false, nativePointer (getNoteNumber)));
    type->addExternalFunction (makeFunction ("getVelocity", Types::Integer, false, nativePointer (getVelocity)));
    type->addExternalFunction (makeFunction ("getChannel", Types::Integer, false, nativePointer (getChannel)));
    type->addExternalFunction (makeFunction ("setChannel", Types::Void, true, nativePointer (setChannel)));
    type->addExternalFunction (makeFunction ("setVelocity", Types::Void, true, nativePointer (setVelocity)));
    type->addExternalFunction (makeFunction ("setNoteNumber", Types::Void, true, nativePointer (setNoteNumber)));
    return type;
}

} // namespace xova::jit
