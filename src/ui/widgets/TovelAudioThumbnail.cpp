#include "TovelAudioThumbnail.h"

#include <exception>
#include <limits>
#include <vector>

namespace tovel
{

namespace
{
/** The envelope of one channel in sample coordinates: x is the sample index, y the negated
    amplitude. Each point covers about two pixels of the width: the upper edge's windows start at
    multiples of the stride, the lower edge's windows at (numSamples - 1) % stride plus multiples
    of it. Both sets of windows are made of the same chunks (from one start of either kind to the
    next), so every sample is read once, for its chunk's minimum and maximum, and each window
    combines two chunks. The channel's overall minimum and maximum come out of the chunks too, so
    the lane fitting needs no scan of its own. */
juce::Path createEnvelope (const float* data, int numSamples, int width, const std::function<bool()>& shouldExit, juce::Range<float>& minAndMax)
{
    juce::Path p;

    // No width means no pixels to cover (and no division by the width).
    if (numSamples <= 0 || width <= 0)
        return p;

    const int stride = juce::jmax (1, 2 * juce::roundToInt ((float) numSamples / (float) width));
    const int head = (numSamples - 1) % stride;
    const int numWindows = (numSamples - 1) / stride + 1;

    // Window m is split at m * stride + head: its front (empty when head is 0) and its back,
    // which for the last window is the last sample alone.
    std::vector<juce::Range<float>> front ((size_t) numWindows), back ((size_t) numWindows);
    juce::Range<float> all;

    for (int m = 0; m < numWindows; ++m)
    {
        if (shouldExit())
        {
            minAndMax = all;
            return {};
        }

        const int start = m * stride;
        const int split = start + head;
        const int end = juce::jmin (start + stride, numSamples);

        if (head > 0)
            front[(size_t) m] = juce::FloatVectorOperations::findMinAndMax (data + start, head);

        back[(size_t) m] = juce::FloatVectorOperations::findMinAndMax (data + split, end - split);

        const auto window = head > 0 ? front[(size_t) m].getUnionWith (back[(size_t) m]) : back[(size_t) m];
        all = m == 0 ? window : all.getUnionWith (window);
    }

    p.preallocateSpace (3 * (2 * numWindows + 2));
    p.startNewSubPath (0.0f, 0.0f);

    for (int m = 1; m < numWindows; ++m)
    {
        const float upper = head > 0 ? juce::jmax (front[(size_t) m].getEnd(), back[(size_t) m].getEnd()) : back[(size_t) m].getEnd();
        p.lineTo ((float) (m * stride), -juce::jlimit (0.0f, 1.0f, upper));
    }

    for (int m = numWindows - 1; m >= 0; --m)
    {
        // The lower window from m * stride + head: this window's back and the next one's front.
        float lower = back[(size_t) m].getStart();

        if (head > 0 && m + 1 < numWindows)
            lower = juce::jmin (lower, front[(size_t) m + 1].getStart());

        p.lineTo ((float) (m * stride + head), -juce::jlimit (-1.0f, 0.0f, lower));
    }

    p.closeSubPath();
    minAndMax = all;
    return p;
}

/** Fits a channel's envelope into its lane; without normalising, full scale meets the lane's
    edges. range is the channel's minimum and maximum. */
void fitIntoLane (juce::Path& p, juce::Rectangle<float> lane, juce::Range<float> range, bool normalise)
{
    if (p.isEmpty() || p.getBounds().getHeight() == 0.0f)
        return;

    if (range.getStart() == range.getEnd())
    {
        p.clear();
        p.startNewSubPath (lane.getX(), lane.getCentreY());
        p.lineTo (lane.getRight(), lane.getCentreY());
        p.closeSubPath();
        return;
    }

    if (! normalise)
    {
        // The envelope is clamped to full scale, so louder material fills the lane, no more.
        const float h = lane.getHeight();
        const float top = (1.0f - juce::jmin (1.0f, std::abs (range.getEnd()))) * h / 2.0f;
        const float bottom = (1.0f - juce::jmin (1.0f, std::abs (range.getStart()))) * h / 2.0f;
        lane.removeFromTop (top);
        lane.removeFromBottom (bottom);
    }

    if (std::isfinite (lane.getY()) && std::isfinite (lane.getHeight()))
        p.scaleToFit (lane.getX(), lane.getY(), lane.getWidth(), lane.getHeight(), false);
}

juce::VariantBuffer* bufferWithSamples (const juce::var& v)
{
    auto* b = juce::VariantBuffer::getBuffer (v);
    return b != nullptr && b->size > 0 ? b : nullptr;
}
} // namespace

//==============================================================================
TovelAudioThumbnail::LoadingThread::LoadingThread() : juce::Thread ("Thumbnail Generator")
{
}

void TovelAudioThumbnail::LoadingThread::run()
{
    runPass (thumbnail, [this] { return threadShouldExit(); });
}

//==============================================================================
TovelAudioThumbnail::TovelAudioThumbnail()
{
    setColour (outlineColourId, juce::Colour (0xa2181818));
    setColour (fillColourId, juce::Colour (0xffcccccc));
    setComponentID ("AudioThumbnail");
    loadingThread.thumbnail = this;
    setBufferedToImage (true);

    // The sample areas above it take the clicks.
    setInterceptsMouseClicks (false, false);
}

TovelAudioThumbnail::~TovelAudioThumbnail()
{
    stopLoadingThread (400);
    cancelPendingUpdate();

    {
        const juce::ScopedLock sl (lock);
        leftWaveform.clear();
        rightWaveform.clear();
        leftBuffer = juce::var();
        rightBuffer = juce::var();
        reader = nullptr;
    }

    masterReference.clear();
}

void TovelAudioThumbnail::stopLoadingThread (int timeoutMs)
{
    // A pass checks the flag between blocks and windows, so it returns soon; a thread that is
    // killed would leave its lock taken and its memory behind, so it is only ever waited for.
    loadingThread.signalThreadShouldExit();

    if (timeoutMs >= 0 && loadingThread.waitForThreadToExit (timeoutMs))
        return;

    loadingThread.waitForThreadToExit (-1);
}

//==============================================================================
void TovelAudioThumbnail::runPass (juce::WeakReference<TovelAudioThumbnail> weak, const std::function<bool()>& shouldExit)
{
    std::unique_ptr<juce::AudioFormatReader> source;
    bool normaliseLanes = false;
    int width = 0, height = 0, generation = 0;
    juce::var left, right;

    {
        auto* t = weak.get();

        if (t == nullptr)
            return;

        const juce::ScopedLock sl (t->lock);
        source = std::move (t->reader);
        generation = t->inputGeneration;
        normaliseLanes = t->normalise.load();
        width = t->passWidth;
        height = t->passHeight;

        if (source == nullptr)
        {
            left = t->leftBuffer;
            right = t->rightBuffer;
        }
    }

    if (source != nullptr)
    {
        // A pass that is stopped while it reads hands the reader back, so the restarted pass
        // reads the file instead of losing it; not when the inputs changed meanwhile.
        auto giveBack = [&] {
            if (auto* t = weak.get())
            {
                const juce::ScopedLock sl (t->lock);

                if (t->reader == nullptr && t->inputGeneration == generation)
                    t->reader = std::move (source);
            }
        };

        const int length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), source->lengthInSamples);
        const bool stereo = source->numChannels > 1;
        juce::VariantBuffer::Ptr l (new juce::VariantBuffer (0)), r (new juce::VariantBuffer (0));
        int numRead = 0;

        // The buffers grow with what the source delivers, not with what its header claims: a
        // header that lies about its length costs no more than the samples really there.
        auto grow = [&] (juce::VariantBuffer& b, int needed) {
            const int capacity = b.buffer.getNumSamples();

            if (needed > capacity)
                b.buffer.setSize (1, juce::jmin (length, juce::jmax (needed, 2 * capacity)), true, false, true);
        };

        try
        {
            for (int pos = 0; pos < length; pos += readBlockSize)
            {
                if (shouldExit())
                    return giveBack();

                const int num = juce::jmin (readBlockSize, length - pos);
                grow (*l, pos + num);

                if (stereo)
                    grow (*r, pos + num);

                float* dest[] = { l->buffer.getWritePointer (0) + pos, stereo ? r->buffer.getWritePointer (0) + pos : nullptr };

                // A truncated or corrupt source keeps what was read before it failed.
                if (! source->read (dest, stereo ? 2 : 1, pos, num))
                    break;

                numRead = pos + num;
            }
        }
        catch (const std::exception&)
        {
            // Memory ran out, or the source threw: what was read before is kept, as for a
            // failed read (an exception must never reach the thread's entry point).
        }

        if (shouldExit())
            return giveBack();

        auto keepWhatWasRead = [numRead] (juce::VariantBuffer::Ptr& b) {
            if (numRead > 0 && b->buffer.getNumSamples() >= numRead)
            {
                b->buffer.setSize (1, numRead, true, false, true);
                b->size = numRead;
            }
            else
            {
                b = new juce::VariantBuffer (0);
            }
        };

        keepWhatWasRead (l);

        if (stereo)
            keepWhatWasRead (r);

        left = juce::var (l.get());
        right = stereo ? juce::var (r.get()) : juce::var();

        auto* t = weak.get();

        if (t == nullptr)
            return;

        const juce::ScopedLock sl (t->lock);

        if (t->inputGeneration != generation)
            return;

        t->leftBuffer = left;
        t->rightBuffer = right;
    }

    auto* lb = bufferWithSamples (left);
    auto* rb = bufferWithSamples (right);

    juce::Path lp, rp;
    juce::Range<float> leftRange, rightRange;

    if (lb != nullptr)
        lp = createEnvelope (lb->buffer.getReadPointer (0), lb->size, width, shouldExit, leftRange);

    if (rb != nullptr)
        rp = createEnvelope (rb->buffer.getReadPointer (0), rb->size, width, shouldExit, rightRange);

    const auto w = (float) width, h = (float) height;

    if (! rp.isEmpty())
    {
        if (lb != nullptr)
            fitIntoLane (lp, { 0.0f, 0.0f, w, h / 2.0f }, leftRange, normaliseLanes);

        fitIntoLane (rp, { 0.0f, h / 2.0f, w, h / 2.0f }, rightRange, normaliseLanes);
    }
    else if (lb != nullptr)
    {
        fitIntoLane (lp, { 0.0f, 0.0f, w, h }, leftRange, normaliseLanes);
    }

    auto* t = weak.get();

    if (t == nullptr)
        return;

    {
        const juce::ScopedLock sl (t->lock);

        if (t->inputGeneration != generation)
            return;

        t->leftWaveform.swapWithPath (lp);
        t->rightWaveform.swapWithPath (rp);
        t->loading = false;
        t->repaintPending = true;
    }

    t->triggerAsyncUpdate();
}

//==============================================================================
void TovelAudioThumbnail::rebuildPaths (bool synchronously)
{
    if (! synchronously)
    {
        rebuildPending = true;
        triggerAsyncUpdate();
        return;
    }

    loading = true;
    runPass (this, [] { return false; });

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TovelAudioThumbnail> (this)] {
        if (auto* t = safe.getComponent())
            t->repaint();
    });
}

void TovelAudioThumbnail::handleAsyncUpdate()
{
    if (rebuildPending.load())
    {
        stopLoadingThread (-1);
        loadingThread.startThread (juce::Thread::Priority::normal);
        repaint();
        rebuildPending = false;
    }

    if (repaintPending.exchange (false))
        repaint();
}

void TovelAudioThumbnail::resized()
{
    {
        const juce::ScopedLock sl (lock);
        passWidth = getWidth();
        passHeight = getHeight();
    }

    if (rebuildOnResize.load())
        rebuildPaths (false);
    else
        repaint();
}

void TovelAudioThumbnail::clear()
{
    {
        const juce::ScopedLock sl (lock);
        leftBuffer = juce::var();
        rightBuffer = juce::var();
        leftWaveform.clear();
        rightWaveform.clear();
        loading = true;
        reader = nullptr;
        ++inputGeneration;
    }

    repaint();
}

void TovelAudioThumbnail::setBuffers (const juce::var& left, const juce::var& right)
{
    const juce::ScopedLock sl (lock);
    leftBuffer = left;
    rightBuffer = right;
    ++inputGeneration;
}

void TovelAudioThumbnail::setReader (std::unique_ptr<juce::AudioFormatReader> newReader)
{
    std::unique_ptr<juce::AudioFormatReader> old;

    {
        const juce::ScopedLock sl (lock);
        old = std::move (reader);
        reader = std::move (newReader);
        ++inputGeneration;
    }
}

juce::var TovelAudioThumbnail::getLeftBuffer() const
{
    const juce::ScopedLock sl (lock);
    return leftBuffer;
}

juce::Path TovelAudioThumbnail::getLeftPath() const
{
    const juce::ScopedLock sl (lock);
    return leftWaveform;
}

juce::Path TovelAudioThumbnail::getRightPath() const
{
    const juce::ScopedLock sl (lock);
    return rightWaveform;
}

//==============================================================================
void TovelAudioThumbnail::paint (juce::Graphics& g)
{
    if (loading.load() || rebuildPending.load())
        return;

    // The loading thread holds the lock only to swap: this frame is skipped, the repaint after
    // the swap draws the new paths.
    const juce::ScopedTryLock sl (lock);

    if (! sl.isLocked())
        return;

    if (leftBound > 0 || rightBound > 0)
    {
        auto middle = getLocalBounds();
        const auto leftStrip = middle.removeFromLeft (juce::jmax (0, leftBound));
        const auto rightStrip = middle.removeFromRight (juce::jmax (0, rightBound));

        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.excludeClipRegion (leftStrip);
            g.excludeClipRegion (rightStrip);
            drawSection (g, true);
        }

        g.excludeClipRegion (middle);
        drawSection (g, false);
    }
    else
    {
        drawSection (g, true);
    }
}

void TovelAudioThumbnail::drawSection (juce::Graphics& g, bool enabled)
{
    auto fill = findColour (fillColourId);
    auto outline = findColour (outlineColourId);

    if (! enabled)
    {
        fill = fill.withMultipliedAlpha (0.3f);
        outline = outline.withMultipliedAlpha (0.3f);
    }

    const int h = getHeight();
    const auto w = (float) getWidth();

    if (juce::VariantBuffer::isBuffer (rightBuffer))
    {
        g.setColour (fill.withAlpha (0.08f));

        if (drawHorizontalLines)
        {
            for (const int y : { h / 8, (h / 2) * 3 / 4, h / 2 + h / 8, h / 2 + (h / 2) * 3 / 4 })
                g.drawHorizontalLine (y, 0.0f, w);
        }

        g.setColour (fill);

        if (! leftWaveform.isEmpty() || ! rightWaveform.isEmpty())
        {
            g.fillPath (leftWaveform);
            g.fillPath (rightWaveform);
        }

        if (outline.getAlpha() == 0)
            return;

        g.setColour (outline);
        g.strokePath (leftWaveform, juce::PathStrokeType (1.0f));
        g.strokePath (rightWaveform, juce::PathStrokeType (1.0f));
        return;
    }

    g.setColour (fill.withAlpha (0.05f));

    if (drawHorizontalLines)
    {
        g.drawHorizontalLine (h / 4, 0.0f, w);
        g.drawHorizontalLine (h * 3 / 4, 0.0f, w);
    }

    g.setColour (fill);

    if (! leftWaveform.isEmpty())
        g.fillPath (leftWaveform);

    if (outline.getAlpha() == 0 || leftWaveform.isEmpty())
        return;

    g.setColour (outline);
    g.strokePath (leftWaveform, juce::PathStrokeType (1.0f));
}

//==============================================================================
juce::Image TovelAudioThumbnail::renderToImage (const juce::AudioSampleBuffer* buffer, int width)
{
    TovelAudioThumbnail t;
    t.setRebuildOnResize (false);
    t.setSize (juce::jmax (0, width), 150);

    if (buffer != nullptr && buffer->getNumChannels() > 0)
    {
        const int n = buffer->getNumSamples();
        auto* data = const_cast<juce::AudioSampleBuffer*> (buffer);
        juce::var left (new juce::VariantBuffer (data->getWritePointer (0), n));
        juce::var right;

        if (buffer->getNumChannels() > 1)
            right = new juce::VariantBuffer (data->getWritePointer (1), n);

        t.setBuffers (left, right);
    }

    t.setDrawHorizontalLines (true);
    t.rebuildPaths (true);

    if (width <= 0)
        return {};

    return t.createComponentSnapshot (t.getLocalBounds(), true, 1.0f);
}

} // namespace tovel
