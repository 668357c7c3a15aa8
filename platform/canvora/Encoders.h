// The encoders behind CanvoraEncodePNG, CanvoraEncodeJPEG and
// CanvoraEncodeWEBP (choices in CanvoraApi.h).
#pragma once

#include "interfaces/canvora/CanvoraApi.h"

bool CanvoraSizeAllowedForEncode(int32_t width, int32_t height);
bool EncodePng(CanvoraEncodeDesc* desc, int32_t level);
bool EncodeJpeg(CanvoraEncodeDesc* desc, int32_t quality, uint8_t mode);
bool EncodeWebp(CanvoraEncodeDesc* desc, int32_t quality, uint8_t lossless);
