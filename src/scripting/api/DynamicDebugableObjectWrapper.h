#pragma once

#include "tools/DebugableObjectBase.h"

namespace tovel
{

/** The debugger's view of a script object that is a juce::DynamicObject, under a class and an
    instance name: its methods are the properties whose value is a method, its constants the
    other properties, in property order. */
class DynamicDebugableObjectWrapper : public DebugableObjectBase
{
public:
    DynamicDebugableObjectWrapper (juce::DynamicObject::Ptr object, const juce::Identifier& className, const juce::Identifier& instanceName)
        : object (std::move (object)), className (className), instanceName (instanceName)
    {
    }

    juce::Identifier getObjectName() const override { return className; }
    juce::Identifier getInstanceName() const override { return instanceName; }
    juce::String getValueText() const override { return instanceName.toString(); }

    void listMethodNames (juce::Array<juce::Identifier>& names) const override;
    void listConstantNames (juce::Array<juce::Identifier>& names) const override;

    /** The value of the index-th constant, counted as listConstantNames lists them (methods are
        skipped, so the index matches the constant's name); undefined outside. */
    juce::var getConstantValue (int index) const override;

    /** A copy of the value of the index-th property in the object's own order (methods
        included); void outside. */
    juce::var getPropertyValueAt (int index) const;

private:
    juce::DynamicObject::Ptr object;
    juce::Identifier className, instanceName;
};

} // namespace tovel
