// The one kind of failure the renderer reports: what went wrong, and with which file.
#pragma once

#include <stdexcept>
#include <string>

namespace keyhold::render {

class RenderError : public std::runtime_error {
public:
    explicit RenderError(const std::string& what) : std::runtime_error(what) {}
    RenderError(const std::string& file, const std::string& what) : std::runtime_error(file + ": " + what) {}
};

} // namespace keyhold::render
