#pragma once

// fennik5-cli list: every instrument found, with the versions that the
// engine reads from it on connection.

#include <memory>
#include <vector>

#include "cli/LoopCommand.h"
#include "cli/UsbSession.h"

class CStopSignal;
class CUpdateEngine;
namespace Orbo::Port {
class CPortUSB;
}

class CListCommand : public CLoopCommand {
public:
    explicit CListCommand(bool json);
    ~CListCommand() override;

protected:
    void Start() override;
    void OnTick() override;

private:
    struct Entry;

    void Connect();
    bool AllRead() const;
    void Print();

    bool m_json;
    std::unique_ptr<CStopSignal> m_stop;
    std::unique_ptr<CUsbSession> m_usb;
    std::vector<std::unique_ptr<Entry>> m_entries;
    bool m_connected = false;
    bool m_made = false;  // the ports and engines exist
    int m_ticks = 0;  // since the ports were made
};
