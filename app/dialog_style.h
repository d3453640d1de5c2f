// The dialog's look on top of Qt's Fusion style, in the two places where the
// template's own platform drew differently and a user notices:
//
// - a group box's caption sits on its frame line, the line broken behind the
//   text, instead of above the frame;
// - the push button with the keyboard focus shows it with a dotted frame
//   inside its edge, whether the focus came by key or by click.
#pragma once

#include <QProxyStyle>

namespace corvane {

class DialogStyle : public QProxyStyle {
    Q_OBJECT

  public:
    DialogStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace corvane
