/*
 * Turns a remedy into a clause that withRemedy appends directly to the sentence of an error or a
 * warning. Each clause brings its own "; ", so no separator is added there, and None leaves the
 * sentence unchanged.
 */
#include "cli/remedy_words.h"

namespace corvane {

std::string remedyWords(Remedy remedy) {
    switch (remedy) {
        case Remedy::None: return "";
        case Remedy::FullC64: return "; corvane-cli --machine c64 runs it on a full C64";
        case Remedy::KernalImage: return "; give an image of a KERNAL you own with --kernal";
        case Remedy::EverySid: return "; --arrange audible follows every SID apart";
        case Remedy::FewerModuleRows:
            return "; a shorter --length, a coarser --resolution or --arrange audible (longer "
                   "rows) fits it";
        case Remedy::ShorterOrCoarserModule:
            return "; a shorter --length or a coarser --resolution fits it";
        case Remedy::ShorterOrAudibleModule:
            return "; a shorter --length or --arrange audible (longer rows) fits it";
        case Remedy::ShorterModule: return "; a shorter --length fits it";
        // Shares the return after the switch, which gives every path a value without a default
        // label.
        case Remedy::BasicAndKernalImages: break;
    }
    return "; give images of the BASIC and KERNAL ROMs you own with --basic and --kernal";
}

// "too long" with ShorterModule becomes "too long; a shorter --length fits it".
std::string withRemedy(const Error& error) { return error.message + remedyWords(error.remedy); }

std::string withRemedy(const Warning& warning) {
    return warning.text + remedyWords(warning.remedy);
}

}  // namespace corvane
