#include "app/dialog_style.h"

#include <QPainter>
#include <QRegion>
#include <QStyleFactory>
#include <QStyleOption>

namespace corvane {
namespace {

// The caption starts this far into the frame line, and the line has a gap
// of kCaptionGap on either side of it.
constexpr int kCaptionIndent = 6;
// The gap left in the frame line on either side of the caption.
constexpr int kCaptionGap = 2;
// The frame line and the inside of a group box, a little darker than the
// window around it, as Fusion draws them.
constexpr int kFrameDarker = 135;
constexpr int kInsideDarker = 103;
constexpr qreal kFrameRadius = 2.0;
// The dotted focus frame lies this far inside a button's edge.
constexpr int kFocusInset = 4;

const QStyleOptionGroupBox* captionedBox(QStyle::ComplexControl control,
                                         const QStyleOptionComplex* option) {
    if (control != QStyle::CC_GroupBox) return nullptr;
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (!box || box->text.isEmpty() || (box->subControls & QStyle::SC_GroupBoxCheckBox)) {
        return nullptr;
    }
    return box;
}

}  // namespace

DialogStyle::DialogStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QRect DialogStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl part, const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    if (part == SC_GroupBoxLabel && captionedBox(control, option)) {
        rect.translate(kCaptionIndent, 0);
    }
    if (part == SC_GroupBoxFrame && captionedBox(control, option)) {
        const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
        rect.setTop(caption.center().y());
    }
    return rect;
}

void DialogStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    const QStyleOptionGroupBox* box = captionedBox(control, option);
    if (!box) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
    // Drawn here rather than by Fusion's frame primitive, which moves a
    // captioned frame down below the caption wherever it is asked to start.
    const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
    const QColor window = box->palette.color(QPalette::Window);
    painter->save();
    painter->setClipRegion(QRegion(box->rect) -
                           QRegion(caption.adjusted(-kCaptionGap, 0, kCaptionGap, 0)));
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(window.darker(kFrameDarker), 1));
    painter->setBrush(window.darker(kInsideDarker));
    painter->drawRoundedRect(frame.adjusted(0, 0, -1, -1), kFrameRadius, kFrameRadius);
    painter->restore();
    drawItemText(painter, caption, Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignVCenter,
                 box->palette, box->state & State_Enabled, box->text, QPalette::WindowText);
}

void DialogStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButton || !(option->state & State_HasFocus)) return;
    painter->save();
    QPen pen(option->palette.color(QPalette::WindowText));
    pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(
        option->rect.adjusted(kFocusInset, kFocusInset, -kFocusInset - 1, -kFocusInset - 1));
    painter->restore();
}

}  // namespace corvane
