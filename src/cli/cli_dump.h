#pragma once

#include <string>
#include <vector>

// tessaly-cli dump DATABASE [-o FILE] [--charset NAME] [--hex-blobs] [--lock-tables]
//   [--delayed-insert] [--tables T1,T2] [--no-views] [--no-routines]
int runDumpCommand(const std::string& home, std::vector<std::string> args);
// tessaly-cli transfer DATABASE (--to-profile NAME | --to-host ...) --to-database NAME [--create]
int runTransferCommand(const std::string& home, std::vector<std::string> args);
// tessaly-cli backup DATABASE [--folder DIR]
int runBackupCommand(const std::string& home, std::vector<std::string> args);
// tessaly-cli backups DATABASE [--folder DIR]
int runBackupsCommand(const std::string& home, std::vector<std::string> args);
// tessaly-cli restore ARCHIVE --database NAME [--scripts group:name,...]
int runRestoreCommand(const std::string& home, std::vector<std::string> args);
