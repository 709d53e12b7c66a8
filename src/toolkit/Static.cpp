/*
 * Builds a label in one pass from its constructor: Create gathers the style bits and resources,
 * makes the native control, then puts the caption over the window text.
 */
#include "toolkit/Static.h"

#include "platform/controls/CommCtrl.h"
#include "platform/windows/Windows.h"

using namespace platform;

static constexpr const char* kModule = "Static";

static constexpr ResourceDescriptor<Static> kStaticResources[] = {
    {"CAPTION", nullptr, &Static::caption},
    {"ORIENTATION", &Static::orientation},
    {"JUSTIFY", &Static::justify},
};

Static::Static(Fenetre* parent, int x, int y, int width, int height, const char* text,
               std::int32_t kind, ResourceList resources)
    : Widget(parent, x, y, width, height, text) {
    Create(kind, resources);
}

bool Static::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<Static>(*this, kStaticResources, name, value, kModule) ||
           Widget::SetResource(name, value);
}

void Static::Create(std::int32_t staticKind, ResourceList resources) {
    style |= WS_CHILD | WS_VISIBLE;
    kind = staticKind;
    ApplyResources(resources, kModule, __LINE__);
    // Justification must be settled before CreateControl, which hands style to the new window; a
    // value other than 1 or 2 adds no bit, which leaves the label left-aligned.
    if (justify == 2) {
        style |= SS_CENTER;
    } else if (justify == 1) {
        style |= SS_RIGHT;
    }
    CreateControl(WC_STATIC, kModule, __LINE__, true);
    // Without a caption the label keeps the text CreateControl took from name.
    if (caption) {
        SetWindowText(hwnd, caption->c_str());
    }
}
