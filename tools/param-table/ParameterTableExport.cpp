// Writes the parameter table as JSON, for the tools that are no C++ (the
// factory preset generator): one object per parameter in host order.
//   tarnwell-param-table [OUT.json]   (standard output without a file)
// Numbers are written in their shortest form that reads back to the same float,
// so 0.55f comes out as 0.55, as the table states it.

#include "ParameterTable.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace
{
std::string number (float value)
{
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return std::string (buffer, result.ptr);
}

// IDs, names and choice texts are printable ASCII; quotes and backslashes are
// escaped all the same, anything below a space as \u00XX.
std::string quoted (std::string_view text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (static_cast<unsigned char> (c) < 0x20)
        {
            char escape[8];
            std::snprintf (escape, sizeof (escape), "\\u%04x", static_cast<unsigned> (c));
            out += escape;
        }
        else
            out += c;
    }
    return out + "\"";
}

const char* kindName (params::Kind kind)
{
    switch (kind)
    {
        case params::Kind::floatParam: return "float";
        case params::Kind::switchParam: return "switch";
        case params::Kind::choiceParam: return "choice";
    }
    return "";
}

std::string tableAsJson()
{
    std::ostringstream out;
    out << "{\n  \"parameters\": [\n";
    for (std::size_t i = 0; i < params::kParameters.size(); ++i)
    {
        const auto& p = params::kParameters[i];
        out << "    { \"id\": " << quoted (p.id) << ", \"name\": " << quoted (p.name) << ", \"kind\": \""
            << kindName (p.kind) << "\", \"start\": " << number (p.start) << ", \"end\": " << number (p.end)
            << ", \"step\": " << number (p.step) << ", \"skew\": " << number (p.skew)
            << ", \"default\": " << number (p.defaultValue) << ", \"choices\": [";
        for (int c = 0; c < p.choices.size; ++c)
            out << (c > 0 ? ", " : "") << quoted (p.choices[c]);
        out << "], \"global\": " << (p.global ? "true" : "false") << " }"
            << (i + 1 < params::kParameters.size() ? "," : "") << "\n";
    }
    out << "  ],\n  \"globalIds\": [";
    for (std::size_t i = 0; i < params::kGlobalIds.size(); ++i)
        out << (i > 0 ? ", " : "") << quoted (params::kGlobalIds[i]);
    out << "]\n}\n";
    return out.str();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 2)
    {
        std::cerr << "[ParamTable] usage: tarnwell-param-table [OUT.json]\n";
        return 2;
    }

    const auto json = tableAsJson();
    if (argc == 1)
    {
        std::cout << json;
        return std::cout.good() ? 0 : 1;
    }

    std::ofstream file (argv[1], std::ios::binary | std::ios::trunc);
    file << json;
    file.close();
    if (! file)
    {
        std::cerr << "[ParamTable] could not write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
