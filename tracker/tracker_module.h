// A TIATracker module (.ttt, the tracker's file version 1): the song as 2600
// musicians edit it, and what its replayer costs in a cartridge.
//
// A module holds seven melodic instruments (a TIA distortion with volume and
// frequency envelopes: attack/decay, a sustain loop, a release), fifteen
// percussion sounds (AUDC, AUDF and AUDV frame by frame), a pool of patterns
// (1 to 127 rows of notes) and, per TIA channel, a sequence of patterns whose
// last entry may go back to an earlier one. Rows last `oddSpeed` frames on a
// pattern's first, third... row and `evenSpeed` on the others.
//
// The value here is the file's content; `trackerModuleJson` writes it as the
// tracker itself does (Qt's indented JSON, keys in alphabetical order, 4
// spaces), and `trackerRomBytes` estimates the bytes its export takes in ROM
// (replayer plus data) from the replayer's documented costs. Building one
// from a conversion is tracker_build.h's; playing one, tracker_player.h's.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace corvane {

inline constexpr int kTrackerInstruments = 7;
inline constexpr int kTrackerPercussion = 15;
inline constexpr int kTrackerMaxRows = 127;     // the replayer keeps a flag in bit 7
inline constexpr int kTrackerMaxEnvelope = 99;  // frames of one envelope
inline constexpr int kTrackerMaxSpeed = 15;     // frames per row
// The replayer's 8-bit tables: the sequences' bytes, the patterns they
// number (bit 7 marks a goto), and a goto's target, 128 + its byte index.
inline constexpr int kTrackerSequenceBytes = 256;
inline constexpr int kTrackerMaxPatterns = 128;
inline constexpr int kTrackerMaxGoto = 127;
inline constexpr int kTrackerPureCombined = 16;  // AUDC 4 below value 32, AUDC 12 above
inline constexpr const char* kTrackerUnusedName = "---";

struct TrackerInstrument {
    std::string name = kTrackerUnusedName;
    int waveform = kTrackerPureCombined;  // the AUDC value, or 16
    // Per envelope frame: AUDV, and an offset (-8..7) added to the note's AUDF.
    std::vector<int> volumes = {0, 0};
    std::vector<int> frequencies = {0, 0};
    int sustainStart = 0;  // the sustain loop is [sustainStart, releaseStart)
    int releaseStart = 1;  // the release runs from here to the envelope's end

    bool used() const { return name != kTrackerUnusedName; }
    bool operator==(const TrackerInstrument&) const = default;
};

struct TrackerPercussion {
    std::string name = kTrackerUnusedName;
    bool overlay = false;              // the next row's melodic note follows at once, in sustain
    std::vector<int> waveforms = {8};  // AUDC per frame
    std::vector<int> frequencies = {0};
    std::vector<int> volumes = {0};

    bool used() const { return name != kTrackerUnusedName; }
    bool operator==(const TrackerPercussion&) const = default;
};

enum class TrackerNoteType { Hold = 0, Instrument = 1, Pause = 2, Percussion = 3, Slide = 4 };

struct TrackerNote {
    TrackerNoteType type = TrackerNoteType::Hold;
    int number = 0;  // instrument 0..6 or percussion 0..14
    int value = 0;   // an instrument's frequency (AUDF, 0..31; 0..63 on 16), a slide's step

    bool operator==(const TrackerNote&) const = default;
};

struct TrackerPattern {
    std::string name;
    int evenSpeed = 3;
    int oddSpeed = 3;
    std::vector<TrackerNote> notes;

    bool operator==(const TrackerPattern&) const = default;
};

struct TrackerSequenceEntry {
    int pattern = 0;
    int gotoTarget = -1;  // an entry of the same channel, or -1 to go on to the next

    bool operator==(const TrackerSequenceEntry&) const = default;
};

enum class TrackerTvMode { Pal, Ntsc };

struct TrackerModule {
    TrackerTvMode tvMode = TrackerTvMode::Ntsc;
    bool globalSpeed = true;
    int evenSpeed = 1;
    int oddSpeed = 1;
    int rowsPerBeat = 4;  // the editor's highlighting only
    std::array<int, 2> startEntry{};
    std::string metaName, metaAuthor, metaComment;
    std::array<TrackerInstrument, kTrackerInstruments> instruments{};
    std::array<TrackerPercussion, kTrackerPercussion> percussion{};
    std::vector<TrackerPattern> patterns;
    std::array<std::vector<TrackerSequenceEntry>, 2> sequences;

    bool operator==(const TrackerModule&) const = default;
};

// The AUDC and AUDF a melodic note of `value` plays on `waveform` with an
// envelope offset: waveform 16 is AUDC 4 below value 32 and AUDC 12 from 32;
// other waveforms read value mod 32. AUDF wraps within its 5 bits.
struct TrackerTone {
    int audc = 0;
    int audf = 0;
};
TrackerTone trackerTone(int waveform, int value, int offset);

// The file's text.
std::string trackerModuleJson(const TrackerModule& module);

// Bytes of ROM the module's export takes, replayer and data, as the
// tracker's Info tab counts them (without its extra 12 for a global speed
// without funktempo, which the replayer does not need).
struct TrackerRomSize {
    int player = 0;
    int data = 0;
    int total() const { return player + data; }
};
TrackerRomSize trackerRomBytes(const TrackerModule& module);

// Envelope bytes an instrument takes in the export: its frames less the
// trailing silent release frames (at least one release frame stays), plus the
// unused byte between sustain and release and the end byte.
int trackerEnvelopeBytes(const TrackerInstrument& instrument);
// Frames a percussion keeps in the export: trailing frames of waveform 0 and
// volume 0 are dropped.
int trackerPercussionFrames(const TrackerPercussion& percussion);

}  // namespace corvane
