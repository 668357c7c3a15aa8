/*
 * Puts a skin color back to its default-constructed state.
 */
#include "ui/framework/SkinBase.h"

void InitSkinColor(TSkinColor& color)
{
    color = TSkinColor{};
}
