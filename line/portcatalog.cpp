#include "line/portcatalog.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>

namespace {

struct KnownDevice {
    quint16 vendor;
    quint16 product;
    const char* name;
    bool micropython;
};

// USB ids of boards that run MicroPython and of the usual USB-UART chips.
// MicroPython's own: ports/rp2/mpconfigport.h (2E8A:0005), ports/stm32/mpconfigboard_common.h
// (F055:9800 CDC+MSC, 9801 CDC+HID, 9802 CDC; samd, nrf, mimxrt and alif use 9802 too),
// ports/esp32/mpconfigport.h (303A with 0x4000 | CDC = 4001 for native USB on ESP32-S2/S3;
// 303A:1001 is the chips' built-in USB-Serial/JTAG that MicroPython's REPL uses on C3, C6 and
// S3), pid.codes' entry for MicroPython (1209:ADDA), and boards/*/mpconfigboard.h of Adafruit's
// Feather RP2040 (239A:80F2), Arduino's Nano RP2040 Connect (2341:025E) and Nano ESP32
// (2341:056B); the BBC micro:bit's DAPLink interface (0D28:0204). USB-UART chips from their
// makers' driver lists: WCH (CH340 1A86:7523, CH341 5523, CH9102 55D4), Silicon Labs CP210x
// (10C4:EA60), FTDI (0403:6001 FT232R, 6010 FT2232, 6011 FT4232, 6014 FT232H, 6015 FT-X,
// 601C FT4222).
const KnownDevice known[] = {
    {0x2E8A, 0x0005, "Raspberry Pi Pico", true},
    {0xF055, 0x9800, "Pyboard", true},
    {0xF055, 0x9801, "Pyboard", true},
    {0xF055, 0x9802, "MicroPython-Board", true},
    {0x303A, 0x4001, "ESP32-S2/S3", true},
    {0x303A, 0x1001, "ESP32 USB-Serial/JTAG", true},
    {0x1209, 0xADDA, "MicroPython-Board", true},
    {0x239A, 0x80F2, "Adafruit Feather RP2040", true},
    {0x2341, 0x025E, "Arduino Nano RP2040 Connect", true},
    {0x2341, 0x056B, "Arduino Nano ESP32", true},
    {0x0D28, 0x0204, "BBC micro:bit", true},
    {0x1A86, 0x7523, "CH340 USB-UART", false},
    {0x1A86, 0x5523, "CH341 USB-UART", false},
    {0x1A86, 0x55D4, "CH9102 USB-UART", false},
    {0x10C4, 0xEA60, "CP210x USB-UART", false},
    {0x0403, 0x6001, "FTDI FT232R USB-UART", false},
    {0x0403, 0x6010, "FTDI FT2232 USB-UART", false},
    {0x0403, 0x6011, "FTDI FT4232 USB-UART", false},
    {0x0403, 0x6014, "FTDI FT232H USB-UART", false},
    {0x0403, 0x6015, "FTDI FT-X USB-UART", false},
    {0x0403, 0x601C, "FTDI FT4222 USB-UART", false},
};

const KnownDevice* lookUp(const PortInfo& info) {
    if (!info.vendor || !info.product)
        return nullptr;
    for (const KnownDevice& device : known)
        if (device.vendor == *info.vendor && device.product == *info.product)
            return &device;
    return nullptr;
}

QString usbIds(const PortInfo& info) {
    return QStringLiteral("%1:%2")
        .arg(*info.vendor, 4, 16, QLatin1Char('0'))
        .arg(*info.product, 4, 16, QLatin1Char('0'))
        .toUpper();
}

// Port names in the order people count them: COM9 before COM10, ttyUSB2 before ttyUSB10.
bool namedBefore(const QString& a, const QString& b) {
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int endA = i;
            int endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Without leading zeros the longer run is the larger number.
            const QString numberA = a.mid(i, endA - i).remove(QRegularExpression("^0+(?=.)"));
            const QString numberB = b.mid(j, endB - j).remove(QRegularExpression("^0+(?=.)"));
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (numberA != numberB)
                return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

} // namespace

QList<PortEntry> describePorts(const QList<PortInfo>& ports) {
    struct Ranked {
        PortEntry entry;
        int group;
    };
    QList<Ranked> ranked;
    const QString dash = QStringLiteral(" \u2013 ");
    for (const PortInfo& info : ports) {
        Ranked item{{info.port, info.port, false}, 2};
        if (const KnownDevice* device = lookUp(info)) {
            item.entry.micropython = device->micropython;
            item.group = device->micropython ? 0 : 1;
            item.entry.label += dash + QString::fromUtf8(device->name) +
                                (device->micropython ? QStringLiteral(" (MicroPython)")
                                                     : QStringLiteral(" (%1)").arg(usbIds(info)));
        } else {
            // What the system says of it, and the ids that tell it apart.
            QString what = info.description.trimmed();
            if (what.isEmpty())
                what = info.manufacturer.trimmed();
            if (!what.isEmpty())
                item.entry.label += dash + what;
            if (info.vendor && info.product)
                item.entry.label += (what.isEmpty() ? dash : QStringLiteral(" ")) +
                                    QStringLiteral("(%1)").arg(usbIds(info));
        }
        ranked << item;
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.group != b.group)
            return a.group < b.group;
        return namedBefore(a.entry.port, b.entry.port);
    });
    QList<PortEntry> entries;
    for (const Ranked& item : ranked)
        entries << item.entry;
    return entries;
}

std::optional<QString> boardPort(const QList<PortEntry>& entries) {
    std::optional<QString> found;
    for (const PortEntry& entry : entries) {
        if (!entry.micropython)
            continue;
        if (found)
            return std::nullopt;
        found = entry.port;
    }
    return found;
}

QString portsFingerprint() {
    const QDir devices(QStringLiteral("/dev"));
    if (!devices.exists())
        return QString();
    return devices
        .entryList({QStringLiteral("tty*"), QStringLiteral("cu.*"), QStringLiteral("rfcomm*")},
                   QDir::System | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char('|'));
}

QList<PortInfo> presentPorts() {
    QList<PortInfo> ports;
    for (const QSerialPortInfo& serial : QSerialPortInfo::availablePorts()) {
        PortInfo info;
        // Windows opens ports by name ("COM4"), the others by device path.
#ifdef Q_OS_WIN
        info.port = serial.portName();
#else
        info.port = serial.systemLocation();
#endif
        info.description = serial.description();
        info.manufacturer = serial.manufacturer();
        if (serial.hasVendorIdentifier() && serial.hasProductIdentifier()) {
            info.vendor = serial.vendorIdentifier();
            info.product = serial.productIdentifier();
        }
        ports << info;
    }
    return ports;
}
