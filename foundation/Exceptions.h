// The foundation's exception family. what() is the base text followed by each detail after ": ".
#pragma once

#include <exception>

#include "foundation/String.h"

namespace tix {

class LibraryException : public std::exception {
public:
    explicit LibraryException(const char* baseMessage = nullptr);
    const char* what() const noexcept override;
    const STRING& message() const noexcept { return message_; }
    // Trims the detail and, when anything remains, appends ": " and it to the message.
    LibraryException& addDetail(const STRING& detail);

private:
    STRING message_;
};

class MemoryError : public LibraryException {
public:
    explicit MemoryError(const char* base = nullptr) : LibraryException(base) {}
};
class AllocError : public MemoryError {
public:
    AllocError() : MemoryError("Memory Allocation Failed") {}
};
class IndexError : public MemoryError {
public:
    IndexError() : MemoryError("Array Index Range Error") {}
};
class InvalidConversionError : public LibraryException {
public:
    InvalidConversionError() : LibraryException("Invalid Conversion") {}
};
class MathError : public LibraryException {
public:
    explicit MathError(const char* base = nullptr) : LibraryException(base) {}
};
class BadNumericFormatError : public MathError {
public:
    BadNumericFormatError() : MathError("Bad Numeric Format") {}

protected:
    explicit BadNumericFormatError(const char* base) : MathError(base) {}
};
class IntegerOverflowError : public BadNumericFormatError {
public:
    IntegerOverflowError() : BadNumericFormatError("Integer Overflow") {}
};
class IntegerUnderflowError : public BadNumericFormatError {
public:
    IntegerUnderflowError() : BadNumericFormatError("Integer Underflow") {}
};
class IOerror : public LibraryException {
public:
    explicit IOerror(const char* base = nullptr) : LibraryException(base) {}
    // The C library's errno behind the failure; 0 when none was given.
    int errorNumber() const noexcept { return errorNumber_; }

protected:
    // Adds the file name, then "Caused by: " and the C library's text when errorNumber is non-zero.
    void addFileDetails(const STRING& fileName, int errorNumber);
    void setErrorNumber(int errorNumber) { errorNumber_ = errorNumber; }

private:
    int errorNumber_ = 0;
};
class OpenReadError : public IOerror {
public:
    // errorNumber: the C library's errno after the failed open (0: no cause detail).
    OpenReadError(const STRING& fileName, int errorNumber);

protected:
    // A refusal the C library did not report: "Caused by: " and the reason; errorNumber() is
    // errorNumber all the same, for callers whose contract is an errno.
    OpenReadError(const STRING& fileName, int errorNumber, const STRING& reason);
};
// A device, pipe, socket or folder where a document was expected (a symbolic link counts as the
// file it points to).
class NotRegularFileError : public OpenReadError {
public:
    // kind: what the path is instead, e.g. "a character device".
    NotRegularFileError(const STRING& fileName, const char* kind);
};
// A file larger than any real document of its kind.
class FileTooLargeError : public OpenReadError {
public:
    // documentKind: e.g. "a MIDI file"; limit in bytes.
    FileTooLargeError(const STRING& fileName, const char* documentKind, unsigned long long limit);
};
class WriteError : public IOerror {
public:
    WriteError(const STRING& fileName, int errorNumber);
};

}  // namespace tix
