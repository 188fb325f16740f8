#pragma once

// The host side of the in-process bus: a driver of the USB layer whose
// devices are the CDirectDevices of one CDirectBus. Completions come on the
// caller's thread (writes, and reads of frames that already wait) or on the
// device's thread (frames it sends later); the driver has no thread of its
// own.

#ifndef _WIN32
#include "orbo/platform/UniqueFd.h"
#endif
#include "orbo/usb/driver/HandleDriver.h"
#include "sim/direct/DirectHandle.h"

namespace Sim {

class CDirectBus;

class CDirectDriver final : public Orbo::USB::Driver::CHandleDriver<CDirectHandle> {
public:
    explicit CDirectDriver(CDirectBus& bus);
    // Closes every handle still open.
    ~CDirectDriver() override;

    int ChangeNoticeFd() const override;
    bool DrainChangeNotices() override;

    int Open(const std::string& path, Orbo::USB::Driver::Access access,
             Orbo::USB::Driver::Handle& handle) override;
    int Close(Orbo::USB::Driver::Handle handle) override;

    // From the bus: the set of plugged devices has changed.
    void Notify();

private:
    int ListDevices(Orbo::USB::Driver::InterfaceClass interfaceClass, std::vector<std::string>& paths) override;

    CDirectBus& m_bus;
#ifndef _WIN32
    Orbo::CUniqueFd m_notices;  // eventfd: readable after a plug or an unplug
#endif
};

}  // namespace Sim
