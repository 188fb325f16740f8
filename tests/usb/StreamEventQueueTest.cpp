// A stream's event queue: records in order with their bytes, one wake-up
// per batch, receive buffers lent and given back, growth that keeps order;
// nothing allocated per record once it has its sizes.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "common/AllocationCount.h"
#include "orbo/usb/StreamEventQueue.h"
#include "orbo/usb/USBEvents.h"

namespace UsbTest {
namespace {

using namespace Orbo::USB;
using Bytes = std::vector<uint8_t>;

constexpr size_t kBufferSize = 4096;

Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

StreamRecord Read(int count)
{
    StreamRecord r;
    r.type = EVT_USB_STREAM_READ;
    r.length = count;
    return r;
}

TEST(StreamEventQueueTest, RecordsComeOutInOrderWithTheirBytesCutToABuffer)
{
    struct Case {
        size_t pushed;  // payload bytes handed to Push
        size_t kept;
    };
    const Case cases[] = {{0, 0},
                          {16, 16},
                          {StreamRecord::kInlineBytes, StreamRecord::kInlineBytes},
                          {StreamRecord::kInlineBytes + 1, StreamRecord::kInlineBytes + 1},
                          {kBufferSize, kBufferSize},
                          {kBufferSize + 100, kBufferSize}};
    // A ring of two grows on the way.
    CStreamEventQueue queue(kBufferSize, 2);
    std::vector<Bytes> sent;
    for (size_t i = 0; i < std::size(cases); ++i) {
        sent.push_back(Pattern(cases[i].pushed, static_cast<uint8_t>(i)));
        StreamRecord r = Read(static_cast<int>(cases[i].pushed));
        r.writeId = static_cast<int>(i);
        queue.Push(r, cases[i].pushed ? sent.back().data() : nullptr,
                   static_cast<int>(cases[i].pushed));
    }
    // Taken one by one while the earlier are still out: both buffers lent.
    std::vector<StreamRecord> taken(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(queue.Take(taken[i]));
        EXPECT_EQ(taken[i].writeId, static_cast<int>(i));
        ASSERT_EQ(taken[i].size, static_cast<int>(cases[i].kept));
        EXPECT_EQ(taken[i].length, static_cast<int>(cases[i].kept));
        if (cases[i].kept == 0)
            EXPECT_EQ(taken[i].Data(), nullptr);
        else
            EXPECT_EQ(Bytes(taken[i].Data(), taken[i].Data() + cases[i].kept),
                      Bytes(sent[i].begin(), sent[i].begin() + cases[i].kept));
    }
    StreamRecord none;
    EXPECT_FALSE(queue.Take(none));
    // Three payloads needed a buffer at once: one more than the two.
    EXPECT_EQ(queue.BufferCount(), 3u);
    for (const StreamRecord& r : taken)
        queue.Done(r);
}

TEST(StreamEventQueueTest, OneWakeUpPerBatchAndNoAllocationPerRecord)
{
    CStreamEventQueue queue(kBufferSize, 4);
    const Bytes large = Pattern(1000, 1);
    const Bytes small = Pattern(20, 2);
    // Many small records (replies, interrupt packets, write completions)
    // and, as on a stream, one read that needs a buffer at a time.
    auto round = [&](int records) {
        int wakes = 0;
        for (int i = 0; i < records; ++i) {
            const Bytes& payload = i == records / 2 ? large : small;
            wakes += queue.Push(Read(0), payload.data(), static_cast<int>(payload.size()));
        }
        StreamRecord r;
        int taken = 0;
        while (queue.Take(r)) {
            queue.Done(r);
            ++taken;
        }
        return std::make_pair(wakes, taken);
    };
    EXPECT_EQ(round(40), std::make_pair(1, 40));  // grows to 64 records
    const size_t before = Bench::AllocationsSoFar();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(round(40), std::make_pair(1, 40));
    EXPECT_EQ(Bench::AllocationsSoFar() - before, 0u);
    EXPECT_EQ(queue.BufferCount(), 2u);

    // A push while the consumer is taking rides on the wake-up in progress.
    StreamRecord r;
    EXPECT_TRUE(queue.Push(Read(0)));
    ASSERT_TRUE(queue.Take(r));
    EXPECT_FALSE(queue.Push(Read(0)));
    ASSERT_TRUE(queue.Take(r));
    EXPECT_FALSE(queue.Take(r));
    EXPECT_TRUE(queue.Push(Read(0)));
}

}  // namespace
}  // namespace UsbTest
