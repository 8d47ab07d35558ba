#include "jit/SyntaxTree.h"

#include "jit/BaseCompiler.h"
#include "jit/ClassScope.h"
#include "jit/Operations.h"

namespace xova::jit
{

namespace Operations
{

Statement::~Statement()
{
    masterReference.clear();
}

juce::String Statement::toText (int) const
{
    return {};
}

size_t Statement::getDataSize (BaseCompiler*, BaseScope*) const
{
    return 0;
}

juce::ValueTree Statement::toValueTree() const
{
    juce::ValueTree v (getKindId());
    v.setProperty ("Line", getLine(), nullptr);

    for (auto* child : children)
        v.appendChild (child->toValueTree(), nullptr);

    addValueTreeProperties (v);
    return v;
}

bool Statement::isConstant() const
{
    return false;
}

TypedValue Statement::getConstantValue() const
{
    return {};
}

asmjit::x86::Mem Statement::getAddressOperand()
{
    throwError ("Can't use address of temporary register");
}

void Statement::processBase (BaseCompiler* compiler, BaseScope* scope)
{
    auto* p = parent.get();

    if (p == nullptr)
        return;

    currentCompiler = compiler;
    currentScope = scope;
    currentPass = compiler->getCurrentPass();

    // A node replaced during this pass is still walked by its old parent's loop: it must not
    // be offered again.
    if (BaseCompiler::isOptimizationPass (currentPass) && p->indexOfChild (this) >= 0 && compiler->activeOptimisation != nullptr)
    {
        if (compiler->activeOptimisation->processStatementInternal (compiler, scope, this))
            throw BaseCompiler::OptimisationSucess();
    }
}

void Statement::addStatement (Ptr child, bool atFront)
{
    if (child == nullptr)
        return;

    if (atFront)
        children.insert (0, child.get());
    else
        children.add (child.get());

    child->parent = this;
}

Statement::Ptr Statement::replaceChildStatement (int index, Ptr newChild)
{
    Ptr old (children[index]);

    if (old == nullptr)
        return nullptr;

    children.set (index, newChild.get());

    if (newChild != nullptr)
        newChild->parent = this;

    // A node put back in its own place keeps its parent.
    if (old != newChild && old->parent.get() == this)
        old->parent = nullptr;

    return old;
}

Statement::Ptr Statement::replaceInParent (Ptr newNode)
{
    auto* p = parent.get();

    if (p == nullptr)
        return nullptr;

    auto index = p->indexOfChild (this);

    if (index < 0)
        return nullptr;

    // Holds this node while the parent lets it go.
    Ptr self (this);
    p->replaceChildStatement (index, newNode);
    return self;
}

void Statement::throwError (const juce::String& message) const
{
    location.throwError (message);
}

void Statement::logMessage (BaseCompiler* compiler, int level, const juce::String& text) const
{
    if (compiler != nullptr && compiler->hasLogger())
        compiler->logMessage (level, "Line " + juce::String (getLine()) + ": " + text);
}

void Statement::logWarning (const juce::String& text) const
{
    logMessage (currentCompiler, BaseCompiler::Warning, text);
}

void Statement::logOptimisationMessage (const juce::String& text) const
{
    logMessage (currentCompiler, BaseCompiler::VerboseProcessMessage, text);
}

int Statement::indexOfChild (const Statement* child) const noexcept
{
    return children.indexOf (child);
}

Statement* Statement::getRoot() noexcept
{
    auto* s = this;

    while (auto* p = s->getParent())
        s = p;

    return s;
}

bool Statement::forEachRecursive (const std::function<bool (Statement*)>& predicate)
{
    if (predicate (this))
        return true;

    // A copy: the predicate may change the children.
    auto copy = children;

    for (auto* child : copy)
        if (child->forEachRecursive (predicate))
            return true;

    return false;
}

void Statement::cloneChildren (Statement& copy) const
{
    for (auto* child : children)
        copy.addStatement (child->clone (copy.location));
}

//==============================================================================
void Expression::processWithChildren (BaseCompiler* compiler, BaseScope* scope)
{
    processBase (compiler, scope);

    // Children may be replaced while they process themselves.
    for (int i = 0; i < getNumChildStatements(); ++i)
        if (auto* child = getChildStatement (i))
            child->process (compiler, scope);
}

void Expression::processChildrenUnlessCodeGen (BaseCompiler* compiler, BaseScope* scope)
{
    auto pass = compiler->getCurrentPass();

    if (pass == BaseCompiler::RegisterAllocation || pass == BaseCompiler::CodeGeneration)
        processBase (compiler, scope);
    else
        processWithChildren (compiler, scope);
}

bool Expression::processChildrenInTwoSteps (BaseCompiler* compiler, BaseScope* scope, const std::function<bool()>& predicate)
{
    if (reg != nullptr)
        return false;

    auto runOnOperands = [&] (int pass) {
        BaseCompiler::PassScope ps (*compiler, pass);

        for (int i = 0; i < 2; ++i)
            if (auto* child = getChildStatement (i))
                child->process (compiler, scope);
    };

    if (compiler->getCurrentPass() == BaseCompiler::RegisterAllocation)
    {
        runOnOperands (BaseCompiler::RegisterAllocation);

        if (! predicate())
            return false;
    }

    runOnOperands (BaseCompiler::CodeGeneration);
    return true;
}

Expression* Expression::getSubExpr (int index) const
{
    return dynamic_cast<Expression*> (getChildStatement (index));
}

AssemblyRegister* Expression::getSubRegister (int index) const
{
    if (auto* e = getSubExpr (index))
        return e->reg.get();

    return nullptr;
}

static TypedValue convertedConstant (const TypedValue& value, Types::ID type)
{
    return TypedValue::fromVar (value.toDouble(), type);
}

TypeDescriptor Expression::checkChildType (int index, const TypeDescriptor& expected)
{
    Statement::Ptr child (getChildStatement (index));

    if (child == nullptr)
        return expected;

    auto plainDynamic = ! expected.isComplexType() && expected.type == Types::Dynamic;

    if (auto* v = dynamic_cast<VariableReference*> (child.get()))
    {
        if (v->isConstant() && ! plainDynamic && v->getConstantValue().getType() != expected.getType())
        {
            v->id.constExprValue = convertedConstant (v->getConstantValue(), expected.getType());
            return expected;
        }
    }

    auto source = child->getTypeDescriptor();

    if (expected.type == Types::Void || expected.type == Types::Dynamic)
        return source;

    if (! source.isComplexType() && source.type == expected.getType())
        return expected;

    if (source.isComplexType() && ! expected.isComplexType() && expected.type == Types::Pointer)
        return source;

    if (expected == source)
        return expected;

    auto castError = [&]() {
        throwError ("Can't cast " + source.toString() + " to " + expected.toString());
    };

    if (expected.isComplexType() && ! expected.complexType->acceptsCastFrom (source.getType(), source.complexType.get()))
        castError();

    if (source.isComplexType() && ! source.complexType->acceptsCastTo (expected.getType(), expected.complexType.get()))
        castError();

    logWarning ("Implicit cast, possible lost of data");

    if (child->isConstant())
    {
        replaceChildStatement (index, new Immediate (child->location, convertedConstant (child->getConstantValue(), expected.getType())));
    }
    else if (auto* e = dynamic_cast<Expression*> (child.get()))
    {
        // The cast takes the child before it leaves this node, so it is never without owner.
        Expression::Ptr cast (new Cast (child->location, e, expected.getType()));
        cast->description = "Implicit cast";
        replaceChildStatement (index, cast.get());
    }

    return expected;
}

TypeDescriptor Expression::checkAndSetType (int firstIndex, const TypeDescriptor& expected)
{
    auto result = expected;

    if (result.type == Types::Dynamic || result.type == Types::Void)
    {
        for (int i = getNumChildStatements(); --i >= firstIndex;)
        {
            auto t = getChildStatement (i)->getTypeDescriptor();

            if (! t.isComplexType())
            {
                result = t;
                break;
            }
        }
    }

    for (int i = firstIndex; i < getNumChildStatements(); ++i)
        result = checkChildType (i, result);

    return result;
}

//==============================================================================
ScopeStatementBase::~ScopeStatementBase()
{
    masterReference.clear();
}

//==============================================================================
StatementBlock::StatementBlock (const ParserHelpers::CodeLocation& l, const NamespacedIdentifier& id)
    : Expression (l), ScopeStatementBase (id)
{
}

StatementBlock::~StatementBlock() = default;

void StatementBlock::process (BaseCompiler* compiler, BaseScope* scope)
{
    BaseScope* chosen = scope;

    if (scope == nullptr || scope->getScopeType() != BaseScope::Class)
    {
        if (registerScope == nullptr)
            registerScope = std::make_unique<RegisterScope> (scope, scopeId);

        chosen = registerScope.get();
    }

    processWithChildren (compiler, chosen);

    // Least form until the registers are built: the pool gives a block with a return type its
    // return register in pass 13; an inlined body's comes from its return statement.
    if (compiler->getCurrentPass() == BaseCompiler::RegisterAllocation)
        reg = returnRegister;
}

Statement::Ptr StatementBlock::clone (const ParserHelpers::CodeLocation& l) const
{
    auto* copy = new StatementBlock (l, scopeId);
    Statement::Ptr result (copy);
    copy->returnType = returnType;
    copy->isInlinedFunction = isInlinedFunction;
    cloneChildren (*copy);
    return result;
}

juce::Identifier StatementBlock::getKindId() const
{
    return isInlinedFunction ? "InlinedFunction" : "StatementBlock";
}

bool StatementBlock::isConstant() const
{
    for (int i = 0; i < getNumChildStatements(); ++i)
        if (! getChildStatement (i)->isConstant())
            return false;

    return true;
}

TypedValue StatementBlock::getConstantValue() const
{
    if (auto n = getNumChildStatements())
        return getChildStatement (n - 1)->getConstantValue();

    return TypedValue::makeBlock (nullptr, 0);
}

void StatementBlock::addInlinedArgument (int argumentIndex, const Symbol& symbol, Expression::Ptr expression)
{
    addStatement (new InlinedArgument (location, argumentIndex, symbol, expression), true);
}

//==============================================================================
ScopeStatementBase* findReturnScope (Statement* node)
{
    for (auto* s = node; s != nullptr; s = s->getParent())
    {
        if (auto* scopeStatement = dynamic_cast<ScopeStatementBase*> (s))
            if (scopeStatement->hasReturnType())
                return scopeStatement;
    }

    return nullptr;
}

StatementBlock* findInlinedRoot (Statement* node)
{
    if (auto* block = dynamic_cast<StatementBlock*> (findReturnScope (node)))
        if (block->isInlinedFunction)
            return block;

    return nullptr;
}

VariableReferenceWalk::VariableReferenceWalk (Statement* start, bool wholeTree)
{
    if (start == nullptr)
        return;

    if (wholeTree)
        start = start->getRoot();

    start->forEachRecursive ([this] (Statement* s) {
        nodes.add (s);
        return false;
    });
}

VariableReference* VariableReferenceWalk::next()
{
    while (position < nodes.size())
        if (auto* v = dynamic_cast<VariableReference*> (nodes[position++].get()))
            return v;

    return nullptr;
}

} // namespace Operations

//==============================================================================
SyntaxTree::SyntaxTree (const ParserHelpers::CodeLocation& l, const NamespacedIdentifier& id)
    : Statement (l), ScopeStatementBase (id)
{
}

void SyntaxTree::process (BaseCompiler* compiler, BaseScope* scope)
{
    processBase (compiler, scope);

    for (int i = 0; i < getNumChildStatements(); ++i)
        if (auto* child = getChildStatement (i))
            child->process (compiler, scope);

    // Least form until the registers are built: the pool gives the return register in pass 13.
}

size_t SyntaxTree::getDataSize (BaseCompiler* compiler, BaseScope* scope) const
{
    size_t sum = 0;

    for (int i = 0; i < getNumChildStatements(); ++i)
        sum += getChildStatement (i)->getDataSize (compiler, scope);

    return sum;
}

Operations::Statement::Ptr SyntaxTree::clone (const ParserHelpers::CodeLocation& l) const
{
    auto* block = new Operations::StatementBlock (l, scopeId);
    Operations::Statement::Ptr result (block);
    block->isInlinedFunction = true;
    cloneChildren (*block);
    return result;
}

juce::Identifier SyntaxTree::getKindId() const
{
    return "SyntaxTree";
}

static void dumpTree (juce::String& text, const juce::ValueTree& v, int level)
{
    auto line = (int) v["Line"];

    if (line < 10)
        text << "0";

    text << line << " " << juce::String::repeatedString ("-", level + 1) << v.getType().toString() << ": ";

    juce::StringArray properties;

    for (int i = 0; i < v.getNumProperties(); ++i)
    {
        auto name = v.getPropertyName (i);

        if (name != juce::Identifier ("Line"))
            properties.add (name.toString() + "=" + v[name].toString());
    }

    text << properties.joinIntoString (", ") << "\n";

    for (auto child : v)
        dumpTree (text, child, level + 1);
}

juce::String SyntaxTree::toText (int format) const
{
    juce::String text;

    if (format == 0)
    {
        dumpTree (text, toValueTree(), 0);
    }
    else if (format == 1)
    {
        text << "{";

        for (int i = 0; i < getNumChildStatements(); ++i)
            text << getChildStatement (i)->toText (1) << ";\n";

        text << "}";
    }

    return text;
}

} // namespace xova::jit
