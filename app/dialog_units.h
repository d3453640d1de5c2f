// Dialog units, the coordinates a dialog template is written in.
//
// A template gives every position and size in units of its font rather than
// in pixels: one horizontal unit is a quarter of the font's average character
// width, one vertical unit an eighth of its character height. Reading the
// template through the font's own metrics keeps the layout in proportion to
// the text at any font size or screen density.
//
//   DialogUnits units = DialogUnits::forFont(dialogFont());
//   widget->setGeometry(units.toPixels(QRect(52, 19, 112, 12)));
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace corvane {

class DialogUnits {
  public:
    // baseWidth and baseHeight: the font's average character width and
    // height in pixels.
    DialogUnits(int baseWidth, int baseHeight) : baseWidth_(baseWidth), baseHeight_(baseHeight) {}

    // The average width is that of the 52 letters A-Z and a-z, rounded to
    // the nearest pixel, as dialog templates have always been measured.
    static DialogUnits forFont(const QFont& font);

    int baseWidth() const { return baseWidth_; }
    int baseHeight() const { return baseHeight_; }

    // Rounded to the nearest pixel, halves away from zero.
    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    QSize toPixels(QSize units) const;
    QRect toPixels(QRect units) const;

  private:
    int baseWidth_;
    int baseHeight_;
};

// "MS Sans Serif" 8 pt where the system has it, else the platform's standard
// dialog font at 8 pt.
QFont dialogFont();

}  // namespace corvane
