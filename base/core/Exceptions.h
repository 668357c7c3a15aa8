// The exception hierarchy. Messages are UTF-8 byte strings; a stack trace is
// captured when an exception object is made.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <exception>
#include <string>
#include <vector>

class Exception : public TObject, public std::exception
{
    QS_CLASS(Exception, TObject)

    Exception() : Exception(std::string()) {}
    explicit Exception(std::string message);
    // The UTF-16 message is stored converted to UTF-8 (CreateUnicode).
    explicit Exception(const UnicodeString& message);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

    template <class E = Exception> static E CreateUnicode(const UnicodeString& message) { return E(message); }

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }

    // Return addresses at the point of construction, innermost first.
    const std::vector<void*>& StackFrames() const { return frames_; }
    // The captured stack as text, one frame per line.
    std::string StackTrace() const;

private:
    std::string message_;
    std::vector<void*> frames_;
};

// Declares an exception class that takes its parent's constructors.
#define QS_EXCEPTION(Name, ParentClass)                                                                      \
    class Name : public ParentClass                                                                          \
    {                                                                                                        \
        QS_CLASS(Name, ParentClass)                                                                          \
        using ParentClass::ParentClass;                                                                      \
    };

QS_EXCEPTION(EConvertError, Exception)
QS_EXCEPTION(EArgumentError, Exception)
QS_EXCEPTION(EInvalidOperation, Exception)
QS_EXCEPTION(EAbort, Exception)
QS_EXCEPTION(EOSError, Exception)
QS_EXCEPTION(EInOutError, Exception)
QS_EXCEPTION(EAssertionFailed, Exception)
QS_EXCEPTION(EOutOfMemory, Exception)
QS_EXCEPTION(EStreamError, Exception)
QS_EXCEPTION(EFilerError, EStreamError)
QS_EXCEPTION(EReadError, EFilerError)
QS_EXCEPTION(EWriteError, EFilerError)
QS_EXCEPTION(EFCreateError, EStreamError)
QS_EXCEPTION(EFOpenError, EStreamError)
QS_EXCEPTION(EListError, Exception)
QS_EXCEPTION(EBitsError, Exception)
QS_EXCEPTION(EStringListError, Exception)
QS_EXCEPTION(EThread, Exception)

// The stack of the calling point as return addresses, skipping `skip` frames.
std::vector<void*> CaptureStack(int skip = 0);
// One line per frame: the address and, where known, the symbol.
std::string DescribeStack(const std::vector<void*>& frames);

// Class name and message of the exception held by `e` ("" when none).
std::string ExceptionClassName(const std::exception_ptr& e);
std::string ExceptionMessage(const std::exception_ptr& e);
