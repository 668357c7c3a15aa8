/* Marks a routine or object of the shared library as exported. The library
   is built with hidden visibility, and exports.map lists what leaves it. */
#pragma once

#define MENDRA_EXPORT __attribute__((visibility("default")))
