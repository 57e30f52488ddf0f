// Script splitter throughput on a dump-like text of about 50 MB, in memory and from a file.

#include "core/sql/script_splitter.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Builds one large SQL text and times three ways of cutting it into statements: pieces pushed
// through a splitter, the whole text in one call, and a file read back through a reader. The text
// is made once, on the first call of dumpText, and each benchmark gets it before its loop, so
// making it is not timed. All three report the bytes they processed, so their rates can be
// compared.
constexpr size_t kDumpSize = size_t(50) << 20;
constexpr size_t kInsertLineSize = size_t(1) << 20;
constexpr size_t kPiece = size_t(1) << 20;

// Appends a little over 4 MB for one table: four long INSERT lines between the short statements
// for its structure, locks and trigger.
void appendTable(std::string& dump, int table)
{
    const std::string name = "t" + std::to_string(table);
    dump += "--\n-- Table structure for table `" + name + "`\n--\n\n";
    dump += "DROP TABLE IF EXISTS `" + name + "`;\n";
    dump += "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n";
    dump += "/*!40101 SET character_set_client = utf8mb4 */;\n";
    dump += "CREATE TABLE `" + name +
            "` (\n"
            "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
            "  `label` varchar(200) DEFAULT NULL COMMENT 'shown; as typed',\n"
            "  `note` text DEFAULT NULL,\n"
            "  `price` decimal(10,2) DEFAULT NULL,\n"
            "  PRIMARY KEY (`id`),\n"
            "  KEY `label` (`label`)\n"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;\n";
    dump += "/*!40101 SET character_set_client = @saved_cs_client */;\n\n";
    dump += "--\n-- Dumping data for table `" + name + "`\n--\n\n";
    dump += "LOCK TABLES `" + name + "` WRITE;\n";
    dump += "/*!40000 ALTER TABLE `" + name + "` DISABLE KEYS */;\n";
    for (int line = 0; line < 4; ++line) {
        dump += "INSERT INTO `" + name + "` VALUES ";
        // Measured after the INSERT prefix, so the rows of a line take at least 1 MB and run over
        // by less than one row.
        const size_t lineEnd = dump.size() + kInsertLineSize;
        for (int row = 1; dump.size() < lineEnd; ++row) {
            if (row > 1)
                dump += ',';
            // The semicolon, the escaped quote and the double dash stand inside single quotes, so
            // none of them ends the text or the statement.
            dump += '(' + std::to_string(row) +
                    ",'text with \\' quote and ; semicolon, caf\xc3\xa9 -- not a comment',";
            // Rows 1 and 2 get a double-quoted text with comment marks in it, row 3 gets NULL.
            dump += row % 3 == 0 ? "NULL" : "\"double \\\"quoted\\\" /* text */\"";
            dump += ',' + std::to_string(row % 1000) + ".5)";
        }
        dump += ";\n";
    }
    dump += "/*!40000 ALTER TABLE `" + name + "` ENABLE KEYS */;\nUNLOCK TABLES;\n";
    // While the delimiter is ;; the semicolons in the trigger's body and in its comment do not end
    // the statement. The closing DELIMITER line must put ; back for the next table.
    dump += "/*!50003 SET @saved_sql_mode = @@sql_mode */ ;\nDELIMITER ;;\n"
            "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER `" +
            name + "_bi` BEFORE INSERT ON `" + name +
            "` FOR EACH ROW BEGIN\n  -- keep labels trimmed; always\n"
            "  SET NEW.label = TRIM(NEW.label);\n  SET NEW.price = 1.5;\nEND */;;\n"
            "DELIMITER ;\n/*!50003 SET sql_mode = @saved_sql_mode */ ;\n\n";
}

const std::string& dumpText()
{
    static const std::string text = [] {
        std::string dump = "-- MariaDB dump 10.19  Distrib 10.11.6-MariaDB, for Linux (x86_64)\n"
                           "--\n-- Host: localhost    Database: shop\n"
                           "-- ------------------------------------------------------\n\n"
                           "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
                           "/*!40101 SET NAMES utf8mb4 */;\n"
                           "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
                           "/*M!100616 SET @OLD_NOTE_VERBOSITY=@@NOTE_VERBOSITY, "
                           "NOTE_VERBOSITY=0 */;\n\n";
        // The last table starts below 50 MB and adds a little over 4 MB, so the 8 MB of extra room
        // spare a reallocation. Twelve tables come to just over 48 MB, so a thirteenth is added.
        dump.reserve(kDumpSize + 8 * kInsertLineSize);
        for (int table = 1; dump.size() < kDumpSize; ++table)
            appendTable(dump, table);
        dump += "-- Dump completed\n";
        return dump;
    }();
    return text;
}

// The dump written to a temporary file, removed at exit.
class TDumpFile {
public:
    TDumpFile()
        : m_path(std::filesystem::temp_directory_path() / "tessaly_splitter_bench.sql")
    {
        // The stream is a temporary: the file is flushed and closed when this statement ends,
        // before a reader opens it. Binary mode keeps the bytes equal to those in memory.
        std::ofstream(m_path, std::ios::binary) << dumpText();
    }
    ~TDumpFile()
    {
        // With an error code, a failed removal does not throw out of the destructor, which would
        // end the program.
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

void BM_SplitInMemory(benchmark::State& state)
{
    const std::string& dump = dumpText();
    size_t statements = 0;
    for (auto _ : state) {
        TScriptSplitter splitter;
        TScriptStatement statement;
        // An INSERT line is longer than a piece, so statements cross the borders between pieces.
        // substr shortens the last piece to what is left.
        for (size_t pos = 0; pos < dump.size(); pos += kPiece) {
            splitter.feed(std::string_view(dump).substr(pos, kPiece));
            while (splitter.next(statement))
                ++statements;
        }
        // Must follow the last piece; the loop after it takes the statements that come out only
        // once the input has ended.
        splitter.finish();
        while (splitter.next(statement))
            ++statements;
        benchmark::DoNotOptimize(statement);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dump.size()));
    // The count adds up over the iterations, so the division gives the statements of one pass.
    state.counters["statements"] =
        benchmark::Counter(static_cast<double>(statements) / state.iterations());
}
BENCHMARK(BM_SplitInMemory)->Unit(benchmark::kMillisecond);

void BM_SplitScriptWhole(benchmark::State& state)
{
    const std::string& dump = dumpText();
    // The result is destroyed inside the loop, so freeing it is timed too.
    for (auto _ : state)
        benchmark::DoNotOptimize(splitScript(dump));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dump.size()));
}
BENCHMARK(BM_SplitScriptWhole)->Unit(benchmark::kMillisecond);

void BM_SplitFile(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles the number
    // of iterations; the file is written once.
    static const TDumpFile file;
    uint64_t bytes = 0;
    for (auto _ : state) {
        TScriptFileReader reader(file.path());
        TScriptStatement statement;
        while (reader.next(statement))
            benchmark::DoNotOptimize(statement);
        // The loop above stops when next returns false; ok tells a failure from the end of the
        // file.
        if (!reader.ok())
            state.SkipWithError(reader.error().c_str());
        bytes += reader.bytesRead();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SplitFile)->Unit(benchmark::kMillisecond);

} // namespace
