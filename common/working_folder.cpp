/*
 * Finds the current folder as an absolute path, optionally checking that files can be created in
 * it, and words failures for the user. When the folder has been removed, it still tries to name
 * it.
 */
#include "common/working_folder.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace corvane {

Result<std::filesystem::path> workingFolder(bool mustWrite) {
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr) {
        // Saved first, because readlink below may overwrite errno.
        const int reason = errno;
        // The kernel still knows the name the removed folder had.
        std::string name;
        // readlink adds no closing null, so the name is built from the returned length. If it
        // fails, the message simply carries no name.
        const ssize_t length = ::readlink("/proc/self/cwd", path, sizeof path - 1);
        if (length > 0) name.assign(path, static_cast<std::size_t>(length));
        constexpr std::string_view kDeleted = " (deleted)";
        if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
        const std::string shown = name.empty() ? "" : " \"" + name + "\"";
        if (reason == ENOENT) {
            return Error{"the working folder" + shown +
                         " no longer exists (it was removed after the program started)"};
        }
        return Error{"cannot find the working folder" + shown + ": " + std::strerror(reason)};
    }
    // Creating a file needs search permission on the folder as well as write permission.
    if (mustWrite && ::access(path, W_OK | X_OK) != 0) {
        return Error{"cannot write into the working folder \"" + std::string(path) +
                     "\": " + std::strerror(errno)};
    }
    return std::filesystem::path(path);
}

}  // namespace corvane
