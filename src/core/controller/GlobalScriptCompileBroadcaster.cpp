#include "core/controller/GlobalScriptCompileBroadcaster.h"

namespace tovel
{

GlobalScriptCompileBroadcaster::GlobalScriptCompileBroadcaster() = default;

GlobalScriptCompileBroadcaster::~GlobalScriptCompileBroadcaster() = default;

void GlobalScriptCompileBroadcaster::addScriptListener (GlobalScriptCompileListener* l, bool addAsLastListener)
{
    auto& list = addAsLastListener ? lastListeners : firstListeners;

    for (auto& r : list)
        if (r.get() == l)
            return;

    list.add (l);
}

void GlobalScriptCompileBroadcaster::removeScriptListener (GlobalScriptCompileListener* l)
{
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

juce::String GlobalScriptCompileBroadcaster::getExternalScriptFromCollection (const juce::String& fileName) const
{
    for (const auto& child : externalScripts)
        if (child.getProperty ("FileName").toString() == fileName)
            return child.getProperty ("Content").toString();

    return {};
}

} // namespace tovel
