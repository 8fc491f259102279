#pragma once

// Qt's PDF engine compresses each page with zlib at the default level and has no setting for it. The
// command line's executable carries its own zlib deflateInit_ (pdf_compression.cpp), which after this
// call takes level 1 for a stream that asks for the default level. Nothing else in that process asks
// zlib for the default level while the command prints, and no other program carries the definition.
void UseFastPdfCompression();
