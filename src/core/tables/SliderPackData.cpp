#include "core/tables/SliderPackData.h"

#include "tools/MemoryBlockText.h"

#include <cmath>

namespace tovel
{

namespace
{
double sanitised (double v) noexcept
{
    return std::isfinite (v) ? v : 0.0;
}
} // namespace

//==============================================================================
SliderPackData::SliderPackAction::SliderPackAction (SliderPackData* d, int i, float oldV, float newV, juce::NotificationType n)
    : data (d),
      index (i),
      oldValue (oldV),
      newValue (newV),
      notification (n)
{
}

bool SliderPackData::SliderPackAction::perform()
{
    if (auto* d = data.get())
    {
        d->setValue (index, newValue, notification, false);
        return true;
    }

    return false;
}

bool SliderPackData::SliderPackAction::undo()
{
    if (auto* d = data.get())
    {
        d->setValue (index, oldValue, notification, false);
        return true;
    }

    return false;
}

//==============================================================================
SliderPackData::SliderPackData (PooledUIUpdater* updater, juce::UndoManager* um)
    : undoManager (um)
{
    setPooledUpdater (updater);

    // The first weak reference to a broadcaster allocates; every pooled post takes one, and the
    // first post may come from the audio thread.
    juce::WeakReference<PooledUIUpdater::Broadcaster> warmUp (this);
}

SliderPackData::~SliderPackData()
{
    // A script may free its data object on its own thread while a change message is delivered.
    stopAsyncDeliveries();
    masterReference.clear();
}

void SliderPackData::swapValues (std::vector<double>& newValues)
{
    {
        const SpinReadWriteLock::ScopedWriteLock sl (lock);
        values.swap (newValues);
    }

    // newValues now holds the old array and frees it here, outside the lock.
}

void SliderPackData::setNumSliders (int numSliders)
{
    // No more sliders than a text may restore: a saved pack always comes back.
    const int n = juce::jlimit (0, maxNumSliders, numSliders);

    if (n == getNumSliders())
        return;

    std::vector<double> newValues ((size_t) n, defaultValue);

    {
        const SpinReadWriteLock::ScopedReadLock sl (lock);
        std::copy_n (values.begin(), juce::jmin ((size_t) n, values.size()), newValues.begin());
    }

    swapValues (newValues);
    sendChangeMessage();
}

int SliderPackData::getNumSliders() const
{
    const SpinReadWriteLock::ScopedReadLock sl (lock, true);
    return (int) values.size();
}

void SliderPackData::setValue (int index, float value, juce::NotificationType n, bool useUndoManager)
{
    if (! juce::isPositiveAndBelow (index, getNumSliders()))
        return;

    if (useUndoManager && undoManager != nullptr)
    {
        undoManager->perform (new SliderPackAction (this, index, getValue (index), value, n));
        return;
    }

    {
        const SpinReadWriteLock::ScopedWriteLock sl (lock, true);

        // The count may have changed since the test above.
        if (juce::isPositiveAndBelow (index, (int) values.size()))
            values[(size_t) index] = sanitised ((double) value);
    }

    if (n == juce::sendNotification)
        postChange();
}

float SliderPackData::getValue (int index) const noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (lock, true);
    return juce::isPositiveAndBelow (index, (int) values.size()) ? (float) values[(size_t) index] : 0.0f;
}

juce::String SliderPackData::toBase64() const
{
    juce::MemoryBlock block;

    {
        const SpinReadWriteLock::ScopedReadLock sl (lock);
        block.setSize (values.size() * sizeof (float));
        auto* floats = static_cast<float*> (block.getData());

        for (size_t i = 0; i < values.size(); ++i)
            floats[i] = (float) values[i];
    }

    return block.toBase64Encoding();
}

void SliderPackData::fromBase64 (const juce::String& text)
{
    if (text.isEmpty())
        return;

    // The checked reader refuses a count that would size a huge array and text that is cut short
    // or carries characters the toolkit's reader would skip.
    juce::MemoryBlock block;

    if (! MemoryBlockText::decode (text, block, (size_t) maxNumSliders * sizeof (float)))
        return;

    const size_t numFloats = block.getSize() / sizeof (float);

    if (numFloats == 0)
        return;

    std::vector<double> newValues (numFloats);
    const auto* floats = static_cast<const float*> (block.getData());

    for (size_t i = 0; i < numFloats; ++i)
        newValues[i] = sanitised ((double) floats[i]);

    swapValues (newValues);
}

void SliderPackData::setFromFloatArray (const juce::Array<float>& newArray)
{
    std::vector<double> newValues ((size_t) juce::jmin (newArray.size(), maxNumSliders));

    for (int i = 0; i < (int) newValues.size(); ++i)
        newValues[(size_t) i] = sanitised ((double) newArray[i]);

    swapValues (newValues);
    sendChangeMessage();
}

void SliderPackData::setRange (double newMinimum, double newMaximum, double newStepSize) noexcept
{
    minimum = newMinimum;
    maximum = juce::jmax (newMinimum, newMaximum);
    stepSize = newStepSize;
}

juce::VariantBuffer::Ptr SliderPackData::fillDataBuffer()
{
    const int n = getNumSliders();

    if (dataBuffer == nullptr || dataBuffer->getNumSamples() != n)
        dataBuffer = new juce::VariantBuffer (n);

    for (int i = 0; i < n; ++i)
        dataBuffer->buffer.setSample (0, i, getValue (i));

    return dataBuffer;
}

void SliderPackData::setDisplayedIndex (int index)
{
    if (nextIndexToDisplay.exchange (index) != index)
        postChange();
}

} // namespace tovel
