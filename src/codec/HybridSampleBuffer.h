#pragma once

#include "AudioBufferInt16.h"
#include "MulcConstants.h"
#include "tools/Prefetch.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovel
{

/** Sample data either as float channels or as two 16-bit channels with normalisation maps.

    16-bit data from mulc files stays 16-bit in memory; a list of ranges records where the
    stored values are larger than the signal by 2^amount (per channel). The decoder builds the
    ranges after every read; float output applies them (convertToFloatWithNormalisation), and
    flushNormalisationInfo() bakes them into the 16-bit data when reads must be mixed.

    A buffer may refer to data it does not own (a view made for one read); such a view must not
    outlive that data. Reads allocate nothing once allocateNormalisationTables() has sized the maps
    and the range list: 16 inline amounts cover 16384 samples and 16 inline ranges cover buffers up
    to 14335 samples. One thread uses a buffer at a time.
*/
class HybridSampleBuffer
{
public:
    /** Amounts that apply to buffer samples start .. end - 1 (left and right channel). */
    struct NormalisationRange
    {
        uint8_t leftAmount = 0;
        uint8_t rightAmount = 0;
        int start = 0;
        int end = 0;

        bool operator== (const NormalisationRange& other) const noexcept
        {
            return leftAmount == other.leftAmount && rightAmount == other.rightAmount && start == other.start && end == other.end;
        }
    };

    /** A float buffer with numChannels x size samples, or two 16-bit channels of size samples
        (the second empty for one channel). [loading thread] Allocates. */
    HybridSampleBuffer (bool isFloat = false, int numChannels = 1, int size = 0);

    HybridSampleBuffer (HybridSampleBuffer&& other) noexcept;
    HybridSampleBuffer& operator= (HybridSampleBuffer&& other) noexcept;
    ~HybridSampleBuffer();

    HybridSampleBuffer (const HybridSampleBuffer&) = delete;
    HybridSampleBuffer& operator= (const HybridSampleBuffer&) = delete;

    /** A float buffer over a JUCE buffer: one that refers to data it does not own is referred
        to, otherwise copied. [any thread] Allocates only when copying. */
    static HybridSampleBuffer fromAudioSampleBuffer (const juce::AudioBuffer<float>& buffer);

    /** A float view of external channels (right may be null for one channel). [any thread]
        Wait-free. */
    static HybridSampleBuffer createFloatView (float* left, float* right, int size) noexcept;

    /** A 16-bit view of external channels (right may be null for one channel); the view has
        its own maps and range list. [any thread] Wait-free. */
    static HybridSampleBuffer createInt16View (int16_t* left, int16_t* right, int size) noexcept;

    /** Resizes without keeping content; 16-bit channels are replaced by new zero-filled ones
        with empty maps, and float channels of a new size are zero-filled too. The zeros come
        from the allocator (calloc), so fresh pages stay untouched until they are first written.
        The range list is untouched. [loading thread] Allocates. */
    void setSize (int numChannels, int size);

    /** As setSize, for a buffer that is always written before it is read (a streaming buffer):
        the new channels are not zero-filled, so none of their pages is touched until the first
        fill writes it. The maps of 16-bit channels are empty. [loading thread] Allocates. */
    void setSizeUncleared (int numChannels, int size);

    int getNumSamples() const noexcept { return size; }
    int getNumChannels() const noexcept { return numChannels; }
    bool isFloatingPoint() const noexcept { return isFloat; }

    /** The right channel reads the left one's data and map. */
    bool isMonoSource() const noexcept { return monoSource; }
    void setMonoSource (bool shouldBeMonoSource) noexcept { monoSource = shouldBeMonoSource; }

    /** float* or int16_t* to sample index of channel; null for channels or indices the buffer
        does not have. [any thread] Wait-free. */
    void* getWritePointer (int channel, int index = 0) noexcept;

    /** Like getWritePointer, but a mono source or one-channel buffer reads the left channel for
        channel 1 (float buffers: channel modulo numChannels). [any thread] Wait-free. */
    const void* getReadPointer (int channel, int index = 0) const noexcept
    {
        // Inline: a voice asks for its two channels on every block, however short.
        if (index < 0 || channel < 0)
            return nullptr;

        if (isFloat)
        {
            if (floatChannels.getNumChannels() == 0 || index >= size)
                return nullptr;

            const auto* data = floatChannels.getArrayOfReadPointers()[channel % floatChannels.getNumChannels()];
            return data != nullptr ? data + index : nullptr;
        }

        if (channel == 0 || monoSource || numChannels == 1)
            return left.getReadPointer (index);

        return numChannels == 2 ? right.getReadPointer (index) : nullptr;
    }

    /** Float channel data (null outside the channels or for a 16-bit buffer). */
    float* getFloatChannel (int channel) noexcept;

    /** The 16-bit channel buffers: 0 left, 1 right. */
    mulc::AudioBufferInt16& getChannelBuffer (int channel) noexcept { return channel == 0 ? left : right; }
    const mulc::AudioBufferInt16& getChannelBuffer (int channel) const noexcept { return channel == 0 ? left : right; }

    /** The float channels (empty for a 16-bit buffer). */
    juce::AudioBuffer<float>& getFloatBuffer() noexcept { return floatChannels; }

    /** Zeroes everything; a 16-bit buffer also empties its range list. [any thread] Wait-free. */
    void clear() noexcept;

    /** Zeroes n samples from start in every channel (clipped to the buffer); a 16-bit buffer also
        drops its ranges over that region. [any thread] Allocation-free unless a split range
        outgrows the range list. */
    void clear (int start, int n);

    /** A linear gain ramp over the first numSamplesToRamp samples of channel 0 or 1 (channel 1 of
        a one-channel buffer is left alone). Float data takes the toolkit's ramp (step
        (endGain - startGain) / numSamplesToRamp, clipped to the buffer's length); 16-bit data
        ramps with AudioBufferInt16::applyGainRamp, which ends exactly at endGain.
        [any thread] Wait-free. */
    void applyGainRamp (int channel, int numSamplesToRamp, float startGain, float endGain) noexcept;

    /** Copies n samples from source at b to destination at a (clipped to both), channel 1 from the
        source's channel 1 or its only channel; 16-bit ranges follow the samples. Nothing when one
        buffer is float and the other is not. [any thread] May allocate when the range lists grow
        beyond their capacity. */
    static void copy (HybridSampleBuffer& destination, const HybridSampleBuffer& source, int a, int b, int n);

    /** Prepares the maps for a read that starts at file sample s (offset s % 4096, tables for
        size + offset samples) and the range list's capacity. [loading thread] Allocates above
        16384 samples (maps) or 14335 samples (ranges). */
    void allocateNormalisationTables (int64_t fileStartSample);

    /** Removes the ranges' coverage of start .. end (0 .. size or an empty region empties the
        list). [any thread] Allocates only when splitting a range outgrows the list's capacity. */
    void clearNormalisationRanges (int start, int end);

    /** Adds a range; with merging, an adjacent range with the same amounts is widened instead.
        Returns the index of the range that now covers it. [any thread] Allocates only when the
        list outgrows its capacity. */
    int addNormalisationRange (const NormalisationRange& range, bool merge = true);

    /** Drops every range whose amounts are both 0. [any thread] Wait-free. */
    void removeEmptyNormalisationRanges() noexcept;

    int getNumNormalisationRanges() const noexcept { return numRanges; }
    NormalisationRange& getNormalisationRange (int index) noexcept { return getRanges()[index]; }
    const NormalisationRange& getNormalisationRange (int index) const noexcept { return getRanges()[index]; }

    /** Range records the list holds without growing. */
    int getNormalisationRangeCapacity() const noexcept { return rangeCapacity; }

    /** Scales the float outputs (index 0 = buffer sample start) by 1 / 2^amount over every range
        that overlaps start .. end; right may be null. [audio thread] Wait-free. */
    void applyNormalisation (float* leftOutput, float* rightOutput, int start, int end) const noexcept;

    /** Converts n 16-bit samples from start to float (v / 32767) with the ranges applied; a mono
        source fills the first output and copies it to the second. [audio thread] Wait-free. */
    void convertToFloatWithNormalisation (float* const* outputs, int numOutputChannels, int start, int n) const noexcept;

    /** Bakes the ranges into the 16-bit data (float with ranges, back as value x 32767 truncated)
        and empties the list; float buffers are left alone. [loading thread] Wait-free. */
    void flushNormalisationInfo() noexcept;

    /** Asks the cache for the lines of this object a block's read of it needs (counts, kind,
        channel pointers), without reading them. [any thread] */
    forcedinline void prefetchHeader() const noexcept
    {
        prefetchLine (this);
        prefetchLine (&numChannels);
        prefetchLine (&left);
        prefetchLine (reinterpret_cast<const char*> (&right) - 1);
        prefetchLine (&right);
        prefetchLine (reinterpret_cast<const char*> (&right + 1) - 1);
    }

private:
    NormalisationRange* getRanges() noexcept { return heapRanges != nullptr ? heapRanges.get() : inlineRanges; }
    const NormalisationRange* getRanges() const noexcept { return heapRanges != nullptr ? heapRanges.get() : inlineRanges; }
    void ensureRangeCapacity (int capacity);
    void removeRange (int index) noexcept;

    bool monoSource = false;
    int numRanges = 0;
    int rangeCapacity = mulc::constants::inlineRanges;
    NormalisationRange inlineRanges[mulc::constants::inlineRanges];
    juce::HeapBlock<NormalisationRange> heapRanges;
    int numChannels = 1;
    int size = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> floatChannels;
    mulc::AudioBufferInt16 left, right;

    JUCE_LEAK_DETECTOR (HybridSampleBuffer)
};

} // namespace tovel
