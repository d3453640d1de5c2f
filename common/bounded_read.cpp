/*
 * Loads a file into memory up to one byte past the limit, or returns an Error with the system's
 * reason. An oversized file is no error here: the caller sees it by a size above the limit.
 */
#include "common/bounded_read.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace corvane {

Result<std::vector<std::uint8_t>> readUpTo(const std::filesystem::path& path, std::size_t limit,
                                           const std::string& what) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return Error{"cannot open " + what + ": " + std::strerror(EISDIR)};
    }
    // Cleared so that an older failure is not reported as the reason for this one.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int reason = errno;
        return Error{"cannot open " + what + ": " +
                     (reason ? std::strerror(reason) : "unknown reason")};
    }
    std::vector<std::uint8_t> bytes(limit + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets only eof and fail, which is normal; bad means the read
    // itself broke.
    if (in.bad()) {
        const int reason = errno;
        return Error{"cannot read " + what + ": " +
                     (reason ? std::strerror(reason) : "read error")};
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    bytes.shrink_to_fit();
    return bytes;
}

}  // namespace corvane
