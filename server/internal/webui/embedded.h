#pragma once

#include <string_view>

namespace pellucine::webui {

// The archive of the built client (a folder "dist"), as linked in.
std::string_view EmbeddedArchive();

}  // namespace pellucine::webui
