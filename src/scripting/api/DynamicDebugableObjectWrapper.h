#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

// Least form until the script debugger is built: the member lists of a wrapped object.
/** The debugger's view of a script object (a juce::DynamicObject) with a class and an instance
    name: its methods are the properties whose value is a method, its constants the others. */
class DynamicDebugableObjectWrapper
{
public:
    DynamicDebugableObjectWrapper (juce::DynamicObject::Ptr object, const juce::Identifier& className, const juce::Identifier& instanceName)
        : object (std::move (object)), className (className), instanceName (instanceName)
    {
    }

    juce::Identifier getObjectName() const { return className; }
    juce::Identifier getInstanceName() const { return instanceName; }

    /** Appends the names of the method properties, in property order. */
    void getAllFunctionNames (juce::Array<juce::Identifier>& names) const
    {
        if (object != nullptr)
            for (const auto& p : object->getProperties())
                if (p.value.isMethod())
                    names.add (p.name);
    }

    /** Appends the names of the other properties, in property order. */
    void getAllConstants (juce::Array<juce::Identifier>& names) const
    {
        if (object != nullptr)
            for (const auto& p : object->getProperties())
                if (! p.value.isMethod())
                    names.add (p.name);
    }

private:
    juce::DynamicObject::Ptr object;
    juce::Identifier className, instanceName;
};

} // namespace tovel
