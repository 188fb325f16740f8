// Writing the instrument's memories as the updater's transfer does: erase,
// begin, data blocks and end; what it refuses; booting the operating system
// that the flash then holds; the display and the start of code in RAM.

#include "SimFixture.h"

#include <algorithm>

#include "tools/container/StandIn.h"

namespace SimTest {
namespace {

namespace Ctrl = Talq::Protocol::Ctrl;
namespace IT = Talq::Protocol::IT;
namespace UI = Talq::Protocol::UI;

// Byte i is seed + 13 * i + i / 256, cut to eight bits. The last term keeps the pattern from
// repeating every 256 bytes: with seed 1, byte 0 is 1 and byte 256 is 2, so data written at a
// wrong offset shows.
Bytes Pattern(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
    return bytes;
}

using Transfers = CSimTest;

// The layout is checked first because the numbers after it rest on it: eight flash sectors of 4096
// bytes from address 0.
TEST_F(Transfers, EraseBeginBlocksAndEndLeaveTheFlashEqualToTheData)
{
    Start(SmallUpdateMode());
    Connect();
    IT::CQryInfo info(&m_it);
    ASSERT_TRUE(Ask(info));
    const IT::CRpyInfo& layout = m_it.lastInfo;
    ASSERT_EQ(layout.RegionCount(0), 1u);
    EXPECT_EQ(layout.tables[0].regions[0].address, 0u);
    EXPECT_EQ(layout.tables[0].regions[0].sectorCount, 8u);
    EXPECT_EQ(layout.tables[0].regions[0].sectorSize, 4096u);
    ASSERT_EQ(layout.RegionCount(1), 1u);
    EXPECT_EQ(layout.tables[1].regions[0].address, 0x80000000u);
    EXPECT_EQ(layout.tables[1].regions[0].sectorSize, 8192u);
    EXPECT_EQ(layout.RegionCount(2), 0u);

    const Bytes data = Pattern(6000, 1);
    // 6000 bytes end inside the second 4096-byte sector, so two sectors are erased, and bytes 6000
    // to 8191 are left to show the erased value 0xFF.
    ASSERT_EQ(Erase(0, 2), 0u);
    ASSERT_EQ(Transfer(0, 0, data, std::nullopt, 2500), 0u);

    const Bytes flash = m_instrument->Flash();
    ASSERT_EQ(flash.size(), 8u * 4096);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 6000, flash.begin() + 8192, [](std::uint8_t b) { return b == 0xFF; }))
        << "the rest of the erased sectors stays erased";
    EXPECT_EQ(m_instrument->Record().erasedSectors, (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(Transfers, RefusesWhatWouldLeaveABrokenImage)
{
    struct Case {
        const char* name;
        std::uint32_t erased;  // sectors erased first, from 0
        int memory;
        std::uint32_t address;
        std::size_t length;
        std::optional<std::uint16_t> checksum;
    };
    // In the second row 4000 + 200 runs past 4096 into sector 1 while only sector 0 is erased. The
    // third row erases all eight sectors, so only its last 100 bytes, beyond 32768, can be the
    // reason for the refusal. In RAM, 8000 + 200 passes the 8192 bytes of the region's sector.
    const Case cases[] = {
        {"a wrong end checksum", 1, 0, 0, 100, std::uint16_t{0x1234}},
        {"a write into flash not erased since boot", 1, 0, 4000, 200, std::nullopt},
        {"a range past the end of the flash", 8, 0, 8 * 4096 - 100, 200, std::nullopt},
        {"a range past the end of the RAM", 0, 1, 0x80000000 + 8000, 200, std::nullopt},
        {"a memory it does not have", 0, 2, 0, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(SmallUpdateMode());
        Connect();
        const Bytes before = m_instrument->Flash();
        // A count of 0 must succeed too: the two rows that erase nothing pass it.
        ASSERT_EQ(Erase(0, c.erased), 0u);
        EXPECT_NE(Transfer(c.memory, c.address, Pattern(c.length, 9), c.checksum), 0u);
        if (c.erased == 1 && c.address >= 4096) {
            EXPECT_TRUE(std::equal(before.begin() + 4096, before.end(), m_instrument->Flash().begin() + 4096))
                << "nothing of a refused block is written";
        }
        Disconnect();
    }
}

// Sends the messages one by one, to begin with one length and deliver another. The 150 bytes would
// fit the erased sector, so only the begun length of 100 can refuse them.
TEST_F(Transfers, ABlockPastTheBegunRangeIsRefused)
{
    Start(SmallUpdateMode());
    Connect();
    ASSERT_EQ(Erase(0, 1), 0u);
    IT::CReqXfrBegin begin(&m_it);
    begin.length = 100;
    ASSERT_TRUE(Ask(begin));
    ASSERT_EQ(LastAckResult(), 0u);
    const Bytes data = Pattern(150, 3);
    IT::CReqXfrData block(&m_it);
    block.length = 150;
    // The message holds a bare pointer, so data has to live until the block is sent.
    block.data = data.data();
    // Ask is true for a refused block as well; the verdict is in LastAckResult.
    ASSERT_TRUE(Ask(block));
    EXPECT_NE(LastAckResult(), 0u);
    IT::CReqXfrEnd end(&m_it);
    ASSERT_TRUE(Ask(end));
    EXPECT_NE(LastAckResult(), 0u) << "a transfer with a refused block never ends well";
}

// The whole container goes to flash as the updater sends it; the reboot
// into the operating system tests it first.
TEST_F(Transfers, RebootBootsTheContainerInFlashOnlyWhenItPassesItsTests)
{
    const Bytes valid = ContainerTool::StandIn::MakeContainer();
    Bytes damaged = valid;
    damaged[0x20 + 800] ^= 0x01;  // a byte of the first image's first section
    struct Case {
        const char* name;
        const Bytes& container;
        std::uint32_t imageType, osVersion, osBuild;
    };
    const Case cases[] = {
        {"valid", valid, 0, 124, 994},
        {"damaged", damaged, 4, 210, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentSettings settings;
        settings.startMode = Mode::UpdateMode;
        Start(settings);
        Connect();
        // Rounds up to whole sectors of 65536 bytes: 65536 bytes need one, 65537 need two.
        const std::uint32_t sectors = static_cast<std::uint32_t>((c.container.size() + 65535) / 65536);
        ASSERT_EQ(Erase(0, sectors), 0u);
        ASSERT_EQ(Transfer(0, 0, c.container), 0u);

        // Read before the reboot is sent, since Reconnect takes the path from before it.
        const std::string before = m_instrument->Path();
        Ctrl::CReqReboot reboot(&m_ctrl);
        reboot.target = 0;
        Send(TalqTest::WriteFrame(reboot));
        Reconnect(before);
        EXPECT_EQ(Vendor(2), c.imageType);
        EXPECT_EQ(Vendor(4), c.osVersion);
        EXPECT_EQ(Vendor(5), c.osBuild);
        Disconnect();
    }
}

TEST_F(Transfers, TheDisplayShowsTextsAndProgress)
{
    Start(SmallUpdateMode());
    Connect();
    UI::CQryInfo info(&m_ui);
    ASSERT_TRUE(Ask(info));
    EXPECT_EQ(m_ui.lastInfo.result, 0u);
    ASSERT_EQ(m_ui.lastInfo.count, 1u);
    EXPECT_EQ(m_ui.lastInfo.entries[0].variant, 2u);
    UI::CReqBegin begin(&m_ui);
    ASSERT_TRUE(Ask(begin));

    UI::CReqText text(&m_ui);
    // The length leaves out the terminating zero: the text has 10 characters.
    text.SetText("Erasing...", 10);
    Send(TalqTest::WriteFrame(text));
    UI::CReqProgress progress(&m_ui);
    progress.percent = 45;
    Send(TalqTest::WriteFrame(progress));
    UI::CReqEnd end(&m_ui);
    ASSERT_TRUE(Ask(end));  // texts and progress have no answer: this is the next

    // Read only after the end was answered, by which time the text and progress sent before it
    // have been handled. Both still stand on the display after the end.
    const Sim::InstrumentRecord record = m_instrument->Record();
    EXPECT_EQ(record.display, (std::vector<std::string>{"T:Erasing...", "P:45"}));
    EXPECT_EQ(record.displayTexts, (std::vector<std::string>{"Erasing..."}));
    EXPECT_EQ(record.displayProgress, (std::vector<int>{45}));
    EXPECT_EQ(m_instrument->Display().text, "Erasing...");
    EXPECT_EQ(m_instrument->Display().progress, 45);
}

// The 64 bytes fill 0x80000100 to 0x8000013F. The addresses tried are the first filled byte, the
// start of the RAM below it, and 0x80000140, the first byte after it.
TEST_F(Transfers, CodeStartsOnlyInRamThatATransferFilled)
{
    Start(SmallUpdateMode());
    Connect();
    ASSERT_EQ(Transfer(1, 0x80000100, Pattern(64, 5)), 0u);
    for (std::uint32_t address : {0x80000100u, 0x80000000u, 0x80000140u}) {
        Ctrl::CReqBoot boot(&m_ctrl);
        boot.address = address;
        Send(TalqTest::WriteFrame(boot));
    }
    // The answer shows that the boot requests sent before it were handled, so the record is
    // complete.
    Ctrl::CQryVersion version(&m_ctrl);
    ASSERT_TRUE(Ask(version));  // CReqBoot has no answer
    using Start = std::pair<std::uint32_t, bool>;
    EXPECT_EQ(m_instrument->Record().codeStarts,
              (std::vector<Start>{{0x80000100u, true}, {0x80000000u, false}, {0x80000140u, false}}));
}

}  // namespace
}  // namespace SimTest
