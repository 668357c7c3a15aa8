/*
 * Each wrapper sets up a C record and a list of string wrappers pointing straight at the record's
 * string fields, so a value set through a wrapper lands in the memory that the library reads. The
 * derived constructors differ just in the byte offsets they pass; the base class does the
 * allocation, lookup and freeing. Whether block_ is set decides at the end if the strings and the
 * memory are released. The time conversions at the end share no state with the wrappers.
 */
#include "browser/CEFRecords.h"

#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"

#include <cstdlib>
#include <new>

// ---------------------------------------------------------------------------
// TCefRecordWrap

TCefRecordWrap::TCefRecordWrap(void* record, size_t size, std::initializer_list<size_t> stringOffsets)
    : record_(record)
{
    // A lent record leaves block_ null, which is what Owned() and the destructor go by.
    if (!record_) {
        block_ = std::calloc(1, size);
        if (!block_)
            throw std::bad_alloc();
        record_ = block_;
    }
    // The destructor does not run for a constructor that throws, so the block is freed here; for a
    // lent record this is free(nullptr), which does nothing.
    try {
        strings_.reserve(stringOffsets.size());
        for (size_t offset : stringOffsets)
            strings_.push_back(TCefStringWrap::CreateForPointer(
                reinterpret_cast<cef_string_t*>(static_cast<uint8_t*>(record_) + offset)));
    } catch (...) {
        std::free(block_);
        throw;
    }
}

TCefRecordWrap::~TCefRecordWrap()
{
    // The library strings of an owned record go with it.
    if (block_)
        for (const TOwned<TCefStringWrap>& s : strings_)
            s->Clear();
    // The wrappers point into the block, so they go before it does.
    strings_.clear();
    std::free(block_);
}

// Finds the wrapper by comparing field addresses. A field whose offset is absent from the
// constructor's list yields nil, so a string field must be listed there before Field() can be used
// to set it.
TCefStringWrap* TCefRecordWrap::StringAt(const cef_string_t* field) const
{
    for (const TOwned<TCefStringWrap>& s : strings_)
        if (s->StringPtr() == field)
            return s.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// The four records

// clang-format off
TCefSettingsWrap::TCefSettingsWrap()
    : TCefRecordWrapOf(nullptr, {
          offsetof(cef_settings_t, browser_subprocess_path), offsetof(cef_settings_t, framework_dir_path),
          offsetof(cef_settings_t, main_bundle_path), offsetof(cef_settings_t, cache_path),
          offsetof(cef_settings_t, root_cache_path), offsetof(cef_settings_t, user_data_path),
          offsetof(cef_settings_t, user_agent), offsetof(cef_settings_t, user_agent_product),
          offsetof(cef_settings_t, locale), offsetof(cef_settings_t, log_file),
          offsetof(cef_settings_t, javascript_flags), offsetof(cef_settings_t, resources_dir_path),
          offsetof(cef_settings_t, locales_dir_path), offsetof(cef_settings_t, accept_language_list),
          offsetof(cef_settings_t, cookieable_schemes_list)})
{
}

TCefBrowserSettingsWrap::TCefBrowserSettingsWrap(cef_browser_settings_t* record)
    : TCefRecordWrapOf(record, {
          offsetof(cef_browser_settings_t, standard_font_family),
          offsetof(cef_browser_settings_t, fixed_font_family),
          offsetof(cef_browser_settings_t, serif_font_family),
          offsetof(cef_browser_settings_t, sans_serif_font_family),
          offsetof(cef_browser_settings_t, cursive_font_family),
          offsetof(cef_browser_settings_t, fantasy_font_family),
          offsetof(cef_browser_settings_t, default_encoding),
          offsetof(cef_browser_settings_t, accept_language_list)})
{
}

TCefCookieWrap::TCefCookieWrap(cef_cookie_t* record)
    : TCefRecordWrapOf(record, {
          offsetof(cef_cookie_t, name), offsetof(cef_cookie_t, value),
          offsetof(cef_cookie_t, domain), offsetof(cef_cookie_t, path)})
{
}

TCefWindowInfoWrap::TCefWindowInfoWrap(cef_window_info_t* record)
    : TCefRecordWrapOf(record, {offsetof(cef_window_info_t, window_name)})
{
}
// clang-format on

// ---------------------------------------------------------------------------
// Calendar time

TDateTime CefTimeToDateTime(const cef_time_t& time, bool toLocal)
{
    // Negative or oversized values wrap instead of being refused here: 67560 becomes 2024, while a
    // month of -1 becomes 65535 and fails the date check below.
    auto low16 = [](int v) { return static_cast<int>(static_cast<uint16_t>(v)); };
    TDateTime date = 0;
    TDateTime timeOfDay = 0;
    if (!TryEncodeDate(low16(time.year), low16(time.month), low16(time.day_of_month), date) ||
        !TryEncodeTime(low16(time.hour), low16(time.minute), low16(time.second), low16(time.millisecond),
                       timeOfDay))
        return 0;
    const TDateTime value = ComposeDateTime(date, timeOfDay);
    return toLocal ? UTCToLocalTime(value) : value;
}

void DateTimeToCefTime(cef_time_t& time, bool toUTC, TDateTime value)
{
    if (toUTC)
        value = LocalToUTCTime(value);
    TDateTimeParts parts;
    TryDecodeDateTime(value, parts);
    time.year = parts.Year;
    time.month = parts.Month;
    // DayOfWeek counts from 1 for Sunday, so Saturday goes from 7 to 6; a 0 stays 0 rather than
    // becoming -1.
    time.day_of_week = parts.DayOfWeek > 0 ? parts.DayOfWeek - 1 : 0;
    time.day_of_month = parts.Day;
    time.hour = parts.Hour;
    time.minute = parts.Minute;
    time.second = parts.Second;
    time.millisecond = parts.MSec;
}
