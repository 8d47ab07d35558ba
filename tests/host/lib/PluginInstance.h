#pragma once

#include "HostCallback.h"
#include "Vst2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora::vsthost
{

/** One instance of a VST2 plug-in loaded from a shared library. Loading checks the entry point
    and the effect's magic; the destructor stops, suspends and closes the effect, then unloads the
    library. effOpen is left to open(), so a caller can read the AEffect fields before it. */
class PluginInstance
{
public:
    /** Throws HostError when the file is missing, cannot be loaded, has no VST2 entry point or
        does not return a VST2 effect. */
    explicit PluginInstance (const std::string& path);
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    const AEffect& getEffect() const noexcept { return *effect; }
    HostCallback& getHost() noexcept { return *host; }

    bool isSynth() const noexcept { return (getEffectFlags (*effect) & effFlagsIsSynth) != 0; }
    bool hasChunks() const noexcept { return (getEffectFlags (*effect) & effFlagsProgramChunks) != 0; }
    bool canReplace() const noexcept { return (getEffectFlags (*effect) & effFlagsCanReplacing) != 0; }

    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    void open();
    void setSampleRate (double rate);
    void setBlockSize (int size);
    void resume();
    void suspend();
    void startProcessing();
    void stopProcessing();

    std::string getEffectName() { return getString (effGetEffectName); }
    std::string getProductString() { return getString (effGetProductString); }
    std::string getVendorString() { return getString (effGetVendorString); }
    std::string getProgramName() { return getString (effGetProgramName); }
    std::string getParameterName (int index) { return getString (effGetParamName, index); }

    /** Sends events for the coming processReplacing call; the list must outlive that call. */
    void processEvents (VstEvents* events);

    /** Throws HostError when the plug-in cannot process in replacing mode. */
    void processReplacing (float** inputs, float** outputs, int numSamples);

    /** The state chunk (a copy: the plug-in owns the memory it returns). Empty when the plug-in
        returns none. */
    std::vector<std::uint8_t> getChunk();
    void setChunk (const std::vector<std::uint8_t>& chunk);

private:
    std::string getString (int opcode, int index = 0);

    struct LibraryCloser
    {
        void operator() (void* handle) const noexcept;
    };

    std::unique_ptr<HostCallback> host;
    std::unique_ptr<void, LibraryCloser> library;
    AEffect* effect = nullptr;
    bool opened = false, resumed = false, processing = false;
};

} // namespace velmora::vsthost
