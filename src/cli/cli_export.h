#pragma once

#include <string>
#include <vector>

// tessaly-cli export (--query SQL | --table T) -o FILE [--format csv|tsv|json|jsonl|sql] ...
int runExportCommand(const std::string& home, std::vector<std::string> args);
// tessaly-cli import FILE --table T [--format csv|tsv] [--header] [--create] ...
int runImportCommand(const std::string& home, std::vector<std::string> args);
