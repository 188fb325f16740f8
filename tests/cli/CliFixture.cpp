/*
 * Gives a test its own bus, working folder and update record, and runs the command-line program
 * against the instruments plugged in there. SetUp must redirect XDG_STATE_HOME before a program
 * starts, since RecordLines reads the record from that folder. The remaining helpers split output
 * into lines or JSON objects and compare an instrument's flash with the carried container.
 */
#include "CliFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "orbo/platform/Resource.h"

namespace CliTest {

void CliFixture::SetUp()
{
    // Unset stays nullopt, distinct from set but empty, so TearDown knows whether to restore or
    // unset.
    if (const char* before = std::getenv("XDG_STATE_HOME"))
        m_stateBefore = before;
    setenv("XDG_STATE_HOME", m_state.Path().c_str(), 1);
}

void CliFixture::TearDown()
{
    // Ends the instruments while the bus folder still exists; references from Plug dangle
    // afterwards.
    m_instruments.clear();
    if (m_stateBefore)
        setenv("XDG_STATE_HOME", m_stateBefore->c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

Sim::CVirtualInstrument& CliFixture::Plug(InstrumentSettings settings)
{
    auto instrument = std::make_unique<Sim::CVirtualInstrument>(m_bus.Path(), settings);
    const int error = instrument->Plug();
    EXPECT_EQ(error, 0) << "the instrument cannot plug in";
    // Kept even when plugging failed, so the returned reference is valid. Growth moves only the
    // pointers, so earlier references hold.
    m_instruments.push_back(std::move(instrument));
    return *m_instruments.back();
}

ProgramResult CliFixture::Run(const std::vector<std::string>& args) const
{
    return FennikTest::RunProgram(FENNIK_CLI_PROGRAM, args, m_files.Path());
}

std::unique_ptr<CCliProcess> CliFixture::Start(const std::vector<std::string>& args) const
{
    auto process = std::make_unique<CCliProcess>(args, m_files.Path());
    EXPECT_TRUE(process->Started()) << "cannot start " << FENNIK_CLI_PROGRAM;
    return process;
}

std::vector<std::string> CliFixture::Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> CliFixture::RecordLines() const
{
    // A record not yet written reads as no lines, so a test can count them before its first run.
    std::ifstream in(RecordFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return Lines(text.str());
}

std::vector<JsonObject> CliFixture::JsonLines(const std::string& text)
{
    std::vector<JsonObject> objects;
    for (const std::string& line : Lines(text)) {
        const std::optional<JsonObject> object = ParseJsonObject(line);
        // A bad line is reported and skipped, leaving fewer objects than lines.
        EXPECT_TRUE(object) << "not a JSON object: " << line;
        if (object)
            objects.push_back(*object);
    }
    return objects;
}

std::vector<std::uint8_t> CliFixture::Carried()
{
    const auto carried = Orbo::Platform::FindResource("BIN", 101);
    EXPECT_TRUE(carried) << "the test carries no container";
    return carried ? std::vector<std::uint8_t>(carried->begin(), carried->end())
                   : std::vector<std::uint8_t>();
}

bool CliFixture::FlashHolds(const Sim::CVirtualInstrument& instrument,
                            const std::vector<std::uint8_t>& container)
{
    const std::vector<std::uint8_t> flash = instrument.Flash();
    // An empty container would match any flash, and a shorter flash would be read past its end.
    return !container.empty() && flash.size() >= container.size() &&
           std::equal(container.begin(), container.end(), flash.begin());
}

}  // namespace CliTest
