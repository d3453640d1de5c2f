// The converter dialog's template: its caption, font, size and controls, as
// data. The dialog builds itself from this table, so the table alone decides
// what appears where.
//
// Controls are listed in tab order. Positions and sizes are dialog units (see
// dialog_units.h). A control that starts a group begins a new keyboard group;
// the group runs up to the next control that starts one. A group box is only
// a frame: it lies behind every control and lets clicks through.
#pragma once

#include <QRect>
#include <QSize>
#include <array>

namespace corvane {

enum ControlId : int {
    kNoControlId = -1,  // labels and the group box are never addressed
    kComputeId = 1,     // the dialog's OK button
    kPathEditId = 1000,
    kBrowseId = 1001,
    kSubtuneEditId = 1002,
    kResolution1Id = 1003,  // "1:1"; 1004-1007 follow in order
    kResolution16Id = 1007,
};

enum class ControlKind { Edit, PushButton, DefaultPushButton, RadioButton, Label, GroupBox };

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* caption;
    QRect units;  // x, y, width, height in dialog units
    bool tabStop;
    bool startsGroup;
};

inline constexpr const char* kDialogCaption = "Corvane";
inline constexpr QSize kDialogUnitsSize{193, 92};  // the client area

inline constexpr std::array<ControlTemplate, 13> kDialogControls = {{
    {kPathEditId, ControlKind::Edit, "", QRect(52, 19, 112, 12), true, false},
    {kBrowseId, ControlKind::PushButton, "...", QRect(167, 19, 13, 12), true, false},
    {kSubtuneEditId, ControlKind::Edit, "", QRect(52, 33, 15, 12), true, false},
    {1003, ControlKind::RadioButton, "1:1", QRect(52, 48, 25, 10), true, true},
    {1004, ControlKind::RadioButton, "1:2", QRect(77, 48, 25, 10), true, false},
    {1005, ControlKind::RadioButton, "1:4", QRect(102, 48, 25, 10), true, false},
    {1006, ControlKind::RadioButton, "1:8", QRect(127, 48, 25, 10), true, false},
    {1007, ControlKind::RadioButton, "1:16", QRect(152, 48, 28, 10), true, false},
    {kComputeId, ControlKind::DefaultPushButton, "Compute!", QRect(136, 71, 50, 14), true, false},
    {kNoControlId, ControlKind::Label, "SID-File:", QRect(13, 20, 27, 8), false, true},
    {kNoControlId, ControlKind::GroupBox, "General", QRect(7, 7, 179, 56), false, false},
    {kNoControlId, ControlKind::Label, "Subtune:", QRect(13, 34, 27, 8), false, true},
    {kNoControlId, ControlKind::Label, "Resolution:", QRect(13, 48, 35, 8), false, true},
}};

}  // namespace corvane
