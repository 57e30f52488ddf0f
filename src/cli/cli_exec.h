#pragma once

#include <string>
#include <vector>

// tessaly-cli exec [connection options] [--stop-on-error] FILE|-
int runExecCommand(const std::string& home, std::vector<std::string> args);
