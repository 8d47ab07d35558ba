#pragma once

#include <readerwriterqueue/readerwriterqueue.h>

#include <cstddef>
#include <utility>

namespace tovel
{

/** A bounded first-in-first-out queue for exactly one producing and one consuming thread.

    All storage is allocated by the constructor (rounded up to whole blocks of at most 512
    elements); push and pop never allocate, never lock and never wait.
*/
template <typename ElementType>
class LockfreeQueue
{
public:
    /** [any thread] May allocate: all storage for at least maxSize elements. */
    explicit LockfreeQueue (size_t maxSize) : queue (maxSize) {}

    virtual ~LockfreeQueue() = default;

    /** [producer thread] Wait-free. Appends the element, or returns false and leaves the
        queue unchanged when it is full. */
    bool push (const ElementType& element) { return queue.try_enqueue (element); }

    /** [producer thread] Wait-free. Moving form of push. */
    bool push (ElementType&& element) { return queue.try_enqueue (std::move (element)); }

    /** [consumer thread] Wait-free. Moves the oldest element out; false when empty. */
    bool pop (ElementType& element) { return queue.try_dequeue (element); }

    /** [any thread] An estimate while the other side is active. */
    size_t size() const { return queue.size_approx(); }

private:
    moodycamel::ReaderWriterQueue<ElementType, 512> queue;
};

} // namespace tovel
