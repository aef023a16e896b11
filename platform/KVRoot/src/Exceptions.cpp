/*
 * Implements exception types whose text is held in a string by the base class; the derived ones
 * supply a fixed message or pass on the caller's.
 */
#include "KVRoot.hpp"

namespace KV {

Exception::Exception(const char* message) : message(message != nullptr ? message : "") {}
// Inside std::move the name means the parameter, which hides the member.
Exception::Exception(std::string message) : message(std::move(message)) {}
Exception::~Exception() = default;
const char* Exception::what() const noexcept {
    // The pointer is good only while the exception object lives.
    return message.c_str();
}

NullReferenceException::NullReferenceException() : Exception("Null reference.") {}
NullReferenceException::NullReferenceException(const char* message) : Exception(message) {}
NullReferenceException::~NullReferenceException() = default;

IndexOutOfRangeException::IndexOutOfRangeException() : Exception("Index out of range.") {}
IndexOutOfRangeException::~IndexOutOfRangeException() = default;

KeyNotFoundException::KeyNotFoundException() : Exception("Key not found.") {}
KeyNotFoundException::~KeyNotFoundException() = default;

} // namespace KV
