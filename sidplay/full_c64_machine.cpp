#include "sidplay/full_c64_machine.h"

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidInfo.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/SidTuneInfo.h>
#include <sidplayfp/builders/resid.h>
#include <sidplayfp/sidplayfp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/text.h"
#include "emulation/minimal_machine.h"
#include "emulation/psid_loader.h"
#include "sidplay/sid_frame_assembler.h"
#include "sidplay/sid_write_recorder.h"
#include "sidplay/stand_in_kernal.h"

namespace corvane {
namespace {

// reSID makes sound nobody hears, as cheaply as the library allows: the
// lowest sample rate it takes, the fast sampling and no filter. It still
// runs every cycle, so what a tune reads back from voice 3 ($D41B, $D41C) is
// what a real SID would answer.
constexpr unsigned kSampleRate = 8000;

struct VideoTiming {
    SidConfig::c64_model_t model;
    unsigned frameCycles;
    // The library's clock rates, rounded up: a step's end computed from
    // them is never earlier than the true one.
    double cpuHz;
};
constexpr VideoTiming kPal{SidConfig::PAL, kPalFrameCycles, 985'249.0};
constexpr VideoTiming kNtsc{SidConfig::NTSC, kNtscFrameCycles, 1'022'728.0};

// libsidplayfp 2.4 reports the last value written to each SID register
// from a table it never clears, so a new SID reports whatever its memory
// held before. This tune writes zero to the 24 registers below the volume
// and is played first on the same SIDs; the tune itself then starts from
// the SID as the C64 powers it on. (The library's driver sets the volume to
// 15 before any tune's init.) Before it clears, it switches voice 1's gate
// on, off and on again: the write recorder's self-test.
constexpr std::size_t kClearingCodeAt = 0x7C;  // right after a version 2 header
constexpr std::array<std::uint8_t, kClearingCodeAt + 27> kClearingTune = [] {
    std::array<std::uint8_t, kClearingCodeAt + 27> file{};
    // "PSID", version 2, data at $7C, load and init $1000, play $101A, one song.
    const std::uint8_t header[] = {'P',  'S',  'I',  'D',  0,    2, 0, 0x7C, 0x10,
                                   0x00, 0x10, 0x00, 0x10, 0x1A, 0, 1, 0,    1};
    // clang-format off
    const std::uint8_t code[] = {
        0xA9, kSelfTestGates[0],        // $1000 init: LDA #$41
        0x8D, kSelfTestRegister, 0xD4,  //   STA $D404
        0xA9, kSelfTestGates[1],        //   LDA #$40
        0x8D, kSelfTestRegister, 0xD4,  //   STA $D404
        0xA9, kSelfTestGates[2],        //   LDA #$41
        0x8D, kSelfTestRegister, 0xD4,  //   STA $D404
        0xA9, 0x00,                     //   LDA #0
        0xA2, 0x17,                     //   LDX #23
        0x9D, 0x00, 0xD4,               // clear: STA $D400,X
        0xCA,                           //   DEX
        0x10, 0xFA,                     //   BPL clear
        0x60,                           //   RTS
        0x60,                           // $101A play: RTS
    };
    // clang-format on
    static_assert(sizeof code == 27);
    for (std::size_t i = 0; i < sizeof header; ++i) file[i] = header[i];
    for (std::size_t i = 0; i < sizeof code; ++i) file[kClearingCodeAt + i] = code[i];
    return file;
}();

// The builder of the reSID emulations the C64 plays on, which also hands
// over the first of them for the write recorder.
class ReSidChips final : public ReSIDBuilder {
  public:
    ReSidChips() : ReSIDBuilder("Corvane") {}
    // The library takes the SIDs it made in this order, the first for $D400.
    libsidplayfp::sidemu* at(std::size_t chip) const {
        if (chip >= sidobjs.size()) return nullptr;
        return *std::next(sidobjs.begin(), static_cast<std::ptrdiff_t>(chip));
    }
};

// The library's objects for one run. Members go in reverse order, so the
// recorder gives reSID its own functions back first, and the player lets go
// of the tunes and hands its SIDs back before they go.
struct Session {
    explicit Session(std::span<const std::uint8_t> file)
        : clearing(kClearingTune.data(), static_cast<uint_least32_t>(kClearingTune.size())),
          tune(file.data(), static_cast<uint_least32_t>(file.size())) {}

    ReSidChips chips;
    SidTune clearing;
    SidTune tune;
    sidplayfp player;
    std::unique_ptr<SidWriteRecorder> recorder;  // none: the library's view between steps
    // A tune on several SIDs: the second's and third's, with every write
    // they took (none where the first has none).
    std::vector<std::unique_ptr<SidWriteRecorder>> others;
    std::vector<std::vector<SidWrite>> otherWrites;
};

// "SIDTUNE ERROR: File is most likely truncated" -> "file is most likely
// truncated": the library's reason as the end of one of Corvane's sentences.
std::string libraryReason(const char* text) {
    std::string reason = text != nullptr && *text != '\0' ? text : "no reason given";
    for (const std::string prefix : {"SIDTUNE ERROR: ", "SIDPLAYER ERROR: "}) {
        if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    }
    // Lower the first letter of a word, not of an abbreviation ("PSID").
    if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
        !std::isupper(static_cast<unsigned char>(reason[1]))) {
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    }
    return reason;
}

// Advances the machine by one of the library's steps. play() runs steps of
// 5,000 events (about 4,600 cycles) until reSID has made the samples asked
// for. Asking for no more than reSID had surely made before the step keeps
// each call to one step, and taking them all keeps its buffer from filling:
// a full buffer would stop the chip.
class Stepper {
  public:
    // The events of one step. The 6510 alone is one event a cycle, so a
    // step spans 5,000 cycles at most.
    static constexpr std::uint64_t kEvents = 5'000;

    explicit Stepper(sidplayfp& player) : player_(player) {}

    // False when the machine stopped (the 6510 hit a JAM opcode).
    bool step() {
        // timeMs() is rounded down, so this many samples are surely made.
        const std::uint64_t made = std::uint64_t{player_.timeMs()} * kSampleRate / 1000;
        std::uint64_t ask = made > taken_ + kInHand ? made - taken_ - kInHand : 1;
        ask = std::min<std::uint64_t>(ask, samples_.size());
        taken_ += player_.play(samples_.data(), static_cast<uint_least32_t>(ask));
        return player_.isPlaying();
    }

  private:
    // The sample reSID is working on, and rounding.
    static constexpr std::uint64_t kInHand = 3;
    sidplayfp& player_;
    std::uint64_t taken_ = 0;
    std::array<short, 512> samples_{};
};

std::string sidList(const SidTuneInfo& info) {
    std::string list;
    for (int i = 1; i < info.sidChips(); ++i) {
        list += (i == 1 ? "" : " and ") + hexAddress(info.sidChipBase(static_cast<unsigned>(i)));
    }
    return list;
}

// Why the 6510 stopped, from what the stand-in KERNAL's trap left in the
// SID's unused registers, if anything.
Error whyItStopped(const std::array<std::uint8_t, 32>& sid, sidplayfp& player) {
    if (sid[kBrkTrapMarkRegister] != kBrkTrapMark) {
        return {"the 6510 ran a JAM opcode (libsidplayfp: " + libraryReason(player.error()) + ")"};
    }
    const auto at =
        static_cast<std::uint16_t>((sid[kBrkTrapAddressHigh] << 8 | sid[kBrkTrapAddressLow]) - 2);
    if (at >= 0xE000) {
        return {"the tune went into the KERNAL ROM at " + hexAddress(at) +
                    ", where the stand-in KERNAL has no code",
                Remedy::KernalImage};
    }
    if (at >= 0xA000 && at < 0xC000) {
        return {"the tune ran into a BRK at " + hexAddress(at) +
                    ", where the BASIC ROM may be, if it calls BASIC",
                Remedy::BasicAndKernalImages};
    }
    return {"the tune ran a BRK at " + hexAddress(at) +
            ", which on a C64 ends the tune (the KERNAL goes on to BASIC)"};
}

// libsidplayfp 2.4 is not safe for machines on several threads as it
// comes: reSID fills its tables the first time a SID is made, unguarded,
// and two players loading tunes at once can start a C64 on a broken driver.
// Reading tunes, making SIDs and loading take turns; playing does not need
// to.
std::mutex& libraryTurn() {
    static std::mutex turn;
    return turn;
}

using LibraryTurn = std::lock_guard<std::mutex>;

// Picks the song to play: the one asked for, if the tune has it.
unsigned chooseSong(const SidTuneInfo& info, int subtune, SidTrace& trace) {
    // The library selects only the tune's own songs; any other number gets
    // the song the tune starts with.
    const unsigned songs = info.songs();
    if (subtune >= 1 && static_cast<unsigned>(subtune) <= songs) {
        return static_cast<unsigned>(subtune);
    }
    const unsigned song = info.startSong();
    trace.warnings.push_back({"the full C64 plays only the tune's own " + groupedNumber(songs) +
                              (songs == 1 ? " song" : " songs") + ", so for subtune " +
                              std::to_string(subtune) + " it played song " + std::to_string(song) +
                              ", the one the tune starts with"});
    return song;
}

// The C64 for the tune: its ROMs, one reSID for each SID it plays on, the
// video standard.
Result<bool> setUpC64(Session& session, const TuneFile& file, const C64RomImages& roms,
                      const VideoTiming& timing) {
    const SidTuneInfo& info = *session.tune.getInfo();
    sidplayfp& player = session.player;
    if (info.compatibility() == SidTuneInfo::COMPATIBILITY_BASIC &&
        (roms.basic.empty() || roms.kernal.empty())) {
        return Error{tuneFileNamed(file.name) +
                         " is a BASIC program (its header's BASIC flag is set): it runs only with "
                         "the C64's BASIC and KERNAL ROMs",
                     Remedy::BasicAndKernalImages};
    }
    const auto image = [](const std::vector<std::uint8_t>& rom) {
        return rom.empty() ? nullptr : rom.data();
    };
    player.setKernal(roms.kernal.empty() ? standInKernal().data() : roms.kernal.data());
    player.setBasic(image(roms.basic));
    player.setChargen(image(roms.chargen));

    // One reSID for each SID the tune plays on; only the first is followed.
    session.chips.create(static_cast<unsigned>(std::max(1, info.sidChips())));
    if (!session.chips.getStatus()) {
        return Error{"the full C64 could not be built: " + libraryReason(session.chips.error()),
                     Remedy::None, Failure::Failed};
    }
    session.chips.filter(false);
    SidConfig config = player.config();
    config.defaultC64Model = timing.model;
    config.forceC64Model = true;
    config.playback = SidConfig::MONO;
    config.frequency = kSampleRate;
    config.sidEmulation = &session.chips;
    config.samplingMethod = SidConfig::INTERPOLATE;
    config.fastSampling = true;
    // A fixed power-on delay makes each run the same as the last; with none,
    // a quick init returns within the first frame, and its first play call
    // falls in it, as on the minimal machine.
    config.powerOnDelay = 0;
    if (!player.config(config)) {
        return Error{"the full C64 could not be set up: " + libraryReason(player.error()),
                     Remedy::None, Failure::Failed};
    }
    return true;
}

// Reads the tune, picks its song and builds the C64 for it.
Result<std::unique_ptr<Session>> buildC64(const TuneFile& file, const TraceRequest& request,
                                          const C64RomImages& roms, const VideoTiming& timing,
                                          SidTrace& trace) {
    const LibraryTurn turn(libraryTurn());
    auto session = std::make_unique<Session>(file.bytes);
    SidTune& tune = session->tune;
    if (!tune.getStatus()) {
        return Error{tuneFileNamed(file.name) +
                     " was refused by libsidplayfp: " + libraryReason(tune.statusString())};
    }
    const unsigned song = chooseSong(*tune.getInfo(), request.subtune, trace);
    tune.selectSong(song);
    trace.subtune = static_cast<int>(song);
    Result<bool> setUp = setUpC64(*session, file, roms, timing);
    if (!setUp) return Error{setUp.error()};
    return session;
}

// timeMs() is rounded down, so the step ended before this cycle.
std::uint64_t stepEndBefore(const sidplayfp& player, const VideoTiming& timing) {
    return static_cast<std::uint64_t>((player.timeMs() + 1.0) * timing.cpuHz / 1000.0);
}

// Plays the clearing tune, the write recorder listening where the library
// allows it, and keeps the recorder only if it saw the clearing tune's gate
// switched off and on; then loads the tune itself on the cleared SID.
// Returns the 32 registers as the library reports them before the tune's
// first cycle.
Result<std::array<std::uint8_t, 32>> startTune(Session& session, const TuneFile& file,
                                               const VideoTiming& timing,
                                               const SidWriteMiss& miss) {
    sidplayfp& player = session.player;
    session.recorder = SidWriteRecorder::attach(session.chips.at(0), player.info().version(), miss);
    bool cleared = false;
    {
        const LibraryTurn turn(libraryTurn());
        cleared = session.clearing.getStatus() && player.load(&session.clearing);
    }
    // A frame is ample for the clearing tune's init.
    for (Stepper stepper(player); cleared && player.timeMs() < 20;) cleared = stepper.step();
    if (!cleared) {
        return Error{"the full C64 could not clear its SID: " + libraryReason(player.error()),
                     Remedy::None, Failure::Failed};
    }
    if (session.recorder && !session.recorder->passesSelfTest(stepEndBefore(player, timing))) {
        session.recorder.reset();
    }
    if (session.recorder) session.recorder->clear();
    const int chips = session.tune.getInfo()->sidChips();
    for (int chip = 1; session.recorder && chip < chips; ++chip) {
        session.others.push_back(SidWriteRecorder::attach(
            session.chips.at(static_cast<std::size_t>(chip)), player.info().version()));
        if (!session.others.back()) {
            session.others.clear();
            break;
        }
    }
    session.otherWrites.resize(session.others.size());
    {
        const LibraryTurn turn(libraryTurn());
        if (!player.load(&session.tune)) {
            return Error{tuneFileNamed(file.name) +
                         " could not be started on the full C64: " + libraryReason(player.error())};
        }
    }
    std::array<std::uint8_t, 32> chip{};
    player.getSidStatus(0, chip.data());
    // The SID at power-on, but for the driver's volume.
    if (!std::all_of(chip.begin(), chip.begin() + kSidWriteRegisters - 1,
                     [](std::uint8_t value) { return value == 0; })) {
        return Error{"the full C64 could not clear its SID's registers before the tune",
                     Remedy::None, Failure::Failed};
    }
    return chip;
}

// What init writes to the SID as the minimal machine runs it, to tell
// init's writes on the full C64 from the play routine's. None for a tune
// whose init installs its own interrupt routine (all it does is the song),
// or whose init the minimal machine cannot run to its end.
std::optional<InitWrites> initWritesOf(const TuneFile& file, const PsidHeader& header, int song) {
    if (header.isRsid() || header.play == 0) return std::nullopt;
    auto machine = std::make_unique<C64Machine>();
    Result<PsidLoad> loaded = loadPsid(*machine, file);
    if (!loaded) return std::nullopt;
    if (!callRoutine(*machine, loaded.value().addresses.init, subtuneAccumulator(song))) {
        return std::nullopt;
    }
    return InitWrites{machine->sidWrites, machine->sid(), machine->sidWritten()};
}

// The registers that changed since the frames last heard of them, as
// writes at the step's end: all the library shows without a recorder.
void sampleWrites(const std::array<std::uint8_t, 32>& bytes, std::uint64_t end,
                  SidFrameAssembler& frames) {
    for (unsigned reg = 0; reg < bytes.size(); ++reg) {
        if (bytes[reg] != frames.chip()[reg]) {
            frames.write({end - 1, static_cast<std::uint8_t>(reg), bytes[reg]});
        }
    }
}

// Hands the step's SID writes to the frames: as recorded, or, where the
// library allows no recorder, as the registers changed since the last step,
// at the step's end. Returns the cycle the step ended at.
std::uint64_t takeWrites(Session& session, const VideoTiming& timing, SidFrameAssembler& frames) {
    if (session.recorder) {
        for (const SidWrite& write : session.recorder->writes()) frames.write(write);
        session.recorder->clear();
        for (std::size_t chip = 0; chip < session.others.size(); ++chip) {
            SidWriteRecorder& other = *session.others[chip];
            std::vector<SidWrite>& kept = session.otherWrites[chip];
            kept.insert(kept.end(), other.writes().begin(), other.writes().end());
            other.clear();
        }
        return session.recorder->cycle();
    }
    const std::uint64_t end = stepEndBefore(session.player, timing);
    std::array<std::uint8_t, 32> bytes{};
    session.player.getSidStatus(0, bytes.data());
    sampleWrites(bytes, end, frames);
    return end;
}

constexpr std::uint64_t kStepCyclesAtMost = Stepper::kEvents;

// Runs the C64 step by step until the frames asked for are recorded. Where
// the recorder and the library's view of the registers part, the recorder
// missed a write: it is let go, and the rest of the run samples the
// library's view, with a warning saying from which frame.
Result<bool> playFrames(Session& session, const TuneFile& file, const TraceRequest& request,
                        const VideoTiming& timing, SidFrameAssembler& frames,
                        const TraceWatch& watch, std::vector<Warning>& warnings) {
    sidplayfp& player = session.player;
    const auto inFrame = [&] {
        return "frame " + groupedNumber(frames.framesDone() + 1) + " of " +
               groupedNumber(request.frames);
    };
    Stepper stepper(player);
    uint_least32_t lastMs = player.timeMs();
    std::size_t reported = 0;
    std::uint64_t lastEnd = 0;
    while (!frames.complete()) {
        if (watch.stopped()) return traceStopped();
        const bool running = stepper.step();
        const std::uint64_t end = takeWrites(session, timing, frames);
        std::array<std::uint8_t, 32> bytes{};
        player.getSidStatus(0, bytes.data());
        if (!running) {
            // The library starts the C64 afresh when the 6510 stops, so its
            // clocks no longer tell when: it was within the step after the
            // last one that ended.
            frames.reached(lastEnd + kStepCyclesAtMost);
            const Error why = whyItStopped(bytes, player);
            return Error{"tune \"" + file.name + "\": the full C64 stopped in " + inFrame() + ": " +
                             why.message,
                         why.remedy, Failure::Failed};
        }
        // A step spans several milliseconds; one that spans none would
        // never bring the run to its end.
        const uint_least32_t ms = player.timeMs();
        if (ms == lastMs) {
            return Error{"tune \"" + file.name + "\": the full C64 stopped advancing in " +
                             inFrame() + " (libsidplayfp: " + libraryReason(player.error()) + ")",
                         Remedy::None, Failure::Failed};
        }
        lastMs = ms;
        if (bytes != frames.chip()) {
            warnings.push_back(
                {"the recorder of the SID's writes missed one in " + inFrame() +
                 ", so from there the SID is seen only between the steps the full C64 runs in, "
                 "a quarter of a frame each: a gate switched off and on again within a step is "
                 "not seen"});
            // The other SIDs' recorders lean on the same door: they go too.
            session.recorder.reset();
            session.others.clear();
            session.otherWrites.clear();
            sampleWrites(bytes, end, frames);
        }
        frames.reached(end);
        lastEnd = end;
        for (; frames.started() && reported < frames.framesDone(); ++reported) {
            if (watch.progress) watch.progress(reported + 1, request.frames);
        }
    }
    return true;
}

// The second and third SID's writes as frames beside the first's: frame k
// ends where the first SID's frame k ends. Each frame holds the whole chip
// from power-on, and every gate edge within it.
std::vector<SidChipTrace> otherChips(const Session& session, const SidTuneInfo& info,
                                     const SidTrace& trace, std::uint64_t startFrame,
                                     unsigned frameCycles) {
    std::vector<SidChipTrace> chips;
    // The first SID's own frames: the library gives it only its own writes.
    chips.push_back({0xD400, trace.initSid, trace.frames, trace.frames.size()});
    for (std::size_t chip = 0; chip < session.otherWrites.size(); ++chip) {
        const std::vector<SidWrite>& writes = session.otherWrites[chip];
        SidChipTrace& out = chips.emplace_back();
        out.address = static_cast<std::uint16_t>(info.sidChipBase(static_cast<unsigned>(chip + 1)));
        out.writes = writes.size();
        SidRegisters sid;
        std::size_t next = 0;
        const auto applyUntil = [&](std::uint64_t end,
                                    std::array<std::uint8_t, kSidVoices>& gateEvents) {
            for (; next < writes.size() && writes[next].cycle < end; ++next) {
                pokeSidRegister(sid, gateEvents, writes[next].reg, writes[next].value);
            }
        };
        // The edges before the song's first frame belong to no frame.
        std::array<std::uint8_t, kSidVoices> beforeTheSong{};
        applyUntil(startFrame * frameCycles, beforeTheSong);
        out.initSid = sid;
        out.frames.reserve(trace.frames.size());
        for (std::size_t k = 0; k < trace.frames.size(); ++k) {
            SidFrame frame;
            applyUntil((startFrame + k + 1) * frameCycles, frame.gateEvents);
            frame.sid = sid;
            out.frames.push_back(frame);
        }
    }
    return chips;
}

}  // namespace

Result<SidTrace> FullC64Machine::trace(const TuneFile& file, const TraceRequest& request) {
    // Corvane's own reading of the header comes first, with its messages:
    // the library trusts every field it reads.
    Result<PsidHeader> read = headerOf(file);
    if (!read) return Error{read.message()};
    Result<PsidHeader> header =
        checkWholePsidHeader(std::move(read.value()), file.bytes, file.name);
    if (!header) return Error{header.message()};
    if (file.bytes.size() > std::numeric_limits<uint_least32_t>::max()) {
        return Error{tuneFileNamed(file.name) + " is far too large for a C64 tune"};
    }
    SidTrace trace;
    trace.header = std::move(header.value());
    const VideoTiming& timing = trace.header.clock == VideoClock::Ntsc ? kNtsc : kPal;
    Result<std::unique_ptr<Session>> built = buildC64(file, request, options_.roms, timing, trace);
    if (!built) return Error{built.error()};
    Session& session = *built.value();
    Result<std::array<std::uint8_t, 32>> chip =
        startTune(session, file, timing, options_.missedWrites);
    if (!chip) return Error{chip.error()};

    std::optional<InitWrites> init;
    if (session.recorder) {
        init = initWritesOf(file, trace.header, trace.subtune);
    } else {
        trace.warnings.push_back(
            {std::string("libsidplayfp ") + session.player.info().version() +
             " shows the SID only between the steps it runs the C64 in, a quarter of a frame "
             "each: a gate switched off and on again within a step is not seen, so such a note "
             "is not struck again, and init's writes count as the play routine's"});
    }
    SidFrameAssembler frames(timing.frameCycles, request.frames, chip.value(), std::move(init));
    Result<bool> played =
        playFrames(session, file, request, timing, frames, options_.watch, trace.warnings);
    if (!played) return Error{played.error()};
    const std::uint64_t startFrame = frames.startFrame().value_or(0);
    frames.finish(trace);
    const SidTuneInfo& info = *session.tune.getInfo();
    if (!session.others.empty()) {
        trace.chips = otherChips(session, info, trace, startFrame, timing.frameCycles);
    } else if (info.sidChips() > 1) {
        trace.warnings.push_back({"the tune also plays on the SID" +
                                  std::string(info.sidChips() > 2 ? "s at " : " at ") +
                                  sidList(info) + "; only the first SID's voices are followed"});
    }
    if (!frames.voicesSet() && !trace.frames.empty()) {
        trace.warnings.push_back({"the tune set no SID voice register in " +
                                  groupedNumber(trace.frames.size()) +
                                  " frames on the full C64, so every line is SILENT"});
        trace.silenceExplained = true;
    }
    return trace;
}

}  // namespace corvane
