#pragma once

#include "TempoMap.h"
#include "Vst2.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace velmora::vsthost
{

/** The host side of one plug-in instance: answers the plug-in's audioMaster calls and keeps the
    transport the plug-in sees through audioMasterGetTime. */
class HostCallback
{
public:
    using Logger = std::function<void (const std::string&)>;

    /** Logs to stderr. */
    HostCallback();

    /** Where log lines go (one line per call, no newline). */
    void setLogger (Logger newLogger) { logger = std::move (newLogger); }

    void setSampleRate (double newRate) noexcept { sampleRate = newRate; }
    void setBlockSize (int newSize) noexcept { blockSize = newSize; }
    void setTempoMap (const TempoMap& map) { tempoMap = map; }
    void setSamplePosition (std::int64_t position) noexcept { samplePosition = position; }
    void setEffect (AEffect* newEffect) noexcept { effect = newEffect; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    /** Answers one audioMaster call. Unknown opcodes return 0 and are logged, once per opcode
        as some plug-ins repeat them every block. */
    VstIntPtr handle (int opcode, int index, VstIntPtr value, void* ptr, float opt);

    /** The transport at the current sample position. */
    const VstTimeInfo& updateTimeInfo() noexcept;

    /** The audioMasterCallback given to plug-ins; finds the HostCallback of the calling effect. */
    static VstIntPtr callback (AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float opt);

    /** While it lives, calls from an effect not yet tied to a host (a plug-in calls back from
        inside its entry point, before the host has its AEffect) go to the given host. */
    class LoadingScope
    {
    public:
        explicit LoadingScope (HostCallback& host) noexcept;
        ~LoadingScope();

        LoadingScope (const LoadingScope&) = delete;
        LoadingScope& operator= (const LoadingScope&) = delete;

    private:
        HostCallback* previous;
    };

private:
    VstIntPtr canDo (const char* feature) const noexcept;
    void logUnknownOpcode (int opcode);

    Logger logger;
    AEffect* effect = nullptr;
    double sampleRate = defaultSampleRate;
    int blockSize = defaultBlockSize;
    TempoMap tempoMap;
    std::int64_t samplePosition = 0;
    VstTimeInfo timeInfo {};
    std::set<int> loggedOpcodes;
};

} // namespace velmora::vsthost
