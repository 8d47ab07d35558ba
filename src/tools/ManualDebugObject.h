#pragma once

#include "tools/DebugInformationBase.h"

#include <memory>

namespace tovel
{

/** A debug object described by hand rather than backed by a script object: the API help of the
    JIT playground's buffers, the graphics and event objects of paint and event callbacks. Its
    object name, instance name, display name and data type are all its id; its value is empty. */
class ManualDebugObject : public DebugableObjectBase
{
public:
    /** The row that shows a hand-described object in a provider's list; it owns the object. */
    class Holder : public ObjectDebugInformation
    {
    public:
        explicit Holder (DebugableObjectBase* objectToOwn) : ObjectDebugInformation (objectToOwn, -1), owned (objectToOwn) {}

        const DebugableObjectBase* getWatchedObject() const override { return owned.get(); }
        DebugableObjectBase* getWatchedObject() override { return owned.get(); }

    private:
        std::unique_ptr<DebugableObjectBase> owned;
    };

    juce::Identifier getObjectName() const override { return objectId; }
    juce::Identifier getInstanceName() const override { return objectId; }
    juce::String getDisplayName() const override { return objectId.toString(); }
    juce::String getDataTypeText() const override { return objectId.toString(); }
    juce::String getCategoryText() const override { return category; }

    void listMethodNames (juce::Array<juce::Identifier>& names) const override { names.addArray (functionNames); }

protected:
    juce::Identifier objectId;
    juce::Array<juce::Identifier> functionNames;
    juce::String category;
};

} // namespace tovel
