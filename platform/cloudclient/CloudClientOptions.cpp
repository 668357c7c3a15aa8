/*
 * Turns the arguments into TOptions in one pass from left to right that stops at the first one it
 * cannot use. A repeated option overrides its earlier value. What was read before a failure stays
 * in the options, so they are to be used only after true.
 */
#include "platform/cloudclient/CloudClientOptions.h"

#include <charconv>

namespace cloudclient {

namespace {

// The whole text has to be a number: from_chars takes no leading space or plus sign, and "12x"
// fails because the end is not reached. The range is tested after storing, so "256" for --exit
// returns false yet leaves 256 in value.
bool ParseNumber(const std::string& text, int low, int high, int& value)
{
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && at == end && !text.empty() && value >= low && value <= high;
}

bool ParseResult(const std::string& text, TResultKind& kind)
{
    if (text == "ok")
        kind = TResultKind::Ok;
    else if (text == "invalid")
        kind = TResultKind::Invalid;
    else if (text == "none")
        kind = TResultKind::None;
    else
        return false;
    return true;
}

} // namespace

bool ParseOptions(const std::vector<std::string>& args, TOptions& options, std::string& error)
{
    // A day is 86400000 ms, which fits an int.
    constexpr int kMaxRunMs = 24 * 3600 * 1000;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--signal" || name == "--log" || name == "--window") {
            (name == "--signal" ? options.Signal : name == "--log" ? options.Log : options.Window) = true;
            continue;
        }
        const bool takesValue = name == "--session" || name == "--game" || name == "--exit" ||
                                name == "--run-ms" || name == "--result";
        if (!takesValue) {
            error = "unknown option " + name;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "missing value of " + name;
            return false;
        }
        // The next argument is taken whatever it looks like: "--session --log" makes "--log" the
        // session id and does not turn on the log.
        const std::string& value = args[++i];
        bool ok = true;
        if (name == "--session")
            options.Session = value;
        else if (name == "--game")
            options.Game = value;
        else if (name == "--exit")
            ok = ParseNumber(value, 0, 255, options.ExitCode);
        else if (name == "--run-ms")
            ok = options.RunMsGiven = ParseNumber(value, 0, kMaxRunMs, options.RunMs);
        else
            ok = ParseResult(value, options.Result);
        if (!ok) {
            error = "bad value of " + name + ": " + value;
            return false;
        }
    }
    return true;
}

} // namespace cloudclient
