#include "output/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane {
namespace {

Error failure(const std::string& what, const std::filesystem::path& path, int reason) {
    return Error{"cannot " + what + " \"" + path.string() + "\": " + std::strerror(reason)};
}

mode_t defaultFileMode() {
    // The permissions a plain create would give: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Writes `content` to a new temporary file beside `target`; returns its path.
Result<std::filesystem::path> writeTemporary(const OutputFile& file) {
    const std::filesystem::path folder =
        file.path.has_parent_path() ? file.path.parent_path() : std::filesystem::path(".");
    std::string name = (folder / ("." + file.path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return failure("create", file.path, errno);

    const char* data = file.content.data();
    std::size_t left = file.content.size();
    int reason = 0;
    while (left > 0 && reason == 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            reason = written < 0 ? errno : EIO;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (reason == 0 && ::fchmod(fd, defaultFileMode()) != 0) reason = errno;
    if (reason == 0 && ::fsync(fd) != 0) reason = errno;
    if (::close(fd) != 0 && reason == 0) reason = errno;
    if (reason != 0) {
        ::unlink(name.c_str());
        return failure("write", file.path, reason);
    }
    return std::filesystem::path(name);
}

}  // namespace

Status writeFilesAtomically(const std::vector<OutputFile>& files) {
    std::vector<std::filesystem::path> temporaries;
    auto discard = [&temporaries](std::size_t from) {
        for (std::size_t i = from; i < temporaries.size(); ++i) ::unlink(temporaries[i].c_str());
    };
    for (const OutputFile& file : files) {
        std::error_code error;
        if (std::filesystem::is_directory(file.path, error)) {
            discard(0);
            return failure("write", file.path, EISDIR);
        }
        Result<std::filesystem::path> temporary = writeTemporary(file);
        if (!temporary) {
            discard(0);
            return Error{temporary.message()};
        }
        temporaries.push_back(temporary.value());
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::rename(temporaries[i].c_str(), files[i].path.c_str()) != 0) {
            const int reason = errno;
            discard(i);
            return failure("replace", files[i].path, reason);
        }
    }
    return success();
}

}  // namespace corvane
