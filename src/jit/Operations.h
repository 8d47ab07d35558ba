#pragma once

#include "jit/FunctionInfo.h"
#include "jit/InitialiserList.h"
#include "jit/SyntaxTree.h"

#include <memory>

namespace xova::jit
{
class ClassScope;
class FunctionScope;
} // namespace xova::jit

namespace xova::jit::Operations
{

// The node kinds. Each builds from its location, its children and its fields in that order; a
// child given as null is not added. What a kind does in a pass beyond the common and expression
// steps comes with the code of that pass.

/** An empty statement, left where optimisations removed one. */
class Noop : public Expression
{
public:
    explicit Noop (const ParserHelpers::CodeLocation& l) : Expression (l) {}

    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Noop"; }
};

/** An arithmetic or logical operator of two operands. */
class BinaryOp : public Expression
{
public:
    BinaryOp (const ParserHelpers::CodeLocation& l, Expression::Ptr left, Expression::Ptr right, TokenType op);

    TypeDescriptor getTypeDescriptor() const override;

    /** Type check: the right-most primitive operand decides, the other is converted to it. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "BinaryOp"; }

    bool usesTempRegister = false;
    TokenType op;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

/** A comparison; its value is an int. */
class Compare : public Expression
{
public:
    Compare (const ParserHelpers::CodeLocation& l, Expression::Ptr left, Expression::Ptr right, TokenType op);

    TypeDescriptor getTypeDescriptor() const override { return TypeDescriptor (Types::Integer); }

    /** Type check: a right operand of another type is cast to the left one's (a warning says so). */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Comparison"; }

    TokenType op;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

class LogicalNot : public Expression
{
public:
    LogicalNot (const ParserHelpers::CodeLocation& l, Expression::Ptr operand);

    TypeDescriptor getTypeDescriptor() const override { return TypeDescriptor (Types::Integer); }

    /** Type check: "Wrong type for logic operation" for an operand that is no int. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "LogicalNot"; }
};

class Negation : public Expression
{
public:
    Negation (const ParserHelpers::CodeLocation& l, Expression::Ptr operand);

    TypeDescriptor getTypeDescriptor() const override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Negation"; }
};

/** An operator of one operand; the kind comes from the subclass. */
class UnaryOp : public Expression
{
public:
    UnaryOp (const ParserHelpers::CodeLocation& l, Expression::Ptr operand);
};

class Increment : public UnaryOp
{
public:
    Increment (const ParserHelpers::CodeLocation& l, Expression::Ptr operand, bool isPre, bool isDecrement);

    TypeDescriptor getTypeDescriptor() const override;

    /** Type check: "Can't combine incrementors", "Can't increment non integer variables.". */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Increment"; }

    bool isDecrement;
    bool isPre;
    bool removed = false;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

class TernaryOp : public Expression,
                  public BranchingStatement
{
public:
    TernaryOp (const ParserHelpers::CodeLocation& l, Expression::Ptr condition, Expression::Ptr trueValue, Expression::Ptr falseValue);

    TypeDescriptor getTypeDescriptor() const override { return type; }

    /** Type check: both values are converted to one type (the false value decides). */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "TernaryOp"; }

    TypeDescriptor type;
};

class IfStatement : public Statement,
                    public ConditionalBranch,
                    public BranchingStatement
{
public:
    IfStatement (const ParserHelpers::CodeLocation& l, Expression::Ptr condition, Statement::Ptr trueBranch, Statement::Ptr falseBranch);

    /** Type check: "Condition must be boolean expression" for a condition that is no int. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "IfStatement"; }
};

/** A range loop over a span, dyn or block. */
class Loop : public Expression,
             public ConditionalBranch
{
public:
    enum LoopKind
    {
        Undefined = 0,
        Span = 1,
        Dyn = 2,
        Block = 3
    };

    Loop (const ParserHelpers::CodeLocation& l, const Symbol& iterator, Expression::Ptr target, Statement::Ptr body);
    ~Loop() override;

    /** Pass 4 finds the kind from the target's type, deduces or checks the iterator's type
        ("iterator type mismatch: ", "Illegal iterator type") and decides whether each element
        is loaded before the body. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;

    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Loop"; }

    Symbol iterator;
    bool loadIterator = true;
    int loopKind = Undefined;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;

private:
    bool decideLoadIterator();

    JUCE_DECLARE_WEAK_REFERENCEABLE (Loop)
};

class ControlFlowStatement : public Expression
{
public:
    ControlFlowStatement (const ParserHelpers::CodeLocation& l, bool isBreak) : Expression (l), isBreak (isBreak) {}

    /** Type check: finds the enclosing loop, else "a break (continue) may only be used within a
        loop or switch". */
    void process (BaseCompiler* compiler, BaseScope* scope) override;

    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return isBreak ? "break" : "continue"; }

    bool isBreak;
    juce::WeakReference<Loop> parentLoop;
};

class ReturnStatement : public Expression
{
public:
    ReturnStatement (const ParserHelpers::CodeLocation& l, Expression::Ptr value);

    /** The return type of the enclosing scope node; dynamic outside one. */
    TypeDescriptor getTypeDescriptor() const override;

    /** Type check: "Can't deduce return type." outside a function, "Can't return a value from a
        void function.", "function must return a value"; the value is converted to the return
        type. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

class Subscript : public Expression
{
public:
    enum SubscriptKind
    {
        Undetermined = 0,
        SpanParent = 1,
        BlockParent = 2
    };

    Subscript (const ParserHelpers::CodeLocation& l, Expression::Ptr parentExpression, Expression::Ptr index);

    /** Pass 4 finds the parent's kind and the element type (a block's is float&); pass 7 needs
        an int or wrap index ("index must be an integer value"), a span or block parent ("Can't
        use []-operator") and, on a span of N, a constant index in 0 .. N-1 ("constant index
        out of bounds") or a wrap<M> index with M <= N ("Can't use non-constant or non-wrapped
        index", "wrap limit exceeds span size"); a block index is never checked. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    TypeDescriptor getTypeDescriptor() const override { return elementType; }
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Subscript"; }

    int subscriptKind = Undetermined;
    bool isWrite = false;
    ComplexType::Ptr spanType;
    TypeDescriptor elementType;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

class DotOperator : public Expression
{
public:
    DotOperator (const ParserHelpers::CodeLocation& l, Expression::Ptr object, Expression::Ptr member);

    /** Pass 4: a member of a struct object takes the member's type and byte offset; pass 7: a
        member of a value that is no object fails with "expression must have class type". */
    void process (BaseCompiler* compiler, BaseScope* scope) override;

    /** The object the chain of accesses starts at, and the member's offset from it. */
    Statement* getRootObject (int& offsetInBytes);

    TypeDescriptor getTypeDescriptor() const override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Dot"; }

    /** Byte offset of the member within its object, -1 until resolved. */
    int memberOffset = -1;
};

/** A value at a byte offset from an address. */
class MemoryReference : public Expression
{
public:
    MemoryReference (const ParserHelpers::CodeLocation& l, Expression::Ptr base, const TypeDescriptor& type, int offsetInBytes);

    TypeDescriptor getTypeDescriptor() const override { return type; }
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "MemoryReference"; }

    int offsetInBytes;
    TypeDescriptor type;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

/** A span seen as four-float SIMD values. */
class CastedSimd : public Expression
{
public:
    CastedSimd (const ParserHelpers::CodeLocation& l, Expression::Ptr span);

    /** Pass 4: a span of N floats becomes a reference to span<float4, N / 4> ("Can't convert
        non-span to SIMD span"); pass 7 needs float elements ("Can't convert non-float to SIMD")
        and N a multiple of 4 ("Span needs to be multiple of 4 to be convertible to SIMD"). */
    void process (BaseCompiler* compiler, BaseScope* scope) override;

    TypeDescriptor getTypeDescriptor() const override { return type; }
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "CastedSimd"; }

    TypeDescriptor type;
};

class Immediate : public Expression
{
public:
    Immediate (const ParserHelpers::CodeLocation& l, const TypedValue& value) : Expression (l), value (value) {}

    /** The constant descriptor of the value's type. */
    TypeDescriptor getTypeDescriptor() const override { return TypeDescriptor (value.getType(), true); }
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Immediate"; }
    bool isConstant() const override { return true; }
    TypedValue getConstantValue() const override { return value; }

    TypedValue value;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

class VariableReference : public Expression,
                          public SymbolStatement
{
public:
    VariableReference (const ParserHelpers::CodeLocation& l, const Symbol& symbol) : Expression (l), id (symbol) {}

    TypeDescriptor getTypeDescriptor() const override { return id.typeInfo; }

    /** Pass 4: a name the names don't know fails with "Can't find symbol" + name; a class
        variable whose type is still unknown fails with "Use of undefined variable " + name. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "VariableReference"; }
    Symbol getSymbol() const override { return id; }

    /** True when it is the first reference to its variable (same name, same declaring scope) in
        the pre-order of the whole tree; a name found nowhere else is a first reference. */
    bool isFirstReference();

    int parameterIndex = -1;
    Symbol id;

    /** The scope that declares the variable, once resolved. */
    juce::WeakReference<BaseScope> variableScope;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

/** An argument of an inlined call, first in the inlined body. */
class InlinedArgument : public Expression,
                        public SymbolStatement
{
public:
    InlinedArgument (const ParserHelpers::CodeLocation& l, int argumentIndex, const Symbol& symbol, Expression::Ptr argument);

    TypeDescriptor getTypeDescriptor() const override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "InlinedArgument"; }
    Symbol getSymbol() const override { return symbol; }

    int argumentIndex;
    Symbol symbol;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

/** A parameter inside an inlined body, standing for its argument's expression. */
class InlinedParameter : public Expression,
                         public SymbolStatement
{
public:
    InlinedParameter (const ParserHelpers::CodeLocation& l, const Symbol& symbol, Expression::Ptr source)
        : Expression (l), symbol (symbol), source (source) {}

    TypeDescriptor getTypeDescriptor() const override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "InlinedParameter"; }
    Symbol getSymbol() const override { return symbol; }

    Symbol symbol;
    Expression::Ptr source;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

/** A conversion of its only child to a primitive type. */
class Cast : public Expression
{
public:
    Cast (const ParserHelpers::CodeLocation& l, Expression::Ptr source, Types::ID targetType);

    TypeDescriptor getTypeDescriptor() const override { return targetType; }

    /** In the type check a cast to the type its source has already gives way to the source. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Cast"; }

    /** The complex source's conversion, once found. */
    FunctionInfo complexCastFunction;
    TypeDescriptor targetType;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

/** An assignment; with isFirst the declaration of its target. Children: the value, the target. */
class Assignment : public Expression,
                   public TypeDefinitionBase
{
public:
    Assignment (const ParserHelpers::CodeLocation& l, Expression::Ptr target, TokenType assignmentType, Expression::Ptr value, bool isFirst);

    TypeDescriptor getTypeDescriptor() const override;

    /** Pass 2 sizes a class variable ("Can't deduce type"), pass 4 deduces an auto type ("Can't
        deduce auto type") and places a class variable in the class data, pass 5 writes its
        constant initial value, pass 6 refuses a second assignment to a constant and pass 7
        converts the value to the target's type. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;

    /** The byte size of the value's type for a member definition of a class, else 0. */
    size_t getDataSize (BaseCompiler* compiler, BaseScope* scope) const override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Assignment"; }

    /** The target's name when the target is a variable. */
    juce::Array<NamespacedIdentifier> getDefinedIds() const override;

    TokenType assignmentType;
    bool isFirst;

    /** The assignment operator the target's type supplies for the value's type, when it has one. */
    FunctionInfo overloadedOperator;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

/** A call: the object expression first when there is one, then the arguments. */
class FunctionCall : public Expression
{
public:
    enum CallType
    {
        Unresolved = 0,
        MemberFunction,
        ExternalObjectFunction,
        RootFunction,
        GlobalFunction,
        ApiFunction,
        NativeTypeCall,
        numCallTypes
    };

    /** The call of the named function, on the object when one is given. */
    FunctionCall (const ParserHelpers::CodeLocation& l, Expression::Ptr object, const Symbol& functionSymbol);

    /** The called function's return type. */
    TypeDescriptor getTypeDescriptor() const override { return function.returnType; }

    /** Pass 4 turns obj.toSimd() into a SIMD view of obj. Type check: a member call needs an
        object ("Can't call non-object"); a call without an object is resolved among the
        class's own functions (every signature is known before any body) and the global scope's function classes, the first
        whose argument types all match winning ("Wrong argument types for function call" when
        the name is known but none fits); a reference parameter needs a variable ("Can't use
        rvalues for reference parameters"). A member function that changes its object is refused
        on a const one ("Can't modify const object"). An unknown name is left for the code
        generator. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "FunctionCall"; }

    void addArgument (Expression::Ptr argument) { addStatement (argument); }

    /** The return type a function's return-type inliner gives for the call's template
        arguments, taken over by the call; its errors are the call's. */
    void findTemplatedReturnType (const TypeDescriptor& objectType);

    int callType = Unresolved;
    FunctionInfo function;
    Expression::Ptr objectExpression;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;

private:
    /** The first function of the class with the call's name whose parameters take the
        arguments from the child at firstArgument on; false when none does. */
    bool findMatchingFunction (const FunctionClass& functions, int firstArgument, FunctionInfo& result) const;

    /** The return type the inliner gives target for its template arguments on an object of
        that type; its errors are the call's. */
    void runReturnTypeInliner (const Inliner& inliner, FunctionInfo& target, const TypeDescriptor& objectType);

    /** With "Inlining" on, a function that works on the syntax tree, unless the call stands in
        that function's own body or in a copy of it. */
    bool mayInline (BaseScope* scope) const;

    /** The function's code takes the call's place and runs through every pass so far. */
    void inlineCall (BaseCompiler* compiler, BaseScope* scope);

    /** The code that took the call's place runs through every pass so far. */
    static void catchUp (BaseCompiler* compiler, BaseScope* scope, Statement* replacement);
};

/** A function definition; its body is a separate tree. */
class Function : public Statement,
                 public asmjit::ErrorHandler
{
public:
    Function (const ParserHelpers::CodeLocation& l, const FunctionInfo& signature) : Statement (l), data (signature) {}
    ~Function() override;

    TypeDescriptor getTypeDescriptor() const override { return data.returnType; }

    /** Pass 10: a function scope under the class scope, the function entered in the class's
        function class, the body parsed from its text and taken through passes 3, 4, 5, 6, 7, 9
        and 8. A failed body leaves no body and no scope. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "Function"; }

    /** Also the body's tree as a child. */
    juce::ValueTree toValueTree() const override;

    /** Pass 11: the body becomes machine code in the class's runtime; the description (and the
        class's copy) gets its entry only when all of it was built. */
    void compileBody (BaseCompiler* compiler, BaseScope* scope);

    /** An assembler error becomes a compile error at the function. */
    void handleError (asmjit::Error err, const char* message, asmjit::BaseEmitter* origin) override;

    FunctionInfo data;
    SyntaxTree::Ptr body;

    /** The body's text from its "{" on, read by the function parser in pass 10. */
    const char* code = nullptr;
    int codeLength = 0;

    /** Made in pass 10, replaced when it runs again. */
    std::unique_ptr<FunctionScope> functionScope;

    /** The high-level inliner of a compiled function: a copy of the body at the call, its
        arguments bound to the parameters first. A missing body, or one that can't be inlined,
        leaves the call as it is. */
    static juce::Result buildInlinedBody (SyntaxTree* body, const FunctionInfo& info, InlineData* data);

private:
    /** Number parameters or struct objects, a number or no result, no return inside a loop
        and no local objects. */
    static bool canBeInlined (Statement& body, const FunctionInfo& info);

    // The most syntax tree nodes a body may have to be copied into its calls.
    static constexpr int maxInlinedNodes = 256;

    // The body the function's inliner copies, cleared when the body goes; one for the
    // function's life, as its signature (and the inliner with it) is entered once.
    std::shared_ptr<SyntaxTree*> inlinerBody = std::make_shared<SyntaxTree*> (nullptr);

    /** Pass 6 enters the signature in the class's function class (a second definition with the
        same parameter types is an error), so that every body may call every function. */
    void enterSignature (BaseScope* scope);
    bool signatureEntered = false;
};

/** Variables of a complex type with their optional initialiser list. */
class ComplexTypeDefinition : public Expression,
                              public TypeDefinitionBase
{
public:
    ComplexTypeDefinition (const ParserHelpers::CodeLocation& l, const juce::Array<NamespacedIdentifier>& ids, const TypeDescriptor& type)
        : Expression (l), ids (ids), type (type) {}

    TypeDescriptor getTypeDescriptor() const override { return type; }

    /** At class level: pass 1 finishes the type's layout, pass 2 sizes the class data for every
        variable, pass 4 places them in it and pass 5 writes their initial values (the list, else
        the type's defaults unless a child gives the value). */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "ComplexTypeDefinition"; }
    juce::Array<NamespacedIdentifier> getDefinedIds() const override { return ids; }

    juce::Array<NamespacedIdentifier> ids;
    TypeDescriptor type;
    InitialiserList::Ptr initValues;
    juce::ReferenceCountedArray<AssemblyRegister> stackRegisters;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

/** A struct declaration: child 0 is its body. In pass 1 the body's data definitions become the
    struct's members in declaration order and its layout is finished. */
class ClassStatement : public Statement
{
public:
    ClassStatement (const ParserHelpers::CodeLocation& l, ComplexType::Ptr classType, Statement::Ptr body);
    ~ClassStatement() override;

    /** The body in the struct's own class scope, made on the first call. */
    void process (BaseCompiler* compiler, BaseScope* scope) override;
    size_t getDataSize (BaseCompiler* compiler, BaseScope* scope) const override;

    /** Class statements are not copied: null. */
    Statement::Ptr clone (const ParserHelpers::CodeLocation& l) const override;
    juce::Identifier getKindId() const override { return "ClassStatement"; }

    ComplexType::Ptr classType;
    std::unique_ptr<ClassScope> classScope;

protected:
    void addValueTreeProperties (juce::ValueTree& v) const override;
};

/** The "=" a complex target type offers for a value of the given type (one taking a plain
    pointer takes any value, and says itself what it refuses), or an empty description. */
FunctionInfo findAssignOperator (const TypeDescriptor& targetType, const TypeDescriptor& valueType);

} // namespace xova::jit::Operations
