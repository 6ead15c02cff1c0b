/*
 * Checks how the processor's settings survive saving, restoring and A/B switching. The live
 * parameters sit at the root of the saved XML and the two slots are children marked with
 * abSlotIndex, so a test gives the root, A and B different values and then sees which one comes
 * back. Order matters: prepareToPlay fills empty slots from the live parameters, so a value set
 * before it lands in both slots and one set after it stays live until a slot is stored. Comparing
 * whole saves byte by byte shows that an operation changed nothing.
 */
#include "StateTestHelpers.h"

#include <gtest/gtest.h>

using namespace state;

TEST(ProcessorState, AFreshSaveHasNoSlotsAndSlotA)
{
    OrvaneTesselAudioProcessor processor;
    const auto blob = save(processor);

    // The 9 bytes are two 4-byte integers ahead of the text and one zero byte after it. Fatal on
    // failure, since the reads below need them.
    ASSERT_GT(blob.getSize(), 9u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(blob.getData()), 0x21324356u);
    // The second integer counts the text without its closing zero: a blob of 1009 bytes would say
    // 1000.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(blob.getData(), 4)), blob.getSize() - 9);
    EXPECT_EQ(static_cast<const char*>(blob.getData())[blob.getSize() - 1], 0);

    const auto xml = text(blob);
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters", 0), 0u) << xml.substr(0, 80);
    EXPECT_EQ(xml.find('\n'), std::string::npos) << "one line";
    EXPECT_NE(xml.find("currentABSlot=\"0\""), std::string::npos);
    // Nothing has prepared the processor or stored a slot yet, so there is no slot child to write.
    EXPECT_EQ(xml.find("abSlotIndex"), std::string::npos);
}

TEST(ProcessorState, SaveChangeRestoreBringsBackParametersAndSlots)
{
    OrvaneTesselAudioProcessor processor;
    set(processor, "band2_gain", 4.5f);
    processor.prepareToPlay(48000, 256); // fills both slots with the current settings
    set(processor, "band2_gain", -3.0f);
    // Overwrites B alone: A keeps the 4.5 from prepare, while B and the live value are now -3.
    processor.storeABSlot(1);
    const auto blob = save(processor);

    set(processor, "band2_gain", 9.0f);
    set(processor, "hp_freq", 300.0f);
    // Both slots now hold 9, so the values expected below can come only from the blob.
    processor.storeABSlot(0);
    processor.storeABSlot(1);
    restore(processor, blob);

    EXPECT_FLOAT_EQ(value(processor, "band2_gain"), -3.0f);
    // The frequency was untouched when the blob was saved, so the default comes back over 300.
    EXPECT_FLOAT_EQ(value(processor, "hp_freq"), 20.0f);
    EXPECT_FLOAT_EQ(slotValue(processor, 0, "band2_gain"), 4.5f);
    EXPECT_FLOAT_EQ(slotValue(processor, 1, "band2_gain"), -3.0f);
    EXPECT_EQ(processor.currentABSlot.load(), 0);
}

TEST(ProcessorState, SaveRestoreSaveIsByteStable)
{
    OrvaneTesselAudioProcessor processor;
    set(processor, "band0_freq", 123.4f);
    processor.prepareToPlay(44100, 128);
    set(processor, "band0_q", 3.3f);
    // Leaves three different sets: A has the edited Q, B has the settings from prepare, and the
    // output gain set next exists only in the live parameters.
    switchTo(processor, 1);
    set(processor, "output_gain", -2.5f);
    const auto first = save(processor);

    OrvaneTesselAudioProcessor other;
    restore(other, first);
    // This instance was never prepared, so its slots can come only from the blob.
    EXPECT_EQ(save(other), first);
    // Restoring over the instance that made the save must replace its content, not add a second
    // set of slot children.
    restore(processor, first);
    EXPECT_EQ(save(processor), first);
}

TEST(ProcessorState, RestoringWithBCurrentKeepsTheRootsParameters)
{
    OrvaneTesselAudioProcessor processor;
    processor.prepareToPlay(48000, 256);
    set(processor, "band1_gain", 2.0f);
    switchTo(processor, 1); // B holds the defaults (filled at prepare), A holds +2
    set(processor, "band1_gain", -7.0f);
    // The root now holds -7, A holds +2 and B holds 0, so each value expected below names its
    // source.
    const auto blob = save(processor);

    OrvaneTesselAudioProcessor restored;
    restore(restored, blob);
    EXPECT_EQ(restored.currentABSlot.load(), 1);
    EXPECT_FLOAT_EQ(value(restored, "band1_gain"), -7.0f) << "from the root, not from slot B";
    EXPECT_FLOAT_EQ(slotValue(restored, 0, "band1_gain"), 2.0f);
    EXPECT_FLOAT_EQ(slotValue(restored, 1, "band1_gain"), 0.0f);
}

TEST(ProcessorState, SwitchingAndCopyingSlots)
{
    OrvaneTesselAudioProcessor processor;
    processor.prepareToPlay(48000, 256);
    set(processor, "band3_freq", 4000.0f);

    // A -> B -> A without edits returns exactly A.
    const auto onA = processor.apvts.copyState();
    // copyState gives a separate deep copy, so the switches cannot alter the tree they are
    // compared with.
    switchTo(processor, 1);
    switchTo(processor, 0);
    EXPECT_TRUE(processor.apvts.copyState().isEquivalentTo(onA));

    // Edits made on B are stored into B on the way back to A.
    switchTo(processor, 1);
    EXPECT_FLOAT_EQ(value(processor, "band3_freq"), 5000.0f) << "B still holds the defaults";
    set(processor, "band3_freq", 700.0f);
    switchTo(processor, 0);
    EXPECT_FLOAT_EQ(value(processor, "band3_freq"), 4000.0f);
    // The 700 was never stored explicitly; leaving B put it there.
    EXPECT_FLOAT_EQ(slotValue(processor, 1, "band3_freq"), 700.0f);

    // Copy A into B while on A, including A's latest edits; B becomes current.
    set(processor, "band3_gain", 5.0f);
    copyInto(processor, 0, 1);
    EXPECT_EQ(processor.currentABSlot.load(), 1);
    // The gain was still an unsaved edit on A when the copy began, and the 4000 below replaces B's
    // 700.
    EXPECT_FLOAT_EQ(slotValue(processor, 1, "band3_gain"), 5.0f);
    EXPECT_FLOAT_EQ(slotValue(processor, 1, "band3_freq"), 4000.0f);

    // Loading copies the slot: later edits do not reach it.
    set(processor, "band3_gain", -1.0f);
    EXPECT_FLOAT_EQ(slotValue(processor, 1, "band3_gain"), 5.0f);
}

TEST(ProcessorState, PrepareFillsOnlyEmptySlots)
{
    OrvaneTesselAudioProcessor processor;
    EXPECT_FALSE(processor.hasABSlot(0));
    set(processor, "input_gain", 3.0f);
    processor.prepareToPlay(44100, 512);
    EXPECT_FLOAT_EQ(slotValue(processor, 0, "input_gain"), 3.0f);
    EXPECT_FLOAT_EQ(slotValue(processor, 1, "input_gain"), 3.0f);
    EXPECT_EQ(processor.getLatencySamples(), 0);

    set(processor, "input_gain", -6.0f);
    // The slots are filled by now, so a second prepare, even at another rate, must not carry the
    // live -6 into them.
    processor.prepareToPlay(96000, 512);
    EXPECT_FLOAT_EQ(slotValue(processor, 0, "input_gain"), 3.0f);
    EXPECT_FLOAT_EQ(slotValue(processor, 1, "input_gain"), 3.0f);

    // A restored state's slots are not overwritten by the first prepare.
    const auto blob = save(processor);
    OrvaneTesselAudioProcessor restored;
    restore(restored, blob);
    set(restored, "input_gain", 1.0f);
    // The live value is 1, the blob's root held -6 and its slots 3, so reading 3 shows that the
    // slot came from the blob and stayed.
    restored.prepareToPlay(48000, 64);
    EXPECT_FLOAT_EQ(slotValue(restored, 0, "input_gain"), 3.0f);
}

TEST(ProcessorState, RestoreRulesForSlotChildren)
{
    OrvaneTesselAudioProcessor processor;
    processor.prepareToPlay(48000, 256);
    set(processor, "band0_gain", 1.0f);
    // Gives B a value of its own. The XML below has no child with index 1, so this is what must
    // remain.
    processor.storeABSlot(1);

    // Two children claim slot A: the second wins. Slot indexes outside 0..1 are dropped, and no
    // slot child reaches the parameters.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentABSlot=\"0\">"
                            "<PARAM id=\"band0_gain\" value=\"2.5\"/>"
                            "<Parameters abSlotIndex=\"0\"><PARAM id=\"band0_gain\" value=\"-4\"/></Parameters>"
                            "<Parameters abSlotIndex=\"0\"><PARAM id=\"band0_gain\" value=\"6\"/></Parameters>"
                            "<Parameters abSlotIndex=\"2\"><PARAM id=\"band0_gain\" value=\"9\"/></Parameters>"
                            "<Parameters abSlotIndex=\"-1\"><PARAM id=\"band0_gain\" value=\"9\"/></Parameters>"
                            "</Parameters>";
    restore(processor, wrap(xml));
    // The root's own value; -4, 6 or 9 here would mean that a slot child had leaked into the
    // parameters.
    EXPECT_FLOAT_EQ(value(processor, "band0_gain"), 2.5f);
    EXPECT_FLOAT_EQ(slotValue(processor, 0, "band0_gain"), 6.0f);
    EXPECT_FLOAT_EQ(slotValue(processor, 1, "band0_gain"), 1.0f) << "slot B keeps its content";
    // The slot children must not stay behind in the live tree once their content has been taken.
    EXPECT_EQ(processor.apvts.state.getChildWithProperty("abSlotIndex", 0).isValid(), false);

    // A parameter missing from the tree keeps its value.
    set(processor, "band5_q", 4.0f);
    restore(processor, wrap("<Parameters><PARAM id=\"band0_gain\" value=\"1\"/></Parameters>"));
    EXPECT_FLOAT_EQ(value(processor, "band5_q"), 4.0f);
    EXPECT_EQ(processor.currentABSlot.load(), 0) << "a missing currentABSlot means A";
}

TEST(ProcessorState, AnOutOfRangeCurrentSlotIsKeptAndInert)
{
    OrvaneTesselAudioProcessor processor;
    processor.prepareToPlay(48000, 256);
    restore(processor, wrap("<Parameters currentABSlot=\"7\"><PARAM id=\"band0_gain\" value=\"3\"/></Parameters>"));
    // The index is kept as read, neither clamped to 1 nor reset to 0.
    EXPECT_EQ(processor.currentABSlot.load(), 7);

    // The save includes currentABSlot as well as parameters and slots, so one comparison covers
    // all that the three calls could touch.
    const auto before = save(processor);
    processor.storeABSlot(7);
    processor.loadABSlot(7);
    processor.copyABSlot(7, 0);
    EXPECT_EQ(save(processor), before);
    EXPECT_EQ(processor.currentABSlot.load(), 7);

    switchTo(processor, 1); // picking B makes the slots work again
    EXPECT_EQ(processor.currentABSlot.load(), 1);
}

TEST(ProcessorState, DataThatIsNotAStateChangesNothing)
{
    OrvaneTesselAudioProcessor processor;
    processor.prepareToPlay(48000, 256);
    set(processor, "band4_freq", 321.0f);
    const auto before = save(processor);

    auto valid = save(processor);
    std::vector<juce::MemoryBlock> bad;
    // Prefixes of a valid save from 0 to 8 bytes: too short for the two integers and the closing
    // zero.
    for (size_t size = 0; size <= 8; ++size)
        bad.emplace_back(valid.getData(), size);
    auto otherMagic = valid;
    // The first integer is stored low byte first, so this byte was 0x56; 'X' is 0x58 and the mark
    // no longer matches.
    static_cast<char*>(otherMagic.getData())[0] = 'X';
    bad.push_back(otherMagic);
    bad.push_back(wrap("<NotParameters><PARAM id=\"band4_freq\" value=\"99\"/></NotParameters>"));
    bad.push_back(wrap("this is not xml"));
    // The two bytes are not valid UTF-8. They sit in a comment, where they carry no setting, yet
    // the whole text must be refused.
    bad.push_back(wrap("<Parameters><PARAM id=\"band4_freq\" value=\"99\"/><!-- \xFF\xFE --></Parameters>"));
    // Cut off inside a tag, after a slot index and a value that could already be read; neither may
    // be applied.
    bad.push_back(wrap("<Parameters currentABSlot=\"1\"><PARAM id=\"band4_freq\" value=\"99\""));

    for (const auto& blob : bad)
    {
        SCOPED_TRACE(blob.getSize());
        restore(processor, blob);
        // Compared after every blob on the same processor, so the trace gives the size of the one
        // that did harm.
        EXPECT_EQ(save(processor), before);
    }
    // A null pointer with a size that claims data: the size alone must not lead to a read.
    processor.setStateInformation(nullptr, 100);
    EXPECT_EQ(save(processor), before);
}

// What text editors and people leave around a state restores it: a byte-order mark, a declaration,
// comments before and after, down to a comment whose closing "-->" is the last byte of the data.
TEST(ProcessorState, CommentsAndMarksAroundAStateRestoreIt)
{
    const std::string state = "<Parameters><PARAM id=\"band4_freq\" value=\"99\"/></Parameters>";
    // The last text ends in the shortest comment XML allows, seven characters with nothing between
    // the opening and closing marks.
    const std::string texts[] = { "\xEF\xBB\xBF" + state,
                                  "<?xml version=\"1.0\"?>" + state,
                                  "<!-- kept by hand -->\n" + state,
                                  state + "\n<!-- kept by hand -->\n",
                                  state + "<!-- kept by hand -->",
                                  state + "<!---->" };
    for (const auto& text : texts)
    {
        SCOPED_TRACE(text);
        // A new processor for each text, so a 99 left by the previous one cannot hide a failed
        // restore.
        OrvaneTesselAudioProcessor processor;
        restore(processor, wrap(text));
        EXPECT_FLOAT_EQ(value(processor, "band4_freq"), 99.0f);
    }
}

TEST(ProcessorState, ValuesThatAreNotNumbersLeaveTheirParameters)
{
    OrvaneTesselAudioProcessor processor;
    set(processor, "band0_gain", 3.0f);
    set(processor, "band1_gain", 3.0f);
    set(processor, "band2_gain", 3.0f);
    set(processor, "band3_gain", 3.0f);
    set(processor, "band4_gain", 3.0f);

    // The gains start at 3 because it differs from the default 0, which is also what a lenient
    // number reader makes of "loud" or an empty string. A 0 below would therefore show a bad value
    // being applied.
    restore(processor, wrap("<Parameters>"
                            "<PARAM id=\"band0_gain\" value=\"nan\"/>"
                            "<PARAM id=\"band1_gain\" value=\"-inf\"/>"
                            "<PARAM id=\"band2_gain\" value=\"loud\"/>"
                            "<PARAM id=\"band3_gain\" value=\"\"/>"
                            "<PARAM id=\"band4_gain\" value=\"1e30\"/>"
                            "<PARAM id=\"band5_gain\" value=\" -6\"/>"
                            "<PARAM id=\"band6_gain\" value=\"-1e30\"/>"
                            "<Parameters abSlotIndex=\"1\"><PARAM id=\"band0_gain\" value=\"inf\"/>"
                            "<PARAM id=\"band1_gain\" value=\"2\"/></Parameters>"
                            "</Parameters>"));

    EXPECT_FLOAT_EQ(value(processor, "band0_gain"), 3.0f);
    EXPECT_FLOAT_EQ(value(processor, "band1_gain"), 3.0f);
    EXPECT_FLOAT_EQ(value(processor, "band2_gain"), 3.0f);
    EXPECT_FLOAT_EQ(value(processor, "band3_gain"), 3.0f);
    EXPECT_FLOAT_EQ(value(processor, "band4_gain"), 18.0f) << "numbers out of range are clamped";
    // A leading space does not stop the text from being a number.
    EXPECT_FLOAT_EQ(value(processor, "band5_gain"), -6.0f);
    EXPECT_FLOAT_EQ(value(processor, "band6_gain"), -18.0f);

    // Loading the slot leaves the non-number's parameter as it is at that moment.
    set(processor, "band0_gain", -2.0f);
    processor.loadABSlot(1);
    EXPECT_FLOAT_EQ(value(processor, "band0_gain"), -2.0f);
    // One unusable value does not end the load: the slot's next parameter still moves from 3 to 2.
    EXPECT_FLOAT_EQ(value(processor, "band1_gain"), 2.0f);
}
