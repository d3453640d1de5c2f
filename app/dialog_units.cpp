/*
 * Converts dialog units to pixels through a font's metrics: forFont measures the base width and
 * height, and the toPixels functions scale by them. Layout fits the text only if the widgets use
 * the font that was measured.
 */
#include "app/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace corvane {
namespace {

constexpr int kUnitsPerCharWidth = 4;
constexpr int kUnitsPerCharHeight = 8;
constexpr int kPointSize = 8;
const char* const kTemplateFontFamily = "MS Sans Serif";

// value * numerator / denominator rounded to nearest, halves away from zero.
int scaleRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Integer division truncates, so a negative product is rounded as a positive one and negated:
    // at base width 6, 13 units give 19.5, so 20, and -13 give -20.
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

}  // namespace

DialogUnits DialogUnits::forFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dividing by 26 leaves twice the average of the 52 letters, and adding 1 before halving
    // rounds it: 299 gives 11, then 6.
    const int width = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    return DialogUnits(width, metrics.height());
}

int DialogUnits::toPixelsX(int units) const {
    return scaleRounded(units, baseWidth_, kUnitsPerCharWidth);
}

int DialogUnits::toPixelsY(int units) const {
    return scaleRounded(units, baseHeight_, kUnitsPerCharHeight);
}

QSize DialogUnits::toPixels(QSize units) const {
    return {toPixelsX(units.width()), toPixelsY(units.height())};
}

QRect DialogUnits::toPixels(QRect units) const {
    // Width is scaled apart from x, so neighbours can overlap by a pixel: at base width 6, x 77
    // and width 25 end at 116 + 38 = 154, but x 102 starts at 153.
    return {toPixelsX(units.x()), toPixelsY(units.y()), toPixelsX(units.width()),
            toPixelsY(units.height())};
}

QFont dialogFont() {
    QFont font = QFontDatabase::families().contains(QString::fromLatin1(kTemplateFontFamily))
                     ? QFont(QString::fromLatin1(kTemplateFontFamily))
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(kPointSize);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace corvane
