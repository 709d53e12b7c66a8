/*
 * Holds the position and border settings of a self-painted rectangle; the constructor applies the
 * resources, and a name missing from the table here is passed on to Widget, so that common
 * resources work too.
 */
#include "toolkit/DrawingArea.h"

static constexpr const char* kModule = "DrawingArea";

static constexpr ResourceDescriptor<DrawingArea> kDrawingAreaResources[] = {
    {"BORDER", &DrawingArea::border},
    {"BORDERWIDTH", &DrawingArea::borderWidth},
};

DrawingArea::DrawingArea(Fenetre* parent, int x, int y, int width, int height, const char* text,
                         std::int32_t kind, ResourceList resources)
    : Widget(parent, x, y, width, height, text), kind(kind) {
    ApplyResources(resources, kModule, __LINE__);
}

bool DrawingArea::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<DrawingArea>(*this, kDrawingAreaResources, name, value, kModule) ||
           Widget::SetResource(name, value);
}
