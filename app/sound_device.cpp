/*
 * Serves a rendered song as a read-only byte stream. Each read copies from the current block and
 * asks the sound stream for another when that one is used up, while left_ counts down what
 * remains.
 */
#include "app/sound_device.h"

#include <algorithm>
#include <cstring>

namespace corvane {

TiaSoundDevice::TiaSoundDevice(TiaFrameSource source, QObject* parent)
    : QIODevice(parent), sound_(std::move(source)) {
    left_ = static_cast<qint64>(sound_.sampleFrames() * kPreviewChannels * sizeof(std::int16_t));
    // Unbuffered: QIODevice would keep a second copy of what the block holds.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TiaSoundDevice::bytesAvailable() const { return left_ + QIODevice::bytesAvailable(); }

qint64 TiaSoundDevice::readData(char* data, qint64 maxSize) {
    qint64 copied = 0;
    while (copied < maxSize) {
        // Also true before the first read, when both are 0, so the first block is made only on
        // demand.
        if (blockByte_ == block_.size_bytes()) {
            block_ = sound_.nextBlock();
            blockByte_ = 0;
            if (block_.empty()) break;  // the song's end
        }
        // A read may end inside a block or span several; blockByte_ keeps the place for the next
        // call.
        const auto take =
            std::min(static_cast<std::size_t>(maxSize - copied), block_.size_bytes() - blockByte_);
        std::memcpy(data + copied, reinterpret_cast<const char*>(block_.data()) + blockByte_, take);
        blockByte_ += take;
        copied += static_cast<qint64>(take);
    }
    left_ -= copied;
    return copied;
}

qint64 TiaSoundDevice::writeData(const char*, qint64) { return -1; }

}  // namespace corvane
