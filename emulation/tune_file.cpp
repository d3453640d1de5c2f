#include "emulation/tune_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace corvane {

Result<TuneFile> readTuneFile(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return Error{"cannot open tune file \"" + path.string() + "\": " + std::strerror(EISDIR)};
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int reason = errno;
        return Error{"cannot open tune file \"" + path.string() +
                     "\": " + (reason ? std::strerror(reason) : "unknown reason")};
    }
    TuneFile tune{path.string(), {}};
    tune.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        const int reason = errno;
        return Error{"cannot read tune file \"" + path.string() +
                     "\": " + (reason ? std::strerror(reason) : "read error")};
    }
    return tune;
}

}  // namespace corvane
