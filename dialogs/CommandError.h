#pragma once

// An error that a command reports with its own complete message, for the "Errors" box.

#include <stdexcept>

class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
