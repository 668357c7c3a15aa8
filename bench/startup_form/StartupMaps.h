// What a start-up program of bench_startup_form prints before it exits: the
// shared objects it has mapped and which of the stacks the drawing library
// opens on first use (libavif, libjxl, librsvg, rlottie) are among them.
#pragma once

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>

// "objects N lazy NAMES": N distinct shared objects, NAMES the stacks
// mapped ("-" for none).
inline void PrintMappedObjects()
{
    std::ifstream in("/proc/self/maps");
    std::set<std::string> objects;
    for (std::string line; std::getline(in, line);) {
        const size_t path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            objects.insert(line.substr(path));
    }
    std::string lazy;
    for (const auto& [name, file] :
         {std::pair{"avif", "/libavif.so"}, std::pair{"jxl", "/libjxl.so"},
          std::pair{"rsvg", "/librsvg-2.so"}, std::pair{"rlottie", "/librlottie.so"}})
        for (const std::string& object : objects)
            if (object.find(file) != std::string::npos) {
                lazy += std::string(lazy.empty() ? "" : ",") + name;
                break;
            }
    std::printf("objects %zu lazy %s\n", objects.size(), lazy.empty() ? "-" : lazy.c_str());
    std::fflush(stdout);
}
