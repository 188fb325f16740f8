#pragma once

// A failure reported to protocols through OnError. Codes 1 to 7 belong to
// the port layer (texts: CPortBase::GetErrorText); every other code is the
// concrete port's own.

namespace Talq::Port {

struct PortError {
    int code = 0;
    int osError = 0;  // the operating system's error number, or 0
};

enum PortErrorCode : int {
    kPortFailure = 1,
    kMessageCrcError = 2,
    kBufferSizeError = 3,
    kUnknownProtocol = 4,
    kUnregisteredProtocol = 5,
    kSendFailed = 6,
    kUnknownMessage = 7,
};

}  // namespace Talq::Port
