#pragma once

#include "core/processors/Processor.h"
#include "core/threading/LockHelpers.h"

namespace tovel
{

/** Collects weak references to every module of type T below a root (root first, depth-first,
    children in index order) while holding the iterator lock, then hands them out without a lock;
    a module deleted in between is skipped. Each module's depth below the root (0 for the root)
    is collected alongside.

    [non-audio thread] Collecting allocates.
*/
template <class T>
class ProcessorIterator
{
public:
    explicit ProcessorIterator (Processor* root)
    {
        if (root == nullptr)
            return;

        LockHelpers::ScopedEngineLock sl (root->getMainController(), LockHelpers::Type::IteratorLock);
        addRecursive (root);
    }

    /** The first module of type T at or below the root, or null. */
    static T* getFirst (Processor* root)
    {
        ProcessorIterator iter (root);
        return iter.getNext();
    }

    /** The next collected module that still exists, or null at the end. */
    T* getNext()
    {
        while (index < processors.size())
        {
            if (auto* p = processors.getReference (index++).get())
                if (auto* t = dynamic_cast<T*> (p))
                    return t;
        }

        return nullptr;
    }

    int getNumProcessors() const noexcept { return processors.size(); }

    /** The depths below the root of the collected modules, in collection order. */
    const juce::Array<int>& getDepths() const noexcept { return depths; }

private:
    void addRecursive (Processor* p, int depth = 0)
    {
        if (dynamic_cast<T*> (p) != nullptr)
        {
            processors.add (p);
            depths.add (depth);
        }

        for (int i = 0; i < p->getNumChildProcessors(); ++i)
            if (auto* child = p->getChildProcessor (i))
                addRecursive (child, depth + 1);
    }

    int index = 0;
    juce::Array<juce::WeakReference<Processor>> processors;
    juce::Array<int> depths;
};

} // namespace tovel
