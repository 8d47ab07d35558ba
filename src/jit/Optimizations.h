#pragma once

#include "jit/BaseCompiler.h"
#include "jit/FunctionClass.h"

namespace xova::jit
{

/** "ConstantFolding": evaluates constant Math calls, Math constants, constant branches,
    casts and operations of constants in the type the code would compute them in.
    [the compiling thread] */
class ConstExprEvaluator : public BaseCompiler::OptimizationPassBase
{
public:
    juce::Identifier getName() const override;
    void reset (Operations::Statement* statement) override;
    bool processStatementInternal (BaseCompiler* compiler, BaseScope* scope, Operations::Statement::Ptr statement) override;

private:
    /** The statements warned about as non-const in this top-level statement; the warning is
        given once per optimisation stage. */
    juce::Array<Operations::Statement*> warned;

    /** The Math table, made when a Math call or constant is first seen. */
    juce::ReferenceCountedObjectPtr<FunctionClass> mathClass;
};

/** "DeadCodeElimination": drops constants standing as statements and stores into locals
    that nothing reads (keeping a value that does something). [the compiling thread] */
class DeadcodeEliminator : public BaseCompiler::OptimizationPassBase
{
public:
    juce::Identifier getName() const override;
    bool processStatementInternal (BaseCompiler* compiler, BaseScope* scope, Operations::Statement::Ptr statement) override;
};

/** "BinaryOpOptimisation": subtraction and division by constants become addition and
    multiplication, a constant operand of + and * goes right, and x = x op y becomes x op= y.
    [the compiling thread] */
class BinaryOpOptimizer : public BaseCompiler::OptimizationPassBase
{
public:
    juce::Identifier getName() const override;
    bool processStatementInternal (BaseCompiler* compiler, BaseScope* scope, Operations::Statement::Ptr statement) override;
};

} // namespace xova::jit
