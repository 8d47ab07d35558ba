#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace tovel
{

/** A bounded lock-free queue that many threads may push into while one thread pops.

    A ring of cells, each tagged with a sequence number that tells producers and the consumer
    whose turn the cell is. All storage is allocated by the constructor; push and pop never
    allocate or wait. Elements pushed by one thread come out in the order they went in.
*/
template <typename ElementType>
class BoundedMpscQueue
{
public:
    /** [any thread] May allocate: rounds the capacity up to a power of two. */
    explicit BoundedMpscQueue (size_t minimumCapacity)
    {
        size_t capacity = 2;

        while (capacity < minimumCapacity)
            capacity <<= 1;

        mask = capacity - 1;
        cells.reset (new Cell[capacity]);

        for (size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** [any thread] Lock-free, never allocates. Returns false when the queue is full. */
    template <typename T>
    bool push (T&& element)
    {
        auto pos = enqueuePos.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (intptr_t) seq - (intptr_t) pos;

            if (diff == 0)
            {
                if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    cell.value = std::forward<T> (element);
                    cell.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false; // full
            }
            else
            {
                pos = enqueuePos.load (std::memory_order_relaxed);
            }
        }
    }

    /** [consumer thread] Wait-free. Moves the oldest element out; false when empty. */
    bool pop (ElementType& element)
    {
        auto& cell = cells[dequeuePos & mask];
        const auto seq = cell.sequence.load (std::memory_order_acquire);

        if ((intptr_t) seq - (intptr_t) (dequeuePos + 1) < 0)
            return false; // empty, or the producer of this cell has not finished writing

        element = std::move (cell.value);
        cell.value = ElementType(); // release what the element holds now, not when the slot is reused
        cell.sequence.store (dequeuePos + mask + 1, std::memory_order_release);
        ++dequeuePos;
        return true;
    }

    size_t capacity() const noexcept { return mask + 1; }

private:
    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        ElementType value {};
    };

    std::unique_ptr<Cell[]> cells;
    size_t mask = 0;
    alignas (64) std::atomic<size_t> enqueuePos { 0 };
    alignas (64) size_t dequeuePos = 0;
};

} // namespace tovel
