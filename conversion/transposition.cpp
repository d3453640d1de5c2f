#include "conversion/transposition.h"

#include "conversion/song_fit.h"

namespace corvane {

TranspositionChoice chooseTransposition(const HeardTrace& heard,
                                        const std::function<Song(double)>& arrange) {
    TranspositionChoice choice;
    choice.untransposedWeightedCentsError = loudnessWeightedCentsError(heard, arrange(0.0));
    choice.weightedCentsError = choice.untransposedWeightedCentsError;
    // Outwards from 0, so that of two equal errors the smaller shift stays.
    for (int tenths = 1; tenths <= kAutoTranspositionRange * 10; ++tenths) {
        for (const int k : {-tenths, tenths}) {
            // k / 10 rather than k * 0.1: -2.5 is then exactly -2.5.
            const double semitones = k / 10.0;
            const double error = loudnessWeightedCentsError(heard, arrange(semitones));
            if (error < choice.weightedCentsError) {
                choice.semitones = semitones;
                choice.weightedCentsError = error;
            }
        }
    }
    return choice;
}

}  // namespace corvane
