/*
 * Holds the interface of a script: a list of components, the property tree that describes them and
 * the interface's size. Script calls to the add methods create components through addComponent; a
 * rebuild throws the list away and creates it anew from the tree, carrying the saved values
 * across. Presets are XML files with one entry per processor; storing exports the controls marked
 * saveInPreset, restoring sets them and then notifies processor and macros. A component's place in
 * the list is also its attribute index at the processor, so the order of the list matters. Size
 * setters work only until finishInitialisation closes the building phase.
 */
#include "ScriptingApiContent.h"

#include "core/controller/MainController.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/ProductInfo.h"
#include "core/synths/ModulatorSynthChain.h"
#include "resources/FrontendHandler.h"
#include "scripting/api/PathObject.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tools/DeviceTypeInfo.h"
#include "tools/FileTools.h"
#include "tools/FloatSanitizers.h"

#include <algorithm>
#include <limits>
#include <regex>

namespace tovel
{

using Content = ScriptingApi::Content;

namespace
{
// These limits bind setWidth and setHeight only: a width of 1280 is taken, 1281 is ignored and the
// old width stays. makeFrontInterface sets its size without them.
constexpr int maxContentWidth = 1280;
constexpr int maxContentHeight = 800;

// convertNumericProperties turns these into doubles. Identifiers are case-sensitive, so fontSize
// and FontSize are two properties and both need an entry.
const juce::Identifier numericPropertyIds[] = { "x", "y", "width", "height", "min", "max", "stepSize",
                                                "middlePosition", "defaultValue", "numStrips", "scaleFactor", "mouseSensitivity", "radioGroup", "fontSize",
                                                "FontSize", "sliderAmount", "alpha", "offset", "scale", "borderSize", "borderRadius" };

/** A null object reference: what a refused add gives the script (false as a condition). */
juce::var nullComponent()
{
    return juce::var (static_cast<juce::ReferenceCountedObject*> (nullptr));
}

// Asks for the message manager without creating one, since creating it here would bind it to the
// calling thread. Without a manager the answer is false, and a rebuild then notifies its listeners
// asynchronously.
bool isOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

/** A script method that adds a component of type T: name only places it at 0, 0. */
template <class T>
juce::var::NativeFunction adder (Content& c)
{
    // The method sits in the property set of the Content it refers to. A missing or empty name is
    // refused before an Identifier is made from it.
    return [&c] (const juce::var::NativeFunctionArgs& a) -> juce::var {
        if (a.numArguments < 1 || a.arguments[0].toString().isEmpty())
            return nullComponent();

        const juce::Identifier name (a.arguments[0].toString());
        const bool nameOnly = a.numArguments == 1;
        const int x = nameOnly ? 0 : (int) (a.numArguments > 1 ? a.arguments[1] : juce::var());
        // A missing y reads as void, which converts to 0: a call with a name and 10 places the
        // component at 10, 0.
        const int y = nameOnly ? 0 : (int) (a.numArguments > 2 ? a.arguments[2] : juce::var());

        if (auto* added = c.addComponent<T> (name, x, y))
            return juce::var (added);

        return nullComponent();
    };
}

// A missing argument becomes a void var, so callers read it as an empty text, 0 or false and need
// no count check of their own.
juce::var argument (const juce::var::NativeFunctionArgs& a, int index)
{
    return index < a.numArguments ? a.arguments[index] : juce::var();
}

/** True for a plain file name: no folders, no way up, nothing a file system would read
    differently. */
bool isPlainFileName (const juce::String& name)
{
    // Examples: "Lead.preset" passes; "a/b", " Lead", "a..b" and an empty name fail. The
    // comparison with the legal form refuses a changed name instead of silently storing under
    // another one.
    return name.isNotEmpty() && name.trim() == name && ! name.containsAnyOf ("/\\") && ! name.contains ("..") && name != "." && juce::File::createLegalFileName (name) == name && ! juce::File::isAbsolutePath (name);
}
} // namespace

//==============================================================================
Content::Content (ProcessorWithScriptingContent* p) : owner (p), updateDispatcher (nullptr)
{
    registerScriptMethods();
}

Content::~Content()
{
    // A pending rebuild message must not reach a dying object, so it is cancelled first. The weak
    // reference master is cleared last, so weak references to this Content still resolve while the
    // components let go of their callbacks.
    asyncRebuildBroadcaster.cancelPendingUpdate();
    clearComponents();
    contentPropertyData = juce::ValueTree();
    masterReference.clear();
}

Processor* Content::getOwnerProcessor() const noexcept
{
    // A cast across the class hierarchy: it gives null without an owner and for an owner that
    // isn't a Processor, so callers must test the result.
    return dynamic_cast<Processor*> (owner);
}

// Works in two passes: the methods are first registered bare, then each is replaced by a wrapper
// that checks the object it is called on. A new method must be registered above the collecting
// loop, or it runs without that check.
void Content::registerScriptMethods()
{
    setMethod ("addButton", adder<ScriptButton> (*this));
    setMethod ("addKnob", adder<ScriptSlider> (*this));
    setMethod ("addLabel", adder<ScriptLabel> (*this));
    setMethod ("addComboBox", adder<ScriptComboBox> (*this));
    setMethod ("addTable", adder<ScriptTable> (*this));
    setMethod ("addImage", adder<ScriptImage> (*this));
    setMethod ("addViewport", adder<ScriptedViewport> (*this));
    setMethod ("addPanel", adder<ScriptPanel> (*this));
    setMethod ("addAudioWaveform", adder<ScriptAudioWaveform> (*this));
    setMethod ("addSliderPack", adder<ScriptSliderPack> (*this));
    setMethod ("addFloatingTile", adder<ScriptFloatingTile> (*this));

    setMethod ("setContentTooltip", [this] (const juce::var::NativeFunctionArgs& a) {
        tooltip = argument (a, 0).toString();
        return juce::var();
    });
    setMethod ("setToolbarProperties", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    setMethod ("setHeight", [this] (const juce::var::NativeFunctionArgs& a) {
        setHeight ((int) argument (a, 0));
        return juce::var();
    });
    setMethod ("setWidth", [this] (const juce::var::NativeFunctionArgs& a) {
        setWidth ((int) argument (a, 0));
        return juce::var();
    });
    setMethod ("makeFrontInterface", [this] (const juce::var::NativeFunctionArgs& a) {
        makeFrontInterface ((int) argument (a, 0), (int) argument (a, 1));
        return juce::var();
    });
    setMethod ("makeFullScreenInterface", [this] (const juce::var::NativeFunctionArgs&) {
        makeFullScreenInterface();
        return juce::var();
    });
    setMethod ("setName", [this] (const juce::var::NativeFunctionArgs& a) {
        name = argument (a, 0).toString();
        return juce::var();
    });
    // Exactly one argument is taken. An unknown name gives void here, while a refused add gives a
    // null object reference.
    setMethod ("getComponent", [this] (const juce::var::NativeFunctionArgs& a) {
        if (a.numArguments != 1 || a.arguments[0].toString().isEmpty())
            return juce::var();

        if (auto* c = getComponentWithName (a.arguments[0].toString()))
            return juce::var (c);

        return juce::var();
    });
    setMethod ("getAllComponents", [this] (const juce::var::NativeFunctionArgs& a) {
        return a.numArguments == 1 ? getAllComponents (a.arguments[0].toString()) : juce::var();
    });
    setMethod ("setPropertiesFromJSON", [this] (const juce::var::NativeFunctionArgs& a) {
        const auto id = argument (a, 0).toString();

        if (id.isNotEmpty())
            setPropertiesFromJSON (id, argument (a, 1));

        return juce::var();
    });
    setMethod ("setValuePopupData", [this] (const juce::var::NativeFunctionArgs& a) {
        valuePopupData = argument (a, 0);
        return juce::var();
    });
    setMethod ("storeAllControlsAsPreset", [this] (const juce::var::NativeFunctionArgs& a) {
        const auto r = storeAllControlsAsPreset (argument (a, 0).toString(), juce::ValueTree());

        // A failed result leaves as a thrown juce::String, so the script call ends with the
        // message instead of returning a value.
        if (r.failed())
            throw r.getErrorMessage();

        return juce::var();
    });
    setMethod ("restoreAllControlsFromPreset", [this] (const juce::var::NativeFunctionArgs& a) {
        const auto r = restoreAllControlsFromPreset (argument (a, 0).toString());

        if (r.failed())
            throw r.getErrorMessage();

        return juce::var();
    });
    setMethod ("setUseHighResolutionForPanels", [this] (const juce::var::NativeFunctionArgs& a) {
        useHighResolutionForPanels = (bool) argument (a, 0);
        return juce::var();
    });
    // The Content itself has no colours: only components take them.
    setMethod ("setColour", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    setMethod ("clear", [this] (const juce::var::NativeFunctionArgs&) {
        clear();
        return juce::var();
    });
    setMethod ("createPath", [this] (const juce::var::NativeFunctionArgs&) { return juce::var (new ScriptingObjects::PathObject (getOwnerProcessor())); });

    // Called on anything but this object (a method taken out of it), a method does nothing.
    juce::Array<std::pair<juce::Identifier, juce::var::NativeFunction>> methods;

    // Collected into an array first, because setMethod writes to the same property set that this
    // loop walks.
    for (const auto& p : getProperties())
        if (p.value.isMethod())
            methods.add ({ p.name, p.value.getNativeFunction() });

    for (const auto& [methodName, function] : methods)
    {
        // The function is copied into the wrapper, since the wrapper takes the place of the
        // property it came from.
        setMethod (methodName, [this, f = function] (const juce::var::NativeFunctionArgs& a) {
            if (a.thisObject.getObject() != this)
                return juce::var();

            return f (a);
        });
    }
}

//==============================================================================
void Content::addComponentRecord (const juce::Identifier& typeName, const juce::Identifier& id, int newX, int newY)
{
    // Mirrors an added component as a child of the property tree's root, which is what a rebuild
    // reads. The null undo manager means the change can't be undone.
    juce::ValueTree node ("Component");
    node.setProperty ("type", typeName.toString(), nullptr);
    node.setProperty ("id", id.toString(), nullptr);
    node.setProperty ("x", newX, nullptr);
    node.setProperty ("y", newY, nullptr);
    contentPropertyData.appendChild (node, nullptr);
}

void Content::applyStoredValue (ScriptComponent& c)
{
    if (owner == nullptr)
        return;

    const auto stored = owner->getRestoredContentValues().getChildWithName (c.getName());

    if (! stored.isValid())
        return;

    // The undefined default tells a child without a value from one that stores a value; without a
    // value the component keeps what it has.
    const auto v = stored.getProperty ("value", juce::var::undefined());

    if (! v.isUndefined())
        c.setValue (v);
}

Content::ScriptComponent* Content::getComponentWithName (const juce::Identifier& componentName) const
{
    // The first match wins, and null means there is none. The search is linear.
    for (auto* c : components)
        if (c->getName() == componentName)
            return c;

    return nullptr;
}

int Content::indexOfComponent (const juce::Identifier& componentName) const
{
    // The index counts all components, also those not saved in presets, and is the attribute
    // number that restoreControlsFromPresetTree passes to the processor.
    for (int i = 0; i < components.size(); ++i)
        if (components.getUnchecked (i)->getName() == componentName)
            return i;

    return -1;
}

Content::ScriptComponent* Content::getComponentByIndex (int index) const
{
    return juce::isPositiveAndBelow (index, components.size()) ? components.getUnchecked (index).get() : nullptr;
}

juce::ValueTree Content::getValueTreeForComponent (const juce::Identifier& componentName) const
{
    // Searches depth first, parent before children, and stops at the first match. It is a
    // std::function because a lambda can't call itself by name. The returned tree shares its data
    // with contentPropertyData, so writing to it changes the record; an invalid tree means not
    // found.
    std::function<juce::ValueTree (const juce::ValueTree&)> find = [&] (const juce::ValueTree& node) -> juce::ValueTree {
        if (node.getProperty ("id").toString() == componentName.toString())
            return node;

        for (const auto& child : node)
            if (auto found = find (child); found.isValid())
                return found;

        return {};
    };

    return find (contentPropertyData);
}

void Content::convertNumericProperties (juce::ValueTree v)
{
    // The tree is a handle, so the caller's data is changed in place although it is passed by
    // value. Properties that a node lacks are not added.
    for (const auto& id : numericPropertyIds)
    {
        if (! v.hasProperty (id))
            continue;

        const auto old = v.getProperty (id);
        // The detour through float rounds to single precision: 0.1 becomes about 0.1000000015, and
        // the text "128" becomes the number 128.0.
        const auto converted = (double) FloatSanitizers::sanitizeFloatNumber ((float) (double) old);

        // The toolkit counts doubles within an epsilon as equal and would keep a denormal.
        if (! old.isDouble() || (double) old != converted)
            v.removeProperty (id, nullptr);

        v.setProperty (id, converted, nullptr);
    }

    for (auto child : v)
        convertNumericProperties (child);
}

//==============================================================================
void Content::setWidth (int newWidth)
{
    // After finishInitialisation the call has no effect, and the same holds for setHeight.
    if (allowGuiCreation && newWidth <= maxContentWidth)
        width = newWidth;
}

void Content::setHeight (int newHeight)
{
    if (allowGuiCreation && newHeight <= maxContentHeight)
        height = newHeight;
}

void Content::makeFrontInterface (int newWidth, int newHeight)
{
    // Works at any time and with any size, unlike the two setters. Only a JavascriptMidiProcessor
    // can be made the front interface; for another owner just the size changes.
    width = newWidth;
    height = newHeight;

    if (auto* jmp = dynamic_cast<JavascriptMidiProcessor*> (owner))
        jmp->setFront (true);
}

void Content::makeFullScreenInterface()
{
    const auto area = DeviceTypeInfo::getDisplayResolution();
    makeFrontInterface (area.getWidth(), area.getHeight());
}

juce::var Content::getAllComponents (const juce::String& pattern) const
{
    juce::Array<juce::var> matches;

    try
    {
        const std::regex expression (pattern.toStdString(), std::regex::ECMAScript);

        // regex_search looks for the pattern anywhere in the name: "Knob" finds "Knob1" and
        // "MyKnob", while "^Knob" finds only the first. The result keeps the order of the
        // component list.
        for (auto* c : components)
            if (std::regex_search (c->getName().toString().toStdString(), expression))
                matches.add (juce::var (c));
    }
    catch (const std::regex_error&)
    {
        // An invalid pattern matches nothing.
    }

    return matches;
}

void Content::setPropertiesFromJSON (const juce::Identifier& componentName, const juce::var& jsonData)
{
    // The loop doesn't stop at a match, so components that share the name all get the properties.
    // An unknown name changes nothing.
    for (auto* c : components)
        if (c->getName() == componentName)
            c->setPropertiesFromJSON (jsonData);
}

Content::ScriptLabel* Content::addCaption (const juce::Identifier& labelName, const ScriptComponent& control, const juce::String& caption)
{
    // The position is read once: the caption doesn't follow when the control is moved later.
    const int controlX = (int) control.getScriptObjectPropertyAt (ScriptComponent::x);
    const int controlY = (int) control.getScriptObjectPropertyAt (ScriptComponent::y);
    // Computed wide: a control at the top of the int range would wrap its caption to the bottom.
    const auto captionY = (int) std::max<juce::int64> (std::numeric_limits<int>::min(), (juce::int64) controlY - 20);
    // Twenty pixels above the control, the same as the caption's height: for a control at y = 100
    // the caption covers 80 to 100 and ends where the control begins.
    auto* label = addComponent<ScriptLabel> (labelName, controlX, captionY);

    if (label == nullptr)
        return nullptr;

    label->set ("text", caption);
    label->set ("alignment", "left");
    // Keeps the caption out of exportAsValueTree, and so out of presets and the values carried
    // over a rebuild.
    label->set ("saveInPreset", false);
    label->set ("width", control.getScriptObjectPropertyAt (ScriptComponent::width));
    label->set ("height", 20);
    label->set ("fontName", "Oxygen");
    label->set ("fontStyle", "Bold");
    label->set ("editable", false);
    label->set ("multiline", false);
    return label;
}

//==============================================================================
juce::ValueTree Content::exportAsValueTree() const
{
    juce::ValueTree v ("Content");

    for (auto* c : components)
        if ((bool) c->getScriptObjectPropertyAt (ScriptComponent::saveInPreset))
            v.appendChild (c->exportAsValueTree(), nullptr);

    return v;
}

void Content::restoreFromValueTree (const juce::ValueTree& v)
{
    // Three cases for a saved control: no entry resets it to its default, an entry with a type
    // restores it, and an entry without a type leaves it as it is. Entries for components that
    // don't exist are ignored.
    for (auto* c : components)
    {
        if (! (bool) c->getScriptObjectPropertyAt (ScriptComponent::saveInPreset))
            continue;

        const auto child = v.getChildWithProperty ("id", c->getName().toString());

        if (! child.isValid())
            c->resetToDefaultValue();
        else if (child.getProperty ("type").toString().isNotEmpty())
            c->restoreFromValueTree (child);
    }
}

void Content::restoreControlsFromPresetTree (const juce::ValueTree& v)
{
    // The values are set in one pass before the loop below sends notifications, so a callback that
    // reads another control finds that control's restored value rather than the old one.
    restoreFromValueTree (v);

    auto* processor = getOwnerProcessor();

    for (int i = 0; i < components.size(); ++i)
    {
        auto* c = components.getUnchecked (i).get();

        // Skipped controls still use up an index, since i must stay the attribute number of the
        // component.
        if (! (bool) c->getScriptObjectPropertyAt (ScriptComponent::saveInPreset))
            continue;

        const auto child = v.getChildWithProperty ("id", c->getName().toString());
        juce::var value;

        if (child.isValid())
        {
            // The flag tells the conversion whether the value belongs to a label, whose value is
            // text.
            value = ScriptComponent::valueFromStoredVar (child.getProperty ("value", juce::var::undefined()), dynamic_cast<ScriptLabel*> (c) != nullptr);
        }
        else
        {
            c->resetToDefaultValue();
            // The preset has no entry for this control, so the default just set is read back and
            // sent on like a restored value.
            value = c->getValue();
        }

        // An attribute is a single float and can't carry a label's text, an object or an array, so
        // these go straight to the control callback. Other values take the attribute path.
        if (dynamic_cast<ScriptLabel*> (c) != nullptr || value.isObject() || value.isArray())
        {
            if (owner != nullptr)
                owner->controlCallback (c, value);
        }
        else if (processor != nullptr)
        {
            processor->setAttribute (i, (float) value, juce::sendNotification);
        }

        // A negative index means that no macro is connected.
        const int macro = c->getMacroIndex();

        if (macro >= 0 && processor != nullptr)
        {
            const double lo = (double) c->getScriptObjectPropertyAt (ScriptComponent::min);
            const double hi = (double) c->getScriptObjectPropertyAt (ScriptComponent::max);
            // Maps the value linearly from the control's range to 0..1, then to the macro's
            // 0..127: with a range of 0 to 10, the value 5 gives 0.5 and 63.5. An empty range
            // gives 0 instead of a division by zero.
            const double normalised = hi != lo ? ((double) c->getValue() - lo) / (hi - lo) : 0.0;

            if (auto* chain = processor->getMainController()->getMainSynthChain())
                chain->setMacroControl (macro, (float) (normalised * 127.0), juce::sendNotification);
        }
    }
}

//==============================================================================
juce::Result Content::resolvePresetFile (const juce::String& fileName, juce::File& file) const
{
    // The name may come from text the user typed: only a file inside the preset folder.
    if (! isPlainFileName (fileName))
        return juce::Result::fail ("The preset name must be a plain file name: " + fileName);

    juce::File folder;

    // The handler's preset folder comes first; if that leaves the folder empty, the product's own
    // preset directory is used.
    if (auto* processor = getOwnerProcessor())
        if (auto* handler = processor->getMainController()->getFrontendHandler())
            folder = handler->getFolderOfType (FileHandlerBase::UserPresets);

    if (folder == juce::File())
        folder = ProductInfo::getUserPresetDirectory();

    file = folder.getChildFile (fileName);

    // Checks the resolved path as well as the name: the file must be a direct child of the folder.
    // The output argument is already set at this point, so callers use it only when the result is
    // ok.
    if (file.getParentDirectory() != folder)
        return juce::Result::fail ("The preset name must be a plain file name: " + fileName);

    return juce::Result::ok();
}

juce::Result Content::storeAllControlsAsPreset (const juce::String& fileName, const juce::ValueTree& automationData)
{
    juce::File file;

    if (auto r = resolvePresetFile (fileName, file); r.failed())
        return r;

    auto* processor = getOwnerProcessor();
    const auto processorId = processor != nullptr ? processor->getId() : juce::String();

    // The entry carries the processor's id, because one preset file can hold the controls of
    // several processors and restoring picks the entry by this id.
    auto entry = exportAsValueTree();
    entry.setProperty ("Processor", processorId, nullptr);

    juce::ValueTree preset ("Preset");

    if (file.exists())
    {
        // A FIFO or a device under the name would block or never end: only a regular file is read.
        auto xml = isRegularFile (file) ? juce::parseXML (file) : nullptr;

        // Whatever else lives under this name is the user's: never replaced by a preset.
        if (xml == nullptr)
            return juce::Result::fail ("The preset file " + fileName + " can't be read");

        if (! xml->hasTagName ("Preset"))
            return juce::Result::fail ("The file " + fileName + " is not a preset file");

        // Starting from the existing tree keeps the entries of other processors when this one is
        // stored under the same name.
        preset = juce::ValueTree::fromXml (*xml);

        bool replaced = false;

        for (int i = 0; i < preset.getNumChildren(); ++i)
        {
            if (preset.getChild (i).getProperty ("Processor").toString() == processorId)
            {
                // The whole entry: its old controls must not outlive the new values.
                preset.removeChild (i, nullptr);
                // Goes in at the index just freed, so the order of the entries in the file stays
                // the same.
                preset.addChild (entry, i, nullptr);
                replaced = true;
                break;
            }
        }

        if (! replaced)
            preset.appendChild (entry, nullptr);
    }
    else
    {
        preset.appendChild (entry, nullptr);
    }

    // A tree node can have only one parent, so a copy is added and the caller's tree stays where
    // it is. The script method passes an invalid tree, which adds nothing.
    if (automationData.isValid())
        preset.appendChild (automationData.createCopy(), nullptr);

    const auto xml = preset.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("The preset file " + fileName + " can't be written");

    // Written beside the file, checked for its whole size (a full disk or a size limit cuts a
    // write short without an error) and only then moved over it: the old file stays whole.
    if (auto r = PresetFileHelpers::writeXmlReplacing (*xml, file); r.failed())
        return juce::Result::fail ("The preset file " + fileName + " can't be written: " + r.getErrorMessage());

    return juce::Result::ok();
}

juce::Result Content::restoreAllControlsFromPreset (const juce::String& fileName)
{
    juce::File file;

    if (auto r = resolvePresetFile (fileName, file); r.failed())
        return r;

    auto* processor = getOwnerProcessor();
    const auto processorId = processor != nullptr ? processor->getId() : juce::String();
    juce::ValueTree entry;

    // A missing file, one that isn't a regular file, broken XML and a wrong root tag all leave the
    // entry invalid and end in the same error below.
    if (auto xml = isRegularFile (file) ? juce::parseXML (file) : nullptr; xml != nullptr && xml->hasTagName ("Preset"))
    {
        const auto preset = juce::ValueTree::fromXml (*xml);

        // The last entry of this processor wins.
        for (const auto& child : preset)
            if (child.getProperty ("Processor").toString() == processorId)
                entry = child;
    }

    // Restoring "nothing" would reset every control: a missing preset changes nothing.
    if (! entry.isValid())
        return juce::Result::fail ("Preset not found");

    // Reached only with a valid entry; up to here no control has been touched.
    restoreControlsFromPresetTree (entry);
    return juce::Result::ok();
}

//==============================================================================
void Content::releaseScriptCallbacks()
{
    // Cuts the ties to the script but keeps the components. For each one the queued callback is
    // cancelled, then the callback is replaced by void, which drops the reference to the script
    // function, and then the timers stop. finishInitialisation sets the flag again.
    initialised = false;

    for (auto* c : components)
    {
        c->cancelPendingControlCallback();
        c->setControlCallback (juce::var());
        c->stopPendingTimers();
    }
}

void Content::clearComponents()
{
    // Callbacks go before the list is emptied: components are reference counted, so one that a
    // script variable still holds lives on and must not call back. The property tree is left
    // alone, because a rebuild creates the new components from it.
    releaseScriptCallbacks();
    popupPanels.clear();
    components.clear();
}

void Content::addPanelPopup (ScriptPanel* panel, bool closeOthers)
{
    if (closeOthers)
    {
        // A copy: closing a panel may reach back into the list.
        const auto shown = popupPanels;
        popupPanels.clear();

        for (auto* other : shown)
            if (other != panel)
                other->closeAsPopup();
    }

    // With closeOthers the list was emptied above, so the panel ends as the only entry, also when
    // it was shown before. Without it the panel joins the others, once at most.
    popupPanels.addIfNotAlreadyThere (panel);
}

void Content::finishInitialisation()
{
    // Marks the end of the building phase: from here on setWidth and setHeight are ignored.
    allowGuiCreation = false;
    initialised = true;
}

void Content::addRebuildListener (RebuildListener* l)
{
    rebuildListeners.addIfNotAlreadyThere (l);
}

void Content::removeRebuildListener (RebuildListener* l)
{
    rebuildListeners.removeAllInstancesOf (l);
}

void Content::notifyRebuildListeners()
{
    // The size is read anew on each round, because entries of deleted listeners are removed along
    // the way and a callback may change the list.
    for (int i = 0; i < rebuildListeners.size(); ++i)
    {
        if (auto* l = rebuildListeners.getReference (i).get())
        {
            l->contentWasRebuilt();
        }
        else
        {
            rebuildListeners.remove (i);
            // The next entry has moved into the freed place. With a dead entry at 1 of 3, i goes
            // back to 0, and the loop's step brings it to 1 again, where the former third entry
            // now is.
            --i;
        }
    }
}

void Content::rebuildComponentListFromValueTree()
{
    // Creating and restoring components can lead back here; the nested call returns at once, so
    // the list isn't cleared while it is being filled.
    if (isRebuilding)
        return;

    // Resets the flag however the function is left, an exception included.
    const juce::ScopedValueSetter<bool> rebuilding (isRebuilding, true);

    // The values must be exported before the components go and restored after the new ones exist.
    // They are matched by id: a saved control that is new in the tree finds no entry and gets its
    // default.
    const auto values = exportAsValueTree();
    clearComponents();
    components.ensureStorageAllocated (contentPropertyData.getNumChildren());
    createComponentsFromValueTree (contentPropertyData);
    restoreFromValueTree (values);

    // Listeners are called on the message thread only. From another thread the notification is
    // posted, and several requests before it is delivered merge into one.
    if (isOnMessageThread())
        notifyRebuildListeners();
    else
        asyncRebuildBroadcaster.triggerAsyncUpdate();
}

Content::ScriptComponent* Content::createComponentOfType (const juce::String& typeName, const juce::Identifier& id, int newX, int newY)
{
    using Factory = ScriptComponent* (*) (ProcessorWithScriptingContent*, const juce::Identifier&, int, int);

    // The names are the type texts of the property tree, compared exactly. A component class
    // missing here can be added by a script but is dropped by a rebuild. ScriptPanel's constructor
    // takes no position; its x and y arrive with the other properties in
    // createComponentsFromValueTree.
    static const std::pair<const char*, Factory> factories[] = {
        { "ScriptButton", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptButton (p, n, x, y); } },
        { "ScriptSlider", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptSlider (p, n, x, y); } },
        { "ScriptLabel", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptLabel (p, n, x, y); } },
        { "ScriptComboBox", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptComboBox (p, n, x, y); } },
        { "ScriptTable", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptTable (p, n, x, y); } },
        { "ScriptImage", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptImage (p, n, x, y); } },
        { "ScriptedViewport", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptedViewport (p, n, x, y); } },
        { "ScriptPanel", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int, int) -> ScriptComponent* { return new ScriptPanel (p, n); } },
        { "ScriptAudioWaveform", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptAudioWaveform (p, n, x, y); } },
        { "ScriptSliderPack", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptSliderPack (p, n, x, y); } },
        { "ScriptFloatingTile", [] (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptFloatingTile (p, n, x, y); } },
    };

    for (const auto& [type, make] : factories)
        if (typeName == type)
            return make (owner, id, newX, newY);

    return nullptr;
}

void Content::createComponentsFromValueTree (const juce::ValueTree& node)
{
    // A node of another type, such as the root, creates nothing itself but has its children
    // walked.
    if (node.hasType ("Component"))
    {
        const auto id = node.getProperty ("id").toString();

        // A node without an id is skipped together with its children.
        if (id.isEmpty())
            return;

        auto* c = createComponentOfType (node.getProperty ("type").toString(), id, (int) node.getProperty ("x"), (int) node.getProperty ("y"));

        // An unknown type creates nothing, and none of its children.
        if (c == nullptr)
            return;

        auto* json = new juce::DynamicObject();
        // Nesting in the tree becomes the parentComponent property. It is set before the node's
        // own properties are copied, so a parentComponent stored in the node replaces it.
        json->setProperty ("parentComponent", node.getParent().getProperty ("id").toString());

        for (int i = 0; i < node.getNumProperties(); ++i)
            json->setProperty (node.getPropertyName (i), node.getProperty (node.getPropertyName (i)));

        // The list takes ownership before the properties are applied, so the component is already
        // held and can be found by name during that call.
        components.add (c);
        c->setPropertiesFromJSON (juce::var (json));
    }

    // Children come after their parent, so the component named by their parentComponent property
    // already exists.
    for (const auto& child : node)
        createComponentsFromValueTree (child);
}

} // namespace tovel
