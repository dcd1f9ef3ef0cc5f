#pragma once
#include "EmulatedRequest.h"

#include <QByteArray>

#include <optional>

// The files in the device's memory as the PC sees them: the file list, getFile and the file
// packets ("next", "previous", cancel).
//
// Commands: 3 with ? (list), @ (getFile), 0x60 (next packet), a (previous packet), b (cancel).
class EmulatedFilesTransfer : public EmulatedSubsystem
{
public:
    explicit EmulatedFilesTransfer(DadoEmulator& emulator);

    bool handle(const EmulatedRequest& request) override;
    void linkClosed() override { closeFile(); }

    // Ends a transfer (the files changed or the link closed).
    void closeFile();
    // Fault counts start again.
    void resetCounts() { m_filePackets = 0; }
    // A new file, numbered after the last one with this prefix and extension (REC0005.DADO), as
    // large as the free memory allows.
    void addRecordedFile(const QByteArray& prefix, const QByteArray& extension, qint64 size);

private:
    void openFile(const QByteArray& name);
    void sendFilePacket(bool again);

    int m_file = -1; // index in the emulator's files
    quint32 m_nextPacket = 0;
    std::optional<quint32> m_lastPacket;
    qint64 m_filePackets = 0;
};
