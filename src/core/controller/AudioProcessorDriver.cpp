#include "core/controller/AudioProcessorDriver.h"

namespace tovel
{

AudioProcessorDriver::AudioProcessorDriver()
{
    if (auto xml = readSettingsFile (getDeviceSettingsFile()))
        readScaleFactorAndOpenGL (*xml);
}

AudioProcessorDriver::~AudioProcessorDriver()
{
    if (deviceManager != nullptr)
    {
        if (auto state = deviceManager->createStateXml())
            state->writeTo (getDeviceSettingsFile(), {});
    }

    callback.reset();
    deviceManager.reset();
}

juce::File AudioProcessorDriver::getDeviceSettingsFile()
{
    return getSettingDirectory().getChildFile ("DeviceSettings.xml");
}

void AudioProcessorDriver::setAudioDeviceType (const juce::String& typeName)
{
    if (deviceManager != nullptr)
        deviceManager->setCurrentAudioDeviceType (typeName, true);
}

void AudioProcessorDriver::setAudioDevice (const juce::String& deviceName)
{
    changeSetup ([&] (juce::AudioDeviceManager::AudioDeviceSetup& s) { s.outputDeviceName = deviceName; });
}

void AudioProcessorDriver::setOutputChannelPair (int pairIndex)
{
    if (pairIndex < 0)
        return;

    changeSetup ([pairIndex] (juce::AudioDeviceManager::AudioDeviceSetup& s) {
        s.useDefaultOutputChannels = false;
        s.outputChannels.clear();
        s.outputChannels.setRange (pairIndex * 2, 2, true); });
}

void AudioProcessorDriver::setCurrentSampleRate (double newSampleRate)
{
    changeSetup ([newSampleRate] (juce::AudioDeviceManager::AudioDeviceSetup& s) { s.sampleRate = newSampleRate; });
}

void AudioProcessorDriver::setCurrentBlockSize (int newBlockSize)
{
    changeSetup ([newBlockSize] (juce::AudioDeviceManager::AudioDeviceSetup& s) { s.bufferSize = newBlockSize; });
}

void AudioProcessorDriver::changeSetup (const std::function<void (juce::AudioDeviceManager::AudioDeviceSetup&)>& change)
{
    if (deviceManager == nullptr)
        return;

    auto setup = deviceManager->getAudioDeviceSetup();
    change (setup);
    deviceManager->setAudioDeviceSetup (setup, true);
}

} // namespace tovel
