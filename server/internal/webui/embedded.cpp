// The built client, linked in as one archive at build time.
#include "webui/embedded.h"

#ifndef PELLUCINE_WEBUI_ARCHIVE
#error "PELLUCINE_WEBUI_ARCHIVE names the archive to embed"
#endif

// Places the archive's bytes in read-only data, 16-byte aligned, between two global labels; the 0
// byte after the end label is not counted in the archive.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global pellucine_webui_archive_begin\n"
    "pellucine_webui_archive_begin:\n"
    ".incbin \"" PELLUCINE_WEBUI_ARCHIVE "\"\n"
    ".global pellucine_webui_archive_end\n"
    "pellucine_webui_archive_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char pellucine_webui_archive_begin[];
extern "C" const char pellucine_webui_archive_end[];

namespace pellucine::webui {

std::string_view EmbeddedArchive() {
  // The size is the distance between the two labels.
  return {pellucine_webui_archive_begin, static_cast<size_t>(pellucine_webui_archive_end - pellucine_webui_archive_begin)};
}

}  // namespace pellucine::webui
