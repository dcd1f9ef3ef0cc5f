/*
 * Cuts an image into the fixed-size pages the bootloader takes and builds the check byte and
 * header that go before each.
 */
#include "FirmwarePages.h"

#include <algorithm>

namespace FirmwarePages {

qint64 pagesFor(qint64 bytes)
{
    if (bytes <= 0)
        return 0;
    return bytes / kPageSize + (bytes % kPageSize ? 1 : 0);
}

QByteArray pageData(const QByteArray& image, int page)
{
    QByteArray data(kPageSize, char(0xFF));
    const qint64 offset = qint64(page) * kPageSize;
    if (page < 0 || offset >= image.size())
        return data;
    // Page 2 of a 300-byte image starts at 256: 44 bytes are copied and 84 stay 0xFF.
    const qint64 n = std::min<qint64>(kPageSize, image.size() - offset);
    std::copy_n(image.constData() + offset, n, data.data());
    return data;
}

quint8 checkByte(const QByteArray& data)
{
    quint8 x = 0;
    for (const char c : data)
        x ^= quint8(c);
    return x;
}

QByteArray pageHeader(int page, int pageCount, quint8 xorByte)
{
    QByteArray h(kHeaderSize, '\0');
    h[0] = char(kHeaderStart);
    // Low byte first: page 300 (0x012C) goes out as 0x2C, 0x01.
    h[1] = char(page & 0xFF);
    h[2] = char((page >> 8) & 0xFF);
    h[3] = char(pageCount & 0xFF);
    h[4] = char((pageCount >> 8) & 0xFF);
    h[5] = char(xorByte);
    h[6] = char(kHeaderEnd);
    return h;
}

} // namespace FirmwarePages
