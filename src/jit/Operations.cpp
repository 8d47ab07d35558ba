/*
 * Implements the nodes of the syntax tree: copying them, typing them and turning whole functions
 * into machine code. The compiler walks the tree once per pass and calls process on each node with
 * the current scope; most nodes process their children first and then act only in the passes that
 * concern them. Data allocation gives names, elements and loop iterators their types, and the type
 * check then relies on those types to insert casts, choose functions, refuse writes to const
 * objects and inline calls. A node may replace itself in its parent while it is processed, so
 * child pointers must be read again afterwards. Function drives a pass sequence of its own over
 * its body and later hands that body to the code generator.
 */
#include "jit/Operations.h"

#include "jit/AsmCodeGenerator.h"
#include "jit/BaseCompiler.h"
#include "jit/ClassCompiler.h"
#include "jit/ClassScope.h"
#include "jit/DynType.h"
#include "jit/FunctionClass.h"
#include "jit/FunctionParser.h"
#include "jit/GlobalScope.h"
#include "jit/NamespaceHandler.h"
#include "jit/SpanType.h"
#include "jit/StructType.h"
#include "jit/VariadicType.h"
#include "jit/WrapType.h"
#include "tools/IdentifierTables.h"

namespace xova::jit::Operations
{

namespace
{
using Location = ParserHelpers::CodeLocation;

// Gives null both for a null statement and for one that is no expression, as dynamic_cast of null
// is null. The result holds its own reference, so a fresh clone outlives the temporary it came in.
Expression::Ptr asExpression (const Statement::Ptr& s)
{
    return dynamic_cast<Expression*> (s.get());
}

/** Child i cloned at the location, as an expression (null when there is none). */
Expression::Ptr cloneChild (const Statement& s, int index, const Location& l)
{
    if (auto* child = s.getChildStatement (index))
        return asExpression (child->clone (l));

    return nullptr;
}

// A missing child yields a default descriptor, so callers can compare the type without testing the
// child for null first.
TypeDescriptor typeOfChild (const Statement& s, int index)
{
    if (auto* child = s.getChildStatement (index))
        return child->getTypeDescriptor();

    return {};
}

// False for null too, which is what ends the walks below when a node has no child 0.
bool isPartAccess (Statement* s)
{
    // A reference into an object (a chain's child) is a part of it too.
    return dynamic_cast<DotOperator*> (s) != nullptr || dynamic_cast<Subscript*> (s) != nullptr || dynamic_cast<MemoryReference*> (s) != nullptr;
}

// A member or element is part of every object it is reached through: writing it changes a
// const one among them.
bool insideConstObject (Statement* part)
{
    // Tests the object to the left of each access: for a.b[2] first the type of a.b, then that of
    // a. The type of the outermost part is not looked at, and a plain variable gives false at
    // once, so callers that accept a plain name test its const flag themselves.
    for (; isPartAccess (part); part = part->getChildStatement (0))
        if (typeOfChild (*part, 0).isConst)
            return true;

    return false;
}

/** In a struct's function, writing a member of the object it works on (or a part of one)
    makes the function one that a const object refuses. */
void noteObjectWrite (Statement* target, BaseScope* scope)
{
    // Child 0 of every part access is the object it reaches into, so pos.x ends at the reference
    // to pos. A target that is a plain name is its own root.
    while (isPartAccess (target))
        target = target->getChildStatement (0);

    // The variable's scope is filled in by VariableReference::process during data allocation, so
    // this function has an effect only from the passes after it, such as the type check.
    auto* name = dynamic_cast<VariableReference*> (target);
    auto* declaring = name != nullptr ? dynamic_cast<ClassScope*> (name->variableScope.get()) : nullptr;
    auto* function = scope != nullptr ? scope->getParentFunctionScope() : nullptr;

    // The declaring scope separates a member from a local: a local or a parameter is not declared
    // in a class scope with a struct type and leaves the flag alone. The flag is only ever set
    // here, so one write anywhere in the body is enough.
    if (declaring != nullptr && declaring->getStructType() != nullptr && function != nullptr)
        function->writesObject = true;
}
/** Whether the function writes the object of the type it is called on. A chain's call is one
    call per child: it writes when one of the children's does. */
bool writesItsObject (ComplexType* type, const FunctionInfo& f, const juce::Array<TypeDescriptor>& argumentTypes)
{
    // The answer rests on the flag that Function::process hands to the struct after checking the
    // body, so that body must have been processed before a call to it is judged.
    if (auto* structType = dynamic_cast<StructType*> (type))
        return structType->writesObject (f);

    if (auto* chain = dynamic_cast<VariadicTypeBase*> (type))
    {
        // A child may be a chain itself; the recursive call then looks into its children in turn.
        for (int k = 0; k < chain->getNumSubTypes(); ++k)
        {
            auto* child = chain->getSubType (k);
            FunctionClass::Ptr functions (child->getFunctionClass());
            juce::Array<FunctionInfo> matches;

            // The same function has a different full name in each child's class, so the name is
            // rebuilt from the child's class name and the last part of f.
            if (functions != nullptr)
                functions->collectMatches (matches, functions->getClassName().getChildId (f.id.getIdentifier()));

            // Matching by name alone would let an overload with other parameters mark the call as
            // writing.
            for (auto& m : matches)
                if (m.matchesArgumentTypes (argumentTypes) && writesItsObject (child, m, argumentTypes))
                    return true;
        }
    }

    return false;
}
} // namespace

Statement::Ptr Noop::clone (const Location& l) const
{
    return new Noop (l);
}

//==============================================================================
BinaryOp::BinaryOp (const Location& l, Expression::Ptr left, Expression::Ptr right, TokenType op)
    : Expression (l), op (op)
{
    // The order fixes the indexes used below: child 0 is the left operand, child 1 the right one.
    addStatement (left);
    addStatement (right);
}

// The left operand stands for the whole expression, which is why the type check has to bring both
// operands to one type.
TypeDescriptor BinaryOp::getTypeDescriptor() const
{
    return typeOfChild (*this, 0);
}

void BinaryOp::process (BaseCompiler* compiler, BaseScope* scope)
{
    // Children go first, so that their types are settled and their own casts are in place before
    // this node compares them.
    processWithChildren (compiler, scope);

    if (compiler->getCurrentPass() != BaseCompiler::TypeCheck)
        return;

    // The operators are compared by their text, as two tokens with equal text need not share an
    // address. Logical operators demand Integer operands; for the others the empty descriptor
    // leaves the expected type open.
    if (juce::String (op) == JitTokens::logicalAnd || juce::String (op) == JitTokens::logicalOr)
        checkAndSetType (0, TypeDescriptor (Types::Integer));
    else
        checkAndSetType (0, {});
}

Statement::Ptr BinaryOp::clone (const Location& l) const
{
    auto* copy = new BinaryOp (l, cloneChild (*this, 0, l), cloneChild (*this, 1, l), op);
    // The flag is no constructor argument, so it has to be carried over by hand.
    copy->usesTempRegister = usesTempRegister;
    return copy;
}

void BinaryOp::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("OpType", juce::String (op), nullptr);
    v.setProperty ("UseTempRegister", usesTempRegister, nullptr);
}

Compare::Compare (const Location& l, Expression::Ptr left, Expression::Ptr right, TokenType op)
    : Expression (l), op (op)
{
    addStatement (left);
    addStatement (right);
}

// The left operand decides the type and the right one is cast to it. An int on the left and a
// float on the right are compared as ints; with the sides swapped they are compared as floats.
void Compare::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    if (compiler->getCurrentPass() != BaseCompiler::TypeCheck || getNumChildStatements() < 2)
        return;

    auto leftType = getChildStatement (0)->getTypeDescriptor().getType();

    // Equal types need no cast, so neither a warning nor a new node appears for them.
    if (getChildStatement (1)->getTypeDescriptor().getType() == leftType)
        return;

    // The text names int whatever the left type is: it is the warning users know.
    Statement::Ptr cast (new Cast (location, asExpression (getChildStatement (1)), leftType));
    logMessage (compiler, BaseCompiler::Warning, "Implicit cast to int for comparison");
    // The former right operand lives on as the cast's child; only its place in this node is taken
    // by the cast.
    replaceChildStatement (1, cast);
}

Statement::Ptr Compare::clone (const Location& l) const
{
    return new Compare (l, cloneChild (*this, 0, l), cloneChild (*this, 1, l), op);
}

void Compare::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("OpType", juce::String (op), nullptr);
}

LogicalNot::LogicalNot (const Location& l, Expression::Ptr operand) : Expression (l)
{
    addStatement (operand);
}

void LogicalNot::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    // Truth values are Integer in this language. Unlike a comparison, this node inserts no cast: a
    // float operand is an error.
    if (compiler->getCurrentPass() == BaseCompiler::TypeCheck && typeOfChild (*this, 0).getType() != Types::Integer)
        throwError ("Wrong type for logic operation");
}

Statement::Ptr LogicalNot::clone (const Location& l) const
{
    return new LogicalNot (l, cloneChild (*this, 0, l));
}

Negation::Negation (const Location& l, Expression::Ptr operand) : Expression (l)
{
    addStatement (operand);
}

// Negating changes no type, so the operand is asked each time and a replaced operand is followed
// without any stored state.
TypeDescriptor Negation::getTypeDescriptor() const
{
    return typeOfChild (*this, 0);
}

Statement::Ptr Negation::clone (const Location& l) const
{
    return new Negation (l, cloneChild (*this, 0, l));
}

UnaryOp::UnaryOp (const Location& l, Expression::Ptr operand) : Expression (l)
{
    addStatement (operand);
}

// Two bools follow each other here, pre before decrement, and swapping them would compile without
// a word. The same order is used by clone.
Increment::Increment (const Location& l, Expression::Ptr operand, bool isPre, bool isDecrement)
    : UnaryOp (l, operand), isDecrement (isDecrement), isPre (isPre)
{
}

TypeDescriptor Increment::getTypeDescriptor() const
{
    return typeOfChild (*this, 0);
}

void Increment::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    if (compiler->getCurrentPass() != BaseCompiler::TypeCheck)
        return;

    // Catches ++i++ and the like: the inner increment gives a value, and the outer one would have
    // no variable to write back to.
    if (dynamic_cast<Increment*> (getChildStatement (0)) != nullptr)
        throwError ("Can't combine incrementors");

    // The node's type is that of its operand, so this tests the variable itself. Float and double
    // variables are refused, not converted.
    if (getType() != Types::Integer)
        throwError ("Can't increment non integer variables.");

    // An increment writes its operand as an assignment does.
    auto* operand = getChildStatement (0);

    // Covers parts such as o.x++ or o[0]++ where o, or anything between it and the part, is const.
    if (insideConstObject (operand))
        throwError ("Can't modify const object");

    // A plain name is no part of an object, so the test above passes it and its own const flag has
    // to be looked at here.
    if (auto* name = dynamic_cast<VariableReference*> (operand); name != nullptr && name->getTypeDescriptor().isConst)
        throwError ("Can't change constant variable");

    // Comes after the const tests, so a refused increment leaves no mark on the function.
    noteObjectWrite (operand, scope);
}

Statement::Ptr Increment::clone (const Location& l) const
{
    return new Increment (l, cloneChild (*this, 0, l), isPre, isDecrement);
}

void Increment::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("IsPre", isPre, nullptr);
    v.setProperty ("IsDec", isDecrement, nullptr);
}

//==============================================================================
TernaryOp::TernaryOp (const Location& l, Expression::Ptr condition, Expression::Ptr trueValue, Expression::Ptr falseValue)
    : Expression (l)
{
    // Child 0 is the condition, child 1 the value when it holds and child 2 the value when it
    // doesn't.
    addStatement (condition);
    addStatement (trueValue);
    addStatement (falseValue);
}

void TernaryOp::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    // The 1 leaves the condition out: only the two values have to agree on a type. What they agree
    // on becomes the type of the whole expression.
    if (compiler->getCurrentPass() == BaseCompiler::TypeCheck)
        type = checkAndSetType (1, type);
}

Statement::Ptr TernaryOp::clone (const Location& l) const
{
    // The type is deduced again by the copy.
    return new TernaryOp (l, cloneChild (*this, 0, l), cloneChild (*this, 1, l), cloneChild (*this, 2, l));
}

IfStatement::IfStatement (const Location& l, Expression::Ptr condition, Statement::Ptr trueBranch, Statement::Ptr falseBranch)
    : Statement (l)
{
    // Child 0 is the condition, child 1 the branch taken when it holds and child 2 the else
    // branch, which may be null.
    addStatement (condition);
    addStatement (trueBranch);
    addStatement (falseBranch);
}

void IfStatement::process (BaseCompiler* compiler, BaseScope* scope)
{
    processBase (compiler, scope);

    // An if without else has no child 2, hence the null test. The condition is processed before
    // both branches.
    for (int i = 0; i < getNumChildStatements(); ++i)
        if (auto* child = getChildStatement (i))
            child->process (compiler, scope);

    // Checked after the children, when the condition's type is final. No cast is made, so a float
    // condition must be compared explicitly.
    if (compiler->getCurrentPass() == BaseCompiler::TypeCheck && typeOfChild (*this, 0).getType() != Types::Integer)
        throwError ("Condition must be boolean expression");
}

Statement::Ptr IfStatement::clone (const Location& l) const
{
    // Only the else branch is optional. The true branch is cloned without a test, so a node must
    // not be built without one.
    auto falseBranch = getChildStatement (2) != nullptr ? getChildStatement (2)->clone (l) : nullptr;
    return new IfStatement (l, cloneChild (*this, 0, l), getChildStatement (1)->clone (l), falseBranch);
}

// Child 0 is what the loop runs over, child 1 its body. The iterator is no child but a symbol,
// whose type may stay open until data allocation.
Loop::Loop (const Location& l, const Symbol& it, Expression::Ptr target, Statement::Ptr body)
    : Expression (l), iterator (it)
{
    addStatement (target);
    addStatement (body);
}

Loop::~Loop()
{
    // Weak references to the loop read null from here on. This has to happen while the object is
    // still whole, before its members are destroyed.
    masterReference.clear();
}

// In data allocation the order is fixed: first the target, then the iterator's type from it, then
// the body, whose names take that type. The other passes merely visit target and body, except code
// generation, which visits neither.
void Loop::process (BaseCompiler* compiler, BaseScope* scope)
{
    processBase (compiler, scope);

    auto* target = getChildStatement (0);
    auto* body = getChildStatement (1);

    if (compiler->getCurrentPass() != BaseCompiler::AllocatingData)
    {
        // The code generator emits the loop itself.
        if (compiler->getCurrentPass() == BaseCompiler::CodeGeneration)
            return;

        if (target != nullptr)
            target->process (compiler, scope);

        if (body != nullptr)
            body->process (compiler, scope);

        return;
    }

    // Without a target there is no element type, so the body is left unvisited in this pass as
    // well.
    if (target == nullptr)
        return;

    target->process (compiler, scope);

    // A target may replace itself while it is processed (toSimd becomes its SIMD view).
    target = getChildStatement (0);
    // Everything below reads the type of the node now in place, so a target that became a SIMD
    // view gives the view's element type and not the float of the span beneath it.
    auto targetType = target->getTypeDescriptor();
    auto iteratorType = iterator.typeInfo;

    // An auto iterator takes the element type as it is. A written type has to equal it exactly,
    // because the iterator stands for the element in memory and a conversion would need a separate
    // value.
    auto checkElement = [&] (const TypeDescriptor& element) {
        if (iteratorType.isDynamic())
            iteratorType = element;
        else if (! (iteratorType == element))
            throwError ("iterator type mismatch: " + iteratorType.toString() + " expected: " + element.toString());
    };

    // Spans and dyns carry their element type in their complex type; a block is a primitive type
    // and is recognised by its id. Any other target leaves the iterator as it was.
    if (auto* span = dynamic_cast<SpanType*> (targetType.complexType.get()))
    {
        loopKind = Span;
        checkElement (span->getElementType());
    }
    else if (auto* dyn = dynamic_cast<DynType*> (targetType.complexType.get()))
    {
        loopKind = Dyn;
        checkElement (dyn->getElementType());
    }
    else if (! targetType.isComplexType() && targetType.getType() == Types::Block)
    {
        loopKind = Block;

        // A block's elements are floats, so auto becomes Float while the written const and
        // reference flags are kept. A written type other than Float is refused.
        if (iteratorType.isDynamic())
        {
            auto qualified = TypeDescriptor (Types::Float, iteratorType.isConst);
            qualified.isRef = iteratorType.isRef;
            iteratorType = qualified;
        }
        else if (iteratorType.isComplexType() || iteratorType.getType() != Types::Float)
            throwError ("Illegal iterator type");
    }

    if (loopKind != Undefined)
    {
        // The iterator is the element itself: over a const object it can only read it, and a
        // writable reference to it is refused as one to a const variable is.
        if (targetType.isConst || insideConstObject (target))
        {
            // Over a const span, a written float& is refused, while auto& passes and turns const
            // below. The test asks iterator.typeInfo for that, since it still holds the type as
            // written; the iterator is replaced only after this block.
            if (iteratorType.isRef && ! iteratorType.isConst && ! iterator.typeInfo.isDynamic())
                throwError ("Can't modify const object");

            iteratorType.isConst = true;
        }

        // Has to happen before the body is processed: names in the body ask the namespace handler
        // for this type, and decideLoadIterator compares them with this symbol.
        iterator = Symbol (iterator.id, iteratorType);

        if (auto* classCompiler = dynamic_cast<ClassCompiler*> (compiler))
            classCompiler->getNamespaceHandler().setTypeOf (iterator.id, NamespaceHandler::Variable, iteratorType);
    }

    if (body != nullptr)
        body->process (compiler, scope);

    // Decided last, on the processed body, as nodes in it may have been replaced.
    loadIterator = decideLoadIterator();
}

// Tells whether each pass of the loop must read the element before the body runs. It follows the
// first mention of the iterator. In a body that opens with s = 0.0f the element is overwritten
// unread and the result is false; for s = s * 0.5f, or a compound operator, the old value is
// needed and the result is true. Where there is no such evidence the current setting is kept.
bool Loop::decideLoadIterator()
{
    auto* body = getChildStatement (1);

    if (body == nullptr)
        return loadIterator;

    // Compares by name only, so it also works on nodes whose scope has not been found.
    auto refersToIterator = [this] (Statement* s) {
        auto* v = dynamic_cast<VariableReference*> (s);
        return v != nullptr && v->id.id == iterator.id;
    };

    VariableReference* first = nullptr;

    {
        VariableReferenceWalk walk (body, false);

        // Stops at the first mention; later ones don't matter, as by then the element is either
        // loaded or already written.
        while (auto* v = walk.next())
        {
            if (refersToIterator (v))
            {
                first = v;
                break;
            }
        }
    }

    if (first == nullptr)
        return loadIterator;

    Assignment* assignment = nullptr;

    // Climbs from the mention to the closest assignment around it, but not past this loop, so an
    // assignment that encloses the loop is not taken for one in its body.
    for (auto* p = first->getParent(); p != nullptr && p != this; p = p->getParent())
    {
        if ((assignment = dynamic_cast<Assignment*> (p)) != nullptr)
            break;
    }

    if (assignment == nullptr)
        return loadIterator;

    juce::String op (assignment->assignmentType);

    // Child 1 is the target. If the mention is elsewhere, it sits in the value or inside a larger
    // target such as s.x or data[s], and these need the element. A compound operator reads its
    // target as well.
    if (assignment->getChildStatement (1) != first || op != "=")
        return true;

    // Skipping the load is safe only when every pass runs the write before anything else: the
    // assignment must open the body. One inside a branch (or behind a continue) would store an
    // element that was never read on the paths that don't write it.
    auto* opener = body->getNumChildStatements() > 0 ? body->getChildStatement (0) : nullptr;

    if (opener != assignment)
        return true;

    // The assignment opens the body and writes the iterator, but its value may still read it, as
    // in s = s + 1.0f. Any mention in the value asks for the load.
    auto* value = assignment->getChildStatement (0);
    return value != nullptr && value->forEachRecursive (refersToIterator);
}

Statement::Ptr Loop::clone (const Location& l) const
{
    auto* body = getChildStatement (1);
    // The loop kind and the load flag are not copied: the copy finds both in its own data
    // allocation pass.
    return new Loop (l, iterator, cloneChild (*this, 0, l), body != nullptr ? body->clone (l) : nullptr);
}

void Loop::addValueTreeProperties (juce::ValueTree& v) const
{
    // The exported names are those of the kinds one below: a dyn loop reads "Block".
    static const char* names[] = { "Undefined", "Span", "Block", "CustomObject" };
    // The limit keeps the index within the four names whatever the kind's number is.
    v.setProperty ("LoopType", names[juce::jlimit (0, 3, loopKind)], nullptr);
    v.setProperty ("LoadIterator", loadIterator, nullptr);
    v.setProperty ("Iterator", iterator.toString(), nullptr);
}

void ControlFlowStatement::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    if (compiler->getCurrentPass() != BaseCompiler::TypeCheck)
        return;

    // Climbs from the node itself, so the innermost loop is found first: a break in a nested loop
    // ends that loop only.
    for (auto* p = static_cast<Statement*> (this); p != nullptr; p = p->getParent())
    {
        if (auto* loop = dynamic_cast<Loop*> (p))
        {
            // Found by each node for itself during the type check.
            parentLoop = loop;
            return;
        }
    }

    throwError ("a " + getKindId().toString() + " may only be used within a loop or switch");
}

Statement::Ptr ControlFlowStatement::clone (const Location& l) const
{
    // The loop is left out on purpose: a copy belongs to the copied loop, not to the one the
    // original sits in, and finds it when it is type checked.
    return new ControlFlowStatement (l, isBreak);
}

ReturnStatement::ReturnStatement (const Location& l, Expression::Ptr value) : Expression (l)
{
    // The value is null for a plain return, so each use of child 0 below tests it.
    addStatement (value);
}

TypeDescriptor ReturnStatement::getTypeDescriptor() const
{
    // The type is the one the surrounding function declares, not that of the value. In inlined
    // code the return scope is the copied block, which is why buildInlinedBody sets that block's
    // return type.
    if (auto* scope = findReturnScope (const_cast<ReturnStatement*> (this)))
        return scope->returnType;

    return {};
}

void ReturnStatement::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    if (compiler->getCurrentPass() != BaseCompiler::TypeCheck)
        return;

    BaseScope* functionScope = scope;

    // Climbs out of nested blocks to the function. Reaching the top without one means the return
    // stands outside any function.
    while (functionScope != nullptr && functionScope->getScopeType() != BaseScope::Function)
        functionScope = functionScope->getParent();

    if (dynamic_cast<FunctionScope*> (functionScope) == nullptr)
        throwError ("Can't deduce return type.");

    auto isVoid = [] (const TypeDescriptor& t) { return ! t.isComplexType() && t.getType() == Types::Void; };
    auto returnType = getTypeDescriptor();
    auto* value = getChildStatement (0);
    // An expression of type void counts as no value, so a void function may return the result of
    // calling another void function.
    auto hasValue = value != nullptr && ! isVoid (value->getTypeDescriptor());

    if (isVoid (returnType) && hasValue)
        throwError ("Can't return a value from a void function.");

    // Tests for a missing expression only. One that is there but has the wrong type is left to
    // checkChildType below.
    if (! isVoid (returnType) && value == nullptr)
        throwError ("function must return a value");

    if (value != nullptr)
        checkChildType (0, returnType);
}

Statement::Ptr ReturnStatement::clone (const Location& l) const
{
    return new ReturnStatement (l, cloneChild (*this, 0, l));
}

juce::Identifier ReturnStatement::getKindId() const
{
    // The same node is exported under two names: one for a return of its own function, the other
    // for a return in a body copied into a caller, where it leaves only the copied block.
    return findInlinedRoot (const_cast<ReturnStatement*> (this)) != nullptr ? "InlinedReturnValue" : "ReturnStatement";
}

void ReturnStatement::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("Type", getTypeDescriptor().toString(), nullptr);
}

//==============================================================================
Subscript::Subscript (const Location& l, Expression::Ptr parentExpression, Expression::Ptr index)
    : Expression (l)
{
    // Child 0 is the object that is indexed, child 1 the index.
    addStatement (parentExpression);
    addStatement (index);
}

// Works in two steps. Data allocation finds the element type, so that nodes around the access can
// take theirs from it; the type check then judges the index, whose type is final by then.
void Subscript::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);
    auto pass = compiler->getCurrentPass();

    if (pass != BaseCompiler::AllocatingData && pass != BaseCompiler::TypeCheck)
        return;

    auto parentType = typeOfChild (*this, 0);
    auto* span = dynamic_cast<SpanType*> (parentType.complexType.get());

    if (pass == BaseCompiler::AllocatingData)
    {
        if (span != nullptr)
        {
            subscriptKind = SpanParent;
            spanType = span;
            elementType = span->getElementType();
        }
        else if (parentType.getType() == Types::Block)
        {
            // The two flags are const and reference: an element of a block is a writable place in
            // the block, not a copied value.
            subscriptKind = BlockParent;
            elementType = TypeDescriptor (Types::Float, false, true);
        }

        // A parent of any other type is no error yet, as its type may become known later. The type
        // check refuses it.
        return;
    }

    auto indexType = typeOfChild (*this, 1);
    auto* wrap = dynamic_cast<WrapType*> (indexType.complexType.get());

    // Two kinds of index pass: a plain int, or a wrap, whose type limits its range.
    if (wrap == nullptr && (indexType.isComplexType() || indexType.getType() != Types::Integer))
        throwError ("index must be an integer value");

    if (span == nullptr)
    {
        // Only spans and blocks can be indexed. The size tests further down apply to spans alone,
        // whose type carries the number of elements.
        if (parentType.getType() != Types::Block)
            throwError ("Can't use []-operator");

        elementType = TypeDescriptor (Types::Float, false, true);
        return;
    }

    // Elements are addressed without a run-time test: every index must be known to fit now.
    auto size = (juce::uint32) span->getNumElements();
    auto* index = dynamic_cast<Expression*> (getChildStatement (1));

    // Both tests compare as unsigned, which covers the two ends at once. With a span of 4, a
    // constant 3 passes, 4 fails, and -1 turns into 4294967295 and fails too. A wrap is judged by
    // its largest value: a wrap of size 4 reaches 3 and passes, one of size 8 reaches 7 and is
    // refused.
    if (index != nullptr && index->isConstant())
    {
        if ((juce::uint32) index->getConstantValue().toInt() >= size)
            throwError ("constant index out of bounds");
    }
    else if (wrap == nullptr)
        throwError ("Can't use non-constant or non-wrapped index");
    else if ((juce::uint32) (wrap->getSize() - 1) >= size)
        throwError ("wrap limit exceeds span size");
}

Statement::Ptr Subscript::clone (const Location& l) const
{
    auto* copy = new Subscript (l, cloneChild (*this, 0, l), cloneChild (*this, 1, l));
    // Gives the copy a type even before it has been through data allocation. The kind of the
    // parent is found again there.
    copy->elementType = elementType;
    copy->isWrite = isWrite;
    return copy;
}

void Subscript::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("Write", isWrite, nullptr);
    v.setProperty ("ElementType", elementType.toString(), nullptr);
    v.setProperty ("ParentType", typeOfChild (*this, 0).toString(), nullptr);
}

DotOperator::DotOperator (const Location& l, Expression::Ptr object, Expression::Ptr member)
    : Expression (l)
{
    // Child 0 is the object, child 1 the member's name as a variable reference.
    addStatement (object);
    addStatement (member);
}

void DotOperator::process (BaseCompiler* compiler, BaseScope* scope)
{
    // A constant of a function class (Math.PI) is its value; the class name is no variable.
    if (compiler->getCurrentPass() == BaseCompiler::AllocatingData && scope != nullptr)
    {
        auto* owner = dynamic_cast<VariableReference*> (getChildStatement (0));
        auto* name = dynamic_cast<VariableReference*> (getChildStatement (1));
        auto* global = scope->getGlobalScope();

        // The owner has to be a name of one part: Math qualifies, since its parent is the empty
        // name and so not valid, while a::Math does not.
        if (owner != nullptr && name != nullptr && global != nullptr && owner->id.id.isValid() && ! owner->id.id.getParent().isValid())
        {
            // Joins the two names into the form constants are stored under: Math.PI is looked up
            // as Math::PI.
            auto constantId = owner->id.id.getChildId (name->id.id.getIdentifier());

            if (global->hasConstant (constantId))
            {
                // Replacing this node drops the parent's reference to it, which may be the last
                // one. Without this the object could be destroyed while its own method still runs.
                Statement::Ptr held (this);
                Statement::Ptr value (new Immediate (location, global->constantValue (constantId)));
                replaceInParent (value);
                // The parent was visiting this node, not the new one, so the value has to be given
                // the current pass here.
                value->process (compiler, scope);
                return;
            }
        }
    }

    processWithChildren (compiler, scope);
    auto pass = compiler->getCurrentPass();
    auto* member = dynamic_cast<VariableReference*> (getChildStatement (1));

    // The later passes have nothing to resolve, as the offset and the member's type stay as found.
    if (member == nullptr || (pass != BaseCompiler::AllocatingData && pass != BaseCompiler::TypeCheck))
        return;

    auto* object = getChildStatement (0);
    auto* structType = dynamic_cast<StructType*> (typeOfChild (*this, 0).complexType.get());

    if (structType == nullptr)
    {
        // A value has no members: the error points at the value.
        if (pass == BaseCompiler::TypeCheck)
            object->throwError ("expression must have class type");

        return;
    }

    // An object whose type is known only from the type check on (a chain's get<N>) gets its
    // member there.
    if (memberOffset >= 0)
        return;

    auto name = member->id.id.getIdentifier();

    // Only the last part of the member's name counts; any namespace the parser put in front of it
    // is ignored in the lookup.
    if (! structType->hasMember (name))
        throwError ("Can't resolve symbol " + member->id.id.toString());

    auto type = structType->getMemberTypeInfo (name);
    // Const passes down from the object: reading o.x of a const o gives a const type even where x
    // was declared without it. In a.b.c it passes on step by step.
    type.isConst = type.isConst || typeOfChild (*this, 0).isConst;
    member->id = Symbol (structType->getId().getChildId (name), type);
    // A value of 0 or more also marks the access as resolved, so that the type check does not
    // repeat the work done in data allocation.
    memberOffset = (int) structType->getMemberOffset (name);
}

// Adds the offsets along nested accesses. In a.b.c, with b at 8 in a and c at 4 in b, the outer
// node adds 4, the inner one 8, and the result is a with 12. The sum is added to what is passed
// in, so the caller starts it at 0. The walk ends at the first object that is no dot access, for
// instance a subscript.
Statement* DotOperator::getRootObject (int& offsetInBytes)
{
    // An offset below 0 means not resolved yet and counts as 0, so it can't shift the sum.
    offsetInBytes += juce::jmax (0, memberOffset);

    if (auto* inner = dynamic_cast<DotOperator*> (getChildStatement (0)))
        return inner->getRootObject (offsetInBytes);

    return getChildStatement (0);
}

TypeDescriptor DotOperator::getTypeDescriptor() const
{
    // The member's reference gets its type when the access is resolved; before that this gives
    // whatever the bare name has.
    return typeOfChild (*this, 1);
}

Statement::Ptr DotOperator::clone (const Location& l) const
{
    // The offset is not passed on, so the copy resolves its member again against its own object.
    return new DotOperator (l, cloneChild (*this, 0, l), cloneChild (*this, 1, l));
}

// The type is fixed at construction and not derived from the base: the node stands for a place of
// that type, offset bytes into the base.
MemoryReference::MemoryReference (const Location& l, Expression::Ptr base, const TypeDescriptor& type, int offset)
    : Expression (l), offsetInBytes (offset), type (type)
{
    addStatement (base);
}

Statement::Ptr MemoryReference::clone (const Location& l) const
{
    return new MemoryReference (l, cloneChild (*this, 0, l), type, offsetInBytes);
}

void MemoryReference::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("Offset", offsetInBytes, nullptr);
}

CastedSimd::CastedSimd (const Location& l, Expression::Ptr span) : Expression (l)
{
    addStatement (span);
}

// The view's type is built in data allocation, since loops and other users around it need it then.
// The demands on the element type and count are checked only in the type check.
void CastedSimd::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);
    auto pass = compiler->getCurrentPass();

    if (pass != BaseCompiler::AllocatingData && pass != BaseCompiler::TypeCheck)
        return;

    auto* span = dynamic_cast<SpanType*> (typeOfChild (*this, 0).complexType.get());

    // Holds in both passes, so a call on anything but a span fails as soon as data is allocated.
    if (span == nullptr)
        throwError ("Can't convert non-span to SIMD span");

    if (pass == BaseCompiler::TypeCheck)
    {
        if (span->getElementType().isComplexType() || span->getElementType().getType() != Types::Float)
            throwError ("Can't convert non-float to SIMD");

        // Each float4 takes four floats: a span of 16 becomes 4 elements, while a span of 10 would
        // leave 2 floats outside the view and is refused.
        if (span->getNumElements() % 4 != 0)
            throwError ("Span needs to be multiple of 4 to be convertible to SIMD");

        return;
    }

    // The namespace handler, which knows the type float4 and keeps registered types, is reached
    // only through a class compiler.
    auto* classCompiler = dynamic_cast<ClassCompiler*> (compiler);

    if (classCompiler == nullptr)
        return;

    auto& handler = classCompiler->getNamespaceHandler();
    auto float4 = handler.complexTypeNamed (NamespacedIdentifier ("float4"));

    if (float4 == nullptr)
        return;

    // The division rounds down: a span of 10 gets a view of 2 here, which exists only until the
    // type check refuses it. The element is a writable reference, so writing the view writes the
    // span.
    ComplexType::Ptr simd (new SpanType (TypeDescriptor (float4.get(), false, true), span->getNumElements() / 4));
    // The type to keep is the one registerComplexType returns, not the object built above.
    type = TypeDescriptor (handler.registerComplexType (simd.get()).get(), false, true);
}

Statement::Ptr CastedSimd::clone (const Location& l) const
{
    return new CastedSimd (l, cloneChild (*this, 0, l));
}

Statement::Ptr Immediate::clone (const Location& l) const
{
    return new Immediate (l, value);
}

void Immediate::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("Value", value.toString(), nullptr);
}

//==============================================================================
void VariableReference::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    // Names are resolved once, in data allocation. Later passes read the stored symbol and scope.
    if (compiler->getCurrentPass() != BaseCompiler::AllocatingData)
        return;

    // A member name is resolved by its access, with the object's type.
    if (auto* dot = dynamic_cast<DotOperator*> (getParent()); dot != nullptr && dot->getChildStatement (1) == this)
        return;

    auto isDefinition = false;

    // The name being defined is child 1 of a first assignment. It has no type to look up yet, as
    // the assignment gives it one after its children have been processed.
    if (auto* a = dynamic_cast<Assignment*> (getParent()))
        isDefinition = a->isFirst && a->getChildStatement (1) == this;

    // A member name after a dot is resolved with its object, a definition by its assignment;
    // any other name must be known.
    if (! id.resolved && ! isDefinition && dynamic_cast<DotOperator*> (getParent()) == nullptr)
    {
        if (auto* classCompiler = dynamic_cast<ClassCompiler*> (compiler))
        {
            auto& names = classCompiler->getNamespaceHandler();

            // A known name whose type comes later (a loop's iterator) is left as it is.
            if (names.symbolKind (id.id) == NamespaceHandler::Unknown)
                throwError ("Can't find symbol" + id.id.toString());

            // From here on the name carries its type itself. That type may still be open, which
            // the branch below deals with when the name is processed again.
            id = Symbol (id.id, names.valueTypeOf (id.id));
        }
    }
    else if (! isDefinition && id.typeInfo.isDynamic())
    {
        // A loop's auto iterator takes its element type when the loop reaches it, after the
        // names in its body were resolved: a member access on it needs that type.
        if (auto* classCompiler = dynamic_cast<ClassCompiler*> (compiler); classCompiler != nullptr)
        {
            auto& names = classCompiler->getNamespaceHandler();

            // Replaced only when the handler really knows more than the symbol does; a type that
            // is still open stays open.
            if (names.symbolKind (id.id) == NamespaceHandler::Variable && ! names.valueTypeOf (id.id).isDynamic())
                id = Symbol (id.id, names.valueTypeOf (id.id));
        }
    }

    // Looked up once and kept. Names are told apart by id and scope together, so two variables of
    // the same name in different functions stay separate.
    if (variableScope == nullptr && scope != nullptr)
        variableScope = scope->getScopeForSymbol (id.id);

    auto* declaring = variableScope.get();

    // The name belongs directly to the class scope that declares it, yet has no type. Definitions
    // give their variable a type when they are reached, so this use comes before its definition.
    if (! isDefinition && declaring != nullptr && declaring->getScopeType() == BaseScope::Class && declaring->getScopeSymbol() == id.id.getParent() && id.typeInfo.isDynamic())
        throwError ("Use of undefined variable " + id.id.toString());
}

Statement::Ptr VariableReference::clone (const Location& l) const
{
    auto* copy = new VariableReference (l, id);
    // The scope is left out: a copy may be placed in another function and looks up its scope
    // there.
    copy->parameterIndex = parameterIndex;
    return copy;
}

// Asks whether this is the first mention of its variable in the walk. Both the name and the scope
// have to match, so the scopes must have been found in data allocation before this is called.
bool VariableReference::isFirstReference()
{
    VariableReferenceWalk walk (this, true);

    while (auto* other = walk.next())
        if (other->id.id == id.id && other->variableScope.get() == variableScope.get())
            return other == this;

    // When the walk meets no mention at all, this one counts as the first.
    return true;
}

void VariableReference::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("Symbol", id.toString(), nullptr);
}

InlinedArgument::InlinedArgument (const Location& l, int index, const Symbol& s, Expression::Ptr argument)
    : Expression (l), argumentIndex (index), symbol (s)
{
    addStatement (argument);
}

TypeDescriptor InlinedArgument::getTypeDescriptor() const
{
    // The argument's own type is given, not that of the parameter it is passed to.
    return typeOfChild (*this, 0);
}

Statement::Ptr InlinedArgument::clone (const Location& l) const
{
    return new InlinedArgument (l, argumentIndex, symbol, cloneChild (*this, 0, l));
}

void InlinedArgument::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("Arg", argumentIndex, nullptr);
    v.setProperty ("ParameterName", symbol.toString(), nullptr);
}

TypeDescriptor InlinedParameter::getTypeDescriptor() const
{
    // The parameter has no type of its own; it follows the argument it stands for. Without a
    // source the descriptor is a default one.
    return source != nullptr ? source->getTypeDescriptor() : TypeDescriptor();
}

Statement::Ptr InlinedParameter::clone (const Location& l) const
{
    return new InlinedParameter (l, symbol, source);
}

void InlinedParameter::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("Symbol", symbol.toString(), nullptr);
}

//==============================================================================
Cast::Cast (const Location& l, Expression::Ptr source, Types::ID target)
    : Expression (l), targetType (target)
{
    addStatement (source);
}

void Cast::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    if (compiler->getCurrentPass() != BaseCompiler::TypeCheck)
        return;

    // The source may have taken the target's type since the cast was made, and then the cast steps
    // aside. After the replacement the parent no longer holds this node, so nothing may follow
    // that touches it.
    if (auto* source = getChildStatement (0); source != nullptr && source->getTypeDescriptor() == targetType)
        replaceInParent (source);
}

Statement::Ptr Cast::clone (const Location& l) const
{
    // The conversion function is looked up again by the copy.
    auto* copy = new Cast (l, cloneChild (*this, 0, l), targetType.getType());
    // The conversion itself is not copied, only the text that describes it.
    copy->description = description;
    return copy;
}

void Cast::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("Source", typeOfChild (*this, 0).toString(), nullptr);
    v.setProperty ("Target", targetType.toString(), nullptr);
}

// The children are stored the other way round from the arguments: child 0 is the value, child 1
// the target. The value is thus processed first, and code that walks the children sees the value's
// names before the target's.
Assignment::Assignment (const Location& l, Expression::Ptr target, TokenType type, Expression::Ptr value, bool first)
    : Expression (l), assignmentType (type), isFirst (first)
{
    addStatement (value);
    addStatement (target);
}

TypeDescriptor Assignment::getTypeDescriptor() const
{
    // An assignment has the type of what it writes to, not that of the value.
    return typeOfChild (*this, 1);
}

// A target takes one of three paths: a member, an element or a plain name. Members and elements
// define nothing and matter only in the type check. A plain name may be a definition, and then its
// type, its class data and its first value are settled in the passes before it.
void Assignment::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    auto* target = dynamic_cast<VariableReference*> (getChildStatement (1));
    auto* value = getChildStatement (0);

    // The "=" of the target's type when it has one with an inliner that takes the value.
    auto takeOverloadedOperator = [&] (const TypeDescriptor& targetType) {
        // Compound operators and primitive targets have no operator of their own to look for; they
        // use the normal type check.
        if (juce::String (assignmentType) != "=" || ! targetType.isComplexType())
            return false;

        // Kept in the node, so the choice made here is still there after the type check. A result
        // without an inliner means that no operator takes the value.
        overloadedOperator = findAssignOperator (targetType, value->getTypeDescriptor());
        return overloadedOperator.inliner != nullptr;
    };

    // A definition creates a variable and changes no existing object, so first assignments are
    // left out.
    if (compiler->getCurrentPass() == BaseCompiler::TypeCheck && ! isFirst)
        noteObjectWrite (getChildStatement (1), scope);

    if (auto* member = dynamic_cast<DotOperator*> (getChildStatement (1)); member != nullptr && value != nullptr)
    {
        if (compiler->getCurrentPass() == BaseCompiler::TypeCheck)
        {
            if (insideConstObject (member))
                throwError ("Can't modify const object");

            // With an operator of its own the type takes the value as it is; otherwise the value
            // has to suit the member's type.
            if (! takeOverloadedOperator (member->getTypeDescriptor()))
                checkChildType (0, member->getTypeDescriptor());
        }

        // Leaves in every pass, as a member has no entry of its own in the class data.
        return;
    }

    // An element of a type with its own "=" (a wrap) keeps that type's rule.
    if (auto* element = dynamic_cast<Subscript*> (getChildStatement (1)); element != nullptr && value != nullptr)
    {
        auto elementType = element->getTypeDescriptor();

        if (compiler->getCurrentPass() == BaseCompiler::TypeCheck && insideConstObject (element))
            throwError ("Can't modify const object");

        if (compiler->getCurrentPass() == BaseCompiler::TypeCheck && elementType.isComplexType() && ! takeOverloadedOperator (elementType))
            checkChildType (0, elementType);

        return;
    }

    // A target that is neither a member, an element nor a name gets no treatment here.
    if (target == nullptr || value == nullptr)
        return;

    // Root data exists only for the class at the top. In a function the scope is no class scope
    // and in a struct there is no root data, so atClassLevel is false in both.
    auto* classScope = dynamic_cast<ClassScope*> (scope);
    auto* rootData = classScope != nullptr ? classScope->getRootData() : nullptr;
    auto atClassLevel = isFirst && rootData != nullptr;
    // Void counts as open too, so such a variable takes its type from the value just as an auto
    // one does.
    auto undetermined = [] (const TypeDescriptor& t) { return t.isDynamic() || (! t.isComplexType() && t.getType() == Types::Void); };

    // Takes the type from the value but const and reference from the definition: const auto x =
    // 2.0f gives a const float. The name handler is told as well, because later mentions of the
    // name ask it and not this node.
    auto takeValueType = [&] {
        auto type = value->getTypeDescriptor();
        type.isConst = target->id.typeInfo.isConst;
        type.isRef = target->id.typeInfo.isRef;
        target->id = Symbol (target->id.id, type);

        if (auto* names = classScope != nullptr ? classScope->getNamespaceHandler() : nullptr)
            names->setTypeOf (target->id.id, NamespaceHandler::Variable, type);
    };

    switch (compiler->getCurrentPass())
    {
        case BaseCompiler::CalculatingDataSize:
            // A variable's size must be known in this pass, so class variables get their type
            // here, one pass earlier than locals.
            if (atClassLevel && undetermined (target->id.typeInfo))
            {
                if (undetermined (value->getTypeDescriptor()))
                    throwError ("Can't deduce type");

                takeValueType();
            }

            // The whole size is added up in this pass, before the next one starts to place entries
            // in the data.
            if (atClassLevel)
                rootData->enlargeRequiredSize (target->id.typeInfo);
            break;

        case BaseCompiler::AllocatingData:
            // This is where locals get their type: the passes that Function runs over a body have
            // no size calculation. For class variables the type is settled already and the test is
            // false.
            if (isFirst && undetermined (target->id.typeInfo))
            {
                if (undetermined (value->getTypeDescriptor()))
                    throwError ("Can't deduce auto type");

                takeValueType();
            }

            if (atClassLevel)
                rootData->addTableEntry (scope, target->id);
            break;

        case BaseCompiler::InitialisingData:
            // Only constants can be stored ahead of time. This pass comes before the type check,
            // so no cast has been inserted and the literal still has its own type.
            if (atClassLevel && value->isConstant())
            {
                auto initial = value->getConstantValue();

                // Converts the literal to the variable's type by hand: for float x = 2 the Integer
                // 2 becomes a Float before it is stored.
                switch (target->id.typeInfo.getType())
                {
                    case Types::Integer: initial = TypedValue (initial.toInt()); break;
                    case Types::Float: initial = TypedValue (initial.toFloat()); break;
                    case Types::Double: initial = TypedValue (initial.toDouble()); break;
                    default: break;
                }

                if (auto r = rootData->initData (scope, target->id, *InitialiserList::makeSingleList (initial)); r.failed())
                    throwError (r.getErrorMessage());
            }
            break;

        case BaseCompiler::ResolvingSymbols:
            // The definition is exempt, as it gives the const variable its one value.
            if (! isFirst && target->id.typeInfo.isConst)
                throwError ("Can't change constant variable");
            break;

        case BaseCompiler::TypeCheck:
        {
            auto targetType = target->getTypeDescriptor();

            // A writable reference would let later writes change the const object it names.
            if (isFirst && targetType.isRef && ! targetType.isConst && (value->getTypeDescriptor().isConst || insideConstObject (value)))
                throwError ("Can't modify const object");

            // The type's own operator takes the value, so it must not be converted to the target's
            // type below.
            if (takeOverloadedOperator (targetType))
                return;

            checkChildType (0, targetType);
            break;
        }

        default: break;
    }
}

size_t Assignment::getDataSize (BaseCompiler*, BaseScope* scope) const
{
    if (scope != nullptr && scope->getScopeType() == BaseScope::Class && isFirst)
        return Types::getNativeTypeSize (typeOfChild (*this, 0).getType());

    return 0;
}

Statement::Ptr Assignment::clone (const Location& l) const
{
    // Child 1 is the target and child 0 the value, so they are passed in swapped to match the
    // constructor's arguments.
    return new Assignment (l, cloneChild (*this, 1, l), assignmentType, cloneChild (*this, 0, l), isFirst);
}

// Gives the target's name, or nothing when the target is a member or an element. ClassStatement
// reads the names of a struct's members through this.
juce::Array<NamespacedIdentifier> Assignment::getDefinedIds() const
{
    if (auto* v = dynamic_cast<VariableReference*> (getChildStatement (1)))
        return { v->id.id };

    return {};
}

void Assignment::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("First", isFirst, nullptr);
    v.setProperty ("AssignmentType", juce::String (assignmentType), nullptr);
}

//==============================================================================
FunctionCall::FunctionCall (const Location& l, Expression::Ptr object, const Symbol& functionSymbol)
    : Expression (l), objectExpression (object)
{
    // With an object, child 0 is the object and the arguments begin at child 1; without one they
    // begin at child 0. All the code below that pairs arguments with parameters depends on this
    // shift.
    function.id = functionSymbol.id;
    function.returnType = functionSymbol.typeInfo;
    addStatement (object);
}

// Resolving goes from near to far: a function of the object's type when there is an object, else
// one of the surrounding struct, then the root class, then the global scope. The choice is made in
// the type check, when the argument types are final, and may end with the call being replaced by
// the function's body.
void FunctionCall::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    // A child may have put its replacement in the object's place (a chain's get<N> its memory).
    if (objectExpression != nullptr)
        objectExpression = dynamic_cast<Expression*> (getChildStatement (0));
    auto pass = compiler->getCurrentPass();

    if (pass == BaseCompiler::AllocatingData && objectExpression != nullptr && function.id.getIdentifier() == juce::Identifier ("toSimd"))
    {
        Statement::Ptr simd (new CastedSimd (location, objectExpression));

        // The call may be gone after it has been replaced, so only the parameters and the local
        // pointer are used from here on. The view has not been visited by its parent and is given
        // this pass here.
        if (replaceInParent (simd) != nullptr)
            simd->process (compiler, scope);

        return;
    }

    // A result type that the template arguments decide (a chain's get<N>) is known from the
    // data allocation on, where the nodes around the call take their own types.
    if (pass == BaseCompiler::AllocatingData && objectExpression != nullptr && callType == Unresolved)
        if (auto objectType = objectExpression->getTypeDescriptor(); objectType.isComplexType())
            findTemplatedReturnType (objectType);

    if (pass == BaseCompiler::TypeCheck && objectExpression != nullptr)
    {
        auto objectType = objectExpression->getTypeDescriptor();
        auto id = objectType.getType();

        // Numbers have no functions. Other primitive types go on to the lookup, where they find no
        // function class.
        if (! objectType.isComplexType() && (id == Types::Float || id == Types::Double || id == Types::Integer))
            throwError ("Can't call non-object");

        // A function of the object's type: the first whose arguments fit. One that works on the
        // syntax tree replaces the call here.
        FunctionClass::Ptr functions (objectType.isComplexType() ? objectType.complexType->getFunctionClass() : nullptr);

        // A call that is already resolved, such as a copy of a checked one, keeps its function.
        if (functions != nullptr && callType == Unresolved)
        {
            // Searches with 1 as the first argument, because child 0 is the object.
            if (FunctionInfo m; findMatchingFunction (*functions, 1, m))
            {
                juce::Array<TypeDescriptor> argumentTypes;

                for (int i = 1; i < getNumChildStatements(); ++i)
                    argumentTypes.add (getChildStatement (i)->getTypeDescriptor());

                // A function that changes its object is refused on a const one.
                if (writesItsObject (objectType.complexType.get(), m, argumentTypes))
                {
                    // The object node, not objectExpression: a get<N>() there has become the reference.
                    if (objectType.isConst || insideConstObject (getChildStatement (0)))
                        throwError ("Can't modify const object");

                    // If the object is itself a member of the struct whose function is being
                    // checked, this call changes that struct's object too, and its function has to
                    // be marked.
                    noteObjectWrite (getChildStatement (0), scope);
                }

                // Writes through a non-const reference would change a const argument.
                for (int i = 0; i < m.args.size(); ++i)
                {
                    // Parameter i belongs to child i + 1. The error is raised at the argument, so
                    // it points there and not at the call.
                    if (auto& parameter = m.args.getReference (i).typeInfo; parameter.isRef && ! parameter.isConst)
                    {
                        if (auto* argument = getChildStatement (i + 1); argument->getTypeDescriptor().isConst || insideConstObject (argument))
                            argument->throwError ("Can't modify const object");
                    }
                }

                // The template arguments written at the call replace the function's own.
                auto written = function.templateParameters;
                // This overwrites everything the parser stored in the call, which is why the
                // written template arguments are saved just before.
                function = m;
                callType = MemberFunction;

                if (! written.isEmpty())
                    function.templateParameters = written;

                // Runs after the template arguments are in place, as the return type may depend on
                // them. It changes the call's own copy, not the function in the class.
                if (m.inliner != nullptr && m.inliner->returnTypeFunction)
                    runReturnTypeInliner (*m.inliner, function, objectType);

                if (m.inliner != nullptr && m.inliner->highLevelInliner)
                {
                    // The inliner puts a new node in this call's place, which may drop the last
                    // reference to it while data and this method still use it.
                    Statement::Ptr keepAlive (this);
                    SyntaxTreeInlineData data;
                    data.call = this;
                    data.templateParameters = function.templateParameters;

                    if (scope != nullptr)
                        data.scopeId = scope->getScopeSymbol();

                    if (auto r = m.inlineFunction (&data); r.failed())
                        throwError (r.getErrorMessage());

                    // Does nothing when the inliner made no replacement; the call then stays in
                    // the tree.
                    catchUp (compiler, scope, data.replacement);
                }

                return;
            }

            // Left unresolved, the call would leave its function without code and no error.
            throwError ("Wrong argument types for function call");
        }
    }

    // From here on only calls without an object are left, and only in the type check.
    if (pass != BaseCompiler::TypeCheck || callType != Unresolved || objectExpression != nullptr || scope == nullptr)
        return;

    // In a struct's function, a name without an object may be another function of the struct,
    // called on the same object.
    for (auto* s = scope; s != nullptr; s = s->getParent())
    {
        auto* owner = dynamic_cast<ClassScope*> (s);

        // Skips blocks, functions and the root class on the way up; only the scope of a struct is
        // of interest.
        if (owner == nullptr || owner->getStructType() == nullptr)
            continue;

        if (FunctionClass::Ptr functions (owner->getStructType()->getFunctionClass()); functions != nullptr)
        {
            // There is no object child, so the arguments begin at 0.
            if (FunctionInfo m; findMatchingFunction (*functions, 0, m))
            {
                function = m;
                callType = MemberFunction;

                // A reference parameter needs the address of a variable, which a computed value
                // doesn't have.
                for (int i = 0; i < function.args.size(); ++i)
                    if (function.args.getReference (i).typeInfo.isRef && dynamic_cast<VariableReference*> (getChildStatement (i)) == nullptr)
                        throwError ("Can't use rvalues for reference parameters");

                // Calling one that changes the object, or handing it a member to write,
                // changes the object too.
                if (auto* type = dynamic_cast<StructType*> (owner->getStructType()); type != nullptr && type->writesObject (m))
                    if (auto* ownFunction = scope->getParentFunctionScope())
                        ownFunction->writesObject = true;

                // Passing a member by writable reference to any function counts as writing it,
                // even when that function leaves the object itself alone.
                for (int i = 0; i < function.args.size(); ++i)
                    if (auto& parameter = function.args.getReference (i).typeInfo; parameter.isRef && ! parameter.isConst)
                        noteObjectWrite (getChildStatement (i), scope);

                for (int i = 0; i < function.args.size(); ++i)
                    checkChildType (i, function.args[i].typeInfo);

                return;
            }
        }

        // Only the innermost struct is searched. If it has no fitting function, the search goes on
        // in the root class and the global scope.
        break;
    }

    juce::Array<FunctionInfo> matches;
    auto rootMatches = 0;

    if (auto* root = scope->getRootClassScope())
        if (auto* data = root->getRootData())
            data->collectMatches (matches, function.id);

    // Marks the border in the list: matches before it come from the root class, those after it
    // from the global scope. With two root matches and one global one, a choice of 0 or 1 is a
    // root function and 2 is an API function.
    rootMatches = matches.size();

    if (auto* global = scope->getGlobalScope())
        global->collectMatches (matches, function.id);

    juce::Array<TypeDescriptor> argumentTypes;

    for (int i = 0; i < getNumChildStatements(); ++i)
        argumentTypes.add (getChildStatement (i)->getTypeDescriptor());

    auto chosen = -1;

    // The first fit wins, so a function of the class comes before a global one that takes the same
    // arguments.
    for (int i = 0; i < matches.size() && chosen < 0; ++i)
        if (matches[i].matchesArgumentTypes (argumentTypes))
            chosen = i;

    if (chosen < 0)
    {
        // A function class of the global scope (Math, Console) has no function of that name: left
        // unresolved, the call would leave its function without code and no error.
        auto namesFunctionClass = [&] {
            auto* global = scope->getGlobalScope();
            // The call's name without its last part is the class name: Math::foo belongs to the
            // class Math.
            auto named = [&] (FunctionClass* c) { return c != nullptr && c->getClassName() == function.id.getParent(); };

            for (int i = 0; global != nullptr && i < global->getNumNamedObjects(); ++i)
                if (named (global->getNamedObject (i)))
                    return true;

            for (int i = 0; global != nullptr && i < global->getNumSubClasses(); ++i)
                if (named (global->getSubClass (i)))
                    return true;

            return false;
        };

        // No function of that name in the class or the global scope: left unresolved, the call
        // would leave its function without code and no error.
        if (matches.isEmpty() && ! namesFunctionClass())
            throwError ("Fuuck");

        throwError ("Wrong argument types for function call");
    }

    // The full description replaces the bare name from the parser, so parameters, return type and
    // inliner are known from here on.
    function = matches[chosen];
    callType = chosen < rootMatches ? RootFunction : ApiFunction;

    // A reference parameter writes back through the argument's address: only a variable, or
    // the float4 view of one, has one.
    for (int i = 0; i < function.args.size(); ++i)
        if (function.args.getReference (i).typeInfo.isRef && dynamic_cast<VariableReference*> (getChildStatement (i)) == nullptr && dynamic_cast<CastedSimd*> (getChildStatement (i)) == nullptr)
            throwError ("Can't use rvalues for reference parameters");

    // Writes through a non-const reference would change a const variable.
    for (int i = 0; i < function.args.size(); ++i)
    {
        // Only a reference that is not const can change its argument, so const references take
        // const variables.
        if (auto& parameter = function.args.getReference (i).typeInfo; parameter.isRef && ! parameter.isConst)
        {
            if (getChildStatement (i)->getTypeDescriptor().isConst)
                getChildStatement (i)->throwError ("Can't modify const object");

            noteObjectWrite (getChildStatement (i), scope);
        }
    }

    for (int i = 0; i < function.args.size(); ++i)
        checkChildType (i, function.args[i].typeInfo);

    // Comes last, when all arguments have been checked and brought to their types, since the
    // inlined block takes over these very children. This call may have left the tree afterwards.
    if (callType == RootFunction && mayInline (scope))
        inlineCall (compiler, scope);
}

// Finds out early what the call will return and stores nothing else. The call stays unresolved, so
// the type check still goes through the whole lookup with all its tests.
void FunctionCall::findTemplatedReturnType (const TypeDescriptor& objectType)
{
    FunctionClass::Ptr functions (objectType.complexType->getFunctionClass());

    if (functions == nullptr)
        return;

    FunctionInfo m;

    // A function without a return type inliner has nothing to work out from its template
    // arguments, and a call that fits no function is left for the type check to report.
    if (! findMatchingFunction (*functions, 1, m) || m.inliner == nullptr || ! m.inliner->returnTypeFunction)
        return;

    auto templated = m;
    // The arguments written at the call, such as the N of get<N>, replace the function's own, and
    // the inliner works from them.
    templated.templateParameters = function.templateParameters;
    runReturnTypeInliner (*m.inliner, templated, objectType);
    function.returnType = templated.returnType;
}

void FunctionCall::runReturnTypeInliner (const Inliner& inliner, FunctionInfo& target, const TypeDescriptor& objectType)
{
    ReturnTypeInlineData data;
    data.templateParameters = target.templateParameters;
    data.objectType = objectType;
    // The inliner gets a pointer to the target and leaves the return type there, so the target
    // must not be a function that other calls share.
    data.function = &target;

    if (auto r = inliner.process (&data); r.failed())
        throwError (r.getErrorMessage());
}

// Gives the first function with the call's last name part whose parameters fit. The index says
// where the arguments start among the children: 1 after an object, else 0. When nothing fits the
// result is left as it was.
bool FunctionCall::findMatchingFunction (const FunctionClass& functions, int firstArgument, FunctionInfo& result) const
{
    juce::Array<FunctionInfo> matches;
    functions.collectMatches (matches, functions.getClassName().getChildId (function.id.getIdentifier()));
    juce::Array<TypeDescriptor> argumentTypes;

    for (int i = firstArgument; i < getNumChildStatements(); ++i)
        argumentTypes.add (getChildStatement (i)->getTypeDescriptor());

    for (auto& m : matches)
    {
        if (m.matchesArgumentTypes (argumentTypes))
        {
            result = m;
            return true;
        }
    }

    return false;
}

// Looks in the target's type for an "=" that takes the value. An operator without an inliner is
// passed over. The result is empty when there is none, and callers tell that by its null inliner.
FunctionInfo findAssignOperator (const TypeDescriptor& targetType, const TypeDescriptor& valueType)
{
    FunctionClass::Ptr operators (targetType.isComplexType() ? targetType.complexType->getFunctionClass() : nullptr);
    juce::Array<FunctionInfo> candidates;

    if (operators != nullptr)
        operators->collectMatches (candidates, operators->getClassName().getChildId (FunctionClass::getSpecialSymbol (FunctionClass::AssignOverload)));

    for (auto& candidate : candidates)
    {
        // A second parameter of the plain Pointer type accepts a value of any type. Otherwise both
        // the target and the value have to match.
        auto takesAny = candidate.args.size() == 2 && candidate.args[1].typeInfo.getType() == Types::Pointer && ! candidate.args[1].typeInfo.isComplexType();

        if (candidate.inliner != nullptr && (takesAny || candidate.matchesArgumentTypes ({ targetType, valueType })))
            return candidate;
    }

    return {};
}

bool FunctionCall::mayInline (BaseScope* scope) const
{
    if (function.inliner == nullptr || ! function.inliner->highLevelInliner)
        return false;

    auto* global = scope->getGlobalScope();

    // Inlining is off unless its name is in the global scope's list of optimisation passes.
    if (global == nullptr || ! global->getOptimizationPassList().contains (tovel::JitOptimizationIds::Inlining.toString()))
        return false;

    // A function is never inlined into its own body, nor into a copy of it inlined elsewhere:
    // each copy would hold the call again, without end.
    for (auto* s = scope; s != nullptr; s = s->getParent())
        if (s->getScopeSymbol() == function.id)
            return false;

    // Scopes show only the function being compiled; copied bodies show as blocks above the call.
    // In h, a call of a recursive f is replaced by f's body, and the call of f inside that copy
    // finds the block named f above it and stays a call.
    for (auto* p = getParent(); p != nullptr; p = p->getParent())
        if (auto* block = dynamic_cast<StatementBlock*> (p); block != nullptr && block->isInlinedFunction && block->scopeId == function.id)
            return false;

    return true;
}

void FunctionCall::inlineCall (BaseCompiler* compiler, BaseScope* scope)
{
    // Replacing the call may drop the last reference to it, while data still points to it and this
    // method still has to return.
    Statement::Ptr keepAlive (this);
    SyntaxTreeInlineData data;
    data.call = this;
    data.scopeId = scope->getScopeSymbol();

    if (auto r = function.inlineFunction (&data); r.failed())
        throwError (r.getErrorMessage());

    // The replacement is null when the body couldn't be inlined, and then the call remains as it
    // was resolved.
    catchUp (compiler, scope, data.replacement);
}

// Code put into the tree now has missed the earlier passes. They are run on it from the first one
// up to the current one, so that it ends in the same state as its surroundings. Calls in it are
// type checked on the way and may be inlined too; mayInline keeps that from going on without end.
void FunctionCall::catchUp (BaseCompiler* compiler, BaseScope* scope, Statement* replacementNode)
{
    Statement::Ptr replacement (replacementNode);

    if (replacement == nullptr)
        return;

    // The new code catches up with the rest of the tree.
    for (int pass = BaseCompiler::ClassParsing; pass <= compiler->getCurrentPass(); ++pass)
    {
        // Sets the pass for one round only. The loop's condition needs the outer pass to be back
        // when it is evaluated, so this must stay inside the loop body.
        BaseCompiler::PassScope ps (*compiler, pass);

        if (BaseCompiler::isOptimizationPass (pass))
            compiler->runOptimisations (replacement.get(), scope, true);
        else
            replacement->process (compiler, scope);
    }
}

Statement::Ptr FunctionCall::clone (const Location& l) const
{
    auto object = objectExpression != nullptr ? cloneChild (*this, 0, l) : nullptr;
    auto* copy = new FunctionCall (l, object, Symbol (function.id, function.returnType));
    // Carries over the resolved function, its inliner included. A copy of a resolved call is
    // therefore not looked up again.
    copy->function = function;
    copy->callType = callType;

    // The constructor has already added the object as child 0, so only the arguments after it are
    // copied here.
    for (int i = object != nullptr ? 1 : 0; i < getNumChildStatements(); ++i)
        copy->addArgument (cloneChild (*this, i, l));

    return copy;
}

void FunctionCall::addValueTreeProperties (juce::ValueTree& v) const
{
    // Indexed by the call type. A new call type needs its name here as well, since the limit below
    // follows numCallTypes and not the length of this table.
    static const char* names[] = { "Unresolved", "MemberFunction", "ExternalObjectFunction", "RootFunction",
                                   "GlobalFunction", "ApiFunction", "NativeTypeCall" };
    v.setProperty ("Signature", function.getSignature(), nullptr);
    v.setProperty ("CallType", names[juce::jlimit (0, (int) numCallTypes - 1, callType)], nullptr);
}

Function::~Function()
{
    // The inliner may outlive the tree: it copies no body of a function that is gone.
    *inlinerBody = nullptr;
}

// Makes a function of the root class known to calls. It may be called in several passes but takes
// effect once. A struct's function has no root data here and is entered by process after its body
// has been checked.
void Function::enterSignature (BaseScope* scope)
{
    auto* classScope = dynamic_cast<ClassScope*> (scope);
    auto* rootData = classScope != nullptr ? classScope->getRootData() : nullptr;

    if (signatureEntered || rootData == nullptr)
        return;

    // A second body for the same parameter types would leave calls taking whichever came last.
    juce::Array<FunctionInfo> sameName;
    rootData->collectMatches (sameName, data.id);

    for (auto& other : sameName)
    {
        // Two functions clash when the number, type and reference flag of their parameters agree.
        // Return type, parameter names and const make no difference, so float f(int a) clashes
        // with int f(int b), while f(float) and f(float&) can stand side by side.
        auto same = other.args.size() == data.args.size();

        for (int i = 0; same && i < data.args.size(); ++i)
        {
            auto& a = other.args.getReference (i).typeInfo;
            auto& b = data.args.getReference (i).typeInfo;
            same = a.getType() == b.getType() && a.complexType == b.complexType && a.isRef == b.isRef;
        }

        if (same)
        {
            juce::StringArray names;

            for (auto& a : data.args)
                names.add (a.id.getIdentifier().toString());

            throwError (data.getSignature (names) + " already exists");
        }
    }

    // Entered before any body is checked, so a body may call the function itself or one
    // defined after it. The inliner sees the body without holding it: the body's calls hold
    // the inliner.
    auto* entry = new FunctionInfo (data);
    auto* global = scope->getGlobalScope();

    if (global != nullptr && global->getOptimizationPassList().contains (tovel::JitOptimizationIds::Inlining.toString()))
    {
        // The inliner gets copies: it may be called after this node is gone. The body is reached
        // through a shared cell that is read at each call, so it sees whatever the cell holds
        // then, null included.
        auto signature = data;
        auto inlinedBody = inlinerBody;
        entry->inliner = Inliner::createHighLevelInliner (data.id, [inlinedBody, signature] (InlineData* d) {
            return buildInlinedBody (*inlinedBody, signature, d);
        });
    }

    rootData->appendFunction (entry);
    // Set only after the entry is made, so a signature that was refused is not taken as entered.
    signatureEntered = true;
}

// Three passes matter. Symbol resolving enters the signature, function parsing turns the stored
// text into a checked body, and function compilation makes machine code from it. The body is no
// child of this node, so the passes of the surrounding class do not reach it.
void Function::process (BaseCompiler* compiler, BaseScope* scope)
{
    processBase (compiler, scope);

    if (compiler->getCurrentPass() == BaseCompiler::ResolvingSymbols)
        enterSignature (scope);

    if (compiler->getCurrentPass() == BaseCompiler::FunctionCompilation)
    {
        compileBody (compiler, scope);
        return;
    }

    if (compiler->getCurrentPass() != BaseCompiler::FunctionParsing)
        return;

    auto* classCompiler = dynamic_cast<ClassCompiler*> (compiler);
    auto* classScope = dynamic_cast<ClassScope*> (scope);

    if (classCompiler == nullptr || classScope == nullptr)
        throwError ("Can't define function at this location");

    auto* rootData = classScope->getRootData();
    auto* structType = dynamic_cast<StructType*> (classScope->getStructType());

    // A function belongs either to the root class, which has root data, or to a struct. Which of
    // the two it is decides where it is entered and where its code pointer goes.
    if (rootData == nullptr && structType == nullptr)
        throwError ("Can't define function at this location");

    // Parsing starts from nothing, so a second run doesn't mix with what an earlier one left.
    body = nullptr;
    functionScope = std::make_unique<FunctionScope> (scope, data.id);

    // The body the inliner copies is known from here on; until then, and after a failed
    // check, there is none.
    *inlinerBody = nullptr;
    auto inlinedBody = inlinerBody;
    enterSignature (scope);

    try
    {
        auto& handler = classCompiler->getNamespaceHandler();
        NamespaceHandler::NamespaceSetter setter (handler, data.id);

        // The parameters become variables in the function's own namespace, which the setter above
        // opens, so the body's names can find them while it is parsed.
        for (auto& arg : data.args)
            handler.addSymbol (arg.id, arg.typeInfo, NamespaceHandler::Variable);

        // The parser reads the stored text of the body, while the location still carries what is
        // needed to report errors in the source it came from.
        Location start (location);
        start.location = code;
        FunctionParser parser (compiler, handler, start, codeLength);
        parser.constantScope = functionScope.get();
        body = parser.parseFunctionBody (data.id, data.returnType);
        // Return statements take their type from here, so it has to be set before the passes below
        // run.
        body->returnType = data.returnType;

        // Known to its own calls while it is checked: they must not take it.
        *inlinedBody = body.get();

        // The order matters: data allocation gives names their types, symbol resolving and the
        // type check read them, and the last optimisations work on a tree that is already checked.
        // The body goes through all of these within the single parsing pass of the class.
        for (auto pass : { BaseCompiler::PreSymbolOptimization, BaseCompiler::AllocatingData, BaseCompiler::InitialisingData,
                           BaseCompiler::ResolvingSymbols, BaseCompiler::TypeCheck, BaseCompiler::RewritingStep,
                           BaseCompiler::PostSymbolOptimization })
        {
            // Nodes ask the compiler for the current pass, so it is set for each round and handed
            // back at the end.
            BaseCompiler::PassScope ps (*compiler, pass);

            if (BaseCompiler::isOptimizationPass (pass))
                compiler->runOptimisations (body.get(), functionScope.get(), true);
            else
                body->process (compiler, functionScope.get());
        }
    }
    catch (ParserHelpers::CodeLocation::Error&)
    {
        // The cell is cleared along with the body, or the inliner would copy from a tree that no
        // longer exists. With body and scope null, compileBody skips this function.
        body = nullptr;
        *inlinedBody = nullptr;
        functionScope.reset();
        throw;
    }

    // Done after the check, since only then is it known whether the body writes its object.
    if (rootData == nullptr)
        structType->addExternalFunction (data, functionScope->writesObject);
}

bool Function::canBeInlined (Statement& body, const FunctionInfo& info)
{
    auto isNumber = [] (const TypeDescriptor& t) {
        return ! t.isComplexType() && (t.getType() == Types::Integer || t.getType() == Types::Float || t.getType() == Types::Double);
    };

    // Void and the three number types are accepted as results; an object or anything else keeps
    // the call.
    if (! isNumber (info.returnType) && (info.returnType.isComplexType() || info.returnType.getType() != Types::Void))
        return false;

    // Parameters may be numbers or struct objects. Any other type, a span or a block for instance,
    // keeps the call.
    for (auto& a : info.args)
        if (! isNumber (a.typeInfo) && ! (a.typeInfo.isComplexType() && dynamic_cast<StructType*> (a.typeInfo.complexType.get()) != nullptr))
            return false;

    // A return leaves the inlined code by a jump; out of a loop it would skip the loop's exit.
    // Local objects keep their own stack places in the function that defines them. A large body
    // stays a call: bodies that hold copies of bodies would otherwise double with every level.
    auto nodes = 0;

    // The callback answers true to stop the walk, which here means that a reason against inlining
    // was found, hence the negation. A body of exactly maxInlinedNodes nodes still passes; one
    // more refuses it.
    return ! body.forEachRecursive ([&nodes] (Statement* s) {
        if (dynamic_cast<ComplexTypeDefinition*> (s) != nullptr || ++nodes > maxInlinedNodes)
            return true;

        if (dynamic_cast<ReturnStatement*> (s) == nullptr)
            return false;

        // Climbs from the return to the top of the body; a loop anywhere in between rules the body
        // out.
        for (auto* p = s->getParent(); p != nullptr; p = p->getParent())
            if (dynamic_cast<Loop*> (p) != nullptr)
                return true;

        return false;
    });
}

// Declining is no failure: the result is ok and the replacement stays null, which tells the caller
// to keep the call.
juce::Result Function::buildInlinedBody (SyntaxTree* body, const FunctionInfo& info, InlineData* d)
{
    auto* data = dynamic_cast<SyntaxTreeInlineData*> (d);

    // Without a body to copy, or one that can't be inlined, the call stays a call.
    if (data == nullptr || data->call == nullptr || body == nullptr || ! canBeInlined (*body, info))
        return juce::Result::ok();

    auto* call = data->call;
    // The copy takes the call's location, so an error found in it points to the call.
    auto copy = body->clone (call->location);
    auto* block = dynamic_cast<StatementBlock*> (copy.get());

    // Each parameter needs exactly one child as its argument. A call with an object has one child
    // more than its function has parameters and is left as a call.
    if (block == nullptr || call->getNumChildStatements() != info.args.size())
        return juce::Result::ok();

    block->returnType = info.returnType;

    // Each argument runs once, first in the block, into its parameter.
    for (int i = info.args.size(); --i >= 0;)
        block->addInlinedArgument (i, info.args[i], dynamic_cast<Expression*> (call->getChildStatement (i)));

    // The caller has to hold a reference to the call, as its parent lets go of it here. The new
    // block is held by that parent from now on, so a plain pointer is enough for the result.
    call->replaceInParent (copy);
    data->replacement = block;
    return juce::Result::ok();
}

Statement::Ptr Function::clone (const Location& l) const
{
    auto* copy = new Function (l, data);
    copy->body = body;
    return copy;
}

juce::ValueTree Function::toValueTree() const
{
    auto v = Statement::toValueTree();
    v.setProperty ("Signature", data.getSignature(), nullptr);

    // The body is not among the children, so the base class leaves it out of the export and it is
    // added here.
    if (body != nullptr)
        v.appendChild (body->toValueTree(), nullptr);

    return v;
}

// Builds the code in a buffer of its own, has the runtime place it in executable memory, and only
// then hands the address to the class or the struct. Each failure on the way leaves the function
// without a pointer.
void Function::compileBody (BaseCompiler* compiler, BaseScope* scope)
{
    auto* classCompiler = dynamic_cast<ClassCompiler*> (compiler);
    auto* classScope = dynamic_cast<ClassScope*> (scope);

    // The body and its scope are null when parsing failed or hasn't taken place, and there is
    // nothing to compile then.
    if (body == nullptr || functionScope == nullptr || classCompiler == nullptr || classScope == nullptr)
        return;

    auto* runtime = classScope->getRootClassScope() != nullptr ? classScope->getRootClassScope()->getRuntime() : nullptr;

    if (runtime == nullptr)
        throwError ("Can't compile function without a runtime");

    asmjit::FuncSignatureBuilder signature;

    // A struct's function works on the object whose address it is given first.
    auto* memberOf = classScope->getRootData() == nullptr ? dynamic_cast<StructType*> (classScope->getStructType()) : nullptr;

    // The flag adds the object's address as an extra first argument for a struct's function.
    if (! data.fillSignature (signature, classCompiler->callingConvention, memberOf != nullptr))
        throwError ("Can't compile function with signature " + data.getSignature());

    asmjit::CodeHolder code;
    code.init (runtime->environment());
    asmjit::StringLogger listing;
    code.setLogger (&listing);
    // Errors that asmjit finds come back through handleError of this node, which throws, so the
    // calls below need no test of their own.
    code.setErrorHandler (this);

    asmjit::x86::Compiler cc (&code);
    // Registers belong to one asmjit compiler, so any left from the previous function must not be
    // used with this one.
    compiler->registerPool.clear();

    // Undoes the setup however the method is left, by return or by exception. It is declared after
    // the asmjit compiler and so is destroyed before it, and the pool lets go of its registers
    // while that compiler still exists.
    struct AsmCompilerSetter
    {
        ClassCompiler& c;
        ~AsmCompilerSetter()
        {
            c.asmCompiler = nullptr;
            c.registerPool.clear();
        }
    } setter { *classCompiler };

    classCompiler->asmCompiler = &cc;

    // A function calling itself, or one that does, runs behind an entry that hands its body
    // the stack limit.
    const auto guarded = AsmCodeGenerator::needsStackGuard (*body, data, classScope->getRootData());
    asmjit::FuncSignatureBuilder guardedSignature;

    if (guarded)
    {
        // The same arguments as before plus one pointer at the end, the stack limit. The first
        // call has already shown that the signature can be built.
        data.fillSignature (guardedSignature, classCompiler->callingConvention, memberOf != nullptr);
        guardedSignature.addArg (asmjit::TypeId::kIntPtr);
    }

    // The body is generated behind the longer signature when it is guarded; callers see the
    // shorter one through the entry emitted further down.
    auto* node = cc.addFunc (guarded ? guardedSignature : signature);
    asmjit::Label entryLabel = node->label();

    try
    {
        BaseCompiler::PassScope ps (*compiler, BaseCompiler::CodeGeneration);
        AsmCodeGenerator generator (*compiler, cc);
        generator.memberObjectType = memberOf;
        generator.generateBody (*body, *functionScope, *node, data, guarded);
        cc.endFunc();
        classCompiler->noteVirtualRegisters ((int) cc.virtRegs().size());

        if (guarded)
        {
            // Callers are sent to this entry from now on. Its label replaces the body's, whose own
            // label remains available through the node.
            entryLabel = generator.emitGuardedEntry (signature, guardedSignature, node->label());
        }
    }
    catch (AsmCodeGenerator::NotYetSupported& e)
    {
        // Code that the generator can't produce yet is a warning and no error. Nothing has been
        // given to the runtime at this point, so the function just has no code.
        compiler->logMessage (BaseCompiler::Warning, e.message);
        return;
    }

    if (classCompiler->callingConvention == CallingConvention::Win64)
    {
        // The frames' sizes exist once registers are allocated: the probes go in then, before
        // the code is written out.
        cc.runPasses();
        AsmCodeGenerator::insertStackProbes (cc);
        // These steps are what finalize does in the other branch, taken apart so that the probes
        // fit between register allocation and writing out. The options have to be carried over by
        // hand, or the code would be written with other settings.
        asmjit::x86::Assembler assembler (&code);
        assembler.addEncodingOptions (cc.encodingOptions());
        assembler.addDiagnosticOptions (cc.diagnosticOptions());
        cc.serializeTo (&assembler);
    }
    else
    {
        cc.finalize();
    }

    // The pointer is published only once the whole function is in the runtime.
    void* base = nullptr;

    if (runtime->add (&base, &code) != asmjit::kErrorOk || base == nullptr)
        throwError ("Can't add function code to the runtime");

    // The entry need not lie at the start of the block, as a guarded entry is emitted after its
    // body. Both addresses are therefore worked out from their labels.
    void* entry = static_cast<char*> (base) + code.labelOffsetFromBase (entryLabel);

    data.function = entry;
    // The address behind the entry, whose signature has the extra stack limit argument. Null tells
    // that the function has no such body.
    data.guardedBody = guarded ? static_cast<char*> (base) + code.labelOffsetFromBase (node->label()) : nullptr;

    // Functions of the root class and those of a struct keep their pointers in different places. A
    // struct that finds no function of this signature is an error.
    if (auto* rootData = classScope->getRootData())
        rootData->takeCompiledPointer (data);
    else if (memberOf != nullptr && ! memberOf->injectFunctionPointer (data))
        throwError ("Can't inject function pointer to member function");

    classCompiler->addFunctionListing (data.getSignature(), juce::String (listing.data()), base, code.codeSize());
}

void Function::handleError (asmjit::Error, const char* message, asmjit::BaseEmitter*)
{
    // Turns asmjit's error into one of the compiler's own, at this function's location. The catch
    // in compileBody takes only NotYetSupported, so this one reaches the caller.
    throwError (juce::String (message));
}

void ComplexTypeDefinition::process (BaseCompiler* compiler, BaseScope* scope)
{
    processWithChildren (compiler, scope);

    auto* complex = type.complexType.get();

    if (complex == nullptr)
        return;

    if (compiler->getCurrentPass() == BaseCompiler::FinalisingComplexTypes)
    {
        // The layout gives the type its size and offsets, which the passes for data size and
        // allocation depend on.
        complex->finaliseLayout();
        return;
    }

    // Local objects get their stack slots where the code generator meets their definition;
    // here only their total is held within the limit.
    auto* classScope = dynamic_cast<ClassScope*> (scope);
    auto* data = classScope != nullptr ? classScope->getRootData() : nullptr;

    // Without root data the object is either local to a function or a member of a struct. Members
    // get their place from ClassStatement, so only locals are counted here.
    if (data == nullptr)
    {
        auto* function = scope != nullptr ? scope->getParentFunctionScope() : nullptr;

        // A reference takes no room: it is the address of an object that lives elsewhere.
        if (function != nullptr && ! type.isRef && compiler->getCurrentPass() == BaseCompiler::AllocatingData)
        {
            // Counted up to one past the limit, so a huge span cannot wrap the sum around.
            auto limit = FunctionScope::maxLocalObjectBytes;

            for (int i = 0; i < ids.size(); ++i)
                function->localObjectBytes = juce::jmin (limit + 1, function->localObjectBytes + juce::jmin (limit + 1, complex->byteSize()));

            // A total equal to the limit still fits. The sum is kept per function, so all its
            // blocks count together.
            if (function->localObjectBytes > FunctionScope::maxLocalObjectBytes)
                throwError ("local objects exceed " + juce::String ((int) FunctionScope::maxLocalObjectBytes) + " bytes");
        }

        return;
    }

    switch (compiler->getCurrentPass())
    {
        case BaseCompiler::CalculatingDataSize:
            // Each name is an object of its own: two names in one definition take the size twice.
            for (int i = 0; i < ids.size(); ++i)
                data->enlargeRequiredSize (type);
            break;

        case BaseCompiler::AllocatingData:
            for (auto& id : ids)
                if (auto r = data->addTableEntry (scope, Symbol (id, type)); r.failed())
                    throwError (r.getErrorMessage());
            break;

        case BaseCompiler::InitialisingData:
        {
            // The source of the values is tried in order: the written list, the type's default
            // when nothing was written, a constant expression, and for a dyn a span in the class
            // data. An expression that fits none of these is an error.
            auto values = initValues;

            if (values == nullptr && getNumChildStatements() == 0)
                values = complex->defaultInitialiser();

            auto* initialiser = getChildStatement (0);

            // A dyn refers to elements: a list of values is no place it could refer to.
            if (auto* dyn = dynamic_cast<DynType*> (complex); dyn != nullptr && initValues != nullptr)
                throwError ("Can't assign an initialiser list to " + dyn->toString());

            // A dyn refers to elements: a value is no place it could refer to.
            if (auto* dyn = dynamic_cast<DynType*> (complex); dyn != nullptr && values == nullptr && initialiser != nullptr && initialiser->isConstant())
                throwError ("Can't assign" + initialiser->getTypeDescriptor().toString() + " to " + dyn->toString());

            // A constant initialiser is the object's one value (a wrap reduces it to its range).
            if (values == nullptr && initialiser != nullptr && initialiser->isConstant())
                values = InitialiserList::makeSingleList (initialiser->getConstantValue());

            // A dyn given a class-data span refers to it from the start, as its "=" would.
            if (auto* dyn = dynamic_cast<DynType*> (complex); dyn != nullptr && values == nullptr && initialiser != nullptr)
            {
                auto* source = dynamic_cast<VariableReference*> (initialiser);
                auto* span = source != nullptr ? dynamic_cast<SpanType*> (source->id.typeInfo.complexType.get()) : nullptr;
                // Null when the name is no span or has no place in the class data, for then there
                // is nothing fixed to refer to. Places are given out in the allocation pass, which
                // comes before this one.
                auto* address = span != nullptr ? data->getDataPointer (source->id.id) : nullptr;

                if (address == nullptr || ! (span->getElementType() == dyn->getElementType()))
                    throwError ("Can't assign" + initialiser->getTypeDescriptor().toString() + " to " + dyn->toString());

                // A dyn is described by an address and a count: for a span of 8 floats the list
                // holds the span's address and 8.
                values = new InitialiserList();
                values->addImmediateValue (TypedValue (address));
                values->addImmediateValue (TypedValue (span->getNumElements()));
            }

            // Class data is filled before any code runs: a value known only then would be lost.
            if (values == nullptr && initialiser != nullptr)
                throwError ("Can't initialise class data with a non-constant value");

            if (values == nullptr)
                break;

            // Every name is filled from the same list. One without a place in the data is passed
            // over.
            for (auto& id : ids)
                if (auto* object = data->getDataPointer (id))
                    if (auto r = complex->initialiseObject (object, *values); r.failed())
                        throwError (r.getErrorMessage());
            break;
        }

        default: break;
    }
}

Statement::Ptr ComplexTypeDefinition::clone (const Location& l) const
{
    auto* copy = new ComplexTypeDefinition (l, ids, type);
    // Held before the children are added: a temporary reference taken meanwhile would otherwise be
    // the only one and destroy the copy when it ends.
    Statement::Ptr result (copy);
    // The list is shared with the original and not copied, so it must not be changed through
    // either of them.
    copy->initValues = initValues;
    cloneChildren (*copy);
    return result;
}

void ComplexTypeDefinition::addValueTreeProperties (juce::ValueTree& v) const
{
    juce::String idText;

    for (auto& id : ids)
        idText << id.toString() << ",";

    v.setProperty ("Type", type.toString(), nullptr);
    v.setProperty ("Ids", idText, nullptr);

    if (initValues != nullptr)
        v.setProperty ("InitValues", initValues->toString(), nullptr);
}

//==============================================================================
namespace
{
/** True when an object of the type holds one of the other (its size would be endless). */
bool classStatementHolds (const ComplexType* type, const ComplexType* other)
{
    // Primitive members have no complex type and arrive here as null, which ends the search along
    // that branch.
    if (type == nullptr)
        return false;

    if (type == other)
        return true;

    if (auto* st = dynamic_cast<const StructType*> (type))
    {
        // Looks through members of members, so a struct that holds the other one several levels
        // down is found as well.
        for (int i = 0; i < st->getNumMembers(); ++i)
            if (classStatementHolds (st->getMember (i).typeInfo.complexType.get(), other))
                return true;
    }
    else if (auto* span = dynamic_cast<const SpanType*> (type))
        return classStatementHolds (span->getElementType().complexType.get(), other);
    else if (auto* variadic = dynamic_cast<const VariadicTypeBase*> (type))
    {
        for (int i = 0; i < variadic->getNumSubTypes(); ++i)
            if (classStatementHolds (variadic->getSubType (i), other))
                return true;
    }

    // A dyn ends here too: it refers to elements that live elsewhere and so doesn't hold them.
    return false;
}
} // namespace

ClassStatement::ClassStatement (const Location& l, ComplexType::Ptr type, Statement::Ptr body)
    : Statement (l), classType (type)
{
    addStatement (body);
}

// Defined here, where ClassScope is a complete type, as the owning pointer to the scope needs that
// to delete it.
ClassStatement::~ClassStatement() = default;

void ClassStatement::process (BaseCompiler* compiler, BaseScope* scope)
{
    auto* structType = dynamic_cast<StructType*> (classType.get());

    // Made in the first pass and kept, so that all passes over the body share one scope and find
    // what earlier ones stored in it.
    if (classScope == nullptr && structType != nullptr)
        classScope = std::make_unique<ClassScope> (scope, structType->getId(), structType);

    processBase (compiler, scope);

    auto* body = getChildStatement (0);

    // The body is processed in the struct's own scope, not the surrounding one. This is how
    // functions in it see that they belong to a struct.
    if (body != nullptr && classScope != nullptr)
        body->process (compiler, classScope.get());

    if (structType == nullptr || body == nullptr)
        return;

    // Members are added only while there are none, so running the pass again can't enter them
    // twice.
    if (compiler->getCurrentPass() == BaseCompiler::FinalisingComplexTypes && structType->getNumMembers() == 0)
    {
        for (int i = 0; i < body->getNumChildStatements(); ++i)
        {
            auto* member = body->getChildStatement (i);
            auto* definition = dynamic_cast<TypeDefinitionBase*> (member);

            // Functions and other statements in the body define no data and take no place in the
            // layout.
            if (definition == nullptr)
                continue;

            auto type = member->getTypeDescriptor();

            // The layout is fixed in this pass, while auto would be deduced in a later one, so the
            // type has to be written out.
            if (! type.isComplexType() && (type.getType() == Types::Void || type.getType() == Types::Dynamic))
                throwError ("Can't use auto on member variables");

            // Tested before the member is added, so the layout never has to work out a size that
            // contains itself. struct A with a span of A as a member is refused, just as a plain A
            // would be.
            if (classStatementHolds (type.complexType.get(), structType))
                throwError ("Can't use a struct as a member of itself");

            for (auto& id : definition->getDefinedIds())
            {
                // Members are stored under the last part of their name, which is what a dot access
                // looks up.
                structType->addMember (id.getIdentifier(), type);

                // A primitive member keeps the literal of its declaration as its default.
                if (auto* assignment = dynamic_cast<Assignment*> (member))
                    if (auto* value = assignment->getChildStatement (0); value != nullptr && value->isConstant())
                        structType->setDefaultValue (id.getIdentifier(), InitialiserList::makeSingleList (value->getConstantValue()).get());

                // An object member keeps its list, or its constant value, for every object made.
                if (auto* object = dynamic_cast<ComplexTypeDefinition*> (member))
                {
                    auto* value = object->getChildStatement (0);
                    auto values = object->initValues;

                    // A written list comes first; a single constant is wrapped into a list of one
                    // value, so both kinds reach the struct in the same form.
                    if (values == nullptr && value != nullptr && value->isConstant())
                        values = InitialiserList::makeSingleList (value->getConstantValue());

                    if (values != nullptr)
                        structType->setDefaultValue (id.getIdentifier(), values.get());
                }
            }
        }

        // Only after the last member is known can the offsets and the total size be worked out.
        structType->finaliseLayout();
    }

    // Also reached by a struct that had its members from the start and so skipped the block above.
    if (compiler->getCurrentPass() == BaseCompiler::AllocatingData)
        structType->finaliseLayout();
}

size_t ClassStatement::getDataSize (BaseCompiler*, BaseScope*) const
{
    return classType != nullptr ? classType->byteSize() : 0;
}

Statement::Ptr ClassStatement::clone (const Location&) const
{
    // Gives null, so whoever clones a tree has to expect no copy for a class definition.
    return nullptr;
}

void ClassStatement::addValueTreeProperties (juce::ValueTree& v) const
{
    v.setProperty ("Type", classType != nullptr ? classType->toString() : juce::String(), nullptr);
}

} // namespace xova::jit::Operations
