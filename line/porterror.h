#pragma once

#include <stdexcept>

// A failed port operation; what() holds a readable reason.
class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
