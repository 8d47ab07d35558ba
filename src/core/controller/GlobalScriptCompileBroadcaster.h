#pragma once

#include "core/controller/ScriptComponentSelection.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class JavascriptProcessor;

/** Told when a script processor compiled. */
class GlobalScriptCompileListener
{
public:
    virtual ~GlobalScriptCompileListener() = default;
    virtual void scriptWasCompiled (JavascriptProcessor* processor) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalScriptCompileListener)
};

/** A base of the main controller: the script look-and-feel object, the control undo holder, the
    selection of script components for editing, the external-script tree and the two sets of compile listeners. */
class GlobalScriptCompileBroadcaster
{
public:
    GlobalScriptCompileBroadcaster();
    virtual ~GlobalScriptCompileBroadcaster();

    /** [message thread] Adds to one of the two sets, chosen by the flag. */
    void addScriptListener (GlobalScriptCompileListener* l, bool addAsLastListener = false);
    void removeScriptListener (GlobalScriptCompileListener* l);

    /** [message thread] Tells every live listener, the first set before the second. */
    void sendScriptCompileMessage (JavascriptProcessor* processor);

    /** The external scripts ("ExternalScripts") that script processors read their code from. */
    juce::ValueTree getExternalScriptTree() const { return externalScripts; }
    void setExternalScriptData (const juce::ValueTree& tree) { externalScripts = tree.createCopy(); }

    /** The text of the first external script whose "FileName" equals the name, with "{DEVICE}"
        replaced by the current device name ("Desktop" here); empty when none carries it.
        [any thread] May allocate. */
    juce::String getEmbeddedScriptText (const juce::String& fileName) const;

    /** The same as getEmbeddedScriptText (the include resolver's name for it). */
    juce::String getExternalScriptFromCollection (const juce::String& fileName) const;

    /** [message or scripting thread] Replaces the script look-and-feel object (null clears it); the same
        object again changes nothing. */
    virtual void setScriptLookAndFeelObject (juce::ReferenceCountedObject* object);

    /** The script look-and-feel object (reference-counted, may be null). */
    juce::ReferenceCountedObject* getCurrentScriptLookAndFeelObject() const
    {
        const juce::SpinLock::ScopedLockType sl (scriptLafLock);
        return currentScriptLaf.get();
    }

    /** [any thread] A counted reference to it: the painting thread keeps the object alive while
        a script replaces it. */
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> getCurrentScriptLookAndFeelReference() const
    {
        const juce::SpinLock::ScopedLockType sl (scriptLafLock);
        return currentScriptLaf;
    }

    /** The scripting library loader scripts reach the DSP factories through (the scripting layer
        installs it; null before). */
    juce::DynamicObject* getScriptingLibraryLoader() const { return libraryLoader.get(); }
    void setScriptingLibraryLoader (juce::DynamicObject::Ptr loader) { libraryLoader = std::move (loader); }

    juce::UndoManager& getScriptComponentEditUndoManager() { return undoManager; }

    /** The script components selected for editing (the debugger and the interface designer). */
    ScriptComponentSelection& getScriptComponentSelection() { return componentSelection; }

protected:
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> currentScriptLaf;
    mutable juce::SpinLock scriptLafLock;

private:
    juce::UndoManager undoManager { 30000, 30 };
    ScriptComponentSelection componentSelection;
    juce::ValueTree externalScripts { "ExternalScripts" };
    juce::StringArray includedFiles;
    juce::DynamicObject::Ptr libraryLoader;
    juce::Array<juce::WeakReference<GlobalScriptCompileListener>> firstListeners, lastListeners;
};

} // namespace tovel
