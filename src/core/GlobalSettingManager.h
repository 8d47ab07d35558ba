#pragma once

#include <atomic>

namespace tovel
{

/** The plug-in's per-user settings (a base of the plug-in processor, beside its main
    controller).

    So far it carries only what sound generators read: the voice amount multiplier, which scales
    every sound generator's voice limit (1, 2, 4 or 8; 2 until the settings file says
    otherwise). The other settings, the settings files and the listeners arrive with the settings
    subsystem.
*/
class GlobalSettingManager
{
public:
    GlobalSettingManager() = default;
    virtual ~GlobalSettingManager() = default;

    /** [any thread, wait-free] */
    int getVoiceAmountMultiplier() const noexcept { return voiceAmountMultiplier.load(); }

    /** [any thread, wait-free] Stores the value; sound generators pick it up the next time
        their voice limit is set. */
    void setVoiceAmountMultiplier (int newMultiplier) noexcept { voiceAmountMultiplier.store (newMultiplier); }

private:
    std::atomic<int> voiceAmountMultiplier { 2 };
};

} // namespace tovel
