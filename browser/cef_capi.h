// Our own C declarations of the browser library's published interface, in
// the layout of its 109.1.18 build for Linux x86-64. The library is loaded at
// run time (CEFUtil) and reached only through the entry-point table of
// CEFAPI; the library stand-in in platform/cef implements the same list.
//
// Strings are taken in their UTF-16 form throughout: cef_string_t is
// cef_string_utf16_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include <pthread.h>
#include <sys/types.h>

extern "C" {

// ---------------------------------------------------------------------------
// Basic types

typedef char16_t char16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef uint16_t uint16;
typedef uint32_t cef_color_t;
typedef unsigned long cef_window_handle_t;
typedef pid_t cef_platform_thread_id_t;
typedef pthread_t cef_platform_thread_handle_t;
typedef struct _XDisplay XDisplay;

// ---------------------------------------------------------------------------
// Strings: characters, their count (no terminator counted) and the routine
// that frees the characters (nil when the record does not own them).

typedef struct _cef_string_wide_t
{
    wchar_t* str;
    size_t length;
    void (*dtor)(wchar_t* str);
} cef_string_wide_t;

typedef struct _cef_string_utf8_t
{
    char* str;
    size_t length;
    void (*dtor)(char* str);
} cef_string_utf8_t;

typedef struct _cef_string_utf16_t
{
    char16* str;
    size_t length;
    void (*dtor)(char16* str);
} cef_string_utf16_t;

typedef cef_string_wide_t* cef_string_userfree_wide_t;
typedef cef_string_utf8_t* cef_string_userfree_utf8_t;
typedef cef_string_utf16_t* cef_string_userfree_utf16_t;

typedef cef_string_utf16_t cef_string_t;
typedef cef_string_userfree_utf16_t cef_string_userfree_t;

// Opaque handles of the library's string containers.
typedef struct _cef_string_list_t* cef_string_list_t;
typedef struct _cef_string_map_t* cef_string_map_t;
typedef struct _cef_string_multimap_t* cef_string_multimap_t;

// ---------------------------------------------------------------------------
// Time

// Calendar time; day_of_week 0 is Sunday.
typedef struct _cef_time_t
{
    int year;
    int month;
    int day_of_week;
    int day_of_month;
    int hour;
    int minute;
    int second;
    int millisecond;
} cef_time_t;

// Microseconds since 1601-01-01 00:00 UTC.
typedef struct _cef_basetime_t
{
    int64 val;
} cef_basetime_t;

// ---------------------------------------------------------------------------
// Reference-counted and scoped structures: every structure of the interface
// starts with one of these bases.

typedef struct _cef_base_ref_counted_t
{
    size_t size;
    void (*add_ref)(struct _cef_base_ref_counted_t* self);
    int (*release)(struct _cef_base_ref_counted_t* self);
    int (*has_one_ref)(struct _cef_base_ref_counted_t* self);
    int (*has_at_least_one_ref)(struct _cef_base_ref_counted_t* self);
} cef_base_ref_counted_t;

typedef struct _cef_base_scoped_t
{
    size_t size;
    void (*del)(struct _cef_base_scoped_t* self);
} cef_base_scoped_t;

// ---------------------------------------------------------------------------
// Enumerations used by the records and the exports

typedef enum {
    LOGSEVERITY_DEFAULT,
    LOGSEVERITY_VERBOSE,
    LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
    LOGSEVERITY_INFO,
    LOGSEVERITY_WARNING,
    LOGSEVERITY_ERROR,
    LOGSEVERITY_FATAL,
    LOGSEVERITY_DISABLE = 99
} cef_log_severity_t;

typedef enum {
    STATE_DEFAULT = 0,
    STATE_ENABLED,
    STATE_DISABLED,
} cef_state_t;

typedef enum {
    CEF_COOKIE_SAME_SITE_UNSPECIFIED,
    CEF_COOKIE_SAME_SITE_NO_RESTRICTION,
    CEF_COOKIE_SAME_SITE_LAX_MODE,
    CEF_COOKIE_SAME_SITE_STRICT_MODE,
} cef_cookie_same_site_t;

typedef enum {
    CEF_COOKIE_PRIORITY_LOW = -1,
    CEF_COOKIE_PRIORITY_MEDIUM = 0,
    CEF_COOKIE_PRIORITY_HIGH = 1,
} cef_cookie_priority_t;

typedef enum {
    TID_UI,
    TID_FILE_BACKGROUND,
    TID_FILE_USER_VISIBLE,
    TID_FILE_USER_BLOCKING,
    TID_PROCESS_LAUNCHER,
    TID_IO,
    TID_RENDERER,
} cef_thread_id_t;

typedef enum {
    TP_BACKGROUND,
    TP_NORMAL,
    TP_DISPLAY,
    TP_REALTIME_AUDIO,
} cef_thread_priority_t;

typedef enum {
    ML_TYPE_DEFAULT,
    ML_TYPE_UI,
    ML_TYPE_IO,
} cef_message_loop_type_t;

typedef enum {
    COM_INIT_MODE_NONE,
    COM_INIT_MODE_STA,
    COM_INIT_MODE_MTA,
} cef_com_init_mode_t;

typedef enum {
    PK_DIR_CURRENT,
    PK_DIR_EXE,
    PK_DIR_MODULE,
    PK_DIR_TEMP,
    PK_FILE_EXE,
    PK_FILE_MODULE,
    PK_LOCAL_APP_DATA,
    PK_USER_DATA,
    PK_DIR_RESOURCES,
} cef_path_key_t;

typedef enum {
    JSON_PARSER_RFC = 0,
    JSON_PARSER_ALLOW_TRAILING_COMMAS = 1 << 0,
} cef_json_parser_options_t;

typedef enum {
    JSON_WRITER_DEFAULT = 0,
    JSON_WRITER_OMIT_BINARY_VALUES = 1 << 0,
    JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,
    JSON_WRITER_PRETTY_PRINT = 1 << 2,
} cef_json_writer_options_t;

typedef enum {
    UU_NONE = 0,
    UU_NORMAL = 1 << 0,
    UU_SPACES = 1 << 1,
    UU_PATH_SEPARATORS = 1 << 2,
    UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS = 1 << 3,
    UU_REPLACE_PLUS_WITH_SPACE = 1 << 4,
} cef_uri_unescape_rule_t;

typedef enum {
    CERT_STATUS_NONE = 0,
    CERT_STATUS_COMMON_NAME_INVALID = 1 << 0,
    CERT_STATUS_DATE_INVALID = 1 << 1,
    CERT_STATUS_AUTHORITY_INVALID = 1 << 2,
    CERT_STATUS_NO_REVOCATION_MECHANISM = 1 << 4,
    CERT_STATUS_UNABLE_TO_CHECK_REVOCATION = 1 << 5,
    CERT_STATUS_REVOKED = 1 << 6,
    CERT_STATUS_INVALID = 1 << 7,
    CERT_STATUS_WEAK_SIGNATURE_ALGORITHM = 1 << 8,
    CERT_STATUS_NON_UNIQUE_NAME = 1 << 10,
    CERT_STATUS_WEAK_KEY = 1 << 11,
    CERT_STATUS_PINNED_KEY_MISSING = 1 << 13,
    CERT_STATUS_NAME_CONSTRAINT_VIOLATION = 1 << 14,
    CERT_STATUS_VALIDITY_TOO_LONG = 1 << 15,
    CERT_STATUS_IS_EV = 1 << 16,
    CERT_STATUS_REV_CHECKING_ENABLED = 1 << 17,
    CERT_STATUS_SHA1_SIGNATURE_PRESENT = 1 << 19,
    CERT_STATUS_CT_COMPLIANCE_FAILED = 1 << 20,
} cef_cert_status_t;

typedef enum {
    XML_ENCODING_NONE = 0,
    XML_ENCODING_UTF8,
    XML_ENCODING_UTF16LE,
    XML_ENCODING_UTF16BE,
    XML_ENCODING_ASCII,
} cef_xml_encoding_type_t;

// ---------------------------------------------------------------------------
// Records

typedef struct _cef_rect_t
{
    int x;
    int y;
    int width;
    int height;
} cef_rect_t;

typedef struct _cef_main_args_t
{
    int argc;
    char** argv;
} cef_main_args_t;

typedef struct _cef_settings_t
{
    size_t size;
    int no_sandbox;
    cef_string_t browser_subprocess_path;
    cef_string_t framework_dir_path;
    cef_string_t main_bundle_path;
    int chrome_runtime;
    int multi_threaded_message_loop;
    int external_message_pump;
    int windowless_rendering_enabled;
    int command_line_args_disabled;
    cef_string_t cache_path;
    cef_string_t root_cache_path;
    cef_string_t user_data_path;
    int persist_session_cookies;
    int persist_user_preferences;
    cef_string_t user_agent;
    cef_string_t user_agent_product;
    cef_string_t locale;
    cef_string_t log_file;
    cef_log_severity_t log_severity;
    cef_string_t javascript_flags;
    cef_string_t resources_dir_path;
    cef_string_t locales_dir_path;
    int pack_loading_disabled;
    int remote_debugging_port;
    int uncaught_exception_stack_size;
    cef_color_t background_color;
    cef_string_t accept_language_list;
    cef_string_t cookieable_schemes_list;
    int cookieable_schemes_exclude_defaults;
} cef_settings_t;

typedef struct _cef_browser_settings_t
{
    size_t size;
    int windowless_frame_rate;
    cef_string_t standard_font_family;
    cef_string_t fixed_font_family;
    cef_string_t serif_font_family;
    cef_string_t sans_serif_font_family;
    cef_string_t cursive_font_family;
    cef_string_t fantasy_font_family;
    int default_font_size;
    int default_fixed_font_size;
    int minimum_font_size;
    int minimum_logical_font_size;
    cef_string_t default_encoding;
    cef_state_t remote_fonts;
    cef_state_t javascript;
    cef_state_t javascript_close_windows;
    cef_state_t javascript_access_clipboard;
    cef_state_t javascript_dom_paste;
    cef_state_t image_loading;
    cef_state_t image_shrink_standalone_to_fit;
    cef_state_t text_area_resize;
    cef_state_t tab_to_links;
    cef_state_t local_storage;
    cef_state_t databases;
    cef_state_t webgl;
    cef_color_t background_color;
    cef_string_t accept_language_list;
    cef_state_t chrome_status_bubble;
} cef_browser_settings_t;

typedef struct _cef_cookie_t
{
    cef_string_t name;
    cef_string_t value;
    cef_string_t domain;
    cef_string_t path;
    int secure;
    int httponly;
    cef_basetime_t creation;
    cef_basetime_t last_access;
    int has_expires;
    cef_basetime_t expires;
    cef_cookie_same_site_t same_site;
    cef_cookie_priority_t priority;
} cef_cookie_t;

// The Linux form.
typedef struct _cef_window_info_t
{
    cef_string_t window_name;
    cef_rect_t bounds;
    cef_window_handle_t parent_window;
    int windowless_rendering_enabled;
    int shared_texture_enabled;
    int external_begin_frame_enabled;
    cef_window_handle_t window;
} cef_window_info_t;

// ---------------------------------------------------------------------------
// Structures that the exports below only pass by pointer.

typedef struct _cef_app_t cef_app_t;
typedef struct _cef_binary_value_t cef_binary_value_t;
typedef struct _cef_browser_t cef_browser_t;
typedef struct _cef_client_t cef_client_t;
typedef struct _cef_command_line_t cef_command_line_t;
typedef struct _cef_completion_callback_t cef_completion_callback_t;
typedef struct _cef_cookie_manager_t cef_cookie_manager_t;
typedef struct _cef_dictionary_value_t cef_dictionary_value_t;
typedef struct _cef_drag_data_t cef_drag_data_t;
typedef struct _cef_end_tracing_callback_t cef_end_tracing_callback_t;
typedef struct _cef_frame_t cef_frame_t;
typedef struct _cef_image_t cef_image_t;
typedef struct _cef_list_value_t cef_list_value_t;
typedef struct _cef_media_router_t cef_media_router_t;
typedef struct _cef_menu_model_delegate_t cef_menu_model_delegate_t;
typedef struct _cef_menu_model_t cef_menu_model_t;
typedef struct _cef_post_data_element_t cef_post_data_element_t;
typedef struct _cef_post_data_t cef_post_data_t;
typedef struct _cef_preference_manager_t cef_preference_manager_t;
typedef struct _cef_print_settings_t cef_print_settings_t;
typedef struct _cef_process_message_t cef_process_message_t;
typedef struct _cef_read_handler_t cef_read_handler_t;
typedef struct _cef_request_context_handler_t cef_request_context_handler_t;
typedef struct _cef_request_context_settings_t cef_request_context_settings_t;
typedef struct _cef_request_context_t cef_request_context_t;
typedef struct _cef_request_t cef_request_t;
typedef struct _cef_resource_bundle_t cef_resource_bundle_t;
typedef struct _cef_response_t cef_response_t;
typedef struct _cef_scheme_handler_factory_t cef_scheme_handler_factory_t;
typedef struct _cef_server_handler_t cef_server_handler_t;
typedef struct _cef_shared_process_message_builder_t cef_shared_process_message_builder_t;
typedef struct _cef_stream_reader_t cef_stream_reader_t;
typedef struct _cef_stream_writer_t cef_stream_writer_t;
typedef struct _cef_task_runner_t cef_task_runner_t;
typedef struct _cef_task_t cef_task_t;
typedef struct _cef_thread_t cef_thread_t;
typedef struct _cef_urlparts_t cef_urlparts_t;
typedef struct _cef_urlrequest_client_t cef_urlrequest_client_t;
typedef struct _cef_urlrequest_t cef_urlrequest_t;
typedef struct _cef_v8accessor_t cef_v8accessor_t;
typedef struct _cef_v8array_buffer_release_callback_t cef_v8array_buffer_release_callback_t;
typedef struct _cef_v8context_t cef_v8context_t;
typedef struct _cef_v8handler_t cef_v8handler_t;
typedef struct _cef_v8interceptor_t cef_v8interceptor_t;
typedef struct _cef_v8stack_trace_t cef_v8stack_trace_t;
typedef struct _cef_v8value_t cef_v8value_t;
typedef struct _cef_value_t cef_value_t;
typedef struct _cef_waitable_event_t cef_waitable_event_t;
typedef struct _cef_write_handler_t cef_write_handler_t;
typedef struct _cef_xml_reader_t cef_xml_reader_t;
typedef struct _cef_zip_reader_t cef_zip_reader_t;

} // extern "C"

// ---------------------------------------------------------------------------
// Layout checks (Linux x86-64)

static_assert(sizeof(cef_string_t) == 24);
static_assert(sizeof(cef_time_t) == 32);
static_assert(sizeof(cef_basetime_t) == 8);
static_assert(sizeof(cef_base_ref_counted_t) == 40);
static_assert(sizeof(cef_base_scoped_t) == 16);
static_assert(sizeof(cef_main_args_t) == 16);

static_assert(sizeof(cef_settings_t) == 440);
static_assert(offsetof(cef_settings_t, browser_subprocess_path) == 16);
static_assert(offsetof(cef_settings_t, framework_dir_path) == 40);
static_assert(offsetof(cef_settings_t, main_bundle_path) == 64);
static_assert(offsetof(cef_settings_t, cache_path) == 112);
static_assert(offsetof(cef_settings_t, root_cache_path) == 136);
static_assert(offsetof(cef_settings_t, user_data_path) == 160);
static_assert(offsetof(cef_settings_t, user_agent) == 192);
static_assert(offsetof(cef_settings_t, user_agent_product) == 216);
static_assert(offsetof(cef_settings_t, locale) == 240);
static_assert(offsetof(cef_settings_t, log_file) == 264);
static_assert(offsetof(cef_settings_t, javascript_flags) == 296);
static_assert(offsetof(cef_settings_t, resources_dir_path) == 320);
static_assert(offsetof(cef_settings_t, locales_dir_path) == 344);
static_assert(offsetof(cef_settings_t, accept_language_list) == 384);
static_assert(offsetof(cef_settings_t, cookieable_schemes_list) == 408);

static_assert(sizeof(cef_browser_settings_t) == 288);
static_assert(offsetof(cef_browser_settings_t, standard_font_family) == 16);
static_assert(offsetof(cef_browser_settings_t, fixed_font_family) == 40);
static_assert(offsetof(cef_browser_settings_t, serif_font_family) == 64);
static_assert(offsetof(cef_browser_settings_t, sans_serif_font_family) == 88);
static_assert(offsetof(cef_browser_settings_t, cursive_font_family) == 112);
static_assert(offsetof(cef_browser_settings_t, fantasy_font_family) == 136);
static_assert(offsetof(cef_browser_settings_t, default_encoding) == 176);
static_assert(offsetof(cef_browser_settings_t, accept_language_list) == 256);

static_assert(sizeof(cef_cookie_t) == 144);
static_assert(offsetof(cef_cookie_t, name) == 0);
static_assert(offsetof(cef_cookie_t, value) == 24);
static_assert(offsetof(cef_cookie_t, domain) == 48);
static_assert(offsetof(cef_cookie_t, path) == 72);

static_assert(sizeof(cef_window_info_t) == 72);
static_assert(offsetof(cef_window_info_t, window_name) == 0);

// ---------------------------------------------------------------------------
// The library's exports in binding order, one entry each:
// X(family, name, result type, (parameters)). CEFAPI makes the function-pointer
// types and the entry-point table of it; the stand-in its export list.

// clang-format off
#define QS_CEF_EXPORTS(X) \
    X(version, cef_version_info, int, (int entry)) \
    X(version, cef_api_hash, const char*, (int entry)) \
    X(strings, cef_string_wide_set, int, (const wchar_t* src, size_t src_len, cef_string_wide_t* output, int copy)) \
    X(strings, cef_string_utf8_set, int, (const char* src, size_t src_len, cef_string_utf8_t* output, int copy)) \
    X(strings, cef_string_utf16_set, int, (const char16* src, size_t src_len, cef_string_utf16_t* output, int copy)) \
    X(strings, cef_string_wide_clear, void, (cef_string_wide_t* str)) \
    X(strings, cef_string_utf8_clear, void, (cef_string_utf8_t* str)) \
    X(strings, cef_string_utf16_clear, void, (cef_string_utf16_t* str)) \
    X(strings, cef_string_wide_cmp, int, (const cef_string_wide_t* str1, const cef_string_wide_t* str2)) \
    X(strings, cef_string_utf8_cmp, int, (const cef_string_utf8_t* str1, const cef_string_utf8_t* str2)) \
    X(strings, cef_string_utf16_cmp, int, (const cef_string_utf16_t* str1, const cef_string_utf16_t* str2)) \
    X(strings, cef_string_wide_to_utf8, int, (const wchar_t* src, size_t src_len, cef_string_utf8_t* output)) \
    X(strings, cef_string_utf8_to_wide, int, (const char* src, size_t src_len, cef_string_wide_t* output)) \
    X(strings, cef_string_wide_to_utf16, int, (const wchar_t* src, size_t src_len, cef_string_utf16_t* output)) \
    X(strings, cef_string_utf16_to_wide, int, (const char16* src, size_t src_len, cef_string_wide_t* output)) \
    X(strings, cef_string_utf8_to_utf16, int, (const char* src, size_t src_len, cef_string_utf16_t* output)) \
    X(strings, cef_string_utf16_to_utf8, int, (const char16* src, size_t src_len, cef_string_utf8_t* output)) \
    X(strings, cef_string_ascii_to_wide, int, (const char* src, size_t src_len, cef_string_wide_t* output)) \
    X(strings, cef_string_ascii_to_utf16, int, (const char* src, size_t src_len, cef_string_utf16_t* output)) \
    X(strings, cef_string_userfree_wide_alloc, cef_string_userfree_wide_t, ()) \
    X(strings, cef_string_userfree_utf8_alloc, cef_string_userfree_utf8_t, ()) \
    X(strings, cef_string_userfree_utf16_alloc, cef_string_userfree_utf16_t, ()) \
    X(strings, cef_string_userfree_wide_free, void, (cef_string_userfree_wide_t str)) \
    X(strings, cef_string_userfree_utf8_free, void, (cef_string_userfree_utf8_t str)) \
    X(strings, cef_string_userfree_utf16_free, void, (cef_string_userfree_utf16_t str)) \
    X(strings, cef_string_utf16_to_lower, int, (const char16* src, size_t src_len, cef_string_utf16_t* output)) \
    X(strings, cef_string_utf16_to_upper, int, (const char16* src, size_t src_len, cef_string_utf16_t* output)) \
    X(lists, cef_string_list_alloc, cef_string_list_t, ()) \
    X(lists, cef_string_list_size, size_t, (cef_string_list_t list)) \
    X(lists, cef_string_list_value, int, (cef_string_list_t list, size_t index, cef_string_t* value)) \
    X(lists, cef_string_list_append, void, (cef_string_list_t list, const cef_string_t* value)) \
    X(lists, cef_string_list_clear, void, (cef_string_list_t list)) \
    X(lists, cef_string_list_free, void, (cef_string_list_t list)) \
    X(lists, cef_string_list_copy, cef_string_list_t, (cef_string_list_t list)) \
    X(maps, cef_string_map_alloc, cef_string_map_t, ()) \
    X(maps, cef_string_map_size, size_t, (cef_string_map_t map)) \
    X(maps, cef_string_map_find, int, (cef_string_map_t map, const cef_string_t* key, cef_string_t* value)) \
    X(maps, cef_string_map_key, int, (cef_string_map_t map, size_t index, cef_string_t* key)) \
    X(maps, cef_string_map_value, int, (cef_string_map_t map, size_t index, cef_string_t* value)) \
    X(maps, cef_string_map_append, int, (cef_string_map_t map, const cef_string_t* key, const cef_string_t* value)) \
    X(maps, cef_string_map_clear, void, (cef_string_map_t map)) \
    X(maps, cef_string_map_free, void, (cef_string_map_t map)) \
    X(multimaps, cef_string_multimap_alloc, cef_string_multimap_t, ()) \
    X(multimaps, cef_string_multimap_size, size_t, (cef_string_multimap_t map)) \
    X(multimaps, cef_string_multimap_find_count, size_t, (cef_string_multimap_t map, const cef_string_t* key)) \
    X(multimaps, cef_string_multimap_enumerate, int, (cef_string_multimap_t map, const cef_string_t* key, size_t value_index, cef_string_t* value)) \
    X(multimaps, cef_string_multimap_key, int, (cef_string_multimap_t map, size_t index, cef_string_t* key)) \
    X(multimaps, cef_string_multimap_value, int, (cef_string_multimap_t map, size_t index, cef_string_t* value)) \
    X(multimaps, cef_string_multimap_append, int, (cef_string_multimap_t map, const cef_string_t* key, const cef_string_t* value)) \
    X(multimaps, cef_string_multimap_clear, void, (cef_string_multimap_t map)) \
    X(multimaps, cef_string_multimap_free, void, (cef_string_multimap_t map)) \
    X(time, cef_time_to_timet, int, (const cef_time_t* cef_time, time_t* time)) \
    X(time, cef_time_from_timet, int, (time_t time, cef_time_t* cef_time)) \
    X(time, cef_time_to_doublet, int, (const cef_time_t* cef_time, double* time)) \
    X(time, cef_time_from_doublet, int, (double time, cef_time_t* cef_time)) \
    X(time, cef_time_now, int, (cef_time_t* cef_time)) \
    X(time, cef_basetime_now, cef_basetime_t, ()) \
    X(time, cef_time_delta, int, (const cef_time_t* cef_time1, const cef_time_t* cef_time2, long long* delta)) \
    X(time, cef_time_to_basetime, int, (const cef_time_t* from, cef_basetime_t* to)) \
    X(time, cef_time_from_basetime, int, (const cef_basetime_t from, cef_time_t* to)) \
    X(platform, cef_get_current_platform_thread_id, cef_platform_thread_id_t, ()) \
    X(platform, cef_get_current_platform_thread_handle, cef_platform_thread_handle_t, ()) \
    X(platform, cef_get_xdisplay, XDisplay*, ()) \
    X(process, cef_execute_process, int, (const cef_main_args_t* args, cef_app_t* application, void* windows_sandbox_info)) \
    X(process, cef_initialize, int, (const cef_main_args_t* args, const cef_settings_t* settings, cef_app_t* application, void* windows_sandbox_info)) \
    X(process, cef_shutdown, void, ()) \
    X(process, cef_do_message_loop_work, void, ()) \
    X(process, cef_run_message_loop, void, ()) \
    X(process, cef_quit_message_loop, void, ()) \
    X(browser, cef_browser_host_create_browser, int, (const cef_window_info_t* windowInfo, cef_client_t* client, const cef_string_t* url, const cef_browser_settings_t* settings, cef_dictionary_value_t* extra_info, cef_request_context_t* request_context)) \
    X(browser, cef_browser_host_create_browser_sync, cef_browser_t*, (const cef_window_info_t* windowInfo, cef_client_t* client, const cef_string_t* url, const cef_browser_settings_t* settings, cef_dictionary_value_t* extra_info, cef_request_context_t* request_context)) \
    X(global, cef_command_line_create, cef_command_line_t*, ()) \
    X(global, cef_command_line_get_global, cef_command_line_t*, ()) \
    X(global, cef_cookie_manager_get_global_manager, cef_cookie_manager_t*, (cef_completion_callback_t* callback)) \
    X(global, cef_crash_reporting_enabled, int, ()) \
    X(global, cef_set_crash_key_value, void, (const cef_string_t* key, const cef_string_t* value)) \
    X(files, cef_drag_data_create, cef_drag_data_t*, ()) \
    X(files, cef_create_directory, int, (const cef_string_t* full_path)) \
    X(files, cef_get_temp_directory, int, (cef_string_t* temp_dir)) \
    X(files, cef_create_new_temp_directory, int, (const cef_string_t* prefix, cef_string_t* new_temp_path)) \
    X(files, cef_create_temp_directory_in_directory, int, (const cef_string_t* base_dir, const cef_string_t* prefix, cef_string_t* new_dir)) \
    X(files, cef_directory_exists, int, (const cef_string_t* path)) \
    X(files, cef_delete_file, int, (const cef_string_t* path, int recursive)) \
    X(files, cef_zip_directory, int, (const cef_string_t* src_dir, const cef_string_t* dest_file, int include_hidden_files)) \
    X(files, cef_load_crlsets_file, void, (const cef_string_t* path)) \
    X(objects, cef_is_rtl, int, ()) \
    X(objects, cef_image_create, cef_image_t*, ()) \
    X(objects, cef_media_router_get_global, cef_media_router_t*, (cef_completion_callback_t* callback)) \
    X(objects, cef_menu_model_create, cef_menu_model_t*, (cef_menu_model_delegate_t* delegate)) \
    X(urls, cef_add_cross_origin_whitelist_entry, int, (const cef_string_t* source_origin, const cef_string_t* target_protocol, const cef_string_t* target_domain, int allow_target_subdomains)) \
    X(urls, cef_remove_cross_origin_whitelist_entry, int, (const cef_string_t* source_origin, const cef_string_t* target_protocol, const cef_string_t* target_domain, int allow_target_subdomains)) \
    X(urls, cef_clear_cross_origin_whitelist, int, ()) \
    X(urls, cef_resolve_url, int, (const cef_string_t* base_url, const cef_string_t* relative_url, cef_string_t* resolved_url)) \
    X(urls, cef_parse_url, int, (const cef_string_t* url, cef_urlparts_t* parts)) \
    X(urls, cef_create_url, int, (const cef_urlparts_t* parts, cef_string_t* url)) \
    X(urls, cef_format_url_for_security_display, cef_string_userfree_t, (const cef_string_t* origin_url)) \
    X(urls, cef_get_mime_type, cef_string_userfree_t, (const cef_string_t* extension)) \
    X(encodings, cef_get_extensions_for_mime_type, void, (const cef_string_t* mime_type, cef_string_list_t extensions)) \
    X(encodings, cef_base64encode, cef_string_userfree_t, (const void* data, size_t data_size)) \
    X(encodings, cef_base64decode, cef_binary_value_t*, (const cef_string_t* data)) \
    X(encodings, cef_uriencode, cef_string_userfree_t, (const cef_string_t* text, int use_plus)) \
    X(encodings, cef_uridecode, cef_string_userfree_t, (const cef_string_t* text, int convert_to_utf8, cef_uri_unescape_rule_t unescape_rule)) \
    X(encodings, cef_parse_json, cef_value_t*, (const cef_string_t* json_string, cef_json_parser_options_t options)) \
    X(encodings, cef_parse_json_buffer, cef_value_t*, (const void* json, size_t json_size, cef_json_parser_options_t options)) \
    X(encodings, cef_parse_jsonand_return_error, cef_value_t*, (const cef_string_t* json_string, cef_json_parser_options_t options, cef_string_t* error_msg_out)) \
    X(encodings, cef_write_json, cef_string_userfree_t, (cef_value_t* node, cef_json_writer_options_t options)) \
    X(paths, cef_get_path, int, (cef_path_key_t key, cef_string_t* path)) \
    X(paths, cef_preference_manager_get_global, cef_preference_manager_t*, ()) \
    X(paths, cef_print_settings_create, cef_print_settings_t*, ()) \
    X(paths, cef_process_message_create, cef_process_message_t*, (const cef_string_t* name)) \
    X(paths, cef_launch_process, int, (cef_command_line_t* command_line)) \
    X(paths, cef_request_create, cef_request_t*, ()) \
    X(paths, cef_post_data_create, cef_post_data_t*, ()) \
    X(paths, cef_post_data_element_create, cef_post_data_element_t*, ()) \
    X(paths, cef_request_context_get_global_context, cef_request_context_t*, ()) \
    X(contexts, cef_request_context_create_context, cef_request_context_t*, (const cef_request_context_settings_t* settings, cef_request_context_handler_t* handler)) \
    X(contexts, cef_create_context_shared, cef_request_context_t*, (cef_request_context_t* other, cef_request_context_handler_t* handler)) \
    X(contexts, cef_resource_bundle_get_global, cef_resource_bundle_t*, ()) \
    X(contexts, cef_response_create, cef_response_t*, ()) \
    X(contexts, cef_register_scheme_handler_factory, int, (const cef_string_t* scheme_name, const cef_string_t* domain_name, cef_scheme_handler_factory_t* factory)) \
    X(contexts, cef_clear_scheme_handler_factories, int, ()) \
    X(contexts, cef_server_create, void, (const cef_string_t* address, uint16 port, int backlog, cef_server_handler_t* handler)) \
    X(contexts, cef_shared_process_message_builder_create, cef_shared_process_message_builder_t*, (const cef_string_t* name, size_t byte_size)) \
    X(streams, cef_is_cert_status_error, int, (cef_cert_status_t status)) \
    X(streams, cef_stream_reader_create_for_file, cef_stream_reader_t*, (const cef_string_t* fileName)) \
    X(streams, cef_stream_reader_create_for_data, cef_stream_reader_t*, (void* data, size_t size)) \
    X(streams, cef_stream_reader_create_for_handler, cef_stream_reader_t*, (cef_read_handler_t* handler)) \
    X(streams, cef_stream_writer_create_for_file, cef_stream_writer_t*, (const cef_string_t* fileName)) \
    X(streams, cef_stream_writer_create_for_handler, cef_stream_writer_t*, (cef_write_handler_t* handler)) \
    X(tasks, cef_currently_on, int, (cef_thread_id_t threadId)) \
    X(tasks, cef_post_task, int, (cef_thread_id_t threadId, cef_task_t* task)) \
    X(tasks, cef_post_delayed_task, int, (cef_thread_id_t threadId, cef_task_t* task, int64 delay_ms)) \
    X(tasks, cef_task_runner_get_for_current_thread, cef_task_runner_t*, ()) \
    X(tasks, cef_task_runner_get_for_thread, cef_task_runner_t*, (cef_thread_id_t threadId)) \
    X(tasks, cef_thread_create, cef_thread_t*, (const cef_string_t* display_name, cef_thread_priority_t priority, cef_message_loop_type_t message_loop_type, int stoppable, cef_com_init_mode_t com_init_mode)) \
    X(tasks, cef_begin_tracing, int, (const cef_string_t* categories, cef_completion_callback_t* callback)) \
    X(tasks, cef_end_tracing, int, (const cef_string_t* tracing_file, cef_end_tracing_callback_t* callback)) \
    X(tasks, cef_now_from_system_trace_time, int64, ()) \
    X(requests, cef_urlrequest_create, cef_urlrequest_t*, (cef_request_t* request, cef_urlrequest_client_t* client, cef_request_context_t* request_context)) \
    X(requests, cef_register_extension, int, (const cef_string_t* extension_name, const cef_string_t* javascript_code, cef_v8handler_t* handler)) \
    X(v8, cef_v8context_get_current_context, cef_v8context_t*, ()) \
    X(v8, cef_v8context_get_entered_context, cef_v8context_t*, ()) \
    X(v8, cef_v8context_in_context, int, ()) \
    X(v8, cef_v8value_create_undefined, cef_v8value_t*, ()) \
    X(v8, cef_v8value_create_null, cef_v8value_t*, ()) \
    X(v8, cef_v8value_create_bool, cef_v8value_t*, (int value)) \
    X(v8, cef_v8value_create_int, cef_v8value_t*, (int32 value)) \
    X(v8, cef_v8value_create_uint, cef_v8value_t*, (uint32 value)) \
    X(v8, cef_v8value_create_double, cef_v8value_t*, (double value)) \
    X(v8, cef_v8value_create_date, cef_v8value_t*, (cef_basetime_t date)) \
    X(v8, cef_v8value_create_string, cef_v8value_t*, (const cef_string_t* value)) \
    X(v8, cef_v8value_create_object, cef_v8value_t*, (cef_v8accessor_t* accessor, cef_v8interceptor_t* interceptor)) \
    X(v8, cef_v8value_create_array, cef_v8value_t*, (int length)) \
    X(v8, cef_v8value_create_array_buffer, cef_v8value_t*, (void* buffer, size_t length, cef_v8array_buffer_release_callback_t* release_callback)) \
    X(v8, cef_v8value_create_function, cef_v8value_t*, (const cef_string_t* name, cef_v8handler_t* handler)) \
    X(v8, cef_v8value_create_promise, cef_v8value_t*, ()) \
    X(v8, cef_v8stack_trace_get_current, cef_v8stack_trace_t*, (int frame_limit)) \
    X(values, cef_value_create, cef_value_t*, ()) \
    X(values, cef_binary_value_create, cef_binary_value_t*, (const void* data, size_t data_size)) \
    X(values, cef_dictionary_value_create, cef_dictionary_value_t*, ()) \
    X(values, cef_list_value_create, cef_list_value_t*, ()) \
    X(values, cef_waitable_event_create, cef_waitable_event_t*, (int automatic_reset, int initially_signaled)) \
    X(values, cef_xml_reader_create, cef_xml_reader_t*, (cef_stream_reader_t* stream, cef_xml_encoding_type_t encodingType, const cef_string_t* URI)) \
    X(values, cef_zip_reader_create, cef_zip_reader_t*, (cef_stream_reader_t* stream)) \
    X(testhooks, cef_execute_java_script_with_user_gesture_for_tests, void, (cef_frame_t* frame, const cef_string_t* javascript)) \
    X(testhooks, cef_set_data_directory_for_tests, void, (const cef_string_t* dir))
// clang-format on

#define QS_CEF_COUNT_EXPORT(family, name, result, params) +1
constexpr int kCefExportCount = 0 QS_CEF_EXPORTS(QS_CEF_COUNT_EXPORT);
#undef QS_CEF_COUNT_EXPORT
static_assert(kCefExportCount == 166);
