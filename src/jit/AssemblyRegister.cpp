/*
 * Keeps track of where each script value lives while machine code is being emitted: as an
 * immediate, at a memory operand or in a virtual register of asmjit. The pool hands out a record,
 * which is bound to a symbol or to memory, loaded when its value is needed, marked dirty by a
 * write and finally released for the next value. The state field decides whether a load emits
 * code, and the dirty flag tells which registers still owe a store. Nothing here emits that store;
 * dirty records are only collected for the caller.
 */
#include "jit/AssemblyRegister.h"

#include "jit/ClassScope.h"
#include "jit/RootClassData.h"

#include <atomic>
#include <cmath>

namespace xova::jit
{

namespace
{
std::atomic<int> asmRegisterRunningNumber { 0 };

// A float4 counts as pointer-like too, being a complex type, so code that must treat it as a value
// has to test isVector4Register first.
bool asmRegisterIsPointerLike (const TypeDescriptor& t)
{
    return t.isComplexType() || t.getType() == Types::Pointer || t.getType() == Types::Block;
}

/** The scope that declares the symbol, from the given scope outwards: a block or function
    named by the symbol's parent, the root class scope for a variable of the class data, else
    the global scope (names the class's namespace knows without storage there). */
BaseScope* asmRegisterDeclaringScope (BaseScope* from, const Symbol& symbol)
{
    auto parent = symbol.id.getParent();
    BaseScope* outermost = from;

    BaseScope* enclosing = nullptr;

    for (auto* s = from; s != nullptr; s = s->getParent())
    {
        outermost = s;

        // Relies on the order of the scope type enum: types before Function can't match by name
        // here.
        if (s->getScopeType() < BaseScope::Function)
            continue;

        if (s->getScopeSymbol() == parent)
            return s;

        // A name of a namespace inside this function that has no scope of its own (a loop's
        // iterator) belongs to the innermost scope that contains that namespace.
        if (enclosing == nullptr)
            for (auto p = parent; p.isValid(); p = p.getParent())
                if (p == s->getScopeSymbol())
                {
                    // Only the search through the parents ends here. The walk outwards goes on,
                    // because an outer scope named exactly by the parent still wins. Example:
                    // f.loop.i with no scope f.loop settles on f.
                    enclosing = s;
                    break;
                }
    }

    if (enclosing != nullptr)
        return enclosing;

    if (from != nullptr)
        if (auto* root = from->getRootClassScope())
            if (auto* data = root->getRootData(); data != nullptr && data->contains (symbol.id))
                return root;

    // Reached with a null start scope as well, and then the result is null.
    return outermost;
}
} // namespace

AssemblyRegister::AssemblyRegister (const TypeDescriptor& t) : number (++asmRegisterRunningNumber), type (t)
{
}

// Drops the register and the dirty mark, so a pending write has to be stored before the record is
// bound anew. The next load then reads the new operand.
void AssemblyRegister::bindMemory (const asmjit::x86::Mem& operand, bool shared, bool alignedTo16)
{
    memory = operand;
    memoryAligned16 = alignedTo16;
    sharedMemory = shared;
    dirty = false;
    reg.reset();
    state = InMemory;
    hasMemory = true;
}

void AssemblyRegister::placeImmediate (asmjit::x86::Compiler& cc)
{
    using namespace asmjit;
    auto id = type.getType();

    // The slot's address is written into the code as a constant, so the class data must stay where
    // it is for as long as the code runs. The value may change between runs, hence no zero mark.
    if (! asmRegisterIsPointerLike (type) && isClassDataRegister() && ! type.isConst)
    {
        auto address = cc.newIntPtr ("classData");
        cc.mov (address, (uint64_t) classDataPointer());
        auto size = (id == Types::Double) ? 8u : 4u;
        memory = x86::ptr (address, 0, size);
        memoryAligned16 = false;
        hasMemory = true;
        isZero = false;
        state = InMemory;
        return;
    }

    // A const class variable is the value its data slot was given before any code was made.
    auto* source = dataPointer != nullptr ? dataPointer : (isClassDataRegister() ? classDataPointer() : nullptr);

    if (id == Types::Float)
    {
        auto value = source != nullptr ? *static_cast<const float*> (source) : 0.0f;
        // Only +0 may be made by clearing the register: -0 keeps its sign through a product.
        isZero = value == 0.0f && ! std::signbit (value);
        // SSE instructions take no float immediates, so the value goes into the function's
        // constant pool and is read from there.
        memory = cc.newFloatConst (ConstPoolScope::kLocal, value);
        hasMemory = true;
    }
    else if (id == Types::Double)
    {
        auto value = source != nullptr ? *static_cast<const double*> (source) : 0.0;
        isZero = value == 0.0 && ! std::signbit (value);
        memory = cc.newDoubleConst (ConstPoolScope::kLocal, value);
        hasMemory = true;
    }
    else if (id == Types::Integer)
    {
        // An int immediate has no memory: a record handed over from an element keeps none.
        immediateInt = source != nullptr ? *static_cast<const int*> (source) : 0;
        isZero = immediateInt == 0;
        hasMemory = false;
    }
    else if (asmRegisterIsPointerLike (type))
    {
        memory = x86::ptr ((uint64_t) dataPointer);
        hasMemory = true;
    }

    // Holds for an int without memory too: loadIntoRegister takes this state as the sign that a
    // value has yet to be moved into the register.
    state = InMemory;
}

void AssemblyRegister::allocateRegister (asmjit::x86::Compiler& cc)
{
    if (hasRegister())
    {
        // A record taken again from the pool keeps its register and holds a value from here on:
        // left marked reusable it would never be released for the next one.
        if (reusable || state == Reusable)
        {
            reusable = false;
            state = InRegister;
        }
        return;
    }

    auto id = type.getType();

    // Comes before the pointer test, which a float4 would also pass and so get a general purpose
    // register.
    if (isVector4Register())
        reg = cc.newXmmPs();
    else if (id == Types::Float)
        reg = cc.newXmmSs();
    else if (id == Types::Double)
        reg = cc.newXmmSd();
    else if (id == Types::Integer)
        reg = cc.newInt32();
    else if (asmRegisterIsPointerLike (type))
        reg = cc.newIntPtr();

    state = InRegister;
}

// Without force, a value already in its register stays, which keeps an unstored write from being
// replaced by the old memory content. With force the memory is read again, so pending writes must
// be stored first.
void AssemblyRegister::loadIntoRegister (asmjit::x86::Compiler& cc, bool force)
{
    using namespace asmjit;

    if (hasRegister() && ! force && state != InMemory && state != UnplacedImmediate)
        return;

    if (state == UnplacedImmediate)
        placeImmediate (cc);

    if (! force && state == InRegister)
        return;

    // Has to be read before allocateRegister, which sets the state to InRegister.
    auto wasInMemory = state == InMemory;
    allocateRegister (cc);

    if (! wasInMemory && ! force)
        return;

    auto id = type.getType();

    if (id == Types::Float)
        cc.movss (reg.as<x86::Xmm>(), memory);
    else if (id == Types::Double)
        cc.movsd (reg.as<x86::Xmm>(), memory);
    else if (id == Types::Integer)
    {
        // The xor changes the CPU flags, unlike either mov, so an int load must not come between a
        // compare and the jump that uses it.
        if (hasMemory)
            cc.mov (reg.as<x86::Gp>(), memory);
        else if (immediateInt == 0)
            cc.xor_ (reg.as<x86::Gp>(), reg.as<x86::Gp>());
        else
            cc.mov (reg.as<x86::Gp>(), immediateInt);
    }
    else if (isVector4Register())
    {
        // movaps faults on an address that is not a multiple of 16; movups takes any.
        if (memoryAligned16)
            cc.movaps (reg.as<x86::Xmm>(), memory);
        else
            cc.movups (reg.as<x86::Xmm>(), memory);
    }
    else if (asmRegisterIsPointerLike (type))
    {
        // lea computes the address without reading memory: the register gets the place of the
        // object, not its content.
        if (hasMemory)
            cc.lea (reg.as<x86::Gp>(), memory);
        else
            cc.mov (reg.as<x86::Gp>(), (uint64_t) dataPointer);
    }

    state = InRegister;
}

// Does the bookkeeping for a write the caller is about to emit into the returned register. It
// allocates nothing, so the register must exist already.
asmjit::x86::Reg AssemblyRegister::prepareWrite()
{
    if (mustWriteBack())
        dirty = true;

    if (symbol.id.isValid())
    {
        if (scope != nullptr && scope->getScopeType() == BaseScope::Global)
            throw juce::String ("can't write to global variables");

        // An iterator keeps its state and is only marked dirty, while class data and references
        // also change state.
        if (isIterator)
            dirty = true;
        else if (isClassDataRegister() || symbol.typeInfo.isRef)
        {
            dirty = true;
            state = DirtyClassData;
        }
    }

    return reg;
}

// Unforced, this leaves iterators, dirty records and values not in a register alone. The virtual
// register stays with the record.
void AssemblyRegister::releaseForReuse (bool force)
{
    if (force || (state == InRegister && ! isIterator && ! dirty))
    {
        reusable = true;
        state = Reusable;
    }
}

// Named records are kept so that registerForSymbol finds them at the variable's next use.
void AssemblyRegister::releaseIfAnonymous()
{
    if (! symbol.id.isValid())
        releaseForReuse (false);
}

void AssemblyRegister::resetForReuse()
{
    // A record handed out again holds no constant and no memory: a stale zero mark would read
    // as 0, a stale memory operand as the variable it was last bound to.
    isZero = false;
    hasMemory = false;
    sharedMemory = false;
    isIterator = false;
    // The record is no longer free, yet its state stays Reusable until allocateRegister sees it
    // and takes over the old register.
    state = Reusable;
    dirty = false;
    reusable = false;
    immediateInt = 0;
    memoryAligned16 = false;
    dataPointer = nullptr;
    scope = nullptr;
    symbol = {};
}

void AssemblyRegister::bindSymbol (BaseScope* s, const Symbol& sym)
{
    // Storing the declaring scope rather than the current one lets nested blocks share one record
    // per variable.
    scope = asmRegisterDeclaringScope (s, sym);
    symbol = sym;
}

bool AssemblyRegister::isClassDataRegister() const
{
    if (! symbol.id.isValid() || scope == nullptr)
        return false;

    if (auto* root = scope->getRootClassScope())
        if (auto* data = root->getRootData())
            return scope->getScopeType() == BaseScope::Class && data->contains (symbol.id);

    return false;
}

void* AssemblyRegister::classDataPointer() const
{
    if (asmRegisterIsPointerLike (type))
        return dataPointer;

    if (isClassDataRegister())
        return scope->getRootClassScope()->getRootData()->getDataPointer (symbol.id);

    return nullptr;
}

bool AssemblyRegister::mustWriteBack() const
{
    return (hasMemory && sharedMemory) || isClassDataRegister() || symbol.typeInfo.isRef;
}

// Recognised by the type's text, so its name must be exactly "float4".
bool AssemblyRegister::isVector4Register() const
{
    return type.isComplexType() && type.toString() == "float4";
}

// Emits no code. A register whose state says InMemory is stale and passed over. An immediate needs
// placeImmediate first, which fills in the constant.
asmjit::Operand AssemblyRegister::readOperand() const
{
    if (hasRegister() && state != InMemory && state != UnplacedImmediate)
        return reg;

    if (hasMemory)
        return memory;

    return asmjit::Imm (immediateInt);
}

//==============================================================================
AssemblyRegister::Ptr RegisterPool::takeFreeRegister (BaseScope* scope, const TypeDescriptor& type)
{
    for (auto* r : registers)
    {
        if (r->reusable && r->type.getType() == type.getType())
        {
            // Must precede the next two assignments, as the reset clears the scope.
            r->resetForReuse();
            r->scope = scope;
            r->type = type;
            return r;
        }
    }

    AssemblyRegister::Ptr r (new AssemblyRegister (type));
    r->scope = scope;
    registers.add (r);
    return r;
}

AssemblyRegister::Ptr RegisterPool::registerForSymbol (BaseScope* scope, const Symbol& symbol)
{
    auto* declaring = asmRegisterDeclaringScope (scope, symbol);

    // A released record may still carry its old symbol until it is reset, hence the test of
    // reusable.
    for (auto* r : registers)
        if (r->scope.get() == declaring && r->symbol == symbol && ! r->reusable)
            return r;

    auto r = takeFreeRegister (scope, symbol.typeInfo);
    r->bindSymbol (scope, symbol);
    return r;
}

// Merges two records of one memory operand, provided the other is not loaded yet. The record
// passed in is then back in the pool, so the caller must go on with the returned one.
AssemblyRegister::Ptr RegisterPool::shareMemoryRegister (AssemblyRegister::Ptr reg)
{
    if (reg == nullptr || ! reg->hasMemory)
        return reg;

    for (auto* other : registers)
    {
        if (other == reg.get() || other->state != AssemblyRegister::InMemory || ! other->hasMemory)
            continue;

        if (other->type.getType() == reg->type.getType() && other->memory == reg->memory)
        {
            reg->resetForReuse();
            // Set after the reset, which clears this flag.
            reg->reusable = true;
            return other;
        }
    }

    return reg;
}

juce::ReferenceCountedArray<AssemblyRegister> RegisterPool::collectDirtyRegisters() const
{
    juce::ReferenceCountedArray<AssemblyRegister> result;

    // The result follows the order of the pool, not the order in which the writes were made.
    for (auto* r : registers)
        if (r->dirty)
            result.add (r);

    return result;
}

} // namespace xova::jit
