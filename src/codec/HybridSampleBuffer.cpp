/*
 * Holds one or two channels of samples, either as floats or as 16-bit integers; the integer form
 * comes with a list of sample ranges that carry a gain amount per channel. Copying and clearing
 * integer data edit that list together with the samples. The gains are applied when samples are
 * read out as floats, or baked into the integers by flushNormalisationInfo, which then empties the
 * list. Ranges with non-zero amounts must not overlap, because each one multiplies the output in
 * turn. The list is unsorted and moves to a new block when it grows, so references into it do not
 * survive such an add.
 */
#include "HybridSampleBuffer.h"

#include <algorithm>
#include <cstring>

namespace tovel
{

// Only the chosen format gets storage: a float buffer leaves both integer channels at length 0,
// and a mono integer buffer leaves the right one at 0. Negative lengths count as 0.
HybridSampleBuffer::HybridSampleBuffer (bool shouldBeFloat, int channels, int numSamples)
    : monoSource (channels == 1),
      numChannels (channels),
      size (std::max (0, numSamples)),
      isFloat (shouldBeFloat),
      left (shouldBeFloat ? 0 : std::max (0, numSamples)),
      right ((shouldBeFloat || channels < 2) ? 0 : std::max (0, numSamples))
{
    if (isFloat && size > 0)
        floatChannels.setSize (numChannels, size);
}

HybridSampleBuffer::HybridSampleBuffer (HybridSampleBuffer&& other) noexcept
{
    *this = std::move (other);
}

HybridSampleBuffer& HybridSampleBuffer::operator= (HybridSampleBuffer&& other) noexcept
{
    if (this != &other)
    {
        monoSource = other.monoSource;
        numRanges = other.numRanges;
        rangeCapacity = other.rangeCapacity;
        std::copy (std::begin (other.inlineRanges), std::end (other.inlineRanges), std::begin (inlineRanges));
        // Freeing first means the swap hands other an empty block instead of this buffer's old
        // ranges.
        heapRanges.free();
        heapRanges.swapWith (other.heapRanges);
        numChannels = other.numChannels;
        size = other.size;
        isFloat = other.isFloat;
        floatChannels = std::move (other.floatChannels);
        left = std::move (other.left);
        right = std::move (other.right);

        // The heap list now belongs to this object, so other restarts with no ranges and the
        // inline capacity. With its old capacity, ensureRangeCapacity would skip an allocation
        // that other needs.
        other.numRanges = 0;
        other.rangeCapacity = mulc::constants::inlineRanges;
        other.size = 0;
    }

    return *this;
}

HybridSampleBuffer::~HybridSampleBuffer() = default;

HybridSampleBuffer HybridSampleBuffer::fromAudioSampleBuffer (const juce::AudioBuffer<float>& buffer)
{
    // Length 0 keeps the constructor from allocating channels that the next line would replace.
    HybridSampleBuffer result (true, buffer.getNumChannels(), 0);
    result.floatChannels = juce::AudioBuffer<float> (buffer); // refers to borrowed data, copies owned data
    result.size = buffer.getNumSamples();
    result.monoSource = buffer.getNumChannels() == 1;
    return result;
}

// The view owns no samples, so the memory behind both pointers must outlive it. The toolkit copies
// the pointers themselves, which is why the local array may go away. Without a right pointer the
// view is mono.
HybridSampleBuffer HybridSampleBuffer::createFloatView (float* leftData, float* rightData, int numSamples) noexcept
{
    const int channels = rightData != nullptr ? 2 : 1;
    HybridSampleBuffer view (true, channels, 0);
    float* pointers[2] = { leftData, rightData };
    view.floatChannels = juce::AudioBuffer<float> (pointers, channels, std::max (0, numSamples));
    view.size = std::max (0, numSamples);
    return view;
}

HybridSampleBuffer HybridSampleBuffer::createInt16View (int16_t* leftData, int16_t* rightData, int numSamples) noexcept
{
    HybridSampleBuffer view (false, rightData != nullptr ? 2 : 1, 0);
    view.size = std::max (0, numSamples);
    view.left = mulc::AudioBufferInt16 (leftData, view.size);
    view.right = mulc::AudioBufferInt16 (rightData, view.size);
    return view;
}

// Callers must count neither on the old samples nor on zeros afterwards, and must fetch their
// channel pointers again.
void HybridSampleBuffer::setSizeUncleared (int channels, int numSamples)
{
    numChannels = channels;
    size = std::max (0, numSamples);

    if (isFloat)
    {
        // A cleared buffer would be reallocated zero-filled.
        floatChannels.setNotClear();
        floatChannels.setSize (numChannels, size, false, false, false);
    }
    else
    {
        left = mulc::AudioBufferInt16 (size, false);
        right = mulc::AudioBufferInt16 (numChannels > 1 ? size : 0, false);
    }
}

void HybridSampleBuffer::setSize (int channels, int numSamples)
{
    numChannels = channels;
    size = std::max (0, numSamples);

    if (isFloat)
    {
        floatChannels.setSize (numChannels, size, false, true, false);
    }
    else
    {
        left = mulc::AudioBufferInt16 (size);
        right = mulc::AudioBufferInt16 (numChannels > 1 ? size : 0);
    }
}

float* HybridSampleBuffer::getFloatChannel (int channel) noexcept
{
    if (! isFloat || channel < 0 || channel >= floatChannels.getNumChannels())
        return nullptr;

    // Asking for write pointers also resets the toolkit's cleared flag; if it stayed set, later
    // toolkit calls could treat samples written through this pointer as silence.
    return floatChannels.getArrayOfWritePointers()[channel];
}

// Null stands for a position that cannot be written: a negative index, one at or past the end, or
// a channel the buffer does not have. Integer channels are tested against their own length, so an
// empty right channel gives null.
void* HybridSampleBuffer::getWritePointer (int channel, int index) noexcept
{
    if (index < 0)
        return nullptr;

    if (isFloat)
    {
        auto* data = getFloatChannel (channel);
        return (data != nullptr && index < size) ? data + index : nullptr;
    }

    if (channel == 0)
        return index < left.size() ? left.getWritePointer (index) : nullptr;

    if (channel == 1 && numChannels == 2)
        return index < right.size() ? right.getWritePointer (index) : nullptr;

    return nullptr;
}

void HybridSampleBuffer::clear() noexcept
{
    if (isFloat)
    {
        for (int c = 0; c < floatChannels.getNumChannels(); ++c)
            if (auto* data = getFloatChannel (c))
                juce::FloatVectorOperations::clear (data, size);

        return;
    }

    left.clear (0, left.size());
    right.clear (0, right.size());
    // Ranges left behind would scale whatever is written here next.
    numRanges = 0;
}

void HybridSampleBuffer::applyGainRamp (int channel, int numSamplesToRamp, float startGain, float endGain) noexcept
{
    if (numSamplesToRamp <= 0 || channel < 0 || channel > 1 || channel >= numChannels)
        return;

    if (! isFloat)
    {
        getChannelBuffer (channel).applyGainRamp (numSamplesToRamp, startGain, endGain);
        return;
    }

    if (channel >= floatChannels.getNumChannels())
        return;

    // The toolkit's ramp writes wherever it is told: stop at the buffer's end with the same step.
    const int available = floatChannels.getNumSamples();
    const int n = std::min (numSamplesToRamp, available);

    if (n <= 0)
        return;

    // A ramp from 0 to 1 over 100 samples on a 50-sample buffer stops after 50 samples at 0 + 1 *
    // 50 / 100 = 0.5.
    const float clippedEnd = n == numSamplesToRamp ? endGain : startGain + (endGain - startGain) * (float) n / (float) numSamplesToRamp;
    floatChannels.applyGainRamp (channel, 0, n, startGain, clippedEnd);
}

void HybridSampleBuffer::clear (int start, int n)
{
    if (n <= 0)
        return;

    if (isFloat)
    {
        // A negative start shortens the region: start -2 with n 5 ends at 3, so samples 0..2 are
        // cleared.
        const int first = std::max (0, start);
        const int count = std::min (start + n, size) - first;

        if (count > 0)
            for (int c = 0; c < floatChannels.getNumChannels(); ++c)
                if (auto* data = getFloatChannel (c))
                    juce::FloatVectorOperations::clear (data + first, count);

        return;
    }

    left.clear (start, n);
    right.clear (start, n);
    clearNormalisationRanges (start, start + n);
}

void HybridSampleBuffer::ensureRangeCapacity (int capacity)
{
    if (capacity <= rangeCapacity)
        return;

    juce::HeapBlock<NormalisationRange> grown ((size_t) capacity);
    std::copy (getRanges(), getRanges() + numRanges, grown.get());
    // The copy has to come before this swap, while getRanges still gives the old storage. The old
    // block is freed when grown leaves scope, which ends pointers and references taken from it.
    heapRanges.swapWith (grown);
    rangeCapacity = capacity;
}

void HybridSampleBuffer::removeRange (int index) noexcept
{
    auto* ranges = getRanges();
    // Later ranges move down by one, so the next range now stands at index; a forward loop must
    // not advance after a removal.
    std::move (ranges + index + 1, ranges + numRanges, ranges + index);
    --numRanges;
}

void HybridSampleBuffer::allocateNormalisationTables (int64_t fileStartSample)
{
    // The second modulo brings negative start positions into 0..blockSize - 1: -1 gives blockSize
    // - 1, where a single modulo would give -1.
    const auto offset = (int) (((fileStartSample % mulc::constants::blockSize) + mulc::constants::blockSize) % mulc::constants::blockSize);

    left.getMap().setOffset (offset);
    left.getMap().allocate (size + offset);

    if (numChannels == 2)
    {
        right.getMap().setOffset (offset);
        right.getMap().allocate (size + offset);
    }

    // Samples that start inside a chunk touch at most size / chunkSize + 2 chunks, so one range
    // per chunk fits with a slot to spare.
    ensureRangeCapacity (std::max (mulc::constants::inlineRanges, size / mulc::constants::chunkSize + 3));
}

// Cuts the region from start up to, but not including, end out of the list. For the region 40..60,
// a range 0..100 becomes 0..40 and 60..100, 50..80 becomes 60..80, and 45..55 disappears.
void HybridSampleBuffer::clearNormalisationRanges (int start, int end)
{
    // Equal bounds empty the whole list, just as the full region does; clear (start, n) returns
    // before it could pass an empty region.
    if (start == end || (start == 0 && end == size))
    {
        numRanges = 0;
        return;
    }

    const int originalCount = numRanges;
    int i = 0;

    // Tails appended below already lie behind the region, so only the ranges present at the start
    // are visited. The slot i stays put after a removal, which is why visited is counted
    // separately.
    for (int visited = 0; visited < originalCount; ++visited)
    {
        auto& r = getRanges()[i];

        if (r.end <= start || r.start >= end)
        {
            ++i; // no overlap
        }
        else if (r.start >= start && r.end <= end)
        {
            removeRange (i);
        }
        else if (r.start < start && r.end > end)
        {
            // The enclosing range keeps its head and is continued after the region.
            NormalisationRange tail { r.leftAmount, r.rightAmount, end, r.end };
            // This must precede the add: if the list grows there, r no longer refers to the live
            // list.
            r.end = start;

            // Dropping the tail would leave its samples un-normalised (too loud), so the list
            // grows in the rare case that it is full.
            addNormalisationRange (tail, false);
            ++i;
        }
        else if (r.start < start)
        {
            r.end = start;
            ++i;
        }
        else
        {
            r.start = end;
            ++i;
        }
    }
}

// With merge, the new range joins the first entry that touches it end to start and has both
// amounts equal: 0..1024 and 1024..2048 become 0..2048. Only one neighbour is joined, so a range
// filling the gap between two equal ones leaves two entries. Overlap is not checked. The returned
// index holds until a removal shifts the list.
int HybridSampleBuffer::addNormalisationRange (const NormalisationRange& range, bool merge)
{
    if (merge)
    {
        auto* ranges = getRanges();

        for (int i = 0; i < numRanges; ++i)
        {
            auto& r = ranges[i];

            if (r.leftAmount == range.leftAmount && r.rightAmount == range.rightAmount && (r.end == range.start || r.start == range.end))
            {
                r.start = std::min (r.start, range.start);
                r.end = std::max (r.end, range.end);
                return i;
            }
        }
    }

    // Doubling keeps repeated adds cheap. The argument must not refer into this list, since
    // growing may free the old storage before the assignment below reads it.
    if (numRanges >= rangeCapacity)
        ensureRangeCapacity (std::max (mulc::constants::inlineRanges, rangeCapacity * 2));

    getRanges()[numRanges] = range;
    return numRanges++;
}

void HybridSampleBuffer::removeEmptyNormalisationRanges() noexcept
{
    // Going backwards, a removal shifts only entries that were already checked.
    for (int i = numRanges; --i >= 0;)
        if (getRanges()[i].leftAmount == 0 && getRanges()[i].rightAmount == 0)
            removeRange (i);
}

// Copies n samples from position b of source to position a of destination. Differing formats,
// negative positions or an empty result leave destination unchanged, and a length past either end
// is cut to what both hold. Integer samples are copied raw, so their amounts must travel along,
// after the old amounts of the target region are gone.
void HybridSampleBuffer::copy (HybridSampleBuffer& destination, const HybridSampleBuffer& source, int a, int b, int n)
{
    if (n < 1 || destination.isFloat != source.isFloat || a < 0 || b < 0)
        return;

    n = std::min ({ n, destination.size - a, source.size - b });

    if (n < 1)
        return;

    const int sourceRightChannel = source.numChannels > 1 ? 1 : 0;

    if (destination.isFloat)
    {
        auto copyChannel = [&] (int destChannel, int sourceChannel) {
            auto* d = static_cast<float*> (destination.getWritePointer (destChannel, a));
            const auto* s = static_cast<const float*> (source.getReadPointer (sourceChannel, b));

            // The regions may overlap when both buffers refer to the same memory, which memcpy
            // would not allow.
            if (d != nullptr && s != nullptr)
                std::memmove (d, s, sizeof (float) * (size_t) n);
        };

        copyChannel (0, 0);

        if (destination.numChannels == 2)
            copyChannel (1, sourceRightChannel);

        return;
    }

    mulc::copyInt16 (destination.left, a, source.left, b, n);

    // The left channel also feeds the right side when the source is flagged as mono, even if it
    // has two channels.
    if (destination.numChannels == 2)
        mulc::copyInt16 (destination.right, a, (sourceRightChannel == 1 && ! source.monoSource) ? source.right : source.left, b, n);

    // As ranges do not overlap, at most one can enclose the region and split. This makes room for
    // that tail and for each source range, so the loops below add without reallocating.
    destination.ensureRangeCapacity (destination.numRanges + source.numRanges + 1);

    const int regionEnd = a + n;
    const int originalCount = destination.numRanges;

    for (int i = 0; i < originalCount; ++i)
    {
        auto& r = destination.getRanges()[i];

        if (r.end <= a || r.start >= regionEnd)
            continue;

        if (r.start >= a && r.end <= regionEnd)
        {
            // Neutralised instead of removed, so the indices of this loop stay valid. Readers skip
            // entries with both amounts 0, and removeEmptyNormalisationRanges drops them.
            r.leftAmount = r.rightAmount = 0;
        }
        else if (r.start < a && r.end > regionEnd)
        {
            NormalisationRange tail { r.leftAmount, r.rightAmount, regionEnd, r.end };
            r.end = a;
            destination.addNormalisationRange (tail, false);
        }
        else if (r.start < a)
        {
            r.end = a;
        }
        else
        {
            r.start = regionEnd;
        }
    }

    // A source with one map keeps 0 as its right amount; a destination with two independent
    // channels would otherwise play its right channel un-normalised.
    const bool sourceShared = source.monoSource || source.numChannels == 1;
    const bool destinationSplit = destination.numChannels == 2 && ! destination.monoSource;

    for (int i = 0; i < source.numRanges; ++i)
    {
        auto r = source.getRanges()[i];

        if ((r.leftAmount == 0 && r.rightAmount == 0) || r.end <= b || r.start >= b + n)
            continue;

        // Clips to the copied part, then shifts to destination positions: with b = 200, n = 50 and
        // a = 0, a source range 100..300 becomes 0..50.
        r.start = std::max (r.start, b) + (a - b);
        r.end = std::min (r.end, b + n) + (a - b);

        if (sourceShared && destinationSplit)
            r.rightAmount = r.leftAmount;

        destination.addNormalisationRange (r, true);
    }
}

void HybridSampleBuffer::applyNormalisation (float* leftOutput, float* rightOutput, int start, int end) const noexcept
{
    const auto* ranges = getRanges();

    for (int i = 0; i < numRanges; ++i)
    {
        const auto& r = ranges[i];

        if (r.leftAmount == 0 && r.rightAmount == 0)
            continue;

        const int from = std::max (start, r.start);
        const int to = std::min (end, r.end);

        if (from >= to)
            continue;

        if (leftOutput != nullptr && r.leftAmount != 0)
            juce::FloatVectorOperations::multiply (leftOutput + (from - start), mulc::getNormalisationGain (r.leftAmount), to - from);

        if (rightOutput != nullptr && r.rightAmount != 0)
            juce::FloatVectorOperations::multiply (rightOutput + (from - start), mulc::getNormalisationGain (r.rightAmount), to - from);
    }
}

void HybridSampleBuffer::convertToFloatWithNormalisation (float* const* outputs, int numOutputChannels, int start, int n) const noexcept
{
    if (outputs == nullptr || numOutputChannels < 1 || outputs[0] == nullptr || start < 0)
        return;

    // Output elements beyond the cut length are left untouched.
    n = std::min (n, size - start);

    if (n <= 0)
        return;

    float* out0 = outputs[0];
    float* out1 = numOutputChannels > 1 ? outputs[1] : nullptr;

    if (isFloat)
    {
        if (const auto* s = static_cast<const float*> (getReadPointer (0, start)))
            std::memmove (out0, s, sizeof (float) * (size_t) n);

        if (out1 != nullptr)
            if (const auto* s = static_cast<const float*> (getReadPointer (1, start)))
                std::memmove (out1, s, sizeof (float) * (size_t) n);

        return;
    }

    auto toFloat = [n] (float* out, const mulc::AudioBufferInt16& in, int from) {
        const auto* data = in.getReadPointer (from);

        // A channel too short for the whole request gives n zeros, not a partial conversion.
        if (data == nullptr || from + n > in.size())
        {
            juce::FloatVectorOperations::clear (out, n);
            return;
        }

        for (int i = 0; i < n; ++i)
            out[i] = (float) data[i] / mulc::constants::int16Scale;
    };

    const bool shared = monoSource || numChannels == 1;
    toFloat (out0, left, start);

    if (! shared)
    {
        if (out1 != nullptr)
            toFloat (out1, right, start);

        applyNormalisation (out0, out1, start, start + n);
        return;
    }

    // Both outputs share the left data and the left amounts here. The gain has to be applied
    // before the copy below, or the second output would stay unscaled.
    applyNormalisation (out0, nullptr, start, start + n);

    if (out1 != nullptr)
        std::memmove (out1, out0, sizeof (float) * (size_t) n);
}

// Writes the gains into the 16-bit samples for good, so that they can be used without the list.
// Float buffers return early, since reading them out never applies ranges.
void HybridSampleBuffer::flushNormalisationInfo() noexcept
{
    if (isFloat || size == 0)
        return;

    const bool shared = monoSource || numChannels == 1;

    auto bake = [this] (mulc::AudioBufferInt16& channel, bool isRight) {
        const int count = std::min (size, channel.size());
        auto* data = channel.getWritePointer (0);

        // Outside the ranges the float round trip (v / 32767 x 32767, truncated) gives back every
        // 16-bit value exactly, so only the ranges need touching.
        for (int r = 0; r < numRanges; ++r)
        {
            const auto& range = getRanges()[r];
            const auto amount = isRight ? range.rightAmount : range.leftAmount;

            if (amount == 0)
                continue;

            const float gain = mulc::getNormalisationGain (amount);
            const int from = std::max (0, range.start);
            const int to = std::min (count, range.end);

            // The cast cuts toward zero: a gain of 0.25 would turn 1003 into 250 and -1003 into
            // -250.
            for (int i = from; i < to; ++i)
                data[i] = (int16_t) (int) (((float) data[i] / mulc::constants::int16Scale) * gain * mulc::constants::int16Scale);
        }
    };

    bake (left, false);

    // With shared data the right channel is skipped, because both outputs are read from the left
    // one.
    if (! shared)
        bake (right, true);

    // Both passes read the list, so it is emptied last; ranges that stayed would scale the baked
    // samples again on the next read.
    numRanges = 0;
}

} // namespace tovel
