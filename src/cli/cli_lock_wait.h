#pragma once

#include <string>
#include <vector>

// tessaly-cli lock-wait [connection options] THREAD_ID
int runLockWaitCommand(const std::string& home, std::vector<std::string> args);
