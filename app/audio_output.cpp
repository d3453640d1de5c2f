#include "app/audio_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include "output/wav_preview.h"

namespace corvane {
namespace {

QAudioFormat previewFormat() {
    QAudioFormat format;
    format.setSampleRate(kPreviewSampleRate);
    format.setChannelCount(kPreviewChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Pulls the samples from the device it is handed; the sink and that device
// live as long as one play.
class SystemAudioOutput : public AudioOutput {
  public:
    Status ready() override {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            return Error{"there is no audio output on this computer to listen with"};
        }
        if (!device.isFormatSupported(previewFormat())) {
            return Error{"the audio output \"" + device.description().toStdString() +
                         "\" cannot play 16-bit stereo at 44,100 Hz"};
        }
        return success();
    }

    Status play(std::unique_ptr<QIODevice> samples, std::function<void()> ended) override {
        stop();
        if (Status usable = ready(); !usable) return usable;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        const QAudioFormat format = previewFormat();
        sink_ = new QAudioSink(device, format);
        QIODevice* source = samples.release();
        source->setParent(sink_);  // lives and goes with the sink
        ended_ = std::move(ended);
        QObject::connect(sink_, &QAudioSink::stateChanged, sink_, [this](QAudio::State state) {
            // Idle: the samples have run dry, the song is over.
            if (state != QAudio::IdleState) return;
            std::function<void()> ended = std::move(ended_);
            ended_ = nullptr;
            if (ended) ended();
        });
        sink_->start(source);
        if (sink_->error() != QAudio::NoError) {
            stop();
            return Error{"the audio output \"" + device.description().toStdString() +
                         "\" could not be opened"};
        }
        return success();
    }

    // The sink may be the one whose signal called this: it goes once the
    // event loop is back.
    void stop() override {
        ended_ = nullptr;
        if (!sink_) return;
        sink_->disconnect();
        sink_->stop();
        sink_->deleteLater();
        sink_ = nullptr;
    }

    ~SystemAudioOutput() override {
        if (!sink_) return;
        sink_->disconnect();
        sink_->stop();
        delete sink_;
    }

  private:
    QAudioSink* sink_ = nullptr;
    std::function<void()> ended_;
};

}  // namespace

std::unique_ptr<AudioOutput> systemAudioOutput() { return std::make_unique<SystemAudioOutput>(); }

}  // namespace corvane
