// The web client's file server: the built client, compiled into the program
// as one archive, served on every path that no API route takes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "httpd/server.h"

namespace pellucine::webui {

// A read-only file tree: file names relative to its root ("assets/x.js",
// no leading "/") and their bytes. Folders are implied by the names.
class FileTree {
 public:
  explicit FileTree(std::map<std::string, std::string> files);
  // The bytes of a regular file; nullptr when name is not a file.
  const std::string* File(std::string_view name) const;
  bool IsDir(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

// Reads a tar archive (any format libarchive knows) and keeps the files
// below its top folder root ("dist"); fails when the archive cannot be read
// or holds no such folder.
core::Result<std::shared_ptr<const FileTree>> TreeFromArchive(std::string_view archive, std::string_view root);

// The handler over the compiled-in client. An unreadable archive is a
// build fault: it stops the program at start-up.
httpd::Handler Handler();

// The handler over a given tree; whether the tree holds "index.html" is
// decided once, here.
httpd::Handler NewHandler(std::shared_ptr<const FileTree> tree);

// Whether an Accept-Encoding value accepts gzip.
bool acceptsGzip(std::string_view accept_encoding);

// Lexically cleaned request path without its leading "/" ("" for the root).
std::string CleanName(std::string_view path);

// The media type of content without a known extension (WHATWG MIME sniffing).
std::string SniffContentType(std::string_view data);

}  // namespace pellucine::webui
