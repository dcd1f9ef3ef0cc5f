#pragma once
// The device's flash as the bootloader takes it: 1024 pages of 128 bytes, each sent behind a 7-byte
// header (0xEF, page number, page count, XOR of the data, 0xED); a page beyond the image's end is filled
// with 0xFF.

#include <QByteArray>

namespace FirmwarePages {

inline constexpr int kPageSize = 128;
inline constexpr int kFlashBytes = 131072;
inline constexpr int kMaxPages = kFlashBytes / kPageSize; // 1024
// The largest image in pages before a package of the right device type has been read.
inline constexpr int kMaxPagesUnknownDevice = 112;

// Bootloader bytes: the page was taken (and, first, the bootloader is ready), the page is wanted again.
inline constexpr quint8 kPageAccepted = 0xFE;
inline constexpr quint8 kPageRepeat = 0xFD;
inline constexpr quint8 kHeaderStart = 0xEF;
inline constexpr quint8 kHeaderEnd = 0xED;
inline constexpr int kHeaderSize = 7;

// Pages an image of `bytes` bytes takes: whole pages plus one for a remainder.
qint64 pagesFor(qint64 bytes);
// Page `page` of the image, kPageSize bytes, 0xFF past the image's end.
QByteArray pageData(const QByteArray& image, int page);
// The XOR of the bytes.
quint8 checkByte(const QByteArray& data);
// The header sent before a page's data.
QByteArray pageHeader(int page, int pageCount, quint8 xorByte);

} // namespace FirmwarePages
