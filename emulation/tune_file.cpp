/*
 * Loads a tune file whole into memory under a size limit and hands out its header, parsed on
 * demand unless one is already kept with the bytes.
 */
#include "emulation/tune_file.h"

#include "common/bounded_read.h"

namespace corvane {

Result<TuneFile> readTuneFile(const std::filesystem::path& path) {
    Result<std::vector<std::uint8_t>> bytes =
        readUpTo(path, kTuneFileLimit, tuneFileNamed(path.string()));
    if (!bytes) return Error{bytes.message()};
    if (bytes.value().size() > kTuneFileLimit) {
        return Error{tuneFileNamed(path.string()) +
                     " is larger than 1 MiB, so it is no tune: a PSID file holds at most 64 KiB "
                     "of C64 data"};
    }
    return TuneFile{path.string(), std::move(bytes.value())};
}

Result<PsidHeader> headerOf(const TuneFile& tune) {
    // A kept header is returned without a look at the bytes, so changed bytes need it reset.
    if (tune.header) return *tune.header;
    return parsePsidHeader(tune.bytes, tune.name);
}

}  // namespace corvane
