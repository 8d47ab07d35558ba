#pragma once

#include "core/EngineCapacities.h"

#include <juce_core/juce_core.h>

#include <array>

namespace tovel
{

/** A fixed-capacity set of pointers whose order does not matter: the sound generator's lists of
    active voices, voices to remove and sounds to start.

    Every slot counts, so a stack of 256 holds 256 pointers (a sound generator with 256 voices
    can have all of them sounding). A full stack refuses further pointers instead of overwriting
    one it holds.

    [audio thread] Nothing allocates or locks; insert and remove scan the used slots.
*/
template <typename ElementType, int numSlots = EngineCapacities::maxVoices>
class UnorderedStack
{
public:
    static constexpr int capacity = numSlots;

    /** Adds the pointer unless it is present. False when it could not be added (null, or the
        stack is full). */
    bool insert (ElementType* e) noexcept
    {
        if (e == nullptr)
            return false;

        if (contains (e))
            return true;

        if (count >= capacity)
            return false;

        slots[(size_t) count++] = e;
        return true;
    }

    /** Moves the last element into the gap; does nothing when the pointer is absent. */
    void remove (const ElementType* e) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            if (slots[(size_t) i] == e)
            {
                slots[(size_t) i] = slots[(size_t) (count - 1)];
                slots[(size_t) (count - 1)] = nullptr;
                --count;
                return;
            }
        }
    }

    bool contains (const ElementType* e) const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (slots[(size_t) i] == e)
                return true;

        return false;
    }

    /** Keeps the first newSize elements (a larger value changes nothing). */
    void truncate (int newSize) noexcept
    {
        newSize = juce::jlimit (0, count, newSize);

        for (int i = newSize; i < count; ++i)
            slots[(size_t) i] = nullptr;

        count = newSize;
    }

    void clear() noexcept { truncate (0); }

    int size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }
    bool isFull() const noexcept { return count >= capacity; }

    /** Null outside the used slots. */
    ElementType* operator[] (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, count) ? slots[(size_t) index] : nullptr;
    }

    ElementType* const* begin() const noexcept { return slots.data(); }
    ElementType* const* end() const noexcept { return slots.data() + count; }

private:
    std::array<ElementType*, (size_t) numSlots> slots {};
    int count = 0;
};

} // namespace tovel
