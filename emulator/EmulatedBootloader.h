#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

class DadoEmulator;

// The device's bootloader, which DadoEmulator runs after setFirmwareMode: it greets a client with
// 0xFE and four version characters, then takes page after page (a 7-byte header 0xEF, page, page
// count, XOR, 0xED and 128 data bytes) and answers 0xFE for a page taken or 0xFD for one wanted
// again. When the last page is in, the device runs its firmware again with the version found in the
// image (the bytes "DADO-FW ", the version text and a NUL).
class EmulatedBootloader
{
public:
    // One page as it arrived.
    struct PageEvent
    {
        int page = 0;
        int pageCount = 0;
        bool accepted = false;
        qint64 gapMs = -1; // from the end of the page before to this page's header; -1 for the first
    };

    explicit EmulatedBootloader(DadoEmulator& emulator);

    // A new bootloader session: nothing received, the greeting due again.
    void enter();
    // A client opened the link: the greeting, once per session.
    void greet();
    // Bytes from the PC.
    void feed(const QByteArray& bytes);
    // The link closed: a half page is forgotten.
    void linkClosed();

    // The pages written in this session (page count × 128 bytes; pages not yet written are 0xFF).
    QByteArray image() const { return m_image; }
    const QList<PageEvent>& events() const { return m_events; }
    int acceptedPages() const { return m_accepted; }

    // The version text after the marker "DADO-FW " in an image, empty when there is none.
    static QByteArray versionInImage(const QByteArray& image);
    // An image of `size` bytes (at least large enough for the marker) that carries `version`.
    static QByteArray makeImage(const QByteArray& version, int size);

    static constexpr char kVersionMarker[] = "DADO-FW ";

private:
    void takePage(const QByteArray& header, const QByteArray& data);
    void send(quint8 answer, const QByteArray& tail = {});

    DadoEmulator& m_e;
    QByteArray m_buffer;
    QByteArray m_image;
    QList<PageEvent> m_events;
    bool m_greeted = false;
    int m_accepted = 0; // pages taken in this session
    int m_received = 0; // pages received in this session, repeats included
    QElapsedTimer m_clock;
    qint64 m_lastPageEnd = -1;
};
