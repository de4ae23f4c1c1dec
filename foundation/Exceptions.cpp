#include "foundation/Exceptions.h"

#include <cstring>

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

WriteError::WriteError(const STRING& fileName, int errorNumber) : IOerror("File Write Failed") {
    addFileDetails(fileName, errorNumber);
}

}  // namespace tix
