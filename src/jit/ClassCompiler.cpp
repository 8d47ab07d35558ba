/*
 * Drives one compile from source text to class object. Each run clears the listings of the last
 * one, resets the declared names, parses the text into a syntax tree and sends that tree through
 * the passes in a fixed order. A thrown location error ends the run at once and becomes the error
 * text. The class is handed out in both cases and the member emptied, so the next run starts with
 * a new class scope.
 */
#include "jit/ClassCompiler.h"

#include "jit/ClassParser.h"
#include "jit/NamespaceHandler.h"

namespace xova::jit
{

JitCompiledFunctionClass::JitCompiledFunctionClass (BaseScope* parentScope, const NamespacedIdentifier& classId, NamespaceHandler* handler)
    : ownScope (std::make_unique<ClassScope> (parentScope, classId, nullptr, handler))
{
}

JitCompiledFunctionClass::~JitCompiledFunctionClass() = default;

ClassCompiler::ClassCompiler (GlobalScope& scope, NamespaceHandler& names, const NamespacedIdentifier& ns)
    : globalScope (scope), handler (names), classNamespace (ns)
{
}

ClassCompiler::~ClassCompiler() = default;

SyntaxTree::Ptr ClassCompiler::parseClass (const ParserHelpers::CodeLocation& location, int length)
{
    NewClassParser parser (this, handler, location, length);

    // The parser needs this scope to fold constant expressions; without it, only literals and
    // names of constants would be accepted.
    if (compiledClass != nullptr)
        parser.constantScope = &compiledClass->getClassScope();
    auto tree = parser.parseStatementList (handler.currentNamespaceName());

    // The list ends at a closing brace: one the program doesn't open would drop the rest of it.
    parser.match (JitTokens::eof);
    return tree;
}

void ClassCompiler::addFunctionListing (const juce::String& signature, const juce::String& listing, const void* code, size_t size)
{
    assembly << "; function " << signature << "\n"
             << listing;
    machineCode.add (new juce::MemoryBlock (code, size));
}

JitCompiledFunctionClass::Ptr ClassCompiler::compileClass (const juce::String& code)
{
    assembly = {};
    machineCode.clear();
    mostVirtualRegisters = 0;
    ParserHelpers::CodeLocation location (code);

    // A compile sees only what was declared before the first one, not what earlier compiles
    // (failed ones too) declared.
    if (! declaredBeforeCompiling.isValid)
        declaredBeforeCompiling = handler.mark();
    else
        handler.rollBack (declaredBeforeCompiling);

    if (compiledClass == nullptr)
        compiledClass = new JitCompiledFunctionClass (&globalScope, classNamespace, &handler);

    auto* scope = &compiledClass->getClassScope();

    try
    {
        enterPass (ClassParsing);

        {
            NamespaceHandler::NamespaceSetter root (handler, NamespacedIdentifier());
            // The length is in UTF-8 bytes, not characters, as the parser walks the raw text: an
            // umlaut in a comment counts as two.
            syntaxTree = parseClass (location, code.getNumBytesAsUTF8());
        }

        runPass (FinalisingComplexTypes, scope, syntaxTree.get());
        runPass (CalculatingDataSize, scope, syntaxTree.get());

        // Has to follow CalculatingDataSize, which settles how much is needed, and precede
        // InitialisingData, which fills it.
        if (auto* data = compiledClass->getRootData())
            data->allocateData();

        // Data is allocated and initialised before the first optimisation stage, and pass 9
        // runs before the second.
        for (auto pass : { AllocatingData, InitialisingData, PreSymbolOptimization, ResolvingSymbols, TypeCheck,
                           RewritingStep, PostSymbolOptimization, FunctionParsing, FunctionCompilation })
            runPass (pass, scope, syntaxTree.get());

        lastError = {};
    }
    catch (ParserHelpers::CodeLocation::Error& e)
    {
        // When parsing itself failed, this member still holds the tree of the previous compile, so
        // it is cleared and getSyntaxTree gives null after an error.
        syntaxTree = nullptr;
        lastError = e.toString();
        logMessage (Error, lastError);
    }

    auto result = compiledClass;
    // Gives up the compiler's own reference: from here on the caller alone decides how long the
    // class lives.
    compiledClass = nullptr;
    return result;
}

} // namespace xova::jit
