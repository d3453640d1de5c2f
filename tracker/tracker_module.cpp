/*
 * Turns a TrackerModule into the tracker's file text and estimates the ROM bytes its export takes.
 * A small JSON writer tracks nesting and commas while the write functions feed it keys in their
 * final order, so the text grows in one pass with no tree and no sorting. The ROM estimate walks
 * from the sequences to the patterns they reach, then to the sounds those patterns play, and adds
 * the player's bytes by the features in use. The tone lookup stands apart: it maps a note value
 * and envelope offset to AUDC and AUDF, and playback uses it too.
 */
#include "tracker/tracker_module.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace corvane {
namespace {

// The replayer's code, as the tracker's Info tab counts it: a core, and each
// feature the song uses.
constexpr int kPlayerCore = 166;
// Charged once, however many entries jump; each jump's own byte is counted as data.
constexpr int kPlayerGoto = 8;
constexpr int kPlayerSlide = 9;
constexpr int kPlayerOverlay = 40;
// Charged only where odd and even speeds differ; pattern speeds have their own figures in
// trackerRomBytes.
constexpr int kPlayerFunktempo = 7;     // with a global speed
constexpr int kPlayerStartsOnHold = 2;  // row 0 of entry 0 is a hold
// Data, per item.
constexpr int kInstrumentTables = 5;  // its index and AUDC entries
constexpr int kPercussionTables = 3;
// Each row adds one byte to these, so a pattern of 16 rows costs 19.
constexpr int kPatternTables = 3;
// Added once for the module, not once per channel.
constexpr int kSequenceEnds = 2;

// Qt's indented JSON: one value per line, arrays and objects opened on the
// key's line, 4 spaces a level.
class JsonWriter {
  public:
    std::string text;

    // Writes no indent, because the bracket follows a key or the indent that item() has just
    // written. Setting first_ keeps a comma from appearing before the first member.
    void open(char bracket) {
        text += bracket;
        text += '\n';
        ++depth_;
        first_ = true;
    }
    // The depth drops before the indent, so the bracket lines up with the line that opened it.
    // first_ turns false because the closed block is itself an item of its parent, whose next item
    // needs a comma; this is why one flag serves all levels.
    void close(char bracket) {
        text += '\n';
        --depth_;
        indent();
        text += bracket;
        first_ = false;
    }
    // Starts a member (with a key) or an array element (without).
    void item(const char* key = nullptr) {
        // The comma waits until another item follows, so the last one in a block never carries it.
        if (!first_) text += ",\n";
        first_ = false;
        indent();
        if (key != nullptr) {
            string(key);
            text += ": ";
        }
    }
    void number(int value) { text += std::to_string(value); }
    void boolean(bool value) { text += value ? "true" : "false"; }
    void string(const std::string& value) {
        text += '"';
        for (const char c : value) {
            // Where char is signed, a UTF-8 byte from 0x80 up would be negative, fall below 0x20
            // and be escaped. As unsigned it passes through unchanged.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text += '\\';
                text += c;
            } else if (byte < 0x20) {
                // An escape is six characters and a terminator, so eight bytes hold it.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                text += escaped;
            } else {
                text += c;
            }
        }
        text += '"';
    }
    void numbers(const char* key, const std::vector<int>& values) {
        item(key);
        open('[');
        for (const int v : values) {
            item();
            number(v);
        }
        close(']');
    }

  private:
    void indent() { text.append(static_cast<std::size_t>(depth_) * 4, ' '); }
    int depth_ = 0;
    bool first_ = true;
};

// Keys in alphabetical order, as the tracker writes them.
void writeInstrument(JsonWriter& json, const TrackerInstrument& instrument) {
    json.item();
    json.open('{');
    json.item("envelopeLength");
    // The length is taken from the volumes alone, so the frequencies must hold as many entries for
    // the file to agree with itself.
    json.number(static_cast<int>(instrument.volumes.size()));
    json.numbers("frequencies", instrument.frequencies);
    json.item("name");
    json.string(instrument.name);
    json.item("releaseStart");
    json.number(instrument.releaseStart);
    json.item("sustainStart");
    json.number(instrument.sustainStart);
    json.item("version");
    json.number(1);
    json.numbers("volumes", instrument.volumes);
    json.item("waveform");
    json.number(instrument.waveform);
    json.close('}');
}

// Waveforms, frequencies and volumes are parallel, one entry per frame, and the length again comes
// from the volumes.
void writePercussion(JsonWriter& json, const TrackerPercussion& percussion) {
    json.item();
    json.open('{');
    json.item("envelopeLength");
    json.number(static_cast<int>(percussion.volumes.size()));
    json.numbers("frequencies", percussion.frequencies);
    json.item("name");
    json.string(percussion.name);
    json.item("overlay");
    json.boolean(percussion.overlay);
    json.item("version");
    json.number(1);
    json.numbers("volumes", percussion.volumes);
    json.numbers("waveforms", percussion.waveforms);
    json.close('}');
}

void writePattern(JsonWriter& json, const TrackerPattern& pattern) {
    json.item();
    json.open('{');
    json.item("evenspeed");
    json.number(pattern.evenSpeed);
    json.item("name");
    json.string(pattern.name);
    json.item("notes");
    json.open('[');
    for (const TrackerNote& note : pattern.notes) {
        json.item();
        json.open('{');
        json.item("number");
        json.number(note.number);
        json.item("type");
        // The enumerator's number is what the file stores, so reordering TrackerNoteType would
        // change the format.
        json.number(static_cast<int>(note.type));
        json.item("value");
        json.number(note.value);
        json.close('}');
    }
    json.close(']');
    json.item("oddspeed");
    json.number(pattern.oddSpeed);
    json.close('}');
}

void writeChannel(JsonWriter& json, const std::vector<TrackerSequenceEntry>& sequence) {
    json.item();
    json.open('{');
    json.item("sequence");
    json.open('[');
    for (const TrackerSequenceEntry& entry : sequence) {
        json.item();
        json.open('{');
        json.item("gototarget");
        json.number(entry.gotoTarget);
        json.item("patternindex");
        json.number(entry.pattern);
        json.close('}');
    }
    json.close(']');
    json.close('}');
}

}  // namespace

// On waveform 16, value 40 with offset -3 gives AUDC 12 and AUDF 5, since 32 is taken off first.
// The offset is added after the AUDC is chosen, so an envelope never moves a note from one
// distortion to the other.
TrackerTone trackerTone(int waveform, int value, int offset) {
    TrackerTone tone;
    int base = value;
    if (waveform == kTrackerPureCombined) {
        tone.audc = value < 32 ? 4 : 12;
        base = value < 32 ? value : value - 32;
    } else {
        tone.audc = waveform & 0x0F;
        base = value > 31 ? value - 32 : value;
    }
    // C++'s remainder keeps the sign of a negative sum, hence the second step: base 2 with offset
    // -5 gives -3, then 29.
    tone.audf = ((base + offset) % 32 + 32) % 32;
    return tone;
}

std::string trackerModuleJson(const TrackerModule& module) {
    JsonWriter json;
    json.open('{');
    json.item("channels");
    json.open('[');
    for (const auto& sequence : module.sequences) writeChannel(json, sequence);
    json.close(']');
    json.item("evenspeed");
    json.number(module.evenSpeed);
    json.item("globalspeed");
    json.boolean(module.globalSpeed);
    json.item("instruments");
    json.open('[');
    for (const TrackerInstrument& instrument : module.instruments)
        writeInstrument(json, instrument);
    json.close(']');
    json.item("metaAuthor");
    json.string(module.metaAuthor);
    json.item("metaComment");
    json.string(module.metaComment);
    json.item("metaName");
    json.string(module.metaName);
    json.item("oddspeed");
    json.number(module.oddSpeed);
    json.item("patterns");
    json.open('[');
    for (const TrackerPattern& pattern : module.patterns) writePattern(json, pattern);
    json.close(']');
    json.item("percussion");
    json.open('[');
    for (const TrackerPercussion& percussion : module.percussion) writePercussion(json, percussion);
    json.close(']');
    json.item("rowsperbeat");
    json.number(module.rowsPerBeat);
    json.item("startpattern0");
    json.number(module.startEntry[0]);
    json.item("startpattern1");
    json.number(module.startEntry[1]);
    json.item("tvmode");
    json.string(module.tvMode == TrackerTvMode::Pal ? "pal" : "ntsc");
    json.item("version");
    json.number(1);
    json.close('}');
    // The text ends in a newline after the root's bracket, which close() does not write.
    json.text += '\n';
    return json.text;
}

// Volumes of 15, 8, 0, 0 with no frequency offsets and releaseStart 1 keep two frames and so take
// four bytes. A silent frame with a frequency offset also ends the trimming.
int trackerEnvelopeBytes(const TrackerInstrument& instrument) {
    int kept = static_cast<int>(instrument.volumes.size());
    while (kept > instrument.releaseStart + 1 &&
           instrument.volumes[static_cast<std::size_t>(kept - 1)] == 0 &&
           instrument.frequencies[static_cast<std::size_t>(kept - 1)] == 0) {
        --kept;
    }
    return kept + 2;
}

// Unlike an envelope, a percussion can shrink to no frames at all. A silent frame whose waveform
// is not 0 is kept, along with those before it.
int trackerPercussionFrames(const TrackerPercussion& percussion) {
    int kept = static_cast<int>(percussion.volumes.size());
    while (kept > 0 && percussion.volumes[static_cast<std::size_t>(kept - 1)] == 0 &&
           percussion.waveforms[static_cast<std::size_t>(kept - 1)] == 0) {
        --kept;
    }
    return kept;
}

// The order of the loops matters: the sequences fill the pattern set, and the patterns fill the
// instrument and percussion sets that are priced after them. Using sets means a pattern or sound
// used many times is paid for once.
TrackerRomSize trackerRomBytes(const TrackerModule& module) {
    // The export keeps what the sequences reach.
    std::set<int> patterns, instruments, percussion;
    bool gotos = false, slides = false, overlays = false;
    int entries = 0;
    for (const auto& sequence : module.sequences) {
        for (const TrackerSequenceEntry& entry : sequence) {
            ++entries;
            if (entry.gotoTarget >= 0) {
                gotos = true;
                ++entries;  // its goto byte
            }
            patterns.insert(entry.pattern);
        }
    }
    TrackerRomSize size;
    for (const int p : patterns) {
        // A number outside the pool adds no data bytes and is never used as an index.
        if (p < 0 || p >= static_cast<int>(module.patterns.size())) continue;
        const TrackerPattern& pattern = module.patterns[static_cast<std::size_t>(p)];
        size.data += kPatternTables + static_cast<int>(pattern.notes.size());
        for (const TrackerNote& note : pattern.notes) {
            if (note.type == TrackerNoteType::Instrument) instruments.insert(note.number);
            if (note.type == TrackerNoteType::Percussion) percussion.insert(note.number);
            if (note.type == TrackerNoteType::Slide) slides = true;
        }
    }
    for (const int i : instruments) {
        if (i < 0 || i >= kTrackerInstruments) continue;
        const TrackerInstrument& instrument = module.instruments[static_cast<std::size_t>(i)];
        // Waveform 16 plays as two AUDC values, so its table entries count twice. With two frames
        // kept, such an instrument takes 10 + 4 - 1 = 13 bytes.
        const int tables =
            instrument.waveform == kTrackerPureCombined ? 2 * kInstrumentTables : kInstrumentTables;
        // The Info tab's frames + 1 beside the tables: the byte between
        // sustain and release; the end byte it leaves out.
        size.data += tables + trackerEnvelopeBytes(instrument) - 1;
    }
    for (const int p : percussion) {
        if (p < 0 || p >= kTrackerPercussion) continue;
        const TrackerPercussion& sound = module.percussion[static_cast<std::size_t>(p)];
        overlays = overlays || sound.overlay;
        // A frame takes two bytes though it has three values, so five frames cost 3 + 10 = 13.
        size.data += kPercussionTables + 2 * trackerPercussionFrames(sound);
    }
    // Two entries of which the last jumps back count as three bytes here, before the ends.
    size.data += entries + kSequenceEnds;

    size.player = kPlayerCore;
    if (gotos) size.player += kPlayerGoto;
    if (slides) size.player += kPlayerSlide;
    if (overlays) size.player += kPlayerOverlay;
    const int exported = static_cast<int>(patterns.size());
    const bool funktempo =
        module.globalSpeed
            ? module.evenSpeed != module.oddSpeed
            : std::any_of(module.patterns.begin(), module.patterns.end(),
                          [](const TrackerPattern& p) { return p.evenSpeed != p.oddSpeed; });
    if (module.globalSpeed) {
        if (funktempo) size.player += kPlayerFunktempo;
    } else {
        // With speeds per pattern, each distinct pattern in the sequences costs one more byte.
        size.player += (funktempo ? 13 : 6) + exported;
    }
    // "Starts with notes" is decided on row 0 of each channel's entry 0.
    for (const auto& sequence : module.sequences) {
        if (sequence.empty()) continue;
        const int p = sequence.front().pattern;
        if (p < 0 || p >= static_cast<int>(module.patterns.size())) continue;
        const auto& notes = module.patterns[static_cast<std::size_t>(p)].notes;
        if (!notes.empty() && notes.front().type == TrackerNoteType::Hold) {
            // Charged once even if both channels open on a hold, hence the break.
            size.player += kPlayerStartsOnHold;
            break;
        }
    }
    return size;
}

}  // namespace corvane
