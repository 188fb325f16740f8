// fennik5-cli update --all and --watch: several virtual Fennik 5s at once,
// each on its own port and engine; one's failure or pull ends its own row
// only; the station takes instruments as they are plugged in, once per
// serial number, and one that failed again when it comes back.

#include <nlohmann/json.hpp>

#include <signal.h>

#include <map>
#include <optional>

#include "CliFixture.h"
#include "CliTerminal.h"
#include "cli/ExitCode.h"
#include "support/WaitFor.h"
#include "talq/protocol/it/ITBase.h"
#include "talq/protocol/it/ReqXfrData.h"

namespace CliTest {
namespace {

using Sim::MessageRef;
namespace IT = Talq::Protocol::IT;

// These two must agree with the image that Carried() returns: UpToDate copies them into an
// instrument, and the tests compare os_after with the version.
constexpr int kCarriedVersion = 124;
constexpr int kCarriedBuild = 994;

// The name becomes part of the device's path on the bus (b is found as "/1-b.1" in
// TheExitStatusOfAll), while the serial number is what the program reports. The other settings
// keep their defaults, among them an installed version that the program reports as 120.
InstrumentSettings Named(const std::string& name, const std::string& serial)
{
    InstrumentSettings settings;
    settings.name = name;
    settings.serial = serial;
    return settings;
}

// Both version and build equal the carried ones, so an update without --force reports success and
// transfers nothing.
InstrumentSettings UpToDate(const std::string& name, const std::string& serial)
{
    InstrumentSettings settings = Named(name, serial);
    settings.flashOsVersion = kCarriedVersion;
    settings.flashOsBuild = kCarriedBuild;
    return settings;
}

// Stands for a device that another program has open. The program cannot identify it, so its row
// goes by its path instead of its serial number.
InstrumentSettings Held(const std::string& name, const std::string& serial)
{
    InstrumentSettings settings = Named(name, serial);
    settings.held = true;
    return settings;
}

// The cable is pulled as the third data block arrives.
InstrumentSettings PulledMidWay(const std::string& name, const std::string& serial)
{
    InstrumentSettings settings = Named(name, serial);
    // The station test plugs the same instrument in again and expects it to finish, so it relies
    // on the pull happening once and not again at the next third block.
    settings.unplugOn = MessageRef{IT::CITBase::kProtocolId, IT::CReqXfrData::kId, 3};
    return settings;
}

// Goes by the protocol and not by the kind of message, so the first request of a transfer is
// enough, even before a data block. False therefore means that no transfer was begun, which is
// stronger than finding the flash unchanged.
bool ReceivedAnyImageTransfer(const Sim::CVirtualInstrument& instrument)
{
    for (const Sim::MessageEntry& m : instrument.Record().messages)
        if (m.received && m.protocolId == IT::CITBase::kProtocolId)
            return true;
    return false;
}

// Stretches the erase so that a test can send a signal or plug in another device while it lasts.
// Tests first wait for the status "Freeing space for update..." to know that it has begun.
InstrumentSettings SlowErase(const std::string& name, const std::string& serial)
{
    InstrumentSettings settings = Named(name, serial);
    settings.eraseDelayMs = 150;
    return settings;
}

// Must match the program's output character for character, the order of the fields included.
// Nothing is escaped here, so it suits plain serial numbers and texts.
std::string StatusLine(const std::string& serial, const std::string& text)
{
    return "{\"event\":\"status\",\"serial\":\"" + serial + "\",\"text\":\"" + text + "\"}";
}

// Ends after the code, without the closing brace, so that it still matches when more fields follow
// in the object.
std::string OutcomeLine(const std::string& serial, ExitCode code)
{
    return "{\"event\":\"outcome\",\"serial\":\"" + serial + "\",\"code\":" +
           std::to_string(static_cast<int>(code));
}

// Adds two readers to the fixture, one for the record the program keeps of its runs and one for
// its --json output. Both sort by serial number, so a test can judge one instrument apart from its
// neighbours.
class Bench : public CliFixture {
protected:
    // The record's outcome lines of one serial number.
    std::vector<std::string> RecordedOutcomes(const std::string& serial) const
    {
        std::vector<std::string> outcomes;
        // The quotes and the spaces around the field make the whole serial number match: a search
        // for F5-00010 does not find F5-000100.
        for (const std::string& line : RecordLines())
            if (line.find(" serial=\"" + serial + "\" ") != std::string::npos &&
                line.find(" outcome ") != std::string::npos)
                outcomes.push_back(line);
        return outcomes;
    }

    // Every line a JSON object that names its instrument, but for the
    // closing summary (and notes); the summary's instruments by serial.
    static std::map<std::string, nlohmann::json> Summary(const std::string& out)
    {
        std::map<std::string, nlohmann::json> bySerial;
        const std::vector<std::string> lines = Lines(out);
        EXPECT_FALSE(lines.empty());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // With exceptions turned off, a line that is not JSON gives a discarded value. That is
            // no object, so the line is reported as a failure and skipped, and the rest is still
            // checked.
            const nlohmann::json object = nlohmann::json::parse(lines[i], nullptr, false);
            EXPECT_TRUE(object.is_object()) << lines[i];
            if (!object.is_object())
                continue;
            const std::string event = object.value("event", "");
            if (event == "summary") {
                // The index counts from 0: in an output of five lines the summary has to be at i =
                // 4.
                EXPECT_EQ(i + 1, lines.size()) << "the summary closes the output";
                // A later row replaces an earlier one with the same serial number, so two
                // instruments that share one leave a single entry. A test that needs both rows has
                // to read the summary line itself.
                for (const nlohmann::json& instrument : object.at("instruments"))
                    bySerial[instrument.at("serial").get<std::string>()] = instrument;
            } else if (event != "note") {
                EXPECT_TRUE(object.contains("serial")) << lines[i];
            }
        }
        return bySerial;
    }
};

TEST_F(Bench, AllAtOnceOneInstrumentsFailureOrPullEndsItsOwnRowOnly)
{
    InstrumentSettings refusing = Named("b", "F5-000012");
    // The refusal comes in the middle of the transfer, as the pull of c does, so both failures
    // happen while a and d may still be writing.
    refusing.failDataBlock = 4;
    const Sim::CVirtualInstrument& first = Plug(Named("a", "F5-000011"));
    Plug(refusing);
    Plug(PulledMidWay("c", "F5-000013"));
    const Sim::CVirtualInstrument& last = Plug(Named("d", "F5-000014"));

    const ProgramResult r = Run({"update", "--all", "--json"});
    // Two of the four succeed, yet the exit status is Failed: successes do not hide a failure, and
    // the lost contact of c shows in its own row.
    EXPECT_EQ(r.exitCode, static_cast<int>(ExitCode::Failed)) << r.out << r.err;
    std::map<std::string, nlohmann::json> summary = Summary(r.out);
    ASSERT_EQ(summary.size(), 4u) << r.out;
    struct Expected {
        const char* serial;
        ExitCode code;
        const char* says;
    };
    // The texts are beginnings, compared with rfind(..., 0) == 0, so a row may say more after
    // them, such as which instrument was lost.
    const Expected expected[] = {
        {"F5-000011", ExitCode::Ok, "Update completed successfully."},
        {"F5-000012", ExitCode::Failed, "ERROR: Data block 4 was not accepted."},
        {"F5-000013", ExitCode::LostContact, "ERROR: Lost contact with"},
        {"F5-000014", ExitCode::Ok, "Update completed successfully."},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.serial);
        const nlohmann::json& s = summary[e.serial];
        EXPECT_EQ(s.value("result", ""), ExitCodeName(e.code));
        // The fallbacks make a missing field fail: -1 is no exit code, and 0 is not the version
        // 120 expected below.
        EXPECT_EQ(s.value("code", -1), static_cast<int>(e.code));
        EXPECT_EQ(s.value("text", "").rfind(e.says, 0), 0u) << s.dump();
        EXPECT_EQ(s.value("os_before", 0), 120);
        if (e.code == ExitCode::Ok)
            EXPECT_EQ(s.value("os_after", 0), kCarriedVersion);
        else
            EXPECT_TRUE(s.at("os_after").is_null());
    }
    EXPECT_TRUE(FlashHolds(first, Carried()));
    EXPECT_TRUE(FlashHolds(last, Carried()));
    // Each run in the record under its own serial number.
    const ProgramResult log = Run({"log", "--serial", "F5-000012"});
    // Without this check an empty log would pass the loop below unnoticed, and back() on an empty
    // list is undefined.
    ASSERT_FALSE(Lines(log.out).empty());
    for (const std::string& line : Lines(log.out))
        EXPECT_NE(line.find(" serial=\"F5-000012\" "), std::string::npos) << line;
    EXPECT_NE(Lines(log.out).back().find("outcome failed \"ERROR: Data block 4"), std::string::npos);
}

TEST_F(Bench, TheExitStatusOfAll)
{
    struct Case {
        const char* name;
        std::vector<InstrumentSettings> instruments;
        ExitCode code;
        // A key is compared with the end of a row's name. A serial number matches itself, and
        // "/1-b.1" matches a full bus path whose folder differs from run to run.
        std::map<std::string, std::string> results;  // serial (or the end of a path): result
    };
    const Case cases[] = {
        {"none connected", {}, ExitCode::NoInstrument, {}},
        {"one updated, one up to date (not written)",
         {Named("a", "F5-000021"), UpToDate("b", "F5-000022")},
         ExitCode::Ok,
         {{"F5-000021", "ok"}, {"F5-000022", "ok"}}},
        {"one held by another application: refused, the other updated",
         {Named("a", "F5-000061"), Held("b", "F5-000062")},
         ExitCode::Failed,
         // Not identified, its serial number unknown: its row goes by its path.
         {{"F5-000061", "ok"}, {"/1-b.1", "failed"}}},
        {"one without a serial number: refused (it could not be followed), the other updated",
         {Named("a", "F5-000063"), Named("n", "")},
         ExitCode::Failed,
         {{"F5-000063", "ok"}, {"/1-n.1", "failed"}}},
        {"two share a serial number: both refused, the other updated",
         {Named("a", "F5-000031"), Named("b", "F5-000031"), Named("c", "F5-000032")},
         ExitCode::Failed,
         {{"F5-000031", "failed"}, {"F5-000032", "ok"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the instruments of the case before, so that each run finds just its own on the
        // bus.
        m_instruments.clear();
        for (const InstrumentSettings& settings : c.instruments)
            Plug(settings);
        const ProgramResult r = Run({"update", "--all", "--json"});
        EXPECT_EQ(r.exitCode, static_cast<int>(c.code)) << r.out << r.err;
        // With nothing connected the message goes to the error output and there are no rows to
        // look up, so the case ends here.
        if (c.results.empty()) {
            EXPECT_NE(r.err.find("ERROR: No Fennik 5 found."), std::string::npos) << r.err;
            continue;
        }
        std::map<std::string, nlohmann::json> summary = Summary(r.out);
        // The map has one entry for each serial number, not for each instrument: in the last case
        // three are plugged in, two of them as F5-000031, and two entries are expected.
        ASSERT_EQ(summary.size(), c.results.size()) << r.out;
        for (const auto& [key, result] : c.results) {
            const auto row = std::find_if(summary.begin(), summary.end(), [&](const auto& entry) {
                const std::string& serial = entry.first;
                // The length is compared first because the subtraction is unsigned and would wrap
                // around for a name shorter than the key.
                return serial.size() >= key.size() && serial.compare(serial.size() - key.size(), key.size(), key) == 0;
            });
            ASSERT_NE(row, summary.end()) << key << " in " << r.out;
            EXPECT_EQ(row->second.value("result", ""), result) << key << ": " << row->second.dump();
        }
    }
    // The up-to-date instrument was left alone; the twins were named.
    m_instruments.clear();
    const Sim::CVirtualInstrument& current = Plug(UpToDate("u", "F5-000041"));
    Plug(Named("t", "F5-000042"));
    Plug(Named("s", "F5-000042"));
    const ProgramResult plain = Run({"update", "--all"});
    EXPECT_EQ(plain.exitCode, static_cast<int>(ExitCode::Failed)) << plain.out << plain.err;
    EXPECT_FALSE(ReceivedAnyImageTransfer(current));
    // A pipe: one line per event, each beginning with the serial number,
    // then the summary table.
    const std::vector<std::string> lines = Lines(plain.out);
    const auto summaryAt = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("SERIAL", 0) == 0; });
    ASSERT_NE(summaryAt, lines.end()) << plain.out;
    // "F5-00004" is the common beginning of F5-000041 and F5-000042, so one test covers the lines
    // of all three instruments; blank lines are let through.
    for (auto line = lines.begin(); line != summaryAt; ++line)
        EXPECT_TRUE(line->empty() || line->rfind("F5-00004", 0) == 0) << *line;
    EXPECT_NE(plain.out.find("have the same serial number F5-000042"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Up to date"), std::string::npos) << plain.out;
    // --quiet: the summary alone.
    const ProgramResult quiet = Run({"update", "--all", "--quiet"});
    EXPECT_EQ(quiet.exitCode, static_cast<int>(ExitCode::Failed)) << quiet.out << quiet.err;
    // The heading and two more lines, though three instruments are plugged in: the pair that
    // shares F5-000042 does not get a line each.
    ASSERT_EQ(Lines(quiet.out).size(), 3u) << quiet.out;
    EXPECT_EQ(quiet.out.rfind("SERIAL", 0), 0u) << quiet.out;
}

TEST_F(Bench, TheStationTakesEachInstrumentOnceAndAFailedOneAgain)
{
    // The station starts on an empty bus and has to notice each instrument as it comes. The count
    // of 3 is made up by F5-000051, F5-000052 and the second try of F5-000053; if the lost first
    // try counted too, the station would end before the recovery.
    const auto station = Start({"update", "--watch", "--count", "3", "--json"});
    const auto outcome = [](const char* serial, ExitCode code) {
        return std::string("{\"event\":\"outcome\",\"serial\":\"") + serial + "\",\"code\":" +
               std::to_string(static_cast<int>(code));
    };
    Sim::CVirtualInstrument& first = Plug(Named("a", "F5-000051"));
    ASSERT_TRUE(station->WaitForOutput(outcome("F5-000051", ExitCode::Ok))) << station->Out();
    EXPECT_TRUE(FlashHolds(first, Carried()));

    const Sim::CVirtualInstrument& current = Plug(UpToDate("b", "F5-000052"));
    ASSERT_TRUE(station->WaitForOutput(outcome("F5-000052", ExitCode::Ok))) << station->Out();
    // An instrument that is already up to date still gets an outcome and counts towards the three,
    // although nothing was sent to update it.
    EXPECT_FALSE(ReceivedAnyImageTransfer(current));

    // The first again, after its success: left alone.
    first.Unplug();
    ASSERT_EQ(first.Plug(), 0);
    // Taken once the first is back on the bus and compared after the station has ended. An equal
    // number means that no further message passed in either direction, so the station did not
    // merely skip the transfer.
    const std::size_t firstMessages = first.Record().messages.size();

    Sim::CVirtualInstrument& pulled = Plug(PulledMidWay("c", "F5-000053"));
    ASSERT_TRUE(station->WaitForOutput(outcome("F5-000053", ExitCode::LostContact))) << station->Out();
    // Plugged in again, in its update mode with half a system: recovered.
    ASSERT_EQ(pulled.Plug(), 0);
    // The exit status is Ok although one try lost contact: the later success of the same serial
    // number makes up for it.
    EXPECT_EQ(station->Wait(), static_cast<int>(ExitCode::Ok)) << station->Out() << station->Err();
    EXPECT_TRUE(FlashHolds(pulled, Carried()));
    EXPECT_EQ(first.Record().messages.size(), firstMessages);

    std::map<std::string, nlohmann::json> summary = Summary(station->Out());
    // Four outcomes were reported for three serial numbers. F5-000053 ended twice, and its entry
    // has to show the second ending.
    ASSERT_EQ(summary.size(), 3u) << station->Out();
    EXPECT_EQ(summary["F5-000051"].value("result", ""), "ok");
    EXPECT_EQ(summary["F5-000052"].value("up_to_date", false), true);
    EXPECT_EQ(summary["F5-000053"].value("result", ""), "ok");
}

TEST_F(Bench, CtrlCWarnsWhichAreMidUpdateAndASecondStopsThemAll)
{
    InstrumentSettings slow = Named("a", "F5-000071");
    // The slow erase keeps both updates running long enough for the two signals to arrive before
    // either is done.
    slow.eraseDelayMs = 150;
    const Sim::CVirtualInstrument& first = Plug(slow);
    slow = Named("b", "F5-000072");
    slow.eraseDelayMs = 150;
    const Sim::CVirtualInstrument& second = Plug(slow);
    const auto bench = Start({"update", "--all", "--json"});
    // Both have to be in the middle of their update before the first signal, as the warning is
    // expected to name the two of them.
    for (const char* serial : {"F5-000071", "F5-000072"})
        ASSERT_TRUE(bench->WaitForOutput(std::string("{\"event\":\"status\",\"serial\":\"") + serial +
                                         "\",\"text\":\"Freeing space for update...\"}"))
            << bench->Out();
    bench->Signal(SIGINT);
    // The first Ctrl-C only warns. The test waits for the warning before it sends the second,
    // because two equal signals sent close together can merge into one.
    ASSERT_TRUE(bench->WaitForOutput("Updates are running on F5-000071, F5-000072.")) << bench->Out();
    bench->Signal(SIGINT);
    EXPECT_EQ(bench->Wait(), static_cast<int>(ExitCode::Interrupted)) << bench->Out() << bench->Err();
    std::map<std::string, nlohmann::json> summary = Summary(bench->Out());
    ASSERT_EQ(summary.size(), 2u) << bench->Out();
    for (const char* serial : {"F5-000071", "F5-000072"}) {
        EXPECT_EQ(summary[serial].value("result", ""), "interrupted") << serial;
        // The outcome must say that the update was stopped, not that contact was lost or that the
        // instrument refused something.
        EXPECT_EQ(summary[serial].value("text", "").rfind("Update stopped.", 0), 0u) << serial;
    }
    // Both wait in their update mode for the next update.
    EXPECT_EQ(first.CurrentMode(), Sim::Mode::UpdateMode);
    EXPECT_EQ(second.CurrentMode(), Sim::Mode::UpdateMode);
}

TEST_F(Bench, TheStationFinishesWhatItStartedBeforeItEndsAtItsCount)
{
    Plug(Named("a", "F5-000081"));
    Plug(Named("b", "F5-000082"));
    const Sim::CVirtualInstrument& slow = Plug(SlowErase("c", "F5-000083"));
    // The slow erase of c makes a and b finish first, so the count of 2 is reached while c is
    // still being written. Ending at once would leave c with half a system; three rows are
    // therefore expected from a count of two.
    const ProgramResult r = Run({"update", "--watch", "--count", "2", "--json"});
    // Two were done first; the third, started with them, was finished too.
    EXPECT_EQ(r.exitCode, static_cast<int>(ExitCode::Ok)) << r.out << r.err;
    std::map<std::string, nlohmann::json> summary = Summary(r.out);
    ASSERT_EQ(summary.size(), 3u) << r.out;
    for (const char* serial : {"F5-000081", "F5-000082", "F5-000083"}) {
        EXPECT_EQ(summary[serial].value("result", ""), "ok") << serial;
    }
    EXPECT_TRUE(FlashHolds(slow, Carried()));
    EXPECT_EQ(slow.CurrentMode(), Sim::Mode::OperatingSystem);
    // One outcome in the record shows that the end of the station did not close this run a second
    // time.
    EXPECT_EQ(RecordedOutcomes("F5-000083").size(), 1u);
}

// Whatever one device does on the bus (its control requests stall or take
// most of a second, it belongs to another product and another program holds
// it, another program holds it just as an instrument restarts), every
// instrument of the bench is updated as if it were alone. The assertions
// are on outcomes, never on time.
TEST_F(Bench, ANeighbourNeverReachesAnotherInstrument)
{
    InstrumentSettings stalled = Named("z", "F5-000099");
    stalled.stallControl = true;
    InstrumentSettings slow = Named("z", "F5-000098");
    slow.controlDelayMs = 800;
    InstrumentSettings otherProduct = Held("z", "T3-000001");
    // A different interface class and product id make this a device of another product; being held
    // as well, it must not turn into a report about a Fennik 5 in use.
    otherProduct.interfaceClass = 3;
    otherProduct.productId = 2;
    const InstrumentSettings heldFennik = Held("z", "F5-000097");
    struct Case {
        const char* name;
        // Each case sets one of the two: a neighbour that is there before the program starts, or
        // one that arrives while instrument a is restarting.
        std::optional<InstrumentSettings> atStart;
        std::optional<InstrumentSettings> asOneRestarts;
    };
    const Case cases[] = {
        {"control requests that stall, from the start", stalled, std::nullopt},
        {"control requests of 0.8 s each, plugged as one restarts", std::nullopt, slow},
        {"another product held by another program", otherProduct, std::nullopt},
        {"a held device plugged as one restarts", std::nullopt, heldFennik},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_instruments.clear();
        // Its restarts last long enough for a device to come meanwhile.
        InstrumentSettings restartsSlowly = Named("a", "F5-000091");
        restartsSlowly.rebootDelayMs = 1500;
        const Sim::CVirtualInstrument& a = Plug(restartsSlowly);
        const Sim::CVirtualInstrument& b = Plug(Named("b", "F5-000092"));
        if (c.atStart)
            Plug(*c.atStart);
        const auto bench = Start({"update", "--all", "--json"});
        if (c.asOneRestarts) {
            // Once a has received the reboot request it is off the bus for 1.5 s, and the
            // neighbour is plugged in during that gap. The program must not take the newcomer for
            // the instrument it is waiting for.
            ASSERT_TRUE(FennikTest::WaitFor([&] { return a.Record().CountReceived("CReqReboot") > 0; }, 60s));
            Plug(*c.asOneRestarts);
        }
        // The exit code is judged below just for another product. A neighbour that is itself a
        // Fennik 5 may fail in a row of its own and change the code, which says nothing about a
        // and b.
        const int code = bench->Wait();
        std::map<std::string, nlohmann::json> summary = Summary(bench->Out());
        for (const char* serial : {"F5-000091", "F5-000092"})
            EXPECT_EQ(summary[serial].value("result", ""), "ok") << serial << "\n" << bench->Out() << bench->Err();
        EXPECT_TRUE(FlashHolds(a, Carried()));
        EXPECT_TRUE(FlashHolds(b, Carried()));
        // Another product makes no row: the bench ends as if it were not there.
        if (c.atStart && c.atStart->interfaceClass != 1) {
            // Two rows for three devices: the other product is neither reported as failed nor
            // counted, so the exit status stays Ok.
            EXPECT_EQ(summary.size(), 2u) << bench->Out();
            EXPECT_EQ(code, static_cast<int>(ExitCode::Ok)) << bench->Out() << bench->Err();
        }
    }
}

// More instruments than the window's table holds: each one has a slot,
// none is left out, none is kept from coming back after its restarts.
TEST_F(Bench, TwentyFourInstrumentsAreAllVerified)
{
    constexpr int kCount = 24;
    for (int i = 0; i < kCount; ++i) {
        // Starting at 10 keeps the serial numbers distinct and of equal length: i = 0 gives
        // F5-100010 and i = 23 gives F5-100033.
        InstrumentSettings settings = Named("i" + std::to_string(i), "F5-1000" + std::to_string(10 + i));
        Plug(settings);
    }
    const ProgramResult r = Run({"update", "--all", "--json"});
    EXPECT_EQ(r.exitCode, static_cast<int>(ExitCode::Ok)) << r.out << r.err;
    std::map<std::string, nlohmann::json> summary = Summary(r.out);
    // Entries go by serial number, so 24 of them also show that no two instruments were mixed up
    // under one number.
    EXPECT_EQ(summary.size(), static_cast<std::size_t>(kCount)) << r.out;
    for (const auto& [serial, row] : summary)
        EXPECT_EQ(row.value("result", ""), "ok") << serial << ": " << row.dump();
    // Checks the devices themselves and not just the report, as a row that says ok does not prove
    // what was written.
    for (const auto& instrument : m_instruments)
        EXPECT_TRUE(FlashHolds(*instrument, Carried()));
}

TEST_F(Bench, AStopLeavesAnOutcomeAlreadyReachedAsItIs)
{
    struct Case {
        const char* name;
        std::vector<int> signals;
        // The value Wait returns. After two Ctrl-C the program exits with its own code; SIGTERM is
        // expected to end it by the signal, which shows as kKilledBy plus the signal's number.
        int ends;
    };
    const Case cases[] = {
        {"Ctrl-C twice", {SIGINT, SIGINT}, static_cast<int>(ExitCode::Interrupted)},
        {"SIGTERM", {SIGTERM}, CCliProcess::kKilledBy + SIGTERM},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_instruments.clear();
        // Each case gets serial numbers of its own: n = 0 gives F5-000100 and F5-000110, n = 1
        // gives F5-000101 and F5-000111. The record lasts for the whole test, and reused numbers
        // would bring a second outcome into the count below.
        const std::string quick = "F5-00010" + std::to_string(n);
        const std::string slow = "F5-00011" + std::to_string(n++);
        const auto station = Start({"update", "--watch", "--json"});
        Plug(Named("q", quick));
        // The quick one has to be finished before the slow one is even plugged in, so that its
        // outcome already stands when the signal comes.
        ASSERT_TRUE(station->WaitForOutput(OutcomeLine(quick, ExitCode::Ok))) << station->Out();
        Plug(SlowErase("s", slow));
        ASSERT_TRUE(station->WaitForOutput(StatusLine(slow, "Freeing space for update...")))
            << station->Out();
        for (std::size_t i = 0; i < c.signals.size(); ++i) {
            station->Signal(c.signals[i]);
            // Waits for the warning after each signal but the last, which ends the program. For
            // two Ctrl-C that is after the first; for the single SIGTERM there is no wait.
            if (i + 1 < c.signals.size()) {
                ASSERT_TRUE(station->WaitForOutput("Updates are running on " + slow + "."))
                    << station->Out();
            }
        }
        EXPECT_EQ(station->Wait(), c.ends) << station->Out() << station->Err();
        std::map<std::string, nlohmann::json> summary = Summary(station->Out());
        // Expected in both cases: even when SIGTERM ends the program, the summary has to be
        // written first.
        ASSERT_EQ(summary.size(), 2u) << station->Out();
        EXPECT_EQ(summary[quick].value("result", ""), "ok");
        EXPECT_EQ(summary[slow].value("result", ""), "interrupted");
        // The quick one's run is in the record once, as it ended.
        const std::vector<std::string> recorded = RecordedOutcomes(quick);
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded.front().find("interrupted"), std::string::npos) << recorded.front();
    }
}

TEST_F(Bench, ASecondInstrumentWithTheSerialOfARunIsRefusedAndNeverTakenForIt)
{
    // The slow erase leaves time to plug in the twin during the update. The restart afterwards
    // takes the first off the bus for 0.3 s, while the twin with the same serial number stays
    // there and could be mistaken for it.
    InstrumentSettings first = SlowErase("a", "F5-000091");
    first.rebootDelayMs = 300;
    const Sim::CVirtualInstrument& original = Plug(first);
    const auto bench = Start({"update", "--all", "--json"});
    ASSERT_TRUE(bench->WaitForOutput(StatusLine("F5-000091", "Freeing space for update...")))
        << bench->Out();
    // Plugged mid-update: still there when the first restarts.
    const Sim::CVirtualInstrument& twin = Plug(Named("t", "F5-000091"));
    // Failed because of the refused twin, although the instrument whose update was running
    // completes it.
    EXPECT_EQ(bench->Wait(), static_cast<int>(ExitCode::Failed)) << bench->Out() << bench->Err();
    EXPECT_TRUE(FlashHolds(original, Carried()));
    EXPECT_FALSE(ReceivedAnyImageTransfer(twin));
    // Reads the rows in their order instead of calling Summary, whose map would keep just one of
    // two rows with the same serial number.
    std::vector<nlohmann::json> rows;
    for (const std::string& line : Lines(bench->Out()))
        if (const nlohmann::json o = nlohmann::json::parse(line, nullptr, false); o.value("event", "") == "summary")
            rows = o.at("instruments").get<std::vector<nlohmann::json>>();
    ASSERT_EQ(rows.size(), 2u) << bench->Out();
    // The run that was going comes first and the refused twin second; the text of the second row
    // tells the user why.
    EXPECT_EQ(rows[0].value("result", ""), "ok") << rows[0].dump();
    EXPECT_EQ(rows[1].value("result", ""), "failed") << rows[1].dump();
    EXPECT_EQ(rows[1].value("serial", ""), "F5-000091");
    EXPECT_NE(rows[1].value("text", "").find("The serial number F5-000091 is already being updated"),
              std::string::npos)
        << rows[1].dump();
}

// A unit with the serial number of an instrument that is restarting, plugged
// before that one is back: whichever comes first is followed, and what it
// says ends the run; neither is ever written. Once the twin has gone, the
// original is recovered by the next update.
TEST_F(Bench, ASecondInstrumentWithTheSerialPluggedDuringARestartIsNeverWritten)
{
    InstrumentSettings first = Named("a", "F5-000091");
    // A restart of 1.5 s leaves time to plug in the twin before the original is back.
    first.rebootDelayMs = 1500;
    Sim::CVirtualInstrument& original = Plug(first);
    const auto bench = Start({"update", "--all", "--json"});
    // Waits for the reboot request itself. A twin plugged in earlier would be a different case,
    // that of two instruments sharing a number before the restart.
    ASSERT_TRUE(FennikTest::WaitFor([&] { return original.Record().CountReceived("CReqReboot") > 0; }, 60s));
    Sim::CVirtualInstrument& twin = Plug(Named("t", "F5-000091"));
    EXPECT_EQ(bench->Wait(), static_cast<int>(ExitCode::Failed)) << bench->Out() << bench->Err();
    // The original was asked to restart but not sent any part of the image, so its system is still
    // whole when the run fails.
    EXPECT_FALSE(ReceivedAnyImageTransfer(original));
    EXPECT_FALSE(ReceivedAnyImageTransfer(twin));
    const std::map<std::string, nlohmann::json> summary = Summary(bench->Out());
    ASSERT_EQ(summary.size(), 1u) << bench->Out();
    EXPECT_EQ(summary.at("F5-000091").value("result", ""), "failed") << bench->Out();

    // The twin has to go first: with both on the bus the next update would refuse the pair for
    // their shared serial number.
    twin.Unplug();
    // The run may end before the original's restart is over, so the test waits until it is on the
    // bus again.
    ASSERT_TRUE(FennikTest::WaitFor([&] { return original.IsPlugged(); }, 30s));
    const ProgramResult again = Run({"update", "--all", "--json"});
    EXPECT_EQ(again.exitCode, static_cast<int>(ExitCode::Ok)) << again.out << again.err;
    EXPECT_TRUE(FlashHolds(original, Carried()));
}

TEST_F(Bench, AnInstrumentsStringsReachNoTerminalRaw)
{
    // Holds terminal sequences for a colour and a window title, with the BEL that ends the title,
    // and a DEL. A terminal would act on them if they were printed as they are.
    const std::string escapes = "F5-\x1b[31mRED\x1b]0;owned\x07\x7f";
    // Each control byte becomes four printable characters, a backslash, an x and two hex digits,
    // while the text between them stays: the ESC byte reads \x1b.
    const std::string shown = "F5-\\x1b[31mRED\\x1b]0;owned\\x07\\x7f";
    // 63 characters, far longer than the other serial numbers here, to show whether a table cuts
    // it off.
    const std::string longSerial = "F5-" + std::string(60, '7');
    Plug(Named("e", escapes));
    Plug(Named("l", longSerial));
    const ProgramResult list = Run({"list"});
    const ProgramResult update = Run({"update", "--all"});
    EXPECT_EQ(update.exitCode, static_cast<int>(ExitCode::Ok)) << update.out << update.err;
    // Covers both commands and both of their output streams, since error messages may name the
    // instrument too.
    for (const ProgramResult* r : {&list, &update}) {
        for (const std::string* text : {&r->out, &r->err}) {
            EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
            EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
            EXPECT_EQ(text->find('\x7f'), std::string::npos) << *text;
        }
        // The escaped form has to be there: leaving the serial number out altogether would also
        // pass the checks above.
        EXPECT_NE(r->out.find(shown), std::string::npos) << r->out;
    }
    // The summary holds each serial number whole, however long.
    const std::vector<std::string> lines = Lines(update.out);
    const auto summaryAt = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("SERIAL", 0) == 0; });
    ASSERT_NE(summaryAt, lines.end()) << update.out;
    // The space after the serial number shows that it ends there and is not run into the next
    // column.
    EXPECT_TRUE(std::any_of(summaryAt, lines.end(),
                            [&](const std::string& l) { return l.rfind(longSerial + " ", 0) == 0; }))
        << update.out;
    // On a terminal: the live table and the summary, with none of the
    // device's sequences, and the long serial number whole in the summary.
    const ProgramResult terminal = RunOnTerminal({"update", "--all", "--force"}, 100, 10);
    // The run before brought both instruments up to date, so --force is what makes them go through
    // an update, and through the live table, once more.
    EXPECT_EQ(terminal.exitCode, static_cast<int>(ExitCode::Ok)) << terminal.out;
    // Looks for the device's own sequences and not for a bare ESC, because a live table uses
    // escape sequences itself to redraw.
    for (const char* raw : {"\x1b[31m", "\x1b]0;", "\x07", "\x7f"})
        EXPECT_EQ(terminal.out.find(raw), std::string::npos) << raw << " in " << terminal.out;
    EXPECT_NE(terminal.out.find(shown), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find(longSerial + " ok"), std::string::npos) << terminal.out;
    // JSON keeps the string as it is, escaped as JSON.
    const ProgramResult json = Run({"update", "--all", "--json"});
    // JSON requires control characters below 0x20 to be escaped, so no raw ESC may appear. DEL
    // lies outside that range and is not looked for. Parsing has to give back the exact original
    // bytes, which is why the entry is found under the unescaped string.
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(Summary(json.out).count(escapes), 1u) << json.out;
}

}  // namespace
}  // namespace CliTest
