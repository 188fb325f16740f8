// An instrument that leaves as it is identified (its process dies, or its
// cable is pulled, as the last identification answer goes out), before any
// update and after the restart into update mode, alone and on the bench:
// the command ends by itself, says why in its own words, records a run
// that had started, and the next update verifies the instrument.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

#include "CliFixture.h"
#include "cli/ExitCode.h"

namespace CliTest {
namespace {

using Sim::ControlRef;
using Sim::LeaveOnControl;
using Sim::LeaveWay;
using Sim::Mode;

// The last request of identification: the unit name (vendor request 6).
constexpr ControlRef kLastIdentificationAnswer{ControlRef::Kind::Vendor, 6};

constexpr const char* kNoInstrument = "ERROR: No Fennik 5 found.";
constexpr const char* kLostContact = "ERROR: Lost contact with";

struct Case {
    const char* name;
    Mode mode;
    LeaveWay way;
    std::optional<int> backAfterMs;
    ExitCode code;
    const char* says;
};

const Case kCases[] = {
    {"dies as the first scan identifies it", Mode::OperatingSystem, LeaveWay::Die, std::nullopt,
     ExitCode::NoInstrument, kNoInstrument},
    {"pulled as the first scan identifies it, and stays out", Mode::OperatingSystem, LeaveWay::Pull,
     std::nullopt, ExitCode::NoInstrument, kNoInstrument},
    {"dies as it is identified in update mode", Mode::UpdateMode, LeaveWay::Die, std::nullopt,
     ExitCode::LostContact, kLostContact},
    {"pulled as it is identified in update mode, back 1.5 s later", Mode::UpdateMode, LeaveWay::Pull,
     1500, ExitCode::LostContact, kLostContact},
};

class Leave : public CliFixture {
protected:
    Sim::CVirtualInstrument& PlugLeaving(const Case& c, const std::string& name, const std::string& serial)
    {
        InstrumentSettings settings;
        settings.name = name;
        settings.serial = serial;
        settings.leaveOn = LeaveOnControl{kLastIdentificationAnswer, c.mode, c.way, c.backAfterMs};
        return Plug(settings);
    }

    // The command's exit code; it must end by itself.
    int RunToEnd(const std::vector<std::string>& args, std::string& out, std::string& err)
    {
        const std::unique_ptr<CCliProcess> process = Start(args);
        const int code = process->Wait(90s);
        out = process->Out();
        err = process->Err();
        return code;
    }

    // A run that had started has its outcome in the record, and the port's
    // own words behind it; one that had not left no line.
    void ExpectRecord(const Case& c, const std::string& serial, std::size_t linesBefore)
    {
        std::vector<std::string> lines;
        const std::vector<std::string> record = RecordLines();
        for (std::size_t i = linesBefore; i < record.size(); ++i)
            if (record[i].find("serial=\"" + serial + "\"") != std::string::npos)
                lines.push_back(record[i]);
        if (c.code == ExitCode::NoInstrument) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            return;
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(" outcome lost-contact \"ERROR: Lost contact with"), std::string::npos)
            << lines.back();
    }

    // Back on the bus (plugged in again where it stayed out or died), the
    // instrument is updated and verified.
    void ExpectRecovers(Sim::CVirtualInstrument& instrument, const Case& c)
    {
        if (!c.backAfterMs) {
            ASSERT_EQ(instrument.Plug(), 0);
        }
        std::string out, err;
        const int code = RunToEnd({"update", "--wait", "10"}, out, err);
        EXPECT_EQ(code, static_cast<int>(ExitCode::Ok)) << out << err;
        EXPECT_TRUE(FlashHolds(instrument, Carried()));
    }
};

TEST_F(Leave, AloneTheUpdateEndsWithItsCodeAndTheNextOneVerifies)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_instruments.clear();
        Sim::CVirtualInstrument& instrument = PlugLeaving(c, "leaving", "F5-000301");
        const std::size_t recordBefore = RecordLines().size();
        std::string out, err;
        const int code = RunToEnd({"update", "--reboot-wait", "5"}, out, err);
        ASSERT_NE(code, -1) << "it did not end by itself:\n" << out << err;
        EXPECT_EQ(code, static_cast<int>(c.code)) << out << err;
        EXPECT_NE((out + err).find(c.says), std::string::npos) << out << err;
        // The port's own words are not the person's.
        EXPECT_EQ((out + err).find("OnError"), std::string::npos) << out << err;
        ExpectRecord(c, "F5-000301", recordBefore);
        ExpectRecovers(instrument, c);
    }
}

TEST_F(Leave, OnTheBenchItEndsItsOwnRowAndTheOtherIsVerified)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_instruments.clear();
        InstrumentSettings steady;
        steady.name = "steady";
        steady.serial = "F5-000310";
        const Sim::CVirtualInstrument& other = Plug(steady);
        Sim::CVirtualInstrument& leaving = PlugLeaving(c, "leaving", "F5-000311");
        const std::size_t recordBefore = RecordLines().size();
        std::string out, err;
        const int code = RunToEnd({"update", "--all", "--json", "--reboot-wait", "5"}, out, err);
        ASSERT_NE(code, -1) << "it did not end by itself:\n" << out << err;
        EXPECT_NE(code, static_cast<int>(ExitCode::Ok)) << out << err;

        std::optional<nlohmann::json> summary;
        for (const std::string& line : Lines(out)) {
            const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            if (object.is_object() && object.value("event", "") == "summary")
                summary = object;
        }
        ASSERT_TRUE(summary) << out << err;
        std::map<std::string, nlohmann::json> rows;
        for (const nlohmann::json& row : summary->at("instruments"))
            rows[row.value("serial", "")] = row;
        EXPECT_EQ(rows["F5-000310"].value("result", ""), ExitCodeName(ExitCode::Ok)) << out;
        // A row that was never opened goes by its path when its serial
        // number was never read; it is the only other row.
        ASSERT_EQ(rows.size(), 2u) << out;
        rows.erase("F5-000310");
        const nlohmann::json& row = rows.begin()->second;
        EXPECT_EQ(row.value("result", ""), ExitCodeName(c.code)) << row.dump();
        EXPECT_EQ(row.value("text", "").rfind(c.says, 0), 0u) << row.dump();
        EXPECT_TRUE(FlashHolds(other, Carried()));
        ExpectRecord(c, "F5-000311", recordBefore);
        // Alone again, so that a plain update takes it.
        std::erase_if(m_instruments, [&](const auto& instrument) { return instrument.get() == &other; });
        ExpectRecovers(leaving, c);
    }
}

}  // namespace
}  // namespace CliTest
