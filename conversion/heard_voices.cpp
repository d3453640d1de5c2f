#include "conversion/heard_voices.h"

#include <algorithm>
#include <cmath>

#include "conversion/sid_envelope.h"

namespace corvane {
namespace {

// Resonance/routing register: bit 2 sends voice 3 through the filter.
constexpr std::uint8_t kVoice3Filtered = 0x04;

// How loud a waveform is at full envelope, by its RMS, a square wave being 1.
// Sawtooth, triangle and noise all spread evenly over the output range (RMS
// 0.29 of it, against 0.5 for a square); a pulse of duty d has 2 sqrt(d (1 -
// d)) of a square's, so width 0 (a flat line) is silent. Waveforms switched
// on together are ANDed by the chip and come out no louder than the quietest.
double waveformLevel(const SidVoiceRegs& regs) {
    constexpr double kEvenSpread = 0.57735;  // 1 / sqrt(3)
    double level = 1.0;
    bool any = false;
    if (regs.control & (kControlTriangle | kControlSawtooth | kControlNoise)) {
        level = kEvenSpread;
        any = true;
    }
    if (regs.control & kControlPulse) {
        const double duty = (regs.pulse & 0x0FFF) / 4096.0;
        level = std::min(level, 2.0 * std::sqrt(duty * (1.0 - duty)));
        any = true;
    }
    return any ? level : 0.0;
}

// Hears one SID's frames into the voices from `first` on.
void hearChip(const SidRegisters& initSid, const std::vector<SidFrame>& frames, double frameSeconds,
              std::size_t first, HeardTrace& heard) {
    std::array<SidEnvelope, kSidVoices> envelopes{};
    // A gate init left on starts its note with the first frame, as the
    // envelope here starts from rest.
    std::array<bool, kSidVoices> gateWas{};
    // Most frames leave the registers as they were; their chip view and
    // waveform levels are kept from the frame before.
    const SidFrame rest;
    SidRegisters sid = mixSidRegisters(rest.sid, initSid, rest.playWritten);
    const SidFrame* before = nullptr;
    std::array<double, kSidVoices> waveform{};
    const std::size_t count = std::min(frames.size(), heard.frames.size());
    for (std::size_t f = 0; f < count; ++f) {
        const SidFrame& frame = frames[f];
        const bool changed = before == nullptr || frame.sid != before->sid ||
                             frame.playWritten != before->playWritten;
        before = &frame;
        // The chip keeps what init wrote: a tune sets its volume and
        // envelopes once, and its play routine only strikes the notes.
        if (changed) {
            sid = mixSidRegisters(frame.sid, initSid, frame.playWritten);
            for (std::size_t v = 0; v < kSidVoices; ++v) waveform[v] = waveformLevel(sid.voices[v]);
        }
        const double volume = (sid.modeVolume & kVolumeMask) * (1.0 / 15.0);
        for (std::size_t v = 0; v < kSidVoices; ++v) {
            const SidVoiceRegs& regs = sid.voices[v];
            const bool gate = (regs.control & kControlGate) != 0;
            // An edge the events missed (a trace built without them) still
            // shows as a change of the gate bit between frames.
            const bool on = (frame.gateEvents[v] & kGateSwitchedOn) || (!gateWas[v] && gate);
            const bool off = (frame.gateEvents[v] & kGateSwitchedOff) || (gateWas[v] && !gate);
            gateWas[v] = gate;
            // Both edges in one frame: with the gate left on the note was
            // released and struck again; left off, it was struck and at once
            // released.
            SidEnvelope& envelope = envelopes[v];
            bool started = false;
            if (on && off) {
                started = gate;
                if (gate) {
                    envelope.gateOn();
                } else {
                    envelope.gateOff();
                }
            } else if (on) {
                started = true;
                envelope.gateOn();
            } else if (off) {
                envelope.gateOff();
            }
            envelope.advance(frameSeconds, regs.attackDecay, regs.sustainRelease);

            HeardVoice& voice = heard.frames[f][first + v];
            voice.freq = regs.freq;
            voice.noise = (regs.control & kControlNoise) != 0;
            voice.noteStart = started;
            const bool cutOff = v == 2 && (sid.modeVolume & kVoice3Off) &&
                                !(sid.resonanceRouting & kVoice3Filtered);
            if (envelope.level() < kAudibleEnvelopeLevel || (regs.control & kControlTest) ||
                regs.freq == 0 || cutOff || volume == 0.0) {
                continue;
            }
            if (waveform[v] == 0.0) continue;
            voice.audible = true;
            voice.loudness = static_cast<float>(envelope.level() * (1.0 / kSidEnvelopeTop) *
                                                volume * waveform[v]);
        }
    }
}

}  // namespace

HeardTrace hearVoices(const SidTrace& trace) {
    HeardTrace heard;
    heard.clock = sidClockFor(trace.header.clock);
    heard.frames.resize(trace.frames.size());
    const double frameSeconds = 1.0 / heard.clock.frameHz;
    if (trace.chips.empty()) {
        hearChip(trace.initSid, trace.frames, frameSeconds, 0, heard);
        return heard;
    }
    const std::size_t chips = std::min<std::size_t>(trace.chips.size(), kMostSidChips);
    heard.voices = static_cast<int>(chips) * kSidVoices;
    for (std::size_t c = 0; c < chips; ++c) {
        hearChip(trace.chips[c].initSid, trace.chips[c].frames, frameSeconds, c * kSidVoices,
                 heard);
    }
    return heard;
}

}  // namespace corvane
