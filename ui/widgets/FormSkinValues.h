// The binding through which the window framework's forms read the values of
// the generated form skin kind and the frames of icon sets.
#pragma once

#include "ui/framework/FormSkinBinding.h"

// The form skin kind's values under the names forms use.
bool GetFormSkinValues(TSkin* skin, TFormSkinValues& values);
// A hint form skin's text values.
bool GetHintSkinValues(TSkin* skin, THintSkinValues& values);
// Installs the binding (form skin class, values, icon frames); the skin
// library does it when it is made.
void InstallFormSkinBinding();
