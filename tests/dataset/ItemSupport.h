// What the dataset tests read back from an item: its reports, drawn texts, JSON members and columns.
#pragma once

#include "dataset/koLuxData.h"
#include "support/RecordingCanvas.h"

#include <charconv>
#include <string>
#include <vector>

namespace dstest {

// the texts of the textRect calls, in order
inline std::vector<std::string> drawnTexts(const ko::test::RecordingCanvas& canvas)
{
    std::vector<std::string> out;
    for (const std::string& line : canvas.lines())
        if (line.starts_with("textRect "))
            out.push_back(line.substr(line.find('\'') + 1, line.size() - line.find('\'') - 2));
    return out;
}

inline std::string shortest(float v)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// "name=value" per report, joined by "|"
struct Reports {
    std::string text;
    void attach(verdolux::TComputeEvent& event)
    {
        event.onValue = [this](verdolux::TLuxDataset*, const std::string& name, float value) {
            text += (text.empty() ? "" : "|") + name + "=" + shortest(value);
        };
    }
};

// members of a fresh writer, each after the separator
inline std::string members(std::initializer_list<std::string> list)
{
    std::string out;
    for (const std::string& m : list)
        out += ",\r\n" + m;
    return out;
}

// "name=text" per column in column order, computed ones marked with "*", joined by "|"
inline std::string columns(const verdolux::TMapValues& table)
{
    std::string out;
    for (const std::string& name : table.names) {
        const verdolux::TValue& v = table.values.at(name);
        out += (out.empty() ? "" : "|") + name + "=" + v.toString() + (v.computed ? "*" : "");
    }
    return out;
}

} // namespace dstest
