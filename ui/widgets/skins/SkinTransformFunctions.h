// The image transformers the skin library registers: the 17 standard ones
// and the launcher's four white-image transitions.
#pragma once

class TSkinLibrary;

// Rows 0 to 16 of the standard table, in order.
void RegisterStandardSkinTransformers(TSkinLibrary* library);
// "TrWhiteToDisabled", "TrWhiteToHover", "TrWhiteToNormal", "TrWhiteToPressed".
void RegisterWhiteTransformers(TSkinLibrary* library);
