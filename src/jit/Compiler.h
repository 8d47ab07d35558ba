#pragma once

#include "jit/JitObject.h"
#include "jit/NamespaceHandler.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace xova::jit
{

/** The front end of one compilation: give it a global scope (and, optionally, a debug handler
    and extra types), compile once, read the error text. The JitObject it returns lives on
    without it. [the compiling thread] One thread at a time. */
class Compiler
{
public:
    /** Colours compiler log text by each line's first character. */
    class Tokeniser : public juce::CodeTokeniser
    {
    public:
        /** "E" 0, "W" 1, "P" 2, "-" 4, one character each; any other text is 3 up to the end of
            its line. */
        int readNextToken (juce::CodeDocument::Iterator& source) override;
        juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
    };

    explicit Compiler (GlobalScope& globalScope);
    ~Compiler();

    /** Compiles the text; a JitObject comes back also when it failed (see getErrorMessage). */
    JitObject compileJitObject (const juce::String& code);

    /** "Line " + line + ": " + message of the last error; empty after success. */
    juce::String getErrorMessage() const { return compiler.getLastError(); }

    /** Receives the compile log and, through the global scope, the console (null: no log). */
    void attachDebugHandler (DebugHandler* handler);

    NamespaceHandler& getNamespaceHandler() noexcept { return handler; }
    ClassCompiler& getClassCompiler() noexcept { return compiler; }
    const juce::String& getSourceText() const noexcept { return sourceText; }

private:
    GlobalScope& globalScope;
    NamespaceHandler handler;
    juce::String sourceText;
    ClassCompiler compiler;
};

} // namespace xova::jit
