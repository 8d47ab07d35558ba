/*
 * Gives scripts two objects: one wraps a single expansion and reads its pools, properties and data
 * files, the other lists, selects, installs and rescans expansions. Both constructors register
 * script names with small lambdas that cast the generic object back and forward to the real
 * method. The second object looks up the controller's expansion handler on demand, and listens to
 * it from construction to destruction. Its two script callbacks share one lock, so neither is
 * replaced while it is being called. Scans asked for off the message thread are posted there, so
 * their results arrive later.
 */
#include "scripting/api/ScriptExpansion.h"

#include "core/controller/MainController.h"
#include "resources/PoolCollection.h"
#include "resources/PoolDataProvider.h"
#include "resources/SharedPoolBase.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "tools/FileTools.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace tovel
{

namespace
{
// The cast is unchecked. It holds because these helpers are used only in lambdas that a class
// registers on itself, so the object passed in must be of that class.
ScriptExpansionReference& sexRef (ApiClass& o) { return static_cast<ScriptExpansionReference&> (o); }
ScriptExpansionHandler& sexHandler (ApiClass& o) { return static_cast<ScriptExpansionHandler&> (o); }

/** The tree as an object: its properties, and each child under its type name. */
juce::var sexTreeToObject (const juce::ValueTree& tree)
{
    // The var on the next line takes the reference count, so the object is freed with the last var
    // that holds it.
    auto* object = new juce::DynamicObject();
    const juce::var result (object);

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        object->setProperty (name, tree.getProperty (name));
    }

    // Children are written after the properties and under their type name, so a later one replaces
    // an earlier entry of the same name: two children of type "Item" leave only the second, and a
    // child "Name" hides a property "Name".
    for (const auto& child : tree)
        object->setProperty (child.getType(), sexTreeToObject (child));

    return result;
}

/** Runs f now on the message thread, else posts it there for as long as the handler lives. */
void sexCallOnMessageThread (ExpansionHandler* h, std::function<void (ExpansionHandler&)> f)
{
    // This path uses h at once and without a check, so callers must rule out null first.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        f (*h);
        return;
    }

    // The weak reference is tested when the message is delivered, not when it is posted. If the
    // handler has been deleted by then, f is dropped without running.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<ExpansionHandler> (h), f = std::move (f)] {
        if (auto* handler = safe.get())
            f (*handler);
    });
}

/** Loads every file of the type's folder into the pool (images and audio files). */
void sexLoadFolder (PoolCollection& pools, int folderType)
{
    // Other folder types fall through and load nothing.
    if (folderType == FileHandlerBase::Images)
    {
        if (auto* pool = pools.getImagePool())
            pool->loadAllFilesFromDirectory();
    }
    else if (folderType == FileHandlerBase::AudioFiles)
    {
        if (auto* pool = pools.getAudioSampleBufferPool())
            pool->loadAllFilesFromDirectory();
    }
}
} // namespace

//==============================================================================
ScriptExpansionReference::ScriptExpansionReference (Processor* p, Expansion* e) : ConstScriptingObject (p, 0), expansion (e)
{
    // The flag says whether the folder is loaded into its pool before listing. Only images and
    // audio files ask for it, the two types that sexLoadFolder handles.
    addMethod0 ("getSampleMapList", [] (ApiClass& o) { return sexRef (o).getPoolList (FileHandlerBase::SampleMaps, false); });
    addMethod0 ("getImageList", [] (ApiClass& o) { return sexRef (o).getPoolList (FileHandlerBase::Images, true); });
    addMethod0 ("getAudioFileList", [] (ApiClass& o) { return sexRef (o).getPoolList (FileHandlerBase::AudioFiles, true); });
    addMethod0 ("getMidiFileList", [] (ApiClass& o) { return sexRef (o).getPoolList (FileHandlerBase::MidiFiles, false); });
    addMethod0 ("getProperties", [] (ApiClass& o) { return sexRef (o).getProperties(); });
    addMethod1 ("loadDataFile", [] (ApiClass& o, const juce::var& path) { return sexRef (o).loadDataFile (path.toString()); });
    addMethod2 ("writeDataFile", [] (ApiClass& o, const juce::var& path, const juce::var& data) {
        return juce::var (sexRef (o).writeDataFile (path.toString(), data));
    });
    addMethod0 ("getRootFolder", [] (ApiClass& o) { return sexRef (o).getRootFolder(); });
    addMethod0 ("getExpansionType", [] (ApiClass& o) { return juce::var (sexRef (o).getExpansionType()); });
    addMethod1 ("getWildcardReference", [] (ApiClass& o, const juce::var& path) { return juce::var (sexRef (o).getWildcardReference (path.toString())); });
}

// Collects references from two sources, what the pool holds and then what its data provider can
// supply, and returns their texts in that order. A missing expansion or pool collection gives
// undefined, while a missing pool for the type gives an empty array.
juce::var ScriptExpansionReference::getPoolList (int folderType, bool loadFolderFirst) const
{
    auto* e = expansion.get();
    auto* pools = e != nullptr ? e->getPoolCollection() : nullptr;

    if (pools == nullptr)
        return juce::var::undefined();

    // This must come before the pool is read below, so that files loaded here are among its
    // entries.
    if (loadFolderFirst)
        sexLoadFolder (*pools, folderType);

    juce::Array<PoolHelpers::Reference> references;

    // Compares by hash code, so an entry that is both loaded and offered by the provider is listed
    // once, at its earlier place. With A and B in the pool and B and C from the provider, the list
    // is A, B, C.
    auto addOnce = [&references] (const PoolHelpers::Reference& r) {
        for (const auto& existing : references)
            if (existing.getHashCode() == r.getHashCode())
                return;

        references.add (r);
    };

    if (auto* pool = pools->getPoolBase (folderType))
    {
        // Entries without a reference text are skipped, as they would show up as empty names in
        // the script's list.
        for (int i = 0; i < pool->getNumEntries(); ++i)
            if (const auto r = pool->getReferenceAt (i); r.getReferenceText().isNotEmpty())
                addOnce (r);

        if (auto* provider = pool->getDataProvider())
            for (const auto& r : provider->getListOfAllEntries())
                addOnce (r);
    }

    juce::Array<juce::var> list;

    for (const auto& r : references)
    {
        const auto text = r.getReferenceText();
        // Sample maps are listed without their extension, whatever its case: "Keys/Soft.xml"
        // becomes "Keys/Soft". A text without ".xml" stays whole.
        list.add (folderType == FileHandlerBase::SampleMaps ? text.upToFirstOccurrenceOf (".xml", false, true) : text);
    }

    return list;
}

juce::var ScriptExpansionReference::getProperties() const
{
    auto* e = expansion.get();
    return e != nullptr ? sexTreeToObject (e->getInfoTree()) : juce::var::undefined();
}

// Turns a script's path into a file below the expansion's additional source code folder. An empty
// File means refused, and both callers rely on that.
juce::File ScriptExpansionReference::getDataFile (const juce::String& relativePath) const
{
    auto* e = expansion.get();

    // An absolute path has to be refused here, because getChildFile would return it as it is and
    // ignore the folder.
    if (e == nullptr || relativePath.isEmpty() || juce::File::isAbsolutePath (relativePath))
        return {};

    const auto folder = e->getFolderOfType (FileHandlerBase::AdditionalSourceCode);

    if (folder == juce::File())
        return {};

    // A script names its own data; a path that climbs out would reach any file of the user.
    const auto f = folder.getChildFile (relativePath);
    return isInsideFolder (f, folder) ? f : juce::File();
}

juce::var ScriptExpansionReference::loadDataFile (const juce::String& relativePath) const
{
    const auto f = getDataFile (relativePath);

    // One test covers a refused path and a missing file, since an empty File does not exist
    // either.
    if (! f.existsAsFile())
        return juce::var::undefined();

    const auto value = ScriptingObjects::ScriptFile (getProcessor(), f).loadAsObject();
    // A void var and an undefined one differ in JUCE, so a load that yields void is turned into
    // the same undefined as a missing file.
    return value.isVoid() ? juce::var::undefined() : value;
}

bool ScriptExpansionReference::writeDataFile (const juce::String& relativePath, const juce::var& data) const
{
    const auto f = getDataFile (relativePath);

    // Only a refused path stops here. The file need not exist yet, unlike when loading.
    if (f == juce::File())
        return false;

    return ScriptingObjects::ScriptFile (getProcessor(), f).writeObject (data);
}

juce::var ScriptExpansionReference::getRootFolder() const
{
    auto* e = expansion.get();
    return e != nullptr ? juce::var (new ScriptingObjects::ScriptFile (getProcessor(), e->getRootFolder())) : juce::var::undefined();
}

int ScriptExpansionReference::getExpansionType() const
{
    auto* e = expansion.get();
    // -1 stands for an expansion that is gone.
    return e != nullptr ? e->getExpansionKind() : -1;
}

juce::String ScriptExpansionReference::getWildcardReference (const juce::String& relativePath) const
{
    auto* e = expansion.get();
    // The path is appended unchanged and not looked up, so a result does not prove that the file
    // exists.
    return e != nullptr ? e->getWildcard() + relativePath : juce::String();
}

//==============================================================================
ScriptExpansionHandler::ScriptExpansionHandler (Processor* p) : ConstScriptingObject (p, 2),
                                                                ControlledObject (p->getMainController()),
                                                                errorFunction (p, {}, 2),
                                                                expansionCallback (p, {}, 1)
{
    addConstant ("FileBased", 0);
    addConstant ("Intermediate", 1);

    addMethod1 ("setErrorFunction", [] (ApiClass& o, const juce::var& f) {
        sexHandler (o).setErrorFunction (f);
        return juce::var::undefined();
    });
    addMethod1 ("setErrorMessage", [] (ApiClass& o, const juce::var& m) {
        sexHandler (o).setErrorMessage (m.toString());
        return juce::var::undefined();
    });
    addMethod0 ("getExpansionList", [] (ApiClass& o) { return sexHandler (o).getExpansionList(); });
    addMethod1 ("getExpansion", [] (ApiClass& o, const juce::var& name) { return sexHandler (o).getExpansion (name.toString()); });
    addMethod1 ("setExpansionCallback", [] (ApiClass& o, const juce::var& f) {
        sexHandler (o).setExpansionCallback (f);
        return juce::var::undefined();
    });
    addMethod1 ("setCurrentExpansion", [] (ApiClass& o, const juce::var& v) { return juce::var (sexHandler (o).setCurrentExpansion (v)); });
    addMethod0 ("refreshExpansions", [] (ApiClass& o) { return juce::var (sexHandler (o).refreshExpansions()); });
    addMethod1 ("installExpansionFromPackage", [] (ApiClass& o, const juce::var& f) { return juce::var (sexHandler (o).installExpansionFromPackage (f)); });
    addMethod1 ("setAllowedExpansionTypes", [] (ApiClass& o, const juce::var& types) {
        sexHandler (o).setAllowedExpansionTypes (types);
        return juce::var::undefined();
    });
    addMethod0 ("getCurrentExpansion", [] (ApiClass& o) { return sexHandler (o).getCurrentExpansion(); });

    // The handler may now call this object, so the destructor has to undo the registration.
    if (auto* h = getHandler (getMainController()))
        h->addListener (this);
}

ScriptExpansionHandler::~ScriptExpansionHandler()
{
    if (auto* h = getHandler (getMainController()))
        h->removeListener (this);
}

ExpansionHandler* ScriptExpansionHandler::getHandler (MainController* mc)
{
    // Null covers three cases: no controller, no expansion service, or a service of another type.
    // Every caller tests for it.
    return mc != nullptr ? dynamic_cast<ExpansionHandler*> (mc->getExpansionService()) : nullptr;
}

juce::var ScriptExpansionHandler::makeExpansionList (Processor* p, MainController* mc)
{
    juce::Array<juce::var> list;

    if (auto* h = getHandler (mc); h != nullptr && h->isEnabled())
    {
        // Held over the whole loop so that the count and the indices refer to the same list.
        const juce::ScopedLock sl (h->getListLock());

        for (int i = 0; i < h->getNumExpansions(); ++i)
            list.add (juce::var (new ScriptExpansionReference (p, h->getExpansion (i))));
    }

    return list;
}

void ScriptExpansionHandler::setErrorFunction (const juce::var& f)
{
    const juce::ScopedLock sl (callbackLock);

    // Held strongly like the expansion callback: a function passed straight in has no other
    // owner and would be gone before the first message.
    if (isCallableScriptObject (f) != nullptr)
    {
        // A value that is not callable leaves the earlier function in place, so passing undefined
        // does not clear it.
        errorFunction = WeakCallbackHolder (getProcessor(), f, 2);
        errorFunction.holdStrongly();
    }

    // Has to follow the assignment above, which replaces the whole holder and its settings with
    // it.
    errorFunction.setUrgent (true);
}

// A script's own message takes the same route as a handler's log message, always marked as not
// critical.
void ScriptExpansionHandler::setErrorMessage (const juce::String& message) { onExpansionLog (message, false); }

juce::var ScriptExpansionHandler::getExpansionList() const { return makeExpansionList (getProcessor(), const_cast<ScriptExpansionHandler*> (this)->getMainController()); }

juce::var ScriptExpansionHandler::getExpansion (const juce::String& name) const
{
    if (auto* h = getHandler (const_cast<ScriptExpansionHandler*> (this)->getMainController()))
    {
        const juce::ScopedLock sl (h->getListLock());

        if (auto* e = h->getExpansionFromName (name))
            return juce::var (new ScriptExpansionReference (getProcessor(), e));
    }

    return juce::var::undefined();
}

void ScriptExpansionHandler::setExpansionCallback (const juce::var& f)
{
    const juce::ScopedLock sl (callbackLock);

    if (isCallableScriptObject (f) != nullptr)
    {
        expansionCallback = WeakCallbackHolder (getProcessor(), f, 1);
        // Set on the new holder, after the assignment, so that the script function runs with this
        // handler object as its "this".
        expansionCallback.setThisTarget (juce::var (this));
        expansionCallback.holdStrongly();
    }

    expansionCallback.setUrgent (true);
}

bool ScriptExpansionHandler::setCurrentExpansion (const juce::var& nameOrExpansion)
{
    auto* h = getHandler (getMainController());

    if (h == nullptr)
        return false;

    // Covers the lookup and the switch together, for both kinds of argument.
    const juce::ScopedLock sl (h->getListLock());

    if (nameOrExpansion.isString())
        return h->setCurrentExpansionByName (nameOrExpansion.toString());

    // A reference object is reduced to its "Name" property, so both kinds of argument select by
    // name. Anything else, or a reference whose expansion is gone, gives false and changes
    // nothing.
    if (auto* ref = dynamic_cast<ScriptExpansionReference*> (nameOrExpansion.getObject()))
        if (auto* e = ref->getExpansion())
            return h->setCurrentExpansionByName (e->getProperty ("Name"));

    return false;
}

bool ScriptExpansionHandler::refreshExpansions()
{
    auto* h = getHandler (getMainController());

    if (h == nullptr)
        return false;

    if (juce::MessageManager::existsAndIsCurrentThread())
        return h->scanForNewExpansions();

    // The list belongs to the message thread, whose readers walk it without a lock: the scan
    // goes there, and the answer is whether it will find an expansion to load.
    const bool willAdd = h->hasFoldersToLoad();
    // The question above is asked before posting, as the scan could otherwise have loaded the
    // folders already. A true result is therefore a forecast: the new expansions may not be in the
    // list yet when this returns.
    sexCallOnMessageThread (h, [] (ExpansionHandler& handler) { handler.scanForNewExpansions(); });
    return willAdd;
}

bool ScriptExpansionHandler::installExpansionFromPackage (const juce::var& packageFile)
{
    auto* h = getHandler (getMainController());
    const auto* f = ScriptingObjects::ScriptFile::getFileOf (packageFile);
    // The order of the tests matters: f is dereferenced only once both pointers are known to be
    // set.
    return h != nullptr && f != nullptr && h->installFromResourceFile (*f);
}

void ScriptExpansionHandler::setAllowedExpansionTypes (const juce::var& typeList)
{
    auto* h = getHandler (getMainController());

    if (h == nullptr || ! typeList.isArray())
        return;

    // A separate copy of the numbers, which the lambda below captures by value, because a posted
    // call may run after this method has returned.
    juce::Array<int> types;

    for (const auto& t : *typeList.getArray())
        types.add (ScriptValues::toInt (t));

    // It scans, and the list belongs to the message thread.
    sexCallOnMessageThread (h, [types] (ExpansionHandler& handler) { handler.setAllowedExpansionTypes (types); });
}

juce::var ScriptExpansionHandler::getCurrentExpansion() const
{
    if (auto* h = getHandler (const_cast<ScriptExpansionHandler*> (this)->getMainController()))
        if (auto* e = h->getCurrentExpansion())
            return juce::var (new ScriptExpansionReference (getProcessor(), e));

    return juce::var::undefined();
}

void ScriptExpansionHandler::callExpansionCallback (Expansion* e)
{
    const juce::ScopedLock sl (callbackLock);

    // Checked first so that no reference object is created when there is nobody to receive it.
    if (! expansionCallback.isValid())
        return;

    // A null expansion still triggers the callback, with undefined as its argument, so script
    // functions must expect that.
    const juce::var arg = e != nullptr ? juce::var (new ScriptExpansionReference (getProcessor(), e)) : juce::var::undefined();
    expansionCallback.call (&arg, 1);
}

void ScriptExpansionHandler::onExpansionLog (const juce::String& message, bool isCritical)
{
    const juce::ScopedLock sl (callbackLock);

    if (! errorFunction.isValid())
        return;

    // The order is what the script function receives: setErrorMessage("No samples") arrives as "No
    // samples", false.
    const juce::var args[2] = { message, isCritical };
    errorFunction.call (args, 2);
}

} // namespace tovel
