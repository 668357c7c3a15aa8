// Wrappers of the four C records that the program fills or reads (global
// settings, browser settings, cookie, window information) and the
// conversion between the library's calendar time and date-times.
//
// An owning wrapper allocates the record zeroed and clears the library
// strings stored in it when freed; a borrowed wrapper works on a record that
// the library lends in a callback and leaves it untouched. The size member
// of the settings records stays 0 for their user to set.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "browser/CEFStrings.h"
#include "interfaces/cef/cef_capi.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

class TCefRecordWrap : public TObject
{
    QS_CLASS(TCefRecordWrap, TObject)

    ~TCefRecordWrap() override;
    TCefRecordWrap(const TCefRecordWrap&) = delete;
    TCefRecordWrap& operator=(const TCefRecordWrap&) = delete;

    // The record handed to the library.
    void* RecordPtr() const { return record_; }
    // Whether the wrapper allocated the record.
    bool Owned() const { return block_ != nullptr; }
    // The string wrappers in the order of the record's string fields.
    const std::vector<TOwned<TCefStringWrap>>& Strings() const { return strings_; }

protected:
    // With a nil record, allocates `size` zeroed bytes; the string wrappers
    // are made over the fields at the byte offsets.
    TCefRecordWrap(void* record, size_t size, std::initializer_list<size_t> stringOffsets);
    // The wrapper of the string field at that address; nil for a field that
    // is not wrapped.
    TCefStringWrap* StringAt(const cef_string_t* field) const;

private:
    void* block_ = nullptr;
    void* record_;
    std::vector<TOwned<TCefStringWrap>> strings_;
};

// A wrapper of the record R, whose string wrappers are reached by field:
// Field(&cef_cookie_t::name).
template <class R> class TCefRecordWrapOf : public TCefRecordWrap
{
public:
    R* Record() const { return static_cast<R*>(RecordPtr()); }
    TCefStringWrap* Field(cef_string_t R::*field) const { return StringAt(&(Record()->*field)); }

protected:
    TCefRecordWrapOf(R* record, std::initializer_list<size_t> stringOffsets)
        : TCefRecordWrap(record, sizeof(R), stringOffsets)
    {
    }
};

class TCefSettingsWrap : public TCefRecordWrapOf<cef_settings_t>
{
    QS_CLASS(TCefSettingsWrap, TCefRecordWrap)
    TCefSettingsWrap();
    static TOwned<TCefSettingsWrap> Create() { return New<TCefSettingsWrap>(); }
};

class TCefBrowserSettingsWrap : public TCefRecordWrapOf<cef_browser_settings_t>
{
    QS_CLASS(TCefBrowserSettingsWrap, TCefRecordWrap)
    explicit TCefBrowserSettingsWrap(cef_browser_settings_t* record = nullptr);
    static TOwned<TCefBrowserSettingsWrap> Create() { return New<TCefBrowserSettingsWrap>(); }
    static TOwned<TCefBrowserSettingsWrap> CreateForPointer(cef_browser_settings_t* record)
    {
        return New<TCefBrowserSettingsWrap>(record);
    }
};

class TCefCookieWrap : public TCefRecordWrapOf<cef_cookie_t>
{
    QS_CLASS(TCefCookieWrap, TCefRecordWrap)
    explicit TCefCookieWrap(cef_cookie_t* record = nullptr);
    static TOwned<TCefCookieWrap> Create() { return New<TCefCookieWrap>(); }
    static TOwned<TCefCookieWrap> CreateForPointer(cef_cookie_t* record)
    {
        return New<TCefCookieWrap>(record);
    }
};

class TCefWindowInfoWrap : public TCefRecordWrapOf<cef_window_info_t>
{
    QS_CLASS(TCefWindowInfoWrap, TCefRecordWrap)
    explicit TCefWindowInfoWrap(cef_window_info_t* record = nullptr);
    static TOwned<TCefWindowInfoWrap> Create() { return New<TCefWindowInfoWrap>(); }
    static TOwned<TCefWindowInfoWrap> CreateForPointer(cef_window_info_t* record)
    {
        return New<TCefWindowInfoWrap>(record);
    }
};

// The date-time of a calendar time (the low 16 bits of each field; the day of
// the week is ignored), shifted from UTC to local time when `toLocal` is
// set; 0 when the date or the time is invalid.
TDateTime CefTimeToDateTime(const cef_time_t& time, bool toLocal);
// The calendar time of a date-time, shifted from local time to UTC first
// when `toUTC` is set; day_of_week 0 is Sunday.
void DateTimeToCefTime(cef_time_t& time, bool toUTC, TDateTime value);
