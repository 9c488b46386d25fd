// Decoding a 1 MB tape image: a tape of BASIC programs (every byte listed)
// and a tape of code blocks (checksums only). Prints microseconds per
// 100 KB of tape: the calling thread's processor time, the best of several
// runs, so that other work on a busy machine counts as little as it can.
#include "formats/zx/zx.h"

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void block(Bytes& tape, std::uint8_t flag, const Bytes& data)
{
    const std::size_t length = data.size() + 2;
    tape.push_back(static_cast<std::uint8_t>(length));
    tape.push_back(static_cast<std::uint8_t>(length >> 8));
    std::uint8_t sum = flag;
    tape.push_back(flag);
    for (const std::uint8_t b : data) {
        tape.push_back(b);
        sum ^= b;
    }
    tape.push_back(sum);
}

Bytes header(std::uint8_t type, unsigned length, unsigned param1, unsigned param2)
{
    Bytes h = {type, 'B', 'E', 'N', 'C', 'H', ' ', ' ', ' ', ' ', ' '};
    for (const unsigned v : {length, param1, param2}) {
        h.push_back(static_cast<std::uint8_t>(v));
        h.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return h;
}

// A loader-like program: REMs, PRINTs with strings, numbers in hidden form.
Bytes program(std::size_t size)
{
    Bytes p;
    for (unsigned n = 10; p.size() + 48 < size; n += 10) {
        Bytes text;
        if (n % 20 == 0) {
            const std::string rem = "\x7F 1984 Somebody, loader by Someone Else";
            text.push_back(0xEA);
            text.insert(text.end(), rem.begin(), rem.end());
        } else {
            const std::string print = "\"PRESS ANY KEY\";";
            text.push_back(0xF5);
            text.insert(text.end(), print.begin(), print.end());
            text.insert(text.end(), {0xAC, '1', '0', 0x0E, 0, 0, 10, 0, 0, ',', '5', 0x0E, 0, 0, 5, 0, 0});
        }
        text.push_back(0x0D);
        p.insert(p.end(), {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n),
                           static_cast<std::uint8_t>(text.size()), static_cast<std::uint8_t>(text.size() >> 8)});
        p.insert(p.end(), text.begin(), text.end());
    }
    return p;
}

double microsecondsPer100K(const Bytes& tape, std::size_t& lines)
{
    double best = 1e300;
    for (int run = 0; run < 20; ++run) {
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        const auto decoded = zx::Decode(zx::Recognise(tape, tape.size()), tape);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        lines = decoded.size();
        best = std::min(best, (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3);
    }
    return best / (static_cast<double>(tape.size()) / 102400);
}

} // namespace

int main()
{
    constexpr std::size_t TapeSize = 1 << 20;
    Bytes basic, code;
    while (basic.size() < TapeSize) {
        const Bytes p = program(16000);
        block(basic, 0x00, header(0, p.size(), 10, p.size()));
        block(basic, 0xFF, p);
    }
    while (code.size() < TapeSize) {
        Bytes data(40000);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        block(code, 0x00, header(3, data.size(), 32768, 32768));
        block(code, 0xFF, data);
    }
    std::size_t lines = 0;
    const double b = microsecondsPer100K(basic, lines);
    std::printf("BASIC tape, %zu bytes, %zu lines: %.1f us per 100 KB\n", basic.size(), lines, b);
    const double c = microsecondsPer100K(code, lines);
    std::printf("code tape, %zu bytes, %zu lines: %.1f us per 100 KB\n", code.size(), lines, c);
    return 0;
}
