// Decoding a 1 MB tape image: a tape of BASIC programs (every byte listed)
// and a tape of code blocks (checksums only). Prints microseconds per
// 100 KB of tape: the calling thread's processor time, the best of several
// runs, so that other work on a busy machine counts as little as it can.
//
// Then images whose bytes are compressed or scattered, built here from
// bytes: a 128K .z80 (version 3, pages RLE-compressed), a 128K .szx (RAMP
// pages deflated) and an 800 KB .td0 (80 cylinders, 2 sides, 10 sectors of
// 512 bytes, stored as they are, as pairs or as fragments). Their pages mix
// text, machine code, graphics and empty space, as a game's memory does.
// For each, milliseconds per file: zx::DecodeAll alone (which inflates the
// derived sources), and DecodeAll with what a scan does after it: each
// derived source through the engine (harvest::StreamScanner, Tolerance 5),
// recognised and, if it is an image itself, decoded.
#include "formats/zx/zx.h"
#include "harvest/harvest.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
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

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void put16(Bytes& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A 16 KB memory page as games fill them, in pieces of 64 to 512 bytes:
// machine code (common opcodes among other bytes, ED-prefixed ones
// included), messages padded with spaces, graphics, and empty space.
Bytes memoryPage(std::mt19937& random)
{
    static constexpr std::array<std::uint8_t, 24> Opcodes = {0x3E, 0x21, 0xCD, 0xC9, 0x18, 0x10, 0x7E, 0x23,
                                                             0x77, 0xFE, 0x28, 0x20, 0x11, 0x01, 0xED, 0xB0,
                                                             0x00, 0xFF, 0x3A, 0x32, 0xC3, 0xE5, 0xE1, 0x06};
    static constexpr std::array<std::string_view, 8> Messages = {
        "PRESS FIRE TO START", "HIGH SCORE", "GAME OVER", "(c) 1986 Bench Soft Ltd", "Written by A. Programmer",
        "Music by Some Composer", "ENTER YOUR NAME", "REDEFINE KEYS"};
    Bytes page;
    while (page.size() < 16384) {
        const std::size_t length = std::min<std::size_t>(64 + random() % 449, 16384 - page.size());
        const unsigned kind = random() % 8;
        if (kind < 3) { // code
            for (std::size_t i = 0; i < length; ++i)
                page.push_back(random() % 3 ? Opcodes[random() % Opcodes.size()] : static_cast<std::uint8_t>(random()));
        } else if (kind < 5) { // text, each message padded to 32 columns
            const std::size_t end = page.size() + length;
            while (page.size() < end) {
                std::string line(Messages[random() % Messages.size()]);
                line.resize(32, ' ');
                page.insert(page.end(), line.begin(), line.begin() + std::min(line.size(), end - page.size()));
            }
        } else if (kind < 7) { // graphics: bytes with repeated rows
            std::uint8_t row = static_cast<std::uint8_t>(random());
            for (std::size_t i = 0; i < length; ++i) {
                if (random() % 4 == 0)
                    row = static_cast<std::uint8_t>(random());
                page.push_back(row);
            }
        } else { // empty
            page.insert(page.end(), length, 0);
        }
    }
    return page;
}

// Bank 5 of a 128K: the screen (its attributes one colour), the system
// variables pointing at a BASIC program, the program, then code and text.
Bytes bank5(std::mt19937& random)
{
    Bytes bank = memoryPage(random);
    std::fill(bank.begin() + 6144, bank.begin() + 6912, 0x38);
    constexpr unsigned Prog = 0x5CCB;
    const Bytes basic = program(3000);
    bank[0x5C53 - 0x4000] = Prog & 0xFF;
    bank[0x5C54 - 0x4000] = Prog >> 8;
    bank[0x5C4B - 0x4000] = static_cast<std::uint8_t>(Prog + basic.size());
    bank[0x5C4C - 0x4000] = static_cast<std::uint8_t>((Prog + basic.size()) >> 8);
    std::copy(basic.begin(), basic.end(), bank.begin() + (Prog - 0x4000));
    return bank;
}

// The eight RAM banks of a 128K.
std::vector<Bytes> banks128()
{
    std::mt19937 random(128);
    std::vector<Bytes> banks;
    for (unsigned b = 0; b < 8; ++b)
        banks.push_back(b == 5 ? bank5(random) : memoryPage(random));
    return banks;
}

// The RLE of .z80 pages as their encoders write it: runs of 5 or more equal
// bytes, and of 2 or more ED bytes, as ED ED count byte; a byte after a
// lone ED is never the start of a run.
Bytes z80Rle(const Bytes& data)
{
    Bytes out;
    for (std::size_t i = 0; i < data.size();) {
        const std::uint8_t b = data[i];
        std::size_t run = 1;
        while (i + run < data.size() && data[i + run] == b && run < 255)
            ++run;
        if (run >= 5 || (b == 0xED && run >= 2)) {
            out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), b});
            i += run;
            continue;
        }
        out.push_back(b);
        ++i;
        if (b == 0xED && i < data.size())
            out.push_back(data[i++]);
    }
    return out;
}

// A version 3 .z80 of a 128K (hardware mode 4): RAM bank n as page n + 3.
Bytes z80Snapshot(const std::vector<Bytes>& banks)
{
    Bytes z80(30, 0);
    z80[8] = 0x00; // SP 0xFF00
    z80[9] = 0xFF;
    z80[29] = 1; // IM 1
    Bytes extra(54, 0);
    extra[0] = 0x00; // PC 0x8000
    extra[1] = 0x80;
    extra[2] = 4;
    extra[3] = 0x10; // bank 0 paged, the 48K ROM
    put16(z80, extra.size());
    z80.insert(z80.end(), extra.begin(), extra.end());
    for (unsigned b = 0; b < banks.size(); ++b) {
        const Bytes packed = z80Rle(banks[b]);
        put16(z80, packed.size());
        z80.push_back(static_cast<std::uint8_t>(b + 3));
        z80.insert(z80.end(), packed.begin(), packed.end());
    }
    return z80;
}

void szxChunk(Bytes& out, std::string_view id, const Bytes& body)
{
    append(out, id);
    out.insert(out.end(), 4 - id.size(), 0);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// A 128K .szx (machine 2): creator, registers, ULA and paging, then each
// RAM bank deflated by compress2.
Bytes szxSnapshot(const std::vector<Bytes>& banks)
{
    Bytes szx;
    append(szx, "ZXST");
    szx.insert(szx.end(), {1, 4, 2, 0});
    Bytes creator;
    append(creator, "Bench Emulator");
    creator.resize(32, 0);
    put16(creator, 1);
    put16(creator, 2);
    append(creator, "built for the benchmark\n");
    szxChunk(szx, "CRTR", creator);
    szxChunk(szx, "Z80R", Bytes(37, 0));
    szxChunk(szx, "SPCR", Bytes{7, 0x10, 0, 0, 0, 0, 0, 0});
    for (unsigned b = 0; b < banks.size(); ++b) {
        uLongf size = compressBound(banks[b].size());
        Bytes packed(size);
        if (compress2(packed.data(), &size, banks[b].data(), banks[b].size(), Z_DEFAULT_COMPRESSION) != Z_OK)
            std::abort();
        packed.resize(size);
        Bytes body;
        put16(body, 1);
        body.push_back(static_cast<std::uint8_t>(b));
        body.insert(body.end(), packed.begin(), packed.end());
        szxChunk(szx, "RAMP", body);
    }
    return szx;
}

// Teledisk's CRC-16: polynomial 0xA097, from 0, top bit first.
unsigned td0Crc(const std::uint8_t* bytes, std::size_t size)
{
    unsigned crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= unsigned{bytes[i]} << 8;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0xA097) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc;
}

// A sector's data record as Teledisk writes it: a repeated pair, fragments
// (bytes as they are and repeated pairs), or the bytes as they are,
// whichever is smallest.
void td0Data(Bytes& out, const Bytes& sector)
{
    bool pair = true;
    for (std::size_t i = 2; i < sector.size() && pair; ++i)
        pair = sector[i] == sector[i - 2];
    Bytes body;
    if (pair) {
        body = {1};
        put16(body, sector.size() / 2);
        body.insert(body.end(), {sector[0], sector[1]});
    } else {
        Bytes fragments{2}, literal;
        const auto flush = [&] {
            if (literal.empty())
                return;
            fragments.insert(fragments.end(), {0, static_cast<std::uint8_t>(literal.size())});
            fragments.insert(fragments.end(), literal.begin(), literal.end());
            literal.clear();
        };
        for (std::size_t i = 0; i < sector.size();) {
            std::size_t run = 1;
            while (i + 2 * run + 1 < sector.size() && run < 255 && sector[i + 2 * run] == sector[i]
                   && sector[i + 2 * run + 1] == sector[i + 1])
                ++run;
            if (run >= 3) {
                flush();
                fragments.insert(fragments.end(), {1, static_cast<std::uint8_t>(run), sector[i], sector[i + 1]});
                i += 2 * run;
            } else {
                literal.push_back(sector[i++]);
                if (literal.size() == 255)
                    flush();
            }
        }
        flush();
        if (fragments.size() < sector.size() + 1) {
            body = std::move(fragments);
        } else {
            body = {0};
            body.insert(body.end(), sector.begin(), sector.end());
        }
    }
    put16(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// An 800 KB disk as a plain ("TD") Teledisk image with a comment: 80
// cylinders of 2 sides, 10 sectors of 512 bytes each. One sector in 16 was
// never written (filled with E5); of the others, half hold packed files
// (bytes as random as a packer leaves them), half code and text as in
// memory pages.
Bytes td0Image()
{
    Bytes td0;
    append(td0, "TD");
    td0.insert(td0.end(), {0, 0, 0x15, 0, 3, 0x80, 0, 2});
    put16(td0, td0Crc(td0.data(), 10));
    Bytes comment;
    append(comment, std::string_view("Imaged for the benchmark\0(c) 1988 Bench Soft Ltd\0", 50));
    Bytes rest;
    put16(rest, comment.size());
    rest.insert(rest.end(), {88, 4, 12, 13, 45, 30});
    rest.insert(rest.end(), comment.begin(), comment.end());
    put16(td0, td0Crc(rest.data(), rest.size()));
    td0.insert(td0.end(), rest.begin(), rest.end());

    std::mt19937 random(800);
    Bytes content;
    for (unsigned cylinder = 0; cylinder < 80; ++cylinder)
        for (unsigned head = 0; head < 2; ++head) {
            const std::array<std::uint8_t, 3> track{10, static_cast<std::uint8_t>(cylinder),
                                                    static_cast<std::uint8_t>(head)};
            td0.insert(td0.end(), track.begin(), track.end());
            td0.push_back(static_cast<std::uint8_t>(td0Crc(track.data(), track.size())));
            for (unsigned r = 1; r <= 10; ++r) {
                if (content.size() < 512)
                    content = memoryPage(random);
                Bytes sector(512, 0xE5);
                const unsigned kind = random() % 16;
                if (kind % 2 == 1) {
                    std::copy(content.end() - 512, content.end(), sector.begin());
                    content.resize(content.size() - 512);
                } else if (kind != 0) {
                    std::generate(sector.begin(), sector.end(), [&] { return static_cast<std::uint8_t>(random()); });
                }
                td0.insert(td0.end(), {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                                       static_cast<std::uint8_t>(r), 2, 0,
                                       static_cast<std::uint8_t>(td0Crc(sector.data(), sector.size()))});
                td0Data(td0, sector);
            }
        }
    td0.push_back(0xFF);
    return td0;
}

struct ImageCosts {
    double decode = 1e300, decodeAndScan = 1e300;
    std::size_t lines = 0, sources = 0, sourceBytes = 0, strings = 0;
};

// The best of `runs` runs of each way, in milliseconds of this thread's
// processor time.
ImageCosts imageCosts(const Bytes& image, std::string_view name, int runs)
{
    ImageCosts costs;
    const zx::Format format = zx::Recognise(std::span(image).first(std::min(image.size(), zx::HeadSize)),
                                            image.size(), name);
    if (format == zx::Format::None) {
        std::fprintf(stderr, "%.*s is not recognised\n", static_cast<int>(name.size()), name.data());
        std::exit(1);
    }
    for (int run = 0; run < runs; ++run) {
        const double start = threadMilliseconds();
        const zx::Decoded decoded = zx::DecodeAll(format, image);
        costs.decode = std::min(costs.decode, threadMilliseconds() - start);
        costs.lines = decoded.Lines.size();
        costs.sources = decoded.Sources.size();
    }
    for (int run = 0; run < runs; ++run) {
        const double start = threadMilliseconds();
        const zx::Decoded decoded = zx::DecodeAll(format, image);
        harvest::ScanResult result;
        std::size_t lines = decoded.Lines.size(), bytes = 0;
        {
            harvest::StreamScanner scanner(5, result);
            for (const zx::DerivedSource& source : decoded.Sources) {
                scanner.feed(source.Bytes.data(), source.Bytes.size());
                scanner.finish();
                bytes += source.Bytes.size();
                const zx::Format inner = zx::Recognise(
                    std::span(source.Bytes).first(std::min(source.Bytes.size(), zx::HeadSize)), source.Bytes.size(),
                    source.Name);
                lines += source.Lines.size();
                if (inner != zx::Format::None)
                    lines += zx::DecodeAll(inner, source.Bytes).Lines.size();
            }
        }
        costs.decodeAndScan = std::min(costs.decodeAndScan, threadMilliseconds() - start);
        costs.lines = lines;
        costs.sourceBytes = bytes;
        costs.strings = result.AllStrings.size();
    }
    return costs;
}

void printCosts(const char* what, const Bytes& image, std::string_view name, int runs, const char* goal)
{
    const ImageCosts c = imageCosts(image, name, runs);
    std::printf("%s, %zu bytes: decode %.2f ms, decode and scan %.2f ms per file (goal: %s); "
                "%zu structure lines, %zu derived sources of %zu bytes, %zu strings in them\n",
                what, image.size(), c.decode, c.decodeAndScan, goal, c.lines, c.sources, c.sourceBytes, c.strings);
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

    const std::vector<Bytes> banks = banks128();
    printCosts("128K .z80 (version 3)", z80Snapshot(banks), "game.z80", 20, "well under 5 ms");
    printCosts("128K .szx", szxSnapshot(banks), "game.szx", 20, "well under 5 ms");
    printCosts("800 KB disk as a .td0", td0Image(), "disk.td0", 10, "under 20 ms");
    return 0;
}
