/*
 * Turns the raw bytes of a firmware upload into pages, checks them and builds the image they make
 * up. feed() cuts frames of 135 bytes out of m_buffer and hands them to takePage(), which answers
 * through send() and moves the emulator to application mode after the last page. m_accepted is
 * both the number of pages taken and the next page number expected, so pages must arrive in order.
 * enter() has to run before a new upload, because it is what sets that count back to zero.
 */
#include "EmulatedBootloader.h"

#include "DadoEmulator.h"

#include <QTimer>

namespace {

constexpr int kPageSize = 128;
constexpr int kHeaderSize = 7;
constexpr int kMaxPages = 1024;
constexpr quint8 kAccepted = 0xFE;
constexpr quint8 kRepeat = 0xFD;
constexpr quint8 kHeaderStart = 0xEF;
constexpr quint8 kHeaderEnd = 0xED;
constexpr int kMaxVersionChars = 32;

} // namespace

EmulatedBootloader::EmulatedBootloader(DadoEmulator& emulator) : m_e(emulator)
{
    m_clock.start();
}

void EmulatedBootloader::enter()
{
    m_buffer.clear();
    m_image.clear();
    m_events.clear();
    m_greeted = false;
    m_accepted = 0;
    m_received = 0;
    m_lastPageEnd = -1;
}

void EmulatedBootloader::greet()
{
    const EmulatorBootloaderOptions& o = m_e.options().bootloader;
    if (m_greeted || o.silent)
        return;
    m_greeted = true;
    // The greeting has a fixed width: "1.2" goes out as "1.2 " and "1.234" as "1.23".
    QByteArray version = o.version.left(4);
    version.append(QByteArray(4 - version.size(), ' '));
    send(kAccepted, version);
}

void EmulatedBootloader::linkClosed()
{
    // The image and m_accepted stay, so a client that reconnects in the same session goes on with
    // the next page, after a new greeting.
    m_buffer.clear();
    m_greeted = false;
}

void EmulatedBootloader::send(quint8 answer, const QByteArray& tail)
{
    m_e.sendRaw(QByteArray(1, char(answer)) + tail);
}

void EmulatedBootloader::feed(const QByteArray& bytes)
{
    if (m_e.options().bootloader.silent)
        return;
    m_buffer.append(bytes);
    for (;;) {
        // Anything before a header start is line noise.
        const qsizetype start = m_buffer.indexOf(char(kHeaderStart));
        if (start < 0) {
            m_buffer.clear();
            return;
        }
        m_buffer.remove(0, start);
        // The end byte is checked after all 135 bytes are there, so a stray 0xEF holds the loop
        // here until enough bytes follow it.
        if (m_buffer.size() < kHeaderSize + kPageSize)
            return;
        const QByteArray header = m_buffer.left(kHeaderSize);
        if (quint8(header.at(6)) != kHeaderEnd) {
            // Dropping one byte rather than the frame keeps a real header that begins inside the
            // 135 bytes.
            m_buffer.remove(0, 1); // not a header: look for the next start
            continue;
        }
        const QByteArray data = m_buffer.mid(kHeaderSize, kPageSize);
        m_buffer.remove(0, kHeaderSize + kPageSize);
        takePage(header, data);
        // The last page starts the application, and bytes still buffered are then no longer pages.
        if (m_e.runMode() != DadoEmulator::RunMode::Bootloader)
            return;
    }
}

void EmulatedBootloader::takePage(const QByteArray& header, const QByteArray& data)
{
    // Not const: the vanish fault below switches itself off in the emulator's own options.
    EmulatorBootloaderOptions& o = m_e.m_options.bootloader;
    const qint64 now = m_clock.elapsed();
    PageEvent event;
    // Both numbers come low byte first: 0x02 0x01 is page 258.
    event.page = quint8(header.at(1)) | (quint8(header.at(2)) << 8);
    event.pageCount = quint8(header.at(3)) | (quint8(header.at(4)) << 8);
    event.gapMs = m_lastPageEnd < 0 ? -1 : now - m_lastPageEnd;
    m_lastPageEnd = now;

    // With vanishAfter 3, pages 0 to 2 are taken and the next complete page, whatever its number,
    // sets this off. It gets no answer and no event.
    if (o.vanishAfter >= 0 && m_accepted >= o.vanishAfter) {
        // The device drops off the bus mid-write; it comes back in its bootloader, once.
        o.vanishAfter = -1;
        Q_EMIT m_e.bootloaderImage(m_image);
        enter();
        Q_EMIT m_e.restartRequested(o.restartMs);
        return;
    }

    quint8 check = 0;
    for (const char c : data)
        check ^= quint8(c);
    // Repeats count too: with repeatEvery 3 the 3rd, 6th and 9th pages received are refused, even
    // when they are valid.
    ++m_received;
    const bool repeatFault = o.repeatEvery > 0 && m_received % o.repeatEvery == 0;
    // After five accepted pages just page 5 is valid, so a page sent twice gets 0xFD the second
    // time. The page limit keeps the image at 131072 bytes or less.
    const bool valid = event.pageCount > 0 && event.pageCount <= kMaxPages && event.page == m_accepted &&
                       event.page < event.pageCount && check == quint8(header.at(5));
    event.accepted = valid && !repeatFault;
    m_events.append(event);
    Q_EMIT m_e.bootloaderPage(event.page, event.pageCount, event.accepted, event.gapMs);
    if (!event.accepted) {
        send(kRepeat);
        return;
    }
    // enter() leaves the image empty, so the first accepted page allocates it at full size.
    if (m_image.size() != qsizetype(event.pageCount) * kPageSize)
        m_image = QByteArray(qsizetype(event.pageCount) * kPageSize, char(0xFF));
    m_image.replace(qsizetype(event.page) * kPageSize, kPageSize, data);
    ++m_accepted;
    // The answer goes out before the mode changes, so the last page is acknowledged like the
    // others.
    send(kAccepted);
    if (m_accepted < event.pageCount)
        return;
    // The whole image is in: the device starts its new firmware.
    const QByteArray version = versionInImage(m_image);
    // An image without a usable version text leaves the reported firmware as it was.
    if (!version.isEmpty())
        m_e.m_state.firmware = version;
    Q_EMIT m_e.bootloaderImage(m_image);
    m_e.setRunMode(DadoEmulator::RunMode::Application);
}

QByteArray EmulatedBootloader::versionInImage(const QByteArray& image)
{
    const qsizetype at = image.indexOf(kVersionMarker);
    if (at < 0)
        return {};
    // sizeof counts the marker's closing NUL, so 9 - 1 skips the eight characters of the marker.
    const qsizetype from = at + qsizetype(sizeof kVersionMarker) - 1;
    const qsizetype end = image.indexOf('\0', from);
    // A missing NUL gives end = -1, which this test catches together with an empty text.
    if (end <= from || end - from > kMaxVersionChars)
        return {};
    const QByteArray version = image.mid(from, end - from);
    for (const char c : version) {
        // Printable ASCII is required, and ';' is refused because it separates the fields of an
        // answer.
        if (quint8(c) < 0x20 || quint8(c) >= 0x7F || c == ';')
            return {};
    }
    return version;
}

QByteArray EmulatedBootloader::makeImage(const QByteArray& version, int size)
{
    constexpr int markerAt = 256;
    const QByteArray marker = QByteArray(kVersionMarker) + version + '\0';
    // Version "1.23" makes a marker of 13 bytes, so the image has at least 269 bytes whatever size
    // asks for.
    QByteArray image(qMax(size, markerAt + int(marker.size())), Qt::Uninitialized);
    // A vector table look-alike, then code-like bytes.
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char((i * 37 + (i >> 7) * 11 + 5) & 0xFF);
    image.replace(markerAt, marker.size(), marker);
    return image;
}
