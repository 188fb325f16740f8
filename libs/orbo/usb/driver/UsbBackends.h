#pragma once

// Which backends the driver layer runs in this process: the USB driver
// check offers its permission installer only when real USB devices are
// reached.

namespace Orbo::USB::Driver {

// A driver made by CreateUsbDriver runs the libusb backend (real devices).
bool RealUsbBackendRunning();
// Called by CreateUsbDriver with what it started.
void NoteRealUsbBackend(bool running);

}  // namespace Orbo::USB::Driver
