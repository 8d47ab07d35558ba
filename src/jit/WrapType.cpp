/*
 * Keeps an int within 0 .. N-1 on both ways a value gets in: initialiseObject reduces it in C++
 * when an object is set up, and the inliner attached in getFunctionClass emits machine code that
 * does the same for an assignment. Subscripts read the stored int without a check, so the two
 * reductions must agree for negative values too, and a change to one needs the same change in the
 * other.
 */
#include "jit/WrapType.h"

#include "jit/AsmCodeGenerator.h"
#include "jit/FunctionClass.h"

namespace xova::jit
{

WrapType::WrapType (int size) : size (size)
{
    finalised = true;
}

FunctionClass* WrapType::getFunctionClass()
{
    auto* fc = new FunctionClass (NamespacedIdentifier ("WrapOperators"));
    auto* assign = fc->createSpecialFunction (FunctionClass::AssignOverload);
    assign->returnType = TypeDescriptor (this, false, true);
    assign->addArgument ("current", TypeDescriptor (this, false, true));
    assign->addArgument ("newValue", TypeDescriptor (Types::Integer));

    // A copy, so the inliner does not depend on this object's lifetime.
    const auto n = size;

    fc->attachInliner (assign->id, [n] (InlineData* d) {
        auto* data = dynamic_cast<AsmInlineData*> (d);

        if (data == nullptr || data->generator == nullptr || data->target == nullptr || data->arguments.size() != 2)
            return juce::Result::fail ("Can't inline function");

        auto& cc = data->generator->getAssembler();
        auto& target = *data->target;
        data->generator->emitStore (target, *data->arguments[1]);
        target.loadIntoRegister (cc);
        auto dst = target.prepareWrite().as<asmjit::x86::Gp>();
        cc.comment ("wrap assignment");

        // Without a range the result is 0, which also keeps a zero divisor away from idiv. The
        // mask is right for negative values too: with N = 8, -1 & 7 is 7.
        if (n < 1)
            cc.xor_ (dst, dst);
        else if (juce::isPowerOfTwo (n))
            cc.and_ (dst, n - 1);
        else
        {
            // The remainder takes the dividend's sign: for N = 5, -7 leaves -2 in high, raised
            // becomes 3 and is chosen; 12 leaves 2, which stays.
            auto low = cc.newInt32 ("low"), high = cc.newInt32 ("high"), divisor = cc.newInt32 ("limit"), raised = cc.newInt32 ("raised");
            cc.mov (low, dst);
            cc.mov (divisor, n);
            cc.cdq (high, low);
            cc.idiv (high, low, divisor);
            cc.mov (raised, high);
            cc.add (raised, n);
            // Comes after the add, which sets flags of its own: cmovs must see the remainder's
            // sign.
            cc.test (high, high);
            cc.cmovs (high, raised);
            cc.mov (dst, high);
        }

        return juce::Result::ok();
    });

    return fc;
}

juce::Result WrapType::initialiseObject (void* object, const InitialiserList& list) const
{
    if (list.size() != 1)
        return juce::Result::fail ("Can't initialise with more than one value");

    TypedValue value;
    list.getValue (0, value);

    juce::int32 stored = 0;

    if (size > 0)
    {
        // The remainder of a negative value is negative; subscripts through the wrap read
        // 0 .. N-1 unchecked, so it is moved into the range.
        stored = value.toInt() % size;

        if (stored < 0)
            stored += size;
    }

    memcpy (object, &stored, sizeof (stored));
    return juce::Result::ok();
}

void WrapType::dumpValues (juce::String& text, int, const void*, const void* object) const
{
    juce::int32 value;
    memcpy (&value, object, sizeof (value));
    text << juce::String (value) << "\n";
}

bool WrapType::acceptsCastTo (int typeId, const ComplexType* other) const
{
    // Compared by address, so another object with the same N is not accepted.
    return (other == nullptr && typeId == Types::Integer) || other == this;
}

} // namespace xova::jit
