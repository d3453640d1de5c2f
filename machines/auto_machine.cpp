#include "machines/auto_machine.h"

#include <algorithm>

#include "conversion/heard_voices.h"
#include "emulation/minimal_machine.h"
#include "sidplay/full_c64_machine.h"

namespace corvane {
namespace {

bool anyVoiceHeard(const SidTrace& trace) {
    const HeardTrace heard = hearVoices(trace);
    for (const auto& frame : heard.frames) {
        for (const HeardVoice& voice : frame) {
            if (voice.audible) return true;
        }
    }
    return false;
}

}  // namespace

std::string fullC64Reason(const std::vector<Warning>& warnings) {
    std::vector<std::string> done;
    for (const Warning& warning : warnings) {
        if (warning.leavesModel.empty()) continue;
        if (std::find(done.begin(), done.end(), warning.leavesModel) == done.end()) {
            done.push_back(warning.leavesModel);
        }
    }
    if (done.empty()) return "";
    std::string reason = "the tune";
    for (std::size_t i = 0; i < done.size(); ++i) {
        reason += (i == 0 ? " " : i + 1 == done.size() ? " and " : ", ") + done[i];
    }
    return reason;
}

std::string playedOnText(const PlayedOn& playedOn) {
    const MachineChoice* row = playedOn.chosen() ? findMachine(playedOn.machine) : nullptr;
    if (row == nullptr) return "";
    const std::string because = playedOn.reason.empty() ? "" : ": " + playedOn.reason;
    return "on " + std::string(row->called) + because;
}

Result<SidTrace> AutoMachine::trace(const TuneFile& tune, const TraceRequest& request) {
    const TraceWatch watch = settings_.watch();
    Result<SidTrace> minimal = MinimalMachine(kCallInstructionBudget, watch).trace(tune, request);
    const FullC64Options full64 = fullC64Options(settings_);
    std::string reason;
    if (minimal) {
        reason = fullC64Reason(minimal.value().warnings);
        if (reason.empty() &&
            (minimal.value().silenceExplained || anyVoiceHeard(minimal.value()))) {
            minimal.value().playedOn = {std::string(kMinimalMachineName),
                                        "nothing the tune did needs the full C64"};
            return minimal;
        }
        if (reason.empty()) {
            // Silent without a word: a tune that reads what this machine
            // does not have (the SID's oscillator, say) may be heard on the
            // full C64; a tune silent there too stays here.
            Result<SidTrace> full = FullC64Machine(full64).trace(tune, request);
            if (full && anyVoiceHeard(full.value())) {
                full.value().playedOn = {std::string(kFullC64Name),
                                         "no voice is heard on the minimal machine"};
                return full;
            }
            if (watch.stopped()) return traceStopped();
            minimal.value().playedOn = {std::string(kMinimalMachineName),
                                        "no voice is heard on the full C64 either"};
            return minimal;
        }
    } else if (minimal.error().failure == Failure::Refused || watch.stopped()) {
        // Not a tune either machine can read: the file is at fault. Or the
        // run was stopped.
        return minimal;
    } else {
        reason = "the tune's play routine does not return on the minimal machine";
    }

    Result<SidTrace> full = FullC64Machine(full64).trace(tune, request);
    if (full) {
        full.value().playedOn = {std::string(kFullC64Name), reason};
        return full;
    }
    if (!minimal || watch.stopped()) return full;
    // What the minimal machine made of it is better than nothing; its
    // warnings still say what may differ, and this one why it stands.
    SidTrace& kept = minimal.value();
    for (Warning& warning : kept.warnings) {
        if (warning.remedy == Remedy::FullC64) warning.remedy = Remedy::None;
    }
    kept.warnings.push_back({"the full C64 could not play the tune instead (" +
                                 full.error().message + "), so the minimal machine's result stands",
                             full.error().remedy});
    kept.playedOn = {std::string(kMinimalMachineName), "the full C64 could not play the tune"};
    return minimal;
}

}  // namespace corvane
