#pragma once

#include "jit/AssemblyRegister.h"
#include "jit/TokenIterator.h"

#include <asmjit/x86.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace xova::jit
{

class BaseCompiler;
class BaseScope;
class RegisterScope;

namespace Operations
{

/** One node of a program's syntax tree. The compiler walks the same tree once per pass and
    every node does that pass's share of the work in process; optimisations and the inliner
    rewrite the tree between passes by replacing, removing and cloning nodes. Children are owned
    by their parent, the parent is a weak reference, so a replaced node that nobody holds goes.
    [the compiling thread] May allocate; throws ParserHelpers::CodeLocation::Error. */
class Statement : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Statement>;

    explicit Statement (const ParserHelpers::CodeLocation& location) : location (location) {}
    ~Statement() override;

    virtual juce::String toText (int format) const;
    virtual TypeDescriptor getTypeDescriptor() const { return {}; }
    virtual void process (BaseCompiler* compiler, BaseScope* scope) = 0;
    virtual size_t getDataSize (BaseCompiler* compiler, BaseScope* scope) const;

    /** A copy of the node and its children, every node of it at the given location. */
    virtual Ptr clone (const ParserHelpers::CodeLocation& newLocation) const = 0;
    virtual juce::Identifier getKindId() const = 0;

    /** A tree named by the kind with the int "Line", a child per child node, then the kind's
        own properties. */
    virtual juce::ValueTree toValueTree() const;

    /** True only for an immediate value (and kinds that hold one). */
    virtual bool isConstant() const;

    /** The constant's value when isConstant(), else the empty value. */
    virtual TypedValue getConstantValue() const;

    /** A value computed into a register has no address: always raises. */
    virtual asmjit::x86::Mem getAddressOperand();

    /** The common first step of every pass: records compiler, scope and pass, and offers the
        node to the running optimisation in an optimisation pass. A node without a parent is
        left alone. */
    void processBase (BaseCompiler* compiler, BaseScope* scope);

    /** Appends the child (or puts it first) and makes this node its parent; null adds nothing. */
    void addStatement (Ptr child, bool atFront = false);

    /** Puts the new node at the index and returns the old one, whose parent is cleared when it
        still was this node and is not the new one; null (and nothing changes) when there is no
        child at the index. */
    Ptr replaceChildStatement (int index, Ptr newChild);

    /** Puts the new node where this one stands in its parent and returns this one; null (and
        nothing changes) when the node has no parent or is not among its children. */
    Ptr replaceInParent (Ptr newNode);

    [[noreturn]] void throwError (const juce::String& message) const;

    /** "Line " + line + ": " + text at the level, when the compiler has a log. */
    void logMessage (BaseCompiler* compiler, int level, const juce::String& text) const;
    void logWarning (const juce::String& text) const;
    void logOptimisationMessage (const juce::String& text) const;

    int getLine() const { return location.getLine(); }

    int getNumChildStatements() const noexcept { return children.size(); }
    Statement* getChildStatement (int index) const noexcept { return children[index].get(); }
    int indexOfChild (const Statement* child) const noexcept;
    Statement* getParent() const noexcept { return parent.get(); }

    /** The top of the parent chain. */
    Statement* getRoot() noexcept;

    /** True when the predicate holds for this node or one below it (depth first). */
    bool forEachRecursive (const std::function<bool (Statement*)>& predicate);

    ParserHelpers::CodeLocation location;
    BaseCompiler* currentCompiler = nullptr;
    BaseScope* currentScope = nullptr;
    int currentPass = 0;

protected:
    /** The kind's own value-tree properties; the base adds none. */
    virtual void addValueTreeProperties (juce::ValueTree&) const {}

    /** Clones every child at the copy's location and appends it to the copy. */
    void cloneChildren (Statement& copy) const;

private:
    juce::WeakReference<Statement> parent;
    juce::ReferenceCountedArray<Statement> children;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Statement)
};

/** A node that yields a value; after register allocation its value is in reg. */
class Expression : public Statement
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Expression>;

    using Statement::Statement;

    /** The common step, then every child in order. */
    void process (BaseCompiler* compiler, BaseScope* scope) override { processWithChildren (compiler, scope); }

    void processWithChildren (BaseCompiler* compiler, BaseScope* scope);

    /** Only the common step in passes 13 and 14 (the node generates its children itself). */
    void processChildrenUnlessCodeGen (BaseCompiler* compiler, BaseScope* scope);

    /** For nodes that need their operands' code before their own register: false when the node
        has a register already, or in pass 13 when the predicate refuses after both operands
        were allocated; else both operands are generated and the result is true. */
    bool processChildrenInTwoSteps (BaseCompiler* compiler, BaseScope* scope, const std::function<bool()>& predicate);

    /** Child i as an expression, or null. */
    Expression* getSubExpr (int index) const;
    AssemblyRegister* getSubRegister (int index) const;

    /** Pointer for a value of a complex type, else the type's identifier. */
    Types::ID getType() const { return getTypeDescriptor().getType(); }

    /** Matches child i with the expected type, replacing it by an implicit cast or a converted
        immediate where the types differ, and returns the type the child now has. Raises
        "Can't cast <from> to <to>" where a complex type refuses. */
    TypeDescriptor checkChildType (int index, const TypeDescriptor& expected);

    /** Matches every child from the first index on: with nothing expected the right-most
        primitive child decides, and the others are converted to it. */
    TypeDescriptor checkAndSetType (int firstIndex, const TypeDescriptor& expected);

    /** Free text attached to the node ("Implicit cast"). */
    juce::String description;

    AssemblyRegister::Ptr reg;
};

/** The second base of the nodes that open a scope: the function body and braced blocks. */
class ScopeStatementBase
{
public:
    explicit ScopeStatementBase (const NamespacedIdentifier& id) : scopeId (id) {}
    virtual ~ScopeStatementBase();

    /** A void function body has one too: only the dynamic descriptor means none. */
    bool hasReturnType() const noexcept { return returnType.isComplexType() || returnType.type != Types::Dynamic; }

    AssemblyRegister::Ptr returnRegister;
    TypeDescriptor returnType;
    NamespacedIdentifier scopeId;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ScopeStatementBase)
};

/** Type tests of loops and if statements. */
class ConditionalBranch
{
public:
    virtual ~ConditionalBranch() = default;
};

/** If statements and the ternary operator: condition, true branch and an optional false one. */
class BranchingStatement
{
public:
    virtual ~BranchingStatement() = default;
};

/** A node that stands for a symbol. */
class SymbolStatement
{
public:
    virtual ~SymbolStatement() = default;
    virtual Symbol getSymbol() const = 0;
};

/** A node that defines names. */
class TypeDefinitionBase
{
public:
    virtual ~TypeDefinitionBase() = default;
    virtual juce::Array<NamespacedIdentifier> getDefinedIds() const = 0;
};

/** A braced block, or the cloned body of an inlined function. Inside a function it processes
    its statements in its own register scope, made on first use and kept for every pass. */
class StatementBlock : public Expression,
                       public ScopeStatementBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StatementBlock>;

    StatementBlock (const ParserHelpers::CodeLocation& location, const NamespacedIdentifier& scopeId);
    ~StatementBlock() override;

    TypeDescriptor getTypeDescriptor() const override { return returnType; }
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& newLocation) const override;
    juce::Identifier getKindId() const override;

    /** True when every statement is (so an empty block is). */
    bool isConstant() const override;

    /** The last statement's value, or the empty block value without statements. */
    TypedValue getConstantValue() const override;

    /** Puts an inlined call's argument first among the statements. */
    void addInlinedArgument (int argumentIndex, const Symbol& symbol, Expression::Ptr expression);

    RegisterScope* getRegisterScope() const noexcept { return registerScope.get(); }

    bool isInlinedFunction = false;

private:
    std::unique_ptr<RegisterScope> registerScope;
};

} // namespace Operations

/** The body of a function: its statements and its return type. Cloned, it becomes the inlined
    block that replaces a call. */
class SyntaxTree : public Operations::Statement,
                   public Operations::ScopeStatementBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SyntaxTree>;

    SyntaxTree (const ParserHelpers::CodeLocation& location, const NamespacedIdentifier& scopeId);

    TypeDescriptor getTypeDescriptor() const override { return returnType; }
    void process (BaseCompiler* compiler, BaseScope* scope) override;

    /** The sum over the statements. */
    size_t getDataSize (BaseCompiler* compiler, BaseScope* scope) const override;

    /** A StatementBlock marked as an inlined body, with the tree's scope id. */
    Statement::Ptr clone (const ParserHelpers::CodeLocation& newLocation) const override;
    juce::Identifier getKindId() const override;

    /** Format 0: one line per node, depth first ("03 -Kind: a=1, b=2"); format 1: the
        statements in braces; any other: nothing. */
    juce::String toText (int format) const override;
};

namespace Operations
{

/** The nearest scope node with a return type from the node upwards, or null. */
ScopeStatementBase* findReturnScope (Statement* node);

/** The return scope when it is the body of an inlined function, else null. */
StatementBlock* findInlinedRoot (Statement* node);

class VariableReference;

/** The variable references of a subtree in pre-order, as they were when the walk started:
    nodes added later are not visited, nodes gone meanwhile are skipped. */
class VariableReferenceWalk
{
public:
    /** wholeTree: the walk starts at the top of the node's parent chain. */
    VariableReferenceWalk (Statement* start, bool wholeTree);

    /** The next reference, or null at the end. */
    VariableReference* next();

private:
    juce::Array<juce::WeakReference<Statement>> nodes;
    int position = 0;
};

} // namespace Operations

} // namespace xova::jit
