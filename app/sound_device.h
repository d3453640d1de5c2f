// The TIA's sound as a device a QAudioSink pulls from: the bytes of the
// preview's samples (16-bit stereo at 44,100 Hz, left first, in the host's
// byte order, as the sink takes them), made a block at a time as the sink
// reads them, by the render that writes the WAV (wav_preview.h). A preview
// of any length holds one block, never the whole song.
//
// The render runs inside readData(), on whichever thread reads: a block is
// a fifth of a second of sound and takes well under a millisecond to make,
// and a read always finds what it asks for until the song's end, which a
// sink would otherwise take for its end.
//
//   auto device = std::make_unique<TiaSoundDevice>(songFrames(song));
//   sink->start(device.release());
#pragma once

#include <QIODevice>
#include <cstddef>
#include <cstdint>
#include <span>

#include "output/wav_preview.h"

namespace corvane {

class TiaSoundDevice : public QIODevice {
    Q_OBJECT

  public:
    // Open for reading, at the first sample.
    explicit TiaSoundDevice(TiaFrameSource source, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    // What is left to read, to the song's end.
    qint64 bytesAvailable() const override;
    // The bytes the device keeps for what it has not yet handed on.
    std::size_t heldBytes() const { return sound_.heldBytes(); }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

  private:
    TiaSoundStream sound_;
    std::span<const std::int16_t> block_;  // what is left of the block made last
    std::size_t blockByte_ = 0;            // its first byte not yet read
    qint64 left_ = 0;                      // bytes to the end
};

}  // namespace corvane
