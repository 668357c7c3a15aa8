#include "browser/ChromeControl.h"

#include "ui/framework/Images.h"

TChromeControl::TChromeControl(TVisualElement* parent, TSkinId skinId) : TVisualElement(parent, skinId) {}

TChromeControl::~TChromeControl() = default;
