/*
 * Plays an attack table and a release table per voice, with a sustain at 1.0 between them.
 * Positions count control-rate steps: setTableTime() gives each table a length in steps, and each
 * voice moves through it at its own speed, taken from the two voice-start chains in startVoice().
 * step() is the only place that advances a voice, and startVoice() calls it too, so a start
 * already consumes one step. The table lengths depend on the control rate and are therefore set
 * again in prepareToPlay().
 */
#include "TableEnvelope.h"

#include "core/tables/ModuleDisplayTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovel
{

// The shared time texts read the attributes by these indices.
static_assert ((int) TableEnvelope::Attack == (int) ModuleDisplayTexts::TableEnvelopeAttack && (int) TableEnvelope::Release == (int) ModuleDisplayTexts::TableEnvelopeRelease);

namespace
{
// Export and restore share these names; changing one would cut existing saved trees off from their
// curve.
const juce::Identifier attackTableDataProperty ("AttackTableData");
const juce::Identifier releaseTableDataProperty ("ReleaseTableData");

/** A voice-start value at or below this (a speed above 998) starts the voice in sustain. */
constexpr float smallestTimeModulation = 0.001f;
// A chain value of 0 is raised to 0.001, which gives a speed of 1000 and so passes this limit.
constexpr float fastestAttackSpeed = 998.0f;

/** An attack table ending at or below this is a one-shot shape: the voice releases after it. */
constexpr float silentAttackEnd = 0.01f;

/** How far a retriggered value glides towards the attack's start per control step. */
constexpr float retriggerStep = 0.005f;
} // namespace

TableEnvelope::TableEnvelope (MainController* mc, const juce::String& id, int voices, Modulation::Mode m, float attackTimeMs, float releaseTimeMs)
    : Modulation (m),
      EnvelopeModulator (mc, id, voices, m)
{
    addParameterName ("Attack");
    addParameterName ("Release");

    for (const char* name : { "AttackChainShown", "ReleaseChainShown" })
        addEditorStateId (name);

    createStates();

    // The release multiplies the level at its start by this table, so a curve that begins at 1 and
    // ends at 0 leaves that level without a jump and fades out fully.
    juce::Array<Table::GraphPoint> fallingLine;
    fallingLine.add ({ 0.0f, 1.0f, 0.5f });
    fallingLine.add ({ 1.0f, 0.0f, 0.5f });
    releaseTable.setGraphPoints (fallingLine, 2);
    releaseTable.fillLookUpTable();

    // The x axis shows the time at that position; the texts hold a weak reference, so an editor
    // that outlives the envelope shows nothing.
    attackTable.xConverter = ModuleDisplayTexts::createEnvelopeTimeText (this, Attack);
    releaseTable.xConverter = ModuleDisplayTexts::createEnvelopeTimeText (this, Release);

    addVoiceStartChain ("AttackTime Modulation");
    addVoiceStartChain ("ReleaseTime Modulation");

    // Going through the setter also sets the table lengths, which storing the times alone would
    // not do.
    setInternalAttribute (Attack, attackTimeMs);
    setInternalAttribute (Release, releaseTimeMs);

    // The audio thread posts the input indicator and the table rulers on the pooled road; the
    // first post of each would allocate its weak-reference holder and attach the updater, so
    // both happen here.
    juce::WeakReference<PooledUIUpdater::Broadcaster> warmUp (this);
    sendTableIndexChange (false, &attackTable, 0.0f);
}

TableEnvelope::~TableEnvelope() = default;

EnvelopeModulator::ModulatorState* TableEnvelope::createModulatorState (int voiceIndex)
{
    return new TableEnvelopeState (voiceIndex);
}

Table* TableEnvelope::getTable (int index) const
{
    // Indices other than the two tables give nullptr, so callers have to check the result.
    switch (index)
    {
        case AttackTable: return &attackTable;
        case ReleaseTable: return &releaseTable;
        default: return nullptr;
    }
}

//==============================================================================
void TableEnvelope::setTableTime (std::atomic<float>& time, SampleLookupTable& table, float ms) noexcept
{
    // The order of the arguments matters: with 0 first, NaN becomes 0 as well as negative times.
    const float stored = std::max (0.0f, ms);
    time.store (stored, std::memory_order_relaxed);

    const double steps = (double) stored * controlRate / 1000.0;
    // Converting a double beyond the int range is undefined, so huge times are capped before the
    // cast. At 5512.5 Hz, 20 ms gives 110.25 steps and a length of 110.
    const int length = steps < (double) std::numeric_limits<int>::max() ? (int) steps : std::numeric_limits<int>::max();

    table.setLength (length);
    // The scale maps a position in steps to a table index, so position 55 of 110 reads the middle
    // of the table. A zero length must not reach the division.
    table.setInputScale (length > 0 ? (double) SampleLookupTable::tableSize / (double) length : 0.0);
}

void TableEnvelope::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Attack:
            setTableTime (attack, attackTable, newValue);
            break;
        case Release:
            setTableTime (release, releaseTable, newValue);
            break;
        default:
            setBaseParameter (index, newValue);
            break;
    }
}

float TableEnvelope::getAttribute (int index) const
{
    switch (index)
    {
        case Attack: return load (attack);
        case Release: return load (release);
        default: return getBaseAttribute (index);
    }
}

float TableEnvelope::getDefaultValue (int index) const
{
    switch (index)
    {
        case Attack:
        case Release:
            return 20.0f;
        default:
            return getBaseDefaultValue (index);
    }
}

juce::Range<float> TableEnvelope::getAttributeRange (int index) const
{
    switch (index)
    {
        case Attack:
        case Release: return { 0.0f, 20000.0f };
        default: return EnvelopeModulator::getAttributeRange (index);
    }
}

void TableEnvelope::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    // Storing the unchanged times again converts them to lengths at the new control rate, so this
    // has to come after the base call.
    setInternalAttribute (Attack, load (attack));
    setInternalAttribute (Release, load (release));
}

//==============================================================================
float TableEnvelope::startVoice (int voiceIndex)
{
    // A voice that still plays starts over from the attack table without a reset.
    const auto [s, mono, continuesSharedState] = beginVoiceStart<TableEnvelopeState> (voiceIndex, false);

    if (s == nullptr)
        return 0.0f;

    // The shared state goes on from its present stage; speeds and position stay as the earlier
    // note set them.
    if (continuesSharedState)
        return step (*s);

    // The speed is the inverse of the time factor: a chain value of 0.5 gives speed 2 and half the
    // attack time. The lower bound keeps a value of 0 from dividing by zero.
    s->attackSpeed = 1.0f / std::max (startVoiceOnChain (AttackChain, voiceIndex), smallestTimeModulation);
    s->releaseSpeed = 1.0f / std::max (startVoiceOnChain (ReleaseChain, voiceIndex), smallestTimeModulation);
    s->position = 0.0f;

    if (load (attack) == 0.0f || s->attackSpeed > fastestAttackSpeed)
    {
        s->state = sustainState;
        s->value = 1.0f;
    }
    else if (mono)
    {
        // The only held note starts at the head of the attack table, while a further one first
        // glides there from the current value.
        s->state = getNumHeldNotes() == 1 ? attackState : retriggerState;
    }
    else
    {
        s->state = attackState;
    }

    return step (*s);
}

void TableEnvelope::resetVoice (int voiceIndex)
{
    // When the call reports no reset, the displays keep their values, since they may still show a
    // sounding note.
    if (! resetVoiceState<TableEnvelopeState> (voiceIndex))
        return;

    setInputValue (0.0f, juce::sendNotification);
    displayValues.outL = 0.0f;
    displayValues.outR = 0.0f;
}

//==============================================================================
float TableEnvelope::step (TableEnvelopeState& s) noexcept
{
    switch (s.state)
    {
        case attackState:
        {
            // The value is read before the position moves, so the first step gives the start of
            // the table.
            s.value = attackTable.getInterpolatedValue (s.position);
            s.position += s.attackSpeed;

            // The attack ends when the position reaches the last step: with length 110 and speed 1
            // that is the 109th call. A length of 0 or 1 ends it on the first call.
            if ((int) s.position >= attackTable.getLength() - 1)
            {
                s.position = 0.0f;

                if (! isMonophonic() && attackTable.getValue (SampleLookupTable::tableSize - 1) <= silentAttackEnd)
                {
                    // A shape that ends near silence plays once: the release follows at once.
                    s.release();
                }
                else
                {
                    s.state = sustainState;
                    s.value = 1.0f;
                }
            }

            break;
        }

        case retriggerState:
        {
            // The glide moves 0.005 per step whatever the attack time is: from 0.8 to a start of
            // 0.2 it takes about 120 steps. A value equal to the target takes the rising branch
            // and arrives in one step.
            const float target = attackTable.getInterpolatedValue (0.0);

            if (s.value > target)
            {
                s.value -= retriggerStep;

                // Bounding the target at 0 here, and at 1 in the other branch, ends the glide at
                // the edge of the range even if the table starts outside it.
                if (std::max (target, 0.0f) >= s.value)
                {
                    s.state = attackState;
                    s.value = target;
                }
            }
            else
            {
                s.value += retriggerStep;

                if (s.value >= std::min (target, 1.0f))
                {
                    s.state = attackState;
                    s.value = target;
                }
            }

            break;
        }

        case releaseState:
        {
            // Here the position moves before the read, unlike in the attack, so the first release
            // value lies one step into the table.
            s.position += s.releaseSpeed;

            if ((int) s.position >= releaseTable.getLength() - 1)
            {
                s.reset();
            }
            else
            {
                // The table is a factor on the level the release began with: 0.5 in the table on a
                // start of 0.6 gives 0.3.
                s.value = releaseTable.getInterpolatedValue (s.position) * s.releaseStartValue;
            }

            break;
        }

        default:
            break;
    }

    return s.value;
}

void TableEnvelope::updateRulers (const TableEnvelopeState& s) noexcept
{
    if (s.state == sustainState)
    {
        sendTableIndexChange (false, &attackTable, 1.0f);
        sendTableIndexChange (false, &releaseTable, 0.0f);
        return;
    }

    // Stages other than attack and sustain show on the release table. Position over length gives
    // the ruler's place: 55 of 110 is 0.5.
    auto& table = s.state == attackState ? attackTable : releaseTable;
    const int length = table.getLength();

    sendTableIndexChange (false, &table, length > 0 ? s.position / (float) length : 0.0f);
}

void TableEnvelope::calculateValues (TableEnvelopeState& s, float* out, int numValues)
{
    // The first value is written without a check, so numValues has to be at least 1. Taking it out
    // of the loop lets the rulers show a fresh position and update at most once per call.
    out[0] = step (s);

    if (shouldUpdateDisplayValue())
        updateRulers (s);

    for (int i = 1; i < numValues; ++i)
        out[i] = step (s);
}

//==============================================================================
juce::ValueTree TableEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    exportAttributes (v, { Attack, Release });
    // Both curves are written on each export, as this envelope has no switch that bypasses its
    // tables.
    v.setProperty (attackTableDataProperty, attackTable.exportData(), nullptr);
    v.setProperty (releaseTableDataProperty, releaseTable.exportData(), nullptr);

    return v;
}

void TableEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    restoreAttributes (v, { Attack, Release });

    attackTable.restoreData (v.getProperty (attackTableDataProperty).toString());
    releaseTable.restoreData (v.getProperty (releaseTableDataProperty).toString());
}

} // namespace tovel
