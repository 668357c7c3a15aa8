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
// The short names stand for the fixed-width types of cstdint, so the records and exports below
// keep the same widths on both sides of the call. Replacing one with a plain int or long would tie
// the layout to the compiler's choice instead.
typedef int32_t int32;
typedef uint32_t uint32;
// On Linux x86-64 int64_t is long, a different C++ type from long long although both take 8 bytes.
// An int64 variable therefore cannot be passed by address to cef_time_delta, whose result
// parameter is a long long pointer; declare a long long there.
typedef int64_t int64;
typedef uint64_t uint64;
typedef uint16_t uint16;
// One colour packed in 32 bits as alpha, red, green, blue from the highest byte down: opaque red
// is 0xFFFF0000. A zero value is fully transparent black, which matters for records that are
// cleared before use.
typedef uint32_t cef_color_t;
// An X11 window id, not a pointer. unsigned long is 8 bytes on Linux x86-64, and the 72-byte size
// asserted for cef_window_info_t depends on that width.
typedef unsigned long cef_window_handle_t;
typedef pid_t cef_platform_thread_id_t;
typedef pthread_t cef_platform_thread_handle_t;
// Declared as an incomplete type, so this header needs no Xlib include. It names the same struct
// tag that Xlib uses for its Display, so the pointer from cef_get_xdisplay can be handed to Xlib
// calls.
typedef struct _XDisplay XDisplay;
typedef unsigned long cef_cursor_handle_t;
// A pointer to the still incomplete event union. It can be passed along here, but reading an event
// through it requires the Xlib header.
typedef union _XEvent* cef_event_handle_t;

// ---------------------------------------------------------------------------
// Strings: characters, their count (no terminator counted) and the routine
// that frees the characters (nil when the record does not own them).

typedef struct _cef_string_wide_t
{
    // wchar_t is 4 bytes on Linux, so this form holds one whole code point per unit and cannot be
    // reinterpreted as the UTF-16 record, although both records have the same three-field shape.
    wchar_t* str;
    size_t length;
    void (*dtor)(wchar_t* str);
} cef_string_wide_t;

// The length counts bytes, not characters: the single letter é takes two bytes and gives length 2.
// Code that cuts the text by length must not split such a sequence.
typedef struct _cef_string_utf8_t
{
    char* str;
    size_t length;
    void (*dtor)(char* str);
} cef_string_utf8_t;

// The length counts 16-bit units, so a character outside the basic plane, stored as a surrogate
// pair, counts as 2. Three 8-byte fields make 24 bytes, the size asserted below and the step
// between neighbouring strings in the settings records.
typedef struct _cef_string_utf16_t
{
    char16* str;
    size_t length;
    // Whoever replaces str in a record with a non-nil dtor has to run that dtor on the old
    // characters first, or they leak. A record that borrows its characters leaves this nil, and
    // then the characters must outlive every use of the record.
    void (*dtor)(char16* str);
} cef_string_utf16_t;

// The userfree types point to a record that is itself allocated, together with its characters.
// They go back through the matching cef_string_userfree_*_free export; the clear exports release
// the characters but leave the record allocated.
typedef cef_string_wide_t* cef_string_userfree_wide_t;
typedef cef_string_utf8_t* cef_string_userfree_utf8_t;
typedef cef_string_utf16_t* cef_string_userfree_utf16_t;

// The string form is chosen by these two aliases together. They must match the form the loaded
// library was built with, since the library reads and writes cef_string_t fields in place inside
// the records below.
typedef cef_string_utf16_t cef_string_t;
typedef cef_string_userfree_utf16_t cef_string_userfree_t;

// Opaque handles of the library's string containers.
typedef struct _cef_string_list_t* cef_string_list_t;
typedef struct _cef_string_map_t* cef_string_map_t;
// Unlike the plain map, a multimap can hold several values under one key. That is why its exports
// pair find_count with enumerate: first ask how many values a key has, then fetch them by
// value_index from 0 to count - 1.
typedef struct _cef_string_multimap_t* cef_string_multimap_t;

// ---------------------------------------------------------------------------
// Time

// Calendar time; day_of_week 0 is Sunday.
typedef struct _cef_time_t
{
    // Months and days of the month count from 1, while day_of_week counts from 0. 1 January 1970,
    // a Thursday, is year 1970, month 1, day_of_week 4, day_of_month 1. The eight ints make the 32
    // bytes asserted below.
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
    // The Unix epoch lies 11,644,473,600 seconds after the starting point, so 1970-01-01 00:00 UTC
    // is stored as 11644473600000000. Converting from Unix seconds means adding that offset and
    // then multiplying by 1,000,000.
    int64 val;
} cef_basetime_t;

// ---------------------------------------------------------------------------
// Reference-counted and scoped structures: every structure of the interface
// starts with one of these bases.

typedef struct _cef_base_ref_counted_t
{
    // The byte size of the whole structure that begins with this base, not of the base alone. A
    // structure that puts three function members directly after it has 40 + 3 * 8 = 64 here;
    // whoever fills in a structure for the library must set it.
    size_t size;
    void (*add_ref)(struct _cef_base_ref_counted_t* self);
    // Answers nonzero when this call dropped the last reference. The object may be gone by then,
    // so the pointer must not be used after a release unless the caller still holds another
    // reference.
    int (*release)(struct _cef_base_ref_counted_t* self);
    // The two queries differ in their bound: this one asks whether the count is exactly one, the
    // next whether it is one or more. Either answer can be out of date at once when other threads
    // hold references.
    int (*has_one_ref)(struct _cef_base_ref_counted_t* self);
    int (*has_at_least_one_ref)(struct _cef_base_ref_counted_t* self);
} cef_base_ref_counted_t;

// The base for structures that have one owner and no count. There is no way to prolong the life of
// such an object, so a pointer lent for a call must not be kept after the call returns.
typedef struct _cef_base_scoped_t
{
    size_t size;
    // Frees the object on behalf of its owner. A receiver that was only lent the structure must
    // leave it alone.
    void (*del)(struct _cef_base_scoped_t* self);
} cef_base_scoped_t;

// ---------------------------------------------------------------------------
// Enumerations used by the records and the exports

typedef enum {
    LOGSEVERITY_DEFAULT,
    LOGSEVERITY_VERBOSE,
    // Sharing the value 1 with LOGSEVERITY_VERBOSE keeps the count going from there: INFO is 2,
    // WARNING 3, ERROR 4 and FATAL 5. A switch cannot have a case for both VERBOSE and DEBUG,
    // because the labels would be equal.
    LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
    LOGSEVERITY_INFO,
    LOGSEVERITY_WARNING,
    LOGSEVERITY_ERROR,
    LOGSEVERITY_FATAL,
    // Set far above FATAL and out of sequence, so the number has to stay explicit; left to count
    // on, it would become 6.
    LOGSEVERITY_DISABLE = 99
} cef_log_severity_t;

// Three states, not a boolean. Zero leaves the choice to the library, so a cleared settings record
// changes nothing, and switching a feature off takes STATE_DISABLED, which is 2. Assigning true or
// false would mean enabled or default.
typedef enum {
    STATE_DEFAULT = 0,
    STATE_ENABLED,
    STATE_DISABLED,
} cef_state_t;

// The values run from 0 to 3. A cleared cookie record therefore says that no same-site rule was
// given, which is not the same as NO_RESTRICTION, 1.
typedef enum {
    CEF_COOKIE_SAME_SITE_UNSPECIFIED,
    CEF_COOKIE_SAME_SITE_NO_RESTRICTION,
    CEF_COOKIE_SAME_SITE_LAX_MODE,
    CEF_COOKIE_SAME_SITE_STRICT_MODE,
} cef_cookie_same_site_t;

// The middle priority is the zero value, so a cleared cookie record has normal priority. The -1
// makes the type signed; storing it in an unsigned field and comparing would put LOW above HIGH.
typedef enum {
    CEF_COOKIE_PRIORITY_LOW = -1,
    CEF_COOKIE_PRIORITY_MEDIUM = 0,
    CEF_COOKIE_PRIORITY_HIGH = 1,
} cef_cookie_priority_t;

// The numbers are handed to the library as they are by the task exports, so the order is part of
// the interface. The assertion near the end pins the first entry to 0 and TID_IO to 5; an entry
// inserted between them breaks the build.
typedef enum {
    TID_UI,
    TID_FILE_BACKGROUND,
    TID_FILE_USER_VISIBLE,
    TID_FILE_USER_BLOCKING,
    TID_PROCESS_LAUNCHER,
    TID_IO,
    TID_RENDERER,
} cef_thread_id_t;

// Passed as the second argument of cef_thread_create, with the values 0 to 3 rising from
// background to real-time audio.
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

// COM exists only on Windows. The type is still needed here because cef_thread_create takes it as
// its last parameter, and leaving that out would change the signature.
typedef enum {
    COM_INIT_MODE_NONE,
    COM_INIT_MODE_STA,
    COM_INIT_MODE_MTA,
} cef_com_init_mode_t;

// Keys for cef_get_path. The PK_DIR entries name directories, while PK_FILE_EXE and PK_FILE_MODULE
// name a file, so a caller that wants to append a file name has to pick the directory key.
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

// Bit values meant to be combined. In C++ joining two enumerators with | gives an int, which needs
// a cast back to this type before it can be passed to a parse export.
typedef enum {
    JSON_PARSER_RFC = 0,
    JSON_PARSER_ALLOW_TRAILING_COMMAS = 1 << 0,
} cef_json_parser_options_t;

// The default writes compact text; PRETTY_PRINT, 4, can be joined with the omit flags, so pretty
// output without binary values is 4 + 1 = 5.
typedef enum {
    JSON_WRITER_DEFAULT = 0,
    JSON_WRITER_OMIT_BINARY_VALUES = 1 << 0,
    JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,
    JSON_WRITER_PRETTY_PRINT = 1 << 2,
} cef_json_writer_options_t;

// Zero switches unescaping off altogether, which is why ordinary unescaping has a bit of its own.
// Unescaping a query value with spaces and plus signs, for example, combines UU_SPACES, 2, and
// UU_REPLACE_PLUS_WITH_SPACE, 16, into 18.
typedef enum {
    UU_NONE = 0,
    UU_NORMAL = 1 << 0,
    UU_SPACES = 1 << 1,
    UU_PATH_SEPARATORS = 1 << 2,
    UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS = 1 << 3,
    UU_REPLACE_PLUS_WITH_SPACE = 1 << 4,
} cef_uri_unescape_rule_t;

// The shifts skip bits 3, 9, 12 and 18, so each entry has to keep its explicit number. Not every
// bit is an error: IS_EV and REV_CHECKING_ENABLED merely describe the certificate. Testing the
// status for nonzero would report those as failures, so use cef_is_cert_status_error to decide.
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

typedef enum {
    CEF_PREFERENCES_TYPE_GLOBAL = 0,
    CEF_PREFERENCES_TYPE_REQUEST_CONTEXT,
} cef_preferences_type_t;

// Tells whether a painted buffer belongs to the page itself or to a popup widget, such as an open
// select list, which is drawn over the page at its own position.
typedef enum {
    PET_VIEW = 0,
    PET_POPUP,
} cef_paint_element_type_t;

// Zero cancels. A handler that leaves its result cleared therefore stops the operation, and a
// handler that wants it to proceed must answer 1, or 2 when it will decide later through a
// callback.
typedef enum {
    RV_CANCEL = 0,
    RV_CONTINUE,
    RV_CONTINUE_ASYNC,
} cef_return_value_t;

typedef enum {
    JSDIALOGTYPE_ALERT = 0,
    JSDIALOGTYPE_CONFIRM,
    JSDIALOGTYPE_PROMPT,
} cef_jsdialog_type_t;

// OPEN_MULTIPLE is the one mode whose answer can hold several paths; the others end with at most
// one.
typedef enum {
    FILE_DIALOG_OPEN = 0,
    FILE_DIALOG_OPEN_MULTIPLE,
    FILE_DIALOG_OPEN_FOLDER,
    FILE_DIALOG_SAVE,
} cef_file_dialog_mode_t;

// Bits for the modifiers fields of the mouse, touch and key events. Besides the keyboard modifiers
// they carry the mouse buttons held down: a drag with the left button while Control and Shift are
// pressed has 16 + 4 + 2 = 22.
typedef enum {
    EVENTFLAG_NONE = 0,
    EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
    EVENTFLAG_SHIFT_DOWN = 1 << 1,
    EVENTFLAG_CONTROL_DOWN = 1 << 2,
    EVENTFLAG_ALT_DOWN = 1 << 3,
    EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
    EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
    EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
    EVENTFLAG_COMMAND_DOWN = 1 << 7,
    EVENTFLAG_NUM_LOCK_ON = 1 << 8,
    EVENTFLAG_IS_KEY_PAD = 1 << 9,
    EVENTFLAG_IS_LEFT = 1 << 10,
    EVENTFLAG_IS_RIGHT = 1 << 11,
    EVENTFLAG_ALTGR_DOWN = 1 << 12,
    EVENTFLAG_IS_REPEAT = 1 << 13,
} cef_event_flags_t;

// The values follow from position alone, from CT_POINTER, 0, to CT_DND_LINK, 49, so an entry added
// or moved in the middle renumbers the rest. CT_CUSTOM comes out as 45 and means that the picture
// is supplied in a cef_cursor_info_t rather than chosen by number.
typedef enum {
    CT_POINTER = 0,
    CT_CROSS,
    CT_HAND,
    CT_IBEAM,
    CT_WAIT,
    CT_HELP,
    CT_EASTRESIZE,
    CT_NORTHRESIZE,
    CT_NORTHEASTRESIZE,
    CT_NORTHWESTRESIZE,
    CT_SOUTHRESIZE,
    CT_SOUTHEASTRESIZE,
    CT_SOUTHWESTRESIZE,
    CT_WESTRESIZE,
    CT_NORTHSOUTHRESIZE,
    CT_EASTWESTRESIZE,
    CT_NORTHEASTSOUTHWESTRESIZE,
    CT_NORTHWESTSOUTHEASTRESIZE,
    CT_COLUMNRESIZE,
    CT_ROWRESIZE,
    CT_MIDDLEPANNING,
    CT_EASTPANNING,
    CT_NORTHPANNING,
    CT_NORTHEASTPANNING,
    CT_NORTHWESTPANNING,
    CT_SOUTHPANNING,
    CT_SOUTHEASTPANNING,
    CT_SOUTHWESTPANNING,
    CT_WESTPANNING,
    CT_MOVE,
    CT_VERTICALTEXT,
    CT_CELL,
    CT_CONTEXTMENU,
    CT_ALIAS,
    CT_PROGRESS,
    CT_NODROP,
    CT_COPY,
    CT_NONE,
    CT_NOTALLOWED,
    CT_ZOOMIN,
    CT_ZOOMOUT,
    CT_GRAB,
    CT_GRABBING,
    CT_MIDDLE_PANNING_VERTICAL,
    CT_MIDDLE_PANNING_HORIZONTAL,
    CT_CUSTOM,
    CT_DND_NONE,
    CT_DND_MOVE,
    CT_DND_COPY,
    CT_DND_LINK,
} cef_cursor_type_t;

// A key that types a character is reported in three steps: RAWKEYDOWN, 0, then CHAR, 3, then
// KEYUP, 2. Sending the key-down step without the CHAR step moves focus or triggers shortcuts but
// enters no text.
typedef enum {
    KEYEVENT_RAWKEYDOWN = 0,
    KEYEVENT_KEYDOWN,
    KEYEVENT_KEYUP,
    KEYEVENT_CHAR,
} cef_key_event_type_t;

// The left, middle and right buttons are 0, 1 and 2, while X11 numbers the same buttons 1, 2 and
// 3. An X11 number must be lowered by one before it is used here.
typedef enum {
    MBT_LEFT = 0,
    MBT_MIDDLE,
    MBT_RIGHT,
} cef_mouse_button_type_t;

// RELEASED is the zero value, so a touch event that was cleared but not given a type reads as the
// end of a contact.
typedef enum {
    CEF_TET_RELEASED = 0,
    CEF_TET_PRESSED,
    CEF_TET_MOVED,
    CEF_TET_CANCELLED,
} cef_touch_event_type_t;

typedef enum {
    CEF_POINTER_TYPE_TOUCH = 0,
    CEF_POINTER_TYPE_MOUSE,
    CEF_POINTER_TYPE_PEN,
    CEF_POINTER_TYPE_ERASER,
    CEF_POINTER_TYPE_UNKNOWN,
} cef_pointer_type_t;

// A mask of allowed operations, so several can be offered at once: copy and move together are 1 +
// 16 = 17. EVERY sets the 31 low bits and leaves the sign bit clear, which keeps the value
// positive in an int.
typedef enum {
    DRAG_OPERATION_NONE = 0,
    DRAG_OPERATION_COPY = 1,
    DRAG_OPERATION_LINK = 2,
    DRAG_OPERATION_GENERIC = 4,
    DRAG_OPERATION_PRIVATE = 8,
    DRAG_OPERATION_MOVE = 16,
    DRAG_OPERATION_DELETE = 32,
    DRAG_OPERATION_EVERY = 0x7FFFFFFF,
} cef_drag_operations_mask_t;

// DEFAULT, 0, and NONE, 1, are different answers: the second says that no text input is expected,
// so an on-screen keyboard should stay hidden.
typedef enum {
    CEF_TEXT_INPUT_MODE_DEFAULT = 0,
    CEF_TEXT_INPUT_MODE_NONE,
    CEF_TEXT_INPUT_MODE_TEXT,
    CEF_TEXT_INPUT_MODE_TEL,
    CEF_TEXT_INPUT_MODE_URL,
    CEF_TEXT_INPUT_MODE_EMAIL,
    CEF_TEXT_INPUT_MODE_NUMERIC,
    CEF_TEXT_INPUT_MODE_DECIMAL,
    CEF_TEXT_INPUT_MODE_SEARCH,
} cef_text_input_mode_t;

typedef enum {
    CEF_HORIZONTAL_ALIGNMENT_LEFT = 0,
    CEF_HORIZONTAL_ALIGNMENT_CENTER,
    CEF_HORIZONTAL_ALIGNMENT_RIGHT,
} cef_horizontal_alignment_t;

// The zero value draws a solid line. A composition underline that should not be drawn has to say
// CEF_CUS_NONE, 3, explicitly.
typedef enum {
    CEF_CUS_SOLID = 0,
    CEF_CUS_DOT,
    CEF_CUS_DASH,
    CEF_CUS_NONE,
} cef_composition_underline_style_t;

typedef enum {
    FOCUS_SOURCE_NAVIGATION = 0,
    FOCUS_SOURCE_SYSTEM,
} cef_focus_source_t;

// No entry stands for a normal end: zero already means that the process stopped abnormally, and
// the other three narrow down how.
typedef enum {
    TS_ABNORMAL_TERMINATION = 0,
    TS_PROCESS_WAS_KILLED,
    TS_PROCESS_CRASHED,
    TS_PROCESS_OOM,
} cef_termination_status_t;

// Only the values the program looks at; the library answers others too.
typedef enum {
    // Errors are negative and ERR_NONE is the one zero, so a test for success compares with 0. A
    // switch over this type needs a default branch, because codes without a name here arrive in
    // the same field.
    ERR_NONE = 0,
    ERR_IO_PENDING = -1,
    ERR_FAILED = -2,
    ERR_ABORTED = -3,
    ERR_INVALID_ARGUMENT = -4,
    ERR_INVALID_HANDLE = -5,
    ERR_FILE_NOT_FOUND = -6,
    ERR_TIMED_OUT = -7,
    ERR_CONNECTION_REFUSED = -102,
    ERR_NAME_NOT_RESOLVED = -105,
    ERR_INTERNET_DISCONNECTED = -106,
    ERR_UNKNOWN_URL_SCHEME = -302,
} cef_errorcode_t;

// The numbers 2, 5 and 6 have no name here. The library can also add qualifier bits above the low
// byte, so compare value & 0xFF with these entries: a link followed through the history,
// 0x01000000, still has TT_LINK as its low byte.
typedef enum {
    TT_LINK = 0,
    TT_EXPLICIT = 1,
    TT_AUTO_SUBFRAME = 3,
    TT_MANUAL_SUBFRAME = 4,
    TT_FORM_SUBMIT = 7,
    TT_RELOAD = 8,
} cef_transition_type_t;

// Where a navigation is to open, numbered 0 to 9 by position. NEW_POPUP, 5, and NEW_WINDOW, 6, are
// separate values, so code that treats them alike must test for both.
typedef enum {
    WOD_UNKNOWN = 0,
    WOD_CURRENT_TAB,
    WOD_SINGLETON_TAB,
    WOD_NEW_FOREGROUND_TAB,
    WOD_NEW_BACKGROUND_TAB,
    WOD_NEW_POPUP,
    WOD_NEW_WINDOW,
    WOD_SAVE_TO_DISK,
    WOD_OFF_THE_RECORD,
    WOD_IGNORE_ACTION,
} cef_window_open_disposition_t;

// IO_PENDING, 2, is not an outcome; a request is finished only when its status is SUCCESS,
// CANCELED or FAILED.
typedef enum {
    UR_UNKNOWN = 0,
    UR_SUCCESS,
    UR_IO_PENDING,
    UR_CANCELED,
    UR_FAILED,
} cef_urlrequest_status_t;

// The names stop at RT_IMAGE, 4, while the library reports further kinds, such as fonts, with
// higher numbers. Code that branches on the type needs a default case.
typedef enum {
    RT_MAIN_FRAME = 0,
    RT_SUB_FRAME,
    RT_STYLESHEET,
    RT_SCRIPT,
    RT_IMAGE,
} cef_resource_type_t;

typedef enum {
    REFERRER_POLICY_CLEAR_REFERRER_ON_TRANSITION_FROM_SECURE_TO_INSECURE = 0,
    // An alias of the entry before it, so both are 0 and the entry that follows is 1. NO_REFERRER
    // ends up as 7. A cleared field thus selects the default policy rather than no referrer.
    REFERRER_POLICY_DEFAULT = REFERRER_POLICY_CLEAR_REFERRER_ON_TRANSITION_FROM_SECURE_TO_INSECURE,
    REFERRER_POLICY_REDUCE_REFERRER_GRANULARITY_ON_TRANSITION_CROSS_ORIGIN,
    REFERRER_POLICY_ORIGIN_ONLY_ON_TRANSITION_CROSS_ORIGIN,
    REFERRER_POLICY_NEVER_CLEAR_REFERRER,
    REFERRER_POLICY_ORIGIN,
    REFERRER_POLICY_CLEAR_REFERRER_ON_TRANSITION_CROSS_ORIGIN,
    REFERRER_POLICY_ORIGIN_CLEAR_ON_TRANSITION_FROM_SECURE_TO_INSECURE,
    REFERRER_POLICY_NO_REFERRER,
} cef_referrer_policy_t;

typedef enum {
    PDE_TYPE_EMPTY = 0,
    PDE_TYPE_BYTES,
    PDE_TYPE_FILE,
} cef_postdataelement_type_t;

// INVALID, 0, and NULL, 1, are distinct: the first means that there is no usable value, the second
// is a value in its own right, as the null of JSON.
typedef enum {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST,
} cef_value_type_t;

typedef enum {
    MENUITEMTYPE_NONE = 0,
    MENUITEMTYPE_COMMAND,
    MENUITEMTYPE_CHECK,
    MENUITEMTYPE_RADIO,
    MENUITEMTYPE_SEPARATOR,
    MENUITEMTYPE_SUBMENU,
} cef_menu_item_type_t;

// The colours are indices 0 to 5. COUNT, 6, is their number and not a colour, so it fits as an
// array size but must not be passed as an index.
typedef enum {
    CEF_MENU_COLOR_TEXT = 0,
    CEF_MENU_COLOR_TEXT_HOVERED,
    CEF_MENU_COLOR_TEXT_ACCELERATOR,
    CEF_MENU_COLOR_TEXT_ACCELERATOR_HOVERED,
    CEF_MENU_COLOR_BACKGROUND,
    CEF_MENU_COLOR_BACKGROUND_HOVERED,
    CEF_MENU_COLOR_COUNT,
} cef_menu_color_type_t;

// A click can set several bits together: a link inside a frame gives FRAME, 2, and LINK, 4, so 6
// in all. Test with & rather than for equality.
typedef enum {
    CM_TYPEFLAG_NONE = 0,
    CM_TYPEFLAG_PAGE = 1 << 0,
    CM_TYPEFLAG_FRAME = 1 << 1,
    CM_TYPEFLAG_LINK = 1 << 2,
    CM_TYPEFLAG_MEDIA = 1 << 3,
    CM_TYPEFLAG_SELECTION = 1 << 4,
    CM_TYPEFLAG_EDITABLE = 1 << 5,
} cef_context_menu_type_flags_t;

typedef enum {
    CM_MEDIATYPE_NONE = 0,
    CM_MEDIATYPE_IMAGE,
    CM_MEDIATYPE_VIDEO,
    CM_MEDIATYPE_AUDIO,
    CM_MEDIATYPE_CANVAS,
    CM_MEDIATYPE_FILE,
    CM_MEDIATYPE_PLUGIN,
} cef_context_menu_media_type_t;

// The flags mix what is true now, such as PAUSED or MUTED, with what is allowed, the CAN entries.
// An entry that toggles looping has to look at CAN_LOOP, 1 << 12, for whether it applies and at
// LOOP, 1 << 3, for its tick.
typedef enum {
    CM_MEDIAFLAG_NONE = 0,
    CM_MEDIAFLAG_IN_ERROR = 1 << 0,
    CM_MEDIAFLAG_PAUSED = 1 << 1,
    CM_MEDIAFLAG_MUTED = 1 << 2,
    CM_MEDIAFLAG_LOOP = 1 << 3,
    CM_MEDIAFLAG_CAN_SAVE = 1 << 4,
    CM_MEDIAFLAG_HAS_AUDIO = 1 << 5,
    CM_MEDIAFLAG_CAN_TOGGLE_CONTROLS = 1 << 6,
    CM_MEDIAFLAG_CONTROLS = 1 << 7,
    CM_MEDIAFLAG_CAN_PRINT = 1 << 8,
    CM_MEDIAFLAG_CAN_ROTATE = 1 << 9,
    CM_MEDIAFLAG_CAN_PICTURE_IN_PICTURE = 1 << 10,
    CM_MEDIAFLAG_PICTURE_IN_PICTURE = 1 << 11,
    CM_MEDIAFLAG_CAN_LOOP = 1 << 12,
} cef_context_menu_media_state_flags_t;

// The bits say which editing commands are possible at the moment. With text selected in a
// read-only page, COPY, 8, may be set while CUT, 4, and PASTE, 16, are clear.
typedef enum {
    CM_EDITFLAG_NONE = 0,
    CM_EDITFLAG_CAN_UNDO = 1 << 0,
    CM_EDITFLAG_CAN_REDO = 1 << 1,
    CM_EDITFLAG_CAN_CUT = 1 << 2,
    CM_EDITFLAG_CAN_COPY = 1 << 3,
    CM_EDITFLAG_CAN_PASTE = 1 << 4,
    CM_EDITFLAG_CAN_DELETE = 1 << 5,
    CM_EDITFLAG_CAN_SELECT_ALL = 1 << 6,
    CM_EDITFLAG_CAN_TRANSLATE = 1 << 7,
    CM_EDITFLAG_CAN_EDIT_RICHLY = 1 << 8,
} cef_context_menu_edit_state_flags_t;

// A smaller set for the quick menu with numbering of its own: CAN_COPY is 1 << 2 here but 1 << 3
// in the context menu flags, so the two masks cannot be exchanged.
typedef enum {
    QM_EDITFLAG_NONE = 0,
    QM_EDITFLAG_CAN_ELLIPSIS = 1 << 0,
    QM_EDITFLAG_CAN_CUT = 1 << 1,
    QM_EDITFLAG_CAN_COPY = 1 << 2,
    QM_EDITFLAG_CAN_PASTE = 1 << 3,
} cef_quick_menu_edit_state_flags_t;

// These are the library's own numbers, not the version bytes of the protocol. QUIC, 7, sorts above
// TLS 1.3, 6, so a test for TLS 1.2 or later written as >= 5 accepts QUIC as well.
typedef enum {
    CEF_SSL_VERSION_UNKNOWN = 0,
    CEF_SSL_VERSION_SSL2 = 1,
    CEF_SSL_VERSION_SSL3 = 2,
    CEF_SSL_VERSION_TLS1 = 3,
    CEF_SSL_VERSION_TLS1_1 = 4,
    CEF_SSL_VERSION_TLS1_2 = 5,
    CEF_SSL_VERSION_TLS1_3 = 6,
    CEF_SSL_VERSION_QUIC = 7,
} cef_ssl_version_t;

typedef enum {
    SSL_CONTENT_NORMAL_CONTENT = 0,
    SSL_CONTENT_DISPLAYED_INSECURE_CONTENT = 1 << 0,
    SSL_CONTENT_RAN_INSECURE_CONTENT = 1 << 1,
} cef_ssl_content_status_t;

// The bits restrict a property, so NONE, 0, gives an ordinary one that scripts can write, list and
// delete. A hidden constant combines all three: 1 + 2 + 4 = 7.
typedef enum {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
} cef_v8_propertyattribute_t;

typedef enum {
    V8_ACCESS_CONTROL_DEFAULT = 0,
    V8_ACCESS_CONTROL_ALL_CAN_READ = 1,
    V8_ACCESS_CONTROL_ALL_CAN_WRITE = 1 << 1,
    V8_ACCESS_CONTROL_PROHIBITS_OVERWRITING = 1 << 2,
} cef_v8_accesscontrol_t;

typedef enum {
    PID_BROWSER = 0,
    PID_RENDERER,
} cef_process_id_t;

// BGRA is 1 here, whereas the drawing library's kCanvoraFormatBGRA is 2. A colour type needs
// translating when pixels pass from one library to the other.
typedef enum {
    CEF_COLOR_TYPE_RGBA_8888 = 0,
    CEF_COLOR_TYPE_BGRA_8888,
} cef_color_type_t;

// In the premultiplied form the colour channels are already scaled by alpha: pure red at alpha 128
// is stored as red 128, not 255. The numbers also differ from the drawing library's alpha types,
// where opaque is 1 and unpremultiplied 3 instead of 0 and 2.
typedef enum {
    CEF_ALPHA_TYPE_OPAQUE = 0,
    CEF_ALPHA_TYPE_PREMULTIPLIED,
    CEF_ALPHA_TYPE_POSTMULTIPLIED,
} cef_alpha_type_t;

// NEED_MORE_DATA, 0, asks to be called again, so a filter that has written everything must answer
// DONE, 1; leaving the result cleared keeps the response open.
typedef enum {
    RESPONSE_FILTER_NEED_MORE_DATA = 0,
    RESPONSE_FILTER_DONE,
    RESPONSE_FILTER_ERROR,
} cef_response_filter_status_t;

typedef enum {
    CEF_CHANNEL_LAYOUT_NONE = 0,
    CEF_CHANNEL_LAYOUT_UNSUPPORTED = 1,
    CEF_CHANNEL_LAYOUT_MONO = 2,
    CEF_CHANNEL_LAYOUT_STEREO = 3,
} cef_channel_layout_t;

// The four margin fields of the print settings take effect with CUSTOM, 2; with DEFAULT or NONE
// their values do not matter.
typedef enum {
    CEF_PDF_PRINT_MARGIN_DEFAULT = 0,
    CEF_PDF_PRINT_MARGIN_NONE,
    CEF_PDF_PRINT_MARGIN_CUSTOM,
} cef_pdf_print_margin_type_t;

// Separate bits for device capture and desktop capture. Granting microphone and camera together is
// 1 + 2 = 3, and granting 0 allows nothing.
typedef enum {
    CEF_MEDIA_PERMISSION_NONE = 0,
    CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE = 1 << 0,
    CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE = 1 << 1,
    CEF_MEDIA_PERMISSION_DESKTOP_AUDIO_CAPTURE = 1 << 2,
    CEF_MEDIA_PERMISSION_DESKTOP_VIDEO_CAPTURE = 1 << 3,
} cef_media_access_permission_types_t;

// ACCEPT is the zero value, so a variable of this type that was only cleared grants the
// permission. Set the answer explicitly on every path.
typedef enum {
    CEF_PERMISSION_RESULT_ACCEPT = 0,
    CEF_PERMISSION_RESULT_DENY,
    CEF_PERMISSION_RESULT_DISMISS,
    CEF_PERMISSION_RESULT_IGNORE,
} cef_permission_request_result_t;

typedef enum {
    CEF_MSRT_UNKNOWN = 0,
    CEF_MSRT_CAST,
    CEF_MSRT_DIAL,
} cef_media_sink_icon_type_t;

// Reversed from the error codes above: zero is the failure and 1 is success, so a comparison with
// 0 as for ERR_NONE gives the wrong answer.
typedef enum {
    CEF_MRCR_UNKNOWN_ERROR = 0,
    CEF_MRCR_OK = 1,
} cef_media_route_create_result_t;

// ---------------------------------------------------------------------------
// Records

typedef struct _cef_rect_t
{
    // Position and size, unlike CanvoraRect and CanvoraIRect, which hold four edges. A rectangle
    // at x 10 with width 30 has its right edge at 40, so converting needs an addition or a
    // subtraction, never a plain copy, though all three take 16 bytes.
    int x;
    int y;
    int width;
    int height;
} cef_rect_t;

typedef struct _cef_point_t
{
    int x;
    int y;
} cef_point_t;

typedef struct _cef_size_t
{
    int width;
    int height;
} cef_size_t;

// Two positions, not a start and a length: from 3 to 8 covers five units. Both fields are
// unsigned, so to - from wraps to a huge number if the order is reversed.
typedef struct _cef_range_t
{
    uint32 from;
    uint32 to;
} cef_range_t;

// The order is top, left, bottom, right, which differs from the left, top, right, bottom of
// CanvoraRect. Braces holding 1, 2, 3, 4 set left to 2 and right to 4.
typedef struct _cef_insets_t
{
    int top;
    int left;
    int bottom;
    int right;
} cef_insets_t;

typedef struct _cef_draggable_region_t
{
    cef_rect_t bounds;
    // Zero marks an area taken out of the draggable ones, such as a button within a title bar, so
    // a hit test must honour both kinds of region and not just collect the bounds.
    int draggable;
} cef_draggable_region_t;

// The scale factor and three ints fill 16 bytes and the two rectangles 32 more, the 48 asserted
// below. A 24-bit display with 8 bits per channel has depth 24 and depth_per_component 8;
// available_rect is the part left over by panels.
typedef struct _cef_screen_info_t
{
    float device_scale_factor;
    int depth;
    int depth_per_component;
    int is_monochrome;
    cef_rect_t rect;
    cef_rect_t available_rect;
} cef_screen_info_t;

typedef struct _cef_mouse_event_t
{
    int x;
    int y;
    // A combination of EVENTFLAG bits, including the buttons held during a move. With a field left
    // at zero a drag looks like plain hovering to the page.
    uint32 modifiers;
} cef_mouse_event_t;

typedef struct _cef_touch_event_t
{
    // Identifies one finger or pen for as long as it touches. The same id must be sent from
    // PRESSED through MOVED to RELEASED or CANCELLED, and fingers that are down together need
    // different ids.
    int id;
    float x;
    float y;
    float radius_x;
    float radius_y;
    float rotation_angle;
    float pressure;
    cef_touch_event_type_t type;
    uint32 modifiers;
    cef_pointer_type_t pointer_type;
} cef_touch_event_t;

// The fields before the two characters take 20 bytes, the characters share the next 4, and the
// last int ends the record at 28 without padding. Widening either character would shift
// focus_on_editable_field.
typedef struct _cef_key_event_t
{
    cef_key_event_type_t type;
    uint32 modifiers;
    int windows_key_code;
    int native_key_code;
    int is_system_key;
    // One 16-bit unit, so a character outside the basic plane does not fit in a single event.
    // unmodified_character is the same key with modifiers such as Control left out.
    char16 character;
    char16 unmodified_character;
    int focus_on_editable_field;
} cef_key_event_t;

// Each of the four numbers is followed by a flag that tells whether the page gave it. Zero is a
// valid position, so x must be read only when xSet is nonzero; the flag, not the number, shows
// that a value is absent.
typedef struct _cef_popup_features_t
{
    int x;
    int xSet;
    int y;
    int ySet;
    int width;
    int widthSet;
    int height;
    int heightSet;
    int menuBarVisible;
    int statusBarVisible;
    int toolBarVisible;
    int scrollbarsVisible;
} cef_popup_features_t;

typedef struct _cef_cursor_info_t
{
    cef_point_t hotspot;
    float image_scale_factor;
    // Four bytes per pixel in the order blue, green, red, alpha, so a 32 by 32 cursor takes 32 *
    // 32 * 4 = 4096 bytes. The record holds just the address: copy the pixels if they are needed
    // after the call.
    void* buffer;
    cef_size_t size;
} cef_cursor_info_t;

typedef struct _cef_touch_handle_state_t
{
    int touch_handle_id;
    // Tells which of the remaining fields carry a new value, so a reader should check the bits
    // before it applies orientation, the mirror fields or alpha.
    uint32 flags;
    cef_horizontal_alignment_t orientation;
    int mirror_vertical;
    int mirror_horizontal;
    float alpha;
} cef_touch_handle_state_t;

// One styled stretch of text that is still being composed by an input method. Two positions, two
// colours, the thickness flag and the style make 24 bytes; records of this kind can be passed as a
// counted array, where that size is the step.
typedef struct _cef_composition_underline_t
{
    cef_range_t range;
    cef_color_t color;
    cef_color_t background_color;
    int thick;
    cef_composition_underline_style_t style;
} cef_composition_underline_t;

typedef struct _cef_audio_parameters_t
{
    cef_channel_layout_t channel_layout;
    int sample_rate;
    // Frames, not samples: one frame holds a sample for every channel. At a sample_rate of 48000,
    // 480 frames per buffer last 10 milliseconds.
    int frames_per_buffer;
} cef_audio_parameters_t;

// Three of the fields are strings that may own characters, so a filled record has to be cleared
// string by string. page_ranges follows prefer_css_page_size, the margin type and four doubles at
// offset 72, and the record takes 152 bytes in all.
typedef struct _cef_pdf_print_settings_t
{
    int landscape;
    int print_background;
    double scale;
    // Paper sizes are in inches: an A4 page is about 8.27 wide and 11.69 high, and values in
    // points or millimetres have to be converted first.
    double paper_width;
    double paper_height;
    int prefer_css_page_size;
    cef_pdf_print_margin_type_t margin_type;
    double margin_top;
    double margin_right;
    double margin_bottom;
    double margin_left;
    cef_string_t page_ranges;
    int display_header_footer;
    cef_string_t header_template;
    cef_string_t footer_template;
} cef_pdf_print_settings_t;

typedef struct _cef_media_sink_device_info_t
{
    cef_string_t ip_address;
    int port;
    cef_string_t model_name;
} cef_media_sink_device_info_t;

// argc is followed by 4 bytes of padding so that argv is aligned, which gives 16 bytes. The record
// borrows the argument array of the process and does not own it.
typedef struct _cef_main_args_t
{
    int argc;
    char** argv;
} cef_main_args_t;

typedef struct _cef_settings_t
{
    // Must be set to sizeof(cef_settings_t), 440, before the record is passed to cef_initialize,
    // as it is how the library recognises the layout. The remaining fields may be cleared, which
    // selects the defaults.
    size_t size;
    int no_sandbox;
    cef_string_t browser_subprocess_path;
    cef_string_t framework_dir_path;
    cef_string_t main_bundle_path;
    int chrome_runtime;
    // When nonzero, the library runs its message loop on a thread of its own, and the program
    // calls neither cef_run_message_loop nor cef_do_message_loop_work. TID_UI is then not the
    // thread that called cef_initialize.
    int multi_threaded_message_loop;
    // With this set the program drives the loop by calling cef_do_message_loop_work when the
    // library asks for it, which excludes the separate-thread mode of the field before.
    int external_message_pump;
    // Must be on here before a browser can be created with the field of the same name in
    // cef_window_info_t; the window record alone is not enough.
    int windowless_rendering_enabled;
    int command_line_args_disabled;
    // The five ints before this field end at offset 108 and are padded to 112. A cache path must
    // be the root cache path or lie below it; an empty one keeps the browsing data in memory.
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
    // Zero leaves remote debugging off. A nonzero port opens the debugging service of the whole
    // process, not of a single browser.
    int remote_debugging_port;
    // The number of stack frames captured for an uncaught script exception; zero turns the capture
    // off.
    int uncaught_exception_stack_size;
    cef_color_t background_color;
    cef_string_t accept_language_list;
    cef_string_t cookieable_schemes_list;
    int cookieable_schemes_exclude_defaults;
} cef_settings_t;

// Starts with its own byte size, 288, just as the settings of the process do. The strings need
// clearing after use, and the state fields accept a cleared record because STATE_DEFAULT is zero.
typedef struct _cef_browser_settings_t
{
    size_t size;
    // Frames per second for a browser that paints into a buffer rather than a window. Four bytes
    // of padding follow, so the first font name starts at 16.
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
    // Twelve states of 4 bytes run from here to webgl, offsets 200 to 247. Adding or dropping one
    // moves accept_language_list away from 256 and trips its assertion.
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
    // Without this flag the cookie lasts for the session and expires has no meaning. It fills only
    // 4 bytes; 4 more of padding follow, so expires starts at 128.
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
    // The parent's X11 id, or 0 for a top-level window. bounds is relative to the parent when
    // there is one.
    cef_window_handle_t parent_window;
    // Selects painting into a buffer handed to the program instead of into a window. The two
    // fields after it refine this mode and do nothing for a windowed browser.
    int windowless_rendering_enabled;
    int shared_texture_enabled;
    int external_begin_frame_enabled;
    cef_window_handle_t window;
} cef_window_info_t;

// ---------------------------------------------------------------------------
// Structures that the exports below only pass by pointer.

typedef struct _cef_app_t cef_app_t;
// The tag of each structure is its type name with an underscore in front. QS_CEF_DECLARE_STRUCT
// builds the same tag from the name it is given, so a generated definition completes the type
// declared here; a tag spelled differently would leave it incomplete.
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
// The names from here on do not occur in the export list. They have to be declared ahead of the
// generated structures, because function members refer to one another's structures in any order,
// and a pointer parameter needs no more than the declaration.
typedef struct _cef_accessibility_handler_t cef_accessibility_handler_t;
typedef struct _cef_audio_handler_t cef_audio_handler_t;
typedef struct _cef_auth_callback_t cef_auth_callback_t;
typedef struct _cef_before_download_callback_t cef_before_download_callback_t;
typedef struct _cef_browser_host_t cef_browser_host_t;
typedef struct _cef_browser_process_handler_t cef_browser_process_handler_t;
typedef struct _cef_callback_t cef_callback_t;
typedef struct _cef_command_handler_t cef_command_handler_t;
typedef struct _cef_context_menu_handler_t cef_context_menu_handler_t;
typedef struct _cef_context_menu_params_t cef_context_menu_params_t;
typedef struct _cef_cookie_access_filter_t cef_cookie_access_filter_t;
typedef struct _cef_cookie_visitor_t cef_cookie_visitor_t;
typedef struct _cef_dialog_handler_t cef_dialog_handler_t;
typedef struct _cef_display_handler_t cef_display_handler_t;
typedef struct _cef_download_handler_t cef_download_handler_t;
typedef struct _cef_download_item_callback_t cef_download_item_callback_t;
typedef struct _cef_download_item_t cef_download_item_t;
typedef struct _cef_drag_handler_t cef_drag_handler_t;
typedef struct _cef_extension_handler_t cef_extension_handler_t;
typedef struct _cef_extension_t cef_extension_t;
typedef struct _cef_file_dialog_callback_t cef_file_dialog_callback_t;
typedef struct _cef_find_handler_t cef_find_handler_t;
typedef struct _cef_focus_handler_t cef_focus_handler_t;
typedef struct _cef_frame_handler_t cef_frame_handler_t;
typedef struct _cef_jsdialog_callback_t cef_jsdialog_callback_t;
typedef struct _cef_jsdialog_handler_t cef_jsdialog_handler_t;
typedef struct _cef_keyboard_handler_t cef_keyboard_handler_t;
typedef struct _cef_life_span_handler_t cef_life_span_handler_t;
typedef struct _cef_load_handler_t cef_load_handler_t;
typedef struct _cef_media_source_t cef_media_source_t;
typedef struct _cef_navigation_entry_t cef_navigation_entry_t;
typedef struct _cef_permission_handler_t cef_permission_handler_t;
typedef struct _cef_preference_registrar_t cef_preference_registrar_t;
typedef struct _cef_print_handler_t cef_print_handler_t;
typedef struct _cef_registration_t cef_registration_t;
typedef struct _cef_render_handler_t cef_render_handler_t;
typedef struct _cef_request_handler_t cef_request_handler_t;
typedef struct _cef_resource_handler_t cef_resource_handler_t;
typedef struct _cef_resource_read_callback_t cef_resource_read_callback_t;
typedef struct _cef_resource_request_handler_t cef_resource_request_handler_t;
typedef struct _cef_resource_skip_callback_t cef_resource_skip_callback_t;
typedef struct _cef_response_filter_t cef_response_filter_t;
typedef struct _cef_run_context_menu_callback_t cef_run_context_menu_callback_t;
typedef struct _cef_run_quick_menu_callback_t cef_run_quick_menu_callback_t;
typedef struct _cef_scheme_registrar_t cef_scheme_registrar_t;
typedef struct _cef_select_client_certificate_callback_t cef_select_client_certificate_callback_t;
typedef struct _cef_set_cookie_callback_t cef_set_cookie_callback_t;
typedef struct _cef_shared_memory_region_t cef_shared_memory_region_t;
typedef struct _cef_sslinfo_t cef_sslinfo_t;
typedef struct _cef_sslstatus_t cef_sslstatus_t;
typedef struct _cef_string_visitor_t cef_string_visitor_t;
typedef struct _cef_v8exception_t cef_v8exception_t;
typedef struct _cef_x509cert_principal_t cef_x509cert_principal_t;
typedef struct _cef_x509certificate_t cef_x509certificate_t;
typedef struct _cef_run_file_dialog_callback_t cef_run_file_dialog_callback_t;
typedef struct _cef_download_image_callback_t cef_download_image_callback_t;
typedef struct _cef_pdf_print_callback_t cef_pdf_print_callback_t;
typedef struct _cef_dev_tools_message_observer_t cef_dev_tools_message_observer_t;
typedef struct _cef_navigation_entry_visitor_t cef_navigation_entry_visitor_t;
typedef struct _cef_delete_cookies_callback_t cef_delete_cookies_callback_t;
typedef struct _cef_get_extension_resource_callback_t cef_get_extension_resource_callback_t;
typedef struct _cef_domvisitor_t cef_domvisitor_t;
typedef struct _cef_media_observer_t cef_media_observer_t;
typedef struct _cef_media_sink_t cef_media_sink_t;
typedef struct _cef_media_route_create_callback_t cef_media_route_create_callback_t;
typedef struct _cef_media_access_callback_t cef_media_access_callback_t;
typedef struct _cef_permission_prompt_callback_t cef_permission_prompt_callback_t;
typedef struct _cef_print_dialog_callback_t cef_print_dialog_callback_t;
typedef struct _cef_print_job_callback_t cef_print_job_callback_t;
typedef struct _cef_resolve_callback_t cef_resolve_callback_t;
typedef struct _cef_resource_bundle_handler_t cef_resource_bundle_handler_t;
typedef struct _cef_render_process_handler_t cef_render_process_handler_t;

} // extern "C"

// ---------------------------------------------------------------------------
// Function members. Every structure's function members are listed once, in
// the library's order, as rows X(member, Operation, result kind, argument
// kinds...) in cef_capi_members.h. A kind names both the C parameter (or
// parameters, for counted arrays) and what the program sees; the C side of
// each kind is here, the program side in CEFConvert.h. The structures below,
// the program's interfaces, the wrappers of received structures and the
// implemented structures are all generated from those rows.

template <class... T> struct TCefCTypes
{
};

// A parameter name for the texts logged when the library passes NULL where
// a record or flag pointer is required ("" when none is logged).
template <size_t N> struct TCefParamName
{
    // Public on purpose: a class can serve as a template argument only when its members are
    // public. N includes the terminator, so the text "rect" has N = 5.
    char Text[N];
    // Taking the array by reference lets the compiler deduce N from the literal, so a row can
    // simply write the text as a template argument.
    constexpr TCefParamName(const char (&text)[N])
    {
        // Runs over all N characters and so copies the terminator too, which makes Text usable as
        // a C string.
        for (size_t i = 0; i < N; ++i)
            Text[i] = text[i];
    }
    // The empty literal consists of the terminator alone, N = 1, and so counts as no name.
    constexpr bool Empty() const { return N <= 1; }
};

// No result.
struct KVoid
{
    using R = void;
};
// Passed unchanged: integers, enumerations, flag sets, colours, doubles,
// times, handles and raw memory pointers.
template <class T> struct KV
{
    using R = T;
    using C = TCefCTypes<T>;
};
// int used as true/false.
struct KBool
{
    using R = int;
    using C = TCefCTypes<int>;
};
// int* used as an in/out flag.
template <TCefParamName Name = ""> struct KBoolVar
{
    using C = TCefCTypes<int*>;
    // The size of Text is N, so sizeof recovers the length that was deduced for Name and spells
    // out the full type of the copy. This kind has no R, so using it as a result kind does not
    // compile.
    static constexpr TCefParamName<sizeof(Name.Text)> ParamName = Name;
};
// const cef_string_t* text.
struct KStr
{
    using C = TCefCTypes<const cef_string_t*>;
};
// cef_string_t* in/out text.
struct KStrVar
{
    using C = TCefCTypes<cef_string_t*>;
};
// Text result that the receiver frees.
struct KStrFree
{
    using R = cef_string_userfree_t;
};
// Structure pointer, argument or result.
template <class S> struct KObj
{
    using R = S*;
    using C = TCefCTypes<S*>;
};
// Pointer to a structure pointer, in/out.
template <class S> struct KObjVar
{
    using C = TCefCTypes<S**>;
};
// Count and const array of structure pointers.
template <class S> struct KObjs
{
    using C = TCefCTypes<size_t, S* const*>;
};
// Count pointer and array of structure pointers, in/out.
template <class S> struct KObjsVar
{
    using C = TCefCTypes<size_t*, S**>;
};
// Count and const array of records.
template <class T> struct KRecs
{
    using C = TCefCTypes<size_t, const T*>;
};
// Count pointer and array of 64-bit integers, in/out.
struct KInt64sVar
{
    using C = TCefCTypes<size_t*, int64*>;
};
// const record pointer (read by the receiver).
template <class T, TCefParamName Name = ""> struct KRec
{
    using C = TCefCTypes<const T*>;
    // The name travels with the kind, so code generated from a row can reach it as ParamName and
    // test Empty() before logging. It does not affect C: two rows that differ only in the name
    // have the same C signature.
    static constexpr TCefParamName<sizeof(Name.Text)> ParamName = Name;
};
// Record or integer pointer that the receiver fills.
template <class T, TCefParamName Name = ""> struct KRecVar
{
    using C = TCefCTypes<T*>;
    // The C parameter lacks the const of KRec, which is the difference between a record that is
    // read and one that is filled.
    static constexpr TCefParamName<sizeof(Name.Text)> ParamName = Name;
};
// Settings, window-information and cookie records, held by a record wrapper.
template <class T> struct KWrap
{
    using C = TCefCTypes<T*>;
};
// The read-only twin of KWrap. The two must stay apart because the function-pointer type has to
// repeat the library's const exactly.
template <class T> struct KWrapC
{
    using C = TCefCTypes<const T*>;
};
// String containers, by handle.
struct KList
{
    using C = TCefCTypes<cef_string_list_t>;
};
// The handle type is already a pointer, so no star is added here, in contrast to KObj.
struct KMultimap
{
    using C = TCefCTypes<cef_string_multimap_t>;
};
// A scoped structure lent for the call.
template <class S> struct KScoped
{
    using C = TCefCTypes<S*>;
};

// Left undefined, so that joining anything but two TCefCTypes lists stops the build instead of
// producing a wrong signature.
template <class A, class B> struct TCefCTypesCat;
// Unpacks both lists and writes their types into one, first A and then B. The order matters, as it
// becomes the order of the C parameters.
template <class... A, class... B> struct TCefCTypesCat<TCefCTypes<A...>, TCefCTypes<B...>>
{
    using Type = TCefCTypes<A..., B...>;
};
// The general form is reached only with no lists at all and ends the recursion with an empty list.
// A row without arguments uses it directly.
template <class... L> struct TCefCTypesJoin
{
    using Type = TCefCTypes<>;
};
// Takes off the first list and puts it in front of the joined rest. For the kinds KStr and
// KObjs<S> the lists are const cef_string_t* and the pair size_t, S* const*, so the result has
// three parameters: one kind can add more than one.
template <class L, class... Rest> struct TCefCTypesJoin<L, Rest...>
{
    using Type = typename TCefCTypesCat<L, typename TCefCTypesJoin<Rest...>::Type>::Type;
};
// The C parameters of a row, after self.
template <class... K> using TCefCParams = typename TCefCTypesJoin<typename K::C...>::Type;

// Only the form below is defined, because the parameter types can be read out of a TCefCTypes list
// by matching and not otherwise.
template <class S, class R, class CParams> struct TCefFnOf;
// Puts self in front of the unpacked types. A row with the result KBool and the argument KStr
// becomes int (*)(S* self, const cef_string_t*). KVoid and KStrFree have no C, so neither can be
// used as an argument.
template <class S, class R, class... C> struct TCefFnOf<S, R, TCefCTypes<C...>>
{
    using Type = R (*)(S* self, C...);
};
// The function member of structure S for a row.
template <class S, class R, class... K>
using TCefFn = typename TCefFnOf<S, typename R::R, TCefCParams<K...>>::Type;

// One function member of the structure being declared (its type Self).
#define QS_CEF_C_MEMBER(member, Operation, R, ...) TCefFn<Self, R __VA_OPT__(, ) __VA_ARGS__> member;
// Turns every row into +1 and ignores its contents, so the expansion has to follow a starting
// value: a structure with two rows gives 0 +1 +1 = 2.
#define QS_CEF_COUNT_MEMBER(member, Operation, R, ...) +1

// Declares structure `name` with its base and its rows.
#define QS_CEF_DECLARE_STRUCT(name, Base)                                                                    \
    struct _##name                                                                                           \
    {                                                                                                        \
        using Self = _##name;                                                                                \
        Base base;                                                                                           \
        QS_CEF_MEMBERS_##name(QS_CEF_C_MEMBER)                                                               \
    };

// A row names its base by a short word, and pasting that word onto QS_CEF_BASE_ finds the C type.
// A new kind of base needs one more line here.
#define QS_CEF_BASE_Ref cef_base_ref_counted_t
#define QS_CEF_BASE_Scoped cef_base_scoped_t
// This base is itself a structure with function members, not a bare header. The derived structure
// holds it by value, so its members come first and its full definition must precede that of any
// structure built on it.
#define QS_CEF_BASE_Pref cef_preference_manager_t

#include "interfaces/cef/cef_capi_members.h"

// Uses the name and the base and drops the rest. Count is left for the check further down, which
// reads the same rows through another macro.
#define QS_CEF_DEFINE_STRUCT(name, Name, Base, Count, ...) QS_CEF_DECLARE_STRUCT(name, QS_CEF_BASE_##Base)
// Defines the structures in list order, so one used as a base must come before those built on it.
// A structure belongs in either this list or the next; in both it would be defined twice.
QS_CEF_WRAPPED(QS_CEF_DEFINE_STRUCT)
QS_CEF_IMPLEMENTED_ONLY(QS_CEF_DEFINE_STRUCT)
#undef QS_CEF_DEFINE_STRUCT

// Every wrapped structure carries the number of function members the
// program's interface has; every implemented one has its published size.
#define QS_CEF_CHECK_COUNT(name, Name, Base, Count, ...)                                                     \
    static_assert(0 QS_CEF_MEMBERS_##name(QS_CEF_COUNT_MEMBER) == Count, #name);                             \
    static_assert(sizeof(name) == sizeof(QS_CEF_BASE_##Base) + 8 * (Count), #name);
QS_CEF_WRAPPED(QS_CEF_CHECK_COUNT)
QS_CEF_IMPLEMENTED_ONLY(QS_CEF_CHECK_COUNT)
#undef QS_CEF_CHECK_COUNT
#define QS_CEF_CHECK_SIZE(name, Name, Bytes) static_assert(sizeof(name) == (Bytes), #name);
QS_CEF_IMPLEMENTED(QS_CEF_CHECK_SIZE)
#undef QS_CEF_CHECK_SIZE

// ---------------------------------------------------------------------------
// Layout checks (Linux x86-64)

static_assert(sizeof(cef_string_t) == 24);
// Eight ints of 4 bytes, which also shows that the compiler adds no padding.
static_assert(sizeof(cef_time_t) == 32);
static_assert(sizeof(cef_basetime_t) == 8);
// One size field and four function pointers, 5 * 8. This is the constant part in the size check of
// the structures built on the counted base.
static_assert(sizeof(cef_base_ref_counted_t) == 40);
static_assert(sizeof(cef_base_scoped_t) == 16);
static_assert(sizeof(cef_main_args_t) == 16);

// A changed field fails at compile time here; without these checks the library would read the
// wrong bytes at run time. The last int ends at 436, and alignment to 8 brings the size to 440.
static_assert(sizeof(cef_settings_t) == 440);
static_assert(offsetof(cef_settings_t, browser_subprocess_path) == 16);
static_assert(offsetof(cef_settings_t, framework_dir_path) == 40);
static_assert(offsetof(cef_settings_t, main_bundle_path) == 64);
// The place after the first padded group: main_bundle_path ends at 88, five ints bring it to 108,
// and the next string starts at 112.
static_assert(offsetof(cef_settings_t, cache_path) == 112);
static_assert(offsetof(cef_settings_t, root_cache_path) == 136);
static_assert(offsetof(cef_settings_t, user_data_path) == 160);
static_assert(offsetof(cef_settings_t, user_agent) == 192);
static_assert(offsetof(cef_settings_t, user_agent_product) == 216);
static_assert(offsetof(cef_settings_t, locale) == 240);
static_assert(offsetof(cef_settings_t, log_file) == 264);
// log_file ends at 288, log_severity takes 4 bytes and padding 4 more, so the string lands on 296.
static_assert(offsetof(cef_settings_t, javascript_flags) == 296);
static_assert(offsetof(cef_settings_t, resources_dir_path) == 320);
static_assert(offsetof(cef_settings_t, locales_dir_path) == 344);
// No padding here: four 4-byte fields after locales_dir_path fill 368 to 384 exactly.
static_assert(offsetof(cef_settings_t, accept_language_list) == 384);
static_assert(offsetof(cef_settings_t, cookieable_schemes_list) == 408);

static_assert(sizeof(cef_browser_settings_t) == 288);
static_assert(offsetof(cef_browser_settings_t, standard_font_family) == 16);
static_assert(offsetof(cef_browser_settings_t, fixed_font_family) == 40);
static_assert(offsetof(cef_browser_settings_t, serif_font_family) == 64);
static_assert(offsetof(cef_browser_settings_t, sans_serif_font_family) == 88);
static_assert(offsetof(cef_browser_settings_t, cursive_font_family) == 112);
static_assert(offsetof(cef_browser_settings_t, fantasy_font_family) == 136);
// Six font names of 24 bytes from 16 reach 160, and the four font sizes add 16, which gives 176.
static_assert(offsetof(cef_browser_settings_t, default_encoding) == 176);
static_assert(offsetof(cef_browser_settings_t, accept_language_list) == 256);

// Four strings make 96 bytes, the flags and times with their padding reach 136, and same_site and
// priority bring the total to 144.
static_assert(sizeof(cef_cookie_t) == 144);
static_assert(offsetof(cef_cookie_t, name) == 0);
static_assert(offsetof(cef_cookie_t, value) == 24);
static_assert(offsetof(cef_cookie_t, domain) == 48);
static_assert(offsetof(cef_cookie_t, path) == 72);

// The strings and bounds end at 40, the parent id at 48, the three flags at 60; 4 bytes of padding
// align the last id at 64.
static_assert(sizeof(cef_window_info_t) == 72);
static_assert(sizeof(cef_rect_t) == 16);
static_assert(sizeof(cef_draggable_region_t) == 20);
static_assert(sizeof(cef_screen_info_t) == 48);
static_assert(sizeof(cef_mouse_event_t) == 12);
static_assert(sizeof(cef_key_event_t) == 28);
static_assert(sizeof(cef_popup_features_t) == 48);
// The hotspot and the scale take 12 bytes and padding 4, so the buffer pointer sits at 16 and the
// size at 24.
static_assert(sizeof(cef_cursor_info_t) == 32);
static_assert(sizeof(cef_touch_event_t) == 40);
static_assert(sizeof(cef_composition_underline_t) == 24);
// Checks values instead of layout: the thread ids cross the interface as bare numbers, so a
// reordered enumeration would post tasks to the wrong thread without any other sign.
static_assert(TID_UI == 0 && TID_IO == 5);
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
// Expands the export list to 0 +1 +1 and so on, so the count follows the list and needs no upkeep.
constexpr int kCefExportCount = 0 QS_CEF_EXPORTS(QS_CEF_COUNT_EXPORT);
#undef QS_CEF_COUNT_EXPORT
// Adding or removing an export means changing this number as well, which guards against losing an
// entry by accident. It does not notice two entries that have swapped places, although the list's
// order is the binding order.
static_assert(kCefExportCount == 166);
