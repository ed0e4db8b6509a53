#pragma once
// Typed failures of value conversion and table loading, raised to callers.
#include <stdexcept>

namespace Custom {

// Base of every data-layer failure.
class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text that does not have the expected form: not a number, not a boolean, not XML.
class FormatError : public DataError {
public:
    using DataError::DataError;
};

// A number outside the range of its target type.
class OverflowError : public DataError {
public:
    using DataError::DataError;
};

// An argument the operation cannot take: a key added twice, a date out of range.
class ArgumentError : public DataError {
public:
    using DataError::DataError;
};

}  // namespace Custom
