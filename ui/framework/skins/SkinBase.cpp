/*
 * Resets a skin colour by assigning a freshly defaulted record.
 */
#include "ui/framework/skins/SkinBase.h"

void InitSkinColor(TSkinColor& color)
{
    color = TSkinColor{};
}
