/*
 * Records raw return addresses when an exception is built and leaves the costlier symbol look-up
 * until the trace is asked for as text. The two functions on exception_ptr rethrow the held
 * exception to learn its type.
 */
#include "base/core/Exceptions.h"

#include "base/text/Format.h"
#include "base/text/Utf.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <typeinfo>

namespace {
constexpr int kMaxFrames = 64;

// The demangled text is malloc'd, so it is copied and then freed; on failure the mangled name is
// returned unchanged.
std::string Demangle(const char* name)
{
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string r = (status == 0 && d) ? d : name;
    std::free(d);
    return r;
}
} // namespace

Exception::Exception(std::string message) : message_(std::move(message)), frames_(CaptureStack(1)) {}

Exception::Exception(const UnicodeString& message) : Exception(StrToUtf8(message)) {}

std::string Exception::StackTrace() const
{
    return DescribeStack(frames_);
}

std::vector<void*> CaptureStack(int skip)
{
    void* buf[kMaxFrames];
    int n = backtrace(buf, kMaxFrames);
    std::vector<void*> frames;
    // buf[0] lies in CaptureStack itself, hence the extra 1: the constructor's skip of 1 starts
    // the copy at buf[2].
    for (int i = skip + 1; i < n; ++i)
        frames.push_back(buf[i]);
    return frames;
}

std::string DescribeStack(const std::vector<void*>& frames)
{
    std::string out;
    for (void* f : frames) {
        out += Format("%p", {f});
        Dl_info info{};
        // An address can lie in a loaded module without a known symbol; the module's file name is
        // printed then.
        if (dladdr(f, &info) && info.dli_sname) {
            out += ' ';
            out += Demangle(info.dli_sname);
        } else if (info.dli_fname) {
            out += ' ';
            out += info.dli_fname;
        }
        out += '\n';
    }
    return out;
}

std::string ExceptionClassName(const std::exception_ptr& e)
{
    if (!e)
        return {};
    try {
        // Exception derives from std::exception, so its handler has to come first or ClassName()
        // would never be reached.
        std::rethrow_exception(e);
    } catch (const Exception& ex) {
        return ex.ClassName();
    } catch (const std::exception& ex) {
        return Demangle(typeid(ex).name());
    } catch (...) {
        return "unknown exception";
    }
}

std::string ExceptionMessage(const std::exception_ptr& e)
{
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return {};
    }
}
