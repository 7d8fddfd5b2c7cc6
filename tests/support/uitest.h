#pragma once

#include <QString>
#include <functional>

class MainForm;
class QAbstractButton;

// Runs the event loop until `done` holds or timeoutMs passes. A timer keeps waking the loop,
// so this works while the receive poll sleeps waiting for events.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000);
// Runs the event loop for `ms` milliseconds.
void pump(int ms);

void click(QAbstractButton* button);
// Types `port` into the port field and clicks the connection button.
void connectTo(MainForm& form, const QString& port);
QString terminalText(const MainForm& form);
