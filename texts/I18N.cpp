/*
 * Turns a text id into the text of a language. The plain and the formatting getters both go
 * through CachedOrLookup, which reads the shared cache and falls back on LookupI18NString; that
 * one searches the string tables and fills the cache. An id outside the tables touches neither and
 * gives a placeholder instead.
 */
#include "texts/I18N.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"

#include <exception>

namespace {

constexpr std::u16string_view kLogPrefix = u"SI18N:";

// Entry (language, id) holds the first answer of a lookup of that id in
// that language.
UnicodeString cache[kI18NLanguageCount][kI18NCount];

bool InTable(TI18N id)
{
    return id >= 0 && id < kI18NCount;
}

// The answer for an id that has no text in any language.
UnicodeString MissingText(TI18N id, TI18NLanguage language)
{
    // The language code and the bracketed id, such as en[7] for id 7.
    return UnicodeString(I18NLanguageCodes[language]) + I18NIdPlaceholder(id);
}

std::u16string_view TableText(TI18NLanguage language, TI18N id)
{
    return I18NLanguagesStrings[language][id];
}

} // namespace

// Indexed by TI18NLanguage, so the order must follow that enum.
const TLocaleString I18NLanguageCodes = {u"ru", u"en", u"de", u"es", u"fr", u"it", u"pl", u"tr", u"cn",
                                         u"ko", u"ja", u"ar", u"th", u"br", u"tw", u"id", u"vi"};
// Same order as the codes above: br pairs with pt_BR, tw with zh_TW.
const TLocaleString I18NLocaleCodes = {u"ru_RU", u"en_US", u"de_DE", u"es_ES", u"fr_FR", u"it_IT",
                                       u"pl_PL", u"tr_TR", u"zh_CN", u"ko_KR", u"ja_JP", u"ar_AA",
                                       u"th_TH", u"pt_BR", u"zh_TW", u"id_ID", u"vi_VN"};

TI18NLanguage CurrentI18NLanguage = lRu;
bool RightToLeftLayout = false;

UnicodeString I18NIdPlaceholder(int32_t id)
{
    return u"[" + IntToStr(id) + u"]";
}

UnicodeString& I18NCachedString(TI18NLanguage language, TI18N id)
{
    // Hands out the entry itself, so what a caller writes here is what later getters answer.
    return cache[language][id];
}

UnicodeString LookupI18NString(TI18N id, TI18NLanguage language)
{
    if (!InTable(id))
        return MissingText(id, language);
    std::u16string_view text = TableText(language, id);
    // An empty table text counts as missing: the asked language comes first, then lEn, then lRu.
    if (text.empty())
        text = TableText(lEn, id);
    if (text.empty())
        text = TableText(lRu, id);
    UnicodeString result = text.empty() ? MissingText(id, language) : UnicodeString(text);
    // Fallbacks and placeholders are cached under the asked language too, so the search is not
    // repeated.
    cache[language][id] = result;
    return result;
}

// The cached text of (language, id), else a new lookup.
static UnicodeString CachedOrLookup(TI18N id, TI18NLanguage language)
{
    if (!InTable(id))
        return MissingText(id, language);
    const UnicodeString& cached = cache[language][id];
    // An empty entry means that no lookup has filled it yet.
    return cached.empty() ? LookupI18NString(id, language) : cached;
}

UnicodeString GetI18NString(TI18N id)
{
    return CachedOrLookup(id, CurrentI18NLanguage);
}

UnicodeString FormatI18NString(TI18N id, std::initializer_list<TFormatArg> args)
{
    return FormatI18NStringIn(id, CurrentI18NLanguage, args);
}

UnicodeString FormatI18NStringIn(TI18N id, TI18NLanguage language, std::initializer_list<TFormatArg> args)
{
    const UnicodeString text = CachedOrLookup(id, language);
    // Without arguments the text skips Format, so format marks in it stay as they are.
    if (args.size() == 0)
        return text;
    try {
        return Format(text, args);
    } catch (const std::exception& e) {
        TBaseDebug* logger = GlobalLogger.load();
        LogException(logger, &e, kLogPrefix);
        LogError(logger, UnicodeString(I18NLanguageCodes[language]) + u":" + I18NIdPlaceholder(id),
                 kLogPrefix);
    }
    // Reached only when Format threw: the error is logged and the caller still gets a text naming
    // the id.
    return u"Unable to format: " + I18NIdPlaceholder(id);
}
