#include "HostCallback.h"

#include "HostConstants.h"

#include <cmath>
#include <cstring>
#include <iostream>

namespace velmora::vsthost
{

namespace
{
thread_local HostCallback* loadingHost = nullptr;

void copyString (void* destination, const char* text)
{
    // 64 bytes is the smallest buffer any plug-in SDK passes for these strings.
    constexpr size_t bufferSize = 64;

    if (destination != nullptr)
    {
        auto* out = static_cast<char*> (destination);
        std::strncpy (out, text, bufferSize - 1);
        out[bufferSize - 1] = '\0';
    }
}

constexpr VstIntPtr canDoYes = 1;
constexpr VstIntPtr canDoNo = -1;
constexpr VstIntPtr canDoUnknown = 0;
} // namespace

HostCallback::HostCallback()
    : logger ([] (const std::string& line) { std::cerr << "velmora-vsthost: " << line << std::endl; })
{
}

HostCallback::LoadingScope::LoadingScope (HostCallback& host) noexcept
    : previous (loadingHost)
{
    loadingHost = &host;
}

HostCallback::LoadingScope::~LoadingScope()
{
    loadingHost = previous;
}

VstIntPtr HostCallback::callback (AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    HostCallback* host = loadingHost;

    // The host's address is kept in resvd1, the field the ABI reserves for the host.
    if (host == nullptr && effect != nullptr && effect->resvd1 != 0)
        host = reinterpret_cast<HostCallback*> (effect->resvd1);

    if (host == nullptr)
    {
        // A call from nowhere (e.g. a plug-in thread outliving its instance): answer safely.
        return opcode == audioMasterVersion ? hostVstVersion : 0;
    }

    return host->handle (opcode, index, value, ptr, opt);
}

VstIntPtr HostCallback::handle (int opcode, int /*index*/, VstIntPtr /*value*/, void* ptr, float /*opt*/)
{
    switch (opcode)
    {
        case audioMasterVersion:
            return hostVstVersion;

        case audioMasterCurrentId:
            // Only shell plug-ins ask, to learn which sub-plug-in to create; none is chosen.
            return effect != nullptr ? effect->uniqueID : 0;

        case audioMasterGetTime:
            return reinterpret_cast<VstIntPtr> (&updateTimeInfo());

        case audioMasterGetSampleRate:
            return static_cast<VstIntPtr> (std::lround (sampleRate));

        case audioMasterGetBlockSize:
            return blockSize;

        case audioMasterGetCurrentProcessLevel:
            // Rendering runs faster than real time, and may be slower.
            return kVstProcessLevelOffline;

        case audioMasterGetVendorString:
            copyString (ptr, hostVendorString);
            return 1;

        case audioMasterGetProductString:
            copyString (ptr, hostProductString);
            return 1;

        case audioMasterGetVendorVersion:
            return hostVendorVersion;

        case audioMasterCanDo:
            return canDo (static_cast<const char*> (ptr));

        // Parameter changes, editor and I/O notices: nothing to record or redraw here.
        case audioMasterAutomate:
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
        case audioMasterWantMidi:
        case audioMasterSizeWindow:
        case audioMasterProcessEvents: // MIDI from the plug-in is not recorded
        case HostOpcode::idle:
        case HostOpcode::ioChanged:
        case HostOpcode::updateDisplay:
            return 0;

        default:
            logUnknownOpcode (opcode);
            return 0;
    }
}

VstIntPtr HostCallback::canDo (const char* feature) const noexcept
{
    if (feature == nullptr)
        return canDoUnknown;

    static const char* const supported[] = {
        "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "startStopProcess"
    };

    // The host does not take MIDI back from the plug-in, has no editor window to resize and
    // does not re-read the I/O setup after effOpen.
    static const char* const unsupported[] = {
        "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "sizeWindow",
        "acceptIOChanges", "reportConnectionChanges", "offline", "openFileSelector",
        "closeFileSelector", "shellCategory", "editFile"
    };

    for (const auto* name : supported)
        if (std::strcmp (feature, name) == 0)
            return canDoYes;

    for (const auto* name : unsupported)
        if (std::strcmp (feature, name) == 0)
            return canDoNo;

    return canDoUnknown;
}

void HostCallback::logUnknownOpcode (int opcode)
{
    if (! loggedOpcodes.insert (opcode).second || ! logger)
        return;

    std::string line = "unhandled host opcode " + std::to_string (opcode);

    if (const auto* name = getHostOpcodeName (opcode))
        line += std::string (" (") + name + ")";

    logger (line + ", answered 0");
}

const VstTimeInfo& HostCallback::updateTimeInfo() noexcept
{
    constexpr double beatsPerBar = timeSignatureNumerator * 4.0 / timeSignatureDenominator;
    const double seconds = sampleRate > 0.0 ? static_cast<double> (samplePosition) / sampleRate : 0.0;
    const double ppq = tempoMap.secondsToBeats (seconds);

    timeInfo = {};
    timeInfo.samplePos = static_cast<double> (samplePosition);
    timeInfo.sampleRate = sampleRate;
    timeInfo.ppqPos = ppq;
    timeInfo.tempo = tempoMap.getTempoAt (seconds);
    // The small bias keeps a bar line that lands at 7.9999999 beats in the new bar.
    timeInfo.barStartPos = std::floor (ppq / beatsPerBar + 1.0e-9) * beatsPerBar;
    timeInfo.timeSigNumerator = timeSignatureNumerator;
    timeInfo.timeSigDenominator = timeSignatureDenominator;
    timeInfo.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    return timeInfo;
}

} // namespace velmora::vsthost
