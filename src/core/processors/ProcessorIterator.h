#pragma once

#include "core/processors/Processor.h"

namespace tovel
{

/** Collects weak references to every module of type T below a root (root first, depth-first,
    children in index order) while holding the iterator lock, then hands them out without a lock;
    a module deleted in between is skipped.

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

private:
    void addRecursive (Processor* p)
    {
        if (dynamic_cast<T*> (p) != nullptr)
            processors.add (p);

        for (int i = 0; i < p->getNumChildProcessors(); ++i)
            if (auto* child = p->getChildProcessor (i))
                addRecursive (child);
    }

    int index = 0;
    juce::Array<juce::WeakReference<Processor>> processors;
};

} // namespace tovel
