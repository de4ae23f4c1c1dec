/*
 * Builds exception messages by appending trimmed details to a base text, and keeps the C library's
 * error number for file errors. Every file error goes through addFileDetails, which adds the file
 * name and, for a non-zero number, the system's error text.
 */
#include "foundation/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace tix {

LibraryException::LibraryException(const char* baseMessage) : message_(baseMessage) {}

const char* LibraryException::what() const noexcept { return message_.c_str(); }

LibraryException& LibraryException::addDetail(const STRING& detail) {
    STRING trimmed(detail);
    trimmed.trim();
    if (!trimmed.empty()) {
        message_.append(": ");
        message_.append(trimmed);
    }
    return *this;
}

void IOerror::addFileDetails(const STRING& fileName, int errorNumber) {
    errorNumber_ = errorNumber;
    addDetail(fileName);
    if (errorNumber != 0) addDetail(STRING("Caused by: ") + std::strerror(errorNumber));
}

OpenReadError::OpenReadError(const STRING& fileName, int errorNumber) : IOerror("File Open For Read Failed") {
    addFileDetails(fileName, errorNumber);
}

OpenReadError::OpenReadError(const STRING& fileName, int errorNumber, const STRING& reason)
    : IOerror("File Open For Read Failed") {
    // Passing 0 keeps the system text out of the message; the reason is added in its place, and
    // the number is stored afterwards so that errorNumber() still reports it.
    addFileDetails(fileName, 0);
    addDetail(STRING("Caused by: ") + reason);
    setErrorNumber(errorNumber);
}

NotRegularFileError::NotRegularFileError(const STRING& fileName, const char* kind)
    : OpenReadError(fileName, EINVAL, STRING(kind) + ", not a regular file") {}

// The limit is shown in whole megabytes by shifting right 20 bits: a limit of 64 << 20 reads "64
// MB".
FileTooLargeError::FileTooLargeError(const STRING& fileName, const char* documentKind, unsigned long long limit)
    : OpenReadError(fileName, EFBIG,
                    STRING("larger than the ") + STRING(std::to_string(limit >> 20).c_str()) + " MB " + documentKind +
                        " may have") {}

WriteError::WriteError(const STRING& fileName, int errorNumber) : IOerror("File Write Failed") {
    addFileDetails(fileName, errorNumber);
}

}  // namespace tix
