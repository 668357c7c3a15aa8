// What a Skottie document may ask of the renderer. rlottie builds its
// objects for every copy a repeater makes and for every use of a
// precomposition before the first frame is drawn, and aborts the process when
// memory runs out; its parser and renderer recurse once per nesting level.
// A document is therefore measured before rlottie sees it, reading it as
// rlottie does (an asset id or a reference written as a whole number is its
// decimal text), and refused when:
// - it nests arrays and objects deeper than kSkottieMaxNesting;
// - an object repeats a key (rlottie keeps the last of them, where a first
//   match would measure the other), or a key or text holds a NUL (rlottie
//   reads them up to it, so that two keys or ids would be one);
// - two assets have one id, or an id or reference is a number that is not
//   whole;
// A property's numbers are those of its static value, or of its keyframes
// together with what their easings reach between them: an easing's handles
// may overshoot far outside [0, 1], taking the value as far beyond its
// keyframes (and a position's spatial tangents take it off the line).
// - a repeater's copy count (any number it reaches) is not a number from 0
//   to kSkottieMaxRepeaterCopies;
// - the copies of repeaters nested in one another multiply to more than
//   kSkottieMaxRepeatedCopies;
// - a repeater's copies grow past kSkottieMaxRepeaterGrowth (its largest
//   scale per copy raised to its copies: each copy is scaled again);
// - a stroke's dash or gap reaches a number that is not above zero (rlottie
//   would never get along the path), or its pattern is shorter than the
//   document's largest number (below) divided by kSkottieMaxDashesAcross
//   (rlottie would make millions of dashes of a long path); or a number of
//   the document other than an id, a layer index or a time, or one an
//   easing reaches, is beyond kSkottieMaxMagnitude (coordinates and stroke
//   widths that far out make rlottie cut and fill paths for seconds);
// - the dashes of its dashed strokes (the document's largest number
//   divided by the pattern's length, for each stroke), counted once per
//   copy and per use of the precomposition that holds it, exceed
//   kSkottieMaxDashes;
// - its layers and shapes, each counted once per copy and once per use of
//   the precomposition that holds it, exceed kSkottieMaxObjects;
// - the vertices of its paths, masks, stars and polygons, counted the same
//   way, exceed kSkottieMaxVertices: rlottie builds and fills them for
//   every frame it draws;
// - precompositions are used, counting each use inside another's uses, more
//   than kSkottieMaxPrecompUses times;
// - a precomposition refers to itself, directly or through others, or uses
//   are nested more than kSkottieMaxPrecompNesting deep;
// - an image asset declares a size the codecs would refuse
//   (CanvoraSizeAllowed), names a picture that is not embedded (rlottie
//   would open it as a file relative to the working folder), or embeds one
//   that is not a PNG, JPEG, GIF or BMP the codecs take: rlottie decodes it
//   at the size its own header gives, whatever the asset declares. An asset
//   that has both layers and a picture counts as an image here too (rlottie
//   takes whichever key comes last), and the picture's base64 text must be
//   strict (rlottie reads a blank or any character outside the alphabet as
//   zero bits, not as a reader that skips it would);
// - its embedded pictures hold more than kSkottieMaxImagePixels together:
//   rlottie decodes them all when it loads the document.
// These rules are cheap and catch the costs known; what they let through
// from outside the program is drawn only by a program of the library's own,
// frame by frame under budgets (SkottieSession.h).
// Pure function of the document; any thread.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>

// The budgets of repeater copies and precomposition uses keep a document at
// either within about half of a trial frame's processor time
// (SkottieTrialFrameMs), so that a machine
// busy with other work still takes it.
constexpr int kSkottieMaxNesting = 512;
constexpr double kSkottieMaxRepeaterCopies = 500;
constexpr double kSkottieMaxRepeatedCopies = 100000;
constexpr double kSkottieMaxObjects = 10000;
constexpr int kSkottieMaxPrecompNesting = 64;
constexpr double kSkottieMaxVertices = 30000;
constexpr double kSkottieMaxPrecompUses = 250;
constexpr double kSkottieMaxRepeaterGrowth = 1000;
constexpr double kSkottieMaxMagnitude = 1e6;
constexpr double kSkottieMaxDashesAcross = 10000;
constexpr double kSkottieMaxDashes = 4 * kSkottieMaxDashesAcross;
constexpr double kSkottieMaxImagePixels = 512 * 512;

// Parses text into document without recursion, stopping at the first value
// nested deeper than kSkottieMaxNesting, at an object's repeated key or at
// a key or text that holds a NUL;
// false for those and for malformed JSON (the document is then null).
bool ParseSkottieDocument(const char* text, size_t size, rapidjson::Document& document);

// Whether a parsed document is within the other limits above.
bool SkottieDocumentWithinLimits(const rapidjson::Value& document);
