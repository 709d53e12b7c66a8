#pragma once

// The one look of the layer's controls: dark surfaces with light text and a
// cyan accent, so that a control reads clearly in a dim room.

#include "platform/graphics/Graphics.h"

namespace platform::theme {

constexpr COLORREF kBackground = RGB(30, 31, 35);  // behind labels and around controls
constexpr COLORREF kFace = RGB(54, 57, 64);        // buttons, thumbs, tabs
constexpr COLORREF kFaceHot = RGB(70, 74, 84);     // a pressed or selected face
constexpr COLORREF kFacePressed = RGB(36, 38, 43);
constexpr COLORREF kBorder = RGB(96, 101, 112);
constexpr COLORREF kField = RGB(18, 19, 22);  // edit fields, list rows, tracks
constexpr COLORREF kFieldAlternate = RGB(25, 26, 30);
constexpr COLORREF kHeader = RGB(44, 46, 52);
constexpr COLORREF kText = RGB(232, 234, 238);
constexpr COLORREF kTextDisabled = RGB(118, 122, 130);
constexpr COLORREF kAccent = RGB(0, 180, 255);  // focus, check marks, filled tracks
constexpr COLORREF kSelection = RGB(0, 104, 160);
constexpr COLORREF kSelectionText = RGB(255, 255, 255);
constexpr COLORREF kSelectionInactive = RGB(58, 66, 80);
constexpr COLORREF kDropHighlight = RGB(190, 130, 0);
constexpr COLORREF kTick = RGB(120, 125, 136);

}  // namespace platform::theme
