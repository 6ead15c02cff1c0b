// Saved state and the A/B comparison slots of OrvaneTesselAudioProcessor.

#include "processor/OrvaneTesselAudioProcessor.h"
#include "processor/StateXmlReader.h"

namespace
{
const juce::Identifier currentSlotProperty { "currentABSlot" };
const juce::Identifier slotIndexProperty { "abSlotIndex" };
const juce::Identifier presetNameProperty { "presetName" };
const juce::Identifier instanceNameProperty { "instanceName" };
const juce::Identifier programProperty { "currentProgram" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier valueProperty { "value" };

bool isValidSlot(int slot)
{
    return slot == 0 || slot == 1;
}

// JUCE hands every child of a replacing tree that has an "id" to the parameter of that id,
// whatever the child is, and resets a parameter whose entry has no value to its default. Only
// parameter entries with a finite number reach the parameters; anything else is dropped, which
// leaves its parameter as it is (numbers out of range are clamped by the parameters).
void keepOnlyParameterEntries(juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild(i);
        const bool wellFormed = child.hasType(paramType) && child["id"].isString()
                                && child.hasProperty(valueProperty) && StateXmlReader::isFiniteNumber(child[valueProperty]);
        if (!wellFormed)
            tree.removeChild(i, nullptr);
    }
}

// Parameters added after states were first saved, with the value a state from before restores
// them to: the 512-tap Linear Phase filter those sessions played ("Low", so they keep their sound
// and latency), no bypass, and the "Digital" band shape they sounded with; and the switches whose
// default changed, as they were.
void giveOldStatesTheirValues(juce::ValueTree& tree)
{
    std::vector<std::pair<const char*, int>> addedLater = { { ParameterIds::phaseResolution, 0 },
                                                            { ParameterIds::bypass, 0 },
                                                            { ParameterIds::bandShape, 1 } };
    addedLater.insert(addedLater.end(), std::begin(ParameterIds::formerDefaults), std::end(ParameterIds::formerDefaults));
    for (const auto& [id, value] : addedLater)
    {
        if (tree.getChildWithProperty("id", id).isValid())
            continue;
        juce::ValueTree entry(paramType);
        entry.setProperty("id", id, nullptr);
        entry.setProperty(valueProperty, value, nullptr);
        tree.appendChild(entry, nullptr);
    }
}

// JUCE 7 resets a parameter that a replacing tree does not mention to its default. Parameters a
// saved state leaves out must keep their values, so the tree gets an entry with the current value
// for each of them.
void addMissingParameters(juce::ValueTree& tree, const juce::ValueTree& current,
                          const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    for (auto* parameter : parameters)
    {
        const auto id = static_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
        if (tree.getChildWithProperty("id", id).isValid())
            continue;
        const auto entry = current.getChildWithProperty("id", id);
        if (entry.isValid())
            tree.appendChild(entry.createCopy(), nullptr);
    }
}

} // namespace

// JUCE's binary XML wrapper: "VC2!", the text length, the UTF-8 text. JUCE's own XML parser can
// loop for ever on damaged text, so the text goes through a strict reader of the one shape a
// saved state has, whose work is bounded by the length.
std::unique_ptr<juce::XmlElement> OrvaneTesselAudioProcessor::readStateXml(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return nullptr;

    const auto statedLength = int(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (statedLength <= 0)
        return nullptr;

    const auto* text = static_cast<const char*>(data) + 8;
    const int length = juce::jmin(sizeInBytes - 8, statedLength);
    if (!juce::CharPointer_UTF8::isValidString(text, length))
        return nullptr;

    // The text ends with the zero byte JUCE's writer adds.
    auto textLength = size_t(length);
    while (textLength > 0 && text[textLength - 1] == '\0')
        --textLength;
    auto xml = StateXmlReader::read(text, textLength);
    if (xml == nullptr || !xml->hasTagName("Parameters"))
        return nullptr;
    return xml;
}

void OrvaneTesselAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto tree = apvts.copyState();
    {
        const juce::ScopedLock lock(abSlotLock);
        for (int slot = 0; slot < 2; ++slot)
        {
            if (!abSlots[size_t(slot)].isValid())
                continue;
            auto copy = abSlots[size_t(slot)].createCopy();
            copy.setProperty(slotIndexProperty, slot, nullptr);
            tree.appendChild(copy, nullptr);
        }
    }
    tree.setProperty(currentSlotProperty, currentABSlot.load(), nullptr);
    tree.setProperty(presetNameProperty, getPresetName(), nullptr);
    tree.setProperty(programProperty, currentProgram.load(), nullptr);
    tree.setProperty(instanceNameProperty, ownInstanceName(), nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary(*xml, destData);
}

void OrvaneTesselAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = readStateXml(data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return;

    currentABSlot = tree.hasProperty(currentSlotProperty) ? int(tree[currentSlotProperty]) : 0;
    setPresetName(tree[presetNameProperty].toString()); // a session saved before presets had none
    tree.removeProperty(presetNameProperty, nullptr);
    // The factory preset the session last loaded, as hosts show it; only the number, no settings.
    if (tree.hasProperty(programProperty))
        currentProgram = juce::jlimit(0, getNumPrograms() - 1, int(tree[programProperty]));
    tree.removeProperty(programProperty, nullptr);
    // The name the user gave the track (a session saved before there was one keeps this one's).
    if (tree.hasProperty(instanceNameProperty))
        setInstanceName(tree[instanceNameProperty].toString());
    tree.removeProperty(instanceNameProperty, nullptr);

    std::array<juce::ValueTree, 2> restoredSlots;
    for (int i = 0; i < tree.getNumChildren();)
    {
        auto child = tree.getChild(i);
        if (!child.hasProperty(slotIndexProperty))
        {
            ++i;
            continue;
        }
        const int slot = child[slotIndexProperty];
        if (isValidSlot(slot))
        {
            restoredSlots[size_t(slot)] = child.createCopy(); // a later duplicate replaces an earlier one
            keepOnlyParameterEntries(restoredSlots[size_t(slot)]);
            giveOldStatesTheirValues(restoredSlots[size_t(slot)]);
        }
        tree.removeChild(i, nullptr);
    }

    {
        const juce::ScopedLock lock(abSlotLock);
        for (size_t slot = 0; slot < 2; ++slot)
            if (restoredSlots[slot].isValid())
                abSlots[slot] = restoredSlots[slot];
    }

    keepOnlyParameterEntries(tree);
    giveOldStatesTheirValues(tree);
    addMissingParameters(tree, apvts.copyState(), getParameters());
    apvts.replaceState(tree);
    readStateValuesExactly();
    history.forgetAll(currentABSlot);

    // Hosts restore from worker threads too: the open editor is looked up on the message thread,
    // if the processor still exists by then.
    auto repaintEditor = [this, alive = lifetime]
    {
        if (*alive)
            if (auto* editor = getActiveEditor())
                editor->repaint();
    };
    if (juce::MessageManager::existsAndIsCurrentThread())
        repaintEditor();
    else
        juce::MessageManager::callAsync(repaintEditor);
}

void OrvaneTesselAudioProcessor::readStateValuesExactly()
{
    // JUCE's tree leaves a parameter alone when the state's value equals the one it holds, as it
    // rounds them: a switch a host set to 0.2 (which rounds to off) stays 0.2 where the state says
    // 0, and a host reading it back finds 0.2. Each parameter is given the state's value exactly;
    // nothing else changes, so nobody needs telling.
    for (auto* parameter : getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*>(parameter);
        const float exact = ranged->convertTo0to1(apvts.getRawParameterValue(ranged->getParameterID())->load());
        if (parameter->getValue() != exact)
            parameter->setValue(exact);
    }
}

void OrvaneTesselAudioProcessor::storeABSlot(int slot)
{
    if (!isValidSlot(slot))
        return;
    auto current = apvts.copyState();
    const juce::ScopedLock lock(abSlotLock);
    abSlots[size_t(slot)] = current;
}

void OrvaneTesselAudioProcessor::loadABSlot(int slot)
{
    if (!isValidSlot(slot))
        return;

    juce::ValueTree copy;
    {
        const juce::ScopedLock lock(abSlotLock);
        if (!abSlots[size_t(slot)].isValid())
            return;
        copy = abSlots[size_t(slot)].createCopy(); // the slot stays untouched by later edits
    }
    // The bypass is not a setting to compare: a slot leaves it as it is.
    auto bypassEntry = copy.getChildWithProperty("id", ParameterIds::bypass);
    if (bypassEntry.isValid())
        bypassEntry.setProperty(valueProperty, parameters.bypass->load(), nullptr);
    addMissingParameters(copy, apvts.copyState(), getParameters());
    currentABSlot = slot;
    apvts.replaceState(copy);
    readStateValuesExactly();
    history.switchToSlot(slot);
}

void OrvaneTesselAudioProcessor::copyABSlot(int from, int to)
{
    if (!isValidSlot(from) || !isValidSlot(to))
        return;
    const juce::ScopedLock lock(abSlotLock);
    if (abSlots[size_t(from)].isValid())
        abSlots[size_t(to)] = abSlots[size_t(from)].createCopy();
    history.forgetSlot(to);
}

bool OrvaneTesselAudioProcessor::hasABSlot(int slot) const
{
    const juce::ScopedLock lock(abSlotLock);
    return isValidSlot(slot) && abSlots[size_t(slot)].isValid();
}

juce::ValueTree OrvaneTesselAudioProcessor::copyOfABSlot(int slot) const
{
    const juce::ScopedLock lock(abSlotLock);
    return isValidSlot(slot) ? abSlots[size_t(slot)].createCopy() : juce::ValueTree();
}

void OrvaneTesselAudioProcessor::fillEmptyABSlots()
{
    if (hasABSlot(0) && hasABSlot(1))
        return;

    // Copy outside our lock: copyState takes the parameter tree's lock, and the two are never
    // nested. A slot an editor filled in the meantime is left as it is. A slot is never changed in
    // place (it is replaced, and read as a copy), so both can share the one copy.
    const auto current = apvts.copyState();
    const juce::ScopedLock lock(abSlotLock);
    for (auto& slot : abSlots)
        if (!slot.isValid())
            slot = current;
}
