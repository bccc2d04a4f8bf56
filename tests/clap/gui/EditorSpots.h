#pragma once

// Where the editor puts its controls in its window, asked of editor-unit-map
// (which builds the editor at the given width): the window tests click, drag
// and hover there through the X server.

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#ifndef TARNWELL_UNIT_MAP_PATH
#error "TARNWELL_UNIT_MAP_PATH must name the editor-unit-map program"
#endif

namespace ctest
{
struct Spot
{
    std::string kind;
    int x = 0, y = 0, w = 0, h = 0;
    bool shown = false;
    int centreX() const { return x + w / 2; }
    int centreY() const { return y + h / 2; }
};

// Where the editor built at this window width puts each control, by ID.
inline std::map<std::string, Spot> unitMap (uint32_t windowWidth)
{
    std::map<std::string, Spot> spots;
    // Bounded by coreutils' timeout, so that a map that never ends fails the test.
    const std::string command = std::string ("timeout 120 ") + TARNWELL_UNIT_MAP_PATH + " " + std::to_string (windowWidth);
    FILE* pipe = ::popen (command.c_str(), "r");
    if (pipe == nullptr)
        return spots;
    char line[512];
    while (std::fgets (line, sizeof line, pipe) != nullptr)
    {
        std::istringstream in (line);
        std::string id, shown;
        Spot s;
        if (in >> id >> s.kind >> s.x >> s.y >> s.w >> s.h >> shown)
        {
            s.shown = shown == "shown";
            spots[id] = s;
        }
    }
    ::pclose (pipe);
    return spots;
}
} // namespace ctest
