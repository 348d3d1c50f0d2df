// The host's scene file: a chunked binary file written through ISave and read through ILoad. Loading
// builds a new scene and replaces the current one only when the whole file was read; a truncated or
// damaged file is refused with a message and the scene in memory stays as it was.
#pragma once
#include <string>
#include <vector>

namespace bwt::host {

bool SaveScene(const std::string& path, std::string& error);
bool LoadScene(const std::string& path, std::string& error);

// The same in memory: the scene's bytes as SaveScene writes them (the current file is not changed), and
// a load from bytes that stand for the file at path (named in messages, and the current file on success).
bool SaveSceneBytes(std::vector<unsigned char>& bytes, std::string& error);
bool LoadSceneBytes(std::vector<unsigned char> bytes, const std::string& path, std::string& error);

}  // namespace bwt::host
