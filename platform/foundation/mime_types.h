#pragma once
// MIME types of files by their extension, from the system's database: the
// media types list (/etc/mime.types) first, then shared-mime-info's globs.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The type the system gives files with this extension (no dot; any case);
// nothing when it knows none.
std::optional<std::string> mimeTypeForExtension(std::string_view extension);

// Extension (lower case) to type; the first entry for an extension stands.
using MimeTypeTable = std::map<std::string, std::string>;
// "type ext ext ..." lines, "#" comments.
void readMimeTypesList(std::string_view text, MimeTypeTable& into);
// shared-mime-info's "weight:type:glob[:flags]" lines, heaviest first; only
// the plain "*.ext" globs say anything of an extension.
void readMimeGlobs(std::string_view text, MimeTypeTable& into);

}  // namespace platform
