// A strict reader of TIATracker modules (.ttt, file version 1), for tests.
//
// Strict where the tracker is, and where its silent defaults would hide a
// writer's slip: every key the tracker always writes must be there with its
// type (the tracker would read a missing or mistyped one as 0 or "" without
// a word), every range and structure rule it refuses on load is refused, so
// is everything that crashes its editor, and so are the limits of its
// replayer export (8-bit tables, slots, goto bytes). Each refusal says which
// rule and where: "instruments[2].releaseStart: ...".
//
//   Result<TrackerModule> module = readTrackerModule(text);
#pragma once

#include <set>
#include <string>

#include "common/result.h"
#include "tracker/tracker_module.h"
#include "support/json_value.h"

namespace corvane::testing {

namespace ttt_detail {

// Turns module text into a JSON tree and the tree into a TrackerModule, stopping at the first
// broken rule by throwing a Refusal, which readTrackerModule turns into an Error. The small
// helpers fetch one member, check its type and range, and build the message from the path they are
// handed. The readers run first and establish the ranges; the checks over the whole module run
// later and index instruments, patterns and sequence entries on the strength of those ranges.
// Moving a check ahead of the reader it depends on would let it index out of bounds.
struct Refusal {
    std::string message;
};

// The key is appended directly to `where`, so `where` must end in a dot, or be empty at the top
// level. The result refers into the parsed tree and is valid only as long as the tree is.
inline const JsonValue& member(const JsonValue& object, const std::string& key,
                               const std::string& where) {
    const JsonValue* value = object.find(key);
    if (value == nullptr) throw Refusal{where + key + ": missing"};
    return *value;
}

// The range is tested on the long long, before the narrowing to int, so a huge number is refused
// instead of wrapping into range. Here `where` is the full path of the value, without a trailing
// dot.
inline int integerIn(const JsonValue& value, long long low, long long high,
                     const std::string& where) {
    const std::optional<long long> n = value.integer();
    if (!n) throw Refusal{where + ": not an integer"};
    if (*n < low || *n > high) {
        throw Refusal{where + ": " + std::to_string(*n) + " is outside " + std::to_string(low) +
                      ".." + std::to_string(high)};
    }
    return static_cast<int>(*n);
}

inline int intMember(const JsonValue& object, const std::string& key, long long low, long long high,
                     const std::string& where) {
    return integerIn(member(object, key, where), low, high, where + key);
}

inline std::string stringMember(const JsonValue& object, const std::string& key,
                                const std::string& where) {
    const JsonValue& value = member(object, key, where);
    if (value.kind != JsonValue::Kind::String) throw Refusal{where + key + ": not a string"};
    return value.text;
}

inline bool boolMember(const JsonValue& object, const std::string& key, const std::string& where) {
    const JsonValue& value = member(object, key, where);
    if (value.kind != JsonValue::Kind::Bool) throw Refusal{where + key + ": not a bool"};
    return value.boolean;
}

// Returns a reference into the tree, not a copy; the caller must keep the tree alive while it
// walks the items.
inline const std::vector<JsonValue>& arrayMember(const JsonValue& object, const std::string& key,
                                                 const std::string& where) {
    const JsonValue& value = member(object, key, where);
    if (value.kind != JsonValue::Kind::Array) throw Refusal{where + key + ": not an array"};
    return value.items;
}

// Callers run this before looking up members, so that a wrong kind of value is reported as such
// and not as a missing key.
inline void requireObject(const JsonValue& value, const std::string& where) {
    if (value.kind != JsonValue::Kind::Object) throw Refusal{where + ": not an object"};
}

// UTF-16 units of a UTF-8 name: one per character, two beyond U+FFFF.
inline std::size_t utf16Units(const std::string& text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) belong to a character already counted at its lead byte: C3
        // A9 counts 1, and F0 9F 8E B5 counts 2.
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The limit is in UTF-16 units, not bytes, so 64 accented letters pass although they take 128
// bytes.
inline std::string nameMember(const JsonValue& object, const std::string& where) {
    std::string name = stringMember(object, "name", where);
    if (utf16Units(name) > 64) throw Refusal{where + "name: longer than 64"};
    return name;
}

inline std::vector<int> intArray(const JsonValue& object, const std::string& key, int length,
                                 int low, int high, const std::string& where) {
    const auto& items = arrayMember(object, key, where);
    // The array must match the declared envelope length exactly; readers index the result up to
    // that length without looking at its size.
    if (static_cast<int>(items.size()) != length) {
        throw Refusal{where + key + ": " + std::to_string(items.size()) +
                      " values for an envelope of " + std::to_string(length)};
    }
    std::vector<int> values;
    for (std::size_t i = 0; i < items.size(); ++i) {
        values.push_back(
            integerIn(items[i], low, high, where + key + "[" + std::to_string(i) + "]"));
    }
    return values;
}

// The tracker folds duplicate distortions onto one number.
inline int normalisedWaveform(int audc) {
    switch (audc) {
        case 5: return 4;
        case 9: return 7;
        case 10: return 6;
        case 11: return 0;
        case 13: return 12;
        // Numbers without a duplicate, 16 among them, come back unchanged.
        default: return audc;
    }
}

// Called for its check: a missing version, or one other than 0 or 1, is refused.
inline int versionMember(const JsonValue& object, const std::string& where) {
    return intMember(object, "version", 0, 1, where);
}

// Reads the envelope length before the positions and arrays, because their permitted ranges depend
// on it.
inline TrackerInstrument readInstrument(const JsonValue& v, const std::string& where) {
    requireObject(v, where);
    const std::string at = where + ".";
    versionMember(v, at);
    TrackerInstrument in;
    in.name = nameMember(v, at);
    // The raw number is range-checked first and folded afterwards, so later comparisons see one
    // number per distortion.
    in.waveform = normalisedWaveform(intMember(v, "waveform", 0, 16, at));
    const int length = intMember(v, "envelopeLength", 2, kTrackerMaxEnvelope, at);
    // Stopping at length - 2 leaves room for a release after the sustain start. With length 2 the
    // only choice is sustain 0 and release 1.
    in.sustainStart = intMember(v, "sustainStart", 0, length - 2, at);
    in.releaseStart = intMember(v, "releaseStart", in.sustainStart + 1, length - 1, at);
    in.frequencies = intArray(v, "frequencies", length, -8, 7, at);
    in.volumes = intArray(v, "volumes", length, 0, 15, at);
    for (int i = 0; i < length; ++i) {
        // Only the pair is refused: offset -8 with a volume above 0 passes, and so does volume 0
        // with another offset.
        if (in.frequencies[static_cast<std::size_t>(i)] == -8 &&
            in.volumes[static_cast<std::size_t>(i)] == 0) {
            throw Refusal{at + "volumes[" + std::to_string(i) +
                          "]: offset -8 at volume 0 exports as the envelope's end byte"};
        }
    }
    return in;
}

inline TrackerPercussion readPercussion(const JsonValue& v, const std::string& where) {
    requireObject(v, where);
    const std::string at = where + ".";
    versionMember(v, at);
    TrackerPercussion p;
    p.name = nameMember(v, at);
    const int length = intMember(v, "envelopeLength", 1, kTrackerMaxEnvelope, at);
    p.overlay = boolMember(v, "overlay", at);
    p.frequencies = intArray(v, "frequencies", length, 0, 31, at);
    p.volumes = intArray(v, "volumes", length, 0, 15, at);
    p.waveforms = intArray(v, "waveforms", length, 0, 15, at);
    // Folding has to precede the silence check below: waveform 11 becomes 0, so at volume 0 it
    // counts as silent too.
    for (int& w : p.waveforms) w = normalisedWaveform(w);
    // Computed from the filled-in arrays, so it must come after they are read.
    const int kept = trackerPercussionFrames(p);
    // The last kept frame is exempt, since nothing follows it that could be cut off. With 4 kept
    // frames, frames 0 to 2 are checked.
    for (int i = 0; i + 1 < kept; ++i) {
        if (p.waveforms[static_cast<std::size_t>(i)] == 0 &&
            p.volumes[static_cast<std::size_t>(i)] == 0) {
            throw Refusal{at + "waveforms[" + std::to_string(i) +
                          "]: a silent frame inside a percussion ends it early on the console"};
        }
    }
    return p;
}

// Checks only what a pattern can show by itself; whether its notes fit the instruments is left to
// checkNotes.
inline TrackerPattern readPattern(const JsonValue& v, const std::string& where) {
    requireObject(v, where);
    const std::string at = where + ".";
    TrackerPattern pattern;
    pattern.name = stringMember(v, "name", at);
    const bool even = v.find("evenspeed") != nullptr, odd = v.find("oddspeed") != nullptr;
    // A pattern may carry its own speeds or leave both out, in which case the defaults of
    // TrackerPattern stay.
    if (even != odd) throw Refusal{at + "evenspeed/oddspeed: one without the other"};
    if (even) {
        pattern.evenSpeed = intMember(v, "evenspeed", 1, kTrackerMaxSpeed, at);
        pattern.oddSpeed = intMember(v, "oddspeed", 1, kTrackerMaxSpeed, at);
    }
    const auto& notes = arrayMember(v, "notes", at);
    if (notes.empty() || notes.size() > static_cast<std::size_t>(kTrackerMaxRows)) {
        throw Refusal{at + "notes: " + std::to_string(notes.size()) +
                      " rows, where a pattern has 1..127"};
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::string n = at + "notes[" + std::to_string(i) + "]";
        requireObject(notes[i], n);
        TrackerNote note;
        // The range check comes before the cast, so the enum holds one of the values 0 to 4.
        note.type = static_cast<TrackerNoteType>(intMember(notes[i], "type", 0, 4, n + "."));
        // A coarse bound shared by all note types; checkNotes narrows it to the slots of the
        // note's own type.
        note.number = intMember(notes[i], "number", 0, 22, n + ".");
        const JsonValue& value = member(notes[i], "value", n + ".");
        // Also coarse, because the value is a frequency for an instrument note but a signed change
        // for a slide.
        note.value = integerIn(value, -64, 64, n + ".value");
        pattern.notes.push_back(note);
    }
    return pattern;
}

// The note rules that need the instruments: numbers within the slots,
// frequencies within the waveform, slides of 1..7 either way.
inline void checkNotes(const TrackerModule& m) {
    for (std::size_t p = 0; p < m.patterns.size(); ++p) {
        for (std::size_t i = 0; i < m.patterns[p].notes.size(); ++i) {
            const TrackerNote& note = m.patterns[p].notes[i];
            const std::string at =
                "patterns[" + std::to_string(p) + "].notes[" + std::to_string(i) + "]";
            if (note.type == TrackerNoteType::Instrument) {
                // Must precede the lookup below, which indexes the instruments with this number.
                if (note.number >= kTrackerInstruments)
                    throw Refusal{at + ".number: no such instrument"};
                const bool combined =
                    m.instruments[static_cast<std::size_t>(note.number)].waveform ==
                    kTrackerPureCombined;
                // The combined waveform joins two pure waveforms of 32 frequencies each, 0 to 31
                // and 32 to 63; any other has just 0 to 31.
                const int top = combined ? 63 : 31;
                if (note.value < 0 || note.value > top) {
                    throw Refusal{at + ".value: " + std::to_string(note.value) + " is outside 0.." +
                                  std::to_string(top)};
                }
            } else if (note.type == TrackerNoteType::Percussion) {
                if (note.number >= kTrackerPercussion)
                    throw Refusal{at + ".number: no such percussion"};
            } else if (note.type == TrackerNoteType::Slide) {
                // Zero is refused as well: a slide has to move the note.
                if (note.value == 0 || note.value < -7 || note.value > 7) {
                    throw Refusal{at + ".value: a slide moves by 1..7 either way"};
                }
            }
        }
    }
}

// `patterns` is the number of patterns already read. If it is 0 the index range becomes 0..-1, so
// each entry is refused.
inline std::vector<TrackerSequenceEntry> readChannel(const JsonValue& v, std::size_t patterns,
                                                     const std::string& where) {
    requireObject(v, where);
    const std::string at = where + ".";
    const auto& items = arrayMember(v, "sequence", at);
    // A sequence with at least one entry gives the start position a valid value and the flow check
    // an entry to begin with.
    if (items.empty()) throw Refusal{at + "sequence: empty"};
    std::vector<TrackerSequenceEntry> sequence;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string e = at + "sequence[" + std::to_string(i) + "]";
        requireObject(items[i], e);
        TrackerSequenceEntry entry;
        entry.pattern =
            intMember(items[i], "patternindex", 0, static_cast<long long>(patterns) - 1, e + ".");
        // -1 means no goto; any other value is an entry index within this same sequence, and it
        // may point forward, back or at the entry itself.
        entry.gotoTarget = intMember(items[i], "gototarget", -1,
                                     static_cast<long long>(items.size()) - 1, e + ".");
        sequence.push_back(entry);
    }
    return sequence;
}

// Plays each channel's notes through once in sequence order, as the replayer
// parses them: a pause or slide needs a melodic note, and a slide must stay
// within the instrument's frequencies.
inline void checkChannelFlow(const TrackerModule& m, std::size_t c) {
    // Needs checkNotes to have passed, because instrument numbers index the slots here without
    // another test.
    const auto& sequence = m.sequences[c];
    std::set<int> visited;
    int entry = m.startEntry[c];
    // True while the latest note is a melodic one that a pause or slide can act on. It carries
    // over from one pattern to the next, so a slide in a pattern's first row can continue the
    // previous entry's note.
    bool melodic = false;
    int value = 0, waveform = 0;
    // Ends when the sequence runs out or returns to an entry already played, so looping songs
    // terminate too: with entries 0, 1, 2 and a goto from 2 to 1, the walk is 0, 1, 2 and then
    // stops.
    while (entry >= 0 && visited.insert(entry).second) {
        const TrackerSequenceEntry& e = sequence[static_cast<std::size_t>(entry)];
        const auto& notes = m.patterns[static_cast<std::size_t>(e.pattern)].notes;
        for (std::size_t r = 0; r < notes.size(); ++r) {
            const TrackerNote& note = notes[r];
            const std::string at = "channels[" + std::to_string(c) + "] entry " +
                                   std::to_string(entry) + " row " + std::to_string(r);
            switch (note.type) {
                // A hold keeps the current note, so a slide may still follow it.
                case TrackerNoteType::Hold: break;
                case TrackerNoteType::Instrument:
                    melodic = true;
                    value = note.value;
                    waveform = m.instruments[static_cast<std::size_t>(note.number)].waveform;
                    break;
                // Percussion replaces the melodic note; a slide or pause needs a new instrument
                // note after it.
                case TrackerNoteType::Percussion: melodic = false; break;
                case TrackerNoteType::Pause:
                    if (!melodic) throw Refusal{at + ": a pause follows no melodic note"};
                    // The note is over, so a second pause in a row is refused.
                    melodic = false;
                    break;
                case TrackerNoteType::Slide: {
                    if (!melodic) throw Refusal{at + ": a slide follows no melodic note"};
                    const int top = waveform == kTrackerPureCombined ? 63 : 31;
                    // Slides add up over rows: from frequency 30, two slides of +1 reach 31 and
                    // then 32, which is refused for a waveform that ends at 31.
                    value += note.value;
                    if (value < 0 || value > top) {
                        throw Refusal{at + ": a slide takes the note to frequency " +
                                      std::to_string(value)};
                    }
                    // Compares the halves before and after the slide. From 30, a slide of +3 gives
                    // 33, which is within 0..63 but lies in the other waveform's half.
                    if (waveform == kTrackerPureCombined &&
                        (value < 32) != (value - note.value < 32)) {
                        throw Refusal{at + ": a slide crosses between the two pure waveforms"};
                    }
                    break;
                }
            }
        }
        // A goto takes effect after the entry's pattern has been played and wins over the next
        // entry; without one, the last entry ends the walk.
        entry = e.gotoTarget >= 0                               ? e.gotoTarget
                : entry + 1 < static_cast<int>(sequence.size()) ? entry + 1
                                                                : -1;
    }
}

// What the replayer's 8-bit tables and slot bits can hold, counted over what
// the export keeps: what the sequences reach.
inline void checkExportLimits(const TrackerModule& m) {
    // Sets, so something used many times counts once, as it is exported once.
    std::set<int> patterns, instruments, percussion;
    int bytes = 0;
    bool gotos = false;
    std::vector<int> gotoBytes;              // per goto, its place in the whole table
    std::vector<std::pair<int, int>> jumps;  // (source entry byte, target entry byte)
    for (std::size_t c = 0; c < 2; ++c) {
        std::vector<int> entryByte;
        // Both channels share one table, the second starting where the first ends. Entries of
        // plain, goto, plain in channel 0 lie at bytes 0, 1 and 3, and channel 1 begins at byte 4.
        int at = bytes;
        for (const TrackerSequenceEntry& e : m.sequences[c]) {
            entryByte.push_back(at);
            at += e.gotoTarget >= 0 ? 2 : 1;
        }
        // A second pass, because a goto may point forward and its target's byte is known only once
        // the whole channel is laid out.
        for (std::size_t i = 0; i < m.sequences[c].size(); ++i) {
            const TrackerSequenceEntry& e = m.sequences[c][i];
            patterns.insert(e.pattern);
            if (e.gotoTarget < 0) continue;
            gotos = true;
            const int target = entryByte[static_cast<std::size_t>(e.gotoTarget)];
            // A goto is stored as 128 plus the target's byte, so 127 is the furthest target that
            // fits: 128 + 127 = 255.
            if (128 + target > 255) {
                throw Refusal{"channels[" + std::to_string(c) + "]: a goto to table byte " +
                              std::to_string(target) + " needs a goto byte above 255"};
            }
            // An entry's goto byte comes right after its pattern byte.
            gotoBytes.push_back(entryByte[i] + 1);
            jumps.emplace_back(entryByte[i], target);
        }
        bytes = at;
    }
    if (bytes > 256) {
        throw Refusal{"channels: the sequence table takes " + std::to_string(bytes) +
                      " bytes, more than 256"};
    }
    // The exporter counts the goto bytes before a goto's source, not its
    // target: a jump over another goto lands on the wrong byte.
    for (const auto& [source, target] : jumps) {
        // Counts the goto bytes between target and source. A goto's own byte lies just after its
        // source and is not counted, and a forward jump finds none. With entries at bytes 0, 1
        // (goto byte 2) and 3, a goto from 3 to 0 passes over byte 2 and is refused.
        int between = 0;
        for (const int g : gotoBytes) {
            if (g > target && g < source) ++between;
        }
        if (between > 0) throw Refusal{"channels: a goto jumps back over another goto"};
    }
    // Once gotos are in use, table bytes from 128 up mean gotos, which leaves 0 to 127 for pattern
    // numbers.
    if (gotos && patterns.size() > 128) {
        throw Refusal{"patterns: " + std::to_string(patterns.size()) +
                      " used with gotos, more than 128"};
    }
    // Walks only the patterns that the sequences name, so instruments found just in unused
    // patterns take no slot.
    for (const int p : patterns) {
        for (const TrackerNote& note : m.patterns[static_cast<std::size_t>(p)].notes) {
            if (note.type == TrackerNoteType::Instrument) instruments.insert(note.number);
            if (note.type == TrackerNoteType::Percussion) percussion.insert(note.number);
        }
    }
    int slots = 0, envelopeBytes = 0;
    for (const int i : instruments) {
        const TrackerInstrument& in = m.instruments[static_cast<std::size_t>(i)];
        // One combined instrument counts for two, so six used instruments with two of them
        // combined need 8 slots and are refused.
        slots += in.waveform == kTrackerPureCombined ? 2 : 1;
        envelopeBytes += trackerEnvelopeBytes(in);
    }
    if (slots > kTrackerInstruments) {
        throw Refusal{"instruments: " + std::to_string(slots) +
                      " replayer slots used (a combined pure waveform takes 2), more than 7"};
    }
    if (envelopeBytes > 256) {
        throw Refusal{"instruments: the envelope table takes " + std::to_string(envelopeBytes) +
                      " bytes, more than 256"};
    }
    int percussionBytes = 0;
    for (const int p : percussion) {
        // Each percussion takes one byte more than its frames: five percussions with 250 frames in
        // total need 255 bytes, which just fits.
        percussionBytes += trackerPercussionFrames(m.percussion[static_cast<std::size_t>(p)]) + 1;
    }
    if (percussionBytes > 255) {
        throw Refusal{"percussion: each table takes " + std::to_string(percussionBytes) +
                      " bytes, more than 255"};
    }
}

// The order matters: patterns are read before the channels, whose indices are checked against
// their number, and the checks on the whole module come after the parts they index.
inline TrackerModule readModule(const std::string& text) {
    const std::optional<JsonValue> parsed = JsonParser(text).parse();
    // The tracker reads a file that does not parse as {}.
    if (!parsed) throw Refusal{"tvmode: missing (the file is not JSON)"};
    const JsonValue& top = *parsed;
    requireObject(top, "the file");
    TrackerModule m;
    versionMember(top, "");
    const std::string tv = stringMember(top, "tvmode", "");
    if (tv != "pal" && tv != "ntsc") throw Refusal{"tvmode: \"" + tv + "\" is not pal or ntsc"};
    m.tvMode = tv == "pal" ? TrackerTvMode::Pal : TrackerTvMode::Ntsc;
    // Optional keys are type-checked when present; when absent, the default of TrackerModule
    // stays.
    if (top.find("globalspeed") != nullptr) m.globalSpeed = boolMember(top, "globalspeed", "");
    m.evenSpeed = intMember(top, "evenspeed", 1, kTrackerMaxSpeed, "");
    m.oddSpeed = intMember(top, "oddspeed", 1, kTrackerMaxSpeed, "");
    m.rowsPerBeat = intMember(top, "rowsperbeat", 2, 99, "");
    if (top.find("metaAuthor") != nullptr) m.metaAuthor = stringMember(top, "metaAuthor", "");
    if (top.find("metaName") != nullptr) {
        if (top.find("metaAuthor") == nullptr) {
            throw Refusal{"metaName: read only beside metaAuthor, which is missing"};
        }
        m.metaName = stringMember(top, "metaName", "");
    }
    if (top.find("metaComment") != nullptr) m.metaComment = stringMember(top, "metaComment", "");
    // The base frequency decides whether a pitch guide is present; if so, its name and TV standard
    // must be there too. All three are checked but not stored in the module.
    if (top.find("pitchGuideBaseFrequency") != nullptr) {
        if (top.find("pitchGuideBaseFrequency")->kind != JsonValue::Kind::Number) {
            throw Refusal{"pitchGuideBaseFrequency: not a number"};
        }
        stringMember(top, "pitchGuideName", "");
        const std::string standard = stringMember(top, "pitchGuideTvStandard", "");
        if (standard != "PAL" && standard != "NTSC") {
            throw Refusal{"pitchGuideTvStandard: \"" + standard + "\" is not PAL or NTSC"};
        }
    }
    const auto& instruments = arrayMember(top, "instruments", "");
    // An exact count, not just an upper limit: it keeps the index in the loop within the slots and
    // leaves no slot unread.
    if (instruments.size() != kTrackerInstruments) {
        throw Refusal{"instruments: " + std::to_string(instruments.size()) + ", not 7"};
    }
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        m.instruments[i] = readInstrument(instruments[i], "instruments[" + std::to_string(i) + "]");
    }
    const auto& percussion = arrayMember(top, "percussion", "");
    if (percussion.size() != kTrackerPercussion) {
        throw Refusal{"percussion: " + std::to_string(percussion.size()) + ", not 15"};
    }
    for (std::size_t i = 0; i < percussion.size(); ++i) {
        m.percussion[i] = readPercussion(percussion[i], "percussion[" + std::to_string(i) + "]");
    }
    const auto& patterns = arrayMember(top, "patterns", "");
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        m.patterns.push_back(readPattern(patterns[i], "patterns[" + std::to_string(i) + "]"));
    }
    // Runs once both instruments and patterns are in, and before checkChannelFlow, which relies on
    // its number checks.
    checkNotes(m);
    const auto& channels = arrayMember(top, "channels", "");
    if (channels.size() != 2)
        throw Refusal{"channels: " + std::to_string(channels.size()) + ", not 2"};
    for (std::size_t c = 0; c < 2; ++c) {
        m.sequences[c] =
            readChannel(channels[c], m.patterns.size(), "channels[" + std::to_string(c) + "]");
        const std::string key = "startpattern" + std::to_string(c);
        // Despite the key's name this is a position in the channel's sequence, not a pattern
        // number, so the sequence has to be read first.
        if (top.find(key) != nullptr) {
            m.startEntry[c] =
                intMember(top, key, 0, static_cast<long long>(m.sequences[c].size()) - 1, "");
        }
    }
    // Waits until both channels are read, so a malformed second channel is reported before a flow
    // error in the first.
    for (std::size_t c = 0; c < 2; ++c) checkChannelFlow(m, c);
    checkExportLimits(m);
    return m;
}

}  // namespace ttt_detail

// Returns either the complete module or the first refusal, without a partly filled module. Only
// Refusal is caught; other exceptions, such as a failed allocation, pass through to the caller.
inline Result<TrackerModule> readTrackerModule(const std::string& text) {
    try {
        return ttt_detail::readModule(text);
    } catch (const ttt_detail::Refusal& refusal) {
        return Error{refusal.message};
    }
}

}  // namespace corvane::testing
