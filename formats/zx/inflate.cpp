// zlib streams inflated within a limit, for the formats that keep memory or
// whole files compressed.
#include "formats/zx/decoding.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace zx::detail {

Inflated Inflate(Bytes compressed, std::uint64_t limit)
{
    Inflated result;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        result.Status = Inflated::End::Damaged;
        return result;
    }
    // Grown as output comes, never sized by what the image claims.
    constexpr std::size_t kStep = std::size_t{64} << 10;
    std::size_t fed = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (result.Out.size() >= limit) {
            // One byte more tells whether the stream would go on.
            std::uint8_t probe = 0;
            stream.next_out = &probe;
            stream.avail_out = 1;
            stream.next_in = const_cast<Bytef*>(compressed.data() + fed);
            stream.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size() - fed, UINT_MAX));
            const std::size_t before = stream.avail_in;
            status = inflate(&stream, Z_NO_FLUSH);
            fed += before - stream.avail_in;
            if (stream.avail_out == 0)
                result.Status = Inflated::End::Over;
            break;
        }
        const std::size_t at = result.Out.size();
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, limit - at));
        result.Out.resize(at + room);
        stream.next_out = result.Out.data() + at;
        stream.avail_out = static_cast<uInt>(room);
        stream.next_in = const_cast<Bytef*>(compressed.data() + fed);
        stream.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size() - fed, UINT_MAX));
        const std::size_t before = stream.avail_in;
        status = inflate(&stream, Z_NO_FLUSH);
        fed += before - stream.avail_in;
        result.Out.resize(at + room - stream.avail_out);
        // No input left and no progress: the stream is cut short.
        if (status == Z_BUF_ERROR || (status == Z_OK && fed == compressed.size() && stream.avail_out != 0))
            break;
    }
    inflateEnd(&stream);
    if (result.Status == Inflated::End::Over)
        return result;
    result.Status = status == Z_STREAM_END ? Inflated::End::Done : Inflated::End::Damaged;
    return result;
}

} // namespace zx::detail
