// A file's bytes handed on piece by piece, for an output too long to hold
// whole in memory (a preview at 1:16 is 84 MB): the producer makes a block,
// hands it to the sink, and goes on with the next.
//
//   ByteProducer wav = [song](const ByteSink& put) { return streamPreviewWav(song, put); };
//   Status written = wav([&](std::string_view block) { return writeSomewhere(block); });
#pragma once

#include <functional>
#include <string_view>

#include "common/result.h"

namespace corvane {

// Takes the next piece of the bytes; fails once they can go nowhere, and the
// producer then stops and returns that failure.
using ByteSink = std::function<Status(std::string_view bytes)>;

// Makes all of a file's bytes, in order, into a sink. Each call makes them
// afresh from the start.
using ByteProducer = std::function<Status(const ByteSink& sink)>;

}  // namespace corvane
