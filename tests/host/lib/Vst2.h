#pragma once

// The VST2 ABI as the fst headers define it, plus what fst leaves open. Include this instead of
// fst.h; targets that do get -Wno-cpp through velmora_fst (see CMakeLists.txt).
#include <pluginterfaces/fst/aeffectx.h>

#include <cstddef>
#include <cstdint>
#include <string>

// fst reconstructs the ABI rather than copying it; pin the offsets plug-ins built against other
// headers rely on, so a change in fst cannot silently break the host.
static_assert (sizeof (void*) != 8 || offsetof (AEffect, uniqueID) == 112, "AEffect layout");
static_assert (sizeof (void*) != 8 || offsetof (AEffect, processReplacing) == 120, "AEffect layout");
static_assert (offsetof (VstTimeInfo, timeSigNumerator) == 64 && offsetof (VstTimeInfo, flags) == 84, "VstTimeInfo layout");
static_assert (sizeof (VstMidiEvent) == 32 && offsetof (VstMidiEvent, midiData) == 24, "VstMidiEvent layout");

namespace velmora::vsthost
{

/** Host opcodes that fst only lists as "unknown" (numbered from 100000 and deprecated) although
    plug-ins send them with these values. */
namespace HostOpcode
{
constexpr int idle = 3;
constexpr int ioChanged = 13;
constexpr int updateDisplay = 42;
} // namespace HostOpcode

/** The name of a host opcode (e.g. "audioMasterGetTime"), or nullptr when it has none. */
const char* getHostOpcodeName (int opcode) noexcept;

/** A four-character code as text, e.g. 0x56737450 -> "VstP"; unprintable bytes become '?'. */
std::string fourCharCodeToString (std::int32_t code);

/** AEffect::flags is pointer-sized in fst but 32 bits in the ABI: the upper half is padding that
    a plug-in may leave uninitialised. */
inline std::uint32_t getEffectFlags (const AEffect& effect) noexcept
{
    return static_cast<std::uint32_t> (effect.flags & 0xffffffff);
}

} // namespace velmora::vsthost
