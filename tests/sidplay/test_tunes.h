// The tunes of tests/sidplay/tunes/*.s as tune files: the assembled code
// loads at $1000 with init there and play at $1020 (a PSID), or with init
// alone (an RSID, which installs its own interrupt routine).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulation/tune_file.h"
#include "support/psid_builder.h"

namespace corvane::testing {

inline std::vector<std::uint8_t> assembledCode(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TEST_TUNES) + "/" + name + ".bin", std::ios::binary);
    EXPECT_TRUE(in) << "test tune " << name << " was not assembled";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline PsidBuilder psidTune(const std::string& name, std::uint16_t flags = kPsidPal) {
    PsidBuilder tune;
    tune.init = 0x1000;
    tune.play = 0x1020;
    tune.flags = flags;
    tune.code = assembledCode(name);
    return tune;
}

inline PsidBuilder rsidTune(const std::string& name) {
    PsidBuilder tune;
    tune.magic = "RSID";
    tune.embedLoadAddress = true;
    tune.init = 0x1000;
    tune.play = 0;
    tune.flags = kPsidPal;
    tune.code = assembledCode(name);
    return tune;
}

inline TuneFile tuneFile(const PsidBuilder& tune, const std::string& name = "tune.sid") {
    return {name, tune.bytes()};
}

}  // namespace corvane::testing
