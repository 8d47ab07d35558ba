#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

// Least form until the scripting API is built: the object and instance names.
/** The base of script objects whose methods and constants are fixed at construction. */
class ConstScriptingObject
{
public:
    explicit ConstScriptingObject (const juce::String& instanceName = {}) : instanceName (instanceName) {}
    virtual ~ConstScriptingObject() = default;

    /** The object's class name as scripts see it. */
    virtual juce::Identifier getObjectName() const = 0;

    /** The stored instance name, or the object name when none was stored. [any thread] */
    virtual juce::String getInstanceName() const
    {
        return instanceName.isNotEmpty() ? instanceName : getObjectName().toString();
    }

protected:
    juce::String instanceName;
};

} // namespace tovel
