#pragma once

#include "core/controller/GlobalSettingManager.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace tovel
{

/** The settings manager of a processor that may drive its own audio device: beside the
    GlobalSettingManager fields it holds a device manager and an audio player. Both stay empty in
    the plug-in, so the settings window's device choices change nothing there.

    The constructor reads "DeviceSettings.xml" (scale factor and OpenGL wish only); the
    destructor writes the device manager's state back to it only when a device manager exists.
    [message thread]
*/
class AudioProcessorDriver : public GlobalSettingManager
{
public:
    /** Reads "SCALE_FACTOR" and "OPEN_GL" of "DeviceSettings.xml" when the file parses.
        Reads a file; allocates. */
    AudioProcessorDriver();

    /** Writes the device manager's state to "DeviceSettings.xml" when there is one. */
    ~AudioProcessorDriver() override;

    /** [any thread] "DeviceSettings.xml" in the per-user folder. */
    static juce::File getDeviceSettingsFile();

    /** Null in the plug-in. */
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager.get(); }

    /** Null in the plug-in. */
    juce::AudioProcessorPlayer* getAudioPlayer() const noexcept { return callback.get(); }

    //==============================================================================
    // The settings window's device choices; each does nothing without a device manager.

    void setAudioDeviceType (const juce::String& typeName);
    void setAudioDevice (const juce::String& deviceName);

    /** Makes output pair pairIndex (channels 2 * pairIndex and the next) the active outputs. */
    void setOutputChannelPair (int pairIndex);
    void setCurrentSampleRate (double newSampleRate);
    void setCurrentBlockSize (int newBlockSize);

    /** Bit i: the i-th MIDI input of the system's list is enabled; empty without a device
        manager. */
    juce::BigInteger getMidiInputState() const;

    /** The device's output channel names two by two ("Output 1" and "Output 2" give
        "Output 1 + 2"; an odd last channel stands alone); empty without a device. */
    static juce::StringArray getChannelPairs (juce::AudioIODevice* device);

protected:
    /** For a stand-alone subclass that drives a device itself. */
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<juce::AudioProcessorPlayer> callback;

private:
    void changeSetup (const std::function<void (juce::AudioDeviceManager::AudioDeviceSetup&)>& change);

    JUCE_DECLARE_NON_COPYABLE (AudioProcessorDriver)
};

} // namespace tovel
