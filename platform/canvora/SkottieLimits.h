// What a Skottie document may ask of the renderer. rlottie builds its
// objects for every copy a repeater makes and for every use of a
// precomposition before the first frame is drawn, and aborts the process when
// memory runs out; its parser and renderer recurse once per nesting level.
// A document is therefore measured before rlottie sees it, and refused when:
// - it nests arrays and objects deeper than kSkottieMaxNesting;
// - a repeater's copy count (its static value or any keyframe's) is not a
//   number from 0 to kSkottieMaxRepeaterCopies;
// - the copies of repeaters nested in one another multiply to more than
//   kSkottieMaxRepeatedCopies;
// - its layers and shapes, each counted once per copy and once per use of
//   the precomposition that holds it, exceed kSkottieMaxObjects;
// - a precomposition refers to itself, directly or through others, or uses
//   are nested more than kSkottieMaxPrecompNesting deep;
// - an image asset declares a size the codecs would refuse
//   (CanvoraSizeAllowed).
// Pure function of the document; any thread.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>

constexpr int kSkottieMaxNesting = 512;
constexpr double kSkottieMaxRepeaterCopies = 1000;
constexpr double kSkottieMaxRepeatedCopies = 100000;
constexpr double kSkottieMaxObjects = 100000;
constexpr int kSkottieMaxPrecompNesting = 64;

// Parses text into document without recursion, stopping at the first value
// nested deeper than kSkottieMaxNesting; false for that and for malformed
// JSON (the document is then null).
bool ParseSkottieDocument(const char* text, size_t size, rapidjson::Document& document);

// Whether a parsed document is within the other limits above.
bool SkottieDocumentWithinLimits(const rapidjson::Value& document);
