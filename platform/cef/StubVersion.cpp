// The version and API hash of the build that the stand-in answers for, the
// test-hook exports, and every export that the stand-in does not implement
// yet: those answer 0, nil or nothing.
#include "StubExports.h"

#include <type_traits>

#ifndef CEFSTUB_COMMIT_NUMBER
#define CEFSTUB_COMMIT_NUMBER 2719
#endif

namespace {

template <class T> T ZeroAnswer()
{
    if constexpr (!std::is_void_v<T>)
        return T{};
}

} // namespace

extern "C" {

int cef_version_info(int entry)
{
    static const int kVersion[8] = {109, 1, 18, CEFSTUB_COMMIT_NUMBER, 109, 0, 5414, 120};
    return entry >= 0 && entry < 8 ? kVersion[entry] : 0;
}

#ifndef CEFSTUB_WITHOUT_API_HASH_EXPORT
const char* cef_api_hash(int entry)
{
    static const char* const kHashes[3] = {"cefstub-platform-hash-109", "cefstub-universal-hash-109",
                                           "cefstub-commit-hash-2719"};
    return entry >= 0 && entry < 3 ? kHashes[entry] : nullptr;
}
#endif

void cef_execute_java_script_with_user_gesture_for_tests(cef_frame_t*, const cef_string_t*) {}

#ifndef CEFSTUB_WITHOUT_DATA_DIRECTORY_EXPORT
void cef_set_data_directory_for_tests(const cef_string_t*) {}
#endif

// The families implemented elsewhere in the stand-in.
#define CEFSTUB_ZERO_version(name, result, params)
#define CEFSTUB_ZERO_strings(name, result, params)
#define CEFSTUB_ZERO_lists(name, result, params)
#define CEFSTUB_ZERO_maps(name, result, params)
#define CEFSTUB_ZERO_multimaps(name, result, params)
#define CEFSTUB_ZERO_time(name, result, params)
#define CEFSTUB_ZERO_testhooks(name, result, params)
#define CEFSTUB_ZERO_process(name, result, params)
#define CEFSTUB_ZERO_global(name, result, params)
#define CEFSTUB_ZERO_tasks(name, result, params)
#define CEFSTUB_ZERO_encodings(name, result, params)
#define CEFSTUB_ZERO_browser(name, result, params)
// The rest answer zero, whatever their parameters. They are weak: an entry
// of these families that another file defines replaces its zero answer.
#define CEFSTUB_ZERO_ANSWER(name, result, params)                                                            \
    __attribute__((weak)) result name params                                                                 \
    {                                                                                                        \
        return ZeroAnswer<result>();                                                                         \
    }
#define CEFSTUB_ZERO_platform CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_files CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_objects CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_urls CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_paths CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_contexts CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_streams CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_requests CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_v8 CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_values CEFSTUB_ZERO_ANSWER
#define CEFSTUB_ZERO_BY_FAMILY(family, name, result, params) CEFSTUB_ZERO_##family(name, result, params)

// Their parameters are named in the export list and not used here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
QS_CEF_EXPORTS(CEFSTUB_ZERO_BY_FAMILY)
#pragma GCC diagnostic pop

} // extern "C"
