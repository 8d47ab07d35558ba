/*
 * Turns the syntax tree of one function into x86 instructions through asmjit's x86::Compiler.
 * generateBody binds the arguments and passes the statements to emit, which picks a method by node
 * type and gets back a record from the compiler's register pool that tells where the value is.
 * Class variables are cached in registers, so the code stores them and marks them unread wherever
 * paths join or other code may touch them. The lists of aliases, local objects, active loops and
 * inlined blocks are used as stacks that follow the nesting of the tree. Unsupported nodes end in
 * an exception, not in partial code.
 */
#include "jit/AsmCodeGenerator.h"

#include "jit/BaseCompiler.h"
#include "jit/ClassCompiler.h"
#include "jit/ClassScope.h"
#include "jit/DynType.h"
#include "jit/FunctionClass.h"
#include "jit/GlobalScope.h"
#include "jit/Inliner.h"
#include "jit/Operations.h"
#include "jit/RootClassData.h"
#include "jit/SpanType.h"
#include "jit/StructType.h"
#include "jit/WrapType.h"
#include "tools/IdentifierTables.h"

#include <algorithm>

namespace xova::jit
{

using namespace asmjit;

namespace
{
// The complex type is tested first, so an object or a wrap does not count as void whatever
// getType() gives for it. Callers use this to decide whether a result register is needed.
bool asmGenIsVoid (const TypeDescriptor& t)
{
    return ! t.isComplexType() && t.getType() == Types::Void;
}

/** A class variable's record that holds no value of it yet: new, or handed over by the pool
    from a released temporary (whose machine register still holds the temporary's value). */
bool asmGenNeedsClassDataLoad (const AssemblyRegister& r)
{
    // InRegister and DirtyClassData are left out on purpose: such a register is at least as new as
    // the data slot, and loading it again would throw away a write that has not been stored yet.
    return (r.state == AssemblyRegister::Unused || r.state == AssemblyRegister::Reusable) && r.isClassDataRegister();
}

/** The native type a value of this type is held as in memory: a wrap is its int, an object none. */
Types::ID asmGenHeldType (const TypeDescriptor& t)
{
    // A wrap is a complex type as well, so this test has to come before the next one; the other
    // way round a wrap would give Void and its members and elements would be refused.
    if (dynamic_cast<WrapType*> (t.complexType.get()) != nullptr)
        return Types::Integer;

    if (t.isComplexType())
        return Types::Void;

    // Pointer, Block and the rest give Void too. emitSubscript, emitMember and emitMemberOfObject
    // take Void as the sign to throw NotYetSupported.
    auto id = t.getType();
    return (id == Types::Integer || id == Types::Float || id == Types::Double) ? id : Types::Void;
}

/** Register when loaded, else memory, else the immediate. */
Operand asmGenSource (const AssemblyRegister& r)
{
    return r.readOperand();
}

// Picks the scalar instruction for one operator: "+" is addss for a float and addsd for a double.
// Double is simply what is not Float, so callers must have ruled out other types, as emitBinaryOp
// does.
InstId asmGenFloatInst (Types::ID type, const juce::String& op)
{
    auto isFloat = type == Types::Float;

    if (op == "+")
        return isFloat ? x86::Inst::kIdAddss : x86::Inst::kIdAddsd;
    if (op == "-")
        return isFloat ? x86::Inst::kIdSubss : x86::Inst::kIdSubsd;
    if (op == "*")
        return isFloat ? x86::Inst::kIdMulss : x86::Inst::kIdMulsd;
    if (op == "/")
        return isFloat ? x86::Inst::kIdDivss : x86::Inst::kIdDivsd;

    // An operator without an instruction here, such as "%", gives kIdNone, which emitBinaryOp
    // turns into an error message.
    return x86::Inst::kIdNone;
}

// The counter the generated code counts down, or null when the compiler is no ClassCompiler or has
// no budget. With null, emitStepCheck emits nothing. The address is written into the code as a
// number, so the counter has to stay where it is as long as that code may run.
int* asmGenStepBudget (BaseCompiler& compiler)
{
    auto* classCompiler = dynamic_cast<ClassCompiler*> (&compiler);
    return classCompiler != nullptr ? classCompiler->stepBudget : nullptr;
}

// These two operators must not reach the ordinary arithmetic path, since their right operand may
// not run at all; emitBinary sends them to emitLogical.
bool asmGenIsLogical (const char* op)
{
    // Made a String so that the characters are compared; "==" on the raw pointer would compare
    // addresses.
    juce::String text (op);
    return text == "&&" || text == "||";
}

// Covers the integer operators that are one instruction. "/" and "%" are missing because
// emitBinaryOp hands them to emitIntegerDivision before it asks here.
InstId asmGenIntInst (const juce::String& op)
{
    if (op == "+")
        return x86::Inst::kIdAdd;
    if (op == "-")
        return x86::Inst::kIdSub;
    if (op == "*")
        return x86::Inst::kIdImul;
    if (op == "&")
        return x86::Inst::kIdAnd;
    if (op == "|")
        return x86::Inst::kIdOr;
    if (op == "^")
        return x86::Inst::kIdXor;

    return x86::Inst::kIdNone;
}
} // namespace

AsmCodeGenerator::AsmCodeGenerator (BaseCompiler& c, x86::Compiler& assembler) : compiler (c), cc (assembler)
{
}

// Decides whether a function has to be generated with the stack guard as an extra argument. True
// when the body calls the function itself, a function that takes the guard, or one that has no
// code yet. Without compiledFunctions nothing can be looked up, so only the first case and a
// guardedBody already known to the call count. emitCall refuses a call that needs the guard when
// the current function has none, so both must agree.
bool AsmCodeGenerator::needsStackGuard (const Operations::Statement& body, const FunctionInfo& info, const FunctionClass* compiledFunctions)
{
    if (auto* call = dynamic_cast<const Operations::FunctionCall*> (&body); call != nullptr && call->callType == Operations::FunctionCall::RootFunction)
    {
        // Name and signature together identify the function: an overload f(float) called from
        // f(int) is a different function and no recursion by itself.
        if (call->function.id == info.id && call->function.getSignature() == info.getSignature())
            return true;

        // A copy, because findPointerFor fills in what it finds; the call in the tree keeps what
        // it had.
        auto callee = call->function;

        if (compiledFunctions != nullptr && callee.guardedBody == nullptr)
            compiledFunctions->findPointerFor (callee);

        // A function defined later may call back into this one: its call is guarded.
        if (callee.guardedBody != nullptr || (compiledFunctions != nullptr && callee.function == nullptr))
            return true;
    }

    // The walk goes through the children of calls too, so a call nested in an argument, as in
    // g(f(x)), is found. The first hit ends it.
    for (int i = 0; i < body.getNumChildStatements(); ++i)
        if (auto* child = body.getChildStatement (i); child != nullptr && needsStackGuard (*child, info, compiledFunctions))
            return true;

    return false;
}

// Emits a small function of its own with the plain signature, for callers that know nothing of the
// guard. It sets up a fresh guard in its frame and calls the guarded body with the same arguments
// plus the guard's address. guardedSignature must therefore be signature with one pointer added at
// the end. The returned label is the address to give to outside callers.
Label AsmCodeGenerator::emitGuardedEntry (const FuncSignature& signature, const FuncSignature& guardedSignature, const Label& guardedBody)
{
    auto* entry = cc.addFunc (signature);
    cc.comment ("stack guard entry");
    juce::Array<BaseReg> arguments;

    // Scalar float registers as the body's own: a float register made from the plain type id
    // can't take a float passed on the stack (Win64 from the fifth argument on).
    auto newRegister = [this] (TypeId type) {
        BaseReg r;

        if (type == TypeId::kFloat32)
            r = cc.newXmmSs();
        else if (type == TypeId::kFloat64)
            r = cc.newXmmSd();
        else
            cc._newReg (&r, type);

        return r;
    };

    // The arguments are received in the order of the signature and passed on in the same order
    // below, so no types need translating between the two functions.
    for (uint32_t i = 0; i < signature.argCount(); ++i)
    {
        auto r = newRegister (signature.arg (i));
        entry->setArg (i, r);
        arguments.add (r);
    }

    // The guard lives in this frame: the lowest stack address a guarded call may start from,
    // then the calls left. Its address travels with the calls.
    auto guard = cc.newStack (16, 8);
    auto limit = cc.newIntPtr ("stackGuard");
    // The stack grows downwards: a deeper call has a lower rsp. The limit is this frame's rsp less
    // selfCallStackBytes, and checkLimit in emitCall refuses a call once rsp lies below it.
    cc.mov (limit, x86::rsp);
    cc.sub (limit, selfCallStackBytes);
    // The size is stated because a store of an immediate, as in the budget line below, has no
    // register operand from which the width could be taken. The adjusted clone carries it along.
    guard.setSize (8);
    cc.mov (guard, limit);
    auto budget = guard.cloneAdjusted (8);
    cc.mov (budget, selfCallBudget);
    // From here on the register holds the address of the guard and no longer the limit itself; the
    // limit was stored in the first eight bytes above.
    cc.lea (limit, guard);

    InvokeNode* invoke = nullptr;
    cc.invoke (&invoke, guardedBody, guardedSignature);

    for (int i = 0; i < arguments.size(); ++i)
        invoke->setArg ((size_t) i, arguments.getReference (i));

    // The guard follows the last ordinary argument, which is where generateBody binds stackLimit.
    invoke->setArg (signature.argCount(), limit);

    if (signature.hasRet())
    {
        auto result = newRegister (signature.ret());
        invoke->setRet (0, result);
        cc.ret (result);
    }
    else
    {
        cc.ret();
    }

    cc.endFunc();
    return entry->label();
}

// Generates one function body into a function node supplied by the caller, which also has to end
// it. The order is fixed: bind the arguments, check the step budget, emit the statements, then add
// the exit for an exhausted budget. withStackGuard must match the signature the node was made
// with, since it adds a last argument.
void AsmCodeGenerator::generateBody (SyntaxTree& body, FunctionScope& scope, FuncNode& function, const FunctionInfo& info, bool withStackGuard)
{
    currentFunction = &function;
    currentInfo = info;
    // A hidden object pointer takes argument 0 and moves the declared ones up by one: with an
    // object, the first declared argument is number 1.
    auto argumentOffset = info.objectPtr != nullptr || memberObjectType != nullptr ? 1 : 0;

    if (memberObjectType != nullptr)
    {
        memberObject = cc.newIntPtr ("this");
        function.setArg (0, memberObject);
    }

    if (withStackGuard)
    {
        stackLimit = cc.newIntPtr ("stackLimit");
        // With two declared arguments and an object the guard is argument 3, without an object
        // argument 2. invokeWith in emitCall counts the same way.
        function.setArg ((size_t) (info.args.size() + argumentOffset), stackLimit);
    }

    // Picks int, float and double references. References to objects are left out since those are
    // reached by address anyway and have no cached value.
    auto isPrimitiveReference = [] (const TypeDescriptor& type) { return type.isRef && ! type.isComplexType() && (type.getType() == Types::Integer || type.getType() == Types::Float || type.getType() == Types::Double); };

    // Two reference parameters of one type may be bound to one variable, at least one of them
    // writable: then neither may keep a copy of the value that the other's writes miss.
    auto mayShareItsVariable = [&] (int index) {
        auto& own = info.args.getReference (index).typeInfo;

        // For (int& a, int& b) this is true for both, for (const int& a, const int& b) or (int& a,
        // float& b) it is false: two const references can't change each other's value, and
        // different types can't be bound to one variable.
        for (int j = 0; j < info.args.size(); ++j)
            if (auto& other = info.args.getReference (j).typeInfo; j != index && isPrimitiveReference (other) && other.getType() == own.getType() && ! (own.isConst && other.isConst))
                return true;

        return false;
    };

    // A reference parameter may be bound to a class variable the body names (or a call in it
    // may write): a copy of the value held from the start, or of the variable, would miss a
    // write through the other.
    auto isOwnName = [&] (const NamespacedIdentifier& id) {
        // Goes up through the parents, so a variable declared in a nested block of the function is
        // recognised as well as one directly inside it.
        for (auto parent = id.getParent(); parent.isValid(); parent = parent.getParent())
            if (parent == info.id)
                return true;

        return false;
    };

    // Tells whether a statement names something of the given type that may lie outside the
    // function. A target that is no plain name, such as an element or a member, counts as outside,
    // because its place can't be told from the name.
    auto writesOutsideTheFunction = [&] (Operations::Statement* target, Types::ID type) {
        if (target == nullptr || target->getTypeDescriptor().isComplexType() || target->getTypeDescriptor().getType() != type)
            return false;

        auto* v = dynamic_cast<Operations::VariableReference*> (target);
        return v == nullptr || ! isOwnName (v->id.id);
    };

    // Searches the whole body for a reason to keep a reference of this type in memory. Calls other
    // than API and native type calls are taken as a reason without looking into them.
    auto bodyMayTouchClassData = [&] (Types::ID type) {
        return body.forEachRecursive ([&] (Operations::Statement* s) {
            if (auto* call = dynamic_cast<Operations::FunctionCall*> (s))
                return call->callType != Operations::FunctionCall::ApiFunction && call->callType != Operations::FunctionCall::NativeTypeCall;

            if (auto* assignment = dynamic_cast<Operations::Assignment*> (s))
                return writesOutsideTheFunction (assignment->getChildStatement (1), type);

            if (auto* increment = dynamic_cast<Operations::Increment*> (s))
                return writesOutsideTheFunction (increment->getChildStatement (0), type);

            // A class variable read by name after a write through the reference.
            if (auto* v = dynamic_cast<Operations::VariableReference*> (s))
                return writesOutsideTheFunction (v, type);

            return false;
        });
    };

    memoryReferences.clearQuick();

    for (int i = 0; i < info.args.size(); ++i)
    {
        const auto type = info.args[i].typeInfo;

        // Such a parameter gets no register of its own, just its address. emitVariable then builds
        // a new record for each use and the writing methods store at once, which costs loads and
        // stores but keeps both names in step.
        if (isPrimitiveReference (type) && (mayShareItsVariable (i) || bodyMayTouchClassData (type.getType())))
        {
            auto address = cc.newIntPtr ("sharedReference");
            function.setArg ((size_t) (i + argumentOffset), address);
            memoryReferences.add ({ info.args[i], address });
            continue;
        }

        auto r = compiler.registerPool.registerForSymbol (&scope, info.args[i]);

        if (isPrimitiveReference (type))
        {
            // The argument is the caller's variable's address: the value is read through it once
            // here, so every path holds it, and a written value is stored back through it.
            auto address = cc.newIntPtr ("reference");
            function.setArg ((size_t) (i + argumentOffset), address);
            r->bindMemory (x86::ptr (address, 0, (uint32_t) type.byteSize()), true);
            r->loadIntoRegister (cc);
            continue;
        }

        if (type.isComplexType() && r->isVector4Register())
        {
            // A float4 (or span<float, 4>) argument is its object's address, as for any other
            // object: it is reached through that address, not held in a vector register.
            auto address = cc.newIntPtr ("objectArgument");
            function.setArg ((size_t) (i + argumentOffset), address);
            // The last value says whether the object ends with the call. A by-value argument is a
            // copy made for this call, so it counts as a stack object that a dyn may not keep; a
            // reference names the caller's object and does not.
            localObjects.add ({ info.args[i].id, x86::ptr (address, 0), ! type.isRef });
            continue;
        }

        // What is left arrives directly in its register: numbers by value, other objects as an
        // address, which emitObjectAddress later copies from this register.
        r->allocateRegister (cc);
        function.setArg ((size_t) (i + argumentOffset), r->reg);
    }

    // Placed before the first statement, so the exhausted exit has nothing to write back. Without
    // a budget emitStepCheck leaves the label unused, and the early return below skips binding it.
    auto exhausted = cc.newLabel();
    emitStepCheck (exhausted);

    for (int i = 0; i < body.getNumChildStatements(); ++i)
        emit (body.getChildStatement (i), &scope);

    // A void body may simply run off its end, so the pending class variables are stored and a
    // return is added here. For other types the return statements do both.
    if (asmGenIsVoid (info.returnType))
    {
        writeBackDirtyRegisters();
        cc.ret();
    }

    if (asmGenStepBudget (compiler) == nullptr)
        return;

    // The budget ran out at the entry: nothing was written yet, the result is 0.
    cc.bind (exhausted);

    // An object result is returned as an address, so it is sent to the default case and gives a
    // null pointer.
    switch (info.returnType.isComplexType() ? Types::Pointer : info.returnType.getType())
    {
        case Types::Integer:
        {
            auto zero = cc.newInt32 ("zero");
            cc.xor_ (zero, zero);
            cc.ret (zero);
            break;
        }
        case Types::Float:
        {
            auto zero = cc.newXmmSs ("zero");
            cc.xorps (zero, zero);
            cc.ret (zero);
            break;
        }
        case Types::Double:
        {
            auto zero = cc.newXmmSd ("zero");
            cc.xorps (zero, zero);
            cc.ret (zero);
            break;
        }
        case Types::Void: cc.ret(); break;
        default:
        {
            auto zero = cc.newIntPtr ("zero");
            cc.xor_ (zero, zero);
            cc.ret (zero);
            break;
        }
    }
}

// Spends one step of the budget or jumps to the label given when none is left. It stands at the
// entry of a function and at the end of a loop pass, the two places that a run without end has to
// come through again and again.
void AsmCodeGenerator::emitStepCheck (const Label& exhausted)
{
    auto* budget = asmGenStepBudget (compiler);

    if (budget == nullptr)
        return;

    auto address = cc.newIntPtr ("steps");
    cc.mov (address, (uint64_t) budget);
    cc.cmp (x86::dword_ptr (address), 0);
    // Tested before the subtraction, so the counter is not taken below 0 here: with 1 left this
    // check passes and leaves 0, and the next one jumps.
    cc.jle (exhausted);
    cc.sub (x86::dword_ptr (address), 1);
}

// Stores what the registers hold newer than memory; the registers stay valid afterwards. To have
// them read again as well, use syncClassData.
void AsmCodeGenerator::writeBackDirtyRegisters()
{
    for (auto* dirty : compiler.registerPool.collectDirtyRegisters())
        if (! dirty->isIterator)
            writeClassVariable (*dirty);
}

namespace
{
// One move between an element and a register, with store giving the direction. The type alone
// picks the instruction, so callers pass just Integer, Float or Double.
void asmGenMoveElement (x86::Compiler& cc, Types::ID type, const x86::Mem& element, const x86::Reg& value, bool store)
{
    auto id = type == Types::Float ? x86::Inst::kIdMovss : type == Types::Double ? x86::Inst::kIdMovsd
                                                                                 : x86::Inst::kIdMov;

    if (store)
        cc.emit (id, element, value);
    else
        cc.emit (id, value, element);
}
} // namespace

// Runs before a read through a reference kept in memory: the reference may point at a class
// variable whose newest value is still in a register. Only the same type matters, as a reference
// binds to a variable of its own type.
void AsmCodeGenerator::writeBackClassDataOfType (Types::ID type)
{
    for (auto* dirty : compiler.registerPool.collectDirtyRegisters())
        if (! dirty->isIterator && dirty->isClassDataRegister() && ! dirty->type.isComplexType() && dirty->type.getType() == type)
            writeClassVariable (*dirty);
}

// The counterpart for after a write through such a reference: a cached class variable of that type
// may be out of date, so its next use has to load it.
void AsmCodeGenerator::reloadClassDataOfType (Types::ID type)
{
    // Only records in state InRegister are dropped. Those with a pending write were stored by
    // writeBackClassDataOfType when emitVariable made the reference's record, so no write gets
    // lost here.
    for (int i = 0; i < compiler.registerPool.size(); ++i)
        if (auto* r = compiler.registerPool[i]; r->isClassDataRegister() && ! r->isIterator && r->state == AssemblyRegister::InRegister && ! r->type.isComplexType() && r->type.getType() == type)
            r->state = AssemblyRegister::Unused;
}

// Used for a return inside loops, which skips the store at the end of the pass. It goes through
// the open loops from the innermost outwards.
void AsmCodeGenerator::writeBackIterators()
{
    for (int i = activeLoops.size(); --i >= 0;)
    {
        auto& l = activeLoops.getReference (i);

        // The flag is read but not cleared: the code after this return is reached on paths that
        // did not take it, and there the end of the pass still has to store the value.
        if (! l.iterator->dirty)
            continue;

        auto type = l.iterator->type.getType();
        asmGenMoveElement (cc, type, x86::ptr (l.element, 0, (uint32_t) l.iterator->type.byteSize()), l.iterator->reg, true);
    }
}

// Called after each emitted node. An iterator whose element can also be reached another way goes
// back to memory at once and is marked InMemory, so the next use reads the element. With the loop
// variable s over data, "data[0] = 5; x = s;" then gives x = 5 in the first pass.
void AsmCodeGenerator::settleInPlaceIterators()
{
    for (auto& l : activeLoops)
    {
        if (! l.inPlace)
            continue;

        auto& it = *l.iterator;

        if (it.dirty)
        {
            asmGenMoveElement (cc, l.data.element, it.memory, it.reg, true);
            it.dirty = false;
        }

        it.state = AssemblyRegister::InMemory;
    }
}

// Describes what a loop walks, for the question whether two loops can meet in the same elements.
// The id stays unset when the target is no plain variable, and ownStorage stays as it was created
// unless the target is a span of the class data.
AsmCodeGenerator::LoopData AsmCodeGenerator::loopDataOf (const Operations::Loop& loop, BaseScope* scope) const
{
    LoopData d;
    const auto& type = loop.iterator.typeInfo;
    // Objects are all filed under Pointer, without telling struct types apart.
    d.element = type.isComplexType() ? Types::Pointer : type.getType();

    if (auto* v = dynamic_cast<Operations::VariableReference*> (loop.getChildStatement (0)))
    {
        d.id = v->id.id;

        // A dyn, a block or an argument may view anything; a span of the class data is its own.
        if (auto* root = scope->getRootClassScope(); root != nullptr && root->getRootData() != nullptr)
            d.ownStorage = loop.loopKind == Operations::Loop::Span && root->getRootData()->contains (d.id);
    }

    return d;
}

// Tells whether a statement inside a loop's body may touch the elements the loop walks. When in
// doubt the answer is true, which costs speed only: emitLoop then keeps the iterator in its
// element instead of in a register.
bool AsmCodeGenerator::mayReachElements (Operations::Statement& statement, const LoopData& walked, BaseScope* scope) const
{
    using namespace Operations;

    // An inlined body is not examined; it counts as reaching the elements just because it was once
    // a call.
    if (auto* block = dynamic_cast<StatementBlock*> (&statement))
        return block->isInlinedFunction;

    if (auto* call = dynamic_cast<FunctionCall*> (&statement))
    {
        if (call->callType == FunctionCall::RootFunction)
            return true;

        // The span's own functions that work on the tree read it only; a struct's function
        // gets its object's address and may write through it.
        if (call->callType == FunctionCall::MemberFunction && call->function.inliner == nullptr)
            return true;

        // A reference parameter writes its variable; a dyn, even by value, views its data.
        for (auto& a : call->function.args)
            if (! a.typeInfo.isConst && (a.typeInfo.isRef || dynamic_cast<DynType*> (a.typeInfo.complexType.get()) != nullptr))
                return true;

        return false;
    }

    auto* subscript = dynamic_cast<Subscript*> (&statement);

    if (subscript == nullptr)
        return false;

    // The span's data is its own when every step down from a variable of the class data is a
    // span's element or a struct's member.
    LoopData d;
    const auto& type = subscript->elementType;
    d.element = type.isComplexType() ? Types::Pointer : type.getType();
    auto ownSteps = true;

    // Walks from the outermost access down through child 0 to the variable: for a[i].b[j] it
    // passes the subscript j, the member b and the subscript i, and ends at a.
    for (Statement* node = subscript; node != nullptr; node = node->getChildStatement (0))
    {
        if (auto* v = dynamic_cast<VariableReference*> (node))
        {
            d.id = v->id.id;

            if (auto* root = scope->getRootClassScope(); root != nullptr && root->getRootData() != nullptr)
                d.ownStorage = ownSteps && root->getRootData()->contains (d.id);

            break;
        }

        // A single step that is not into a span, such as one through a dyn, may lead to foreign
        // memory. The id is still recorded, but the data no longer counts as the variable's own
        // storage.
        if (auto* step = dynamic_cast<Subscript*> (node))
            ownSteps = ownSteps && step->subscriptKind == Subscript::SpanParent;
        else if (dynamic_cast<DotOperator*> (node) == nullptr)
            break;
    }

    return d.mayShareElementsWith (walked);
}

// The entry point for every node, used by the other methods for their children. A null statement
// gives null, so optional children need no test. The result is also stored in the expression's
// reg.
AssemblyRegister::Ptr AsmCodeGenerator::emit (Operations::Statement* statement, BaseScope* scope)
{
    if (statement == nullptr)
        return nullptr;

    try
    {
        auto result = emitChecked (statement, scope);
        settleInPlaceIterators();

        if (auto* e = dynamic_cast<Operations::Expression*> (statement))
            e->reg = result;

        return result;
    }
    catch (juce::String& message)
    {
        // A register refused a write: that is a compile error of this statement.
        statement->throwError (message);
    }
}

// Picks the method by trying one node type after another. The order counts where one test is
// narrower than the next: an inlined block has to be caught before the general StatementBlock
// case, or its returns would leave the surrounding function.
AssemblyRegister::Ptr AsmCodeGenerator::emitChecked (Operations::Statement* s, BaseScope* scope)
{
    using namespace Operations;
    auto& pool = compiler.registerPool;

    if (auto* imm = dynamic_cast<Immediate*> (s))
    {
        auto r = pool.takeFreeRegister (scope, TypeDescriptor (imm->value.getType(), true));
        r->dataPointer = imm->value.getDataPointer();
        r->state = AssemblyRegister::UnplacedImmediate;
        // A placed constant is recognised elsewhere by the state InMemory without any memory
        // behind it. emitStore, emitBranch, emitElementAddress and emitIntegerDivision test for
        // just that pair and then read immediateInt.
        r->placeImmediate (cc);
        return r;
    }

    if (auto* v = dynamic_cast<VariableReference*> (s))
        return emitVariable (*v, scope, false);

    if (auto* sub = dynamic_cast<Subscript*> (s))
        return emitSubscript (*sub, scope);

    // A DotOperator without an offset is no plain member access and falls through to the later
    // tests.
    if (auto* dot = dynamic_cast<DotOperator*> (s); dot != nullptr && dot->memberOffset >= 0)
        return emitMember (*dot, scope);

    if (auto* b = dynamic_cast<BinaryOp*> (s))
        return emitBinary (*b, scope);

    if (auto* c = dynamic_cast<Cast*> (s))
        return emitCast (*c, scope);

    if (auto* n = dynamic_cast<Negation*> (s))
        return emitNegation (*n, scope);

    if (auto* i = dynamic_cast<Increment*> (s))
        return emitIncrement (*i, scope);

    if (auto* a = dynamic_cast<Assignment*> (s))
        return emitAssignment (*a, scope);

    if (auto* r = dynamic_cast<ReturnStatement*> (s))
    {
        emitReturn (*r, scope);
        return nullptr;
    }

    if (auto* call = dynamic_cast<FunctionCall*> (s))
        return emitCall (*call, scope);

    if (auto* c = dynamic_cast<Compare*> (s))
        return emitCompare (*c, scope);

    if (auto* i = dynamic_cast<IfStatement*> (s))
    {
        // An if shares its code with the ternary operator. With a void result type emitBranch
        // takes no result register, and a missing else arrives as null.
        emitBranch (TypeDescriptor (Types::Void), i->getChildStatement (0), i->getChildStatement (1), i->getChildStatement (2), scope);
        return nullptr;
    }

    if (auto* t = dynamic_cast<TernaryOp*> (s))
        return emitBranch (t->getTypeDescriptor(), t->getChildStatement (0), t->getChildStatement (1), t->getChildStatement (2), scope);

    if (auto* n = dynamic_cast<LogicalNot*> (s))
        return emitLogicalNot (*n, scope);

    if (auto* l = dynamic_cast<Loop*> (s))
    {
        emitLoop (*l, scope);
        return nullptr;
    }

    if (auto* c = dynamic_cast<ControlFlowStatement*> (s))
    {
        emitControlFlow (*c);
        return nullptr;
    }

    if (auto* d = dynamic_cast<ComplexTypeDefinition*> (s))
    {
        emitLocalDefinition (*d, scope);
        return nullptr;
    }
    // The block's own scope is used when it has one, so the parameters of the inlined function are
    // registered apart from the caller's variables.
    if (auto* block = dynamic_cast<StatementBlock*> (s); block != nullptr && block->isInlinedFunction)
        return emitInlinedFunction (*block, block->getRegisterScope() != nullptr ? block->getRegisterScope() : scope);

    if (auto* block = dynamic_cast<StatementBlock*> (s))
    {
        BaseScope* inner = block->getRegisterScope() != nullptr ? block->getRegisterScope() : scope;
        // The value of the last child becomes the value of the block. Nothing is stored for it; it
        // is just the record of whatever was emitted last.
        AssemblyRegister::Ptr last;
        const auto numOuterObjects = localObjects.size();

        for (int i = 0; i < block->getNumChildStatements(); ++i)
            last = emit (block->getChildStatement (i), inner);

        // The block's objects end with it: an outer object of the same name is seen again.
        localObjects.resize (numOuterObjects);
        return last;
    }

    if (dynamic_cast<Noop*> (s) != nullptr)
        return nullptr;

    throw NotYetSupported { "Line " + juce::String (s->getLine()) + ": Can't generate code for " + s->getKindId().toString() };
}

// Finds the entry generateBody made for a reference parameter that must stay in memory. Any node
// may be passed: what is no plain name gives null, as does null itself.
const AsmCodeGenerator::MemoryReference* AsmCodeGenerator::findMemoryReference (const Operations::Statement* statement) const
{
    if (auto* v = dynamic_cast<const Operations::VariableReference*> (statement))
        for (auto& m : memoryReferences)
            if (m.symbol == v->id)
                return &m;

    return nullptr;
}

// Finds where a name lives, in this order: member of the current object, bound reference,
// reference kept in memory, constant, wrap, ordinary variable. The early cases must win, or
// registerForSymbol would give the name a register of its own that nobody else writes. With
// forPlainWrite the load is left out, because the old value is about to be replaced.
AssemblyRegister::Ptr AsmCodeGenerator::emitVariable (Operations::VariableReference& v, BaseScope* scope, bool forPlainWrite)
{
    if (auto member = emitMemberOfObject (v, scope))
        return member;

    // The first match counts. Bindings of inlined parameters are inserted at the front, so they
    // are found before older ones of the same symbol.
    for (auto& a : aliases)
    {
        if (a.symbol != v.id)
            continue;

        // A class variable's register handed back to memory at a join is read again.
        if (asmGenNeedsClassDataLoad (*a.target))
        {
            a.target->placeImmediate (cc);

            if (! forPlainWrite)
                a.target->loadIntoRegister (cc);
        }

        return a.target;
    }

    if (auto* reference = findMemoryReference (&v))
    {
        // The variable behind the reference may be a class variable with a pending write in a
        // register; it has to reach memory before the reference reads that place.
        writeBackClassDataOfType (v.id.typeInfo.getType());

        // A fresh register each time: the value is read where it is used.
        auto type = TypeDescriptor (v.id.typeInfo.getType());
        auto r = compiler.registerPool.takeFreeRegister (scope, type);
        r->bindMemory (x86::ptr (reference->address, 0, (uint32_t) type.byteSize()), true);
        return r;
    }

    // The value stored with the symbol comes first. The namespace handler is asked only when there
    // is none, and only a ClassCompiler has one to ask here.
    auto constant = v.id.constExprValue;

    if (auto* classCompiler = dynamic_cast<ClassCompiler*> (&compiler); classCompiler != nullptr && constant.isVoid())
        constant = classCompiler->getNamespaceHandler().constantValue (v.id.id);

    if (! constant.isVoid())
    {
        // Constants become immediates; placing reads the value at once.
        auto c = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (constant.getType(), true));
        c->dataPointer = constant.getDataPointer();
        c->state = AssemblyRegister::UnplacedImmediate;
        c->placeImmediate (cc);
        // The pointer led to the local variable above, which ends with this method, so it must not
        // stay in the record.
        c->dataPointer = nullptr;
        return c;
    }

    // A wrap is held as the int it is.
    if (dynamic_cast<WrapType*> (v.id.typeInfo.complexType.get()) != nullptr)
    {
        // Constness and reference carry over to the int. emitLocalDefinition registers a wrap's
        // name as an int in the same way, so definition and use meet in one record.
        auto asInt = TypeDescriptor (Types::Integer, v.id.typeInfo.isConst);
        asInt.isRef = v.id.typeInfo.isRef;
        auto r = compiler.registerPool.registerForSymbol (scope, Symbol (v.id.id, asInt));

        if (asmGenNeedsClassDataLoad (*r))
        {
            r->placeImmediate (cc);

            if (! forPlainWrite)
                r->loadIntoRegister (cc);
        }

        return r;
    }

    // Objects, pointers and blocks have no value that fits a plain register record; the places
    // that can handle them ask emitObjectAddress instead.
    if (v.id.typeInfo.isComplexType() || v.id.typeInfo.getType() == Types::Pointer || v.id.typeInfo.getType() == Types::Block)
        throw NotYetSupported { "Line " + juce::String (v.getLine()) + ": Can't generate code for " + v.id.typeInfo.toString() };

    auto r = compiler.registerPool.registerForSymbol (scope, v.id);

    if (asmGenNeedsClassDataLoad (*r))
    {
        // A class variable reads its data slot on first use; a plain "=" needs no load.
        r->placeImmediate (cc);

        if (! forPlainWrite)
            r->loadIntoRegister (cc);
    }

    return r;
}

namespace
{
// Tells whether a subtree may run other code. Callers use it to decide if a value taken earlier
// has to be copied first: in x + f(), f may change x. Null holds no call.
bool asmGenHoldsCall (const Operations::Statement* statement)
{
    if (statement == nullptr)
        return false;

    if (dynamic_cast<const Operations::FunctionCall*> (statement) != nullptr)
        return true;

    // An inlined body runs where the call was, and may write what the left side read.
    if (auto* block = dynamic_cast<const Operations::StatementBlock*> (statement); block != nullptr && block->isInlinedFunction)
        return true;

    for (int i = 0; i < statement->getNumChildStatements(); ++i)
        if (asmGenHoldsCall (statement->getChildStatement (i)))
            return true;

    return false;
}
} // namespace

// Computes into a register that is no variable's, so that a + b leaves a as it was. In (a + b) + c
// the inner operation takes a temporary and the outer one goes on working in it, which saves a
// register and a move.
AssemblyRegister::Ptr AsmCodeGenerator::emitBinary (Operations::BinaryOp& b, BaseScope* scope)
{
    if (asmGenIsLogical (b.op))
        return emitLogical (b, scope);

    auto left = emit (b.getChildStatement (0), scope);
    auto* leftOp = dynamic_cast<Operations::BinaryOp*> (b.getChildStatement (0));
    const auto leftIsTemp = leftOp != nullptr && leftOp->usesTempRegister;
    AssemblyRegister::Ptr result;
    // Set again below only when this node takes a fresh register. A parent BinaryOp reads the flag
    // to learn whether it may work on in that register.
    b.usesTempRegister = false;

    // Operands are taken left to right: a variable's value is kept before a call on the right
    // may change it.
    if (left != nullptr && ! leftIsTemp && ! left->reusable && asmGenHoldsCall (b.getChildStatement (1)))
    {
        cc.comment ("temp register for binary op");
        result = compiler.registerPool.takeFreeRegister (scope, b.getTypeDescriptor());
        b.usesTempRegister = true;
        emitStore (*result, *left);
    }

    auto right = emit (b.getChildStatement (1), scope);

    if (left == nullptr || right == nullptr)
        b.throwError ("Can't generate code for BinaryOp");

    // Done only after the right side was emitted. If the left temporary were released earlier, the
    // pool could hand it to an operand on the right while its value is still needed.
    if (leftIsTemp)
        left->releaseForReuse (false);

    if (result == nullptr && ! left->reusable)
    {
        cc.comment ("temp register for binary op");
        result = compiler.registerPool.takeFreeRegister (scope, b.getTypeDescriptor());
        b.usesTempRegister = true;
        emitStore (*result, *left);
    }
    else if (result == nullptr)
    {
        result = left;
        // Takes the register out of the pool's reach again and marks it as holding a value; the
        // release a few lines up had opened it for reuse.
        result->reusable = false;
        result->state = AssemblyRegister::InRegister;
    }

    emitBinaryOp (*result, b.op, *right);
    right->releaseIfAnonymous();
    return result;
}

// Converts between int, float and double into a fresh register, so the source variable keeps its
// value. Pairs that are not handled end in a compile error.
AssemblyRegister::Ptr AsmCodeGenerator::emitCast (Operations::Cast& c, BaseScope* scope)
{
    auto source = emit (c.getChildStatement (0), scope);

    if (source == nullptr)
        c.throwError ("Can't generate code for Cast");

    auto from = source->type.getType();
    auto to = c.targetType.getType();
    auto result = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (to));

    if (from == to)
    {
        // No conversion is needed, yet a copy is made: the result can be worked on without
        // touching the source.
        emitStore (*result, *source);
        return result;
    }

    source->loadIntoRegister (cc);
    result->allocateRegister (cc);
    auto dst = result->reg;
    auto src = source->reg;

    if (from == Types::Integer && to == Types::Float)
        cc.cvtsi2ss (dst.as<x86::Xmm>(), src.as<x86::Gp>());
    else if (from == Types::Integer && to == Types::Double)
        cc.cvtsi2sd (dst.as<x86::Xmm>(), src.as<x86::Gp>());
    else if (from == Types::Float && to == Types::Integer)
        cc.cvttss2si (dst.as<x86::Gp>(), src.as<x86::Xmm>());
    else if (from == Types::Double && to == Types::Integer)
        cc.cvttsd2si (dst.as<x86::Gp>(), src.as<x86::Xmm>());
    else if (from == Types::Float && to == Types::Double)
        cc.cvtss2sd (dst.as<x86::Xmm>(), src.as<x86::Xmm>());
    else if (from == Types::Double && to == Types::Float)
        cc.cvtsd2ss (dst.as<x86::Xmm>(), src.as<x86::Xmm>());
    else
        c.throwError ("Can't cast " + source->type.toString() + " to " + c.targetType.toString());

    source->releaseIfAnonymous();
    return result;
}

// The operand is copied first and the copy is negated, so -x leaves x unchanged. The smallest int
// has no positive counterpart and stays as it is under neg.
AssemblyRegister::Ptr AsmCodeGenerator::emitNegation (Operations::Negation& n, BaseScope* scope)
{
    auto operand = emit (n.getChildStatement (0), scope);

    if (operand == nullptr)
        n.throwError ("Can't generate code for Negation");

    auto result = compiler.registerPool.takeFreeRegister (scope, n.getTypeDescriptor());
    emitStore (*result, *operand);

    switch (result->type.getType())
    {
        case Types::Integer: cc.neg (result->reg.as<x86::Gp>()); break;
        // Multiplying by -1 also flips the sign of zero: 0.0 becomes -0.0, which subtracting from
        // zero would not do.
        case Types::Float: cc.mulss (result->reg.as<x86::Xmm>(), cc.newFloatConst (ConstPoolScope::kLocal, -1.0f)); break;
        case Types::Double: cc.mulsd (result->reg.as<x86::Xmm>(), cc.newDoubleConst (ConstPoolScope::kLocal, -1.0)); break;
        default: break;
    }

    operand->releaseIfAnonymous();
    return result;
}

// Handles ++ and -- on ints. The prefix form gives the variable's own record, the postfix form a
// copy of the old value: with i = 4, i++ gives 4 and leaves 5 in i.
AssemblyRegister::Ptr AsmCodeGenerator::emitIncrement (Operations::Increment& inc, BaseScope* scope)
{
    auto operand = emit (inc.getChildStatement (0), scope);

    if (operand == nullptr || operand->type.getType() != Types::Integer)
        inc.throwError ("Can't increment non integer variables.");

    operand->loadIntoRegister (cc);
    auto delta = inc.isDecrement ? -1 : 1;

    // A reference kept in memory gets a new record for each use, so a change that stayed in this
    // one's register would be missed by the next read. It is stored at once, and cached class ints
    // are marked for reading again.
    const auto inMemory = findMemoryReference (inc.getChildStatement (0)) != nullptr;

    if (inc.isPre)
    {
        cc.add (operand->prepareWrite().as<x86::Gp>(), delta);

        if (inMemory)
        {
            writeClassVariable (*operand);
            reloadClassDataOfType (Types::Integer);
        }

        return operand;
    }

    auto old = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Integer));
    // The copy has to be made before the addition below, as both work from the variable's
    // register.
    emitStore (*old, *operand);
    cc.add (operand->prepareWrite().as<x86::Gp>(), delta);

    if (inMemory)
    {
        writeClassVariable (*operand);
        reloadClassDataOfType (Types::Integer);
    }

    return old;
}

// Gives a record bound to the element's memory; the value is loaded by whoever uses it. An
// assignment uses the same record as its target and stores through it. Elements that are objects
// don't come here as values but are reached with emitObjectAddress.
AssemblyRegister::Ptr AsmCodeGenerator::emitSubscript (Operations::Subscript& s, BaseScope* scope)
{
    if (s.subscriptKind == Operations::Subscript::BlockParent)
    {
        // A block's elements are not checked: the index is the script's to keep in range.
        auto block = emitObjectAddress (s.getChildStatement (0), scope);
        auto index = emit (s.getChildStatement (1), scope);

        if (index == nullptr)
            s.throwError ("Can't generate code for Subscript");

        auto samples = cc.newIntPtr ("blockData");
        // The pointer to the samples is read from byte 8 of the block object, the same place from
        // which emitLoop takes it.
        cc.mov (samples, x86::qword_ptr (block, 8));
        auto memory = emitElementAddress (samples, *index, 4);
        memory.setSize (4);
        index->releaseIfAnonymous();

        auto r = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Float));
        r->bindMemory (memory, true);
        return r;
    }

    auto* span = dynamic_cast<SpanType*> (s.spanType.get());
    auto element = span != nullptr ? span->getElementType() : TypeDescriptor();
    auto id = asmGenHeldType (element);

    // Subscripts of something other than a span, and spans whose elements are objects, are refused
    // here.
    if (s.subscriptKind != Operations::Subscript::SpanParent || span == nullptr || id == Types::Void)
        throw NotYetSupported { "Line " + juce::String (s.getLine()) + ": Can't generate code for the subscript of " + s.getTypeDescriptor().toString() };

    // The index is known to lie within the span: a constant was checked, a wrap holds 0 .. M-1.
    auto base = emitObjectAddress (s.getChildStatement (0), scope);
    auto index = emit (s.getChildStatement (1), scope);

    if (index == nullptr)
        s.throwError ("Can't generate code for Subscript");

    // With 4-byte elements and the constant index 3 this is base + 12, without any instruction for
    // the index.
    auto memory = emitElementAddress (base, *index, (int) span->getElementSize());
    memory.setSize ((uint32_t) getNativeTypeSize (id));
    index->releaseIfAnonymous();

    auto r = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (id));
    r->bindMemory (memory, true);
    return r;
}

// True for a name that belongs to the struct whose function is being generated. The scope test
// tells such a name from a variable of another class, the member test from something else declared
// in that scope.
bool AsmCodeGenerator::isMemberOfObject (const Operations::VariableReference& v) const
{
    auto* owner = dynamic_cast<ClassScope*> (v.variableScope.get());
    return memberObjectType != nullptr && owner != nullptr && owner->getStructType() == memberObjectType && memberObjectType->hasMember (v.id.id.getIdentifier());
}

// Null means the name is no member, and emitVariable goes on with its other cases. For a member
// each use makes a new record bound to the object's memory, so writes made another way are seen.
AssemblyRegister::Ptr AsmCodeGenerator::emitMemberOfObject (Operations::VariableReference& v, BaseScope* scope)
{
    if (! isMemberOfObject (v))
        return nullptr;

    auto type = memberObjectType->getMemberTypeInfo (v.id.id.getIdentifier());
    auto id = asmGenHeldType (type);

    if (id == Types::Void)
        throw NotYetSupported { "Line " + juce::String (v.getLine()) + ": Can't generate code for the member of " + type.toString() };

    auto memory = x86::ptr (memberObject, (int) memberObjectType->getMemberOffset (v.id.id.getIdentifier()));
    memory.setSize ((uint32_t) getNativeTypeSize (id));
    auto r = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (id));
    r->bindMemory (memory, true);
    return r;
}

// Handles a chain such as a.b.c in one access: with b at offset 8 in a and c at offset 4 in b, the
// value is read at a + 12.
AssemblyRegister::Ptr AsmCodeGenerator::emitMember (Operations::DotOperator& d, BaseScope* scope)
{
    auto type = d.getTypeDescriptor();
    auto id = asmGenHeldType (type);

    if (id == Types::Void)
        throw NotYetSupported { "Line " + juce::String (d.getLine()) + ": Can't generate code for the member of " + type.toString() };

    // Every access of the chain is a constant offset from the object it starts at.
    int offset = 0;
    auto base = emitObjectAddress (d.getRootObject (offset), scope);
    auto memory = x86::ptr (base, offset);
    memory.setSize ((uint32_t) getNativeTypeSize (id));

    auto r = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (id));
    r->bindMemory (memory, true);
    return r;
}

// Child 0 is the value and child 1 the target, and the value is emitted first. There are four
// forms: an object assigned to a dyn, a store to an element or member, the binding of a reference,
// and a plain variable. An operator that brings its own instructions replaces the store in each
// form but the binding.
AssemblyRegister::Ptr AsmCodeGenerator::emitAssignment (Operations::Assignment& a, BaseScope* scope)
{
    auto* member = dynamic_cast<Operations::DotOperator*> (a.getChildStatement (1));
    auto* ownMember = dynamic_cast<Operations::VariableReference*> (a.getChildStatement (1));

    // A first assignment introduces a name of its own, which is not the object's member even where
    // the names are alike.
    if (ownMember != nullptr && (a.isFirst || ! isMemberOfObject (*ownMember)))
        ownMember = nullptr;

    if (a.overloadedOperator.inliner != nullptr && dynamic_cast<DynType*> (a.getChildStatement (1)->getTypeDescriptor().complexType.get()) != nullptr)
    {
        // An object is assigned by address: the operator reads what it needs of the value.
        AsmInlineData data;
        data.generator = this;
        auto* valueStatement = a.getChildStatement (0);
        data.valueType = valueStatement->getTypeDescriptor();
        AssemblyRegister::Ptr value;

        // A dyn kept beyond this call would point into a frame that is gone: the next call
        // writing through it overwrites the stack of whatever runs there then.
        if (data.valueType.isComplexType() && isLocalObject (valueStatement) && ! isLocalObject (a.getChildStatement (1)))
            a.throwError ("Can't assign a local object to a dyn that outlives it");

        if (data.valueType.isComplexType())
            data.valueAddress = emitObjectAddress (valueStatement, scope);
        else
            value = emit (valueStatement, scope);

        data.object = emitObjectAddress (a.getChildStatement (1), scope);

        if (value != nullptr)
            data.arguments = { nullptr, value.get() };

        if (auto r = a.overloadedOperator.inlineFunction (&data); r.failed())
            a.throwError (r.getErrorMessage());

        if (value != nullptr)
            value->releaseIfAnonymous();

        return nullptr;
    }

    // The target is memory that other names may reach too. The new value is therefore worked out
    // in a register and stored right away, instead of being left for a later write-back.
    if (auto* element = dynamic_cast<Operations::Subscript*> (a.getChildStatement (1)); element != nullptr || member != nullptr || ownMember != nullptr)
    {
        auto value = emit (a.getChildStatement (0), scope);
        auto t = element != nullptr ? emitSubscript (*element, scope) : (member != nullptr ? emitMember (*member, scope) : emitMemberOfObject (*ownMember, scope));

        if (value == nullptr)
            a.throwError ("Can't generate code for Assignment");

        juce::String op (a.assignmentType);

        if (a.overloadedOperator.inliner != nullptr)
        {
            // A wrap member keeps its range as a wrap variable does.
            AsmInlineData data;
            data.generator = this;
            data.target = t.get();
            data.arguments = { t.get(), value.get() };

            if (auto r = a.overloadedOperator.inlineFunction (&data); r.failed())
                a.throwError (r.getErrorMessage());
        }
        else if (op == "=")
        {
            emitStore (*t, *value);
        }
        else
        {
            // A compound operator needs the old value: for s.x += 2 the member is loaded, 2 is
            // added and the sum is stored below.
            t->loadIntoRegister (cc);
            emitBinaryOp (*t, op, *value);
        }

        writeClassVariable (*t);
        value->releaseIfAnonymous();
        return t;
    }

    auto value = emit (a.getChildStatement (0), scope);
    auto* target = dynamic_cast<Operations::VariableReference*> (a.getChildStatement (1));

    if (target == nullptr || value == nullptr)
        a.throwError ("Can't generate code for Assignment");

    // Binding a reference emits no instruction: for int& r = x the name r is tied to x's record,
    // and emitVariable returns that record whenever r is used.
    if (a.isFirst && target->id.typeInfo.isRef)
    {
        // The reference aliases what it was bound to: writes through it reach that variable.
        aliases.add ({ target->id, value });
        return value;
    }

    juce::String op (a.assignmentType);
    auto isPlain = op == "=";
    // For "=" the old value is not loaded, as it is overwritten in full; += and the like load it.
    auto t = emitVariable (*target, scope, isPlain);

    if (a.overloadedOperator.inliner != nullptr)
    {
        AsmInlineData data;
        data.generator = this;
        data.target = t.get();
        data.arguments = { t.get(), value.get() };

        if (auto r = a.overloadedOperator.inlineFunction (&data); r.failed())
            a.throwError (r.getErrorMessage());

        // Set here because the target went through emitVariable directly; emit, which would have
        // recorded it, was not involved. The end of the method does the same.
        target->reg = t;
        value->releaseIfAnonymous();
        return t;
    }

    if (isPlain)
    {
        // Both can be the same record, as in x = x or when a reference is assigned to the variable
        // it is bound to; then there is nothing to move.
        if (t.get() != value.get())
            emitStore (*t, *value);
    }
    else
    {
        t->loadIntoRegister (cc);
        emitBinaryOp (*t, op, *value);
    }

    // As in emitIncrement, a write through a reference kept in memory goes out at once, and cached
    // class variables of its type are read again.
    if (findMemoryReference (target) != nullptr)
    {
        writeClassVariable (*t);
        reloadClassDataOfType (t->type.getType());
    }

    target->reg = t;
    value->releaseIfAnonymous();
    return t;
}

// Defines local variables of a complex type in one of three forms: a wrap as an int register, a
// reference as the address of its object, and any other object as a slot on the stack. One
// definition may name several variables, so each form loops over the ids.
void AsmCodeGenerator::emitLocalDefinition (Operations::ComplexTypeDefinition& d, BaseScope* scope)
{
    auto* complex = d.type.complexType.get();

    if (complex == nullptr)
        return;

    auto* initialiser = d.getChildStatement (0);
    auto values = d.initValues;

    // The type's default values are used only when neither a list nor an expression was written.
    if (values == nullptr && initialiser == nullptr)
        values = complex->defaultInitialiser();

    if (dynamic_cast<WrapType*> (complex) != nullptr)
    {
        // A wrap lives in the int register its name reads; its value is kept within 0 .. N-1.
        auto asInt = TypeDescriptor (Types::Integer, d.type.isConst);
        AssemblyRegister::Ptr value;
        FunctionInfo assign;

        if (initialiser != nullptr)
        {
            assign = Operations::findAssignOperator (d.type, initialiser->getTypeDescriptor());

            if (assign.inliner == nullptr)
                d.throwError ("Can't assign " + initialiser->getTypeDescriptor().toString() + " to " + d.type.toString());

            // Emitted once, before the loop over the names: with several names the expression runs
            // a single time and its value is assigned to each.
            value = emit (initialiser, scope);

            if (value == nullptr)
                d.throwError ("Can't generate code for ComplexTypeDefinition");
        }

        for (auto& id : d.ids)
        {
            auto r = compiler.registerPool.registerForSymbol (scope, Symbol (id, asInt));

            if (value != nullptr)
            {
                AsmInlineData data;
                data.generator = this;
                data.target = r.get();
                data.arguments = { r.get(), value.get() };

                if (auto result = assign.inlineFunction (&data); result.failed())
                    d.throwError (result.getErrorMessage());

                continue;
            }

            juce::int32 stored = 0;

            // The list is evaluated now, at compile time, into a local int, and the generated code
            // just loads that number. An empty list leaves 0 even when the type can't be
            // initialised from it.
            if (values != nullptr)
                if (auto result = complex->initialiseObject (&stored, *values); result.failed() && values->size() > 0)
                    d.throwError (result.getErrorMessage());

            r->allocateRegister (cc);

            if (stored == 0)
                cc.xor_ (r->prepareWrite().as<x86::Gp>(), r->reg.as<x86::Gp>());
            else
                cc.mov (r->prepareWrite().as<x86::Gp>(), stored);

            // Marked as holding its value; from here on the name reads this register.
            r->state = AssemblyRegister::InRegister;
        }

        if (value != nullptr)
            value->releaseIfAnonymous();

        return;
    }

    if (d.type.isRef)
    {
        // A reference is the address of the object it is bound to, not a copy of it.
        if (initialiser == nullptr || d.initValues != nullptr)
            d.throwError ("Can't bind a reference to " + juce::String (initialiser == nullptr && d.initValues == nullptr ? "nothing" : "a list of values"));

        const auto valueType = initialiser->getTypeDescriptor();

        // A const reference may name a writable object, never the other way round.
        auto asValue = d.type;
        asValue.isConst = valueType.isConst;

        // The types are compared by text after the constness was made equal, so const is judged
        // only by the last test: const T& may name a writable object, while T& may not name a
        // const one.
        if (! valueType.isComplexType() || valueType.complexType->byteSize() != complex->byteSize() || valueType.toString() != asValue.toString() || (valueType.isConst && ! d.type.isConst))
            d.throwError ("Can't bind " + d.type.toString() + "& to " + valueType.toString());

        for (auto& id : d.ids)
            if (auto* root = rootVariable (initialiser); root != nullptr && root->id.id == id)
                d.throwError ("Can't initialise " + id.getIdentifier().toString() + " with itself");

        // The address is worked out once, at the definition. A reference to arr[i] stays with that
        // element when i changes later.
        auto address = emitObjectAddress (initialiser, scope);

        // The object may be a stack slot: the reference ends where it does.
        const auto onStack = isLocalObject (initialiser);

        for (auto& id : d.ids)
            localObjects.add ({ id, x86::ptr (address, 0), onStack });

        return;
    }

    const auto size = (int) complex->byteSize();

    // A size that is a multiple of 16 is written (and may be read) with aligned moves.
    const auto alignment = size % 16 == 0 ? 16 : (int) juce::jlimit ((size_t) 4, (size_t) 16, complex->alignment());

    for (auto& id : d.ids)
    {
        // Counted before the slot is made, so an object that is too large is reported as an error
        // of this statement.
        countStackObject ((size_t) size);
        cc.comment (("local object " + id.toString()).toRawUTF8());
        // At least 4 bytes, so that even an object of size 0 has a place with an address.
        auto slot = cc.newStack ((uint32_t) juce::jmax (size, 4), (uint32_t) alignment, "funky");

        // The name in an initialiser is already the new object's: it would read its own slot
        // before anything is written there.
        if (auto* root = rootVariable (initialiser); root != nullptr && root->id.id == id)
            d.throwError ("Can't initialise " + id.getIdentifier().toString() + " with itself");

        localObjects.add ({ id, slot });

        if (values != nullptr)
        {
            emitComplexTypeAssignment (slot, *complex, *values);
            continue;
        }

        auto valueType = initialiser->getTypeDescriptor();

        if (valueType.isComplexType() && valueType.complexType->byteSize() == complex->byteSize() && valueType.toString() == d.type.toString())
        {
            // An object of the same type is copied, four bytes at a time.
            auto from = emitObjectAddress (initialiser, scope);
            auto to = cc.newIntPtr ("copyTo");
            cc.lea (to, slot);
            auto chunk = cc.newInt32 ("chunk");

            // For 12 bytes the offsets are 0, 4 and 8. Objects here are multiples of 4 bytes, so
            // nothing remains after the last chunk.
            for (int offset = 0; offset + 4 <= size; offset += 4)
            {
                cc.mov (chunk, x86::dword_ptr (from, offset));
                cc.mov (x86::dword_ptr (to, offset), chunk);
            }

            continue;
        }

        auto assign = Operations::findAssignOperator (d.type, valueType);

        if (assign.inliner == nullptr)
            d.throwError ("Can't assign " + valueType.toString() + " to " + d.type.toString());

        // Zeroed first, so that an operator writing part of the object leaves no stack garbage.
        emitComplexTypeAssignment (slot, *complex, InitialiserList());

        AsmInlineData data;
        data.generator = this;
        data.valueType = valueType;
        AssemblyRegister::Ptr value;

        if (valueType.isComplexType())
            data.valueAddress = emitObjectAddress (initialiser, scope);
        else
            value = emit (initialiser, scope);

        data.object = cc.newIntPtr ("object");
        cc.lea (data.object, slot);

        if (value != nullptr)
            data.arguments = { nullptr, value.get() };

        if (auto result = assign.inlineFunction (&data); result.failed())
            d.throwError (result.getErrorMessage());

        if (value != nullptr)
            value->releaseIfAnonymous();
    }
}

// Adds up the stack space of the function's objects and argument copies. The sum is not lowered
// when a block ends. A total equal to the limit is accepted; beyond it the thrown text becomes a
// compile error in emit.
void AsmCodeGenerator::countStackObject (size_t bytes)
{
    // Counted up to one past the limit, so that no size wraps the sum around.
    constexpr auto limit = FunctionScope::maxLocalObjectBytes;
    stackObjectBytes = juce::jmin (limit + 1, stackObjectBytes + juce::jmin (limit + 1, bytes));

    if (stackObjectBytes > limit)
        throw juce::String ("local objects exceed " + juce::String ((int) limit) + " bytes");
}

// Builds the object's starting bytes at compile time and emits code that writes them to the
// target. When the size is a multiple of 16 the target has to lie at a 16-byte boundary, because
// movaps faults elsewhere; emitLocalDefinition chooses the slot's alignment to fit.
void AsmCodeGenerator::emitComplexTypeAssignment (const x86::Mem& target, const ComplexType& type, const InitialiserList& values)
{
    const auto size = (int) type.byteSize();

    // Objects of this language are multiples of 4 bytes; any other size gets no image.
    if (size <= 0 || size % 4 != 0)
        return;

    // The image is built where the type would build it in class data: at a 16-byte boundary.
    juce::HeapBlock<char> buffer ((size_t) size + 16, true);
    // An address ending in 8 is moved up by 8, one that is already aligned by a full 16. The 16
    // extra bytes of the buffer cover both.
    auto* image = buffer.get() + (16 - (reinterpret_cast<juce::pointer_sized_int> (buffer.get()) & 15));

    if (values.size() > 0)
        if (auto r = type.initialiseObject (image, values); r.failed())
            throw juce::String (r.getErrorMessage());

    if (size % 16 == 0)
    {
        const auto numPieces = size / 16;
        // Compares each 16-byte piece with the first; one difference is enough to rule out the
        // loop below.
        auto allSame = true;

        for (int i = 1; i < numPieces && allSame; ++i)
            allSame = std::memcmp (image, image + i * 16, 16) == 0;

        auto piece = cc.newXmm ("piece");

        // Beyond 8 pieces, that is from 144 bytes on, a loop takes over: 160 zero bytes are ten
        // passes of one store.
        if (allSame && numPieces > 8)
        {
            // One piece repeated (zeros, mostly): a loop keeps the code small.
            cc.movaps (piece, cc.newConst (ConstPoolScope::kLocal, image, 16));
            auto pointer = cc.newIntPtr ("piecePointer");
            auto end = cc.newIntPtr ("pieceEnd");
            auto loop = cc.newLabel();
            cc.lea (pointer, target);
            cc.lea (end, x86::ptr (pointer, size));
            cc.bind (loop);
            cc.movaps (x86::ptr (pointer), piece);
            cc.add (pointer, 16);
            cc.cmp (pointer, end);
            // The end is reached exactly, since the size is a multiple of the step, so testing for
            // "not equal" is enough. The loop tests after the store and relies on there being at
            // least one piece.
            cc.jne (loop);
            return;
        }

        for (int i = 0; i < numPieces; ++i)
        {
            // The register is loaded again only when a piece differs from the one before it:
            // pieces A, A, B take two loads and three stores.
            if (i == 0 || std::memcmp (image + (i - 1) * 16, image + i * 16, 16) != 0)
                cc.movaps (piece, cc.newConst (ConstPoolScope::kLocal, image + i * 16, 16));

            auto m = target.cloneAdjusted (i * 16);
            m.setSize (16);
            cc.movaps (m, piece);
        }

        return;
    }

    // Sizes such as 12 or 20 are written as immediates, one 4-byte word at a time: three stores
    // for 12 bytes.
    for (int offset = 0; offset < size; offset += 4)
    {
        juce::int32 word = 0;
        std::memcpy (&word, image + offset, 4);
        auto m = target.cloneAdjusted (offset);
        m.setSize (4);
        cc.mov (m, word);
    }
}

// Makes large frames touch their stack pages one after another. Windows commits a thread's stack
// page by page through a guard page, and an access that jumps past it would crash instead of
// growing the stack. It looks for the instructions that lower rsp by a constant, so it finds the
// frames only once the function prologs are among the nodes. The result is the number of frames
// that got probes.
int AsmCodeGenerator::insertStackProbes (x86::Compiler& cc)
{
    constexpr int pageSize = 4096;
    int numProbed = 0;

    for (auto* node = cc.firstNode(); node != nullptr; node = node->next())
    {
        if (! node->isInst())
            continue;

        auto* inst = node->as<InstNode>();

        // Matches just "sub rsp, constant", the form that opens a frame; other subtractions are
        // passed over.
        if (inst->id() != x86::Inst::kIdSub || inst->opCount() != 2 || ! inst->op (0).isReg() || inst->op (0).as<x86::Gp>().id() != x86::Gp::kIdSp || ! inst->op (1).isImm())
            continue;

        const auto frameSize = inst->op (1).as<Imm>().valueAs<int64_t>();

        if (frameSize < pageSize)
            continue;

        // Each page from the one below the caller's down to the frame's lowest, in order; a
        // read leaves the memory as it is.
        auto* previous = cc.setCursor (inst);
        cc.comment ("stack probe");

        // For a frame of 10000 bytes the offsets are 5904 and 1808, and the line below adds rsp
        // itself. For exactly 4096 bytes the loop does nothing and only that last probe remains.
        for (auto offset = frameSize - pageSize; offset > 0; offset -= pageSize)
            cc.test (x86::dword_ptr (x86::rsp, (int32_t) offset), 0);

        cc.test (x86::dword_ptr (x86::rsp), 0);
        cc.setCursor (previous);
        ++numProbed;
    }

    return numProbed;
}

// Emits a function's body in the place of its call. The first children are the arguments, the rest
// is the body. A return inside becomes a store to the result and a jump to the end label, which
// emitReturn finds through inlinedBlocks.
AssemblyRegister::Ptr AsmCodeGenerator::emitInlinedFunction (Operations::StatementBlock& block, BaseScope* scope)
{
    auto& pool = compiler.registerPool;
    AssemblyRegister::Ptr result;

    if (! asmGenIsVoid (block.returnType))
    {
        // Taken before the body, so every return in it writes the same register.
        result = pool.takeFreeRegister (scope, block.returnType);
        result->allocateRegister (cc);
    }

    auto numAliases = 0;

    for (int i = 0; i < block.getNumChildStatements(); ++i)
    {
        auto* argument = dynamic_cast<Operations::InlinedArgument*> (block.getChildStatement (i));

        // The arguments stand in front of the body; the first child that is none ends this loop.
        if (argument == nullptr)
            break;

        auto* value = argument->getChildStatement (0);
        auto type = argument->symbol.typeInfo;

        if (type.isComplexType())
        {
            // The parameter holds the address of the object it works on: a copy of its own
            // unless it is a reference.
            auto parameter = pool.registerForSymbol (scope, argument->symbol);
            parameter->allocateRegister (cc);
            auto address = emitObjectAddress (value, scope);

            if (type.isRef)
                cc.mov (parameter->reg.as<x86::Gp>(), address);
            else
                emitComplexTypeArgumentCopy (parameter->reg.as<x86::Gp>(), address, *type.complexType);

            parameter->state = AssemblyRegister::InRegister;
            continue;
        }

        auto r = emit (value, scope);

        if (r == nullptr)
            value->throwError ("Can't generate code for an inlined argument");

        if (type.isRef)
        {
            // Writes through the parameter reach the caller's variable; the newest binding wins.
            aliases.insert (0, { argument->symbol, r });
            ++numAliases;
            continue;
        }

        auto parameter = pool.registerForSymbol (scope, argument->symbol);
        // A value parameter gets a register of its own with a copy, so that writes to it in the
        // body don't reach the caller's variable.
        emitStore (*parameter, *r);
        r->releaseIfAnonymous();
    }

    // An argument may have read a class variable on one path of a branch only: the body starts
    // with the class data in memory, as a call would.
    syncClassData();

    auto end = cc.newLabel();
    // Entered after the arguments were emitted, so the entry covers the body alone.
    inlinedBlocks.add ({ &block, result, end });
    AssemblyRegister::Ptr last;

    for (int i = 0; i < block.getNumChildStatements(); ++i)
        if (auto* s = block.getChildStatement (i); dynamic_cast<Operations::InlinedArgument*> (s) == nullptr)
            last = emit (s, scope);

    // Every return joins here: as after a branch, the class data is in memory on each path.
    syncClassData();
    cc.bind (end);
    inlinedBlocks.removeLast();
    // The first entries are this call's own: calls inlined inside the body have removed theirs by
    // now, and references bound in the body were added at the back.
    aliases.removeRange (0, numAliases);

    if (result != nullptr)
        result->state = AssemblyRegister::InRegister;

    return result;
}

// Inside an inlined function a return is a store and a jump; otherwise it writes back everything
// pending and returns for real. In both cases the value is emitted first, since evaluating it may
// change class variables.
void AsmCodeGenerator::emitReturn (Operations::ReturnStatement& r, BaseScope* scope)
{
    auto value = emit (r.getChildStatement (0), scope);

    if (! inlinedBlocks.isEmpty())
    {
        // The last entry is the innermost inlined function, which is the one this return belongs
        // to.
        auto& inlined = inlinedBlocks.getReference (inlinedBlocks.size() - 1);

        if (inlined.result != nullptr && value != nullptr)
        {
            emitStore (*inlined.result, *value);
            value->releaseIfAnonymous();
        }

        // Follows the store of the result, because the value may be a class variable's register
        // and this call marks those as unread. It must precede the jump, as the code after the
        // label expects the class data in memory.
        syncClassData();
        cc.jmp (inlined.end);
        return;
    }

    // The return leaves every loop: what their iterators changed reaches the elements first.
    writeBackIterators();
    writeBackDirtyRegisters();

    if (value == nullptr)
    {
        cc.ret();
        return;
    }

    // Loads a value that is still in memory or a constant; the return takes a register.
    value->loadIntoRegister (cc);
    r.reg = value;
    cc.ret (value->reg);
}

// Copies an object to a stack slot and leaves the slot's address in destination, so the callee can
// change its argument without the caller noticing. With a level of 0 or more, calls at the same
// depth share slots of equal size, alignment and argument number. Calls nested in an argument have
// another level and can't overwrite a copy that is still waiting for its call. A negative level
// takes a new slot.
void AsmCodeGenerator::emitComplexTypeArgumentCopy (const x86::Gp& destination, const x86::Gp& source, const ComplexType& type, int level, int argument)
{
    cc.comment ("Copy complex type argument");
    const auto size = (int) type.byteSize();
    // The largest step that divides the size: 16 for 32 bytes, 8 for 24 and 4 for 12.
    const auto chunk = size % 16 == 0 ? 16 : (size % 8 == 0 ? 8 : 4);
    const auto slotSize = (uint32_t) juce::jmax (size, 4);
    const auto slotAlignment = (uint32_t) juce::jmax (4, (int) juce::jmin ((size_t) 16, type.alignment()));
    auto* shared = level < 0 ? nullptr : std::find_if (argumentSlots.begin(), argumentSlots.end(), [&] (const ArgumentSlot& a) {
        return a.level == level && a.argument == argument && a.size == slotSize && a.alignment == slotAlignment;
    });

    if (shared == nullptr || shared == argumentSlots.end())
    {
        // Counted for new slots only; a shared one was counted when it was made.
        countStackObject (type.byteSize());
        auto slot = cc.newStack (slotSize, slotAlignment);

        if (level >= 0)
            argumentSlots.add ({ level, argument, slotSize, slotAlignment, slot });

        cc.lea (destination, slot);
    }
    else
        cc.lea (destination, shared->slot);

    // Creates a helper register at its first use and hands out the same one afterwards, so many
    // copies in one function don't each add registers of their own.
    auto scratch = [this] (x86::Gp& r, bool wide, const char* name) -> const x86::Gp& {
        if (! r.isValid())
            r = wide ? cc.newInt64 (name) : cc.newInt32 (name);

        return r;
    };

    auto move = [&] (const x86::Gp& to, const x86::Gp& from, int offset) {
        if (chunk == 16)
        {
            // The source may sit at any multiple of 4, the slot as well.
            if (! copyChunk16.isValid())
                copyChunk16 = cc.newXmm ("chunk");

            cc.movups (copyChunk16, x86::ptr (from, offset));
            cc.movups (x86::ptr (to, offset), copyChunk16);
        }
        else
        {
            auto& v = chunk == 8 ? scratch (copyChunk8, true, "chunk") : scratch (copyChunk4, false, "chunk");
            cc.mov (v, x86::ptr (from, offset, (uint32_t) chunk));
            cc.mov (x86::ptr (to, offset, (uint32_t) chunk), v);
        }
    };

    const auto numChunks = size / chunk;

    // Up to eight moves are written out one by one; above that a loop is shorter. An object of 200
    // bytes is 25 chunks of 8 and takes the loop.
    if (numChunks <= 8)
    {
        for (int i = 0; i < numChunks; ++i)
            move (destination, source, i * chunk);

        return;
    }

    auto& to = scratch (copyTo, true, "copyTo");
    auto& from = scratch (copyFrom, true, "copyFrom");
    auto& end = scratch (copyEnd, true, "copyEnd");
    auto loop = cc.newLabel();
    // The loop advances copies of both addresses. destination has to keep the start of the slot,
    // as it is the argument that will be passed.
    cc.mov (to, destination);
    cc.mov (from, source);
    cc.lea (end, x86::ptr (source, size));
    cc.bind (loop);
    move (to, from, 0);
    cc.add (to, chunk);
    cc.add (from, chunk);
    cc.cmp (from, end);
    cc.jne (loop);
}

// Emits a call. Functions with their own instructions are written in place by their inliner. For
// the others the steps have a fixed order: find the code, evaluate the object and the arguments,
// store pending class variables, check the guard, invoke, then bring back what the callee may have
// changed. The result is a fresh record, or null for void.
AssemblyRegister::Ptr AsmCodeGenerator::emitCall (Operations::FunctionCall& call, BaseScope* scope)
{
    auto notYet = [&call] (const juce::String& why) { return NotYetSupported { "Line " + juce::String (call.getLine()) + ": " + why }; };
    auto info = call.function;

    // A member function that brings its own instructions is always inlined: its native form
    // serves calls made from native code.
    if (call.callType == Operations::FunctionCall::MemberFunction && call.objectExpression != nullptr && info.inliner != nullptr)
    {
        AsmInlineData data;
        data.generator = this;
        // The object's address is taken before the arguments are evaluated.
        data.object = emitObjectAddress (call.getChildStatement (0), scope);
        data.objectType = call.objectExpression->getTypeDescriptor();
        data.scope = scope;
        data.templateParameters = info.templateParameters;

        // An object argument goes as its address, a value in its register.
        juce::ReferenceCountedArray<AssemblyRegister> arguments;

        for (int child = 1; child < call.getNumChildStatements(); ++child)
        {
            auto* argument = call.getChildStatement (child);
            AssemblyRegister::Ptr r;

            if (argument->getTypeDescriptor().isComplexType())
            {
                r = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Pointer));
                r->allocateRegister (cc);
                // The inliner gets the address of the argument object itself; no copy is made on
                // this path.
                cc.mov (r->reg.as<x86::Gp>(), emitObjectAddress (argument, scope));
            }
            else
                r = emit (argument, scope);

            if (r == nullptr)
                throw notYet ("Can't generate code for an argument of " + info.id.toString());

            arguments.add (r);
            data.arguments.add (r.get());
        }

        AssemblyRegister::Ptr result;

        if (! asmGenIsVoid (info.returnType))
        {
            result = compiler.registerPool.takeFreeRegister (scope, info.returnType);
            result->allocateRegister (cc);
            data.target = result.get();
        }

        if (auto r = info.inlineFunction (&data); r.failed())
            call.throwError (r.getErrorMessage());

        for (auto* a : arguments)
            a->releaseIfAnonymous();

        return result;
    }

    // A function of a global class that brings its own instructions (the Math helpers): the
    // arguments are taken left to right as for a call, then the inliner writes the result.
    if (call.callType == Operations::FunctionCall::ApiFunction && call.objectExpression == nullptr && info.inliner != nullptr && info.inliner->asmInliner)
    {
        juce::ReferenceCountedArray<AssemblyRegister> arguments;

        for (int child = 0; child < call.getNumChildStatements(); ++child)
        {
            auto r = emit (call.getChildStatement (child), scope);

            if (r == nullptr)
                throw notYet ("Can't generate code for an argument of " + info.id.toString());

            auto laterHoldsCall = false;

            for (int next = child + 1; next < call.getNumChildStatements() && ! laterHoldsCall; ++next)
                laterHoldsCall = asmGenHoldsCall (call.getChildStatement (next));

            // Only named variables are copied, and only when a call follows: in max (x, f()) the
            // value of x is saved before f can change it. A temporary can't be changed by the
            // call.
            if (laterHoldsCall && ! r->reusable && r->symbol.id.isValid())
            {
                auto copy = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (r->type.getType()));
                emitStore (*copy, *r);
                r = copy;
            }

            arguments.add (r);
        }

        AsmInlineData data;
        data.generator = this;
        AssemblyRegister::Ptr result;

        if (! asmGenIsVoid (info.returnType))
        {
            result = compiler.registerPool.takeFreeRegister (scope, info.returnType);
            data.target = result.get();
        }

        for (auto* a : arguments)
            data.arguments.add (a);

        if (auto r = info.inlineFunction (&data); r.failed())
            call.throwError (r.getErrorMessage());

        for (auto* a : arguments)
            a->releaseIfAnonymous();

        return result;
    }

    // A struct's function gets its object's address first; its code exists once the struct's
    // functions are compiled.
    auto* memberOf = call.callType == Operations::FunctionCall::MemberFunction && call.objectExpression != nullptr
                         ? dynamic_cast<StructType*> (call.objectExpression->getTypeDescriptor().complexType.get())
                         : nullptr;

    // Another function of the struct whose function this is: called on the same object.
    const auto onOwnObject = call.callType == Operations::FunctionCall::MemberFunction && call.objectExpression == nullptr && memberObjectType != nullptr;

    // The call names no object, so the struct is the one whose function is being generated.
    if (onOwnObject)
        memberOf = memberObjectType;

    if (memberOf != nullptr && info.function == nullptr)
        info.function = memberOf->findFunctionPointer (info);

    // Refuses calls that were never resolved, and member calls whose object is no struct or whose
    // function has no code yet.
    if (call.callType == Operations::FunctionCall::Unresolved || ((call.objectExpression != nullptr || onOwnObject) && (memberOf == nullptr || info.function == nullptr)))
        throw notYet ("Can't generate code for the call of " + info.id.toString());

    // Looked up also when just the guarded body is missing, as the class's record may have it even
    // though the call in the tree does not.
    if ((info.function == nullptr || info.guardedBody == nullptr) && call.callType == Operations::FunctionCall::RootFunction)
        if (auto* root = scope->getRootClassScope(); root != nullptr && root->getRootData() != nullptr)
            root->getRootData()->findPointerFor (info);

    // The function being generated has no address yet, so it is recognised by name and signature
    // and later called through its label.
    auto callsItself = info.function == nullptr && currentFunction != nullptr && call.callType == Operations::FunctionCall::RootFunction && info.id == currentInfo.id && info.getSignature() == currentInfo.getSignature();

    // A function defined later gets its code after this one: the call reads its entry from the
    // class's function record when it runs.
    const FunctionInfo* later = nullptr;

    if (info.function == nullptr && ! callsItself && call.callType == Operations::FunctionCall::RootFunction)
        if (auto* root = scope->getRootClassScope(); root != nullptr && root->getRootData() != nullptr)
            for (int i = 0; i < root->getRootData()->getNumFunctions() && later == nullptr; ++i)
                if (auto* f = root->getRootData()->getFunction (i); f->id == info.id && f->getSignature() == info.getSignature())
                    later = f;

    if (info.function == nullptr && ! callsItself && later == nullptr)
        throw notYet ("Can't call " + info.id.toString() + " before its code exists");

    // The variables are recorded before the call, while their registers are still known here.
    if (info.id == NamespacedIdentifier::fromString ("Console::stop"))
    {
        emitBreakpointRecord (call, scope);
        info.description = "Line " + juce::String (call.getLine()) + " Breakpoint";
        cc.comment (info.description.toRawUTF8());
    }

    auto* classCompiler = dynamic_cast<ClassCompiler*> (&compiler);
    auto convention = classCompiler != nullptr ? classCompiler->callingConvention : hostCallingConvention();
    FuncSignatureBuilder signature;

    if (! info.fillSignature (signature, convention, memberOf != nullptr))
        throw notYet ("Can't call " + info.getSignature());

    juce::ReferenceCountedArray<AssemblyRegister> arguments;
    // Called through an expression, child 0 is the object and the arguments start at child 1. On
    // the own object there is no such child, so they start at 0.
    const auto firstArgument = memberOf != nullptr && ! onOwnObject ? 1 : 0;
    x86::Gp memberObjectAddress;

    // Reserves a set of address registers until this method ends. Calls inside the arguments take
    // the next set and leave this object's address alone.
    CallObjectLevel objectLevel (*this);

    if (onOwnObject)
        memberObjectAddress = memberObject;
    else if (memberOf != nullptr)
        memberObjectAddress = emitObjectAddress (call.getChildStatement (0), scope, &objectLevel.reg);

    // A variable passed by reference: its value goes to a stack slot whose address is the
    // argument, and comes back into the variable's own register after the call.
    struct ReferenceSlot
    {
        AssemblyRegister::Ptr variable;
        x86::Mem slot;
    };

    juce::Array<ReferenceSlot> referenceSlots;

    for (int child = firstArgument; child < call.getNumChildStatements(); ++child)
    {
        const auto i = child - firstArgument;
        auto* argument = call.getChildStatement (child);
        auto argumentType = argument->getTypeDescriptor();

        if (argumentType.isComplexType() && i < info.args.size() && info.args.getReference (i).typeInfo.isComplexType())
        {
            // An object goes by value: the callee gets the address of a copy of its own. By
            // reference it gets the object's own address, so that its writes reach the caller.
            auto copy = AssemblyRegister::Ptr (compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Pointer)));
            copy->allocateRegister (cc);

            if (info.args.getReference (i).typeInfo.isRef)
                cc.mov (copy->reg.as<x86::Gp>(), emitObjectAddress (argument, scope, &objectLevel.argumentAddress));
            else
                emitComplexTypeArgumentCopy (copy->reg.as<x86::Gp>(), emitObjectAddress (argument, scope, &objectLevel.argumentAddress), *argumentType.complexType, objectLevel.level, i);

            arguments.add (copy);
            continue;
        }

        // An argument beyond the declared ones gets an empty type, which is no reference, so it
        // goes by value.
        auto parameterType = i < info.args.size() ? info.args.getReference (i).typeInfo : TypeDescriptor();

        if (auto* reference = findMemoryReference (argument); reference != nullptr && parameterType.isRef && ! parameterType.isComplexType())
        {
            // Passed on as the address it came with.
            auto address = AssemblyRegister::Ptr (compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Pointer)));
            address->allocateRegister (cc);
            cc.mov (address->reg.as<x86::Gp>(), reference->address);
            arguments.add (address);
            continue;
        }

        auto r = emit (argument, scope);

        if (r == nullptr)
            throw notYet ("Can't generate code for an argument of " + info.id.toString());

        auto valueType = r->type.getType();

        if (parameterType.isRef && ! parameterType.isComplexType())
        {
            if (r->type.isComplexType() || (valueType != Types::Integer && valueType != Types::Float && valueType != Types::Double))
                throw notYet ("Can't pass a " + r->type.toString() + " by reference to " + info.id.toString());

            cc.comment ("arg reference -> stack");
            auto address = AssemblyRegister::Ptr (compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Pointer)));
            address->allocateRegister (cc);

            if (r->isClassDataRegister())
            {
                // The callee writes the data slot itself; the register is read again afterwards.
                writeClassVariable (*r);
                cc.mov (address->reg.as<x86::Gp>(), (uint64_t) r->classDataPointer());
                referenceSlots.add ({ r, {} });
            }
            else if (auto* earlier = std::find_if (referenceSlots.begin(), referenceSlots.end(), [&] (const ReferenceSlot& s) { return s.variable == r; });
                     earlier != referenceSlots.end())
            {
                // The same variable twice: both parameters refer to one place, as in C++.
                cc.lea (address->reg.as<x86::Gp>(), earlier->slot);
            }
            else
            {
                auto size = (uint32_t) getNativeTypeSize (valueType);
                // A local variable lives in a register and has no address. The slot lends it one
                // for the length of the call; after the call the value is read back from there.
                auto slot = cc.newStack (size, size);
                slot.setSize (size);
                r->loadIntoRegister (cc);

                switch (valueType)
                {
                    case Types::Float: cc.movss (slot, r->reg.as<x86::Xmm>()); break;
                    case Types::Double: cc.movsd (slot, r->reg.as<x86::Xmm>()); break;
                    default: cc.mov (slot, r->reg.as<x86::Gp>()); break;
                }

                cc.lea (address->reg.as<x86::Gp>(), slot);
                referenceSlots.add ({ r, slot });
            }

            arguments.add (address);
            continue;
        }

        // Arguments are taken left to right, as operands are: a variable's value is kept before
        // a call in a later argument may change it.
        auto laterHoldsCall = false;

        for (int next = child + 1; next < call.getNumChildStatements() && ! laterHoldsCall; ++next)
            laterHoldsCall = asmGenHoldsCall (call.getChildStatement (next));

        // The registers are handed over only at the call, after all arguments are evaluated. In g
        // (x, f()) a change of x in f would otherwise show up in the first argument.
        if (laterHoldsCall && ! r->reusable && r->symbol.id.isValid())
        {
            auto copy = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (valueType));
            emitStore (*copy, *r);
            r = copy;
        }

        r->loadIntoRegister (cc);
        arguments.add (r);
    }

    // The callee may read or write the class data.
    writeBackDirtyRegisters();

    // The hidden object pointer is loaded before the call node, which takes it as argument 0.
    x86::Gp object;

    if (info.objectPtr != nullptr)
    {
        object = cc.newIntPtr ("object");
        cc.mov (object, (uint64_t) info.objectPtr);
    }

    // A call of itself, or of a function taking the guard, below the stack limit or beyond the
    // entry's budget of calls is skipped and gives 0, so runaway recursion in a script never
    // overflows the thread's stack nor runs without end. The guard is passed on: a function's
    // own entry would take a fresh one.
    const auto passesLimit = callsItself || later != nullptr || (info.guardedBody != nullptr && stackLimit.isValid());
    Label skipped, done;
    // A builder points into itself, so the guarded form is built anew rather than copied.
    FuncSignatureBuilder guardedSignature;

    if (passesLimit)
    {
        if (! stackLimit.isValid())
            throw notYet ("Can't guard the calls of " + info.id.toString() + " into itself");

        info.fillSignature (guardedSignature, convention, memberOf != nullptr);
        guardedSignature.addArg (TypeId::kIntPtr);
        skipped = cc.newLabel();
        done = cc.newLabel();
    }

    // Two conditions skip the call. The first compares rsp with the limit as unsigned addresses.
    // The second takes one call off the budget and jumps when it turns negative: with 1 left the
    // call is made, with 0 it is skipped. The count is shared by the whole chain and is not given
    // back when a call returns.
    auto checkLimit = [&] {
        cc.cmp (x86::rsp, x86::qword_ptr (stackLimit));
        cc.jb (skipped);
        cc.sub (x86::qword_ptr (stackLimit, 8), 1);
        cc.js (skipped);
    };

    AssemblyRegister::Ptr result;

    if (! asmGenIsVoid (info.returnType))
    {
        result = compiler.registerPool.takeFreeRegister (scope, info.returnType);
        // Reserved before the paths split, so the call and the skipped path both write the same
        // register.
        result->allocateRegister (cc);
    }

    // Emits the invoke for three kinds of target: the label of the function being generated, a
    // register with an address read at run time, or a known address. The arguments are the hidden
    // object if there is one, the declared ones, then the guard, which is the order generateBody
    // binds them in.
    auto invokeWith = [&] (const Operand& target, const FuncSignatureBuilder& s, bool withLimit) {
        InvokeNode* invoke = nullptr;

        if (target.isLabel())
            cc.invoke (&invoke, target.as<Label>(), s);
        else if (target.isReg())
            cc.invoke (&invoke, target.as<x86::Gp>(), s);
        else
            cc.invoke (&invoke, target.as<Imm>(), s);

        auto argumentOffset = 0;

        if (info.objectPtr != nullptr)
        {
            invoke->setArg (0, object);
            argumentOffset = 1;
        }
        else if (memberOf != nullptr)
        {
            invoke->setArg (0, memberObjectAddress);
            argumentOffset = 1;
        }

        for (int i = 0; i < arguments.size(); ++i)
            invoke->setArg ((size_t) (i + argumentOffset), arguments[i]->reg);

        if (withLimit)
            invoke->setArg ((size_t) (arguments.size() + argumentOffset), stackLimit);

        if (result != nullptr)
            invoke->setRet (0, result->reg);
    };

    if (later != nullptr)
    {
        // Guarded when it turns out to recurse, so its guarded body is taken when it has one;
        // one that got no code gives 0.
        auto field = cc.newIntPtr ("laterFunction");
        auto target = cc.newIntPtr ("laterEntry");
        auto plain = cc.newLabel();
        // The address of the record's field is written into the code and its content is read at
        // run time, when the later function may have been compiled. A null guarded body means
        // trying the plain function; if that is null too, the call is skipped.
        cc.mov (field, (uint64_t) &later->guardedBody);
        cc.mov (target, x86::qword_ptr (field));
        cc.test (target, target);
        cc.jz (plain);
        checkLimit();
        invokeWith (target, guardedSignature, true);
        cc.jmp (done);
        cc.bind (plain);
        cc.mov (field, (uint64_t) &later->function);
        cc.mov (target, x86::qword_ptr (field));
        cc.test (target, target);
        cc.jz (skipped);
        invokeWith (target, signature, false);
    }
    else if (passesLimit)
    {
        checkLimit();

        if (callsItself)
            invokeWith (currentFunction->label(), guardedSignature, true);
        else
            invokeWith (imm ((uint64_t) info.guardedBody), guardedSignature, true);
    }
    else
        invokeWith (imm ((uint64_t) info.function), signature, false);

    if (passesLimit)
    {
        // The path that made the call jumps over the zeroing below, which would wipe its result.
        cc.jmp (done);
        cc.bind (skipped);

        if (result != nullptr)
        {
            // A result other than int is cleared as a vector register.
            if (result->type.getType() == Types::Integer)
                cc.xor_ (result->reg.as<x86::Gp>(), result->reg.as<x86::Gp>());
            else
                cc.xorps (result->reg.as<x86::Xmm>(), result->reg.as<x86::Xmm>());
        }

        cc.bind (done);
    }

    for (auto* a : arguments)
        a->releaseIfAnonymous();

    for (auto& reference : referenceSlots)
    {
        auto& r = *reference.variable;

        if (r.isClassDataRegister())
        {
            // The callee may have written the slot, so the register is out of date; the next use
            // loads it again.
            r.state = AssemblyRegister::Unused;
            continue;
        }

        // The variable keeps its own register, so every path that joins later sees one place.
        switch (r.type.getType())
        {
            case Types::Float: cc.movss (r.reg.as<x86::Xmm>(), reference.slot); break;
            case Types::Double: cc.movsd (r.reg.as<x86::Xmm>(), reference.slot); break;
            default: cc.mov (r.reg.as<x86::Gp>(), reference.slot); break;
        }

        // Counts as a write to the variable like any other, because the callee may have changed
        // it.
        r.prepareWrite();
    }

    // Class variables are read again after a call of the class's own code.
    if (call.callType == Operations::FunctionCall::RootFunction)
        for (int i = 0; i < compiler.registerPool.size(); ++i)
            if (auto* r = compiler.registerPool[i]; r->isClassDataRegister() && r->state != AssemblyRegister::Reusable)
                r->state = AssemblyRegister::Unused;

    return result;
}

// Emits code that saves the named variables at a breakpoint. The entries are reserved now, one per
// variable; the values are stored into them when the code runs. Their addresses are part of the
// code, so they must not move.
void AsmCodeGenerator::emitBreakpointRecord (Operations::FunctionCall& call, BaseScope* scope)
{
    auto* global = scope->getGlobalScope();

    if (global == nullptr)
        return;

    auto address = cc.newIntPtr ("breakpoint");

    for (int i = 0; i < compiler.registerPool.size(); ++i)
    {
        auto* r = compiler.registerPool[i];
        const auto type = r->type.getType();

        if (! r->symbol.id.isValid() || r->type.isComplexType() || r->isVector4Register())
            continue;

        // A variable whose value is not in a register at this point is not recorded, unless it is
        // an int constant still waiting to be placed.
        const auto holdsValue = r->hasRegister() && (r->state == AssemblyRegister::InRegister || r->state == AssemblyRegister::DirtyClassData);
        const auto isIntConstant = r->state == AssemblyRegister::UnplacedImmediate && type == Types::Integer;

        if (! holdsValue && ! isIntConstant)
            continue;

        // A zero of the right type gives the entry storage of the right kind before its data
        // pointer is taken for the store below.
        TypedValue empty;

        switch (type)
        {
            case Types::Integer: empty = TypedValue (0); break;
            case Types::Float: empty = TypedValue (0.0f); break;
            case Types::Double: empty = TypedValue (0.0); break;
            default: continue;
        }

        auto* entry = global->recordEntry (r->symbol, empty);

        // All entries hold other variables: this one is not recorded.
        if (entry == nullptr)
            continue;

        cc.mov (address, (uint64_t) entry->value.getDataPointer());
        auto destination = x86::ptr (address, 0, (uint32_t) getNativeTypeSize (type));

        if (isIntConstant)
            cc.mov (destination, r->immediateInt);
        else if (type == Types::Float)
            cc.movss (destination, r->reg.as<x86::Xmm>());
        else if (type == Types::Double)
            cc.movsd (destination, r->reg.as<x86::Xmm>());
        else
            cc.mov (destination, r->reg.as<x86::Gp>());
    }

    // The line of the stop that runs, for the debugger to show.
    cc.mov (address, (uint64_t) &global->line);
    // Written as eight bytes, so the field has to be that wide.
    cc.mov (x86::qword_ptr (address), call.getLine());
}

// Gives a fresh int register with 0 or 1 and leaves both operands as they were. The type of the
// left operand decides between the float and the integer form.
AssemblyRegister::Ptr AsmCodeGenerator::emitCompare (Operations::Compare& c, BaseScope* scope)
{
    auto left = emit (c.getChildStatement (0), scope);

    // As in a binary operation: the left value is kept before a call on the right.
    if (left != nullptr && ! left->reusable && left->symbol.id.isValid() && asmGenHoldsCall (c.getChildStatement (1)))
    {
        auto copy = compiler.registerPool.takeFreeRegister (scope, left->type);
        emitStore (*copy, *left);
        left = copy;
    }

    auto right = emit (c.getChildStatement (1), scope);

    if (left == nullptr || right == nullptr)
        c.throwError ("Can't generate code for Comparison");

    if (right->state == AssemblyRegister::UnplacedImmediate)
        right->placeImmediate (cc);

    auto result = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Integer));
    left->loadIntoRegister (cc);
    result->allocateRegister (cc);
    auto r = result->reg.as<x86::Gp>();
    juce::String op (c.op);
    auto type = left->type.getType();

    if (type == Types::Float || type == Types::Double)
    {
        auto compareId = type == Types::Float ? x86::Inst::kIdUcomiss : x86::Inst::kIdUcomisd;

        // An unordered result (a NaN) sets the carry, zero and parity flags: "<" and "<=" compare
        // the other way round and take the "above" forms, "==" and "!=" also test the parity,
        // so every comparison with a NaN is false except "!=".
        if (op == "<" || op == "<=")
        {
            right->loadIntoRegister (cc);
            cc.emit (compareId, right->reg, left->reg);
        }
        else
            cc.emit (compareId, left->reg, asmGenSource (*right));

        auto one = cc.newInt32 ("one");
        // A plain mov of 0, because the usual xor would overwrite the flags that the compare above
        // has just set.
        cc.mov (r, 0);
        cc.mov (one, 1);

        if (op == ">" || op == "<")
            cc.cmova (r, one);
        else if (op == ">=" || op == "<=")
            cc.cmovae (r, one);
        else if (op == "!=")
        {
            // True when the values differ or when the result is unordered, hence two conditional
            // moves of the same 1.
            cc.cmovne (r, one);
            cc.cmovp (r, one);
        }
        else
        {
            // An unordered compare looks equal by the zero flag. So 1 is moved in first, then the
            // helper register becomes 0 and replaces it when the parity flag reports a NaN.
            cc.cmove (r, one);
            cc.mov (one, 0);
            cc.cmovp (r, one);
        }
    }
    else
    {
        // Cleared first: the set instruction writes the low byte only, and the register
        // allocator would otherwise reload the rest from a spill slot.
        cc.xor_ (r, r);
        cc.emit (x86::Inst::kIdCmp, left->reg, asmGenSource (*right));
        InstId id = x86::Inst::kIdSete;

        if (op == ">")
            id = x86::Inst::kIdSetg;
        else if (op == "<")
            id = x86::Inst::kIdSetl;
        else if (op == ">=")
            id = x86::Inst::kIdSetge;
        else if (op == "<=")
            id = x86::Inst::kIdSetle;
        else if (op == "!=")
            id = x86::Inst::kIdSetne;

        // The conditions are the signed ones, as the language's ints are signed: -1 < 1 is true.
        cc.emit (id, r.r8());
        cc.and_ (r, 1);
    }

    result->state = AssemblyRegister::InRegister;
    left->releaseIfAnonymous();
    right->releaseIfAnonymous();
    return result;
}

// Emits && and || so that the right operand runs only when the left one does not settle the
// result. For 0 && f() the register becomes 0, equals 0 and the jump skips f; for 2 || f() it
// becomes 1, equals 1 and f is skipped as well.
AssemblyRegister::Ptr AsmCodeGenerator::emitLogical (Operations::BinaryOp& b, BaseScope* scope)
{
    auto isAnd = juce::String (b.op) == "&&";
    auto left = emit (b.getChildStatement (0), scope);

    if (left == nullptr)
        b.throwError ("Can't generate code for BinaryOp");

    // The value goes to a fresh register as 0 or 1: a variable operand stays as it is, and
    // 2 && 1 is 1 as in every C-like language.
    left->loadIntoRegister (cc);
    auto result = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Integer));
    result->allocateRegister (cc);
    auto r = result->reg.as<x86::Gp>();
    cc.xor_ (r, r);
    cc.cmp (left->reg.as<x86::Gp>(), 0);
    cc.setne (r.r8());
    cc.and_ (r, 1);
    left->releaseIfAnonymous();

    // The right operand runs on one path only.
    syncClassData();
    auto label = cc.newLabel();
    cc.cmp (r, isAnd ? 0 : 1);
    cc.comment ("short circuit test");
    cc.je (label);

    auto right = emit (b.getChildStatement (1), scope);

    if (right == nullptr)
        b.throwError ("Can't generate code for BinaryOp");

    right->loadIntoRegister (cc);
    auto rightValue = cc.newInt32 ("rightValue");
    cc.xor_ (rightValue, rightValue);
    cc.cmp (right->reg.as<x86::Gp>(), 0);
    cc.setne (rightValue.r8());
    cc.and_ (rightValue, 1);

    // Here the left value is already known: 1 for &&, 0 for ||. Either instruction therefore
    // leaves just the right operand's 0 or 1.
    if (isAnd)
        cc.and_ (r, rightValue);
    else
        cc.or_ (r, rightValue);

    right->releaseIfAnonymous();
    syncClassData();
    cc.comment ("Short circuit path");
    cc.bind (label);
    result->state = AssemblyRegister::InRegister;
    return result;
}

// Gives 1 for 0 and 0 for anything else, so !5 is 0 and !!5 is 1.
AssemblyRegister::Ptr AsmCodeGenerator::emitLogicalNot (Operations::LogicalNot& n, BaseScope* scope)
{
    auto operand = emit (n.getChildStatement (0), scope);

    if (operand == nullptr)
        n.throwError ("Can't generate code for LogicalNot");

    // A fresh register: the operand's variable keeps its value.
    operand->loadIntoRegister (cc);
    auto result = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Integer));
    result->allocateRegister (cc);
    auto r = result->reg.as<x86::Gp>();
    cc.xor_ (r, r);
    cc.cmp (operand->reg.as<x86::Gp>(), 0);
    cc.sete (r.r8());
    cc.and_ (r, 1);
    operand->releaseIfAnonymous();
    result->state = AssemblyRegister::InRegister;
    return result;
}

// Brings the class data into a state that holds on every path: newest values in memory, and no
// register assumed to have a copy. Only the stores become instructions; dropping the registers
// changes just what the generator believes, and the next use loads again.
void AsmCodeGenerator::syncClassData()
{
    writeBackDirtyRegisters();

    for (int i = 0; i < compiler.registerPool.size(); ++i)
        if (auto* r = compiler.registerPool[i]; r->isClassDataRegister() && r->state != AssemblyRegister::Reusable)
            r->state = AssemblyRegister::Unused;
}

// Serves both if and the ternary operator. The condition jumps to the true branch, the false
// branch follows directly and jumps to the end. With a result type, both branches store into one
// register, so the code after the end finds the value in one place.
AssemblyRegister::Ptr AsmCodeGenerator::emitBranch (const TypeDescriptor& resultType, Operations::Statement* conditionStatement,
                                                    Operations::Statement* trueBranch, Operations::Statement* falseBranch, BaseScope* scope)
{
    AssemblyRegister::Ptr result;

    if (! asmGenIsVoid (resultType))
    {
        result = compiler.registerPool.takeFreeRegister (scope, resultType);
        result->allocateRegister (cc);
    }

    auto trueLabel = cc.newLabel();
    auto endLabel = cc.newLabel();
    auto condition = emit (conditionStatement, scope);

    if (condition == nullptr)
        conditionStatement->throwError ("Can't generate code for the condition");

    if (condition->state == AssemblyRegister::UnplacedImmediate)
        condition->placeImmediate (cc);

    // What the code generator knows about a register holds for one path only: each path starts
    // and ends with the class data in memory and its registers to be read again, so a store or
    // a call on one path leaves nothing stale on the other.
    syncClassData();

    // A compare with an immediate can't have a constant on its left side, so the constant goes
    // through a register. The branch is still emitted in full.
    if (condition->state == AssemblyRegister::InMemory && ! condition->hasMemory)
    {
        // A constant condition is still tested, in a register of its own.
        auto constant = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Integer));
        constant->allocateRegister (cc);
        cc.mov (constant->reg.as<x86::Gp>(), condition->immediateInt);
        cc.cmp (constant->reg.as<x86::Gp>(), 0);
        constant->releaseForReuse (true);
    }
    else
    {
        condition->loadIntoRegister (cc);
        cc.cmp (condition->reg.as<x86::Gp>(), 0);
    }

    cc.comment ("Branch test");
    cc.jnz (trueLabel);
    // Only the compare needed the condition, so its register is free for both branches.
    condition->releaseIfAnonymous();

    auto emitValue = [&] (Operations::Statement* branch) {
        auto value = emit (branch, scope);

        if (result != nullptr)
        {
            if (value == nullptr)
                branch->throwError ("Can't generate code for the branch");

            // Comes before syncClassData, which would mark the register of a class variable as
            // unread while its value is still wanted.
            emitStore (*result, *value);
            value->releaseIfAnonymous();
        }

        syncClassData();
    };

    if (falseBranch != nullptr)
    {
        cc.comment ("false branch");
        emitValue (falseBranch);
    }

    cc.jmp (endLabel);
    cc.bind (trueLabel);
    cc.comment ("true branch");
    emitValue (trueBranch);
    cc.bind (endLabel);

    if (result != nullptr)
        result->state = AssemblyRegister::InRegister;

    return result;
}

// Gives the variable a chain of members starts at: a for a.b.c. Any other root, such as a
// subscript, gives null. So does a null target, on which emitLocalDefinition relies when a list
// stands in place of an expression.
Operations::VariableReference* AsmCodeGenerator::rootVariable (Operations::Statement* target)
{
    if (auto* member = dynamic_cast<Operations::DotOperator*> (target); member != nullptr && member->memberOffset >= 0)
    {
        int offset = 0;
        return rootVariable (member->getRootObject (offset));
    }

    return dynamic_cast<Operations::VariableReference*> (target);
}

// Tells whether an object ends with the function, so that nothing living longer may keep its
// address. A member of the current object does not. References carry the answer of the object they
// were bound to.
bool AsmCodeGenerator::isLocalObject (Operations::Statement* target) const
{
    auto* v = rootVariable (target);

    if (v == nullptr || isMemberOfObject (*v))
        return false;

    // Searched from the newest entry back, so an inner object hides an outer one of the same name.
    for (int i = localObjects.size(); --i >= 0;)
        if (localObjects.getReference (i).id == v->id.id)
            return localObjects.getReference (i).onStack;

    return false;
}

// Calls a member function on an object given by its address and with arguments already in records.
// A function that brings instructions is written in place; otherwise its native code is invoked.
// Functions that can't be found or don't fit are reported as a failed Result, which the caller has
// to check.
juce::Result AsmCodeGenerator::emitMemberFunctionCall (const FunctionInfo& function, ComplexType& objectType, const x86::Gp& object,
                                                       const juce::Array<AssemblyRegister*>& arguments, AssemblyRegister* target, BaseScope* scope)
{
    auto info = function;

    if (info.inliner != nullptr && info.inliner->asmInliner)
    {
        AsmInlineData data;
        data.generator = this;
        data.object = object;
        data.objectType = TypeDescriptor (&objectType);
        data.scope = scope;
        data.arguments = arguments;
        data.target = target;
        data.templateParameters = info.templateParameters;
        return info.inlineFunction (&data);
    }

    auto* memberOf = dynamic_cast<StructType*> (&objectType);

    if (info.function == nullptr && memberOf != nullptr)
        info.function = memberOf->findFunctionPointer (info);

    if (info.function == nullptr)
        return juce::Result::fail ("Can't resolve function call");

    // Checked because the arguments are matched to the parameters by position below.
    if (info.args.size() != arguments.size())
        return juce::Result::fail ("Wrong argument types for function call");

    auto* classCompiler = dynamic_cast<ClassCompiler*> (&compiler);
    auto convention = classCompiler != nullptr ? classCompiler->callingConvention : hostCallingConvention();
    FuncSignatureBuilder signature;

    if (! info.fillSignature (signature, convention, true))
        return juce::Result::fail ("Can't call " + info.getSignature());

    // An object argument arrives as its address: passed on by reference, copied by value.
    CallObjectLevel level (*this);
    juce::ReferenceCountedArray<AssemblyRegister> copies;
    std::vector<asmjit::BaseReg> values;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto* a = arguments[i];
        const auto& parameter = info.args.getReference (i).typeInfo;

        if (parameter.isComplexType() && ! parameter.isRef)
        {
            AssemblyRegister::Ptr copy (compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Pointer)));
            copy->allocateRegister (cc);
            emitComplexTypeArgumentCopy (copy->reg.as<x86::Gp>(), a->reg.as<x86::Gp>(), *parameter.complexType, level.level, i);
            copies.add (copy);
            values.push_back (copy->reg);
            continue;
        }

        a->loadIntoRegister (cc);
        // For an object passed by reference this register holds its address, which is handed on
        // unchanged.
        values.push_back (a->reg);
    }

    // The callee may read or write the class data.
    writeBackDirtyRegisters();

    InvokeNode* invoke = nullptr;
    cc.invoke (&invoke, imm ((uint64_t) info.function), signature);
    // The object is argument 0, so the others follow one place higher.
    invoke->setArg (0, object);

    for (size_t i = 0; i < values.size(); ++i)
        invoke->setArg (i + 1, values[i]);

    if (target != nullptr && ! asmGenIsVoid (info.returnType))
        invoke->setRet (0, target->reg);

    for (auto* c : copies)
        c->releaseIfAnonymous();

    return juce::Result::ok();
}

// Hands out two address registers for one depth of nested calls. In f (g (x)) the call of f has
// level 0 and that of g level 1. A later call at level 0 takes the first pair again, so the number
// of registers grows with the nesting and not with the number of calls.
AsmCodeGenerator::CallObjectLevel::CallObjectLevel (AsmCodeGenerator& g) : level (g.callObjectLevels++), generator (g)
{
    while (generator.callObjectRegisters.size() <= level)
        generator.callObjectRegisters.add ({ generator.cc.newIntPtr ("callObject"), generator.cc.newIntPtr ("argumentAddress") });

    // The register handles are copied, because the list may grow, and move, when a nested call
    // adds a level.
    reg = generator.callObjectRegisters.getReference (level).first;
    argumentAddress = generator.callObjectRegisters.getReference (level).second;
}

AsmCodeGenerator::CallObjectLevel::~CallObjectLevel()
{
    // Runs on an exception as well, so a call that fails half way does not keep its level.
    --generator.callObjectLevels;
}

// Gives a register with the address of an object. It handles members, span elements, the current
// object's members, local objects, class data and parameters, calling itself for the object around
// another. into lets the caller choose the register; otherwise a new one is made. The register
// belongs to the caller, which may change it, and this method itself adds offsets to what its own
// inner calls return.
x86::Gp AsmCodeGenerator::emitObjectAddress (Operations::Statement* target, BaseScope* scope, const x86::Gp* into)
{
    auto newAddress = [this, into] (const char* name) { return into != nullptr ? *into : cc.newIntPtr (name); };

    if (auto* reference = dynamic_cast<Operations::MemoryReference*> (target))
    {
        // An object at an offset inside another one: a chain's child.
        auto address = emitObjectAddress (reference->getChildStatement (0), scope, into);

        if (reference->offsetInBytes != 0)
            cc.lea (address, x86::ptr (address, reference->offsetInBytes));

        return address;
    }

    if (auto* member = dynamic_cast<Operations::DotOperator*> (target); member != nullptr && member->memberOffset >= 0)
    {
        // An object inside an object: its address is the outer one's plus the member's offset.
        int offset = 0;
        auto address = emitObjectAddress (member->getRootObject (offset), scope, into);

        if (offset != 0)
            cc.lea (address, x86::ptr (address, offset));

        return address;
    }

    if (auto* element = dynamic_cast<Operations::Subscript*> (target); element != nullptr && element->subscriptKind == Operations::Subscript::SpanParent)
    {
        // An object in a span: the span's address plus the index times the element's size.
        auto* span = dynamic_cast<SpanType*> (element->spanType.get());
        auto base = emitObjectAddress (element->getChildStatement (0), scope, into);
        auto index = emit (element->getChildStatement (1), scope);

        if (span == nullptr || index == nullptr)
            element->throwError ("Can't generate code for Subscript");

        auto memory = emitElementAddress (base, *index, (int) span->getElementSize());
        index->releaseIfAnonymous();
        auto address = newAddress ("element");
        // The base is not needed any more, so with into set the element's address replaces it in
        // the same register.
        cc.lea (address, memory);
        return address;
    }

    // The float4 view of a float span is the span's own memory.
    if (auto* simd = dynamic_cast<Operations::CastedSimd*> (target))
        return emitObjectAddress (simd->getChildStatement (0), scope, into);

    auto* v = dynamic_cast<Operations::VariableReference*> (target);

    if (v == nullptr)
        throw NotYetSupported { "Line " + juce::String (target->getLine()) + ": Can't generate code for a loop over " + target->getKindId().toString() };

    auto address = newAddress ("object");

    if (isMemberOfObject (*v))
    {
        // An object member inside its struct's function lies in the object the function works on.
        cc.lea (address, x86::ptr (memberObject, (int) memberObjectType->getMemberOffset (v->id.id.getIdentifier())));
        return address;
    }

    for (int i = localObjects.size(); --i >= 0;)
    {
        if (localObjects.getReference (i).id == v->id.id)
        {
            // Works for both kinds of entry: for a stack slot it takes the slot's address, for a
            // reference it copies the address the reference holds.
            cc.lea (address, localObjects.getReference (i).slot);
            return address;
        }
    }

    void* classData = nullptr;

    // Asked first: the address of a class variable is known now and becomes a constant in the
    // code.
    if (auto* root = scope->getRootClassScope(); root != nullptr && root->getRootData() != nullptr)
        classData = root->getRootData()->getDataPointer (v->id.id);

    auto r = compiler.registerPool.registerForSymbol (scope, v->id);

    if (classData != nullptr)
        cc.mov (address, (uint64_t) classData);
    else if (r->hasRegister() && ! r->isVector4Register())
        cc.mov (address, r->reg.as<x86::Gp>());
    else
        throw NotYetSupported { "Line " + juce::String (target->getLine()) + ": Can't generate code for a loop over " + v->id.toString() };

    return address;
}

// Walks a range with a pointer from the first element to an end address. A float span with 4
// elements has stride 4 and ends 16 bytes after its start. The number of elements is settled
// before the loop, the test stands at the bottom, and the iterator lives in a register unless
// other accesses may reach the same elements.
void AsmCodeGenerator::emitLoop (Operations::Loop& loop, BaseScope* scope)
{
    using Kind = Operations::Loop::LoopKind;
    auto* target = loop.getChildStatement (0);
    auto* body = loop.getChildStatement (1);

    if (loop.loopKind == Kind::Undefined || target == nullptr)
        return;

    const auto elementType = loop.iterator.typeInfo;
    const auto element = elementType.isComplexType() ? Types::Pointer : elementType.getType();

    // Struct and span elements (float4 among them) are reached through the walking pointer.
    const auto objectElements = dynamic_cast<StructType*> (elementType.complexType.get()) != nullptr || dynamic_cast<SpanType*> (elementType.complexType.get()) != nullptr;

    if (! objectElements && element != Types::Integer && element != Types::Float && element != Types::Double)
        throw NotYetSupported { "Line " + juce::String (loop.getLine()) + ": Can't generate code for a loop over elements of " + elementType.toString() };

    const auto stride = (int) elementType.byteSize();
    const auto isBlock = loop.loopKind == Kind::Block;

    // The start of the loop is a join, as it is reached from above and from the end of a pass.
    // Writes still pending here are stored before it.
    syncClassData();

    auto object = emitObjectAddress (target, scope);
    auto pointer = cc.newIntPtr ("element");
    auto end = cc.newIntPtr ("end");
    auto start = cc.newLabel();
    auto continueLabel = cc.newLabel();
    auto exitLabel = cc.newLabel();

    // The loop walks a pointer of its own: the variable that holds the range is not moved.
    if (loop.loopKind == Kind::Span)
    {
        auto* span = dynamic_cast<SpanType*> (target->getTypeDescriptor().complexType.get());

        if (span == nullptr)
            loop.throwError ("Can't find the span type of the loop target");

        cc.comment ("funky");
        cc.mov (pointer, object);
        cc.lea (end, x86::ptr (pointer, (int32_t) (span->getElementSize() * (size_t) span->getNumElements())));
    }
    else
    {
        auto count = cc.newIntPtr ("count");
        // The data pointer is at byte 8 of the object and the count at byte 4, for a block and for
        // the other kinds handled here.
        cc.mov (pointer, x86::qword_ptr (object, 8));
        cc.mov (count.r32(), x86::dword_ptr (object, 4));

        if (isBlock)
        {
            // The count's top bits are flags: only the low 28 bits count.
            cc.and_ (count, 0x0FFFFFFF);
            // Taken when the and gives 0. The loop tests only after a pass, so an empty range has
            // to leave here.
            cc.jz (exitLabel);
        }
        else
        {
            // The count is signed here: it is widened with its sign, and zero or less skips the
            // loop.
            cc.movsxd (count, count.r32());
            cc.test (count, count);
            cc.jle (exitLabel);
        }

        // Turns the number of elements into bytes: 5 floats become 20.
        cc.imul (count, count, stride);
        cc.lea (end, x86::ptr (pointer, count));
    }

    // The class variables the body uses are loaded once, before the loop: a pass starts with
    // them in their registers and in memory alike. The same walk looks for loops inside that
    // may walk these elements too.
    juce::ReferenceCountedArray<AssemblyRegister> preloaded;
    const auto walked = loopDataOf (loop, scope);
    auto inPlace = false;

    // An enclosing loop that may walk the same elements is enough: both iterators would hold
    // copies of one element.
    for (auto& l : activeLoops)
        inPlace = inPlace || l.data.mayShareElementsWith (walked);

    if (body != nullptr)
    {
        auto* root = scope->getRootClassScope();
        auto* data = root != nullptr ? root->getRootData() : nullptr;

        // The callback returns false throughout, so the walk covers the whole body. It answers two
        // questions in one go: can anything in here reach the elements, and which class variables
        // are worth loading now.
        body->forEachRecursive ([&] (Operations::Statement* st) {
            if (auto* inner = dynamic_cast<Operations::Loop*> (st); inner != nullptr && ! inPlace)
                inPlace = loopDataOf (*inner, scope).mayShareElementsWith (walked);
            else if (! inPlace)
                inPlace = mayReachElements (*st, walked, scope);

            auto* v = dynamic_cast<Operations::VariableReference*> (st);

            if (data == nullptr || v == nullptr || v->id.typeInfo.isComplexType() || v->id.typeInfo.isConst || ! data->contains (v->id.id))
                return false;

            auto type = v->id.typeInfo.getType();

            if (type != Types::Integer && type != Types::Float && type != Types::Double)
                return false;

            // Emits the load here, ahead of the start label, so it runs once and not in every
            // pass.
            auto r = emitVariable (*v, scope, false);

            // A name may also lead to a constant or to a record without class data; those need no
            // care between passes.
            if (r != nullptr && r->isClassDataRegister())
                preloaded.addIfNotAlreadyThere (r.get());

            return false;
        });
    }

    if (objectElements)
    {
        emitObjectElementLoop (loop, target, pointer, end, stride, start, continueLabel, exitLabel, walked, preloaded, scope);
        return;
    }

    auto* bodyBlock = dynamic_cast<Operations::StatementBlock*> (body);
    // The iterator is registered in the scope of the body, where the statements look its name up.
    BaseScope* bodyScope = bodyBlock != nullptr && bodyBlock->getRegisterScope() != nullptr ? bodyBlock->getRegisterScope() : scope;
    auto iterator = compiler.registerPool.registerForSymbol (bodyScope, loop.iterator);
    iterator->allocateRegister (cc);
    // Keeps the iterator out of writeBackDirtyRegisters, which would treat it as a class variable.
    iterator->isIterator = true;
    auto elementMemory = x86::ptr (pointer, 0, (uint32_t) stride);

    // A short loop at a 32-byte boundary stays inside one fetch window with its closing jump
    // (a jump across one runs at half the speed on many cores).
    cc.align (AlignMode::kCode, 32);
    cc.comment (isBlock ? "loop_block {" : "loop_span {");
    cc.bind (start);

    // An in-place iterator is read from its element where it is used.
    if (loop.loadIterator && ! inPlace)
        asmGenMoveElement (cc, element, elementMemory, iterator->reg, false);

    // Loading is no change: only a write in the body should cause the store at the end of the
    // pass.
    iterator->dirty = false;
    iterator->state = AssemblyRegister::InRegister;

    if (inPlace)
    {
        // Bound to the element and marked InMemory, the iterator is read from there.
        // settleInPlaceIterators brings it back to this state after each node.
        iterator->memory = elementMemory;
        iterator->hasMemory = true;
        iterator->state = AssemblyRegister::InMemory;
    }

    // Open only while the body is emitted: break, continue and return find their labels and
    // iterators through this list.
    activeLoops.add ({ &loop, continueLabel, exitLabel, iterator, pointer, walked, inPlace, preloaded });
    emit (body, scope);
    auto current = activeLoops.removeAndReturn (activeLoops.size() - 1);

    // Every path to the next pass stores what it changed and brings the preloaded registers
    // up to date.
    writeBackDirtyRegisters();
    reloadPreloaded (current);
    cc.bind (continueLabel);

    // Behind the continue label, so a continue stores the element too. The flag is known at
    // compile time and means that some path of the body wrote the iterator; a pass that did not
    // write it stores the value it loaded.
    if (iterator->dirty)
        asmGenMoveElement (cc, element, elementMemory, iterator->reg, true);

    cc.add (pointer, stride);
    // Leaves the loop like a break when the budget is used up, so a long loop in a script comes to
    // an end.
    emitStepCheck (exitLabel);
    cc.cmp (pointer, end);
    cc.comment (isBlock ? "loop_block }" : "loop_span }");
    // The end is the start plus a whole number of strides, so the pointer meets it exactly.
    cc.jne (start);
    cc.bind (exitLabel);

    // A break may have left a preloaded register behind its memory.
    syncClassData();

    // The record returns to the pool without its tie to the element, since the next user would
    // otherwise read or write there.
    iterator->dirty = false;
    iterator->hasMemory = false;
    iterator->memory.reset();
    iterator->releaseForReuse (true);
}

// The second half of emitLoop for elements that are structs or spans. The pointer, the end and the
// preloaded variables come from there, and an empty range has already been skipped.
void AsmCodeGenerator::emitObjectElementLoop (Operations::Loop& loop, Operations::Statement* target, const x86::Gp& pointer, const x86::Gp& end, int stride, const Label& start,
                                              const Label& continueLabel, const Label& exitLabel, const LoopData& walked,
                                              const juce::ReferenceCountedArray<AssemblyRegister>& preloaded, BaseScope* scope)
{
    // The iterator names the element the pointer is at: every access of it is an access of
    // that memory, so it holds no copy and has nothing to write back.
    auto iterator = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Pointer));
    const auto numOuterObjects = localObjects.size();
    // The entry refers to the pointer's register and not to a fixed address, so the name means the
    // current element in each pass. Whether it counts as a stack object depends on the range it
    // walks.
    localObjects.add ({ loop.iterator.id, x86::ptr (pointer, 0), isLocalObject (target) });

    cc.align (AlignMode::kCode, 32);
    cc.comment ("loop_span {");
    cc.bind (start);

    activeLoops.add ({ &loop, continueLabel, exitLabel, iterator, pointer, walked, false, preloaded });
    emit (loop.getChildStatement (1), scope);
    auto current = activeLoops.removeAndReturn (activeLoops.size() - 1);

    writeBackDirtyRegisters();
    reloadPreloaded (current);
    // Nothing is stored after this label, unlike in emitLoop: writes to the element went straight
    // to memory.
    cc.bind (continueLabel);
    cc.add (pointer, stride);
    emitStepCheck (exitLabel);
    cc.cmp (pointer, end);
    cc.comment ("loop_span }");
    cc.jne (start);
    cc.bind (exitLabel);
    syncClassData();

    // Takes the iterator's name away again, so an outer object of that name is found from here on.
    localObjects.resize (numOuterObjects);
    iterator->releaseForReuse (true);
}

// Restores what the top of the loop expects. Before the first pass the preloaded variables were
// put in registers; a branch or call in the body may have marked them unread, and the next pass
// starts with code that does not load them.
void AsmCodeGenerator::reloadPreloaded (const ActiveLoop& loop)
{
    for (auto* r : loop.preloaded)
    {
        // Variables still held in their registers need nothing.
        if (! asmGenNeedsClassDataLoad (*r))
            continue;

        // The same machine register: the loop's code expects the value there.
        r->placeImmediate (cc);
        r->loadIntoRegister (cc);
    }
}

// Emits break and continue as a jump. The loop is found by the statement's parentLoop, searched
// from the innermost open loop outwards; a statement without an open loop is a compile error.
void AsmCodeGenerator::emitControlFlow (Operations::ControlFlowStatement& s)
{
    for (int i = activeLoops.size(); --i >= 0;)
    {
        auto& l = activeLoops.getReference (i);

        if (l.loop != s.parentLoop.get())
            continue;

        // The class data is stored before the jump: the join after it expects it in memory,
        // and the next pass expects the preloaded registers up to date.
        writeBackDirtyRegisters();

        // Only the next pass needs the registers filled. After a break the code behind the exit
        // label reads the class data from memory.
        if (! s.isBreak)
            reloadPreloaded (l);

        cc.jmp (s.isBreak ? l.exitLabel : l.continueLabel);
        return;
    }

    s.throwError ("a " + s.getKindId().toString() + " may only be used within a loop or switch");
}

// Emits target = value. The type of the target picks the instruction, and the value may be in a
// register, in memory or a constant. Types are not converted here; that is emitCast's work.
void AsmCodeGenerator::emitStore (AssemblyRegister& target, AssemblyRegister& value)
{
    if (value.state == AssemblyRegister::UnplacedImmediate)
        value.placeImmediate (cc);

    target.allocateRegister (cc);
    // Asked for before anything is emitted for the value: a record that may not be written throws
    // here, and emit reports it as an error of the statement.
    auto dst = target.prepareWrite();
    auto type = target.type.getType();
    auto valueInMemory = value.state == AssemblyRegister::InMemory || ! value.hasRegister();

    if (type == Types::Integer)
    {
        // An int constant: InMemory but with no memory behind it. Zero is made with xor, the
        // shorter instruction.
        if (valueInMemory && ! value.hasMemory)
        {
            if (value.immediateInt == 0)
                cc.xor_ (dst.as<x86::Gp>(), dst.as<x86::Gp>());
            else
                cc.mov (dst.as<x86::Gp>(), value.immediateInt);
        }
        else
            cc.emit (x86::Inst::kIdMov, dst, asmGenSource (value));
    }
    else if (type == Types::Float || type == Types::Double)
    {
        // A constant zero needs no load; the register is cleared instead.
        if (valueInMemory && value.isZero)
            cc.xorps (dst.as<x86::Xmm>(), dst.as<x86::Xmm>());
        else
            cc.emit (type == Types::Float ? x86::Inst::kIdMovss : x86::Inst::kIdMovsd, dst, asmGenSource (value));
    }
    else if (target.isVector4Register())
    {
        auto fromUnalignedMemory = valueInMemory && value.hasMemory && ! value.memoryAligned16;
        cc.emit (fromUnalignedMemory ? x86::Inst::kIdMovups : x86::Inst::kIdMovaps, dst, asmGenSource (value));
    }
    else
        cc.emit (valueInMemory && value.hasMemory ? x86::Inst::kIdLea : x86::Inst::kIdMov, dst, asmGenSource (value));

    // Other states are kept. A class variable marked as dirty in particular must stay so, or its
    // write-back would be left out.
    if (target.state == AssemblyRegister::Reusable || target.state == AssemblyRegister::Unused)
        target.state = AssemblyRegister::InRegister;
}

// Emits target = target op operand, in the target's own register. Callers that must keep the left
// value copy it first, as emitBinary does. An operator the type does not have throws a text that
// emit turns into a compile error.
void AsmCodeGenerator::emitBinaryOp (AssemblyRegister& target, const juce::String& op, AssemblyRegister& operand)
{
    if (operand.state == AssemblyRegister::UnplacedImmediate)
        operand.placeImmediate (cc);

    target.loadIntoRegister (cc);
    auto type = target.type.getType();

    if (type == Types::Integer)
    {
        // Division is more than one instruction and has cases of its own, so it is split off
        // before the table is asked.
        if (op == "/" || op == "%")
        {
            emitIntegerDivision (target, op == "%", operand);
            return;
        }

        auto id = asmGenIntInst (op);

        if (id == x86::Inst::kIdNone)
            throw juce::String ("Can't use operator " + op + " on int");

        auto dst = target.prepareWrite();
        auto src = asmGenSource (operand);

        // imul takes an immediate only in its form with three operands, so x * 10 becomes imul x,
        // x, 10.
        if (id == x86::Inst::kIdImul && src.isImm())
            cc.emit (id, dst, dst, src);
        else
            cc.emit (id, dst, src);
        return;
    }

    if (type == Types::Float || type == Types::Double)
    {
        auto id = asmGenFloatInst (type, op);

        if (id == x86::Inst::kIdNone)
            throw juce::String ("Can't use operator " + op + " on " + target.type.toString());

        auto dst = target.prepareWrite();
        cc.emit (id, dst, asmGenSource (operand));
        return;
    }

    throw juce::String ("Can't use operator " + op + " on " + target.type.toString());
}

// Emits a signed division or remainder that can't trap. idiv faults on a zero divisor and on the
// smallest int divided by -1, so both divisors get results of their own: dividing by 0 gives 0,
// for the remainder as well, and dividing by -1 is a negation. A constant divisor is sorted out
// now, any other with tests in the generated code.
void AsmCodeGenerator::emitIntegerDivision (AssemblyRegister& target, bool modulo, AssemblyRegister& divisor)
{
    auto dst = target.prepareWrite().as<x86::Gp>();
    auto constantDivisor = divisor.state == AssemblyRegister::InMemory && ! divisor.hasMemory;

    if (constantDivisor && (divisor.immediateInt == 0 || divisor.immediateInt == -1))
    {
        // Known at compile time: the two cases idiv would trap on need no division at all.
        if (divisor.immediateInt == -1 && ! modulo)
            cc.neg (dst);
        else
            cc.xor_ (dst, dst);
        return;
    }

    auto low = cc.newInt32 ("divLow");
    auto high = cc.newInt32 ("divHigh");

    if (constantDivisor)
    {
        cc.mov (low, dst);
        // idiv divides the 64-bit value high:low, so the sign of the dividend has to fill high
        // first. For 7 / -2 it leaves the quotient -3 in low and the remainder 1 in high.
        cc.cdq (high, low);
        // idiv has no form with an immediate, so the constant is placed in memory next to the
        // code.
        cc.idiv (high, low, cc.newInt32Const (ConstPoolScope::kLocal, divisor.immediateInt));
        cc.mov (dst, modulo ? high : low);
        return;
    }

    auto d = cc.newInt32 ("divisor");
    // Read once into a register of its own, as it is tested twice before it is used.
    cc.emit (x86::Inst::kIdMov, d, asmGenSource (divisor));

    auto zero = cc.newLabel();
    auto minusOne = cc.newLabel();
    auto done = cc.newLabel();

    cc.test (d, d);
    cc.jz (zero);
    cc.cmp (d, -1);
    cc.je (minusOne);
    cc.mov (low, dst);
    cc.cdq (high, low);
    cc.idiv (high, low, d);
    cc.mov (dst, modulo ? high : low);
    cc.jmp (done);
    cc.bind (minusOne);

    // x % -1 is 0 and x / -1 is -x. For the smallest int neg gives the same value back, where idiv
    // would have trapped.
    if (modulo)
        cc.xor_ (dst, dst);
    else
        cc.neg (dst);

    cc.jmp (done);
    cc.bind (zero);
    cc.xor_ (dst, dst);
    cc.bind (done);
}

// Spreads one float over the four lanes: the shuffle with 0 picks lane 0 for every place. The
// source is copied first and keeps its value.
void AsmCodeGenerator::emitFloatToVector4 (AssemblyRegister& target, AssemblyRegister& source)
{
    source.loadIntoRegister (cc);
    target.allocateRegister (cc);
    auto dst = target.prepareWrite().as<x86::Xmm>();
    cc.movaps (dst, source.reg.as<x86::Xmm>());
    cc.shufps (dst, dst, 0);
}

// Brings one lane of a float4 to the lowest place, where scalar instructions read it. What the
// upper lanes hold afterwards has no meaning to a scalar float. Lane 0 is in place after the copy.
void AsmCodeGenerator::emitVector4Lane (AssemblyRegister& target, AssemblyRegister& vector, int lane)
{
    vector.loadIntoRegister (cc);
    target.allocateRegister (cc);
    auto dst = target.prepareWrite().as<x86::Xmm>();
    cc.movaps (dst, vector.reg.as<x86::Xmm>());

    switch (lane)
    {
        // The low two bits of the constant choose the lane that goes to the bottom: 0xe5 ends in
        // 01 for lane 1, 0xe7 in 11 for lane 3. The remaining bits leave lanes 1 to 3 where they
        // are.
        case 1: cc.shufps (dst, dst, 0xe5); break;
        // Copies the upper half onto the lower one, and lane 2 is the first float of the upper
        // half.
        case 2: cc.unpckhpd (dst, dst); break;
        case 3: cc.shufps (dst, dst, 0xe7); break;
        default: break;
    }
}

// Gives the memory operand for base + index * elementSize. A constant index is folded into the
// offset: index 3 with 12-byte elements is base + 36. The operand has no width of its own, so
// callers that load or store through it set the size.
x86::Mem AsmCodeGenerator::emitElementAddress (const x86::Gp& base, AssemblyRegister& index, int elementSize)
{
    if (index.state == AssemblyRegister::InMemory && ! index.hasMemory)
        return x86::ptr (base, (int32_t) index.immediateInt * elementSize);

    index.loadIntoRegister (cc);
    auto copy = cc.newIntPtr ("index");
    // Addresses are 64 bits wide, so the int index is widened with its sign. The copy also keeps
    // the index variable unchanged when it is scaled below.
    cc.movsxd (copy, index.reg.as<x86::Gp>());

    // The processor can scale by 1, 2, 4 or 8 in the address itself. The shift is the highest set
    // bit: 4 gives 2. Other sizes are scaled by hand, 16 with a shift by 4 and 12 with a
    // multiplication.
    if (elementSize == 1 || elementSize == 2 || elementSize == 4 || elementSize == 8)
        return x86::ptr (base, copy, (uint32_t) juce::findHighestSetBit ((juce::uint32) elementSize));

    if (juce::isPowerOfTwo (elementSize))
        cc.sal (copy, juce::findHighestSetBit ((juce::uint32) elementSize));
    else
        cc.imul (copy, copy, elementSize);

    return x86::ptr (base, copy);
}

// Stores a record's register to the place behind it: the memory it is bound to, which may be an
// element, a member or a reference's target, or else the class variable's data slot. Without a
// register there is nothing newer than memory, so nothing is emitted.
void AsmCodeGenerator::writeClassVariable (AssemblyRegister& r)
{
    if (! r.hasRegister())
        return;

    cc.comment ("Write class variable ");
    auto destination = r.memory;

    if (! r.hasMemory)
    {
        if (r.classDataPointer() == nullptr)
            throw juce::String ("Can't resolve class variable " + r.symbol.id.toString());

        auto address = cc.newIntPtr ("classData");
        // The slot's address becomes a number in the code, so the class data must stay in its
        // place for as long as the code is used.
        cc.mov (address, (uint64_t) r.classDataPointer());
        destination = x86::ptr (address, 0, (uint32_t) r.type.byteSize());
    }

    switch (r.type.getType())
    {
        case Types::Float: cc.movss (destination, r.reg.as<x86::Xmm>()); break;
        case Types::Double: cc.movsd (destination, r.reg.as<x86::Xmm>()); break;
        default:
            // A float4 in the class data sits at any multiple of 4.
            if (r.isVector4Register())
                cc.movups (destination, r.reg.as<x86::Xmm>());
            else
                cc.emit (x86::Inst::kIdMov, destination, r.reg);
            break;
    }

    // Register and memory now agree, so the register may still be read but needs no further store.
    r.dirty = false;
    r.state = AssemblyRegister::InRegister;
}

} // namespace xova::jit
