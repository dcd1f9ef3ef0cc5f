/*
 * Answers the file requests of command 3 from the emulator's file list. Opening a file selects it
 * by index and sets the packet counter; each packet request then turns a packet number into a file
 * offset, so no read position is kept. Closing clears the selection, after which packet requests
 * are refused until another open succeeds.
 */
#include "EmulatedFilesTransfer.h"

#include "AnsiCodec.h"
#include "DadoEmulator.h"

#include <algorithm>

EmulatedFilesTransfer::EmulatedFilesTransfer(DadoEmulator& emulator) : EmulatedSubsystem(emulator) {}

// Returning false leaves the request to the units after this one, such as the dump, which shares
// command 3.
bool EmulatedFilesTransfer::handle(const EmulatedRequest& r)
{
    if (r.command != '3')
        return false;
    switch (quint8(r.sub)) {
    case '?': {
        QList<QByteArray> entries;
        for (const EmulatedFile& file : std::as_const(m_e.m_files))
            entries.append(file.name + ':' + QByteArray::number(file.size));
        m_e.sendText('?', entries);
        return true;
    }
    case '@':
        // The name is everything after "@;" (a name holding ';' arrives split: join it back).
        openFile(r.payload.mid(2));
        return true;
    case 0x60:
        sendFilePacket(false);
        return true;
    case 'a':
        sendFilePacket(true);
        return true;
    case 'b':
        closeFile();
        m_e.sendAck('3', 'b', DadoEmulator::StatusAccepted);
        return true;
    default:
        return false;
    }
}

void EmulatedFilesTransfer::closeFile()
{
    m_file = -1;
    m_lastPacket.reset();
}

void EmulatedFilesTransfer::openFile(const QByteArray& name)
{
    // Dropped before the lookup, so a refused open also ends the transfer that was running.
    m_file = -1;
    int index = -1;
    for (int i = 0; i < m_e.m_files.size(); ++i) {
        if (m_e.m_files.at(i).name == name) {
            index = i;
            break;
        }
    }
    EmulatorFaults& f = m_e.m_options.faults;
    bool refused = index < 0 || f.refuseNames.contains(AnsiCodec::toUnicode(name));
    // Counts down only for names that would otherwise open.
    if (!refused && f.refuseFiles > 0) {
        --f.refuseFiles;
        refused = true;
    }
    if (refused) {
        m_e.sendAck('3', '@', DadoEmulator::StatusRefused);
        return;
    }
    m_file = index;
    m_nextPacket = m_e.m_options.timing.firstFilePacket;
    m_lastPacket.reset();
    m_e.sendAck('3', '@', DadoEmulator::StatusFileReady);
}

void EmulatedFilesTransfer::sendFilePacket(bool again)
{
    if (m_file < 0 || m_file >= m_e.m_files.size()) {
        m_e.sendAck('3', again ? 'a' : char(0x60), DadoEmulator::StatusRefused);
        return;
    }
    quint32 number;
    // With no packet sent since the open, a repeat request gets the next packet instead.
    if (again && m_lastPacket) {
        number = *m_lastPacket;
    } else {
        number = m_nextPacket++;
        m_lastPacket = number;
    }
    const int perPacket = std::clamp(m_e.m_options.timing.filePacketBytes, 1, 65535);
    // With first number 1 and 1024 bytes per packet, number 3 gives index 2, offset 2048. Past the
    // file's end the data is empty.
    const quint32 index = number - m_e.m_options.timing.firstFilePacket; // of the packet in the file
    const QByteArray data = EmulatedFiles::read(m_e.m_files.at(m_file), qint64(index) * perPacket, perPacket);
    const EmulatorFaults& f = m_e.m_options.faults;
    // Repeats and dropped packets count too: with dropPacketEvery 3 the third is lost, but its
    // repeat is the fourth and goes out.
    ++m_filePackets;
    if (f.dropPacketEvery > 0 && m_filePackets % f.dropPacketEvery == 0) {
        qCDebug(lcEmulator) << "fault: file packet" << number << "dropped";
        return;
    }
    const bool damage =
        m_e.damagingAnswers() || (f.damagePacketEvery > 0 && m_filePackets % f.damagePacketEvery == 0);
    m_e.sendRaw(DadoEmulator::buildFilePacket(number, data, damage));
}

void EmulatedFilesTransfer::addRecordedFile(const QByteArray& prefix, const QByteArray& extension,
                                            qint64 size)
{
    int number = 0;
    for (const EmulatedFile& file : std::as_const(m_e.m_files)) {
        // REC0005.DADO with prefix REC yields 5, so the new file is REC0006.DADO; non-numeric
        // digits count as 0.
        if (file.name.startsWith(prefix) && file.name.endsWith(QByteArray('.' + extension)))
            number = std::max(number, file.name.mid(prefix.size(), 4).toInt());
    }
    const QByteArray name = prefix + QByteArray::number(number + 1).rightJustified(4, '0') + '.' + extension;
    // Appending keeps the index of an open file valid.
    m_e.m_files.append(EmulatedFile::pattern(name, std::min(size, m_e.memoryFree())));
}
