// The HTTP status codes the network layer tells apart in its answers.
#pragma once
#include <cstdint>

constexpr int32_t kHttpOk = 200;
constexpr int32_t kHttpPartialContent = 206;
constexpr int32_t kHttpNotModified = 304;
// Codes from here on are errors; from kHttpFirstServerError on, the server's.
constexpr int32_t kHttpFirstError = 400;
constexpr int32_t kHttpForbidden = 403;
constexpr int32_t kHttpNotFound = 404;
constexpr int32_t kHttpFirstServerError = 500;
