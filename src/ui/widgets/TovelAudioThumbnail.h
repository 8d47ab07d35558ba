#pragma once

#include "tools/VariantBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace tovel
{

/** Draws the waveform of an audio buffer: one filled envelope shape per channel (mono: one lane
    over the full height; stereo: the left channel in the upper half, the right one in the lower
    half). The shapes are built on the "Thumbnail Generator" thread; the component only swaps in
    finished paths and paints them.

    Invariants: the pass reads its inputs (reader, buffers, size) under the lock, builds outside
    it and swaps the paths in under it again, unless the reader or the buffers were set (or
    cleared) meanwhile: then its result is stale and dropped. Paint only tries the lock. A pass stops at its next
    block (65,536 samples of a file) or window when asked: the thread is always stopped by its
    flag and never killed.

    Threads: [message thread] for every call but rebuildPaths (true), which runs the pass on the
    calling thread.
*/
class TovelAudioThumbnail : public juce::Component,
                            public juce::AsyncUpdater
{
public:
    enum ColourIds
    {
        outlineColourId = 1,
        fillColourId = 2
    };

    /** The most samples a pass reads from a file between two stop checks. */
    static constexpr int readBlockSize = 65536;

    TovelAudioThumbnail();

    /** Stops a running pass (it returns at its next check) before anything goes. */
    ~TovelAudioThumbnail() override;

    /** false: the thread is restarted from the message loop; true: one pass runs on the calling
        thread at once. */
    void rebuildPaths (bool synchronously);

    void handleAsyncUpdate() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** Drops buffers, paths and reader; nothing is drawn until the next pass. Takes the lock. */
    void clear();

    /** A thumbnail of the buffer, width x 150 pixels, with horizontal lines, built on the calling
        thread. A null buffer or a width of 0 gives an empty image of that size. */
    static juce::Image renderToImage (const juce::AudioSampleBuffer* buffer, int width);

    //==============================================================================
    /** The channels to show: each var holds a VariantBuffer (or is void: the right one for mono
        material). Takes the lock. */
    void setBuffers (const juce::var& left, const juce::var& right);

    /** The next pass reads the whole source into new buffers; null drops a waiting reader. Takes
        the lock. */
    void setReader (std::unique_ptr<juce::AudioFormatReader> newReader);

    /** The left buffer as the next pass would take it. Takes the lock. */
    juce::var getLeftBuffer() const;

    void setNormalise (bool shouldNormalise) noexcept { normalise = shouldNormalise; }
    void setDrawHorizontalLines (bool shouldDraw) noexcept { drawHorizontalLines = shouldDraw; }
    void setRebuildOnResize (bool shouldRebuild) noexcept { rebuildOnResize = shouldRebuild; }

    void setLengthInSeconds (double seconds) noexcept { lengthInSeconds = seconds; }
    double getLengthInSeconds() const noexcept { return lengthInSeconds; }

    /** The widths of the dimmed strips at the left and right edge (-1: none). */
    void setLeftBound (int pixels) noexcept { leftBound = pixels; }
    void setRightBound (int pixels) noexcept { rightBound = pixels; }
    int getLeftBound() const noexcept { return leftBound; }
    int getRightBound() const noexcept { return rightBound; }

    /** Copies of the current shapes. Takes the lock. */
    juce::Path getLeftPath() const;
    juce::Path getRightPath() const;

    /** True until a pass has swapped its paths in. */
    bool isLoading() const noexcept { return loading.load(); }

    /** The lock that guards reader, buffers and paths. */
    juce::CriticalSection& getLock() const noexcept { return lock; }

private:
    class LoadingThread : public juce::Thread
    {
    public:
        LoadingThread();
        void run() override;

        // Set once the thumbnail is built (its weak-reference master is its last member).
        juce::WeakReference<TovelAudioThumbnail> thumbnail;
    };

    /** The body of a pass; shouldExit tells it to return at its next check. */
    static void runPass (juce::WeakReference<TovelAudioThumbnail> thumbnail, const std::function<bool()>& shouldExit);

    void drawSection (juce::Graphics& g, bool enabled);
    void stopLoadingThread (int timeoutMs);

    std::atomic<bool> normalise { false };
    std::atomic<bool> rebuildOnResize { true };
    std::atomic<bool> repaintPending { false };
    std::atomic<bool> rebuildPending { false };
    std::atomic<bool> loading { true };
    bool drawHorizontalLines = false;

    mutable juce::CriticalSection lock;
    LoadingThread loadingThread;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::var leftBuffer, rightBuffer;
    juce::Path leftWaveform, rightWaveform;

    // The size the next pass lays out for: written on the message thread under the lock, so the
    // loading thread never reads the component's bounds while they change.
    int passWidth = 0, passHeight = 0;

    // Counts the changes of reader and buffers (under the lock): a pass that started before the
    // last change neither hands its reader back nor writes buffers or paths.
    int inputGeneration = 0;

    int leftBound = -1, rightBound = -1;
    double lengthInSeconds = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TovelAudioThumbnail)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovelAudioThumbnail)
};

} // namespace tovel
