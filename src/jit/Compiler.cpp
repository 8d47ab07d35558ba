/*
 * Prepares one compilation and runs it. The constructor registers float4 and the global scope's
 * objects and function classes with the name handler and adds the optimisation passes, so all of
 * them are in place before compileJitObject passes on the text. The tokeniser works independently
 * of this and only splits log text for colouring.
 */
#include "jit/Compiler.h"

#include "jit/SpanType.h"

namespace xova::jit
{

int Compiler::Tokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    switch (source.peekNextChar())
    {
        case 'E': source.skip(); return 0;
        case 'W': source.skip(); return 1;
        case 'P': source.skip(); return 2;
        case '-': source.skip(); return 4;
        default: break;
    }

    // The editor stops tokenising, or waits for ever, at a token that consumes nothing.
    do
        source.skip();
    while (! source.isEOF() && source.peekNextChar() != '\n');

    // Takes the newline too, so the next token starts at the following line's first character.
    if (! source.isEOF())
        source.skip();

    return 3;
}

juce::CodeEditorComponent::ColourScheme Compiler::Tokeniser::getDefaultColourScheme()
{
    // Token numbers index these entries in the order they are set: 0 is Error, 3 Process, 4
    // VerboseProcess. Inserting one earlier would shift the colours.
    juce::CodeEditorComponent::ColourScheme scheme;
    scheme.set ("Error", juce::Colour (0xFFCC6666));
    scheme.set ("Warning", juce::Colour (0xFFFFFF66));
    scheme.set ("Pass", juce::Colour (0xFF66AA66));
    scheme.set ("Process", juce::Colours::lightgrey);
    scheme.set ("VerboseProcess", juce::Colours::grey);
    scheme.set ("AsmJit", juce::Colours::lightblue);
    return scheme;
}

// handler is declared before compiler in the class, so it is already constructed when compiler
// receives it.
Compiler::Compiler (GlobalScope& scope) : globalScope (scope), compiler (scope, handler)
{
    ComplexType::Ptr float4 (new SpanType (TypeDescriptor (Types::Float), 4));
    float4->setAlias (NamespacedIdentifier ("float4"));
    handler.registerComplexType (float4.get());

    // An id for which the factory returns null adds no pass.
    for (auto& id : globalScope.getOptimizationPassList())
        if (auto* pass = OptimisationPassFactory::create (id))
            compiler.addOptimisationPass (pass);

    // Code names the objects and the function classes of the global scope directly.
    auto addClass = [this] (FunctionClass* c) {
        if (c != nullptr)
            handler.addSymbol (c->getClassName(), TypeDescriptor (Types::Pointer, true), NamespaceHandler::StaticFunctionClass);
    };

    for (int i = 0; i < globalScope.getNumNamedObjects(); ++i)
        addClass (globalScope.getNamedObject (i));

    for (int i = 0; i < globalScope.getNumSubClasses(); ++i)
        addClass (globalScope.getSubClass (i));
}

Compiler::~Compiler() = default;

JitObject Compiler::compileJitObject (const juce::String& code)
{
    // The member is set before compiling, so getSourceText returns the text after a failed
    // compilation too.
    sourceText = code;
    return JitObject (compiler.compileClass (sourceText).get());
}

// Null only changes the class compiler's handler; nothing is removed from the global scope here.
void Compiler::attachDebugHandler (DebugHandler* debugHandler)
{
    compiler.setDebugHandler (debugHandler);

    if (debugHandler != nullptr)
        globalScope.addDebugHandler (debugHandler);
}

} // namespace xova::jit
