/*
 * Turns numeric VST2 codes into readable text for messages: host opcodes into their names and
 * four-character codes into strings. Both functions work from their argument alone and keep no
 * changing state.
 */
#include "Vst2.h"

namespace velmora::vsthost
{

// The position in the table is the opcode, so an entry must not be moved or removed: 7 gives
// "audioMasterGetTime". Null comes back both for a gap such as 5 and for numbers outside the
// table, so callers must test for it before printing. The returned strings are literals and never
// need freeing.
const char* getHostOpcodeName (int opcode) noexcept
{
    // Indexed by opcode; gaps are numbers no version of the ABI used.
    static const char* const names[] = {
        "audioMasterAutomate", "audioMasterVersion", "audioMasterCurrentId", "audioMasterIdle",
        "audioMasterPinConnected", nullptr, "audioMasterWantMidi", "audioMasterGetTime",
        "audioMasterProcessEvents", "audioMasterSetTime", "audioMasterTempoAt",
        "audioMasterGetNumAutomatableParameters", "audioMasterGetParameterQuantization",
        "audioMasterIOChanged", "audioMasterNeedIdle", "audioMasterSizeWindow",
        "audioMasterGetSampleRate", "audioMasterGetBlockSize", "audioMasterGetInputLatency",
        "audioMasterGetOutputLatency", "audioMasterGetPreviousPlug", "audioMasterGetNextPlug",
        "audioMasterWillReplaceOrAccumulate", "audioMasterGetCurrentProcessLevel",
        "audioMasterGetAutomationState", "audioMasterOfflineStart", "audioMasterOfflineRead",
        "audioMasterOfflineWrite", "audioMasterOfflineGetCurrentPass",
        "audioMasterOfflineGetCurrentMetaPass", "audioMasterSetOutputSampleRate",
        "audioMasterGetOutputSpeakerArrangement", "audioMasterGetVendorString",
        "audioMasterGetProductString", "audioMasterGetVendorVersion", "audioMasterVendorSpecific",
        "audioMasterSetIcon", "audioMasterCanDo", "audioMasterGetLanguage", "audioMasterOpenWindow",
        "audioMasterCloseWindow", "audioMasterGetDirectory", "audioMasterUpdateDisplay",
        "audioMasterBeginEdit", "audioMasterEndEdit", "audioMasterOpenFileSelector",
        "audioMasterCloseFileSelector", "audioMasterEditFile", "audioMasterGetChunkFile",
        "audioMasterGetInputSpeakerArrangement"
    };

    if (opcode < 0 || opcode >= (int) (sizeof (names) / sizeof (names[0])))
        return nullptr;

    return names[opcode];
}

std::string fourCharCodeToString (std::int32_t code)
{
    const auto value = static_cast<std::uint32_t> (code);
    std::string text;

    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<char> ((value >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }

    return text;
}

} // namespace velmora::vsthost
