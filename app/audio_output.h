// Where Listen plays: a sound device that pulls the preview's samples from
// a QIODevice (16-bit stereo at the preview's 44,100 Hz, left first) as it
// plays them, once, and says when it has played to the end. The dialog
// reaches the device only through this interface, so a machine without one
// gets a message from play() instead of a crash, and tests hand the dialog a
// recorder.
#pragma once

#include <QIODevice>
#include <functional>
#include <memory>

#include "common/result.h"

namespace corvane {

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;

    // Stops whatever plays and starts `samples`, open for reading, which it
    // keeps until it stops; `ended` is called once they have played to the
    // end (not after stop()). An error says why nothing plays.
    virtual Status play(std::unique_ptr<QIODevice> samples, std::function<void()> ended) = 0;
    virtual void stop() = 0;
    // Whether there is a device that can play the preview, asked before
    // anything is computed for it; the error says why not.
    virtual Status ready() { return success(); }
};

// The system's default audio output through Qt Multimedia.
std::unique_ptr<AudioOutput> systemAudioOutput();

}  // namespace corvane
