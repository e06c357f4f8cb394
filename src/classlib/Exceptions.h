#pragma once
// The class library's exception family. Messages are UTF-8 and carry the library's English texts.
#include <cstdint>
#include <exception>
#include <string>

namespace classlib {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// The silent exception: it ends an operation and is never shown.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

class EConvertError : public Exception {
  using Exception::Exception;
};
class EInvalidOperation : public Exception {
  using Exception::Exception;
};
class EListError : public Exception {
  using Exception::Exception;
};
class EStringListError : public EListError {
  using EListError::EListError;
};
class EResNotFound : public Exception {
  using Exception::Exception;
};
class EOutOfResources : public Exception {
  using Exception::Exception;
};
class EComponentError : public Exception {
  using Exception::Exception;
};
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};

// File and stream errors; EInOutError carries the system's error number.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};
class EStreamError : public Exception {
  using Exception::Exception;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
class ERegistryException : public Exception {
  using Exception::Exception;
};

// The class library's texts, for the callers that raise them.
namespace texts {
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* SInvalidDate =
    "''%s'' is not a valid date";  // doubled quotes, as the library has it
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SDuplicateString = "String list does not allow duplicates";
inline constexpr const char* SResNotFound = "Resource %s not found";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SNoTimers = "Not enough timers available";
inline constexpr const char* SInsertLineError = "Unable to insert a line";
inline constexpr const char* SNoMDIForm = "Cannot create form. No MDI forms are currently active";
inline constexpr const char* SDuplicateName = "A component named %s already exists";
inline constexpr const char* SCannotShowModal = "Cannot make a visible window modal";
inline constexpr const char* SFOpenError = "Cannot open file %s";
inline constexpr const char* SFCreateError = "Cannot create file %s";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SInvalidRegType = "Invalid data type for '%s'";
}  // namespace texts

// Fills "%s" and "%d" of a class-library text textually (never through printf).
std::string FormatText(const char* templ, const std::string& arg);
std::string FormatText(const char* templ, int64_t arg);

// Raises EAbort.
[[noreturn]] void Abort();
// Raises EStringListError "List index out of bounds (%d)".
[[noreturn]] void ListIndexError(int64_t index);

}  // namespace classlib
