#pragma once

#include "jit/ClassCompiler.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include "jit/Operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace velmora::test
{

/** A class compiled from its text: its functions, its first error and its listing. */
struct CompiledObject
{
    explicit CompiledObject (const juce::String& code) { object = front.compileJitObject (code); }

    xova::jit::FunctionInfo function (const char* name) const { return object.findFunction (name); }
    juce::String error() { return front.getErrorMessage(); }
    juce::String listing() { return front.getClassCompiler().getAssembly(); }

    xova::jit::GlobalScope::Ptr global { new xova::jit::GlobalScope() };
    xova::jit::Compiler front { *global };
    xova::jit::JitObject object;
};

struct CompileLog : public xova::jit::DebugHandler
{
    void logMessage (const juce::String& text) override { lines.add (text); }

    /** The lines that begin with the prefix. */
    juce::StringArray linesStartingWith (const juce::String& prefix) const
    {
        juce::StringArray result;

        for (auto& l : lines)
            if (l.startsWith (prefix))
                result.add (l);

        return result;
    }

    juce::StringArray lines;
};

/** A statement that records every pass that reaches it (with the optimisation running then)
    and runs an action in it. */
struct RecordingStatement : public xova::jit::Operations::Expression
{
    struct Visit
    {
        int pass;
        juce::String optimisation;

        bool operator== (const Visit& other) const { return pass == other.pass && optimisation == other.optimisation; }
    };

    using Action = std::function<void (xova::jit::BaseCompiler&, xova::jit::BaseScope*, int pass)>;

    RecordingStatement (const xova::jit::ParserHelpers::CodeLocation& l, std::vector<Visit>& visits, Action action = {})
        : Expression (l), visits (visits), action (action)
    {
    }

    void process (xova::jit::BaseCompiler* compiler, xova::jit::BaseScope* scope) override
    {
        processBase (compiler, scope);
        auto* active = compiler->activeOptimisation;
        visits.push_back ({ compiler->getCurrentPass(), active != nullptr ? active->getName().toString() : juce::String() });

        if (action)
            action (*compiler, scope, compiler->getCurrentPass());
    }

    bool isConstant() const override { return constant; }
    xova::TypedValue getConstantValue() const override { return constant ? xova::TypedValue (5) : xova::TypedValue(); }
    Statement::Ptr clone (const xova::jit::ParserHelpers::CodeLocation& l) const override { return new RecordingStatement (l, visits, action); }
    juce::Identifier getKindId() const override { return "Recording"; }

    std::vector<Visit>& visits;
    Action action;
    bool constant = false;
};

/** A class compiler whose program is one recording statement; pass 0 is recorded as parsing. */
struct RecordingClassCompiler : public xova::jit::ClassCompiler
{
    using ClassCompiler::ClassCompiler;

    xova::jit::SyntaxTree::Ptr parseClass (const xova::jit::ParserHelpers::CodeLocation& location, int) override
    {
        visits.push_back ({ getCurrentPass(), {} });
        xova::jit::SyntaxTree::Ptr tree (new xova::jit::SyntaxTree (location, {}));
        tree->addStatement (new RecordingStatement (location, visits, action));

        for (auto* s : program)
            tree->addStatement (s->clone (location));

        return tree;
    }

    std::vector<int> passes() const
    {
        std::vector<int> result;

        for (auto& v : visits)
            result.push_back (v.pass);

        return result;
    }

    std::vector<RecordingStatement::Visit> visits;
    RecordingStatement::Action action;

    /** Statements that follow the recording one, cloned into every compile. */
    juce::ReferenceCountedArray<xova::jit::Operations::Statement> program;
};

/** A program whose f() returns an int, and the value it must give. */
struct IntResultCase
{
    const char* code;
    int expected;
};

/** Each program compiles and its f() returns the expected value. */
inline void expectIntResults (std::initializer_list<IntResultCase> cases)
{
    for (auto& c : cases)
    {
        CompiledObject compile (c.code);
        ASSERT_EQ (compile.error(), "") << c.code;
        auto f = compile.function ("f");
        ASSERT_NE (f.function, nullptr) << c.code;
        EXPECT_EQ (f.call<int>(), c.expected) << c.code;
    }
}

/** An optimisation that reports a change for its first calls. */
struct ChangingOptimisation : public xova::jit::BaseCompiler::OptimizationPassBase
{
    ChangingOptimisation (const juce::Identifier& id, int changes) : id (id), changesLeft (changes) {}

    juce::Identifier getName() const override { return id; }

    bool processStatementInternal (xova::jit::BaseCompiler*, xova::jit::BaseScope*, xova::jit::Operations::Statement::Ptr) override
    {
        ++calls;
        return changesLeft-- > 0;
    }

    juce::Identifier id;
    int changesLeft;
    int calls = 0;
};

} // namespace velmora::test
