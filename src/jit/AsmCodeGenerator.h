#pragma once

#include "jit/AssemblyRegister.h"
#include "jit/FunctionInfo.h"
#include "jit/SyntaxTree.h"

namespace xova::jit
{

class BaseCompiler;
class FunctionScope;
class StructType;

namespace Operations
{
class Assignment;
class BinaryOp;
class ComplexTypeDefinition;
class Cast;
class Compare;
class ControlFlowStatement;
class FunctionCall;
class IfStatement;
class Increment;
class LogicalNot;
class Loop;
class Negation;
class TernaryOp;
class ReturnStatement;
class DotOperator;
class Subscript;
class VariableReference;
} // namespace Operations

/** Emits the machine code of one function body through asmjit's x86 compiler. Values are
    AssemblyRegister records from the compiler's pool; asmjit assigns the machine registers.
    Integer division never traps: x / 0 and x % 0 give 0, INT_MIN / -1 gives INT_MIN and
    INT_MIN % -1 gives 0. [the compiling thread] May allocate; throws located compile errors. */
class AsmCodeGenerator
{
public:
    AsmCodeGenerator (BaseCompiler& compiler, asmjit::x86::Compiler& cc);

    // Least form until whole-object assignment and float4 arithmetic are built: a body that
    // needs one (s = t for spans, structs or float4s, loops over wrap elements among them) is
    // left without code (its calls return 0) and the reason is logged as a warning.
    struct NotYetSupported
    {
        juce::String message;
    };

    /** The body of the function now open in the assembler: arguments bound to registers,
        every statement emitted, a closing return for a void function. With a stack guard the
        function takes one more argument, the address of its entry's guard: the lowest stack
        address a guarded call may start from, then the calls left (see emitGuardedEntry). */
    void generateBody (SyntaxTree& body, FunctionScope& scope, asmjit::FuncNode& function, const FunctionInfo& info, bool withStackGuard = false);

    /** A script's stack is its caller's, and an audio thread's may be small: a function that
        calls itself gets an entry that records the stack pointer less this many bytes, and a
        call of itself below that address is skipped and gives 0. Per thread, as the limit
        travels with the calls. */
    static constexpr int selfCallStackBytes = 32 * 1024;

    /** Nor may one entry make more calls than this through the guard: a function calling itself
        twice per level would otherwise take 2 to the power of the depth calls. */
    static constexpr int selfCallBudget = 1 << 24;

    /** True when the body holds a call of the function itself, of a compiled function that
        takes a stack limit (found in compiledFunctions), or of one without code yet (defined
        later, it may call back): the limit then travels on through every call, so one limit
        holds for all the functions one entry reaches. */
    static bool needsStackGuard (const Operations::Statement& body, const FunctionInfo& info, const FunctionClass* compiledFunctions);

    /** The entry the host calls for a function that calls itself: its arguments go on to the
        guarded body together with the address of the guard it keeps in its frame, and its
        result comes back. Its label is
        where the host enters. */
    asmjit::Label emitGuardedEntry (const asmjit::FuncSignature& signature, const asmjit::FuncSignature& guardedSignature, const asmjit::Label& guardedBody);

    asmjit::x86::Compiler& getAssembler() noexcept { return cc; }

    /** The pointer register of the object of a call while the call is emitted. A call in an
        argument of another, or on a child of a chain being expanded, is a level deeper. Every
        call at a level shares its register: the address is needed only until the call, and a
        register of its own for each of the thousands of calls a chain of chains makes would
        give the register allocator work growing with their square. */
    struct CallObjectLevel
    {
        explicit CallObjectLevel (AsmCodeGenerator& g);
        ~CallObjectLevel();

        // The object's address, and that of the argument being passed.
        asmjit::x86::Gp reg, argumentAddress;
        const int level;

    private:
        AsmCodeGenerator& generator;
        JUCE_DECLARE_NON_COPYABLE (CallObjectLevel)
    };

    /** The code of a statement; the register of its value, null for none. */
    AssemblyRegister::Ptr emit (Operations::Statement* statement, BaseScope* scope);

    /** target = value (a 0 becomes one xor). */
    void emitStore (AssemblyRegister& target, AssemblyRegister& value);

    /** target = target op operand. */
    void emitBinaryOp (AssemblyRegister& target, const juce::String& op, AssemblyRegister& operand);

    /** A float spread into the four lanes of a float4 register (shufps 0). */
    void emitFloatToVector4 (AssemblyRegister& target, AssemblyRegister& source);

    /** Lane 0 to 3 of a float4 register into a float register: lane 0 is a copy, 1 a shufps
        0xe5, 2 an unpckhpd, 3 a shufps 0xe7. */
    void emitVector4Lane (AssemblyRegister& target, AssemblyRegister& vector, int lane);

    /** The address of element index of an array at base: sizes 1, 2, 4 and 8 use the address
        scale, other powers of two shift a copy of the index, any other size multiplies a copy
        (the index register itself is left as it is). */
    asmjit::x86::Mem emitElementAddress (const asmjit::x86::Gp& base, AssemblyRegister& index, int elementSize);

    /** Stores a dirty class variable's register into its data slot. */
    void writeClassVariable (AssemblyRegister& r);

    /** A call of a function of objectType on the object at the address: its machine-code
        inliner when it has one, else its code (a struct's own function pointer) with the object
        first. An object argument is given as a pointer register to it. Fails with "Can't resolve
        function call" when there is neither. */
    juce::Result emitMemberFunctionCall (const FunctionInfo& function, ComplexType& objectType, const asmjit::x86::Gp& object,
                                         const juce::Array<AssemblyRegister*>& arguments, AssemblyRegister* target, BaseScope* scope);

    /** Writes the image the type makes of the values into the object at target: 16-byte pieces
        from the constant pool with movaps when the size is a multiple of 16 (target must start
        at 16), else one dword store per 4 bytes. */
    void emitComplexTypeAssignment (const asmjit::x86::Mem& target, const ComplexType& type, const InitialiserList& values);

    /** Win64 commits a thread's stack one guard page at a time, so a frame of 4 KB or more
        must touch each of its pages from the top down before it uses them. Called after the
        register allocation, when the prologs exist: after each prolog's stack adjustment of
        that size a read of every page follows. Returns the number of frames probed. */
    static int insertStackProbes (asmjit::x86::Compiler& cc);

private:
    AssemblyRegister::Ptr emitChecked (Operations::Statement* statement, BaseScope* scope);
    AssemblyRegister::Ptr emitVariable (Operations::VariableReference& v, BaseScope* scope, bool forPlainWrite);
    AssemblyRegister::Ptr emitBinary (Operations::BinaryOp& b, BaseScope* scope);
    AssemblyRegister::Ptr emitCast (Operations::Cast& c, BaseScope* scope);
    AssemblyRegister::Ptr emitNegation (Operations::Negation& n, BaseScope* scope);
    AssemblyRegister::Ptr emitIncrement (Operations::Increment& i, BaseScope* scope);
    AssemblyRegister::Ptr emitAssignment (Operations::Assignment& a, BaseScope* scope);

    /** A definition of objects inside a function: each gets a stack slot of its own, written
        where the definition stands (its values, else the type's defaults, else the assignment
        of its initialiser). A wrap is the int register it is held in. */
    void emitLocalDefinition (Operations::ComplexTypeDefinition& d, BaseScope* scope);

    /** A span element of a class variable, bound to its memory: a constant index becomes the
        offset, a variable one is scaled by the stride. */
    /** Copies an object argument into a stack slot of its own, whose address goes to
        destination: one move per 4, 8 or 16 bytes, a loop beyond 8 moves. The argument of a
        call at a call object level (see CallObjectLevel) takes the slot that level keeps for
        its argument of that size: a copy lives only until its call returns. */
    void emitComplexTypeArgumentCopy (const asmjit::x86::Gp& destination, const asmjit::x86::Gp& source, const ComplexType& type, int level = -1, int argument = -1);

    struct ArgumentSlot
    {
        int level, argument;
        uint32_t size, alignment;
        asmjit::x86::Mem slot;
    };

    juce::Array<ArgumentSlot> argumentSlots;

    // The registers a copy moves its chunks through, live only inside one copy.
    asmjit::x86::Xmm copyChunk16;
    asmjit::x86::Gp copyChunk8, copyChunk4, copyTo, copyFrom, copyEnd;
    /** A primitive member of a struct object, bound to its memory. */
    AssemblyRegister::Ptr emitMember (Operations::DotOperator& d, BaseScope* scope);
    AssemblyRegister::Ptr emitSubscript (Operations::Subscript& s, BaseScope* scope);
    void emitReturn (Operations::ReturnStatement& r, BaseScope* scope);
    AssemblyRegister::Ptr emitCall (Operations::FunctionCall& call, BaseScope* scope);
    /** Before a console stop: the values of the variables held in registers go to the global
        scope's breakpoint entries, and the call's line to its line field. */
    void emitBreakpointRecord (Operations::FunctionCall& call, BaseScope* scope);
    AssemblyRegister::Ptr emitCompare (Operations::Compare& c, BaseScope* scope);
    AssemblyRegister::Ptr emitLogical (Operations::BinaryOp& b, BaseScope* scope);
    AssemblyRegister::Ptr emitLogicalNot (Operations::LogicalNot& n, BaseScope* scope);

    /** The condition test, then the false branch, then the true branch; with a non-void type
        both values are stored into the returned register. */
    AssemblyRegister::Ptr emitBranch (const TypeDescriptor& resultType, Operations::Statement* condition,
                                      Operations::Statement* trueBranch, Operations::Statement* falseBranch, BaseScope* scope);

    /** A loop tested at the bottom over a private element pointer; a dyn or block without
        elements skips the body. */
    void emitLoop (Operations::Loop& loop, BaseScope* scope);
    void emitControlFlow (Operations::ControlFlowStatement& s);

    /** With a step budget: one step taken at the function entry or a loop's back-edge; the jump
        to the label is taken when the budget is used up. */
    void emitStepCheck (const asmjit::Label& exhausted);

    /** The address a span, dyn or block variable's value lives at, in a new pointer register
        (or in the one given). */
    asmjit::x86::Gp emitObjectAddress (Operations::Statement* target, BaseScope* scope, const asmjit::x86::Gp* into = nullptr);

    juce::Array<std::pair<asmjit::x86::Gp, asmjit::x86::Gp>> callObjectRegisters;
    int callObjectLevels = 0;

    /** After each statement: an in-place iterator's write reaches its element, and its next
        read takes the element again. */
    void settleInPlaceIterators();

    /** Stores every dirty class variable and reference parameter; loop iterators are stored by
        their loops. */
    void writeBackDirtyRegisters();

    /** Stores the dirty iterators of the loops being emitted into their elements, the innermost
        first (a return leaves all of them). */
    void writeBackIterators();

    /** Stores every written register back (class variables, reference parameters) and marks
        the class variables' registers to be read again: done where paths part and join. */
    void syncClassData();
    void emitIntegerDivision (AssemblyRegister& target, bool modulo, AssemblyRegister& divisor);

    BaseCompiler& compiler;
    asmjit::x86::Compiler& cc;

    // The function being built: a call of itself goes to its own label, its address not
    // existing before the code is finished.
    asmjit::FuncNode* currentFunction = nullptr;
    FunctionInfo currentInfo;

public:
    /** Set while a struct's function is compiled: its members lie at the object pointer. */
    StructType* memberObjectType = nullptr;

private:
    asmjit::x86::Gp memberObject;

    bool isMemberOfObject (const Operations::VariableReference& v) const;

    /** A member of the object a struct's function works on, or null for any other name. */
    AssemblyRegister::Ptr emitMemberOfObject (Operations::VariableReference& v, BaseScope* scope);

    // The address of the entry's guard (the lowest stack address a guarded call may start from,
    // then the calls left); invalid without a guard.
    asmjit::x86::Gp stackLimit;

    struct Alias
    {
        Symbol symbol;
        AssemblyRegister::Ptr target;
    };

    // References bound by their first assignment to the register of what they refer to.
    juce::Array<Alias> aliases;

    struct LocalObject
    {
        NamespacedIdentifier id;
        asmjit::x86::Mem slot;

        // False for a loop's element of an object outside the frame.
        bool onStack = true;
    };

    // The objects defined in the blocks being emitted, innermost last: a name finds its latest.
    juce::Array<LocalObject> localObjects;

    /** The variable an object expression starts from (obj for obj.inner.x), or nullptr. */
    static Operations::VariableReference* rootVariable (Operations::Statement* target);

    /** True for a local object of the body, or a member inside one: its slot ends with the call. */
    bool isLocalObject (Operations::Statement* target) const;

    // The bytes of the stack slots made for objects so far: definitions and by-value copies.
    size_t stackObjectBytes = 0;

    /** Adds a slot's bytes; beyond the limit of local objects that is an error of the statement
        being emitted. */
    void countStackObject (size_t bytes);
    /** An inlined call's code: each argument once into its parameter (a reference parameter
        stands for the caller's variable, an object parameter points at a copy, or at the
        object for a reference), then the body; a return stores the result and jumps to the end. */
    AssemblyRegister::Ptr emitInlinedFunction (Operations::StatementBlock& block, BaseScope* scope);

    struct InlinedBlock
    {
        const Operations::StatementBlock* block;
        AssemblyRegister::Ptr result;
        asmjit::Label end;
    };

    // The inlined calls being emitted, innermost last.
    juce::Array<InlinedBlock> inlinedBlocks;
    /** A reference parameter that may share its variable with another one (two of one type,
        so g(x, x) passes x twice): read from its address at each use, written at once. */
    struct MemoryReference
    {
        Symbol symbol;
        asmjit::x86::Gp address;
    };

    juce::Array<MemoryReference> memoryReferences;

    /** A reference in memory may be bound to a class variable of its type: a value of that
        type held in a register is stored before the reference is used, and read again after
        a write through it. */
    void writeBackClassDataOfType (Types::ID type);
    void reloadClassDataOfType (Types::ID type);

    /** The parameter when the statement names a reference parameter that lives in memory. */
    const MemoryReference* findMemoryReference (const Operations::Statement* statement) const;

    /** What a loop walks: two loops may walk the same elements unless both walk spans of the
        class data with names of their own. */
    struct LoopData
    {
        NamespacedIdentifier id;
        bool ownStorage = false;
        Types::ID element = Types::Void;

        bool mayShareElementsWith (const LoopData& other) const
        {
            return element == other.element && (id == other.id || ! (ownStorage && other.ownStorage));
        }
    };

    LoopData loopDataOf (const Operations::Loop& loop, BaseScope* scope) const;

    /** Whether a statement of a loop's body may reach the walked elements by another path than
        the iterator: a subscript of a span that may hold them, or a call that may write them (a
        function of the class, inlined or not, a struct's function, a reference argument). */
    bool mayReachElements (Operations::Statement& statement, const LoopData& walked, BaseScope* scope) const;

    struct ActiveLoop
    {
        const Operations::Loop* loop;
        asmjit::Label continueLabel, exitLabel;
        AssemblyRegister::Ptr iterator;
        asmjit::x86::Gp element;
        LoopData data;

        // Set when a loop nested in this one, or around it, may walk the same elements, or the
        // body may reach them by another path: the iterator then reads the element at each use and stores each write at once, as the
        // reference it is, instead of holding a copy for the pass.
        bool inPlace = false;

        // The class variables loaded before the loop, kept in their registers across passes.
        juce::ReferenceCountedArray<AssemblyRegister> preloaded;
    };

    /** Loads again every preloaded variable whose register a join marked to be read again. */
    void reloadPreloaded (const ActiveLoop& loop);

    /** The pass of a range loop over struct or span elements, from its start label on. */
    void emitObjectElementLoop (Operations::Loop& loop, Operations::Statement* target, const asmjit::x86::Gp& pointer, const asmjit::x86::Gp& end, int stride,
                                const asmjit::Label& start, const asmjit::Label& continueLabel, const asmjit::Label& exitLabel, const LoopData& walked,
                                const juce::ReferenceCountedArray<AssemblyRegister>& preloaded, BaseScope* scope);

    // The loops whose bodies are being emitted, innermost last.
    juce::Array<ActiveLoop> activeLoops;
};

} // namespace xova::jit
