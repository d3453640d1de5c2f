#include "conversion/heard_voices.h"

#include "conversion/sid_envelope.h"

namespace corvane {
namespace {

constexpr std::uint8_t kWaveformBits =
    kControlTriangle | kControlSawtooth | kControlPulse | kControlNoise;
// Resonance/routing register: bit 2 sends voice 3 through the filter.
constexpr std::uint8_t kVoice3Filtered = 0x04;

}  // namespace

HeardTrace hearVoices(const SidTrace& trace) {
    HeardTrace heard;
    heard.clock = sidClockFor(trace.header.clock);
    heard.frames.resize(trace.frames.size());
    const double frameSeconds = 1.0 / heard.clock.frameHz;
    std::array<SidEnvelope, kSidVoices> envelopes{};
    // The machine clears the SID before the first play call.
    std::array<bool, kSidVoices> gateWas{};
    for (std::size_t f = 0; f < trace.frames.size(); ++f) {
        const SidFrame& frame = trace.frames[f];
        const double volume = (frame.sid.modeVolume & kVolumeMask) / 15.0;
        for (std::size_t v = 0; v < kSidVoices; ++v) {
            const SidVoiceRegs& regs = frame.sid.voices[v];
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

            HeardVoice& voice = heard.frames[f][v];
            voice.freq = regs.freq;
            voice.noise = (regs.control & kControlNoise) != 0;
            voice.noteStart = started;
            const bool cutOff = v == 2 && (frame.sid.modeVolume & kVoice3Off) &&
                                !(frame.sid.resonanceRouting & kVoice3Filtered);
            const bool sounding = (regs.control & kWaveformBits) != 0 &&
                                  !(regs.control & kControlTest) && regs.freq != 0 && !cutOff &&
                                  volume > 0.0;
            voice.audible = sounding && envelope.level() >= kAudibleEnvelopeLevel;
            if (voice.audible) {
                voice.loudness = static_cast<float>(envelope.level() / kSidEnvelopeTop * volume);
            }
        }
    }
    return heard;
}

}  // namespace corvane
