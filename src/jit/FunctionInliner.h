#pragma once

#include "jit/BaseCompiler.h"

namespace xova::jit
{

/** The "Inlining" optimisation's own rewrite: an if without an else whose branch ends with a
    return takes the statements after it in its block as its else branch, so that a return ends
    its path whether the code stays a function or is inlined at a call; not inside a loop.
    [the compiling thread] */
class FunctionInliner : public BaseCompiler::OptimizationPassBase
{
public:
    juce::Identifier getName() const override;

    bool processStatementInternal (BaseCompiler* compiler, BaseScope* scope, Operations::Statement::Ptr statement) override;
};

} // namespace xova::jit
