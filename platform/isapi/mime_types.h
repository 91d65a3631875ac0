// Content types of the static files the host serves, by file extension:
// /etc/mime.types when present, then a small table of the site's own kinds.
#pragma once

#include <string>
#include <string_view>

namespace isapi {

// "application/octet-stream" for an unknown extension.
std::string ContentTypeForFile(std::string_view path);

}  // namespace isapi
