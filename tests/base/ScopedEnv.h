// An environment variable set (or, with nullptr, removed) for the length of
// a scope, then given back its earlier state. Not for scopes that other
// threads read the environment in.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qs_test {

class TScopedEnv
{
public:
    TScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~TScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace qs_test
