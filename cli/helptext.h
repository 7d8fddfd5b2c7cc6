#pragma once

#include <QString>

// What `zandrel --help` and `zandrel COMMAND --help` say.
QString overviewHelp();
// The help of one command; empty for a name that is none.
QString commandHelp(const QString& command);
