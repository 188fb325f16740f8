#pragma once

// fennik5-cli against virtual Fennik 5s on a bus folder of the test's own
// (only that bus: FENNIK_USB_BACKEND=virtual), with a record of updates of
// the test's own ($XDG_STATE_HOME).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "JsonObject.h"
#include "sim/instrument/VirtualInstrument.h"
#include "support/TempFolder.h"
#include "tests/tools/RunProgram.h"

namespace CliTest {

using FennikTest::ProgramResult;
using Sim::InstrumentSettings;

class CliFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A virtual Fennik 5, plugged in on the test's bus.
    Sim::CVirtualInstrument& Plug(InstrumentSettings settings = {});
    ProgramResult Run(const std::vector<std::string>& args) const;
    std::unique_ptr<CCliProcess> Start(const std::vector<std::string>& args) const;

    std::string File(const std::string& name) const { return m_files.Path() + "/" + name; }
    std::string RecordFile() const { return m_state.Path() + "/fennik5/updates.log"; }
    std::vector<std::string> RecordLines() const;

    // The carried container, as the test carries it too.
    static std::vector<std::uint8_t> Carried();
    // The flash of instrument begins with container.
    static bool FlashHolds(const Sim::CVirtualInstrument& instrument,
                           const std::vector<std::uint8_t>& container);
    // The lines of text; each must be a JSON object (a failure otherwise).
    static std::vector<JsonObject> JsonLines(const std::string& text);
    static std::vector<std::string> Lines(const std::string& text);

    FennikTest::PrivateBus m_bus;
    FennikTest::TempFolder m_files{"fennik-cli"};
    FennikTest::TempFolder m_state{"fennik-cli-state"};
    std::vector<std::unique_ptr<Sim::CVirtualInstrument>> m_instruments;

private:
    std::optional<std::string> m_stateBefore;
};

}  // namespace CliTest
