#pragma once

#include "core/controller/CompilableScript.h"
#include "core/threading/SafeFunctionCall.h"
#include "plexa/DspNetwork.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "scripting/processors/ComplexDataHolder.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <memory>
#include <optional>

namespace tovel
{

class MainController;
class Processor;

/** The base of every script-driven module: it holds the script as one code document per engine
    callback (a snippet), the interpreter of the last compilation and that compilation's result.

    Compiling: compileScript (any thread) hands the work to the scripting thread through the
    kill-state handler (at once on the calling thread while no audio runs), where
    rebuildEngineAndCompile builds a fresh engine under the script lock and runs every active
    snippet; the result reaches the caller's function on the message thread. Script errors never
    leave as exceptions: they become the result text and lastResult.

    A module type lists its callbacks as snippets (snippet 0 is always "onInit"), answers
    getSnippet and getNumSnippets and registers its API objects in registerApiClasses. A script
    module also derives from ProcessorWithScriptingContent, which owns its interface.
*/
class JavascriptProcessor : public CompilableScript,
                            public TovelJavascriptEngine::Breakpoint::Listener,
                            public ComplexDataHolder,
                            public ApiProviderBase::Holder,
                            public plexa::DspNetwork::Holder
{
public:
    /** The code of one callback. Its template is the text a fresh snippet starts with:
        "function name(a, b)\n{\n\t\n}\n " ("onInit": a single space). */
    class SnippetDocument : public juce::CodeDocument
    {
    public:
        /** [message thread] parameters: the callback's parameter names, space separated. */
        SnippetDocument (const juce::Identifier& callbackName, const juce::String& parameters = {});

        const juce::Identifier& getCallbackName() const noexcept { return callbackName; }
        int getNumParameters() const noexcept { return parameterNames.size(); }
        const juce::String& getTemplateText() const noexcept { return templateText; }

        /** Updates isActive: false when the text is only whitespace or equals the template once
            spaces, tabs and line breaks are taken out of both. */
        void checkIfScriptActive();
        bool isSnippetActive() const noexcept { return isActive.load(); }

        /** [any thread] The whole text when active, else the template. Takes the read lock. */
        juce::String getSnippetAsFunction() const;

        /** [any thread] Replaces the text under the write lock. */
        void replaceAllContent (const juce::String& newContent);

    private:
        /** The document's text under the read lock. */
        juce::String getText() const;

        juce::Identifier callbackName;
        juce::StringArray parameterNames;
        juce::String templateText;
        std::atomic<bool> isActive { false };
        juce::ReadWriteLock textLock;

        JUCE_DECLARE_NON_COPYABLE (SnippetDocument)
    };

    explicit JavascriptProcessor (MainController* mc);
    ~JavascriptProcessor() override;

    //==============================================================================
    /** [any thread] Compiles on the scripting thread (at once while no audio runs); f (may be
        empty) gets the result on the message thread. */
    void compileScript (const ResultFunction& f = {}) override;

    /** [scripting thread, script lock] A new engine runs every active snippet in order; the
        first failure stops it: {failure text, index of the snippet}; else {ok, snippet count}.
        Either way the debug rows are rebuilt and the interface is closed; only a success puts
        back the control values kept from before (or restored from a state). */
    virtual SnippetResult rebuildEngineAndCompile();

    /** [message or loading thread] Rebuilds the interface from its stored component tree (the
        plug-in calls it before compiling the scripts of its restored preset). */
    void rebuildInterface() override;

    //==============================================================================
    /** Writes the script's part of the module state: "NumSliderPacks", "NumTables",
        "NumAudioFiles" (when above 0), "Networks" (when there are any), "UIData" and "Script"
        (the merged snippets, or "{EXTERNAL_SCRIPT}" and the collection name). [any thread]
        Takes the short lock of saveContentAndScript. */
    void saveScript (juce::ValueTree& v) const;

    /** [any thread] What a module state holds of the script: the interface's values
        ("Content"), then saveScript's part. While a compilation rebuilds the interface on the
        scripting thread, both come from the state it started from (the last whole one), so a
        host may save at any time without waiting for the compilation. Takes a short lock (held
        for a copy of the interface, never for a compilation). */
    void saveContentAndScript (juce::ValueTree& v) const;

    /** [any thread] The interface's values as saveContentAndScript writes them (the "Content"
        tree; an invalid one for a module without an interface): for the plug-in's state and the
        user presets. Takes the same short lock. */
    juce::ValueTree exportContentForSave() const;

    /** [message or loading thread] Reads what saveScript wrote: data objects, networks, the
        interface data (a legacy "ContentProperties" child, or "UIData" with the child of the
        current device), the script (inline or from the embedded collection), then compiles
        when the module is in the module tree (or keeps the control values for the plug-in's
        compilation after its preset restore). Missing items leave things as they are. */
    void restoreScript (const juce::ValueTree& v);

    /** Makes the tree the interface's component tree (the same tree, so edits are saved with
        uiData) and rebuilds the components unless the plug-in defers that. */
    void restoreInterfaceData (const juce::ValueTree& contentProperties);

    /** The child of the interface data for this device: its "DeviceType", else "Desktop", else
        the first child (invalid when there is none). */
    static juce::ValueTree getInterfaceDataForDevice (const juce::ValueTree& uiData);

    /** Every property named like a numeric interface property ("x", "width", "min", ...),
        anywhere in the tree, becomes a finite float (0 for anything else) stored as a double. */
    static void sanitiseNumericProperties (juce::ValueTree tree);

    /** The node-graph networks as their state trees, in list order (the last is the active
        one). Kept as trees until the node graph is built. */
    const juce::Array<juce::ValueTree>& getNetworkTrees() const noexcept { return networkTrees; }

    /** The engine of the last compilation, as inspection views see it. */
    ApiProviderBase* getProviderBase() override { return engine.get(); }

    /** [message or loading thread] Splits a whole script at the "function name(" markers, from
        the last callback down; onInit gets what is left. False (with the message box "Invalid
        script" on the message thread) when a marker is missing; snippets after it have already
        been replaced then. */
    bool parseSnippetsFromString (const juce::String& text, bool clearUndoHistory = false);

    /** Appends every snippet's getSnippetAsFunction text, each followed by the separator. */
    void mergeCallbacksToScript (juce::String& out, const juce::String& separator = {}) const;

    /** Base64 text of gzip data of a whole script: decoded, decompressed and parsed. False, with
        the snippets untouched, when it is not valid base64 or gzip data. */
    bool parseCompressedScript (const juce::String& base64Text);

    /** Inlines include("name.ext"); statements (recursively); a file already in the list gives
        the empty text. Absolute paths are read directly, other names from the project's scripts
        folder. [non-audio thread] Reads files. */
    juce::String resolveIncludeStatements (const juce::String& text, juce::StringArray& includedFiles) const;

    /** [message thread] The script-processor block of the code editor's context menu (ids 9000
        to 9012); nothing unless the editor is a code editor. */
    void addPopupMenuItems (juce::PopupMenu& menu, juce::CodeEditorComponent& editor, const juce::MouseEvent* e) override;

    /** [message thread] Carries out a menu item of that block; false for any other id. Dialogs,
        choosers and the clipboard go through the user interaction. */
    bool performPopupMenuAction (int menuId, juce::CodeEditorComponent& editor) override;

    /** The uglified text of a script: the tokens with the spaces they need, a line break after
        every 256th token; the text itself when it does not tokenise. */
    static juce::String uglifyScript (const juce::String& text);

    // Least form until the project's file handler is built: the frontend handler's scripts
    // folder, else the one set here.
    /** The scripts folder of the project (the editor actions' files). */
    juce::File getScriptsFolder() const;
    void setScriptsFolder (const juce::File& folder) { scriptsFolder = folder; }

    /** The "CodeFontSize" setting, at least 14. */
    int getCodeFontSize() const override;

    /** [thread of the stopped run] Marks the breakpoint at the index as hit. */
    void breakpointWasHit (int index) override;

    /** The hit flags of the breakpoints reported so far (by index). */
    bool wasBreakpointHit (int index) const { return hitBreakpoints.contains (index); }

    //==============================================================================
    /** [scripting thread] Registers the module's API objects in the new engine. */
    virtual void registerApiClasses() = 0;

    /** The snippet at the index (null outside), and how many there are: those made with
        addSnippet, unless a module type keeps its own. */
    virtual SnippetDocument* getSnippet (int index) { return snippets[index]; }
    virtual const SnippetDocument* getSnippet (int index) const { return snippets[index]; }
    virtual int getNumSnippets() const { return snippets.size(); }

    /** The interpreter of the last compilation (one exists from construction on). */
    virtual TovelJavascriptEngine* getScriptEngine() const { return engine.get(); }

    /** Called after a successful compilation, on the scripting thread. */
    virtual void postCompileCallback() {}

    /** [message thread] Clears the main controller's component selection and releases the engine
        (module destructors call it first). */
    void cleanupEngine();

    /** The result of the last compilation or of the last callback that reported into it. */
    const juce::Result& getLastErrorMessage() const noexcept { return lastResult; }
    bool wasLastCompileOK() const noexcept { return lastCompileWasOK; }

    /** The last result as callbacks that run at once report into it. */
    juce::Result& getLastResultForCallbacks() noexcept { return lastResult; }

    MainController* getScriptMainController() const noexcept { return mainController; }

    /** The embedded external script this module loads its code from (empty: inline code). */
    const juce::String& getExternalScriptReference() const noexcept { return externalScriptReference; }

    /** The time-out a compilation gives its engine: the "CompileTimeout" setting, at least 2 s. */
    double getCompileTimeout() const;

    /** The interface properties per device type ("UIData" with one "ContentProperties"). */
    juce::ValueTree& getUIData() noexcept { return uiData; }

protected:
    /** [message thread] Creates the snippet documents (module constructors). */
    SnippetDocument* addSnippet (const juce::Identifier& callbackName, const juce::String& parameters = {});

    /** [module constructors, once the Content exists] Makes the interface data of this device
        the Content's component tree, so a module that is never restored saves what its script
        builds. */
    void bindInterfaceData();

    juce::Result lastResult = juce::Result::ok();
    juce::String externalScriptReference;
    std::unique_ptr<TovelJavascriptEngine> engine;
    bool lastCompileWasOK = false;
    bool contentRestored = false;
    bool callStackEnabled = false;
    juce::ValueTree uiData;
    juce::Array<juce::ValueTree> networkTrees;
    juce::File scriptsFolder;

private:
    /** Empties the main controller's selection of components for editing and tells its views. */
    void clearComponentSelection();

    /** [scripting thread] Compiles, then hands the result to the message thread. */
    SafeFunctionCall::Status compileOnScriptingThread (Processor* p, const ResultFunction& f);

    /** [message thread] The compilation's last step: tells the compile listeners and f. */
    void deliverCompileResult (const SnippetResult& result, const ResultFunction& f);

    /** The interface as a compilation found it: its values and its data. */
    struct InterfaceState
    {
        juce::ValueTree content, uiData;
    };

    /** Keeps the interface's state for saves from the start of a compilation to its end. */
    struct KeptForSaves;

    MainController* mainController;
    juce::OwnedArray<SnippetDocument> snippets;
    mutable juce::CriticalSection savedStateLock;
    std::optional<InterfaceState> stateDuringCompile; // under savedStateLock
    juce::Array<int> hitBreakpoints;
    juce::CriticalSection breakpointLock;

    JUCE_DECLARE_NON_COPYABLE (JavascriptProcessor)
};

} // namespace tovel
