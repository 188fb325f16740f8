// fennik5-cli's commands that change nothing: --help, --version, wrong
// arguments (in English and in the person's language), list with none,
// one and two instruments, log.

#include <cstdlib>
#include <optional>
#include <string>

#include "CliFixture.h"
#include "cli/ExitCode.h"

namespace CliTest {
namespace {

using Program = CliFixture;

// Each code is sought with two spaces before it and one after, as "  0 " for code 0, so a digit
// inside another number does not count. The codes come from ExitCodes(), so an entry added there
// without a help line fails here.
TEST_F(Program, HelpNamesEveryCommandOptionAndExitCode)
{
    const ProgramResult r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* word : {"list", "update", "log", "--device PATH", "--container FILE",
                             "--wait SECONDS", "--json", "--quiet", "--help", "--version",
                             "updates.log"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    for (const ExitCodeEntry& entry : ExitCodes())
        EXPECT_NE(r.out.find("  " + std::to_string(static_cast<int>(entry.code)) + " "),
                  std::string::npos)
            << entry.name;
    EXPECT_EQ(Run({"update", "--help"}).out, r.out);
}

// The child reads the person's language from LANG; the others that would
// outrank it are left out for the run, and all are put back after it.
class InGerman {
public:
    // Each value is saved before its variable is cleared. LANG is in the list too, so it has to be
    // set after the loop or it would be removed again.
    InGerman()
    {
        for (Saved& s : m_saved) {
            if (const char* value = std::getenv(s.name))
                s.before = value;
            unsetenv(s.name);
        }
        setenv("LANG", "de_DE.UTF-8", 1);
    }
    // A variable that was unset before is unset again, not set to an empty string, which a program
    // reading it could take differently.
    ~InGerman()
    {
        for (const Saved& s : m_saved) {
            if (s.before)
                setenv(s.name, s.before->c_str(), 1);
            else
                unsetenv(s.name);
        }
    }
    InGerman(const InGerman&) = delete;
    InGerman& operator=(const InGerman&) = delete;

private:
    struct Saved {
        const char* name;
        // Empty when the variable was not set; a plain string could not tell that from a variable
        // set to nothing.
        std::optional<std::string> before;
    };
    Saved m_saved[4] = {{"LANG", {}}, {"LANGUAGE", {}}, {"LC_ALL", {}}, {"FENNIK_LANG", {}}};
};

TEST_F(Program, HelpAndUsageErrorsReadInThePersonsLanguageWithTheNamesAsTheyAre)
{
    // Declared outside the block so that the results outlive german, whose destructor restores the
    // environment before the first check.
    ProgramResult help;
    ProgramResult wrong;
    {
        const InGerman german;
        help = Run({"--help"});
        wrong = Run({"update", "--frobnicate"});
    }

    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* german : {"Aufruf: fennik5-cli COMMAND [OPTIONS]", "Befehle:", "Optionen:",
                               "Exit-Status:", "das Instrument unter PATH"})
        EXPECT_NE(help.out.find(german), std::string::npos) << german << "\n" << help.out;
    // The translation has to replace the English text: finding the German words alone would also
    // pass if both were printed.
    for (const char* english : {"Commands:", "Options:", "the instrument at PATH"})
        EXPECT_EQ(help.out.find(english), std::string::npos) << english << "\n" << help.out;
    for (const char* name : {"list [--json]", "log [--serial SERIAL]", "--device PATH",
                             "--container FILE", "--wait SECONDS", "--reboot-wait SECONDS",
                             "--all", "--watch", "--count N", "--force", "--json", "--quiet",
                             "--help", "--version", "updates.log", "KORVEL_VUSB_DIR"})
        EXPECT_NE(help.out.find(name), std::string::npos) << name << "\n" << help.out;
    for (const ExitCodeEntry& entry : ExitCodes())
        EXPECT_NE(help.out.find("  " + std::to_string(static_cast<int>(entry.code)) + " "),
                  std::string::npos)
            << entry.name;

    EXPECT_EQ(wrong.exitCode, static_cast<int>(ExitCode::Usage)) << wrong.err;
    EXPECT_NE(wrong.err.find("fennik5-cli: unbekannte Option --frobnicate für update (siehe --help)"),
              std::string::npos)
        << wrong.err;
    EXPECT_TRUE(wrong.out.empty()) << wrong.out;
}

TEST_F(Program, VersionNamesTheProgramAndTheCarriedSystem)
{
    const ProgramResult r = Run({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("fennik5-cli " FENNIK_VERSION_TEXT), std::string::npos) << r.out;
    // The stand-in container that the build makes: 1.24 build 994.
    EXPECT_NE(r.out.find("operating system: 1.24 build 994"), std::string::npos) << r.out;
}

// The reason goes to standard error and standard output stays empty, so a script does not take an
// error text for data.
TEST_F(Program, WrongArgumentsAreAUsageError)
{
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    // Texts are matched as parts, so a row may give just the start, as the one with 86400 does.
    // "-1" has to be taken as the value of --wait, not as an option.
    const Case cases[] = {
        {{}, "a command is needed"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"update", "--wait"}, "--wait needs a value"},
        {{"update", "--wait", "soon"}, "--wait takes whole seconds"},
        {{"update", "--wait", "-1"}, "--wait takes whole seconds"},
        {{"update", "--device"}, "--device needs a value"},
        {{"list", "--quiet"}, "unknown option --quiet for list"},
        {{"log", "--json"}, "unknown option --json for log"},
        // --wait chooses how long to wait for one instrument: no meaning for a bench.
        {{"update", "--all", "--wait", "10"}, "--wait waits for one instrument"},
        {{"update", "--watch", "--wait=0"}, "--wait waits for one instrument"},
        // The bound the engine's restart timer holds.
        {{"update", "--reboot-wait", "3601"}, "--reboot-wait takes whole seconds from 1 to 3600"},
        {{"update", "--watch", "--reboot-wait", "86400"}, "--reboot-wait takes whole seconds"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, static_cast<int>(ExitCode::Usage)) << c.text;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(Program, ListShowsEveryInstrumentPlainAndAsJson)
{
    struct Case {
        std::vector<InstrumentSettings> instruments;
    };
    // Has its own name and serial, so it can be told from the default instrument beside it. It
    // also brings the other mode and a version that is not reported.
    InstrumentSettings second;
    second.name = "second";
    second.serial = "F5-000777";
    second.startMode = Sim::Mode::UpdateMode;
    second.unreportedComponents = {1};  // TP
    const Case cases[] = {{{}}, {{InstrumentSettings{}}}, {{InstrumentSettings{}, second}}};
    for (const Case& c : cases) {
        // The instruments of the case before go first. m_instruments then has to hold this case's
        // in the order of c.instruments, which the index i relies on below.
        m_instruments.clear();
        for (const InstrumentSettings& s : c.instruments)
            Plug(s);
        SCOPED_TRACE(std::to_string(c.instruments.size()) + " instruments");

        const ProgramResult plain = Run({"list"});
        EXPECT_EQ(plain.exitCode, 0) << plain.err;
        const std::vector<std::string> lines = Lines(plain.out);
        // An assertion, not an expectation: the loop below indexes lines and objects by the same j
        // and would read past the end if the counts differed.
        ASSERT_EQ(lines.size(), c.instruments.size()) << plain.out;
        if (c.instruments.empty()) {
            EXPECT_NE(plain.err.find("No Fennik 5 found."), std::string::npos) << plain.err;
        }

        const ProgramResult json = Run({"list", "--json"});
        EXPECT_EQ(json.exitCode, 0) << json.err;
        const std::vector<JsonObject> objects = JsonLines(json.out);
        ASSERT_EQ(objects.size(), c.instruments.size()) << json.out;

        for (std::size_t i = 0; i < c.instruments.size(); ++i) {
            const InstrumentSettings& s = c.instruments[i];
            const bool update = s.startMode == Sim::Mode::UpdateMode;
            const std::string path = m_instruments[i]->Path();
            // Slots are taken in the order the scan finds the devices.
            const JsonObject* o = nullptr;
            std::string line;
            // The path finds the object, and the same index picks the plain line, so both runs of
            // list must give the same order. With two instruments found in reverse, i = 0 matches
            // j = 1 and takes lines[1].
            for (std::size_t j = 0; j < objects.size(); ++j)
                if (objects[j].at("path").text == path) {
                    o = &objects[j];
                    line = lines[j];
                }
            ASSERT_TRUE(o) << "no object for " << path;
            EXPECT_EQ(o->at("product").text, "Fennik 5");
            EXPECT_EQ(o->at("serial").text, s.serial);
            EXPECT_EQ(o->at("mode").text, update ? "update mode" : "operating system");
            // JSON carries versions as whole numbers, major times 100 plus minor: 105 here is the
            // v1.05 of the plain line, and 210 is v2.10.
            EXPECT_EQ(o->at("boot").text, "105");
            EXPECT_EQ(o->at("boot_build").text, "12");
            EXPECT_EQ(o->at("update").text, "210");
            EXPECT_EQ(o->at("os").text, "120");
            EXPECT_EQ(o->at("os_build").text, "900");
            // A version that is not reported is null, not a left-out member; the plain line says
            // n/a. The mode can serve as the test because second is the one instrument here with
            // both settings.
            EXPECT_EQ(o->at("tp").kind, update ? JsonValue::Null : JsonValue::Number);

            // rfind with position 0 looks at the start alone, so this asks whether the line begins
            // with the text.
            EXPECT_EQ(line.rfind(path + "  Fennik 5  serial " + s.serial, 0), 0u) << line;
            EXPECT_NE(line.find("Boot v1.05 b12, Update v2.10 b31, OS v1.20 b900"), std::string::npos)
                << line;
            EXPECT_NE(line.find(update ? "TP n/a" : "TP v1.01 b7"), std::string::npos) << line;
        }
    }
}

// Having nothing recorded counts as success. The message goes to standard error, so standard
// output stays empty for a reader that expects record lines.
TEST_F(Program, LogWithoutARecordSaysSo)
{
    const ProgramResult r = Run({"log"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("No update has been recorded yet"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace CliTest
