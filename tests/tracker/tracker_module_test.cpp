// The TIATracker module made from a conversion: what the tracker reads from
// it, and what its replayer plays.
#include "tracker/tracker_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <utility>
#include <vector>

#include "common/text.h"
#include "conversion/conversion_run.h"
#include "conversion/tia_sound_table.h"
#include "conversion/tracker_stage.h"
#include "emulation/minimal_machine.h"
#include "output/module_wav.h"
#include "output/tia_voice.h"
#include "support/ttt_reader.h"
#include "tracker/tracker_build.h"
#include "tracker/tracker_player.h"

namespace corvane {
namespace {

using testing::readTrackerModule;

std::string tunePath(const std::string& name) {
    return (std::filesystem::path(CORVANE_TRACKER_TUNES) / (name + ".sid")).string();
}

struct Converted {
    Conversion conversion;
    TrackerBuild built;
};

Converted convertToModule(const std::string& path, const Arrangement* arrangement,
                          bool loop = false, ResolutionMask mask = 0) {
    MinimalMachine machine;
    const TiaSoundTable sounds;
    ConversionRequest request{path, 1, mask, arrangement, {}};
    request.length.untilLoop = loop;
    request.module = true;
    Result<Conversion> done = runConversion(request, machine, sounds);
    EXPECT_TRUE(done) << (done ? "" : done.message());
    Converted converted{std::move(done.value()), {}};
    EXPECT_TRUE(converted.conversion.module.has_value());
    if (converted.conversion.module) converted.built = *converted.conversion.module;
    return converted;
}

// The module as the tracker reads it back from its file.
TrackerModule readBack(const TrackerModule& module) {
    Result<TrackerModule> read = readTrackerModule(trackerModuleJson(module));
    EXPECT_TRUE(read) << (read ? "" : read.message());
    return read ? read.value() : TrackerModule{};
}

const TrackerPattern& patternOf(const TrackerModule& m, const TrackerSequenceEntry& e) {
    return m.patterns[static_cast<std::size_t>(e.pattern)];
}

// ---- The fixture tunes ----------------------------------------------------

TEST(TrackerModuleFromTune, ATwoBarPhraseThatRepeatsFourTimesIsOnePatternPlayedFourTimes) {
    const Converted c = convertToModule(tunePath("phrase"), &kAudible);
    const TrackerModule m = readBack(c.built.module);
    // Sixteen notes of 12 frames: a row each.
    EXPECT_EQ(m.oddSpeed, 12);
    EXPECT_EQ(m.evenSpeed, 12);
    // The first pass differs in its first note alone: the song picks that
    // tone before any other tells it the family to stay in. The passes
    // after it are one pattern.
    const auto& melody = m.sequences[0];
    ASSERT_GE(melody.size(), 5u);
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(melody[i].pattern, melody[1].pattern) << "entry " << i;
    }
    const auto& first = patternOf(m, melody[0]).notes;
    const TrackerPattern& phrase = patternOf(m, melody[1]);
    EXPECT_TRUE(std::equal(first.begin() + 1, first.end(), phrase.notes.begin() + 1));
    EXPECT_EQ(phrase.notes.size(), 16u);
    EXPECT_TRUE(std::all_of(phrase.notes.begin(), phrase.notes.end(), [](const TrackerNote& n) {
        return n.type == TrackerNoteType::Instrument;
    }));
    // 1,791 frames hold nine passes and a part: the phrase is stored once.
    int phrases = 0;
    for (const TrackerPattern& p : m.patterns) phrases += p == phrase ? 1 : 0;
    EXPECT_EQ(phrases, 1);
}

TEST(TrackerModuleFromTune, AHeldNoteAndItsReleaseGiveAnEnvelopeThatRisesSustainsAndFalls) {
    const Converted c = convertToModule(tunePath("envelope"), &kAudible);
    const TrackerModule m = readBack(c.built.module);
    const TrackerInstrument& in = m.instruments[0];
    ASSERT_TRUE(in.used());
    EXPECT_FALSE(m.instruments[1].used());
    EXPECT_EQ(in.waveform, tiaVoice(c.conversion.song.channels[0][0].toneIndex).audc);
    const auto& v = in.volumes;
    const auto sustain = static_cast<std::size_t>(in.sustainStart);
    // The attack climbs for about 12 frames to the top, the decay falls to
    // sustain 8 of 15, the release falls from there to silence.
    ASSERT_GE(sustain, 10u);
    EXPECT_LT(v[0], v[5]);
    EXPECT_LT(v[5], v[10]);
    EXPECT_GE(*std::max_element(v.begin(), v.begin() + static_cast<long>(sustain)), 14);
    EXPECT_NEAR(v[sustain], 8, 1);
    const std::vector<int> release(v.begin() + in.releaseStart, v.end());
    ASSERT_GE(release.size(), 10u);
    EXPECT_TRUE(std::is_sorted(release.rbegin(), release.rend()));
    EXPECT_LE(release.front(), v[sustain]);
    EXPECT_EQ(release.back(), 0);
    // The note is struck on row 0 and let go on row 8 (120 frames of 15).
    EXPECT_EQ(m.oddSpeed, 15);
    const TrackerPattern& p = patternOf(m, m.sequences[0][0]);
    EXPECT_EQ(p.notes[0].type, TrackerNoteType::Instrument);
    EXPECT_EQ(p.notes[8].type, TrackerNoteType::Pause);
}

TEST(TrackerModuleFromTune, DrumHitsBecomePercussionThatFalls) {
    const Converted c = convertToModule(tunePath("drums"), &kAudible);
    const TrackerModule m = readBack(c.built.module);
    const TrackerPercussion& hit = m.percussion[0];
    ASSERT_TRUE(hit.used());
    EXPECT_FALSE(m.percussion[1].used());  // every hit is the same
    for (const int audc : hit.waveforms) EXPECT_TRUE(audc == 8 || audc == 3) << audc;
    EXPECT_TRUE(std::is_sorted(hit.volumes.rbegin(), hit.volumes.rend()));
    EXPECT_GT(hit.volumes.front(), 0);
    int hits = 0, notes = 0;
    for (const auto& sequence : m.sequences) {
        for (const TrackerSequenceEntry& e : sequence) {
            for (const TrackerNote& n : patternOf(m, e).notes) {
                hits += n.type == TrackerNoteType::Percussion ? 1 : 0;
                notes += n.type == TrackerNoteType::Instrument ? 1 : 0;
            }
        }
    }
    // A hit every 24 frames and a note every 12, over 1,791 frames.
    EXPECT_NEAR(hits, 1791 / 24, 2);
    EXPECT_NEAR(notes, 1791 / 12, 2);
}

TEST(TrackerModuleFromTune, ANoteADrumBreaksIntoComesBackAtOnceThroughAnOverlay) {
    const Converted c = convertToModule(tunePath("breakin"), &kAudible);
    const TrackerModule m = readBack(c.built.module);
    // Hits every 24 frames and notes every 48 fall on rows of 12; the note a
    // hit takes the channel from returns 2 frames later, without a row. Where
    // a hit comes 12 frames before a new note, rows of 12 would leave that
    // return unplayed until the new note's row: the module takes rows of 6.
    EXPECT_EQ(m.oddSpeed, m.evenSpeed);
    EXPECT_TRUE(m.oddSpeed == 12 || m.oddSpeed == 6) << m.oddSpeed;
    const auto hit = std::find_if(m.percussion.begin(), m.percussion.end(),
                                  [](const TrackerPercussion& p) { return p.overlay; });
    ASSERT_NE(hit, m.percussion.end());
    const int number = static_cast<int>(hit - m.percussion.begin());
    Result<TrackerPlayback> played = playTrackerModule(m, c.built.frames);
    ASSERT_TRUE(played);
    int handovers = 0;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        int frame = 0;
        for (const TrackerSequenceEntry& e : m.sequences[ch]) {
            const auto& notes = patternOf(m, e).notes;
            for (std::size_t r = 0; r < notes.size(); ++r, frame += m.oddSpeed) {
                if (notes[r].type != TrackerNoteType::Percussion || notes[r].number != number) {
                    continue;
                }
                ASSERT_LT(r + 1, notes.size());
                EXPECT_EQ(notes[r + 1].type, TrackerNoteType::Instrument);
                // Right after the hit the note sounds, at its sustain.
                const auto after = static_cast<std::size_t>(frame) + hit->volumes.size();
                const auto& in = m.instruments[static_cast<std::size_t>(notes[r + 1].number)];
                EXPECT_EQ(played.value().frames[after][ch].audv,
                          in.volumes[static_cast<std::size_t>(in.sustainStart)]);
                ++handovers;
            }
        }
    }
    // Half the hits: the others come just before a note is struck anew.
    EXPECT_GT(handovers, 30);
}

TEST(TrackerModuleFromTune, ATuneThatLoopsGoesBackToItsLoopPoint) {
    const Converted c = convertToModule(tunePath("loop"), &kAudible, true);
    const TrackerBuild& b = c.built;
    ASSERT_TRUE(b.loop.has_value());
    // Four notes of intro (96 frames), then 25 notes of 24 frames.
    EXPECT_EQ(b.loop->start, 96u);
    EXPECT_EQ(b.loop->length, 600u);
    EXPECT_EQ(b.frames, 696u);
    const TrackerModule m = readBack(b.module);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto& sequence = m.sequences[ch];
        // The intro's 8 rows of 12 frames come before the entry gone back to.
        const int back = sequence.back().gotoTarget;
        ASSERT_GT(back, 0) << "channel " << ch;
        int rows = 0;
        for (int e = 0; e < back; ++e) {
            rows +=
                static_cast<int>(patternOf(m, sequence[static_cast<std::size_t>(e)]).notes.size());
        }
        EXPECT_EQ(rows, 8) << "channel " << ch;
    }
    const std::string summary = trackerSummary(b);
    EXPECT_NE(summary.find("a pass of 11.6 s on an NTSC console plays 13.9 s of the tune, looping "
                           "back to 1.9 s of the tune"),
              std::string::npos)
        << summary;
}

// ---- Scores written out frame by frame --------------------------------------

// `frames` of silence on both channels at 60 frames a second, one pass, with
// the TIA's own waveform dividers.
TrackerScore silentScore(std::size_t frames) {
    TrackerScore score;
    score.tuneFrameHz = 60.0;
    score.passFrames = frames;
    for (const TiaFamily& family : kTiaFamilies) {
        score.divider[family.audc & 15u] = family.divider;
    }
    for (auto& line : score.channels) line.assign(frames, ScoreFrame{});
    return score;
}

// A melody of 17 notes, AUDF 8 to 24: a bar of 16 rows meets it again only
// after 272 rows.
int melodyAudf(std::size_t n) { return 8 + static_cast<int>(n * 5 % 17); }

// `notes` notes of `length` frames on channel 0: voice 1 strikes each on
// AUDC 12, at melodyAudf.
TrackerScore melodyScore(std::size_t length, std::size_t notes) {
    TrackerScore score = silentScore(length * notes);
    for (std::size_t n = 0; n < notes; ++n) {
        for (std::size_t t = 0; t < length; ++t) {
            score.channels[0][n * length + t] = {12, melodyAudf(n), 1, false, t == 0, false, 0.8f};
        }
    }
    return score;
}

// Frames a struck note on channel 0 plays its own tone, and the first that
// does not; the song's frame f is the module's frame f - offset.
struct NoteCheck {
    std::size_t right = 0, all = 0;
    std::string first;
};

// Whether the module plays (audc, audf) at the song's frames [from, to).
void checkTone(const TrackerBuild& built, const TrackerPlayback& played, std::size_t from,
               std::size_t to, int audc, int audf, NoteCheck& check) {
    for (std::size_t f = from; f < to; ++f) {
        ++check.all;
        const std::size_t p = f - built.offset;
        const TrackerVoice out = p < played.frames.size() ? played.frames[p][0] : TrackerVoice{};
        if (out.audv > 0 && out.audc == audc && out.audf == audf) {
            ++check.right;
        } else if (check.first.empty()) {
            check.first = "frame " + std::to_string(f) + ": " + std::to_string(out.audc) + "/" +
                          std::to_string(out.audf) + " at volume " + std::to_string(out.audv) +
                          ", not " + std::to_string(audc) + "/" + std::to_string(audf);
        }
    }
}

// ---- Motions an instrument does not hold -----------------------------------

TEST(TrackerModuleFromScore, ANoteMergedIntoAnInstrumentOfAnotherMotionIsSteeredBackToItsOwn) {
    // Channel 0: notes of 12 frames on AUDC 12, three arpeggiated down by 3
    // AUDF steps a frame, then one by 2; channel 1: six plain notes, each on
    // a distortion of its own. Eight sounds for seven instruments: the two
    // arpeggios share one, with the motion of the first.
    constexpr std::size_t kNote = 12, kNotes = 64;
    const std::array<int, 6> others{1, 4, 6, 7, 14, 15};
    TrackerScore score = silentScore(kNote * kNotes);
    for (std::size_t n = 0; n < kNotes; ++n) {
        const bool second = n % 4 == 3;
        const int struck = second ? 24 : 20;
        const int step = second ? 2 : 3;
        for (std::size_t t = 0; t < kNote; ++t) {
            const std::size_t f = n * kNote + t;
            score.channels[0][f] = {
                12, struck - step * static_cast<int>(t % 3), 1, false, t == 0, false, 0.8f};
            score.channels[1][f] = {others[n % others.size()], 10, 2, false, t == 0, false, 0.8f};
        }
    }
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    EXPECT_EQ(built.value().instrumentsMerged, 1);
    Result<TrackerPlayback> played = playTrackerModule(built.value().module, built.value().frames);
    ASSERT_TRUE(played);
    std::size_t right = 0, sounding = 0;
    for (std::size_t p = 0; p < played.value().frames.size(); ++p) {
        const std::size_t f = built.value().offset + p;
        if (f >= score.passFrames) break;
        const ScoreFrame& s = score.channels[0][f];
        const TrackerVoice& out = played.value().frames[p][0];
        ++sounding;
        right += out.audv > 0 && out.audc == s.audc && out.audf == s.audf ? 1 : 0;
    }
    EXPECT_GE(static_cast<double>(right), 0.99 * static_cast<double>(sounding))
        << right << " of " << sounding << " frames";
}

TEST(TrackerModuleFromScore, ALongReleaseSoundsToItsEndBesideSixOtherInstruments) {
    // Notes of 24 frames on seven distortions, seven instruments that share
    // the replayer's envelope table: each held for 8 frames, then let go
    // into a release that falls for 14 frames, as the SID's does, then
    // silent until the next.
    constexpr std::size_t kNote = 24, kHeld = 8, kRelease = 14, kNotes = 70;
    const std::array<int, 7> distortions{1, 4, 6, 7, 12, 14, 15};
    TrackerScore score = silentScore(kNote * kNotes);
    for (std::size_t n = 0; n < kNotes; ++n) {
        const int audc = distortions[n % distortions.size()];
        for (std::size_t t = 0; t < kHeld + kRelease; ++t) {
            const float loudness =
                t < kHeld ? 0.8f : 0.8f * (1.0f - static_cast<float>(t - kHeld) / kRelease);
            score.channels[0][n * kNote + t] = {audc, 10, 1, false, t == 0, t == kHeld, loudness};
        }
    }
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    Result<TrackerPlayback> played = playTrackerModule(built.value().module, built.value().frames);
    ASSERT_TRUE(played) << played.message();
    NoteCheck check;
    for (std::size_t n = 0; n + 1 < kNotes; ++n) {
        checkTone(built.value(), played.value(), n * kNote + kHeld, n * kNote + kHeld + kRelease,
                  distortions[n % distortions.size()], 10, check);
    }
    EXPECT_EQ(check.right, check.all) << check.first;
}

TEST(TrackerModuleFromScore, AnArpeggioSpreadOverTwoDistortionsIsOneInstrumentsEnvelope) {
    // Notes of 12 frames, each a chord arpeggiated a frame a note: its root
    // on AUDC 4 (the square wave's spelling of the tone, AUDF 3w+2 sounding
    // as AUDC 12's w), its other notes on AUDC 12, as an arrangement takes
    // each note's nearest TIA tone.
    constexpr std::size_t kNote = 12, kNotes = 64;
    const std::array<int, 4> roots{7, 5, 9, 6};
    const std::array<int, 4> chord{0, 5, 3, 7};
    TrackerScore score = silentScore(kNote * kNotes);
    for (std::size_t n = 0; n < kNotes; ++n) {
        const int w = roots[n % roots.size()];
        for (std::size_t t = 0; t < kNote; ++t) {
            const int step = chord[t % chord.size()];
            const bool root = step == 0;
            score.channels[0][n * kNote + t] = {
                root ? 4 : 12, root ? 3 * w + 2 : w + step, 1, false, t == 0, false, 0.8f};
        }
    }
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    const TrackerModule m = readBack(built.value().module);
    // One row a note, the arpeggio in the instrument: AUDC 12 throughout.
    EXPECT_EQ(m.oddSpeed, 12);
    const auto arp = std::find_if(m.instruments.begin(), m.instruments.end(),
                                  [](const TrackerInstrument& in) { return in.waveform == 12; });
    ASSERT_NE(arp, m.instruments.end());
    const std::vector<int> cycle(arp->frequencies.begin() + arp->sustainStart,
                                 arp->frequencies.begin() + arp->releaseStart);
    EXPECT_EQ(cycle, std::vector<int>(chord.begin(), chord.end()));
    Result<TrackerPlayback> played = playTrackerModule(built.value().module, built.value().frames);
    ASSERT_TRUE(played) << played.message();
    std::size_t right = 0, sounding = 0;
    for (std::size_t p = 0; p < played.value().frames.size(); ++p) {
        const std::size_t f = built.value().offset + p;
        if (f >= score.passFrames) break;
        const int w = roots[f / kNote % roots.size()];
        const TrackerVoice& out = played.value().frames[p][0];
        ++sounding;
        right += out.audv > 0 && out.audc == 12 && out.audf == w + chord[f % kNote % chord.size()];
    }
    EXPECT_GE(static_cast<double>(right), 0.99 * static_cast<double>(sounding))
        << right << " of " << sounding << " frames";
}

// ---- What a row keeps -------------------------------------------------------

TEST(TrackerModuleFromScore, AFrameAnotherVoiceTakesJustBeforeAStrikeLeavesTheRowItsStruckNote) {
    // Voice 1 strikes a note every 6 frames on AUDC 12; before every eighth
    // strike the arrangement gives the channel to voice 2 for one frame (a
    // note of its own ringing out), as it does where voices cross.
    constexpr std::size_t kNote = 6, kNotes = 96;
    TrackerScore score = melodyScore(kNote, kNotes);
    for (std::size_t n = 8; n < kNotes; n += 8) {
        score.channels[0][n * kNote - 1] = {1, 5, 2, false, false, false, 0.3f};
    }
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    // One row a note: the frame before a strike needs no row of its own.
    EXPECT_EQ(built.value().module.oddSpeed, 6);
    Result<TrackerPlayback> played = playTrackerModule(built.value().module, built.value().frames);
    ASSERT_TRUE(played) << played.message();
    // Every struck note sounds through its row.
    for (std::size_t n = 0; n < kNotes; ++n) {
        for (std::size_t t = 1; t + 1 < kNote; ++t) {
            const std::size_t f = n * kNote + t;
            ASSERT_GE(f, built.value().offset);
            const TrackerVoice& out = played.value().frames[f - built.value().offset][0];
            EXPECT_TRUE(out.audv > 0 && out.audc == 12 && out.audf == melodyAudf(n))
                << "note " << n << " frame " << t << ": " << int(out.audc) << "/" << int(out.audf);
        }
    }
}

// The module of a score of `notes` notes of `length` frames on channel 0:
// its rows are `speed` frames, and each note n plays tone(n) (AUDC, AUDF) on
// its frames [from, to).
void expectNotesPlayedAtSpeed(const TrackerScore& score, int speed, std::size_t length,
                              std::size_t notes, std::size_t from, std::size_t to,
                              const std::function<std::pair<int, int>(std::size_t)>& tone) {
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    EXPECT_EQ(built.value().module.oddSpeed, speed);
    Result<TrackerPlayback> played = playTrackerModule(built.value().module, built.value().frames);
    ASSERT_TRUE(played) << played.message();
    NoteCheck check;
    for (std::size_t n = 0; n < notes; ++n) {
        const auto [audc, audf] = tone(n);
        checkTone(built.value(), played.value(), n * length + from, n * length + to, audc, audf,
                  check);
    }
    EXPECT_EQ(check.right, check.all) << check.first;
}

auto melodyTone(std::size_t n) { return std::pair{12, melodyAudf(n)}; }

TEST(TrackerModuleFromScore, AClickOfOneFrameInEveryNoteStillGivesOneRowANote) {
    // Voice 1 strikes a note every 7 frames on AUDC 12; its second frame is a
    // click at one fixed tone on another distortion, as many drivers attack a
    // note. No instrument holds the click: the row keeps the note.
    constexpr std::size_t kNote = 7, kNotes = 96;
    TrackerScore score = melodyScore(kNote, kNotes);
    for (std::size_t n = 0; n < kNotes; ++n) {
        score.channels[0][n * kNote + 1] = {1, 31, 1, false, false, false, 0.8f};
    }
    expectNotesPlayedAtSpeed(score, 7, kNote, kNotes, 2, kNote - 1, melodyTone);
}

TEST(TrackerModuleFromScore, AnotherVoiceShowingThroughBetweenTwoNotesLeavesTheRowsAtTheBeat) {
    // Voice 1 strikes a note every 8 frames; in the last two frames of each,
    // as it rings out, the arrangement lets voice 3's held tone through. No
    // row can hold those two frames: the rows stay at the notes' beat.
    constexpr std::size_t kNote = 8, kNotes = 96;
    TrackerScore score = melodyScore(kNote, kNotes);
    for (std::size_t n = 0; n + 1 < kNotes; ++n) {
        for (std::size_t t = kNote - 2; t < kNote; ++t) {
            score.channels[0][n * kNote + t] = {4, 27, 3, false, false, false, 0.5f};
        }
    }
    expectNotesPlayedAtSpeed(score, 8, kNote, kNotes, 0, kNote - 2, melodyTone);
}

TEST(TrackerModuleFromScore, ANoteThatHandsItsChannelToAnotherVoiceAtOnceGivesTheRowThatVoice) {
    // Voice 1 strikes a note every 6 frames on AUDC 12; on every eighth the
    // arrangement gives the channel to voice 3 from the note's second frame
    // to the next strike (voice 3 heard louder than the struck note).
    constexpr std::size_t kNote = 6, kNotes = 96;
    TrackerScore score = melodyScore(kNote, kNotes);
    auto handed = [](std::size_t n) { return n % 8 == 3; };
    for (std::size_t n = 0; n < kNotes; ++n) {
        for (std::size_t t = 1; handed(n) && t < kNote; ++t) {
            score.channels[0][n * kNote + t] = {1, 9, 3, false, false, false, 0.7f};
        }
    }
    // What the row plays through its middle: the voice heard most.
    expectNotesPlayedAtSpeed(score, 6, kNote, kNotes, 2, kNote - 1, [&](std::size_t n) {
        return handed(n) ? std::pair{1, 9} : melodyTone(n);
    });
}

TEST(TrackerModuleFromScore, VoicesSwappedAcrossTheChannelsForAMomentKeepTheRows) {
    // A melody of 6-frame notes on channel 0 (voice 1, AUDC 12) over a bass
    // of 12-frame notes on channel 1 (voice 2, AUDC 1). In every fourth
    // melody note the arrangement swaps the two for its last three frames:
    // the console's one speaker sounds the same two tones.
    constexpr std::size_t kNote = 6, kNotes = 96;
    TrackerScore score = melodyScore(kNote, kNotes);
    auto bass = [](std::size_t n) { return 20 + static_cast<int>(n / 2 % 4); };
    for (std::size_t n = 0; n < kNotes; ++n) {
        for (std::size_t t = 0; t < kNote; ++t) {
            const std::size_t f = n * kNote + t;
            score.channels[1][f] = {1, bass(n), 2, false, t == 0 && n % 2 == 0, false, 0.6f};
            if (n % 4 == 1 && t >= 3) std::swap(score.channels[0][f], score.channels[1][f]);
        }
    }
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    EXPECT_EQ(built.value().module.oddSpeed, 6);
}

// Notes every 6 frames but every twelfth lasting 7 (the tune's player counts
// its tempo in fractions of a frame), `notes` of them from `melody`.
TrackerScore driftingScore(std::size_t notes, const std::function<int(std::size_t)>& melody) {
    auto start = [](std::size_t n) { return n * 6 + n / 12; };
    TrackerScore score = silentScore(start(notes));
    for (std::size_t n = 0; n < notes; ++n) {
        for (std::size_t f = start(n); f < start(n + 1); ++f) {
            score.channels[0][f] = {12, melody(n), 1, false, f == start(n), false, 0.8f};
        }
    }
    return score;
}

// Whether every note of a drifting score sounds on its own frames.
void expectDriftingNotesOnTheirFrames(const TrackerBuild& built, const TrackerPlayback& played,
                                      std::size_t notes,
                                      const std::function<int(std::size_t)>& melody) {
    auto start = [](std::size_t n) { return n * 6 + n / 12; };
    NoteCheck check;
    for (std::size_t n = 0; n < notes; ++n) {
        checkTone(built, played, start(n) + 1, start(n + 1) - 1, 12, melody(n), check);
    }
    EXPECT_EQ(check.right, check.all) << check.first;
}

TEST(TrackerModuleFromScore, ATempoThatTakesAFrameMoreNowAndThenKeepsItsRowsAndItsTime) {
    // Rows of 6, and a row of one frame of its own speed where the notes
    // come a frame later.
    constexpr std::size_t kNotes = 120;
    const TrackerScore score = driftingScore(kNotes, melodyAudf);
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    const TrackerModule m = readBack(built.value().module);
    EXPECT_EQ(m.oddSpeed, 6);
    EXPECT_FALSE(m.globalSpeed);
    const std::size_t oneFrame = static_cast<std::size_t>(std::count_if(
        m.sequences[0].begin(), m.sequences[0].end(), [&](const TrackerSequenceEntry& e) {
            const TrackerPattern& p = patternOf(m, e);
            return p.oddSpeed == 1 && p.notes.size() == 1 &&
                   p.notes[0].type == TrackerNoteType::Hold;
        }));
    EXPECT_EQ(oneFrame, kNotes / 12 - 1);
    EXPECT_NE(trackerSummary(built.value())
                  .find("at speed 6 (and 9 short rows where the tune's tempo takes a frame more)"),
              std::string::npos)
        << trackerSummary(built.value());
    // Patterns repeat whole bars still: the melody's 17 notes and the bar's
    // 16 rows meet again only after 272 rows, so each bar is stored once.
    EXPECT_LE(trackerRomBytes(m).total(), 700);
    Result<TrackerPlayback> played = playTrackerModule(m, built.value().frames);
    ASSERT_TRUE(played) << played.message();
    expectDriftingNotesOnTheirFrames(built.value(), played.value(), kNotes, melodyAudf);
}

TEST(TrackerModuleFromScore, ADriftingTempoKeepsItsShortRowsInALoopAndItsIntro) {
    // Six notes of intro, then a section of 24 notes played five times: its
    // frames repeat, a frame a drifting tempo adds at the same notes of each.
    constexpr std::size_t kIntro = 6, kSection = 24, kNotes = kIntro + 5 * kSection;
    auto melody = [](std::size_t n) {
        return n < kIntro ? 30 - static_cast<int>(n) : melodyAudf((n - kIntro) % kSection);
    };
    TrackerScore score = driftingScore(kNotes, melody);
    score.untilLoop = true;
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    ASSERT_TRUE(built.value().loop.has_value());
    EXPECT_EQ(built.value().module.oddSpeed, 6);
    EXPECT_FALSE(built.value().module.globalSpeed);
    EXPECT_GT(built.value().tempoRows, 0);
    // One pass, the intro and the section once, each note on its frames.
    Result<TrackerPlayback> played = playTrackerModule(built.value().module, built.value().frames);
    ASSERT_TRUE(played) << played.message();
    const std::size_t heard = (built.value().loop->start + built.value().loop->length) / 6;
    expectDriftingNotesOnTheirFrames(built.value(), played.value(), std::min(heard, kNotes) - 1,
                                     melody);
}

// ---- A run faster than the beat ---------------------------------------------

// Notes every 6 frames from a phrase of four, and in the last beat of every
// fourth bar a legato run: a tone a frame, in leaps no instrument's envelope
// reaches (kRun, twice). A drum on channel 1 marks the beats.
constexpr std::size_t kRunBar = 96, kRunBeat = 24;
constexpr std::array<int, 12> kRun{3, 20, 5, 22, 2, 19, 6, 24, 4, 21, 7, 25};

TrackerScore scoreWithFastRuns(std::size_t bars) {
    TrackerScore score = silentScore(bars * kRunBar);
    for (std::size_t f = 0; f < score.channels[0].size(); ++f) {
        const std::size_t bar = f / kRunBar, into = f % kRunBar;
        ScoreFrame frame{12,  10 + static_cast<int>(f / 6 % 4) * 3, 1, false, f % 6 == 0, false,
                         0.8f};
        if (bar % 4 == 3 && into >= kRunBar - kRunBeat) {
            const std::size_t t = into - (kRunBar - kRunBeat);
            frame.audf = kRun[t % kRun.size()];
            frame.struck = t == 0;
        }
        score.channels[0][f] = frame;
        // A drum on each beat.
        if (f % kRunBeat < 3)
            score.channels[1][f] = {8, 5, 3, true, f % kRunBeat == 0, false, 0.9f};
    }
    return score;
}

TEST(TrackerModuleFromScore, ARunFasterThanTheBeatGetsShortRowsOnlyWhereItPlays) {
    constexpr std::size_t kBars = 16;
    const TrackerScore score = scoreWithFastRuns(kBars);
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    const TrackerModule m = readBack(built.value().module);
    EXPECT_EQ(m.oddSpeed, 6);
    EXPECT_FALSE(m.globalSpeed);
    // The bars between runs keep rows of the beat; the runs take patterns
    // of shorter rows of their own.
    std::size_t beatFrames = 0, shortFrames = 0;
    for (const TrackerSequenceEntry& e : m.sequences[0]) {
        const TrackerPattern& p = patternOf(m, e);
        (p.oddSpeed == 6 ? beatFrames : shortFrames) +=
            p.notes.size() * static_cast<std::size_t>(p.oddSpeed);
    }
    EXPECT_EQ(shortFrames, kBars / 4 * kRunBeat);
    EXPECT_EQ(beatFrames + shortFrames, kBars * kRunBar);
    Result<TrackerPlayback> played = playTrackerModule(m, built.value().frames);
    ASSERT_TRUE(played) << played.message();
    NoteCheck check;
    for (std::size_t f = 0; f < score.channels[0].size(); ++f) {
        const ScoreFrame& s = score.channels[0][f];
        checkTone(built.value(), played.value(), f, f + 1, s.audc, s.audf, check);
    }
    EXPECT_EQ(check.right, check.all) << check.first;
    const std::string summary = trackerSummary(built.value());
    EXPECT_NE(summary.find("at speed 6 (and 96 rows of 1 frame where the notes move faster "
                           "than that)"),
              std::string::npos)
        << summary;
    // Rows of one frame throughout take 404 bytes.
    EXPECT_LE(trackerRomBytes(m).total(), 380) << summary;
}

TEST(TrackerModuleFromScore, ARunFasterThanTheBeatKeepsItsShortRowsWhereTheSongLoops) {
    TrackerScore score = scoreWithFastRuns(12);
    score.untilLoop = true;
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    ASSERT_TRUE(built.value().loop.has_value());
    EXPECT_EQ(built.value().loop->length, 4 * kRunBar);
    const TrackerModule m = readBack(built.value().module);
    EXPECT_EQ(m.oddSpeed, 6);
    EXPECT_EQ(built.value().fastRows, static_cast<int>(kRunBeat));
    // Two passes: the sequences go back to the loop, run and all.
    const std::size_t start = built.value().loop->start;
    const std::size_t pass = built.value().frames;
    Result<TrackerPlayback> played = playTrackerModule(m, 2 * pass);
    ASSERT_TRUE(played) << played.message();
    NoteCheck check;
    for (std::size_t p = 0; p < 2 * pass; ++p) {
        const std::size_t f = p < pass ? p : start + (p - pass) % (pass - start);
        const ScoreFrame& s = score.channels[0][f];
        const TrackerVoice out = played.value().frames[p][0];
        ++check.all;
        if (out.audv > 0 && out.audc == s.audc && out.audf == s.audf) {
            ++check.right;
        } else if (check.first.empty()) {
            check.first = "module frame " + std::to_string(p);
        }
    }
    EXPECT_EQ(check.right, check.all) << check.first;
}

// ---- Bars -----------------------------------------------------------------

// `notes` notes of 16 frames on channel 0, struck on AUDC 12 at AUDFs that
// never make a bar repeat; the last `flipped` frames before the next strike
// cross to AUDC 1 at the same AUDF, as a vibrato does where the arrangement
// gives each frame the TIA tone nearest in pitch. An instrument holds one
// waveform: rows of 8 frames lose those frames, rows of one frame keep them.
TrackerScore flippingScore(std::size_t notes, std::size_t flipped) {
    constexpr std::size_t kNote = 16;
    TrackerScore score = silentScore(kNote * notes);
    std::uint32_t seed = 7;
    for (std::size_t n = 0; n < notes; ++n) {
        seed = seed * 1103515245u + 12345u;
        const int audf = 6 + static_cast<int>((seed >> 16) % 20);
        for (std::size_t t = 0; t < kNote; ++t) {
            const bool flip = t + 1 + flipped >= kNote && t + 1 < kNote;
            score.channels[0][n * kNote + t] = {flip ? 1 : 12, audf, 1, false, t == 0, false, 0.8f};
        }
    }
    return score;
}

TEST(TrackerModuleFromScore, ASongOverAKilobyteTakesLongerRowsWhereTheyFitItAndKeepMostOfIt) {
    struct Case {
        const char* what;
        std::size_t notes, flipped;
        int budget;
        int speed;  // the rows taken to fit it; 0: the module keeps its rows
    };
    const Case cases[] = {
        // Rows of one frame take 3.7 KB; rows of 8 lose 2 frames of 16.
        {"200 notes, 2 frames lost", 200, 2, kTrackerSongBudget, 8},
        // Rows of 4 lose less of the song, and fit 2 KB.
        {"200 notes, 2 frames lost, 2,048 bytes", 200, 2, 2048, 4},
        {"200 notes, 2 frames lost, no budget", 200, 2, 0, 0},
        // Rows of one frame fit the budget already.
        {"30 notes, 2 frames lost", 30, 2, kTrackerSongBudget, 0},
        // Rows of 8 would lose 3 frames of 16: too much of the song.
        {"200 notes, 3 frames lost", 200, 3, kTrackerSongBudget, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackerScore score = flippingScore(c.notes, c.flipped);
        score.budget = c.budget;
        Result<TrackerBuild> built = buildTrackerModule(score);
        ASSERT_TRUE(built) << built.message();
        const TrackerBuild& b = built.value();
        const int bytes = trackerRomBytes(b.module).total();
        const std::string summary = trackerSummary(b);
        const bool said =
            summary.find(
                "bytes left for the game (its rows are long enough to keep the song "
                "within " +
                groupedNumber(static_cast<std::size_t>(c.budget)) +
                " bytes with its player; shorter ones keep more of it in ") != std::string::npos;
        EXPECT_EQ(said, c.speed > 0) << summary;
        if (c.speed == 0) {
            // The rows that keep the song, whatever they take.
            EXPECT_EQ(b.closerBytes, 0);
            EXPECT_TRUE(b.module.oddSpeed < 8 || b.fastRows > 0) << summary;
            EXPECT_EQ(bytes > kTrackerSongBudget, c.notes == 200) << summary;
            continue;
        }
        EXPECT_EQ(b.module.oddSpeed, c.speed);
        EXPECT_EQ(b.module.evenSpeed, c.speed);
        EXPECT_EQ(b.fastRows, 0);
        EXPECT_LE(bytes, c.budget);
        EXPECT_GT(b.closerBytes, c.budget);
        // Every note still sounds its struck tone up to the row it crosses
        // in (the last, ending the pass, aside).
        Result<TrackerPlayback> played = playTrackerModule(b.module, b.frames);
        ASSERT_TRUE(played);
        NoteCheck check;
        const std::size_t crossingRow = (15 - c.flipped) / 4 * 4;
        for (std::size_t n = 0; n + 1 < c.notes; ++n) {
            const ScoreFrame& struck = score.channels[0][n * 16];
            checkTone(b, played.value(), n * 16 + 1, n * 16 + crossingRow, struck.audc,
                      struck.audf, check);
        }
        EXPECT_EQ(check.right, check.all) << check.first;
    }
}

TEST(TrackerModuleFromScore, AnUpbeatIsAPatternOfItsOwnAndThePatternsAfterItStartOnBarLines) {
    // Rows of 12 frames: two notes of upbeat, then a two-bar phrase played
    // eight times, a bar of four beats of two rows, a drum on each bar line.
    constexpr std::size_t kRow = 12, kUpbeat = 2, kPhrase = 16, kRows = kUpbeat + 8 * kPhrase;
    TrackerScore score = silentScore(kRows * kRow);
    for (std::size_t row = 0; row < kRows; ++row) {
        const int melody = row < kUpbeat ? 28 + static_cast<int>(row)
                                         : 6 + static_cast<int>((row - kUpbeat) % kPhrase * 7 % 19);
        for (std::size_t t = 0; t < kRow; ++t) {
            score.channels[0][row * kRow + t] = {4, melody, 1, false, t == 0, false, 0.8f};
        }
        if (row >= kUpbeat && (row - kUpbeat) % 8 == 0) {
            for (std::size_t t = 0; t < 3; ++t) {
                score.channels[1][row * kRow + t] = {8, 5, 3, true, t == 0, false, 0.9f};
            }
        }
    }
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    const TrackerModule m = readBack(built.value().module);
    ASSERT_EQ(m.oddSpeed, 12);
    const int bar = 4 * m.rowsPerBeat;
    ASSERT_EQ(bar, 8);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto& sequence = m.sequences[ch];
        ASSERT_GT(sequence.size(), 1u);
        EXPECT_EQ(patternOf(m, sequence[0]).notes.size(), kUpbeat) << "channel " << ch;
        for (std::size_t e = 1; e < sequence.size(); ++e) {
            const auto& notes = patternOf(m, sequence[e]).notes;
            EXPECT_EQ(notes.size() % static_cast<std::size_t>(bar), 0u) << "entry " << e;
            // Each pattern after the upbeat begins with the bar line's drum.
            if (ch == 1) {
                EXPECT_EQ(notes.front().type, TrackerNoteType::Percussion) << e;
            }
        }
    }
}

TEST(TrackerModuleFromScore, EachChannelIsCutAtTheLengthItRepeatsAt) {
    // Rows of 6 frames, a bar of 16 rows with a drum on each beat: channel 0
    // a melody of four bars played four times, channel 1 a bass of one bar
    // under it. The bass is one pattern of a bar, the melody one of four.
    constexpr std::size_t kRow = 6, kBar = 16, kBars = 16;
    TrackerScore score = silentScore(kBars * kBar * kRow);
    for (std::size_t row = 0; row < kBars * kBar; ++row) {
        const int melody = 6 + static_cast<int>(row % (4 * kBar) * 7 % 23);
        const int bass = row % 4 == 0 ? -1 : 20 + static_cast<int>(row % kBar / 4);
        for (std::size_t t = 0; t < kRow; ++t) {
            const std::size_t f = row * kRow + t;
            score.channels[0][f] = {4, melody, 1, false, t == 0, false, 0.8f};
            score.channels[1][f] = bass < 0 ? ScoreFrame{8, 5, 3, true, t == 0, false, 0.9f}
                                            : ScoreFrame{12, bass, 2, false, t == 0, false, 0.7f};
        }
    }
    Result<TrackerBuild> built = buildTrackerModule(score);
    ASSERT_TRUE(built) << built.message();
    const TrackerModule m = readBack(built.value().module);
    ASSERT_EQ(m.oddSpeed, 6);
    ASSERT_EQ(m.rowsPerBeat, 4);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        std::set<int> distinct;
        for (const TrackerSequenceEntry& e : m.sequences[ch]) {
            distinct.insert(e.pattern);
            EXPECT_EQ(patternOf(m, e).notes.size(), ch == 0 ? 4 * kBar : kBar) << "channel " << ch;
        }
        EXPECT_EQ(distinct.size(), 1u) << "channel " << ch;
    }
}

// ---- Where the song starts over, as the ear hears it ----------------------

// How the passes of a looping song differ.
enum class LaterPass {
    Same,
    ChannelsSwapped,
    SquareWaveAsAudc12,
    AFewFramesOfTheFirstDiffer,
    ItsLastBar
};

// 90 frames of intro, then a section of 240 frames played four times: a
// melody of 12-frame notes on channel 0 (AUDC 4) and a bass of 24-frame
// notes on channel 1 (AUDC 1). `legato`: the notes change without a gate.
TrackerScore loopingScore(LaterPass later, bool legato) {
    constexpr std::size_t kIntro = 90, kSection = 240, kPasses = 4;
    const std::size_t n = kIntro + kPasses * kSection;
    TrackerScore score = silentScore(n);
    score.untilLoop = true;
    for (std::size_t f = 0; f < n; ++f) {
        const bool intro = f < kIntro;
        const std::size_t pass = intro ? 0 : (f - kIntro) / kSection;
        const std::size_t t = intro ? f : (f - kIntro) % kSection;
        // The melody's AUDF is 2 more than a multiple of 3, so AUDC 12 can
        // spell it too.
        int melody = static_cast<int>(3 * ((t / 12 * 5) % 9) + 2);
        int bass = static_cast<int>(8 + (t / 24 * 3) % 17);
        if (intro) {
            melody = 30;
            bass = 30 - static_cast<int>(f / 24);
        } else if (pass > 0 && later == LaterPass::ItsLastBar && t >= kSection - 48) {
            melody = static_cast<int>(pass);
        }
        ScoreFrame lead{4, melody, 1, false, !legato && t % 12 == 0, false, 0.8f};
        ScoreFrame low{1, bass, 2, false, !legato && t % 24 == 0, false, 0.6f};
        if (pass > 0 && later == LaterPass::SquareWaveAsAudc12) {
            lead.audc = 12;
            lead.audf = (melody - 2) / 3;
        }
        if (!intro && pass == 0 && later == LaterPass::AFewFramesOfTheFirstDiffer &&
            (t == 60 || t == 110 || t == 160)) {
            lead.audf ^= 1;
        }
        const bool swapped = pass > 0 && later == LaterPass::ChannelsSwapped;
        score.channels[swapped ? 1 : 0][f] = lead;
        score.channels[swapped ? 0 : 1][f] = low;
    }
    return score;
}

TEST(TrackerSongLoop, IsFoundWhereTheEarHearsTheSongStartOver) {
    struct Case {
        const char* what;
        LaterPass later;
        bool legato;
    };
    for (const Case& c : {
             Case{"every pass the same", LaterPass::Same, false},
             Case{"notes changed without a gate", LaterPass::Same, true},
             Case{"the channels swapped on later passes", LaterPass::ChannelsSwapped, false},
             Case{"its square wave spelled AUDC 12", LaterPass::SquareWaveAsAudc12, false},
             Case{"a few frames of the first pass different", LaterPass::AFewFramesOfTheFirstDiffer,
                  false},
         }) {
        const std::optional<SongLoop> loop = findSongLoop(loopingScore(c.later, c.legato));
        if (!loop) {
            ADD_FAILURE() << "no loop found with " << c.what;
            continue;
        }
        EXPECT_NEAR(static_cast<double>(loop->start), 90.0, 1.0) << c.what;
        // (A frame early or late is the same frame: the builder snaps both
        // to rows.)
        EXPECT_NEAR(static_cast<double>(loop->length), 240.0, 1.0) << c.what;
    }
    // A last bar of its own on every pass: the song never starts over.
    EXPECT_FALSE(findSongLoop(loopingScore(LaterPass::ItsLastBar, false)).has_value());
}

// Of the frames the song sounds on channel 0, the share the module plays at
// the song's AUDC and AUDF.
double playedRight(const Converted& c) {
    Result<TrackerPlayback> played = playTrackerModule(c.built.module, c.built.frames);
    EXPECT_TRUE(played);
    if (!played) return 0.0;
    const auto& steps = c.conversion.song.channels[0];
    const std::size_t framesPerStep = static_cast<std::size_t>(c.conversion.song.mask) + 1;
    int sounding = 0, right = 0;
    for (std::size_t p = 0; p < played.value().frames.size(); ++p) {
        const std::size_t step = (p + c.built.offset) / framesPerStep;
        if (step >= steps.size() || steps[step].toneIndex == 0) continue;
        ++sounding;
        const TiaVoice want = tiaVoice(steps[step].toneIndex);
        const TrackerVoice& out = played.value().frames[p][0];
        right += out.audv > 0 && out.audc == want.audc && out.audf == want.audf ? 1 : 0;
    }
    return sounding ? static_cast<double>(right) / sounding : 0.0;
}

TEST(TrackerModuleFromTune,
     NotesEverySixFramesWithAThreeFrameArpeggioAreARowEachOnAnArpInstrument) {
    const Converted c = convertToModule(tunePath("arpeggio"), &kAudible);
    const TrackerModule m = readBack(c.built.module);
    // The gates fall every 6 frames; the arpeggio's tone changes between
    // them set no rows.
    EXPECT_EQ(m.oddSpeed, m.evenSpeed);
    EXPECT_TRUE(m.oddSpeed == 6 || m.oddSpeed == 3) << m.oddSpeed;
    const std::size_t rowsPerNote = static_cast<std::size_t>(6 / m.oddSpeed);
    std::vector<TrackerNote> rows;
    for (const TrackerSequenceEntry& e : m.sequences[0]) {
        const auto& notes = patternOf(m, e).notes;
        rows.insert(rows.end(), notes.begin(), notes.end());
    }
    ASSERT_GT(rows.size(), 100u);
    int arps = 0;
    // (The pass ends inside its last note, which is too short to show a
    // motion.)
    for (std::size_t r = 0; r + rowsPerNote < rows.size(); ++r) {
        SCOPED_TRACE(r);
        if (r % rowsPerNote != 0) {
            EXPECT_EQ(rows[r].type, TrackerNoteType::Hold);
            continue;
        }
        // One note a row, struck on its root; the chord is its instrument's.
        ASSERT_EQ(rows[r].type, TrackerNoteType::Instrument);
        const TrackerInstrument& in = m.instruments[static_cast<std::size_t>(rows[r].number)];
        ASSERT_EQ(in.releaseStart - in.sustainStart, 3);
        const std::vector<int> cycle(in.frequencies.begin() + in.sustainStart,
                                     in.frequencies.begin() + in.releaseStart);
        const std::vector<int> first(in.frequencies.begin(), in.frequencies.begin() + 3);
        EXPECT_TRUE(first == std::vector<int>({0, -4, -8}) ||
                    first == std::vector<int>({0, -4, -7}))
            << first[0] << " " << first[1] << " " << first[2];
        EXPECT_EQ(cycle.size(), 3u);
        EXPECT_EQ(in.name.rfind("arp", 0), 0u) << in.name;
        ++arps;
    }
    EXPECT_GT(arps, 50);
    // And the module plays the arpeggio frame by frame as the song does.
    EXPECT_GE(playedRight(c), 0.95);
}

TEST(TrackerModuleFromTune, ALoopUnderAPulseWidthSweepThatNeverRepeatsIsFound) {
    // The registers never repeat (pulse width and cutoff move every frame),
    // but what the two TIA channels play starts over after the intro.
    const Converted c = convertToModule(tunePath("sweep"), &kAudible, true);
    const TrackerBuild& b = c.built;
    ASSERT_TRUE(b.loop.has_value());
    EXPECT_EQ(b.loop->length, 600u);
    EXPECT_NEAR(static_cast<double>(b.loop->start), 96.0, 12.0);
    const TrackerModule m = readBack(b.module);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        EXPECT_GT(m.sequences[ch].back().gotoTarget, 0) << "channel " << ch;
    }
    EXPECT_NE(trackerSummary(b).find("looping back to"), std::string::npos);
}

TEST(TrackerModuleFromTune, APalTuneAtItsOwnTempoIsAPalModuleWhosePassLastsTheLengthAsked) {
    MinimalMachine machine;
    const TiaSoundTable sounds;
    ConversionRequest request{tunePath("phrase"), 1, 0, &kAudible, {}};
    request.tempo = &kTuneTempo;
    request.length.seconds = 20.0;
    request.module = true;
    Result<Conversion> done = runConversion(request, machine, sounds);
    ASSERT_TRUE(done) << done.message();
    ASSERT_TRUE(done.value().module.has_value());
    const TrackerBuild& built = *done.value().module;
    EXPECT_EQ(built.module.tvMode, TrackerTvMode::Pal);
    // 20 seconds at 50 frames a second, to a row; one module frame is one of
    // the tune's, so its notes keep their 12 frames.
    EXPECT_EQ(built.module.oddSpeed, 12);
    EXPECT_NEAR(static_cast<double>(built.frames), 1000.0, 12.0);
    EXPECT_NE(trackerSummary(built).find(" s on a PAL console plays "), std::string::npos)
        << trackerSummary(built);
}

TEST(TrackerRefusal, NamesOnlyTheRemediesTheRequestHasNotTaken) {
    // A coarser resolution helps below 1:16, the audible arrangement when
    // another was asked for; a shorter length always.
    const struct {
        bool coarser, audible;
        Remedy remedy;
    } cases[] = {
        {true, true, Remedy::FewerModuleRows},
        {true, false, Remedy::ShorterOrCoarserModule},
        {false, true, Remedy::ShorterOrAudibleModule},
        {false, false, Remedy::ShorterModule},
    };
    for (const auto& c : cases) {
        TrackerAsk ask;
        ask.coarserPossible = c.coarser;
        ask.audiblePossible = c.audible;
        EXPECT_EQ(fewerRowsRemedy(ask), c.remedy) << c.coarser << c.audible;
    }
}

// ---- Drums as many C64 drivers play them ----------------------------------

// A score of 600 frames with a beat every 12: on channel 0 SID voice 3 plays
// a drum, a frame of noise and then a tone falling a step a frame on a
// second waveform; on channel 1 voice 1 plays a bass note whose first frame
// is a noise click, then the note held to just before the next beat.
TrackerScore drumAndBassScore() {
    TrackerScore score = silentScore(600);
    for (std::size_t beat = 0; beat < 600; beat += 12) {
        auto& drum = score.channels[0];
        drum[beat] = {8, 0, 3, true, true, false, 1.0f};
        for (std::size_t t = 1; t <= 5; ++t) {
            drum[beat + t] = {12,    static_cast<int>(7 + 3 * t),         3, false, false,
                              false, 1.0f - 0.15f * static_cast<float>(t)};
        }
        auto& bass = score.channels[1];
        bass[beat] = {8, 2, 1, true, true, false, 0.9f};
        for (std::size_t t = 1; t <= 10; ++t) {
            bass[beat + t] = {1, 31, 1, false, false, t == 10, 0.9f};
        }
    }
    return score;
}

TEST(TrackerModuleFromScore,
     ADrumsToneSweepIsPartOfItsPercussionAndANoiseClickLeavesTheNoteItsRow) {
    Result<TrackerBuild> built = buildTrackerModule(drumAndBassScore());
    ASSERT_TRUE(built) << built.message();
    const TrackerModule m = readBack(built.value().module);
    // One row a beat: the sweep needs no rows of its own.
    EXPECT_EQ(m.oddSpeed, 12);
    EXPECT_EQ(m.evenSpeed, 12);
    // The drum: its noise and its sweep, frame by frame, in one percussion.
    const auto drum =
        std::find_if(m.percussion.begin(), m.percussion.end(),
                     [](const TrackerPercussion& p) { return p.waveforms.size() > 1; });
    ASSERT_NE(drum, m.percussion.end());
    EXPECT_EQ(drum->waveforms, (std::vector<int>{8, 12, 12, 12, 12, 12}));
    EXPECT_EQ(drum->frequencies, (std::vector<int>{0, 10, 13, 16, 19, 22}));
    // The bass: a note on every beat, its click dropped for the note heard.
    int bassNotes = 0, bassHits = 0;
    for (const TrackerSequenceEntry& e : m.sequences[1]) {
        for (const TrackerNote& n : patternOf(m, e).notes) {
            if (n.type == TrackerNoteType::Instrument) {
                ++bassNotes;
                EXPECT_EQ(m.instruments[static_cast<std::size_t>(n.number)].waveform, 1);
                EXPECT_EQ(n.value, 31);
            }
            bassHits += n.type == TrackerNoteType::Percussion ? 1 : 0;
        }
    }
    EXPECT_EQ(bassNotes, 50);
    EXPECT_EQ(bassHits, 0);
}

TEST(TrackerCartridge, TheVerdictCountsThePlayerTheFrameworkAndTheVectors) {
    const Converted c = convertToModule(tunePath("phrase"), &kAudible);
    const CartridgeVerdict verdict = cartridgeVerdict(c.built.module);
    EXPECT_EQ(verdict.bytes, trackerRomBytes(c.built.module).total() + 73);
    EXPECT_EQ(verdict.left, 4096 - 4 - verdict.bytes);
    EXPECT_TRUE(verdict.fits());
    // The framework's own figure: a module of 2,774 bytes by the Info tab
    // leaves 1,245 below $FFFC.
    EXPECT_EQ(kCartridgeRoomBytes - 2774 - kTrackerFrameworkBytes, 1245);
}

TEST(TrackerModuleFromTune, ATuneThatNeverRepeatsSaysNoLoopWasFound) {
    const Converted c = convertToModule(tunePath("noloop"), &kAudible, true);
    EXPECT_FALSE(c.built.loop.has_value());
    // It keeps the include's length, to a row: its strikes 16 frames apart,
    // the first at frame 15, make rows of 15 and 1 frames.
    EXPECT_EQ(c.built.module.oddSpeed + c.built.module.evenSpeed, 16);
    EXPECT_NEAR(static_cast<double>(c.built.frames), 1791.0, 16.0);
    const std::string summary = trackerSummary(c.built);
    EXPECT_NE(summary.find("no loop found"), std::string::npos) << summary;
    readBack(c.built.module);
}

TEST(TrackerModuleFromTune, ALongerModuleLeavesTheIncludesSongAsItWas) {
    MinimalMachine machine;
    const TiaSoundTable sounds;
    ConversionRequest request{CORVANE_EXAMPLE_TUNE, 1, 1, &kAudible, {}};
    Result<Conversion> plain = runConversion(request, machine, sounds);
    request.length.seconds = 120.0;
    request.module = true;
    Result<Conversion> longer = runConversion(request, machine, sounds);
    ASSERT_TRUE(plain && longer);
    EXPECT_FALSE(plain.value().module.has_value());  // not asked for, not built
    EXPECT_EQ(longer.value().song.channels, plain.value().song.channels);
    EXPECT_EQ(longer.value().fit, plain.value().fit);
    // At the 2600's tempo the module is NTSC, and a pass lasts the 120
    // seconds asked for there, to a row: 143.5 s of the PAL tune.
    ASSERT_TRUE(longer.value().module.has_value());
    const TrackerBuild& built = *longer.value().module;
    EXPECT_EQ(built.module.tvMode, TrackerTvMode::Ntsc);
    const double row = std::max(built.module.oddSpeed, built.module.evenSpeed);
    EXPECT_NEAR(static_cast<double>(built.frames), 120.0 * 59.94, row);
}

TEST(TrackerModuleFromTune, MoreSoundsThanSlotsAreMergedAndSaid) {
    // Ten attacks on one distortion (the three fastest sound alike) and
    // sixty drum hits of many pitches.
    const Converted c = convertToModule(tunePath("crowded"), &kAudible);
    const TrackerModule m = readBack(c.built.module);
    EXPECT_GT(c.built.instrumentsMerged, 0);
    EXPECT_GT(c.built.percussionMerged, 0);
    EXPECT_TRUE(std::all_of(m.instruments.begin(), m.instruments.end(),
                            [](const TrackerInstrument& in) { return in.used(); }));
    EXPECT_TRUE(std::all_of(m.percussion.begin(), m.percussion.end(),
                            [](const TrackerPercussion& p) { return p.used(); }));
    const std::string summary = trackerSummary(c.built);
    const std::string merged =
        std::to_string(c.built.instrumentsMerged) +
        (c.built.instrumentsMerged == 1 ? " melodic sound" : " melodic sounds") +
        " merged into others to fit 7 instruments";
    EXPECT_NE(summary.find(merged), std::string::npos) << summary;
    EXPECT_NE(summary.find("drum hits merged into others to fit 15 percussion sounds"),
              std::string::npos)
        << summary;
}

TEST(TrackerModuleWav, SoundsTheEnvelopeTheModuleHolds) {
    const Converted c = convertToModule(tunePath("envelope"), &kAudible);
    Result<TrackerPlayback> played = playTrackerModule(c.built.module, 240);
    ASSERT_TRUE(played);
    const std::vector<std::int16_t> pcm =
        renderTiaFrames(tiaFramesOf(played.value()), kNtscFrameRateHz);
    // The left channel's loudness over a frame, at the attack's top (frame
    // 11) and in the sustain (frame 60): AUDV 15 against AUDV 8.
    auto rms = [&](int frame) {
        const auto from = static_cast<std::size_t>(frame * kPreviewSampleRate / kNtscFrameRateHz);
        double sum = 0.0;
        int n = 0;
        for (std::size_t i = from; i < from + 700; ++i, ++n) {
            sum += static_cast<double>(pcm[i * 2]) * pcm[i * 2];
        }
        return std::sqrt(sum / n);
    };
    const auto& in = c.built.module.instruments[0];
    const double top = *std::max_element(in.volumes.begin(), in.volumes.end());
    const double held = in.volumes[static_cast<std::size_t>(in.sustainStart)];
    EXPECT_NEAR(rms(60) / rms(11), held / top, 0.08);
    // After the release the channel is silent.
    EXPECT_LT(rms(230), 50.0);
    Result<std::string> wav = trackerModuleWav(c.built.module, c.built.frames);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav.value().substr(0, 4), "RIFF");
}

// ---- Every module the tracker reads, and plays as the song ---------------

struct Agreement {
    int sounding = 0;  // frames where the song plays a note
    int agreeing = 0;  // of those, where the module plays its AUDC and AUDF
    int heard = 0;     // of those, where the module's AUDV is not 0
    int exact = 0;     // of those, where the module plays them on that very frame
};

// The module's frames against the song's steps: a frame agrees when the
// module plays the distortion and frequency the song plays within a row of it.
Agreement agreement(const Converted& c, const TrackerPlayback& played) {
    // The include's song: the module's frames from its first row's on.
    const Song& song = c.conversion.song;
    const int offset = static_cast<int>(c.built.offset);
    const int framesPerStep = song.mask + 1;
    const int row = std::max(c.built.module.oddSpeed, c.built.module.evenSpeed);
    Agreement a;
    const int frames = std::min(static_cast<int>(std::min(played.frames.size(), c.built.frames)),
                                static_cast<int>(song.channels[0].size()) * framesPerStep - offset);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto& steps = song.channels[ch];
        auto toneAt = [&](int f) {
            const int s = (f + offset) / framesPerStep;
            return s >= 0 && s < static_cast<int>(steps.size())
                       ? steps[static_cast<std::size_t>(s)].toneIndex
                       : 0;
        };
        for (int f = 0; f < frames; ++f) {
            if (toneAt(f) == 0) continue;
            ++a.sounding;
            const TrackerVoice& out = played.frames[static_cast<std::size_t>(f)][ch];
            a.heard += out.audv > 0 ? 1 : 0;
            const TiaVoice here = tiaVoice(toneAt(f));
            a.exact += here.audc == out.audc && here.audf == out.audf ? 1 : 0;
            for (int g = std::max(0, f - row + 1); g < std::min(frames, f + row); ++g) {
                const TiaVoice want = tiaVoice(toneAt(g));
                if (toneAt(g) != 0 && want.audc == out.audc && want.audf == out.audf) {
                    ++a.agreeing;
                    break;
                }
            }
        }
    }
    return a;
}

struct TuneCase {
    const char* name;
    std::string path;
    const Arrangement* arrangement;
    bool loop;
    ResolutionMask mask = 0;
};

TEST(TrackerModuleFromTune, EveryModuleIsReadByTheTrackerAndPlaysTheSongsTones) {
    const std::vector<TuneCase> cases = {
        {"phrase", tunePath("phrase"), &kAudible, false},
        {"envelope", tunePath("envelope"), &kAudible, false},
        {"drums", tunePath("drums"), &kAudible, false},
        {"loop", tunePath("loop"), &kAudible, true},
        {"noloop", tunePath("noloop"), &kAudible, true},
        {"example", CORVANE_EXAMPLE_TUNE, &kAudible, false},
        {"example, rotate", CORVANE_EXAMPLE_TUNE, &kRotate, false},
        {"drums, rotate", tunePath("drums"), &kRotate, false},
        {"crowded", tunePath("crowded"), &kAudible, false},
        {"breakin", tunePath("breakin"), &kAudible, false},
        {"example, mask 3", CORVANE_EXAMPLE_TUNE, &kAudible, false, 3},
    };
    for (const TuneCase& t : cases) {
        SCOPED_TRACE(t.name);
        const Converted c = convertToModule(t.path, t.arrangement, t.loop, t.mask);
        const std::string json = trackerModuleJson(c.built.module);
        Result<TrackerModule> read = readTrackerModule(json);
        ASSERT_TRUE(read) << read.message();
        EXPECT_EQ(read.value(), c.built.module);
        Result<TrackerPlayback> played = playTrackerModule(read.value(), c.built.frames);
        ASSERT_TRUE(played) << played.message();
        const Agreement a = agreement(c, played.value());
        const double share = a.sounding ? static_cast<double>(a.agreeing) / a.sounding : 1.0;
        const TrackerRomSize rom = trackerRomBytes(c.built.module);
        std::cout << "[ module   ] " << t.name << ": " << a.agreeing << " of " << a.sounding
                  << " sounding frames agree (" << std::lround(share * 1000) / 10.0
                  << " %), on the very frame " << a.exact << ", audible on " << a.heard << "; ROM "
                  << rom.total() << " bytes (" << rom.player << " player + " << rom.data
                  << " data) against " << kIncludeRomBytes << "; " << c.built.module.patterns.size()
                  << " patterns, speed " << c.built.module.oddSpeed << "/"
                  << c.built.module.evenSpeed << "\n";
        // A drum 12 frames before a new note leaves the old note's return
        // unplayed in the module until the new note's row: breakin's 10 %.
        EXPECT_GE(share, t.arrangement == &kAudible ? 0.85 : 0.5);
    }
}

// ---- The replayer, frame by frame ----------------------------------------

TrackerModule oneChannelModule(std::vector<TrackerNote> notes, int speed = 2) {
    TrackerModule m;
    m.oddSpeed = m.evenSpeed = speed;
    TrackerInstrument& in = m.instruments[0];
    in.name = "lead";
    in.waveform = 12;
    in.volumes = {15, 12, 8, 9, 4, 2};  // attack 15, 12; sustain 8, 9; release 4, 2
    in.frequencies = {0, 1, 0, 0, 0, -1};
    in.sustainStart = 2;
    in.releaseStart = 4;
    TrackerPercussion& p = m.percussion[0];
    p.name = "snare";
    p.waveforms = {8, 8, 3};
    p.frequencies = {4, 6, 20};
    p.volumes = {14, 9, 5};
    TrackerPattern pattern{"tune", 2, 2, std::move(notes)};
    TrackerPattern quiet{"quiet", 2, 2, std::vector<TrackerNote>(pattern.notes.size())};
    m.patterns = {pattern, quiet};
    m.sequences = {{{{0, -1}}, {{1, -1}}}};
    return m;
}

std::vector<int> volumes(const TrackerPlayback& p, std::size_t ch = 0) {
    std::vector<int> v;
    for (const auto& frame : p.frames) v.push_back(frame[ch].audv);
    return v;
}

TEST(TrackerPlayer, AMelodicNoteAttacksLoopsItsSustainAndReleasesOnAPause) {
    using T = TrackerNoteType;
    const TrackerModule m = oneChannelModule({{T::Instrument, 0, 10},
                                              {T::Hold, 0, 0},
                                              {T::Hold, 0, 0},
                                              {T::Pause, 0, 0},
                                              {T::Hold, 0, 0}});
    Result<TrackerPlayback> p = playTrackerModule(m, 12);
    ASSERT_TRUE(p);
    // Six frames held (attack, then sustain 8, 9, 8, 9), then the release
    // and silence; the song ends after its fifth row (10 frames), and the
    // frame it ends in keeps its registers.
    EXPECT_EQ(volumes(p.value()), (std::vector<int>{15, 12, 8, 9, 8, 9, 4, 2, 0, 0, 0, 0}));
    const auto& f = p.value().frames;
    EXPECT_EQ(f[1][0].audf, 11);  // the envelope's offset +1
    EXPECT_EQ(f[1][0].audc, 12);
    EXPECT_EQ(f[7][0].audf, 9);   // -1 in the release
    EXPECT_EQ(f[8][0].audc, 12);  // silent, AUDC kept
    EXPECT_TRUE(p.value().ended);
}

TEST(TrackerPlayer, OddAndEvenRowsTakeTheirOwnSpeedsAndAGotoRepeats) {
    using T = TrackerNoteType;
    TrackerModule m = oneChannelModule({{T::Percussion, 0, 0}, {T::Percussion, 0, 0}});
    m.oddSpeed = 3;  // rows 1, 3... of a pattern
    m.evenSpeed = 1;
    m.sequences[0][0].gotoTarget = 0;
    m.sequences[1][0].gotoTarget = 0;
    Result<TrackerPlayback> p = playTrackerModule(m, 8);
    ASSERT_TRUE(p);
    // A hit every 3 frames, then 1, then 3...: the hit restarts each row.
    EXPECT_EQ(volumes(p.value()), (std::vector<int>{14, 9, 5, 14, 14, 9, 5, 14}));
    EXPECT_FALSE(p.value().ended);
}

TEST(TrackerPlayer, AnOverlayPercussionHandsOverToTheNextNoteInItsSustain) {
    using T = TrackerNoteType;
    TrackerModule m = oneChannelModule({{T::Percussion, 0, 0}, {T::Instrument, 0, 3}}, 4);
    m.percussion[0].overlay = true;
    m.percussion[0].volumes = {14, 9};
    m.percussion[0].waveforms = {8, 8};
    m.percussion[0].frequencies = {4, 6};
    Result<TrackerPlayback> p = playTrackerModule(m, 8);
    ASSERT_TRUE(p);
    // Two frames of hit, then the note from its sustain (8, 9...), not
    // restarted when its row comes on frame 4.
    EXPECT_EQ(volumes(p.value()), (std::vector<int>{14, 9, 8, 9, 8, 9, 8, 9}));
}

TEST(TrackerPlayer, APauseWithoutANoteStopsWhereTheTrackerStops) {
    using T = TrackerNoteType;
    const TrackerModule m = oneChannelModule({{T::Percussion, 0, 0}, {T::Pause, 0, 0}});
    Result<TrackerPlayback> p = playTrackerModule(m, 8);
    ASSERT_FALSE(p);
    EXPECT_NE(p.message().find("a pause on channel 0 (sequence entry 0, row 1)"), std::string::npos)
        << p.message();
}

TEST(TrackerRomSize, CountsThePlayerItsFeaturesAndTheDataTheSequencesReach) {
    using T = TrackerNoteType;
    TrackerModule m =
        oneChannelModule({{T::Instrument, 0, 3}, {T::Slide, 0, 2}, {T::Percussion, 0, 0}});
    m.sequences[0][0].gotoTarget = 0;
    const TrackerRomSize size = trackerRomBytes(m);
    // Core, goto, slide, and channel 1 starting on a hold.
    EXPECT_EQ(size.player, 166 + 8 + 9 + 2);
    // Instrument: 5 + 6 frames + 1; percussion 3 + 2 x 3; patterns 2 x (3 +
    // 3 rows); sequences 2 entries, a goto byte, and 2.
    EXPECT_EQ(size.data, (5 + 6 + 1) + (3 + 6) + 2 * (3 + 3) + (2 + 1 + 2));
}

// ---- What the strict reader refuses ---------------------------------------

using testing::jsonNumber;
using testing::JsonParser;
using testing::JsonValue;

struct Broken {
    const char* rule;
    std::function<void(JsonValue&)> breakIt;
    const char* refusal;
};

JsonValue& instrument0(JsonValue& v) { return v["instruments"].items[0]; }
JsonValue& percussion0(JsonValue& v) { return v["percussion"].items[0]; }
JsonValue& note0(JsonValue& v) { return v["patterns"].items[0]["notes"].items[0]; }
JsonValue& entry0(JsonValue& v, int ch = 0) {
    return v["channels"].items[static_cast<std::size_t>(ch)]["sequence"].items[0];
}
JsonValue text(const char* s) {
    JsonValue v;
    v.kind = JsonValue::Kind::String;
    v.text = s;
    return v;
}

TEST(StrictTrackerReader, RefusesEachBrokenRuleForItsReason) {
    using T = TrackerNoteType;
    TrackerModule valid =
        oneChannelModule({{T::Instrument, 0, 3}, {T::Slide, 0, 2}, {T::Percussion, 0, 0}});
    valid.metaAuthor = "someone";
    valid.metaName = "a tune";
    const std::string good = trackerModuleJson(valid);
    ASSERT_TRUE(readTrackerModule(good)) << readTrackerModule(good).message();

    const std::vector<Broken> table = {
        {"not JSON", [](JsonValue& v) { v.kind = JsonValue::Kind::Null; }, "tvmode: missing"},
        {"version above 1", [](JsonValue& v) { v["version"] = jsonNumber(2); },
         "version: 2 is outside"},
        {"no tvmode", [](JsonValue& v) { v.erase("tvmode"); }, "tvmode: missing"},
        {"tvmode secam", [](JsonValue& v) { v["tvmode"] = text("secam"); }, "not pal or ntsc"},
        {"speed 0", [](JsonValue& v) { v["evenspeed"] = jsonNumber(0); },
         "evenspeed: 0 is outside 1..15"},
        {"speed a fraction", [](JsonValue& v) { v["oddspeed"].text = "2.0"; },
         "oddspeed: not an integer"},
        {"rows per beat 0", [](JsonValue& v) { v["rowsperbeat"] = jsonNumber(0); },
         "rowsperbeat: 0"},
        {"start past the sequence", [](JsonValue& v) { v["startpattern1"] = jsonNumber(1); },
         "startpattern1: 1 is outside 0..0"},
        {"name without author", [](JsonValue& v) { v.erase("metaAuthor"); }, "metaName: read only"},
        {"six instruments", [](JsonValue& v) { v["instruments"].items.pop_back(); },
         "instruments: 6, not 7"},
        {"fourteen percussion", [](JsonValue& v) { v["percussion"].items.pop_back(); },
         "percussion: 14, not 15"},
        {"three channels",
         [](JsonValue& v) { v["channels"].items.push_back(v["channels"].items[0]); },
         "channels: 3, not 2"},
        {"no patterns key", [](JsonValue& v) { v.erase("patterns"); }, "patterns: missing"},
        {"instrument version 2", [](JsonValue& v) { instrument0(v)["version"] = jsonNumber(2); },
         "instruments[0].version"},
        {"instrument name of 65",
         [](JsonValue& v) { instrument0(v)["name"] = text(std::string(65, 'x').c_str()); },
         "instruments[0].name: longer than 64"},
        {"waveform 17", [](JsonValue& v) { instrument0(v)["waveform"] = jsonNumber(17); },
         "instruments[0].waveform: 17"},
        {"envelope of 1", [](JsonValue& v) { instrument0(v)["envelopeLength"] = jsonNumber(1); },
         "instruments[0].envelopeLength: 1"},
        {"sustain at release", [](JsonValue& v) { instrument0(v)["releaseStart"] = jsonNumber(2); },
         "instruments[0].releaseStart: 2 is outside 3..5"},
        {"release at the end", [](JsonValue& v) { instrument0(v)["releaseStart"] = jsonNumber(6); },
         "instruments[0].releaseStart: 6"},
        {"volumes short", [](JsonValue& v) { instrument0(v)["volumes"].items.pop_back(); },
         "instruments[0].volumes: 5 values for an envelope of 6"},
        {"offset 8", [](JsonValue& v) { instrument0(v)["frequencies"].items[0] = jsonNumber(8); },
         "instruments[0].frequencies[0]: 8"},
        {"volume 16", [](JsonValue& v) { instrument0(v)["volumes"].items[0] = jsonNumber(16); },
         "instruments[0].volumes[0]: 16"},
        {"offset -8 at volume 0",
         [](JsonValue& v) {
             instrument0(v)["frequencies"].items[1] = jsonNumber(-8);
             instrument0(v)["volumes"].items[1] = jsonNumber(0);
         },
         "exports as the envelope's end byte"},
        {"percussion of 0 frames",
         [](JsonValue& v) { percussion0(v)["envelopeLength"] = jsonNumber(0); },
         "percussion[0].envelopeLength: 0"},
        {"percussion waveform 16",
         [](JsonValue& v) { percussion0(v)["waveforms"].items[0] = jsonNumber(16); },
         "percussion[0].waveforms[0]: 16"},
        {"percussion frequency 32",
         [](JsonValue& v) { percussion0(v)["frequencies"].items[0] = jsonNumber(32); },
         "percussion[0].frequencies[0]: 32"},
        {"percussion overlay not a bool",
         [](JsonValue& v) { percussion0(v)["overlay"] = jsonNumber(1); },
         "percussion[0].overlay: not a bool"},
        {"silence inside a percussion",
         [](JsonValue& v) {
             percussion0(v)["waveforms"].items[1] = jsonNumber(0);
             percussion0(v)["volumes"].items[1] = jsonNumber(0);
         },
         "ends it early"},
        {"empty pattern", [](JsonValue& v) { v["patterns"].items[0]["notes"].items.clear(); },
         "patterns[0].notes: 0 rows"},
        {"128 rows",
         [](JsonValue& v) {
             auto& notes = v["patterns"].items[1]["notes"].items;
             notes.resize(128, notes[0]);
         },
         "patterns[1].notes: 128 rows"},
        {"even speed without odd", [](JsonValue& v) { v["patterns"].items[0].erase("oddspeed"); },
         "one without the other"},
        {"note type 5", [](JsonValue& v) { note0(v)["type"] = jsonNumber(5); }, "notes[0].type: 5"},
        {"note number 23", [](JsonValue& v) { note0(v)["number"] = jsonNumber(23); },
         "notes[0].number: 23"},
        {"instrument 7", [](JsonValue& v) { note0(v)["number"] = jsonNumber(7); },
         "no such instrument"},
        {"frequency 32 on a pure tone", [](JsonValue& v) { note0(v)["value"] = jsonNumber(32); },
         "notes[0].value: 32 is outside 0..31"},
        {"percussion 15",
         [](JsonValue& v) { v["patterns"].items[0]["notes"].items[2]["number"] = jsonNumber(15); },
         "no such percussion"},
        {"slide of 8",
         [](JsonValue& v) { v["patterns"].items[0]["notes"].items[1]["value"] = jsonNumber(8); },
         "a slide moves by 1..7"},
        {"slide past 31", [](JsonValue& v) { note0(v)["value"] = jsonNumber(30); },
         "a slide takes the note to frequency 32"},
        {"slide after a percussion",
         [](JsonValue& v) {
             auto& notes = v["patterns"].items[0]["notes"].items;
             std::swap(notes[0], notes[2]);
         },
         "a slide follows no melodic note"},
        {"pause after nothing",
         [](JsonValue& v) { v["patterns"].items[1]["notes"].items[0]["type"] = jsonNumber(2); },
         "a pause follows no melodic note"},
        {"empty sequence", [](JsonValue& v) { v["channels"].items[1]["sequence"].items.clear(); },
         "channels[1].sequence: empty"},
        {"pattern index past the pool",
         [](JsonValue& v) { entry0(v)["patternindex"] = jsonNumber(2); },
         "patternindex: 2 is outside 0..1"},
        {"goto into the other channel",
         [](JsonValue& v) { entry0(v)["gototarget"] = jsonNumber(1); },
         "gototarget: 1 is outside -1..0"},
        {"goto missing", [](JsonValue& v) { entry0(v).erase("gototarget"); },
         "gototarget: missing"},
        {"sequence table of 257 bytes",
         [](JsonValue& v) {
             auto& sequence = v["channels"].items[0]["sequence"].items;
             sequence.resize(256, sequence[0]);
         },
         "the sequence table takes 257 bytes"},
        {"goto byte above 255",
         [](JsonValue& v) {
             auto& sequence = v["channels"].items[1]["sequence"].items;
             v["channels"].items[0]["sequence"].items.resize(130, entry0(v));
             sequence.push_back(sequence[0]);
             sequence[1]["gototarget"] = jsonNumber(0);
         },
         "needs a goto byte above 255"},
        {"goto back over a goto",
         [](JsonValue& v) {
             auto& sequence = v["channels"].items[0]["sequence"].items;
             sequence.resize(3, sequence[0]);
             sequence[1]["gototarget"] = jsonNumber(2);
             sequence[2]["gototarget"] = jsonNumber(0);
         },
         "a goto jumps back over another goto"},
        {"129 patterns with a goto",
         [](JsonValue& v) {
             auto& patterns = v["patterns"].items;
             auto& sequence = v["channels"].items[0]["sequence"].items;
             sequence.clear();
             for (int p = 0; p < 129; ++p) {
                 if (p >= 2) patterns.push_back(patterns[1]);
                 JsonValue e = entry0(v, 1);
                 e["patternindex"] = jsonNumber(p);
                 sequence.push_back(e);
             }
             sequence.back()["gototarget"] = jsonNumber(0);
         },
         "patterns: 129 used with gotos"},
        {"eight slots",
         [](JsonValue& v) {
             auto& notes = v["patterns"].items[1]["notes"].items;
             for (int i = 1; i < 7; ++i) {
                 instrument0(v)["waveform"] = jsonNumber(16);
                 v["instruments"].items[static_cast<std::size_t>(i)] = instrument0(v);
             }
             for (int i = 0; i < 3; ++i) {
                 notes[static_cast<std::size_t>(i)] = note0(v);
                 notes[static_cast<std::size_t>(i)]["number"] = jsonNumber(i + 1);
             }
         },
         "replayer slots used"},
        {"envelope table over 256 bytes",
         [](JsonValue& v) {
             auto& notes = v["patterns"].items[1]["notes"].items;
             JsonValue& in = instrument0(v);
             in["envelopeLength"] = jsonNumber(99);
             in["volumes"].items.resize(99, jsonNumber(5));
             in["frequencies"].items.resize(99, jsonNumber(0));
             for (int i = 1; i < 4; ++i) v["instruments"].items[static_cast<std::size_t>(i)] = in;
             for (int i = 0; i < 3; ++i) {
                 notes[static_cast<std::size_t>(i)] = note0(v);
                 notes[static_cast<std::size_t>(i)]["number"] = jsonNumber(i + 1);
             }
         },
         "the envelope table takes 404 bytes"},
        {"percussion tables of 300 bytes",
         [](JsonValue& v) {
             JsonValue& p = percussion0(v);
             p["envelopeLength"] = jsonNumber(99);
             for (const char* key : {"waveforms", "frequencies", "volumes"}) {
                 p[key].items.resize(99, jsonNumber(8));
             }
             auto& notes = v["patterns"].items[1]["notes"].items;
             for (int i = 1; i < 3; ++i) {
                 v["percussion"].items[static_cast<std::size_t>(i)] = p;
                 notes[static_cast<std::size_t>(i)] = v["patterns"].items[0]["notes"].items[2];
                 notes[static_cast<std::size_t>(i)]["number"] = jsonNumber(i);
             }
         },
         "percussion: each table takes 300 bytes"},
    };
    for (const Broken& b : table) {
        SCOPED_TRACE(b.rule);
        std::optional<JsonValue> tree = JsonParser(good).parse();
        ASSERT_TRUE(tree);
        b.breakIt(*tree);
        const std::string broken =
            tree->kind == JsonValue::Kind::Null ? "{\"tvmode\": " : jsonText(*tree);
        Result<TrackerModule> read = readTrackerModule(broken);
        ASSERT_FALSE(read) << "accepted";
        EXPECT_NE(read.message().find(b.refusal), std::string::npos) << read.message();
    }
}

}  // namespace
}  // namespace corvane
