// Entry file of the shared library libmendra. The exported names are listed
// in exports.map; everything else stays inside the library.
#include "updatelib/ConvertUTF.h"
