// Label pages are small and alike: at level 1 a run of labels writes a larger PDF, faster. This definition
// takes the place of zlib's own in the executable that carries it (the dynamic linker looks there first);
// until UseFastPdfCompression() it only passes the call on, and a caller that names a level always gets
// that level.
#include "adapters/qt/pdf_compression.h"

#include <atomic>
#include <zlib.h>

namespace {
std::atomic<bool> fastPdfCompression{false};
}

void UseFastPdfCompression() {
    fastPdfCompression = true;
}

extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int streamSize) {
    if (level == Z_DEFAULT_COMPRESSION && fastPdfCompression)
        level = Z_BEST_SPEED;
    return deflateInit2_(stream, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, version, streamSize);
}
