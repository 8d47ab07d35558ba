#pragma once

#include "codec/TovelLosslessAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace tovel
{

/** Opens single sample files for streaming sounds and counts their open file handles. */
class StreamingSamplerSoundPool
{
public:
    /** The basic formats, then the mulc format (last, as it accepts every stream).
        [message thread] Allocates. */
    StreamingSamplerSoundPool()
    {
        formatManager.registerBasicFormats();
        formatManager.registerFormat (new mulc::TovelLosslessAudioFormat(), false);
    }

    virtual ~StreamingSamplerSoundPool() = default;

    /** [loading thread] One more file is open. Wait-free. */
    virtual void countFileHandleOpened() noexcept { ++numOpenFileHandles; }

    /** [loading thread] One file fewer is open; the count never goes below 0. Wait-free. */
    virtual void countFileHandleClosed() noexcept
    {
        auto n = numOpenFileHandles.load();

        while (n > 0 && ! numOpenFileHandles.compare_exchange_weak (n, n - 1))
        {
        }
    }

    int getNumOpenFileHandles() const noexcept { return numOpenFileHandles.load(); }

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

private:
    juce::AudioFormatManager formatManager;
    std::atomic<int> numOpenFileHandles { 0 };

    JUCE_DECLARE_NON_COPYABLE (StreamingSamplerSoundPool)
};

} // namespace tovel
