#include "tools/container/CompressibleFiller.h"

#include "tools/container/Rle.h"

#include <algorithm>
#include <stdexcept>

namespace ContainerTool {
namespace {

constexpr std::uint8_t kLiteralHigh = 0x9F;  // literal bytes: 0x00 .. 0x9F
constexpr std::uint8_t kRunLow = 0xA0;       // run bytes: 0xA0 .. 0xFF
constexpr std::uint8_t kRunHigh = 0xFF;

// The plain tail left for the exact fit at the end.
constexpr std::uint32_t kTail = 4000;

std::uint32_t LiteralCost(std::uint32_t n)
{
    return n + (n + kRleMaxLiteral - 1) / kRleMaxLiteral;
}

class CWriter {
public:
    CWriter(CompressibleFiller& f, CFiller& random) : m_f(f), m_random(random) {}

    void Literal(std::uint32_t n)
    {
        while (n > 0) {
            const std::uint32_t chunk = std::min<std::uint32_t>(n, kRleMaxLiteral);
            m_f.stored.push_back(static_cast<std::uint8_t>(chunk - 1));
            m_f.tokens.push_back({false, Plain(), Stored(), chunk});
            for (std::uint32_t i = 0; i < chunk; ++i) {
                std::uint8_t b;
                do {
                    b = static_cast<std::uint8_t>(m_random.Between(0, kLiteralHigh));
                } while (b == m_lastLiteral);
                m_lastLiteral = b;
                m_f.plain.push_back(b);
                m_f.stored.push_back(b);
            }
            n -= chunk;
        }
    }

    void Run(std::uint32_t n)
    {
        std::uint8_t b;
        do {
            b = static_cast<std::uint8_t>(m_random.Between(kRunLow, kRunHigh));
        } while (b == m_lastRun);
        m_lastRun = b;
        m_lastLiteral = 0xFFFF;
        m_f.stored.push_back(static_cast<std::uint8_t>(kRleRunFlag + n - kRleMinRun));
        m_f.tokens.push_back({true, Plain(), Stored(), n});
        m_f.stored.push_back(b);
        m_f.plain.insert(m_f.plain.end(), n, b);
    }

private:
    std::uint32_t Plain() const { return static_cast<std::uint32_t>(m_f.plain.size()); }
    std::uint32_t Stored() const { return static_cast<std::uint32_t>(m_f.stored.size()); }

    CompressibleFiller& m_f;
    CFiller& m_random;
    unsigned m_lastLiteral = 0xFFFF;  // none yet
    unsigned m_lastRun = 0xFFFF;
};

// The last stretch: one literal of x bytes, then j runs sharing the rest,
// chosen so that both lengths come out exactly. The longest literal that
// fits keeps the runs few.
void FitTail(CWriter& w, std::uint32_t plainLeft, std::uint32_t storedLeft)
{
    for (std::uint32_t x = std::min(plainLeft, storedLeft) + 1; x-- > 0;) {
        const std::uint32_t cost = LiteralCost(x);
        if (cost > storedLeft || (storedLeft - cost) % 2 != 0)
            continue;
        const std::uint32_t runs = (storedLeft - cost) / 2;
        const std::uint32_t rest = plainLeft - x;
        const bool fits = runs == 0 ? rest == 0
                                    : rest >= runs * kRleMinRun && rest <= runs * kRleMaxRun;
        if (!fits)
            continue;
        w.Literal(x);
        for (std::uint32_t i = 0; i < runs; ++i)
            w.Run(rest / runs + (i < rest % runs ? 1 : 0));
        return;
    }
    throw std::logic_error("no exact fit for the compressed filler");
}

}  // namespace

CompressibleFiller MakeCompressibleFiller(std::uint32_t plainLength, std::uint32_t storedLength,
                                          CFiller& random)
{
    CompressibleFiller f;
    f.plain.reserve(plainLength);
    f.stored.reserve(storedLength);
    CWriter w(f, random);

    // Pairs of a literal stretch and a full run, the stretch sized so that
    // the code keeps the ratio still to go, with some jitter.
    std::uint32_t plainLeft = plainLength;
    std::uint32_t storedLeft = storedLength;
    for (;;) {
        const double ratio = double(storedLeft) / plainLeft;
        const double ideal = (kRleMaxRun * ratio - 2) / (1.0 + 1.0 / kRleMaxLiteral - ratio);
        const auto jitter = static_cast<int>(random.Between(0, 120)) - 60;
        const auto n = static_cast<std::uint32_t>(std::clamp(int(ideal) + jitter, 1, 1000));
        const std::uint32_t plain = n + kRleMaxRun;
        const std::uint32_t cost = LiteralCost(n) + 2;
        if (plainLeft < plain + kTail || storedLeft < cost + kTail / 4)
            break;
        w.Literal(n);
        w.Run(kRleMaxRun);
        plainLeft -= plain;
        storedLeft -= cost;
    }
    FitTail(w, plainLeft, storedLeft);
    if (f.plain.size() != plainLength || f.stored.size() != storedLength)
        throw std::logic_error("compressed filler came out at the wrong length");
    return f;
}

void ShiftSums(CompressibleFiller& f, std::int64_t plainDelta, std::int64_t storedDelta)
{
    if ((plainDelta - storedDelta) % (kRleMaxRun - 1) != 0)
        throw std::logic_error("the two sums cannot move by these amounts");
    // Full runs first: each step of a run byte moves the contents by 130
    // and the code by 1.
    std::int64_t runSteps = (plainDelta - storedDelta) / (kRleMaxRun - 1);
    std::int64_t literalSteps = storedDelta - runSteps;
    // Only full runs between literals are touched, so that no run comes to
    // meet a neighbouring run of the same byte.
    auto isLiteral = [&f](std::size_t k) { return k >= f.tokens.size() || !f.tokens[k].run; };
    for (std::size_t k = 0; k < f.tokens.size() && runSteps != 0; ++k) {
        const auto& t = f.tokens[k];
        if (!t.run || t.length != kRleMaxRun || !isLiteral(k - 1) || !isLiteral(k + 1))
            continue;
        const int b = f.stored[t.storedPos];
        const int moved = int(std::clamp<std::int64_t>(b + runSteps, kRunLow, kRunHigh)) - b;
        f.stored[t.storedPos] = static_cast<std::uint8_t>(b + moved);
        std::fill_n(f.plain.begin() + t.plainPos, t.length, static_cast<std::uint8_t>(b + moved));
        runSteps -= moved;
    }
    // Then literal bytes from the end backwards, keeping every byte unlike
    // its neighbours.
    for (auto t = f.tokens.rbegin(); t != f.tokens.rend() && literalSteps != 0; ++t) {
        if (t->run)
            continue;
        for (std::uint32_t i = t->length; i-- > 0 && literalSteps != 0;) {
            const std::uint32_t p = t->plainPos + i;
            const int b = f.plain[p];
            int to = int(std::clamp<std::int64_t>(b + literalSteps, 0, kLiteralHigh));
            const int before = p > 0 ? f.plain[p - 1] : -1;
            const int after = p + 1 < f.plain.size() ? f.plain[p + 1] : -1;
            while (to != b && (to == before || to == after))
                to += to > b ? -1 : 1;
            f.plain[p] = static_cast<std::uint8_t>(to);
            f.stored[t->storedPos + i] = static_cast<std::uint8_t>(to);
            literalSteps -= to - b;
        }
    }
    if (runSteps != 0 || literalSteps != 0)
        throw std::logic_error("the filler cannot carry the change of its sums");
}

}  // namespace ContainerTool
