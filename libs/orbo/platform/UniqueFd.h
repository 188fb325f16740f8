#pragma once

// The one owner of a POSIX file descriptor: closes it when it goes, or when
// Reset hands it another one. Move-only; -1 stands for none. Closing is
// all it does: a descriptor that another thread may still poll must be let
// go only after that thread is done with it, so where an owner is declared
// (and so when it closes) is part of the design of the code that holds it.

#include <unistd.h>

#include <utility>

namespace Orbo {

class CUniqueFd {
public:
    CUniqueFd() = default;
    // Takes over fd (or nothing, when it is negative: a failed call).
    explicit CUniqueFd(int fd) : m_fd(fd < 0 ? -1 : fd) {}
    ~CUniqueFd() { Reset(); }

    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(other.Release()) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }

    // Gives the descriptor up unclosed; -1 when none was held.
    int Release() { return std::exchange(m_fd, -1); }

    // Closes what is held, unless it is fd itself, and then holds fd.
    void Reset(int fd = -1)
    {
        const int old = std::exchange(m_fd, fd < 0 ? -1 : fd);
        if (old >= 0 && old != m_fd)
            ::close(old);
    }

private:
    int m_fd = -1;
};

}  // namespace Orbo
