/*
 * Obtains a container's bytes from the program's resource or from a file and puts them behind one
 * view, m_bytes, which Data and Size read. LoadChecked picks the source by whether path is empty,
 * then runs CheckContainer on the result and turns a failure into the text to show.
 */
#include "update/Container.h"

#include <fstream>
#include <system_error>
#include <filesystem>

#include "orbo/platform/Resource.h"
#include "update/ContainerCheck.h"

namespace {

constexpr const char* kContainerType = "BIN";
constexpr int kContainerId = 101;

}  // namespace

bool CContainer::LoadCarried()
{
    const auto carried = Orbo::Platform::FindResource(kContainerType, kContainerId);
    if (!carried)
        return false;
    m_bytes = *carried;
    return true;
}

bool CContainer::LoadFile(const std::string& path, std::string& error)
{
    std::error_code ec;
    // The arguments come as UTF-8, on Windows too.
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = path + ": " + (ec ? ec.message() : std::string("not a file"));
        // Tells a missing path from one that exists but is no regular file, such as a directory.
        if (!ec && !std::filesystem::exists(file, ec))
            error = path + ": no such file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // Tested before the resize, so that the limit bounds the memory taken; it also keeps the size
    // within the 32 bits of Size.
    if (ec || size > kMaxFileSize) {
        error = path + ": " + (ec ? ec.message() : std::string("too large for a container"));
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    m_file.resize(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(m_file.data()), static_cast<std::streamsize>(size))) {
        error = path + ": cannot be read";
        return false;
    }
    // The view is taken after the resize, which may move the bytes. An empty file gets this far;
    // CheckContainer refuses it.
    m_bytes = m_file;
    return true;
}

CShownText CContainer::LoadChecked(const std::string& path)
{
    std::string error;
    if (path.empty() && !LoadCarried())
        return CShownText("ERROR: No OS resource! Please contact Tarsel Keyboards.");
    if (!path.empty() && !LoadFile(path, error))
        return CShownText("ERROR: %s", {wxString::FromUTF8(error)});
    const ContainerCheck check = CheckContainer(Data(), Size());
    return check.Ok() ? CShownText() : CShownText(CarriedContainerRefusal(check.fault).message);
}
