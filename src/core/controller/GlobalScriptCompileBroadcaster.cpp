/*
 * Keeps the compile listeners and the script resources that script processors share. Listeners sit
 * in one of two sets of weak references, and a compile message walks the first set, then the
 * second. Script text is looked up by name in the external-script tree, and the look-and-feel
 * object is swapped under the spin lock its getters also take.
 */
#include "core/controller/GlobalScriptCompileBroadcaster.h"

#include "tools/DeviceTypeInfo.h"

namespace tovel
{

GlobalScriptCompileBroadcaster::GlobalScriptCompileBroadcaster() = default;

GlobalScriptCompileBroadcaster::~GlobalScriptCompileBroadcaster()
{
    // The look-and-feel object goes last: the other members may still refer to it.
    firstListeners.clear();
    lastListeners.clear();
    libraryLoader = nullptr;
    externalScripts = {};
    currentScriptLaf = nullptr;
}

void GlobalScriptCompileBroadcaster::setScriptLookAndFeelObject (juce::ReferenceCountedObject* object)
{
    // The previous object goes outside the lock: its destructor may be long.
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> previous (object);

    {
        const juce::SpinLock::ScopedLockType sl (scriptLafLock);

        // Returning here only releases the extra reference that previous took; the stored object
        // stays.
        if (object == currentScriptLaf.get())
            return;

        std::swap (previous, currentScriptLaf);
    }
}

void GlobalScriptCompileBroadcaster::addScriptListener (GlobalScriptCompileListener* l, bool addAsLastListener)
{
    // Duplicates are looked for in the chosen set only: a listener added with both flag values is
    // told twice.
    auto& list = addAsLastListener ? lastListeners : firstListeners;

    for (auto& r : list)
        if (r.get() == l)
            return;

    list.add (l);
}

void GlobalScriptCompileBroadcaster::removeScriptListener (GlobalScriptCompileListener* l)
{
    // Searches both sets, as the caller does not say which one it chose. Counting down keeps the
    // remaining indices valid after a removal.
    for (auto* list : { &firstListeners, &lastListeners })
        for (int i = list->size(); --i >= 0;)
            if (list->getReference (i).get() == l)
                list->remove (i);
}

void GlobalScriptCompileBroadcaster::sendScriptCompileMessage (JavascriptProcessor* processor)
{
    for (auto* list : { &firstListeners, &lastListeners })
        for (int i = 0; i < list->size(); ++i)
            if (auto* l = list->getReference (i).get())
                l->scriptWasCompiled (processor);
}

juce::String GlobalScriptCompileBroadcaster::getEmbeddedScriptText (const juce::String& fileName) const
{
    // Instruments ship one script per device kind and refer to it as "{DEVICE}".
    const auto name = fileName.replace ("{DEVICE}", DeviceTypeInfo::getDeviceName (-1));

    // The match is exact, case included: "Main{DEVICE}.js" finds "MainDesktop.js" when the device
    // name is "Desktop".
    for (const auto& child : externalScripts)
        if (child.getProperty ("FileName").toString() == name)
            return child.getProperty ("Content").toString();

    return {};
}

juce::String GlobalScriptCompileBroadcaster::getExternalScriptFromCollection (const juce::String& fileName) const
{
    return getEmbeddedScriptText (fileName);
}

} // namespace tovel
