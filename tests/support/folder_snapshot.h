// What a folder holds, entry by entry: kind, permissions, owner, group and
// bytes (a link's target, a device's number), so a test can say that a write
// left everything exactly as it was, or changed only the files it names.
// FIFOs and devices are never opened.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace corvane::testing {

struct FolderEntry {
    char kind = '?';  // f file, d folder, l symlink, p FIFO, c/b device, s socket
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string text;  // a file's bytes, a link's target, a device's number

    bool operator==(const FolderEntry&) const = default;
};

// Keyed by the path below the folder.
using FolderSnapshot = std::map<std::string, FolderEntry>;

inline FolderSnapshot snapshotOf(const std::filesystem::path& folder) {
    FolderSnapshot entries;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(item.path().c_str(), &info) != 0) continue;
        FolderEntry entry;
        entry.mode = info.st_mode & 07777;
        entry.owner = info.st_uid;
        entry.group = info.st_gid;
        if (S_ISREG(info.st_mode)) {
            entry.kind = 'f';
            entry.text = readFile(item.path());
        } else if (S_ISDIR(info.st_mode)) {
            entry.kind = 'd';
        } else if (S_ISLNK(info.st_mode)) {
            entry.kind = 'l';
            entry.text = std::filesystem::read_symlink(item.path()).string();
        } else if (S_ISFIFO(info.st_mode)) {
            entry.kind = 'p';
        } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
            entry.kind = S_ISCHR(info.st_mode) ? 'c' : 'b';
            entry.text =
                std::to_string(major(info.st_rdev)) + "," + std::to_string(minor(info.st_rdev));
        } else if (S_ISSOCK(info.st_mode)) {
            entry.kind = 's';
        }
        entries[item.path().lexically_relative(folder).string()] = entry;
    }
    return entries;
}

inline std::string describe(const FolderEntry& entry) {
    std::ostringstream out;
    out << entry.kind << " " << std::oct << entry.mode << std::dec << " " << entry.owner << ":"
        << entry.group << " ";
    if (entry.text.size() > 40) {
        out << entry.text.size() << " bytes";
    } else {
        out << '"' << entry.text << '"';
    }
    return out.str();
}

// One line per entry that is not as expected; empty when the folders agree.
inline std::string differences(const FolderSnapshot& expected, const FolderSnapshot& actual) {
    std::string lines;
    for (const auto& [name, entry] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            lines += name + ": missing, was " + describe(entry) + "\n";
        } else if (!(found->second == entry)) {
            lines += name + ": " + describe(found->second) + ", expected " + describe(entry) + "\n";
        }
    }
    for (const auto& [name, entry] : actual) {
        if (!expected.contains(name)) lines += name + ": unexpected " + describe(entry) + "\n";
    }
    return lines;
}

}  // namespace corvane::testing
