#pragma once

// The tests write their cloud files with the tool's writer module; these are its names as the
// tests know them.

#include "writer/CloudFileWriter.h"

namespace qzenc {

using qzwrite::Cloud;
using qzwrite::Header;
using qzwrite::Sample;
using qzwrite::Variable;

using qzwrite::encodeBinary;
using qzwrite::encodeXml;
using qzwrite::floatArrayVariables;
using qzwrite::makeFloatArrayCloud;
using qzwrite::valuesCount;
using qzwrite::writeCloud;
using qzwrite::writeFile;

} // namespace qzenc
