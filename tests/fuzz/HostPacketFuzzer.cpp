// What a device sends, as the virtual bus host receives it: every packet
// through the reader of device packets under each expectation, and through
// one real open handle (a socket pair, the handle's own receive path, its
// bulk and interrupt queues and the caller's read buffer).
//
// Input: one mode byte, then steps of [op][size low][size high][bytes].
//   mode bit 0   the handle is a data handle (else a query handle)
//   mode bits 1+ size of the caller's read buffer, in 1,024-byte units
//   op % 4       0 the device sends `size` bytes as one packet, 1 a bulk
//                read is started, 2 an interrupt packet is taken, 3 the
//                outstanding read is cancelled (size and bytes only for 0)

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/VirtualBusConnection.h"
#include "orbo/usb/driver/VirtualBusDevicePacket.h"

namespace {

using namespace Orbo::USB::Driver;
using namespace Orbo::USB::Driver::VirtualBus;

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

// The reader, alone: whatever it accepts lies inside the packet and keeps
// to the sizes of the bus.
void ReadAlone(const std::uint8_t* packet, std::size_t size)
{
    const Expecting expectations[] = {Expecting::Opened, Expecting::QueryHandle, Expecting::DataHandle};
    const std::size_t replies[] = {NoReplyAwaited, 0, 2, 255, MaxTransferSize};
    for (Expecting expecting : expectations) {
        for (std::size_t awaited : replies) {
            const DevicePacket read = ParseDevicePacket(packet, size, expecting, awaited);
            if (!read.valid)
                continue;
            Check(read.type == packet[0]);
            Check(read.bodySize <= size - 1);
            if (read.bodySize)
                Check(read.body > packet && read.body + read.bodySize <= packet + size);
            switch (read.type) {
            case Opened:
                Check(expecting == Expecting::Opened && size >= OpenedSize);
                break;
            case IoctlReply:
                Check(expecting != Expecting::Opened && awaited != NoReplyAwaited && read.bodySize <= awaited);
                break;
            case BulkIn:
                Check(expecting == Expecting::DataHandle && read.bodySize <= MaxTransferSize);
                break;
            case Interrupt:
                Check(expecting == Expecting::DataHandle && read.bodySize == InterruptPacketSize);
                break;
            case BulkInError:
            case InterruptError:
                Check(expecting == Expecting::DataHandle && size >= ErrorPacketSize);
                break;
            default:
                Check(false);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const Access access = (mode & 1) ? Access::Data : Access::Query;
    const std::size_t readSize = std::min<std::size_t>(MaxTransferSize, (mode >> 1) * 1024u + 1);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        return 0;
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    CCompletionQueue queue;
    // Exactly the size given, so that ASan sees any write beyond it.
    std::unique_ptr<std::uint8_t[]> readBuffer(new std::uint8_t[readSize]);
    {
        CVirtualBusConnection handle(Orbo::CUniqueFd(pair[0]), access, 1, wake);
        handle.Associate(queue, 7);
        for (std::size_t at = 1; at + 3 <= size;) {
            const std::uint8_t op = data[at] % 4;
            const std::size_t wanted = data[at + 1] | static_cast<std::size_t>(data[at + 2]) << 8;
            at += 3;
            if (op == 0) {
                const std::size_t length = std::min(wanted, size - at);
                if (length == 0)
                    continue;
                // Exactly the packet's bytes, for the reader alone.
                std::unique_ptr<std::uint8_t[]> packet(new std::uint8_t[length]);
                std::copy(data + at, data + at + length, packet.get());
                at += length;
                ReadAlone(packet.get(), length);
                // A full socket keeps the packet out, as a device that waits.
                if (send(pair[1], packet.get(), length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                    errno != EAGAIN)
                    break;  // the handle has closed the connection
            } else if (op == 1) {
                handle.StartRead(readBuffer.get(), readSize);
            } else if (op == 2) {
                std::uint8_t interrupt[InterruptPacketSize];
                std::size_t count = 0;
                handle.ReadInterruptPacket(interrupt, count);
                Check(count == 0 || count == InterruptPacketSize);
            } else {
                handle.Cancel(Operation::Read);
            }
            // As the I/O thread does: the socket is read only while the
            // handle asks for it (not while its queues are full).
            if (handle.PollEvents() & POLLIN)
                handle.OnReadable();
            Completion done;
            while (queue.WaitFor(done, std::chrono::milliseconds(0)))
                Check(done.bytes <= readSize);
        }
        handle.Close();
    }  // the handle closes its end of the pair
    close(pair[1]);
    close(wake);
    return 0;
}
