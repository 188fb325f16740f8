#pragma once

// The common step of every family's Decode: build the message on the
// stack, read it, and hand it to its handler, unless the frame ended
// before the message did.

#include "talq/streams/BitStreamI.h"

namespace Talq::Port {

template <class Msg, class Protocol, class... Args>
void ReadAndHandle(Protocol* protocol, CBitStreamI& stream, void (Protocol::*handler)(const Msg&),
                   Args... args)
{
    Msg msg(protocol, args...);
    msg.Read(stream);
    if (stream.Failed())
        return;
    (protocol->*handler)(msg);
}

}  // namespace Talq::Port
