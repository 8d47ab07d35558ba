#pragma once

#include "jit/BaseScope.h"
#include "jit/Symbol.h"

#include <asmjit/x86.h>

namespace xova::jit
{

/** Where one value lives while a function is compiled: an immediate, a memory location or a
    virtual register of asmjit's x86 compiler, and whether the register copy must reach memory.
    Records come from the compiler's RegisterPool and are handed out again once released.
    [the compiling thread] May allocate. */
struct AssemblyRegister : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<AssemblyRegister>;

    enum State
    {
        UnplacedImmediate = 0,
        InMemory = 1,
        Unused = 2,
        InRegister = 3,
        DirtyClassData = 4,
        Reusable = 5
    };

    explicit AssemblyRegister (const TypeDescriptor& t);

    /** Class data and spans place a float4 at any multiple of 4, so memory is taken as
        unaligned unless the caller knows it starts at 16. */
    void bindMemory (const asmjit::x86::Mem& operand, bool shared, bool alignedTo16 = false);

    /** Gives an unplaced immediate (or an unloaded class variable) its operand. */
    void placeImmediate (asmjit::x86::Compiler& cc);

    void allocateRegister (asmjit::x86::Compiler& cc);
    void loadIntoRegister (asmjit::x86::Compiler& cc, bool force = false);

    /** The operand to write to; throws the plain text "can't write to global variables" for a
        variable of the global scope (the code generator locates it). */
    asmjit::x86::Reg prepareWrite();

    void releaseForReuse (bool force);
    void releaseIfAnonymous();
    void resetForReuse();
    void bindSymbol (BaseScope* s, const Symbol& sym);

    bool isClassDataRegister() const;
    void* classDataPointer() const;
    bool mustWriteBack() const;
    bool isVector4Register() const;
    /** The empty operand (id 255) means no register. */
    bool hasRegister() const noexcept { return reg.isReg() && reg.id() != asmjit::BaseReg::kIdBad; }

    /** The operand that reads the value: the register when loaded, else memory or immediate. */
    asmjit::Operand readOperand() const;

    int number;
    bool hasMemory = false;
    /** The bound memory is known to start at a 16-byte boundary (a constant of the pool or a
        SIMD stack slot): only then may a float4 move there use movaps. */
    bool memoryAligned16 = false;
    bool sharedMemory = false;
    bool isIterator = false;
    bool isZero = false;
    int state = Unused;
    bool dirty = false;
    bool reusable = false;
    int immediateInt = 0;
    TypeDescriptor type;
    asmjit::x86::Mem memory;
    asmjit::x86::Reg reg;
    void* dataPointer = nullptr;
    juce::WeakReference<BaseScope> scope;
    Symbol symbol;
};

/** The compiler's records of every value of the function being compiled; released records are
    handed out again with their machine registers. [the compiling thread] May allocate. */
class RegisterPool
{
public:
    AssemblyRegister::Ptr takeFreeRegister (BaseScope* scope, const TypeDescriptor& type);
    AssemblyRegister::Ptr registerForSymbol (BaseScope* scope, const Symbol& symbol);
    AssemblyRegister::Ptr shareMemoryRegister (AssemblyRegister::Ptr reg);
    juce::ReferenceCountedArray<AssemblyRegister> collectDirtyRegisters() const;

    void clear() { registers.clear(); }
    int size() const noexcept { return registers.size(); }
    AssemblyRegister* operator[] (int index) const noexcept { return registers[index].get(); }

private:
    juce::ReferenceCountedArray<AssemblyRegister> registers;
};

} // namespace xova::jit
