// Requests, responses and the one-shot callback objects that the stand-in
// hands to the program during loads and dialogs.
#pragma once

#include "StubObjects.h"

#include <functional>
#include <string>
#include <vector>

namespace cefstub {

cef_request_t* NewRequest(const std::string& url, cef_resource_type_t type, int transition);
cef_response_t* NewResponse();

// Reads through the structure's own slots (ours or the program's).
std::string RequestUrl(cef_request_t* request);
void SetRequestUrl(cef_request_t* request, const std::string& url);

// A callback object that runs `done` once: with the answer given, or with
// the default answer when released unanswered. Disarm makes it do nothing.
cef_callback_t* NewCallback(std::function<void(bool proceed)> done);
cef_resource_read_callback_t* NewReadCallback(std::function<void(int bytesRead)> done);
cef_jsdialog_callback_t*
NewDialogCallback(std::function<void(bool answered, bool success, std::string input)> done);
void Disarm(cef_callback_t* callback);
void Disarm(cef_resource_read_callback_t* callback);
void Disarm(cef_jsdialog_callback_t* callback);
// The file dialog's answer: `cancelled` for cancel, else the chosen files.
cef_file_dialog_callback_t* NewFileDialogCallback(
    std::function<void(bool answered, bool cancelled, std::vector<std::string> files)> done);
// The credentials' answer: `cancelled` for cancel, else the user and password.
cef_auth_callback_t* NewAuthCallback(
    std::function<void(bool answered, bool cancelled, std::string user, std::string password)> done);
void Disarm(cef_file_dialog_callback_t* callback);
void Disarm(cef_auth_callback_t* callback);

} // namespace cefstub
