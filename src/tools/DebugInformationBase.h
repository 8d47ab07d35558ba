#pragma once

#include "tools/DebugableObjectBase.h"

namespace tovel
{

/** One row of the debugger's lists (watch table, autocompletion, value hovers): the texts shown
    for one value. Rows are shared between the list that makes them and the views that show
    them. [message or scripting thread]
*/
class DebugInformationBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DebugInformationBase>;

    /** [message thread] A double click on the row. */
    virtual void doubleClickCallback (const juce::MouseEvent& e, juce::Component* componentToNotify) { juce::ignoreUnused (e, componentToNotify); }

    /** [message thread] A right click on the row. */
    virtual void rightClickCallback (const juce::MouseEvent& e, juce::Component* componentToNotify) { juce::ignoreUnused (e, componentToNotify); }

    /** The entry type that picks the row's letter and colour. */
    virtual int getRowKind() const = 0;
    virtual juce::String getNameText() const = 0;
    virtual juce::String getCategoryText() const { return {}; }
    virtual DebugableObjectBase::Location getSourceLocation() const { return {}; }
    virtual juce::String getKindText() const { return {}; }
    virtual juce::String getDataTypeText() const = 0;
    virtual juce::String getValueText() const = 0;

    /** The code autocompletion inserts for the row. */
    virtual juce::String getInsertText() const { return {}; }
    virtual juce::AttributedString getHelpRecord() const { return {}; }

    /** [message thread] Makes the row's script component the only one selected for editing;
        rows of anything else change nothing. */
    virtual void selectComponentForEditing() {}

    /** The object the row describes, or null. */
    virtual const DebugableObjectBase* getWatchedObject() const { return nullptr; }
    virtual DebugableObjectBase* getWatchedObject() { return nullptr; }

    ~DebugInformationBase() override = default;
};

/** A row for an object held by weak reference: while the object lives every text is its own;
    once it is gone the row reads "undefined" (name and data type) and "empty" (value). */
class ObjectDebugInformation : public DebugInformationBase
{
public:
    /** A type of -1 asks the object for its kind. */
    ObjectDebugInformation (DebugableObjectBase* object, int type = -1) : object (object), type (type) {}

    void doubleClickCallback (const juce::MouseEvent& e, juce::Component* componentToNotify) override;
    void rightClickCallback (const juce::MouseEvent& e, juce::Component* componentToNotify) override;

    int getRowKind() const override;
    juce::String getNameText() const override;
    juce::String getCategoryText() const override;
    DebugableObjectBase::Location getSourceLocation() const override;
    juce::String getKindText() const override { return "unknown"; }
    juce::String getDataTypeText() const override;
    juce::String getValueText() const override;
    juce::String getInsertText() const override;
    juce::AttributedString getHelpRecord() const override;

    const DebugableObjectBase* getWatchedObject() const override { return object.get(); }
    DebugableObjectBase* getWatchedObject() override { return object.get(); }

private:
    juce::WeakReference<DebugableObjectBase> object;
    const int type;
};

/** A row whose every answer is set directly (the properties of the event object, for
    example). All texts start empty. */
class SettableDebugInfo : public DebugInformationBase
{
public:
    int getRowKind() const override { return rowKind; }
    juce::String getNameText() const override { return nameText; }
    juce::String getCategoryText() const override { return categoryText; }
    juce::String getKindText() const override { return kindText; }
    juce::String getDataTypeText() const override { return dataTypeText; }
    juce::String getValueText() const override { return valueText; }
    juce::String getInsertText() const override { return insertText; }
    DebugableObjectBase::Location getSourceLocation() const override { return location; }

    /** The description, as plain text (empty without one). */
    juce::AttributedString getHelpRecord() const override
    {
        juce::AttributedString s;

        if (descriptionText.isNotEmpty())
            s.append (descriptionText);

        return s;
    }

    int rowKind = 0;
    juce::String nameText, categoryText, kindText, dataTypeText, valueText, insertText, descriptionText;
    DebugableObjectBase::Location location;
};

} // namespace tovel
