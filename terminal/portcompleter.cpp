/*
 * Keeps one completer, made on the first call, and replaces its list on each call. A port is
 * listed by system path and by short name, so either can be typed.
 */
#include "app/mainform.h"

#include <QCompleter>
#include <QLineEdit>
#include <QSerialPortInfo>
#include <QStringListModel>

// Offers the serial ports present right now as completions of the port field.
void MainForm::refreshPortCompletions() {
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.systemLocation() << info.portName();
    names.removeDuplicates();
    if (!m_portCompleter) {
        m_portCompleter = new QCompleter(new QStringListModel(this), this);
        m_portCompleter->setCaseSensitivity(Qt::CaseInsensitive);
        ui.ed_port->setCompleter(m_portCompleter);
    }
    // The cast holds because the model set above is a QStringListModel.
    static_cast<QStringListModel*>(m_portCompleter->model())->setStringList(names);
}
