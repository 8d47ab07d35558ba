/*
 * Registers the variadic template "container::chain", whose methods have no body of their own:
 * each carries an inliner that turns a call on the chain into something done to its children. For
 * reset, processSingle and prepare there are two expansions. One rewrites the call in the syntax
 * tree into a block of child calls; the other emits those calls through the code generator when
 * the tree was left alone. get has a tree expansion only, plus a step that works out its return
 * type. Problems come back as failed results, and a success without a replacement means the call
 * was left as it stood.
 */
#include "jit/ChainType.h"

#include "jit/AsmCodeGenerator.h"
#include "jit/Compiler.h"
#include "jit/FunctionClass.h"
#include "jit/GlobalScope.h"
#include "jit/Operations.h"
#include "jit/SpanType.h"
#include "jit/VariadicType.h"
#include "tools/IdentifierTables.h"

namespace xova::jit
{

namespace
{
const NamespacedIdentifier& chainId()
{
    // Built on the first call, so the string is parsed once and nothing depends on the order in
    // which static objects are initialised.
    static const auto id = NamespacedIdentifier::fromString ("container::chain");
    return id;
}

// Gives null for native types too, since the cast of a null pointer is null. Any variadic type
// passes; the template's name is not compared.
VariadicTypeBase* asChain (const TypeDescriptor& type)
{
    return dynamic_cast<VariadicTypeBase*> (type.complexType.get());
}

/** The child's functions of the method's name, in registration order. */
juce::Array<FunctionInfo> functionsOfChild (ComplexType& child, const juce::Identifier& method)
{
    juce::Array<FunctionInfo> matches;

    // Functions are looked up under the child's own class name: "reset" on a child class A is
    // searched as A::reset. A child without a function class gives an empty list, which both
    // expansions report as a missing method.
    if (FunctionClass::Ptr functions (child.getFunctionClass()); functions != nullptr)
        functions->collectMatches (matches, functions->getClassName().getChildId (method));

    return matches;
}

bool inliningEnabled (BaseScope* scope)
{
    // A null scope, or one without a global scope, counts as inlining switched off.
    auto* global = scope != nullptr ? scope->getGlobalScope() : nullptr;
    return global != nullptr && global->getOptimizationPassList().contains (tovel::JitOptimizationIds::Inlining.toString());
}

/** The call becomes a block of one call per child, each on a reference to the child inside the
    chain. Without "Inlining" the call is left for the code generator's expansion. */
juce::Result expandInTree (const juce::Identifier& method, InlineData* d)
{
    auto* data = dynamic_cast<SyntaxTreeInlineData*> (d);
    auto* call = data != nullptr ? dynamic_cast<Operations::FunctionCall*> (data->call) : nullptr;

    // Success with data->replacement unset tells the caller that nothing was expanded. Without an
    // object expression there is no memory to take the children's offsets from.
    if (call == nullptr || call->objectExpression == nullptr || ! inliningEnabled (call->currentScope))
        return juce::Result::ok();

    auto* chain = asChain (call->objectExpression->getTypeDescriptor());

    if (chain == nullptr)
        return juce::Result::ok();

    const auto& l = call->location;
    auto scopeId = NamespaceHandler::anonymousScopeName (call->currentScope->getScopeSymbol(), call->getLine());
    // The block is built on the side and the tree is touched only at the end, so a child without
    // the method leaves the original call as it was.
    Operations::Statement::Ptr block (new Operations::StatementBlock (l, scopeId));

    for (int k = 0; k < chain->getNumSubTypes(); ++k)
    {
        auto* child = chain->getSubType (k);
        auto matches = functionsOfChild (*child, method);

        if (matches.isEmpty())
            return juce::Result::fail (child->toString() + " does not have a method " + method.toString());

        // Each child call gets its own clone of the object expression, so a later change to the
        // nodes of one call does not reach the others.
        Operations::Expression::Ptr object (dynamic_cast<Operations::Expression*> (call->objectExpression->clone (l).get()));
        Operations::Expression::Ptr childObject (new Operations::MemoryReference (l, object, TypeDescriptor (child), (int) chain->getOffsetForIndex (k)));
        auto* childCall = new Operations::FunctionCall (l, childObject, Symbol (NamespacedIdentifier (method), {}));
        // Takes a counted reference at once, so the node is freed if adding an argument throws and
        // lives until the block holds it.
        Operations::Statement::Ptr held (childCall);

        // Several of that name: the call node picks one by the argument types, as for any call.
        if (matches.size() == 1)
            childCall->function = matches.getFirst();

        // Starts at 1 because child statement 0 is the object expression, whose place the
        // reference to the child has taken.
        for (int i = 1; i < call->getNumChildStatements(); ++i)
            childCall->addArgument (dynamic_cast<Operations::Expression*> (call->getChildStatement (i)->clone (l).get()));

        block->addStatement (held);
    }

    // The replacement is reported only when the parent has really taken the block.
    if (call->replaceInParent (block) != nullptr)
        data->replacement = block.get();

    return juce::Result::ok();
}

/** One call per child, the object pointer moved past each child in turn. */
juce::Result expandInCode (const juce::Identifier& method, const juce::Array<TypeDescriptor>& argumentTypes, InlineData* d)
{
    auto* data = dynamic_cast<AsmInlineData*> (d);
    auto* chain = data != nullptr ? asChain (data->objectType) : nullptr;

    if (chain == nullptr || data->generator == nullptr)
        return juce::Result::ok();

    auto& cc = data->generator->getAssembler();
    AsmCodeGenerator::CallObjectLevel level (*data->generator);
    // The walk below moves this register from child to child, so the object pointer is copied into
    // it and data->object keeps the value the caller passed.
    auto child = level.reg;
    cc.mov (child, data->object);

    for (int k = 0; k < chain->getNumSubTypes(); ++k)
    {
        auto* type = chain->getSubType (k);
        auto matches = functionsOfChild (*type, method);

        if (matches.isEmpty())
            return juce::Result::fail (type->toString() + " does not have method " + method.toString());

        // Several functions of that name: the argument types choose, as the call node does.
        const FunctionInfo* chosen = nullptr;

        // argumentTypes are those the chain's method was registered with, captured by its inliner,
        // not those of the call at hand. The first match in registration order wins.
        for (auto& m : matches)
        {
            if (m.matchesArgumentTypes (argumentTypes))
            {
                chosen = &m;
                break;
            }
        }

        if (chosen == nullptr)
            return juce::Result::fail ("Wrong argument types for function call");

        // Every child receives the same arguments and the same target. Unlike in the tree
        // expansion, a failure can come here after code for earlier children has been emitted.
        if (auto r = data->generator->emitMemberFunctionCall (*chosen, *type, child, data->arguments, data->target, data->scope); r.failed())
            return r;

        // Relies on the children lying back to back in the order of their index: with children of
        // 8, 4 and 16 bytes the calls see offsets 0, 8 and 12. The tree expansion asks
        // getOffsetForIndex instead, so both must agree on the layout.
        cc.add (child, (int) type->byteSize());
    }

    return juce::Result::ok();
}

// Returns -1 with `error` set when there is not exactly one integer argument. A constant of -1
// comes back with `error` still ok, so callers check the error first and the range afterwards.
int templateIndex (const InlineData& data, juce::Result& error)
{
    if (data.templateParameters.size() != 1)
    {
        error = juce::Result::fail ("template amount mismatch. Expected 1");
        return -1;
    }

    if (data.templateParameters.getReference (0).isTypeParameter())
    {
        error = juce::Result::fail ("template type mismatch. Expected integer value");
        return -1;
    }

    return data.templateParameters.getReference (0).constant;
}

// get is registered with a Dynamic return type; this puts the real one into the function
// description of the call. On a chain of A and B, get<1> returns B, and get<2> fails the range
// check.
juce::Result getReturnType (InlineData* d)
{
    auto* data = dynamic_cast<ReturnTypeInlineData*> (d);

    if (data == nullptr || data->function == nullptr)
        return juce::Result::fail ("Can't inline function");

    auto error = juce::Result::ok();
    auto index = templateIndex (*data, error);

    if (error.failed())
        return error;

    auto* chain = asChain (data->objectType);

    if (chain == nullptr)
        return juce::Result::fail ("Can't call get on non-variadic templates");

    if (index < 0 || index >= chain->getNumSubTypes())
        return juce::Result::fail ("Can't find subtype with index " + juce::String (index));

    data->function->returnType = TypeDescriptor (chain->getSubType (index));
    return juce::Result::ok();
}

/** get<N>() is the N-th child's memory: no code of its own. */
juce::Result getInTree (InlineData* d)
{
    auto* data = dynamic_cast<SyntaxTreeInlineData*> (d);
    auto* call = data != nullptr ? dynamic_cast<Operations::FunctionCall*> (data->call) : nullptr;

    // Missing pieces are errors here, where expandInTree lets them pass: get has no code expansion
    // to fall back on. For the same reason the "Inlining" option is not asked.
    if (call == nullptr || call->objectExpression == nullptr)
        return juce::Result::fail ("Can't find variadic type");

    auto* chain = asChain (call->objectExpression->getTypeDescriptor());

    if (chain == nullptr)
        return juce::Result::fail ("Can't find variadic type");

    auto error = juce::Result::ok();
    auto index = templateIndex (*data, error);

    if (error.failed())
        return error;

    if (index < 0 || index >= chain->getNumSubTypes())
        return juce::Result::fail ("Can't find subtype with index " + juce::String (index));

    // The object expression itself is passed on, not a clone, because a single reference takes the
    // place of the single call.
    Operations::Statement::Ptr reference (new Operations::MemoryReference (call->location, call->objectExpression, TypeDescriptor (chain->getSubType (index)),
                                                                           (int) chain->getOffsetForIndex (index)));

    if (call->replaceInParent (reference) != nullptr)
        data->replacement = reference.get();

    return juce::Result::ok();
}
} // namespace

void ChainType::registerChain (Compiler& compiler)
{
    auto& handler = compiler.getNamespaceHandler();

    if (handler.getVariadicTemplate (chainId()) != nullptr)
        return;

    ComplexType::Ptr frame (new SpanType (TypeDescriptor (Types::Float), 2));
    // The handler may answer with an equal type it already knows, so its pointer replaces the new
    // one.
    frame = handler.registerComplexType (frame.get());
    auto specs = handler.complexTypeNamed (NamespacedIdentifier ("PrepareSpecs"));

    VariadicSubType::Ptr chain (new VariadicSubType (chainId()));

    struct Method
    {
        const char* name;
        const char* argument;
        // Not owned: `frame` and `specs` keep the types alive while the table is read. Null means
        // either no argument or an unknown type; `argument` tells the two apart.
        ComplexType* argumentType;
    };

    const Method methods[] = { { "reset", nullptr, nullptr }, { "processSingle", "frameData", frame.get() }, { "prepare", "ps", specs.get() } };

    for (auto& m : methods)
    {
        FunctionInfo f;
        f.id = chainId().getChildId (m.name);
        f.returnType = TypeDescriptor (Types::Void);
        juce::Array<TypeDescriptor> argumentTypes;

        if (m.argument != nullptr)
        {
            // Without the type the method keeps its argument: any type is taken then.
            auto type = m.argumentType != nullptr ? TypeDescriptor (m.argumentType) : TypeDescriptor (Types::Dynamic);
            f.addArgument (m.argument, type);
            argumentTypes.add (type);
        }

        const juce::Identifier method (m.name);
        // The code expansion comes first, the tree expansion second. Both lambdas outlive this
        // loop, so they capture the name and the types by value.
        f.inliner = new Inliner (
            f.id, [method, argumentTypes] (InlineData* d) { return expandInCode (method, argumentTypes, d); },
            [method] (InlineData* d) { return expandInTree (method, d); });
        chain->functions.add (f);
    }

    FunctionInfo get;
    get.id = chainId().getChildId ("get");
    // A placeholder until getReturnType knows the child that the template argument picks.
    get.returnType = TypeDescriptor (Types::Dynamic);
    get.inliner = Inliner::createHighLevelInliner (get.id, getInTree);
    get.inliner->returnTypeFunction = getReturnType;
    chain->functions.add (get);

    handler.registerVariadicTemplate (chain.get());
}

} // namespace xova::jit
