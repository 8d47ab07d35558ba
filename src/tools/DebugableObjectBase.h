#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce
{
class Component;
class MouseEvent;
} // namespace juce

namespace tovel
{

class DebugInformationBase;

/** The face through which the debugger, the watch list and autocompletion inspect anything a
    script can see: API objects, interpreter functions and namespaces, hand-described objects.

    Everything but the object name has a default, so an object answers only what it knows. Rows
    and callback holders refer to it weakly and notice when it is gone. The operations are
    called on the message thread (views) or the scripting thread (list rebuilds); none of the
    defaults allocate beyond the texts they return.
*/
class DebugableObjectBase
{
public:
    /** Where an object was defined in the script; the default is none. */
    struct Location
    {
        juce::String fileName;
        int charNumber = 0;

        bool operator== (const Location& other) const noexcept { return fileName == other.fileName && charNumber == other.charNumber; }
    };

    DebugableObjectBase() = default;
    DebugableObjectBase (const DebugableObjectBase&) = delete;
    DebugableObjectBase& operator= (const DebugableObjectBase&) = delete;
    virtual ~DebugableObjectBase() { masterReference.clear(); }

    /** The class name shown to the user. */
    virtual juce::Identifier getObjectName() const = 0;

    virtual juce::String getValueText() const { return {}; }

    /** The text shown for the object and inserted into code. */
    virtual juce::String getDisplayName() const { return getInstanceName().toString(); }

    virtual juce::String getDataTypeText() const { return getDisplayName(); }

    virtual juce::AttributedString getHelpRecord() const { return {}; }

    virtual juce::String getCategoryText() const { return {}; }

    /** True for objects that autocompletion and the object lookup by name leave out. */
    virtual bool isInternalObject() const { return false; }

    /** The row kind of the object in the debug lists (the interpreter's entry types). */
    virtual int getKindNumber() const { return 0; }

    virtual juce::Identifier getInstanceName() const { return getObjectName(); }

    /** A row describing the member at the index (the constants' running index), or null. Made on
        demand; may allocate. */
    virtual juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildRow (int index) const;

    /** Appends the names of the object's methods. */
    virtual void listMethodNames (juce::Array<juce::Identifier>& names) const { juce::ignoreUnused (names); }

    /** Appends the names of the object's constants. */
    virtual void listConstantNames (juce::Array<juce::Identifier>& names) const { juce::ignoreUnused (names); }

    /** The value of the constant at the index of listConstantNames(). */
    virtual juce::var getConstantValue (int index) const
    {
        juce::ignoreUnused (index);
        return juce::var::undefined();
    }

    /** [message thread] A right click on the object's row. */
    virtual void onRightClick (const juce::MouseEvent& e, juce::Component* componentToNotify) { juce::ignoreUnused (e, componentToNotify); }

    /** [message thread] A double click on the object's row (a file reveals itself here). */
    virtual void onDoubleClick (const juce::MouseEvent& e, juce::Component* componentToNotify) { juce::ignoreUnused (e, componentToNotify); }

    virtual Location getSourceLocation() const { return {}; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (DebugableObjectBase)
};

} // namespace tovel
