// The host's scene file: a chunked binary file written through ISave and read through ILoad. Loading
// builds a new scene and replaces the current one only when the whole file was read; a truncated or
// damaged file is refused with a message and the scene in memory stays as it was.
#pragma once
#include <string>

namespace bwt::host {

bool SaveScene(const std::string& path, std::string& error);
bool LoadScene(const std::string& path, std::string& error);

}  // namespace bwt::host
