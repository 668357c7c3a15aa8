// The function members of every structure of the browser library's
// published interface that the program wraps or implements, in the library's
// order (109.1.18): X(member, Operation, result kind, argument kinds...).
// Included by cef_capi.h only.
#pragma once

// Pointers that an implemented entry requires; a NULL one is logged as
// "Unassigned <entry> <name>".
using KPointLocation = KRec<cef_point_t, "aLocation">;
using KSizeSize = KRec<cef_size_t, "aSize">;
using KSizeNewSize = KRec<cef_size_t, "aNewSize">;
using KBoolDeleteCookie = KBoolVar<"aDeleteCookie">;
using KCursorInfo = KRec<cef_cursor_info_t, "aCustomCursorInfo">;
using KRectSelection = KRec<cef_rect_t, "aSelectionRect">;
using KBoolSuppressMessage = KBoolVar<"aSuppressMessage">;
using KKeyEvent = KRec<cef_key_event_t, "aEvent">;
using KBoolKeyboardShortcut = KBoolVar<"aIsKeyboardShortcut">;
using KPopupFeatures = KRec<cef_popup_features_t, "aPopupFeatures">;
using KBoolNoJavascriptAccess = KBoolVar<"aNoJavascriptAccess">;
using KRectVar = KRecVar<cef_rect_t, "aRect">;
using KScreenX = KRecVar<int, "aScreenX">;
using KScreenY = KRecVar<int, "aScreenY">;
using KScreenInfo = KRecVar<cef_screen_info_t, "aScreenInfo">;
using KRectRect = KRec<cef_rect_t, "aRect">;
using KSizeVar = KRecVar<cef_size_t, "aSize">;
using KTouchHandleState = KRec<cef_touch_handle_state_t, "aState">;
using KRangeSelected = KRec<cef_range_t, "aSelectedRange">;
using KBoolDisableDefaultHandling = KBoolVar<"aDisableDefaultHandling">;
using KBoolHandleRequest = KBoolVar<"aHandleRequest">;
using KResponseLength = KRecVar<int64, "aResponseLength">;
using KBytesSkipped = KRecVar<int64, "aBytesSkipped">;
using KBytesRead = KRecVar<int, "aBytesRead">;
using KBoolAllowOsExecution = KBoolVar<"aAllowOsExecution">;

// Shorthands of the common kinds.
using KInt = KV<int>;
using KInt64 = KV<int64>;
using KUInt32 = KV<uint32>;
using KSize = KV<size_t>;
using KDouble = KV<double>;
using KPtr = KV<void*>;
using KCPtr = KV<const void*>;
using KBrowser = KObj<cef_browser_t>;
using KFrame = KObj<cef_frame_t>;
using KRequest = KObj<cef_request_t>;
using KResponse = KObj<cef_response_t>;
using KCallback = KObj<cef_callback_t>;
using KValue = KObj<cef_value_t>;
using KBinary = KObj<cef_binary_value_t>;
using KDict = KObj<cef_dictionary_value_t>;
using KListValue = KObj<cef_list_value_t>;
using KV8Value = KObj<cef_v8value_t>;

// clang-format off
#define QS_CEF_MEMBERS_cef_accessibility_handler_t(X) \
    X(on_accessibility_tree_change, OnAccessibilityTreeChange, KVoid, KValue) \
    X(on_accessibility_location_change, OnAccessibilityLocationChange, KVoid, KValue)

// Entries follow the slot order of the library's structure, so moving, dropping or inserting one
// shifts the slots after it. The packet entry takes a pointer to one float pointer per channel,
// then the frame count and the timestamp. The channel count is not among these;
// OnAudioStreamStarted delivers it as its last argument. The two parameter records differ in
// direction: KRecVar is filled in by the handler, while KRec is only read.
#define QS_CEF_MEMBERS_cef_audio_handler_t(X) \
    X(get_audio_parameters, GetAudioParameters, KBool, KBrowser, KRecVar<cef_audio_parameters_t>) \
    X(on_audio_stream_started, OnAudioStreamStarted, KVoid, KBrowser, KRec<cef_audio_parameters_t>, KInt) \
    X(on_audio_stream_packet, OnAudioStreamPacket, KVoid, KBrowser, KV<const float**>, KInt, KInt64) \
    X(on_audio_stream_stopped, OnAudioStreamStopped, KVoid, KBrowser) \
    X(on_audio_stream_error, OnAudioStreamError, KVoid, KBrowser, KStr)

// The two strings are the user name and then the password. Both have the kind KStr, so the
// compiler cannot catch a swapped pair. The object comes as the last argument of
// GetAuthCredentials and lets the answer be given after that call has returned.
#define QS_CEF_MEMBERS_cef_auth_callback_t(X) \
    X(cont, Cont, KVoid, KStr, KStr) \
    X(cancel, Cancel, KVoid)

// GetFrameIdentifiers takes one kind, KInt64sVar, for two C parameters: a count that is read and
// written, and the array it describes. GetFrameCount gives the size for that array. Frame
// identifiers are 64 bits wide, while the browser's own GetIdentifier is a plain int, so the two
// must not be mixed. GetFrameNames fills a string list handle supplied by the caller.
#define QS_CEF_MEMBERS_cef_browser_t(X) \
    X(is_valid, IsValid, KBool) \
    X(get_host, GetHost, KObj<cef_browser_host_t>) \
    X(can_go_back, CanGoBack, KBool) \
    X(go_back, GoBack, KVoid) \
    X(can_go_forward, CanGoForward, KBool) \
    X(go_forward, GoForward, KVoid) \
    X(is_loading, IsLoading, KBool) \
    X(reload, Reload, KVoid) \
    X(reload_ignore_cache, ReloadIgnoreCache, KVoid) \
    X(stop_load, StopLoad, KVoid) \
    X(get_identifier, GetIdentifier, KInt) \
    X(is_same, IsSame, KBool, KBrowser) \
    X(is_popup, IsPopup, KBool) \
    X(has_document, HasDocument, KBool) \
    X(get_main_frame, GetMainFrame, KFrame) \
    X(get_focused_frame, GetFocusedFrame, KFrame) \
    X(get_frame_byident, GetFrameByident, KFrame, KInt64) \
    X(get_frame, GetFrame, KFrame, KStr) \
    X(get_frame_count, GetFrameCount, KSize) \
    X(get_frame_identifiers, GetFrameIdentifiers, KVoid, KInt64sVar) \
    X(get_frame_names, GetFrameNames, KVoid, KList)

// With 59 entries this is the longest list, and a slip in the middle would misplace the entries
// after it. ImeSetComposition shows how kinds and C parameters differ in number: KRecs covers a
// count and a pointer, so its four kinds stand for five parameters. Find takes three flags in a
// row (forward, match case, find next), which the compiler cannot tell apart. SendDevToolsMessage
// takes the pointer first and then the size. The host is wrapped but not implemented by the
// program, so its records carry no log names.
#define QS_CEF_MEMBERS_cef_browser_host_t(X) \
    X(get_browser, GetBrowser, KBrowser) \
    X(close_browser, CloseBrowser, KVoid, KBool) \
    X(try_close_browser, TryCloseBrowser, KBool) \
    X(set_focus, SetFocus, KVoid, KBool) \
    X(get_window_handle, GetWindowHandle, KV<cef_window_handle_t>) \
    X(get_opener_window_handle, GetOpenerWindowHandle, KV<cef_window_handle_t>) \
    X(has_view, HasView, KBool) \
    X(get_client, GetClient, KObj<cef_client_t>) \
    X(get_request_context, GetRequestContext, KObj<cef_request_context_t>) \
    X(get_zoom_level, GetZoomLevel, KDouble) \
    X(set_zoom_level, SetZoomLevel, KVoid, KDouble) \
    X(run_file_dialog, RunFileDialog, KVoid, KV<cef_file_dialog_mode_t>, KStr, KStr, KList, KObj<cef_run_file_dialog_callback_t>) \
    X(start_download, StartDownload, KVoid, KStr) \
    X(download_image, DownloadImage, KVoid, KStr, KBool, KUInt32, KBool, KObj<cef_download_image_callback_t>) \
    X(print, Print, KVoid) \
    X(print_to_pdf, PrintToPdf, KVoid, KStr, KRec<cef_pdf_print_settings_t>, KObj<cef_pdf_print_callback_t>) \
    X(find, Find, KVoid, KStr, KBool, KBool, KBool) \
    X(stop_finding, StopFinding, KVoid, KBool) \
    X(show_dev_tools, ShowDevTools, KVoid, KWrapC<cef_window_info_t>, KObj<cef_client_t>, KWrapC<cef_browser_settings_t>, KRec<cef_point_t>) \
    X(close_dev_tools, CloseDevTools, KVoid) \
    X(has_dev_tools, HasDevTools, KBool) \
    X(send_dev_tools_message, SendDevToolsMessage, KBool, KCPtr, KSize) \
    X(execute_dev_tools_method, ExecuteDevToolsMethod, KInt, KInt, KStr, KDict) \
    X(add_dev_tools_message_observer, AddDevToolsMessageObserver, KObj<cef_registration_t>, KObj<cef_dev_tools_message_observer_t>) \
    X(get_navigation_entries, GetNavigationEntries, KVoid, KObj<cef_navigation_entry_visitor_t>, KBool) \
    X(replace_misspelling, ReplaceMisspelling, KVoid, KStr) \
    X(add_word_to_dictionary, AddWordToDictionary, KVoid, KStr) \
    X(is_window_rendering_disabled, IsWindowRenderingDisabled, KBool) \
    X(was_resized, WasResized, KVoid) \
    X(was_hidden, WasHidden, KVoid, KBool) \
    X(notify_screen_info_changed, NotifyScreenInfoChanged, KVoid) \
    X(invalidate, Invalidate, KVoid, KV<cef_paint_element_type_t>) \
    X(send_external_begin_frame, SendExternalBeginFrame, KVoid) \
    X(send_key_event, SendKeyEvent, KVoid, KRec<cef_key_event_t>) \
    X(send_mouse_click_event, SendMouseClickEvent, KVoid, KRec<cef_mouse_event_t>, KV<cef_mouse_button_type_t>, KBool, KInt) \
    X(send_mouse_move_event, SendMouseMoveEvent, KVoid, KRec<cef_mouse_event_t>, KBool) \
    X(send_mouse_wheel_event, SendMouseWheelEvent, KVoid, KRec<cef_mouse_event_t>, KInt, KInt) \
    X(send_touch_event, SendTouchEvent, KVoid, KRec<cef_touch_event_t>) \
    X(send_capture_lost_event, SendCaptureLostEvent, KVoid) \
    X(notify_move_or_resize_started, NotifyMoveOrResizeStarted, KVoid) \
    X(get_windowless_frame_rate, GetWindowlessFrameRate, KInt) \
    X(set_windowless_frame_rate, SetWindowlessFrameRate, KVoid, KInt) \
    X(ime_set_composition, ImeSetComposition, KVoid, KStr, KRecs<cef_composition_underline_t>, KRec<cef_range_t>, KRec<cef_range_t>) \
    X(ime_commit_text, ImeCommitText, KVoid, KStr, KRec<cef_range_t>, KInt) \
    X(ime_finish_composing_text, ImeFinishComposingText, KVoid, KBool) \
    X(ime_cancel_composition, ImeCancelComposition, KVoid) \
    X(drag_target_drag_enter, DragTargetDragEnter, KVoid, KObj<cef_drag_data_t>, KRec<cef_mouse_event_t>, KV<cef_drag_operations_mask_t>) \
    X(drag_target_drag_over, DragTargetDragOver, KVoid, KRec<cef_mouse_event_t>, KV<cef_drag_operations_mask_t>) \
    X(drag_target_drag_leave, DragTargetDragLeave, KVoid) \
    X(drag_target_drop, DragTargetDrop, KVoid, KRec<cef_mouse_event_t>) \
    X(drag_source_ended_at, DragSourceEndedAt, KVoid, KInt, KInt, KV<cef_drag_operations_mask_t>) \
    X(drag_source_system_drag_ended, DragSourceSystemDragEnded, KVoid) \
    X(get_visible_navigation_entry, GetVisibleNavigationEntry, KObj<cef_navigation_entry_t>) \
    X(set_accessibility_state, SetAccessibilityState, KVoid, KV<cef_state_t>) \
    X(set_auto_resize_enabled, SetAutoResizeEnabled, KVoid, KBool, KRec<cef_size_t>, KRec<cef_size_t>) \
    X(get_extension, GetExtension, KObj<cef_extension_t>) \
    X(is_background_host, IsBackgroundHost, KBool) \
    X(set_audio_muted, SetAudioMuted, KVoid, KBool) \
    X(is_audio_muted, IsAudioMuted, KBool)

// This is the general continue-or-cancel object without a payload. OnCertificateError,
// OnBeforeResourceLoad and the Open, ProcessRequest and ReadResponse entries of the resource
// handler receive it as KCallback. Callbacks that must carry a value have structures of their own.
#define QS_CEF_MEMBERS_cef_callback_t(X) \
    X(cont, Cont, KVoid) \
    X(cancel, Cancel, KVoid)

// Eighteen getters come before the single message entry, and the library treats a NULL handler as
// a request for its default behaviour. On a 64-bit build the counted base takes 40 bytes and each
// entry 8, so 19 entries give 40 + 19 * 8 = 192, the size listed in QS_CEF_IMPLEMENTED. Only
// thirteen of the getters have a handler named in QS_CEF_CLIENT_HANDLERS; audio, command, frame,
// permission and print are left out there.
#define QS_CEF_MEMBERS_cef_client_t(X) \
    X(get_audio_handler, GetAudioHandler, KObj<cef_audio_handler_t>) \
    X(get_command_handler, GetCommandHandler, KObj<cef_command_handler_t>) \
    X(get_context_menu_handler, GetContextMenuHandler, KObj<cef_context_menu_handler_t>) \
    X(get_dialog_handler, GetDialogHandler, KObj<cef_dialog_handler_t>) \
    X(get_display_handler, GetDisplayHandler, KObj<cef_display_handler_t>) \
    X(get_download_handler, GetDownloadHandler, KObj<cef_download_handler_t>) \
    X(get_drag_handler, GetDragHandler, KObj<cef_drag_handler_t>) \
    X(get_find_handler, GetFindHandler, KObj<cef_find_handler_t>) \
    X(get_focus_handler, GetFocusHandler, KObj<cef_focus_handler_t>) \
    X(get_frame_handler, GetFrameHandler, KObj<cef_frame_handler_t>) \
    X(get_permission_handler, GetPermissionHandler, KObj<cef_permission_handler_t>) \
    X(get_jsdialog_handler, GetJsdialogHandler, KObj<cef_jsdialog_handler_t>) \
    X(get_keyboard_handler, GetKeyboardHandler, KObj<cef_keyboard_handler_t>) \
    X(get_life_span_handler, GetLifeSpanHandler, KObj<cef_life_span_handler_t>) \
    X(get_load_handler, GetLoadHandler, KObj<cef_load_handler_t>) \
    X(get_print_handler, GetPrintHandler, KObj<cef_print_handler_t>) \
    X(get_render_handler, GetRenderHandler, KObj<cef_render_handler_t>) \
    X(get_request_handler, GetRequestHandler, KObj<cef_request_handler_t>) \
    X(on_process_message_received, OnProcessMessageReceived, KBool, KBrowser, KFrame, KV<cef_process_id_t>, KObj<cef_process_message_t>)

// The structure stands in QS_CEF_WRAPPED but not in QS_CEF_IMPLEMENTED, so the program can call
// such a handler but has no implementation table entry for it. The int is the command identifier,
// not a flag, which is why it is KInt and not KBool.
#define QS_CEF_MEMBERS_cef_command_handler_t(X) \
    X(on_chrome_command, OnChromeCommand, KBool, KBrowser, KInt, KV<cef_window_open_disposition_t>)

// The members that return text use KStrFree, because the library hands over a string that the
// receiver must free. GetArgv and GetArguments instead fill a list handle that the caller
// supplies. GetSwitches passes its cef_string_map_t through KV as a bare handle, so the caller
// allocates and frees that map itself. InitFromArgv needs the count and the array to agree, as
// nothing else marks the length.
#define QS_CEF_MEMBERS_cef_command_line_t(X) \
    X(is_valid, IsValid, KBool) \
    X(is_read_only, IsReadOnly, KBool) \
    X(copy, Copy, KObj<cef_command_line_t>) \
    X(init_from_argv, InitFromArgv, KVoid, KInt, KV<const char* const*>) \
    X(init_from_string, InitFromString, KVoid, KStr) \
    X(reset, Reset, KVoid) \
    X(get_argv, GetArgv, KVoid, KList) \
    X(get_command_line_string, GetCommandLineString, KStrFree) \
    X(get_program, GetProgram, KStrFree) \
    X(set_program, SetProgram, KVoid, KStr) \
    X(has_switches, HasSwitches, KBool) \
    X(has_switch, HasSwitch, KBool, KStr) \
    X(get_switch_value, GetSwitchValue, KStrFree, KStr) \
    X(get_switches, GetSwitches, KVoid, KV<cef_string_map_t>) \
    X(append_switch, AppendSwitch, KVoid, KStr) \
    X(append_switch_with_value, AppendSwitchWithValue, KVoid, KStr, KStr) \
    X(has_arguments, HasArguments, KBool) \
    X(get_arguments, GetArguments, KVoid, KList) \
    X(append_argument, AppendArgument, KVoid, KStr) \
    X(prepend_wrapper, PrependWrapper, KVoid, KStr)

// Cont carries the chosen command identifier and the event flags; Cancel closes the menu without a
// choice. RunContextMenu hands this object over, and one of the two has to be called once the
// handler has taken over the display of the menu.
#define QS_CEF_MEMBERS_cef_run_context_menu_callback_t(X) \
    X(cont, Cont, KVoid, KInt, KV<cef_event_flags_t>) \
    X(cancel, Cancel, KVoid)

// The entries match those of the context menu callback, but the C structures are unrelated types.
// Each needs its own list and its own wrapper, so that a quick menu callback cannot be passed
// where the other is expected.
#define QS_CEF_MEMBERS_cef_run_quick_menu_callback_t(X) \
    X(cont, Cont, KVoid, KInt, KV<cef_event_flags_t>) \
    X(cancel, Cancel, KVoid)

// RunQuickMenu takes its location and size through named kinds, so a NULL pointer there is logged
// with aLocation or aSize. The two Run entries return whether the handler shows the menu itself,
// in which case the callback in the last argument must be answered later. Seven entries give 40 +
// 7 * 8 = 96 bytes, as listed in QS_CEF_IMPLEMENTED.
#define QS_CEF_MEMBERS_cef_context_menu_handler_t(X) \
    X(on_before_context_menu, OnBeforeContextMenu, KVoid, KBrowser, KFrame, KObj<cef_context_menu_params_t>, KObj<cef_menu_model_t>) \
    X(run_context_menu, RunContextMenu, KBool, KBrowser, KFrame, KObj<cef_context_menu_params_t>, KObj<cef_menu_model_t>, KObj<cef_run_context_menu_callback_t>) \
    X(on_context_menu_command, OnContextMenuCommand, KBool, KBrowser, KFrame, KObj<cef_context_menu_params_t>, KInt, KV<cef_event_flags_t>) \
    X(on_context_menu_dismissed, OnContextMenuDismissed, KVoid, KBrowser, KFrame) \
    X(run_quick_menu, RunQuickMenu, KBool, KBrowser, KFrame, KPointLocation, KSizeSize, KV<cef_quick_menu_edit_state_flags_t>, KObj<cef_run_quick_menu_callback_t>) \
    X(on_quick_menu_command, OnQuickMenuCommand, KBool, KBrowser, KFrame, KInt, KV<cef_event_flags_t>) \
    X(on_quick_menu_dismissed, OnQuickMenuDismissed, KVoid, KBrowser, KFrame)

// These are read-only facts about the place that was clicked. GetDictionarySuggestions returns its
// text in two parts: the flag says whether there are suggestions, and the list handle supplied by
// the caller receives them. The coordinates are relative to the view, not to the screen.
#define QS_CEF_MEMBERS_cef_context_menu_params_t(X) \
    X(get_xcoord, GetXcoord, KInt) \
    X(get_ycoord, GetYcoord, KInt) \
    X(get_type_flags, GetTypeFlags, KV<cef_context_menu_type_flags_t>) \
    X(get_link_url, GetLinkUrl, KStrFree) \
    X(get_unfiltered_link_url, GetUnfilteredLinkUrl, KStrFree) \
    X(get_source_url, GetSourceUrl, KStrFree) \
    X(has_image_contents, HasImageContents, KBool) \
    X(get_title_text, GetTitleText, KStrFree) \
    X(get_page_url, GetPageUrl, KStrFree) \
    X(get_frame_url, GetFrameUrl, KStrFree) \
    X(get_frame_charset, GetFrameCharset, KStrFree) \
    X(get_media_type, GetMediaType, KV<cef_context_menu_media_type_t>) \
    X(get_media_state_flags, GetMediaStateFlags, KV<cef_context_menu_media_state_flags_t>) \
    X(get_selection_text, GetSelectionText, KStrFree) \
    X(get_misspelled_word, GetMisspelledWord, KStrFree) \
    X(get_dictionary_suggestions, GetDictionarySuggestions, KBool, KList) \
    X(is_editable, IsEditable, KBool) \
    X(is_spell_check_enabled, IsSpellCheckEnabled, KBool) \
    X(get_edit_state_flags, GetEditStateFlags, KV<cef_context_menu_edit_state_flags_t>) \
    X(is_custom_menu, IsCustomMenu, KBool)

// The flags returned here say only whether the operation could be started; the outcome arrives
// later through the visitor or callback. In DeleteCookies the first string is the URL and the
// second the cookie name, and an empty URL removes the cookies of all hosts, so an argument lost
// by mistake widens the deletion. The wrapper also has class functions, given as the fifth
// argument in QS_CEF_WRAPPED.
#define QS_CEF_MEMBERS_cef_cookie_manager_t(X) \
    X(visit_all_cookies, VisitAllCookies, KBool, KObj<cef_cookie_visitor_t>) \
    X(visit_url_cookies, VisitUrlCookies, KBool, KStr, KBool, KObj<cef_cookie_visitor_t>) \
    X(set_cookie, SetCookie, KBool, KStr, KWrapC<cef_cookie_t>, KObj<cef_set_cookie_callback_t>) \
    X(delete_cookies, DeleteCookies, KBool, KStr, KStr, KObj<cef_delete_cookies_callback_t>) \
    X(flush_store, FlushStore, KBool, KObj<cef_completion_callback_t>)

// The two ints are the zero-based index of the cookie and the total, so three cookies arrive as 0
// of 3, 1 of 3 and 2 of 3. Returning false stops the walk, and setting aDeleteCookie removes the
// cookie being visited. With no cookies there is no call, so a caller cannot rely on a last visit
// to learn that the walk has ended. The program implements this structure but does not wrap it.
#define QS_CEF_MEMBERS_cef_cookie_visitor_t(X) \
    X(visit, Visit, KBool, KWrapC<cef_cookie_t>, KInt, KInt, KBoolDeleteCookie)

// This is listed in QS_CEF_IMPLEMENTED_ONLY, so it has no entry among the wrapped structures.
// CookieManager's SetCookie takes it as its last argument and reports success or failure through
// the flag. One entry gives 40 + 8 = 48 bytes.
#define QS_CEF_MEMBERS_cef_set_cookie_callback_t(X) \
    X(on_complete, OnComplete, KVoid, KBool)

// Cont takes the chosen paths as a string list, even when the dialog mode allows just one file. An
// empty list has the same effect as Cancel.
#define QS_CEF_MEMBERS_cef_file_dialog_callback_t(X) \
    X(cont, Cont, KVoid, KList) \
    X(cancel, Cancel, KVoid)

// The two strings are the title and the default path, followed by the list of accept filters.
// Returning true tells the library that the program shows a dialog of its own, and the callback
// must then be answered; returning false leaves the dialog to the library.
#define QS_CEF_MEMBERS_cef_dialog_handler_t(X) \
    X(on_file_dialog, OnFileDialog, KBool, KBrowser, KV<cef_file_dialog_mode_t>, KStr, KStr, KList, KObj<cef_file_dialog_callback_t>)

// Operation names are written out by hand and not derived from the member: on_favicon_urlchange
// becomes OnFaviconUrlChange, so a name cannot be generated from the C spelling. OnTooltip takes
// KStrVar because the handler may replace the text in place. The cursor record has meaning only
// for the custom cursor type, yet its pointer is a required one and a NULL is logged with
// aCustomCursorInfo. Eleven entries give 40 + 11 * 8 = 128 bytes.
#define QS_CEF_MEMBERS_cef_display_handler_t(X) \
    X(on_address_change, OnAddressChange, KVoid, KBrowser, KFrame, KStr) \
    X(on_title_change, OnTitleChange, KVoid, KBrowser, KStr) \
    X(on_favicon_urlchange, OnFaviconUrlChange, KVoid, KBrowser, KList) \
    X(on_fullscreen_mode_change, OnFullscreenModeChange, KVoid, KBrowser, KBool) \
    X(on_tooltip, OnTooltip, KBool, KBrowser, KStrVar) \
    X(on_status_message, OnStatusMessage, KVoid, KBrowser, KStr) \
    X(on_console_message, OnConsoleMessage, KBool, KBrowser, KV<cef_log_severity_t>, KStr, KStr, KInt) \
    X(on_auto_resize, OnAutoResize, KBool, KBrowser, KSizeNewSize) \
    X(on_loading_progress_change, OnLoadingProgressChange, KVoid, KBrowser, KDouble) \
    X(on_cursor_change, OnCursorChange, KBool, KBrowser, KV<cef_cursor_handle_t>, KV<cef_cursor_type_t>, KCursorInfo) \
    X(on_media_access_change, OnMediaAccessChange, KVoid, KBrowser, KBool, KBool)

// The string is the full target path including the file name, and the flag asks for a save dialog.
// An empty path leaves the library to use the suggested name in the temporary directory.
#define QS_CEF_MEMBERS_cef_before_download_callback_t(X) \
    X(cont, Cont, KVoid, KStr, KBool)

// None of the entries takes an argument, so the object itself identifies the download.
// OnDownloadUpdated supplies it beside the item it belongs to, and a program that follows several
// downloads must keep the two together.
#define QS_CEF_MEMBERS_cef_download_item_callback_t(X) \
    X(cancel, Cancel, KVoid) \
    X(pause, Pause, KVoid) \
    X(resume, Resume, KVoid)

// The second string of CanDownload is the request method, and false stops the download at that
// point. OnBeforeDownload returns nothing; in this version the download goes ahead only if its
// callback is run, so a handler that ignores the callback cancels the download. Three entries give
// 40 + 3 * 8 = 64 bytes.
#define QS_CEF_MEMBERS_cef_download_handler_t(X) \
    X(can_download, CanDownload, KBool, KBrowser, KStr, KStr) \
    X(on_before_download, OnBeforeDownload, KVoid, KBrowser, KObj<cef_download_item_t>, KStr, KObj<cef_before_download_callback_t>) \
    X(on_download_updated, OnDownloadUpdated, KVoid, KBrowser, KObj<cef_download_item_t>, KObj<cef_download_item_callback_t>)

// Byte counts are 64 bits wide, so files beyond 2 GB keep their true size. GetPercentComplete
// gives -1 when the total is unknown and needs a test before it drives a progress bar. GetId stays
// the same across the updates of one download and is the value to match them by. Times come back
// as cef_basetime_t by value, with nothing to free.
#define QS_CEF_MEMBERS_cef_download_item_t(X) \
    X(is_valid, IsValid, KBool) \
    X(is_in_progress, IsInProgress, KBool) \
    X(is_complete, IsComplete, KBool) \
    X(is_canceled, IsCanceled, KBool) \
    X(get_current_speed, GetCurrentSpeed, KInt64) \
    X(get_percent_complete, GetPercentComplete, KInt) \
    X(get_total_bytes, GetTotalBytes, KInt64) \
    X(get_received_bytes, GetReceivedBytes, KInt64) \
    X(get_start_time, GetStartTime, KV<cef_basetime_t>) \
    X(get_end_time, GetEndTime, KV<cef_basetime_t>) \
    X(get_full_path, GetFullPath, KStrFree) \
    X(get_id, GetId, KUInt32) \
    X(get_url, GetUrl, KStrFree) \
    X(get_original_url, GetOriginalUrl, KStrFree) \
    X(get_suggested_file_name, GetSuggestedFileName, KStrFree) \
    X(get_content_disposition, GetContentDisposition, KStrFree) \
    X(get_mime_type, GetMimeType, KStrFree)

// An object is a link, a fragment or a file, and the getters of the other sorts have nothing
// useful to return. GetFileContents with a NULL writer returns just the number of bytes, which
// lets the caller learn the size first. GetFileNames fills a list handle from the caller, while
// GetImageHotspot returns its point by value. The setters need an object for which IsReadOnly is
// false.
#define QS_CEF_MEMBERS_cef_drag_data_t(X) \
    X(clone, Clone, KObj<cef_drag_data_t>) \
    X(is_read_only, IsReadOnly, KBool) \
    X(is_link, IsLink, KBool) \
    X(is_fragment, IsFragment, KBool) \
    X(is_file, IsFile, KBool) \
    X(get_link_url, GetLinkUrl, KStrFree) \
    X(get_link_title, GetLinkTitle, KStrFree) \
    X(get_link_metadata, GetLinkMetadata, KStrFree) \
    X(get_fragment_text, GetFragmentText, KStrFree) \
    X(get_fragment_html, GetFragmentHtml, KStrFree) \
    X(get_fragment_base_url, GetFragmentBaseUrl, KStrFree) \
    X(get_file_name, GetFileName, KStrFree) \
    X(get_file_contents, GetFileContents, KSize, KObj<cef_stream_writer_t>) \
    X(get_file_names, GetFileNames, KBool, KList) \
    X(set_link_url, SetLinkUrl, KVoid, KStr) \
    X(set_link_title, SetLinkTitle, KVoid, KStr) \
    X(set_link_metadata, SetLinkMetadata, KVoid, KStr) \
    X(set_fragment_text, SetFragmentText, KVoid, KStr) \
    X(set_fragment_html, SetFragmentHtml, KVoid, KStr) \
    X(set_fragment_base_url, SetFragmentBaseUrl, KVoid, KStr) \
    X(reset_file_contents, ResetFileContents, KVoid) \
    X(add_file, AddFile, KVoid, KStr, KStr) \
    X(clear_filenames, ClearFilenames, KVoid) \
    X(get_image, GetImage, KObj<cef_image_t>) \
    X(get_image_hotspot, GetImageHotspot, KV<cef_point_t>) \
    X(has_image, HasImage, KBool)

// OnDragEnter returning true cancels the drag. The draggable regions come through KRecs, one kind
// for two C parameters, a count and an array, and an empty set means a count of zero. Two entries
// give 40 + 2 * 8 = 56 bytes.
#define QS_CEF_MEMBERS_cef_drag_handler_t(X) \
    X(on_drag_enter, OnDragEnter, KBool, KBrowser, KObj<cef_drag_data_t>, KV<cef_drag_operations_mask_t>) \
    X(on_draggable_regions_changed, OnDraggableRegionsChanged, KVoid, KBrowser, KFrame, KRecs<cef_draggable_region_t>)

// IsSame is needed because two wrappers or pointers can stand for one extension, so comparing
// addresses is not enough. GetManifest returns a dictionary object, while the identifier and the
// path are strings that the receiver must free.
#define QS_CEF_MEMBERS_cef_extension_t(X) \
    X(get_identifier, GetIdentifier, KStrFree) \
    X(get_path, GetPath, KStrFree) \
    X(get_manifest, GetManifest, KDict) \
    X(is_same, IsSame, KBool, KObj<cef_extension_t>) \
    X(get_handler, GetHandler, KObj<cef_extension_handler_t>) \
    X(get_loader_context, GetLoaderContext, KObj<cef_request_context_t>) \
    X(is_loaded, IsLoaded, KBool) \
    X(unload, Unload, KVoid)

// KObjVar marks a client pointer that the handler may replace, and KWrap marks settings that it
// may change before the browser is created; KWrapC elsewhere marks the const form. In
// CanAccessBrowser the first browser is the one that acts and the last is the target, with the
// flag between them, so the two must not be exchanged.
#define QS_CEF_MEMBERS_cef_extension_handler_t(X) \
    X(on_extension_load_failed, OnExtensionLoadFailed, KVoid, KV<cef_errorcode_t>) \
    X(on_extension_loaded, OnExtensionLoaded, KVoid, KObj<cef_extension_t>) \
    X(on_extension_unloaded, OnExtensionUnloaded, KVoid, KObj<cef_extension_t>) \
    X(on_before_background_browser, OnBeforeBackgroundBrowser, KBool, KObj<cef_extension_t>, KStr, KObjVar<cef_client_t>, KWrap<cef_browser_settings_t>) \
    X(on_before_browser, OnBeforeBrowser, KBool, KObj<cef_extension_t>, KBrowser, KBrowser, KStr, KBool, KWrap<cef_window_info_t>, KObjVar<cef_client_t>, KWrap<cef_browser_settings_t>) \
    X(get_active_browser, GetActiveBrowser, KBrowser, KObj<cef_extension_t>, KBrowser, KBool) \
    X(can_access_browser, CanAccessBrowser, KBool, KObj<cef_extension_t>, KBrowser, KBool, KBrowser) \
    X(get_extension_resource, GetExtensionResource, KBool, KObj<cef_extension_t>, KBrowser, KStr, KObj<cef_get_extension_resource_callback_t>)

// The ints are the search identifier, the number of matches and, after the rectangle, the ordinal
// of the active match. The last flag marks the final report of a search, so a count seen earlier
// may still grow. The rectangle pointer is required and a NULL one is logged with aSelectionRect.
#define QS_CEF_MEMBERS_cef_find_handler_t(X) \
    X(on_find_result, OnFindResult, KVoid, KBrowser, KInt, KInt, KRectSelection, KInt, KBool)

// Only OnSetFocus has a result: true refuses the focus, false accepts it. The flag of OnTakeFocus
// gives the direction, true for the next component and false for the previous one. Three entries
// give 40 + 3 * 8 = 64 bytes.
#define QS_CEF_MEMBERS_cef_focus_handler_t(X) \
    X(on_take_focus, OnTakeFocus, KVoid, KBrowser, KBool) \
    X(on_set_focus, OnSetFocus, KBool, KBrowser, KV<cef_focus_source_t>) \
    X(on_got_focus, OnGotFocus, KVoid, KBrowser)

// GetSource and GetText return nothing: the text arrives later through a cef_string_visitor_t,
// which the program implements itself. A frame can disappear while such a call is pending, hence
// IsValid at the head of the list. GetIdentifier is 64 bits wide and matches what GetFrameByident
// of the browser expects. GetV8context and VisitDom work only in the render process. In
// ExecuteJavaScript the strings are the code and then the script URL, and the int is the first
// line number used in error reports.
#define QS_CEF_MEMBERS_cef_frame_t(X) \
    X(is_valid, IsValid, KBool) \
    X(undo, Undo, KVoid) \
    X(redo, Redo, KVoid) \
    X(cut, Cut, KVoid) \
    X(copy, Copy, KVoid) \
    X(paste, Paste, KVoid) \
    X(del, Del, KVoid) \
    X(select_all, SelectAll, KVoid) \
    X(view_source, ViewSource, KVoid) \
    X(get_source, GetSource, KVoid, KObj<cef_string_visitor_t>) \
    X(get_text, GetText, KVoid, KObj<cef_string_visitor_t>) \
    X(load_request, LoadRequest, KVoid, KRequest) \
    X(load_url, LoadUrl, KVoid, KStr) \
    X(execute_java_script, ExecuteJavaScript, KVoid, KStr, KStr, KInt) \
    X(is_main, IsMain, KBool) \
    X(is_focused, IsFocused, KBool) \
    X(get_name, GetName, KStrFree) \
    X(get_identifier, GetIdentifier, KInt64) \
    X(get_parent, GetParent, KFrame) \
    X(get_url, GetUrl, KStrFree) \
    X(get_browser, GetBrowser, KBrowser) \
    X(get_v8context, GetV8context, KObj<cef_v8context_t>) \
    X(visit_dom, VisitDom, KVoid, KObj<cef_domvisitor_t>) \
    X(create_urlrequest, CreateUrlrequest, KObj<cef_urlrequest_t>, KRequest, KObj<cef_urlrequest_client_t>) \
    X(send_process_message, SendProcessMessage, KVoid, KV<cef_process_id_t>, KObj<cef_process_message_t>)

// OnMainFrameChanged passes the old frame and then the new one. The old one is NULL when the first
// main frame is assigned, and the new one is NULL when the last is removed, so a handler has to
// allow for either.
#define QS_CEF_MEMBERS_cef_frame_handler_t(X) \
    X(on_frame_created, OnFrameCreated, KVoid, KBrowser, KFrame) \
    X(on_frame_attached, OnFrameAttached, KVoid, KBrowser, KFrame, KBool) \
    X(on_frame_detached, OnFrameDetached, KVoid, KBrowser, KFrame) \
    X(on_main_frame_changed, OnMainFrameChanged, KVoid, KBrowser, KFrame, KFrame)

// One image holds several representations, each chosen by the scale factor in the leading float.
// The KRecVar arguments are results: GetRepresentationInfo writes the scale actually found and
// then the pixel width and height. The second argument of GetAsPng is a transparency flag, but in
// the same place GetAsJpeg takes a quality number, so KBool and KInt must not be exchanged
// although both are int in C. AddBitmap needs the size in bytes to fit the given width, height and
// colour type.
#define QS_CEF_MEMBERS_cef_image_t(X) \
    X(is_empty, IsEmpty, KBool) \
    X(is_same, IsSame, KBool, KObj<cef_image_t>) \
    X(add_bitmap, AddBitmap, KBool, KV<float>, KInt, KInt, KV<cef_color_type_t>, KV<cef_alpha_type_t>, KCPtr, KSize) \
    X(add_png, AddPng, KBool, KV<float>, KCPtr, KSize) \
    X(add_jpeg, AddJpeg, KBool, KV<float>, KCPtr, KSize) \
    X(get_width, GetWidth, KSize) \
    X(get_height, GetHeight, KSize) \
    X(has_representation, HasRepresentation, KBool, KV<float>) \
    X(remove_representation, RemoveRepresentation, KBool, KV<float>) \
    X(get_representation_info, GetRepresentationInfo, KBool, KV<float>, KRecVar<float>, KRecVar<int>, KRecVar<int>) \
    X(get_as_bitmap, GetAsBitmap, KBinary, KV<float>, KV<cef_color_type_t>, KV<cef_alpha_type_t>, KRecVar<int>, KRecVar<int>) \
    X(get_as_png, GetAsPng, KBinary, KV<float>, KBool, KRecVar<int>, KRecVar<int>) \
    X(get_as_jpeg, GetAsJpeg, KBinary, KV<float>, KInt, KRecVar<int>, KRecVar<int>)

// The flag tells whether the user accepted the dialog, and the string carries the text typed into
// a prompt. Both answers share this single entry, so there is no separate Cancel.
#define QS_CEF_MEMBERS_cef_jsdialog_callback_t(X) \
    X(cont, Cont, KVoid, KBool, KStr)

// The strings of OnJsdialog are the origin, then, after the type, the message and the default
// prompt text. Returning false with aSuppressMessage set drops the dialog silently, while false
// without it lets the library show its own. Returning true means the handler shows the dialog and
// must answer the callback. Four entries give 40 + 4 * 8 = 72 bytes.
#define QS_CEF_MEMBERS_cef_jsdialog_handler_t(X) \
    X(on_jsdialog, OnJsdialog, KBool, KBrowser, KStr, KV<cef_jsdialog_type_t>, KStr, KStr, KObj<cef_jsdialog_callback_t>, KBoolSuppressMessage) \
    X(on_before_unload_dialog, OnBeforeUnloadDialog, KBool, KBrowser, KStr, KBool, KObj<cef_jsdialog_callback_t>) \
    X(on_reset_dialog_state, OnResetDialogState, KVoid, KBrowser) \
    X(on_dialog_closed, OnDialogClosed, KVoid, KBrowser)

// OnPreKeyEvent runs before the page sees the key and OnKeyEvent after the page has left it
// unhandled. Only the first has the aIsKeyboardShortcut result: setting it and returning false
// announces that the second will treat the key as a shortcut. The event handle is the platform's
// own type, which KV passes through unchanged.
#define QS_CEF_MEMBERS_cef_keyboard_handler_t(X) \
    X(on_pre_key_event, OnPreKeyEvent, KBool, KBrowser, KKeyEvent, KV<cef_event_handle_t>, KBoolKeyboardShortcut) \
    X(on_key_event, OnKeyEvent, KBool, KBrowser, KKeyEvent, KV<cef_event_handle_t>)

// OnBeforePopup returning true cancels the popup. Otherwise the handler may shape it through the
// writable arguments: KWrap for the window information and settings, KObjVar for the client and
// the extra dictionary, and a flag that cuts script access to the opener. The strings are the
// target URL and then the frame name. OnBeforeClose is the last notice for a browser, so
// references to it must be released there. Four entries give 40 + 4 * 8 = 72 bytes.
#define QS_CEF_MEMBERS_cef_life_span_handler_t(X) \
    X(on_before_popup, OnBeforePopup, KBool, KBrowser, KFrame, KStr, KStr, KV<cef_window_open_disposition_t>, KBool, KPopupFeatures, KWrap<cef_window_info_t>, KObjVar<cef_client_t>, KWrap<cef_browser_settings_t>, KObjVar<cef_dictionary_value_t>, KBoolNoJavascriptAccess) \
    X(on_after_created, OnAfterCreated, KVoid, KBrowser) \
    X(do_close, DoClose, KBool, KBrowser) \
    X(on_before_close, OnBeforeClose, KVoid, KBrowser)

// The three flags of OnLoadingStateChange are loading, can go back and can go forward, in that
// order. OnLoadStart, OnLoadEnd and OnLoadError come per frame, so a page with subframes produces
// several, and only the main frame speaks for the page. The int of OnLoadEnd is the HTTP status
// code. The strings of OnLoadError are the error text and then the URL that failed.
#define QS_CEF_MEMBERS_cef_load_handler_t(X) \
    X(on_loading_state_change, OnLoadingStateChange, KVoid, KBrowser, KBool, KBool, KBool) \
    X(on_load_start, OnLoadStart, KVoid, KBrowser, KFrame, KV<cef_transition_type_t>) \
    X(on_load_end, OnLoadEnd, KVoid, KBrowser, KFrame, KInt) \
    X(on_load_error, OnLoadError, KVoid, KBrowser, KFrame, KV<cef_errorcode_t>, KStr, KStr)

// AddObserver returns a registration that the caller must hold, because releasing it removes the
// observer. The two Notify entries return nothing; the known sinks and routes are reported through
// the observer, so it must be added first. CreateRoute reports its outcome through the callback in
// its last argument.
#define QS_CEF_MEMBERS_cef_media_router_t(X) \
    X(add_observer, AddObserver, KObj<cef_registration_t>, KObj<cef_media_observer_t>) \
    X(get_source, GetSource, KObj<cef_media_source_t>, KStr) \
    X(notify_current_sinks, NotifyCurrentSinks, KVoid) \
    X(create_route, CreateRoute, KVoid, KObj<cef_media_source_t>, KObj<cef_media_sink_t>, KObj<cef_media_route_create_callback_t>) \
    X(notify_current_routes, NotifyCurrentRoutes, KVoid)

// Sources are obtained from the router's GetSource and passed back to its CreateRoute. The cast
// and dial tests tell apart the two kinds of source.
#define QS_CEF_MEMBERS_cef_media_source_t(X) \
    X(get_id, GetId, KStrFree) \
    X(is_cast_source, IsCastSource, KBool) \
    X(is_dial_source, IsDialSource, KBool)

// Operations mostly come in pairs: the plain one finds an item by command identifier (KInt), and
// the one ending in At by position (KSize). With identifier 100 at position 2, GetLabel(100) and
// GetLabelAt(2) name the same item. The colour and font entries break the pattern: their At forms
// take KInt, because the library accepts -1 there for the default of all items. GetIndexOf gives
// -1 for an unknown identifier, which must be tested before the value is used as a KSize. The
// accelerator flags are shift, control and alt, in that order.
#define QS_CEF_MEMBERS_cef_menu_model_t(X) \
    X(is_sub_menu, IsSubMenu, KBool) \
    X(clear, Clear, KBool) \
    X(get_count, GetCount, KSize) \
    X(add_separator, AddSeparator, KBool) \
    X(add_item, AddItem, KBool, KInt, KStr) \
    X(add_check_item, AddCheckItem, KBool, KInt, KStr) \
    X(add_radio_item, AddRadioItem, KBool, KInt, KStr, KInt) \
    X(add_sub_menu, AddSubMenu, KObj<cef_menu_model_t>, KInt, KStr) \
    X(insert_separator_at, InsertSeparatorAt, KBool, KSize) \
    X(insert_item_at, InsertItemAt, KBool, KSize, KInt, KStr) \
    X(insert_check_item_at, InsertCheckItemAt, KBool, KSize, KInt, KStr) \
    X(insert_radio_item_at, InsertRadioItemAt, KBool, KSize, KInt, KStr, KInt) \
    X(insert_sub_menu_at, InsertSubMenuAt, KObj<cef_menu_model_t>, KSize, KInt, KStr) \
    X(remove, Remove, KBool, KInt) \
    X(remove_at, RemoveAt, KBool, KSize) \
    X(get_index_of, GetIndexOf, KInt, KInt) \
    X(get_command_id_at, GetCommandIdAt, KInt, KSize) \
    X(set_command_id_at, SetCommandIdAt, KBool, KSize, KInt) \
    X(get_label, GetLabel, KStrFree, KInt) \
    X(get_label_at, GetLabelAt, KStrFree, KSize) \
    X(set_label, SetLabel, KBool, KInt, KStr) \
    X(set_label_at, SetLabelAt, KBool, KSize, KStr) \
    X(get_type, GetType, KV<cef_menu_item_type_t>, KInt) \
    X(get_type_at, GetTypeAt, KV<cef_menu_item_type_t>, KSize) \
    X(get_group_id, GetGroupId, KInt, KInt) \
    X(get_group_id_at, GetGroupIdAt, KInt, KSize) \
    X(set_group_id, SetGroupId, KBool, KInt, KInt) \
    X(set_group_id_at, SetGroupIdAt, KBool, KSize, KInt) \
    X(get_sub_menu, GetSubMenu, KObj<cef_menu_model_t>, KInt) \
    X(get_sub_menu_at, GetSubMenuAt, KObj<cef_menu_model_t>, KSize) \
    X(is_visible, IsVisible, KBool, KInt) \
    X(is_visible_at, IsVisibleAt, KBool, KSize) \
    X(set_visible, SetVisible, KBool, KInt, KBool) \
    X(set_visible_at, SetVisibleAt, KBool, KSize, KBool) \
    X(is_enabled, IsEnabled, KBool, KInt) \
    X(is_enabled_at, IsEnabledAt, KBool, KSize) \
    X(set_enabled, SetEnabled, KBool, KInt, KBool) \
    X(set_enabled_at, SetEnabledAt, KBool, KSize, KBool) \
    X(is_checked, IsChecked, KBool, KInt) \
    X(is_checked_at, IsCheckedAt, KBool, KSize) \
    X(set_checked, SetChecked, KBool, KInt, KBool) \
    X(set_checked_at, SetCheckedAt, KBool, KSize, KBool) \
    X(has_accelerator, HasAccelerator, KBool, KInt) \
    X(has_accelerator_at, HasAcceleratorAt, KBool, KSize) \
    X(set_accelerator, SetAccelerator, KBool, KInt, KInt, KBool, KBool, KBool) \
    X(set_accelerator_at, SetAcceleratorAt, KBool, KSize, KInt, KBool, KBool, KBool) \
    X(remove_accelerator, RemoveAccelerator, KBool, KInt) \
    X(remove_accelerator_at, RemoveAcceleratorAt, KBool, KSize) \
    X(get_accelerator, GetAccelerator, KBool, KInt, KRecVar<int>, KBoolVar<>, KBoolVar<>, KBoolVar<>) \
    X(get_accelerator_at, GetAcceleratorAt, KBool, KSize, KRecVar<int>, KBoolVar<>, KBoolVar<>, KBoolVar<>) \
    X(set_color, SetColor, KBool, KInt, KV<cef_menu_color_type_t>, KV<cef_color_t>) \
    X(set_color_at, SetColorAt, KBool, KInt, KV<cef_menu_color_type_t>, KV<cef_color_t>) \
    X(get_color, GetColor, KBool, KInt, KV<cef_menu_color_type_t>, KRecVar<cef_color_t>) \
    X(get_color_at, GetColorAt, KBool, KInt, KV<cef_menu_color_type_t>, KRecVar<cef_color_t>) \
    X(set_font_list, SetFontList, KBool, KInt, KStr) \
    X(set_font_list_at, SetFontListAt, KBool, KInt, KStr)

// Three URLs are offered: the actual one, one meant for display, and the original one before
// redirects. The status code and the completion time are those of the last successful navigation,
// and both may be zero while nothing has been received yet. GetSslstatus returns an object of its
// own, listed further below.
#define QS_CEF_MEMBERS_cef_navigation_entry_t(X) \
    X(is_valid, IsValid, KBool) \
    X(get_url, GetUrl, KStrFree) \
    X(get_display_url, GetDisplayUrl, KStrFree) \
    X(get_original_url, GetOriginalUrl, KStrFree) \
    X(get_title, GetTitle, KStrFree) \
    X(get_transition_type, GetTransitionType, KV<cef_transition_type_t>) \
    X(has_post_data, HasPostData, KBool) \
    X(get_completion_time, GetCompletionTime, KV<cef_basetime_t>) \
    X(get_http_status_code, GetHttpStatusCode, KInt) \
    X(get_sslstatus, GetSslstatus, KObj<cef_sslstatus_t>)

// The 64-bit prompt identifier ties OnDismissPermissionPrompt to the earlier
// OnShowPermissionPrompt, so a program that shows prompts must remember it. The KUInt32 argument
// is a mask of requested permissions, not a single value, and may hold several bits. Returning
// true takes over the decision, after which the callback must be answered.
#define QS_CEF_MEMBERS_cef_permission_handler_t(X) \
    X(on_request_media_access_permission, OnRequestMediaAccessPermission, KBool, KBrowser, KFrame, KStr, KUInt32, KObj<cef_media_access_callback_t>) \
    X(on_show_permission_prompt, OnShowPermissionPrompt, KBool, KBrowser, KV<uint64>, KStr, KUInt32, KObj<cef_permission_prompt_callback_t>) \
    X(on_dismiss_permission_prompt, OnDismissPermissionPrompt, KVoid, KBrowser, KV<uint64>, KV<cef_permission_request_result_t>)

// The base is Scoped: the object is not reference counted and lives only for the call of
// OnRegisterCustomPreferences that receives it. It must be used there and not be stored. The value
// argument gives both the default and the type of the new preference.
#define QS_CEF_MEMBERS_cef_preference_registrar_t(X) \
    X(add_preference, AddPreference, KBool, KStr, KValue)

// These five entries also begin cef_request_context_t, whose table line gives Pref as its base. A
// change here therefore moves the slots of that structure too. SetPreference returns false on
// failure and writes the reason to its last string, and a NULL value restores the default. The
// flag of GetAllPreferences includes those still at their default.
#define QS_CEF_MEMBERS_cef_preference_manager_t(X) \
    X(has_preference, HasPreference, KBool, KStr) \
    X(get_preference, GetPreference, KValue, KStr) \
    X(get_all_preferences, GetAllPreferences, KDict, KBool) \
    X(can_set_preference, CanSetPreference, KBool, KStr) \
    X(set_preference, SetPreference, KBool, KStr, KValue, KStrVar)

// GetPdfPaperSize returns its size record by value, so KV is the result kind and not KRecVar; its
// int is the resolution in dots per inch. The strings of OnPrintJob are the document name and the
// path of the PDF file. The dialog and job entries return true when their callback will be
// answered later.
#define QS_CEF_MEMBERS_cef_print_handler_t(X) \
    X(on_print_start, OnPrintStart, KVoid, KBrowser) \
    X(on_print_settings, OnPrintSettings, KVoid, KBrowser, KObj<cef_print_settings_t>, KBool) \
    X(on_print_dialog, OnPrintDialog, KBool, KBrowser, KBool, KObj<cef_print_dialog_callback_t>) \
    X(on_print_job, OnPrintJob, KBool, KBrowser, KStr, KStr, KObj<cef_print_job_callback_t>) \
    X(on_print_reset, OnPrintReset, KVoid, KBrowser) \
    X(get_pdf_paper_size, GetPdfPaperSize, KV<cef_size_t>, KBrowser, KInt)

// A message holds either an argument list or a shared memory region, and the getter for the other
// form returns NULL. The name is the only tag by which the receiver can tell messages apart.
// Sending goes through SendProcessMessage of a frame, after which the sender must not use the
// message again.
#define QS_CEF_MEMBERS_cef_process_message_t(X) \
    X(is_valid, IsValid, KBool) \
    X(is_read_only, IsReadOnly, KBool) \
    X(copy, Copy, KObj<cef_process_message_t>) \
    X(get_name, GetName, KStrFree) \
    X(get_argument_list, GetArgumentList, KListValue) \
    X(get_shared_memory_region, GetSharedMemoryRegion, KObj<cef_shared_memory_region_t>)

// The list is empty on purpose: the structure consists of its counted base alone, and its table
// line gives 0 members. The macro must still exist, so that code expanding a list for each wrapped
// structure finds one. What matters is the lifetime, since releasing the last reference ends the
// registration.
#define QS_CEF_MEMBERS_cef_registration_t(X)

// GetViewRect has no result flag, so the handler must always fill in a usable rectangle, while
// GetRootScreenRect and GetScreenInfo may return false. OnPaint gives a buffer of four bytes per
// pixel, valid only during the call: 800 by 600 makes 1,920,000 bytes. KRecs covers the count and
// array of dirty rectangles, which makes seven C arguments of the six kinds. As the eighth entry
// OnPaint lies at 40 + 7 * 8 = 96, and all seventeen give 176 bytes.
#define QS_CEF_MEMBERS_cef_render_handler_t(X) \
    X(get_accessibility_handler, GetAccessibilityHandler, KObj<cef_accessibility_handler_t>) \
    X(get_root_screen_rect, GetRootScreenRect, KBool, KBrowser, KRectVar) \
    X(get_view_rect, GetViewRect, KVoid, KBrowser, KRectVar) \
    X(get_screen_point, GetScreenPoint, KBool, KBrowser, KInt, KInt, KScreenX, KScreenY) \
    X(get_screen_info, GetScreenInfo, KBool, KBrowser, KScreenInfo) \
    X(on_popup_show, OnPopupShow, KVoid, KBrowser, KBool) \
    X(on_popup_size, OnPopupSize, KVoid, KBrowser, KRectRect) \
    X(on_paint, OnPaint, KVoid, KBrowser, KV<cef_paint_element_type_t>, KRecs<cef_rect_t>, KCPtr, KInt, KInt) \
    X(on_accelerated_paint, OnAcceleratedPaint, KVoid, KBrowser, KV<cef_paint_element_type_t>, KRecs<cef_rect_t>, KPtr) \
    X(get_touch_handle_size, GetTouchHandleSize, KVoid, KBrowser, KV<cef_horizontal_alignment_t>, KSizeVar) \
    X(on_touch_handle_state_changed, OnTouchHandleStateChanged, KVoid, KBrowser, KTouchHandleState) \
    X(start_dragging, StartDragging, KBool, KBrowser, KObj<cef_drag_data_t>, KV<cef_drag_operations_mask_t>, KInt, KInt) \
    X(update_drag_cursor, UpdateDragCursor, KVoid, KBrowser, KV<cef_drag_operations_mask_t>) \
    X(on_scroll_offset_changed, OnScrollOffsetChanged, KVoid, KBrowser, KDouble, KDouble) \
    X(on_ime_composition_range_changed, OnImeCompositionRangeChanged, KVoid, KBrowser, KRangeSelected, KRecs<cef_rect_t>) \
    X(on_text_selection_changed, OnTextSelectionChanged, KVoid, KBrowser, KStr, KRangeSelected) \
    X(on_virtual_keyboard_requested, OnVirtualKeyboardRequested, KVoid, KBrowser, KV<cef_text_input_mode_t>)

// The setters work only while IsReadOnly is false, so that test comes first. The header map goes
// through a multimap handle because one name may have several values, while GetHeaderByName
// returns a single one. The flag of SetHeaderByName decides whether an existing value is
// overwritten. SetHeaderMap replaces the whole map, so adding one header that way means reading
// the map first. Set combines URL, method, post data and headers in one call. The 64-bit
// identifier stays the same for the whole life of a request, including redirects.
#define QS_CEF_MEMBERS_cef_request_t(X) \
    X(is_read_only, IsReadOnly, KBool) \
    X(get_url, GetUrl, KStrFree) \
    X(set_url, SetUrl, KVoid, KStr) \
    X(get_method, GetMethod, KStrFree) \
    X(set_method, SetMethod, KVoid, KStr) \
    X(set_referrer, SetReferrer, KVoid, KStr, KV<cef_referrer_policy_t>) \
    X(get_referrer_url, GetReferrerUrl, KStrFree) \
    X(get_referrer_policy, GetReferrerPolicy, KV<cef_referrer_policy_t>) \
    X(get_post_data, GetPostData, KObj<cef_post_data_t>) \
    X(set_post_data, SetPostData, KVoid, KObj<cef_post_data_t>) \
    X(get_header_map, GetHeaderMap, KVoid, KMultimap) \
    X(set_header_map, SetHeaderMap, KVoid, KMultimap) \
    X(get_header_by_name, GetHeaderByName, KStrFree, KStr) \
    X(set_header_by_name, SetHeaderByName, KVoid, KStr, KStr, KBool) \
    X(set, Set, KVoid, KStr, KStr, KObj<cef_post_data_t>, KMultimap) \
    X(get_flags, GetFlags, KInt) \
    X(set_flags, SetFlags, KVoid, KInt) \
    X(get_first_party_for_cookies, GetFirstPartyForCookies, KStrFree) \
    X(set_first_party_for_cookies, SetFirstPartyForCookies, KVoid, KStr) \
    X(get_resource_type, GetResourceType, KV<cef_resource_type_t>) \
    X(get_transition_type, GetTransitionType, KV<cef_transition_type_t>) \
    X(get_identifier, GetIdentifier, KV<uint64>)

// GetElements uses KObjsVar for a count that is read and written plus an array from the caller, so
// GetElementCount has to be called first to size it. HasExcludedElements warns that the list is
// not complete, for example with chunked uploads, and such data should not be taken for the full
// body.
#define QS_CEF_MEMBERS_cef_post_data_t(X) \
    X(is_read_only, IsReadOnly, KBool) \
    X(has_excluded_elements, HasExcludedElements, KBool) \
    X(get_element_count, GetElementCount, KSize) \
    X(get_elements, GetElements, KVoid, KObjsVar<cef_post_data_element_t>) \
    X(remove_element, RemoveElement, KBool, KObj<cef_post_data_element_t>) \
    X(add_element, AddElement, KBool, KObj<cef_post_data_element_t>) \
    X(remove_elements, RemoveElements, KVoid)

// An element is empty, a byte block or a file, and GetType decides which getter applies.
// SetToBytes and GetBytes take the size before the pointer, the reverse of the binary value's
// GetData. GetBytes copies at most the given size and returns the number copied, so a buffer of
// GetBytesCount bytes receives everything.
#define QS_CEF_MEMBERS_cef_post_data_element_t(X) \
    X(is_read_only, IsReadOnly, KBool) \
    X(set_to_empty, SetToEmpty, KVoid) \
    X(set_to_file, SetToFile, KVoid, KStr) \
    X(set_to_bytes, SetToBytes, KVoid, KSize, KCPtr) \
    X(get_type, GetType, KV<cef_postdataelement_type_t>) \
    X(get_file, GetFile, KStrFree) \
    X(get_bytes_count, GetBytesCount, KSize) \
    X(get_bytes, GetBytes, KSize, KSize, KPtr)

// The eighteen entries come after the five inherited from the preference manager. With the 40-byte
// counted base the first of them lies at 40 + 5 * 8 = 80, and the structure takes 80 + 18 * 8 =
// 224 bytes. The base must therefore stay Pref in the table; with Ref each entry would be read
// five slots too early. IsSharingWith is weaker than IsSame: two contexts can share storage and
// still be different objects.
#define QS_CEF_MEMBERS_cef_request_context_t(X) \
    X(is_same, IsSame, KBool, KObj<cef_request_context_t>) \
    X(is_sharing_with, IsSharingWith, KBool, KObj<cef_request_context_t>) \
    X(is_global, IsGlobal, KBool) \
    X(get_handler, GetHandler, KObj<cef_request_context_handler_t>) \
    X(get_cache_path, GetCachePath, KStrFree) \
    X(get_cookie_manager, GetCookieManager, KObj<cef_cookie_manager_t>, KObj<cef_completion_callback_t>) \
    X(register_scheme_handler_factory, RegisterSchemeHandlerFactory, KBool, KStr, KStr, KObj<cef_scheme_handler_factory_t>) \
    X(clear_scheme_handler_factories, ClearSchemeHandlerFactories, KBool) \
    X(clear_certificate_exceptions, ClearCertificateExceptions, KVoid, KObj<cef_completion_callback_t>) \
    X(clear_http_auth_credentials, ClearHttpAuthCredentials, KVoid, KObj<cef_completion_callback_t>) \
    X(close_all_connections, CloseAllConnections, KVoid, KObj<cef_completion_callback_t>) \
    X(resolve_host, ResolveHost, KVoid, KStr, KObj<cef_resolve_callback_t>) \
    X(load_extension, LoadExtension, KVoid, KStr, KDict, KObj<cef_extension_handler_t>) \
    X(did_load_extension, DidLoadExtension, KBool, KStr) \
    X(has_extension, HasExtension, KBool, KStr) \
    X(get_extensions, GetExtensions, KBool, KList) \
    X(get_extension, GetExtension, KObj<cef_extension_t>, KStr) \
    X(get_media_router, GetMediaRouter, KObj<cef_media_router_t>, KObj<cef_completion_callback_t>)

// GetResourceRequestHandler matches the entry of the same name in the request handler, but its
// last flag is the unnamed KBoolVar<>. The program wraps this structure and does not implement it,
// so there is no entry here that could log an unassigned pointer.
#define QS_CEF_MEMBERS_cef_request_context_handler_t(X) \
    X(on_request_context_initialized, OnRequestContextInitialized, KVoid, KObj<cef_request_context_t>) \
    X(get_resource_request_handler, GetResourceRequestHandler, KObj<cef_resource_request_handler_t>, KBrowser, KFrame, KRequest, KBool, KBool, KStr, KBoolVar<>)

// Select with NULL continues without a client certificate, so there is no separate Cancel. The
// certificate should be one of those passed to OnSelectClientCertificate together with this
// callback.
#define QS_CEF_MEMBERS_cef_select_client_certificate_callback_t(X) \
    X(select, Select, KVoid, KObj<cef_x509certificate_t>)

// The arguments of GetAuthCredentials are the origin, the proxy flag, the host, the port, the
// realm and the scheme; true promises an answer through the callback, false cancels the request.
// OnSelectClientCertificate receives its certificates through KObjs, one kind for a count and an
// array. The last flag of GetResourceRequestHandler carries a name here, so a NULL is logged with
// aDisableDefaultHandling. Nine entries give 40 + 9 * 8 = 112 bytes.
#define QS_CEF_MEMBERS_cef_request_handler_t(X) \
    X(on_before_browse, OnBeforeBrowse, KBool, KBrowser, KFrame, KRequest, KBool, KBool) \
    X(on_open_urlfrom_tab, OnOpenUrlFromTab, KBool, KBrowser, KFrame, KStr, KV<cef_window_open_disposition_t>, KBool) \
    X(get_resource_request_handler, GetResourceRequestHandler, KObj<cef_resource_request_handler_t>, KBrowser, KFrame, KRequest, KBool, KBool, KStr, KBoolDisableDefaultHandling) \
    X(get_auth_credentials, GetAuthCredentials, KBool, KBrowser, KStr, KBool, KStr, KInt, KStr, KStr, KObj<cef_auth_callback_t>) \
    X(on_certificate_error, OnCertificateError, KBool, KBrowser, KV<cef_errorcode_t>, KStr, KObj<cef_sslinfo_t>, KCallback) \
    X(on_select_client_certificate, OnSelectClientCertificate, KBool, KBrowser, KBool, KStr, KInt, KObjs<cef_x509certificate_t>, KObj<cef_select_client_certificate_callback_t>) \
    X(on_render_view_ready, OnRenderViewReady, KVoid, KBrowser) \
    X(on_render_process_terminated, OnRenderProcessTerminated, KVoid, KBrowser, KV<cef_termination_status_t>) \
    X(on_document_available_in_main_frame, OnDocumentAvailableInMainFrame, KVoid, KBrowser)

// The value is the number of bytes skipped and is 64 bits wide, as in the handler's Skip. This
// sets it apart from the read callback, whose count is a plain int. A value of zero or below
// reports failure.
#define QS_CEF_MEMBERS_cef_resource_skip_callback_t(X) \
    X(cont, Cont, KVoid, KInt64)

// The value is the number of bytes placed in the buffer of the pending Read. Zero means the end of
// the response and a negative value an error. The buffer stays valid until this callback is run.
#define QS_CEF_MEMBERS_cef_resource_read_callback_t(X) \
    X(cont, Cont, KVoid, KInt)

// There are two generations of entries. Open and Read are asked first; Open returning false with
// aHandleRequest false falls back to ProcessRequest, and Read returning false with aBytesRead at
// -1 falls back to ReadResponse. For data that comes later, Read returns true with zero bytes and
// runs its callback afterwards. GetResponseHeaders gives -1 as length when the size is unknown,
// and then reading goes on until Read returns false. Skip counts in 64 bits, Read in int. Seven
// entries give 40 + 7 * 8 = 96 bytes.
#define QS_CEF_MEMBERS_cef_resource_handler_t(X) \
    X(open, Open, KBool, KRequest, KBoolHandleRequest, KCallback) \
    X(process_request, ProcessRequest, KBool, KRequest, KCallback) \
    X(get_response_headers, GetResponseHeaders, KVoid, KResponse, KResponseLength, KStrVar) \
    X(skip, Skip, KBool, KInt64, KBytesSkipped, KObj<cef_resource_skip_callback_t>) \
    X(read, Read, KBool, KPtr, KInt, KBytesRead, KObj<cef_resource_read_callback_t>) \
    X(read_response, ReadResponse, KBool, KPtr, KInt, KBytesRead, KCallback) \
    X(cancel, Cancel, KVoid)

// The order follows the life of a request: cookies, before loading, a handler that replaces the
// response, redirect, response, filter and completion. OnBeforeResourceLoad returns an enumeration
// and not a flag, because it can continue, cancel or wait for the callback. OnResourceRedirect may
// rewrite the target through KStrVar, and OnProtocolExecution starts nothing in the system unless
// aAllowOsExecution is set. Browser and frame can be NULL for requests that belong to no browser.
// Eight entries give 40 + 8 * 8 = 104 bytes.
#define QS_CEF_MEMBERS_cef_resource_request_handler_t(X) \
    X(get_cookie_access_filter, GetCookieAccessFilter, KObj<cef_cookie_access_filter_t>, KBrowser, KFrame, KRequest) \
    X(on_before_resource_load, OnBeforeResourceLoad, KV<cef_return_value_t>, KBrowser, KFrame, KRequest, KCallback) \
    X(get_resource_handler, GetResourceHandler, KObj<cef_resource_handler_t>, KBrowser, KFrame, KRequest) \
    X(on_resource_redirect, OnResourceRedirect, KVoid, KBrowser, KFrame, KRequest, KResponse, KStrVar) \
    X(on_resource_response, OnResourceResponse, KBool, KBrowser, KFrame, KRequest, KResponse) \
    X(get_resource_response_filter, GetResourceResponseFilter, KObj<cef_response_filter_t>, KBrowser, KFrame, KRequest, KResponse) \
    X(on_resource_load_complete, OnResourceLoadComplete, KVoid, KBrowser, KFrame, KRequest, KResponse, KV<cef_urlrequest_status_t>, KInt64) \
    X(on_protocol_execution, OnProtocolExecution, KVoid, KBrowser, KFrame, KRequest, KBoolAllowOsExecution)

// The flags returned decide about one cookie at a time. Cookies pass as KWrapC, the const form, so
// the filter can refuse one but not alter it. Only the saving side receives a response, since none
// exists when cookies are sent.
#define QS_CEF_MEMBERS_cef_cookie_access_filter_t(X) \
    X(can_send_cookie, CanSendCookie, KBool, KBrowser, KFrame, KRequest, KWrapC<cef_cookie_t>) \
    X(can_save_cookie, CanSaveCookie, KBool, KBrowser, KFrame, KRequest, KResponse, KWrapC<cef_cookie_t>)

// The response must be writable for the setters to work, as it is for the one passed to
// GetResponseHeaders of a resource handler. SetError reports a failed load and is separate from
// the HTTP status, so both may need setting. The MIME type and the character set have fields of
// their own beside the header map.
#define QS_CEF_MEMBERS_cef_response_t(X) \
    X(is_read_only, IsReadOnly, KBool) \
    X(get_error, GetError, KV<cef_errorcode_t>) \
    X(set_error, SetError, KVoid, KV<cef_errorcode_t>) \
    X(get_status, GetStatus, KInt) \
    X(set_status, SetStatus, KVoid, KInt) \
    X(get_status_text, GetStatusText, KStrFree) \
    X(set_status_text, SetStatusText, KVoid, KStr) \
    X(get_mime_type, GetMimeType, KStrFree) \
    X(set_mime_type, SetMimeType, KVoid, KStr) \
    X(get_charset, GetCharset, KStrFree) \
    X(set_charset, SetCharset, KVoid, KStr) \
    X(get_header_by_name, GetHeaderByName, KStrFree, KStr) \
    X(set_header_by_name, SetHeaderByName, KVoid, KStr, KStr, KBool) \
    X(get_header_map, GetHeaderMap, KVoid, KMultimap) \
    X(set_header_map, SetHeaderMap, KVoid, KMultimap) \
    X(get_url, GetUrl, KStrFree) \
    X(set_url, SetUrl, KVoid, KStr)

// The arguments of Filter form two groups of pointer, size and count: first the input with the
// number of bytes consumed, then the output with the number written. Both counts are results and
// must be set on each call. The input may be NULL with a size of zero when only pending output is
// being collected. If the output is too small, the filter asks for another call through its
// status.
#define QS_CEF_MEMBERS_cef_response_filter_t(X) \
    X(init_filter, InitFilter, KBool) \
    X(filter, Filter, KV<cef_response_filter_status_t>, KPtr, KSize, KRecVar<size_t>, KPtr, KSize, KRecVar<size_t>)

// Like the preference registrar this has a Scoped base and is valid only during
// OnRegisterCustomSchemes, where it arrives as KScoped. The int is a mask of scheme options. The
// same schemes must be registered in each process, because the others would otherwise not know how
// to treat them.
#define QS_CEF_MEMBERS_cef_scheme_registrar_t(X) \
    X(add_custom_scheme, AddCustomScheme, KBool, KStr, KInt)

// The pointer from Memory belongs to the region and not to the caller, so the object must be held
// for as long as the bytes are used. Size gives the limit for that access in bytes.
#define QS_CEF_MEMBERS_cef_shared_memory_region_t(X) \
    X(is_valid, IsValid, KBool) \
    X(size, Size, KSize) \
    X(memory, Memory, KPtr)

// This goes with OnCertificateError and describes what is wrong with the certificate. The status
// is a mask, so several errors can be reported at once and must be tested bit by bit.
#define QS_CEF_MEMBERS_cef_sslinfo_t(X) \
    X(get_cert_status, GetCertStatus, KV<cef_cert_status_t>) \
    X(get_x509certificate, GetX509certificate, KObj<cef_x509certificate_t>)

// This is the state of a finished navigation, reached through GetSslstatus of a navigation entry.
// A secure connection alone does not say that the page is free of mixed content; GetContentStatus
// holds that part.
#define QS_CEF_MEMBERS_cef_sslstatus_t(X) \
    X(is_secure_connection, IsSecureConnection, KBool) \
    X(get_cert_status, GetCertStatus, KV<cef_cert_status_t>) \
    X(get_sslversion, GetSslversion, KV<cef_ssl_version_t>) \
    X(get_content_status, GetContentStatus, KV<cef_ssl_content_status_t>) \
    X(get_x509certificate, GetX509certificate, KObj<cef_x509certificate_t>)

// The two thread tests differ: one asks about the calling thread, the other about a thread named
// by its identifier. Both Post entries return whether the task was accepted, not whether it has
// run. The delay is in milliseconds, so 1500 means one and a half seconds.
#define QS_CEF_MEMBERS_cef_task_runner_t(X) \
    X(is_same, IsSame, KBool, KObj<cef_task_runner_t>) \
    X(belongs_to_current_thread, BelongsToCurrentThread, KBool) \
    X(belongs_to_thread, BelongsToThread, KBool, KV<cef_thread_id_t>) \
    X(post_task, PostTask, KBool, KObj<cef_task_t>) \
    X(post_delayed_task, PostDelayedTask, KBool, KObj<cef_task_t>, KInt64)

// The response is NULL until headers have arrived, and the request returned is a read-only copy of
// the one given at the start. ResponseWasCached has meaning only once there is a response. Status
// and error are separate: the error code explains a failed status.
#define QS_CEF_MEMBERS_cef_urlrequest_t(X) \
    X(get_request, GetRequest, KRequest) \
    X(get_client, GetClient, KObj<cef_urlrequest_client_t>) \
    X(get_request_status, GetRequestStatus, KV<cef_urlrequest_status_t>) \
    X(get_request_error, GetRequestError, KV<cef_errorcode_t>) \
    X(get_response, GetResponse, KResponse) \
    X(response_was_cached, ResponseWasCached, KBool) \
    X(cancel, Cancel, KVoid)

// The 64-bit pairs are the current and the total number of bytes, and the total is -1 for a
// download of unknown length. Data arrives in blocks as pointer and then size, valid only during
// the call, so it must be copied. GetAuthCredentials differs from the request handler's entry: it
// has no browser and no origin, and starts with the proxy flag.
#define QS_CEF_MEMBERS_cef_urlrequest_client_t(X) \
    X(on_request_complete, OnRequestComplete, KVoid, KObj<cef_urlrequest_t>) \
    X(on_upload_progress, OnUploadProgress, KVoid, KObj<cef_urlrequest_t>, KInt64, KInt64) \
    X(on_download_progress, OnDownloadProgress, KVoid, KObj<cef_urlrequest_t>, KInt64, KInt64) \
    X(on_download_data, OnDownloadData, KVoid, KObj<cef_urlrequest_t>, KCPtr, KSize) \
    X(get_auth_credentials, GetAuthCredentials, KBool, KBool, KStr, KInt, KStr, KStr, KObj<cef_auth_callback_t>)

// Each Enter that succeeds needs one Exit, in reverse order when contexts are nested; objects,
// arrays and functions can be created only inside an entered context. Eval returns false when the
// script throws, and then the exception pointer is the one that is set, while on success it is the
// value. Its strings are the code and the script URL, and the int is the first line number.
#define QS_CEF_MEMBERS_cef_v8context_t(X) \
    X(get_task_runner, GetTaskRunner, KObj<cef_task_runner_t>) \
    X(is_valid, IsValid, KBool) \
    X(get_browser, GetBrowser, KBrowser) \
    X(get_frame, GetFrame, KFrame) \
    X(get_global, GetGlobal, KV8Value) \
    X(enter, Enter, KBool) \
    X(exit, Exit, KBool) \
    X(is_same, IsSame, KBool, KObj<cef_v8context_t>) \
    X(eval, Eval, KBool, KStr, KStr, KInt, KObjVar<cef_v8value_t>, KObjVar<cef_v8exception_t>)

// Execute receives the function name, the receiving object and the arguments, which KObjs takes as
// a count and an array. True means the call was handled, with its result in the KObjVar argument.
// A text written to the last argument is thrown as a script exception.
#define QS_CEF_MEMBERS_cef_v8handler_t(X) \
    X(execute, Execute, KBool, KStr, KV8Value, KObjs<cef_v8value_t>, KObjVar<cef_v8value_t>, KStrVar)

// Each member only reads a copy of what V8 recorded, so the object can be examined after the
// exception has been cleared. Positions count from the start of the script, columns from the start
// of the line.
#define QS_CEF_MEMBERS_cef_v8exception_t(X) \
    X(get_message, GetMessage, KStrFree) \
    X(get_source_line, GetSourceLine, KStrFree) \
    X(get_script_resource_name, GetScriptResourceName, KStrFree) \
    X(get_line_number, GetLineNumber, KInt) \
    X(get_start_position, GetStartPosition, KInt) \
    X(get_end_position, GetEndPosition, KInt) \
    X(get_start_column, GetStartColumn, KInt) \
    X(get_end_column, GetEndColumn, KInt)

// V8 calls this when the array buffer no longer needs its memory, and until then the block must
// stay alive. The pointer is the one given when the buffer was created, and the function that
// frees it must match the one that allocated it.
#define QS_CEF_MEMBERS_cef_v8array_buffer_release_callback_t(X) \
    X(release_buffer, ReleaseBuffer, KVoid, KPtr)

// Type tests come before the getters, which return a default when the type does not match. One
// number can pass several tests, so IsInt should be asked before IsDouble when the difference
// matters. Script errors do not show in the result alone: ExecuteFunction returns NULL, and
// HasException and GetException tell why. SetUserData passes a bare cef_base_ref_counted_t pointer
// through KV, so no conversion to a wrapper takes place. AdjustExternallyAllocatedMemory takes a
// difference and returns the new total. Values are tied to their context and thread.
#define QS_CEF_MEMBERS_cef_v8value_t(X) \
    X(is_valid, IsValid, KBool) \
    X(is_undefined, IsUndefined, KBool) \
    X(is_null, IsNull, KBool) \
    X(is_bool, IsBool, KBool) \
    X(is_int, IsInt, KBool) \
    X(is_uint, IsUint, KBool) \
    X(is_double, IsDouble, KBool) \
    X(is_date, IsDate, KBool) \
    X(is_string, IsString, KBool) \
    X(is_object, IsObject, KBool) \
    X(is_array, IsArray, KBool) \
    X(is_array_buffer, IsArrayBuffer, KBool) \
    X(is_function, IsFunction, KBool) \
    X(is_promise, IsPromise, KBool) \
    X(is_same, IsSame, KBool, KV8Value) \
    X(get_bool_value, GetBoolValue, KBool) \
    X(get_int_value, GetIntValue, KV<int32>) \
    X(get_uint_value, GetUintValue, KUInt32) \
    X(get_double_value, GetDoubleValue, KDouble) \
    X(get_date_value, GetDateValue, KV<cef_basetime_t>) \
    X(get_string_value, GetStringValue, KStrFree) \
    X(is_user_created, IsUserCreated, KBool) \
    X(has_exception, HasException, KBool) \
    X(get_exception, GetException, KObj<cef_v8exception_t>) \
    X(clear_exception, ClearException, KBool) \
    X(will_rethrow_exceptions, WillRethrowExceptions, KBool) \
    X(set_rethrow_exceptions, SetRethrowExceptions, KBool, KBool) \
    X(has_value_bykey, HasValueBykey, KBool, KStr) \
    X(has_value_byindex, HasValueByindex, KBool, KInt) \
    X(delete_value_bykey, DeleteValueBykey, KBool, KStr) \
    X(delete_value_byindex, DeleteValueByindex, KBool, KInt) \
    X(get_value_bykey, GetValueBykey, KV8Value, KStr) \
    X(get_value_byindex, GetValueByindex, KV8Value, KInt) \
    X(set_value_bykey, SetValueBykey, KBool, KStr, KV8Value, KV<cef_v8_propertyattribute_t>) \
    X(set_value_byindex, SetValueByindex, KBool, KInt, KV8Value) \
    X(set_value_byaccessor, SetValueByaccessor, KBool, KStr, KV<cef_v8_accesscontrol_t>, KV<cef_v8_propertyattribute_t>) \
    X(get_keys, GetKeys, KBool, KList) \
    X(set_user_data, SetUserData, KBool, KV<cef_base_ref_counted_t*>) \
    X(get_user_data, GetUserData, KV<cef_base_ref_counted_t*>) \
    X(get_externally_allocated_memory, GetExternallyAllocatedMemory, KInt) \
    X(adjust_externally_allocated_memory, AdjustExternallyAllocatedMemory, KInt, KInt) \
    X(get_array_length, GetArrayLength, KInt) \
    X(get_array_buffer_release_callback, GetArrayBufferReleaseCallback, KObj<cef_v8array_buffer_release_callback_t>) \
    X(neuter_array_buffer, NeuterArrayBuffer, KBool) \
    X(get_function_name, GetFunctionName, KStrFree) \
    X(get_function_handler, GetFunctionHandler, KObj<cef_v8handler_t>) \
    X(execute_function, ExecuteFunction, KV8Value, KV8Value, KObjs<cef_v8value_t>) \
    X(execute_function_with_context, ExecuteFunctionWithContext, KV8Value, KObj<cef_v8context_t>, KV8Value, KObjs<cef_v8value_t>) \
    X(resolve_promise, ResolvePromise, KBool, KV8Value) \
    X(reject_promise, RejectPromise, KBool, KStr)

// This holds one value of any supported type, and GetType tells which getter applies. Ownership
// moves with the complex types: after SetBinary, SetDictionary or SetList the object belongs to
// this value. IsSame compares the underlying data object, while IsEqual compares the contents, so
// a copy is equal but not the same.
#define QS_CEF_MEMBERS_cef_value_t(X) \
    X(is_valid, IsValid, KBool) \
    X(is_owned, IsOwned, KBool) \
    X(is_read_only, IsReadOnly, KBool) \
    X(is_same, IsSame, KBool, KValue) \
    X(is_equal, IsEqual, KBool, KValue) \
    X(copy, Copy, KValue) \
    X(get_type, GetType, KV<cef_value_type_t>) \
    X(get_bool, GetBool, KBool) \
    X(get_int, GetInt, KInt) \
    X(get_double, GetDouble, KDouble) \
    X(get_string, GetString, KStrFree) \
    X(get_binary, GetBinary, KBinary) \
    X(get_dictionary, GetDictionary, KDict) \
    X(get_list, GetList, KListValue) \
    X(set_null, SetNull, KBool) \
    X(set_bool, SetBool, KBool, KBool) \
    X(set_int, SetInt, KBool, KInt) \
    X(set_double, SetDouble, KBool, KDouble) \
    X(set_string, SetString, KBool, KStr) \
    X(set_binary, SetBinary, KBool, KBinary) \
    X(set_dictionary, SetDictionary, KBool, KDict) \
    X(set_list, SetList, KBool, KListValue)

// GetData takes the buffer, its size and then the offset into the data, and returns the number of
// bytes copied. With ten bytes of data, a buffer of eight and offset 4, it copies six. The last
// two arguments share the kind KSize, so the compiler will not notice an exchange.
#define QS_CEF_MEMBERS_cef_binary_value_t(X) \
    X(is_valid, IsValid, KBool) \
    X(is_owned, IsOwned, KBool) \
    X(is_same, IsSame, KBool, KBinary) \
    X(is_equal, IsEqual, KBool, KBinary) \
    X(copy, Copy, KBinary) \
    X(get_size, GetSize, KSize) \
    X(get_data, GetData, KSize, KPtr, KSize, KSize)

// The getters return a default for a missing key, such as zero or false, so HasKey is needed to
// tell that from a stored value. Simple values are copies, but the binary, dictionary and list
// getters return objects that refer to the data held here, so changes made through them show in
// this dictionary. Copy takes a flag that leaves out empty children; the list's Copy has none.
// SetValue and the complex setters hand ownership over to the dictionary.
#define QS_CEF_MEMBERS_cef_dictionary_value_t(X) \
    X(is_valid, IsValid, KBool) \
    X(is_owned, IsOwned, KBool) \
    X(is_read_only, IsReadOnly, KBool) \
    X(is_same, IsSame, KBool, KDict) \
    X(is_equal, IsEqual, KBool, KDict) \
    X(copy, Copy, KDict, KBool) \
    X(get_size, GetSize, KSize) \
    X(clear, Clear, KBool) \
    X(has_key, HasKey, KBool, KStr) \
    X(get_keys, GetKeys, KBool, KList) \
    X(remove, Remove, KBool, KStr) \
    X(get_type, GetType, KV<cef_value_type_t>, KStr) \
    X(get_value, GetValue, KValue, KStr) \
    X(get_bool, GetBool, KBool, KStr) \
    X(get_int, GetInt, KInt, KStr) \
    X(get_double, GetDouble, KDouble, KStr) \
    X(get_string, GetString, KStrFree, KStr) \
    X(get_binary, GetBinary, KBinary, KStr) \
    X(get_dictionary, GetDictionary, KDict, KStr) \
    X(get_list, GetList, KListValue, KStr) \
    X(set_value, SetValue, KBool, KStr, KValue) \
    X(set_null, SetNull, KBool, KStr) \
    X(set_bool, SetBool, KBool, KStr, KBool) \
    X(set_int, SetInt, KBool, KStr, KInt) \
    X(set_double, SetDouble, KBool, KStr, KDouble) \
    X(set_string, SetString, KBool, KStr, KStr) \
    X(set_binary, SetBinary, KBool, KStr, KBinary) \
    X(set_dictionary, SetDictionary, KBool, KStr, KDict) \
    X(set_list, SetList, KBool, KStr, KListValue)

// The entries mirror those of the dictionary with KSize indices in place of keys, but there is no
// HasKey or GetKeys, and SetSize is added. SetSize grows the list with null entries or cuts it.
// Remove closes the gap, so in a list of three, removing index 0 moves the old index 1 to 0; a
// loop that removes several entries should run from the end.
#define QS_CEF_MEMBERS_cef_list_value_t(X) \
    X(is_valid, IsValid, KBool) \
    X(is_owned, IsOwned, KBool) \
    X(is_read_only, IsReadOnly, KBool) \
    X(is_same, IsSame, KBool, KListValue) \
    X(is_equal, IsEqual, KBool, KListValue) \
    X(copy, Copy, KListValue) \
    X(set_size, SetSize, KBool, KSize) \
    X(get_size, GetSize, KSize) \
    X(clear, Clear, KBool) \
    X(remove, Remove, KBool, KSize) \
    X(get_type, GetType, KV<cef_value_type_t>, KSize) \
    X(get_value, GetValue, KValue, KSize) \
    X(get_bool, GetBool, KBool, KSize) \
    X(get_int, GetInt, KInt, KSize) \
    X(get_double, GetDouble, KDouble, KSize) \
    X(get_string, GetString, KStrFree, KSize) \
    X(get_binary, GetBinary, KBinary, KSize) \
    X(get_dictionary, GetDictionary, KDict, KSize) \
    X(get_list, GetList, KListValue, KSize) \
    X(set_value, SetValue, KBool, KSize, KValue) \
    X(set_null, SetNull, KBool, KSize) \
    X(set_bool, SetBool, KBool, KSize, KBool) \
    X(set_int, SetInt, KBool, KSize, KInt) \
    X(set_double, SetDouble, KBool, KSize, KDouble) \
    X(set_string, SetString, KBool, KSize, KStr) \
    X(set_binary, SetBinary, KBool, KSize, KBinary) \
    X(set_dictionary, SetDictionary, KBool, KSize, KDict) \
    X(set_list, SetList, KBool, KSize, KListValue)

// The first five members return one string that the receiver must free, while the last four fill a
// list, as those parts of a name may occur more than once. The lists are supplied by the caller
// and returned to it with zero or more entries.
#define QS_CEF_MEMBERS_cef_x509cert_principal_t(X) \
    X(get_display_name, GetDisplayName, KStrFree) \
    X(get_common_name, GetCommonName, KStrFree) \
    X(get_locality_name, GetLocalityName, KStrFree) \
    X(get_state_or_province_name, GetStateOrProvinceName, KStrFree) \
    X(get_country_name, GetCountryName, KStrFree) \
    X(get_street_addresses, GetStreetAddresses, KVoid, KList) \
    X(get_organization_names, GetOrganizationNames, KVoid, KList) \
    X(get_organization_unit_names, GetOrganizationUnitNames, KVoid, KList) \
    X(get_domain_components, GetDomainComponents, KVoid, KList)

// The two chain getters take KObjsVar, a count that is read and written and an array from the
// caller, so GetIssuerChainSize must be asked first. A certificate without issuers gives a size of
// zero. The encoded forms come back as binary value objects, not strings, and this also holds for
// the PEM text. Validity runs from GetValidStart to GetValidExpiry, and both are returned by
// value.
#define QS_CEF_MEMBERS_cef_x509certificate_t(X) \
    X(get_subject, GetSubject, KObj<cef_x509cert_principal_t>) \
    X(get_issuer, GetIssuer, KObj<cef_x509cert_principal_t>) \
    X(get_serial_number, GetSerialNumber, KBinary) \
    X(get_valid_start, GetValidStart, KV<cef_basetime_t>) \
    X(get_valid_expiry, GetValidExpiry, KV<cef_basetime_t>) \
    X(get_derencoded, GetDerencoded, KBinary) \
    X(get_pemencoded, GetPemencoded, KBinary) \
    X(get_issuer_chain_size, GetIssuerChainSize, KSize) \
    X(get_derencoded_issuer_chain, GetDerencodedIssuerChain, KVoid, KObjsVar<cef_binary_value_t>) \
    X(get_pemencoded_issuer_chain, GetPemencodedIssuerChain, KVoid, KObjsVar<cef_binary_value_t>)

// Implemented by the program only.

#define QS_CEF_MEMBERS_cef_app_t(X) \
    X(on_before_command_line_processing, OnBeforeCommandLineProcessing, KVoid, KStr, KObj<cef_command_line_t>) \
    X(on_register_custom_schemes, OnRegisterCustomSchemes, KVoid, KScoped<cef_scheme_registrar_t>) \
    X(get_resource_bundle_handler, GetResourceBundleHandler, KObj<cef_resource_bundle_handler_t>) \
    X(get_browser_process_handler, GetBrowserProcessHandler, KObj<cef_browser_process_handler_t>) \
    X(get_render_process_handler, GetRenderProcessHandler, KObj<cef_render_process_handler_t>)

// OnScheduleMessagePumpWork may be called on any thread; its argument is a delay in milliseconds,
// and zero or less asks for the work soon. A new call replaces a pending one, so the program keeps
// a single timer. OnBeforeChildProcessLaunch gets a command line that can still be changed before
// the child starts. Browsers can be created once OnContextInitialized has been called. The
// registrar passes as KScoped and must not be kept. Five entries give 40 + 5 * 8 = 80 bytes.
#define QS_CEF_MEMBERS_cef_browser_process_handler_t(X) \
    X(on_register_custom_preferences, OnRegisterCustomPreferences, KVoid, KV<cef_preferences_type_t>, KScoped<cef_preference_registrar_t>) \
    X(on_context_initialized, OnContextInitialized, KVoid) \
    X(on_before_child_process_launch, OnBeforeChildProcessLaunch, KVoid, KObj<cef_command_line_t>) \
    X(on_schedule_message_pump_work, OnScheduleMessagePumpWork, KVoid, KInt64) \
    X(get_default_client, GetDefaultClient, KObj<cef_client_t>)

// This receives the text asked for through GetSource or GetText of a frame. The string belongs to
// the library and lasts only for the call, so it must be copied. The visitor is counted, and the
// library's reference keeps it alive until the text arrives.
#define QS_CEF_MEMBERS_cef_string_visitor_t(X) \
    X(visit, Visit, KVoid, KStr)

// PostTask and PostDelayedTask of a task runner take this object. Execute has no arguments, so
// whatever the work needs must be held in the implementing object, which stays alive through its
// reference count until the task has run.
#define QS_CEF_MEMBERS_cef_task_t(X) \
    X(execute, Execute, KVoid)
// clang-format on

// The 78 wrapped structures: X(structure, name without "Cef", base, members
// [, class functions of the wrapper]). Base: Ref (counted), Scoped, or Pref
// (a preference manager first).
// clang-format off
#define QS_CEF_WRAPPED(X) \
    X(cef_accessibility_handler_t, AccessibilityHandler, Ref, 2) \
    X(cef_audio_handler_t, AudioHandler, Ref, 5) \
    X(cef_auth_callback_t, AuthCallback, Ref, 2) \
    X(cef_browser_t, Browser, Ref, 21) \
    X(cef_browser_host_t, BrowserHost, Ref, 59, QS_CEF_CLASS_FUNCTIONS_BrowserHost) \
    X(cef_callback_t, Callback, Ref, 2) \
    X(cef_client_t, Client, Ref, 19) \
    X(cef_command_handler_t, CommandHandler, Ref, 1) \
    X(cef_command_line_t, CommandLine, Ref, 20) \
    X(cef_run_context_menu_callback_t, RunContextMenuCallback, Ref, 2) \
    X(cef_run_quick_menu_callback_t, RunQuickMenuCallback, Ref, 2) \
    X(cef_context_menu_handler_t, ContextMenuHandler, Ref, 7) \
    X(cef_context_menu_params_t, ContextMenuParams, Ref, 20) \
    X(cef_cookie_manager_t, CookieManager, Ref, 5, QS_CEF_CLASS_FUNCTIONS_CookieManager) \
    X(cef_file_dialog_callback_t, FileDialogCallback, Ref, 2) \
    X(cef_dialog_handler_t, DialogHandler, Ref, 1) \
    X(cef_display_handler_t, DisplayHandler, Ref, 11) \
    X(cef_before_download_callback_t, BeforeDownloadCallback, Ref, 1) \
    X(cef_download_item_callback_t, DownloadItemCallback, Ref, 3) \
    X(cef_download_handler_t, DownloadHandler, Ref, 3) \
    X(cef_download_item_t, DownloadItem, Ref, 17) \
    X(cef_drag_data_t, DragData, Ref, 26) \
    X(cef_drag_handler_t, DragHandler, Ref, 2) \
    X(cef_extension_t, Extension, Ref, 8) \
    X(cef_extension_handler_t, ExtensionHandler, Ref, 8) \
    X(cef_find_handler_t, FindHandler, Ref, 1) \
    X(cef_focus_handler_t, FocusHandler, Ref, 3) \
    X(cef_frame_t, Frame, Ref, 25) \
    X(cef_frame_handler_t, FrameHandler, Ref, 4) \
    X(cef_image_t, Image, Ref, 13) \
    X(cef_jsdialog_callback_t, JsdialogCallback, Ref, 1) \
    X(cef_jsdialog_handler_t, JsdialogHandler, Ref, 4) \
    X(cef_keyboard_handler_t, KeyboardHandler, Ref, 2) \
    X(cef_life_span_handler_t, LifeSpanHandler, Ref, 4) \
    X(cef_load_handler_t, LoadHandler, Ref, 4) \
    X(cef_media_router_t, MediaRouter, Ref, 5) \
    X(cef_media_source_t, MediaSource, Ref, 3) \
    X(cef_menu_model_t, MenuModel, Ref, 56) \
    X(cef_navigation_entry_t, NavigationEntry, Ref, 10) \
    X(cef_permission_handler_t, PermissionHandler, Ref, 3) \
    X(cef_preference_registrar_t, PreferenceRegistrar, Scoped, 1) \
    X(cef_preference_manager_t, PreferenceManager, Ref, 5) \
    X(cef_print_handler_t, PrintHandler, Ref, 6) \
    X(cef_process_message_t, ProcessMessage, Ref, 6) \
    X(cef_registration_t, Registration, Ref, 0) \
    X(cef_render_handler_t, RenderHandler, Ref, 17) \
    X(cef_request_t, Request, Ref, 22) \
    X(cef_post_data_t, PostData, Ref, 7) \
    X(cef_post_data_element_t, PostDataElement, Ref, 8) \
    X(cef_request_context_t, RequestContext, Pref, 18) \
    X(cef_request_context_handler_t, RequestContextHandler, Ref, 2) \
    X(cef_select_client_certificate_callback_t, SelectClientCertificateCallback, Ref, 1) \
    X(cef_request_handler_t, RequestHandler, Ref, 9) \
    X(cef_resource_skip_callback_t, ResourceSkipCallback, Ref, 1) \
    X(cef_resource_read_callback_t, ResourceReadCallback, Ref, 1) \
    X(cef_resource_handler_t, ResourceHandler, Ref, 7) \
    X(cef_resource_request_handler_t, ResourceRequestHandler, Ref, 8) \
    X(cef_cookie_access_filter_t, CookieAccessFilter, Ref, 2) \
    X(cef_response_t, Response, Ref, 17) \
    X(cef_response_filter_t, ResponseFilter, Ref, 2) \
    X(cef_scheme_registrar_t, SchemeRegistrar, Scoped, 1) \
    X(cef_shared_memory_region_t, SharedMemoryRegion, Ref, 3) \
    X(cef_sslinfo_t, Sslinfo, Ref, 2) \
    X(cef_sslstatus_t, Sslstatus, Ref, 5) \
    X(cef_task_runner_t, TaskRunner, Ref, 5) \
    X(cef_urlrequest_t, Urlrequest, Ref, 7) \
    X(cef_urlrequest_client_t, UrlrequestClient, Ref, 5) \
    X(cef_v8context_t, V8context, Ref, 9) \
    X(cef_v8handler_t, V8handler, Ref, 1) \
    X(cef_v8exception_t, V8exception, Ref, 8) \
    X(cef_v8array_buffer_release_callback_t, V8arrayBufferReleaseCallback, Ref, 1) \
    X(cef_v8value_t, V8value, Ref, 50) \
    X(cef_value_t, Value, Ref, 22) \
    X(cef_binary_value_t, BinaryValue, Ref, 7) \
    X(cef_dictionary_value_t, DictionaryValue, Ref, 29) \
    X(cef_list_value_t, ListValue, Ref, 28) \
    X(cef_x509cert_principal_t, X509certPrincipal, Ref, 9) \
    X(cef_x509certificate_t, X509certificate, Ref, 10)

// The structures that only the program implements: X(structure, name, base, members).
#define QS_CEF_IMPLEMENTED_ONLY(X) \
    X(cef_app_t, App, Ref, 5) \
    X(cef_browser_process_handler_t, BrowserProcessHandler, Ref, 5) \
    X(cef_cookie_visitor_t, CookieVisitor, Ref, 1) \
    X(cef_set_cookie_callback_t, SetCookieCallback, Ref, 1) \
    X(cef_string_visitor_t, StringVisitor, Ref, 1) \
    X(cef_task_t, Task, Ref, 1)

// The 22 implemented structures: X(structure, name, byte size).
#define QS_CEF_IMPLEMENTED(X) \
    X(cef_app_t, App, 80) \
    X(cef_browser_process_handler_t, BrowserProcessHandler, 80) \
    X(cef_client_t, Client, 192) \
    X(cef_context_menu_handler_t, ContextMenuHandler, 96) \
    X(cef_cookie_visitor_t, CookieVisitor, 48) \
    X(cef_set_cookie_callback_t, SetCookieCallback, 48) \
    X(cef_dialog_handler_t, DialogHandler, 48) \
    X(cef_display_handler_t, DisplayHandler, 128) \
    X(cef_download_handler_t, DownloadHandler, 64) \
    X(cef_drag_handler_t, DragHandler, 56) \
    X(cef_find_handler_t, FindHandler, 48) \
    X(cef_focus_handler_t, FocusHandler, 64) \
    X(cef_jsdialog_handler_t, JsdialogHandler, 72) \
    X(cef_keyboard_handler_t, KeyboardHandler, 56) \
    X(cef_life_span_handler_t, LifeSpanHandler, 72) \
    X(cef_load_handler_t, LoadHandler, 72) \
    X(cef_render_handler_t, RenderHandler, 176) \
    X(cef_request_handler_t, RequestHandler, 112) \
    X(cef_resource_handler_t, ResourceHandler, 96) \
    X(cef_resource_request_handler_t, ResourceRequestHandler, 104) \
    X(cef_string_visitor_t, StringVisitor, 48) \
    X(cef_task_t, Task, 48)

// The 13 implemented handler structures of a browser client, in the slot
// order of cef_client_t: X(structure, name). The client base of the browser
// element has one operation per function member of these.
#define QS_CEF_CLIENT_HANDLERS(X) \
    X(cef_context_menu_handler_t, ContextMenuHandler) \
    X(cef_dialog_handler_t, DialogHandler) \
    X(cef_display_handler_t, DisplayHandler) \
    X(cef_download_handler_t, DownloadHandler) \
    X(cef_drag_handler_t, DragHandler) \
    X(cef_find_handler_t, FindHandler) \
    X(cef_focus_handler_t, FocusHandler) \
    X(cef_jsdialog_handler_t, JsdialogHandler) \
    X(cef_keyboard_handler_t, KeyboardHandler) \
    X(cef_life_span_handler_t, LifeSpanHandler) \
    X(cef_load_handler_t, LoadHandler) \
    X(cef_render_handler_t, RenderHandler) \
    X(cef_request_handler_t, RequestHandler)
// clang-format on
