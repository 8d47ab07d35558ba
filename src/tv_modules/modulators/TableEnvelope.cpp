#include "TableEnvelope.h"

#include "core/tables/ModuleDisplayTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovel
{

// The shared time texts read the attributes by these indices.
static_assert ((int) TableEnvelope::Attack == (int) ModuleDisplayTexts::TableEnvelopeAttack
               && (int) TableEnvelope::Release == (int) ModuleDisplayTexts::TableEnvelopeRelease);

namespace
{
const juce::Identifier attackTableDataProperty ("AttackTableData");
const juce::Identifier releaseTableDataProperty ("ReleaseTableData");

/** A voice-start value at or below this (a speed above 998) starts the voice in sustain. */
constexpr float smallestTimeModulation = 0.001f;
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
    addEditorStateId ("AttackChainShown");
    addEditorStateId ("ReleaseChainShown");

    for (int i = 0; i < voices; ++i)
        states.add (createModulatorState (i));

    monophonicState.reset (createModulatorState (-1));

    juce::Array<Table::GraphPoint> fallingLine;
    fallingLine.add ({ 0.0f, 1.0f, 0.5f });
    fallingLine.add ({ 1.0f, 0.0f, 0.5f });
    releaseTable.setGraphPoints (fallingLine, 2);
    releaseTable.fillLookUpTable();

    // The x axis shows the time at that position; the texts hold a weak reference, so an editor
    // that outlives the envelope shows nothing.
    attackTable.xConverter = ModuleDisplayTexts::createEnvelopeTimeText (this, Attack);
    releaseTable.xConverter = ModuleDisplayTexts::createEnvelopeTimeText (this, Release);

    attackChain = std::make_unique<ModulatorChain> (mc, "AttackTime Modulation", voices, GainMode, this);
    releaseChain = std::make_unique<ModulatorChain> (mc, "ReleaseTime Modulation", voices, GainMode, this);

    for (auto* c : { attackChain.get(), releaseChain.get() })
    {
        c->setVoiceStartOnly();
        c->setParentProcessor (this);
    }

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
    switch (index)
    {
        case AttackTable: return &attackTable;
        case ReleaseTable: return &releaseTable;
        default: return nullptr;
    }
}

Processor* TableEnvelope::getChildProcessor (int index)
{
    switch (index)
    {
        case AttackChain: return attackChain.get();
        case ReleaseChain: return releaseChain.get();
        default: return nullptr;
    }
}

const Processor* TableEnvelope::getChildProcessor (int index) const
{
    return const_cast<TableEnvelope*> (this)->getChildProcessor (index);
}

//==============================================================================
void TableEnvelope::setTableTime (std::atomic<float>& time, SampleLookupTable& table, float ms) noexcept
{
    const float stored = std::max (0.0f, ms);
    time.store (stored, std::memory_order_relaxed);

    const double steps = (double) stored * controlRate / 1000.0;
    const int length = steps < (double) std::numeric_limits<int>::max() ? (int) steps : std::numeric_limits<int>::max();

    table.setLength (length);
    table.setInputScale (length > 0 ? (double) SampleLookupTable::tableSize / (double) length : 0.0);
}

void TableEnvelope::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Monophonic:
        case Retrigger:
            setBaseParameter (index, newValue);
            break;
        case Attack:
            setTableTime (attack, attackTable, newValue);
            break;
        case Release:
            setTableTime (release, releaseTable, newValue);
            break;
        default:
            break;
    }
}

float TableEnvelope::getAttribute (int index) const
{
    switch (index)
    {
        case Monophonic:
        case Retrigger:
            return EnvelopeModulator::getAttribute (index);
        case Attack: return load (attack);
        case Release: return load (release);
        default: return -1.0f;
    }
}

float TableEnvelope::getDefaultValue (int index) const
{
    switch (index)
    {
        case Monophonic:
        case Retrigger:
            return EnvelopeModulator::getDefaultValue (index);
        case Attack:
        case Release:
            return 20.0f;
        default:
            return -1.0f;
    }
}

void TableEnvelope::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    setInternalAttribute (Attack, load (attack));
    setInternalAttribute (Release, load (release));

    attackChain->prepareToPlay (newSampleRate, samplesPerBlock);
    releaseChain->prepareToPlay (newSampleRate, samplesPerBlock);
}

void TableEnvelope::handleEvent (const TovelEvent& e)
{
    EnvelopeModulator::handleEvent (e);

    for (auto* c : { attackChain.get(), releaseChain.get() })
        if (c->shouldBeProcessed())
            c->handleEvent (e);
}

//==============================================================================
TableEnvelope::TableEnvelopeState* TableEnvelope::getState (int voiceIndex) const noexcept
{
    return getStateAs<TableEnvelopeState> (voiceIndex);
}

TableEnvelope::TableEnvelopeState* TableEnvelope::getStateForCurrentVoice() const noexcept
{
    return getCurrentStateAs<TableEnvelopeState>();
}

float TableEnvelope::startVoice (int voiceIndex)
{
    const bool mono = isMonophonic();
    const int numHeld = getNumHeldNotes();
    TableEnvelopeState* s = nullptr;

    if (mono)
    {
        s = static_cast<TableEnvelopeState*> (monophonicState.get());

        if (! shouldRetrigger() && numHeld != 1)
            return step (*s);
    }
    else
    {
        s = getState (voiceIndex);

        if (s == nullptr)
            return 0.0f;
    }

    float attackModulation = 1.0f, releaseModulation = 1.0f;

    if (juce::isPositiveAndBelow (voiceIndex, juce::jmin (getNumVoices(), (int) ModulatorChain::maxVoices)))
    {
        if (attackChain->shouldBeProcessed())
        {
            attackChain->startVoice (voiceIndex);
            attackModulation = attackChain->getVoiceStartValue (voiceIndex);
        }

        if (releaseChain->shouldBeProcessed())
        {
            releaseChain->startVoice (voiceIndex);
            releaseModulation = releaseChain->getVoiceStartValue (voiceIndex);
        }
    }

    s->attackSpeed = 1.0f / std::max (attackModulation, smallestTimeModulation);
    s->releaseSpeed = 1.0f / std::max (releaseModulation, smallestTimeModulation);
    s->position = 0.0f;

    if (load (attack) == 0.0f || s->attackSpeed > fastestAttackSpeed)
    {
        s->state = sustainState;
        s->value = 1.0f;
    }
    else if (mono)
    {
        s->state = numHeld == 1 ? attackState : retriggerState;
    }
    else
    {
        s->state = attackState;
    }

    return step (*s);
}

void TableEnvelope::startRelease (TableEnvelopeState& s) noexcept
{
    s.releaseStartValue = s.value;
    s.position = 0.0f;
    s.state = releaseState;
}

void TableEnvelope::stopVoice (int voiceIndex)
{
    if (isMonophonic())
    {
        if (getNumHeldNotes() == 0)
            startRelease (*static_cast<TableEnvelopeState*> (monophonicState.get()));

        return;
    }

    if (auto* s = getState (voiceIndex))
        startRelease (*s);
}

void TableEnvelope::resetVoice (int voiceIndex)
{
    if (isMonophonic())
        return;

    if (auto* s = getState (voiceIndex))
    {
        s->state = idleState;
        s->value = 0.0f;
    }

    setInputValue (0.0f, juce::sendNotification);
    displayValues.outL = 0.0f;
    displayValues.outR = 0.0f;
}

bool TableEnvelope::isPlaying (int voiceIndex) const
{
    if (isMonophonic())
        return true;

    auto* s = getState (voiceIndex);
    return s != nullptr && s->state != idleState;
}

//==============================================================================
float TableEnvelope::step (TableEnvelopeState& s) noexcept
{
    switch (s.state)
    {
        case attackState:
        {
            s.value = attackTable.getInterpolatedValue (s.position);
            s.position += s.attackSpeed;

            if ((int) s.position >= attackTable.getLength() - 1)
            {
                s.position = 0.0f;

                if (! isMonophonic() && attackTable.getReadPointer()[SampleLookupTable::tableSize - 1] <= silentAttackEnd)
                {
                    // A shape that ends near silence plays once: the release follows at once.
                    startRelease (s);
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
            const float target = attackTable.getInterpolatedValue (0.0);

            if (s.value > target)
            {
                s.value -= retriggerStep;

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
            s.position += s.releaseSpeed;

            if ((int) s.position >= releaseTable.getLength() - 1)
            {
                s.value = 0.0f;
                s.state = idleState;
            }
            else
            {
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

    auto& table = s.state == attackState ? attackTable : releaseTable;
    const int length = table.getLength();

    sendTableIndexChange (false, &table, length > 0 ? s.position / (float) length : 0.0f);
}

void TableEnvelope::calculateBlock (int startIndex, int numValues)
{
    float* out = getCalculatedValues();

    if (out == nullptr || numValues <= 0)
        return;

    out += startIndex;
    auto* s = getStateForCurrentVoice();

    if (s == nullptr)
    {
        juce::FloatVectorOperations::clear (out, numValues);
        return;
    }

    out[0] = step (*s);

    if (isMonophonic() || currentVoice == lastStartedVoice)
        updateRulers (*s);

    for (int i = 1; i < numValues; ++i)
        out[i] = step (*s);
}

//==============================================================================
juce::ValueTree TableEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    v.setProperty (getParameterId (Attack), (double) getAttribute (Attack), nullptr);
    v.setProperty (getParameterId (Release), (double) getAttribute (Release), nullptr);
    v.setProperty (attackTableDataProperty, attackTable.exportData(), nullptr);
    v.setProperty (releaseTableDataProperty, releaseTable.exportData(), nullptr);

    return v;
}

void TableEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    setAttribute (Attack, (float) (double) v.getProperty (getParameterId (Attack), 0.0), juce::dontSendNotification);
    setAttribute (Release, (float) (double) v.getProperty (getParameterId (Release), 0.0), juce::dontSendNotification);

    attackTable.restoreData (v.getProperty (attackTableDataProperty).toString());
    releaseTable.restoreData (v.getProperty (releaseTableDataProperty).toString());
}

} // namespace tovel
