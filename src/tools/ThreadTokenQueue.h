#pragma once

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <cstddef>
#include <utility>

namespace tovel
{

/** A lock-free queue that any number of threads push into and one thread drains.

    Elements pushed by one thread come out in the order they went in. The storage starts with
    room for the given number of elements and grows when that is used up, so a push never fails
    for want of room (but may allocate when it grows).
*/
template <typename ElementType>
class ThreadTokenQueue
{
public:
    /** What a drain step tells the drain to do next. */
    enum class Step
    {
        Continue = 0, ///< go on with the next element
        SkipRest = 1, ///< take every remaining element out without calling the step
        Stop = 2      ///< stop at once and leave the remaining elements queued
    };

    /** [any thread] May allocate. */
    explicit ThreadTokenQueue (size_t initialCapacity = 1024) : queue (initialCapacity) {}

    /** [any thread] Lock-free; allocates only when the preallocated blocks are used up. */
    template <typename T>
    void push (T&& element)
    {
        hasElements.store (true, std::memory_order_seq_cst);
        queue.enqueue (std::forward<T> (element));
    }

    /** [consumer thread] Takes the elements out in order and calls step (ElementType&) on each,
        which returns a Step. Each element taken out is destroyed after its step. */
    template <typename StepFunction>
    void drain (StepFunction&& step)
    {
        if (! hasElements.load (std::memory_order_acquire))
            return;

        ElementType element;

        while (queue.try_dequeue (element))
        {
            const Step next = step (element);
            element = ElementType();

            if (next == Step::SkipRest)
            {
                clearWithoutCalling();
                return;
            }

            if (next == Step::Stop)
                return;
        }
    }

    /** [consumer thread] Takes every element out without calling anyone. */
    void clearWithoutCalling()
    {
        ElementType element;

        while (queue.try_dequeue (element))
            element = ElementType();
    }

    /** [any thread] An estimate while producers are active. */
    size_t sizeApprox() const { return queue.size_approx(); }

private:
    moodycamel::ConcurrentQueue<ElementType> queue;
    std::atomic<bool> hasElements { false };
};

} // namespace tovel
