/*
 * Builds and reads the two printer records that the print-setup dialog exchanges, and moves them
 * to and from the PrinterSystem. DeviceNames keeps a fixed 264-byte block whose first four
 * little-endian words are offsets to NUL-terminated UTF-8 texts that start at byte 8.
 * GatherDeviceMode asks for each property on its own and sets a field bit only for a value that
 * was reported. ApplyDeviceMode offers every value back, whatever the bits say.
 */
#include "platform/device_records.h"

#include "common/units.h"
#include "platform/printer_system.h"

#include <QtEndian>

// An all-zero block has every offset at 0, below FirstOffset, so each text reads as empty.
DeviceNames::DeviceNames() : m_block(BlockSize, '\0') {}

quint16 DeviceNames::word(int index) const {
    // Word i sits at byte 2*i and is stored little-endian whatever the host's byte order.
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(m_block.constData()) +
                                      2 * qsizetype(index));
}

void DeviceNames::setWord(int index, quint16 value) {
    qToLittleEndian<quint16>(value, reinterpret_cast<uchar*>(m_block.data()) + 2 * qsizetype(index));
}

DeviceNames DeviceNames::build(const QString& driver, const QString& device, const QString& port) {
    DeviceNames names;
    QByteArray text;
    const QByteArray d = driver.toUtf8();
    const QByteArray n = device.toUtf8();
    const QByteArray p = port.toUtf8();
    // Each text ends with its own NUL. For driver "ab", device "P" and port "x" the offsets come
    // out as 8, 11 and 13.
    text += d + '\0' + n + '\0' + p + '\0';
    // The text is cut to the 256-byte area, so the replace keeps the block at 264 bytes.
    text.truncate(TextArea);
    names.m_block.replace(FirstOffset, text.size(), text);
    names.setWord(0, FirstOffset);
    names.setWord(1, static_cast<quint16>(FirstOffset + d.size() + 1));
    names.setWord(2, static_cast<quint16>(FirstOffset + d.size() + 1 + n.size() + 1));
    // The default flag is always written as 0.
    names.setWord(3, 0);
    return names;
}

QString DeviceNames::textAt(quint16 offset) const {
    // An offset that points into the four header words or past the block reads as empty text.
    if (offset < FirstOffset || offset >= m_block.size())
        return {};
    const qsizetype end = m_block.indexOf('\0', offset);
    return QString::fromUtf8(m_block.mid(offset, (end < 0 ? m_block.size() : end) - offset));
}

bool DeviceNames::setBlock(const QByteArray& block) {
    // Only a 264-byte block is taken, so the four word reads stay inside it.
    if (block.size() != BlockSize)
        return false;
    m_block = block;
    return true;
}

DeviceMode GatherDeviceMode(PrinterSystem& printers) {
    DeviceMode mode;
    mode.deviceName = printers.currentPrinter().left(DeviceMode::DeviceNameLength);
    if (const std::optional<int> code = printers.property(PrinterProperty::PaperSize)) {
        // A standard code sets only the PaperSize bit. A user-defined code also records the page's
        // width and length in tenths of a millimetre; without a page size, no paper bit is set at
        // all.
        if (*code != PaperCodes::UserDefined) {
            mode.fields |= DeviceMode::PaperSize;
            mode.paperSize = static_cast<qint16>(*code);
        } else if (const std::optional<QSizeF> page = printers.pageSizeTwips()) {
            mode.fields |= DeviceMode::PaperSize | DeviceMode::PaperLength | DeviceMode::PaperWidth;
            mode.paperSize = static_cast<qint16>(*code);
            mode.paperWidth = static_cast<qint16>(TwipsToTenthsOfMillimetre(page->width()));
            mode.paperLength = static_cast<qint16>(TwipsToTenthsOfMillimetre(page->height()));
        }
    }
    // Each remaining property is paired with its field bit and a member pointer, so one loop reads
    // them all.
    const struct {
        PrinterProperty property;
        DeviceMode::Field bit;
        qint16 DeviceMode::*field;
    } others[] = {
        {PrinterProperty::PaperBin, DeviceMode::DefaultSource, &DeviceMode::defaultSource},
        {PrinterProperty::PrintQuality, DeviceMode::PrintQuality, &DeviceMode::printQuality},
        {PrinterProperty::ColourMode, DeviceMode::Color, &DeviceMode::color},
        {PrinterProperty::Duplex, DeviceMode::Duplex, &DeviceMode::duplex},
        {PrinterProperty::Orientation, DeviceMode::Orientation, &DeviceMode::orientation},
        {PrinterProperty::Scale, DeviceMode::Scale, &DeviceMode::scale},
    };
    for (const auto& o : others) {
        if (const std::optional<int> value = printers.property(o.property)) {
            mode.*o.field = static_cast<qint16>(*value);
            mode.fields |= o.bit;
        }
    }
    return mode;
}

DeviceNames GatherDeviceNames(PrinterSystem& printers) {
    return DeviceNames::build(printers.driverName().value_or(QString()), printers.currentPrinter(),
                              printers.port().value_or(QString()));
}

bool ApplyDeviceMode(PrinterSystem& printers, const DeviceMode& mode) {
    bool paperAccepted = true;
    // A user-defined code sends the width and length, converted back to twips, in place of the
    // code. Only the outcome of this paper step is returned.
    if (mode.paperSize == PaperCodes::UserDefined)
        paperAccepted = printers.setUserPageSizeTwips(
            {TenthsOfMillimetreToTwips(mode.paperWidth), TenthsOfMillimetreToTwips(mode.paperLength)});
    else
        paperAccepted = printers.setProperty(PrinterProperty::PaperSize, mode.paperSize);
    // The returned field bits are not consulted: every value is offered and a refused one skipped.
    printers.setProperty(PrinterProperty::PaperBin, mode.defaultSource);
    printers.setProperty(PrinterProperty::PrintQuality, mode.printQuality);
    printers.setProperty(PrinterProperty::ColourMode, mode.color);
    printers.setProperty(PrinterProperty::Duplex, mode.duplex);
    printers.setProperty(PrinterProperty::Orientation, mode.orientation);
    printers.setProperty(PrinterProperty::Scale, mode.scale);
    return paperAccepted;
}
