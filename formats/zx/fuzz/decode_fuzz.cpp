// libFuzzer entry for the ZX decoders: the first byte picks the format (so
// each decoder sees any bytes, recognised or not), the rest is the image.
#include "formats/zx/zx.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> image(data + 1, size - 1);
    const auto format = static_cast<zx::Format>(1 + data[0] % static_cast<int>(zx::Format::Td0));
    const zx::Decoded decoded = zx::DecodeAll(format, image);
    for (const zx::Line& line : decoded.Lines) {
        if (line.Offset > image.size())
            std::abort();
        (void)zx::CreditTestText(line.Text);
    }
    for (const zx::DerivedSource& source : decoded.Sources)
        for (const zx::Line& line : source.Lines)
            if (source.Offset > image.size() || line.Offset > source.Bytes.size())
                std::abort();
    (void)zx::Recognise(image.first(std::min(image.size(), zx::HeadSize)), image.size());
    return 0;
}
