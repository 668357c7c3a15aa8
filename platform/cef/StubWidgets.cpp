/*
 * Plays a select list's popup and cursor changes to the browser's client when a script line asks
 * for them. RunWidgetLine matches the line, Call cuts out its arguments and Numbers reads them;
 * the directive then goes to the client's display or render handler. Events are recorded even when
 * the client has no such handler, so the record shows what was asked for as well as what was
 * delivered. A known directive with wrong arguments is recorded as ignored but still counts as
 * taken.
 */
#include "StubWidgets.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace cefstub {

namespace {

// The colour of a select list's popup frame (B, G, R, A in memory).
constexpr uint32_t kSelectListColour = 0xFF3366CCu;

// "name(args)" with the text between the parentheses.
bool Call(const std::string& line, const std::string& name, std::string& args)
{
    // The length test comes first: it makes the index below valid and keeps the two parentheses
    // apart. For "f(1,2)" and the name "f", the arguments are the 3 characters from position 2.
    if (line.size() < name.size() + 2 || line.compare(0, name.size(), name) != 0 ||
        line[name.size()] != '(' || line.back() != ')')
        return false;
    args = line.substr(name.size() + 1, line.size() - name.size() - 2);
    return true;
}

// The comma-separated whole numbers of the arguments; false when one is not
// a number.
bool Numbers(const std::string& args, std::vector<long long>& out)
{
    size_t start = 0;
    // An equal start still enters the loop, so empty arguments and a trailing comma, as in "1,",
    // find no number and fail.
    while (start <= args.size()) {
        size_t end = args.find(',', start);
        if (end == std::string::npos)
            end = args.size();
        size_t a = args.find_first_not_of(' ', start);
        // With end at 0, end - 1 would wrap round and search the whole text.
        size_t z = args.find_last_not_of(' ', end == 0 ? 0 : end - 1);
        if (a == std::string::npos || a >= end || z < a)
            return false;
        long long value = 0;
        const auto result = std::from_chars(args.data() + a, args.data() + z + 1, value);
        // The number must fill its whole field: "12x" and "1 2" are refused, as is a value too
        // large for long long. A minus sign is accepted, a plus sign is not.
        if (result.ec != std::errc() || result.ptr != args.data() + z + 1)
            return false;
        out.push_back(value);
        start = end + 1;
        if (end == args.size())
            break;
    }
    return true;
}

void CursorChange(const BrowserPtr& b, int type, unsigned long handle)
{
    int handled = 0;
    if (auto display = HandlerOf<&cef_client_t::get_display_handler>(b);
        display && display->on_cursor_change) {
        cef_cursor_info_t info{};
        handled = display->on_cursor_change(display.Get(), NewBrowser(b), handle,
                                            static_cast<cef_cursor_type_t>(type), &info);
    }
    // Recorded after the call, unlike the popup events, because the record carries the handler's
    // answer; it is 0 when nobody was asked.
    Record("on_cursor_change", Field(b) + ",\"type\":" + std::to_string(type) + ",\"handle\":" +
                                   std::to_string(handle) + ",\"handled\":" + std::to_string(handled));
}

void PopupShow(const BrowserPtr& b, bool show)
{
    Record("on_popup_show", Field(b) + ",\"show\":" + (show ? "1" : "0"));
    if (auto render = HandlerOf<&cef_client_t::get_render_handler>(b); render && render->on_popup_show)
        render->on_popup_show(render.Get(), NewBrowser(b), show ? 1 : 0);
}

// The client hears of the popup in a fixed order: shown, its size, then its frame. Each callback
// it lacks is skipped.
void ShowSelectList(const BrowserPtr& b, const cef_rect_t& rect)
{
    PopupShow(b, true);
    auto render = HandlerOf<&cef_client_t::get_render_handler>(b);
    Record("on_popup_size", Field(b) + ",\"rect\":[" + std::to_string(rect.x) + "," + std::to_string(rect.y) +
                                "," + std::to_string(rect.width) + "," + std::to_string(rect.height) + "]");
    if (!render)
        return;
    if (render->on_popup_size)
        render->on_popup_size(render.Get(), NewBrowser(b), &rect);
    if (!render->on_paint)
        return;
    // The popup's frame is the rectangle's size in pixels.
    float scale = 1;
    cef_screen_info_t screen{};
    // The scale stays 1 when the client gives no screen info or a factor that is not positive.
    if (render->get_screen_info && render->get_screen_info(render.Get(), NewBrowser(b), &screen) &&
        screen.device_scale_factor > 0)
        scale = screen.device_scale_factor;
    // Rounded to the nearest pixel: a width of 101 at scale 1.5 is 151.5 and becomes 152.
    const int width = static_cast<int>(std::lround(rect.width * scale));
    const int height = static_cast<int>(std::lround(rect.height * scale));
    // An empty rectangle is still shown and sized, but has no frame to paint.
    if (width <= 0 || height <= 0)
        return;
    // Widened before multiplying, so that the pixel count is not computed in int.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, kSelectListColour);
    const cef_rect_t whole{0, 0, width, height};
    Record("popup_paint", Field(b) + ",\"width\":" + std::to_string(width) + ",\"height\":" +
                              std::to_string(height) + ",\"colour\":" + std::to_string(kSelectListColour));
    // The pixels live only until this function returns. The changed area is the whole frame, in
    // pixels from the popup's own corner.
    render->on_paint(render.Get(), NewBrowser(b), PET_POPUP, 1, &whole, pixels.data(), width, height);
}

} // namespace

bool RunWidgetLine(const BrowserPtr& b, const std::string& line)
{
    std::string args;
    std::vector<long long> n;
    if (Call(line, "cefstub.setCursor", args)) {
        if (Numbers(args, n) && n.size() == 2)
            CursorChange(b, static_cast<int>(n[0]), static_cast<unsigned long>(n[1]));
        else
            Record("script_ignored", Field(b) + ",\"line\":" + JsonQuoted(line));
        return true;
    }
    if (Call(line, "cefstub.showSelectList", args)) {
        if (Numbers(args, n) && n.size() == 4)
            ShowSelectList(b, cef_rect_t{static_cast<int>(n[0]), static_cast<int>(n[1]),
                                         static_cast<int>(n[2]), static_cast<int>(n[3])});
        else
            Record("script_ignored", Field(b) + ",\"line\":" + JsonQuoted(line));
        return true;
    }
    // Compared as a whole, so even a space between the parentheses makes it an unknown line.
    if (line == "cefstub.hideSelectList()") {
        PopupShow(b, false);
        return true;
    }
    return false;
}

} // namespace cefstub
