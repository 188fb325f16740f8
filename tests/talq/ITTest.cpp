// IT messages: byte layouts, the layouts that follow the object's own
// version, CRpyInfo's tables, blocks that claim more than their frame, the
// dispatcher's drops, and every message written and read back.

#include <gtest/gtest.h>

#include "Recorder.h"
#include "TestPort.h"

using namespace TalqTest;
using namespace Talq::Protocol::IT;

namespace {

// One region: address 0x00100000, 256 sectors of 65536 bytes.
const Bytes kOneRegion{0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,
                       0x01, 0x00, 0x00, 0x01, 0x00, 0x00};
// Comes after a region's first 12 bytes from version 3 on: eight tag bytes, then extra as a 32-bit
// field, here 9.
const Bytes kTagAndExtra{1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x00, 0x00, 0x09};
// The 16-bit counts of tables 1 and 2. A table with no entries still takes up its count.
const Bytes kTwoEmptyTables{0x00, 0x00, 0x00, 0x00};

}  // namespace

// Literal bytes pin the wire format, since EveryMessageRoundTrips would still pass if Read and
// Write changed alike. A frame is four big-endian 32-bit words (total length, family 2, version,
// message id), then the body and two check bytes. The length counts itself and the check bytes:
// with no body it is 16 + 2 = 18, or 0x12.
TEST(IT, RequestLayouts)
{
    CTestPort port;
    CITRecorder v0(&port, 0);
    CQryInfo query(&v0);
    EXPECT_EQ(WriteFrame(query), (Bytes{0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x02, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x1F}));
    CReqErase erase(&v0);
    erase.sector = 3;
    // memory and region, left at 0, take the first four body bytes and sector the last four: 16 +
    // 8 + 2 = 26, or 0x1A.
    EXPECT_EQ(WriteFrame(erase),
              (Bytes{0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x2D, 0xA4}));
    const Bytes abc{0x61, 0x62, 0x63};
    CReqXfrData data(&v0);
    data.length = 3;
    data.data = abc.data();
    // The block's length goes ahead of it as a 32-bit field, and the odd size is not padded: 16 +
    // 4 + 3 + 2 = 25, or 0x19.
    EXPECT_EQ(WriteFrame(data),
              (Bytes{0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63, 0x6C, 0x01}));
    CReqXfrEnd end(&v0);
    end.checksum = 0x0201;
    EXPECT_EQ(BodyOf(WriteFrame(end)), (Bytes{0x02, 0x01}));

    CITRecorder v3(&port, 3);
    CQryInfo query3(&v3);
    // The version word comes from the protocol object that the message was built with. It is the
    // one header word that differs from the first query, and the check bytes change with it, so
    // they cover the header too.
    EXPECT_EQ(WriteFrame(query3), (Bytes{0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x02, 0x00,
                                         0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0xDE, 0xCD}));
}

TEST(IT, AcknowledgementResults)
{
    CTestPort port;
    CITRecorder it(&port, 0);
    // Without a given result an acknowledgement starts at 21, so the 0 expected below shows that
    // reading replaced this default.
    EXPECT_EQ(CAckErase(&it).result, 21u);
    port.Deliver(MakeFrame(2, 0, 9, {0x00, 0x00}));
    EXPECT_EQ(it.lastResult, 0u);
    port.Deliver(MakeFrame(2, 0, 9, {0x00, 0x07}));
    EXPECT_EQ(it.lastResult, 7u);
    // lastResult itself starts at 0, so the count is what confirms that the first frame reached
    // the handler.
    EXPECT_EQ(it.handled.size(), 2u);
}

TEST(IT, ReqMemWriteCarriesParamFromVersionOne)
{
    CTestPort port;
    const Bytes block{0xAA};
    // 0 and 1 are the two sides of the switch. The recorder lives for one pass, so it is
    // unregistered before the next one registers with the same port.
    for (std::uint32_t version : {0u, 1u, 4u}) {
        CITRecorder it(&port, version);
        CReqMemWrite msg(&it);
        msg.memory = 1;
        msg.region = 2;
        msg.address = 0x10;
        msg.param = 0x77;
        msg.length = 1;
        msg.data = block.data();
        Bytes expected{0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10};
        // param sits between address and length, so the body grows from 13 to 17 bytes. At version
        // 0 it is left out although the message has it set.
        if (version >= 1)
            expected = Cat({expected, {0x00, 0x00, 0x00, 0x77}});
        expected = Cat({expected, {0x00, 0x00, 0x00, 0x01, 0xAA}});
        EXPECT_EQ(BodyOf(WriteFrame(msg)), expected) << version;
    }
}

TEST(IT, RpyInfoLayoutFollowsTheObjectsVersion)
{
    CTestPort port;
    {
        // The braces end this recorder before the version-3 one is built, so the port has one IT
        // object at a time.
        CITRecorder v2(&port, 2);
        // A frame of version 4 still reads with the object's version-2 layout.
        ASSERT_EQ(port.Deliver(MakeFrame(2, 4, 1, Cat({kOneRegion, kTwoEmptyTables}))), 0);
        ASSERT_EQ(v2.handled.size(), 1u);
        const CRpyInfo& info = v2.lastInfo;
        EXPECT_EQ(info.tables[0].count, 1u);
        EXPECT_EQ(info.tables[0].regions[0].address, 0x00100000u);
        EXPECT_EQ(info.tables[0].regions[0].sectorCount, 256u);
        EXPECT_EQ(info.tables[0].regions[0].sectorSize, 65536u);
        // The counts are 16 bits wide on the wire, so the sum cannot wrap and is 0 only if both
        // are.
        EXPECT_EQ(info.tables[1].count + info.tables[2].count, 0u);
    }
    {
        CITRecorder v3(&port, 3);
        // The added 12 bytes belong to the region, not to the message, so they come before the
        // count of table 1.
        ASSERT_EQ(port.Deliver(MakeFrame(2, 3, 1, Cat({kOneRegion, kTagAndExtra, kTwoEmptyTables}))), 0);
        ASSERT_EQ(v3.handled.size(), 1u);
        const CRpyInfo::Region& r = v3.lastInfo.tables[0].regions[0];
        EXPECT_EQ(r.tag[0], 1);
        EXPECT_EQ(r.tag[7], 8);
        EXPECT_EQ(r.extra, 9u);
        EXPECT_EQ(r.sectorSize, 65536u);
        // The version-2 body is too short for a version-3 reader: dropped.
        ASSERT_EQ(port.Deliver(MakeFrame(2, 3, 1, Cat({kOneRegion, kTwoEmptyTables}))), 0);
        EXPECT_EQ(v3.handled.size(), 1u);
    }
}

TEST(IT, RpyInfoCounts)
{
    CTestPort port;
    CITRecorder it(&port, 0);
    CRpyInfo empty(&it);
    EXPECT_EQ(BodyOf(WriteFrame(empty)), Bytes(6, 0x00));

    // A count above 16 is kept, but none of its entries is read: the next
    // table's count follows at once.
    ASSERT_EQ(port.Deliver(MakeFrame(2, 0, 1, Cat({{0x00, 0x11}, kOneRegion, {0x00, 0x00}}))), 0);
    ASSERT_EQ(it.handled.size(), 1u);
    EXPECT_EQ(it.lastInfo.tables[0].count, 17u);
    // RegionCount tells how many entries can be used, while count keeps the number from the wire
    // so that the message writes back unchanged. Bound a loop over regions by RegionCount.
    EXPECT_EQ(it.lastInfo.RegionCount(0), 0u);
    EXPECT_EQ(it.lastInfo.tables[1].count, 1u);
    EXPECT_EQ(it.lastInfo.tables[1].regions[0].sectorCount, 256u);

    // Sixteen entries claimed, one present: the frame ends first, dropped.
    Bytes claimsSixteen = kOneRegion;
    // Index 1 is the low byte of the big-endian count. 16 is still within the limit, so the
    // entries are read: they need 192 bytes, and 16 follow the count.
    claimsSixteen[1] = 16;
    EXPECT_EQ(port.Deliver(MakeFrame(2, 0, 1, Cat({claimsSixteen, kTwoEmptyTables}))), 0);
    EXPECT_EQ(it.handled.size(), 1u);
}

// Blocks whose length field reaches past the frame are never handed out:
// not into the check value, not beyond the buffer.
TEST(IT, BlocksThatClaimMoreThanTheFrameAreDropped)
{
    CTestPort port;
    CITRecorder it(&port, 0);
    // Three block bytes are present. Claims of 4 and 5 end inside the two check bytes, 6 is the
    // first to pass the frame, and 0xFFFFFFFF would wrap a 32-bit sum of position and length.
    for (std::uint32_t claimed : {4u, 5u, 6u, 1000u, 0xFFFFFFFFu}) {
        const Bytes body{std::uint8_t(claimed >> 24), std::uint8_t(claimed >> 16),
                         std::uint8_t(claimed >> 8), std::uint8_t(claimed), 1, 2, 3};
        EXPECT_EQ(port.Deliver(MakeFrame(2, 0, 4, body)), 0);
        // Message 15 has a 16-bit result ahead of the length, which moves the same claims to
        // another offset.
        EXPECT_EQ(port.Deliver(MakeFrame(2, 0, 15, Cat({{0, 0}, body}))), 0);
    }
    EXPECT_TRUE(it.handled.empty());
    // The same three bytes with their true length get through, so it is the claimed length that
    // caused the drops.
    EXPECT_EQ(port.Deliver(MakeFrame(2, 0, 4, {0, 0, 0, 3, 1, 2, 3})), 0);
    EXPECT_EQ(it.lastBlock, (Bytes{1, 2, 3}));
}

TEST(IT, FramesTheDispatcherDoesNotDecode)
{
    CTestPort port;
    CITRecorder it(&port, 0);
    // The frame's version is held against the highest one accepted, 4, and not against the
    // object's own: 4 reaches this version-0 object below.
    EXPECT_EQ(port.Deliver(MakeFrame(2, 5, 0, {})), 0);
    EXPECT_EQ(port.Deliver(MakeFrame(2, 0, 22, {})), 0);
    // Message 9 needs a 16-bit result, so a body of one byte ends too early.
    EXPECT_EQ(port.Deliver(MakeFrame(2, 0, 9, {0x00})), 0);
    EXPECT_TRUE(it.handled.empty());
    EXPECT_EQ(port.Deliver(MakeFrame(2, 4, 0, {})), 0);
    EXPECT_EQ(it.handled.size(), 1u);
}

// Every IT message, fields set, from each version, in both field modes:
// the handler of its class runs and the message writes the same frame
// again.
TEST(IT, EveryMessageRoundTrips)
{
    // Has bytes with and without bit 7, which MIDI mode must keep clear in what it sends. The
    // array outlives the messages, which point into it.
    const Bytes block{0x00, 0x7F, 0x80, 0xFF, 0x12};
    for (bool midi : {false, true}) {
        for (std::uint32_t version = 0; version <= 4; ++version) {
            CTestPort port(midi);
            CITRecorder it(&port, version);

            CQryInfo qryInfo(&it);
            CRpyInfo rpyInfo(&it);
            rpyInfo.tables[0].count = 2;
            // Entry 0 stays at its defaults, so a reader that loses its place between entries
            // shows up in entry 1. tag and extra are set for all versions but written from 3 on.
            rpyInfo.tables[0].regions[1] = {7, 8, 9, {1, 2, 3, 4, 5, 6, 7, 8}, 10};
            rpyInfo.tables[2].count = 40;  // kept, no entries
            CReqXfrBegin xfrBegin(&it);
            xfrBegin.memory = 1;
            xfrBegin.region = 0xFFFF;
            xfrBegin.address = 0x80000000;
            xfrBegin.length = 49130;
            CReqXfrData xfrData(&it);
            xfrData.length = std::uint32_t(block.size());
            xfrData.data = block.data();
            CReqXfrEnd xfrEnd(&it);
            xfrEnd.checksum = 0xFEDC;
            CReqErase erase(&it);
            erase.memory = 1;
            erase.region = 3;
            erase.sector = 0x01020304;
            CReqReset reset(&it);
            CReqChecksum checksum(&it);
            checksum.memory = 0x7F;
            checksum.region = 0x7E;
            checksum.address = 1;
            checksum.length = 2;
            CRpyChecksum rpyChecksum(&it);
            rpyChecksum.result = 0x7D;
            rpyChecksum.checksum = 0xFFFFFFFF;
            CReqMemDump memDump(&it);
            memDump.address = 5;
            memDump.length = 6;
            CAckMemDump ackMemDump(&it);
            ackMemDump.result = 0;
            ackMemDump.length = std::uint32_t(block.size());
            ackMemDump.data = block.data();
            CReqMemWrite memWrite(&it);
            memWrite.param = 0xABCDEF01;
            memWrite.length = 2;
            memWrite.data = block.data();
            CAckMemWrite ackMemWrite(&it);
            ackMemWrite.result = 1;
            ackMemWrite.value = 0x11223344;
            CReqUpdRefChecksum updRef(&it);
            CReqIdentify identify(&it);
            CAckXfrBegin a3(&it, 0);
            CAckXfrData a5(&it, 0xFFFF);
            CAckXfrEnd a7(&it, 1);
            CAckErase a9(&it, 2);
            CAckReset a11(&it, 3);
            CAckUpdRefChecksum a19(&it, 4);
            CAckIdentify a21(&it, 5);

            // The index in this array is the message id, which the loop below relies on: a new
            // message goes at its own id, and the loop bound has to follow.
            Talq::Port::CMsgBase* messages[] = {
                &qryInfo,   &rpyInfo,  &xfrBegin,    &a3,          &xfrData,   &a5,
                &xfrEnd,    &a7,       &erase,       &a9,          &reset,     &a11,
                &checksum,  &rpyChecksum, &memDump,  &ackMemDump,  &memWrite,  &ackMemWrite,
                &updRef,    &a19,      &identify,    &a21};
            for (std::uint32_t id = 0; id < 22; ++id) {
                const Bytes frame = WriteFrame(*messages[id]);
                // Emptied for each id, so the one entry expected below is from this frame.
                it.handled.clear();
                ASSERT_EQ(port.Deliver(frame), 0) << id;
                ASSERT_EQ(it.handled.size(), 1u) << "id " << id << " v" << version << " midi " << midi;
                EXPECT_EQ(it.handled[0].id, id);
                EXPECT_EQ(it.handled[0].frame, frame) << "id " << id << " v" << version;
            }
            // lastInfo is set by id 1 alone and lastBlock by id 4 alone, so both still hold what
            // this pass delivered.
            EXPECT_EQ(it.lastInfo.tables[2].count, 40u);
            // Below version 3 the tag is not sent, and the decoded entry keeps a zero there.
            EXPECT_EQ(it.lastInfo.tables[0].regions[1].tag[0], version >= 3 ? 1 : 0);
            EXPECT_EQ(it.lastBlock, block);
        }
    }
}
