/*
 * Turns date-time values into text by walking a format string, and reads text back into a value
 * with a small left-to-right scanner. For writing, the value is split into parts once, and a
 * writer then appends one field per run of equal letters, calling itself when a field stands for
 * another format held in the settings. For reading, a date is tried first and a time after it; if
 * no date fits, the scan starts again from the same place as a time alone. The order of day, month
 * and year comes from the same short date format that writing uses, so both directions follow one
 * setting.
 */
#include "base/time/DateTimeText.h"

#include "base/time/DateTimeUtil.h"

#include <string>

namespace {

// Folds ASCII letters only, so the result does not depend on a locale; any other letter, such as
// an accented one in a settings marker, must match exactly.
char16_t Upper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

// Needs at <= s.size(): the subtraction is unsigned and would wrap to a huge length otherwise.
bool StartsWithNoCase(std::u16string_view s, size_t at, std::u16string_view prefix)
{
    if (s.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Upper(s[at + i]) != Upper(prefix[i]))
            return false;
    return true;
}

// The width is a minimum: 7 at width 2 gives "07", while 2024 at width 2 stays "2024". Callers
// that want fewer digits reduce the value first, as the two-digit year does with % 100.
void AppendNumber(UnicodeString& out, int value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    out.append(digits.begin(), digits.end());
}

bool UsesTwelveHourClock(std::u16string_view f)
{
    for (size_t i = 0; i < f.size(); ++i)
        if (StartsWithNoCase(f, i, u"am/pm") || StartsWithNoCase(f, i, u"a/p") ||
            StartsWithNoCase(f, i, u"ampm"))
            return true;
    return false;
}

// Keeps references to the parts and the settings, so both must outlive the writer. Nested formats
// append to the same out_, which is why Write returns nothing.
class TDateWriter
{
public:
    TDateWriter(const TDateTimeParts& parts, const TFormatSettings& fs) : p_(parts), fs_(fs) {}

    void Write(std::u16string_view f, int depth)
    {
        // A format that names itself (a short date format holding "c") stops
        // after two levels.
        if (depth > 2)
            return;
        // Decided for the whole format before the first field, because the marker usually follows
        // the hour it affects. Each nested format decides for itself, so a marker in the long time
        // format does not change an "h" in the format that refers to it.
        const bool twelveHour = UsesTwelveHourClock(f);
        // The last letter field seen. Separators and quoted text leave it alone, so in "hh:mm" the
        // "mm" still finds H before it.
        char16_t last = 0;
        size_t i = 0;
        while (i < f.size()) {
            const char16_t c = f[i];
            const char16_t token = Upper(c);
            if (c == u'"' || c == u'\'') {
                size_t end = f.find(c, i + 1);
                // An unclosed quote takes the rest of the format as text; i then ends past the
                // size, which the loop condition handles.
                if (end == std::u16string_view::npos)
                    end = f.size();
                out_.append(f.substr(i + 1, end - i - 1));
                i = end + 1;
                continue;
            }
            size_t count = 1;
            if (token >= u'A' && token <= u'Z')
                while (i + count < f.size() && Upper(f[i + count]) == token)
                    ++count;
            const char16_t prev = last;
            // An M that was read as minutes is remembered as N, so a further M counts as a month
            // again: in "h:m m" the first is the minute and the second the month.
            if (token >= u'A' && token <= u'Z')
                last = (token == u'M' && prev == u'H') ? u'N' : token;
            switch (token) {
            case u'Y':
                if (count <= 2)
                    AppendNumber(out_, p_.Year % 100, 2);
                else
                    AppendNumber(out_, p_.Year, 4);
                break;
            case u'M':
                if (prev == u'H')
                    AppendNumber(out_, p_.Minute, count >= 2 ? 2 : 1);
                else if (count <= 2)
                    AppendNumber(out_, p_.Month, static_cast<int>(count));
                else if (p_.Month >= 1)
                    out_ += (count == 3 ? fs_.ShortMonthNames
                                        : fs_.LongMonthNames)[static_cast<size_t>(p_.Month - 1)];
                break;
            case u'D':
                if (count <= 2)
                    AppendNumber(out_, p_.Day, static_cast<int>(count));
                else if (count <= 4) {
                    if (p_.DayOfWeek >= 1)
                        out_ += (count == 3 ? fs_.ShortDayNames
                                            : fs_.LongDayNames)[static_cast<size_t>(p_.DayOfWeek - 1)];
                } else
                    Write(count == 5 ? fs_.ShortDateFormat : fs_.LongDateFormat, depth + 1);
                break;
            case u'H': {
                int h = p_.Hour;
                // Hours 0 and 12 both show as 12, and 15 shows as 3.
                if (twelveHour)
                    h = h % 12 == 0 ? 12 : h % 12;
                AppendNumber(out_, h, count >= 2 ? 2 : 1);
                break;
            }
            case u'N':
                AppendNumber(out_, p_.Minute, count >= 2 ? 2 : 1);
                break;
            case u'S':
                AppendNumber(out_, p_.Second, count >= 2 ? 2 : 1);
                break;
            case u'Z':
                AppendNumber(out_, p_.MSec, count >= 2 ? 3 : 1);
                break;
            case u'T':
                // Each "t" is its own field: "tt" is the long time format.
                Write(count >= 2 ? fs_.LongTimeFormat : fs_.ShortTimeFormat, depth + 1);
                // Takes back the letters beyond the second, so "ttt" is the long time followed by
                // the short time.
                count = count >= 2 ? 2 : 1;
                break;
            case u'C':
                Write(fs_.ShortDateFormat, depth + 1);
                if (p_.Hour || p_.Minute || p_.Second || p_.MSec) {
                    out_ += u' ';
                    Write(fs_.LongTimeFormat, depth + 1);
                }
                // Each "c" is a field of its own, so the run counted above is cut to one letter.
                count = 1;
                break;
            case u'A':
                // The run of equal letters does not measure a marker, so its length replaces
                // count.
                count = WriteAmPm(f, i);
                break;
            case u'/':
                out_ += fs_.DateSeparator;
                break;
            case u':':
                out_ += fs_.TimeSeparator;
                break;
            default:
                out_.append(count, c);
                break;
            }
            i += count;
        }
    }

    const UnicodeString& Text() const { return out_; }

private:
    // Writes the marker at i and answers its length (1 for a plain "a").
    size_t WriteAmPm(std::u16string_view f, size_t i)
    {
        // Noon counts as PM and midnight as AM, matching the 12 that both show on the twelve-hour
        // clock.
        const bool pm = p_.Hour >= 12;
        if (StartsWithNoCase(f, i, u"am/pm")) {
            // Copies the half that applies from the format itself, which keeps its case: in
            // "AM/pm" offset 3 gives "pm" and offset 0 gives "AM".
            out_.append(f.substr(pm ? i + 3 : i, 2));
            return 5;
        }
        if (StartsWithNoCase(f, i, u"a/p")) {
            out_ += f[pm ? i + 2 : i];
            return 3;
        }
        if (StartsWithNoCase(f, i, u"ampm")) {
            out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
            return 4;
        }
        out_ += f[i];
        return 1;
    }

    const TDateTimeParts& p_;
    const TFormatSettings& fs_;
    UnicodeString out_;
};

// Reading ------------------------------------------------------------------

struct TScanner
{
    std::u16string_view s;
    size_t i = 0;

    void SkipBlanks()
    {
        while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
            ++i;
    }
    bool Take(char16_t c)
    {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Up to nine digits; `length` receives how many were read.
    bool Number(int& value, int& length)
    {
        value = 0;
        length = 0;
        // Nine digits at most keep the value within a 32-bit int. A tenth digit makes the result
        // false rather than being left for the next field.
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && length < 9)
            value = value * 10 + (s[i++] - u'0'), ++length;
        return length > 0 && !(i < s.size() && s[i] >= u'0' && s[i] <= u'9');
    }
};

// "DMY", "MDY" or "YMD" from the order of the letters in the format.
std::string DateOrder(std::u16string_view format)
{
    // Collects each letter at its first appearance, so "dd.MM.yyyy" gives "DMY". Incomplete or
    // unusual orders fall back on their first letter, and the result has three letters in every
    // case, which ScanDate relies on when it indexes it.
    std::string order;
    for (char16_t c : format) {
        const char16_t u = Upper(c);
        char letter = u == u'D' ? 'D' : u == u'M' ? 'M' : u == u'Y' ? 'Y' : 0;
        if (letter && order.find(letter) == std::string::npos)
            order += letter;
    }
    if (order == "MDY" || order == "YMD" || order == "DMY")
        return order;
    if (!order.empty() && order[0] == 'Y')
        return "YMD";
    if (!order.empty() && order[0] == 'M')
        return "MDY";
    return "DMY";
}

int ExpandYear(int year, int digits, const TFormatSettings& fs)
{
    // The digit count matters as well as the value: "0005" is meant as year 5 and stays so, while
    // "05" is expanded.
    if (year > 99 || digits > 2)
        return year;
    int currentYear = 0, m = 0, d = 0;
    DecodeDate(Now(), currentYear, m, d);
    const int centuryBase = currentYear - fs.TwoDigitYearCenturyWindow;
    // Puts the year in the century of the window's first year, then moves it up if it lies before
    // that year. With a current year of 2024 and a window of 50 the base is 1974: 80 becomes 1980,
    // and 30 becomes 1930 and then 2030. A window of 0 keeps the current century.
    year += centuryBase / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && year < centuryBase)
        year += 100;
    return year;
}

bool ScanDate(TScanner& sc, TDateTime& date, const TFormatSettings& fs)
{
    int n[3] = {0, 0, 0}, len[3] = {0, 0, 0};
    int count = 0;
    if (!sc.Number(n[0], len[0]))
        return false;
    count = 1;
    while (count < 3 && sc.i < sc.s.size() && sc.s[sc.i] == fs.DateSeparator) {
        ++sc.i;
        if (!sc.Number(n[count], len[count]))
            return false;
        ++count;
    }
    // A single number is no date, which lets a text such as "12:30" go on to be read as a time.
    if (count < 2)
        return false;
    const std::string order = DateOrder(fs.ShortDateFormat);
    int year = 0, month = 0, day = 0;
    if (count == 2) {
        int cm = 0, cd = 0;
        DecodeDate(Now(), year, cm, cd);
        // Without a year, YMD leaves month before day, just as MDY does; "5" and "3" under DMY are
        // 5 March.
        if (order == "MDY" || order == "YMD")
            month = n[0], day = n[1];
        else
            day = n[0], month = n[1];
    } else {
        int yearDigits = 0;
        for (int k = 0; k < 3; ++k) {
            switch (order[static_cast<size_t>(k)]) {
            case 'D':
                day = n[k];
                break;
            case 'M':
                month = n[k];
                break;
            default:
                year = n[k], yearDigits = len[k];
                break;
            }
        }
        year = ExpandYear(year, yearDigits, fs);
    }
    return TryEncodeDate(year, month, day, date);
}

bool ScanAmPm(TScanner& sc, int& hour, const TFormatSettings& fs)
{
    const std::u16string_view rest = sc.s.substr(sc.i);
    auto match = [&](std::u16string_view marker) {
        // An empty marker would match any text, so it is skipped and the plain "AM" and "PM" below
        // still apply.
        return !marker.empty() && StartsWithNoCase(rest, 0, marker);
    };
    bool pm;
    size_t used;
    if (match(fs.TimeAMString))
        pm = false, used = fs.TimeAMString.size();
    else if (match(fs.TimePMString))
        pm = true, used = fs.TimePMString.size();
    else if (match(u"AM"))
        pm = false, used = 2;
    else if (match(u"PM"))
        pm = true, used = 2;
    else
        return false;
    // A marker needs an hour from 1 to 12. On failure neither the hour nor the position changes,
    // so "13:00 PM" leaves "PM" unread and the whole text is refused at the end.
    if (hour < 1 || hour > 12)
        return false;
    // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    hour = (hour % 12) + (pm ? 12 : 0);
    sc.i += used;
    return true;
}

bool ScanTime(TScanner& sc, TDateTime& time, const TFormatSettings& fs)
{
    int h = 0, m = 0, s = 0, ms = 0, len = 0;
    if (!sc.Number(h, len))
        return false;
    bool hasMinutes = false;
    if (sc.Take(fs.TimeSeparator)) {
        if (!sc.Number(m, len))
            return false;
        hasMinutes = true;
        if (sc.Take(fs.TimeSeparator)) {
            if (!sc.Number(s, len))
                return false;
            if (sc.Take(fs.DecimalSeparator) || sc.Take(u'.')) {
                if (!sc.Number(ms, len) || len > 3)
                    return false;
                // The digits are a decimal fraction of a second, so they are scaled by their
                // count: ".5" is 500 ms and ".05" is 50 ms.
                for (; len < 3; ++len)
                    ms *= 10;
            }
        }
    }
    const size_t beforeBlanks = sc.i;
    sc.SkipBlanks();
    if (!ScanAmPm(sc, h, fs)) {
        // Gives the blanks back when no marker follows. An hour alone is then refused: "7 PM" is a
        // time, "7" is not.
        sc.i = beforeBlanks;
        if (!hasMinutes)
            return false;
    }
    return TryEncodeTime(h, m, s, ms, time);
}

} // namespace

UnicodeString FormatDateTimeFS(std::u16string_view format, TDateTime value, const TFormatSettings& settings)
{
    TDateTimeParts parts;
    TryDecodeDateTime(value, parts);
    TDateWriter writer(parts, settings);
    writer.Write(format, 0);
    return writer.Text();
}

UnicodeString FormatDateTimeText(std::u16string_view format, TDateTime value)
{
    return FormatDateTimeFS(format, value, *DefaultFormatSettingsRef());
}

UnicodeString DateToStr(TDateTime value)
{
    return DateToStrFS(value, *DefaultFormatSettingsRef());
}

UnicodeString DateToStrFS(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTimeFS(settings.ShortDateFormat, value, settings);
}

UnicodeString DateTimeToStrFS(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTimeFS(u"c", value, settings);
}

// Writes value only on success, so the caller's variable keeps its content when the text is
// refused.
bool TryStrToDateTimeFS(std::u16string_view s, TDateTime& value, const TFormatSettings& settings)
{
    TScanner sc{s};
    sc.SkipBlanks();
    const size_t start = sc.i;
    TDateTime date = 0, time = 0;
    if (ScanDate(sc, date, settings)) {
        const size_t afterDate = sc.i;
        sc.SkipBlanks();
        // A time must be parted from the date by a blank; blanks that merely end the text do not
        // call for one.
        if (sc.i > afterDate && sc.i < s.size() && !ScanTime(sc, time, settings))
            return false;
    } else {
        sc.i = start;
        date = 0;
        if (!ScanTime(sc, time, settings))
            return false;
    }
    sc.SkipBlanks();
    // Everything must have been read, so text left after a valid date or time makes the whole
    // input fail.
    if (sc.i != s.size())
        return false;
    value = ComposeDateTime(date, time);
    return true;
}
