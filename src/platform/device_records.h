#pragma once

#include <QByteArray>
#include <QString>

class PrinterSystem;

// The printer settings handed to the print-setup dialog and back. Values are the platform's (see
// PrinterProperty); a user-defined paper size travels in tenths of a millimetre.
struct DeviceMode {
    enum Field : quint32 {
        Orientation = 0x1,
        PaperSize = 0x2,
        PaperLength = 0x4,
        PaperWidth = 0x8,
        Scale = 0x10,
        DefaultSource = 0x200,
        PrintQuality = 0x400,
        Color = 0x800,
        Duplex = 0x1000,
    };
    static constexpr quint16 RecordSize = 124;
    static constexpr int DeviceNameLength = 32;

    QString deviceName; // at most 32 characters
    quint16 specVersion = 0;
    quint16 driverVersion = 0;
    quint16 size = RecordSize;
    quint16 driverExtra = 0;
    quint32 fields = 0;
    qint16 orientation = 0;
    qint16 paperSize = 0;
    qint16 paperLength = 0;
    qint16 paperWidth = 0;
    qint16 scale = 0;
    qint16 defaultSource = 0;
    qint16 printQuality = 0;
    qint16 color = 0;
    qint16 duplex = 0;

    bool has(Field f) const { return (fields & f) != 0; }
    bool operator==(const DeviceMode&) const = default;
};

// Driver, device and port names in one block: four 16-bit words (offsets of the three texts from the
// start of the block, and a default flag) followed by a text area of 256 bytes holding the three
// NUL-terminated texts.
class DeviceNames {
public:
    static constexpr int BlockSize = 264;
    static constexpr int TextArea = 256;
    static constexpr quint16 FirstOffset = 8;

    DeviceNames();
    static DeviceNames build(const QString& driver, const QString& device, const QString& port);

    quint16 driverOffset() const { return word(0); }
    quint16 deviceOffset() const { return word(1); }
    quint16 outputOffset() const { return word(2); }
    quint16 isDefault() const { return word(3); }
    // The text starting at an offset up to its NUL (or the end of the block).
    QString textAt(quint16 offset) const;
    QString driver() const { return textAt(driverOffset()); }
    QString device() const { return textAt(deviceOffset()); }
    QString port() const { return textAt(outputOffset()); }

    const QByteArray& block() const { return m_block; }
    // Takes a block as a dialog returned it; a block of the wrong size is refused.
    bool setBlock(const QByteArray& block);
    bool operator==(const DeviceNames&) const = default;

private:
    quint16 word(int index) const;
    void setWord(int index, quint16 value);

    QByteArray m_block;
};

// Reads the current printer into the two records, each property on its own: a property the printer does
// not report leaves its field 0 and its bit clear.
DeviceMode GatherDeviceMode(PrinterSystem& printers);
DeviceNames GatherDeviceNames(PrinterSystem& printers);

// Applies a device-mode record to the current printer: the paper size (code, or width and length for a
// user-defined size), then bin, quality, colour, duplex, orientation and scale. A refused step is skipped;
// the result is false when the paper size was refused.
bool ApplyDeviceMode(PrinterSystem& printers, const DeviceMode& mode);
