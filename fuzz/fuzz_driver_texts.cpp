// The texts that instrument driver plug-ins hand back: a short-string answer (a length byte, then
// characters in the ANSI code page, in a 256-byte buffer) and the description (UTF-16, split at TABs).
//
// Input: the first 256 bytes (zero-padded) are the answer buffer as the driver left it; the whole input
// as UTF-16LE units is the description text, read up to its first zero unit or its end.

#include "FuzzSupport.h"

#include "Model_DLL.h"

#include <QString>

#include <array>
#include <cstring>
#include <vector>

namespace {

using fuzzing::check;

void answer(const uint8_t* data, size_t size)
{
    std::array<unsigned char, 256> buffer{};
    std::memcpy(buffer.data(), data, std::min(size, buffer.size()));
    const QString text = DriverTexts::fromShortString(buffer.data());
    check(text.size() == buffer[0], "an answer whose length is not its length byte");
    // The code page is single-byte: written back, the text takes as many bytes as it came in.
    std::array<unsigned char, 256> again{};
    DriverTexts::toShortString(text, again.data());
    check(again[0] == buffer[0], "an answer that does not write back at its length");
}

void description(const uint8_t* data, size_t size)
{
    std::vector<uint16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
    const int available = int(std::min<size_t>(units.size(), DriverTexts::kMaxDescriptionUnits));
    const QString text = DriverTexts::fromWideText(units.data(), available);
    check(text.size() <= available && !text.contains(QChar(0)), "a description past its end");
    const DriverTexts::TDescription d = DriverTexts::splitDescription(text);
    for (const QString* part : {&d.ProductName, &d.FileVersion, &d.FileDescription})
        check(!part->contains(u'\t'), "a description part with a TAB");
    const QString joined = d.ProductName + u'\t' + d.FileVersion + u'\t' + d.FileDescription;
    check(text.count(u'\t') >= 2 ? text.startsWith(joined + u'\t') || text == joined
                                 : joined.startsWith(text),
          "description parts that are not the text's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::application();
    answer(data, size);
    description(data, size);
    return 0;
}
