/*
 * Runs the statement nodes of a script and reads and writes the variables they name. A perform
 * returns how it ended, and blocks hand anything but Normal upwards until a loop or switch takes a
 * Break or a Return leaves the function; the returned value travels apart from that, through a
 * pointer that may be null. Ordinary loops look for shortcuts on their first run, then step and
 * test numbers in place, with the general nodes as fallback. Name nodes offer copies, pointers and
 * numbers of the same variable. Loop positions, resolved locks and lookup caches live in the nodes
 * themselves, although perform is const.
 */
#include "scripting/engine/StatementNodes.h"

#include "scripting/api/ApiClass.h"
#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/JavascriptNamespace.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelSpecialData.h"
#include "tools/VariantBuffer.h"

#include <new>
#include <typeinfo>

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;
using StatementResult = RootObject::StatementResult;
using juce::var;
using juce::VariantBuffer;

namespace
{
/** The iterations of a "for ... in" loop over the value, counted once before the first. */
int getNumIterations (const var& collection)
{
    // The kinds are tried in the same order as in IteratorName::getResult and assign. The three
    // must agree, or the index would be counted for one kind and used on another.
    if (auto* array = collection.getArray())
        return array->size();

    if (auto* buffer = VariantBuffer::getBuffer (collection))
        return buffer->getNumSamples();

    if (auto* o = collection.getDynamicObject())
        return o->getProperties().size();

    return 0;
}

/** The value of the name in a set of locals: at the index found last time when it still holds
    the name (the locals of a function or callback keep their order between runs), else
    searched. Null when the set has no such name. */
var* findLocal (juce::NamedValueSet& locals, const juce::Identifier& name, int& cachedIndex) noexcept
{
    // Read in place: NamedValueSet::getName returns a counted copy of the name.
    auto* entries = locals.begin();
    const auto size = static_cast<int> (locals.end() - entries); // size() is a call into the toolkit

    // An old index is trusted only if it lies inside the set and the entry there carries the name.
    // The starting value -1 fails the first test and leads to the search.
    if (! juce::isPositiveAndBelow (cachedIndex, size) || entries[cachedIndex].name != name)
    {
        // Reset first, because the loop runs only while the index is negative and so stops at the
        // first hit.
        cachedIndex = -1;

        for (int i = 0; i < size && cachedIndex < 0; ++i)
            if (entries[i].name == name)
                cachedIndex = i;

        if (cachedIndex < 0)
            return nullptr;
    }

    // Points into the set's own storage. Adding another local can move that storage, so the
    // pointer must not be kept across a set().
    return const_cast<var*> (&entries[cachedIndex].value);
}

/** Sets the local, adding it when the set has none of that name. */
template <typename Value>
void setLocal (juce::NamedValueSet& locals, const juce::Identifier& name, int& cachedIndex, Value&& value)
{
    // A newly added local leaves the cached index at -1; the next lookup searches once and
    // remembers the position.
    if (auto* v = findLocal (locals, name, cachedIndex))
        *v = std::forward<Value> (value);
    else
        locals.set (name, std::forward<Value> (value));
}

// What a reference that finds nothing reads in place.
const var voidValue;
const var statementUndefinedValue = var::undefined();
} // namespace

//==============================================================================
// Inline into perform: a loop body is a block, and the call cost a good part of a short round.
forcedinline StatementResult RootObject::BlockStatement::performStatements (const EvaluationScope& s, var* returnedValue) const
{
    for (const auto& statement : statements)
    {
        StatementResult r;

        // A statement that runs out of memory (a huge array, a text doubled too often) is an
        // error located there, not an exception that leaves the engine and takes the host.
        try
        {
            r = statement->perform (s, returnedValue);
        }
        catch (const std::bad_alloc&)
        {
            throw Error::fromLocation (statement->location, Error::outOfMemoryMessage);
        }

        // The statements after this one are skipped, and the enclosing loop, switch or function
        // decides what the result means.
        if (r != StatementResult::Normal)
            return r;
    }

    return StatementResult::Normal;
}

StatementResult RootObject::BlockStatement::perform (const EvaluationScope& s, var* returnedValue) const
{
    s.checkStack (location);

    if (lockStatements.empty())
        return performStatements (s, returnedValue);

    // Leaves the locks entered so far in the order they were entered, also when a statement or
    // a lock target raises an error.
    struct EnteredLocks
    {
        explicit EnteredLocks (const BlockStatement& b) noexcept : block (b) {}

        // Runs on a normal end, on an early result and on an error alike. It takes the lock from
        // each statement's currentLock, where the loop below found it when entering.
        ~EnteredLocks()
        {
            for (size_t i = 0; i < numResolved; ++i)
            {
                const auto& l = *block.lockStatements[i];

                if (auto* lock = l.currentLock)
                {
                    if (l.isReadLock)
                        lock->exitRead();
                    else
                        lock->exitWrite();
                }
            }
        }

        const BlockStatement& block;
        // How many lock statements are dealt with, those that gave no lock included, so that it
        // can serve as a bound for indexes into lockStatements.
        size_t numResolved = 0;
    };

    EnteredLocks entered (*this);

    for (const auto& l : lockStatements)
    {
        // Only resolves the lock; entering it is done here, because this block also has to leave
        // it.
        l->perform (s, nullptr);

        if (auto* lock = l->currentLock)
        {
            if (l->isReadLock)
                lock->enterRead();
            else
                lock->enterWrite();
        }

        // Counted only once the lock is held. If the second of three targets throws, the count is
        // 1 and the destructor leaves just the first lock.
        ++entered.numResolved;
    }

    return performStatements (s, returnedValue);
}

// Finds the lock without entering it. A register gives the lock of its slot, and a constant gives
// the lock of the API object it holds; for any other target currentLock stays null and the block
// enters nothing for it.
StatementResult RootObject::LockStatement::perform (const EvaluationScope& s, var*) const
{
    // Cleared first, so that a lock found in an earlier run is not entered again when the target
    // gives none this time.
    currentLock = nullptr;

    if (auto* reg = dynamic_cast<const RegisterName*> (target.get()))
    {
        currentLock = &reg->table->getLock (reg->slotIndex);
    }
    else if (auto* constant = dynamic_cast<const ConstReference*> (target.get()))
    {
        if (auto* api = dynamic_cast<ApiClass*> (constant->getResult (s).getObject()))
            currentLock = &api->getApiLock();
    }

    return StatementResult::Normal;
}

StatementResult RootObject::IfStatement::perform (const EvaluationScope& s, var* returnedValue) const
{
    s.checkStack (location);
    // Neither branch is tested for null, so an "if" without "else" needs an empty statement as its
    // false branch.
    return (condition->getCondition (s) ? trueBranch : falseBranch)->perform (s, returnedValue);
}

//==============================================================================
void RootObject::LoopStatement::findShortcuts() const
{
    // Reading a name changes nothing, so a failed shortcut leaves the operator node to read it
    // again and give what it always gave.
    if (auto* op = dynamic_cast<const BinaryOperator*> (condition.get()); op != nullptr && op->lhsName != nullptr && op->rhsIsConstant)
        nameAgainstLiteral = op;

    // The exact type is asked for, since a class derived from the block could run its statements
    // in another way. A block with locks is left alone too: going straight to its statement would
    // skip entering them.
    if (auto* block = body != nullptr && typeid (*body) == typeid (BlockStatement) ? static_cast<const BlockStatement*> (body.get()) : nullptr)
        if (block->lockStatements.empty() && block->statements.size() == 1)
            onlyStatement = block->statements.front().get();

    // Exact types again: an iterator of some other class, even one derived from these, keeps its
    // own perform and runs through the general path.
    if (iterator != nullptr && (typeid (*iterator) == typeid (SelfAssignment) || typeid (*iterator) == typeid (NumberSelfAssignment) || typeid (*iterator) == typeid (PostAssignment)))
        stepIterator = static_cast<const SelfAssignment*> (iterator.get());

    // One name in one scope chain finds one variable; nothing runs between the step and the
    // test but the time-out check, which sets no variable.
    if (nameAgainstLiteral != nullptr && stepIterator != nullptr)
        if (auto* stepped = stepIterator->targetName)
            conditionReadsStep = stepped->name == nameAgainstLiteral->lhsName->name && stepped->frameSlot == nameAgainstLiteral->lhsName->frameSlot;

    // Picks out loops that count an integer against an integer constant. In for (i = 0; i < 10; i
    // += 2), with both constants known to the nodes, counterStep becomes 2, counterLimit 10 and
    // countsDown false. A do loop is left out because performCounted tests before the first round.
    if (conditionReadsStep && ! isDoLoop)
    {
        using Form = BinaryOperator::InlineForm;
        const auto* step = stepIterator->constantStep;
        const auto test = nameAgainstLiteral->inlineForm;

        // The constants must not be floating point, because only then is integer the member of the
        // union that was set. Equality tests are not taken either, as testCounter knows just these
        // four comparisons.
        if (step != nullptr && (step->inlineForm == Form::add || step->inlineForm == Form::subtract) && ! step->rhsConstant.isFloatingPoint() && ! nameAgainstLiteral->rhsConstant.isFloatingPoint() && (test == Form::lessThan || test == Form::lessThanOrEqual || test == Form::greaterThan || test == Form::greaterThanOrEqual))
        {
            countsDown = step->inlineForm == Form::subtract;
            counterStep = step->rhsConstant.integer;
            counterLimit = nameAgainstLiteral->rhsConstant.integer;
            isCounted = true;
        }
    }

    // Last: a run that sees the mark sees the shortcuts (one that does not finds them again).
    shortcutsFound = true;
}

// Tests name against constant without running the operator node. The stepped pointer, when the
// condition reads that same variable, saves finding it again. A missing variable, a value that is
// no number or an operator that can't be combined inline goes to the condition node, which starts
// from the beginning.
forcedinline bool RootObject::LoopStatement::testCondition (const EvaluationScope& s, const var* stepped) const
{
    if (auto* op = nameAgainstLiteral)
    {
        ScriptValues::Number a, result;
        const auto* v = stepped != nullptr && conditionReadsStep ? stepped : op->lhsName->findInScopes (s);

        if (v != nullptr && ScriptValues::readNumber (*v, a) && op->combineInline (a, op->rhsConstant, result))
            return result.isTrue();
    }

    return condition->getCondition (s);
}

// With a single statement the block is passed over, so its stack check and its handling of
// exhausted memory are repeated here. Changes to BlockStatement::performStatements have to be made
// here as well.
forcedinline StatementResult RootObject::LoopStatement::performBody (const EvaluationScope& s, var* returnedValue) const
{
    auto* statement = onlyStatement;

    if (statement == nullptr)
        return body->perform (s, returnedValue);

    // As the block would run it.
    s.checkStack (body->location);

    try
    {
        return statement->perform (s, returnedValue);
    }
    catch (const std::bad_alloc&)
    {
        throw Error::fromLocation (statement->location, Error::outOfMemoryMessage);
    }
}

// Returns the variable when it could be stepped in place, else null after running the iterator
// node. Null tells the next test to look the variable up by itself.
forcedinline const var* RootObject::LoopStatement::performIterator (const EvaluationScope& s) const
{
    if (stepIterator != nullptr)
        if (const auto* v = stepIterator->stepInPlace (s))
            return v;

    iterator->perform (s, nullptr);
    return nullptr;
}

// Steps the counter by the constant found in findShortcuts and leaves it as an int64, whether it
// was an int or an int64 before. An int of 2147483647 stepped by 1 therefore becomes 2147483648
// instead of wrapping at 32 bits. A counter the script has turned into another kind goes through
// performIterator.
forcedinline const var* RootObject::LoopStatement::stepCounter (const EvaluationScope& s) const
{
    using Kinds = ScriptValues::InPlaceKinds;
    const auto& kinds = Kinds::get();

    if (auto* v = stepIterator->targetName->findInScopes (s); v != nullptr && kinds.available)
    {
        const auto* kind = Kinds::kindOf (*v);
        // Unsigned, because overflow of a signed integer is undefined. An int is widened with its
        // sign first, so -1 becomes all ones and a step of 1 gives 0.
        juce::uint64 x;

        if (kind == kinds.int64Kind)
            x = static_cast<juce::uint64> (Kinds::read<juce::int64> (*v));
        else if (kind == kinds.intKind)
            x = static_cast<juce::uint64> (static_cast<juce::int64> (Kinds::read<int> (*v)));
        else
            return performIterator (s);

        // Integers wrap as the operators' own forms do.
        const auto step = static_cast<juce::uint64> (counterStep);
        // Written in place without releasing anything, which is allowed only because the kind was
        // just found to be int or int64.
        Kinds::write (*v, kinds.int64Kind, static_cast<juce::int64> (countsDown ? x - step : x + step));
        return v;
    }

    return performIterator (s);
}

// The first round has no stepped variable yet, and a step that took the general path may have left
// another kind. Both cases go to testCondition.
forcedinline bool RootObject::LoopStatement::testCounter (const EvaluationScope& s, const var* stepped) const
{
    using Kinds = ScriptValues::InPlaceKinds;
    const auto& kinds = Kinds::get();

    // What the step leaves is an int64 whenever it stepped in place here.
    if (stepped != nullptr && Kinds::kindOf (*stepped) == kinds.int64Kind && kinds.available)
    {
        const auto x = Kinds::read<juce::int64> (*stepped);

        switch (nameAgainstLiteral->inlineForm)
        {
            case BinaryOperator::InlineForm::lessThan: return x < counterLimit;
            case BinaryOperator::InlineForm::lessThanOrEqual: return x <= counterLimit;
            case BinaryOperator::InlineForm::greaterThan: return x > counterLimit;
            // Stands for greaterThanOrEqual, the only form left that findShortcuts lets into a
            // counted loop.
            default: return x >= counterLimit;
        }
    }

    return testCondition (s, stepped);
}

// The plain loop reduced to counting. It uses stepIterator and nameAgainstLiteral without testing
// them, so it may run only when isCounted is set, which implies both.
StatementResult RootObject::LoopStatement::performCounted (const EvaluationScope& s, var* returnedValue) const
{
    const var* stepped = nullptr;

    for (;;)
    {
        // Asked in each round before the condition, so a loop with an empty body can be stopped
        // too.
        s.root->checkTimeOut (location);

        if (! testCounter (s, stepped))
            return StatementResult::Normal;

        const auto r = performBody (s, returnedValue);

        if (r == StatementResult::Return)
            return r;

        if (r == StatementResult::Break)
            return StatementResult::Normal;

        // Reached after any result but Return and Break, so "continue" still steps the counter.
        stepped = stepCounter (s);
    }
}

StatementResult RootObject::LoopStatement::perform (const EvaluationScope& s, var* returnedValue) const
{
    if (isIteratorLoop)
        return performIteration (s, returnedValue);

    // Done once per node, on the first run. The shortcuts are pointers into the loop's own
    // condition, body and iterator, so those must stay in place afterwards.
    if (! shortcutsFound)
        findShortcuts();

    // Runs before either form of the loop, so performCounted must not run it again.
    if (initialiser != nullptr)
        initialiser->perform (s, nullptr);

    if (isCounted)
        return performCounted (s, returnedValue);

    const var* stepped = nullptr;

    for (;;)
    {
        s.root->checkTimeOut (location);

        if (! isDoLoop && ! testCondition (s, stepped))
            return StatementResult::Normal;

        const auto r = performBody (s, returnedValue);

        if (r == StatementResult::Return)
            return r;

        // The break ends here: the caller sees Normal and carries on with the statement after the
        // loop.
        if (r == StatementResult::Break)
            return StatementResult::Normal;

        // Null without an iterator, and then the test finds its variable through the scopes.
        stepped = iterator != nullptr ? performIterator (s) : nullptr;

        // The condition is tested after a "continue" too, as JavaScript does: skipping it would
        // turn do { continue; } while (x) into a loop that never ends.
        if (isDoLoop && ! testCondition (s, stepped))
            return StatementResult::Normal;
    }
}

StatementResult RootObject::LoopStatement::performIteration (const EvaluationScope& s, var* returnedValue) const
{
    // Evaluated before this loop becomes the current one: in an inner loop over the outer loop's
    // variable, the name must still refer to the outer loop. Holding the value in the node keeps
    // the collection alive even if the body assigns something else to the variable it came from.
    currentObject = collection != nullptr ? collection->getResult (s) : var();

    struct CurrentLoop
    {
        // Makes this loop the one that iterator names refer to and puts the previous one back on
        // leaving, also when the body throws. That is what lets loops nest within one scope.
        CurrentLoop (const EvaluationScope& sc, LoopStatement* loop) noexcept : scope (sc), previous (sc.currentLoopStatement)
        {
            scope.currentLoopStatement = loop;
        }

        ~CurrentLoop() { scope.currentLoopStatement = previous; }

        const EvaluationScope& scope;
        LoopStatement* previous;
    };

    const CurrentLoop current (s, const_cast<LoopStatement*> (this));
    const auto numIterations = getNumIterations (currentObject);
    auto result = StatementResult::Normal;

    // The index is a member because IteratorName reads it from the loop. The count is fixed
    // beforehand: elements the body appends are not visited, and if it shortens an array the later
    // rounds still run, with void as the element.
    for (index = 0; index < numIterations; ++index)
    {
        s.root->checkTimeOut (location);

        const auto r = body->perform (s, returnedValue);

        if (r == StatementResult::Return)
        {
            result = r;
            break;
        }

        if (r == StatementResult::Break)
            break;
    }

    // Releases the collection, which the node would otherwise keep alive until the loop runs
    // again.
    currentObject = var();
    return result;
}

var RootObject::LoopStatement::IteratorName::getResult (const EvaluationScope& s) const
{
    auto* loop = s.currentLoopStatement;

    // Outside a running loop the name reads as void, and assign below does nothing.
    if (loop == nullptr)
        return {};

    const auto& collection = loop->currentObject;
    const auto i = loop->index;

    if (auto* array = collection.getArray())
        return juce::isPositiveAndBelow (i, array->size()) ? array->getReference (i) : var();

    if (auto* buffer = VariantBuffer::getBuffer (collection))
    {
        return static_cast<double> (buffer->getSampleReference (i));
    }

    // For an object the name gives the property's name as text, while assigning to it replaces
    // that property's value. With { a: 5 } it reads "a", and assigning 7 makes a equal to 7.
    if (auto* o = collection.getDynamicObject())
    {
        const auto& properties = o->getProperties();
        return juce::isPositiveAndBelow (i, properties.size()) ? var (properties.getName (i).toString()) : var();
    }

    return {};
}

void RootObject::LoopStatement::IteratorName::assign (const EvaluationScope& s, const var& newValue) const
{
    auto* loop = s.currentLoopStatement;

    if (loop == nullptr)
        return;

    const auto& collection = loop->currentObject;
    const auto i = loop->index;

    // Writes through to the collection itself, so after the loop the script finds the changed
    // elements in its array, buffer or object.
    if (auto* array = collection.getArray())
    {
        if (juce::isPositiveAndBelow (i, array->size()))
            array->getReference (i) = newValue;
    }
    else if (auto* buffer = VariantBuffer::getBuffer (collection))
    {
        buffer->setSampleChecked (i, static_cast<float> (newValue));
    }
    else if (auto* o = collection.getDynamicObject())
    {
        auto& properties = o->getProperties();

        if (juce::isPositiveAndBelow (i, properties.size()))
            *properties.getVarPointerAt (i) = newValue;
    }
}

//==============================================================================
void RootObject::CaseStatement::initialise (const EvaluationScope& s) const
{
    // Labels are evaluated once, the first time a switch gets as far as this case, and their
    // values kept. A variable used in a label has no influence on it after that.
    if (initialised)
        return;

    for (const auto& c : conditions)
        values.add (c->getResult (s));

    // The expressions are not needed again once their values are stored, so the nodes are let go.
    conditions.clear();
    initialised = true;
}

bool RootObject::CaseStatement::matches (const var& value) const
{
    try
    {
        // A case may carry several labels, and one equal label is enough. Arrays are compared
        // element by element, as ScriptValues::equals does.
        for (const auto& v : values)
            if (ScriptValues::equals (v, value))
                return true;
    }
    catch (const juce::String& message)
    {
        // The comparison throws a bare text, for instance for arrays nested too deeply. It knows
        // no position in the script, so the label's location is added here.
        throw Error::fromLocation (location, message);
    }

    return false;
}

StatementResult RootObject::CaseStatement::perform (const EvaluationScope& s, var* returnedValue) const
{
    return body != nullptr ? body->perform (s, returnedValue) : StatementResult::Normal;
}

StatementResult RootObject::SwitchStatement::perform (const EvaluationScope& s, var* returnedValue) const
{
    // Evaluated once for the whole switch, so a case body that changes the variable does not
    // affect the comparisons after it.
    const auto value = condition->getResult (s);

    for (const auto& c : cases)
    {
        // Must come before matches, which sees an empty list and finds nothing until the labels
        // have been evaluated.
        c->initialise (s);

        if (! c->matches (value))
            continue;

        // A case without break goes on comparing the following labels; it does not fall into
        // the next body.
        const auto r = c->perform (s, returnedValue);

        if (r == StatementResult::Break)
            return StatementResult::Normal;

        if (r == StatementResult::Return)
            return r;
    }

    // Reached whenever no case ended in Break or Return. The default therefore runs when nothing
    // matched, and also after a matching case without break. A break inside it simply ends the
    // switch.
    if (defaultCase != nullptr && defaultCase->perform (s, returnedValue) == StatementResult::Return)
        return StatementResult::Return;

    return StatementResult::Normal;
}

StatementResult RootObject::ReturnStatement::perform (const EvaluationScope& s, var* returnedValue) const
{
    // When the caller wants no value the expression is not evaluated at all, so calls inside it do
    // not happen either.
    if (returnedValue != nullptr)
    {
        ScriptValues::Number n;

        // Reading runs nothing, so a failed read leaves the node to give what it always gave.
        if (readingValue != nullptr && readingValue->readNumbers (s, n))
        {
            ScriptValues::storeNumber (*returnedValue, n);
            return StatementResult::Return;
        }

        OtherValue other;

        // Evaluates the expression once. True means the result is in n, false that it is in other,
        // from where it is moved instead of copied.
        if (returnValue->getNumber (s, n, other))
            ScriptValues::storeNumber (*returnedValue, n);
        else
            *returnedValue = std::move (other.get());
    }

    return StatementResult::Return;
}

//==============================================================================
StatementResult RootObject::VarStatement::perform (const EvaluationScope& s, var*) const
{
    // Evaluated before the target is looked at, so the expression takes effect even when there is
    // nowhere to put its value. The const, register, global and local forms below keep to the same
    // order.
    auto value = initialiser->getResult (s);

    if (auto* o = s.scope)
        o->setProperty (name, value);

    return StatementResult::Normal;
}

StatementResult RootObject::ConstVarStatement::perform (const EvaluationScope& s, var*) const
{
    auto value = initialiser->getResult (s);

    // An existing name is replaced in place and a new one appended, so the positions that
    // ConstReference nodes read by stay right.
    if (ns != nullptr)
        ns->constObjects.set (name, value);

    return StatementResult::Normal;
}

StatementResult RootObject::RegisterVarStatement::perform (const EvaluationScope& s, var*) const
{
    const auto value = initialiser->getResult (s);

    if (table != nullptr)
        table->addRegister (name, value);

    return StatementResult::Normal;
}

StatementResult RootObject::GlobalVarStatement::perform (const EvaluationScope& s, var*) const
{
    auto value = initialiser->getResult (s);

    if (auto* globals = s.root->getSpecialData().globals.get())
        globals->setProperty (name, value);

    return StatementResult::Normal;
}

StatementResult RootObject::LocalVarStatement::perform (const EvaluationScope& s, var*) const
{
    ScriptValues::Number n;
    OtherValue other;
    // Must run before the local is looked up: the expression may call code that adds locals, which
    // could move the storage a pointer from findLocal refers to.
    const auto isNumber = initialiser->getNumber (s, n, other);

    if (function == nullptr)
        return StatementResult::Normal;

    // Three ways to store: a value that is no number is moved in, a number goes over an existing
    // local in place, and a first number is added as a new entry.
    if (! isNumber)
        setLocal (function->localProperties, name, cachedIndex, std::move (other.get()));
    else if (auto* v = findLocal (function->localProperties, name, cachedIndex))
        ScriptValues::storeNumber (*v, n);
    else
        function->localProperties.set (name, n.toVar());

    return StatementResult::Normal;
}

// Works as LocalVarStatement does, but on the callback's set of locals.
StatementResult RootObject::CallbackLocalStatement::perform (const EvaluationScope& s, var*) const
{
    ScriptValues::Number n;
    OtherValue other;
    const auto isNumber = initialiser->getNumber (s, n, other);

    if (callback == nullptr)
        return StatementResult::Normal;

    if (! isNumber)
        setLocal (callback->localProperties, name, cachedIndex, std::move (other.get()));
    else if (auto* v = findLocal (callback->localProperties, name, cachedIndex))
        ScriptValues::storeNumber (*v, n);
    else
        callback->localProperties.set (name, n.toVar());

    return StatementResult::Normal;
}

//==============================================================================
// The toolkit's hasProperty leaves out native functions; a scope's names include them.
juce::var* RootObject::UnqualifiedName::search (juce::DynamicObject& o) const noexcept
{
    // Read in place: NamedValueSet::getName returns a counted copy of the name.
    auto& properties = o.getProperties();
    auto* entries = properties.begin();
    const auto size = static_cast<int> (properties.end() - entries); // size() is a call into the toolkit

    for (int i = 0; i < size; ++i)
    {
        if (entries[i].name == name)
        {
            // Remembers where the name was found. A search that fails leaves the earlier position
            // untouched.
            cachedObject = &o;
            cachedIndex = i;
            return const_cast<var*> (&entries[i].value);
        }
    }

    return nullptr;
}

var RootObject::UnqualifiedName::getResult (const EvaluationScope& s) const
{
    if (auto* v = findInScopes (s))
        return *v;

    // An unknown name is no error here; it reads as undefined.
    return var::undefined();
}

// Spares the copy that getResult makes. The pointer may lead into a scope's property storage, so
// use it before anything can add a property there.
const var* RootObject::UnqualifiedName::getValuePointer (const EvaluationScope& s) const
{
    if (auto* v = findInScopes (s))
        return v;

    return &statementUndefinedValue;
}

bool RootObject::UnqualifiedName::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    return readNumber (s, number, other);
}

// Handles what is left after a number could not be read directly: a missing variable counts as
// undefined, a number is still returned as one, and anything else is handed over through other
// with the result false.
bool RootObject::UnqualifiedName::readOther (const var* v, ScriptValues::Number& number, OtherValue& other) const
{
    if (v == nullptr)
        v = &statementUndefinedValue;

    if (ScriptValues::readNumber (*v, number))
        return true;

    other.set (*v);
    return false;
}

void RootObject::UnqualifiedName::assign (const EvaluationScope& s, const var& newValue) const
{
    // A slot of 0 or more means the variable lives in the frame and its name is not searched for.
    if (frameSlot >= 0)
    {
        s.frame[frameSlot] = newValue;
        return;
    }

    // From the innermost scope outwards; the first object that has the name takes the value, so an
    // inner variable hides an outer one.
    for (auto* scope = &s; scope != nullptr; scope = scope->parent)
    {
        if (auto* o = scope->scope)
        {
            if (auto* v = findIn (*o))
            {
                *v = newValue;
                return;
            }
        }
    }

    // No scope has the name. The root takes the value if it already has such a property or this
    // node may define new ones; otherwise the assignment has no effect.
    if (s.root != nullptr && (s.root->getProperties().contains (name) || allowNewDefinition))
        s.root->setProperty (name, newValue);
}

void RootObject::UnqualifiedName::assignMoved (const EvaluationScope& s, var&& newValue) const
{
    if (frameSlot >= 0)
    {
        s.frame[frameSlot] = std::move (newValue);
        return;
    }

    for (auto* scope = &s; scope != nullptr; scope = scope->parent)
    {
        if (auto* o = scope->scope)
        {
            if (auto* v = findIn (*o))
            {
                *v = std::move (newValue);
                return;
            }
        }
    }

    // Nothing has been moved from newValue yet, since each branch that moves it returns. assign
    // searches the scopes once more and then applies its rule for the root.
    assign (s, newValue);
}

void RootObject::UnqualifiedName::assignNumber (const EvaluationScope& s, const ScriptValues::Number& number) const
{
    storeNumber (s, number);
}

var RootObject::ConstReference::getResult (const EvaluationScope&) const
{
    // Read by position instead of by name. Without a namespace the result is undefined, where the
    // global and local references below give void.
    return ns != nullptr ? ns->constObjects.getValueAt (index) : var::undefined();
}

const var* RootObject::ConstReference::getValuePointer (const EvaluationScope&) const
{
    return ns != nullptr ? &ns->constObjects.getValueAt (index) : &statementUndefinedValue;
}

var RootObject::RegisterName::getResult (const EvaluationScope&) const
{
    // The table is used without a null test, here and in the other methods of this class, so the
    // node must have one before it is evaluated.
    return table->getValue (slotIndex);
}

const var* RootObject::RegisterName::getValuePointer (const EvaluationScope&) const
{
    return &table->getValue (slotIndex);
}

void RootObject::RegisterName::assign (const EvaluationScope&, const var& newValue) const
{
    table->getValue (slotIndex) = newValue;
}

void RootObject::RegisterName::assignMoved (const EvaluationScope&, var&& newValue) const
{
    table->getValue (slotIndex) = std::move (newValue);
}

void RootObject::RegisterName::assignNumber (const EvaluationScope&, const ScriptValues::Number& number) const
{
    ScriptValues::storeNumber (table->getValue (slotIndex), number);
}

var RootObject::GlobalReference::getResult (const EvaluationScope&) const
{
    // Looked up by name on each read, with no cached position. A global that was not set yet reads
    // as void.
    return globals != nullptr ? globals->getProperty (name) : var();
}

void RootObject::GlobalReference::assign (const EvaluationScope&, const var& newValue) const
{
    if (globals != nullptr)
        globals->setProperty (name, newValue);
}

var RootObject::LocalReference::getResult (const EvaluationScope& s) const
{
    // Needs no test, because getValuePointer returns the shared void value when there is no
    // function or no such local.
    return *getValuePointer (s);
}

const var* RootObject::LocalReference::getValuePointer (const EvaluationScope&) const
{
    if (function == nullptr)
        return &voidValue;

    // A local read before its declaration has run is not in the set yet and gives void, not
    // undefined.
    auto* v = findLocal (function->localProperties, name, cachedIndex);
    return v != nullptr ? v : &voidValue;
}

void RootObject::LocalReference::assign (const EvaluationScope&, const var& newValue) const
{
    // Adds the local if the set has none of that name, so an assignment may come before the
    // declaration.
    if (function != nullptr)
        setLocal (function->localProperties, name, cachedIndex, newValue);
}

void RootObject::LocalReference::assignMoved (const EvaluationScope&, var&& newValue) const
{
    if (function != nullptr)
        setLocal (function->localProperties, name, cachedIndex, std::move (newValue));
}

void RootObject::LocalReference::assignNumber (const EvaluationScope&, const ScriptValues::Number& number) const
{
    if (function == nullptr)
        return;

    // Overwrites an existing local through storeNumber, which avoids building a temporary value;
    // only a missing one is created as a var first.
    if (auto* v = findLocal (function->localProperties, name, cachedIndex))
        ScriptValues::storeNumber (*v, number);
    else
        function->localProperties.set (name, number.toVar());
}

var RootObject::CallbackLocalReference::getResult (const EvaluationScope& s) const
{
    return *getValuePointer (s);
}

const var* RootObject::CallbackLocalReference::getValuePointer (const EvaluationScope&) const
{
    // The callback's locals follow the same rules as a function's: void when the callback or the
    // name is missing, and a cached position checked on each use.
    if (callback == nullptr)
        return &voidValue;

    auto* v = findLocal (callback->localProperties, name, cachedIndex);
    return v != nullptr ? v : &voidValue;
}

const var* RootObject::CallbackParameterReference::getValuePointer (const EvaluationScope&) const
{
    // Reads straight through the pointer without a lookup by name, so whatever it refers to must
    // outlive the read. While it is null the parameter is void.
    return data != nullptr ? data : &voidValue;
}

void RootObject::CallbackLocalReference::assign (const EvaluationScope&, const var& newValue) const
{
    if (callback != nullptr)
        setLocal (callback->localProperties, name, cachedIndex, newValue);
}

void RootObject::CallbackLocalReference::assignMoved (const EvaluationScope&, var&& newValue) const
{
    if (callback != nullptr)
        setLocal (callback->localProperties, name, cachedIndex, std::move (newValue));
}

void RootObject::CallbackLocalReference::assignNumber (const EvaluationScope&, const ScriptValues::Number& number) const
{
    if (callback == nullptr)
        return;

    if (auto* v = findLocal (callback->localProperties, name, cachedIndex))
        ScriptValues::storeNumber (*v, number);
    else
        callback->localProperties.set (name, number.toVar());
}

// Gives the variable itself for changing in place, or null when there is none. The getValuePointer
// methods return a shared constant in that case, which must not be written to.
juce::var* RootObject::UnqualifiedName::getVariable (const EvaluationScope& s) const
{
    return findInScopes (s);
}

juce::var* RootObject::RegisterName::getVariable (const EvaluationScope&) const
{
    return &table->getValue (slotIndex);
}

juce::var* RootObject::LocalReference::getVariable (const EvaluationScope&) const
{
    // Does not create a missing local, unlike assign; the caller has to deal with null.
    return function != nullptr ? findLocal (function->localProperties, name, cachedIndex) : nullptr;
}

juce::var* RootObject::CallbackLocalReference::getVariable (const EvaluationScope&) const
{
    return callback != nullptr ? findLocal (callback->localProperties, name, cachedIndex) : nullptr;
}

bool RootObject::ConstReference::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    // Naming the class makes this a direct call instead of a virtual one. A class derived from
    // this that overrides getValuePointer must therefore override getNumber too; the same holds
    // for the four methods below.
    return readStored (*ConstReference::getValuePointer (s), number, other);
}

bool RootObject::RegisterName::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    return readStored (*RegisterName::getValuePointer (s), number, other);
}

bool RootObject::LocalReference::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    return readStored (*LocalReference::getValuePointer (s), number, other);
}

bool RootObject::CallbackLocalReference::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    return readStored (*CallbackLocalReference::getValuePointer (s), number, other);
}

bool RootObject::CallbackParameterReference::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    return readStored (*CallbackParameterReference::getValuePointer (s), number, other);
}

} // namespace tovel
