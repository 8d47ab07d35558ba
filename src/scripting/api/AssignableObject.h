#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** A native object whose members scripts read and write by subscript (obj[i] = v, obj[i]). The
    interpreter resolves a constant subscript to an index once, with getCachedIndex. */
class AssignableObject
{
public:
    virtual ~AssignableObject() = default;

    /** Writes the value at the index. */
    virtual void assign (int index, const juce::var& newValue) = 0;

    /** The value at the index. */
    virtual juce::var getAssignedValue (int index) const = 0;

    /** The index that a subscript value stands for. */
    virtual int getCachedIndex (const juce::var& indexExpression) const = 0;
};

} // namespace tovel
