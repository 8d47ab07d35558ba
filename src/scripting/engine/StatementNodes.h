#pragma once

#include "scripting/engine/ExpressionNodes.h"

namespace tovel
{

/** { ... }: the statements in order; the lock statements of the block apart from them. The locks
    are entered before the first statement, in written order, and left in the same order when the
    block is left, also by an error. */
struct TovelJavascriptEngine::RootObject::BlockStatement : public Statement
{
    using Statement::Statement;

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;
    StatementResult performStatements (const EvaluationScope& s, juce::var* returnedValue) const;

    std::vector<StatementPtr> statements;
    std::vector<std::unique_ptr<LockStatement>> lockStatements;
};

/** if (c) t else f; without else the false branch is the empty statement. */
struct TovelJavascriptEngine::RootObject::IfStatement : public Statement
{
    using Statement::Statement;

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    ExpPtr condition;
    StatementPtr trueBranch, falseBranch;
};

/** for (;;), while, do ... while, and for (x in collection). The iteration state of a
    "for ... in" loop lives in the node. */
struct TovelJavascriptEngine::RootObject::LoopStatement : public Statement
{
    LoopStatement (const CodeLocation& l, bool isDo) noexcept : Statement (l), isDoLoop (isDo) {}

    struct IteratorName;

    /** Every round checks the engine's deadline, so a loop that never ends raises the time-out
        error instead of holding the thread. */
    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;
    StatementResult performIteration (const EvaluationScope& s, juce::var* returnedValue) const;

    StatementPtr initialiser, iterator, body;
    ExpPtr condition;
    bool isDoLoop;
    bool isIteratorLoop = false;
    ExpPtr collection;
    mutable juce::var currentObject;
    mutable int index = 0;

private:
    /** The shortcuts of a round, found at the first run (the parser sets the parts after the
        node is made): a condition "name op literal" read without the operator's dispatch, a
        body block of one statement and no locks run without the block, and an iterator that
        steps a variable in place stepped without its dispatch. Each one falls back to the part
        itself whenever it does not apply. */
    void findShortcuts() const;
    bool testCondition (const EvaluationScope& s, const juce::var* stepped) const;
    StatementResult performBody (const EvaluationScope& s, juce::var* returnedValue) const;
    const juce::var* performIterator (const EvaluationScope& s) const;

    mutable bool shortcutsFound = false;
    mutable const BinaryOperator* nameAgainstLiteral = nullptr;
    mutable const Statement* onlyStatement = nullptr;
    mutable const SelfAssignment* stepIterator = nullptr;

    /** The condition's name is the one the iterator steps (i < n; i++): the test reads the
        variable the step just found instead of looking it up again. */
    mutable bool conditionReadsStep = false;

    /** A counted loop: for (...; i < 10; i++), the name compared against an integer literal
        (<, <=, > or >=) and stepped by one (++, --, += or -= an integer literal). While the
        counter holds an integer it is stepped and tested here, as the step's and the
        condition's operators would (the step gives an int64, wrapping), in one place;
        anything else goes through the parts. */
    StatementResult performCounted (const EvaluationScope& s, juce::var* returnedValue) const;
    const juce::var* stepCounter (const EvaluationScope& s) const;
    bool testCounter (const EvaluationScope& s, const juce::var* stepped) const;

    mutable bool isCounted = false;
    mutable bool countsDown = false;
    mutable juce::int64 counterStep = 0, counterLimit = 0;
};

/** The loop variable of a "for ... in" loop: the current element of the innermost running one. */
struct TovelJavascriptEngine::RootObject::LoopStatement::IteratorName : public Expression
{
    IteratorName (const CodeLocation& l, const juce::Identifier& n) noexcept : Expression (l), name (n) {}

    /** An array element, a buffer sample as a double, an object's property NAME; void otherwise
        (also for an array the body shortened below the index). */
    juce::var getResult (const EvaluationScope& s) const override;

    /** Sets the element, the sample, or the VALUE of the property at the index. */
    void assign (const EvaluationScope& s, const juce::var& newValue) const override;

    juce::Identifier name;
};

/** return [value] */
struct TovelJavascriptEngine::RootObject::ReturnStatement : public Statement
{
    ReturnStatement (const CodeLocation& l, ExpPtr v) noexcept
        : Statement (l), returnValue (std::move (v)), readingValue (BinaryOperator::asReadingTree (returnValue.get()))
    {
    }

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    ExpPtr returnValue;

    /** The value when it only reads numbers (see BinaryOperator::readNumbers), else null. */
    const BinaryOperator* readingValue;
};

/** One "case" or "default" label with its body; the label values are computed once. */
struct TovelJavascriptEngine::RootObject::CaseStatement : public Statement
{
    CaseStatement (const CodeLocation& l, bool isCaseLabel) noexcept : Statement (l), isNotDefault (isCaseLabel) {}

    /** Computes the label values at the first run and drops the label expressions. */
    void initialise (const EvaluationScope& s) const;

    /** True when one of the label values equals the value (loose equality). */
    bool matches (const juce::var& value) const;

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    mutable std::vector<ExpPtr> conditions;
    mutable juce::Array<juce::var> values;
    mutable bool initialised = false;
    std::unique_ptr<BlockStatement> body;
    bool isNotDefault;
};

/** switch (c) { cases, default } */
struct TovelJavascriptEngine::RootObject::SwitchStatement : public Statement
{
    using Statement::Statement;

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    ExpPtr condition;
    std::vector<std::unique_ptr<CaseStatement>> cases;
    std::unique_ptr<CaseStatement> defaultCase;
};

struct TovelJavascriptEngine::RootObject::BreakStatement : public Statement
{
    using Statement::Statement;

    StatementResult perform (const EvaluationScope&, juce::var*) const override { return StatementResult::Break; }
};

struct TovelJavascriptEngine::RootObject::ContinueStatement : public Statement
{
    using Statement::Statement;

    StatementResult perform (const EvaluationScope&, juce::var*) const override { return StatementResult::Continue; }
};

/** readLock (target); or writeLock (target); the lock is resolved when the block runs. */
struct TovelJavascriptEngine::RootObject::LockStatement : public Statement
{
    LockStatement (const CodeLocation& l, ExpPtr t, bool readLock) noexcept
        : Statement (l), target (std::move (t)), isReadLock (readLock)
    {
    }

    /** Resolves the lock: a register slot's lock, or the lock of a native API object held by a
        const variable; none for anything else. */
    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    ExpPtr target;
    bool isReadLock;
    mutable juce::ReadWriteLock* currentLock = nullptr;
};

/** The declarations: a name and its initialiser (the empty expression when none was written). */
struct TovelJavascriptEngine::RootObject::VarStatement : public Statement
{
    VarStatement (const CodeLocation& l, const juce::Identifier& n, ExpPtr init) noexcept
        : Statement (l), name (n), initialiser (std::move (init))
    {
    }

    /** Sets the property of the scope object: a new local in a function call, a root property at
        top level. */
    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    juce::Identifier name;
    ExpPtr initialiser;
};

struct TovelJavascriptEngine::RootObject::ConstVarStatement : public VarStatement
{
    ConstVarStatement (const CodeLocation& l, JavascriptNamespace* n, const juce::Identifier& id, ExpPtr init) noexcept
        : VarStatement (l, id, std::move (init)), ns (n)
    {
    }

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    JavascriptNamespace* ns;
};

struct TovelJavascriptEngine::RootObject::RegisterVarStatement : public VarStatement
{
    RegisterVarStatement (const CodeLocation& l, RegisterTable* t, const juce::Identifier& id, ExpPtr init) noexcept
        : VarStatement (l, id, std::move (init)), table (t)
    {
    }

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    RegisterTable* table;
};

struct TovelJavascriptEngine::RootObject::GlobalVarStatement : public VarStatement
{
    using VarStatement::VarStatement;

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;
};

struct TovelJavascriptEngine::RootObject::LocalVarStatement : public VarStatement
{
    LocalVarStatement (const CodeLocation& l, InlineFunction::Object* f, const juce::Identifier& id, ExpPtr init) noexcept
        : VarStatement (l, id, std::move (init)), function (f)
    {
    }

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    InlineFunction::Object* function;
    mutable int cachedIndex = -1;
};

struct TovelJavascriptEngine::RootObject::CallbackLocalStatement : public VarStatement
{
    CallbackLocalStatement (const CodeLocation& l, Callback* c, const juce::Identifier& id, ExpPtr init) noexcept
        : VarStatement (l, id, std::move (init)), callback (c)
    {
    }

    StatementResult perform (const EvaluationScope& s, juce::var* returnedValue) const override;

    Callback* callback;
    mutable int cachedIndex = -1;
};

/** A name the parser could not place: looked up in the scopes when the script runs. The
    definition mark lets an assignment create the variable on the root object. */
struct TovelJavascriptEngine::RootObject::UnqualifiedName : public Expression
{
    UnqualifiedName (const CodeLocation& l, const juce::Identifier& n, bool allowDefinition) noexcept
        : Expression (l), name (n), allowNewDefinition (allowDefinition)
    {
    }

    /** The property of that name in the scope object, else in the parent scopes in turn;
        undefined when no scope has it. */
    juce::var getResult (const EvaluationScope& s) const override;
    const juce::var* getValuePointer (const EvaluationScope& s) const override;

    /** Sets the name in the first scope that has it, else on the root object when it has it or
        the node allows definition; otherwise nothing. */
    void assign (const EvaluationScope& s, const juce::var& newValue) const override;
    void assignMoved (const EvaluationScope& s, juce::var&& newValue) const override;
    void assignNumber (const EvaluationScope& s, const ScriptValues::Number& number) const override;
    juce::var* getVariable (const EvaluationScope& s) const override;

    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;

    /** The value slot of the name in that scope object: the slot found last time when it still
        holds the name (a loop reads the same variable of the same object over and over, and the
        root holds the built-ins ahead of the script's variables), else a search. */
    juce::var* findIn (juce::DynamicObject& o) const noexcept
    {
        if (&o == cachedObject)
        {
            auto& properties = o.getProperties();
            auto* entries = properties.begin();

            // size() is a call into the toolkit; cachedIndex is never negative with an object.
            auto* entry = entries + cachedIndex;

            if (entry < properties.end() && entry->name == name)
                return const_cast<juce::var*> (&entry->value);
        }

        return search (o);
    }

    /** The value slot of the name in the first scope that has it, or null. */
    juce::var* findInScopes (const EvaluationScope& s) const noexcept
    {
        // Only a frame's scope has no scope object, so the frame test is off the common path.
        for (auto* scope = &s; scope != nullptr; scope = scope->parent)
        {
            if (auto* o = scope->scope)
            {
                if (auto* v = findIn (*o))
                    return v;
            }
            else if (frameSlot >= 0)
            {
                return scope->frame + frameSlot;
            }
        }

        return nullptr;
    }

    /** getNumber, inline for the operators that hold the node by its class. */
    forcedinline bool readNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
    {
        const auto* v = findInScopes (s);

        if (v != nullptr && ScriptValues::readNumber (*v, number))
            return true;

        return readOther (v, number, other);
    }

    /** assignNumber, inline for the assignments that hold the node by its class. */
    void storeNumber (const EvaluationScope& s, const ScriptValues::Number& number) const
    {
        if (auto* v = findInScopes (s))
            ScriptValues::storeNumber (*v, number);
        else
            assign (s, number.toVar());
    }

    /** The rest of readNumber: the value of a name no scope has, or of no number kind. */
    bool readOther (const juce::var* v, ScriptValues::Number& number, OtherValue& other) const;

    /** findIn without the slot found last time: searches the object and keeps what it found. */
    juce::var* search (juce::DynamicObject& o) const noexcept;

    juce::Identifier name;
    bool allowNewDefinition;
    mutable const juce::DynamicObject* cachedObject = nullptr;
    mutable int cachedIndex = -1;

    /** The name's slot in the frame of the function whose body holds it, bound by the parser
        when that body runs without a scope object; -1 for a name looked up in the scopes. */
    int frameSlot = -1;
};

/** A constant of a namespace, by its index in the const table. */
struct TovelJavascriptEngine::RootObject::ConstReference : public Expression
{
    ConstReference (const CodeLocation& l, JavascriptNamespace* n, int i) noexcept : Expression (l), ns (n), index (i) {}

    /** The value at the index of the namespace's const table; assigning does nothing. */
    juce::var getResult (const EvaluationScope& s) const override;
    const juce::var* getValuePointer (const EvaluationScope& s) const override;
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;

    JavascriptNamespace* ns;
    int index;
};

/** A register slot of a namespace. */
struct TovelJavascriptEngine::RootObject::RegisterName : public Expression
{
    RegisterName (const CodeLocation& l, RegisterTable* t, int slot, const juce::Identifier& n) noexcept
        : Expression (l), table (t), slotIndex (slot), name (n)
    {
    }

    juce::var getResult (const EvaluationScope& s) const override;
    const juce::var* getValuePointer (const EvaluationScope& s) const override;
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;
    void assign (const EvaluationScope& s, const juce::var& newValue) const override;
    void assignMoved (const EvaluationScope& s, juce::var&& newValue) const override;
    void assignNumber (const EvaluationScope& s, const ScriptValues::Number& number) const override;
    juce::var* getVariable (const EvaluationScope& s) const override;

    RegisterTable* table;
    int slotIndex;
    juce::Identifier name;
};

/** A property of the "Globals" object (shared by every script of the engine's controller). */
struct TovelJavascriptEngine::RootObject::GlobalReference : public Expression
{
    GlobalReference (const CodeLocation& l, juce::DynamicObject* g, const juce::Identifier& n) noexcept
        : Expression (l), globals (g), name (n)
    {
    }

    juce::var getResult (const EvaluationScope& s) const override;
    void assign (const EvaluationScope& s, const juce::var& newValue) const override;

    juce::DynamicObject::Ptr globals;
    juce::Identifier name;
};

/** A "local" of an inline function. */
struct TovelJavascriptEngine::RootObject::LocalReference : public Expression
{
    LocalReference (const CodeLocation& l, InlineFunction::Object* f, const juce::Identifier& n) noexcept
        : Expression (l), function (f), name (n)
    {
    }

    juce::var getResult (const EvaluationScope& s) const override;
    const juce::var* getValuePointer (const EvaluationScope& s) const override;
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;
    void assign (const EvaluationScope& s, const juce::var& newValue) const override;
    void assignMoved (const EvaluationScope& s, juce::var&& newValue) const override;
    void assignNumber (const EvaluationScope& s, const ScriptValues::Number& number) const override;
    juce::var* getVariable (const EvaluationScope& s) const override;

    InlineFunction::Object* function;
    juce::Identifier name;
    mutable int cachedIndex = -1;
};

/** A "local" of an engine callback. */
struct TovelJavascriptEngine::RootObject::CallbackLocalReference : public Expression
{
    CallbackLocalReference (const CodeLocation& l, Callback* c, const juce::Identifier& n) noexcept
        : Expression (l), callback (c), name (n)
    {
    }

    juce::var getResult (const EvaluationScope& s) const override;
    const juce::var* getValuePointer (const EvaluationScope& s) const override;
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;
    void assign (const EvaluationScope& s, const juce::var& newValue) const override;
    void assignMoved (const EvaluationScope& s, juce::var&& newValue) const override;
    void assignNumber (const EvaluationScope& s, const ScriptValues::Number& number) const override;
    juce::var* getVariable (const EvaluationScope& s) const override;

    Callback* callback;
    juce::Identifier name;
    mutable int cachedIndex = -1;
};

/** A parameter of an engine callback: the slot the processor fills before each run. */
struct TovelJavascriptEngine::RootObject::CallbackParameterReference : public Expression
{
    CallbackParameterReference (const CodeLocation& l, juce::var* slot) noexcept : Expression (l), data (slot) {}

    juce::var getResult (const EvaluationScope&) const override { return data != nullptr ? *data : juce::var(); }
    const juce::var* getValuePointer (const EvaluationScope&) const override;
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;

    juce::var* data;
};

} // namespace tovel
