/*
 * Collects range, page and position in one SCROLLINFO, each setter marking its value in fMask, so
 * that a derived class's Apply can send just the marked ones and then call Forget.
 */
#include "toolkit/Slider.h"

using namespace platform;

static constexpr const char* kModule = "Slider";

static constexpr ResourceDescriptor<Slider> kSliderResources[] = {
    {"DISPOSITION", &Slider::disposition},
    {"CAPTION", nullptr, &Slider::caption},
};

Slider::Slider(Fenetre* parent, int x, int y, int width, int height, const char* text)
    : Widget(parent, x, y, width, height, text) {}

bool Slider::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<Slider>(*this, kSliderResources, name, value, kModule) ||
           Widget::SetResource(name, value);
}

void Slider::SetRange(int minimum, int maximum) {
    pending.nMin = minimum;
    pending.nMax = maximum;
    pending.fMask |= SIF_RANGE;
}

void Slider::SetPos(int position) {
    pending.nPos = position;
    pending.fMask |= SIF_POS;
}

void Slider::SetPage(int page) {
    pending.nPage = static_cast<UINT>(page);
    pending.fMask |= SIF_PAGE;
}

void Slider::MarkRedraw() {
    redraw = 1;
}

void Slider::Forget() {
    // Clearing the mask is enough: the old numbers stay in pending, but a value counts as waiting
    // only while its bit is set.
    pending.fMask = 0;
    redraw = 0;
}
