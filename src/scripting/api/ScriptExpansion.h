#pragma once

#include "core/processors/ControlledObject.h"
#include "resources/ExpansionHandler.h"
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/WeakCallbackHolder.h"

namespace tovel
{

/** The script object "Expansion": a weak reference to one expansion. Once the expansion is gone
    every method gives its neutral value (undefined, -1, false or empty text). Data files live
    below the expansion's "AdditionalSourceCode/" folder and may not leave it.
    [scripting thread] The image and audio lists load their files on the calling thread. */
class ScriptExpansionReference : public ConstScriptingObject
{
public:
    ScriptExpansionReference (Processor* p, Expansion* e);

    juce::Identifier getObjectName() const override { return "Expansion"; }
    bool objectExists() const override { return expansion != nullptr; }
    bool objectDeleted() const override { return expansion == nullptr; }

    Expansion* getExpansion() const noexcept { return expansion.get(); }

    /** The reference texts of a pool: what it has loaded, then the entries of its embedded data
        not listed yet; sample maps are cut before ".xml". Undefined once the expansion is gone. */
    juce::var getPoolList (int folderType, bool loadFolderFirst) const;

    juce::var getProperties() const;

    /** The file below "AdditionalSourceCode/" the relative path names, or an empty path when it
        leads outside (an absolute path, ".."). */
    juce::File getDataFile (const juce::String& relativePath) const;

    juce::var loadDataFile (const juce::String& relativePath) const;
    bool writeDataFile (const juce::String& relativePath, const juce::var& data) const;

    juce::var getRootFolder() const;
    int getExpansionType() const;
    juce::String getWildcardReference (const juce::String& relativePath) const;

private:
    juce::WeakReference<Expansion> expansion;
};

/** The script object "ExpansionHandler": lists the expansions, makes one current and calls the
    script back when the current expansion changes, an expansion is created, or the expansion
    system logs a message. Both callbacks are urgent: the notifying thread only posts them, and
    they run on the scripting thread. Registered with the expansion system while it lives.
    [scripting thread] for the methods; listener calls on any thread. */
class ScriptExpansionHandler : public ConstScriptingObject,
                               public ControlledObject,
                               public ExpansionHandler::Listener
{
public:
    /** p: the script processor that made it (not null). */
    explicit ScriptExpansionHandler (Processor* p);
    ~ScriptExpansionHandler() override;

    juce::Identifier getObjectName() const override { return "ExpansionHandler"; }

    void setErrorFunction (const juce::var& f);
    void setErrorMessage (const juce::String& message);
    juce::var getExpansionList() const;
    juce::var getExpansion (const juce::String& name) const;
    void setExpansionCallback (const juce::var& f);
    bool setCurrentExpansion (const juce::var& nameOrExpansion);
    /** Off the message thread the scan is posted there (the list is the message thread's);
        the answer is then whether it will load an expansion. */
    bool refreshExpansions();

    bool installExpansionFromPackage (const juce::var& packageFile);

    /** Off the message thread the change and its scan are posted there. */
    void setAllowedExpansionTypes (const juce::var& typeList);
    juce::var getCurrentExpansion() const;

    void onExpansionCreated (Expansion* e) override { callExpansionCallback (e); }
    void onExpansionLoaded (Expansion* e) override { callExpansionCallback (e); }
    void onExpansionLog (const juce::String& message, bool isCritical) override;

    /** The engine's expansion handler, or null when none is installed. */
    static ExpansionHandler* getHandler (MainController* mc);

    /** One "Expansion" object per loaded expansion; empty while expansions are off. */
    static juce::var makeExpansionList (Processor* p, MainController* mc);

private:
    void callExpansionCallback (Expansion* e);

    /** The listener calls come from other threads while the script may set new functions. */
    juce::CriticalSection callbackLock;
    WeakCallbackHolder errorFunction, expansionCallback;
};

} // namespace tovel
