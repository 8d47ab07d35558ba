/*
 * Checks what debug rows report about the things they show: rows pointing at a script object, a
 * holder owning its object, a hand-filled row, a wrapped dynamic object, cyclic references and
 * array texts. The small objects defined here give distinct answers, so a getter that reads the
 * wrong source shows up as a wrong string or number. Ownership is the main rule under test: an
 * object row outlives its object and falls back to fixed texts, while a holder deletes its object
 * when the last reference goes. The array tests build arrays that contain themselves, and clear
 * them by hand at the end.
 */
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/DynamicDebugableObjectWrapper.h"
#include "scripting/engine/ScriptDebugInformation.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "tools/ManualDebugObject.h"

using namespace tovel;

namespace
{
/** A script object that answers every debug question with something of its own. */
struct DescribedObject : public ConstScriptingObject
{
    // The default leaves instanceName empty, which InstanceNameFallsBackToTheClassName relies on.
    explicit DescribedObject (const juce::Identifier& name = {}) : ConstScriptingObject (nullptr, 0) { instanceName = name; }

    // Differs from the instance names used in the tests, so a row shows clearly which of the two
    // names it took.
    juce::Identifier getObjectName() const override { return "Described"; }
    juce::String getValueText() const override { return "42"; }
    juce::String getCategoryText() const override { return "Things"; }
    juce::String getDataTypeText() const override { return "Number"; }
    // Must differ from the 2 passed to typedRow below, or the test could not tell an asked kind
    // from a given one.
    int getKindNumber() const override { return 6; }
    Location getSourceLocation() const override { return { "Script.js", 17 }; }
};
} // namespace

TEST (DebugRows, AnObjectRowSpeaksForItsObjectUntilItIsDeleted)
{
    // Held by a unique_ptr so the object can be deleted while both rows still exist.
    auto object = std::make_unique<DescribedObject> ("answer");
    ObjectDebugInformation row (object.get());
    // The second argument fixes the row kind to 2, so the object's own 6 is never used for this
    // row.
    ObjectDebugInformation typedRow (object.get(), 2);

    EXPECT_EQ (row.getRowKind(), 6) << "-1 asks the object";
    EXPECT_EQ (typedRow.getRowKind(), 2);
    EXPECT_EQ (row.getNameText(), "Described") << "an API object shows its class name";
    // Insert text takes the instance name, unlike the name text above, which takes the class name.
    EXPECT_EQ (row.getInsertText(), "answer");
    EXPECT_EQ (row.getValueText(), "42");
    EXPECT_EQ (row.getDataTypeText(), "Number");
    EXPECT_EQ (row.getCategoryText(), "Things");
    EXPECT_EQ (row.getSourceLocation(), (DebugableObjectBase::Location { "Script.js", 17 }));
    // Already "unknown" while the object lives, so the same answer after deletion does not tell
    // the two states apart.
    EXPECT_EQ (row.getKindText(), "unknown");
    EXPECT_EQ (row.getWatchedObject(), object.get());

    // The rows were built from a raw pointer and do not keep the object alive. From here on each
    // getter has to answer with a fallback instead of reading the deleted object.
    object.reset();

    EXPECT_EQ (row.getNameText(), "undefined");
    EXPECT_EQ (row.getDataTypeText(), "undefined");
    // The fallbacks differ by getter: name and data type give "undefined", the value gives
    // "empty", and category and insert text give an empty string.
    EXPECT_EQ (row.getValueText(), "empty");
    EXPECT_EQ (row.getKindText(), "unknown");
    EXPECT_EQ (row.getCategoryText(), "");
    EXPECT_EQ (row.getInsertText(), "");
    EXPECT_EQ (row.getSourceLocation(), DebugableObjectBase::Location());
    EXPECT_EQ (row.getWatchedObject(), nullptr);
    // A kind given at construction belongs to the row, so it survives the object.
    EXPECT_EQ (typedRow.getRowKind(), 2);
}

TEST (DebugRows, InstanceNameFallsBackToTheClassName)
{
    DescribedObject unnamed;
    // With no instance name set, the object name is returned, and the insert text of a row follows
    // it.
    EXPECT_EQ (unnamed.getInstanceName(), juce::Identifier ("Described"));
    EXPECT_EQ (ObjectDebugInformation (&unnamed).getInsertText(), "Described");

    DescribedObject named ("knob1");
    EXPECT_EQ (named.getInstanceName(), juce::Identifier ("knob1"));
}

namespace
{
struct Graphics : public ManualDebugObject
{
    // Keeps a reference to the caller's flag and writes to it in the destructor, so the flag must
    // outlive this object.
    explicit Graphics (bool& deletedFlag) : deleted (deletedFlag)
    {
        // The holder reports this one id both as name text and as data type text.
        objectId = "Graphics";
        category = "API call";
        functionNames.add ("fillAll");
    }

    ~Graphics() override { deleted = true; }

    bool& deleted;
};
} // namespace

TEST (DebugRows, AManualHolderOwnsItsObject)
{
    bool deleted = false;

    {
        // The holder takes over the raw pointer and is itself reference counted. Leaving the inner
        // scope drops the last reference, which deletes the holder and with it the Graphics
        // object.
        DebugInformationBase::Ptr holder (new ManualDebugObject::Holder (new Graphics (deleted)));

        ASSERT_NE (holder->getWatchedObject(), nullptr);
        EXPECT_EQ (holder->getNameText(), "Graphics");
        EXPECT_EQ (holder->getDataTypeText(), "Graphics");
        EXPECT_EQ (holder->getValueText(), "");
        EXPECT_EQ (holder->getCategoryText(), "API call");

        juce::Array<juce::Identifier> names;
        // functionNames come back through the watched object, not through the row.
        holder->getWatchedObject()->listMethodNames (names);
        EXPECT_EQ (names, juce::Array<juce::Identifier> ({ "fillAll" }));
        // Still false here, so the deletion seen below comes from the end of the scope and not
        // from one of the queries.
        EXPECT_FALSE (deleted);
    }

    EXPECT_TRUE (deleted);
}

TEST (DebugRows, ASettableRowAnswersWhatWasSet)
{
    SettableDebugInfo info;
    EXPECT_EQ (info.getNameText(), "");

    info.rowKind = 2;
    info.nameText = "event.x";
    info.valueText = "12";
    info.categoryText = "Event Callback property";

    EXPECT_EQ (info.getRowKind(), 2);
    EXPECT_EQ (info.getNameText(), "event.x");
    EXPECT_EQ (info.getValueText(), "12");
    EXPECT_EQ (info.getCategoryText(), "Event Callback property");
    // The texts are the row's own; there is no object behind them.
    EXPECT_EQ (info.getWatchedObject(), nullptr);
}

TEST (DebugRows, AWrappedDynamicObjectCountsConstantsPastItsMethods)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    // Set before the two values, so the method takes property position 0 and pushes "first" to 1
    // and "second" to 2. Constant index 1 therefore means property position 2.
    o->setMethod ("doIt", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    o->setProperty ("first", 1);
    o->setProperty ("second", "text");

    DynamicDebugableObjectWrapper w (o, "MyClass", "instance");
    EXPECT_EQ (w.getObjectName(), juce::Identifier ("MyClass"));
    EXPECT_EQ (w.getInstanceName(), juce::Identifier ("instance"));
    // The value text is the instance name, not the contents of the wrapped object.
    EXPECT_EQ (w.getValueText(), "instance");
    EXPECT_EQ (w.getDisplayName(), "instance");

    // The second listed constant's value, though the method comes first among the properties.
    EXPECT_EQ (w.getConstantValue (1).toString(), "text");
    EXPECT_EQ ((int) w.getConstantValue (0), 1);
    // Two constants give valid indices 0 and 1. Outside them the answer is undefined, whereas
    // getPropertyValueAt answers void.
    EXPECT_TRUE (w.getConstantValue (2).isUndefined());
    EXPECT_TRUE (w.getConstantValue (-1).isUndefined());

    // Properties by their own position count the method too; outside the range is void.
    EXPECT_TRUE (w.getPropertyValueAt (0).isMethod());
    EXPECT_EQ ((int) w.getPropertyValueAt (1), 1);
    EXPECT_EQ (w.getPropertyValueAt (2).toString(), "text");
    EXPECT_TRUE (w.getPropertyValueAt (3).isVoid());
    EXPECT_TRUE (w.getPropertyValueAt (-1).isVoid());
}

//==============================================================================
TEST (CyclicReferences, AReferenceDescribesItsTwoEnds)
{
    using Reference = TovelJavascriptEngine::CyclicReferenceCheckBase::Reference;

    // Two dynamic objects compare equal only if they are the same object, so the checks below can
    // tell the two ends apart even though both are empty.
    juce::var a (new juce::DynamicObject()), b (new juce::DynamicObject());
    Reference r (a, b, "a", "b");
    EXPECT_EQ (r.getDescription(), "Reference: a -> b");
    EXPECT_FALSE (r.isEmpty());

    Reference copy (r);
    EXPECT_EQ (copy.referring, a);
    EXPECT_EQ (copy.referred, b);
    EXPECT_EQ (copy.referringText, "a");
    EXPECT_EQ (copy.referredText, "b");
    EXPECT_EQ (copy.getDescription(), "Reference: a -> b");

    // Starts out empty, so the description can only come from the assignment.
    Reference assigned;
    assigned = r;
    EXPECT_EQ (assigned.getDescription(), "Reference: a -> b");

    EXPECT_TRUE (Reference().isEmpty());
    EXPECT_EQ (Reference (juce::var(), juce::var(), "", "").getDescription(), "");
    EXPECT_EQ (Reference (juce::var(), juce::var(), "root", "").getDescription(), "Reference: root -> ") << "a name alone is not empty";
}

TEST (DebugRows, PaintAndMouseCallbackArgumentsDescribeThemselves)
{
    const ManualGraphicsObject g;
    EXPECT_EQ (g.getObjectName(), juce::Identifier ("Graphics"));
    EXPECT_EQ (g.getInstanceName(), juce::Identifier ("g"));

    const ManualEventObject event;
    EXPECT_EQ (event.getObjectName(), juce::Identifier ("event"));
    EXPECT_EQ (event.getInstanceName(), juce::Identifier ("event"));
    EXPECT_EQ (event.getKindNumber(), 2);

    juce::Array<juce::Identifier> ids;
    event.listConstantNames (ids);
    // An assertion, because the positions checked next mean nothing if the count is off.
    ASSERT_EQ (ids.size(), 19);
    EXPECT_EQ (ids.getFirst(), juce::Identifier ("mouseDownX"));
    EXPECT_EQ (ids[14], juce::Identifier ("itemText"));
    EXPECT_EQ (ids.getLast(), juce::Identifier ("ctrlDown"));

    for (const auto& id : ids)
    {
        // Each listed name must have a descriptor of the same name, so the list and the
        // descriptors have to be changed together.
        auto row = event.getPropertyDescriptor (id);
        ASSERT_NE (row, nullptr) << id.toString();
        EXPECT_EQ (row->getNameText(), id.toString());
        EXPECT_TRUE (row->getDataTypeText() == "int" || row->getDataTypeText() == "bool" || row->getDataTypeText() == "String");
    }

    // Child rows share the order of the listed names: position 14 is "itemText", hence the String
    // type.
    auto item = event.getChildRow (14);
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (item->getDataTypeText(), "String");
    EXPECT_EQ (item->getHelpRecord().getText(), "the text of the popup menu");
    EXPECT_EQ (event.getPropertyDescriptor ("wheel"), nullptr);
    // 19 names give positions 0 to 18, so 19 is the first one past the end.
    EXPECT_EQ (event.getChildRow (19), nullptr);
}

TEST (DebugRows, ShortDebugTextsShowFourElementsOfAnArray)
{
    auto array = [] (std::initializer_list<juce::var> items) { return juce::var (juce::Array<juce::var> (items)); };

    EXPECT_EQ (getValueDebugText (array ({})), "[]");
    EXPECT_EQ (getValueDebugText (array ({ 1, array ({ 2, 3 }) })), "[1, [2, 3]]");
    EXPECT_EQ (getValueDebugText (array ({ 1, 2, 3, 4 })), "[1, 2, 3, 4]");
    // The fifth element is replaced by the mark; an array of exactly four, as above, is printed
    // whole.
    EXPECT_EQ (getValueDebugText (array ({ 1, 2, 3, 4, 5 })), "[1, 2, 3, 4, (...)]");
    EXPECT_EQ (getValueDebugText (juce::var ("text")), "text");

    // An array that holds itself ends at a depth limit instead of the stack's end.
    juce::var self = array ({ 1 });
    // Copying a var that holds an array shares the array, so this adds the array to itself: [1,
    // self].
    self.getArray()->add (self);
    EXPECT_TRUE (getValueDebugText (self).contains ("[1, [(...)]]")) << getValueDebugText (self);
    // The array holds a reference to itself and would never be freed; clearing it breaks the
    // cycle.
    self.getArray()->clear();

    // Held more than once (itself, or one array shared at every level) the paths double at
    // each level: the text stays short and returns at once.
    juce::var twice = array ({});
    twice.getArray()->add (twice);
    // With two references to itself the array has 2 paths at the first level, 4 at the second and
    // 1024 at the tenth, so a depth limit alone does not keep the text short.
    twice.getArray()->add (twice);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto text = getValueDebugText (twice);
    // Wall clock time, with a wide margin: the bound is there to catch exponential growth, not to
    // measure speed.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    EXPECT_LT (text.length(), 4096) << text.substring (0, 200);
    EXPECT_TRUE (text.startsWith ("[[[")) << text.substring (0, 200);
    // Both self references have to go before the array can be freed.
    twice.getArray()->clear();
}
