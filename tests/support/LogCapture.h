// Sends the log to a private temporary file for the lifetime of the object and reads back what was logged.
#pragma once

#include "library/Kolog.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class LogCapture {
public:
    LogCapture()
    {
        char name[] = "/tmp/vl-log-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        path_ = name;
        ko::logOpen(path_.c_str());
        start_ = fileText().size();
    }
    ~LogCapture()
    {
        ko::logClose();
        std::remove(path_.c_str());
    }
    // what was logged since construction or the last take()
    std::string take()
    {
        std::string all = fileText();
        std::string part = all.substr(start_);
        start_ = all.size();
        return part;
    }

private:
    std::string fileText() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        // while open, the file ends in the zero bytes of the space the log reserved ahead
        std::string text = s.str();
        text.erase(text.find_last_not_of('\0') + 1);
        return text;
    }
    std::string path_;
    size_t start_ = 0;
};
