/*
 * Fills the tables of declared names that name lookup relies on, before the statements are parsed.
 * setup() stores the data object and runs preprocess(), which scans the whole text with a second
 * parser and enters namespaces, inline functions, registers and constants. For an include it
 * fetches the text through readIncludeFile() and calls itself, so nested texts fill the same
 * tables. parseInlineFunction() and parseRegisterVar() serve both passes: given a pre-parser they
 * only declare, without one they parse the body or the initialiser.
 */
#include "scripting/engine/ScriptParser.h"

#include "core/controller/MainController.h"
#include "core/processors/ControlledObject.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "tools/DeviceTypeInfo.h"
#include "tools/Utf8Text.h"

#include <filesystem>

namespace tovel
{

void ScriptParser::setup (TovelSpecialData* rootData, const juce::String& code)
{
    jassert (rootData != nullptr);

    tovelSpecialData = rootData;
    currentNamespace = rootData;

    if (code.isNotEmpty())
        preprocess (code, {});
}

void ScriptParser::preprocess (const juce::String& code, const juce::String& externalFile)
{
    jassert (tovelSpecialData != nullptr);

    if (code.isEmpty() || tovelSpecialData == nullptr)
        return;

    // The second parser only supplies tokens. It is not given the data object, so the tables and
    // the include chain are reached through this parser, whose own position does not move.
    ScriptParser pre (code, externalFile);
    JavascriptNamespace* ns = tovelSpecialData;
    int braceDepth = 0;

    while (pre.currentType != TokenTypes::eof)
    {
        const auto type = pre.currentType;

        if (type == TokenTypes::namespace_)
        {
            pre.expect (TokenTypes::namespace_);
            const DeclarationLocation declaredAt { externalFile, pre.getCurrentCharIndex() };
            const auto id = pre.parseIdentifier();

            // A namespace that already exists is not reopened.
            if (tovelSpecialData->findNamespace (id) == nullptr)
            {
                ns = new JavascriptNamespace (id, declaredAt);
                tovelSpecialData->namespaces.add (ns);
            }
        }
        else if (type == TokenTypes::extern_)
        {
            // Skipped up to the brace that closes the block the extern stands in (at the top level
            // its own block; inside a namespace the namespace's body, whose rest is not scanned).
            pre.readNextToken();

            // The last brace is left unread: the main loop takes it, brings braceDepth from 1 to 0
            // and returns ns to the root. With one nested pair the depth goes 1, 2, 1 before this
            // loop stops.
            while (pre.currentType != TokenTypes::eof && ! (pre.currentType == TokenTypes::closeBrace && braceDepth == 1))
            {
                if (pre.currentType == TokenTypes::openBrace)
                    ++braceDepth;
                else if (pre.currentType == TokenTypes::closeBrace)
                    --braceDepth;

                pre.readNextToken();
            }
        }
        else if (type == TokenTypes::include_)
        {
            pre.expect (TokenTypes::include_);
            pre.expect (TokenTypes::openParen);
            // Taken before the literal is consumed, so that both errors below point at the file
            // name and not at what follows it.
            const auto includeLocation = pre.location;
            const auto reference = pre.currentValue.toString();
            pre.expect (TokenTypes::literal);

            juce::String resolvedName;
            const auto text = readIncludeFile (reference, resolvedName);

            if (text.isNotEmpty())
            {
                // An include of a text that is being read already would never end.
                if (includeChain.contains (resolvedName))
                    throwError (includeLocation, "The file \"" + resolvedName + "\" includes itself");

                if (includeChain.size() >= EngineCapacities::maxScriptIncludeDepth)
                    throwError (includeLocation, "Includes are nested deeper than " + juce::String (EngineCapacities::maxScriptIncludeDepth));

                // The chain holds just the texts being read at this moment. The name comes off
                // again afterwards, so two includes of one file side by side are no cycle, while a
                // file that reaches itself through another one is found.
                includeChain.add (resolvedName);
                preprocess (text, reference);
                includeChain.remove (includeChain.size() - 1);
            }
        }
        else if (type == TokenTypes::openBrace)
        {
            ++braceDepth;
            pre.readNextToken();
        }
        else if (type == TokenTypes::closeBrace)
        {
            // A namespace ends with the brace that closes its body.
            if (--braceDepth == 0)
                ns = tovelSpecialData;

            pre.readNextToken();
        }
        else if (type == TokenTypes::inline_)
        {
            pre.readNextToken();
            parseInlineFunction (ns, &pre);
        }
        else if (type == TokenTypes::reg)
        {
            pre.readNextToken();
            parseRegisterVar (ns, &pre);
        }
        else if (type == TokenTypes::const_)
        {
            pre.expect (TokenTypes::const_);
            pre.accept (TokenTypes::var);
            // The position is read before parseIdentifier() moves past the name. Only the name is
            // entered, with a text in place of its value, and the initialiser is passed over. The
            // main pass needs the entry, as parseNameReference() turns the name into an index of
            // this table.
            const DeclarationLocation declaredAt { externalFile, pre.getCurrentCharIndex() };
            ns->constObjects.set (pre.parseIdentifier(), "undeclared");
            ns->constLocations.add (declaredAt);
        }
        else
        {
            pre.readNextToken();
        }
    }
}

ScriptParser::StatementPtr ScriptParser::parseInlineFunction (JavascriptNamespace* ns, ScriptParser* preParser)
{
    // The main pass reads the body of the function the pre-pass declared.
    if (preParser == nullptr)
        return parseInlineFunctionBody();

    auto& pre = *preParser;
    pre.expect (TokenTypes::function);
    const DeclarationLocation declaredAt { pre.location.externalFile, pre.getCurrentCharIndex() };
    const auto name = pre.parseIdentifier();
    pre.expect (TokenTypes::openParen);

    juce::Array<juce::Identifier> parameters;

    // The list may be empty, and a comma before the closing parenthesis is accepted: (a, b) and
    // (a, b,) both give two parameters.
    while (pre.currentType != TokenTypes::closeParen)
    {
        parameters.add (pre.parseIdentifier());

        if (pre.currentType != TokenTypes::closeParen)
            pre.expect (TokenTypes::comma);
    }

    pre.expect (TokenTypes::closeParen);
    ns->inlineFunctions.add (new InlineFunctionObject (name, parameters, declaredAt));
    // The body is not read here. Its braces go through the loop of preprocess(), which counts
    // them, so the depth after the body is the depth before it.
    pre.accept (TokenTypes::semicolon);
    return {};
}

ScriptParser::StatementPtr ScriptParser::parseRegisterVar (JavascriptNamespace* ns, ScriptParser* preParser)
{
    // The main pass builds the statement for the slot the pre-pass claimed.
    if (preParser == nullptr)
    {
        const auto declarationLocation = location;
        const auto name = parseIdentifier();
        auto initialiser = parseInitialiser();
        return std::make_unique<RootObject::RegisterVarStatement> (declarationLocation, &ns->varRegister, name, std::move (initialiser));
    }

    auto& pre = *preParser;
    const DeclarationLocation declaredAt { pre.location.externalFile, pre.getCurrentCharIndex() };

    // A name beyond the table's slots gets none; where it was declared is still recorded.
    ns->varRegister.addRegister (pre.parseIdentifier(), juce::var::undefined());
    ns->registerLocations.add (declaredAt);
    return {};
}

juce::String ScriptParser::readIncludeFile (const juce::String& reference, juce::String& resolvedName)
{
    // Filled before the first return, because the caller uses it as the key of the include chain.
    // An empty result covers each reason to include nothing, and the caller then goes on without
    // an error.
    resolvedName = reference.removeCharacters ("\"'");

    if (resolvedName.contains ("{DEVICE}"))
        resolvedName = resolvedName.replace ("{DEVICE}", DeviceTypeInfo::getDeviceName());

    if (tovelSpecialData == nullptr)
        return {};

    if (juce::File::isAbsolutePath (resolvedName))
    {
        const juce::File file (resolvedName);

        for (const auto& r : tovelSpecialData->includedFiles)
            if (r.pathForComparison == file.getFullPathName())
                return {};

        // Only regular files of a script's size: a device or a huge file would never finish.
        std::error_code error;

        // With an error code the check returns false for a path that cannot be queried, instead of
        // throwing.
        if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error) || file.getSize() > EngineCapacities::maxScriptIncludeFileSize)
            return {};

        juce::FileInputStream in (file);
        juce::MemoryBlock data;

        // Asks for one byte more than the limit, so that a file that has grown since the size
        // check is noticed: with a limit of 100, a read of 100 bytes passes and one of 101 does
        // not.
        if (in.failedToOpen() || in.readIntoMemoryBlock (data, EngineCapacities::maxScriptIncludeFileSize + 1) > (size_t) EngineCapacities::maxScriptIncludeFileSize)
            return {};

        // A file that is not well-formed UTF-8 includes nothing: the toolkit's text code would
        // read past its broken sequences.
        juce::String text;
        Utf8Text::fromFileData (data.getData(), data.getSize(), text);
        return text;
    }

    for (const auto& r : tovelSpecialData->includedFiles)
        if (r.path == resolvedName)
            return {};

    if (auto* owner = dynamic_cast<ControlledObject*> (tovelSpecialData->processor))
        if (auto* mc = owner->getMainController())
            return mc->getExternalScriptFromCollection (reference);

    return {};
}

} // namespace tovel
