#include "emulation/tune_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace corvane {

Result<TuneFile> readTuneFile(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return Error{"cannot open tune file \"" + path.string() + "\": " + std::strerror(EISDIR)};
    }
    errno = 0;
    // A FIFO waits here for its writer, as any reader of it would.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int reason = errno;
        return Error{"cannot open tune file \"" + path.string() +
                     "\": " + (reason ? std::strerror(reason) : "unknown reason")};
    }
    // One byte past the limit tells a file that is too large, without
    // reading the rest of it (or all of /dev/zero).
    TuneFile tune{path.string(), std::vector<std::uint8_t>(kTuneFileLimit + 1)};
    in.read(reinterpret_cast<char*>(tune.bytes.data()),
            static_cast<std::streamsize>(kTuneFileLimit + 1));
    if (in.bad()) {
        const int reason = errno;
        return Error{"cannot read tune file \"" + path.string() +
                     "\": " + (reason ? std::strerror(reason) : "read error")};
    }
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > kTuneFileLimit) {
        return Error{"tune file \"" + path.string() +
                     "\" is larger than 1 MiB, so it is no tune: a PSID file holds at most 64 KiB "
                     "of C64 data"};
    }
    tune.bytes.resize(got);
    tune.bytes.shrink_to_fit();
    return tune;
}

}  // namespace corvane
