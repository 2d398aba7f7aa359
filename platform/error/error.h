// The one error type of the project: a VB-style error with number, description and source.
#pragma once
#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
public:
    Error(long number, std::string description, std::string source = {})
        : std::runtime_error(description), number_(number),
          description_(std::move(description)), source_(std::move(source)) {}

    long number() const noexcept { return number_; }
    const std::string& description() const noexcept { return description_; }
    const std::string& source() const noexcept { return source_; }

private:
    long number_;
    std::string description_;
    std::string source_;
};

}  // namespace platform
