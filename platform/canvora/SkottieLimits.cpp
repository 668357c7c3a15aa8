#include "platform/canvora/SkottieLimits.h"

#include "platform/canvora/CanvoraCodec.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using TValue = rapidjson::Value;

const TValue* Member(const TValue& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Shape items name their kind with a text, layers with a number.
bool IsShape(const TValue& item, const char* kind)
{
    const TValue* type = Member(item, "ty");
    return type && type->IsString() && std::strcmp(type->GetString(), kind) == 0;
}

bool IsPrecompLayer(const TValue& layer)
{
    const TValue* type = Member(layer, "ty");
    return type && type->IsNumber() && type->GetDouble() == 0.0;
}

// Builds the document through its own handler, counting the nesting.
class TNestingLimit
{
public:
    explicit TNestingLimit(rapidjson::Document& document) : Document(document) {}

    bool Null() { return Document.Null(); }
    bool Bool(bool b) { return Document.Bool(b); }
    bool Int(int i) { return Document.Int(i); }
    bool Uint(unsigned u) { return Document.Uint(u); }
    bool Int64(int64_t i) { return Document.Int64(i); }
    bool Uint64(uint64_t u) { return Document.Uint64(u); }
    bool Double(double d) { return Document.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return Document.RawNumber(s, n, copy); }
    // rlottie reads keys and texts as C strings, up to a NUL: "c\u0000"
    // would be a second "c" to it, "a\u0000x" and "a\u0000y" one id. A key or
    // text holding a NUL is refused.
    bool String(const char* s, rapidjson::SizeType n, bool copy)
    {
        return !std::memchr(s, 0, n) && Document.String(s, n, copy);
    }
    // A key the open object already has is refused: readers disagree on
    // which of the two counts.
    bool Key(const char* s, rapidjson::SizeType n, bool copy)
    {
        return !std::memchr(s, 0, n) && Keys.back().emplace(s, n).second && Document.Key(s, n, copy);
    }
    bool StartObject()
    {
        Keys.emplace_back();
        return Open() && Document.StartObject();
    }
    bool EndObject(rapidjson::SizeType n)
    {
        --Depth;
        Keys.pop_back();
        return Document.EndObject(n);
    }
    bool StartArray() { return Open() && Document.StartArray(); }
    bool EndArray(rapidjson::SizeType n)
    {
        --Depth;
        return Document.EndArray(n);
    }

private:
    rapidjson::Document& Document;
    int Depth = 0;
    std::vector<std::set<std::string>> Keys; // of each open object

    bool Open() { return ++Depth <= kSkottieMaxNesting; }
};

// Every number a keyframe's start or end value holds.
void KeyframeNumbers(const TValue* value, std::vector<double>& numbers, bool& other)
{
    if (!value)
        return;
    if (value->IsNumber())
        numbers.push_back(value->GetDouble());
    else if (value->IsArray())
        for (const TValue& n : value->GetArray()) {
            if (n.IsNumber())
                numbers.push_back(n.GetDouble());
            else
                other = true;
        }
    else
        other = true;
}

// The extremes of an easing's progress: its curve runs from 0 to 1 within
// the hull of its handles, whose y values may lie far outside [0, 1].
void EasingReach(const TValue& keyframe, double& lowest, double& highest, bool& other)
{
    lowest = 0.0, highest = 1.0;
    for (const char* handle : {"o", "i"}) {
        const TValue* y = Member(keyframe, handle) ? Member(*Member(keyframe, handle), "y") : nullptr;
        std::vector<double> values;
        KeyframeNumbers(y, values, other);
        for (double v : values) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
}

// The numbers a keyframe's value reaches on its way from its start to its
// end (its own "e", else the next keyframe's start): both ends, the ends
// plus their spatial tangents, and the values its easing overshoots to.
void KeyframeReach(const TValue& keyframe, const TValue* next, std::vector<double>& numbers, bool& other)
{
    std::vector<double> start, end;
    KeyframeNumbers(Member(keyframe, "s"), start, other);
    const TValue* e = Member(keyframe, "e");
    if (!e && next)
        e = Member(*next, "s");
    bool ignored = false;
    KeyframeNumbers(e, end, e == Member(keyframe, "e") ? other : ignored);
    numbers.insert(numbers.end(), start.begin(), start.end());
    numbers.insert(numbers.end(), end.begin(), end.end());
    for (const auto& [tangent, ends] : {std::pair{"to", &start}, std::pair{"ti", &end}}) {
        std::vector<double> offsets;
        bool odd = false;
        KeyframeNumbers(Member(keyframe, tangent), offsets, odd);
        for (size_t i = 0; i < std::min(offsets.size(), ends->size()); ++i)
            numbers.push_back((*ends)[i] + offsets[i]);
    }
    double lowest = 0.0, highest = 1.0;
    EasingReach(keyframe, lowest, highest, other);
    for (size_t i = 0; i < std::min(start.size(), end.size()); ++i)
        for (double progress : {lowest, highest})
            numbers.push_back(start[i] + (end[i] - start[i]) * progress);
}

bool IsKeyframes(const TValue* k)
{
    return k && k->IsArray() && !k->Empty() && k->GetArray()[0].IsObject();
}

// Every number an animated property reaches: its static value (a number or
// an array of them) or what each keyframe's value reaches. other is set
// when a value is not a number.
void PropertyNumbers(const TValue* property, std::vector<double>& numbers, bool& other)
{
    const TValue* k = property ? Member(*property, "k") : nullptr;
    if (!k)
        return;
    if (!IsKeyframes(k)) {
        KeyframeNumbers(k, numbers, other);
        return;
    }
    const auto keyframes = k->GetArray();
    for (rapidjson::SizeType i = 0; i < keyframes.Size(); ++i)
        KeyframeReach(keyframes[i], i + 1 < keyframes.Size() ? &keyframes[i + 1] : nullptr, numbers, other);
}

// The shortest length a stroke's dash pattern reaches over its keyframes
// and easings (infinity without one); NaN unless every dash and gap reaches
// only finite numbers above zero (the renderer cuts the path at each, and
// one of zero or less never moves along it).
double DashPeriod(const TValue& stroke)
{
    const TValue* dashes = Member(stroke, "d");
    if (!dashes)
        return INFINITY;
    if (!dashes->IsArray())
        return NAN;
    double period = 0.0;
    for (const TValue& dash : dashes->GetArray()) {
        const TValue* name = Member(dash, "n");
        if (name && name->IsString() && std::strcmp(name->GetString(), "o") == 0)
            continue; // the offset
        std::vector<double> numbers;
        bool other = false;
        PropertyNumbers(Member(dash, "v"), numbers, other);
        if (other || numbers.empty())
            return NAN;
        for (double n : numbers)
            if (!(n > 0.0) || !std::isfinite(n))
                return NAN;
        period += *std::min_element(numbers.begin(), numbers.end());
    }
    return period > 0.0 ? period : INFINITY;
}

// How much a repeater's copies grow: its scale per copy (the largest of its
// transform's scale values, in percent) raised to its copies; NaN when the
// scale is not numbers.
double RepeaterGrowth(const TValue& repeater, double copies)
{
    const TValue* transform = Member(repeater, "tr");
    std::vector<double> numbers;
    bool other = false;
    PropertyNumbers(transform ? Member(*transform, "s") : nullptr, numbers, other);
    if (other)
        return NAN;
    double most = 100.0;
    for (double n : numbers)
        most = std::max(most, std::fabs(n));
    return std::pow(most / 100.0, copies);
}

// The most copies a repeater makes over its keyframes; NaN when a value is
// not a number. A repeater without a count makes one copy.
double MostCopies(const TValue& repeater)
{
    const TValue* count = Member(repeater, "c");
    if (!count)
        return 1.0;
    if (!Member(*count, "k"))
        return NAN;
    std::vector<double> numbers;
    bool other = false;
    PropertyNumbers(count, numbers, other);
    if (other)
        return NAN;
    double most = 1.0;
    for (double n : numbers) {
        if (!std::isfinite(n) || n < 0.0)
            return NAN;
        most = std::max(most, n);
    }
    return most;
}

// Whether an image asset declares a size beyond what the codecs take.
bool DeclaredTooLarge(const TValue& asset)
{
    const TValue* w = Member(asset, "w");
    const TValue* h = Member(asset, "h");
    if (!w || !h || !w->IsNumber() || !h->IsNumber())
        return false;
    const double width = w->GetDouble(), height = h->GetDouble();
    if (!std::isfinite(width) || !std::isfinite(height))
        return true;
    if (width <= 0.0 || height <= 0.0)
        return false;
    return width > kCanvoraMaxSide || height > kCanvoraMaxSide ||
           !CanvoraSizeAllowed(int64_t(std::ceil(width)), int64_t(std::ceil(height)));
}

// The bytes of a base64 text; false unless every character is of the
// alphabet, but for at most two "=" that pad its end to a multiple of four.
// The renderer decodes every character, reading a blank or any other
// character as zero bits where a lenient reader would skip it or stop, so
// only a text that both read alike is taken.
bool Base64Bytes(const char* text, size_t size, std::vector<uint8_t>& bytes)
{
    size_t length = size;
    while (length > 0 && size - length < 2 && text[length - 1] == '=')
        --length;
    if ((length < size && size % 4 != 0) || length % 4 == 1)
        return false;
    bytes.clear();
    bytes.reserve(length / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            return false;
        bits = bits << 6 | uint32_t(value);
        if (++count == 4) {
            bytes.push_back(uint8_t(bits >> 16));
            bytes.push_back(uint8_t(bits >> 8));
            bytes.push_back(uint8_t(bits));
            bits = 0, count = 0;
        }
    }
    if (count >= 2)
        bytes.push_back(uint8_t(bits >> (count * 6 - 8)));
    if (count == 3)
        bytes.push_back(uint8_t(bits >> 2));
    return true;
}

// Whether an image asset may be handed to the renderer. It decodes the
// picture at the size the picture's own header gives, whatever the asset
// declares, and reads a picture that is not embedded from a file named
// relative to the working folder. So the picture must be marked embedded
// ("e": 1) and be a data: address in base64 of a PNG, JPEG, GIF or BMP that
// the codecs take.
bool ImageAcceptable(const TValue& asset, double& pixels)
{
    if (DeclaredTooLarge(asset))
        return false;
    const TValue* path = Member(asset, "p");
    if (!path)
        return true; // names no picture
    // Marked embedded, or the renderer reads the text as a file name.
    const TValue* embedded = Member(asset, "e");
    if (!path->IsString() || !embedded || !embedded->IsNumber() || embedded->GetDouble() != 1.0)
        return false;
    const char* text = path->GetString();
    const size_t size = path->GetStringLength();
    if (size < 5 || std::strncmp(text, "data:", 5) != 0)
        return false;
    const char* comma = static_cast<const char*>(std::memchr(text, ',', size));
    if (!comma || comma - text < 12 || std::strncmp(comma - 7, ";base64", 7) != 0)
        return false;
    std::vector<uint8_t> bytes;
    if (!Base64Bytes(comma + 1, size_t(text + size - comma - 1), bytes))
        return false;
    const TCodecPtr codec = CreateCodec(bytes.data(), bytes.size());
    if (!codec)
        return false;
    pixels += double(codec->Width) * double(codec->Height);
    switch (codec->EncodedFormat) {
    case kCanvoraCodecPng:
    case kCanvoraCodecJpeg:
    case kCanvoraCodecGif:
    case kCanvoraCodecBmp:
        return true;
    default:
        return false;
    }
}

// The renderer's reading of an asset's id or a layer's reference: a text,
// or a whole number as its decimal text; anything else reads as no id.
// False for a number that is not whole.
bool IdText(const TValue* id, std::string& text)
{
    text.clear();
    if (!id)
        return true;
    if (id->IsString()) {
        text.assign(id->GetString(), id->GetStringLength());
        return true;
    }
    if (id->IsInt64()) {
        text = std::to_string(id->GetInt64());
        return true;
    }
    if (id->IsUint64()) {
        text = std::to_string(id->GetUint64());
        return true;
    }
    return !id->IsNumber();
}

// The most vertices a path property holds over its keyframes: a shape
// ({"v": [...]}) or keyframes whose start and end values are one.
double PathVertices(const TValue* property)
{
    const TValue* k = property ? Member(*property, "k") : nullptr;
    if (!k)
        return 0.0;
    const auto shape = [](const TValue* value) {
        if (value && value->IsArray() && !value->Empty())
            value = &value->GetArray()[0];
        const TValue* v = value ? Member(*value, "v") : nullptr;
        return v && v->IsArray() ? double(v->Size()) : 0.0;
    };
    if (!k->IsArray())
        return shape(k);
    double most = 0.0;
    for (const TValue& keyframe : k->GetArray())
        most = std::max({most, shape(Member(keyframe, "s")), shape(Member(keyframe, "e"))});
    return most;
}

// The vertices a shape item draws: a path's own, a star's or polygon's two
// per point (NaN when its point count is not a number); others a few.
double ShapeVertices(const TValue& item)
{
    if (IsShape(item, "sh"))
        return PathVertices(Member(item, "ks"));
    if (IsShape(item, "sr")) {
        const TValue* points = Member(item, "pt");
        if (!points)
            return 0.0;
        std::vector<double> numbers;
        bool other = false;
        PropertyNumbers(points, numbers, other);
        double most = 0.0;
        for (double n : numbers)
            most = std::isfinite(n) ? std::max(most, std::fabs(n)) : NAN;
        return other ? NAN : 2.0 * most + 2.0;
    }
    return 0.0;
}

// What a composition costs: objects built, path vertices drawn a frame,
// precompositions used and dashes cut a frame.
struct TCost
{
    double Objects = 0.0;
    double Vertices = 0.0;
    double Uses = 0.0;
    double Dashes = 0.0;
};

// Keys whose numbers are no coordinates: ids, layer indexes, times.
bool MagnitudeExempt(const TValue& key)
{
    static const char* const kKeys[] = {"id", "refId", "ind", "parent", "ip", "op", "st", "t"};
    for (const char* k : kKeys)
        if (std::strcmp(key.GetString(), k) == 0)
            return true;
    return false;
}

// The largest magnitude of the numbers of the document but those of
// MagnitudeExempt keys, and of what the animated properties' easings reach.
// Without recursion; NaN when a number reached is not finite.
double LargestMagnitude(const TValue& document)
{
    double largest = 0.0;
    std::vector<const TValue*> open{&document};
    while (!open.empty()) {
        const TValue& value = *open.back();
        open.pop_back();
        if (value.IsNumber()) {
            largest = std::max(largest, std::fabs(value.GetDouble()));
        } else if (value.IsArray()) {
            for (const TValue& item : value.GetArray())
                open.push_back(&item);
        } else if (value.IsObject()) {
            // What an animated property's easings reach, beyond its numbers.
            if (IsKeyframes(Member(value, "k"))) {
                std::vector<double> reach;
                bool other = false;
                PropertyNumbers(&value, reach, other);
                for (double n : reach)
                    largest = std::isnan(n) ? INFINITY : std::max(largest, std::fabs(n));
            }
            for (const auto& member : value.GetObject())
                if (!MagnitudeExempt(member.name))
                    open.push_back(&member.value);
        }
    }
    return largest;
}

// Counts the objects rlottie would build and the vertices it would draw,
// composition by composition.
class TSkottieMeasure
{
public:
    explicit TSkottieMeasure(const TValue& document) : Document(document) {}

    bool Within()
    {
        // A dash pattern must be long enough that a path across the
        // document's extent is cut in at most kSkottieMaxDashesAcross.
        Magnitude = LargestMagnitude(Document);
        if (!(Magnitude <= kSkottieMaxMagnitude))
            return false;
        MinDashPeriod = Magnitude / kSkottieMaxDashesAcross;
        double pixels = 0.0;
        if (const TValue* assets = Member(Document, "assets"); assets && assets->IsArray())
            for (const TValue& asset : assets->GetArray()) {
                std::string id;
                if (!IdText(Member(asset, "id"), id) || !Assets.emplace(id, &asset).second)
                    return false;
                // An asset of both layers and a picture is the renderer's
                // image when "p" comes last: its picture is checked too.
                if ((!Member(asset, "layers") || Member(asset, "p")) && !ImageAcceptable(asset, pixels))
                    return false;
            }
        // The renderer decodes every embedded picture when it loads.
        if (pixels > kSkottieMaxImagePixels)
            return false;
        TCost cost;
        const TValue* layers = Member(Document, "layers");
        return !layers || Composition(*layers, 0, cost);
    }

private:
    const TValue& Document;
    std::map<std::string, const TValue*> Assets;
    double Magnitude = 0.0;
    double MinDashPeriod = 0.0;
    std::map<const TValue*, TCost> Measured; // cost of each composition
    std::set<const TValue*> Open;            // compositions being measured

    static bool Add(TCost& cost, double objects, double vertices, double uses = 0.0, double dashes = 0.0)
    {
        cost.Objects += objects;
        cost.Vertices += vertices;
        cost.Uses += uses;
        cost.Dashes += dashes;
        return cost.Objects <= kSkottieMaxObjects && cost.Vertices <= kSkottieMaxVertices &&
               cost.Uses <= kSkottieMaxPrecompUses && cost.Dashes <= kSkottieMaxDashes;
    }

    // A shape list whose items are each built `copies` times. Repeaters
    // copy the items before them; all of the list is counted as copied.
    bool Shapes(const TValue& list, double copies, TCost& cost)
    {
        if (!list.IsArray())
            return true;
        for (const TValue& item : list.GetArray())
            if (IsShape(item, "rp")) {
                const double most = MostCopies(item);
                if (!(most <= kSkottieMaxRepeaterCopies) ||
                    !(RepeaterGrowth(item, most) <= kSkottieMaxRepeaterGrowth))
                    return false;
                copies *= std::max(most, 1.0);
                if (copies > kSkottieMaxRepeatedCopies)
                    return false;
            }
        for (const TValue& item : list.GetArray()) {
            // A dashed stroke cuts a path across the document's extent in
            // Magnitude / period dashes, in every copy.
            double dashes = 0.0;
            if (IsShape(item, "st") || IsShape(item, "gs")) {
                const double period = DashPeriod(item);
                if (!(period >= MinDashPeriod))
                    return false;
                dashes = copies * Magnitude / period;
            }
            const double vertices = ShapeVertices(item);
            if (!(vertices >= 0.0) || !Add(cost, copies, copies * vertices, 0.0, dashes))
                return false;
            if (const TValue* items = Member(item, "it"); items && IsShape(item, "gr"))
                if (!Shapes(*items, copies, cost))
                    return false;
        }
        return true;
    }

    bool Composition(const TValue& layers, int nesting, TCost& cost)
    {
        if (!layers.IsArray())
            return true;
        for (const TValue& layer : layers.GetArray()) {
            if (!Add(cost, 1.0, 0.0))
                return false;
            if (const TValue* shapes = Member(layer, "shapes"); shapes && !Shapes(*shapes, 1.0, cost))
                return false;
            if (const TValue* masks = Member(layer, "masksProperties"); masks && masks->IsArray())
                for (const TValue& mask : masks->GetArray())
                    if (!Add(cost, 1.0, PathVertices(Member(mask, "pt"))))
                        return false;
            if (IsPrecompLayer(layer) && !Use(layer, nesting, cost))
                return false;
        }
        return true;
    }

    // One use of the precomposition a layer names: its cost again.
    bool Use(const TValue& layer, int nesting, TCost& cost)
    {
        std::string id;
        if (!IdText(Member(layer, "refId"), id))
            return false;
        const auto asset = Assets.find(id);
        const TValue* layers = asset == Assets.end() ? nullptr : Member(*asset->second, "layers");
        if (!layers)
            return true;
        if (nesting + 1 > kSkottieMaxPrecompNesting || Open.count(layers))
            return false;
        auto known = Measured.find(layers);
        if (known == Measured.end()) {
            Open.insert(layers);
            TCost own;
            const bool within = Composition(*layers, nesting + 1, own);
            Open.erase(layers);
            if (!within)
                return false;
            known = Measured.emplace(layers, own).first;
        }
        return Add(cost, known->second.Objects, known->second.Vertices, 1.0 + known->second.Uses,
                   known->second.Dashes);
    }
};

} // namespace

bool ParseSkottieDocument(const char* text, size_t size, rapidjson::Document& document)
{
    bool parsed = false;
    const auto generate = [&](rapidjson::Document& target) {
        TNestingLimit handler(target);
        // As Document::Parse reads: UTF-8, a byte-order mark skipped.
        rapidjson::MemoryStream bytes(text, size);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
        rapidjson::Reader reader;
        parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(input, handler).IsError();
        return parsed;
    };
    document.Populate(generate);
    return parsed;
}

bool SkottieDocumentWithinLimits(const rapidjson::Value& document)
{
    return TSkottieMeasure(document).Within();
}
