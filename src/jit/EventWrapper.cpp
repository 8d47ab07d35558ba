/*
 * Builds the event's struct type with two forms of each member function: a native and an inliner
 * that emits the same byte access as machine code. createComplexType pairs them by giving both the
 * same byte index. Constant arguments and the natives share storedByte, while the setter for
 * run-time values emits the same rule as instructions. A change to that rule must be made in both
 * places, or a result would depend on how the function was called.
 */
#include "jit/EventWrapper.h"

#include "jit/AsmCodeGenerator.h"
#include "jit/FunctionClass.h"

namespace xova::jit
{

namespace
{
constexpr int channelByte = 1;
constexpr int noteNumberByte = 2;
constexpr int velocityByte = 3;

int readByte (void* event, int index) noexcept
{
    return static_cast<const juce::uint8*> (event)[index];
}

void writeByte (void* event, int index, int value) noexcept
{
    // The rule for the stored value lives in storedByte, so the native and the inlined constant
    // cannot differ.
    static_cast<juce::uint8*> (event)[index] = (juce::uint8) EventWrapper::storedByte (index, value);
}

// Joins the checks getters and setters have in common: null means that the data is of another
// kind, has no generator or has no valid object. Callers then fail the inlining instead of
// emitting code.
AsmInlineData* asAsmData (InlineData* d)
{
    auto* data = dynamic_cast<AsmInlineData*> (d);
    return data != nullptr && data->generator != nullptr && data->object.isValid() ? data : nullptr;
}

/** The byte read unsigned, as the native getter gives it. */
Inliner::Func makeGetter (int byteIndex)
{
    // The index is captured by value because the lambda runs long after makeGetter has returned.
    return [byteIndex] (InlineData* d) {
        auto* data = asAsmData (d);

        if (data == nullptr || data->target == nullptr)
            return juce::Result::fail ("Can't inline function");

        auto& cc = data->generator->getAssembler();
        auto target = data->target->prepareWrite().as<asmjit::x86::Gp>();
        // movzx clears the upper bits of the target, so nothing of its earlier content remains. A
        // plain byte move would leave them as they were.
        cc.movzx (target, asmjit::x86::byte_ptr (data->object, byteIndex));
        return juce::Result::ok();
    };
}

/** The byte the native setter stores: a constant is worked out here, a value in the code. */
Inliner::Func makeSetter (int byteIndex)
{
    return [byteIndex] (InlineData* d) {
        using namespace asmjit;
        auto* data = asAsmData (d);

        if (data == nullptr || data->arguments.size() != 1 || data->arguments[0] == nullptr)
            return juce::Result::fail ("Can't inline function");

        auto& cc = data->generator->getAssembler();
        auto* argument = data->arguments[0];
        const auto destination = x86::byte_ptr (data->object, byteIndex);

        // The argument's type is tested too, because immediateInt is read only for an integer
        // constant. For setNoteNumber(200) the emitted code is a single store of 127.
        if (argument->state == AssemblyRegister::UnplacedImmediate && argument->type.getType() == Types::Integer)
        {
            cc.mov (destination, EventWrapper::storedByte (byteIndex, argument->immediateInt));
            return juce::Result::ok();
        }

        argument->loadIntoRegister (cc);
        // The value is copied to a register of its own, because the clamp below changes it and the
        // argument's register may still be needed with its old value.
        auto value = cc.newInt32 ("eventByte");
        cc.mov (value, argument->reg.as<x86::Gp>());

        // Decided while generating code, so the channel and velocity setters contain no clamp at
        // all.
        if (byteIndex == noteNumberByte)
        {
            auto clamped = cc.newInt32 ("clamped");
            // A conditional move takes no constant, so 127 has to be in a register first. With
            // 200, bit 7 is set and 127 replaces the value; with 60 the test gives zero and the
            // value stays.
            cc.mov (clamped, 127);
            cc.test (value, 0x80);
            cc.cmovnz (value, clamped);
        }

        // Storing the lowest byte of the register does the same as the mask with 0xff in
        // storedByte.
        cc.mov (destination, value.r8());
        return juce::Result::ok();
    };
}

FunctionInfo makeFunction (const char* name, Types::ID returnType, bool takesInt, void* native, Inliner::Func inliner)
{
    FunctionInfo f;
    f.id = NamespacedIdentifier::fromString (juce::String ("TovelEvent::") + name);
    f.returnType = TypeDescriptor (returnType);
    f.function = native;

    if (takesInt)
        f.addArgument ("value", TypeDescriptor (Types::Integer));

    // The inliner carries the same id as the function, so both describe one member.
    f.inliner = new Inliner (f.id, inliner, {});
    return f;
}
} // namespace

int EventWrapper::storedByte (int byteIndex, int value) noexcept
{
    // For byte 2, 128 and -1 give 127, but 300 has bit 7 clear and gives 44. For the other bytes
    // 200 stays 200.
    if (byteIndex == noteNumberByte && (value & 0x80) != 0)
        return 127;

    return value & 0xff;
}

int EventWrapper::getChannel (void* event) noexcept { return readByte (event, channelByte); }
int EventWrapper::getNoteNumber (void* event) noexcept { return readByte (event, noteNumberByte); }
int EventWrapper::getVelocity (void* event) noexcept { return readByte (event, velocityByte); }
void EventWrapper::setChannel (void* event, int value) noexcept { writeByte (event, channelByte, value); }
void EventWrapper::setVelocity (void* event, int value) noexcept { writeByte (event, velocityByte, value); }
// No clamp is needed here, since the index alone makes storedByte apply the note number rule.
void EventWrapper::setNoteNumber (void* event, int value) noexcept { writeByte (event, noteNumberByte, value); }

StructType::Ptr EventWrapper::createComplexType()
{
    StructType::Ptr type (new StructType (NamespacedIdentifier ("TovelEvent")));

    // The engine's event record: 16 bytes read as four ints.
    struct Record
    {
        int dword1 = 0, dword2 = 0, dword3 = 0, dword4 = 0;
    };

    // Guards the layout at compile time: the members are registered from this record, at 0, 4, 8
    // and 12 bytes from its start.
    static_assert (sizeof (Record) == 16, "the engine's event record is 16 bytes");
    const Record sample;
    type->addExternalMember ("dword1", &sample, sample.dword1);
    type->addExternalMember ("dword2", &sample, sample.dword2);
    type->addExternalMember ("dword3", &sample, sample.dword3);
    type->addExternalMember ("dword4", &sample, sample.dword4);

    // Native and inliner must name the same byte, or compiled code and a call through the
    // description would reach different fields.
    type->addExternalFunction (makeFunction ("getNoteNumber", Types::Integer, false, nativePointer (getNoteNumber), makeGetter (noteNumberByte)));
    type->addExternalFunction (makeFunction ("getVelocity", Types::Integer, false, nativePointer (getVelocity), makeGetter (velocityByte)));
    type->addExternalFunction (makeFunction ("getChannel", Types::Integer, false, nativePointer (getChannel), makeGetter (channelByte)));
    type->addExternalFunction (makeFunction ("setChannel", Types::Void, true, nativePointer (setChannel), makeSetter (channelByte)), true);
    type->addExternalFunction (makeFunction ("setVelocity", Types::Void, true, nativePointer (setVelocity), makeSetter (velocityByte)), true);
    type->addExternalFunction (makeFunction ("setNoteNumber", Types::Void, true, nativePointer (setNoteNumber), makeSetter (noteNumberByte)), true);
    return type;
}

} // namespace xova::jit
