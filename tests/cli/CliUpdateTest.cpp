// fennik5-cli update against the virtual Fennik 5: the whole update with
// the carried container and with a container file, refused containers,
// the instrument's failures as exit codes, a pulled cable and the recovery
// after it, the choice of instrument, the output for scripts and the
// record of updates.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>

#include "CliFixture.h"
#include "cli/ExitCode.h"
#include "talq/protocol/ctrl/CtrlBase.h"
#include "talq/protocol/ctrl/ReqReboot.h"
#include "talq/protocol/it/ITBase.h"
#include "talq/protocol/it/ReqXfrData.h"
#include "update/CabFile.h"

namespace CliTest {
namespace {

using Sim::MessageRef;
namespace Ctrl = Talq::Protocol::Ctrl;
namespace IT = Talq::Protocol::IT;

constexpr int kOk = static_cast<int>(ExitCode::Ok);

class Update : public CliFixture {
protected:
    // ASSERT_TRUE returns from this function alone, and needs it to return void; a test that calls
    // it goes on after a failure, which is still reported. An existing file is replaced.
    void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) const
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    static bool Has(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }
};

// Output lines are sorted into progress and statuses, and the engine's texts are looked up one by
// one among the statuses, so their order is not checked. The character test casts to unsigned char
// because a UTF-8 byte such as 0xC3 may be negative as a char and would then fall below 0x20.
TEST_F(Update, TheCarriedContainerPlainOutputForAPipe)
{
    const Sim::CVirtualInstrument& instrument = Plug();
    const ProgramResult r = Run({"update"});
    ASSERT_EQ(r.exitCode, kOk) << r.out << r.err;
    EXPECT_TRUE(FlashHolds(instrument, Carried()));

    // Not a terminal: plain lines, no control characters, progress in
    // 10 % steps, the engine's texts as they come.
    for (const char c : r.out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    std::vector<std::string> statuses;
    for (const std::string& line : Lines(r.out)) {
        std::smatch m;
        // The whole line has to fit, so a status that merely contains "Progress:" stays a status.
        // Capture 1 is the number: 30 passes, 35 would fail.
        if (std::regex_match(line, m, std::regex("Progress: (\\d+)%"))) {
            EXPECT_EQ(std::stoi(m[1]) % 10, 0) << line;
        } else {
            statuses.push_back(line);
        }
    }
    for (const char* text : {"Your current OS is v1.20.", "Rebooting to update mode...",
                             "Freeing space for update...", "Sending update...", "Restarting...",
                             "Waiting for reboot to complete...", "Update completed successfully."})
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), text), statuses.end()) << text;
    EXPECT_TRUE(Has(r.out, "Progress: 100%")) << r.out;
}

TEST_F(Update, AContainerFileIsWrittenAndItsVersionVerified)
{
    const std::string file = File("os-1.40.bin");
    const ProgramResult made = FennikTest::RunProgram(
        FENNIK_CONTAINER_TOOL, {"make", "standin", file, "--version", "140", "--build", "77"}, m_files.Path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty());
    // Were the file equal to the carried container, the flash check would pass even if --container
    // were ignored.
    ASSERT_NE(bytes, Carried());

    const Sim::CVirtualInstrument& instrument = Plug();
    const ProgramResult r = Run({"update", "--container", file, "--json"});
    ASSERT_EQ(r.exitCode, kOk) << r.out << r.err;
    EXPECT_TRUE(FlashHolds(instrument, bytes));
    // The instrument came back with the file's system, which the engine
    // expected: its reconnection reports 1.40 build 77.
    const std::vector<JsonObject> events = JsonLines(r.out);
    ASSERT_FALSE(events.empty());
    for (const JsonObject& e : events) {
        const std::string kind = e.at("event").text;
        EXPECT_TRUE(kind == "instrument" || kind == "status" || kind == "progress" || kind == "outcome")
            << kind;
        if (kind == "progress") {
            EXPECT_EQ(std::stoi(e.at("percent").text) % 10, 0);
        }
    }
    // The outcome has to be the last event and the instrument the first, so a script can stop
    // reading at the outcome.
    const JsonObject& outcome = events.back();
    EXPECT_EQ(outcome.at("event").text, "outcome");
    EXPECT_EQ(outcome.at("code").text, "0");
    EXPECT_EQ(outcome.at("result").text, "ok");
    EXPECT_EQ(outcome.at("text").text, "Update completed successfully.");
    EXPECT_EQ(events.front().at("event").text, "instrument");
    EXPECT_EQ(events.front().at("serial").text, "F5-000001");
    EXPECT_TRUE(Has(RecordLines().front(), "container=\"1.40 build 77\"")) << RecordLines().front();
}

// One instrument stays plugged in for all four runs and its messages are looked at after the last,
// so a single message sent by any of them fails the test.
TEST_F(Update, ARefusedContainerSendsNothing)
{
    const std::vector<std::uint8_t> carried = Carried();
    ASSERT_FALSE(carried.empty());
    const CCabFile cab(carried.data(), static_cast<std::uint32_t>(carried.size()));
    ASSERT_TRUE(cab.IsValid());
    std::vector<std::uint8_t> damaged = carried;
    // Changes one byte in the middle of the first image, so the checksum is what has to refuse the
    // file. For an image of 1000 bytes at offset 100 that is byte 600. XOR with a value other than
    // zero changes a byte whatever it held.
    damaged[cab.GetImageOffset(0) + cab.GetImageLength(0) / 2] ^= 0x5A;
    const std::vector<std::uint8_t> truncated(carried.begin(), carried.begin() + carried.size() / 3);
    const std::string text = "This is a letter, not an operating system.\n";
    const std::vector<std::uint8_t> letter(text.begin(), text.end());

    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* bytes;  // null: the file is missing
        const char* says;
    };
    const Case cases[] = {
        {"truncated", &truncated, "ERROR: "},
        {"damaged", &damaged, "ERROR: OS BinFile seems broken. Checksum does not match."},
        {"letter", &letter, "ERROR: Resource CAB-file does not"},
        {"missing", nullptr, "missing.bin: No such file"},
    };
    const Sim::CVirtualInstrument& instrument = Plug();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = File(std::string(c.name) + ".bin");
        if (c.bytes)
            WriteFile(file, *c.bytes);
        const ProgramResult r = Run({"update", "--container", file});
        EXPECT_EQ(r.exitCode, static_cast<int>(ExitCode::ContainerRefused)) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
    }
    EXPECT_TRUE(instrument.Record().messages.empty()) << "a refused container reached the instrument";
    // A refused container leaves no line in the record, unlike the failures in the next test.
    EXPECT_TRUE(RecordLines().empty());
}

// Each row sets one fault on default settings and expects the same ending in three places: the
// exit code, the last JSON event and the last line of the record. A new row has to end in Failed
// or LostContact, because the outcome's name in the record is chosen between these two.
TEST_F(Update, TheInstrumentsFailuresAreExitCodes)
{
    struct Case {
        const char* name;
        void (*set)(InstrumentSettings&);
        ExitCode code;
        const char* says;
        // What lies behind the text, in the record alone.
        const char* detail = nullptr;
    };
    // The third number of a MessageRef tells which message of that kind sets off the fault.
    // ReqReboot 1 is the restart into update mode and 2 the one into the new system, so the last
    // two rows stop the update at different points.
    const Case cases[] = {
        {"erase fails", [](InstrumentSettings& s) { s.failEraseSector = 2; }, ExitCode::Failed,
         "Erase sector 2 failed"},
        {"transfer refused", [](InstrumentSettings& s) { s.refuseXfrBegin = true; }, ExitCode::Failed,
         "ERROR: Unable to initiate data transfer."},
        {"stays in its system", [](InstrumentSettings& s) { s.stayInOsOnUpdateReboot = true; }, ExitCode::Failed,
         "ERROR: Synth is still not in update mode after reboot."},
        {"no transfer protocol", [](InstrumentSettings& s) { s.itVersion.reset(); }, ExitCode::Failed,
         "ERROR: Instrument does not support IT-protocol."},
        {"wrong version after", [](InstrumentSettings& s) { s.osAfterUpdate = Sim::ComponentVersion{130, 5}; },
         ExitCode::Failed, "ERROR: Update seems to have failed. Fennik 5 has version 130, build 5"},
        {"cable pulled", [](InstrumentSettings& s) { s.unplugOn = MessageRef{IT::CITBase::kProtocolId, IT::CReqXfrData::kId, 3}; },
         ExitCode::LostContact, "ERROR: Lost contact with"},
        // The instrument goes while a message is being written: the write
        // fails as a vanished device's does, and is said as lost contact.
        {"gone during a write", [](InstrumentSettings& s) { s.refuseWritesAfter = MessageRef{IT::CITBase::kProtocolId, IT::CReqXfrData::kId, 2}; },
         ExitCode::LostContact, "ERROR: Lost contact with", "OnError 20 (Bulk pipe write failed: No such device)"},
        // Not even a version query fits its frames: refused at once, before
        // any update began, and recorded all the same.
        {"frames smaller than any message", [](InstrumentSettings& s) { s.maxMessageSize = 16; },
         ExitCode::Failed, "ERROR: Instrument takes messages of only 16 bytes."},
        // It never comes back from its restart into update mode, or into
        // its new system.
        {"gone for good on the way to update mode", [](InstrumentSettings& s) { s.unplugOn = MessageRef{Ctrl::CCtrlBase::kProtocolId, Ctrl::CReqReboot::kId, 1}; },
         ExitCode::LostContact, "ERROR: The Fennik 5 did not come back after restarting."},
        {"gone for good on the way to its new system", [](InstrumentSettings& s) { s.unplugOn = MessageRef{Ctrl::CCtrlBase::kProtocolId, Ctrl::CReqReboot::kId, 2}; },
         ExitCode::LostContact, "ERROR: The Fennik 5 did not come back after restarting."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The instrument of the row before has to go first: with two on the bus and no --device
        // the run would end with NoInstrument instead.
        m_instruments.clear();
        InstrumentSettings settings;
        c.set(settings);
        Plug(settings);
        // The rows whose instrument stays away after a restart wait this time out, so it is kept
        // at two seconds.
        const ProgramResult r = Run({"update", "--json", "--reboot-wait", "2"});
        EXPECT_EQ(r.exitCode, static_cast<int>(c.code)) << r.out << r.err;
        const std::vector<JsonObject> events = JsonLines(r.out);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().at("event").text, "outcome");
        EXPECT_EQ(events.back().at("code").text, std::to_string(static_cast<int>(c.code)));
        EXPECT_EQ(events.back().at("result").text, ExitCodeName(c.code));
        EXPECT_TRUE(Has(events.back().at("text").text, c.says)) << events.back().at("text").text;
        // The record ends the run as the output does.
        const std::vector<std::string> record = RecordLines();
        ASSERT_FALSE(record.empty());
        // The record keeps the lines of earlier rows, so this row's outcome is sought in the last
        // line.
        const char* outcome = c.code == ExitCode::LostContact ? " outcome lost-contact \"" : " outcome failed \"";
        EXPECT_TRUE(Has(record.back(), outcome) && Has(record.back(), c.says)) << record.back();
        // The port's own wording is kept in the record for whoever looks into the failure, and
        // must not appear on either output stream.
        if (c.detail) {
            EXPECT_FALSE(Has(r.out + r.err, c.detail)) << "the port's words reached the person";
            EXPECT_TRUE(std::any_of(record.begin(), record.end(), [&](const std::string& line) {
                return Has(line, " detail \"") && Has(line, c.detail);
            })) << "no detail in the record";
        }
    }
}

// The first run loses the instrument at the fifth data message; the second finds it already in
// update mode and has to succeed from there. The reference is not const because the test plugs the
// same instrument in again.
TEST_F(Update, AfterAPulledCableASecondUpdateRecoversTheInstrument)
{
    InstrumentSettings settings;
    settings.unplugOn = MessageRef{IT::CITBase::kProtocolId, IT::CReqXfrData::kId, 5};
    Sim::CVirtualInstrument& instrument = Plug(settings);
    const ProgramResult lost = Run({"update", "--quiet"});
    EXPECT_EQ(lost.exitCode, static_cast<int>(ExitCode::LostContact)) << lost.err;
    EXPECT_TRUE(lost.out.empty()) << lost.out;
    EXPECT_TRUE(Has(lost.err, "ERROR: Lost contact with")) << lost.err;

    // Plugged in again it runs its update mode, with a half-written flash.
    ASSERT_EQ(instrument.Plug(), 0);
    ASSERT_EQ(instrument.CurrentMode(), Sim::Mode::UpdateMode);
    const ProgramResult again = Run({"update", "--quiet"});
    EXPECT_EQ(again.exitCode, kOk) << again.err;
    // With --quiet a successful run prints its closing text and nothing else.
    EXPECT_EQ(again.out, "Update completed successfully.\n");
    EXPECT_TRUE(FlashHolds(instrument, Carried()));
}

// The order sets what each run can find: first no instrument, then two. Without --device, none and
// several both end with NoInstrument, and so does a path where nothing is plugged in. For several,
// the error has to list the paths to choose from.
TEST_F(Update, TheInstrumentIsChosenOrTheChoiceRefused)
{
    const ProgramResult none = Run({"update"});
    EXPECT_EQ(none.exitCode, static_cast<int>(ExitCode::NoInstrument));
    EXPECT_TRUE(Has(none.err, "ERROR: No Fennik 5 found.")) << none.err;

    const Sim::CVirtualInstrument& first = Plug();
    InstrumentSettings other;
    other.name = "other";
    other.serial = "F5-000002";
    const Sim::CVirtualInstrument& second = Plug(other);

    const ProgramResult several = Run({"update"});
    EXPECT_EQ(several.exitCode, static_cast<int>(ExitCode::NoInstrument));
    EXPECT_TRUE(Has(several.err, "2 instruments found; choose one with --device PATH")) << several.err;
    EXPECT_TRUE(Has(several.err, first.Path()) && Has(several.err, second.Path())) << several.err;

    const ProgramResult wrong = Run({"update", "--device", m_bus.Path() + "/1-nothing.1"});
    EXPECT_EQ(wrong.exitCode, static_cast<int>(ExitCode::NoInstrument));

    // The second, followed by its serial number through its reboots.
    const ProgramResult chosen = Run({"update", "--device", second.Path()});
    EXPECT_EQ(chosen.exitCode, kOk) << chosen.out << chosen.err;
    EXPECT_TRUE(FlashHolds(second, Carried()));
    EXPECT_FALSE(FlashHolds(first, Carried()));
    // Checked last, this covers the refused runs too: neither the one that found two instruments
    // nor the one with a wrong path may have sent first a message.
    EXPECT_TRUE(first.Record().messages.empty());
}

// A person reads the command line in their language; a script reads JSON,
// and whoever reads the record reads it, in English whatever the language.
TEST_F(Update, APersonReadsTheirLanguageAndScriptsAndTheRecordReadEnglish)
{
    struct Env {
        const char* name;
        std::optional<std::string> before;
    };
    // The values are copied into strings because the pointer from getenv may no longer hold once
    // setenv or unsetenv changes the variable.
    std::vector<Env> env{{"LANG", {}}, {"LANGUAGE", {}}, {"LC_ALL", {}}, {"FENNIK_LANG", {}}};
    for (Env& e : env)
        if (const char* value = std::getenv(e.name))
            e.before = value;
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("FENNIK_LANG");
    setenv("LANG", "fr_FR.UTF-8", 1);
    // The three runs share one instrument, and their order matters. The JSON run still performs an
    // update on the system the plain run installed; the bench run comes last, meets v1.24 and
    // reports that there is nothing to do.
    Plug();
    const ProgramResult plain = Run({"update"});
    const ProgramResult json = Run({"update", "--json"});
    const ProgramResult bench = Run({"update", "--all"});
    // Put back before the first check: a failed ASSERT leaves the test at once and would otherwise
    // leave French set for the tests after it.
    for (const Env& e : env) {
        if (e.before)
            setenv(e.name, e.before->c_str(), 1);
        else
            unsetenv(e.name);
    }

    EXPECT_EQ(plain.exitCode, kOk) << plain.out << plain.err;
    EXPECT_TRUE(Has(plain.out, "Mise à jour terminée avec succès.")) << plain.out;
    EXPECT_FALSE(Has(plain.out, "Update completed successfully.")) << plain.out;
    EXPECT_EQ(json.exitCode, kOk) << json.out << json.err;
    EXPECT_TRUE(Has(json.out, R"("text":"Update completed successfully.")")) << json.out;
    EXPECT_FALSE(Has(json.out, "Mise à jour")) << json.out;
    const std::vector<std::string> record = RecordLines();
    ASSERT_FALSE(record.empty());
    for (const std::string& line : record)
        EXPECT_FALSE(Has(line, "Mise à jour")) << line;
    // Read after all three runs, yet the last line has to be the outcome of a completed update, so
    // the bench run, which found nothing to do, must not add its own outcome behind it.
    EXPECT_TRUE(Has(record.back(), " outcome verified \"Update completed successfully.\"")) << record.back();
    // The bench's summary: French headings and texts, the result's name as scripts know it.
    EXPECT_EQ(bench.exitCode, kOk) << bench.out << bench.err;
    EXPECT_TRUE(Has(bench.out, "RÉSULTAT")) << bench.out;
    EXPECT_TRUE(Has(bench.out, " ok ")) << bench.out;
    EXPECT_TRUE(Has(bench.out, "À jour : le Fennik 5 exécute déjà v1.24.")) << bench.out;
}

TEST_F(Update, TheRecordHoldsEachRunAndLogPrintsIt)
{
    Plug();
    ASSERT_EQ(Run({"update"}).exitCode, kOk);
    const std::vector<std::string> success = RecordLines();
    m_instruments.clear();
    InstrumentSettings failing;
    failing.failEraseSector = 1;
    Plug(failing);
    ASSERT_EQ(Run({"update"}).exitCode, static_cast<int>(ExitCode::Failed));
    const std::vector<std::string> all = RecordLines();
    ASSERT_GT(success.size(), 3u);
    ASSERT_GT(all.size(), success.size());
    const std::vector<std::string> failure(all.begin() + static_cast<long>(success.size()), all.end());

    // Every line names its run and the instrument.
    const std::regex line("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?Z cli "
                          "run=([0-9a-f]{12}) serial=\"F5-000001\" "
                          "(start .*|status \".*\"|progress \\d+0?%|outcome [a-z-]+ \".*\")");
    // Capture 2 is the run's name; capture 1 is the optional fraction of the second. The set drops
    // repeats, so two runs of many lines leave two entries. A line that does not match leaves m
    // empty and adds nothing.
    std::set<std::string> runs;
    for (const std::string& l : all) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, line)) << l;
        if (!m.empty())
            runs.insert(m[2]);
    }
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_TRUE(Has(success.front(), " start path=\"" + m_bus.Path() + "/1-fennik.")) << success.front();
    // The start line shows the system as it was before the update, v1.20 b900, beside the
    // container that is to replace it.
    for (const char* field : {"product=\"Fennik 5\"", "serial=\"F5-000001\"",
                              "Boot v1.05 b12,  Update v2.10 b31,  OS v1.20 b900,  TP v1.01 b7",
                              "container=\"1.24 build 994\""})
        EXPECT_TRUE(Has(success.front(), field)) << field << " in " << success.front();
    EXPECT_TRUE(std::any_of(success.begin(), success.end(),
                            [](const std::string& l) { return Has(l, " progress 100%"); }));
    EXPECT_TRUE(std::any_of(success.begin(), success.end(),
                            [](const std::string& l) { return Has(l, " status \"Sending update...\""); }));
    EXPECT_TRUE(Has(success.back(), " outcome verified \"Update completed successfully.\"")) << success.back();
    EXPECT_TRUE(Has(failure.front(), " start ")) << failure.front();
    EXPECT_TRUE(Has(failure.back(), " outcome failed \"Erase sector 1 failed\"")) << failure.back();

    struct stat info = {};
    ASSERT_EQ(stat(RecordFile().c_str(), &info), 0);
    // The mask removes the file type from st_mode; 0600 lets the owner alone read and write the
    // record.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const ProgramResult log = Run({"log"});
    EXPECT_EQ(log.exitCode, kOk);
    // all was read from the file before this run, so log has to print the lines of both updates
    // unchanged and in order.
    EXPECT_EQ(Lines(log.out), all);
}

// Failing to write the record costs the user one warning, not the update: exit code and flash are
// those of a normal run.
TEST_F(Update, ARecordThatCannotBeWrittenStopsNothing)
{
    // The state folder is a file: nothing can be made below it.
    WriteFile(File("not-a-folder"), {'x'});
    // Set before Run, because the child takes its environment from here. Unlike a folder without
    // write permission, a file in its place also stops root.
    setenv("XDG_STATE_HOME", File("not-a-folder").c_str(), 1);
    const Sim::CVirtualInstrument& instrument = Plug();
    const ProgramResult r = Run({"update"});
    EXPECT_EQ(r.exitCode, kOk) << r.err;
    EXPECT_TRUE(FlashHolds(instrument, Carried()));
    const std::string warning = "the record of updates cannot be written";
    const std::size_t at = r.err.find(warning);
    EXPECT_NE(at, std::string::npos) << r.err;
    // The search goes on one character past the first find. Should there be none, at is npos and
    // at + 1 wraps to 0; the whole text is searched again and still gives npos, so the check above
    // is the one that fails.
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << "said more than once: " << r.err;
}

}  // namespace
}  // namespace CliTest
