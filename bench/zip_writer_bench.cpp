// Backup archive throughput: 100 MB of dump-like SQL text written as a ZIP archive in 1 MB
// entries by TZipWriter (deflate on its worker thread), against the same bytes compressed on one
// thread as `gzip -6` does (zlib level 6 with a gzip wrapper) into a file. Both report MB/s of
// uncompressed text.

#include "core/backup/zip_writer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// Compresses the same 100 pieces of generated SQL in two ways: as entries of an archive through
// TZipWriter, and as one gzip stream through zlib. dumpPieces makes the text once, before the
// timed loops, and both benchmarks share it. Each iteration writes its output again under the same
// path; after the loop the last file gives the compression ratio and is removed.
constexpr size_t kTotalSize = size_t(100) << 20;
constexpr size_t kEntrySize = size_t(1) << 20;

// 1 MB pieces of INSERT statements with mixed numbers, strings and dates, like a table dump.
const std::vector<std::string>& dumpPieces()
{
    static const std::vector<std::string> pieces = [] {
        std::vector<std::string> out;
        uint32_t seed = 12345;
        const auto next = [&seed] {
            // Unsigned arithmetic wraps, which the generator relies on. The shift drops the low 8
            // bits, the least random ones (the lowest just alternates), and leaves values below
            // 2^24.
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        int row = 1;
        while (out.size() * kEntrySize < kTotalSize) {
            std::string piece = "INSERT INTO `orders` VALUES ";
            while (piece.size() < kEntrySize) {
                piece += "(" + std::to_string(row++) + "," + std::to_string(next() % 100000) +
                         ",'customer " + std::to_string(next() % 5000) + "','2024-" +
                         std::to_string(1 + next() % 12) + "-" + std::to_string(1 + next() % 28) +
                         "'," + std::to_string(next() % 100000) + "." +
                         std::to_string(next() % 100) + ",'note " + std::to_string(next()) + "'),";
            }
            // Cuts the piece so that with the two bytes added next it is exactly 1 MB; 100 pieces
            // then make kTotalSize, the figure the rates use. The cut may fall inside a row, which
            // does not matter to a compressor.
            piece.resize(kEntrySize - 2);
            piece += ";\n";
            out.push_back(std::move(piece));
        }
        return out;
    }();
    return pieces;
}

std::string benchPath(const char* name)
{
    // The process id keeps runs at the same time from writing to one file.
    return (std::filesystem::temp_directory_path() /
            ("tessaly-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

void BM_ZipWriter(benchmark::State& state)
{
    const std::vector<std::string>& pieces = dumpPieces();
    const std::string path = benchPath("backup.zip");
    for (auto _ : state) {
        TZipWriter zip(path);
        zip.AddEntry("__initialization.sql", "SET NAMES utf8mb4;\n");
        zip.AddEntry("index.xml", "<?xml version=\"1.0\"?>\n<index/>\n", 0);
        for (size_t i = 0; i < pieces.size(); ++i)
            zip.AddEntry("table.orders." + std::to_string(i + 1) + ".sql", pieces[i]);
        zip.AddEntry("__finalization.sql", "COMMIT;\n");
        // Inside the loop, so that completing the archive is part of the measured time.
        zip.Close();
    }
    state.counters["ratio"] = double(std::filesystem::file_size(path)) / double(kTotalSize);
    std::filesystem::remove(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalSize));
}
// Real time, because the CPU time measured by default is that of the calling thread and would
// leave out the worker's deflate.
BENCHMARK(BM_ZipWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GzipSingleThread(benchmark::State& state)
{
    const std::vector<std::string>& pieces = dumpPieces();
    const std::string path = benchPath("dump.sql.gz");
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            throw std::runtime_error("cannot create " + path);
        z_stream z{};
        // The zeroed stream selects zlib's default allocators. MAX_WBITS + 16 asks for the gzip
        // wrapper.
        deflateInit2(&z, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
        std::vector<unsigned char> out(size_t(256) << 10);
        for (size_t i = 0; i < pieces.size(); ++i) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[i].data()));
            z.avail_in = uInt(pieces[i].size());
            // Only the last piece finishes the stream; the others leave it open, so all pieces
            // form one gzip member.
            const int flush = i + 1 == pieces.size() ? Z_FINISH : Z_NO_FLUSH;
            // A full output buffer means that more output may be waiting, so deflate is called
            // again with the same flush value. Space left over means the piece is used up.
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                deflate(&z, flush);
                std::fwrite(out.data(), 1, out.size() - z.avail_out, file);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        std::fclose(file);
    }
    state.counters["ratio"] = double(std::filesystem::file_size(path)) / double(kTotalSize);
    std::filesystem::remove(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalSize));
}
BENCHMARK(BM_GzipSingleThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
