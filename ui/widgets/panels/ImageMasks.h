// Masks made from images.
#pragma once

class TImage;

// Turns the image into a white mask that is opaque where the image was
// light: every pixel's alpha becomes (77 R + 127 G + 51 B) div 255 and its
// colour white. The alpha the pixel had plays no part.
void LuminanceToAlphaMask(TImage* image);
