#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** The parameters a scripted module exposes (its script content's controls, or the root node of
    its node network), by index. */
class ScriptParameterHandler
{
public:
    virtual ~ScriptParameterHandler() = default;

    virtual int getNumParameters() const = 0;

    /** The parameter's identifier; a null identifier for an index outside the parameters. */
    virtual juce::Identifier getParameterId (int index) const = 0;

    virtual void setParameter (int index, float newValue) = 0;
    virtual float getParameter (int index) const = 0;
};

} // namespace tovel
