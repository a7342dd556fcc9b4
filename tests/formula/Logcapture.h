// Sends the log to a temporary file for one test and reads back what was written.
#pragma once

#include "library/Kolog.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class LogCapture {
public:
    LogCapture() : path_(std::filesystem::temp_directory_path() / ("formula-test-" + std::to_string(::getpid()) + ".log"))
    {
        ko::logOpen(path_.c_str());
        start_ = size();
    }
    ~LogCapture()
    {
        ko::logClose();
        std::filesystem::remove(path_);
    }
    // the text written since the last call (or since the log was opened)
    std::string take()
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str().substr(start_);
        start_ += text.size();
        return text;
    }

private:
    size_t size() { return static_cast<size_t>(std::filesystem::file_size(path_)); }

    std::filesystem::path path_;
    size_t start_ = 0;
};
