/*
 * Turns an expression tree into a line of text by recursion, so that the shape of a tree can be
 * compared as a string. A call looks at one node: it tries the node types from top to bottom with
 * dynamic_cast, and the first that fits builds the text, calling printTree again for the children.
 * Because dynamic_cast also accepts derived classes, a type that derives from another one in this
 * chain has to stay above its base. The tree is not changed, and the one thing kept between calls
 * is a constant table of operator names.
 */
#pragma once

#include "scripting/engine/ScriptParser.h"

namespace velmora::test
{

/** Prints an expression tree in a compact form, so parse shapes read as one line:
    And(Or(a, b), c), Assign(x, 3), Const(N.value), Reg(r), ...
    Plain names print as themselves; a kind the printer does not know prints as "?".
*/
inline juce::String printTree (const tovel::TovelJavascriptEngine::RootObject::Expression* e)
{
    using R = tovel::TovelJavascriptEngine::RootObject;

    // Ends the recursion for an absent child, so the branches below pass child pointers on without
    // checking them.
    if (e == nullptr)
        return "null";

    // Joins the printed items without brackets, as each caller adds its own: the items 1 and 2
    // give "1, 2", an empty vector gives an empty text.
    auto list = [] (const std::vector<R::ExpPtr>& items) {
        juce::StringArray texts;

        for (auto& i : items)
            texts.add (printTree (i.get()));

        return texts.joinIntoString (", ");
    };

    struct BinaryName
    {
        tovel::TokenType token;
        const char* name;
    };

    static const BinaryName binaryNames[] = {
        { tovel::TokenTypes::plus, "Add" },
        { tovel::TokenTypes::minus, "Sub" },
        { tovel::TokenTypes::times, "Mul" },
        { tovel::TokenTypes::divide, "Div" },
        { tovel::TokenTypes::modulo, "Mod" },
        { tovel::TokenTypes::bitwiseAnd, "BitAnd" },
        { tovel::TokenTypes::bitwiseOr, "BitOr" },
        { tovel::TokenTypes::bitwiseXor, "Xor" },
        { tovel::TokenTypes::leftShift, "Shl" },
        { tovel::TokenTypes::rightShift, "Shr" },
        { tovel::TokenTypes::rightShiftUnsigned, "Ushr" },
        { tovel::TokenTypes::equals, "Eq" },
        { tovel::TokenTypes::notEquals, "Ne" },
        { tovel::TokenTypes::lessThan, "Lt" },
        { tovel::TokenTypes::lessThanOrEqual, "Le" },
        { tovel::TokenTypes::greaterThan, "Gt" },
        { tovel::TokenTypes::greaterThanOrEqual, "Ge" },
        { tovel::TokenTypes::logicalAnd, "And" },
        { tovel::TokenTypes::logicalOr, "Or" },
        { tovel::TokenTypes::typeEquals, "TypeEq" },
        { tovel::TokenTypes::typeNotEquals, "TypeNe" },
    };

    // A token without a row in the table does not return here: the loop runs out and the node goes
    // on to the tests below. With rows for both operators, a + b * c prints as Add(a, Mul(b, c)),
    // which shows the precedence the parser chose.
    if (auto* b = dynamic_cast<const R::BinaryOperatorBase*> (e))
        for (auto& n : binaryNames)
            if (n.token == b->operation)
                return juce::String (n.name) + "(" + printTree (b->lhs.get()) + ", " + printTree (b->rhs.get()) + ")";

    // The "!" marks a name that may create a new definition, so the same name prints as x or as x!
    // depending on that flag.
    if (auto* n = dynamic_cast<const R::UnqualifiedName*> (e))
        return n->name.toString() + (n->allowNewDefinition ? "!" : "");

    if (auto* l = dynamic_cast<const R::LiteralValue*> (e))
    {
        // getObject() gives null for a value that is no object, and a dynamic_cast of null is
        // null, so numbers and texts pass both casts.
        if (auto* f = dynamic_cast<R::InlineFunction::Object*> (l->value.getObject()))
            return "InlineValue(" + f->name.toString() + ")";

        if (dynamic_cast<R::FunctionObject*> (l->value.getObject()) != nullptr)
            return "Function";

        // Quotes keep the text '3' apart from the number 3. An int and an int64 of the same value
        // print alike.
        return l->value.isString() ? "'" + l->value.toString() + "'" : l->value.isVoid() ? juce::String ("void")
                                                                                         : l->value.toString();
    }

    // The name is looked up through the stored index, so the text shows which constant the index
    // really selects.
    if (auto* c = dynamic_cast<const R::ConstReference*> (e))
        return "Const(" + c->ns->id.toString() + "." + c->ns->constObjects.getName (c->index).toString() + ")";

    // The slot follows the @: a register r in slot 2 prints as Reg(r@2).
    if (auto* r = dynamic_cast<const R::RegisterName*> (e))
        return "Reg(" + r->name.toString() + "@" + juce::String (r->slotIndex) + ")";

    if (auto* p = dynamic_cast<const R::InlineFunction::ParameterReference*> (e))
        return "Param(" + p->function->name.toString() + "#" + juce::String (p->index) + ")";

    if (auto* l = dynamic_cast<const R::LocalReference*> (e))
        return "Local(" + l->function->name.toString() + "." + l->name.toString() + ")";

    if (auto* i = dynamic_cast<const R::LoopStatement::IteratorName*> (e))
        return "Iterator(" + i->name.toString() + ")";

    if (auto* g = dynamic_cast<const R::GlobalReference*> (e))
        return "Global(" + g->name.toString() + ")";

    if (auto* c = dynamic_cast<const R::CallbackLocalReference*> (e))
        return "CallbackLocal(" + c->callback->callbackName.toString() + "." + c->name.toString() + ")";

    if (dynamic_cast<const R::CallbackParameterReference*> (e) != nullptr)
        return "CallbackParam";

    if (auto* a = dynamic_cast<const R::ApiCall*> (e))
    {
        juce::StringArray args;

        // Empty slots are skipped. The number after the slash is the count the node expects, not
        // the count of texts printed: Api(Engine#4/1: x) is function 4 with one expected argument.
        for (int i = 0; i < tovel::ApiClass::maxArguments; ++i)
            if (a->argumentList[i] != nullptr)
                args.add (printTree (a->argumentList[i].get()));

        return "Api(" + a->apiClass->getObjectName().toString() + "#" + juce::String (a->functionIndex) + "/" + juce::String (a->expectedNumArguments) + (args.isEmpty() ? juce::String() : ": " + args.joinIntoString (", ")) + ")";
    }

    if (auto* c = dynamic_cast<const R::ApiConstant*> (e))
        return "ApiConst(" + c->value.toString() + ")";

    if (auto* c = dynamic_cast<const R::InlineFunction::FunctionCall*> (e))
        return "Inline(" + c->function->name.toString() + (c->arguments.empty() ? juce::String() : ": " + list (c->arguments)) + ")";

    if (auto* c = dynamic_cast<const R::FunctionCall*> (e))
        return "Call(" + printTree (c->object.get()) + (c->arguments.empty() ? juce::String() : ": " + list (c->arguments)) + ")";

    if (auto* d = dynamic_cast<const R::DotOperator*> (e))
        return "Dot(" + printTree (d->parent.get()) + ", " + d->child.toString() + ")";

    if (auto* s = dynamic_cast<const R::ArraySubscript*> (e))
        return "Index(" + printTree (s->object.get()) + ", " + printTree (s->index.get()) + ")";

    // Post and Self print the new value alone, while Assign below prints its target as well.
    if (auto* p = dynamic_cast<const R::PostAssignment*> (e))
        return "Post(" + printTree (p->newValue.get()) + ")";

    if (auto* s = dynamic_cast<const R::SelfAssignment*> (e))
        return "Self(" + printTree (s->newValue.get()) + ")";

    if (auto* a = dynamic_cast<const R::Assignment*> (e))
        return "Assign(" + printTree (a->target.get()) + ", " + printTree (a->newValue.get()) + ")";

    if (auto* c = dynamic_cast<const R::ConditionalOp*> (e))
        return "Cond(" + printTree (c->condition.get()) + ", " + printTree (c->trueBranch.get()) + ", " + printTree (c->falseBranch.get()) + ")";

    if (auto* d = dynamic_cast<const R::IsDefinedTest*> (e))
        return "IsDefined(" + printTree (d->test.get()) + ")";

    if (auto* a = dynamic_cast<const R::ArrayDeclaration*> (e))
        return "[" + list (a->values) + "]";

    if (auto* o = dynamic_cast<const R::ObjectDeclaration*> (e))
    {
        juce::StringArray entries;

        // Names and values are parallel lists, so one index serves both.
        for (size_t i = 0; i < o->initialisers.size(); ++i)
            entries.add (o->names[(int) i].toString() + ": " + printTree (o->initialisers[i].get()));

        return "{" + entries.joinIntoString (", ") + "}";
    }

    // typeid asks for the exact class. A dynamic_cast to the base would match every node, and
    // unknown kinds would no longer reach the "?" below.
    if (typeid (*e) == typeid (R::Expression))
        return "Empty";

    return "?";
}

} // namespace velmora::test
