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
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return Document.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return Document.Key(s, n, copy); }
    bool StartObject() { return Open() && Document.StartObject(); }
    bool EndObject(rapidjson::SizeType n)
    {
        --Depth;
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

// The most copies a repeater makes over its keyframes; NaN when a value is
// not a number. A repeater without a count makes one copy.
double MostCopies(const TValue& repeater)
{
    const TValue* count = Member(repeater, "c");
    if (!count)
        return 1.0;
    const TValue* k = Member(*count, "k");
    if (!k)
        return NAN;
    std::vector<double> numbers;
    bool other = false;
    if (k->IsArray() && !k->Empty() && k->GetArray()[0].IsObject())
        for (const TValue& keyframe : k->GetArray()) {
            KeyframeNumbers(Member(keyframe, "s"), numbers, other);
            KeyframeNumbers(Member(keyframe, "e"), numbers, other);
        }
    else
        KeyframeNumbers(k, numbers, other);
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
bool ImageTooLarge(const TValue& asset)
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

// Counts the objects rlottie would build, composition by composition.
class TSkottieMeasure
{
public:
    explicit TSkottieMeasure(const TValue& document) : Document(document) {}

    bool Within()
    {
        if (const TValue* assets = Member(Document, "assets"); assets && assets->IsArray())
            for (const TValue& asset : assets->GetArray()) {
                if (ImageTooLarge(asset))
                    return false;
                const TValue* id = Member(asset, "id");
                if (id && id->IsString())
                    Assets.emplace(std::string(id->GetString(), id->GetStringLength()), &asset);
            }
        double objects = 0.0;
        const TValue* layers = Member(Document, "layers");
        return !layers || Composition(*layers, 0, objects);
    }

private:
    const TValue& Document;
    std::map<std::string, const TValue*> Assets;
    std::map<const TValue*, double> Measured; // objects of each composition
    std::set<const TValue*> Open;             // compositions being measured

    bool Add(double& objects, double count) const
    {
        objects += count;
        return objects <= kSkottieMaxObjects;
    }

    // A shape list whose items are each built `copies` times. Repeaters
    // copy the items before them; all of the list is counted as copied.
    bool Shapes(const TValue& list, double copies, double& objects)
    {
        if (!list.IsArray())
            return true;
        for (const TValue& item : list.GetArray())
            if (IsShape(item, "rp")) {
                const double most = MostCopies(item);
                if (!(most <= kSkottieMaxRepeaterCopies))
                    return false;
                copies *= std::max(most, 1.0);
                if (copies > kSkottieMaxRepeatedCopies)
                    return false;
            }
        for (const TValue& item : list.GetArray()) {
            if (!Add(objects, copies))
                return false;
            if (const TValue* items = Member(item, "it"); items && IsShape(item, "gr"))
                if (!Shapes(*items, copies, objects))
                    return false;
        }
        return true;
    }

    bool Composition(const TValue& layers, int nesting, double& objects)
    {
        if (!layers.IsArray())
            return true;
        for (const TValue& layer : layers.GetArray()) {
            if (!Add(objects, 1.0))
                return false;
            if (const TValue* shapes = Member(layer, "shapes"); shapes && !Shapes(*shapes, 1.0, objects))
                return false;
            if (const TValue* masks = Member(layer, "masksProperties"); masks && masks->IsArray())
                if (!Add(objects, double(masks->Size())))
                    return false;
            if (IsPrecompLayer(layer) && !Use(layer, nesting, objects))
                return false;
        }
        return true;
    }

    // One use of the precomposition a layer names: its objects again.
    bool Use(const TValue& layer, int nesting, double& objects)
    {
        const TValue* id = Member(layer, "refId");
        if (!id || !id->IsString())
            return true;
        const auto asset = Assets.find(std::string(id->GetString(), id->GetStringLength()));
        const TValue* layers = asset == Assets.end() ? nullptr : Member(*asset->second, "layers");
        if (!layers)
            return true;
        if (nesting + 1 > kSkottieMaxPrecompNesting || Open.count(layers))
            return false;
        auto known = Measured.find(layers);
        if (known == Measured.end()) {
            Open.insert(layers);
            double own = 0.0;
            const bool within = Composition(*layers, nesting + 1, own);
            Open.erase(layers);
            if (!within)
                return false;
            known = Measured.emplace(layers, own).first;
        }
        return Add(objects, known->second);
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
