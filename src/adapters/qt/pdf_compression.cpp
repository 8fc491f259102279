// Qt's PDF engine compresses each page with zlib at the default level and has no setting for it. Label
// pages are small and alike: at level 1 a run of labels writes about a tenth more bytes and is a fifth
// faster, since compressing was a third of the work of painting a page. This definition takes the place
// of zlib's own in the whole program, as the dynamic linker looks in the executable first; only the
// default level changes, and a caller that names a level gets that level.
#include <zlib.h>

extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int streamSize) {
    return deflateInit2_(stream, level == Z_DEFAULT_COMPRESSION ? Z_BEST_SPEED : level, Z_DEFLATED, MAX_WBITS,
                         8, Z_DEFAULT_STRATEGY, version, streamSize);
}
