#pragma once

#include "core/shell/cancel.h"

#include <csignal>
#include <map>
#include <string>
#include <vector>

// What the commands that run long share: their option reader, Ctrl-C, and its exit code.

// Reads the options in `known` (name -> takes a value) out of `args`, as "--name value" or
// "--name=value"; the rest stay in `args`. A flag gets the value "1". Returns an error text or
// empty.
std::string takeOptions(std::vector<std::string>& args, const std::map<std::string, bool>& known,
                        std::map<std::string, std::string>& values);

// The token SIGINT and SIGTERM cancel while a TCancelOnSignals lives; the engines poll it.
TCancelToken& signalCancel();

// SIGINT and SIGTERM cancel signalCancel() (reset at the start) while the guard lives; the previous
// handlers come back afterwards.
class TCancelOnSignals {
public:
    TCancelOnSignals();
    ~TCancelOnSignals();
    TCancelOnSignals(const TCancelOnSignals&) = delete;
    TCancelOnSignals& operator=(const TCancelOnSignals&) = delete;

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

// The exit code of a run stopped by Ctrl-C, as a shell gives for SIGINT.
constexpr int kCancelledExitCode = 130;
