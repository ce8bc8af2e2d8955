// The encoding itself lives in the writer module (tools/writer), which this library links.
#include "encoder/CloudFileEncoder.h"
