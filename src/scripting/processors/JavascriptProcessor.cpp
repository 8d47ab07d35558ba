#include "JavascriptProcessor.h"

#include "core/EngineCapacities.h"
#include "core/controller/GlobalSettingManager.h"
#include "core/controller/MainController.h"
#include "core/controller/TovelSettingsData.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/processors/Processor.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "core/threading/LockHelpers.h"
#include "core/threading/ThreadAssert.h"
#include "resources/FileHandlerBase.h"
#include "resources/FrontendHandler.h"
#include "scripting/engine/TovelSpecialData.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tools/DeviceTypeInfo.h"
#include "tools/FloatSanitizers.h"
#include "tools/Utf8Text.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>

namespace tovel
{

namespace
{
juce::String withoutWhitespace (const juce::String& s)
{
    return s.removeCharacters (" \t\n\r");
}

bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

/** The CRC-32 of gzip's trailer (polynomial 0xedb88320). */
uint32_t crc32Of (const void* data, size_t size)
{
    uint32_t crc = 0xffffffffu;
    auto* bytes = static_cast<const uint8_t*> (data);

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= bytes[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }

    return ~crc;
}

uint32_t readLittleEndian32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

juce::String makeTemplate (const juce::Identifier& name, const juce::StringArray& parameters)
{
    if (name == juce::Identifier ("onInit"))
        return " ";

    return "function " + name.toString() + "(" + parameters.joinIntoString (", ") + ")\n" + "{\n" + "\t\n" + "}\n" + " ";
}
} // namespace

//==============================================================================
JavascriptProcessor::SnippetDocument::SnippetDocument (const juce::Identifier& name, const juce::String& parameters)
    : callbackName (name)
{
    parameterNames.addTokens (parameters, " ", "");
    parameterNames.removeEmptyStrings();
    templateText = makeTemplate (callbackName, parameterNames);
    replaceAllContent (templateText);
}

void JavascriptProcessor::SnippetDocument::checkIfScriptActive()
{
    const auto text = getText();
    isActive = ! (text.trim().isEmpty() || withoutWhitespace (text) == withoutWhitespace (templateText));
}

juce::String JavascriptProcessor::SnippetDocument::getText() const
{
    const juce::ScopedReadLock sl (textLock);
    return getAllContent();
}

juce::String JavascriptProcessor::SnippetDocument::getSnippetAsFunction() const
{
    const juce::ScopedReadLock sl (textLock);
    return isActive ? getAllContent() : templateText;
}

void JavascriptProcessor::SnippetDocument::replaceAllContent (const juce::String& newContent)
{
    {
        const juce::ScopedWriteLock sl (textLock);
        juce::CodeDocument::replaceAllContent (newContent);
    }

    checkIfScriptActive();
}

//==============================================================================
JavascriptProcessor::JavascriptProcessor (MainController* mc) : mainController (mc)
{
    engine = std::make_unique<TovelJavascriptEngine> (this);

    if (auto* settings = dynamic_cast<GlobalSettingManager*> (mc))
        callStackEnabled = settings->isCallstackEnabled();

    uiData = juce::ValueTree ("UIData");
    juce::ValueTree properties ("ContentProperties");
    properties.setProperty ("DeviceType", "Desktop", nullptr);
    uiData.addChild (properties, -1, nullptr);
}

JavascriptProcessor::~JavascriptProcessor()
{
    engine = nullptr;
}

void JavascriptProcessor::cleanupEngine()
{
    // The selection may hold this module's components; they go before the engine and Content do.
    clearComponentSelection();
    engine = nullptr;
}

void JavascriptProcessor::clearComponentSelection()
{
    if (mainController == nullptr)
        return;

    auto& selection = mainController->getScriptComponentSelection();
    selection.clearSelection();
    selection.sendSelectionChangeMessage();
}

JavascriptProcessor::SnippetDocument* JavascriptProcessor::addSnippet (const juce::Identifier& callbackName, const juce::String& parameters)
{
    return snippets.add (new SnippetDocument (callbackName, parameters));
}

double JavascriptProcessor::getCompileTimeout() const
{
    double seconds = 0.0;

    if (auto* settings = dynamic_cast<GlobalSettingManager*> (mainController))
        if (auto* data = settings->getSettingsData())
            seconds = (double) data->getSetting ("CompileTimeout");

    return juce::jmax (seconds, 2.0);
}

int JavascriptProcessor::getCodeFontSize() const
{
    float size = 0.0f;

    if (auto* settings = dynamic_cast<GlobalSettingManager*> (mainController))
        if (auto* data = settings->getSettingsData())
            size = (float) data->getSetting ("CodeFontSize");

    return (int) juce::jmax (size, 14.0f);
}

//==============================================================================
void JavascriptProcessor::compileScript (const ResultFunction& f)
{
    auto* p = dynamic_cast<Processor*> (this);

    // A script that is not part of a module (tests, editors) compiles on the spot.
    if (p == nullptr)
    {
        const auto r = rebuildEngineAndCompile();

        if (f)
            f (r);

        return;
    }

    // While the plug-in restores its preset it compiles every script once afterwards.
    if (mainController->isDeferringCompilation())
        return;

    mainController->getKillStateHandler().deferToThread (
        p, [f] (Processor* processor) {
            if (auto* jp = dynamic_cast<JavascriptProcessor*> (processor))
                return jp->compileOnScriptingThread (processor, f);

            return SafeFunctionCall::OK;
        },
        MainController::KillStateHandler::TargetThread::ScriptingThread);
}

SafeFunctionCall::Status JavascriptProcessor::compileOnScriptingThread (Processor* p, const ResultFunction& f)
{
    SnippetResult result;

    {
        // Taken here as well: with no audio running the compilation runs on the calling thread.
        LockHelpers::ScopedEngineLock sl (mainController, LockHelpers::Type::ScriptLock);
        result = rebuildEngineAndCompile();
    }

    mainController->getLockFreeDispatcher().callOrQueue (p, [result, f] (Dispatchable* d) {
        if (auto* jp = dynamic_cast<JavascriptProcessor*> (d))
            jp->deliverCompileResult (result, f);

        return SafeFunctionCall::OK;
    });

    return SafeFunctionCall::OK;
}

void JavascriptProcessor::deliverCompileResult (const SnippetResult& result, const ResultFunction& f)
{
    VELMORA_ASSERT_THREAD (mainController, Message);

    // The recompiled interface made new components: the old selection points at none of them.
    clearComponentSelection();

    if (! result.r.wasOk())
        mainController->getDebugLogger().logMessage (result.r.getErrorMessage());

    mainController->sendScriptCompileMessage (this);

    if (f)
        f (result);
}

namespace
{
/** A deep copy of the interface data that reads each component's record under that
    component's property lock, which every writer of a record holds (a script's callbacks on
    the scripting thread, the editor on the message thread). The record is found by identity,
    as reading its "id" would already need the lock. */
juce::ValueTree copyInterfaceData (const juce::ValueTree& node, const ScriptingApi::Content* content)
{
    const ScriptingApi::Content::ScriptComponent* owner = nullptr;

    if (content != nullptr)
        for (int i = 0; i < content->getNumComponents() && owner == nullptr; ++i)
            if (auto* c = content->getComponentByIndex (i); c != nullptr && c->getPropertyTree() == node)
                owner = c;

    juce::ValueTree copy (node.getType());

    {
        std::optional<ScriptingApi::Content::ScriptComponent::PropertyLock::ScopedLockType> sl;

        if (owner != nullptr)
            sl.emplace (owner->getPropertyLock());

        copy.copyPropertiesFrom (node, nullptr);
    }

    for (const auto& child : node)
        copy.appendChild (copyInterfaceData (child, content), nullptr);

    return copy;
}

const ScriptingApi::Content* contentOf (const JavascriptProcessor& p)
{
    auto* withContent = dynamic_cast<const ProcessorWithScriptingContent*> (&p);
    return withContent != nullptr ? withContent->getScriptingContent() : nullptr;
}
} // namespace

struct JavascriptProcessor::KeptForSaves
{
    KeptForSaves (JavascriptProcessor& p, const ScriptingApi::Content* content) : owner (p)
    {
        const juce::ScopedLock sl (owner.savedStateLock);

        // A compilation inside another one: the outer keeps the state from before both.
        if (owner.stateDuringCompile.has_value())
            return;

        owner.stateDuringCompile = InterfaceState { content != nullptr ? content->exportAsValueTree() : juce::ValueTree(), copyInterfaceData (owner.uiData, content) };
        keeps = true;
    }

    ~KeptForSaves()
    {
        if (! keeps)
            return;

        const juce::ScopedLock sl (owner.savedStateLock);
        owner.stateDuringCompile.reset();
    }

    JavascriptProcessor& owner;
    bool keeps = false;

    JUCE_DECLARE_NON_COPYABLE (KeptForSaves)
};

JavascriptProcessor::SnippetResult JavascriptProcessor::rebuildEngineAndCompile()
{
    VELMORA_ASSERT_THREAD (mainController, NonAudio);

    auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (this);
    auto* content = withContent != nullptr ? withContent->getScriptingContent() : nullptr;

    // From here on the interface is half built until the end: a host's save meanwhile (on the
    // message thread, or any other) gets the state from before, without waiting for the script.
    const KeptForSaves keptForSaves (*this, content);

    // The recompiled interface gets back the values the controls have now.
    if (lastCompileWasOK && content != nullptr && ! contentRestored)
        withContent->getRestoredContentValues() = content->exportAsValueTree();

    if (engine != nullptr)
        engine->clearDebugInformation();

    // The interface opens for onInit; no component keeps a function of the old engine.
    if (content != nullptr)
    {
        content->setAllowGuiCreation (true);
        content->releaseScriptCallbacks();
    }

    engine = nullptr;
    engine = std::make_unique<TovelJavascriptEngine> (this);
    engine->addBreakpointListener (this);
    engine->setTimeout (getCompileTimeout());
    engine->getRootObject()->callStackEnabled = callStackEnabled;

    registerApiClasses();

    auto& data = engine->getRootObject()->getSpecialData();

    if (auto* globals = mainController->getGlobalVariableObject())
    {
        engine->registerNativeObject ("Globals", juce::var (globals));
        data.globals = globals;
    }

    auto* p = dynamic_cast<Processor*> (this);
    const double blockTimeMs = (p != nullptr && p->getSampleRate() > 0.0) ? (double) p->getLargestBlockSize() / p->getSampleRate() * 1000.0 : 0.0;
    const int numSnippets = getNumSnippets();

    for (int i = 0; i < numSnippets; ++i)
    {
        auto* s = getSnippet (i);
        data.callbacks.add (new TovelJavascriptEngine::RootObject::Callback (s->getCallbackName(), s->getNumParameters(), blockTimeMs));
    }

    std::optional<juce::ScopedValueSetter<bool>> running;

    if (withContent != nullptr)
        running.emplace (withContent->scriptRunning, true);

    for (int i = 0; i < numSnippets; ++i)
    {
        auto* s = getSnippet (i);
        s->checkIfScriptActive();

        if (! s->isSnippetActive())
            continue;

        juce::String failure;

        try
        {
            engine->startTimeout();
            engine->execute (s->getSnippetAsFunction(), i == 0);
        }
        catch (const juce::String& text)
        {
            failure = text;
        }
        catch (TovelJavascriptEngine::RootObject::Error& e)
        {
            failure = getProcessorErrorText (*engine->getRootObject(), e, s->getCallbackName());
        }
        catch (TovelJavascriptEngine::Breakpoint& b)
        {
            failure = engine->handleBreakpoint (b, "onInit");
        }

        lastResult = failure.isEmpty() ? juce::Result::ok() : juce::Result::fail (failure);

        if (lastResult.failed())
        {
            // The interface closes without the kept values: they wait for a compilation that
            // works.
            if (content != nullptr)
                content->finishInitialisation();

            running.reset();

            for (int j = i; j < numSnippets; ++j)
                getSnippet (j)->checkIfScriptActive();

            lastCompileWasOK = false;
            engine->rebuildDebugInformation();
            return { lastResult, i };
        }
    }

    engine->rebuildDebugInformation();

    if (content != nullptr)
    {
        // A stored value that no longer fits the new interface must not fail the compilation.
        try
        {
            // Nothing kept yet (a first compilation): the controls keep what onInit gave them
            // instead of falling back to their defaults.
            if (withContent->getRestoredContentValues().getNumChildren() > 0)
                content->restoreControlsFromPresetTree (withContent->getRestoredContentValues());
        }
        catch (...)
        {
        }

        content->finishInitialisation();
    }

    // A script whose snippets are all templates runs nothing, yet compiled fine.
    lastResult = juce::Result::ok();
    contentRestored = false;
    running.reset();
    lastCompileWasOK = true;
    postCompileCallback();
    return { juce::Result::ok(), numSnippets };
}

void JavascriptProcessor::rebuildInterface()
{
    if (auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (this))
        if (auto* content = withContent->getScriptingContent())
            content->rebuildComponentListFromValueTree();
}

//==============================================================================
namespace
{
const juce::Identifier externalScriptMarker ("{EXTERNAL_SCRIPT}");
const juce::String externalScriptPrefix ("{EXTERNAL_SCRIPT}");

/** A count from a state: 0 for anything that is not a number from 0 up to the holder's limit
    (a text, a negative or a huge number). */
int readCount (const juce::var& v)
{
    const auto d = v.isInt() || v.isInt64() || v.isDouble() || v.isString() ? (double) v : 0.0;
    return std::isfinite (d) && d > 0.0 ? (int) juce::jmin (d, (double) ComplexDataHolder::maxObjectsPerType) : 0;
}

/** A stored interface number as the 32-bit float the interface keeps; 0 when it does not fit. */
double toStoredFloat (const juce::var& v)
{
    const auto d = (double) v;

    if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
        return 0.0;

    return (double) FloatSanitizers::sanitizeFloatNumber ((float) d);
}

const std::pair<const char*, ComplexDataHolder::DataType> dataCountIds[] = { { "NumSliderPacks", ComplexDataHolder::DataType::SliderPack },
                                                                             { "NumTables", ComplexDataHolder::DataType::Table },
                                                                             { "NumAudioFiles", ComplexDataHolder::DataType::AudioFile } };
} // namespace

void JavascriptProcessor::saveScript (juce::ValueTree& v) const
{
    for (const auto& [id, type] : dataCountIds)
        if (const auto num = getNumDataObjects (type); num > 0)
            v.setProperty (id, num, nullptr);

    if (! networkTrees.isEmpty())
    {
        juce::ValueTree networks ("Networks");

        for (const auto& n : networkTrees)
            networks.addChild (n.createCopy(), -1, nullptr);

        v.addChild (networks, -1, nullptr);
    }

    {
        const juce::ScopedLock sl (savedStateLock);
        v.addChild (stateDuringCompile.has_value() ? stateDuringCompile->uiData.createCopy() : copyInterfaceData (uiData, contentOf (*this)), -1, nullptr);
    }

    if (externalScriptReference.isNotEmpty())
    {
        v.setProperty ("Script", externalScriptPrefix + externalScriptReference, nullptr);
    }
    else
    {
        juce::String script;
        mergeCallbacksToScript (script);
        v.setProperty ("Script", script, nullptr);
    }
}

void JavascriptProcessor::saveContentAndScript (juce::ValueTree& v) const
{
    // Held across both parts, so they come from one state (the lock is re-entrant).
    const juce::ScopedLock sl (savedStateLock);

    if (auto content = exportContentForSave(); content.isValid())
        v.addChild (content, -1, nullptr);

    saveScript (v);
}

juce::ValueTree JavascriptProcessor::exportContentForSave() const
{
    const juce::ScopedLock sl (savedStateLock);

    if (stateDuringCompile.has_value())
        return stateDuringCompile->content.createCopy();

    if (auto* withContent = dynamic_cast<const ProcessorWithScriptingContent*> (this))
        if (auto* content = withContent->getScriptingContent())
            return content->exportAsValueTree();

    return {};
}

void JavascriptProcessor::restoreScript (const juce::ValueTree& v)
{
    for (const auto& [id, type] : dataCountIds)
        addDataObjects (type, readCount (v.getProperty (id)));

    if (const auto networks = v.getChildWithName ("Networks"); networks.isValid())
    {
        networkTrees.clearQuick();

        for (const auto& n : networks)
            networkTrees.add (n.createCopy());
    }

    const auto script = v.getProperty ("Script").toString();

    if (const auto legacy = v.getChildWithName ("ContentProperties"); legacy.isValid() && ! v.getChildWithName ("UIData").isValid())
    {
        uiData = juce::ValueTree ("UIData");
        auto properties = legacy.createCopy();
        sanitiseNumericProperties (properties);
        properties.setProperty ("DeviceType", "Desktop", nullptr);
        uiData.addChild (properties, -1, nullptr);
        restoreInterfaceData (properties);
    }

    if (const auto stored = v.getChildWithName ("UIData"); stored.isValid())
    {
        // A copy: the caller's state stays as it was, and this module owns what it edits.
        uiData = stored.createCopy();
        sanitiseNumericProperties (uiData);

        if (auto chosen = getInterfaceDataForDevice (uiData); chosen.isValid())
            restoreInterfaceData (chosen);
    }

    if (script.startsWith (externalScriptPrefix))
    {
        const auto name = script.fromFirstOccurrenceOf (externalScriptPrefix, false, false);

        if (name.isNotEmpty())
        {
            externalScriptReference = name;
            const auto text = mainController->getExternalScriptFromCollection (name);

            if (name.endsWith (".cjs"))
                parseCompressedScript (text);
            else
                parseSnippetsFromString (text, true);

            if (auto* p = dynamic_cast<Processor*> (this))
                p->sendChangeMessage();
        }
    }
    else if (script.isNotEmpty() && parseSnippetsFromString (script, true))
    {
        // Inline code replaces the reference: saving would write the old reference instead.
        externalScriptReference.clear();
    }

    auto* p = dynamic_cast<Processor*> (this);

    if (p == nullptr || p->getParentProcessor (false) == nullptr)
        return;

    if (mainController->isDeferringCompilation())
    {
        if (auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (this))
        {
            withContent->getRestoredContentValues() = v.getChildWithName ("Content").createCopy();
            contentRestored = true;
        }
    }
    else
    {
        compileScript();
    }
}

void JavascriptProcessor::restoreInterfaceData (const juce::ValueTree& contentProperties)
{
    auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (this);
    auto* content = withContent != nullptr ? withContent->getScriptingContent() : nullptr;

    if (content == nullptr)
        return;

    content->getContentProperties() = contentProperties;
    content->clearComponents();

    if (! mainController->isDeferringCompilation())
        content->rebuildComponentListFromValueTree();
}

juce::ValueTree JavascriptProcessor::getInterfaceDataForDevice (const juce::ValueTree& data)
{
    for (const auto& device : juce::StringArray { DeviceTypeInfo::getDeviceName(), "Desktop" })
        if (auto child = data.getChildWithProperty ("DeviceType", device); child.isValid())
            return child;

    return data.getChild (0);
}

void JavascriptProcessor::bindInterfaceData()
{
    if (auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (this))
        if (auto* content = withContent->getScriptingContent())
            if (auto chosen = getInterfaceDataForDevice (uiData); chosen.isValid())
                content->getContentProperties() = chosen;
}

void JavascriptProcessor::sanitiseNumericProperties (juce::ValueTree tree)
{
    static const juce::Identifier numericIds[] = { "x", "y", "width", "height", "min", "max", "stepSize", "middlePosition", "defaultValue", "numStrips", "scaleFactor",
                                                   "mouseSensitivity", "radioGroup", "fontSize", "FontSize", "sliderAmount", "alpha", "offset", "scale", "borderSize",
                                                   "borderRadius" };

    // Iterative: a state from outside may nest deeper than the stack allows.
    juce::Array<juce::ValueTree> pending { tree };

    while (! pending.isEmpty())
    {
        auto node = pending.removeAndReturn (pending.size() - 1);

        for (const auto& id : numericIds)
            if (node.hasProperty (id))
                node.setProperty (id, toStoredFloat (node.getProperty (id)), nullptr);

        for (const auto& child : node)
            pending.add (child);
    }
}

//==============================================================================
bool JavascriptProcessor::parseSnippetsFromString (const juce::String& text, bool clearUndoHistory)
{
    auto remaining = text;

    for (int i = getNumSnippets() - 1; i > 0; --i)
    {
        auto* s = getSnippet (i);
        const auto marker = "function " + s->getCallbackName().toString() + "(";
        const int index = remaining.indexOf (marker);

        if (index < 0)
        {
            if (isMessageThread())
                showMessageWindow ("Invalid script",
                                   "The script you are trying to load is not a valid TOVEL script file.\nThe callback " + marker + " is not defined.",
                                   3);

            return false;
        }

        s->replaceAllContent (remaining.substring (index));
        remaining = remaining.substring (0, index);

        if (clearUndoHistory)
            s->clearUndoHistory();
    }

    if (auto* init = getSnippet (0))
    {
        init->replaceAllContent (remaining);

        if (clearUndoHistory)
            init->clearUndoHistory();
    }

    return true;
}

void JavascriptProcessor::mergeCallbacksToScript (juce::String& out, const juce::String& separator) const
{
    for (int i = 0; i < getNumSnippets(); ++i)
        out << getSnippet (i)->getSnippetAsFunction() << separator;
}

bool JavascriptProcessor::parseCompressedScript (const juce::String& base64Text)
{
    juce::MemoryOutputStream decoded;

    // Tools wrap their base64 output in lines.
    if (! juce::Base64::convertFromBase64 (decoded, base64Text.removeCharacters (" \t\r\n")))
        return false;

    constexpr size_t headerSize = 10, trailerSize = 8;
    auto* bytes = static_cast<const uint8_t*> (decoded.getData());
    const auto size = decoded.getDataSize();

    if (size < headerSize + trailerSize || bytes[0] != 0x1f || bytes[1] != 0x8b)
        return false;

    juce::MemoryInputStream compressed (bytes, size, false);
    juce::GZIPDecompressorInputStream gzip (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);

    // A small file can expand without bound: no script is longer than a script file may be.
    constexpr auto maxScriptBytes = (juce::int64) EngineCapacities::maxScriptIncludeFileSize;
    juce::MemoryOutputStream text;

    if (text.writeFromInputStream (gzip, maxScriptBytes + 1) > maxScriptBytes)
        return false;

    // The decompressor does not say when data breaks off or is damaged: the trailer's checksum
    // and length do.
    const auto* trailer = bytes + size - trailerSize;

    if (crc32Of (text.getData(), text.getDataSize()) != readLittleEndian32 (trailer) || (uint32_t) text.getDataSize() != readLittleEndian32 (trailer + 4))
        return false;

    // The text comes from outside: the toolkit's UTF-8 reader runs past broken sequences.
    juce::String script;

    if (! Utf8Text::toString (static_cast<const char*> (text.getData()), text.getDataSize(), script))
        return false;

    return parseSnippetsFromString (script, false);
}

juce::String JavascriptProcessor::resolveIncludeStatements (const juce::String& text, juce::StringArray& includedFiles) const
{
    // include("name.ext"); with a name of word characters and white space and a word-character
    // extension. A plain scan: a regular-expression search recursed once per character of a name
    // and overflowed the stack on a long one.
    const auto source = text.toStdString();
    juce::StringArray matches, names;
    auto isWord = [] (char c) { return std::isalnum ((unsigned char) c) != 0 || c == '_'; };
    auto isSpace = [] (char c) { return std::isspace ((unsigned char) c) != 0; };
    const std::string opening = "include(\"";

    for (auto start = source.find (opening); start != std::string::npos; start = source.find (opening, start + 1))
    {
        auto end = start + opening.size();
        const auto nameStart = end;

        while (end < source.size() && (isWord (source[end]) || isSpace (source[end])))
            ++end;

        if (end == nameStart || end >= source.size() || source[end] != '.')
            continue;

        const auto extensionStart = ++end;

        while (end < source.size() && isWord (source[end]))
            ++end;

        if (end == extensionStart || source.compare (end, 3, "\");") != 0)
            continue;

        matches.add (juce::String (source.substr (start, end + 3 - start)));
        names.add (juce::String (source.substr (nameStart, end - nameStart)));
        start = end + 2;
    }

    auto result = text;

    for (int i = 0; i < matches.size(); ++i)
    {
        juce::String replacement;
        const auto& name = names[i];

        if (! includedFiles.contains (name))
        {
            includedFiles.add (name);

            juce::File file;

            if (juce::File::isAbsolutePath (name))
                file = juce::File (name);
            else if (auto* handler = mainController->getFrontendHandler())
                if (auto folder = handler->getFolderOfType (FileHandlerBase::Scripts); folder.isDirectory())
                    file = folder.getChildFile (name);

            // The plug-in has no scripts folder: its scripts travel in the embedded collection. A
            // file that is not well-formed UTF-8 includes nothing, as a missing one: the
            // toolkit's text code would read past its broken sequences.
            juce::String included;

            if (! file.existsAsFile())
                included = mainController->getExternalScriptFromCollection (name);
            else
                Utf8Text::loadFile (file, included);

            replacement = resolveIncludeStatements (included, includedFiles);
        }

        // One statement at a time: the second include of a file is a match of the same text.
        result = result.replaceFirstOccurrenceOf (matches[i], replacement);
    }

    return result;
}

void JavascriptProcessor::breakpointWasHit (int index)
{
    const juce::ScopedLock sl (breakpointLock);
    hitBreakpoints.clearQuick();
    hitBreakpoints.add (index);
}

} // namespace tovel
