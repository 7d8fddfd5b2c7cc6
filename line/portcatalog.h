#pragma once

#include <QList>
#include <QString>
#include <optional>

// The serial ports present, told apart by what they are: a MicroPython board recognised by its
// USB ids, a USB-UART adapter chip, or whatever the system says of it.

// One port as the system describes it.
struct PortInfo {
    QString port; // the name to open: "/dev/ttyACM0", "COM4"
    QString description;
    QString manufacturer;
    std::optional<quint16> vendor;
    std::optional<quint16> product;
};

// One entry of the list the user picks from.
struct PortEntry {
    QString port;
    QString label;            // "/dev/ttyACM0 – Raspberry Pi Pico (MicroPython)"
    bool micropython = false; // a board known to run MicroPython
};

// The ports as entries: known MicroPython boards first, then known USB-UART chips, then the
// rest, each group by name (numbers by value, so COM10 follows COM9).
QList<PortEntry> describePorts(const QList<PortInfo>& ports);

// The port to propose when exactly one of `entries` is a known MicroPython board; otherwise
// nothing (none tells nothing, several leave the choice to the user).
std::optional<QString> boardPort(const QList<PortEntry>& entries);

// The ports present right now (QSerialPortInfo).
QList<PortInfo> presentPorts();

// A cheap sign of which serial devices are present: the names of the system's device files
// where it has them (/dev). Asking the system for its ports costs milliseconds; this costs
// next to nothing, so the ports are asked again only when it changes. Empty where there are
// no device files to look at (Windows): there the ports are asked each time.
QString portsFingerprint();
