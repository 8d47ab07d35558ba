#include "jit/AsmCodeGenerator.h"

#include "jit/BaseCompiler.h"
#include "jit/ClassCompiler.h"
#include "jit/ClassScope.h"
#include "jit/Operations.h"

namespace xova::jit
{

using namespace asmjit;

namespace
{
bool asmGenIsVoid (const TypeDescriptor& t)
{
    return ! t.isComplexType() && t.getType() == Types::Void;
}

/** A class variable's record that holds no value of it yet: new, or handed over by the pool
    from a released temporary (whose machine register still holds the temporary's value). */
bool asmGenNeedsClassDataLoad (const AssemblyRegister& r)
{
    return (r.state == AssemblyRegister::Unused || r.state == AssemblyRegister::Reusable) && r.isClassDataRegister();
}

/** Register when loaded, else memory, else the immediate. */
Operand asmGenSource (const AssemblyRegister& r)
{
    return r.readOperand();
}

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

    return x86::Inst::kIdNone;
}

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

void AsmCodeGenerator::generateBody (SyntaxTree& body, FunctionScope& scope, FuncNode& function, const FunctionInfo& info)
{
    auto argumentOffset = info.objectPtr != nullptr ? 1 : 0;

    for (int i = 0; i < info.args.size(); ++i)
    {
        auto r = compiler.registerPool.registerForSymbol (&scope, info.args[i]);
        const auto type = info.args[i].typeInfo;

        if (type.isRef && ! type.isComplexType() && (type.getType() == Types::Integer || type.getType() == Types::Float || type.getType() == Types::Double))
        {
            // The argument is the caller's variable's address: the value is read through it once
            // here, so every path holds it, and a written value is stored back through it.
            auto address = cc.newIntPtr ("reference");
            function.setArg ((size_t) (i + argumentOffset), address);
            r->bindMemory (x86::ptr (address, 0, (uint32_t) type.byteSize()), true);
            r->loadIntoRegister (cc);
            continue;
        }

        r->allocateRegister (cc);
        function.setArg ((size_t) (i + argumentOffset), r->reg);
    }

    for (int i = 0; i < body.getNumChildStatements(); ++i)
        emit (body.getChildStatement (i), &scope);

    if (asmGenIsVoid (info.returnType))
    {
        for (auto* dirty : compiler.registerPool.collectDirtyRegisters())
            writeClassVariable (*dirty);

        cc.ret();
    }
}

AssemblyRegister::Ptr AsmCodeGenerator::emit (Operations::Statement* statement, BaseScope* scope)
{
    if (statement == nullptr)
        return nullptr;

    try
    {
        auto result = emitChecked (statement, scope);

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

AssemblyRegister::Ptr AsmCodeGenerator::emitChecked (Operations::Statement* s, BaseScope* scope)
{
    using namespace Operations;
    auto& pool = compiler.registerPool;

    if (auto* imm = dynamic_cast<Immediate*> (s))
    {
        auto r = pool.takeFreeRegister (scope, TypeDescriptor (imm->value.getType(), true));
        r->dataPointer = imm->value.getDataPointer();
        r->state = AssemblyRegister::UnplacedImmediate;
        r->placeImmediate (cc);
        return r;
    }

    if (auto* v = dynamic_cast<VariableReference*> (s))
        return emitVariable (*v, scope, false);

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
        emitIf (*i, scope);
        return nullptr;
    }

    if (auto* block = dynamic_cast<StatementBlock*> (s))
    {
        BaseScope* inner = block->getRegisterScope() != nullptr ? block->getRegisterScope() : scope;
        AssemblyRegister::Ptr last;

        for (int i = 0; i < block->getNumChildStatements(); ++i)
            last = emit (block->getChildStatement (i), inner);

        return last;
    }

    if (dynamic_cast<Noop*> (s) != nullptr)
        return nullptr;

    throw NotYetSupported { "Line " + juce::String (s->getLine()) + ": Can't generate code for " + s->getKindId().toString() };
}

AssemblyRegister::Ptr AsmCodeGenerator::emitVariable (Operations::VariableReference& v, BaseScope* scope, bool forPlainWrite)
{
    for (auto& a : aliases)
        if (a.symbol == v.id)
            return a.target;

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
        c->dataPointer = nullptr;
        return c;
    }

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

AssemblyRegister::Ptr AsmCodeGenerator::emitBinary (Operations::BinaryOp& b, BaseScope* scope)
{
    auto left = emit (b.getChildStatement (0), scope);
    auto right = emit (b.getChildStatement (1), scope);

    if (left == nullptr || right == nullptr)
        b.throwError ("Can't generate code for BinaryOp");

    if (auto* leftOp = dynamic_cast<Operations::BinaryOp*> (b.getChildStatement (0)); leftOp != nullptr && leftOp->usesTempRegister)
        left->releaseForReuse (false);

    b.usesTempRegister = false;
    AssemblyRegister::Ptr result;

    if (! left->reusable)
    {
        cc.comment ("temp register for binary op");
        result = compiler.registerPool.takeFreeRegister (scope, b.getTypeDescriptor());
        b.usesTempRegister = true;
        emitStore (*result, *left);
    }
    else
    {
        result = left;
        result->reusable = false;
        result->state = AssemblyRegister::InRegister;
    }

    emitBinaryOp (*result, b.op, *right);
    right->releaseIfAnonymous();
    return result;
}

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
        case Types::Float: cc.mulss (result->reg.as<x86::Xmm>(), cc.newFloatConst (ConstPoolScope::kLocal, -1.0f)); break;
        case Types::Double: cc.mulsd (result->reg.as<x86::Xmm>(), cc.newDoubleConst (ConstPoolScope::kLocal, -1.0)); break;
        default: break;
    }

    operand->releaseIfAnonymous();
    return result;
}

AssemblyRegister::Ptr AsmCodeGenerator::emitIncrement (Operations::Increment& inc, BaseScope* scope)
{
    auto operand = emit (inc.getChildStatement (0), scope);

    if (operand == nullptr || operand->type.getType() != Types::Integer)
        inc.throwError ("Can't increment non integer variables.");

    operand->loadIntoRegister (cc);
    auto delta = inc.isDecrement ? -1 : 1;

    if (inc.isPre)
    {
        cc.add (operand->prepareWrite().as<x86::Gp>(), delta);
        return operand;
    }

    auto old = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Integer));
    emitStore (*old, *operand);
    cc.add (operand->prepareWrite().as<x86::Gp>(), delta);
    return old;
}

AssemblyRegister::Ptr AsmCodeGenerator::emitAssignment (Operations::Assignment& a, BaseScope* scope)
{
    auto value = emit (a.getChildStatement (0), scope);
    auto* target = dynamic_cast<Operations::VariableReference*> (a.getChildStatement (1));

    if (target == nullptr || value == nullptr)
        a.throwError ("Can't generate code for Assignment");

    if (a.isFirst && target->id.typeInfo.isRef)
    {
        // The reference aliases what it was bound to: writes through it reach that variable.
        aliases.add ({ target->id, value });
        return value;
    }

    juce::String op (a.assignmentType);
    auto isPlain = op == "=";
    auto t = emitVariable (*target, scope, isPlain);

    if (isPlain)
    {
        if (t.get() != value.get())
            emitStore (*t, *value);
    }
    else
    {
        t->loadIntoRegister (cc);
        emitBinaryOp (*t, op, *value);
    }

    target->reg = t;
    value->releaseIfAnonymous();
    return t;
}

void AsmCodeGenerator::emitReturn (Operations::ReturnStatement& r, BaseScope* scope)
{
    auto value = emit (r.getChildStatement (0), scope);

    for (auto* dirty : compiler.registerPool.collectDirtyRegisters())
        writeClassVariable (*dirty);

    if (value == nullptr)
    {
        cc.ret();
        return;
    }

    value->loadIntoRegister (cc);
    r.reg = value;
    cc.ret (value->reg);
}

AssemblyRegister::Ptr AsmCodeGenerator::emitCall (Operations::FunctionCall& call, BaseScope* scope)
{
    auto notYet = [&call] (const juce::String& why) { return NotYetSupported { "Line " + juce::String (call.getLine()) + ": " + why }; };
    auto info = call.function;

    if (call.callType == Operations::FunctionCall::Unresolved || call.objectExpression != nullptr)
        throw notYet ("Can't generate code for the call of " + info.id.toString());

    if (info.function == nullptr && call.callType == Operations::FunctionCall::RootFunction)
        if (auto* root = scope->getRootClassScope(); root != nullptr && root->getRootData() != nullptr)
            root->getRootData()->findPointerFor (info);

    if (info.function == nullptr)
        throw notYet ("Can't call " + info.id.toString() + " before its code exists");

    for (auto& a : info.args)
        if (a.typeInfo.isRef && ! a.typeInfo.isComplexType())
            throw notYet ("Can't pass a variable by reference to " + info.id.toString() + " yet");

    auto* classCompiler = dynamic_cast<ClassCompiler*> (&compiler);
    auto convention = classCompiler != nullptr ? classCompiler->callingConvention : hostCallingConvention();
    FuncSignatureBuilder signature;

    if (! info.fillSignature (signature, convention))
        throw notYet ("Can't call " + info.getSignature());

    juce::ReferenceCountedArray<AssemblyRegister> arguments;

    for (int i = 0; i < call.getNumChildStatements(); ++i)
    {
        auto r = emit (call.getChildStatement (i), scope);

        if (r == nullptr)
            throw notYet ("Can't generate code for an argument of " + info.id.toString());

        r->loadIntoRegister (cc);
        arguments.add (r);
    }

    // The callee may read or write the class data.
    for (auto* dirty : compiler.registerPool.collectDirtyRegisters())
        writeClassVariable (*dirty);

    // The hidden object pointer is loaded before the call node, which takes it as argument 0.
    x86::Gp object;

    if (info.objectPtr != nullptr)
    {
        object = cc.newIntPtr ("object");
        cc.mov (object, (uint64_t) info.objectPtr);
    }

    InvokeNode* invoke = nullptr;
    cc.invoke (&invoke, imm ((uint64_t) info.function), signature);
    auto argumentOffset = 0;

    if (info.objectPtr != nullptr)
    {
        invoke->setArg (0, object);
        argumentOffset = 1;
    }

    for (int i = 0; i < arguments.size(); ++i)
        invoke->setArg ((size_t) (i + argumentOffset), arguments[i]->reg);

    AssemblyRegister::Ptr result;

    if (! asmGenIsVoid (info.returnType))
    {
        result = compiler.registerPool.takeFreeRegister (scope, info.returnType);
        result->allocateRegister (cc);
        invoke->setRet (0, result->reg);
    }

    for (auto* a : arguments)
        a->releaseIfAnonymous();

    // Class variables are read again after a call of the class's own code.
    if (call.callType == Operations::FunctionCall::RootFunction)
        for (int i = 0; i < compiler.registerPool.size(); ++i)
            if (auto* r = compiler.registerPool[i]; r->isClassDataRegister() && r->state != AssemblyRegister::Reusable)
                r->state = AssemblyRegister::Unused;

    return result;
}

AssemblyRegister::Ptr AsmCodeGenerator::emitCompare (Operations::Compare& c, BaseScope* scope)
{
    auto left = emit (c.getChildStatement (0), scope);
    auto right = emit (c.getChildStatement (1), scope);

    if (left == nullptr || right == nullptr)
        c.throwError ("Can't generate code for Comparison");

    if (right->state == AssemblyRegister::UnplacedImmediate)
        right->placeImmediate (cc);

    left->loadIntoRegister (cc);
    auto result = compiler.registerPool.takeFreeRegister (scope, TypeDescriptor (Types::Integer));
    result->allocateRegister (cc);
    auto r = result->reg.as<x86::Gp>();
    juce::String op (c.op);
    auto type = left->type.getType();
    auto isFloating = type == Types::Float || type == Types::Double;

    cc.xor_ (r, r);

    if (isFloating)
        cc.emit (type == Types::Float ? x86::Inst::kIdUcomiss : x86::Inst::kIdUcomisd, left->reg, asmGenSource (*right));
    else
        cc.emit (x86::Inst::kIdCmp, left->reg, asmGenSource (*right));

    // Floating comparisons set the unsigned flags.
    InstId id = x86::Inst::kIdSete;

    if (op == ">")
        id = isFloating ? x86::Inst::kIdSeta : x86::Inst::kIdSetg;
    else if (op == "<")
        id = isFloating ? x86::Inst::kIdSetb : x86::Inst::kIdSetl;
    else if (op == ">=")
        id = isFloating ? x86::Inst::kIdSetae : x86::Inst::kIdSetge;
    else if (op == "<=")
        id = isFloating ? x86::Inst::kIdSetbe : x86::Inst::kIdSetle;
    else if (op == "!=")
        id = x86::Inst::kIdSetne;

    cc.emit (id, r.r8());
    left->releaseIfAnonymous();
    right->releaseIfAnonymous();
    return result;
}

void AsmCodeGenerator::syncClassData()
{
    for (auto* dirty : compiler.registerPool.collectDirtyRegisters())
        writeClassVariable (*dirty);

    for (int i = 0; i < compiler.registerPool.size(); ++i)
        if (auto* r = compiler.registerPool[i]; r->isClassDataRegister() && r->state != AssemblyRegister::Reusable)
            r->state = AssemblyRegister::Unused;
}

void AsmCodeGenerator::emitIf (Operations::IfStatement& s, BaseScope* scope)
{
    auto condition = emit (s.getChildStatement (0), scope);

    if (condition == nullptr)
        s.throwError ("Can't generate code for IfStatement");

    condition->loadIntoRegister (cc);

    // What the code generator knows about a register holds for one path only: each path starts
    // and ends with the class data in memory and its registers to be read again, so a store or
    // a call on one path leaves nothing stale on the other.
    syncClassData();

    auto falseLabel = cc.newLabel();
    auto endLabel = cc.newLabel();

    cc.comment ("Branch test");
    cc.cmp (condition->reg.as<x86::Gp>(), 0);
    cc.je (falseLabel);
    condition->releaseIfAnonymous();

    emit (s.getChildStatement (1), scope);
    syncClassData();
    cc.jmp (endLabel);
    cc.bind (falseLabel);
    emit (s.getChildStatement (2), scope);
    syncClassData();
    cc.bind (endLabel);
}

void AsmCodeGenerator::emitStore (AssemblyRegister& target, AssemblyRegister& value)
{
    if (value.state == AssemblyRegister::UnplacedImmediate)
        value.placeImmediate (cc);

    target.allocateRegister (cc);
    auto dst = target.prepareWrite();
    auto type = target.type.getType();
    auto valueInMemory = value.state == AssemblyRegister::InMemory || ! value.hasRegister();

    if (type == Types::Integer)
    {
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
        if (valueInMemory && value.isZero)
            cc.xorps (dst.as<x86::Xmm>(), dst.as<x86::Xmm>());
        else
            cc.emit (type == Types::Float ? x86::Inst::kIdMovss : x86::Inst::kIdMovsd, dst, asmGenSource (value));
    }
    else if (target.isVector4Register())
        cc.emit (x86::Inst::kIdMovaps, dst, asmGenSource (value));
    else
        cc.emit (valueInMemory && value.hasMemory ? x86::Inst::kIdLea : x86::Inst::kIdMov, dst, asmGenSource (value));

    if (target.state == AssemblyRegister::Reusable || target.state == AssemblyRegister::Unused)
        target.state = AssemblyRegister::InRegister;
}

void AsmCodeGenerator::emitBinaryOp (AssemblyRegister& target, const juce::String& op, AssemblyRegister& operand)
{
    if (operand.state == AssemblyRegister::UnplacedImmediate)
        operand.placeImmediate (cc);

    target.loadIntoRegister (cc);
    auto type = target.type.getType();

    if (type == Types::Integer)
    {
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
        cc.cdq (high, low);
        cc.idiv (high, low, cc.newInt32Const (ConstPoolScope::kLocal, divisor.immediateInt));
        cc.mov (dst, modulo ? high : low);
        return;
    }

    auto d = cc.newInt32 ("divisor");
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

    if (modulo)
        cc.xor_ (dst, dst);
    else
        cc.neg (dst);

    cc.jmp (done);
    cc.bind (zero);
    cc.xor_ (dst, dst);
    cc.bind (done);
}

void AsmCodeGenerator::emitFloatToVector4 (AssemblyRegister& target, AssemblyRegister& source)
{
    source.loadIntoRegister (cc);
    target.allocateRegister (cc);
    auto dst = target.prepareWrite().as<x86::Xmm>();
    cc.movaps (dst, source.reg.as<x86::Xmm>());
    cc.shufps (dst, dst, 0);
}

void AsmCodeGenerator::emitVector4Lane (AssemblyRegister& target, AssemblyRegister& vector, int lane)
{
    vector.loadIntoRegister (cc);
    target.allocateRegister (cc);
    auto dst = target.prepareWrite().as<x86::Xmm>();
    cc.movaps (dst, vector.reg.as<x86::Xmm>());

    switch (lane)
    {
        case 1: cc.shufps (dst, dst, 0xe5); break;
        case 2: cc.unpckhpd (dst, dst); break;
        case 3: cc.shufps (dst, dst, 0xe7); break;
        default: break;
    }
}

x86::Mem AsmCodeGenerator::emitElementAddress (const x86::Gp& base, AssemblyRegister& index, int elementSize)
{
    if (index.state == AssemblyRegister::InMemory && ! index.hasMemory)
        return x86::ptr (base, (int32_t) index.immediateInt * elementSize);

    index.loadIntoRegister (cc);
    auto copy = cc.newIntPtr ("index");
    cc.movsxd (copy, index.reg.as<x86::Gp>());

    if (elementSize == 1 || elementSize == 2 || elementSize == 4 || elementSize == 8)
        return x86::ptr (base, copy, (uint32_t) juce::findHighestSetBit ((juce::uint32) elementSize));

    if (juce::isPowerOfTwo (elementSize))
        cc.sal (copy, juce::findHighestSetBit ((juce::uint32) elementSize));
    else
        cc.imul (copy, copy, elementSize);

    return x86::ptr (base, copy);
}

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
        cc.mov (address, (uint64_t) r.classDataPointer());
        destination = x86::ptr (address, 0, (uint32_t) r.type.byteSize());
    }

    switch (r.type.getType())
    {
        case Types::Float: cc.movss (destination, r.reg.as<x86::Xmm>()); break;
        case Types::Double: cc.movsd (destination, r.reg.as<x86::Xmm>()); break;
        default: cc.emit (x86::Inst::kIdMov, destination, r.reg); break;
    }

    r.dirty = false;
    r.state = AssemblyRegister::InRegister;
}

} // namespace xova::jit
