#pragma once

#include "scripting/engine/JavascriptNamespace.h"
#include "tools/ManualDebugObject.h"

namespace tovel
{

/** The debug-row kinds of the interpreter's list; views show a letter for each. */
enum class ScriptDebugKind
{
    Register = 0,
    RootVariable = 1,
    Constant = 2,
    InlineFunction = 3,
    Global = 4,
    Callback = 5,
    ApiClass = 6,
    Namespace = 8
};

/** The type text views show for a value: "undefined", "Array", "bool", "int", "double",
    "String", "function", an object's own data-type text or "Object". */
juce::String getScriptValueTypeText (const juce::var& value);

/** The value as views show it (an object's own value text when it has a debug face). */
juce::String getScriptValueText (const juce::var& value);

/** The short text of a value for a debugger line: an array shows at most its first four
    elements, each by this same rule, as "[1, [2, 3], 4, 5, (...)]"; anything else shows its
    debug face's value text or the value as text. */
juce::String getValueDebugText (const juce::var& value);

/** The letter and colour of a row kind ("R", "V", "C", "I", "G", "F", "A", "N"; "V" for any
    other kind). */
void getScriptDebugColourAndLetter (int type, juce::Colour& colour, char& letter);

/** A row for a register slot or a constant of a namespace: the value is looked up when shown,
    so the row always shows what the script holds now. It keeps its namespace alive. */
class FixedVarPointerInformation : public DebugInformationBase
{
public:
    /** A register (type 0) is found by its slot, a constant (type 2) by its name. The namespace
        name is empty for the root. */
    FixedVarPointerInformation (int type, TovelJavascriptEngine::RootObject::JavascriptNamespace* owner, int registerSlot, const juce::Identifier& name,
                                const juce::Identifier& namespaceName, const DebugableObjectBase::Location& location);

    int getRowKind() const override { return type; }
    juce::String getNameText() const override;
    DebugableObjectBase::Location getSourceLocation() const override { return location; }
    juce::String getDataTypeText() const override { return getScriptValueTypeText (getValue()); }
    juce::String getValueText() const override { return getScriptValueText (getValue()); }
    juce::String getInsertText() const override { return getNameText(); }

    /** The value the row points to (undefined when it is gone). */
    juce::var getValue() const;

    void selectComponentForEditing() override;

private:
    const int type;
    TovelJavascriptEngine::RootObject::JavascriptNamespace::Ptr owner;
    const int registerSlot;
    const juce::Identifier name, namespaceName;
    const DebugableObjectBase::Location location;
};

/** A row for one property of an object (a root variable, a global). */
class DynamicObjectDebugInformation : public DebugInformationBase
{
public:
    DynamicObjectDebugInformation (juce::DynamicObject* object, const juce::Identifier& property, int type);

    int getRowKind() const override { return type; }
    juce::String getNameText() const override { return property.toString(); }
    juce::String getInsertText() const override { return property.toString(); }

    /** "dangling" once the object or the property is gone. */
    juce::String getDataTypeText() const override;

    /** Empty once the object or the property is gone. */
    juce::String getValueText() const override;

    const DebugableObjectBase* getWatchedObject() const override;
    DebugableObjectBase* getWatchedObject() override;

    /** A copy of the property's value now; void without an object. */
    juce::var getCurrentValue() const;

    void selectComponentForEditing() override;

private:
    bool isDangling() const { return object == nullptr || ! object->hasProperty (property); }

    juce::DynamicObject::Ptr object;
    const juce::Identifier property;
    const int type;
};

/** A row for an object with a debug face (an API class, a namespace, an inline function, a
    callback); its texts are the object's. */
class DebugableObjectInformation : public DebugInformationBase
{
public:
    DebugableObjectInformation (DebugableObjectBase* object, const juce::Identifier& name, int type, const juce::Identifier& namespaceName = {});

    int getRowKind() const override { return type; }
    juce::String getNameText() const override;
    juce::String getInsertText() const override { return getNameText(); }
    juce::String getCategoryText() const override;
    DebugableObjectBase::Location getSourceLocation() const override;
    juce::String getDataTypeText() const override;
    juce::String getValueText() const override;
    juce::AttributedString getHelpRecord() const override;

    const DebugableObjectBase* getWatchedObject() const override { return object.get(); }
    DebugableObjectBase* getWatchedObject() override { return object.get(); }

    void selectComponentForEditing() override;

private:
    juce::WeakReference<DebugableObjectBase> object;
    const juce::Identifier name, namespaceName;
    const int type;
};

/** The graphics object of paint routines, as the debug list shows it ("g"). */
class ManualGraphicsObject : public ManualDebugObject
{
public:
    ManualGraphicsObject();

    juce::Identifier getObjectName() const override { return "Graphics"; }

    /** No kind of its own: views show it as a variable. */
    int getKindNumber() const override { return 7; }
};

/** The event object of panel mouse callbacks, as the debug list shows it ("event"), with the
    properties the panel's mouse handling fills in. */
class ManualEventObject : public ManualDebugObject
{
public:
    ManualEventObject();

    int getKindNumber() const override { return 2; }

    void listConstantNames (juce::Array<juce::Identifier>& names) const override;

    /** The type and description of the property, or null for an id that is none. */
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getPropertyDescriptor (const juce::Identifier& id) const;

    /** The descriptor of the property at that index of listConstantNames(). */
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildRow (int index) const override;
};

} // namespace tovel
