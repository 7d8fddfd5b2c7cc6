#pragma once

#include <stdexcept>

// Why a serial port didn't open when another program (another window, the command line) holds
// it; the window adds it to its line, the command line says it as the board's failure.
inline const char* const portBusyReason = "Port belegt";

// A failed port operation; what() holds a readable reason.
class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
